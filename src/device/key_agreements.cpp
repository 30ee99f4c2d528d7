#include "device/key_agreements.h"

#include "common/bytes.h"
#include "common/results.h"

namespace Zemba {
namespace {

// No earlier agreement under this area gave it, whichever process made that one.
uint32_t NewAgreementStamp(uint32_t latest) {
  return latest == 0 ? MakeOwnerStamp(GetCurrentProcessId()) : NextStamp(latest);
}

// Only what the area records under the content stamp that still stands can tell a change
// elsewhere; a change here moves the stamp, and every process then reads the directory again
// anyway. A reading that fails tells nothing, and the command goes on to meet the token as it is.
bool HasDirectoryChanged(CTokenDevice& device) {
  const std::optional<ByteVector> known = device.RecordedDirectory();
  if (!known || known->empty()) return false;
  ByteVector seen(known->size());
  if (device.driver->ReadBinary(&device.context, kCurrentFile, 0, Size32(seen), seen.data()) !=
      kOk) {
    return false;
  }
  return !Equal(seen, *known);
}

}  // namespace

void RecordAgreement(CTokenDevice& device) {
  if (device.context.agreements == device.agreements_recorded) return;
  device.agreements_recorded = device.context.agreements;
  DeviceSharedArea& area = device.Area();
  const bool dropped_by_itself =
      device.agreement_stamp != 0 && area.agreement_stamp == device.agreement_stamp;
  // Nothing breaks a pipe's handle while the token is away, nor one that the last call closed, and
  // the process that agreed a key before this one may have done so after a replug, or lost its key
  // to one.
  const bool sight_lost =
      (device.context.flags & kContextOpenPerOperation) != 0 || device.closed_until_next_call;
  const bool handed_over = !dropped_by_itself && sight_lost;
  // The logins went with the power, and every process must read the files anew.
  if ((dropped_by_itself || handed_over) && HasDirectoryChanged(device)) {
    device.TakeForAnotherToken();
  }
  area.agreement_stamp = device.agreement_stamp = NewAgreementStamp(area.agreement_stamp);
}

}  // namespace Zemba
