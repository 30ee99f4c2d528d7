// What the handles stand for. Any number of threads may use a record at once.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "common/bytes.h"
#include "common/critical_section.h"
#include "crypto/soft_digest.h"
#include "skf/handles.h"
#include "skf/objects/attributes.h"
#include "zemba/skf.h"

namespace Zemba {

struct DeviceRecord {
  uint32_t id;
  std::string name;
};

class ApplicationRecord {
 public:
  ApplicationRecord(std::string_view name, std::shared_ptr<DeviceRecord> device)
      : name_(name), device_(std::move(device)) {}

  uint32_t DeviceId() const { return device_->id; }

  // Hosts go on using containers that they have closed, so such a handle lasts until Close().
  void RetireContainer(HANDLE container);
  void Close();

 private:
  const std::string name_;
  const std::shared_ptr<DeviceRecord> device_;
  CCriticalSection lock_;
  bool closed_ = false;
  std::set<HANDLE> retired_containers_;
};

// A container's key pair of one usage. The private half stays inside the token.
struct KeyPair {
  ULONG type = CONTAINER_TYPE_EMPTY;
  uint32_t number = 0;
  ByteVector public_value;
  ByteVector certificate;
  uint32_t content_stamp = 0;  // the token's, when `number` was last known to hold this key

  bool Exists() const { return type != CONTAINER_TYPE_EMPTY; }
};

class ContainerRecord {
 public:
  ContainerRecord(std::string_view name, std::shared_ptr<ApplicationRecord> application)
      : name_(name), application_(std::move(application)) {}

  const std::string& Name() const { return name_; }
  ApplicationRecord& Application() const { return *application_; }
  uint32_t DeviceId() const { return application_->DeviceId(); }

  KeyPair Key(KeyUsage usage);
  // Under the device's mutex.
  void SetKey(KeyUsage usage, KeyPair key);

  // The signature key, or the encryption key if that is all there is.
  KeyUsage MainUsage();

 private:
  const std::string name_;
  const std::shared_ptr<ApplicationRecord> application_;
  CCriticalSection lock_;
  KeyPair signature_;
  KeyPair encryption_;
};

constexpr KeyUsage UsageOf(BOOL signature) {
  return signature ? kUsageSignature : kUsageEncryption;
}

struct DigestRecord {
  uint32_t length = 0;
  CCriticalSection lock;
  UniqueDigest running;  // null once it is finished
};

}  // namespace Zemba
