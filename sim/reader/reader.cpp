// A smart-card service with one reader for each token. Transactions keep nobody out.
#include <windows.h>

#include <winscard.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

#include "sim/link/device_names.h"
#include "sim/link/lasting.h"
#include "sim/link/wire.h"
#include "sim/reader/reader.h"

namespace sim {
namespace {

struct Card {
  SCARDCONTEXT context;
  Stay stay;
  bool was_reset = false;
};

struct Service {
  std::mutex mutex;
  std::set<SCARDCONTEXT> contexts;
  std::map<SCARDHANDLE, Card> cards;
  uintptr_t last_handle = 0;
};

SIM_LASTING Service service;

LONG Pass(Transfer transfer, auto&& bytes) { return static_cast<LONG>(PassWire(transfer, bytes)); }

// Stores the length of `bytes` also when they do not fit.
LONG Deliver(View bytes, void* to, DWORD* length) {
  const DWORD capacity = *length;
  *length = static_cast<DWORD>(bytes.size());
  if (bytes.size() > capacity) return SCARD_E_INSUFFICIENT_BUFFER;
  std::ranges::copy(bytes, static_cast<uint8_t*>(to));
  return SCARD_S_SUCCESS;
}

template <typename Action>
LONG WithCard(SCARDHANDLE handle, const Action& action) {
  const std::lock_guard lock(service.mutex);
  const auto entry = service.cards.find(handle);
  return entry != service.cards.end() ? action(entry->second) : SCARD_E_INVALID_HANDLE;
}

}  // namespace
}  // namespace sim

using namespace sim;

const SCARD_IO_REQUEST g_rgSCardT1Pci = {SCARD_PROTOCOL_T1, sizeof(SCARD_IO_REQUEST)};

LONG WINAPI SCardEstablishContext(DWORD, const void*, const void*, SCARDCONTEXT* context) {
  const std::lock_guard lock(service.mutex);
  *context = ++service.last_handle;
  service.contexts.insert(*context);
  return SCARD_S_SUCCESS;
}

LONG WINAPI SCardReleaseContext(SCARDCONTEXT context) {
  const std::lock_guard lock(service.mutex);
  std::erase_if(service.cards, [&](const auto& entry) { return entry.second.context == context; });
  return service.contexts.erase(context) != 0 ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE;
}

LONG WINAPI SCardListReadersA(SCARDCONTEXT context, const char*, char* readers, DWORD* length) {
  const std::lock_guard lock(service.mutex);
  if (!service.contexts.contains(context)) return SCARD_E_INVALID_HANDLE;
  Buffer list = NameList(CurrentLink().List(), Transport::kPcsc);
  if (const LONG rc = Pass(Transfer::kReaderList, list); rc != SCARD_S_SUCCESS) return rc;
  return list == Buffer{0} ? SCARD_E_NO_READERS_AVAILABLE : Deliver(list, readers, length);
}

LONG WINAPI SCardConnectA(SCARDCONTEXT context, const char* reader, DWORD, DWORD protocols,
                          SCARDHANDLE* handle, DWORD* protocol) {
  const std::lock_guard lock(service.mutex);
  if (!service.contexts.contains(context)) return SCARD_E_INVALID_HANDLE;
  const Bus bus = CurrentLink().List();
  const std::optional<Stay> stay = FindDevice(bus, reader);
  if (!stay || bus.transport != Transport::kPcsc) return SCARD_E_UNKNOWN_READER;
  if ((protocols & SCARD_PROTOCOL_T1) == 0) return SCARD_E_PROTO_MISMATCH;
  *handle = ++service.last_handle;
  *protocol = SCARD_PROTOCOL_T1;
  service.cards[*handle] = {context, *stay};
  return SCARD_S_SUCCESS;
}

LONG WINAPI SCardReconnect(SCARDHANDLE handle, DWORD, DWORD, DWORD, DWORD* protocol) {
  return WithCard(handle, [&](Card& card) -> LONG {
    if (const LONG rc = Pass(Transfer::kReaderCall, "reconnect"); rc != SCARD_S_SUCCESS) return rc;
    if (std::ranges::count(CurrentLink().List().stays, card.stay) == 0) return SCARD_W_REMOVED_CARD;
    card.was_reset = false;
    *protocol = SCARD_PROTOCOL_T1;
    return SCARD_S_SUCCESS;
  });
}

LONG WINAPI SCardDisconnect(SCARDHANDLE handle, DWORD) {
  const std::lock_guard lock(service.mutex);
  return service.cards.erase(handle) != 0 ? SCARD_S_SUCCESS : SCARD_E_INVALID_HANDLE;
}

LONG WINAPI SCardBeginTransaction(SCARDHANDLE handle) {
  return WithCard(handle, [](Card&) { return Pass(Transfer::kReaderCall, "begin"); });
}

LONG WINAPI SCardEndTransaction(SCARDHANDLE handle, DWORD) {
  return WithCard(handle, [](Card&) { return Pass(Transfer::kReaderCall, "end"); });
}

LONG WINAPI SCardTransmit(SCARDHANDLE handle, const SCARD_IO_REQUEST* send_protocol,
                          const BYTE* command, DWORD length, SCARD_IO_REQUEST*, BYTE* reply,
                          DWORD* reply_length) {
  return WithCard(handle, [&](Card& card) -> LONG {
    if (send_protocol->dwProtocol != SCARD_PROTOCOL_T1) return SCARD_E_PROTO_MISMATCH;
    Buffer sent(command, command + length);
    const LONG refusal = card.was_reset ? SCARD_W_RESET_CARD : Pass(Transfer::kReaderOut, sent);
    card.was_reset = refusal == SCARD_W_RESET_CARD;
    if (refusal != SCARD_S_SUCCESS) {
      *reply_length = 0;
      return refusal;
    }
    std::optional<Buffer> answer = CurrentLink().Transmit(card.stay, sent);
    if (!answer) return SCARD_W_REMOVED_CARD;
    if (const LONG rc = Pass(Transfer::kReaderIn, *answer); rc != SCARD_S_SUCCESS) return rc;
    return Deliver(*answer, reply, reply_length);
  });
}

void WINAPI SimCountOpenHandles(DWORD* contexts, DWORD* cards) {
  const std::lock_guard lock(service.mutex);
  *contexts = static_cast<DWORD>(service.contexts.size());
  *cards = static_cast<DWORD>(service.cards.size());
}
