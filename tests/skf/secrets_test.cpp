// What the library gives the transport while another process uses the same token. The token keeps
// only the latest key agreement, so each process's agreement puts an end to the other's.

#include "tests/skf/host.h"
#include "tests/support/peer.h"

namespace test {
namespace {

class Secrets : public SkfTest {
 protected:
  void SetUp() override {
    SkfTest::SetUp();
    ASSERT_OK(host->LogIn());
  }

  // The other process agrees its own key with the token, and it may write `file` too.
  void LetOtherProcessIn(const std::string& request = "random") {
    ASSERT_EQ(peer.Ask(request), "done");
    sim::TakeWire();
  }

  Peer peer;
};

// Looks for each secret in the exchanges since the wire was last taken, in both directions.
void ExpectNoneInTheClear(const std::vector<Buffer>& secrets, bool any_sent = true) {
  const std::vector<sim::WireLine> wire = sim::TakeWire();
  EXPECT_TRUE(!any_sent || !wire.empty());
  for (const sim::WireLine& line : wire) {
    for (const Buffer& secret : secrets) {
      EXPECT_FALSE(Reveals(line.command, secret)) << "sent: " << ToHex(line.command);
      EXPECT_FALSE(Reveals(line.reply, secret)) << "received: " << ToHex(line.reply);
    }
  }
}

struct TokenCipher {
  ULONG algorithm;
  const char* name;  // of the cipher that stands in for it on the simulated token
};
constexpr TokenCipher kTokenCiphers[] = {{SGD_SM1_ECB, "AES-128-ECB"},
                                         {SGD_SSF33_ECB, "CAMELLIA-128-ECB"}};

Buffer EncryptWith(HANDLE key, const Buffer& plain) {
  EXPECT_OK(SKF_EncryptInit(key, BLOCKCIPHERPARAM{}));
  return Output([&](BYTE* out, ULONG* n) {
           return SKF_Encrypt(key, plain.data(), SizeOf(plain), out, n);
         })
      .value_or(Buffer());
}

TEST_F(Secrets, SessionKeysAndTheirDataTravelOnlyInTheEnvelope) {
  for (const TokenCipher& cipher : kTokenCiphers) {
    SCOPED_TRACE(cipher.name);
    const Buffer key_bytes = Pattern(16, cipher.algorithm);
    const Buffer plain = Pattern(64, 3);
    HANDLE key = nullptr;
    ASSERT_OK(SKF_SetSymmKey(host->device, key_bytes.data(), cipher.algorithm, &key));
    LetOtherProcessIn();
    EXPECT_EQ(EncryptWith(key, plain), Encrypt(cipher.name, key_bytes, {}, plain));
    ExpectNoneInTheClear({key_bytes, plain});
    EXPECT_OK(SKF_CloseHandle(key));
  }
}

TEST_F(Secrets, ImportedKeyPairsTravelOnlyInTheEnvelope) {
  const HCONTAINER container = host->Create("imported");
  ASSERT_OK(GenerateKey(container));
  const Party sm2 = Party::Generate(256);
  LetOtherProcessIn();
  ASSERT_OK(sm2.ImportInto(container));
  ExpectNoneInTheClear({sm2.sm2->D(), Pattern(16, 2)});  // and the key that carried it

  ASSERT_OK(GenerateKey(container, 1024));
  const Party rsa = Party::Generate(1024);
  const RsaKey& key = *rsa.rsa;
  LetOtherProcessIn();
  ASSERT_OK(rsa.ImportInto(container));
  ExpectNoneInTheClear({key.D(), key.P(), key.Q(), key.DP(), key.DQ(), key.QInv(), Pattern(16, 2)});
}

TEST_F(Secrets, PrivateFilesTravelOnlyInTheEnvelope) {
  const Buffer contents = Pattern(700, 5);
  ASSERT_OK(SKF_CreateFile(host->app, "private", 16384, kUser, kUser));
  LetOtherProcessIn();
  ASSERT_OK(host->Write("private", contents));
  ExpectNoneInTheClear({contents});

  LetOtherProcessIn("keep public");  // which makes this process read all files again
  EXPECT_EQ(host->Read("private"), contents);
  ExpectNoneInTheClear({contents});
}

TEST_F(Secrets, StayOffTheWireWhenTheTokenGoesDuringAKeyAgreement) {
  const Buffer key_bytes = Pattern(16, 9);
  const Buffer plain = Pattern(64, 3);
  HANDLE key = nullptr;
  ASSERT_OK(SKF_SetSymmKey(host->device, key_bytes.data(), SGD_SSF33_ECB, &key));
  UnplugAtEveryCommand([&] { LetOtherProcessIn(); },
                       [&] { return !EncryptWith(key, plain).empty(); },
                       [&](bool) {
                         ExpectNoneInTheClear({key_bytes, plain}, false);
                       });
}

}  // namespace
}  // namespace test
