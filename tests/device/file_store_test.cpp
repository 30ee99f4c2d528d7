#include "device/device_guard.h"
#include "device/token_commands.h"
#include "tests/device/device_test.h"

namespace Zemba {
namespace {

constexpr uint16_t kDirectory = 0xA312;
constexpr uint16_t kPrivateBlocks = 0xA313;
constexpr uint16_t kPublicBlocks = 0xA314;

class FileStore : public DeviceTest {
 protected:
  // Reads past the shared cache.
  std::optional<Buffer> OnToken(uint32_t number, uint32_t classes = kPublicFile) const {
    Dev_Command(id, DeviceCommand::ResetSharedArea, nullptr);
    LogIn(id);
    return ReadStoredFile(id, number, classes);
  }

  // For the "md5" profile: 128-byte blocks, 21 bitmap bytes of them public. File 1 is public and
  // takes blocks 1 to 3; file 2 is private, claims key 1 and takes block 1 of its class.
  void PutHandWrittenStore() const {
    EditToken([&](sim::TokenState& token) {
      Overwrite(token.files[kDirectory], 0, directory);
      Overwrite(token.files[kPublicBlocks], 0, public_blocks);
      Overwrite(token.files[kPrivateBlocks], 0, private_block);
    });
  }

  const Buffer first = Pattern(300, 1);
  const Buffer second = Text("secret");
  const Buffer directory = Join(Hex("5D4D 0100 0000 0200"), Hex("07"), Buffer(20), Hex("01"),
                                Buffer(10), Hex("5400 0000"), Hex("02 01 2C01"), Hex("01 01 0600"));
  const Buffer public_blocks = Join(Hex("02"), Slice(first, 0, 127), Hex("03"),
                                    Slice(first, 127, 127), Hex("00"), Slice(first, 254, 46));
  const Buffer private_block = Join(Hex("00"), second);
};

TEST_F(FileStore, ReadsAStoreWrittenOutByHand) {
  Start("md5");
  PutHandWrittenStore();
  ASSERT_EQ(LogIn(id), kOk);
  const Buffer expected = Join(Hex("0100 0200 2C010000"), first, Hex("0200 0100 06000000"), second);

  uint32_t total = 0;
  EXPECT_EQ(Dev_ReadFiles(id, kPublicFile | kPrivateFile, {}, &total), kOk);
  Buffer stream(total - 1);
  EXPECT_EQ(Dev_ReadFiles(id, kPublicFile | kPrivateFile, stream, &total), kErrFailed);
  stream.resize(total);
  EXPECT_EQ(Dev_ReadFiles(id, kPublicFile | kPrivateFile, stream, &total), kOk);
  EXPECT_EQ(stream, expected);

  std::array<uint32_t, kMaxFiles> numbers{};
  EXPECT_EQ(Dev_ListFiles(id, kPrivateFile, numbers, &total), kOk);
  EXPECT_EQ(std::vector(numbers.begin(), numbers.begin() + total), std::vector<uint32_t>{2});
  EXPECT_EQ(ReadStoredFile(id, kDirectoryFileNumber), Join(directory, Buffer(176)));

  TokenInfo info;
  ASSERT_EQ(Dev_GetTokenInfo(id, kInfoFreeSpace, &info), kOk);
  EXPECT_EQ(uint32_t{info.settings.public_space.free}, 20000U - 3 * 128);
  EXPECT_EQ(uint32_t{info.settings.private_space.free}, 8000U - 128);
}

TEST_F(FileStore, WritesTheStoreThatWasWrittenOutByHand) {
  Start("md5");
  ASSERT_EQ(LogIn(id), kOk);
  EXPECT_EQ(Create(kPublicFile, first), 1U);
  EXPECT_EQ(Create(kPrivateFile, second, KeyNumberBit(1)), 2U);

  const sim::TokenState token = sim::SaveToken(0);
  EXPECT_EQ(Slice(token.files.at(kDirectory), 0, 228), Join(directory, Buffer(176)));
  EXPECT_EQ(Slice(token.files.at(kPublicBlocks), 0, public_blocks.size()), public_blocks);
  EXPECT_EQ(Slice(token.files.at(kPrivateBlocks), 0, private_block.size()), private_block);
}

TEST_F(FileStore, ANewDirectoryGetsAGeometryThatFitsTheToken) {
  const struct {
    const char* profile;
    const char* public_capacity;
    const char* magic;
    uint32_t block_size, split;
  } cases[] = {
      {"default", "409C0000", "5D4D", 256, 21},
      {"fixed", "00600000", "5D4C", 128, 24},
      {"default", "00F40000", "5D4D", 256, 31},
      {"default", "FFFFFFFF", "5D4D", 256, 31},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.public_capacity);
    Start(c.profile);
    HoldOpen();
    EditToken([&](auto& token) { Overwrite(token.files[0xA311], 128, Hex(c.public_capacity)); });
    const Buffer bytes = ReadStoredFile(id, kDirectoryFileNumber).value();
    EXPECT_EQ(Slice(bytes, 0, 2), Hex(c.magic));
    EXPECT_EQ(bytes[40], c.split << 2 | (c.block_size == 256 ? 1 : 0));
  }
}

// A file whose chain is damaged is neither read nor rewritten. Deleting it frees what its chain
// still reaches, and leaves in use the blocks that it has lost the way to.
TEST_F(FileStore, ADamagedChainIsRefusedUntilItsFileIsDeleted) {
  const struct {
    const char* fault;
    uint16_t file;
    size_t offset;
    const char* bytes;
    int public_bitmap_after;  // -1: the deletion is refused
  } cases[] = {
      {"split beyond the bitmap", kDirectory, 40, "84", -1},
      {"data without a first block", kDirectory, 45, "00", 0x07},
      {"first block outside its class", kDirectory, 45, "A9", 0x07},
      {"link outside its class", kPublicBlocks, 0, "A9", 0x06},
      {"loop", kPublicBlocks, 128, "01", 0x04},
      {"chain too short", kPublicBlocks, 128, "00", 0x04},
      {"chain too long", kPublicBlocks, 256, "04", 0x00},
  };
  Start("md5");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    PutHandWrittenStore();
    EditToken([&](auto& token) { Overwrite(token.files[c.file], c.offset, Hex(c.bytes)); });
    const sim::TokenState before = sim::SaveToken(0);
    Buffer out(1000);
    uint32_t length = 0;
    EXPECT_EQ(Dev_ReadFile(id, kPublicFile, 1, out, &length), kErrInconsistent);
    EXPECT_EQ(Dev_WriteFile(id, 0, 1, second), kErrInconsistent);
    EXPECT_TRUE(sim::SaveToken(0) == before);

    ASSERT_EQ(LogIn(id), kOk);
    const uint32_t rc = Dev_DeleteFile(id, 0, 1, 0);
    if (c.public_bitmap_after < 0) {
      EXPECT_EQ(rc, kErrInconsistent);
      EXPECT_TRUE(sim::SaveToken(0) == before);
      continue;
    }
    EXPECT_EQ(rc, kOk);
    const Buffer after = sim::SaveToken(0).files.at(kDirectory);
    EXPECT_EQ(Slice(after, 44, 4), Buffer(4));
    EXPECT_EQ(after.at(8), c.public_bitmap_after);
    EXPECT_EQ(Slice(after, 9, 31), Slice(before.files.at(kDirectory), 9, 31));
    EXPECT_EQ(OnToken(2, kPrivateFile), second);
  }
}

TEST_F(FileStore, LimitsOfNumbersLengthsEntriesAndClaims) {
  uint32_t number = 99;
  EXPECT_EQ(Dev_WriteFile(id, 0, 47, second), kErrBadArgument);
  EXPECT_EQ(Dev_DeleteFile(id, 0, 47, 0), kErrBadArgument);
  EXPECT_EQ(Dev_CreateFile(id, 0, &number, Buffer(65536), 0), kErrBadArgument);
  EXPECT_TRUE(sim::TakeTrace().empty());

  EXPECT_EQ(Create(0, {}, 0x4), 1U);
  EXPECT_EQ(OnToken(1), Buffer());
  EXPECT_EQ(Dev_CreateFile(id, 0, &number, second, 0x6), kErrNoRoom);
  EXPECT_EQ(Dev_DeleteFile(id, kReleaseClaim, 0, 0x4), kOk);
  EXPECT_EQ(ClaimedKeys(sim::SaveToken(0)), 0U);

  // The search for a free entry goes on from the last one taken, and wraps around.
  EXPECT_EQ(Dev_DeleteFile(id, 0, 1, 0), kOk);
  for (uint32_t expected = 2; expected <= kMaxFiles; ++expected) EXPECT_EQ(Create(0, {}), expected);
  EXPECT_EQ(Create(0, {}), 1U);
  EXPECT_EQ(Dev_CreateFile(id, 0, &number, second, 0), kErrNoRoom);
  EXPECT_EQ(number, 99U);
}

TEST_F(FileStore, PrivateFilesNeedALoginAndStayOutOfSharedMemory) {
  const Buffer secret = Text("not for other users");
  ASSERT_EQ(LogIn(id), kOk);
  const uint32_t number = Create(kPrivateFile, secret);
  EXPECT_EQ(ReadStoredFile(id, number, kPrivateFile), secret);
  EXPECT_EQ(AsText(BytesOf(Device().Area())).find(AsText(secret)), std::string_view::npos);

  Dev_ClearLogin(id);
  uint32_t other = 0;
  EXPECT_EQ(Dev_CreateFile(id, kPrivateFile, &other, secret, 0), kErrNotLoggedIn);
  EXPECT_EQ(Dev_WriteFile(id, kPublicFile, number, secret), kErrNotLoggedIn);
  EXPECT_EQ(Dev_DeleteFile(id | kSkipLoginCheck, 0, number, 0), kErrNotLoggedIn);
  EXPECT_EQ(ReadStoredFile(id, number, kPrivateFile), std::nullopt);
}

TEST_F(FileStore, PublicFilesComeFromTheSharedCacheUnlessItsEntryIsBad) {
  const uint32_t number = Create(kPublicFile, first);
  sim::TakeTrace();
  EXPECT_EQ(ReadStoredFile(id, number), first);
  EXPECT_EQ(CountCommands(0xB0), 1U) << "only the directory is read";

  FileCache& cache = Device().Area().cache;
  cache.offsets[0] = 65300;
  cache.used = 0xFFFF;
  EXPECT_EQ(ReadStoredFile(id, number), first);
  EXPECT_EQ(cache.used, first.size());
}

// The "md5" token has 156 whole public blocks of 127 bytes; its bitmap promises 168.
TEST_F(FileStore, RewriteOnAFullTokenFitsOrKeepsOldContents) {
  Start("md5");
  Create(kPublicFile, Pattern(146 * 127, 2));
  Buffer current = Pattern(8 * 127, 3);
  const uint32_t number = Create(kPublicFile, current);
  const struct {
    size_t size;
    uint32_t result;
  } rewrites[] = {
      {8 * 127 - 1, kOk},          // both fit the bitmap but not the block file: its own blocks
      {10 * 127 + 1, kErrNoRoom},  // one byte into a block that is only partly there
      {20 * 127, kErrNoRoom},      // fits the bitmap only
      {30 * 127, kErrNoRoom},      // fits nothing
      {10 * 127, kOk},             // takes the old blocks and the last two
      {1, kOk},
  };
  for (const auto& rewrite : rewrites) {
    SCOPED_TRACE(rewrite.size);
    const Buffer data = Pattern(rewrite.size, rewrite.size);
    EXPECT_EQ(Dev_WriteFile(id, 0, number, data), rewrite.result);
    if (rewrite.result == kOk) current = data;
    EXPECT_EQ(ReadStoredFile(id, number), current);
    EXPECT_EQ(OnToken(number), current);
  }
  EXPECT_EQ(OnToken(1), Pattern(146 * 127, 2));
}

// Ten blocks would fit only by taking block 155, whose bit another writer has cleared under a sound
// file. Loading the store has told that it is in use.
TEST_F(FileStore, RewriteOnAFullTokenTakesNoBlockThatTheBitmapHasLost) {
  Start("md5");
  Create(kPublicFile, Pattern(146 * 127, 2));
  const Buffer old = Pattern(8 * 127, 3);
  const uint32_t number = Create(kPublicFile, old);
  const uint32_t lone = Create(kPublicFile, Pattern(127, 4));  // in block 155
  EditToken(
      [](sim::TokenState& token) { token.files[kDirectory].at(8 + 154 / 8) &= ~(1 << 154 % 8); });
  uint32_t total = 0;
  Buffer stream(65536);
  ASSERT_EQ(Dev_ReadFiles(id, kPublicFile, stream, &total), kOk);

  EXPECT_EQ(Dev_WriteFile(id, 0, number, Pattern(10 * 127, 5)), kErrNoRoom);
  EXPECT_EQ(OnToken(number), old);
  const Buffer fresh = Pattern(9 * 127, 6);
  EXPECT_EQ(Dev_WriteFile(id, 0, number, fresh), kOk);
  EXPECT_EQ(OnToken(number), fresh);
  EXPECT_EQ(OnToken(lone), Pattern(127, 4));
}

TEST_F(FileStore, RewriteMovesAFileToTheOtherClassAndFreesItsBlocks) {
  ASSERT_EQ(LogIn(id), kOk);
  const uint32_t number = Create(kPublicFile, first);
  EXPECT_EQ(Dev_WriteFile(id, kPrivateFile, number, second), kOk);
  EXPECT_EQ(OnToken(number, kPrivateFile), second);
  EXPECT_EQ(Dev_DeleteFile(id, 0, number, 0), kOk);
  EXPECT_EQ(Slice(sim::SaveToken(0).files[kDirectory], 8, 32), Buffer(32));
}

// A failure that the device layer takes for no unplugging leaves the shared area as it is.
TEST_F(FileStore, AFailedCommitLeavesNoImageThatTheTokenLacks) {
  const uint32_t number = Create(kPublicFile, first);
  static TokenDriverFunctionList failing;
  failing = *Device().driver;
  failing.UpdateBinary = [](auto* ctx, uint32_t file, uint32_t offset, uint32_t n, auto* data) {
    return file == kDirectoryFile ? kErrFailed : Drv_UpdateBinary(ctx, file, offset, n, data);
  };
  Device().driver = &failing;
  EXPECT_EQ(Dev_WriteFile(id, 0, number, Pattern(first.size(), 9)), kErrFailed);
  EXPECT_EQ(ReadStoredFile(id, number), first);
}

#ifndef _WIN32  // too slow under Wine

TEST_F(FileStore, UnpluggingLeavesTheFileOldOrNewAndTheOthersWhole) {
  const Buffer fresh = Pattern(700, 5);
  ASSERT_EQ(LogIn(id), kOk);
  Create(kPublicFile, first);
  Create(kPublicFile, Pattern(600, 4));
  Create(kPrivateFile, second);
  const sim::TokenState start = sim::SaveToken(0);
  uint32_t ignored = 0;
  const struct {
    uint32_t number;
    std::optional<Buffer> before, after;
    std::function<uint32_t()> act;
  } changes[] = {
      {4, std::nullopt, fresh, [&] { return Dev_CreateFile(id, 0, &ignored, fresh, 0); }},
      {2, Pattern(600, 4), fresh, [&] { return Dev_WriteFile(id, 0, 2, fresh); }},
      {2, Pattern(600, 4), second, [&] { return Dev_WriteFile(id, 0, 2, second); }},
      {2, Pattern(600, 4), std::nullopt, [&] { return Dev_DeleteFile(id, 0, 2, 0); }},
  };
  for (const auto& change : changes) {
    sim::LoadToken(0, start);
    UnplugAtEveryCommand([&] { Dev_Open(id); }, [&] { return change.act() == kOk; },
                         [&](bool succeeded) {
                           const auto now = OnToken(change.number);
                           EXPECT_TRUE(now == change.after || (!succeeded && now == change.before));
                           EXPECT_EQ(ReadStoredFile(id, 1), first);
                           EXPECT_EQ(ReadStoredFile(id, 3, kPrivateFile), second);
                         });
  }
}

// Neither version has room beside the other here, so the rewrite has to reuse the file's blocks.
TEST_F(FileStore, UnpluggingARewriteOnAFullTokenNeverLeavesMixedContents) {
  Start("md5");
  const Buffer filler = Pattern(146 * 127, 2);
  const Buffer old = Pattern(8 * 127, 3);
  Create(kPublicFile, filler);
  const uint32_t number = Create(kPublicFile, old);
  const sim::TokenState start = sim::SaveToken(0);
  for (const size_t size : {old.size(), old.size() - 100}) {
    SCOPED_TRACE(size);
    const Buffer fresh = Pattern(size, 4);
    sim::LoadToken(0, start);
    UnplugAtEveryCommand([&] { Dev_Open(id); },
                         [&] { return Dev_WriteFile(id, 0, number, fresh) == kOk; },
                         [&](bool succeeded) {
                           const std::optional<Buffer> now = StoredFile(sim::SaveToken(0), number);
                           EXPECT_TRUE(now == fresh || (!succeeded && (now == old || !now)));
                           EXPECT_EQ(OnToken(number), now);
                           EXPECT_EQ(StoredFile(sim::SaveToken(0), 1), filler);
                           // A file that was lost has left its blocks to the next write.
                           EXPECT_EQ(Dev_WriteFile(id, kPublicFile, number, fresh), kOk);
                           EXPECT_EQ(StoredFile(sim::SaveToken(0), number), fresh);
                         });
  }
}

#endif

}  // namespace
}  // namespace Zemba
