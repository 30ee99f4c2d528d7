// One token inside the test's process that says what it is told to, and a record of the wire.
#pragma once

#include <gtest/gtest.h>

#include <map>

#include "common/text.h"
#include "driver/transport/operations.h"
#include "sim/link/device_names.h"
#include "sim/link/wire.h"
#include "sim/win32/machine.h"
#include "tests/support/hex.h"

namespace test {

using sim::Transfer;
using sim::Transport;
using Names = std::vector<std::string>;

inline Buffer MultiString(const Names& names) { return Text(Zemba::JoinMultiString(names)); }

// The transport code runs against link_, which answers for the token, while tap_ shows its
// transfers to the test and lets a trick change them. Both are declared last, so they are gone
// before the records they write to.
class WireTest : public testing::Test, sim::Link {
 protected:
  // What the device does in place of the honest thing.
  using Trick = std::function<uint32_t(Buffer&)>;

  static Trick Says(Buffer bytes) {
    return [bytes](Buffer& honest) {
      honest = bytes;
      return 0;
    };
  }

  // The count lives in the stored trick and runs down with its calls; after that the honest bytes
  // pass. Assign a new trick to start again.
  static Trick Fails(uint32_t error, int times = INT32_MAX) {
    return [error, times](Buffer&) mutable { return times-- > 0 ? error : 0; };
  }

  WireTest() {
    // Makes a death test run the program anew instead of just forking it, so the child starts
    // without what the library has learned here.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    machine->shorten_wait = [this](DWORD milliseconds) {
      waits.push_back(milliseconds);
      return 0;
    };
  }
  // Runs while link_ and tap_ still exist, so closing can still reach the device.
  ~WireTest() override { Zemba::CTransportChannel(&ctx).Close(); }

  static Names Enumerate(uint32_t size = 10240) {
    // Filled with x, so that a missing closing zero is not hidden by a zeroed buffer.
    std::vector<char> list(size, 'x');
    EXPECT_EQ(Zemba::EnumerateAllTransports(list.data(), size), Zemba::kOk);
    Names names = Zemba::SplitMultiString(list);
    EXPECT_TRUE(std::string_view(list.data(), size).starts_with(Zemba::JoinMultiString(names)));
    return names;
  }

  uint32_t Open(Transport on) {
    Zemba::CTransportChannel(&ctx).Close();
    transport = on;
    Enumerate();
    seen.clear();
    return Zemba::OpenDeviceByName(&ctx, sim::DeviceName(on, 0).c_str());
  }

  uint32_t Send(const Buffer& command, uint32_t capacity = 2048) {
    reply = Buffer(capacity);
    reply_length = capacity;
    const uint32_t rc =
        Zemba::CTransportChannel(&ctx).Transmit(command, reply.data(), &reply_length);
    // On failure reply is emptied, but reply_length keeps what the transport left there, which the
    // HID overflow test reads.
    reply.resize(rc == Zemba::kOk ? reply_length : 0);
    return rc;
  }

  // For what the library learns once in a process.
  static void InFreshProcess(const std::function<void()>& body) {
    // The exit code carries failed checks out of the child. Changes the body makes to the fixture
    // do not come back.
    EXPECT_EXIT((body(), std::_Exit(HasFailure())), testing::ExitedWithCode(0), "");
  }

  sim::ScopedMachine machine;
  Transport transport = Transport::kHid;
  Buffer answer = Hex("9000");
  std::map<Transfer, Trick> tricks;

  std::vector<Buffer> commands;  // as they reached the token
  std::map<Transfer, std::vector<Buffer>> seen;
  std::vector<DWORD> waits;

  Zemba::TokenDeviceContext ctx{};
  Buffer reply;
  uint32_t reply_length = 0;

 private:
  sim::Bus List() override { return {transport, {{0, 1}}}; }

  std::optional<Buffer> Transmit(sim::Stay, sim::View command) override {
    commands.push_back(ToBuffer(command));
    return answer;
  }

  sim::ScopedLink link_{*this};
  sim::ScopedTap tap_{[this](Transfer transfer, Buffer& bytes) {
    // Recorded before the trick runs, so seen holds the honest bytes and not the altered ones.
    seen[transfer].push_back(bytes);
    return tricks.contains(transfer) ? tricks[transfer](bytes) : 0;
  }};
};

}  // namespace test
