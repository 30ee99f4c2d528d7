// Our library beside another application that ships an older copy of it, one that knows only the
// base format of the area that processes share: its reset zeroes the records that ours keeps in
// the area's reserved bytes, and its writes move the content stamp but no file's stamp. That copy
// is built from the release before the records came, and runs as it was shipped.
#include <filesystem>
#include <memory>

#include "tests/skf/host.h"
#include "tests/support/peer.h"
#include "tests/support/store.h"

namespace test {
namespace {

#ifndef _WIN32

class OlderBuilds : public SkfTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(ZEMBA_OLDER_LIBRARY))
        << ZEMBA_OLDER_LIBRARY << " is missing; scripts/build-older-library.sh builds it";
  }

  static std::unique_ptr<Peer> StartOlder() {
    return std::make_unique<Peer>(ZEMBA_OLDER_HOST, ZEMBA_OLDER_LIBRARY);
  }

  // A change that moves a file's chain under the very entry that it had: a rewrite at the same
  // length, a small file that takes a block of the old chain, another rewrite, and the small file
  // deleted again.
  static constexpr const char* kMovesUnderTheSameEntry[][2] = {
      {"rewrite", "moving"}, {"keep", "small"}, {"rewrite", "moving"}, {"delete", "small"}};

  // Whether it found none.
  static bool ExpectNoStrayBlock(size_t round) {
    sim::TokenState token = sim::SaveToken(0);
    const std::vector<int> stray = Store(token).StrayPublicBlocks();
    EXPECT_EQ(stray, std::vector<int>{}) << "after round " << round;
    return stray.empty();
  }

  void ExpectAnEmptyBitmapOnceEverythingIsDeleted() {
    for (const std::string& name : host->Files()) {
      ASSERT_OK(SKF_DeleteFile(host->app, name.c_str()));
    }
    sim::TokenState emptied = sim::SaveToken(0);
    EXPECT_EQ(Store(emptied).Bitmap(), Buffer(32));
  }
};

Buffer Inverted(Buffer bytes) {
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(~byte);
  return bytes;
}

// Two programs of ours take turns to move a file's chain under its entry and to keep files of
// their own, while the older program only connects and disconnects. Its resets zero the files'
// stamps: one of ours that walked the chain right after a reset learned it under a zero that the
// next reset brings back, once the chain has moved and another program's read has put the file's
// image in the cache again.
TEST_F(OlderBuilds, ThatOnlyConnectLeaveNoBlockInUseOutsideEveryChain) {
  for (const sim::Transport transport : {sim::Transport::kHid, sim::Transport::kPipe}) {
    SCOPED_TRACE(transport == sim::Transport::kHid ? "HID" : "pipe");
    Start("default", transport);
    ASSERT_OK(host->Keep("moving", Pattern(600, 1)));  // three blocks
    Peer ours;
    ASSERT_EQ(ours.Ask("files of the user"), "moving ");
    const std::unique_ptr<Peer> older = StartOlder();
    const auto older_turn = [&] {
      EXPECT_EQ(older->Ask("connect"), "done");
      EXPECT_EQ(older->Ask("disconnect"), "done");
    };
    // Program 0 is this one.
    const auto run = [&](size_t program, const std::string& verb, const std::string& name) {
      if (program != 0 && verb == "read") {
        return std::string(ours.Ask("contents " + name) != "unreadable" ? "done" : "unreadable");
      }
      if (program != 0) return ours.Ask(verb + " " + name);
      ULONG rc = SAR_NOTSUPPORTYETERR;
      if (verb == "rewrite") rc = host->Write(name.c_str(), Inverted(*host->Read(name.c_str())));
      if (verb == "keep") rc = host->Keep(name.c_str(), Text("ours"));
      if (verb == "delete") rc = SKF_DeleteFile(host->app, name.c_str());
      if (verb == "read") rc = host->Read(name.c_str()) ? SAR_OK : SAR_READFILEERR;
      return rc == SAR_OK ? std::string("done") : std::to_string(rc);
    };

    for (size_t round = 0; round < 6; ++round) {
      const size_t mover = round % 2;
      const size_t other = 1 - mover;
      const std::string made = "made by " + std::to_string(other);
      older_turn();
      ASSERT_EQ(run(other, "delete", made), "done");
      for (const auto& [verb, name] : kMovesUnderTheSameEntry) {
        ASSERT_EQ(run(mover, verb, name), "done") << verb;
      }
      older_turn();
      ASSERT_EQ(run(mover, "read", "moving"), "done");
      ASSERT_EQ(run(other, "keep", made), "done");
      if (!ExpectNoStrayBlock(round)) break;
    }
    ExpectAnEmptyBitmapOnceEverythingIsDeleted();
  }
}

// The older program moves the chain, and this one, which knew it, then keeps a file.
TEST_F(OlderBuilds, ThatMoveAChainUnderItsEntryLeaveNoBlockInUseOutsideEveryChain) {
  for (const sim::Transport transport : {sim::Transport::kHid, sim::Transport::kPipe}) {
    SCOPED_TRACE(transport == sim::Transport::kHid ? "HID" : "pipe");
    Start("default", transport);
    ASSERT_OK(host->Keep("moving", Pattern(600, 1)));
    const std::unique_ptr<Peer> older = StartOlder();
    ASSERT_EQ(older->Ask("connect"), "done");

    for (size_t round = 0; round < 6; ++round) {
      for (const auto& [verb, name] : kMovesUnderTheSameEntry) {
        ASSERT_EQ(older->Ask(std::string(verb) + " " + name), "done") << verb;
      }
      ASSERT_OK(SKF_DeleteFile(host->app, "mine"));
      ASSERT_OK(host->Keep("mine", Text("ours")));
      if (!ExpectNoStrayBlock(round)) break;
    }
    ASSERT_EQ(older->Ask("disconnect"), "done");
    ExpectAnEmptyBitmapOnceEverythingIsDeleted();
  }
}

#endif

}  // namespace
}  // namespace test
