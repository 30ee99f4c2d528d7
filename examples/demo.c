/* A first host: logs in to a token, signs with a new SM2 key, encrypts, and keeps a file.
 * It uses the names "demo" and "demo.txt" on the token, replacing what has them, and deletes both.
 *
 *     demo [PIN]
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zemba/skf.h"

/* The text of the call goes into the error message; the call itself is evaluated once. */
#define CHECK(call) Check(call, #call)

/* With its closing zero byte this is 14 bytes, and sizeof counts that byte wherever the message is
   hashed, encrypted or stored. */
static const BYTE kMessage[] = "Hello, token!";
static const BYTE kSignerId[] = "1234567812345678"; /* the usual one, from GM/T 0009 */

static void Check(ULONG result, const char* call) {
  if (result == SAR_OK) return;
  fprintf(stderr, "FAILED with 0x%08lX: %s\n", (unsigned long)result, call);
  exit(EXIT_FAILURE);
}

static void Require(int holds, const char* complaint) {
  if (holds) return;
  fprintf(stderr, "FAILED: %s\n", complaint);
  exit(EXIT_FAILURE);
}

/* The length is compared first, so memcmp reads no more than the message has. */
static int IsMessage(const BYTE* bytes, ULONG length) {
  return length == sizeof kMessage && memcmp(bytes, kMessage, length) == 0;
}

static void Show(const char* step, const BYTE* bytes, ULONG length) {
  printf("%-28s", step);
  for (ULONG i = 0; i < length; ++i) printf("%02x", bytes[i]);
  printf("\n");
}

static DEVHANDLE ConnectFirstToken(void) {
  char names[4096];
  ULONG size = sizeof names;
  DEVHANDLE device;
  CHECK(SKF_EnumDev(TRUE, names, &size));
  Require(names[0] != '\0', "no token is plugged in");
  /* The list is a run of strings, each with its zero byte, closed by an empty one. For "A" and "B"
     the loop steps from offset 0 to 2 and stops at 4. */
  for (const char* name = names; *name != '\0'; name += strlen(name) + 1) {
    printf("Found %s\n", name);
  }
  CHECK(SKF_ConnectDev(names, &device));
  return device;
}

static void SignAndVerify(DEVHANDLE device, HAPPLICATION app) {
  HCONTAINER container;
  ECCPUBLICKEYBLOB public_key = {0};
  CHECK(SKF_CreateContainer(app, "demo", &container));
  CHECK(SKF_GenECCKeyPair(container, SGD_SM2_1, &public_key));
  /* A coordinate field has 64 bytes and the SM2 number fills the last 32, so the first 32 are
     skipped. */
  Show("Generated an SM2 key, X =", public_key.XCoordinate + 32, 32);

  HANDLE hash;
  BYTE digest[32];
  ULONG length = sizeof digest;
  /* Given the public key and the signer's ID, the digest starts with a hash of both, as SM2
     signatures require. The ID goes in without its closing zero byte, or other implementations
     would compute another digest. */
  CHECK(SKF_DigestInit(device, SGD_SM3, &public_key, kSignerId, sizeof kSignerId - 1, &hash));
  CHECK(SKF_Digest(hash, kMessage, sizeof kMessage, digest, &length));
  CHECK(SKF_CloseHandle(hash));
  Show("Hashed the message to", digest, length);

  ECCSIGNATUREBLOB signature;
  CHECK(SKF_ECCSignData(container, digest, length, &signature));
  Show("Signed it on the token, r =", signature.r + 32, 32);
  CHECK(SKF_ECCVerify(device, &public_key, digest, length, &signature));
  printf("Verified the signature\n");

  CHECK(SKF_CloseContainer(container));
  CHECK(SKF_DeleteContainer(app, "demo"));
}

static void EncryptAndDecrypt(DEVHANDLE device) {
  BYTE secret[16];
  /* Padding fills the 14 bytes of the message up to one block of 16, so the ciphertext has 16
     bytes. */
  BLOCKCIPHERPARAM parameters = {.IVLen = 16, .PaddingType = 1};
  HANDLE key;
  CHECK(SKF_GenRandom(device, secret, sizeof secret));
  CHECK(SKF_GenRandom(device, parameters.IV, parameters.IVLen));
  CHECK(SKF_SetSymmKey(device, secret, SGD_SM4_CBC, &key));

  BYTE buffer[64];
  ULONG length = sizeof buffer;
  CHECK(SKF_EncryptInit(key, parameters));
  CHECK(SKF_Encrypt(key, kMessage, sizeof kMessage, buffer, &length));
  Show("Encrypted it with SM4 to", buffer, length);

  CHECK(SKF_DecryptInit(key, parameters));
  /* Decryption works in place. The length serves twice: by value as the 16 bytes to decrypt, and
     by pointer as the room, which comes back as 14. */
  CHECK(SKF_Decrypt(key, buffer, length, buffer, &length));
  Require(IsMessage(buffer, length), "the message did not decrypt");
  printf("Decrypted it again\n");
  CHECK(SKF_CloseHandle(key));
}

static void KeepFile(HAPPLICATION app) {
  BYTE buffer[64];
  ULONG length = sizeof buffer;
  CHECK(SKF_DeleteFile(app, "demo.txt"));
  CHECK(SKF_CreateFile(app, "demo.txt", sizeof buffer, SECURE_USER_ACCOUNT, SECURE_USER_ACCOUNT));
  CHECK(SKF_WriteFile(app, "demo.txt", 0, kMessage, sizeof kMessage));
  CHECK(SKF_ReadFile(app, "demo.txt", 0, sizeof buffer, buffer, &length));
  Require(IsMessage(buffer, length), "the file is not what was written");
  /* Printing as a string relies on the zero byte, which was stored with the message and checked
     just above. */
  printf("Kept it in a private file and read back \"%s\"\n", (const char*)buffer);
  CHECK(SKF_DeleteFile(app, "demo.txt"));
}

int main(int argc, char** argv) {
  DEVHANDLE device = ConnectFirstToken();
  HAPPLICATION app;
  CHECK(SKF_OpenApplication(device, "Quorvane App", &app));
  CHECK(SKF_VerifyPIN(app, USER_TYPE, argc > 1 ? argv[1] : "123456", NULL));
  printf("Logged in\n");

  SignAndVerify(device, app);
  EncryptAndDecrypt(device);
  KeepFile(app);

  CHECK(SKF_CloseApplication(app));
  CHECK(SKF_DisConnectDev(device));
  printf("Done\n");
  return EXIT_SUCCESS;
}
