// What each transport puts on the wire, and what it makes of a device that fails or lies.
#include <winscard.h>

#include "tests/driver/transport/wire_fixture.h"

namespace test {
namespace {

using namespace Zemba;
using Buffers = std::vector<Buffer>;

const Buffer kCommand = Hex("00 84 0000 08");

// Pads with zeros to 65 bytes: 5 of header and 60 of data. In a command the header is a zero, the
// total length in 15 bits below a top bit that marks the last report, the number of the report and
// its count of data bytes.
Buffer Report(std::string_view header, const Buffer& data) {
  Buffer report = Join(Hex(header), data);
  report.resize(65);
  return report;
}

using Transports = WireTest;
using Hid = WireTest;
using Scsi = WireTest;
using Pipe = WireTest;
using Pcsc = WireTest;

TEST_F(Transports, ResetSendsTheStatusCommandUnlessAskedToReconnect) {
  const std::pair<Transport, const char*> cases[] = {{Transport::kHid, "FFFF"},
                                                     {Transport::kScsi, "FFFF"},
                                                     {Transport::kPipe, "FFFF"},
                                                     {Transport::kPcsc, "FF"}};
  for (const auto& [on, status_command] : cases) {
    SCOPED_TRACE(sim::DeviceName(on, 0));
    ASSERT_EQ(Open(on), kOk);
    const CTransportChannel channel(&ctx);
    // Cleared here and not again before the status command, so the list checked further down also
    // shows that the reconnect sent no command.
    commands.clear();
    EXPECT_EQ(channel.Reset(0x10000, nullptr, nullptr), kOk);
    EXPECT_EQ(seen[Transfer::kReaderCall],
              on == Transport::kPcsc ? Buffers{Text("reconnect")} : Buffers{});

    answer = Pattern(300);
    Buffer status(300);
    // Goes in as 0 and 300 bytes still arrive, so this length is output and not the room in the
    // buffer.
    uint32_t length = 0;
    EXPECT_EQ(channel.Reset(1, status.data(), &length), kOk);
    EXPECT_EQ(commands, Buffers{Hex(status_command)});
    EXPECT_EQ(length, 300u);
    EXPECT_EQ(status, answer);

    answer = Pattern(301, 1);
    EXPECT_NE(channel.Reset(1, status.data(), &length), kOk);
    EXPECT_EQ(status, Pattern(300));
  }
}

TEST_F(Transports, ReplyBeyondTheCapacityFailsAndDoesNotSpoilTheNext) {
  const std::pair<Transport, uint32_t> cases[] = {{Transport::kHid, 8},
                                                  {Transport::kScsi, 0x80100010},
                                                  {Transport::kPipe, 234},
                                                  {Transport::kPcsc, 0x80100008}};
  for (const auto& [on, error] : cases) {
    SCOPED_TRACE(sim::DeviceName(on, 0));
    ASSERT_EQ(Open(on), kOk);
    // One byte too many, then far too many: over HID, 1500 bytes take 25 reports. What is left of
    // them must not be read as the next reply.
    for (const size_t size : {257, 1500}) {
      answer = Pattern(size);
      EXPECT_EQ(Send(kCommand, 256), error);
      answer = Pattern(256, 1);
      EXPECT_EQ(Send(kCommand, 256), kOk);
      EXPECT_EQ(reply, answer);
    }
  }
}

TEST_F(Transports, FailureOfTheDeviceGivesTheStatedCode) {
  const struct {
    Transport on;
    Transfer transfer;
    uint32_t failure;
    uint32_t result;
  } cases[] = {
      {Transport::kHid, Transfer::kHidOut, 31, 31},
      {Transport::kHid, Transfer::kHidIn, 1167, 1167},
      {Transport::kScsi, Transfer::kScsiOut, 31, 0x80100010},
      {Transport::kScsi, Transfer::kScsiOut, sim::kScsiCheckCondition, 0x80100010},
      {Transport::kScsi, Transfer::kScsiIn, sim::kScsiCheckCondition, 0x80100010},
      {Transport::kPipe, Transfer::kPipeOut, 232, 232},
      {Transport::kPipe, Transfer::kPipeIn, 109, 109},
      {Transport::kPcsc, Transfer::kReaderIn, 0x80100069, 0x80100069},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    ASSERT_EQ(Open(c.on), kOk);
    tricks = {{c.transfer, Fails(c.failure)}};
    EXPECT_EQ(Send(kCommand), c.result);
    tricks.clear();
  }
}

TEST_F(Hid, CommandIsCutIntoNumberedReports) {
  ASSERT_EQ(Open(Transport::kHid), kOk);
  const Buffer full = Pattern(60);
  // 61 bytes are 0x3D: 60 go into report 0, and report 1, with the top bit set, takes the last
  // one. 300 bytes are 0x12C, so the high byte is 01 in four reports and 81 in the fifth.
  const std::pair<Buffer, Buffers> cases[] = {
      {full, {Report("00 80 3C 00 3C", full)}},
      {Join(full, Hex("77")),
       {Report("00 00 3D 00 3C", full), Report("00 80 3D 01 01", Hex("77"))}},
      {Join(full, full, full, full, full),
       {Report("00 01 2C 00 3C", full), Report("00 01 2C 01 3C", full),
        Report("00 01 2C 02 3C", full), Report("00 01 2C 03 3C", full),
        Report("00 81 2C 04 3C", full)}}};
  for (const auto& [command, reports] : cases) {
    seen.clear();
    EXPECT_EQ(Send(command), kOk);
    EXPECT_EQ(seen[Transfer::kHidOut], reports);
  }
  // The length has 15 bits beside the mark of the last report, and 0x8000 is the first value that
  // does not fit.
  EXPECT_EQ(Send(Buffer(0x8000)), kErrBadArgument);
}

TEST_F(Hid, ReplyIsGatheredAcrossReadsWithoutBusyAndTornReports) {
  ASSERT_EQ(Open(Transport::kHid), kOk);
  // A whole reply of the single byte 60 means busy and is skipped. The two bytes 6061 below begin
  // the same way but are data.
  const Buffer busy = Report("00 80 01 00 01", Hex("60"));
  // The second read ends in six bytes of a torn report marked as the last. Using them would end
  // the reply with EE, so they are dropped and the next read brings the real end. The data reports
  // carry zero totals and numbers, so gathering goes by the mark and the counts.
  const Buffers reads = {
      Join(busy, busy), Join(Report("00 00 00 00 02", Hex("6061")), busy, Hex("00 80 00 00 01 EE")),
      Report("00 80 00 00 02", Hex("9000"))};
  size_t next = 0;
  tricks[Transfer::kHidIn] = [&](Buffer& bytes) { return Says(reads.at(next++))(bytes); };
  EXPECT_EQ(Send(kCommand), kOk);
  EXPECT_EQ(reply, Hex("6061 9000"));
}

TEST_F(Hid, OverflowReportsTheLengthSoFarPlus256) {
  ASSERT_EQ(Open(Transport::kHid), kOk);
  answer = Pattern(400);
  EXPECT_EQ(Send(kCommand, 256), 8u);
  // Five reports of 60 make 300 bytes, the first sum beyond 256, and 300 + 256 is 556.
  EXPECT_EQ(reply_length, 556u);
}

TEST_F(Hid, CountBeyondTheReportFailsTheExchange) {
  ASSERT_EQ(Open(Transport::kHid), kOk);
  // 3D is 61, one more than the 60 data bytes behind the header. Accepting it would take in the
  // first byte of the next report.
  tricks[Transfer::kHidIn] = Says(Join(Report("00 80 3D 00 3D", {}), Report("00 80 00 00 02", {})));
  EXPECT_EQ(Send(kCommand), 0x80100010);
}

// Had the transport not waited for the cancellation, the close would write to freed memory.
TEST_F(Hid, SilentDeviceTimesOutAndKeepsNoPointers) {
  for (const Transfer silent : {Transfer::kHidOut, Transfer::kHidIn}) {
    ASSERT_EQ(Open(Transport::kHid), kOk);
    tricks = {{silent, Fails(ERROR_IO_PENDING)}};
    EXPECT_EQ(Send(kCommand), 258u);
    // The fixture notes the wait that was asked for and cuts it short, so the 8 seconds do not
    // pass.
    EXPECT_EQ(waits.back(), 8000u);
    EXPECT_EQ(CTransportChannel(&ctx).Close(), kOk);
  }
}

TEST_F(Hid, OpenFailsWithoutTheLibraryOrWithoutRoomForAFrame) {
  // The missing library has to come before a successful load in the same process. The later
  // success shows that the failed attempt is not remembered.
  InFreshProcess([this] {
    machine->missing_modules = {"hid.dll"};
    EXPECT_EQ(Open(Transport::kHid), 0x80100009);
    machine->missing_modules = {};
    // The lengths are little-endian: 4100 is 65, a whole report, and 0500 is 5, a header with no
    // room for data. The first two cases shorten one length each.
    for (const Trick& caps :
         {Says(Hex("0500 4100 4100")), Says(Hex("4100 0500 4100")), Fails(31)}) {
      tricks[Transfer::kHidCaps] = caps;
      EXPECT_EQ(Open(Transport::kHid), 0x80100009);
      EXPECT_EQ(ctx.handle, nullptr);
      EXPECT_NE(Send(kCommand), kOk);
    }
    tricks.clear();
    EXPECT_EQ(Open(Transport::kHid), kOk);
    EXPECT_EQ(Send(kCommand), kOk);
  });
}

TEST_F(Scsi, FetchesWhatTheCommandExpectsAndAgainIfThereIsMore) {
  ASSERT_EQ(Open(Transport::kScsi), kOk);
  // A fetch asks for 2 bytes of length prefix, 2 of status and the data the command expects, so 8
  // gives 12. A reply of 11 bytes needs 13, and a second fetch follows with the size taken from
  // the prefix. An extended length adds 20 instead of 4, and a fetch stops at 4096 bytes.
  const struct {
    const char* command;
    size_t reply_size;
    std::vector<size_t> fetches;
  } cases[] = {
      {"00 84 0000 08", 10, {12}},
      {"00 84 0000 08", 11, {12, 13}},
      {"00 B0 0000 00", 2, {4}},
      {"00 B0 0000 00 0100", 258, {0x100 + 20}},
      {"00 22 0000 01 05", 2, {4}},
      {"00 22 0000 01 05", 300, {4, 302}},
      {"00 B0 0000 00 FFFF", 4094, {4096}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    seen.clear();
    answer = Pattern(c.reply_size);
    EXPECT_EQ(Send(Hex(c.command), 5000), kOk);
    EXPECT_EQ(reply, answer);
    EXPECT_EQ(seen[Transfer::kScsiOut], Buffers{Join(Hex("F1 00 00 00 00 00"), Hex(c.command))});
    std::vector<size_t> fetches;
    for (const Buffer& fetch : seen[Transfer::kScsiIn]) fetches.push_back(fetch.size());
    EXPECT_EQ(fetches, c.fetches);
  }
}

TEST_F(Scsi, BelievesTheLengthPrefixOnlyWithinTheAreaAndIfItStays) {
  ASSERT_EQ(Open(Transport::kScsi), kOk);
  tricks[Transfer::kScsiIn] = Says(Hex("0003 AB 9000 EEEE"));
  EXPECT_EQ(Send(kCommand), kOk);
  EXPECT_EQ(reply, Hex("AB 9000"));

  // 0FFF is 4095, one more than fits behind the prefix in 4096 bytes. The capacity of 5000 rules
  // out the caller's buffer as the reason.
  tricks[Transfer::kScsiIn] = Says(Hex("0FFF"));
  EXPECT_EQ(Send(kCommand, 5000), 0x80100010);

  // The first fetch promises 64 bytes, more than its 12 can hold, so a second follows. That one
  // says 63, and the changed length ends the exchange.
  uint8_t length = 0x40;
  tricks[Transfer::kScsiIn] = [&](Buffer& bytes) { return Says({0x00, length--})(bytes); };
  EXPECT_EQ(Send(kCommand), 0x80100010);
}

TEST_F(Pipe, NamesAndMessagesAreAsTheServiceExpects) {
  ASSERT_EQ(Open(Transport::kPipe), kOk);
  EXPECT_EQ(ctx.flags, kContextOpenPerOperation);
  EXPECT_EQ(Send(kCommand), kOk);
  // Open clears the record after its own listing, so the list pipe seen here was opened by
  // OpenDeviceByName to look up the name. The prefix svc: is not carried into the name of the
  // pipe.
  EXPECT_EQ(seen[Transfer::kOpen], (Buffers{Text(R"(\\.\pipe\ZembaK7RW_Pipe00_Device_List)"),
                                            Text(R"(\\.\pipe\ZembaK7RW_Pipe00_Device_token0)")}));
  EXPECT_EQ(seen[Transfer::kPipeOut], (Buffers{Join(Text("DeviceListA"), Hex("00")), kCommand}));
}

TEST_F(Pipe, BusyPipesAreTriedFiveTimes) {
  transport = Transport::kPipe;
  // Four failures leave the fifth call to succeed after 4 pauses. Five use up the tries, with a
  // pause even after the last. An error other than busy gives up at once.
  const struct {
    DWORD error;
    int times;
    size_t calls;
    size_t pauses;
    bool reached;
  } cases[] = {{ERROR_PIPE_BUSY, 4, 5, 4, true},
               {ERROR_PIPE_BUSY, 5, 5, 5, false},
               {ERROR_FILE_NOT_FOUND, 1, 1, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    seen.clear();
    waits.clear();
    tricks[Transfer::kOpen] = Fails(c.error, c.times);
    EXPECT_EQ(Enumerate(), c.reached ? Names{"svc:token0"} : Names{});
    EXPECT_EQ(seen[Transfer::kOpen].size(), c.calls);
    EXPECT_EQ(waits, std::vector<DWORD>(c.pauses, 500));

    seen.clear();
    tricks[Transfer::kOpen] = Fails(c.error, c.times);
    EXPECT_EQ(PipeTransport.Open("svc:token0", &ctx), c.reached ? kOk : 0x80100009);
    EXPECT_EQ(seen[Transfer::kOpen].size(), c.calls);
    EXPECT_EQ(ctx.handle != nullptr, c.reached);
    PipeTransport.Close(&ctx);
  }
}

TEST_F(Pipe, ListedNameShorterThanItsPrefixCannotBeOpened) {
  // Opening drops the four characters of the prefix from a listed name, and this one has two.
  tricks[Transfer::kPipeList] = Says(MultiString({"ab"}));
  transport = Transport::kPipe;
  ASSERT_EQ(Enumerate(), Names{"ab"});
  EXPECT_EQ(OpenDeviceByName(&ctx, "ab"), 0x80100009);
}

TEST_F(Pcsc, ResetCardIsReconnectedOnceWithinTheTransaction) {
  for (const int resets : {1, 2}) {
    ASSERT_EQ(Open(Transport::kPcsc), kOk);
    commands.clear();
    // After one reset the command is sent again and succeeds. After two, the second failure is
    // returned without another reconnect, and the transaction is still ended.
    tricks[Transfer::kReaderOut] = Fails(0x80100068, resets);
    EXPECT_EQ(Send(kCommand), resets == 1 ? kOk : 0x80100068);
    EXPECT_EQ(commands, resets == 1 ? Buffers{kCommand} : Buffers{});
    EXPECT_EQ(reply, resets == 1 ? answer : Buffer{});
    EXPECT_EQ(seen[Transfer::kReaderCall],
              (Buffers{Text("begin"), Text("reconnect"), Text("end")}));
  }
}

TEST_F(Pcsc, ContextOutlivesAFailedConnectAndEndsWithTheClose) {
  transport = Transport::kPcsc;
  EXPECT_EQ(PcscTransport.Open("Quorvane Token 7", &ctx), 0x80100009);
  // Kept aside because Close sets the field to zero and the last check needs the old value.
  const uintptr_t context = ctx.smart_card_context;
  EXPECT_EQ(PcscTransport.Open("Quorvane Token 0", &ctx), kOk);
  EXPECT_EQ(ctx.smart_card_context, context);
  EXPECT_EQ(PcscTransport.Close(&ctx), kOk);
  EXPECT_EQ(ctx.handle, nullptr);
  EXPECT_EQ(ctx.smart_card_context, 0u);
  EXPECT_EQ(SCardReleaseContext(context), SCARD_E_INVALID_HANDLE);
}

}  // namespace
}  // namespace test
