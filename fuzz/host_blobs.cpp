// A host that passes on blobs from anywhere. Each starts out sound, so that little is needed to get
// past the first check, and lies in a block of just the size that it claims.

#include <cstring>

#include "fuzz/rig.h"
#include "tests/skf/party.h"

namespace {

using fuzz::Buffer;
using namespace test;

// The keys stand first because members are initialised in the order of declaration, and the blobs
// below are made from them.
struct Samples {
  Sm2Key sm2 = Sm2Key::Generate();
  RsaKey rsa = RsaKey::Generate(1024);
  Buffer sm2_public = BlobBytes(PublicBlob(sm2));
  Buffer sm2_private = BlobBytes(PrivateBlob(sm2));
  // The private exponent is right-aligned in a field of 256 bytes: one of 128 bytes gets 128 zeros
  // in front. The 640 bytes after it stay zero.
  Buffer rsa_private =
      Join(BlobBytes(PublicBlob(rsa)), Buffer(256 - rsa.D().size()), rsa.D(), Buffer(640));
  Buffer rsa_der = rsa.PrivateDer();
  Buffer cipher = CipherBlob(sm2.Encrypt(Pattern(16)));
};

// No copy is made, so the pointer holds only until the buffer is resized.
template <typename Blob>
Blob* As(Buffer& bytes) {
  return reinterpret_cast<Blob*>(bytes.data());
}

// The copy keeps the shared samples intact. With no patch at all the sound blob goes through, and
// the size never changes.
Buffer Patched(fuzz::Input& input, Buffer bytes) {
  for (int patches = input.ConsumeIntegralInRange(0, 3); patches > 0; --patches) {
    fuzz::Patch(input, bytes);
  }
  return bytes;
}

// A host that claims more than the library takes need not have it.
Buffer WithClaimedSize(Buffer blob, size_t cipher_offset) {
  // The claimed length lies just before the ciphertext, so with an offset of 164 it is read from
  // byte 160. A claim of 16 makes the blob 180 bytes long; one of 5000 leaves only the 164 in
  // front.
  ULONG claimed = 0;
  std::memcpy(&claimed, &blob[cipher_offset - sizeof claimed], sizeof claimed);
  blob.resize(cipher_offset + (claimed <= 400 ? claimed : 0));
  // Copying gives a block without the spare capacity that resizing may leave, so a read past the
  // claim is a read past the block.
  return {blob.begin(), blob.end()};
}

void RunCipher(fuzz::Input& input, HANDLE key) {
  while (input.remaining_bytes() != 0) {
    // The IV field holds 32 bytes, so a length of 33 is one too many.
    const BLOCKCIPHERPARAM parameters = {.IVLen = input.ConsumeIntegralInRange<ULONG>(0, 33),
                                         .PaddingType = input.ConsumeIntegralInRange<ULONG>(0, 2)};
    const auto init = input.PickValueInArray({SKF_EncryptInit, SKF_DecryptInit});
    const auto step =
        input.PickValueInArray({SKF_Encrypt, SKF_EncryptUpdate, SKF_Decrypt, SKF_DecryptUpdate});
    const auto finish = input.PickValueInArray({SKF_EncryptFinal, SKF_DecryptFinal});
    const Buffer in = Pattern(input.ConsumeIntegral<uint8_t>());
    Buffer out(input.ConsumeIntegral<uint8_t>());
    ULONG length = out.size();
    // Setting up is left out half the time, so steps and finishes also meet a key that was not set
    // up, or was set up for the other direction.
    if (input.ConsumeBool()) init(key, parameters);
    input.ConsumeBool() ? finish(key, out.data(), &length)
                        : step(key, in.data(), in.size(), out.data(), &length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static const Samples samples;
  fuzz::Rig& rig = fuzz::Rig::Get();
  fuzz::Input input(bytes, size);
  const size_t choice = input.ConsumeIntegral<uint8_t>();
  const ULONG algorithm =
      input.PickValueInArray({SGD_SM4_ECB, SGD_SM4_CBC, SGD_SM1_CBC, SGD_SSF33_ECB, SGD_DES_CBC,
                              SGD_3DES_CBC, 0x801U, 0U});
  const int kind = input.ConsumeBool() ? 1 : 0;
  Buffer out(input.PickValueInArray({256, 128, 16, 0}));
  ULONG length = out.size();
  HANDLE handle = nullptr;

  // As in WithClaimedSize, the last copy sheds spare capacity.
  const auto data = [&](size_t usual) {
    Buffer distorted = Pattern(usual);
    fuzz::Distort(input, distorted);
    return Buffer(distorted.begin(), distorted.end());
  };
  // Plugging in the furnished token again undoes what an earlier input has changed there.
  const auto container = [&](int which) {
    rig.Plug(rig.furnished);
    rig.LogIn();
    return rig.Open(which);
  };

  const std::function<void()> calls[] = {
      [&] {
        Buffer key = Patched(input, samples.rsa_private);
        const Buffer block = data(128);
        SKF_ExtRSAPriKeyOperation(rig.device, As<RSAPRIVATEKEYBLOB>(key), block.data(),
                                  block.size(), out.data(), &length);
        // The public blob is the front part of the private one, so the same damage serves the
        // three calls that follow.
        key.resize(sizeof(RSAPUBLICKEYBLOB));
        key.shrink_to_fit();
        length = out.size();
        SKF_ExtRSAPubKeyOperation(rig.device, As<RSAPUBLICKEYBLOB>(key), block.data(), block.size(),
                                  out.data(), &length);
        SKF_RSAVerify(rig.device, As<RSAPUBLICKEYBLOB>(key), out.data(), out.size(), block.data(),
                      block.size());
        length = out.size();
        SKF_RSAExportSessionKey(rig.Open(1), algorithm, As<RSAPUBLICKEYBLOB>(key), out.data(),
                                &length, &handle);
      },
      [&] {
        Buffer key = Patched(input, samples.sm2_private);
        Buffer point = Patched(input, samples.sm2_public);
        const Buffer digest = data(32);
        Buffer signature(sizeof(ECCSIGNATUREBLOB));
        SKF_ExtECCSign(rig.device, As<ECCPRIVATEKEYBLOB>(key), digest.data(), digest.size(),
                       As<ECCSIGNATUREBLOB>(signature));
        signature = Patched(input, signature);
        SKF_ExtECCVerify(rig.device, As<ECCPUBLICKEYBLOB>(point), digest.data(), digest.size(),
                         As<ECCSIGNATUREBLOB>(signature));
      },
      [&] {
        Buffer point = Patched(input, samples.sm2_public);
        const Buffer message = data(16);
        // SM2 ciphertext is as long as the message, so the blob needs 164 bytes and the message
        // size: 180 for the usual 16.
        Buffer cipher(164 + message.size());
        SKF_ExtECCEncrypt(rig.device, As<ECCPUBLICKEYBLOB>(point), message.data(), message.size(),
                          As<ECCCIPHERBLOB>(cipher));
        SKF_DigestInit(rig.device, SGD_SM3, As<ECCPUBLICKEYBLOB>(point), message.data(),
                       message.size(), &handle);
        SKF_Digest(handle, message.data(), message.size(), out.data(), &length);
      },
      [&] {
        Buffer key = Patched(input, samples.sm2_private);
        Buffer cipher = WithClaimedSize(Patched(input, samples.cipher), 164);
        SKF_ExtECCDecrypt(rig.device, As<ECCPRIVATEKEYBLOB>(key), As<ECCCIPHERBLOB>(cipher),
                          out.data(), &length);
      },
      [&] {
        SKF_SetSymmKey(rig.device, Pattern(24).data(), algorithm, &handle);
        RunCipher(input, handle);
      },
      [&] {
        const std::string name = input.ConsumeRandomLengthString();
        SKF_GetUkeyInfo(name.c_str(), Buffer(UKEY_INFO_LEN).data());
      },
      [&] {
        Buffer certificate = Patched(input, rig.certificates[kind]);
        fuzz::Distort(input, certificate);
        ImportCertificate(container(kind), certificate);
      },
      [&] {
        Buffer wrapped = Patched(input, rig.wrapped_keys[kind]);
        // The SM2 key comes as a blob with a length field; the RSA one is bare ciphertext and has
        // no claim to honour.
        if (kind == 0) wrapped = WithClaimedSize(wrapped, 164);
        SKF_ImportSessionKey(container(kind), algorithm, wrapped.data(), wrapped.size(), &handle);
      },
      [&] {
        Buffer envelope = WithClaimedSize(Patched(input, rig.envelope), 372);
        SKF_ImportECCKeyPair(container(0), As<ENVELOPEDKEYBLOB>(envelope));
      },
      [&] {
        HCONTAINER target = container(1);
        const Buffer session_key = Pattern(16);
        const Buffer wrapped = Party::Of(target)->Wrap(session_key);
        Buffer der = Patched(input, samples.rsa_der);
        fuzz::Distort(input, der);
        // The damage is done before encryption, so it survives decryption and lies in the DER
        // itself.
        const Buffer encrypted = Encrypt("SM4-ECB", session_key, {}, der, true);
        SKF_ImportRSAKeyPair(target, algorithm, wrapped.data(), wrapped.size(), encrypted.data(),
                             encrypted.size());
      },
  };
  // A byte of 23 gives 23 % 10 = 3, the SM2 decryption.
  calls[choice % std::size(calls)]();
  SKF_CloseHandle(handle);
  rig.CloseContainers();
  return 0;
}
