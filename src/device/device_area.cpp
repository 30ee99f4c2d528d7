#include "device/device_area.h"

#include "device/shared_memory.h"

namespace Zemba {
namespace {

constexpr size_t kCacheFillLimit = 65168;

// Making an area takes its maker a few system calls. A holder that takes longer is inside a command
// on a private block of its own, and the area is made without it.
constexpr uint32_t kMakingTimeoutMs = 5'000;

// What every device path starts with is left out of the area's name.
std::string_view AreaName(std::string_view device_name) {
  constexpr size_t kPrefixLength = 4;
  return device_name.substr(std::min(device_name.size(), kPrefixLength));
}

}  // namespace

bool CSharedMemory::FindDeviceMutex(std::string_view device_name) {
  return FindMutex(AreaName(device_name));
}

// The mutex of an area that exists is held over every command, for as long as a PIN entry or a key
// generation lasts, so only the making of an area is waited for. A maker that gets the mutex only
// after this wait still makes the area once: the name of the mapping decides who made it.
void CSharedMemory::AttachDevice(std::string_view device_name) {
  FindDeviceMutex(device_name);
  if (AttachExisting(AreaName(device_name), sizeof(DeviceSharedArea))) return;
  const ScopedLock lock(*this, kMakingTimeoutMs);
  if (Attach(AreaName(device_name), sizeof(DeviceSharedArea))) ResetDeviceHeader(true);
}

bool CSharedMemory::ResetDeviceHeader(bool fresh) {
  const CCriticalSectionLock lock(area_lock_);
  if (Data() == nullptr) return false;
  DeviceSharedArea& area = DeviceArea();
  const uint32_t owner = MakeOwnerStamp(GetCurrentProcessId());
  const bool shared = fresh ? View() != nullptr : area.opened_stamp != 0;
  const uint32_t opened = fresh ? owner : NextStamp(area.opened_stamp);
  const uint32_t content = fresh ? owner : NextStamp(area.content_stamp);
  const uint32_t security = fresh ? owner : NextStamp(area.security_stamp);

  std::ranges::fill(MutableBytesOf(area), 0);
  area.opened_stamp = shared ? opened : 0;
  area.content_stamp = content;
  area.security_stamp = security;
  // The token may have changed, or be another one, so what any process knew of its chains must go.
  // Zeros would bring back the stamps of the files that no process here has changed.
  std::ranges::fill(area.file_stamps, content);
  area.records_stamp = content;
  return true;
}

// Only the size of the information is changed under area_lock_. While the holder of the mutex reads
// the rest, the size is 0, so that the model is never read here as it is written in this process.
// Another process may yet reset the area meanwhile; the size is read again to see that.
std::optional<ModelNumber> CSharedMemory::RecordedModel() {
  const CCriticalSectionLock lock(area_lock_);
  if (Data() == nullptr) return std::nullopt;
  const TokenInfo& info = DeviceArea().info;
  if (Snapshot(info.size) == 0) return std::nullopt;
  ModelNumber model;
  for (size_t i = 0; i < model.size(); ++i) model[i] = Snapshot(info.features.model[i]);
  return Snapshot(info.size) != 0 ? std::optional(model) : std::nullopt;
}

void CSharedMemory::SetTokenInfoSize(uint32_t size) {
  const CCriticalSectionLock lock(area_lock_);
  DeviceArea().info.size = size;
}

// An image stands for the file only under the whole entry that it was stored with. Another computer
// may have rewritten the file at the same length, but not into the same blocks.
bool CSharedMemory::LoadCachedFile(uint32_t file_number, const FileEntry& entry, MutableBytes out) {
  if (entry.length == 0) return true;
  const DeviceSharedArea& area = DeviceArea();
  const FileCache& cache = area.cache;
  if (entry.IsPrivate() || cache.lengths.at(file_number - 1) != entry.length ||
      area.image_entries.at(file_number - 1) != entry) {
    return false;
  }

  ByteReader images(cache.images);
  if (!images.Take(Snapshot(cache.offsets.at(file_number - 1)))) return false;
  const std::optional<Bytes> image = images.Take(entry.length);
  return image && CopyBytes(out, *image);
}

bool CSharedMemory::HasImageUnderAnotherEntry(uint32_t file_number, const FileEntry& entry) const {
  const DeviceSharedArea& area = DeviceArea();
  const FileEntry stored = area.image_entries.at(file_number - 1);
  return Snapshot(area.cache.lengths.at(file_number - 1)) != 0 && !stored.IsFree() &&
         stored != entry;
}

void CSharedMemory::StoreCachedFile(uint32_t file_number, const FileEntry& entry, Bytes image) {
  DeviceSharedArea& area = DeviceArea();
  FileCache& cache = area.cache;
  cache.lengths.at(file_number - 1) = 0;
  cache.offsets.at(file_number - 1) = 0;
  area.image_entries.at(file_number - 1) = {};
  if (image.empty() || entry.IsPrivate()) return;

  size_t used = Snapshot(cache.used);
  if (used + image.size() > kCacheFillLimit) {
    std::ranges::fill(MutableBytesOf(cache), 0);
    std::ranges::fill(area.image_entries, FileEntry{});
    used = 0;
  }
  if (!CopyBytes(MutableBytes(cache.images).subspan(used), image)) return;
  // The length comes last: a process that dies before it leaves no image behind.
  cache.used = static_cast<uint16_t>(used + image.size());
  cache.offsets.at(file_number - 1) = static_cast<uint16_t>(used);
  area.image_entries.at(file_number - 1) = entry;
  std::atomic_signal_fence(std::memory_order_release);
  cache.lengths.at(file_number - 1) = static_cast<uint16_t>(image.size());
}

}  // namespace Zemba
