// A PIN-pad module without a dialogue. ZEMBA_SIM_PINPAD says what its user does.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

#include "sim/token/pad_keys.h"

// The exports and the callback use the Windows API convention: the callee pops its arguments.
#ifdef _WIN32
#define PINPAD_EXPORT extern "C" __declspec(dllexport)
#define PINPAD_API __stdcall
#else
#define PINPAD_EXPORT extern "C" __attribute__((visibility("default")))
#define PINPAD_API
#endif

namespace sim {
namespace {

using Callback = uint32_t PINPAD_API(void* context, const uint8_t* event, uint32_t length);

constexpr uint32_t kGoOn = 0xA0112002;
constexpr uint32_t kCardStatus = 0xA0120000;  // plus the status word
constexpr uint32_t kCancelled = 0xE011F001;
constexpr uint32_t kTimedOut = 0xE011F002;
constexpr uint32_t kRefused = 0xE011F003;
constexpr uint32_t kFailed = 0xE011FFFF;

constexpr uint32_t kIndicatorMode = 2;
constexpr uint32_t kKeyEntryMode = 999;
constexpr int kMostPolls = 10;

enum Event : uint8_t { kPoll = 1, kEntryKey = 2, kConfirmationKey = 7, kRedraw = 0x81 };

struct Script {
  std::string_view name;
  PadKey key;
  uint32_t verdict;  // of the dialogue, if the key does not end the flow
};

constexpr Script kScripts[] = {
    {"", PadKey::kAccept, kGoOn},
    {"wrong", PadKey::kWrongPin, kGoOn},
    {"cancel", PadKey::kCancel, kCancelled},
    {"timeout", PadKey::kTimeOut, kTimedOut},
    {"refuse", PadKey::kRefuse, kRefused},
    {"blocked", PadKey::kNone, kCardStatus + 0x6983},
};

// "wait:PATH": the user presses the key only once PATH exists, and gives up after a while.
constexpr std::string_view kWaitPrefix = "wait:";
constexpr auto kLongestWait = std::chrono::seconds(30);
constexpr auto kLookAgainAfter = std::chrono::milliseconds(20);

bool WaitForFile(std::string_view path) {
  const auto deadline = std::chrono::steady_clock::now() + kLongestWait;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(kLookAgainAfter);
  }
  return true;
}

// The first 40 bytes of the parameters, for each dialogue that this module has.
using Style = std::array<uint32_t, 10>;
constexpr Style kEntryStyle = {180, 0, 0, 0x07011C19, 0, 10, 0, 0, 0, 0};
constexpr Style kConfirmStyle = {180, 0, 0, 0x0701206C, 0, 50, 512, 0, 0, 0x0F06};
constexpr Style kVerifyStyle = {180, 0, 0, 0x0701206C, 0, 50, 512, 0, 0, 0x0608};
constexpr Style kInitialiseStyle = {180, 0, 0, 0x0701206C, 512, 50, 11, 0, 0, 0x0808};

bool Has(const uint8_t* params, const Style& style) {
  constexpr size_t kDataToShowOffset = 172;
  const void* data_to_show = nullptr;
  std::memcpy(&data_to_show, params + kDataToShowOffset, sizeof data_to_show);
  return std::memcmp(params, style.data(), sizeof style) == 0 &&
         (data_to_show != nullptr) == (style == kConfirmStyle);
}

uint32_t KeyInfo(uint32_t mode) { return 0x4B000000 + mode; }

#ifdef _WIN32
// A callback of the C convention would leave its three arguments on our stack, and take us to a
// wrong return address. The stack pointer is measured across the call, so the entry fails instead.
uint32_t Call(Callback* callback, void* context, const uint8_t* event, uint32_t length) {
  uint32_t result = reinterpret_cast<uint32_t>(callback);
  uint32_t moved = length;
  asm volatile(
      "mov %%esp, %%edi\n"
      "push %%ecx\n"
      "push %%edx\n"
      "push %%esi\n"
      "call *%%eax\n"
      "mov %%edi, %%ecx\n"
      "sub %%esp, %%ecx\n"
      "mov %%edi, %%esp\n"
      : "+a"(result), "+c"(moved), "+d"(event)
      : "S"(context)
      : "edi", "memory", "cc");
  return moved == 0 ? result : kFailed;
}
#else
uint32_t Call(Callback* callback, void* context, const uint8_t* event, uint32_t length) {
  return callback(context, event, length);
}
#endif

uint32_t Play(void* context, Callback* callback, Event key_event) {
  const char* const setting = std::getenv("ZEMBA_SIM_PINPAD");
  const std::string_view name = setting != nullptr ? setting : "";
  const bool waits = name.starts_with(kWaitPrefix);
  const Script* const script = std::ranges::find(kScripts, waits ? "" : name, &Script::name);
  if (script == std::end(kScripts)) return kFailed;
  if (waits && !WaitForFile(name.substr(kWaitPrefix.size()))) return kCancelled;

  const auto raise = [=](Event event) {
    const auto key = static_cast<uint8_t>(script->key);
    const uint8_t bytes[] = {event, key, 0, key};
    return Call(callback, context, bytes, sizeof bytes);
  };
  uint32_t result = raise(kPoll);
  if (result == kGoOn && key_event == kConfirmationKey) result = raise(kRedraw);
  if (result == kGoOn) result = raise(key_event);
  if (result == kGoOn) result = script->verdict;
  for (int i = 0; result == kGoOn && i < kMostPolls; ++i) result = raise(kPoll);
  return result == kGoOn ? kTimedOut : result;
}

}  // namespace

PINPAD_EXPORT uint32_t PINPAD_API Pinpad_GetKeyInfo(uint32_t mode) { return KeyInfo(mode); }

PINPAD_EXPORT uint32_t PINPAD_API Pinpad_Indicator(void* context, Callback* callback,
                                                   uint32_t key_info, const uint8_t* params) {
  if (key_info != KeyInfo(kIndicatorMode) || !Has(params, kEntryStyle)) return kFailed;
  return Play(context, callback, kEntryKey);
}

PINPAD_EXPORT uint32_t PINPAD_API Pinpad_CreateKeyEx(void* context, Callback* callback,
                                                     uint32_t key_info, const uint8_t* params,
                                                     uint32_t mode) {
  const bool known =
      Has(params, kConfirmStyle) || Has(params, kVerifyStyle) || Has(params, kInitialiseStyle);
  if (!known || mode != kKeyEntryMode || key_info != KeyInfo(mode)) return kFailed;
  return Play(context, callback, kConfirmationKey);
}

}  // namespace sim
