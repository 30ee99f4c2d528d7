/*
 * Wraps the SKF calls that the tests repeat, so that lists come back as string containers and a
 * connection lives and dies with a Host. Enumerations pass through Split(), and a Host picks its
 * token by index in TokenNames(). The fixture owns one Host: Start() drops it before the tokens
 * are exchanged and connects a new one after, while Replug() keeps it and its handles and only
 * logs in again.
 */
#include "tests/skf/host.h"

#include <algorithm>

namespace test {
namespace {

// Each name ends with a zero byte and an empty name ends the list: "ab\0c\0\0" gives "ab" at 0 and
// "c" at 3, then stops at 5.
std::vector<std::string> Split(const Buffer& list) {
  std::vector<std::string> names;
  for (size_t at = 0; at < list.size() && list[at] != 0; at += names.back().size() + 1) {
    names.emplace_back(reinterpret_cast<const char*>(&list[at]));
  }
  return names;
}

template <typename Enumerate>
Names List(Enumerate enumerate, HAPPLICATION app) {
  const auto list =
      Output([&](BYTE* out, ULONG* n) { return enumerate(app, reinterpret_cast<char*>(out), n); });
  // A failed call becomes a name of its own, so it can't pass for an empty list.
  const std::vector<std::string> names = list ? Split(*list) : std::vector<std::string>{"failed"};
  return {names.begin(), names.end()};
}

}  // namespace

std::vector<std::string> TokenNames() {
  std::vector<std::string> names =
      Split(Output([](BYTE* out, ULONG* n) {
              return SKF_EnumDev(TRUE, reinterpret_cast<char*>(out), n);
            }).value());
  std::ranges::reverse(names);
  return names;
}

Host::Host(size_t token) {
  EXPECT_OK(SKF_ConnectDev(TokenNames().at(token).c_str(), &device));
  EXPECT_OK(SKF_OpenApplication(device, "Quorvane App", &app));
}

Host::~Host() {
  SKF_CloseApplication(app);
  SKF_DisConnectDev(device);
}

ULONG Host::LogIn(const char* pin, ULONG type) const {
  return SKF_VerifyPIN(app, type, pin, nullptr);
}

// If the write is refused, the created file stays behind.
ULONG Host::Keep(const char* name, const Buffer& data, ULONG read, ULONG write) const {
  const ULONG rc = SKF_CreateFile(app, name, 16384, read, write);
  return rc != SAR_OK ? rc : Write(name, data);
}

ULONG Host::Write(const char* name, const Buffer& data, ULONG offset) const {
  return SKF_WriteFile(app, name, offset, data.data(), SizeOf(data));
}

std::optional<Buffer> Host::Read(const char* name) const {
  return Output([&](BYTE* out, ULONG* n) { return SKF_ReadFile(app, name, 0, *n, out, n); });
}

Names Host::Files() const { return List(SKF_EnumFiles, app); }
Names Host::Containers() const { return List(SKF_EnumContainer, app); }

HCONTAINER Host::Create(const char* name) const {
  HCONTAINER container = nullptr;
  EXPECT_OK(SKF_CreateContainer(app, name, &container));
  SKF_CloseContainer(container);
  return container;
}

HCONTAINER Host::Open(const char* name) const {
  HCONTAINER container = nullptr;
  if (SKF_OpenContainer(app, name, &container) != SAR_OK) return nullptr;
  SKF_CloseContainer(container);
  return container;
}

size_t FillToken(const Host& host) {
  size_t kept = 0;
  for (size_t size = 4096; size != 0; size /= 2) {
    for (;;) {
      const std::string name = "fill " + std::to_string(kept);
      if (host.Keep(name.c_str(), Pattern(size, kept)) != SAR_OK) {
        // The count rises only on success, so the next smaller size tries this same name again.
        SKF_DeleteFile(host.app, name.c_str());  // created, but too small for its contents
        break;
      }
      ++kept;
    }
  }
  return kept;
}

void SkfTest::Start(std::string_view profile, sim::Transport transport, int count) {
  // The old Host must disconnect while its token is still there.
  host.reset();
  // The library sees the old tokens go, as it would if they were exchanged by hand.
  sim::ReplaceTokens(transport, profile, 0);
  TokenNames();
  sim::ReplaceTokens(transport, profile, count);
  host.emplace();
}

void SkfTest::Replug() {
  sim::Unplug(0);
  TokenNames();
  sim::Plug(0);
  TokenNames();
  EXPECT_OK(host->LogIn());
}

}  // namespace test
