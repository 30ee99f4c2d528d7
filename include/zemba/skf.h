/* ZembaSKF: the GM/T 0016 ("SKF") interface to USB security tokens.
 *
 * What holds for every function, unless its own comment says otherwise:
 *
 * - It returns SAR_OK or another SAR_ code.
 * - A handle that was never given out, has been released or is of another kind gets
 *   SAR_INVALIDHANDLEERR, and so does a null place for the handle that SKF_CreateApplication or
 *   SKF_CreateContainer gives. SKF_EnumApplication does not look at its handle.
 * - A missing pointer, or a name or value beyond its limit, gets SAR_INVALIDPARAMERR. But a file
 *   name gets SAR_NAMELENERR, a PIN SAR_PIN_LEN_RANGE, a PIN type other than ADMIN_TYPE and
 *   USER_TYPE SAR_NOTSUPPORTYETERR, an offset beyond what a file holds SAR_INDATALENERR and a
 *   write beyond its size SAR_WRITEFILEERR; a null label, a device name whose number is 128 or
 *   more, an unknown digest, an empty SM2 message and an SM2 digest of more than 32 bytes get
 *   SAR_FAIL. A name within its limit that nothing bears is simply not found.
 * - A token that fails or has gone gets SAR_FAIL. But SKF_VerifyPIN and SKF_ChangePIN answer
 *   SAR_UNKNOWNERR, as they do for any end that is not the token's verdict on the PIN;
 *   SKF_ReadFile answers SAR_READFILEERR, SKF_WriteFile SAR_WRITEFILEERR, SKF_CreateFile the same
 *   once it writes, and SKF_GenRSAKeyPair SAR_GENRSAKEYERR once it generates. A function that
 *   needs the user's login may find that the login went with the token, and answer
 *   SAR_USER_NOT_LOGGED_IN.
 * - An output comes with a length that holds the size of the buffer on the way in and the size of
 *   the result on the way out. With a null output the function only tells what size suffices. With
 *   one that is too small it answers SAR_BUFFER_TOO_SMALL, tells the size and changes nothing else.
 * - A list is a row of names that each end with a zero byte, and then one more zero byte.
 * - Numbers in blobs are big-endian and lie at the END of their fields, behind zeros that the
 *   functions which fill a blob write as well.
 * - It may be called from any thread, and any number of processes may share a token. A handle
 *   stays usable when the one that it came from is closed.
 *
 * The functions at the end of this file DO NOTHING. Six of them answer SAR_OK all the same, for
 * the hosts that call them first; the others say SAR_NOTSUPPORTYETERR.
 */
#ifndef ZEMBA_SKF_H_
#define ZEMBA_SKF_H_

/* The same types as in <windows.h>, which may come before this file, after it, or not at all. */
#ifdef _WIN32
#define DEVAPI __stdcall
#ifndef _WINDEF_
typedef unsigned long ULONG;
typedef unsigned long DWORD;
#endif
#else
#define DEVAPI __attribute__((visibility("default")))
typedef unsigned int ULONG;
typedef unsigned int DWORD;
#endif

#ifndef _WINDEF_
typedef int BOOL;
typedef unsigned char BYTE;
typedef char CHAR;
typedef char* LPSTR;
typedef void* HANDLE;
#endif

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

typedef HANDLE DEVHANDLE;
typedef HANDLE HAPPLICATION;
typedef HANDLE HCONTAINER;

/* ---- Results ---- */

#define SAR_OK 0x00000000U
#define SAR_FAIL 0x0A000001U
#define SAR_UNKNOWNERR 0x0A000002U
#define SAR_NOTSUPPORTYETERR 0x0A000003U
#define SAR_INVALIDHANDLEERR 0x0A000005U
#define SAR_INVALIDPARAMERR 0x0A000006U
#define SAR_READFILEERR 0x0A000007U
#define SAR_WRITEFILEERR 0x0A000008U
#define SAR_NAMELENERR 0x0A000009U
#define SAR_TIMEOUTERR 0x0A00000FU
#define SAR_INDATALENERR 0x0A000010U
#define SAR_INDATAERR 0x0A000011U
#define SAR_GENRSAKEYERR 0x0A000015U
#define SAR_RSADECERR 0x0A000019U
#define SAR_DECRYPTPADERR 0x0A00001EU
#define SAR_BUFFER_TOO_SMALL 0x0A000020U
#define SAR_PIN_INCORRECT 0x0A000024U
#define SAR_PIN_LOCKED 0x0A000025U
#define SAR_PIN_LEN_RANGE 0x0A000027U
#define SAR_USER_NOT_LOGGED_IN 0x0A00002DU
#define SAR_FILE_ALREADY_EXIST 0x0A00002FU
#define SAR_FILE_NOT_EXIST 0x0A000031U
/* Beyond GM/T 0016: how PIN entry on the token's own pad has ended. */
#define SAR_PIN_ENTRY_CANCELLED 0x0A000033U
#define SAR_PIN_ENTRY_FAILED 0x0A000034U

/* ---- Algorithms (GM/T 0006) ---- */

#define SGD_SM1_ECB 0x00000101U /* SM1 and SSF33 run on the token */
#define SGD_SM1_CBC 0x00000102U
#define SGD_SSF33_ECB 0x00000201U
#define SGD_SSF33_CBC 0x00000202U
#define SGD_SM4_ECB 0x00000401U /* the others in software */
#define SGD_SM4_CBC 0x00000402U
#define SGD_DES_CBC 0x00000802U  /* a key of 8 bytes */
#define SGD_3DES_CBC 0x00001002U /* a key of 24 bytes; all the others take 16 */

#define SGD_RSA 0x00010000U
#define SGD_SM2_1 0x00020100U

#define SGD_SM3 0x00000001U
#define SGD_SHA1 0x00000002U
#define SGD_SHA256 0x00000004U

/* ---- PIN types, file rights and container types ---- */

#define ADMIN_TYPE 0U
#define USER_TYPE 1U

#define SECURE_NEVER_ACCOUNT 0x00U
#define SECURE_ADM_ACCOUNT 0x01U
#define SECURE_USER_ACCOUNT 0x10U /* together with the one above: either of them */
#define SECURE_ANYONE_ACCOUNT 0xFFU

#define CONTAINER_TYPE_EMPTY 0U
#define CONTAINER_TYPE_RSA 1U
#define CONTAINER_TYPE_ECC 2U

/* ---- Structures ---- */

#define MAX_RSA_MODULUS_LEN 256
#define MAX_RSA_EXPONENT_LEN 4
#define ECC_MAX_XCOORDINATE_BITS_LEN 512
#define ECC_MAX_YCOORDINATE_BITS_LEN 512
#define ECC_MAX_MODULUS_BITS_LEN 512
#define MAX_IV_LEN 32
#define UKEY_INFO_LEN 131

#pragma pack(push, 1)

typedef struct Struct_Version {
  BYTE major;
  BYTE minor;
} VERSION;

typedef struct Struct_DEVINFO {
  VERSION Version;
  CHAR Manufacturer[64];
  CHAR Issuer[64];
  CHAR Label[32];
  CHAR SerialNumber[32];
  VERSION HWVersion;
  VERSION FirmwareVersion;
  ULONG AlgSymCap; /* the three capabilities are fixed, and name less than the library does */
  ULONG AlgAsymCap;
  ULONG AlgHashCap;
  ULONG DevAuthAlgId;
  ULONG TotalSpace; /* in KiB */
  ULONG FreeSpace;  /* in KiB */
  BYTE Reserved[64];
} DEVINFO, *PDEVINFO;

typedef struct Struct_FILEATTRIBUTE {
  CHAR FileName[32]; /* a name of 32 characters has no zero byte */
  ULONG FileSize;
  ULONG ReadRights;
  ULONG WriteRights;
} FILEATTRIBUTE, *PFILEATTRIBUTE;

typedef struct Struct_RSAPUBLICKEYBLOB {
  ULONG AlgID;
  ULONG BitLen; /* 1024 or 2048 */
  BYTE Modulus[MAX_RSA_MODULUS_LEN];
  BYTE PublicExponent[MAX_RSA_EXPONENT_LEN];
} RSAPUBLICKEYBLOB, *PRSAPUBLICKEYBLOB;

typedef struct Struct_RSAPRIVATEKEYBLOB {
  ULONG AlgID;
  ULONG BitLen;
  BYTE Modulus[MAX_RSA_MODULUS_LEN];
  BYTE PublicExponent[MAX_RSA_EXPONENT_LEN];
  BYTE PrivateExponent[MAX_RSA_MODULUS_LEN];
  BYTE Prime1[MAX_RSA_MODULUS_LEN / 2];
  BYTE Prime2[MAX_RSA_MODULUS_LEN / 2];
  BYTE Prime1Exponent[MAX_RSA_MODULUS_LEN / 2];
  BYTE Prime2Exponent[MAX_RSA_MODULUS_LEN / 2];
  BYTE Coefficient[MAX_RSA_MODULUS_LEN / 2];
} RSAPRIVATEKEYBLOB, *PRSAPRIVATEKEYBLOB;

/* An SM2 number takes the last 32 bytes of its field. The first 32 are neither read nor, unless a
 * function says so, written. */
typedef struct Struct_ECCPUBLICKEYBLOB {
  ULONG BitLen; /* 256 */
  BYTE XCoordinate[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
  BYTE YCoordinate[ECC_MAX_YCOORDINATE_BITS_LEN / 8];
} ECCPUBLICKEYBLOB, *PECCPUBLICKEYBLOB;

typedef struct Struct_ECCPRIVATEKEYBLOB {
  ULONG BitLen;
  BYTE PrivateKey[ECC_MAX_MODULUS_BITS_LEN / 8];
} ECCPRIVATEKEYBLOB, *PECCPRIVATEKEYBLOB;

typedef struct Struct_ECCSIGNATUREBLOB {
  BYTE r[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
  BYTE s[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
} ECCSIGNATUREBLOB, *PECCSIGNATUREBLOB;

/* Cipher runs on beyond the structure, for CipherLen bytes: at most 400. */
typedef struct Struct_ECCCIPHERBLOB {
  BYTE XCoordinate[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
  BYTE YCoordinate[ECC_MAX_XCOORDINATE_BITS_LEN / 8];
  BYTE HASH[32];
  ULONG CipherLen;
  BYTE Cipher[1];
} ECCCIPHERBLOB, *PECCCIPHERBLOB;

typedef struct SKF_ENVELOPEDKEYBLOB {
  ULONG Version;
  ULONG ulSymmAlgID;
  ULONG ulBits;               /* 256 */
  BYTE cbEncryptedPriKey[64]; /* under the session key, with a zero IV and no padding */
  ECCPUBLICKEYBLOB PubKey;
  ECCCIPHERBLOB ECCCipherBlob; /* the session key, under the container's signature key */
} ENVELOPEDKEYBLOB, *PENVELOPEDKEYBLOB;

typedef struct Struct_BLOCKCIPHERPARAM {
  BYTE IV[MAX_IV_LEN];
  ULONG IVLen;       /* read for SM1 and SSF33 only: 0 goes on from the last block */
  ULONG PaddingType; /* 0: none; 1: PKCS #5 */
  ULONG FeedBitLen;  /* not used */
} BLOCKCIPHERPARAM, *PBLOCKCIPHERPARAM;

#pragma pack(pop)

#define ZEMBA_ASSERT_SIZE(type, size) \
  typedef char type##_has_its_size[sizeof(type) == (size) ? 1 : -1]
ZEMBA_ASSERT_SIZE(DEVINFO, 286);
ZEMBA_ASSERT_SIZE(FILEATTRIBUTE, 44);
ZEMBA_ASSERT_SIZE(RSAPUBLICKEYBLOB, 268);
ZEMBA_ASSERT_SIZE(RSAPRIVATEKEYBLOB, 1164);
ZEMBA_ASSERT_SIZE(ECCPUBLICKEYBLOB, 132);
ZEMBA_ASSERT_SIZE(ECCPRIVATEKEYBLOB, 68);
ZEMBA_ASSERT_SIZE(ECCSIGNATUREBLOB, 128);
ZEMBA_ASSERT_SIZE(ECCCIPHERBLOB, 164 + 1);
ZEMBA_ASSERT_SIZE(ENVELOPEDKEYBLOB, 372 + 1);
ZEMBA_ASSERT_SIZE(BLOCKCIPHERPARAM, 44);
#undef ZEMBA_ASSERT_SIZE

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Devices ---- */

/* Lists the tokens that are plugged in, or, unless `present`, all 128 possible names. A token that
 * another thread or process is using is listed at once, unless no process has used it yet. */
ULONG DEVAPI SKF_EnumDev(BOOL present, char* names, ULONG* size);

/* Opens a token by a name as SKF_EnumDev lists it. This process need not have listed any first. A
 * name stands for the token found at that place of this process's listing: after tokens were
 * plugged in or out, or if it was listed in another process, it may name another token. While
 * another thread or process has a command on the token, such as a PIN entry on its pad, this waits
 * for it to end, for up to a minute, and then fails. */
ULONG DEVAPI SKF_ConnectDev(const char* name, DEVHANDLE* device);

/* Releases the handle, and ends this process's login at once. That of EVERY other process to this
 * token ends too, unless one of them holds the token for over a minute. This process's last handle
 * to the token takes the library's connection to it along (over PC/SC the card connection and its
 * context), once a command that another thread has on the token has ended, so that a host may free
 * the library without keeping either. The next SKF_ConnectDev opens it again. Without a handle to
 * the token, each call that needs it (SKF_EnumDev for a token that no process has read since it
 * was plugged in or disconnected, SKF_GetUkeyInfo, a handle of its applications or containers
 * that is used after this) opens the connection and closes it before it returns, and so does the
 * next call to get a token that was held for over a minute. */
ULONG DEVAPI SKF_DisConnectDev(DEVHANDLE device);

/* Tells the token's label, serial number, versions and space. */
ULONG DEVAPI SKF_GetDevInfo(DEVHANDLE device, DEVINFO* info);

/* Stores the first 32 characters of `label`, padded with spaces. */
ULONG DEVAPI SKF_SetLabel(DEVHANDLE device, const char* label);

/* Draws random bytes from the token. */
ULONG DEVAPI SKF_GenRandom(DEVHANDLE device, BYTE* out, ULONG length);

/* ERASES all keys and files, with no PIN asked, and sets the default user PIN. Not in GM/T 0016. */
ULONG DEVAPI SKF_Initialize(DEVHANDLE device);

/* Fills UKEY_INFO_LEN bytes: a 16-bit word of the token's own, then one byte that is 1 if the token
 * is of the second model and all its public keys are SM2 keys, 0xFF if one of them has no value,
 * else 0. SAR_FAIL for a token of that model without any. Not in GM/T 0016. */
ULONG DEVAPI SKF_GetUkeyInfo(const char* device_name, BYTE* info);

/* ---- Applications: a token has exactly one, and none of these talks to the token ---- */

/* Lists the one name. */
ULONG DEVAPI SKF_EnumApplication(DEVHANDLE device, char* names, ULONG* size);

/* Opens the application, whatever the name, which has at most 259 characters. */
ULONG DEVAPI SKF_OpenApplication(DEVHANDLE device, const char* name, HAPPLICATION* application);

/* Only opens the application too: the PINs, the counts and the rights are NOT USED. The name has at
 * most 64 characters. */
ULONG DEVAPI SKF_CreateApplication(DEVHANDLE device, const char* name, const char* admin_pin,
                                   DWORD admin_tries, const char* user_pin, DWORD user_tries,
                                   DWORD file_rights, HAPPLICATION* application);

/* Releases the handle, and those of its containers that have been closed. */
ULONG DEVAPI SKF_CloseApplication(HAPPLICATION application);

/* ---- PINs ---- */

/* Logs this process in with a PIN of 6 to 15 characters, and out of the other PIN type. A token
 * with a PIN pad takes the user's PIN there. A wrong PIN ends the login of every process. Over the
 * pipe, which cannot tell another program's turn from a token plugged in again, the
 * administrator's login ends at each turn of another program, and the PIN must be given again.
 * `tries_left`, which may be null, has meaning after SAR_PIN_INCORRECT and SAR_PIN_LOCKED only. */
ULONG DEVAPI SKF_VerifyPIN(HAPPLICATION application, ULONG pin_type, const char* pin,
                           ULONG* tries_left);

/* Takes an old PIN of 6 to 32 characters: other software may have set one too long for
 * SKF_VerifyPIN, and only a change can replace it. A wrong one costs a try, whatever its length.
 * Sets a PIN of 8 to 15 characters, and ends the login of every process. SAR_OK once the token has
 * made the change, also if a later step fails: the mark of the default PIN may then stay set, and
 * SKF_GetPINInfo asks for a change once more. Any other answer may still come after the token made
 * the change, if it was cut short; the logins end then too. `tries_left`, which may be null, is
 * told those of the PIN that was wrong, or else those of the user's, 6 if they cannot be read. */
ULONG DEVAPI SKF_ChangePIN(HAPPLICATION application, ULONG pin_type, const char* old_pin,
                           const char* new_pin, ULONG* tries_left);

/* Tells the state of the user's PIN; that of the administrator's is not supported. `is_default`
 * becomes 0, or a value that is not 0 and not TRUE either. */
ULONG DEVAPI SKF_GetPINInfo(HAPPLICATION application, ULONG pin_type, ULONG* max_tries,
                            ULONG* tries_left, BOOL* is_default);

/* SAR_OK if this process is logged in as the user and the token holds that login, else
 * SAR_USER_NOT_LOGGED_IN. A token that has lost its power has lost the login of every process, over
 * the pipe too, also when another program has logged in since: each process logs in again, and
 * none gives the token a PIN that it kept from before.
 * Like SKF_ConnectDev it waits for another program's command on the token, for up to a minute, and
 * after that answers SAR_USER_NOT_LOGGED_IN. Not in GM/T 0016. */
ULONG DEVAPI SKF_GetSecureState(HAPPLICATION application);

/* Logs this process out, and wipes its copy of the PIN, at once: also while another process holds
 * the token. The token itself stays logged in, for any program, until it is unplugged or a wrong
 * PIN is presented: it has no command that ends a login. */
ULONG DEVAPI SKF_ClearSecureState(HAPPLICATION application);

/* ---- Files ----
 *
 * Names have at most 32 characters, and a new one at least one; a longer name, or an empty new
 * one, gets SAR_NAMELENERR. A file whose write rights are exactly SECURE_USER_ACCOUNT is private:
 * the token itself guards it, and a process that has not logged in DOES NOT SEE it. The rights of
 * all other files are enforced by this library alone. */

/* Creates an empty file that may grow to `size` bytes, at most 16,384; a larger size gets
 * SAR_INVALIDPARAMERR. No room is set aside for it. */
ULONG DEVAPI SKF_CreateFile(HAPPLICATION application, const char* name, ULONG size,
                            ULONG read_rights, ULONG write_rights);

/* Deletes a file, given the rights to write it. SAR_OK too if it sees none of that name. */
ULONG DEVAPI SKF_DeleteFile(HAPPLICATION application, const char* name);

/* Lists the files. With none, the size is 0. */
ULONG DEVAPI SKF_EnumFiles(HAPPLICATION application, char* names, ULONG* size);

/* Tells the size and the rights that the file was created with. */
ULONG DEVAPI SKF_GetFileInfo(HAPPLICATION application, const char* name, FILEATTRIBUTE* info);

/* Reads up to `size` bytes of what has been written. A null `out` gets SAR_BUFFER_TOO_SMALL and
 * the length. */
ULONG DEVAPI SKF_ReadFile(HAPPLICATION application, const char* name, ULONG offset, ULONG size,
                          BYTE* out, ULONG* out_length);

/* Writes at `offset`; a gap before it is filled with zeros. If the token is unplugged the file is
 * the old or the new one, provided that the token had room for both. The bytes that it keeps are
 * the token's: where this process has not itself read or written the file there since another
 * program's turn, it reads the file from the token first. A file that the token holds no longer as
 * this process knew it (replaced on another computer) gets SAR_WRITEFILEERR, and is read anew at
 * the next call; one that it finds gone from a token that was used elsewhere, SAR_FILE_NOT_EXIST,
 * also where another file has taken its place. */
ULONG DEVAPI SKF_WriteFile(HAPPLICATION application, const char* name, ULONG offset,
                           const BYTE* data, ULONG size);

/* ---- Containers and certificates ----
 *
 * A container holds a signature key pair, which is generated on the token, and an encryption key
 * pair, which is imported, each with a certificate. A handle knows them as they were when it was
 * opened or as it has changed them; one whose key has been replaced elsewhere gets SAR_FAIL. */

/* Gives a handle for a name of at most 64 characters. The container reaches the token with its
 * first key pair. */
ULONG DEVAPI SKF_CreateContainer(HAPPLICATION application, const char* name, HCONTAINER* container);

/* Opens a container by a name of at most 259 characters, though SKF_CreateContainer makes none of
 * more than 64. If it has no key the result is SAR_FAIL, but the handle is given all the same, like
 * that of a new container that has been closed. */
ULONG DEVAPI SKF_OpenContainer(HAPPLICATION application, const char* name, HCONTAINER* container);

/* The handle stays usable until its application is closed too. A bad one gets SAR_INVALIDPARAMERR.
 */
ULONG DEVAPI SKF_CloseContainer(HCONTAINER container);

/* Lists the containers that hold a key or a certificate. A null list, or a size of 0, asks for the
 * size, which is then at least 1000. */
ULONG DEVAPI SKF_EnumContainer(HAPPLICATION application, char* names, ULONG* size);

/* Erases the container's keys and certificates; needs the user's login. After a failure, calling it
 * again finishes the work. A name of at most 259 characters that no container has gets SAR_OK:
 * nothing of it is left. */
ULONG DEVAPI SKF_DeleteContainer(HAPPLICATION application, const char* name);

/* Tells one of the CONTAINER_TYPE_ values. */
ULONG DEVAPI SKF_GetContainerType(HCONTAINER container, ULONG* type);

/* Stores a DER certificate of at most 4,096 bytes for the signature or the encryption key, in place
 * of the one before. SAR_INDATAERR if it is not that key's. */
ULONG DEVAPI SKF_ImportCertificate(HCONTAINER container, BOOL signature, const BYTE* certificate,
                                   ULONG length);

/* Gives the certificate; the length is 0 if there is none. */
ULONG DEVAPI SKF_ExportCertificate(HCONTAINER container, BOOL signature, BYTE* out,
                                   ULONG* out_length);

/* Gives an RSAPUBLICKEYBLOB or an ECCPUBLICKEYBLOB. SAR_FAIL if there is no such key. */
ULONG DEVAPI SKF_ExportPublicKey(HCONTAINER container, BOOL signature, BYTE* out,
                                 ULONG* out_length);

/* ---- Key pairs on the token ----
 *
 * Whatever uses a private key needs the user's login. A new pair REPLACES the container's pair of
 * that usage, with its certificate; if the call fails, the old pair stays. A token holds four
 * generated pairs, and a replacement needs one of the four places to be free. */

/* Generates the signature key pair, of 1024 or 2048 bits. */
ULONG DEVAPI SKF_GenRSAKeyPair(HCONTAINER container, ULONG bits, RSAPUBLICKEYBLOB* public_key);

/* Imports the encryption key pair: a DER RSAPrivateKey of 1024 or 2048 bits with the exponent
 * 65537, encrypted (zero IV, padded) under a session key that is wrapped for the signature key. */
ULONG DEVAPI SKF_ImportRSAKeyPair(HCONTAINER container, ULONG algorithm, const BYTE* wrapped_key,
                                  ULONG wrapped_length, const BYTE* encrypted,
                                  ULONG encrypted_length);

/* Signs `data` as it is, with PKCS #1 v1.5 padding: pass a DigestInfo for a standard signature.
 * A container without a signature key signs with its encryption key. */
ULONG DEVAPI SKF_RSASignData(HCONTAINER container, const BYTE* data, ULONG length, BYTE* signature,
                             ULONG* signature_length);

/* Generates the SM2 signature key pair. `algorithm` is SGD_SM2_1. */
ULONG DEVAPI SKF_GenECCKeyPair(HCONTAINER container, ULONG algorithm, ECCPUBLICKEYBLOB* public_key);

/* Imports the SM2 encryption key pair. */
ULONG DEVAPI SKF_ImportECCKeyPair(HCONTAINER container, const ENVELOPEDKEYBLOB* envelope);

/* Signs a digest that SKF_DigestInit with SGD_SM3 has begun. A container without a signature key
 * signs with its encryption key. */
ULONG DEVAPI SKF_ECCSignData(HCONTAINER container, const BYTE* digest, ULONG length,
                             ECCSIGNATUREBLOB* signature);

/* ---- Session keys ---- */

/* Makes a session key of as many bytes from `key` as the algorithm takes. */
ULONG DEVAPI SKF_SetSymmKey(DEVHANDLE device, const BYTE* key, ULONG algorithm,
                            HANDLE* session_key);

/* Unwraps a session key with the container's encryption key: an RSA block, or an ECCCIPHERBLOB.
 * For a blob, a `wrapped_length` of 164 (the bytes before Cipher) or of sizeof(ECCCIPHERBLOB)
 * leaves its own CipherLen to tell how long it is; any greater length must hold the 164 bytes and
 * CipherLen more. SAR_INDATALENERR for a blob that does not fit its length, and for the raw form
 * 04 | x1 | y1 | C2 | C3, which is too short for even the 164 bytes; SAR_RSADECERR if the
 * unwrapping fails, for either kind. */
ULONG DEVAPI SKF_ImportSessionKey(HCONTAINER container, ULONG algorithm, const BYTE* wrapped_key,
                                  ULONG wrapped_length, HANDLE* session_key);

/* Draws a session key from the token and wraps it for `public_key`. An unknown algorithm, a null
 * key or a null `session_key` gets SAR_INVALIDHANDLEERR; a key that nobody can hold the private
 * half of (see the software functions below) gets SAR_INVALIDPARAMERR, to a size query too, and
 * nothing is sent to the token. */
ULONG DEVAPI SKF_RSAExportSessionKey(HCONTAINER container, ULONG algorithm,
                                     const RSAPUBLICKEYBLOB* public_key, BYTE* out,
                                     ULONG* out_length, HANDLE* session_key);

/* The same for SM2. `out` needs room for the key's length in Cipher. */
ULONG DEVAPI SKF_ECCExportSessionKey(HCONTAINER container, ULONG algorithm,
                                     const ECCPUBLICKEYBLOB* public_key, ECCCIPHERBLOB* out,
                                     HANDLE* session_key);

/* Wipes and releases a session key or a digest. SAR_OK for anything else too. */
ULONG DEVAPI SKF_CloseHandle(HANDLE handle);

/* ---- Ciphers ----
 *
 * A key serves one operation at a time, and after its last step gets SAR_FAIL until the next Init.
 * Input and output may be the same buffer.
 *
 * WARNING: under SM1 and SSF33 with padding, EVERY UPDATE PADS ITS OWN INPUT, and every decrypting
 * update takes padding off. Such data must be decrypted in the pieces that it was encrypted in.
 * Without padding, each piece must be whole blocks. */

/* Begins an encryption. */
ULONG DEVAPI SKF_EncryptInit(HANDLE key, BLOCKCIPHERPARAM parameters);

/* One update and the last step. */
ULONG DEVAPI SKF_Encrypt(HANDLE key, const BYTE* data, ULONG length, BYTE* out, ULONG* out_length);

/* Encrypts a piece. */
ULONG DEVAPI SKF_EncryptUpdate(HANDLE key, const BYTE* data, ULONG length, BYTE* out,
                               ULONG* out_length);

/* The last step: gives what remains. */
ULONG DEVAPI SKF_EncryptFinal(HANDLE key, BYTE* out, ULONG* out_length);

/* Begins a decryption. Bad padding will get SAR_DECRYPTPADERR under SM1 and SSF33, else SAR_FAIL.
 */
ULONG DEVAPI SKF_DecryptInit(HANDLE key, BLOCKCIPHERPARAM parameters);

/* One update and the last step. */
ULONG DEVAPI SKF_Decrypt(HANDLE key, const BYTE* data, ULONG length, BYTE* out, ULONG* out_length);

/* Decrypts a piece, which must not be empty. */
ULONG DEVAPI SKF_DecryptUpdate(HANDLE key, const BYTE* data, ULONG length, BYTE* out,
                               ULONG* out_length);

/* The last step: gives what remains. */
ULONG DEVAPI SKF_DecryptFinal(HANDLE key, BYTE* out, ULONG* out_length);

/* ---- Digests, in software ---- */

/* Begins a digest. SGD_SM3 is always the one that SM2 signs: it needs the signer's public key and
 * identity (at most 830 bytes; usually "1234567812345678"). The others ignore both. */
ULONG DEVAPI SKF_DigestInit(DEVHANDLE device, ULONG algorithm, const ECCPUBLICKEYBLOB* public_key,
                            const BYTE* id, ULONG id_length, HANDLE* digest);

/* One update and the last step. */
ULONG DEVAPI SKF_Digest(HANDLE digest, const BYTE* data, ULONG length, BYTE* out,
                        ULONG* out_length);

/* Feeds a piece, which must not be empty. */
ULONG DEVAPI SKF_DigestUpdate(HANDLE digest, const BYTE* data, ULONG length);

/* Gives the digest. The handle then gets SAR_FAIL, and still wants closing. */
ULONG DEVAPI SKF_DigestFinal(HANDLE digest, BYTE* out, ULONG* out_length);

/* ---- With the caller's keys, in software. A signature that is not valid gets SAR_FAIL. ----
 *
 * An RSA key gets SAR_INVALIDPARAMERR, also at a size query, if its modulus is even or shorter
 * than BitLen says (the first of its BitLen / 8 bytes is zero), and a public key also if its
 * exponent is even or below 3: no key pair has such a key. */

/* Checks that `signature` is one that SKF_RSASignData would make of `data`. */
ULONG DEVAPI SKF_RSAVerify(DEVHANDLE device, const RSAPUBLICKEYBLOB* public_key, const BYTE* data,
                           ULONG length, const BYTE* signature, ULONG signature_length);

/* Checks an SM2 signature of a digest. */
ULONG DEVAPI SKF_ECCVerify(DEVHANDLE device, const ECCPUBLICKEYBLOB* public_key, const BYTE* digest,
                           ULONG length, const ECCSIGNATUREBLOB* signature);

/* Generates a key pair of 1024 or 2048 bits. `device` is not looked at. */
ULONG DEVAPI SKF_GenExtRSAKey(DEVHANDLE device, ULONG bits, RSAPRIVATEKEYBLOB* private_key);

/* The raw public-key operation, without padding, on a number below the modulus, in a block that
 * is not empty and not longer than the modulus. Any other block gets SAR_INVALIDPARAMERR, also at
 * a size query. */
ULONG DEVAPI SKF_ExtRSAPubKeyOperation(DEVHANDLE device, const RSAPUBLICKEYBLOB* public_key,
                                       const BYTE* data, ULONG length, BYTE* out,
                                       ULONG* out_length);

/* The raw private-key operation, on a number below the modulus in a block as long as it. Any
 * other block gets SAR_INVALIDPARAMERR, also at a size query. */
ULONG DEVAPI SKF_ExtRSAPriKeyOperation(DEVHANDLE device, const RSAPRIVATEKEYBLOB* private_key,
                                       const BYTE* data, ULONG length, BYTE* out,
                                       ULONG* out_length);

/* Encrypts 1 to 400 bytes with SM2. `out` needs room for as many in Cipher. */
ULONG DEVAPI SKF_ExtECCEncrypt(DEVHANDLE device, const ECCPUBLICKEYBLOB* public_key,
                               const BYTE* data, ULONG length, ECCCIPHERBLOB* out);

/* Decrypts with SM2. */
ULONG DEVAPI SKF_ExtECCDecrypt(DEVHANDLE device, const ECCPRIVATEKEYBLOB* private_key,
                               const ECCCIPHERBLOB* cipher, BYTE* out, ULONG* out_length);

/* Signs a digest of at most 32 bytes with SM2. */
ULONG DEVAPI SKF_ExtECCSign(DEVHANDLE device, const ECCPRIVATEKEYBLOB* private_key,
                            const BYTE* digest, ULONG length, ECCSIGNATUREBLOB* signature);

/* Checks an SM2 signature of a digest. */
ULONG DEVAPI SKF_ExtECCVerify(DEVHANDLE device, const ECCPUBLICKEYBLOB* public_key,
                              const BYTE* digest, ULONG length, const ECCSIGNATUREBLOB* signature);

/* ---- Not provided. These exist for the hosts that call them. ---- */

/* These do nothing and write nothing, and answer SAR_OK: host layers call them before they go on,
 * and stop at any failure. The token is not locked and nothing is authenticated. */

ULONG DEVAPI SKF_LockDev(DEVHANDLE device, ULONG timeout);
ULONG DEVAPI SKF_UnlockDev(DEVHANDLE device);
ULONG DEVAPI SKF_DevAuth(DEVHANDLE device, const BYTE* data, ULONG length);
ULONG DEVAPI SKF_CancelWaitForDevEvent(void);
/* Not in GM/T 0016. */
ULONG DEVAPI SKF_Setlanguage(ULONG language);
ULONG DEVAPI SKF_Uninstall(ULONG flags);

/* These do nothing and write nothing, and answer SAR_NOTSUPPORTYETERR at once: no event is waited
 * for, no command sent, no key changed, no PIN unblocked, no application deleted, and there is no
 * MAC, agreement, key, signature or version to be had. */

ULONG DEVAPI SKF_GetDevState(const char* device_name, ULONG* state);
ULONG DEVAPI SKF_WaitForDevEvent(char* device_name, ULONG* name_length, ULONG* event);
ULONG DEVAPI SKF_Transmit(DEVHANDLE device, const BYTE* command, ULONG length, BYTE* out,
                          ULONG* out_length);
ULONG DEVAPI SKF_ChangeDevAuthKey(DEVHANDLE device, const BYTE* key, ULONG length);
ULONG DEVAPI SKF_UnblockPIN(HAPPLICATION application, const char* admin_pin,
                            const char* new_user_pin, ULONG* tries_left);
ULONG DEVAPI SKF_DeleteApplication(DEVHANDLE device, const char* name);
ULONG DEVAPI SKF_MacInit(HANDLE key, const BLOCKCIPHERPARAM* parameters, HANDLE* mac);
ULONG DEVAPI SKF_Mac(HANDLE mac, const BYTE* data, ULONG length, BYTE* out, ULONG* out_length);
ULONG DEVAPI SKF_MacUpdate(HANDLE mac, const BYTE* data, ULONG length);
ULONG DEVAPI SKF_MacFinal(HANDLE mac, BYTE* out, ULONG* out_length);
ULONG DEVAPI SKF_GenerateAgreementDataWithECC(HCONTAINER container, ULONG algorithm,
                                              ECCPUBLICKEYBLOB* temporary_key, const BYTE* id,
                                              ULONG id_length, HANDLE* agreement);
ULONG DEVAPI SKF_GenerateAgreementDataAndKeyWithECC(HCONTAINER container, ULONG algorithm,
                                                    const ECCPUBLICKEYBLOB* sponsor_key,
                                                    const ECCPUBLICKEYBLOB* sponsor_temporary_key,
                                                    ECCPUBLICKEYBLOB* temporary_key, const BYTE* id,
                                                    ULONG id_length, const BYTE* sponsor_id,
                                                    ULONG sponsor_id_length, HANDLE* session_key);
ULONG DEVAPI SKF_GenerateKeyWithECC(HANDLE agreement, const ECCPUBLICKEYBLOB* public_key,
                                    const ECCPUBLICKEYBLOB* temporary_key, const BYTE* id,
                                    ULONG id_length, HANDLE* session_key);
/* Not in GM/T 0016. */
ULONG DEVAPI SKF_RSASignHash(HANDLE handle, ULONG flags, BYTE* signature, ULONG* signature_length);
ULONG DEVAPI SKF_GetDllVersion(void* version);

#ifdef __cplusplus
}
#endif

#endif /* ZEMBA_SKF_H_ */
