// Another local user, who scribbles over the memory that the processes share.

#include "device/device_manager.h"
#include "device/process_table.h"
#include "fuzz/rig.h"

namespace {

using namespace Zemba;

void UseProcessTable(fuzz::Input& input) {
  CSharedMemory& table = ProcessTable();
  // Held until the function returns, so the scribbling and every call on the table happen under
  // one lock.
  const CAppInfoLock lock(table, INFINITE);
  const MutableBytes bytes = MutableBytesOf(table.AppInfo());
  std::ranges::fill(bytes, input.PickValueInArray<uint8_t>({0x00, 0x01, 0xFF}));
  // The first two patches are confined to the front of the table, up to `reserved1` and then
  // through the second device entry; the third may land anywhere.
  fuzz::Patch(input, bytes.first(offsetof(AppInfoTable, reserved1)));
  fuzz::Patch(input, bytes.first(offsetof(AppInfoTable, devices) + 2 * sizeof(AppInfoDevice)));
  fuzz::Patch(input, bytes);

  // The added device and the posted event share this name, while the removal draws its own and so
  // may match no entry.
  const std::string name = input.ConsumeRandomLengthString(300);
  table.RegisterProcess();
  table.AddDevice(name, 7, nullptr);
  table.RemoveDevice(input.ConsumeRandomLengthString(300), nullptr, nullptr);
  table.PostDeviceEvent(kEventDeviceArrived, name, 0);
  while (const AppInfoEvent* event = table.NextEvent()) table.AppendHandledEvent(*event);
  while (table.NextHandledEvent() != nullptr) continue;
  table.UnregisterProcess();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  if (input.ConsumeBool()) {
    UseProcessTable(input);
    return 0;
  }

  fuzz::Rig& rig = fuzz::Rig::Get();
  rig.Plug(rig.furnished);
  // Comes before the listing, since private files are not seen without a login.
  rig.LogIn();
  ULONG size_of_list = 0;
  SKF_EnumFiles(rig.app, nullptr, &size_of_list);  // fills the file cache
  DeviceSharedArea& area = DeviceManager().Head()->Area();
  const MutableBytes cache = MutableBytesOf(area.cache);
  const MutableBytes targets[] = {MutableBytesOf(area).first(16), MutableBytesOf(area.info),
                                  cache.first(offsetof(FileCache, images)), cache.first(4096)};
  for (int call = 0; call < 3; ++call) {
    // The count is drawn once per round and may be 0; patches from earlier rounds stay in place.
    for (int patches = input.ConsumeIntegralInRange(0, 7); patches > 0; --patches) {
      fuzz::Patch(input, input.PickValueInArray(targets));
    }
    // Changes the stamp before the calls, even in a round without patches.
    ++area.content_stamp;
    rig.Exercise(input);
  }
  return 0;
}
