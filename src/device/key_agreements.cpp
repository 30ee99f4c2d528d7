#include "device/key_agreements.h"

#include "common/bytes.h"
#include "common/results.h"

namespace Zemba {
namespace {

// No earlier agreement under this area gave it, whichever process made that one.
uint32_t NewAgreementStamp(uint32_t latest) {
  return latest == 0 ? MakeOwnerStamp(GetCurrentProcessId()) : NextStamp(latest);
}

// Only what this process knew under the content stamp that still stands can tell a change
// elsewhere; a change here moves the stamp, and every process then reads the directory again
// anyway. A reading that fails tells nothing, and the command goes on to meet the token as it is.
bool HasDirectoryChanged(CTokenDevice& device) {
  const KnownDirectory& known = device.known_directory;
  if (known.start.empty() || known.content_stamp != device.Area().content_stamp) return false;
  ByteVector seen(known.start.size());
  if (device.driver->ReadBinary(&device.context, kCurrentFile, 0, Size32(seen), seen.data()) !=
      kOk) {
    return false;
  }
  return !Equal(seen, known.start);
}

}  // namespace

void RecordAgreement(CTokenDevice& device) {
  if (device.context.agreements == device.agreements_recorded) return;
  device.agreements_recorded = device.context.agreements;
  const bool dropped_by_itself =
      device.agreement_stamp != 0 && device.Area().agreement_stamp == device.agreement_stamp;
  // The logins went with the power, and every process must read the files anew.
  if (dropped_by_itself && HasDirectoryChanged(device)) device.TakeForAnotherToken();
  DeviceSharedArea& area = device.Area();
  area.agreement_stamp = device.agreement_stamp = NewAgreementStamp(area.agreement_stamp);
}

}  // namespace Zemba
