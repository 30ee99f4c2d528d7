// The table, and the operations that send no command.
#include "driver/token_driver.h"

#include "driver/transport/transport.h"

namespace Zemba {
namespace {

constexpr TokenDriverFunctionList kFunctionList = {
    .version = 0x01040001,
    .reserved = 0x20,
    .EnumDevices = Drv_EnumDevices,
    .Reserved = Drv_Reserved,
    .OpenDevice = Drv_OpenDevice,
    .ReadTokenInfo = Drv_ReadTokenInfo,
    .CloseDevice = Drv_CloseDevice,
    .Control = Drv_Control,
    .InitializeToken = Drv_InitializeToken,
    .GenRandom = Drv_GenRandom,
    .Select = Drv_Select,
    .ReadBinary = Drv_ReadBinary,
    .UpdateBinary = Drv_UpdateBinary,
    .VerifyPin = Drv_VerifyPin,
    .ChangePin = Drv_ChangePin,
    .UnblockPin = Drv_UnblockPin,
    .GenerateKeyPair = Drv_GenerateKeyPair,
    .ImportKeyPair = Drv_ImportKeyPair,
    .ExportKey = Drv_ExportKey,
    .PublicEncrypt = Drv_PublicEncrypt,
    .PrivateDecrypt = Drv_PrivateDecrypt,
    .RsaSign = Drv_RsaSign,
    .SignConfirmed = Drv_SignConfirmed,
    .SignConfirmedChained = Drv_SignConfirmedChained,
    .RsaVerify = Drv_RsaVerify,
    .SymmetricCipher = Drv_SymmetricCipher,
    .Reserved2 = Drv_Reserved2,
    .EccDecrypt = Drv_EccDecrypt,
    .EccEncrypt = Drv_EccEncrypt,
    .EccSign = Drv_EccSign,
    .EccVerify = Drv_EccVerify,
};

}  // namespace

uint32_t GetTokenDriverFunctionList(const TokenDriverFunctionList** list) {
  *list = &kFunctionList;
  return kOk;
}

uint32_t Drv_EnumDevices(char* names, uint32_t size) {
  EnumerateAllTransports(names, size);
  return kOk;
}

uint32_t Drv_OpenDevice(const char* name, uint32_t reset_flags, TokenDeviceContext* ctx) {
  if (const uint32_t rc = OpenDeviceByName(ctx, name); rc != kOk) return rc;
  return reset_flags == 0 ? kOk : CTransportChannel(ctx).Reset(reset_flags, nullptr, nullptr);
}

uint32_t Drv_CloseDevice(TokenDeviceContext* ctx) { return CTransportChannel(ctx).Close(); }

uint32_t Drv_Reserved(const char* /*name*/) { return kOk; }

uint32_t Drv_Reserved2(TokenDeviceContext*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                       uint32_t) {
  return kOk;
}

}  // namespace Zemba
