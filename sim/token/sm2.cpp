// SM2 on the token. libcrypto speaks DER, the token plain numbers.
#include <openssl/asn1.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>

#include "sim/token/key_pair.h"
#include "sim/token/pkey.h"

namespace sim::card {
namespace {

const Buffer kUncompressed = {0x04};

Buffer Der(int tag, View contents) {
  const int constructed = tag == V_ASN1_SEQUENCE;
  const int length = static_cast<int>(contents.size());
  Buffer element(ASN1_object_size(constructed, length, tag));
  uint8_t* end = element.data();
  ASN1_put_object(&end, constructed, length, tag, V_ASN1_UNIVERSAL);
  std::ranges::copy(contents, end);
  return element;
}

// Takes a number off the front of `rest`.
Buffer TakeAsDerInteger(View& rest) {
  View digits = Take(rest, kSm2NumberSize);
  while (digits.size() > 1 && digits[0] == 0) digits = digits.subspan(1);
  return Der(V_ASN1_INTEGER, Concat({Buffer(digits[0] >> 7), digits}));
}

// Takes an element off the front of `rest`, and returns its contents.
View TakeDer(View& rest) {
  constexpr int kMalformed = 0x80;
  const uint8_t* contents = rest.data();
  long length = 0;
  int tag = 0;
  int tag_class = 0;
  const int form =
      ASN1_get_object(&contents, &length, &tag, &tag_class, static_cast<long>(rest.size()));
  Require((form & kMalformed) == 0, kInternalError);
  Take(rest, contents - rest.data());
  return Take(rest, length);
}

Buffer FullWidth(View number) {
  return Copy(View(Concat({Buffer(kSm2NumberSize), number})).last(kSm2NumberSize));
}

PkeyContext Load(const KeyPair& key) {
  const Buffer point = Sm2PublicPoint(key);
  const Number scalar = key.HasPrivatePart() ? ToNumber(key.Item(kScalar)) : nullptr;
  const ParamBuilder builder(OSSL_PARAM_BLD_new());
  Require(OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, SN_sm2, 0) &&
              OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                               point.size()) &&
              (!scalar ||
               OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, scalar.get())),
          kInternalError);
  return LoadKey("SM2", builder);
}

PkeyContext Begin(decltype(&EVP_PKEY_sign_init) init, const KeyPair& key) {
  PkeyContext ctx = Load(key);
  Require(init(ctx.get()) == 1, kInternalError);
  return ctx;
}

// X and Y of the private key times `encoded`.
Buffer SharedPoint(const KeyPair& key, View encoded) {
  const Owned<EC_GROUP, EC_GROUP_free> group(EC_GROUP_new_by_curve_name(NID_sm2));
  const Owned<EC_POINT, EC_POINT_free> point(EC_POINT_new(group.get()));
  const Owned<EC_POINT, EC_POINT_free> product(EC_POINT_new(group.get()));
  Buffer shared(kSm2PointSize);
  Require(EC_POINT_oct2point(group.get(), point.get(), encoded.data(), encoded.size(), nullptr) &&
              EC_POINT_mul(group.get(), product.get(), nullptr, point.get(),
                           ToNumber(key.Item(kScalar)).get(), nullptr) &&
              EC_POINT_point2oct(group.get(), product.get(), POINT_CONVERSION_UNCOMPRESSED,
                                 shared.data(), shared.size(), nullptr) == shared.size(),
          kWrongData);
  return Copy(View(shared).subspan(1));
}

}  // namespace

KeyPair GenerateSm2() {
  const Pkey generated(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
  Require(generated != nullptr, kInternalError);
  KeyPair key{kSm2};
  key.items[kPoint] = Concat({FullWidth(KeyNumber(generated, OSSL_PKEY_PARAM_EC_PUB_X)),
                              FullWidth(KeyNumber(generated, OSSL_PKEY_PARAM_EC_PUB_Y))});
  key.items[kScalar] = FullWidth(KeyNumber(generated, OSSL_PKEY_PARAM_PRIV_KEY));
  return key;
}

void CheckSm2(const KeyPair& key) {
  Require(key.items.size() == (key.HasPrivatePart() ? 2 : 1), kWrongData);
  const PkeyContext ctx = Load(key);
  if (!key.HasPrivatePart()) return;
  Require(key.Item(kScalar).size() == kSm2NumberSize && EVP_PKEY_pairwise_check(ctx.get()) == 1,
          kWrongData);
}

Buffer Sm2PublicPoint(const KeyPair& key) {
  Require(key.IsSm2(), kWrongData);
  return Concat({kUncompressed, key.Item(kPoint)});
}

Buffer Sm2Sign(const KeyPair& key, View digest) {
  Require(digest.size() == kSm2HashSize, kWrongLength);
  const Buffer der = Apply(EVP_PKEY_sign, Begin(EVP_PKEY_sign_init, key), digest);
  View rest = der;
  rest = TakeDer(rest);
  return Concat({FullWidth(TakeDer(rest)), FullWidth(TakeDer(rest))});
}

bool Sm2Verify(const KeyPair& key, View digest, View signature) {
  Require(digest.size() == kSm2HashSize && signature.size() == 2 * kSm2NumberSize, kWrongLength);
  const Buffer der =
      Der(V_ASN1_SEQUENCE, Concat({TakeAsDerInteger(signature), TakeAsDerInteger(signature)}));
  return EVP_PKEY_verify(Begin(EVP_PKEY_verify_init, key).get(), der.data(), der.size(),
                         digest.data(), digest.size()) == 1;
}

Buffer Sm2Encrypt(const KeyPair& key, View message) {
  const Buffer der = Apply(EVP_PKEY_encrypt, Begin(EVP_PKEY_encrypt_init, key), message);
  View rest = der;
  rest = TakeDer(rest);
  const Buffer c1 = Concat({kUncompressed, FullWidth(TakeDer(rest)), FullWidth(TakeDer(rest))});
  const View c3 = TakeDer(rest);
  return Concat({c1, TakeDer(rest), c3});
}

Buffer Sm2Decrypt(const KeyPair& key, View ciphertext) {
  Require(ciphertext.size() > kSm2PointSize + kSm2HashSize, kWrongLength);
  Require(Same(Take(ciphertext, 1), kUncompressed), kWrongData);
  const Buffer c1 = Concat({TakeAsDerInteger(ciphertext), TakeAsDerInteger(ciphertext)});
  const Buffer c2 = Der(V_ASN1_OCTET_STRING, Take(ciphertext, ciphertext.size() - kSm2HashSize));
  const Buffer der = Der(V_ASN1_SEQUENCE, Concat({c1, Der(V_ASN1_OCTET_STRING, ciphertext), c2}));
  return Apply(EVP_PKEY_decrypt, Begin(EVP_PKEY_decrypt_init, key), der);
}

Buffer Sm2DecryptUnchecked(const KeyPair& key, View start) {
  const Buffer shared = SharedPoint(key, Take(start, kSm2PointSize));
  Buffer stream;
  for (size_t counter = 1; stream.size() < start.size(); ++counter) {
    stream = Concat({stream, Digest("SM3", Concat({shared, Be16(0), Be16(counter)}))});
  }
  return Xor(start, stream);
}

}  // namespace sim::card
