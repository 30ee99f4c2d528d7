/*
 * Builds the device context that the driver tests work on and leads the driver's commands back
 * into C++ objects. The context's handle points to its Rig, so the transport functions, which have
 * no state of their own, find the object and pass each command to its Answer. One kind of rig
 * answers from a script, the other asks a simulated token and keeps a record. The context holds
 * plain pointers into the rig, so the rig must stay in place while the driver uses it.
 */
#include "tests/driver/rig.h"

#include <cstdlib>

#include "tests/support/judge.h"

namespace test {
namespace {

constexpr uint32_t kDeviceKeySize = 128;

Rig& RigOf(TokenDeviceContext* ctx) { return *static_cast<Rig*>(ctx->handle); }

int32_t FillWithZeros(const uint8_t*, uint32_t n_length, const uint8_t*, uint32_t,
                      const uint8_t* in, uint32_t in_length, uint8_t* out, uint32_t) {
  // The zeros go in before the data, so that the bytes behind it stay 0.
  std::fill_n(out, n_length, 0);
  return CopyBytes({out, n_length}, {in, in_length}) ? static_cast<int32_t>(n_length) : -1;
}

}  // namespace

Rig::Rig() {
  static const TransportOps transport = {
      .Reset = [](uint32_t, uint8_t*, uint32_t*, TokenDeviceContext* device) -> uint32_t {
        ++RigOf(device).resets;
        return kOk;
      },
      .Close = [](TokenDeviceContext* device) -> uint32_t {
        ++RigOf(device).closes;
        return kOk;
      },
      .Transmit = [](const uint8_t* command, uint32_t length, uint8_t* reply,
                     uint32_t* reply_length, TokenDeviceContext* device) -> uint32_t {
        const std::optional<Buffer> answer = RigOf(device).Answer(ToBuffer({command, length}));
        // *reply_length is the room on entry and the answer's length on return, so it is changed
        // only after the copy has succeeded.
        if (!answer || !CopyBytes({reply, *reply_length}, *answer)) return kErrNotTransacted;
        *reply_length = Size32(*answer);
        return kOk;
      }};
  context.handle = this;
  context.transport = &transport;
  context.info = &info;
  context.crypto = &kDevCryptoFunctions;
}

// The function table is copied, so that the replaced RSA operation stays within this rig.
ScriptedRig::ScriptedRig(Script script) : script_(std::move(script)), crypto_(kDevCryptoFunctions) {
  crypto_.RsaPublicOperation = FillWithZeros;
  context.crypto = &crypto_;
  context.device_key_length = kDeviceKeySize;
}

ScriptedRig::~ScriptedRig() { EXPECT_EQ(next_, script_.size()) << "commands were left out"; }

void ScriptedRig::StartSecureMessaging() {
  // The number of the key agreement starts at bit 11: 7 << 11 is 0x3800.
  context.flags = 7 << 11 | kContextSecureRequested | kContextSecureActive;
  CopyBytes(context.session_key, Hex("133457799BBCDFF1 0123456789ABCDEF"));
}

std::optional<Buffer> ScriptedRig::Answer(const Buffer& command) {
  const std::string sent = ToHex(command);
  if (next_ == script_.size()) {
    ADD_FAILURE() << "one command too many: " << sent;
    return std::nullopt;
  }
  Step step = script_[next_++];
  std::erase(step.command, ' ');
  for (size_t i = 0; i < std::min(sent.size(), step.command.size()); ++i) {
    if (step.command[i] == '?') step.command[i] = sent[i];
  }
  EXPECT_EQ(sent, step.command);
  // This has to come before Hex, as the marker is no hexadecimal text.
  if (step.reply == kTransportFails) return std::nullopt;
  return Hex(step.reply);
}

void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rig is destroyed in each round, before the trace, so commands left out are reported
    // under the name of their case.
    ScriptedRig rig(c.script);
    const uint32_t result = c.operation(rig);
    EXPECT_EQ(result, c.result) << std::hex << result << " is not " << c.result;
  }
}

TokenRig::TokenRig(const sim::TokenState& state)
    : token(state, [this](sim::View command, uint16_t status) {
        trace.push_back(ToHex(AtMost(command, 4)) + ' ' +
                        ToHex(Buffer{HighByte(status), LowByte(status)}));
      }) {
  EXPECT_EQ(Drv_Select(ctx, 0), kOk);
  EXPECT_EQ(Drv_ReadTokenInfo(ctx), kOk);
  EXPECT_TRUE(context.flags & kContextSecureActive);
  // Only the trace is cleared. wire still holds the commands that opened the channel, so a test
  // that reads it must clear it first.
  trace.clear();
}

Buffer TokenRig::Pin(std::string_view text) const {
  return (info.features.flags & kFeatureUserPinDigest) != 0 ? Digest("MD5", Text(text))
                                                            : Text(text);
}

uint32_t TokenRig::Verify(uint32_t type, std::string_view pin) {
  const Buffer bytes = Pin(pin);
  return Drv_VerifyPin(ctx, type, bytes.data(), Size32(bytes));
}

uint32_t TokenRig::Change(uint32_t type, std::string_view old_pin, std::string_view new_pin) {
  const Buffer from = Pin(old_pin);
  const Buffer to = Pin(new_pin);
  return Drv_ChangePin(ctx, type, from.data(), Size32(from), to.data(), Size32(to));
}

UserPinStatus TokenRig::Status() {
  UserPinStatus status{};
  EXPECT_EQ(Drv_Control(ctx, kControlUserPinInfo, &status), kOk);
  return status;
}

std::optional<Buffer> TokenRig::Answer(const Buffer& command) {
  wire.push_back(command);
  return token.Transmit(command);
}

void PadUser::Set(const char* script) {
#ifdef _WIN32
  _putenv_s("ZEMBA_SIM_PINPAD", script);
#else
  setenv("ZEMBA_SIM_PINPAD", script, 1);
#endif
}

}  // namespace test
