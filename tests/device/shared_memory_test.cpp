/*
 * Checks the memory that CSharedMemory objects share: an area for each device, with stamps and a
 * file cache, and a table of processes, devices and events. Several objects in one process take
 * the part of several processes, so what is written through one is looked for through another.
 * Outside Windows, a simulated machine sets the sessions, the system version and whether mappings
 * can be made.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "device/process_table.h"
#include "tests/support/hex.h"

#ifndef _WIN32
#include "sim/win32/machine.h"
#endif

namespace Zemba {
namespace {

using namespace test;

// A stamp runs through every 32-bit value whose low half is not 0, so that none comes back while a
// process may keep a copy of it.
static_assert(MakeOwnerStamp(0x12345) == 0x23450001);
// 0x0001FFFF + 1 is 0x00020000, whose low half is 0, so the step goes on to 0x00020001.
static_assert(NextStamp(0x23450001) == 0x23450002 && NextStamp(0x0001FFFF) == 0x00020001);
static_assert(NextStamp(0xFFFEFFFF) == 0xFFFF0001 && NextStamp(0xFFFF0001) == 0xFFFF0002);
static_assert(NextStamp(0xFFFFFFFE) == 0xFFFFFFFF && NextStamp(0xFFFFFFFF) == 0x00000001);

TEST(DeviceAreas, AreSharedByNameAndInitialisedOnce) {
  CSharedMemory first;
  CSharedMemory second;
  first.AttachDevice("pre1area");
  const uint32_t owner = MakeOwnerStamp(GetCurrentProcessId());
  EXPECT_EQ(ToBuffer(BytesOf(first.DeviceArea()).first(16)),
            Join(Buffer(4), BytesOf(owner), BytesOf(owner), BytesOf(owner)));
  first.DeviceArea().info.size = 396;

  // The first four characters take no part in the names of the shared objects, so pre1area and
  // pre2area both lead to the mutex that ends in _area.
  second.AttachDevice("pre2area");
  EXPECT_EQ(uint32_t{second.DeviceArea().info.size}, 396U);
  const UniqueHandle mutex(OpenMutexA(SYNCHRONIZE, FALSE, "Global\\SharedMemory_Mut_area"));
  EXPECT_NE(mutex, nullptr);

  second.ResetDeviceHeader(false);
  EXPECT_EQ(uint32_t{first.DeviceArea().info.size}, 0U);
  EXPECT_EQ(first.DeviceArea().content_stamp, owner + 1);
  EXPECT_EQ(first.DeviceArea().security_stamp, owner + 1);
}

TEST(DeviceAreas, AreResetWithEveryStampCarriedOverTheTop) {
  CSharedMemory area;
  area.AttachDevice("pre-top");
  DeviceSharedArea& stamps = area.DeviceArea();
  stamps.opened_stamp = stamps.content_stamp = stamps.security_stamp = 0xFFFFFFFF;
  area.ResetDeviceHeader(false);
  EXPECT_EQ(ToBuffer(BytesOf(stamps).subspan(4, 12)), Hex("01000000 01000000 01000000"));
}

TEST(DeviceAreas, AFullCacheStartsOver) {
  CSharedMemory area;
  area.AttachDevice("pre-cache");
  const FileEntry large = {kPublicFile, 1, 65100};
  const FileEntry little = {kPublicFile, 2, 100};
  Buffer out(65100);
  area.StoreCachedFile(1, large, Pattern(65100));
  EXPECT_TRUE(area.LoadCachedFile(1, large, out));
  EXPECT_FALSE(area.LoadCachedFile(1, little, out));

  // The 100 bytes do not fit beside the 65100, so the cache starts again and large is gone. What
  // is stored under 46 then lies at 94 + 2 * 46 = 186: its length 0x0064, low byte first, and the
  // data.
  area.StoreCachedFile(46, little, Pattern(100, 1));
  EXPECT_FALSE(area.LoadCachedFile(1, large, out));
  const Bytes cache = BytesOf(area.DeviceArea()).subspan(1332);
  EXPECT_EQ(ToBuffer(cache.first(2)), Hex("6400"));
  EXPECT_EQ(ToBuffer(cache.subspan(94 + 2 * 46, 102)), Join(Hex("6400"), Pattern(100, 1)));
}

#ifndef _WIN32

TEST(DeviceAreas, AreNotWipedUnderThoseWhoAttachAtTheSameMoment) {
  for (int round = 0; round < 20; ++round) {
    std::array<CSharedMemory, 4> areas;
    {
      // The threads are joined at the end of this block, so the count is read after the last
      // increment. If one that attaches late wiped the area, increments would be lost and the
      // count would stay below 4.
      std::vector<std::jthread> threads;
      for (CSharedMemory& area : areas) {
        threads.emplace_back([&area] {
          area.AttachDevice("pre-race");
          const CSharedMemory::ScopedLock lock(area, INFINITE);
          ++area.DeviceArea().reserved1;
        });
      }
    }
    EXPECT_EQ(areas[0].DeviceArea().reserved1, areas.size());
  }
}

TEST(DeviceAreas, AreFoundAcrossSessionsAndLeftWhenTheirSessionEnds) {
  const sim::ScopedMachine machine;
  machine->sessions = {1, 2};
  CSharedMemory first;
  CSharedMemory second;
  first.AttachDevice("pre-area");
  first.DeviceArea().reserved1 = 7;
  machine->own_session = 2;
  second.AttachDevice("pre-area");
  EXPECT_TRUE(second.CheckDevice());
  EXPECT_EQ(second.DeviceArea().reserved1, 7U);

  machine->sessions = {2};
  EXPECT_FALSE(second.CheckDevice());
  // first still holds the old area with its 7, so the 0 proves that a new one was made, now in
  // session 2.
  second.AttachDevice("pre-area");
  EXPECT_EQ(second.DeviceArea().reserved1, 0U);
  EXPECT_NE(
      UniqueHandle(OpenFileMappingA(FILE_MAP_READ, FALSE, "Session\\2\\SharedMemory_MMF02_area")),
      nullptr);
}

TEST(DeviceAreas, AreGlobalBeforeNt6AndPrivateWithoutAMapping) {
  const sim::ScopedMachine machine;
  machine->major_version = 5;
  CSharedMemory area;
  area.AttachDevice("pre-area");
  EXPECT_NE(UniqueHandle(OpenFileMappingA(FILE_MAP_READ, FALSE, "Global\\SharedMemory_MMF02_area")),
            nullptr);

  area.DetachDevice();
  // Without a mapping View() is null, but DeviceArea() still gives memory that can be reset and
  // read.
  machine->can_create_mappings = false;
  area.AttachDevice("pre-area");
  EXPECT_EQ(area.View(), nullptr);
  area.ResetDeviceHeader(false);
  EXPECT_EQ(area.DeviceArea().opened_stamp, 0U);
  EXPECT_EQ(area.DeviceArea().content_stamp, MakeOwnerStamp(GetCurrentProcessId()) + 1);
}

#endif

class Table : public testing::Test {
 protected:
  // The lock is a member with an initialiser, so it is taken before this body runs and released
  // after the destructor's body. Both wipes thus happen under it.
  Table() { std::ranges::fill(MutableBytesOf(table.AppInfo()), 0); }
  ~Table() override { std::ranges::fill(MutableBytesOf(table.AppInfo()), 0); }

  CSharedMemory table;
  const CAppInfoLock lock{table, INFINITE};
};

TEST_F(Table, KeepsEachDevicesEntryWhileItIsAway) {
  uint32_t entry = 0;
  uint32_t module = 0;
  ASSERT_TRUE(table.AddDevice("a", 7, nullptr) && table.AddDevice("b", 7, nullptr));
  EXPECT_TRUE(table.AddDevice("b", 8, &entry));
  // Adding b a second time changes nothing: the stamp stays at 2, and the removal below still
  // gives module 7, not 8. Only after that removal does b take a new module, 9, in its old entry
  // 2.
  EXPECT_EQ(table.AppInfo().stamp, 2U);
  EXPECT_TRUE(table.RemoveDevice("a", &module, &entry) && table.RemoveDevice("b", &module, &entry));
  EXPECT_EQ(std::pair(module, entry), std::pair(7U, 2U));
  EXPECT_FALSE(table.FindDevice("b", &module));
  EXPECT_TRUE(table.AddDevice("b", 9, &entry) && table.FindDevice("b", &module));
  EXPECT_EQ(std::pair(module, entry), std::pair(9U, 2U));
  EXPECT_FALSE(table.AddDevice(std::string(252, 'x'), 7, nullptr));
}

TEST_F(Table, ANewcomerReadsOnlyWhatIsPostedAfterIt) {
  for (int i = 0; i < 63; ++i) table.PostDataEvent(9, i, 0, {});
  CSharedMemory newcomer;
  newcomer.AttachAppInfo();
  EXPECT_EQ(newcomer.NextEvent(), nullptr);
  // posted[0] to posted[62] were filled before newcomer attached, so the first event it gets is
  // posted[63]. Each call of NextEvent that finds an event moves on by one.
  table.PostDataEvent(9, 63, 0, {});
  table.PostDeviceEvent(kEventDeviceRemoved, "name", 7);
  EXPECT_EQ(newcomer.NextEvent(), &newcomer.AppInfo().posted[63]);
  EXPECT_EQ(ToBuffer(BytesOf(*newcomer.NextEvent()).first(17)),
            Join(Hex("07000000 02000000 00000000"), Text("name"), Buffer(1)));
  EXPECT_EQ(newcomer.NextEvent(), nullptr);

  EXPECT_EQ(table.AppInfo().processes[0], GetCurrentProcessId());
  newcomer.DetachAppInfo();
  EXPECT_EQ(table.AppInfo().processes[0], 0U);
  EXPECT_EQ(table.AppInfo().process_count, 1U);
}

TEST_F(Table, StaysInBoundsWhateverItHolds) {
  // With 0xFFFFFFFF in the counts and positions, the list of devices must be cut to 64 and both
  // next positions must come back to 0.
  std::ranges::fill(MutableBytesOf(table.AppInfo()), 0xFF);
  EXPECT_FALSE(table.RegisterProcess());
  EXPECT_FALSE(table.AddDevice("a", 7, nullptr));
  EXPECT_EQ(table.Devices().size(), 64U);
  EXPECT_TRUE(table.PostDataEvent(9, 0, 0, {}));
  table.AppendHandledEvent({});
  EXPECT_EQ(table.AppInfo().next_posted, 0U);
  EXPECT_EQ(table.AppInfo().next_handled, 0U);
}

}  // namespace
}  // namespace Zemba
