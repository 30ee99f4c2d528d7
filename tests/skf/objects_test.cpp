// Object formats, the cache, the search and the DER reader. No token is needed.

#include <gtest/gtest.h>

#include "device/dispatcher.h"
#include "device/file_commands.h"
#include "skf/objects/der_reader.h"
#include "skf/objects/object_repair.h"
#include "skf/results.h"
#include "skf/skf_impl.h"
#include "tests/support/judge.h"

namespace Zemba {
namespace {

using namespace test;

// Checked while compiling, so PinResultToSar must stay constexpr, and a changed mapping stops the
// build instead of failing a test.
static_assert(PinResultToSar(0xE0110013) == SAR_PIN_INCORRECT);
static_assert(PinResultToSar(0xE011000F) == SAR_TIMEOUTERR);
static_assert(PinResultToSar(0xE0110020) == SAR_PIN_ENTRY_FAILED);
static_assert(PinResultToSar(0xE0110021) == SAR_UNKNOWNERR);

// Both keys belong to "abc" but differ in number and usage, so that a field written in the wrong
// place shows in the expected bytes.
constexpr KeyObjectInfo kRsaKey = {"abc", 3, kUsageSignature, 0, KeyObjectInfo::kRsa};
constexpr KeyObjectInfo kSm2Key = {"abc", 5, kUsageEncryption, 2, 2};

// An object is a run of attributes, each a type and a length of four bytes, low byte first, then
// the value. The order of attributes is part of what is compared, so moving one in a Make function
// fails here even if a reader would not mind.
TEST(ObjectFormats, AreTheseBytes) {
  // Type 0x80000004, length 3, then the letters "abc".
  const std::string owner = "04000080 03000000 616263";
  const std::string on_token = "01000000 01000000 01";
  const std::string rsa =
      owner + "06000080 01000000 00  03000080 01000000 02  02000080 01000000 03";
  const std::string sm2 =
      owner + "06000080 01000000 02  03000080 01000000 01  02000080 01000000 05";
  // Type 0x102 is CKA_ID: a key or certificate carries its owner's name as its identifier.
  const std::string id = "02010000 03000000 616263";
  const std::string of_class = "00000000 04000000";
  // The label's length of 7 counts the zero that ends "pubkey".
  const std::string pubkey = id + "03000000 07000000 7075626B657900" + on_token;
  const Buffer value = Hex("C1C2");

  // In the file object the four bytes {0xFF, 0x10, 9, 9} are widened to four words, which is why
  // that attribute is 0x10 bytes long.
  const std::pair<SecretBytes, std::string> cases[] = {
      {CTokenStruct::MakeFileObject("abc", {0xFF, 0x10, 9, 9}, kUsageFile, value, true),
       of_class + "00000000" + on_token + "02000000 01000000 01" +
           "01010000 10000000 FF000000 10000000 09000000 09000000" + "11000000 02000000 C1C2" +
           "03000080 01000000 20" + owner},
      {CTokenStruct::MakeNameListObject("abc"), of_class + "00000000" + owner + on_token +
                                                    "03000080 01000000 D7" +
                                                    "11000000 0C000000 7A656D62612D6E616D657300"},
      {CTokenStruct::MakePublicKeyObject(kRsaKey, value),
       of_class + "02000000" + rsa + "22010000 03000000 010001" + "21010000 04000000 10000000" +
           "20010000 02000000 C1C2" + "00010000 04000000 00000000" + pubkey},
      {CTokenStruct::MakePublicKeyObject(kSm2Key, value),
       of_class + "02000000" + sm2 + "81010000 02000000 C1C2" + "00010000 04000000 03000000" +
           pubkey},
      {CTokenStruct::MakePrivateKeyObject(kSm2Key),
       of_class + "03000000" + sm2 + "00010000 04000000 03000000" + id +
           "03000000 07000000 7072696B657900" + on_token},
      {CTokenStruct::MakeCertificateObject(kRsaKey, value),
       of_class + "01000000" + rsa + "11000000 02000000 C1C2" + id +
           "03000000 05000000 6365727400" + on_token},
  };
  // The expected text goes through Hex and back, so its spaces do not matter and a failure prints
  // both sides in the same form.
  for (const auto& [made, expected] : cases) EXPECT_EQ(ToHex(made), ToHex(Hex(expected)));
}

TEST(DerReader, FindsTheFieldsOfEitherVersionAndNothingInACertificateCutShort) {
  // In order: serial number, an empty algorithm, issuer, validity, subject and public key. The
  // last two spell their lengths in the long forms 81 01 and 82 0001, which the reader must accept
  // although one byte would do.
  const std::string fields = "020105 3000 3001AA 3002BBBB 308101CC 30820001DD";
  // The second text puts the optional version, A003020102, before the fields. Its five bytes raise
  // the inner length from 0x15 to 0x1A and the outer one from 0x17 to 0x1C.
  for (const std::string& text : {"3017 3015" + fields, "301C 301A A003020102" + fields}) {
    const Buffer der = Hex(text);
    const CertificateFields found = CDerReader::ParseCertificateFields(der).value();
    // Most fields come back with their tag and length, but those named contents without: serial
    // number 020105 gives 05, and validity 3002BBBB gives BBBB.
    EXPECT_EQ(Join(found.issuer, found.serial_number, found.subject, found.serial_number_contents,
                   found.subject_public_key_info, found.validity_contents),
              Hex("3001AA 020105 308101CC 05 30820001DD BBBB"));
    // Every proper prefix is tried, the empty one included, so a cut inside a tag, a length or a
    // value must each be refused.
    for (size_t size = 0; size < der.size(); ++size) {
      EXPECT_FALSE(CDerReader::ParseCertificateFields(Buffer(der.begin(), der.begin() + size)));
    }
  }
  // The inner length announces four length bytes and only two follow, so the reader has to stop at
  // the end of the input.
  EXPECT_FALSE(CDerReader::ParseCertificateFields(Hex("3004 3084FFFF")));
}

// Each test starts with four token objects in slot 2: a key pair and its certificate owned by
// "abc", and a data file owned by "file".
class ObjectCache : public testing::Test {
 protected:
  static constexpr uint32_t kSlot = 2;

  void SetUp() override {
    // The cache outlives a single test, so what the previous one left must go before the load.
    Cache_DestroyAll(0, false);
    ASSERT_EQ(Cache_LoadObjects(kSlot, stream), CKR_OK);
  }

  // As Dev_ReadFiles gives it, with the class of its file.
  static Buffer Record(uint16_t number, uint16_t file_class, const SecretBytes& object) {
    return Join(BytesOf(FileRecord{number, file_class, Size32(object)}), object);
  }
  static ObjectHandles Find(const Template& wanted) {
    return Cache_FindAllObjects(kSlot, wanted, 100);
  }

  // Must stay declared before stream, whose initialiser takes the public point and the certificate
  // from it.
  const Sm2Key key = Sm2Key::Generate();
  // A token object's handle is its slot times 1000 plus its file number, so these become 2001,
  // 2002, 2003 and 2007 in slot 2.
  const Buffer stream =
      Join(Record(1, kPublicFile, CTokenStruct::MakePublicKeyObject(kSm2Key, key.XY())),
           Record(2, kPrivateFile, CTokenStruct::MakePrivateKeyObject(kSm2Key)),
           Record(3, kPublicFile, CTokenStruct::MakeCertificateObject(kSm2Key, key.Certificate(5))),
           Record(7, kPrivateFile,
                  CTokenStruct::MakeFileObject("file", {}, kUsageFile, Text("contents"), true)));
};

TEST_F(ObjectCache, LoadsObjectsWithTheirDefaultsUnderLastingHandles) {
  // SetUp has loaded the same stream already. A second load must neither double the objects nor
  // change their handles.
  ASSERT_EQ(Cache_LoadObjects(kSlot, stream), CKR_OK);
  // Searches answer with the object added last at the front.
  EXPECT_EQ(Find({}), (ObjectHandles{2007, 2003, 2002, 2001}));
  // The private key's stored bytes hold no CKA_SIGN, so this match depends on the default that
  // loading adds.
  EXPECT_EQ(Find({ByteAttribute(CKA_SIGN, 1), WordAttribute(CKA_KEY_TYPE, CKK_EC)}),
            ObjectHandles{2002});
  // Nor does the certificate object store its serial number: loading reads it out of the
  // certificate.
  EXPECT_EQ(Find({BytesAttribute(CKA_SERIAL_NUMBER, Hex("020105"))}), ObjectHandles{2003});

  // One byte short, the last record is cut. The load fails, yet the three whole records before it
  // stay in the cache.
  EXPECT_EQ(Cache_LoadObjects(3, Bytes(stream).first(stream.size() - 1)), CKR_FUNCTION_FAILED);
  EXPECT_EQ(Cache_ListObjects(3), (ObjectHandles{3003, 3002, 3001}));
}

TEST_F(ObjectCache, ServesEveryItemOfARead) {
  Buffer out(4);
  std::vector<AttributeBuffer> items = {
      {CKA_VALUE, out.data(), 4}, {CKA_LABEL}, {ATTR_OWNER_NAME, out.data(), 4}};
  // One bad item does not end the read. The value needs 8 bytes and gets its true length, the
  // label is marked absent, and the owner's name is still written. The absent attribute decides
  // the result over the short buffer.
  EXPECT_EQ(Cache_GetAttributeValue(2007, items), CKR_ATTRIBUTE_TYPE_INVALID);
  EXPECT_EQ(items[0].length, 8U);
  EXPECT_EQ(items[1].length, AttributeBuffer::kAbsent);
  EXPECT_EQ(out, Text("file"));
  items = {{CKA_VALUE, out.data(), 4}};
  EXPECT_EQ(Cache_GetAttributeValue(2007, items), CKR_BUFFER_TOO_SMALL);
  EXPECT_EQ(Cache_GetAttributeValue(2008, items), CKR_OBJECT_HANDLE_INVALID);
}

TEST_F(ObjectCache, PurgesByClassAndOrigin) {
  uint32_t mine = 0;
  uint32_t theirs = 0;
  ASSERT_EQ(Cache_CreateSecretKeyObject(kSlot, 8, {}, &mine), CKR_OK);
  ASSERT_EQ(Cache_CreateDataObject(kSlot, 9, {ByteAttribute(CKA_PRIVATE, 1)}, &theirs), CKR_OK);
  // Session objects are numbered far above token handles such as 2007, so the two kinds do not
  // meet here.
  EXPECT_GT(mine, 10'000'000U);
  // The handle exists, but in slot 2: a handle is only good together with its own slot.
  EXPECT_EQ(Cache_DestroyObject(3, mine), CKR_OBJECT_HANDLE_INVALID);

  // Takes the public token objects 2001 and 2003, and leaves the private ones and both session
  // objects.
  Cache_PurgeTokenObjects(kSlot, kPublicFile);
  EXPECT_EQ(Find({}), (ObjectHandles{theirs, mine, 2007, 2002}));
  Cache_PurgeTokenObjects(kSlot, kEverythingChanged);
  Cache_DestroySessionObjects(kSlot, 8);
  // The object of session 9 survives this because it was created with CKA_PRIVATE set.
  Cache_DestroyByFlags(kSlot, kPublicFile);
  EXPECT_EQ(Find({}), ObjectHandles{theirs});
}

TEST_F(ObjectCache, SearchesResumeAndEndWhenTheirPlaceHasGone) {
  ObjectSearch search;
  Cache_FindObjectsInit(search, kSlot, {OwnedBy("abc")});
  EXPECT_EQ(Cache_FindObjectsNext(search, 1), ObjectHandles{2003});
  EXPECT_EQ(Cache_FindObjectsNext(search, 1), ObjectHandles{2002});
  // 2001 is the one match still to come, since 2007 belongs to "file". With it gone the search
  // ends empty instead of starting over.
  Cache_DestroyObject(kSlot, 2001);
  EXPECT_EQ(Cache_FindObjectsNext(search, 1), ObjectHandles{});
}

TEST_F(ObjectCache, AKeyPairAndItsCertificateShareAnImpliedIdentifier) {
  // The private key object stores no public point, so its digest has to come from elsewhere in the
  // slot; the repair runs before any search by digest.
  RepairPrivateKeys(kSlot);
  const Buffer digest = Digest("SHA1", key.XY());
  EXPECT_EQ(Find({BytesAttribute(CKA_ID, Text("abc"))}), (ObjectHandles{2003, 2002, 2001}));
  EXPECT_EQ(Find({BytesAttribute(CKA_ID, digest)}), (ObjectHandles{2002, 2001}));
  // The certificate answers to the digest only when the search names its class; the search above,
  // without a class, leaves it out.
  EXPECT_EQ(Find({OfClass(CKO_CERTIFICATE), BytesAttribute(CKA_ID, digest)}), ObjectHandles{2003});

  Buffer out(20);
  AttributeBuffer item = {CKA_ID, out.data(), 20};
  EXPECT_EQ(GetSKFImpl()->GetAttributes(2003, {&item, 1}), CKR_OK);
  EXPECT_EQ(out, digest);
}

TEST_F(ObjectCache, GivesAContainerOneNameListIfItHasNone) {
  // The second call must find the list that the first one made, and add none.
  for (int i = 0; i < 2; ++i) AddMissingNameLists(kSlot);
  EXPECT_EQ(Find({NameListMarker(), OwnedBy("abc")}).size(), 1U);
}

TEST_F(ObjectCache, SerialisesWithoutWhatLoadingAddsAgain) {
  uint32_t handle = 0;
  ASSERT_EQ(Cache_CreatePublicKeyObject(
                kSlot, 0,
                {ByteAttribute(ATTR_KEY_NUMBER, 1), BytesAttribute(CKA_MODULUS, Pattern(9)),
                 ByteAttribute(CKA_VERIFY, 0), OfUsage(1)},
                &handle),
            CKR_OK);
  EXPECT_EQ(Cache_RemoveAttributesByHandle(handle, {{ATTR_USAGE}}), CKR_OK);
  // From here on the object goes by 2009, slot 2 and number 9, like one loaded from the token.
  EXPECT_EQ(Cache_SetTokenId(&handle, 9), CKR_OK);
  // One byte less than the 30 needed: 9 for the key number, 9 for CKA_VERIFY and 12 for the class.
  // The failed call still reports the full length, by which the buffer is then resized.
  Buffer out(29);
  uint32_t length = 0;
  EXPECT_EQ(Cache_SerialiseObject(2009, out, &length), CKR_BUFFER_TOO_SMALL);
  out.resize(length);
  EXPECT_EQ(Cache_SerialiseObject(2009, out, &length), CKR_OK);
  // CKA_VERIFY stays because it was set to 0 explicitly, while the modulus does not appear.
  EXPECT_EQ(out, Hex("02000080 01000000 01  0A010000 01000000 00  00000000 04000000 02000000"));
}

TEST(Templates, MergeByCopyOrByPointer) {
  Buffer from = Text("ab");
  Buffer to(2);
  const AttributeBuffer sources[] = {{1, from.data(), 2}, {2, from.data(), 1}};
  AttributeBuffer items[] = {{1, to.data(), 2}, {2, to.data(), 2}, {3}};
  // Item 1 has the same length as its source and is copied into its own buffer; item 2 differs in
  // length and is pointed at the source, which must therefore outlive it. Item 3 has no source, so
  // the merge reports that it is incomplete.
  EXPECT_FALSE(Cache_MergeTemplate(sources, items));
  EXPECT_EQ(to, from);
  EXPECT_EQ(items[1].value, from.data());
  EXPECT_TRUE(Cache_MergeTemplate(sources, std::span(items).first(2)));
}

}  // namespace
}  // namespace Zemba
