// Which devices are listed, and which transport opens them.
#include "tests/driver/transport/wire_fixture.h"

namespace test {
namespace {

using namespace Zemba;
using namespace std::string_literals;

using Selection = WireTest;

const std::string kHidPath = R"(\\?\hid#vid_4391&pid_b21f#1)";
const std::string kDrivePath = R"(\\?\USBSTOR#CDROM&VEN_QUORVANE&PROD_X&REV_1.20#1)";

TEST_F(Selection, OrdinaryUserGetsThePipeUnlessDrivesAreAllocated) {
  tricks[Transfer::kInterfaceList] = Says(MultiString({kDrivePath}));
  tricks[Transfer::kPipeList] = Says(MultiString({"svc:pipe"}));
  // As text, a lone 0 means off, while 00 already turns the drives on. A value that is absent, of
  // another type or longer than 256 bytes counts as off.
  const std::pair<sim::RegistryValue, std::string> cases[] = {
      {{REG_NONE, ""}, "svc:pipe"},
      {{REG_SZ, "1\0"s}, kDrivePath},
      {{REG_SZ, "0\0"s}, "svc:pipe"},
      {{REG_SZ, "00\0"s}, kDrivePath},
      {{REG_DWORD, "1\0\0\0"s}, "svc:pipe"},
      {{REG_SZ, std::string(256, '1')}, kDrivePath},
      {{REG_SZ, std::string(257, '1')}, "svc:pipe"}};
  for (const auto& [value, listed] : cases) {
    machine->allocate_cdroms = value;
    EXPECT_EQ(Enumerate(), Names{listed}) << value.bytes;
  }
}

TEST_F(Selection, AdministratorGetsScsiForTheLifeOfTheProcess) {
  // The rights once found are kept for the process, so they are found in a child, where they
  // cannot change what other tests get.
  InFreshProcess([this] {
    transport = Transport::kScsi;
    // The 0 rules out the other ground for choosing the drives. The order of the loop matters too:
    // rights found first still count when they are gone.
    machine->allocate_cdroms = {REG_SZ, "0"};
    for (const bool administrator : {true, false}) {
      machine->administrator = administrator;
      EXPECT_EQ(Enumerate(), Names{sim::DeviceName(transport, 0)});
    }
  });
}

TEST_F(Selection, ListsOnlyOurDevicesInTheOrderOfTheTransports) {
  // The near misses differ in the revision, the maker, a digit of the pid or vid, or are cut
  // short. The HID path comes last here and first in the result, since the order follows the
  // transports.
  tricks[Transfer::kInterfaceList] = Says(MultiString({
      R"(\\?\usbstor#cdrom&ven_quorvane&prod_x&rev_2.00#1)",
      R"(\\?\usbstor#cdrom&ven_other&prod_x&rev_1.00#1)",
      kDrivePath,
      R"(\\?\hid#vid_4391&pid_b01f#1)",
      R"(\\?\hid#vid_4391&pid_b22f#1)",
      R"(\\?\hid#vid_4392&pid_b21f#1)",
      R"(\\?\hid#vid_4391&pid_b2)",
      kHidPath,
  }));
  // The start of a reader's name is compared with its case, so the lower-case one is dropped.
  tricks[Transfer::kReaderList] = Says(MultiString({"quorvane 0", "Quorvane 1", "Quor", "Other"}));
  EXPECT_EQ(Enumerate(), (Names{kHidPath, kDrivePath, "Quorvane 1"}));

  // HID paths and drives both come from this list, so its failure takes both away while the reader
  // stays. With the readers failing too, the enumeration still returns kOk, with an empty list.
  tricks[Transfer::kInterfaceList] = Fails(ERROR_ACCESS_DENIED);
  EXPECT_EQ(Enumerate(), Names{"Quorvane 1"});
  tricks[Transfer::kReaderList] = Fails(0x8010001D);
  EXPECT_EQ(Enumerate(), Names{});
}

TEST_F(Selection, DriveWithoutAClassCountsOnlyWhereTheMinorVersionIsZero) {
  tricks[Transfer::kInterfaceList] = Says(MultiString({kHidPath, kDrivePath}));
  tricks[Transfer::kClassProperty] = Fails(ERROR_ACCESS_DENIED);
  // Without the class property the HID path is left out at each version tried, and the drive is
  // kept for minor version 0 whatever the major.
  for (const auto& [major, minor] : {std::pair(5, 0), {5, 1}, {6, 0}, {6, 1}, {10, 0}}) {
    machine->major_version = major;
    machine->minor_version = minor;
    EXPECT_EQ(Enumerate(), minor == 0 ? Names{kDrivePath} : Names{}) << major;
  }
}

TEST_F(Selection, NamesThatDoNotFitAreLeftOutWholeAtEverySize) {
  transport = Transport::kPipe;
  tricks[Transfer::kInterfaceList] = Says(MultiString({kHidPath}));
  tricks[Transfer::kPipeList] = Says(MultiString({"svc:a", "svc:b"}));
  tricks[Transfer::kReaderList] = Says(MultiString({"Quorvane 1"}));
  const Names all = {kHidPath, "svc:a", "svc:b", "Quorvane 1"};
  for (uint32_t size = 1; size <= MultiString(all).size(); ++size) {
    Names fitting;
    for (const std::string& name : all) {
      // A name costs its length and one zero, beside the closing zero of the list. At size 20 the
      // path of 27 characters is skipped, but svc:a and svc:b after it still go in.
      if (MultiString(fitting).size() + name.size() + 1 <= size) fitting.push_back(name);
    }
    EXPECT_EQ(Enumerate(size), fitting) << size;
  }
  EXPECT_EQ(EnumerateAllTransports(nullptr, 0), kOk);
}

TEST_F(Selection, ListEndsProperlyWhateverTheServiceSent) {
  transport = Transport::kPipe;
  // A name counts once its zero has arrived. A piece without one is dropped, so 20000 bytes with
  // no zero give nothing.
  const std::pair<std::string, Names> cases[] = {{"", {}},
                                                 {"Quorvane", {}},
                                                 {"Quorvane\0"s, {"Quorvane"}},
                                                 {"Quorvane\0Quorvane cut"s, {"Quorvane"}},
                                                 {std::string(20000, 'Q'), {}}};
  for (const Transfer list : {Transfer::kPipeList, Transfer::kReaderList}) {
    for (const auto& [sent, names] : cases) {
      // Empties the pipe list first, so that no pipe name mixes in when the reader list is under
      // test.
      tricks = {{Transfer::kPipeList, Says({})}};
      tricks[list] = Says(Text(sent));
      EXPECT_EQ(Enumerate(), names);
    }
  }
}

TEST_F(Selection, FirstTransportThatListsANameStaysBoundEvenIfItCannotOpen) {
  transport = Transport::kPcsc;
  machine->allocate_cdroms = {REG_SZ, "0"};
  Enumerate();
  EXPECT_EQ(OpenDeviceByName(&ctx, "Quorvane Token"), 0x8010000C);
  EXPECT_EQ(Send(Hex("FF")), 0x80100003);

  EXPECT_EQ(OpenDeviceByName(&ctx, "QUORVANE token 0"), kOk);
  EXPECT_EQ(ctx.transport, &PcscTransport);
  CTransportChannel(&ctx).Close();

  // The pipe is asked before the reader, so it takes a name that both list. The reader could open
  // it, as just shown, but there is no second try.
  tricks[Transfer::kPipeList] = Says(MultiString({"Quorvane Token 0"}));
  EXPECT_EQ(OpenDeviceByName(&ctx, "Quorvane Token 0"), 0x80100009);
  EXPECT_EQ(ctx.transport, &PipeTransport);
  EXPECT_EQ(ctx.handle, nullptr);
}

TEST_F(Selection, ProbeTellsWhetherADeviceOrADriveLetterIsThere) {
  transport = Transport::kScsi;
  EXPECT_EQ(ScsiTransport.Probe(sim::DeviceName(transport, 0).c_str()), kOk);
  EXPECT_EQ(ScsiTransport.Probe(sim::DeviceName(transport, 1).c_str()), 0x8010000C);
  EXPECT_EQ(ScsiTransport.Probe(R"(\\.\C:)"), kOk);
  EXPECT_EQ(ScsiTransport.Probe(R"(\\.\c:)"), kOk);
  EXPECT_EQ(ScsiTransport.Probe(R"(\\.\D:)"), 0x8010000C);
  EXPECT_EQ(ScsiTransport.Probe(nullptr), 0x8010000C);
}

}  // namespace
}  // namespace test
