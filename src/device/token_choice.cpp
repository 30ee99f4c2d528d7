#include "device/token_choice.h"

#include <array>
#include <string>
#include <vector>

#include "common/results.h"
#include "common/text.h"
#include "device/device_manager.h"
#include "device/dispatcher.h"
#include "device/token_commands.h"

namespace Zemba {
namespace {

constexpr size_t kMaxTokens = 16;
constexpr uint32_t kCallbackFailed = 0x80000000;

std::string LabelOf(const TokenInfo& info) {
  TokenLabel label = info.settings.label;
  TrimTrailingSpaces(label);
  return std::string(FieldText(label));
}

bool IsOfClass(uint32_t id, uint32_t wanted) {
  if (wanted == 0) return true;
  uint32_t actual = 0;
  Dev_Command(id, DeviceCommand::QuerySerialClass, &actual);
  return actual == wanted || (wanted == 2 && actual == 1);
}

uint32_t AskForChoice(TokenCallback choose, const std::vector<uint32_t>& ids, uint32_t* id) {
  std::array<std::string, kMaxTokens> labels;
  std::array<std::string, kMaxTokens> serials;
  std::array<TokenDescription, kMaxTokens> tokens{};
  for (size_t i = 0; i < ids.size(); ++i) {
    TokenInfo info;
    if (const uint32_t rc = Dev_GetTokenInfo(ids[i], 0, &info); rc != kOk) return rc;
    labels[i] = LabelOf(info);
    serials[i] = FieldText(info.device.serial);
    tokens[i] = {labels[i].c_str(), serials[i].c_str()};
  }

  TokenChoice choice = {0, static_cast<uint32_t>(ids.size()), tokens.data()};
  if (const uint32_t rc = choose(kReasonChooseToken, &choice); (rc & kCallbackFailed) != 0) {
    return rc;
  }
  if (choice.chosen >= ids.size()) return kErrBadArgument;
  *id = ids[choice.chosen];
  return kOk;
}

}  // namespace

uint32_t SelectTokenDevice(uint32_t /*reserved*/, TokenCallback choose, uint32_t wanted_class,
                           uint32_t* id) {
  std::vector<uint32_t> ids(kMaxTokens);
  uint32_t count = 0;
  EnumTokenDevices(ids, &count);
  ids.resize(std::min<size_t>(count, kMaxTokens));
  std::erase_if(ids, [&](uint32_t candidate) { return !IsOfClass(candidate, wanted_class); });

  if (ids.size() > 1) return choose != nullptr ? AskForChoice(choose, ids, id) : kErrBadArgument;
  *id = ids.empty() ? 0 : ids.front();
  return ids.empty() ? kErrNoDevice : kOk;
}

uint32_t ReportLabelAndRetries(uint32_t /*reserved*/, TokenCallback report, uint32_t id) {
  if (report == nullptr) return kErrBadArgument;
  TokenInfo info;
  if (const uint32_t rc = Dev_GetTokenInfo(id, kInfoUserPin, &info); rc != kOk) return rc;
  const std::string label = LabelOf(info);
  RetryReport block = {label.c_str(), &info.user_pin.tries_left};
  report(kReasonReportRetries, &block);
  return kOk;
}

}  // namespace Zemba
