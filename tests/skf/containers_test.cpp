/*
 * Runs containers of a simulated token through the SKF calls and compares the results with keys
 * held in the test and with the token's saved state. ContainerLife takes one container from key
 * generation to deletion for each row of kLives, while the tests on Containers start logged in,
 * with a container "main" that has no key yet. Results are often read again through a newly opened
 * handle, so that they do not rest on the first handle alone. Where commands are counted, the
 * trace is emptied just before the calls in question.
 */
#include "tests/skf/host.h"
#include "tests/support/guarded.h"

namespace test {
namespace {

// One row of kLives. The bits choose the algorithm as well as the size: 256 stands for an SM2
// pair, 1024 and 2048 for an RSA modulus of that length.
struct Life {
  const char* name;
  ULONG bits;
  sim::Transport transport;
  const char* profile;
};

// PrintToStringParamName builds the test's name from this output, so the name of a row must be
// unique and made of letters and digits alone.
void PrintTo(const Life& life, std::ostream* out) { *out << life.name; }

// This set-up takes the place of the one in SkfTest, so that the token has the profile and
// transport of the row. It makes no login, which is why the test begins with one.
class ContainerLife : public SkfTest, public testing::WithParamInterface<Life> {
  void SetUp() override { Start(GetParam().profile, GetParam().transport); }
};

TEST_P(ContainerLife, FromGenerationToDeletion) {
  const ULONG bits = GetParam().bits;
  ASSERT_OK(host->LogIn());
  HCONTAINER container = host->Create("life");
  ASSERT_OK(GenerateKey(container, bits));
  const Party signer = Party::Of(container).value();
  // This pair is made in the test and imported as the container's encryption pair, beside the
  // signing pair that the token generates. FALSE in the calls below selects the encryption side.
  const Party recipient = Party::Generate(bits);
  const Buffer certificate = signer.Certificate(1);
  const Buffer recipient_certificate = recipient.Certificate();
  ASSERT_OK(ImportCertificate(container, certificate));
  ASSERT_OK(recipient.ImportInto(container));
  ASSERT_OK(ImportCertificate(container, recipient_certificate, FALSE));

  Replug();
  // The handle is opened anew after the replug, so the keys and the certificate checked below are
  // those that outlast it.
  container = host->Open("life");
  ULONG type = 0;
  ASSERT_OK(SKF_GetContainerType(container, &type));
  EXPECT_EQ(type, bits == 256 ? CONTAINER_TYPE_ECC : CONTAINER_TYPE_RSA);
  EXPECT_TRUE(signer.Verifies(container));
  EXPECT_TRUE(recipient.SharesSessionKeysWith(container));
  EXPECT_EQ(Party::Of(container, FALSE).value().PublicValue(), recipient.PublicValue());
  EXPECT_EQ(CertificateOf(container), certificate);

  const Buffer renewed = signer.Certificate(2);
  ASSERT_OK(ImportCertificate(container, renewed));
  EXPECT_EQ(CertificateOf(host->Open("life")), renewed);

  // A second generation replaces the signing pair in place. The certificate of the old key must go
  // with it, while the encryption side keeps its own and the container is still listed once.
  ASSERT_OK(GenerateKey(container, bits));
  EXPECT_EQ(ClaimedKeys(sim::SaveToken(0)), 0x12U);
  container = host->Open("life");
  const Party successor = Party::Of(container).value();
  EXPECT_NE(successor.PublicValue(), signer.PublicValue());
  EXPECT_TRUE(successor.Verifies(container));
  EXPECT_EQ(CertificateOf(container), Buffer());
  EXPECT_EQ(CertificateOf(container, FALSE), recipient_certificate);
  EXPECT_EQ(host->Containers(), Names{"life"});

  ASSERT_OK(SKF_DeleteContainer(host->app, "life"));
  EXPECT_EQ(host->Open("life"), nullptr);
  const sim::TokenState token = sim::SaveToken(0);
  EXPECT_EQ(ClaimedKeys(token), 0U);
  // Deletion must also give back the room in the file store: the 32 bytes from offset 8 and the
  // 184 from offset 44 are zero again.
  EXPECT_EQ(Slice(token.files.at(0xA312), 8, 32), Buffer(32)) << "blocks";
  EXPECT_EQ(Slice(token.files.at(0xA312), 44, 184), Buffer(184)) << "entries";
  // The equality works both ways: on the "fixed" profile the token still has keys after the
  // deletion, and on the others it must have none.
  EXPECT_EQ(token.keys.empty(), token.profile != "fixed");
}

using enum sim::Transport;

// On Windows the list ends after its first two rows, both over PC/SC. Elsewhere it has sixteen.
constexpr Life kLives[] = {
    {"Sm2OverPcsc", 256, kPcsc, "default"},
    {"Rsa1024OverPcsc", 1024, kPcsc, "default"},
#ifndef _WIN32
    {"Rsa2048OverPcsc", 2048, kPcsc, "default"},
    {"Sm2OverHid", 256, kHid, "default"},
    {"Rsa1024OverHid", 1024, kHid, "default"},
    {"Rsa2048OverHid", 2048, kHid, "default"},
    {"Sm2OverScsi", 256, kScsi, "default"},
    {"Rsa1024OverScsi", 1024, kScsi, "default"},
    {"Rsa2048OverScsi", 2048, kScsi, "default"},
    {"Sm2OverPipe", 256, kPipe, "default"},
    {"Rsa1024OverPipe", 1024, kPipe, "default"},
    {"Rsa2048OverPipe", 2048, kPipe, "default"},
    {"Sm2OnMd5", 256, kScsi, "md5"},
    {"Rsa2048OnMd5", 2048, kScsi, "md5"},
    {"Sm2OnFixed", 256, kScsi, "fixed"},
    {"Sm2OnPinpad", 256, kScsi, "pinpad"},
#endif
};

INSTANTIATE_TEST_SUITE_P(Each, ContainerLife, testing::ValuesIn(kLives),
                         testing::PrintToStringParamName());

// A failed ASSERT_OK in SetUp keeps the test body from running, so the tests can rely on the login
// and on "main".
class Containers : public SkfTest {
 protected:
  void SetUp() override {
    SkfTest::SetUp();
    ASSERT_OK(host->LogIn());
    container = host->Create("main");
  }

  // The handle of "main", which holds no key until a test generates one.
  HCONTAINER container = nullptr;
};

TEST_F(Containers, ExistOnlyOnceTheyHoldAKey) {
  HCONTAINER other = nullptr;
  EXPECT_EQ(SKF_CreateContainer(host->app, std::string(65, 'x').c_str(), &other),
            SAR_INVALIDPARAMERR);
  EXPECT_EQ(SKF_OpenContainer(host->app, "main", &other), SAR_FAIL);
  // SetUp has created "main", but a container without a key is not listed.
  EXPECT_EQ(host->Containers(), Names{});
  ULONG size = 0;
  // The size is known before there is a key: 132 bytes are the four of BitLen and two coordinates
  // of 64.
  EXPECT_OK(SKF_ExportPublicKey(other, TRUE, nullptr, &size));
  EXPECT_EQ(size, 132U);
  EXPECT_FALSE(Party::Of(other));

  ASSERT_OK(GenerateKey(other));
  ASSERT_OK(GenerateKey(host->Create("b")));
  EXPECT_FALSE(Party::Of(other, FALSE));
  EXPECT_EQ(host->Containers(), (Names{"main", "b"}));
  // Without a buffer the answer is an upper bound, far more than these two names take.
  EXPECT_OK(SKF_EnumContainer(host->app, nullptr, &size));
  EXPECT_EQ(size, 1000U);
  // The list is "main" and "b", each with its zero, and one more zero at the end: 5 + 2 + 1 = 8
  // bytes. A buffer of 7 is one short, and the call then tells the exact size.
  char list[7];
  size = sizeof list;
  EXPECT_EQ(SKF_EnumContainer(host->app, list, &size), SAR_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 8U);
}

TEST_F(Containers, AreDeletedOnlyByTheUserAndWithoutTheFileOfTheSameName) {
  // The file must come first. "main" has no key yet and so does not hold its name; once it has
  // one, a file of that name is refused, as the next test shows.
  ASSERT_OK(host->Keep("main", Text("a file")));
  ASSERT_OK(GenerateKey(container));
  FILEATTRIBUTE info;
  EXPECT_OK(SKF_GetFileInfo(host->app, "main", &info));

  ASSERT_OK(SKF_ClearSecureState(host->app));
  // Saved after the logout, so that the comparison below covers just the refused calls.
  const sim::TokenState before = sim::SaveToken(0);
  EXPECT_EQ(SKF_DeleteContainer(host->app, "main"), SAR_USER_NOT_LOGGED_IN);
  EXPECT_EQ(GenerateKey(container), SAR_USER_NOT_LOGGED_IN);
  // The public key can still be read without the login, but the container yields no valid
  // signature.
  EXPECT_FALSE(Party::Of(container)->Verifies(container));
  EXPECT_TRUE(sim::SaveToken(0) == before);

  ASSERT_OK(host->LogIn());
  EXPECT_OK(SKF_DeleteContainer(host->app, "main"));
  // Deleting a container that is already gone succeeds as well, and it must not fall back on the
  // file "main".
  EXPECT_OK(SKF_DeleteContainer(host->app, "main"));
  EXPECT_EQ(host->Read("main"), Text("a file"));
}

TEST_F(Containers, LeaveTheirNameFreeOnceDeleted) {
  ASSERT_OK(GenerateKey(container));
  EXPECT_EQ(host->Keep("main", Text("a file")), SAR_FILE_ALREADY_EXIST);
  ASSERT_OK(SKF_DeleteContainer(host->app, "main"));
  EXPECT_OK(host->Keep("main", Text("a file")));
}

TEST_F(Containers, TakeOnlyTheCertificateOfTheirKey) {
  ASSERT_OK(GenerateKey(container));
  const Buffer own = Party::Of(container)->Certificate();
  ASSERT_OK(ImportCertificate(container, own));
  // Three refusals for the content: the certificate of another key, the right certificate on the
  // encryption side, which has no key here, and bytes that are no certificate.
  EXPECT_EQ(ImportCertificate(container, Party::Generate(256).Certificate()), SAR_INDATAERR);
  EXPECT_EQ(ImportCertificate(container, own, FALSE), SAR_INDATAERR);
  EXPECT_EQ(ImportCertificate(container, Pattern(100)), SAR_INDATAERR);
  // With 4096 bytes more the input is refused for its length, hence the error about the parameter
  // and not about the data.
  EXPECT_EQ(ImportCertificate(container, Join(own, Buffer(4096))), SAR_INVALIDPARAMERR);
  // None of the refused imports may have touched the stored certificate, seen through this handle
  // or a new one.
  EXPECT_EQ(CertificateOf(container), own);
  EXPECT_EQ(CertificateOf(host->Open("main")), own);
}

TEST_F(Containers, WhoseKeyWasReplacedElsewhereDoNotSignWithAnother) {
  ASSERT_OK(GenerateKey(container));
  const Party old_key = Party::Of(container).value();
  // The key is replaced through a second handle, and a new container then takes the number that
  // the old key has freed. The first handle must notice this, or it would sign with the key of a
  // stranger.
  ASSERT_OK(GenerateKey(host->Open("main")));
  ASSERT_OK(GenerateKey(host->Create("takes the freed number")));
  ECCSIGNATUREBLOB signature;
  EXPECT_EQ(SKF_ECCSignData(container, Pattern(32).data(), 32, &signature), SAR_FAIL);
  // This certificate fitted the key that the handle was used with, but not the one that the
  // container holds now.
  EXPECT_EQ(ImportCertificate(container, old_key.Certificate()), SAR_INDATAERR);
}

TEST_F(Containers, KeepTheirKeyWhenANewOneFindsNoRoom) {
  ASSERT_OK(GenerateKey(container));
  const Party key = Party::Of(container).value();
  // After a failed generation the old key must still sign, through the handle in use and through
  // one opened afterwards.
  const auto expect_refusal = [&] {
    EXPECT_EQ(GenerateKey(container), SAR_FAIL);
    EXPECT_TRUE(key.Verifies(container));
    EXPECT_TRUE(key.Verifies(host->Open("main")));
  };
  const sim::TokenState roomy = sim::SaveToken(0);
  // The first shortage is in the file store: this file is cut to 256 bytes. Editing the token ends
  // the login, so another one follows.
  EditToken([](sim::TokenState& token) { token.files[0xA313].resize(256); });
  ASSERT_OK(host->LogIn());
  expect_refusal();
  // The refused generation must also leave this file as it was, with nothing claimed for the key
  // that found no room.
  EXPECT_EQ(sim::SaveToken(0).files[0xA312], roomy.files.at(0xA312));

  // The second shortage is in the places for keys, so the file store gets its full size back
  // first.
  sim::LoadToken(0, roomy);
  ASSERT_OK(host->LogIn());
  // With "main" these make four containers with a key. A new key for "main" then finds no place,
  // although "main" already has one.
  for (const char* name : {"2", "3", "4"}) ASSERT_OK(GenerateKey(host->Create(name)));
  expect_refusal();
}

TEST_F(Containers, KeepTheirEncryptionKeyUntilASoundOneReplacesIt) {
  for (const ULONG bits : {256, 1024}) {
    SCOPED_TRACE(bits);
    ASSERT_OK(GenerateKey(container, bits));
    const Party first = Party::Generate(bits);
    const Party second = Party::Generate(bits);
    ASSERT_OK(first.ImportInto(container));
    // A refused import must not cost the container the encryption key that it has, so the first
    // one is still checked afterwards.
    EXPECT_EQ(second.ImportInto(container, 1), SAR_FAIL);
    EXPECT_TRUE(first.SharesSessionKeysWith(host->Open("main")));
    ASSERT_OK(second.ImportInto(container));
    EXPECT_TRUE(second.SharesSessionKeysWith(host->Open("main")));
    // One signing key and one encryption key. A replaced key left behind would make it three, and
    // so would a leftover of the 256-bit round during the round with 1024.
    EXPECT_EQ(sim::SaveToken(0).keys.size(), 2U);
  }
}

TEST_F(Containers, RefuseWrappedKeysThatAreNotWhole) {
  HANDLE key = nullptr;
  const auto import = [&](const Buffer& wrapped) {
    return SKF_ImportSessionKey(container, SGD_SM4_ECB, wrapped.data(), SizeOf(wrapped), &key);
  };
  ASSERT_OK(GenerateKey(container, 1024));
  // There is a signing key but no encryption key yet, so nothing can unwrap even a block of the
  // right length.
  EXPECT_EQ(import(Pattern(128)), SAR_FAIL);
  const Party rsa = Party::Generate(1024);
  ASSERT_OK(rsa.ImportInto(container));
  // The padding is right, but an SM4 key has 16 bytes and this one has 15.
  EXPECT_EQ(import(rsa.Wrap(Pattern(15))), SAR_RSADECERR);
  // RawPublic adds no padding, so the blocks can be malformed at will. This one has 2 + 109 + 17 =
  // 128 bytes, and its last 17 would do as a separator and a key; what is wrong is the block type,
  // 01 where encryption uses 02.
  EXPECT_EQ(import(rsa.rsa->RawPublic(Join(Hex("0001"), Buffer(109, 0xFF), Buffer(17)))),
            SAR_RSADECERR);
  // The type is right here, but the 126 bytes after it hold no zero to end the padding, so no key
  // begins anywhere.
  EXPECT_EQ(import(rsa.rsa->RawPublic(Join(Hex("0002"), Buffer(126, 0xFF)))), SAR_RSADECERR);

  ASSERT_OK(GenerateKey(container));
  const Party sm2 = Party::Generate(256);
  ASSERT_OK(sm2.ImportInto(container));
  EXPECT_EQ(import(sm2.Wrap(Pattern(15))), SAR_RSADECERR);
  Buffer boastful = sm2.Wrap(Pattern(16));
  Overwrite(boastful, 160, Hex("FFFFFFFF"));
  // Said to be as long as the structure, it has only CipherLen to tell its length: beyond 400.
  EXPECT_EQ(
      SKF_ImportSessionKey(container, SGD_SM4_ECB, boastful.data(), sizeof(ECCCIPHERBLOB), &key),
      SAR_INVALIDPARAMERR);
  // No refusal in this test may have left a handle behind.
  EXPECT_EQ(key, nullptr);
}

TEST_F(Containers, ReadAWrappedSm2KeyNoFurtherThanItsLengthLetsThem) {
  ASSERT_OK(GenerateKey(container));
  const Party recipient = Party::Generate(256);
  ASSERT_OK(recipient.ImportInto(container));
  const Buffer session_key = Pattern(16, 3);
  const Buffer raw = recipient.sm2->Encrypt(session_key);
  const Buffer blob = CipherBlob(raw);
  // Puts another value into CipherLen, which lies at offset 160, after two coordinates of 64 bytes
  // and a hash of 32.
  const auto claiming = [&](const char* cipher_length) {
    Buffer claims = blob;
    Overwrite(claims, 160, Hex(cipher_length));
    return claims;
  };
  struct Case {
    const char* what;
    Buffer wrapped;
    // The length told to the call. It parts from the size of the data in the row that states the
    // size of the structure, where CipherLen has to tell the true length.
    size_t stated;
    ULONG result;
  };
  // A whole blob has 164 bytes before the cipher and 16 of cipher, 180 in all. CipherLen is
  // little-endian: 11000000 is 17 and needs 181 bytes, 90010000 is 400 and needs 564. FFFFFFFF
  // tests the sum itself, since in 32 bits 164 more than that wraps round to 163, which would seem
  // to fit.
  const Case cases[] = {
      {"the raw form, 04 | x1 | y1 | C2 | C3", raw, raw.size(), SAR_INDATALENERR},
      {"a blob cut before the end of CipherLen", Slice(blob, 0, 163), 163, SAR_INDATALENERR},
      {"a whole blob", blob, blob.size(), SAR_OK},
      {"a whole blob said to be as long as the structure", blob, sizeof(ECCCIPHERBLOB), SAR_OK},
      {"a whole blob with more behind it", Join(blob, Pattern(20)), blob.size() + 20, SAR_OK},
      {"a CipherLen one byte beyond the stated length", claiming("11000000"), blob.size(),
       SAR_INDATALENERR},
      {"a CipherLen of 400 beyond it", claiming("90010000"), blob.size(), SAR_INDATALENERR},
      {"a CipherLen beyond any length", claiming("FFFFFFFF"), blob.size(), SAR_INDATALENERR},
  };
  for (const auto& [what, wrapped, stated, result] : cases) {
    SCOPED_TRACE(what);
    const Guarded at_the_end(wrapped);
    HANDLE key = nullptr;
    ASSERT_EQ(SKF_ImportSessionKey(container, SGD_SM4_ECB, at_the_end.data(),
                                   static_cast<ULONG>(stated), &key),
              result);
    if (result != SAR_OK) {
      EXPECT_EQ(key, nullptr);
      continue;
    }
    ASSERT_OK(SKF_EncryptInit(key, {}));
    EXPECT_EQ(Output([&](BYTE* out, ULONG* n) {
                return SKF_Encrypt(key, Buffer(16).data(), 16, out, n);
              }),
              Encrypt("SM4-ECB", session_key, {}, Buffer(16)));
    SKF_CloseHandle(key);
  }
}

TEST_F(Containers, MakeStandardRsaSignaturesOfEveryDigestInfo) {
  ASSERT_OK(GenerateKey(container, 1024));
  const RsaKey key = Party::Of(container)->rsa.value();
  const RSAPUBLICKEYBLOB blob = PublicBlob(key);
  // Signs and has the library verify the result twice: over the same data, and over the data less
  // its last byte, which must fail. The signature has 128 bytes, the size of a 1024-bit modulus.
  const auto sign = [&](const Buffer& data) {
    const Buffer signature = Output([&](BYTE* out, ULONG* n) {
                               return SKF_RSASignData(container, data.data(), SizeOf(data), out, n);
                             }).value();
    EXPECT_OK(SKF_RSAVerify(host->device, &blob, data.data(), SizeOf(data), signature.data(), 128));
    EXPECT_EQ(
        SKF_RSAVerify(host->device, &blob, data.data(), SizeOf(data) - 1, signature.data(), 128),
        SAR_FAIL);
    return signature;
  };
  const std::pair<const char*, const char*> hashes[] = {
      {"MD5", "3020300C06082A864886F70D020505000410"},
      {"SHA1", "3021300906052B0E03021A05000414"},
      {"SHA256", "3031300D060960864801650304020105000420"},
      {"SHA384", "3041300D060960864801650304020205000430"},
      {"SHA512", "3051300D060960864801650304020305000440"},
  };
  // The library signs what it is given and adds the padding alone. With the prefix the result is a
  // standard signature under the named hash; without it, it verifies just as one over bare data.
  for (const auto& [hash, prefix] : hashes) {
    const Buffer digest = Digest(hash, Text("message"));
    EXPECT_TRUE(key.Verify(hash, digest, sign(Join(Hex(prefix), digest)))) << hash;
    EXPECT_TRUE(key.Verify("", digest, sign(digest))) << hash;
  }
  // The padding takes at least 11 bytes of the block, so 117 is the most that a 128-byte modulus
  // can sign.
  for (const size_t size : {1, 35, 117}) {
    EXPECT_TRUE(key.Verify("", Pattern(size), sign(Pattern(size))));
  }

  sim::TakeTrace();
  // One byte less than the signature needs. The call must tell the right size and send no command,
  // and the input lies in the same buffer as the output.
  Buffer out(127);
  ULONG length = SizeOf(out);
  EXPECT_EQ(SKF_RSASignData(container, out.data(), 20, out.data(), &length), SAR_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 128U);
  EXPECT_TRUE(sim::TakeTrace().empty());
}

TEST_F(Containers, SignAMessageWithSevenCommands) {
  ASSERT_OK(GenerateKey(container));
  const Sm2Key key = Party::Of(container)->sm2.value();
  const ECCPUBLICKEYBLOB blob = PublicBlob(key);
  const Buffer id = Text("1234567812345678");
  const Buffer message = Text("message");
  // Drops the commands of the key generation and export, so that the count at the end covers the
  // digest, the signature and both verifications.
  sim::TakeTrace();

  HANDLE hash = nullptr;
  // With the public key and the ID the digest covers more than the message, as SM2 signatures
  // require. VerifyMessage below computes it independently from the same ID and message.
  ASSERT_OK(SKF_DigestInit(host->device, SGD_SM3, &blob, id.data(), SizeOf(id), &hash));
  const Buffer digest = Output([&](BYTE* out, ULONG* n) {
                          return SKF_Digest(hash, message.data(), SizeOf(message), out, n);
                        }).value();
  ECCSIGNATUREBLOB signature;
  ASSERT_OK(SKF_ECCSignData(container, digest.data(), 32, &signature));
  EXPECT_TRUE(key.VerifyMessage(id, message, RawSignature(signature)));
  EXPECT_OK(SKF_ECCVerify(host->device, &blob, digest.data(), 32, &signature));
  EXPECT_EQ(sim::TakeTrace().size(), 7U);
}

// Whether the SM4-ECB key behind `key` is `unwrapped`.
void ExpectSessionKey(HANDLE key, const Buffer& unwrapped) {
  // The key stays behind its handle, so it is compared by what it does: one zero block must
  // encrypt to the same bytes as under the expected key.
  ASSERT_OK(SKF_EncryptInit(key, {}));
  EXPECT_EQ(
      Output([&](BYTE* out, ULONG* n) { return SKF_Encrypt(key, Buffer(16).data(), 16, out, n); }),
      Encrypt("SM4-ECB", unwrapped, {}, Buffer(16)));
}

// Runs the three calls that take a host's RSA public key, and the size queries of two. With
// `holder`, its private half, the key must serve them as libcrypto does; without, it must be
// refused before anything is written or sent to the token. `signature` is over Pattern(20).
void ExpectHostKeyServed(HCONTAINER container, DEVHANDLE device, const RSAPUBLICKEYBLOB& blob,
                         const Buffer& signature, const RsaKey* holder) {
  // Fills the output buffers, so that a single byte written by a refused call shows.
  constexpr uint8_t kUntouched = 0xAA;
  const size_t size = blob.BitLen / 8;
  const Buffer digest = Pattern(20);
  // A raw RSA operation needs a number below the modulus. The leading zero byte ensures that, even
  // for a modulus whose top byte is 01.
  const Buffer block = Join(Buffer(1), Pattern(size - 1));
  sim::TakeTrace();

  ULONG asked_export = 0;
  ULONG asked_raise = 0;
  HANDLE session_key = nullptr;
  const ULONG export_query =
      SKF_RSAExportSessionKey(container, SGD_SM4_ECB, &blob, nullptr, &asked_export, &session_key);
  const ULONG raise_query =
      SKF_ExtRSAPubKeyOperation(device, &blob, block.data(), SizeOf(block), nullptr, &asked_raise);
  // Taking the trace also empties it, so the check for a refused key further down sees just the
  // three full calls.
  EXPECT_TRUE(sim::TakeTrace().empty()) << "a size query goes to the token";
  // 256 bytes hold the result for the largest modulus used, 2048 bits. For 1024 bits the call must
  // lower the length to 128, and the buffer is then cut to it.
  Buffer wrapped(256, kUntouched);
  Buffer raised(256, kUntouched);
  ULONG wrapped_length = SizeOf(wrapped);
  ULONG raised_length = SizeOf(raised);
  const ULONG exported = SKF_RSAExportSessionKey(container, SGD_SM4_ECB, &blob, wrapped.data(),
                                                 &wrapped_length, &session_key);
  const ULONG operated = SKF_ExtRSAPubKeyOperation(device, &blob, block.data(), SizeOf(block),
                                                   raised.data(), &raised_length);
  const ULONG verified = SKF_RSAVerify(device, &blob, digest.data(), SizeOf(digest),
                                       signature.data(), SizeOf(signature));
  if (holder != nullptr) {
    EXPECT_OK(export_query);
    EXPECT_OK(raise_query);
    EXPECT_EQ(asked_export, size);
    EXPECT_EQ(asked_raise, size);
    EXPECT_OK(exported);
    ASSERT_EQ(wrapped_length, size);
    wrapped.resize(size);
    ExpectSessionKey(session_key, holder->Decrypt(wrapped).value());
    EXPECT_OK(operated);
    ASSERT_EQ(raised_length, size);
    raised.resize(size);
    EXPECT_EQ(raised, holder->RawPublic(block));
    EXPECT_OK(verified);
    SKF_CloseHandle(session_key);
    return;
  }
  EXPECT_EQ(sim::TakeTrace().size(), 0U) << "commands went to the token";
  EXPECT_EQ(export_query, SAR_INVALIDPARAMERR);
  EXPECT_EQ(raise_query, SAR_INVALIDPARAMERR);
  EXPECT_EQ(asked_export, 0U);
  EXPECT_EQ(asked_raise, 0U);
  EXPECT_EQ(exported, SAR_INVALIDPARAMERR);
  EXPECT_EQ(session_key, nullptr);
  EXPECT_EQ(operated, SAR_INVALIDPARAMERR);
  EXPECT_EQ(verified, SAR_INVALIDPARAMERR);
  // A refused call must leave the buffers and also their lengths as they were, or a caller could
  // take the old content for a result.
  EXPECT_EQ(wrapped, Buffer(256, kUntouched));
  EXPECT_EQ(raised, Buffer(256, kUntouched));
  EXPECT_EQ(wrapped_length, 256U);
  EXPECT_EQ(raised_length, 256U);
}

TEST_F(Containers, ExportSessionKeysThatTheRecipientCanUnwrap) {
  HANDLE key = nullptr;
  const Sm2Key sm2 = Sm2Key::Generate();
  const ECCPUBLICKEYBLOB sm2_blob = PublicBlob(sm2);
  // ECCCIPHERBLOB has 164 bytes before its cipher, and the wrapped SM4 key adds 16. The container
  // has no key of its own in this test, as the recipient's public key is enough.
  Buffer blob(164 + 16);
  auto* cipher = reinterpret_cast<ECCCIPHERBLOB*>(blob.data());
  EXPECT_EQ(SKF_ECCExportSessionKey(container, 0x999, &sm2_blob, cipher, &key),
            SAR_INVALIDHANDLEERR);
  ASSERT_OK(SKF_ECCExportSessionKey(container, SGD_SM4_ECB, &sm2_blob, cipher, &key));
  ExpectSessionKey(key, sm2.Decrypt(RawCipher(blob)).value());

  const RsaKey rsa = RsaKey::Generate(1024);
  const RSAPUBLICKEYBLOB rsa_blob = PublicBlob(rsa);
  const auto wrapped = Output([&](BYTE* out, ULONG* n) {
    return SKF_RSAExportSessionKey(container, SGD_SM4_ECB, &rsa_blob, out, n, &key);
  });
  ExpectSessionKey(key, rsa.Decrypt(wrapped.value()).value());
}

// Under the exponent 1 a session key would leave padded but in the clear, and a padded block would
// pass for a signature; under an even one it would leave in a block that no private key undoes.
TEST_F(Containers, TakeTheHostsRsaKeyOnlyWithAnOddExponentAboveOne) {
  const RsaKey usual = RsaKey::Generate(1024);
  const struct {
    const char* exponent;
    bool sound;
  } cases[] = {
      {"00000000", false}, {"00000001", false}, {"00000002", false},
      {"00010000", false}, {"00000003", true},  {"00010001", true},
  };
  const Buffer digest = Pattern(20);
  // What a public key with the exponent 1 recovers as a signature over `digest`.
  const Buffer padded = Join(Hex("0001"), Buffer(128 - 3 - 20, 0xFF), Hex("00"), digest);
  for (const auto& [exponent, sound] : cases) {
    SCOPED_TRACE(exponent);
    // A sound row needs a key generated for its exponent, as the private half must match it. The
    // refused rows can share one modulus, since there the exponent alone is at fault.
    const RsaKey key = sound ? RsaKey::Generate(1024, std::stoul(exponent, nullptr, 16)) : usual;
    RSAPUBLICKEYBLOB blob = PublicBlob(key);
    std::ranges::copy(Hex(exponent), blob.PublicExponent);
    // The padded block has 2 + 105 + 1 + 20 = 128 bytes. Raised to the power 1 it stays as it is,
    // so without the check of the exponent it would verify as a signature.
    const Buffer signature = sound ? key.Sign("", digest) : padded;
    ExpectHostKeyServed(container, host->device, blob, signature, sound ? &key : nullptr);
  }
}

// A modulus that is even, or shorter than the size that the blob gives it, is no key whose private
// half anyone holds: a session key wrapped for it is lost, and the token's random bytes drawn for
// nothing. libcrypto's own check of a public key judges.
TEST_F(Containers, TakeTheHostsRsaKeyOnlyWithASoundModulusOfItsSize) {
  const RsaKey usual = RsaKey::Generate(1024);
  const RsaKey wide = RsaKey::Generate(2048);
  const RsaKey low_top = RsaKey::Generate(1017);  // its top byte is 01, and it still fills 128
  const RsaKey narrow = RsaKey::Generate(1016);   // its top byte is zero
  Buffer even = usual.N();
  // The modulus is big-endian, so clearing the lowest bit of its last byte makes it even.
  even.back() &= 0xFE;
  const struct {
    const char* what;
    ULONG bits;
    Buffer modulus;
    const RsaKey* holder;  // of the private half, if there is one
    bool sound;
  } cases[] = {
      {"1024 bits", 1024, usual.N(), &usual, true},
      {"2048 bits", 2048, wide.N(), &wide, true},
      {"1017 bits as 1024", 1024, low_top.N(), &low_top, true},
      {"1016 bits as 1024", 1024, narrow.N(), &narrow, false},
      {"1024 bits as 2048", 2048, usual.N(), &usual, false},
      {"even", 1024, even, nullptr, false},
      {"zero", 1024, Buffer(128), nullptr, false},
      {"one", 1024, Join(Buffer(127), Hex("01")), nullptr, false},
  };
  for (const auto& [what, bits, modulus, holder, sound] : cases) {
    SCOPED_TRACE(what);
    const size_t size = bits / 8;
    RSAPUBLICKEYBLOB blob = PublicBlob(usual);
    blob.BitLen = bits;
    // The modulus stands at the right end of its 256-byte field. The field is cleared first, or a
    // shorter modulus would keep bytes of the usual one before it: the 127 bytes of the 1016-bit
    // key must follow a zero.
    std::ranges::fill(blob.Modulus, 0);
    std::ranges::copy(modulus, std::end(blob.Modulus) - std::ssize(modulus));
    // Checks the row itself before the library. The modulus field ends at byte 264 of the blob, so
    // 1024 bits are read from 136 and 2048 from 8.
    ASSERT_EQ(IsSoundRsaPublicKey(Slice(BlobBytes(blob), 264 - size, size), Hex("010001"), size),
              sound)
        << "libcrypto judges otherwise";
    // Where somebody holds the private half, even a refused key comes with a genuine signature, so
    // that the refusal is due to the key and not to the signature.
    const Buffer signature = holder != nullptr ? holder->Sign("", Pattern(20)) : Pattern(size);
    ExpectHostKeyServed(container, host->device, blob, signature, sound ? holder : nullptr);
  }
}

}  // namespace
}  // namespace test
