// The table of each transport, and what several of them do alike.
#pragma once

#include "driver/transport/transport.h"

namespace Zemba {

extern const TransportOps HidTransport;
extern const TransportOps ScsiTransport;
extern const TransportOps PipeTransport;
extern const TransportOps PcscTransport;

using TransmitOperation = decltype(TransportOps::Transmit);

// Sends `command`, and stores its reply where Reset was asked to.
uint32_t QueryStatus(TransmitOperation transmit, Bytes command, uint8_t* reply,
                     uint32_t* reply_length, TokenDeviceContext* ctx);

// Probe, Open, Reset and Close for the transports whose handle is a file handle.
uint32_t ProbeDeviceFile(const char* path);
uint32_t OpenDeviceFile(const char* path, DWORD file_flags, TokenDeviceContext* ctx);
uint32_t ResetDeviceFile(TransmitOperation transmit, uint32_t flags, uint8_t* reply,
                         uint32_t* reply_length, TokenDeviceContext* ctx);
uint32_t CloseDeviceFile(TokenDeviceContext* ctx);

}  // namespace Zemba
