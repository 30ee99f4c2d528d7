// Four processes of four threads each on two tokens, the first calls of a process made by many
// threads at once, and memory over a long life.

#include <atomic>
#include <filesystem>
#include <latch>
#include <list>
#include <mutex>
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
// Lengths run from 100 bytes in round 0 to 380 in round 7, within the 1000 that the file is
// created with. Each write is longer than the last, so it covers the old bytes completely.
Buffer Contents(int worker, int round) { return Pattern(100 + 40 * round, worker * 100 + round); }

// Eight workers of a token compete for three key numbers, so a generation may be refused. If two
// ever got the same number, one would sign with the other's key or find its own erased.
int Work(const Host& host, int worker) {
  const std::string name = WorkerName(worker);
  // Tokens are chosen by worker % 2 and rights by worker % 4, so both tokens get files of both
  // kinds.
  const ULONG rights = worker % 4 < 2 ? kAnyone : kUser;
  HCONTAINER common = host.Open("common");
  // Taken once before the rounds, so that each later signature by the shared container is checked
  // against the same party while other workers make and delete keys around it.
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
    // The container is opened again by name, so the handle from its creation and a fresh lookup
    // must lead to the same key.
    EXPECT_TRUE(Party::Of(own)->Verifies(host.Open(name.c_str())));
    EXPECT_OK(SKF_DeleteContainer(host.app, name.c_str()));
    ++containers;
  }
  return containers;
}

// Answers with how many containers its threads have made.
std::string WorkingProcess(const std::string& /*verb*/, const std::string& process) {
  // Static, so the connections are made once, before any thread starts, and the four threads share
  // them. One login for each host then serves them all.
  static const Host hosts[kTokens] = {Host(0), Host(1)};
  for (const Host& host : hosts) EXPECT_OK(host.LogIn());
  std::atomic<int> containers = 0;
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      // Numbers are unique over all processes: process 2, thread 1 is worker 9, which works on
      // token 1. It is captured by value because it ends with the loop pass.
      const int worker = std::stoi(process) * kThreads + i;
      threads.emplace_back([&, worker] {
        // The names are not needed here; the call makes an enumeration run alongside the work of
        // the other threads.
        TokenNames();
        containers += Work(hosts[worker % kTokens], worker);
      });
    }
  }
  // The block above has joined the threads, so the sum is final. Expectations that fail in this
  // process are unknown to the one that runs the test, so they travel as a word that doesn't start
  // with a digit.
  return testing::Test::HasFailure() ? "failed" : std::to_string(containers);
}

TEST_F(Load, ManyThreadsOfManyProcessesGetInNobodysWay) {
  Start("default", kUsualTransport, kTokens);
  const Host hosts[kTokens] = {Host(0), Host(1)};
  // Each worker opens "common" and takes its party at once, so the container and its key must
  // exist before the peers are told to work.
  for (const Host& each : hosts) {
    ASSERT_OK(each.LogIn());
    ASSERT_OK(GenerateKey(each.Create("common")));
  }

  std::list<Peer> peers(kProcesses);
  int process = 0;
  // All peers get their order before any answer is awaited; telling and hearing in one loop would
  // run them one after another.
  for (Peer& peer : peers) peer.Tell("work " + std::to_string(process++));
  int containers = 0;
  for (Peer& peer : peers) {
    const std::string answer = peer.Hear();
    ASSERT_TRUE(std::isdigit(answer.at(0))) << answer;
    containers += std::stoi(answer);
  }
  // Generations may be refused, so this asks for just 6 containers out of the 4 * 4 * 8 = 128
  // attempts.
  EXPECT_GE(containers, 3 * kTokens);
  const int rounds = kProcesses * kThreads * kRounds;
  std::printf("under load: %d signatures, %d files written, %d containers made and deleted\n",
              rounds + containers, rounds, containers);

  // Read over this process's own connections, so what the peers wrote last must be visible outside
  // them. The login above also covers the files with user rights.
  for (int worker = 0; worker < kProcesses * kThreads; ++worker) {
    EXPECT_EQ(hosts[worker % kTokens].Read(WorkerName(worker).c_str()),
              Contents(worker, kRounds - 1));
  }
  // Only the shared container and its one key may remain; a key number still claimed for a deleted
  // container would raise the count.
  for (int token = 0; token < kTokens; ++token) {
    EXPECT_EQ(hosts[token].Containers(), Names{"common"});
    EXPECT_EQ(ClaimedKeys(sim::SaveToken(token)), 1U);
  }
}

// Whatever a process sets up at its first calls, its threads set up together here: half of them
// list the tokens, and half connect at once by the name that they kept. Disconnecting ends the
// login of the whole process, so nobody disconnects before all are done.
std::string MakeFirstCalls(int caller, std::latch& done) {
  const int token = caller % kTokens;
  // Callers 0 and 1 of each four list the tokens, 2 and 3 build the name: caller 3 wants token 1,
  // "Quorvane Token 2". Both ways thus reach both tokens.
  const std::string name =
      caller % 4 < 2 ? TokenNames().at(token) : "Quorvane Token " + std::to_string(token + 1);
  DEVHANDLE device = nullptr;
  HAPPLICATION app = nullptr;
  EXPECT_OK(SKF_ConnectDev(name.c_str(), &device)) << name;
  EXPECT_OK(SKF_OpenApplication(device, "Quorvane App", &app));
  EXPECT_OK(SKF_VerifyPIN(app, USER_TYPE, "123456", nullptr));
  DEVINFO info{};
  EXPECT_OK(SKF_GetDevInfo(device, &info));

  const std::string file = WorkerName(caller);
  const Buffer contents = Contents(caller, 0);
  EXPECT_OK(SKF_CreateFile(app, file.c_str(), 1000, kAnyone, kUser));
  EXPECT_OK(SKF_WriteFile(app, file.c_str(), 0, contents.data(), SizeOf(contents)));
  Buffer read(contents.size());
  ULONG length = SizeOf(read);
  EXPECT_OK(SKF_ReadFile(app, file.c_str(), 0, length, read.data(), &length));
  EXPECT_EQ(read, contents);

  const Sm2Key signer = Sm2Key::Generate();
  const ECCPUBLICKEYBLOB public_key = PublicBlob(signer);
  const Buffer id = Pattern(16, caller);
  HANDLE hash = nullptr;
  Buffer digest(32);
  length = SizeOf(digest);
  // Given a public key and an ID, SM3 starts from SM2's hash of the signer's identity. The digest
  // can therefore be signed as it is, and VerifyMessage() must accept the result for the plain ID
  // and contents.
  EXPECT_OK(SKF_DigestInit(device, SGD_SM3, &public_key, id.data(), SizeOf(id), &hash));
  EXPECT_OK(SKF_Digest(hash, contents.data(), SizeOf(contents), digest.data(), &length));
  EXPECT_TRUE(signer.VerifyMessage(id, contents, signer.Sign(digest)));

  const Buffer key = Pattern(16, caller);
  // Contents are 100 bytes in round 0; 96 of them make six whole SM4 blocks, so no padding comes
  // into play.
  const Buffer blocks = Slice(contents, 0, 96);
  HANDLE session = nullptr;
  Buffer encrypted(blocks.size());
  length = SizeOf(encrypted);
  EXPECT_OK(SKF_SetSymmKey(device, key.data(), SGD_SM4_ECB, &session));
  EXPECT_OK(SKF_EncryptInit(session, {}));
  EXPECT_OK(SKF_Encrypt(session, blocks.data(), SizeOf(blocks), encrypted.data(), &length));
  EXPECT_EQ(encrypted, Encrypt("SM4-ECB", key, {}, blocks));

  SKF_CloseHandle(session);
  SKF_CloseHandle(hash);
  // The latch counts every caller, so one that left before this point would keep the others
  // waiting forever.
  done.arrive_and_wait();
  SKF_CloseApplication(app);
  SKF_DisConnectDev(device);
  // The length is bounded by the field, since a serial number that fills it may have no closing
  // zero.
  return {info.SerialNumber, strnlen(info.SerialNumber, sizeof info.SerialNumber)};
}

// A plain TEST, because the SkfTest fixture would connect and list tokens before the threads get
// to.
TEST(FirstCalls, OfManyThreadsAtOnceFindEveryTokenAndGetInNobodysWay) {
  constexpr int kCallers = 16;
  sim::ReplaceTokens(kUsualTransport, "default", kTokens);
  std::mutex lock;
  std::multiset<std::pair<int, std::string>> serials;
  {
    std::latch start(kCallers);
    std::latch done(kCallers);
    std::vector<std::jthread> threads;
    for (int caller = 0; caller < kCallers; ++caller) {
      threads.emplace_back([&, caller] {
        // Holds each thread until all 16 exist, so that their first calls really overlap.
        start.arrive_and_wait();
        const std::string serial = MakeFirstCalls(caller, done);
        const std::scoped_lock held(lock);
        serials.emplace(caller % kTokens, serial);
      });
    }
  }
  // A multiset, as each token's serial number must turn up once for each of its eight callers.
  std::multiset<std::pair<int, std::string>> expected;
  for (int caller = 0; caller < kCallers; ++caller) {
    expected.emplace(caller % kTokens, sim::SaveToken(caller % kTokens).serial);
  }
  EXPECT_EQ(serials, expected);
}

class Memory : public SkfTest {
 protected:
  template <typename Round>
  static void ExpectFlat(int rounds, Round round) {
    // The iterator's own descriptor is counted too, but equally in both measurements.
    const auto descriptors = [] {
      return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
    };
    // Lets one-time allocations and caches settle, so that only lasting growth is measured.
    for (int i = 0; i < 100; ++i) round();
    const auto warm_heap = static_cast<ptrdiff_t>(__sanitizer_get_current_allocated_bytes());
    const ptrdiff_t warm_descriptors = descriptors();
    // Stops at the first failure, which would otherwise be reported up to a million times.
    for (int i = 0; i < rounds && !HasFailure(); ++i) round();
    const auto growth =
        static_cast<ptrdiff_t>(__sanitizer_get_current_allocated_bytes()) - warm_heap;
    std::printf("heap growth over %d rounds: %td bytes\n", rounds, growth);
    // 65536 bytes over a million rounds catches a leak of a single byte a round; over ten thousand
    // rounds it takes about seven. A heap that shrinks gives a negative growth and passes.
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
    // Destroys the old Host before it builds the new one, so each round disconnects fully. The
    // login goes with the connection and has to be repeated, while the "signer" container stays on
    // the token.
    host.emplace();
    ECCSIGNATUREBLOB signature;
    EXPECT_OK(host->LogIn());
    EXPECT_OK(SKF_ECCSignData(host->Open("signer"), digest.data(), 32, &signature));
  });
}

}  // namespace
}  // namespace test

// The same program runs the tests and serves as their peers, where "work 2" reaches
// WorkingProcess() as verb and process number.
int main(int argc, char** argv) { return test::RunTestsOrPeer(argc, argv, test::WorkingProcess); }
