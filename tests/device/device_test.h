// The fixture of the device layer's tests: fresh tokens, and a process that has never seen one.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string_view>
#include <vector>

#include "common/results.h"
#include "device/device_guard.h"
#include "device/device_manager.h"
#include "device/dispatcher.h"
#include "device/file_commands.h"
#include "device/login.h"
#include "tests/support/tokens.h"

namespace Zemba {

using namespace test;

// Oldest first.
inline std::vector<uint32_t> ListTokens() {
  std::array<uint32_t, 8> ids{};
  uint32_t count = 0;
  EXPECT_EQ(EnumTokenDevices(ids, &count), kOk);
  return {ids.rend() - count, ids.rend()};
}

inline uint32_t LogIn(uint32_t id, std::string_view pin = "123456") {
  return Dev_VerifyPin(id, kUserPin, AsBytes(pin));
}

// Nothing if it cannot be read.
inline std::optional<Buffer> ReadStoredFile(uint32_t id, uint32_t number,
                                            uint32_t classes = kPublicFile) {
  Buffer data(65536);
  uint32_t length = 0;
  if (Dev_ReadFile(id, classes, number, data, &length) != kOk) return std::nullopt;
  data.resize(length);
  return data;
}

inline uint32_t Query(uint32_t id, uint32_t code) {
  uint32_t answer = 0xDEAD;
  EXPECT_EQ(Dev_Command(id, code, &answer), kOk);
  return answer;
}

class DeviceTest : public testing::Test {
 protected:
  void SetUp() override { Start("default"); }

  void Start(std::string_view profile, int count = 1) {
    DeviceManager().DestroyAll();
    sim::ReplaceTokens(kUsualTransport, profile, count);
    id = ListTokens().at(0);
    sim::TakeTrace();
  }

  CTokenDevice& Device() const { return *DeviceManager().FindById(id); }

  // As a host's device handle does, keeps the transport open from one command to the next, so that
  // a replug shows at once. Without one, it shows only as the key that the token lost.
  void HoldOpen() const { EXPECT_EQ(Dev_Connect(id), kOk); }

  uint32_t Create(uint32_t classes, const Buffer& data, uint16_t claim = 0) const {
    uint32_t number = 0;
    EXPECT_EQ(Dev_CreateFile(id, classes, &number, data, claim), kOk);
    return number;
  }

  uint32_t id = 0;
};

}  // namespace Zemba
