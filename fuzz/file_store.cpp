// A token whose file store is damaged, with the objects and the certificates in it.

#include "fuzz/rig.h"
#include "skf/objects/object_id.h"
#include "skf/objects/object_repair.h"
#include "skf/objects/object_search.h"

namespace {

// The parsers on their own, where the fuzzer is a thousand times faster.
void ParseObjects(Zemba::Bytes bytes) {
  using namespace Zemba;
  constexpr uint32_t kSlot = 99;
  Cache_AddCertificateFields(bytes);
  Cache_LoadObjects(kSlot, bytes);
  AddMissingNameLists(kSlot);
  RepairPrivateKeys(kSlot);
  for (const uint32_t object : Cache_ListObjects(kSlot)) {
    uint32_t length = 0;
    Cache_ComputeObjectId(Cache_ReadNumber(object, CKA_CLASS), object);
    Cache_SerialiseObject(object, {}, &length);
  }
  Cache_DestroyByFlags(kSlot, ~0U);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  if (input.ConsumeBool()) {
    ParseObjects(input.ConsumeRemainingBytes<uint8_t>());
    return 0;
  }

  // Each file as far as it is in use.
  constexpr std::pair<uint16_t, size_t> kFiles[] = {{0xA312, 112}, {0xA313, 2048}, {0xA314, 4608}};
  fuzz::Rig& rig = fuzz::Rig::Get();
  sim::TokenState state = rig.furnished;
  for (int patches = input.ConsumeIntegralInRange(0, 15); patches > 0; --patches) {
    const auto [file, used] = input.PickValueInArray(kFiles);
    fuzz::Patch(input, std::span(state.files[file]).first(used));
  }
  rig.Plug(state);
  rig.LogIn();
  for (int call = 0; call < 3; ++call) rig.Exercise(input);
  return 0;
}
