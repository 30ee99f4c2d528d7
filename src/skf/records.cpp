/*
 * Keeps the state behind application and container handles under a lock in each record, and erases
 * retired container handles together when their application closes.
 */
#include "skf/records.h"

namespace Zemba {

void ApplicationRecord::RetireContainer(HANDLE container) {
  const CCriticalSectionLock lock(lock_);
  retired_containers_.insert(container);
  // A container retired after Close() would otherwise keep its handle. Close() takes lock_ again
  // on this thread, so the lock has to be re-entrant.
  if (closed_) Close();
}

void ApplicationRecord::Close() {
  const CCriticalSectionLock lock(lock_);
  closed_ = true;
  // The set is emptied before the first handle goes, so a second Close() finds nothing to erase
  // again.
  for (HANDLE container : std::exchange(retired_containers_, {})) EraseHandle(container);
}

KeyPair ContainerRecord::Key(KeyUsage usage) {
  const CCriticalSectionLock lock(lock_);
  return usage == kUsageSignature ? signature_ : encryption_;
}

void ContainerRecord::SetKey(KeyUsage usage, KeyPair key) {
  const CCriticalSectionLock lock(lock_);
  (usage == kUsageSignature ? signature_ : encryption_) = std::move(key);
}

KeyUsage ContainerRecord::MainUsage() {
  const CCriticalSectionLock lock(lock_);
  // With no key at all this says encryption, so callers still have to check that the key exists.
  return UsageOf(signature_.Exists());
}

}  // namespace Zemba
