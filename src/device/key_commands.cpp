#include "device/key_commands.h"

#include "crypto/rsa_blob.h"
#include "device/file_store.h"
#include "device/login.h"

namespace Zemba {
namespace {

constexpr uint32_t kLastGeneratedKey = 4;  // imported keys take the numbers above

// The first of `first` to `last` that is not claimed, or 0.
uint32_t FreeKeyNumber(const FileDirectory& directory, uint32_t first, uint32_t last) {
  for (uint32_t number = first; number <= std::min(last, kMaxKeyNumber); ++number) {
    if ((directory.key_numbers & KeyNumberBit(number)) == 0) return number;
  }
  return 0;
}

template <typename Step>
uint32_t WithUserLogin(uint32_t id, Step step) {
  return WithDevice(id, [&](CTokenDevice& device) {
    const uint32_t rc = ConfirmUserLogin(id, device);
    return rc != kOk ? rc : step(device);
  });
}

template <auto Slot, typename... Arguments>
uint32_t CallLoggedIn(uint32_t id, Arguments... arguments) {
  return WithUserLogin(id, [&](CTokenDevice& device) {
    return (device.driver->*Slot)(&device.context, arguments...);
  });
}

}  // namespace

uint32_t Dev_GenerateKeyPair(uint32_t id, uint32_t* key_number, uint32_t bits, uint32_t algorithm) {
  return WithUserLogin(id, [&](CTokenDevice& device) {
    FileDirectory directory;
    if (const uint32_t rc = FileStore_ReadDirectory(device, 0, directory); rc != kOk) return rc;
    if (*key_number != 0) {
      directory.key_numbers &= ~KeyNumberBit(*key_number);
      if (const uint32_t rc = FileStore_WriteDirectory(device, 0, directory); rc != kOk) return rc;
    }
    const uint32_t number = FreeKeyNumber(directory, 1, kLastGeneratedKey);
    if (number == 0) return kErrNoRoom;

    device.AnnounceChange();
    const uint32_t rc = device.driver->GenerateKeyPair(&device.context, algorithm, number, bits, 0);
    if (rc == kOk) *key_number = number;
    return rc;
  });
}

uint32_t Dev_ImportKeyPair(uint32_t id, uint32_t* key_number, uint32_t flags, Bytes blob) {
  return WithUserLogin(id, [&](CTokenDevice& device) {
    FileDirectory directory;
    if (const uint32_t rc = FileStore_ReadDirectory(device, 0, directory); rc != kOk) return rc;
    directory.key_numbers &= ~KeyNumberBit(*key_number);
    const uint32_t number =
        FreeKeyNumber(directory, kLastGeneratedKey + 1, device.Info().features.key_count);
    if (number == 0) return kErrNoRoom;

    SecretBytes key = ToSecret(blob);
    if ((flags & kKeySm2) == 0) Crypto_NormalizeKeyBlob(key);
    device.AnnounceChange();
    const uint32_t imported = device.driver->ImportKeyPair(
        &device.context, number, flags | kKeyPublicPart, key.data(), Size32(key));
    if (imported != kOk) return imported;

    if ((flags & kKeyPublicPart) == 0) directory.encryption_key_number = LowByte(number);
    const uint32_t rc = FileStore_WriteDirectory(device, 0, directory);
    if (rc == kOk) *key_number = number;
    return rc;
  });
}

uint32_t Dev_ExportKey(uint32_t id, uint32_t key_number, uint32_t flags, uint8_t* out,
                       uint32_t* out_length) {
  if ((flags & (kKeyPrivatePart | kKeyWrapped)) == 0) id |= kSkipLoginCheck;
  return CallLoggedIn<&TokenDriverFunctionList::ExportKey>(id, key_number, flags, out, out_length);
}

uint32_t Dev_PrivateDecrypt(uint32_t id, uint32_t key_number, Bytes in, uint8_t* out,
                            uint32_t* out_length) {
  return CallLoggedIn<&TokenDriverFunctionList::PrivateDecrypt>(id, key_number, in.data(),
                                                                Size32(in), out, out_length);
}

uint32_t Dev_RsaSign(uint32_t id, uint32_t key_number, uint32_t flags, Bytes data, uint8_t* out,
                     uint32_t* out_length) {
  return CallLoggedIn<&TokenDriverFunctionList::RsaSign>(id, key_number, flags, data.data(),
                                                         Size32(data), out, out_length);
}

uint32_t Dev_EccDecrypt(uint32_t id, uint32_t key_number, Bytes in, uint8_t* out,
                        uint32_t* out_length) {
  return CallLoggedIn<&TokenDriverFunctionList::EccDecrypt>(id, key_number, in.data(), Size32(in),
                                                            out, out_length);
}

uint32_t Dev_EccSign(uint32_t id, uint32_t key_number, uint32_t flags, Bytes data, uint8_t* out,
                     uint32_t* out_length) {
  return CallLoggedIn<&TokenDriverFunctionList::EccSign>(id, key_number, flags, data.data(),
                                                         Size32(data), out, out_length);
}

uint32_t Dev_SymmetricCipher(uint32_t id, uint32_t direction, uint32_t flags, const uint8_t* key,
                             Bytes data, uint8_t* out, uint32_t* out_length) {
  return kByDeviceId<&TokenDriverFunctionList::SymmetricCipher>(
      id, LowByte(direction), flags, key, data.data(), Size32(data), out, out_length);
}

}  // namespace Zemba
