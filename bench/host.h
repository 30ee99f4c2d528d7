// One process that is logged in to the token of zemba-sim. Whatever fails throws.
#pragma once

#include <stdexcept>

#include "tests/skf/party.h"

namespace bench {

inline void Require(ULONG result) {
  if (result != SAR_OK) throw std::runtime_error("an export has failed; is this under zemba-sim?");
}

struct Host {
  Host() {
    char names[100];
    ULONG size = sizeof names;
    // The names come as strings that each end in a zero byte, with an empty one last. Passed on as
    // a plain string, the list stands for its first name.
    Require(SKF_EnumDev(TRUE, names, &size));
    Require(SKF_ConnectDev(names, &device));
    Require(SKF_OpenApplication(device, "", &app));
    Require(SKF_VerifyPIN(app, USER_TYPE, "123456", nullptr));
  }

  HCONTAINER NewKey(const char* name, ULONG bits) const {
    HCONTAINER container = nullptr;
    Require(SKF_CreateContainer(app, name, &container));
    Require(test::GenerateKey(container, bits));
    return container;
  }

  HANDLE NewSm4Cipher(ULONG algorithm) const {
    HANDLE key = nullptr;
    Require(SKF_SetSymmKey(device, test::Pattern(16).data(), algorithm, &key));
    // The empty parameters ask for no padding, so data must come in whole blocks of 16 bytes.
    Require(SKF_EncryptInit(key, {}));
    return key;
  }

  HANDLE NewSm3Digest() const {
    // Only the bit length is set; both coordinates stay zero.
    const ECCPUBLICKEYBLOB signer = {256};
    HANDLE digest = nullptr;
    Require(SKF_DigestInit(device, SGD_SM3, &signer, test::Pattern(16).data(), 16, &digest));
    return digest;
  }

  DEVHANDLE device = nullptr;
  HAPPLICATION app = nullptr;
};

}  // namespace bench
