// The smart-card service. sim/reader provides it.
#pragma once

#include <windows.h>

using SCARDCONTEXT = uintptr_t;
using SCARDHANDLE = uintptr_t;

inline constexpr LONG SCARD_S_SUCCESS = 0;
// The top bit marks an error, so these codes are negative as a LONG: 0x80100003 becomes
// -2146435069. The cast gives them the type of the results they are compared with.
inline constexpr LONG SCARD_E_INVALID_HANDLE = static_cast<LONG>(0x80100003);
inline constexpr LONG SCARD_E_INSUFFICIENT_BUFFER = static_cast<LONG>(0x80100008);
inline constexpr LONG SCARD_E_UNKNOWN_READER = static_cast<LONG>(0x80100009);
inline constexpr LONG SCARD_E_PROTO_MISMATCH = static_cast<LONG>(0x8010000F);
inline constexpr LONG SCARD_E_NO_READERS_AVAILABLE = static_cast<LONG>(0x8010002E);
// The card is still there but has lost its state, such as a selected application. The handle is of
// use again after SCardReconnect.
inline constexpr LONG SCARD_W_RESET_CARD = static_cast<LONG>(0x80100068);
inline constexpr LONG SCARD_W_REMOVED_CARD = static_cast<LONG>(0x80100069);

inline constexpr DWORD SCARD_SCOPE_USER = 0;
inline constexpr DWORD SCARD_SHARE_SHARED = 2;
inline constexpr DWORD SCARD_PROTOCOL_T1 = 2;
inline constexpr DWORD SCARD_LEAVE_CARD = 0;

struct SCARD_IO_REQUEST {
  DWORD dwProtocol;
  DWORD cbPciLength;
};

extern const SCARD_IO_REQUEST g_rgSCardT1Pci;
inline constexpr const SCARD_IO_REQUEST* SCARD_PCI_T1 = &g_rgSCardT1Pci;

LONG SCardEstablishContext(DWORD scope, const void* reserved1, const void* reserved2,
                           SCARDCONTEXT* context);
LONG SCardReleaseContext(SCARDCONTEXT context);
// The names follow one another, each with its null, and one more null ends the list: "A" and "B"
// take 5 characters. On entry length is the room, on return the length of the list.
LONG SCardListReadersA(SCARDCONTEXT context, const char* groups, char* readers, DWORD* length);
LONG SCardConnectA(SCARDCONTEXT context, const char* reader, DWORD sharing, DWORD protocols,
                   SCARDHANDLE* handle, DWORD* protocol);
LONG SCardReconnect(SCARDHANDLE handle, DWORD sharing, DWORD protocols, DWORD disposition,
                    DWORD* protocol);
LONG SCardDisconnect(SCARDHANDLE handle, DWORD disposition);
LONG SCardBeginTransaction(SCARDHANDLE handle);
LONG SCardEndTransaction(SCARDHANDLE handle, DWORD disposition);
// On entry reply_length is the room in reply, on return the bytes received, so it must be set
// again for each command.
LONG SCardTransmit(SCARDHANDLE handle, const SCARD_IO_REQUEST* send_protocol, const BYTE* command,
                   DWORD length, SCARD_IO_REQUEST* receive_protocol, BYTE* reply,
                   DWORD* reply_length);
