// The token driver: 29 operations in one table, which is also what a device module provides.
//
// Every operation returns kOk or an error (common/results.h). Where one takes `out` and
// `out_length`, the length holds the capacity on the way in and what was written on the way out;
// a reply that does not fit is a failure.
#pragma once

#include <cstdint>

#include "driver/device_context.h"

namespace Zemba {

// The codes of Drv_Control, with what `io` points to.
inline constexpr uint32_t kControlWriteLabel = 1;           // in: TokenLabel
inline constexpr uint32_t kControlWriteFirstOption = 2;     // in: uint32_t
inline constexpr uint32_t kControlWriteSecondOption = 3;    // in: uint32_t
inline constexpr uint32_t kControlAdminPinInfo = 4;         // out: PinInfo; null: into TokenInfo
inline constexpr uint32_t kControlUserPinInfo = 5;          // out: UserPinStatus; null: likewise
inline constexpr uint32_t kControlWriteSettingFlags = 6;    // in: uint32_t
inline constexpr uint32_t kControlRefreshInfo = 7;          // only device modules may know it
inline constexpr uint32_t kControlDeviceInformation = 8;    // out: DeviceInformation
inline constexpr uint32_t kControlEraseKey = 20;            // in: the key number, one byte
inline constexpr uint32_t kControlSetDisplayMode = 22;      // in: uint32_t
inline constexpr uint32_t kControlReadDeviceKey = 27;       // nothing
inline constexpr uint32_t kControlOpenSecureChannel = 28;   // nothing
inline constexpr uint32_t kControlEndOfCommand = 99;        // nothing
inline constexpr uint32_t kControlPinpadEnterPin = 101;     // nothing
inline constexpr uint32_t kControlPinpadEnterNewPin = 102;  // nothing
inline constexpr uint32_t kControlPinpadChangePin = 103;    // nothing
inline constexpr uint32_t kControlPinpadVerifyPin = 111;    // nothing
inline constexpr uint32_t kControlDeviceCommand = 203;      // in and out: length byte, 255 bytes
inline constexpr uint32_t kControlBeginDeviceMode = 301;    // nothing
inline constexpr uint32_t kControlSetDeviceMode = 302;      // in: one byte
inline constexpr uint32_t kControlGetDeviceMode = 303;      // out: uint32_t

// PIN types.
inline constexpr uint32_t kAdminPin = 1;
inline constexpr uint32_t kUserPin = 2;
inline constexpr uint32_t kPinScrambled = 0xE0000000;  // added when the PIN comes scrambled

constexpr bool IsAdminPin(uint32_t type) { return (type & 0xFFFF) == kAdminPin; }
constexpr bool IsScrambledPin(uint32_t type) { return (type & 0xF0000000) == kPinScrambled; }

// Algorithms of Drv_GenerateKeyPair.
inline constexpr uint32_t kAlgorithmRsa = 0;
inline constexpr uint32_t kAlgorithmSm2 = 3;

// Flags of Drv_ImportKeyPair and Drv_ExportKey.
inline constexpr uint32_t kKeySm2 = 0x10;
inline constexpr uint32_t kKeyPrivatePart = 0x10000;
inline constexpr uint32_t kKeyPublicPart = 0x20000;
inline constexpr uint32_t kKeyWrapped = 0x40000;

// Flags of the signatures: the digest that the data is.
inline constexpr uint32_t kSignMd5 = 0x10000;
inline constexpr uint32_t kSignSha1 = 0x20000;
inline constexpr uint32_t kSignSha256 = 0x40000;
inline constexpr uint32_t kSignSha384 = 0x80000;
inline constexpr uint32_t kSignSha512 = 0x100000;
inline constexpr uint32_t kSignSm3 = 0x400000;
inline constexpr uint32_t kSignBareHash = 0x20000000;  // the token adds no DigestInfo

// A flag of Drv_RsaVerify. Without it `data` receives what was signed.
inline constexpr uint32_t kVerifyCompare = 0x10000000;

// What Drv_SignConfirmed has against its arguments.
inline constexpr uint32_t kErrTextTooShort = 0xE0120000;
inline constexpr uint32_t kErrTextTooLong = 0xE0120001;
inline constexpr uint32_t kErrBadDataLength = 0xE0120003;

// Directions and flags of Drv_SymmetricCipher.
inline constexpr uint8_t kCipherEncrypt = 1;
inline constexpr uint8_t kCipherDecrypt = 2;
inline constexpr uint32_t kCipherCbc = 0x1;  // from a zero IV
inline constexpr uint32_t kCipherEcb = 0x2;
inline constexpr uint32_t kCipherSsf33 = 0x10000;  // `key` has 16 bytes
inline constexpr uint32_t kCipherSm1 = 0x20000;    // `key` has 32 bytes

struct TokenInitParams {
  static constexpr uint32_t kSkipAdminPin = 0x10000;

  uint32_t size;
  uint32_t reserved1;
  uint32_t admin_pin_length;
  const uint8_t* admin_pin;
  uint32_t reserved2;
  uint32_t user_pin_length;
  const uint8_t* user_pin;
  uint32_t label_length;
  const char* label;
  uint32_t flags;
  const uint8_t* authentication_key;  // 16 bytes, or null
  uint32_t reserved3;
};
static_assert(sizeof(void*) != 4 || sizeof(TokenInitParams) == 48);

// What Drv_ExportKey reads and writes with kKeyWrapped. `length` bytes of data follow it.
struct WrappedKeyBlob {
  static constexpr uint32_t kMagic = 0x332A454D;  // "ME*3"

  uint32_t magic;  // only on the way out
  uint32_t wrapping_key_number;
  uint32_t length;
};
static_assert(sizeof(WrappedKeyBlob) == 12);

// The room that callers give Drv_EnumDevices.
inline constexpr uint32_t kDeviceListSize = 10240;

// Devices.
uint32_t Drv_EnumDevices(char* names, uint32_t size);
uint32_t Drv_Reserved(const char* name);
uint32_t Drv_OpenDevice(const char* name, uint32_t reset_flags, TokenDeviceContext* ctx);
uint32_t Drv_ReadTokenInfo(TokenDeviceContext* ctx);
uint32_t Drv_CloseDevice(TokenDeviceContext* ctx);
uint32_t Drv_Control(TokenDeviceContext* ctx, uint32_t code, void* io);
uint32_t Drv_InitializeToken(TokenDeviceContext* ctx, const TokenInitParams* params);

// Random bytes and files.
uint32_t Drv_GenRandom(TokenDeviceContext* ctx, uint8_t* out, uint32_t length);
uint32_t Drv_Select(TokenDeviceContext* ctx, uint32_t file_id);
uint32_t Drv_ReadBinary(TokenDeviceContext* ctx, uint32_t file_id, uint32_t offset, uint32_t length,
                        uint8_t* out);
uint32_t Drv_UpdateBinary(TokenDeviceContext* ctx, uint32_t file_id, uint32_t offset,
                          uint32_t length, const uint8_t* data);

// PINs.
uint32_t Drv_VerifyPin(TokenDeviceContext* ctx, uint32_t type, const uint8_t* pin, uint32_t length);
uint32_t Drv_ChangePin(TokenDeviceContext* ctx, uint32_t type, const uint8_t* old_pin,
                       uint32_t old_length, const uint8_t* new_pin, uint32_t new_length);
uint32_t Drv_UnblockPin(TokenDeviceContext* ctx, uint32_t reserved, const uint8_t* admin_key,
                        uint32_t key_length, const uint8_t* new_pin, uint32_t pin_length);

// Key pairs. They travel as a TokenKeyBlob.
uint32_t Drv_GenerateKeyPair(TokenDeviceContext* ctx, uint32_t algorithm, uint32_t key_number,
                             uint32_t bits, uint32_t reserved);
uint32_t Drv_ImportKeyPair(TokenDeviceContext* ctx, uint32_t key_number, uint32_t flags,
                           const uint8_t* blob, uint32_t length);
uint32_t Drv_ExportKey(TokenDeviceContext* ctx, uint32_t key_number, uint32_t flags, uint8_t* out,
                       uint32_t* out_length);

// Cryptography on the token.
uint32_t Drv_PublicEncrypt(TokenDeviceContext* ctx, uint32_t key_number, const uint8_t* in,
                           uint32_t length, uint8_t* out, uint32_t* out_length);
uint32_t Drv_PrivateDecrypt(TokenDeviceContext* ctx, uint32_t key_number, const uint8_t* in,
                            uint32_t length, uint8_t* out, uint32_t* out_length);
uint32_t Drv_RsaSign(TokenDeviceContext* ctx, uint32_t key_number, uint32_t flags,
                     const uint8_t* data, uint32_t length, uint8_t* out, uint32_t* out_length);
uint32_t Drv_SignConfirmed(TokenDeviceContext* ctx, uint32_t key_number, uint32_t flags,
                           const uint8_t* data, uint32_t length, const uint8_t* text,
                           uint32_t text_length, uint32_t reserved1, uint32_t reserved2,
                           uint32_t reserved3, uint32_t reserved4, uint32_t reserved5, uint8_t* out,
                           uint32_t* out_length);
uint32_t Drv_SignConfirmedChained(TokenDeviceContext* ctx, uint32_t key_number, uint32_t flags,
                                  const uint8_t* message, uint32_t length, const uint8_t* digest,
                                  uint8_t* out, uint32_t* out_length);
uint32_t Drv_RsaVerify(TokenDeviceContext* ctx, uint32_t key_number, uint32_t flags,
                       const uint8_t* signature, uint32_t signature_length, uint8_t* data,
                       uint32_t* data_length);
uint32_t Drv_SymmetricCipher(TokenDeviceContext* ctx, uint8_t direction, uint32_t flags,
                             const uint8_t* key, const uint8_t* data, uint32_t length, uint8_t* out,
                             uint32_t* out_length);
uint32_t Drv_Reserved2(TokenDeviceContext* ctx, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                       uint32_t);
uint32_t Drv_EccDecrypt(TokenDeviceContext* ctx, uint32_t key_number, const uint8_t* in,
                        uint32_t length, uint8_t* out, uint32_t* out_length);
uint32_t Drv_EccEncrypt(TokenDeviceContext* ctx, uint32_t key_number, const uint8_t* in,
                        uint32_t length, uint8_t* out, uint32_t* out_length);
uint32_t Drv_EccSign(TokenDeviceContext* ctx, uint32_t key_number, uint32_t flags,
                     const uint8_t* data, uint32_t length, uint8_t* out, uint32_t* out_length);
uint32_t Drv_EccVerify(TokenDeviceContext* ctx, uint32_t key_number, uint32_t flags,
                       const uint8_t* signature, uint32_t signature_length, uint8_t* data,
                       uint32_t* data_length);

// The order of the slots is binding.
struct TokenDriverFunctionList {
  uint32_t version;
  uint32_t reserved;
  decltype(&Drv_EnumDevices) EnumDevices;
  decltype(&Drv_Reserved) Reserved;
  decltype(&Drv_OpenDevice) OpenDevice;
  decltype(&Drv_ReadTokenInfo) ReadTokenInfo;
  decltype(&Drv_CloseDevice) CloseDevice;
  decltype(&Drv_Control) Control;
  decltype(&Drv_InitializeToken) InitializeToken;
  decltype(&Drv_GenRandom) GenRandom;
  decltype(&Drv_Select) Select;
  decltype(&Drv_ReadBinary) ReadBinary;
  decltype(&Drv_UpdateBinary) UpdateBinary;
  decltype(&Drv_VerifyPin) VerifyPin;
  decltype(&Drv_ChangePin) ChangePin;
  decltype(&Drv_UnblockPin) UnblockPin;
  decltype(&Drv_GenerateKeyPair) GenerateKeyPair;
  decltype(&Drv_ImportKeyPair) ImportKeyPair;
  decltype(&Drv_ExportKey) ExportKey;
  decltype(&Drv_PublicEncrypt) PublicEncrypt;
  decltype(&Drv_PrivateDecrypt) PrivateDecrypt;
  decltype(&Drv_RsaSign) RsaSign;
  decltype(&Drv_SignConfirmed) SignConfirmed;
  decltype(&Drv_SignConfirmedChained) SignConfirmedChained;
  decltype(&Drv_RsaVerify) RsaVerify;
  decltype(&Drv_SymmetricCipher) SymmetricCipher;
  decltype(&Drv_Reserved2) Reserved2;
  decltype(&Drv_EccDecrypt) EccDecrypt;
  decltype(&Drv_EccEncrypt) EccEncrypt;
  decltype(&Drv_EccSign) EccSign;
  decltype(&Drv_EccVerify) EccVerify;
};
static_assert(sizeof(TokenDriverFunctionList) == 8 + 29 * sizeof(void*));

uint32_t GetTokenDriverFunctionList(const TokenDriverFunctionList** list);

}  // namespace Zemba
