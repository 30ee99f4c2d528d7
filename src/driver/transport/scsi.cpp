// Tokens that pose as a CD-ROM drive. One vendor command carries a command to the token, and a
// second one fetches the reply.
#include <windows.h>

#include <ntddscsi.h>
#include <shlwapi.h>
#include <winioctl.h>

#include <array>
#include <cstddef>
#include <string_view>

#include "common/os_version.h"
#include "common/secret.h"
#include "driver/transport/device_interfaces.h"
#include "driver/transport/name_list.h"
#include "driver/transport/operations.h"

namespace Zemba {
namespace {

constexpr GUID kCdRomInterface = {
    0x53F56308, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};

using Cdb = std::array<uint8_t, 6>;
constexpr Cdb kSendCommand = {0xF1};
constexpr Cdb kFetchReply = {0xF2};

constexpr UCHAR kTargetId = 1;
constexpr UCHAR kSenseLength = 24;
constexpr ULONG kTimeoutSeconds = 300;

// The reply area holds a big-endian length, then the reply: its data and its status word.
constexpr size_t kReplyAreaSize = 4096;
constexpr size_t kLengthSize = 2;
constexpr size_t kStatusSize = 2;

struct PassThroughBlock {
  SCSI_PASS_THROUGH_DIRECT request;
  ULONG filler;
  std::array<UCHAR, 32> sense;
};
static_assert(sizeof(void*) != 4 ||
              (sizeof(PassThroughBlock) == 80 && offsetof(PassThroughBlock, sense) == 48));

uint32_t PassThrough(HANDLE drive, const Cdb& cdb, UCHAR direction, MutableBytes data) {
  PassThroughBlock block{};
  block.request.Length = sizeof block.request;
  block.request.TargetId = kTargetId;
  block.request.CdbLength = sizeof cdb;
  block.request.SenseInfoLength = kSenseLength;
  block.request.DataIn = direction;
  block.request.DataTransferLength = Size32(data);
  block.request.TimeOutValue = kTimeoutSeconds;
  block.request.DataBuffer = data.data();
  block.request.SenseInfoOffset = offsetof(PassThroughBlock, sense);
  CopyBytes(block.request.Cdb, cdb);

  DWORD returned = 0;
  const bool done = DeviceIoControl(drive, IOCTL_SCSI_PASS_THROUGH_DIRECT, &block, sizeof block,
                                    &block, sizeof block, &returned, nullptr);
  return done && block.request.ScsiStatus == 0 ? kOk : kErrNotTransacted;
}

uint32_t ScsiPassThroughOut(HANDLE drive, const Cdb& cdb, Bytes data) {
  // The request has one pointer for both directions. In this one it is only read through.
  return PassThrough(drive, cdb, SCSI_IOCTL_DATA_OUT,
                     {const_cast<uint8_t*>(data.data()), data.size()});
}

uint32_t ScsiPassThroughIn(HANDLE drive, const Cdb& cdb, MutableBytes data) {
  return PassThrough(drive, cdb, SCSI_IOCTL_DATA_IN, data);
}

// A guess from the command's length field. One that is too low costs a second fetch.
size_t ExpectedDataLength(Bytes command) {
  constexpr size_t kLengthField = 4;
  constexpr size_t kExtendedAllowance = 16;
  if (command.size() >= kLengthField + 3 && command[kLengthField] == 0) {
    return LoadBe16(&command[kLengthField + 1]) + kExtendedAllowance;
  }
  return command.size() == kLengthField + 1 ? command[kLengthField] : 0;
}

bool ScsiMatchDevicePath(const char* path) {
  return StrStrIA(path, "&ven_quorvane") != nullptr && StrStrIA(path, "&rev_1.") != nullptr;
}

// Each number is compared on its own, so 6.0 and 10.0 do without.
ClassProperty ClassPropertyOfThisSystem() {
  const COSVersion version = COSVersion::Current();
  const bool required = version.is_nt && version.major >= 5 && version.minor >= 1;
  return required ? ClassProperty::kRequired : ClassProperty::kIgnored;
}

uint32_t ScsiEnumerate(char* names, uint32_t size) {
  return WriteNameList(
      {names, size},
      FindDeviceInterfaces(kCdRomInterface, ClassPropertyOfThisSystem(), ScsiMatchDevicePath));
}

uint32_t ScsiProbe(const char* name) {
  constexpr std::string_view kDriveForm = R"(\\.\A:)";
  constexpr size_t kLetter = kDriveForm.find('A');
  if (name == nullptr) return kErrDeviceAbsent;
  if (std::string_view(name).size() != kDriveForm.size()) return ProbeDeviceFile(name);
  const uint32_t drive = static_cast<uint32_t>(name[kLetter] - 'A') % 32;
  return (GetLogicalDrives() >> drive & 1) != 0 ? kOk : kErrDeviceAbsent;
}

uint32_t ScsiOpen(const char* name, TokenDeviceContext* ctx) {
  return OpenDeviceFile(name, 0, ctx);
}

uint32_t ScsiClose(TokenDeviceContext* ctx) { return CloseDeviceFile(ctx); }

uint32_t ScsiTransmit(const uint8_t* command, uint32_t length, uint8_t* reply,
                      uint32_t* reply_length, TokenDeviceContext* ctx) {
  const Bytes apdu(command, length);
  if (const uint32_t rc = ScsiPassThroughOut(ctx->handle, kSendCommand, apdu); rc != kOk) return rc;

  // The adapter transfers straight into the area, and may need it aligned.
  alignas(16) SecretArray<kReplyAreaSize> area;
  const MutableBytes guess =
      AtMost(MutableBytes(area), kLengthSize + ExpectedDataLength(apdu) + kStatusSize);
  if (const uint32_t rc = ScsiPassThroughIn(ctx->handle, kFetchReply, guess); rc != kOk) return rc;

  const uint32_t announced = LoadBe16(area.data());
  if (kLengthSize + announced > area.size() || announced > *reply_length) return kErrNotTransacted;
  const MutableBytes whole = MutableBytes(area).first(kLengthSize + announced);
  if (whole.size() > guess.size()) {
    const uint32_t rc = ScsiPassThroughIn(ctx->handle, kFetchReply, whole);
    if (rc != kOk || LoadBe16(area.data()) != announced) return kErrNotTransacted;
  }
  CopyBytes({reply, *reply_length}, whole.subspan(kLengthSize));
  *reply_length = announced;
  return kOk;
}

uint32_t ScsiReset(uint32_t flags, uint8_t* reply, uint32_t* reply_length,
                   TokenDeviceContext* ctx) {
  return ResetDeviceFile(ScsiTransmit, flags, reply, reply_length, ctx);
}

}  // namespace

const TransportOps ScsiTransport = {ScsiEnumerate, ScsiProbe, ScsiOpen,
                                    ScsiReset,     ScsiClose, ScsiTransmit};

}  // namespace Zemba
