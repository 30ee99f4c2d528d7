// Which transports are searched for tokens, and in which order.
#include <windows.h>

#include <mbstring.h>
#include <shlobj.h>

#include <array>
#include <atomic>

#include "common/lazy.h"
#include "driver/transport/name_list.h"
#include "driver/transport/operations.h"
#include "driver/transport/registry_key.h"

namespace Zemba {
namespace {

constexpr char kWinlogonKey[] = R"(SOFTWARE\Microsoft\Windows NT\CurrentVersion\Winlogon)";
constexpr char kAllocateCdRoms[] = "allocatecdroms";
constexpr char kNotAllocated[] = "0";

constexpr uint32_t kTransportListSize = 4096;

std::atomic<const TransportOps*> drive_transport = &ScsiTransport;

std::array<const TransportOps*, 3> TransportList() {
  return {&HidTransport, drive_transport, &PcscTransport};
}

Lazy<bool> is_admin;

bool IsProcessAdmin() {
  return *is_admin.Get([] { return std::make_shared<bool>(IsUserAnAdmin()); });
}

int MbsCompareNoCase(const char* a, const char* b) {
  return _mbsicmp(reinterpret_cast<const unsigned char*>(a),
                  reinterpret_cast<const unsigned char*>(b));
}

// An ordinary user may send commands to a CD-ROM drive only where the drives are allocated to
// whoever is logged on. Elsewhere the device service does it on their behalf.
bool MayPassThrough() {
  if (IsProcessAdmin()) return true;
  CRegistryKey winlogon;
  winlogon.Open(HKEY_LOCAL_MACHINE, kWinlogonKey, KEY_QUERY_VALUE);
  std::string setting;
  winlogon.ReadString(kAllocateCdRoms, kNotAllocated, &setting);
  return MbsCompareNoCase(setting.c_str(), kNotAllocated) != 0;
}

}  // namespace

uint32_t EnumerateAllTransports(char* names, uint32_t size) {
  drive_transport = MayPassThrough() ? &ScsiTransport : &PipeTransport;
  std::span<char> rest(names, size);
  for (const TransportOps* transport : TransportList()) {
    transport->Enumerate(rest.data(), static_cast<uint32_t>(rest.size()));
    rest = rest.subspan(MultiStringLength(rest));
  }
  return kOk;
}

uint32_t OpenDeviceByName(TokenDeviceContext* ctx, const char* name) {
  for (const TransportOps* transport : TransportList()) {
    std::array<char, kTransportListSize> names{};
    transport->Enumerate(names.data(), kTransportListSize);
    if (FindInMultiString(names, name) < 0) continue;
    ctx->transport = transport;
    return transport->Open(name, ctx);
  }
  return kErrDeviceAbsent;
}

}  // namespace Zemba
