// A device, a service or a system that lies to the transport named by FUZZ_TRANSPORT.

#include "common/text.h"
#include "driver/token_driver.h"
#include "driver/transport/transport.h"
#include "fuzz/rig.h"
#include "sim/link/wire.h"
#include "sim/win32/machine.h"

namespace {

using fuzz::Buffer;

// One token, which answers with as many bytes as the command has.
class Echo : public sim::Link {
  sim::Bus List() override { return {sim::Transport::FUZZ_TRANSPORT, {{0, 1}}}; }
  std::optional<Buffer> Transmit(sim::Stay, sim::View command) override {
    return Buffer(command.begin(), command.end());
  }
};

void Talk(fuzz::Input& input, Zemba::TokenDeviceContext& context) {
  const Zemba::CTransportChannel channel(&context);
  for (int exchange = 0; exchange < 3; ++exchange) {
    // At most 8 bytes are the fuzzer's own; the resizing then cuts them or adds zeros, so a long
    // command costs little input.
    Buffer command = fuzz::SomeBytes(input, 8);
    command.resize(input.ConsumeIntegralInRange<size_t>(0, 5000));
    Buffer reply(input.ConsumeIntegralInRange<size_t>(1, 5000));
    auto length = static_cast<uint32_t>(reply.size());
    // The length goes in as the room and comes back as the bytes written, so after a success it
    // may not exceed the reply.
    if (channel.Transmit(command, reply.data(), &length) == 0 && length > reply.size()) {
      std::abort();
    }
  }
  Buffer status(Zemba::kStatusReplySize);
  uint32_t length = 0;
  channel.Reset(input.ConsumeBool() ? Zemba::kResetReconnect : 0, status.data(), &length);
  if (length > status.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input input(data, size);
  Echo echo;
  const sim::ScopedLink link(echo);
  const sim::ScopedMachine machine;
  machine->shorten_wait = [](DWORD) { return 0; };
  const sim::ScopedTap tap([&](sim::Transfer, Buffer& bytes) {
    fuzz::Distort(input, bytes);
    // One value of 256 turns the transfer into an error. An input that has run out yields 0, which
    // leaves both the bytes and the result alone.
    if (input.ConsumeIntegral<uint8_t>() != 0xFF) return 0U;
    return input.PickValueInArray<uint32_t>(
        {ERROR_IO_PENDING, ERROR_PIPE_BUSY, ERROR_MORE_DATA, sim::kScsiCheckCondition, 0x80100068});
  });

  // However little room there is, the list must end within it.
  std::vector<char> list(
      input.ConsumeBool() ? input.ConsumeIntegralInRange<size_t>(1, 300) : Zemba::kDeviceListSize,
      'x');
  Zemba::Drv_EnumDevices(list.data(), list.size());
  const std::vector<std::string> names = Zemba::SplitMultiString(list);
  // The names are joined again and must match the start of the list. A list cut off without its
  // end would differ there, as it was filled with 'x' beforehand.
  if (!std::string_view(list.data(), list.size()).starts_with(Zemba::JoinMultiString(names))) {
    std::abort();
  }

  Zemba::TokenDeviceContext context{};
  if (!names.empty() && Zemba::Drv_OpenDevice(names.front().c_str(), 0, &context) == 0) {
    Talk(input, context);
  }
  // This also runs when no device was listed, and then finds the context as zeroed above.
  Zemba::Drv_CloseDevice(&context);
  return 0;
}
