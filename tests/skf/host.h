// A host of the library, as the tests of the exports need one. It knows nothing but zemba/skf.h.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/skf/party.h"
#include "tests/support/tokens.h"

namespace test {

using Names = std::multiset<std::string>;

inline constexpr ULONG kAnyone = SECURE_ANYONE_ACCOUNT;
inline constexpr ULONG kUser = SECURE_USER_ACCOUNT;

#define EXPECT_OK(call) EXPECT_EQ(call, SAR_OK)
#define ASSERT_OK(call) ASSERT_EQ(call, SAR_OK)

// Oldest first.
std::vector<std::string> TokenNames();

// A connection to one token, with its application open.
class Host {
 public:
  explicit Host(size_t token = 0);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  ULONG LogIn(const char* pin = "123456", ULONG type = USER_TYPE) const;

  // Creates a file and writes it.
  ULONG Keep(const char* name, const Buffer& data, ULONG read = kAnyone,
             ULONG write = kAnyone) const;
  ULONG Write(const char* name, const Buffer& data, ULONG offset = 0) const;
  std::optional<Buffer> Read(const char* name) const;
  Names Files() const;

  // Handles that last as long as the host. Open() gives null for a failure.
  HCONTAINER Create(const char* name) const;
  HCONTAINER Open(const char* name) const;
  Names Containers() const;

  DEVHANDLE device = nullptr;
  HAPPLICATION app = nullptr;
};

// Keeps public files of ever smaller sizes until the token has room for none; returns how many.
size_t FillToken(const Host& host);

class SkfTest : public testing::Test {
 protected:
  void SetUp() override { Start("default"); }
  void Start(std::string_view profile, sim::Transport transport = kUsualTransport, int count = 1);

  // Plugs token 0 in anew, and logs in again.
  void Replug();

  std::optional<Host> host;
};

}  // namespace test
