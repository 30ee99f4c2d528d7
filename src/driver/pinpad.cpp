#include "driver/pinpad.h"

#include <windows.h>

#include "driver/apdu_exchange.h"
#include "driver/pinpad_module.h"

namespace Zemba {
namespace {

constexpr char kModuleName[] = "ZembaPinpad_DOVR.dll";
constexpr uint32_t kIndicatorMode = 2;
constexpr uint32_t kKeyEntryMode = 999;

constexpr uint8_t kNoKeyIndex = 0xFF;

// The module's events. Codes 3 to 5 occur during an entry and mean nothing to the token.
constexpr uint8_t kEventPoll = 1;
constexpr uint8_t kEventKey = 2;  // its index is byte 3
constexpr uint8_t kEventFirstIdle = 3;
constexpr uint8_t kEventLastIdle = 5;
constexpr uint8_t kEventChoice = 7;  // in bytes 1 and 2
constexpr uint8_t kEventRedraw = 0x81;

constexpr int32_t kSwConfirmed = 0x900A;
constexpr int32_t kSwCancelled = 0x900C;
constexpr int32_t kSwTimedOut = 0x900F;
constexpr int32_t kSwEntryFinished = 0x90F0;
constexpr int32_t kSwEntryCancelled = 0x90F1;

// The steps of an entry.
constexpr uint8_t kEntryKey = 0;
constexpr uint8_t kEntryBegin = 1;
constexpr uint8_t kEntryEnd = 3;

constexpr auto EntryCommand(uint8_t step, uint8_t value) {
  return ByteString(0x00, 0x22, step, 0x00, 0x01, value);
}

constexpr auto ChoiceCommand(uint8_t first, uint8_t second) {
  return ByteString(0xEB, 0x1E, 0x01, 0xE4, 0x04, 0x00, first, second, 0x00);
}

constexpr auto kPoll = ByteString(0xFD, 0x00, 0x00, 0x00, 0x00);
constexpr auto kRedraw = ByteString(0xFD, 0x00, 0x00, 0xDA, 0x00);
constexpr auto kEndWait = ByteString(0xFD, 0x09, 0x1B, 0x00, 0x00);

int32_t Send(void* context, Bytes command) {
  return CApduExchange(static_cast<TokenDeviceContext*>(context)).Send(command);
}

uint32_t WINAPI PinpadEnterPinCallback(void* context, const uint8_t* event, uint32_t /*length*/) {
  uint8_t& index = static_cast<TokenDeviceContext*>(context)->pinpad_key_index;
  if (event[0] >= kEventFirstIdle && event[0] <= kEventLastIdle) return kPinpadGoOn;
  if (event[0] != kEventPoll && event[0] != kEventKey) return kErrFailed;
  if (event[0] == kEventPoll && index == kNoKeyIndex) return kPinpadGoOn;
  if (event[0] == kEventKey) index = event[3];

  switch (Send(context, EntryCommand(kEntryKey, index))) {
    case kSwEntryFinished:
      return kOk;
    case kSwEntryCancelled:
      return kPinpadCancelled;
    case kNoStatus:
      return kErrFailed;
    default:
      return kPinpadGoOn;
  }
}

uint32_t Progress(int32_t status) {
  if (status == kSwConfirmed) return kOk;
  return status == kSwPinpadWaiting ? kPinpadGoOn : kErrFailed;
}

uint32_t WINAPI PinpadWaitCallback(void* context, const uint8_t* event, uint32_t /*length*/) {
  return event[0] == kEventPoll ? Progress(Send(context, kPoll)) : kPinpadGoOn;
}

uint32_t WINAPI PinpadConfirmCallback(void* context, const uint8_t* event, uint32_t /*length*/) {
  if (event[0] == kEventRedraw) Send(context, kRedraw);
  if (event[0] != kEventPoll && event[0] != kEventChoice) return kPinpadGoOn;

  const int32_t status = event[0] == kEventPoll ? Send(context, kPoll)
                                                : Send(context, ChoiceCommand(event[1], event[2]));
  switch (status) {
    case kSwCancelled:
      return kPinpadCancelled;
    case kSwTimedOut:
      return kPinpadTimedOut;
    case kSwPinpadRefused:
      return kPinpadRefused;
    default:
      return Progress(status);
  }
}

uint32_t FlowError(uint32_t outcome) {
  if (outcome == kPinpadCancelled) return kErrPinpadCancelled;
  if ((outcome & 0xFFFF0000) != kPinpadCardStatus) return kErrFailed;
  return CardError(static_cast<uint16_t>(outcome));
}

// Tells the token that a wait which did not succeed is over.
uint32_t GiveUp(TokenDeviceContext* ctx, uint32_t outcome) {
  Send(ctx, kEndWait);
  return outcome == kPinpadTimedOut ? kErrPinpadTimeout : FlowError(outcome);
}

struct Dialogue {
  uint32_t options;
  uint32_t kind;
  std::array<uint8_t, 2> style;
  const uint8_t* data_to_show;
};

uint32_t Show(CPinpadModule& module, const Dialogue& dialogue, TokenDeviceContext* ctx,
              PinpadCallback* callback) {
  PinpadParams& params = module.Params();
  params.options = dialogue.options;
  params.interval = 50;
  params.kind = dialogue.kind;
  CopyBytes(params.style, dialogue.style);
  params.data_to_show = reinterpret_cast<uintptr_t>(dialogue.data_to_show);
  return module.RunKeyEntry(ctx, callback, kKeyEntryMode, 0);
}

uint32_t Wait(TokenDeviceContext* ctx, const Dialogue& dialogue) {
  CPinpadModule module(kModuleName);
  const uint32_t outcome = Show(module, dialogue, ctx, PinpadWaitCallback);
  return outcome == kOk ? kOk : GiveUp(ctx, outcome);
}

void DispatchPendingMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

}  // namespace

uint32_t PinpadEnterPin(TokenDeviceContext* ctx, uint8_t mode) {
  CApduExchange card(ctx);
  if (const uint32_t rc = card.Run(EntryCommand(kEntryBegin, mode)); rc != kOk) return rc;

  CPinpadModule module(kModuleName);
  module.Params().interval = 10;
  ctx->pinpad_key_index = kNoKeyIndex;
  const uint32_t outcome = module.RunIndicator(ctx, PinpadEnterPinCallback, kIndicatorMode, 0);
  if (outcome == kOk) return kOk;
  card.Send(EntryCommand(kEntryEnd, 0));
  return FlowError(outcome);
}

uint32_t PinpadConfirm(TokenDeviceContext* ctx, const uint8_t* data_to_show) {
  CPinpadModule module(kModuleName);
  const Dialogue dialogue = {.kind = 512, .style = {6, 15}, .data_to_show = data_to_show};
  const uint32_t outcome = Show(module, dialogue, ctx, PinpadConfirmCallback);
  if (outcome == kOk) return kOk;

  // The dialogue's last messages need the module that is about to be freed.
  DispatchPendingMessages();
  const uint32_t error = GiveUp(ctx, outcome);
  return outcome == kPinpadRefused ? kErrPinpadRefused : error;
}

uint32_t PinpadWaitVerify(TokenDeviceContext* ctx) {
  return Wait(ctx, {.kind = 512, .style = {8, 6}});
}

uint32_t PinpadWait(TokenDeviceContext* ctx, uint32_t kind) {
  return Wait(ctx, {.options = kind == 14 ? 1U : 512U, .kind = kind, .style = {8, 8}});
}

}  // namespace Zemba
