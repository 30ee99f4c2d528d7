// Tokens that the smart-card service presents as readers. Its results are passed on as they are.
#include <windows.h>

#include <winscard.h>

#include <array>
#include <string_view>

#include "common/text.h"
#include "driver/transport/name_list.h"
#include "driver/transport/operations.h"

namespace Zemba {
namespace {

constexpr std::string_view kReaderPrefix = "Quorvane";
constexpr DWORD kReaderListSize = 4096;
constexpr std::array<uint8_t, 1> kStatusCommand = {0xFF};

SCARDHANDLE Card(const TokenDeviceContext* ctx) {
  return reinterpret_cast<SCARDHANDLE>(ctx->handle);
}

LONG Establish(uintptr_t* context) {
  SCARDCONTEXT established = 0;
  const LONG rc = SCardEstablishContext(SCARD_SCOPE_USER, nullptr, nullptr, &established);
  if (rc == SCARD_S_SUCCESS) *context = established;
  return rc;
}

LONG Reconnect(SCARDHANDLE card) {
  DWORD protocol = 0;
  return SCardReconnect(card, SCARD_SHARE_SHARED, SCARD_PROTOCOL_T1, SCARD_LEAVE_CARD, &protocol);
}

LONG ListReaders(std::vector<std::string>* readers) {
  uintptr_t context = 0;
  if (const LONG rc = Establish(&context); rc != SCARD_S_SUCCESS) return rc;
  std::array<char, kReaderListSize> list{};
  DWORD length = kReaderListSize;
  const LONG rc = SCardListReadersA(context, nullptr, list.data(), &length);
  SCardReleaseContext(context);
  if (rc == SCARD_S_SUCCESS) *readers = SplitMultiString(AtMost<char>(list, length));
  return rc;
}

uint32_t PcscEnumerate(char* names, uint32_t size) {
  std::vector<std::string> readers;
  const LONG rc = ListReaders(&readers);
  std::erase_if(readers, [](const std::string& name) { return !name.starts_with(kReaderPrefix); });
  WriteNameList({names, size}, readers);
  return rc;
}

uint32_t PcscProbe(const char*) { return kOk; }

uint32_t PcscConnect(const char* reader, TokenDeviceContext* ctx) {
  ctx->handle = nullptr;
  if (ctx->smart_card_context == 0) {
    if (const LONG rc = Establish(&ctx->smart_card_context); rc != SCARD_S_SUCCESS) return rc;
  }
  SCARDHANDLE card = 0;
  DWORD protocol = 0;
  const LONG rc = SCardConnectA(ctx->smart_card_context, reader, SCARD_SHARE_SHARED,
                                SCARD_PROTOCOL_T1, &card, &protocol);
  if (rc == SCARD_S_SUCCESS) ctx->handle = reinterpret_cast<HANDLE>(card);
  return rc;
}

uint32_t PcscDisconnect(TokenDeviceContext* ctx) {
  if (ctx->handle != nullptr) SCardDisconnect(Card(ctx), SCARD_LEAVE_CARD);
  if (ctx->smart_card_context != 0) SCardReleaseContext(ctx->smart_card_context);
  ctx->handle = nullptr;
  ctx->smart_card_context = 0;
  return kOk;
}

uint32_t PcscTransmit(const uint8_t* command, uint32_t length, uint8_t* reply,
                      uint32_t* reply_length, TokenDeviceContext* ctx) {
  const SCARDHANDLE card = Card(ctx);
  const uint32_t capacity = *reply_length;
  const auto transmit = [&] {
    DWORD received = capacity;
    const LONG rc = SCardTransmit(card, SCARD_PCI_T1, command, length, nullptr, reply, &received);
    *reply_length = received;
    return rc;
  };

  SCardBeginTransaction(card);
  LONG rc = transmit();
  if (rc == SCARD_W_RESET_CARD) {
    Reconnect(card);
    rc = transmit();
  }
  SCardEndTransaction(card, SCARD_LEAVE_CARD);
  return rc == SCARD_S_SUCCESS && *reply_length > capacity ? kErrNotTransacted : rc;
}

uint32_t PcscReset(uint32_t flags, uint8_t* reply, uint32_t* reply_length,
                   TokenDeviceContext* ctx) {
  if (flags & kResetReconnect) return Reconnect(Card(ctx));
  return QueryStatus(PcscTransmit, kStatusCommand, reply, reply_length, ctx);
}

}  // namespace

const TransportOps PcscTransport = {PcscEnumerate, PcscProbe,      PcscConnect,
                                    PcscReset,     PcscDisconnect, PcscTransmit};

}  // namespace Zemba
