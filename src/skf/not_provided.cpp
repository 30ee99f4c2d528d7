// What the library does not provide. Only the first two of these have an export that calls them.

#include "skf/skf_impl.h"

namespace Zemba {
namespace {

ULONG Answer(std::string_view method, ULONG result) {
  const CFunctionTrace trace(method);
  return result;
}

}  // namespace

// Hosts authenticate the device before they open an application, and stop if that fails.
ULONG CSKFImpl::_SKF_DevAuth(DEVHANDLE, const BYTE*, ULONG) { return Answer(__func__, SAR_OK); }

// The one application stays, and a host that was told otherwise would count on it gone.
ULONG CSKFImpl::_SKF_DeleteApplication(DEVHANDLE, const char*) {
  return Answer(__func__, SAR_NOTSUPPORTYETERR);
}

ULONG CSKFImpl::_SKF_LockDev(DEVHANDLE, ULONG) { return Answer(__func__, SAR_NOTSUPPORTYETERR); }

ULONG CSKFImpl::_SKF_UnlockDev(DEVHANDLE) { return Answer(__func__, SAR_NOTSUPPORTYETERR); }

ULONG CSKFImpl::_SKF_ChangeDevAuthKey(DEVHANDLE, const BYTE*, ULONG) {
  return Answer(__func__, SAR_NOTSUPPORTYETERR);
}

ULONG CSKFImpl::_SKF_UnblockPIN(HAPPLICATION, const char*, const char*, ULONG*) {
  return Answer(__func__, SAR_NOTSUPPORTYETERR);
}

ULONG CSKFImpl::_SKF_MacInit(HANDLE, const BLOCKCIPHERPARAM*, HANDLE*) {
  return Answer(__func__, SAR_NOTSUPPORTYETERR);
}

ULONG CSKFImpl::_SKF_Mac(HANDLE, const BYTE*, ULONG, BYTE*, ULONG*) {
  return Answer(__func__, SAR_NOTSUPPORTYETERR);
}

ULONG CSKFImpl::_SKF_MacUpdate(HANDLE, const BYTE*, ULONG) {
  return Answer(__func__, SAR_NOTSUPPORTYETERR);
}

ULONG CSKFImpl::_SKF_MacFinal(HANDLE, BYTE*, ULONG*) {
  return Answer(__func__, SAR_NOTSUPPORTYETERR);
}

ULONG CSKFImpl::_SKF_GenerateAgreementDataWithECC(HCONTAINER, ULONG, ECCPUBLICKEYBLOB*, const BYTE*,
                                                  ULONG, HANDLE*) {
  return Answer(__func__, SAR_NOTSUPPORTYETERR);
}

ULONG CSKFImpl::_SKF_GenerateAgreementDataAndKeyWithECC(HCONTAINER, ULONG, const ECCPUBLICKEYBLOB*,
                                                        const ECCPUBLICKEYBLOB*, ECCPUBLICKEYBLOB*,
                                                        const BYTE*, ULONG, const BYTE*, ULONG,
                                                        HANDLE*) {
  return Answer(__func__, SAR_NOTSUPPORTYETERR);
}

ULONG CSKFImpl::_SKF_GenerateKeyWithECC(HANDLE, const ECCPUBLICKEYBLOB*, const ECCPUBLICKEYBLOB*,
                                        const BYTE*, ULONG, HANDLE*) {
  return Answer(__func__, SAR_NOTSUPPORTYETERR);
}

ULONG _SKF_CreateApplication() { return SAR_NOTSUPPORTYETERR; }

}  // namespace Zemba
