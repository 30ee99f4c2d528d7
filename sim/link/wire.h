// A tap on all that passes between the transports and the simulated devices of this process.
// With it a test reads the framing, or makes a device lie, fail or fall silent.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "sim/token/token_state.h"

namespace sim {

// What is about to happen, and the bytes that the tap is shown. "Out" is towards the device.
enum class Transfer {
  kInterfaceList,  // the multi-string of the paths in the class that was asked for
  kClassProperty,  // the path whose class is read
  kOpen,           // the path of a device or a pipe
  kScsiOut,        // the CDB and then the data
  kScsiIn,         // all the bytes that a fetch asked for
  kHidCaps,        // the input, output and feature lengths, 16 bits each, little-endian
  kHidOut,         // one report
  kHidIn,          // the reports of one read; with none, the read stays pending
  kPipeOut,        // a command, or the request for the list
  kPipeIn,         // a reply
  kPipeList,       // the multi-string of the service
  kReaderList,     // the multi-string of the readers
  kReaderCall,     // "begin", "end" or "reconnect"
  kReaderOut,      // a command
  kReaderIn,       // a reply
};

// May change `bytes`. Any result but 0 fails the call with that code. Three mean more:
//   ERROR_IO_PENDING on HID leaves the transfer pending until it is cancelled;
//   kScsiCheckCondition lets the request succeed with that SCSI status;
//   SCARD_W_RESET_CARD on kReaderOut lasts until the handle is reconnected.
using Tap = std::function<uint32_t(Transfer transfer, Buffer& bytes)>;

inline constexpr uint32_t kScsiCheckCondition = 0xE0000002;

// No other thread may be running when it is made or destroyed.
class ScopedTap {
 public:
  explicit ScopedTap(Tap tap);
  ~ScopedTap();
  ScopedTap(const ScopedTap&) = delete;
  ScopedTap& operator=(const ScopedTap&) = delete;

 private:
  Tap tap_;
  const Tap* previous_;
};

// For the devices: what the tap says, or 0 without one.
uint32_t PassWire(Transfer transfer, Buffer& bytes);
uint32_t PassWire(Transfer transfer, std::string_view text);

}  // namespace sim
