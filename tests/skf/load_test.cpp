// Four processes of four threads each on two tokens, and memory over a long life.

#include <atomic>
#include <filesystem>
#include <list>
#include <thread>

#include "tests/skf/host.h"
#include "tests/support/peer.h"

// The heap as the sanitizers count it, without their own quarantine.
extern "C" size_t __sanitizer_get_current_allocated_bytes();

namespace test {
namespace {

constexpr int kProcesses = 4;
constexpr int kThreads = 4;
constexpr int kTokens = 2;
constexpr int kRounds = 8;

using Load = SkfTest;

std::string WorkerName(int worker) { return "worker " + std::to_string(worker); }
Buffer Contents(int worker, int round) { return Pattern(100 + 40 * round, worker * 100 + round); }

// Eight workers of a token compete for three key numbers, so a generation may be refused. If two
// ever got the same number, one would sign with the other's key or find its own erased.
int Work(const Host& host, int worker) {
  const std::string name = WorkerName(worker);
  const ULONG rights = worker % 4 < 2 ? kAnyone : kUser;
  HCONTAINER common = host.Open("common");
  const Party signer = Party::Of(common).value();
  EXPECT_OK(SKF_CreateFile(host.app, name.c_str(), 1000, rights, rights));
  int containers = 0;
  for (int round = 0; round < kRounds; ++round) {
    EXPECT_TRUE(signer.Verifies(common));
    EXPECT_OK(host.Write(name.c_str(), Contents(worker, round)));
    HCONTAINER own = host.Create(name.c_str());
    const ULONG generated = GenerateKey(own);
    EXPECT_EQ(host.Read(name.c_str()), Contents(worker, round));
    if (generated != SAR_OK) {
      EXPECT_EQ(generated, SAR_FAIL);
      continue;
    }
    EXPECT_TRUE(Party::Of(own)->Verifies(host.Open(name.c_str())));
    EXPECT_OK(SKF_DeleteContainer(host.app, name.c_str()));
    ++containers;
  }
  return containers;
}

// Answers with how many containers its threads have made.
std::string WorkingProcess(const std::string& /*verb*/, const std::string& process) {
  static const Host hosts[kTokens] = {Host(0), Host(1)};
  for (const Host& host : hosts) EXPECT_OK(host.LogIn());
  std::atomic<int> containers = 0;
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      const int worker = std::stoi(process) * kThreads + i;
      threads.emplace_back([&, worker] {
        TokenNames();
        containers += Work(hosts[worker % kTokens], worker);
      });
    }
  }
  return testing::Test::HasFailure() ? "failed" : std::to_string(containers);
}

TEST_F(Load, ManyThreadsOfManyProcessesGetInNobodysWay) {
  Start("default", kUsualTransport, kTokens);
  const Host hosts[kTokens] = {Host(0), Host(1)};
  for (const Host& each : hosts) {
    ASSERT_OK(each.LogIn());
    ASSERT_OK(GenerateKey(each.Create("common")));
  }

  std::list<Peer> peers(kProcesses);
  int process = 0;
  for (Peer& peer : peers) peer.Tell("work " + std::to_string(process++));
  int containers = 0;
  for (Peer& peer : peers) {
    const std::string answer = peer.Hear();
    ASSERT_TRUE(std::isdigit(answer.at(0))) << answer;
    containers += std::stoi(answer);
  }
  EXPECT_GE(containers, 3 * kTokens);
  const int rounds = kProcesses * kThreads * kRounds;
  std::printf("under load: %d signatures, %d files written, %d containers made and deleted\n",
              rounds + containers, rounds, containers);

  for (int worker = 0; worker < kProcesses * kThreads; ++worker) {
    EXPECT_EQ(hosts[worker % kTokens].Read(WorkerName(worker).c_str()),
              Contents(worker, kRounds - 1));
  }
  for (int token = 0; token < kTokens; ++token) {
    EXPECT_EQ(hosts[token].Containers(), Names{"common"});
    EXPECT_EQ(ClaimedKeys(sim::SaveToken(token)), 1U);
  }
}

class Memory : public SkfTest {
 protected:
  template <typename Round>
  static void ExpectFlat(int rounds, Round round) {
    const auto descriptors = [] {
      return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
    };
    for (int i = 0; i < 100; ++i) round();
    const auto warm_heap = static_cast<ptrdiff_t>(__sanitizer_get_current_allocated_bytes());
    const ptrdiff_t warm_descriptors = descriptors();
    for (int i = 0; i < rounds && !HasFailure(); ++i) round();
    const auto growth =
        static_cast<ptrdiff_t>(__sanitizer_get_current_allocated_bytes()) - warm_heap;
    std::printf("heap growth over %d rounds: %td bytes\n", rounds, growth);
    EXPECT_LT(growth, 64 * 1024);
    EXPECT_EQ(descriptors(), warm_descriptors);
  }
};

TEST_F(Memory, StaysFlatOverAMillionDigestsAndSessionKeys) {
  const Buffer bytes(16);
  ExpectFlat(1'000'000, [&] {
    HANDLE digest = nullptr;
    HANDLE key = nullptr;
    EXPECT_OK(SKF_DigestInit(host->device, SGD_SHA256, nullptr, nullptr, 0, &digest));
    EXPECT_OK(SKF_SetSymmKey(host->device, bytes.data(), SGD_SM4_CBC, &key));
    EXPECT_OK(SKF_EncryptInit(key, {}));
    SKF_CloseHandle(digest);
    SKF_CloseHandle(key);
  });
}

TEST_F(Memory, StaysFlatOverTenThousandConnectionsThatSign) {
  ASSERT_OK(host->LogIn());
  ASSERT_OK(GenerateKey(host->Create("signer")));
  const Buffer digest = Pattern(32);
  ExpectFlat(10'000, [&] {
    host.emplace();
    ECCSIGNATUREBLOB signature;
    EXPECT_OK(host->LogIn());
    EXPECT_OK(SKF_ECCSignData(host->Open("signer"), digest.data(), 32, &signature));
  });
}

}  // namespace
}  // namespace test

int main(int argc, char** argv) { return test::RunTestsOrPeer(argc, argv, test::WorkingProcess); }
