// The keys that stay inside the token, and cryptography with them.
//
// What uses a private key first confirms the user's login. `out_length` holds the capacity of `out`
// on the way in.
#pragma once

#include <cstdint>

#include "common/bytes.h"
#include "device/device_guard.h"

namespace Zemba {

// Both take a free key number, counting the one passed in as free, and store it in `key_number`.
// It stays free until a file claims it, so the caller must hold the device until then.
uint32_t Dev_GenerateKeyPair(uint32_t id, uint32_t* key_number, uint32_t bits, uint32_t algorithm);
uint32_t Dev_ImportKeyPair(uint32_t id, uint32_t* key_number, uint32_t flags, Bytes blob);

uint32_t Dev_ExportKey(uint32_t id, uint32_t key_number, uint32_t flags, uint8_t* out,
                       uint32_t* out_length);

uint32_t Dev_PrivateDecrypt(uint32_t id, uint32_t key_number, Bytes in, uint8_t* out,
                            uint32_t* out_length);
uint32_t Dev_RsaSign(uint32_t id, uint32_t key_number, uint32_t flags, Bytes data, uint8_t* out,
                     uint32_t* out_length);
uint32_t Dev_EccDecrypt(uint32_t id, uint32_t key_number, Bytes in, uint8_t* out,
                        uint32_t* out_length);
uint32_t Dev_EccSign(uint32_t id, uint32_t key_number, uint32_t flags, Bytes data, uint8_t* out,
                     uint32_t* out_length);
uint32_t Dev_SymmetricCipher(uint32_t id, uint32_t direction, uint32_t flags, const uint8_t* key,
                             Bytes data, uint8_t* out, uint32_t* out_length);

// A driver operation by device id: the same arguments, and no login check.
template <auto Slot>
inline constexpr auto kByDeviceId = [](uint32_t id, auto... arguments) {
  return WithDevice(id, [&](CTokenDevice& device) {
    return (device.driver->*Slot)(&device.context, arguments...);
  });
};

inline constexpr auto Dev_PublicEncrypt = kByDeviceId<&TokenDriverFunctionList::PublicEncrypt>;
inline constexpr auto Dev_SignConfirmed = kByDeviceId<&TokenDriverFunctionList::SignConfirmed>;
inline constexpr auto Dev_SignConfirmedChained =
    kByDeviceId<&TokenDriverFunctionList::SignConfirmedChained>;
inline constexpr auto Dev_RsaVerify = kByDeviceId<&TokenDriverFunctionList::RsaVerify>;
inline constexpr auto Dev_Reserved2 = kByDeviceId<&TokenDriverFunctionList::Reserved2>;
inline constexpr auto Dev_EccEncrypt = kByDeviceId<&TokenDriverFunctionList::EccEncrypt>;
inline constexpr auto Dev_EccVerify = kByDeviceId<&TokenDriverFunctionList::EccVerify>;

}  // namespace Zemba
