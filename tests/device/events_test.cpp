// The design that is switched off, with a real device module and a real watcher thread.

#include <future>

#include "common/text.h"
#include "device/device_events.h"
#include "device/device_guard.h"
#include "device/process_table.h"
#include "device/registration_helper.h"
#include "sim/win32/machine.h"
#include "tests/device/device_test.h"

namespace Zemba {
namespace {

uint32_t Post(uint32_t kind, std::string_view name = "") {
  EventPayload event{.kind = kind};
  FillField(event.device_name, name);
  return enabled::PostDeviceEventCommand(0, &event);
}

EventPayload Await() {
  EventPayload event{};
  EXPECT_EQ(enabled::GetDeviceEvent(0, &event), kOk);
  return event;
}

TEST(DeviceEvents, TheFourEntriesDoNothing) {
  EventPayload event{.kind = kEventListBuilt};
  EXPECT_EQ(LibraryInitialize(), kOk);
  EXPECT_EQ(PostDeviceEventCommand(0, &event), kOk);
  EXPECT_EQ(GetDeviceEvent(0, &event), kOk);
  EXPECT_EQ(LibraryFinalize(true), kOk);
  EXPECT_EQ(ProcessTable().Data(), nullptr);
}

TEST(DeviceEvents, FollowATokenFromTheFirstListToItsRemovalAndReturn) {
  sim::ReplaceTokens(kUsualTransport, "default", 1);
  for (int user = 0; user < 3; ++user) enabled::LibraryInitialize();
  EXPECT_EQ(Await().kind, kEventListBuilt);
  ASSERT_EQ(ProcessTable().Devices().size(), 1U);
  const AppInfoDevice listed = ProcessTable().Devices()[0];
  const std::string name(FieldText(listed.name));
  EXPECT_EQ(listed.flags, AppInfoDevice::kPresent | 7) << "the module's file is number 07";
  EXPECT_EQ(Post(kEventListBuilt), kErrFailed);
  EXPECT_EQ(Post(kEventListRebuilt), kOk);
  EXPECT_EQ(Await().kind, kEventListRebuilt);

  // An arrival that no module lists goes no further.
  EXPECT_EQ(Post(kEventDeviceArrived, "a mouse"), kOk);
  EXPECT_EQ(Post(kEventDeviceArrived, name), kOk);
  const uint32_t id = Await().value;
  uint32_t found = 0;
  EXPECT_EQ(DeviceIdByName(name, &found), kOk);
  EXPECT_EQ(found, id);
  EXPECT_EQ(LogIn(id), kOk);

  EXPECT_EQ(Post(kEventCheckDevices), kErrFailed);
  sim::Unplug(0);
  EXPECT_EQ(Post(kEventCheckDevices), kOk);
  EXPECT_EQ(Await().kind, kEventDeviceRemoved);
  EXPECT_EQ(Dev_Open(id), kErrNoDevice);
  EXPECT_TRUE(DeviceManager().MarkAllUnseen(1));
  DeviceManager().SweepRemoved(1);
  EXPECT_EQ(DeviceManager().Head()->context.handle, nullptr);
  EXPECT_FALSE(DeviceManager().MarkAllUnseen(1));

  enabled::LibraryFinalize(false);
  sim::Plug(0);
  auto waiter = std::async(std::launch::async, Await);
  EXPECT_EQ(Post(kEventDeviceArrived, name), kOk);
  EXPECT_EQ(waiter.get().value, id);
  EXPECT_EQ(LogIn(id), kOk);

  EventPayload none;
  EXPECT_EQ(enabled::GetDeviceEvent(kDoNotBlock, &none), kErrFailed);
  enabled::LibraryFinalize(true);
  EXPECT_EQ(DeviceManager().Head(), nullptr);
  EXPECT_EQ(ProcessTable().Data(), nullptr);
}

TEST(RegistrationProgram, IsStartedFromTheSystemFolderUnlessItRuns) {
  const sim::ScopedMachine machine;
  machine->wow64 = true;
  EXPECT_TRUE(LaunchRegistrationHelper());
  ASSERT_EQ(machine->started.size(), 1U);
  EXPECT_TRUE(machine->started[0].ends_with("\\syswow64\\ZembaReg_DOVR.exe\""));

  machine->start_result = 2;
  EXPECT_FALSE(LaunchRegistrationHelper());
  machine->windows = {{"ZembaRegClass_DOVR", "ZembaReg001_DOVR"}};
  EXPECT_TRUE(LaunchRegistrationHelper());
  EXPECT_EQ(machine->started.size(), 2U);
}

}  // namespace
}  // namespace Zemba
