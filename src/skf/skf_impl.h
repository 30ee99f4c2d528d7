// The methods behind the exports, which zemba/skf.h documents. Each family has a file of its own.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "common/bytes.h"
#include "skf/function_trace.h"
#include "skf/objects/object_search.h"
#include "skf/objects/token_struct.h"
#include "skf/records.h"
#include "zemba/skf.h"

namespace Zemba {

inline constexpr size_t kMaxFoundObjects = 100;

// The file that holds a cached object, or 0.
inline uint32_t FileNumberOf(uint32_t object) {
  // Set beforehand because the result of the lookup is ignored: if the cache writes no number, the
  // caller gets 0.
  uint32_t number = 0;
  Cache_GetTokenId(object, &number);
  return number;
}

// It has no state: that lies in the records, the object cache and the device layer.
class CSKFImpl {
 public:
  // devices.cpp
  ULONG _SKF_EnumDev(BOOL present, char* names, ULONG* size);
  ULONG _SKF_ConnectDev(const char* name, DEVHANDLE* device);
  ULONG _SKF_DisConnectDev(DEVHANDLE device);
  ULONG _SKF_GetDevInfo(DEVHANDLE device, DEVINFO* info);
  ULONG _SKF_SetLabel(DEVHANDLE device, const char* label);
  ULONG _SKF_GenRandom(DEVHANDLE device, BYTE* out, ULONG length);
  ULONG _SKF_Initialize(DEVHANDLE device);

  // key_kinds.cpp
  ULONG _SKF_GetUkeyInfo(const char* device_name, BYTE* info);

  // applications.cpp
  ULONG _SKF_EnumApplication(DEVHANDLE device, char* names, ULONG* size);
  ULONG _SKF_OpenApplication(DEVHANDLE device, const char* name, HAPPLICATION* application);
  ULONG _SKF_CreateApplication(DEVHANDLE device, const char* name, const char* admin_pin,
                               DWORD admin_tries, const char* user_pin, DWORD user_tries,
                               DWORD file_rights, HAPPLICATION* application);
  ULONG _SKF_CloseApplication(HAPPLICATION application);

  // pins.cpp
  ULONG _SKF_VerifyPIN(HAPPLICATION application, ULONG pin_type, const char* pin,
                       ULONG* tries_left);
  // The device layer reports a wrong PIN as kErrWrongPin with further bits under kTriesLeftMask.
  // PinResultToSar() turns the bare code, with those bits at zero, into SAR_PIN_LOCKED, and the
  // code with any of them set into SAR_PIN_INCORRECT. The order of its tests matters, as the
  // masked comparison would match the bare code too.
  ULONG _SKF_ChangePIN(HAPPLICATION application, ULONG pin_type, const char* old_pin,
                       const char* new_pin, ULONG* tries_left);
  ULONG _SKF_GetPINInfo(HAPPLICATION application, ULONG pin_type, ULONG* max_tries,
                        ULONG* tries_left, BOOL* is_default);
  ULONG _SKF_GetSecureState(HAPPLICATION application);
  ULONG _SKF_ClearSecureState(HAPPLICATION application);
  // Whether the token says that the user is logged in, and the login is this process's too.
  bool _GetPinStatus(uint32_t id);

  // files.cpp
  ULONG _SKF_CreateFile(HAPPLICATION application, const char* name, ULONG size, ULONG read_rights,
                        ULONG write_rights);
  ULONG _SKF_DeleteFile(HAPPLICATION application, const char* name);
  ULONG _SKF_EnumFiles(HAPPLICATION application, char* names, ULONG* size);
  ULONG _SKF_GetFileInfo(HAPPLICATION application, const char* name, FILEATTRIBUTE* info);
  ULONG _SKF_ReadFile(HAPPLICATION application, const char* name, ULONG offset, ULONG size,
                      BYTE* out, ULONG* out_length);
  ULONG _SKF_WriteFile(HAPPLICATION application, const char* name, ULONG offset, const BYTE* data,
                       ULONG size);

  // containers.cpp
  ULONG _SKF_CreateContainer(HAPPLICATION application, const char* name, HCONTAINER* container);
  ULONG _SKF_OpenContainer(HAPPLICATION application, const char* name, HCONTAINER* container);
  // Hosts may go on using the handle afterwards. ApplicationRecord::RetireContainer() keeps it
  // until the application is closed, so closing a container must not be taken as the end of its
  // record.
  ULONG _SKF_CloseContainer(HCONTAINER container);
  ULONG _SKF_EnumContainer(HAPPLICATION application, char* names, ULONG* size);
  ULONG _SKF_DeleteContainer(HAPPLICATION application, const char* name);
  ULONG _SKF_GetContainerType(HCONTAINER container, ULONG* type);

  // certificates.cpp
  ULONG _SKF_ImportCertificate(HCONTAINER container, BOOL signature, const BYTE* certificate,
                               ULONG length);
  // UsageOf() maps such a flag to a usage: any nonzero value is the signature pair, zero the
  // encryption pair.
  ULONG _SKF_ExportCertificate(HCONTAINER container, BOOL signature, BYTE* out, ULONG* out_length);

  // key_pairs.cpp
  ULONG _SKF_ExportPublicKey(HCONTAINER container, BOOL signature, BYTE* out, ULONG* out_length);
  // Makes a key that is on the token the container's pair of that usage.
  ULONG StoreKeyPair(ContainerRecord& container, KeyUsage usage, KeyPair key);
  // Decrypts a session key with the container's key of that usage, which must be of that type.
  ULONG UnwrapSessionKey(ContainerRecord& container, KeyUsage usage, ULONG type, Bytes wrapped,
                         ULONG algorithm, std::shared_ptr<SymmetricKeyRecord>* session_key);
  static size_t StripPkcs1Padding(Bytes block, MutableBytes out);

  // rsa_keys.cpp
  ULONG _SKF_GenRSAKeyPair(HCONTAINER container, ULONG bits, RSAPUBLICKEYBLOB* public_key);
  // Brings in an encryption pair made elsewhere. `wrapped_key` holds a session key for the
  // container's RSA signature pair, and `encrypted` holds the DER key pair under that session key
  // and `algorithm`, with padding. At most 4096 encrypted bytes are taken. The signature pair
  // stays as it is.
  ULONG _SKF_ImportRSAKeyPair(HCONTAINER container, ULONG algorithm, const BYTE* wrapped_key,
                              ULONG wrapped_length, const BYTE* encrypted, ULONG encrypted_length);
  // Signs with the signature pair, or with the encryption pair if the container has no other. The
  // room for the signature is checked before the device is held. The data may be a bare hash, a
  // DigestInfo or something else, and _SKF_RSAGetParam() tells them apart by length and prefix.
  ULONG _SKF_RSASignData(HCONTAINER container, const BYTE* data, ULONG length, BYTE* signature,
                         ULONG* signature_length);
  // Expects the device to be held and the user logged in, which _SKF_ImportRSAKeyPair() sees to.
  // The key is checked for consistency, size and exponent before anything is sent to the token, so
  // a bad one changes nothing there.
  ULONG _ImportRSAKeyPair(ContainerRecord& container, Bytes der);
  // Takes a DigestInfo off `data`, and tells the driver's flags for signing what remains.
  static ULONG _SKF_RSAGetParam(Bytes* data, uint32_t* flags);

  // ecc_keys.cpp
  ULONG _SKF_GenECCKeyPair(HCONTAINER container, ULONG algorithm, ECCPUBLICKEYBLOB* public_key);
  ULONG _SKF_ImportECCKeyPair(HCONTAINER container, const ENVELOPEDKEYBLOB* envelope);
  ULONG _SKF_ECCSignData(HCONTAINER container, const BYTE* digest, ULONG length,
                         ECCSIGNATUREBLOB* signature);
  ULONG _ImportECCKeyPair(ContainerRecord& container, Bytes point, Bytes private_key);

  // session_keys.cpp
  ULONG _SKF_SetSymmKey(DEVHANDLE device, const BYTE* key, ULONG algorithm, HANDLE* session_key);
  // Unwraps with the encryption pair, unlike _SKF_ImportRSAKeyPair(), which uses the signature
  // pair for its session key. In an ECC container `wrapped_key` points to an ECCCIPHERBLOB, and
  // `wrapped_length` may be less than its real length. The handle is written only on success.
  ULONG _SKF_ImportSessionKey(HCONTAINER container, ULONG algorithm, const BYTE* wrapped_key,
                              ULONG wrapped_length, HANDLE* session_key);
  // The container serves only to find the device that draws the random key. The wrapping is done
  // with the public key passed in, which need not belong to the container. The session key gets
  // its handle once the wrapped copy has been delivered.
  ULONG _SKF_RSAExportSessionKey(HCONTAINER container, ULONG algorithm,
                                 const RSAPUBLICKEYBLOB* public_key, BYTE* out, ULONG* out_length,
                                 HANDLE* session_key);
  // Does the same for an SM2 recipient. The caller must provide an ECCCIPHERBLOB with room for the
  // encrypted key, as no length is passed for it.
  ULONG _SKF_ECCExportSessionKey(HCONTAINER container, ULONG algorithm,
                                 const ECCPUBLICKEYBLOB* public_key, ECCCIPHERBLOB* out,
                                 HANDLE* session_key);
  // For session keys and digests only. Applications and containers have closing methods of their
  // own, and passing their handles here does not release them, though the answer is SAR_OK.
  ULONG _SKF_CloseHandle(HANDLE handle);

  // ciphers.cpp
  ULONG _SKF_EncryptInit(HANDLE key, BLOCKCIPHERPARAM parameters);
  // A SymmetricKeyRecord takes no more data after its finishing step, whether that came with the
  // data or by itself, until it is started again. A null `out` asks for the size and leaves the
  // state alone, and so does a buffer that proves too small, so the call can be repeated.
  ULONG _SKF_Encrypt(HANDLE key, const BYTE* data, ULONG length, BYTE* out, ULONG* out_length);
  ULONG _SKF_EncryptUpdate(HANDLE key, const BYTE* data, ULONG length, BYTE* out,
                           ULONG* out_length);
  // For algorithms that run on the token the record yields nothing at this point, because each
  // update was already padded and completed by itself. In software this step brings out the bytes
  // held back and the padding.
  ULONG _SKF_EncryptFinal(HANDLE key, BYTE* out, ULONG* out_length);
  // A record has one state for both directions. Starting to decrypt with a handle ends an
  // encryption still in progress on it, and in software data for the other direction is refused.
  ULONG _SKF_DecryptInit(HANDLE key, BLOCKCIPHERPARAM parameters);
  ULONG _SKF_Decrypt(HANDLE key, const BYTE* data, ULONG length, BYTE* out, ULONG* out_length);
  ULONG _SKF_DecryptUpdate(HANDLE key, const BYTE* data, ULONG length, BYTE* out,
                           ULONG* out_length);
  // When asked for the size, a software cipher names at least the length of the last update that
  // was not empty, since this step itself has no input to judge by.
  ULONG _SKF_DecryptFinal(HANDLE key, BYTE* out, ULONG* out_length);

  // digests.cpp
  ULONG _SKF_DigestInit(DEVHANDLE device, ULONG algorithm, const ECCPUBLICKEYBLOB* public_key,
                        const BYTE* id, ULONG id_length, HANDLE* digest);
  ULONG _SKF_Digest(HANDLE digest, const BYTE* data, ULONG length, BYTE* out, ULONG* out_length);
  ULONG _SKF_DigestUpdate(HANDLE digest, const BYTE* data, ULONG length);
  // DigestRecord::running is null once the digest is finished, so code that works on the handle
  // has to test it, under the record's lock, before use.
  ULONG _SKF_DigestFinal(HANDLE digest, BYTE* out, ULONG* out_length);
  static SoftDigestId MapHashAlgorithm(ULONG algorithm, uint32_t* length);

  // caller_keys.cpp
  ULONG _SKF_RSAVerify(DEVHANDLE device, const RSAPUBLICKEYBLOB* public_key, const BYTE* data,
                       ULONG length, const BYTE* signature, ULONG signature_length);
  ULONG _SKF_ECCVerify(DEVHANDLE device, const ECCPUBLICKEYBLOB* public_key, const BYTE* digest,
                       ULONG length, const ECCSIGNATUREBLOB* signature);
  // Unlike _SKF_GenRSAKeyPair(), this gives the private half to the caller and has no container to
  // keep it in.
  ULONG _SKF_GenExtRSAKey(DEVHANDLE device, ULONG bits, RSAPRIVATEKEYBLOB* private_key);
  ULONG _SKF_ExtRSAPubKeyOperation(DEVHANDLE device, const RSAPUBLICKEYBLOB* public_key,
                                   const BYTE* data, ULONG length, BYTE* out, ULONG* out_length);
  ULONG _SKF_ExtRSAPriKeyOperation(DEVHANDLE device, const RSAPRIVATEKEYBLOB* private_key,
                                   const BYTE* data, ULONG length, BYTE* out, ULONG* out_length);
  ULONG _SKF_ExtECCEncrypt(DEVHANDLE device, const ECCPUBLICKEYBLOB* public_key, const BYTE* data,
                           ULONG length, ECCCIPHERBLOB* out);
  ULONG _SKF_ExtECCDecrypt(DEVHANDLE device, const ECCPRIVATEKEYBLOB* private_key,
                           const ECCCIPHERBLOB* cipher, BYTE* out, ULONG* out_length);
  ULONG _SKF_ExtECCSign(DEVHANDLE device, const ECCPRIVATEKEYBLOB* private_key, const BYTE* digest,
                        ULONG length, ECCSIGNATUREBLOB* signature);
  ULONG _SKF_ExtECCVerify(DEVHANDLE device, const ECCPUBLICKEYBLOB* public_key, const BYTE* digest,
                          ULONG length, const ECCSIGNATUREBLOB* signature);

  // not_provided.cpp
  ULONG _SKF_DevAuth(DEVHANDLE, const BYTE*, ULONG);
  ULONG _SKF_DeleteApplication(DEVHANDLE, const char*);
  ULONG _SKF_LockDev(DEVHANDLE, ULONG);
  ULONG _SKF_UnlockDev(DEVHANDLE);
  ULONG _SKF_ChangeDevAuthKey(DEVHANDLE, const BYTE*, ULONG);
  ULONG _SKF_UnblockPIN(HAPPLICATION, const char*, const char*, ULONG*);
  ULONG _SKF_MacInit(HANDLE, const BLOCKCIPHERPARAM*, HANDLE*);
  ULONG _SKF_Mac(HANDLE, const BYTE*, ULONG, BYTE*, ULONG*);
  ULONG _SKF_MacUpdate(HANDLE, const BYTE*, ULONG);
  ULONG _SKF_MacFinal(HANDLE, BYTE*, ULONG*);
  ULONG _SKF_GenerateAgreementDataWithECC(HCONTAINER, ULONG, ECCPUBLICKEYBLOB*, const BYTE*, ULONG,
                                          HANDLE*);
  ULONG _SKF_GenerateAgreementDataAndKeyWithECC(HCONTAINER, ULONG, const ECCPUBLICKEYBLOB*,
                                                const ECCPUBLICKEYBLOB*, ECCPUBLICKEYBLOB*,
                                                const BYTE*, ULONG, const BYTE*, ULONG, HANDLE*);
  ULONG _SKF_GenerateKeyWithECC(HANDLE, const ECCPUBLICKEYBLOB*, const ECCPUBLICKEYBLOB*,
                                const BYTE*, ULONG, HANDLE*);

  // object_access.cpp. A search first brings the cache up to date. What it finds is good for as
  // long as the caller holds the device.
  uint32_t GetChangedClasses(uint32_t id, uint32_t* classes);
  ULONG SyncObjectCache(uint32_t id);
  ULONG FindObjects(uint32_t id, const Template& wanted, ObjectHandles* found);
  uint32_t GetAttributes(uint32_t object, std::span<AttributeBuffer> items);
  uint32_t SetAttributes(uint32_t object, const Template& items);
  // Both leave the output empty unless the container has exactly one such object.
  ULONG ReadContainerPublicKey(uint32_t id, std::string_view name, KeyUsage usage, KeyPair* key);
  ULONG ReadContainerCert(uint32_t id, std::string_view name, KeyUsage usage,
                          ByteVector* certificate);

  // object_writers.cpp. The caller holds the device.
  ULONG WriteFileObject(uint32_t id, std::string_view name, const FileRights& rights,
                        Bytes contents, bool is_private);
  // Leaves the container with exactly one.
  ULONG WriteNameListObject(uint32_t id, std::string_view name);
  // Stores a key pair if there is a public value, and a certificate if there is one, each in place
  // of what the container had for that usage.
  ULONG WriteKeyObjects(uint32_t id, const KeyObjectInfo& key, Bytes public_value,
                        Bytes certificate);
  ULONG DeleteContainerObjects(uint32_t id, const ObjectHandles& objects);
};

inline CSKFImpl* GetSKFImpl() {
  // Built on the first call, which the language makes safe when several threads arrive together.
  // The callers share this one object and must not delete it.
  static CSKFImpl instance;
  return &instance;
}

// The forerunner of the method. Nothing calls it.
ULONG _SKF_CreateApplication();

}  // namespace Zemba
