// The 85 exports. Each hands its arguments to the method of the same name, or answers by itself.

#include "skf/skf_impl.h"
#include "zemba/skf.h"

namespace {

using Zemba::CSKFImpl;

// No exception may reach the host, which is told `failure` instead.
template <ULONG failure = SAR_FAIL, typename Method, typename... Arguments>
ULONG Call(Method method, const Arguments&... arguments) noexcept {
  try {
    return (Zemba::GetSKFImpl()->*method)(arguments...);
  } catch (...) {
    return failure;
  }
}

}  // namespace

extern "C" {

ULONG DEVAPI SKF_EnumDev(BOOL present, char* names, ULONG* size) {
  return Call(&CSKFImpl::_SKF_EnumDev, present, names, size);
}

ULONG DEVAPI SKF_ConnectDev(const char* name, DEVHANDLE* device) {
  return Call(&CSKFImpl::_SKF_ConnectDev, name, device);
}

ULONG DEVAPI SKF_DisConnectDev(DEVHANDLE device) {
  return Call(&CSKFImpl::_SKF_DisConnectDev, device);
}

ULONG DEVAPI SKF_GetDevInfo(DEVHANDLE device, DEVINFO* info) {
  return Call(&CSKFImpl::_SKF_GetDevInfo, device, info);
}

ULONG DEVAPI SKF_SetLabel(DEVHANDLE device, const char* label) {
  return Call(&CSKFImpl::_SKF_SetLabel, device, label);
}

ULONG DEVAPI SKF_GenRandom(DEVHANDLE device, BYTE* out, ULONG length) {
  return Call(&CSKFImpl::_SKF_GenRandom, device, out, length);
}

ULONG DEVAPI SKF_Initialize(DEVHANDLE device) { return Call(&CSKFImpl::_SKF_Initialize, device); }

ULONG DEVAPI SKF_GetUkeyInfo(const char* device_name, BYTE* info) {
  return Call(&CSKFImpl::_SKF_GetUkeyInfo, device_name, info);
}

ULONG DEVAPI SKF_EnumApplication(DEVHANDLE device, char* names, ULONG* size) {
  return Call(&CSKFImpl::_SKF_EnumApplication, device, names, size);
}

ULONG DEVAPI SKF_OpenApplication(DEVHANDLE device, const char* name, HAPPLICATION* application) {
  return Call(&CSKFImpl::_SKF_OpenApplication, device, name, application);
}

ULONG DEVAPI SKF_CreateApplication(DEVHANDLE device, const char* name, const char* admin_pin,
                                   DWORD admin_tries, const char* user_pin, DWORD user_tries,
                                   DWORD file_rights, HAPPLICATION* application) {
  return Call(&CSKFImpl::_SKF_CreateApplication, device, name, admin_pin, admin_tries, user_pin,
              user_tries, file_rights, application);
}

ULONG DEVAPI SKF_CloseApplication(HAPPLICATION application) {
  return Call(&CSKFImpl::_SKF_CloseApplication, application);
}

// These two answer SAR_UNKNOWNERR for any end that is not the token's verdict on the PIN: a change
// may have been made all the same.
ULONG DEVAPI SKF_VerifyPIN(HAPPLICATION application, ULONG pin_type, const char* pin,
                           ULONG* tries_left) {
  return Call<SAR_UNKNOWNERR>(&CSKFImpl::_SKF_VerifyPIN, application, pin_type, pin, tries_left);
}

ULONG DEVAPI SKF_ChangePIN(HAPPLICATION application, ULONG pin_type, const char* old_pin,
                           const char* new_pin, ULONG* tries_left) {
  return Call<SAR_UNKNOWNERR>(&CSKFImpl::_SKF_ChangePIN, application, pin_type, old_pin, new_pin,
                              tries_left);
}

ULONG DEVAPI SKF_GetPINInfo(HAPPLICATION application, ULONG pin_type, ULONG* max_tries,
                            ULONG* tries_left, BOOL* is_default) {
  return Call(&CSKFImpl::_SKF_GetPINInfo, application, pin_type, max_tries, tries_left, is_default);
}

ULONG DEVAPI SKF_GetSecureState(HAPPLICATION application) {
  return Call(&CSKFImpl::_SKF_GetSecureState, application);
}

ULONG DEVAPI SKF_ClearSecureState(HAPPLICATION application) {
  return Call(&CSKFImpl::_SKF_ClearSecureState, application);
}

ULONG DEVAPI SKF_CreateFile(HAPPLICATION application, const char* name, ULONG size,
                            ULONG read_rights, ULONG write_rights) {
  return Call(&CSKFImpl::_SKF_CreateFile, application, name, size, read_rights, write_rights);
}

ULONG DEVAPI SKF_DeleteFile(HAPPLICATION application, const char* name) {
  return Call(&CSKFImpl::_SKF_DeleteFile, application, name);
}

ULONG DEVAPI SKF_EnumFiles(HAPPLICATION application, char* names, ULONG* size) {
  return Call(&CSKFImpl::_SKF_EnumFiles, application, names, size);
}

ULONG DEVAPI SKF_GetFileInfo(HAPPLICATION application, const char* name, FILEATTRIBUTE* info) {
  return Call(&CSKFImpl::_SKF_GetFileInfo, application, name, info);
}

ULONG DEVAPI SKF_ReadFile(HAPPLICATION application, const char* name, ULONG offset, ULONG size,
                          BYTE* out, ULONG* out_length) {
  return Call(&CSKFImpl::_SKF_ReadFile, application, name, offset, size, out, out_length);
}

ULONG DEVAPI SKF_WriteFile(HAPPLICATION application, const char* name, ULONG offset,
                           const BYTE* data, ULONG size) {
  return Call(&CSKFImpl::_SKF_WriteFile, application, name, offset, data, size);
}

ULONG DEVAPI SKF_CreateContainer(HAPPLICATION application, const char* name,
                                 HCONTAINER* container) {
  return Call(&CSKFImpl::_SKF_CreateContainer, application, name, container);
}

ULONG DEVAPI SKF_OpenContainer(HAPPLICATION application, const char* name, HCONTAINER* container) {
  return Call(&CSKFImpl::_SKF_OpenContainer, application, name, container);
}

ULONG DEVAPI SKF_CloseContainer(HCONTAINER container) {
  return Call(&CSKFImpl::_SKF_CloseContainer, container);
}

ULONG DEVAPI SKF_EnumContainer(HAPPLICATION application, char* names, ULONG* size) {
  return Call(&CSKFImpl::_SKF_EnumContainer, application, names, size);
}

ULONG DEVAPI SKF_DeleteContainer(HAPPLICATION application, const char* name) {
  return Call(&CSKFImpl::_SKF_DeleteContainer, application, name);
}

ULONG DEVAPI SKF_GetContainerType(HCONTAINER container, ULONG* type) {
  return Call(&CSKFImpl::_SKF_GetContainerType, container, type);
}

ULONG DEVAPI SKF_ImportCertificate(HCONTAINER container, BOOL signature, const BYTE* certificate,
                                   ULONG length) {
  return Call(&CSKFImpl::_SKF_ImportCertificate, container, signature, certificate, length);
}

ULONG DEVAPI SKF_ExportCertificate(HCONTAINER container, BOOL signature, BYTE* out,
                                   ULONG* out_length) {
  return Call(&CSKFImpl::_SKF_ExportCertificate, container, signature, out, out_length);
}

ULONG DEVAPI SKF_ExportPublicKey(HCONTAINER container, BOOL signature, BYTE* out,
                                 ULONG* out_length) {
  return Call(&CSKFImpl::_SKF_ExportPublicKey, container, signature, out, out_length);
}

ULONG DEVAPI SKF_GenRSAKeyPair(HCONTAINER container, ULONG bits, RSAPUBLICKEYBLOB* public_key) {
  return Call(&CSKFImpl::_SKF_GenRSAKeyPair, container, bits, public_key);
}

ULONG DEVAPI SKF_ImportRSAKeyPair(HCONTAINER container, ULONG algorithm, const BYTE* wrapped_key,
                                  ULONG wrapped_length, const BYTE* encrypted,
                                  ULONG encrypted_length) {
  return Call(&CSKFImpl::_SKF_ImportRSAKeyPair, container, algorithm, wrapped_key, wrapped_length,
              encrypted, encrypted_length);
}

ULONG DEVAPI SKF_RSASignData(HCONTAINER container, const BYTE* data, ULONG length, BYTE* signature,
                             ULONG* signature_length) {
  return Call(&CSKFImpl::_SKF_RSASignData, container, data, length, signature, signature_length);
}

ULONG DEVAPI SKF_GenECCKeyPair(HCONTAINER container, ULONG algorithm,
                               ECCPUBLICKEYBLOB* public_key) {
  return Call(&CSKFImpl::_SKF_GenECCKeyPair, container, algorithm, public_key);
}

ULONG DEVAPI SKF_ImportECCKeyPair(HCONTAINER container, const ENVELOPEDKEYBLOB* envelope) {
  return Call(&CSKFImpl::_SKF_ImportECCKeyPair, container, envelope);
}

ULONG DEVAPI SKF_ECCSignData(HCONTAINER container, const BYTE* digest, ULONG length,
                             ECCSIGNATUREBLOB* signature) {
  return Call(&CSKFImpl::_SKF_ECCSignData, container, digest, length, signature);
}

ULONG DEVAPI SKF_SetSymmKey(DEVHANDLE device, const BYTE* key, ULONG algorithm,
                            HANDLE* session_key) {
  return Call(&CSKFImpl::_SKF_SetSymmKey, device, key, algorithm, session_key);
}

ULONG DEVAPI SKF_ImportSessionKey(HCONTAINER container, ULONG algorithm, const BYTE* wrapped_key,
                                  ULONG wrapped_length, HANDLE* session_key) {
  return Call(&CSKFImpl::_SKF_ImportSessionKey, container, algorithm, wrapped_key, wrapped_length,
              session_key);
}

ULONG DEVAPI SKF_RSAExportSessionKey(HCONTAINER container, ULONG algorithm,
                                     const RSAPUBLICKEYBLOB* public_key, BYTE* out,
                                     ULONG* out_length, HANDLE* session_key) {
  return Call(&CSKFImpl::_SKF_RSAExportSessionKey, container, algorithm, public_key, out,
              out_length, session_key);
}

ULONG DEVAPI SKF_ECCExportSessionKey(HCONTAINER container, ULONG algorithm,
                                     const ECCPUBLICKEYBLOB* public_key, ECCCIPHERBLOB* out,
                                     HANDLE* session_key) {
  return Call(&CSKFImpl::_SKF_ECCExportSessionKey, container, algorithm, public_key, out,
              session_key);
}

ULONG DEVAPI SKF_CloseHandle(HANDLE handle) { return Call(&CSKFImpl::_SKF_CloseHandle, handle); }

ULONG DEVAPI SKF_EncryptInit(HANDLE key, BLOCKCIPHERPARAM parameters) {
  return Call(&CSKFImpl::_SKF_EncryptInit, key, parameters);
}

ULONG DEVAPI SKF_Encrypt(HANDLE key, const BYTE* data, ULONG length, BYTE* out, ULONG* out_length) {
  return Call(&CSKFImpl::_SKF_Encrypt, key, data, length, out, out_length);
}

ULONG DEVAPI SKF_EncryptUpdate(HANDLE key, const BYTE* data, ULONG length, BYTE* out,
                               ULONG* out_length) {
  return Call(&CSKFImpl::_SKF_EncryptUpdate, key, data, length, out, out_length);
}

ULONG DEVAPI SKF_EncryptFinal(HANDLE key, BYTE* out, ULONG* out_length) {
  return Call(&CSKFImpl::_SKF_EncryptFinal, key, out, out_length);
}

ULONG DEVAPI SKF_DecryptInit(HANDLE key, BLOCKCIPHERPARAM parameters) {
  return Call(&CSKFImpl::_SKF_DecryptInit, key, parameters);
}

ULONG DEVAPI SKF_Decrypt(HANDLE key, const BYTE* data, ULONG length, BYTE* out, ULONG* out_length) {
  return Call(&CSKFImpl::_SKF_Decrypt, key, data, length, out, out_length);
}

ULONG DEVAPI SKF_DecryptUpdate(HANDLE key, const BYTE* data, ULONG length, BYTE* out,
                               ULONG* out_length) {
  return Call(&CSKFImpl::_SKF_DecryptUpdate, key, data, length, out, out_length);
}

ULONG DEVAPI SKF_DecryptFinal(HANDLE key, BYTE* out, ULONG* out_length) {
  return Call(&CSKFImpl::_SKF_DecryptFinal, key, out, out_length);
}

ULONG DEVAPI SKF_DigestInit(DEVHANDLE device, ULONG algorithm, const ECCPUBLICKEYBLOB* public_key,
                            const BYTE* id, ULONG id_length, HANDLE* digest) {
  return Call(&CSKFImpl::_SKF_DigestInit, device, algorithm, public_key, id, id_length, digest);
}

ULONG DEVAPI SKF_Digest(HANDLE digest, const BYTE* data, ULONG length, BYTE* out,
                        ULONG* out_length) {
  return Call(&CSKFImpl::_SKF_Digest, digest, data, length, out, out_length);
}

ULONG DEVAPI SKF_DigestUpdate(HANDLE digest, const BYTE* data, ULONG length) {
  return Call(&CSKFImpl::_SKF_DigestUpdate, digest, data, length);
}

ULONG DEVAPI SKF_DigestFinal(HANDLE digest, BYTE* out, ULONG* out_length) {
  return Call(&CSKFImpl::_SKF_DigestFinal, digest, out, out_length);
}

ULONG DEVAPI SKF_RSAVerify(DEVHANDLE device, const RSAPUBLICKEYBLOB* public_key, const BYTE* data,
                           ULONG length, const BYTE* signature, ULONG signature_length) {
  return Call(&CSKFImpl::_SKF_RSAVerify, device, public_key, data, length, signature,
              signature_length);
}

ULONG DEVAPI SKF_ECCVerify(DEVHANDLE device, const ECCPUBLICKEYBLOB* public_key, const BYTE* digest,
                           ULONG length, const ECCSIGNATUREBLOB* signature) {
  return Call(&CSKFImpl::_SKF_ECCVerify, device, public_key, digest, length, signature);
}

ULONG DEVAPI SKF_GenExtRSAKey(DEVHANDLE device, ULONG bits, RSAPRIVATEKEYBLOB* private_key) {
  return Call(&CSKFImpl::_SKF_GenExtRSAKey, device, bits, private_key);
}

ULONG DEVAPI SKF_ExtRSAPubKeyOperation(DEVHANDLE device, const RSAPUBLICKEYBLOB* public_key,
                                       const BYTE* data, ULONG length, BYTE* out,
                                       ULONG* out_length) {
  return Call(&CSKFImpl::_SKF_ExtRSAPubKeyOperation, device, public_key, data, length, out,
              out_length);
}

ULONG DEVAPI SKF_ExtRSAPriKeyOperation(DEVHANDLE device, const RSAPRIVATEKEYBLOB* private_key,
                                       const BYTE* data, ULONG length, BYTE* out,
                                       ULONG* out_length) {
  return Call(&CSKFImpl::_SKF_ExtRSAPriKeyOperation, device, private_key, data, length, out,
              out_length);
}

ULONG DEVAPI SKF_ExtECCEncrypt(DEVHANDLE device, const ECCPUBLICKEYBLOB* public_key,
                               const BYTE* data, ULONG length, ECCCIPHERBLOB* out) {
  return Call(&CSKFImpl::_SKF_ExtECCEncrypt, device, public_key, data, length, out);
}

ULONG DEVAPI SKF_ExtECCDecrypt(DEVHANDLE device, const ECCPRIVATEKEYBLOB* private_key,
                               const ECCCIPHERBLOB* cipher, BYTE* out, ULONG* out_length) {
  return Call(&CSKFImpl::_SKF_ExtECCDecrypt, device, private_key, cipher, out, out_length);
}

ULONG DEVAPI SKF_ExtECCSign(DEVHANDLE device, const ECCPRIVATEKEYBLOB* private_key,
                            const BYTE* digest, ULONG length, ECCSIGNATUREBLOB* signature) {
  return Call(&CSKFImpl::_SKF_ExtECCSign, device, private_key, digest, length, signature);
}

ULONG DEVAPI SKF_ExtECCVerify(DEVHANDLE device, const ECCPUBLICKEYBLOB* public_key,
                              const BYTE* digest, ULONG length, const ECCSIGNATUREBLOB* signature) {
  return Call(&CSKFImpl::_SKF_ExtECCVerify, device, public_key, digest, length, signature);
}

ULONG DEVAPI SKF_DevAuth(DEVHANDLE device, const BYTE* data, ULONG length) {
  return Call(&CSKFImpl::_SKF_DevAuth, device, data, length);
}

ULONG DEVAPI SKF_DeleteApplication(DEVHANDLE device, const char* name) {
  return Call(&CSKFImpl::_SKF_DeleteApplication, device, name);
}

// Hosts that lock the device, authenticate it and set a language before they go on stop at any
// failure, and use nothing that these would give.

ULONG DEVAPI SKF_CancelWaitForDevEvent() { return SAR_OK; }
ULONG DEVAPI SKF_LockDev(DEVHANDLE, ULONG) { return SAR_OK; }
ULONG DEVAPI SKF_UnlockDev(DEVHANDLE) { return SAR_OK; }
ULONG DEVAPI SKF_Setlanguage(ULONG) { return SAR_OK; }
ULONG DEVAPI SKF_Uninstall(ULONG) { return SAR_OK; }

// What the others would promise, a host would use: they say that they do nothing.

ULONG DEVAPI SKF_GetDevState(const char*, ULONG*) { return SAR_NOTSUPPORTYETERR; }
ULONG DEVAPI SKF_WaitForDevEvent(char*, ULONG*, ULONG*) { return SAR_NOTSUPPORTYETERR; }
ULONG DEVAPI SKF_Transmit(DEVHANDLE, const BYTE*, ULONG, BYTE*, ULONG*) {
  return SAR_NOTSUPPORTYETERR;
}
ULONG DEVAPI SKF_ChangeDevAuthKey(DEVHANDLE, const BYTE*, ULONG) { return SAR_NOTSUPPORTYETERR; }
ULONG DEVAPI SKF_UnblockPIN(HAPPLICATION, const char*, const char*, ULONG*) {
  return SAR_NOTSUPPORTYETERR;
}
ULONG DEVAPI SKF_MacInit(HANDLE, const BLOCKCIPHERPARAM*, HANDLE*) { return SAR_NOTSUPPORTYETERR; }
ULONG DEVAPI SKF_Mac(HANDLE, const BYTE*, ULONG, BYTE*, ULONG*) { return SAR_NOTSUPPORTYETERR; }
ULONG DEVAPI SKF_MacUpdate(HANDLE, const BYTE*, ULONG) { return SAR_NOTSUPPORTYETERR; }
ULONG DEVAPI SKF_MacFinal(HANDLE, BYTE*, ULONG*) { return SAR_NOTSUPPORTYETERR; }
ULONG DEVAPI SKF_GenerateAgreementDataWithECC(HCONTAINER, ULONG, ECCPUBLICKEYBLOB*, const BYTE*,
                                              ULONG, HANDLE*) {
  return SAR_NOTSUPPORTYETERR;
}
ULONG DEVAPI SKF_GenerateAgreementDataAndKeyWithECC(HCONTAINER, ULONG, const ECCPUBLICKEYBLOB*,
                                                    const ECCPUBLICKEYBLOB*, ECCPUBLICKEYBLOB*,
                                                    const BYTE*, ULONG, const BYTE*, ULONG,
                                                    HANDLE*) {
  return SAR_NOTSUPPORTYETERR;
}
ULONG DEVAPI SKF_GenerateKeyWithECC(HANDLE, const ECCPUBLICKEYBLOB*, const ECCPUBLICKEYBLOB*,
                                    const BYTE*, ULONG, HANDLE*) {
  return SAR_NOTSUPPORTYETERR;
}
ULONG DEVAPI SKF_RSASignHash(HANDLE, ULONG, BYTE*, ULONG*) { return SAR_NOTSUPPORTYETERR; }
ULONG DEVAPI SKF_GetDllVersion(void*) { return SAR_NOTSUPPORTYETERR; }

}  // extern "C"
