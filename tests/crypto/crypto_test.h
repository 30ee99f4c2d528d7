// What the tests of the adapters share.
#pragma once

#include <gtest/gtest.h>
#include <openssl/err.h>

#include "tests/support/judge.h"

namespace test {

// The host may share libcrypto's error queue, so no test may leave anything there.
class CryptoTest : public testing::Test {
  void TearDown() override {
    EXPECT_EQ(ERR_peek_error(), 0u);
    ERR_clear_error();
  }
};

// What `operation(out, &length)` writes into `room` bytes, or nothing if its result is not 1.
template <typename Operation>
std::optional<Buffer> Written(size_t room, Operation operation) {
  Buffer out(room);
  uint32_t length = 0;
  if (operation(std::span(out), &length) != 1) return std::nullopt;
  out.resize(length);
  return out;
}

}  // namespace test
