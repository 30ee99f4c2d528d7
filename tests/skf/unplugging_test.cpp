// Every export that writes to the token, with the token unplugged at each of its commands in turn.

#include <algorithm>
#include <bit>
#include <functional>

#include "tests/skf/host.h"
#include "tests/support/peer.h"

namespace test {
namespace {

// What a host can find out about a container, having tried its keys.
struct Seen {
  Buffer signature_key, signature_certificate, encryption_key, encryption_certificate;

  bool operator==(const Seen&) const = default;
};

// Over the pipe, which is opened anew for each command, the library does not notice that the token
// was away, and so gets no reset of its caches to help it.
class Unplugging : public SkfTest,
                   public testing::WithParamInterface<std::pair<ULONG, sim::Transport>> {
 protected:
  static ULONG Kind() { return GetParam().first; }

  void SetUp() override {
    Start("default", GetParam().second);
    ASSERT_OK(host->LogIn());
    ASSERT_OK(host->Keep("other", Pattern(300, 1)));
    ASSERT_OK(host->Keep("other private", Pattern(300, 2), kUser, kUser));
    ASSERT_OK(GenerateKey(host->Create("other container")));
    other = See("other container");
  }

  void MakeSubject() {
    container = host->Create("subject");
    ASSERT_OK(GenerateKey(container, Kind()));
    const Party recipient = Party::Generate(Kind());
    ASSERT_OK(recipient.ImportInto(container));
    const Buffer certificate = Party::Of(container)->Certificate();
    ASSERT_OK(ImportCertificate(container, certificate));
    ASSERT_OK(ImportCertificate(container, recipient.Certificate(), FALSE));
    before = See("subject");
    ASSERT_EQ(before.signature_certificate, certificate);
  }

  // Leaves no free block in either class, as if other writers had taken them all.
  static void FillEveryBlock() {
    EditToken(
        [](sim::TokenState& token) { Overwrite(token.files.at(0xA312), 8, Buffer(32, 0xFF)); });
  }

  Seen See(const char* name) const {
    HCONTAINER opened = host->Open(name);
    if (opened == nullptr) return {};
    const Party signer = Party::Of(opened).value();
    const std::optional<Party> recipient = Party::Of(opened, FALSE);
    EXPECT_TRUE(signer.Verifies(opened));
    EXPECT_TRUE(!recipient || recipient->SharesSessionKeysWith(opened));
    return {signer.PublicValue(), CertificateOf(opened).value(),
            recipient ? recipient->PublicValue() : Buffer(), CertificateOf(opened, FALSE).value()};
  }

  // `check` is told whether `act` gave `answer`.
  void Sweep(const std::function<ULONG()>& act, const std::function<void(bool)>& check,
             ULONG answer = SAR_OK) {
    const auto prepare = [&] {
      host.emplace();  // the token was wound back, and a disconnection forgets what was known of it
      EXPECT_OK(host->LogIn());
      SKF_OpenContainer(host->app, "subject", &container);
      SKF_CloseContainer(container);
    };
    UnplugAtEveryCommand(
        prepare, [&] { return act() == answer; },
        [&](bool succeeded) {
          host->LogIn();
          check(succeeded);
          EXPECT_EQ(host->Read("other"), Pattern(300, 1));
          EXPECT_EQ(host->Read("other private"), Pattern(300, 2));
          EXPECT_EQ(See("other container"), other);
          EXPECT_OK(SKF_DeleteContainer(host->app, "subject"));
          EXPECT_EQ(host->Containers(), Names{"other container"});
          EXPECT_EQ(ClaimedKeys(sim::SaveToken(0)), 1U) << "a key number is lost";
        });
  }

  void SweepFile(const std::optional<Buffer>& after, const std::function<ULONG()>& act) {
    const std::optional<Buffer> old = host->Read("file");
    Sweep(act, [&](bool succeeded) {
      const std::optional<Buffer> now = host->Read("file");
      EXPECT_TRUE(now == after || (!succeeded && now == old));
      EXPECT_EQ(host->Files().count("file"), now ? 1U : 0U);
    });
  }

  void SweepSubject(const Seen& after, const std::function<ULONG()>& act, ULONG answer = SAR_OK) {
    Sweep(
        act,
        [&](bool succeeded) {
          const Seen now = See("subject");
          EXPECT_TRUE(now == after || (!succeeded && now == before));
        },
        answer);
  }

  void SweepGeneration() {
    Sweep([&] { return GenerateKey(container, Kind()); },
          [&](bool succeeded) {
            const Seen now = See("subject");
            const Seen after = {
                now.signature_key, {}, before.encryption_key, before.encryption_certificate};
            const bool is_new =
                now.signature_key != before.signature_key && !now.signature_key.empty();
            EXPECT_TRUE(is_new ? now == after : !succeeded && now == before);
            EXPECT_EQ(host->Containers().count("subject"), now.signature_key.empty() ? 0U : 1U);
            // The handle tells the new key only if the call said that it was stored.
            const std::optional<Party> told = Party::Of(container);
            EXPECT_EQ(told ? told->PublicValue() : Buffer(),
                      (succeeded ? now : before).signature_key);
          });
  }

  HCONTAINER container = nullptr;
  Seen other;
  Seen before;
};

class UnpluggingAFile : public Unplugging {};  // the kind is its rights
class UnpluggingAKey : public Unplugging {};   // the kind is its bits

TEST_P(UnpluggingAFile, WhileCreating) {
  SweepFile(Buffer(), [&] { return SKF_CreateFile(host->app, "file", 9, Kind(), Kind()); });
}

TEST_P(UnpluggingAFile, WhileWriting) {
  ASSERT_OK(host->Keep("file", Pattern(400, 3), Kind(), Kind()));
  SweepFile(Pattern(700, 4), [&] { return host->Write("file", Pattern(700, 4)); });
}

// The rewrite can only reuse the file's own blocks, and may then cost the file, but never mix it.
TEST_P(UnpluggingAFile, WhileRewritingItOnAFullToken) {
  const Buffer old = Pattern(700, 3);
  const Buffer fresh = Pattern(700, 4);
  ASSERT_OK(host->Keep("file", old, Kind(), Kind()));
  FillEveryBlock();
  Sweep([&] { return host->Write("file", fresh); },
        [&](bool succeeded) {
          const std::optional<Buffer> now = host->Read("file");
          EXPECT_TRUE(now == fresh || (!succeeded && (now == old || !now)));
          EXPECT_EQ(host->Files().count("file"), now ? 1U : 0U);
          if (!now) {
            EXPECT_OK(host->Keep("file", fresh, Kind(), Kind())) << "its blocks are lost";
          }
        });
}

TEST_P(UnpluggingAFile, WhileDeleting) {
  ASSERT_OK(host->Keep("file", Pattern(400, 3), Kind(), Kind()));
  SweepFile(std::nullopt, [&] { return SKF_DeleteFile(host->app, "file"); });
}

TEST_P(UnpluggingAKey, WhileGeneratingTheFirst) { SweepGeneration(); }

TEST_P(UnpluggingAKey, WhileGeneratingAnew) {
  MakeSubject();
  SweepGeneration();
}

TEST_P(UnpluggingAKey, WhileImporting) {
  MakeSubject();
  const Party successor = Party::Generate(Kind());
  SweepSubject({before.signature_key, before.signature_certificate, successor.PublicValue(), {}},
               [&] { return successor.ImportInto(container); });
}

TEST_P(UnpluggingAKey, WhileRenewingItsCertificate) {
  MakeSubject();
  Seen after = before;
  after.signature_certificate = Party::Of(container)->Certificate(2);
  SweepSubject(after, [&] { return ImportCertificate(container, after.signature_certificate); });
}

// Renewal needs room for both certificates, so that the old one stays until the new one is whole.
TEST_P(UnpluggingAKey, WhileRenewingItsCertificateOnAFullToken) {
  MakeSubject();
  FillEveryBlock();
  const Buffer renewed = Party::Of(container)->Certificate(2);
  SweepSubject(
      before, [&] { return ImportCertificate(container, renewed); }, SAR_FAIL);
}

TEST_P(UnpluggingAKey, WhileDeletingItsContainer) {
  MakeSubject();
  Sweep([&] { return SKF_DeleteContainer(host->app, "subject"); },
        [&](bool succeeded) {
          const Seen now = See("subject");
          EXPECT_TRUE(now == Seen() || (!succeeded && now == before));
          const bool keys_remain = std::popcount(ClaimedKeys(sim::SaveToken(0))) > 1;
          EXPECT_EQ(host->Containers().count("subject"), keys_remain ? 1U : 0U);
          if (!succeeded) {
            EXPECT_OK(SKF_DeleteContainer(host->app, "subject"));
          }
          EXPECT_EQ(sim::SaveToken(0).keys.size(), 1U);
        });
}

class UnpluggingAPin : public Unplugging {};  // the kind is its type

// The token's answer decides. A change that it confirmed is made, however the call goes on; one
// that it may have made ends every login, so that no process spends a try on the PIN that it kept.
TEST_P(UnpluggingAPin, WhileChangingIt) {
  const bool user = Kind() == USER_TYPE;
  const char* old_pin = user ? "123456" : "12345678";
  const uint8_t change_instruction = user ? 0x24 : 0xD4;
  const auto secret = [user](const sim::TokenState& token) {
    return user ? token.user_pin.secret : token.admin_key.secret;
  };
  const Buffer old_secret = secret(sim::SaveToken(0));
  Peer holder;
  std::vector<sim::TraceLine> trace;
  UnplugAtEveryCommand(
      [&] {
        host.emplace();
        EXPECT_EQ(holder.Ask("login"), "0");
        sim::TakeTrace();
      },
      [&] {
        const ULONG rc = SKF_ChangePIN(host->app, Kind(), old_pin, "87654321", nullptr);
        trace = sim::TakeTrace();
        return rc == SAR_OK;
      },
      [&](bool succeeded, sim::LastReply last_reply) {
        const auto change = std::ranges::find_if(trace, [&](const sim::TraceLine& line) {
          return line.command.size() > 1 && line.command[1] == change_instruction;
        });
        const bool made = change != trace.end() && change->status == 0x9000;
        const bool heard =
            made && (change + 1 != trace.end() || last_reply == sim::LastReply::kDelivered);
        EXPECT_EQ(made, secret(sim::SaveToken(0)) != old_secret);
        EXPECT_EQ(succeeded, heard) << "the token made the change: " << made;

        const sim::TokenState now = sim::SaveToken(0);
        holder.Ask("read other private");
        EXPECT_EQ(sim::SaveToken(0).user_pin, now.user_pin) << "a try of the other process";
        EXPECT_OK(host->LogIn(made ? "87654321" : old_pin, Kind()));
      });
}

auto Kinds(ULONG over_both, ULONG over_scsi) {
  using enum sim::Transport;
  return testing::Values(std::pair(over_both, kScsi), std::pair(over_both, kPipe),
                         std::pair(over_scsi, kScsi));
}

INSTANTIATE_TEST_SUITE_P(Each, UnpluggingAFile, Kinds(kAnyone, kUser));
INSTANTIATE_TEST_SUITE_P(Each, UnpluggingAKey, Kinds(256, 1024));
INSTANTIATE_TEST_SUITE_P(Each, UnpluggingAPin,
                         testing::Values(std::pair(USER_TYPE, sim::Transport::kScsi),
                                         std::pair(USER_TYPE, sim::Transport::kHid),
                                         std::pair(USER_TYPE, sim::Transport::kPipe),
                                         std::pair(ADMIN_TYPE, sim::Transport::kHid),
                                         std::pair(ADMIN_TYPE, sim::Transport::kPipe)));

// Another process that keeps the user's login.
std::string LoggedInProcess(const std::string& verb, const std::string& name) {
  static const Host host;
  if (verb == "login") return std::to_string(host.LogIn());
  if (verb == "read") return host.Read(name.c_str()) ? "read" : "unread";
  return "unknown";
}

}  // namespace
}  // namespace test

int main(int argc, char** argv) { return test::RunTestsOrPeer(argc, argv, test::LoggedInProcess); }
