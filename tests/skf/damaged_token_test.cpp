// Tokens that other writers have left damaged. The damage is done as such a writer would do it: by
// the layout of the file store and of the objects, on the token's saved state.
#include <algorithm>
#include <functional>
#include <map>

#include "tests/skf/host.h"
#include "tests/support/peer.h"
#include "tests/support/store.h"

namespace test {
namespace {

constexpr uint32_t kRightsType = 0x101;
constexpr uint32_t kPrivateType = 0x2;

using DamagedTokens = SkfTest;

// A public file, a private one, and a container with a key pair and its certificate, which it
// gives.
Buffer KeepFilesAndASigner(const Host& host) {
  EXPECT_OK(host.LogIn());
  EXPECT_OK(host.Keep("public", Pattern(600, 1)));
  EXPECT_OK(host.Keep("private", Pattern(300, 2), kUser, kUser));
  EXPECT_OK(GenerateKey(host.Create("signer")));
  const Buffer certificate = Party::Of(host.Open("signer"))->Certificate();
  EXPECT_OK(ImportCertificate(host.Open("signer"), certificate));
  return certificate;
}

// The "default" token has 156 public blocks of 256 bytes, for which its bitmap has room for 168,
// and room in the bitmap for 88 private ones.
TEST_F(DamagedTokens, ServeEverythingButTheDamagedFileOrObject) {
  enum Target { kPublicFile, kPrivateFile, kCertificate, kPublicKey };
  struct Case {
    const char* damage;
    Target target;
    std::function<void(const Store&, size_t index, const std::vector<uint8_t>& chain)> edit;
    bool name_readable;
    size_t blocks_freed;  // of its own, from the first, when it is deleted
  };
  const Case cases[] = {
      {"a block that links to itself", kPublicFile,
       [](const Store& store, size_t index, const std::vector<uint8_t>& chain) {
         store.SetLink(index, chain.back(), chain.back());
       },
       true, 2},
      {"a link after the last full block, into the last block of another file", kPublicFile,
       [](const Store& store, size_t index, const std::vector<uint8_t>& chain) {
         store.SetLink(index, chain.back(), store.Chain(store.Find(2, "other")).back());
       },
       true, 2},
      {"a chain longer than the entry's length, into another file", kPrivateFile,
       [](const Store& store, size_t index, const std::vector<uint8_t>& chain) {
         store.SetLink(index, chain.back(), store.Chain(store.Find(3, "other")).front());
       },
       true, 2},
      {"a link beyond the class's blocks", kCertificate,
       [](const Store& store, size_t index, const std::vector<uint8_t>& chain) {
         store.SetLink(index, chain.front(), 200);
       },
       true, 1},
      {"a first block beyond the block file", kPublicFile,
       [](const Store& store, size_t index, const std::vector<uint8_t>&) {
         store.SetFirstBlock(index, 160);
       },
       false, 0},
      {"a first block beyond the bitmap", kPrivateFile,
       [](const Store& store, size_t index, const std::vector<uint8_t>&) {
         store.SetFirstBlock(index, 100);
       },
       false, 0},
      {"a record that runs past the end", kPublicFile,
       [](const Store& store, size_t index, const std::vector<uint8_t>&) {
         store.PutData(index, 16, Hex("FFFF0000"));
       },
       false, 0},
      {"a file without a name", kPrivateFile,
       [](const Store& store, size_t index, const std::vector<uint8_t>&) {
         store.PutData(index, store.FindRecord(index, kOwnerNameType), Hex("05000080"));
       },
       false, 0},
      {"a public key whose record runs past the end", kPublicKey,
       [](const Store& store, size_t index, const std::vector<uint8_t>&) {
         store.PutData(index, 4, Hex("FFFF0000"));
       },
       false, 0},
  };

  const std::map<std::string, Buffer> sound_files = {{"small", Pattern(100, 1)},
                                                     {"hidden", Pattern(300, 2)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    Start("default");
    ASSERT_OK(host->LogIn());
    const bool is_file = c.target == kPublicFile || c.target == kPrivateFile;
    const char* name = c.target == kPublicFile    ? "public"
                       : c.target == kPrivateFile ? "private"
                                                  : "signer";
    ASSERT_OK(host->Keep("public", Pattern(2 * 255 - 85, 3)));  // two whole blocks with its object
    ASSERT_OK(host->Keep("private", Pattern(300, 4), kUser, kUser));
    ASSERT_OK(host->Keep("small", sound_files.at("small")));
    ASSERT_OK(host->Keep("hidden", sound_files.at("hidden"), kUser, kUser));
    for (const char* container : {"signer", "other"})
      ASSERT_OK(GenerateKey(host->Create(container)));
    ASSERT_OK(
        ImportCertificate(host->Open("signer"), Party::Of(host->Open("signer"))->Certificate()));

    sim::TokenState sound = sim::SaveToken(0);
    const uint32_t object_class = is_file ? 0 : c.target == kCertificate ? 1 : 2;
    const size_t index = Store(sound).Find(object_class, name);
    const std::vector<uint8_t> own_chain = Store(sound).Chain(index);
    EditToken([&](sim::TokenState& token) { c.edit(Store(token), index, own_chain); });
    sim::TokenState damaged = sim::SaveToken(0);
    const Buffer damaged_entry = Store(damaged).EntryBytes(index);
    ASSERT_OK(host->LogIn());

    Names files = {"small", "hidden"};
    if (c.target != kPublicFile) files.insert("public");
    if (c.target != kPrivateFile) files.insert("private");
    if (is_file && c.name_readable) files.insert(name);
    EXPECT_EQ(host->Files(), files) << "the first call after the damage";
    {
      Peer fresh;
      std::string listed;
      for (const std::string& file : files) listed += file + " ";
      EXPECT_EQ(fresh.Ask("files of the user"), listed) << "the first call of a fresh process";
    }
    ASSERT_OK(host->LogIn());  // the peer has disconnected, which ends every login
    for (const auto& [file, contents] : sound_files) {
      EXPECT_EQ(host->Read(file.c_str()), contents) << file;
      ASSERT_OK(host->Write(file.c_str(), Text("rewritten"))) << file;
      Buffer expected = contents;
      Overwrite(expected, 0, Text("rewritten"));
      EXPECT_EQ(host->Read(file.c_str()), expected) << file;
    }
    ASSERT_OK(host->Keep("new", Text("new")));
    EXPECT_EQ(host->Read("new"), Text("new"));
    files.insert("new");
    const HCONTAINER other = host->Open("other");
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(Party::Of(other)->Verifies(other));

    sim::TokenState before_deletion = sim::SaveToken(0);
    if (c.name_readable) {
      // The damaged one gives an error, keeps its name until it is deleted, and then takes with it
      // only what no other file uses.
      if (is_file) {
        EXPECT_EQ(host->Read(name), std::nullopt);
        EXPECT_EQ(host->Write(name, Text("x")), SAR_WRITEFILEERR);
        EXPECT_EQ(host->Keep(name, Text("x")), SAR_FILE_ALREADY_EXIST);
        ASSERT_OK(SKF_DeleteFile(host->app, name));
      } else {
        EXPECT_EQ(host->Open(name), nullptr);
        ASSERT_OK(SKF_DeleteContainer(host->app, name));
      }
      sim::TokenState after = sim::SaveToken(0);
      const Store before(before_deletion);
      std::vector<std::pair<size_t, std::vector<uint8_t>>> freed = {
          {index, std::vector(own_chain.begin(), own_chain.begin() + c.blocks_freed)}};
      for (size_t other_index = 0; other_index < 46; ++other_index) {
        const bool removed =
            Store(after).EntryOf(other_index).flags == 0 && before.EntryOf(other_index).flags != 0;
        if (other_index != index && removed)
          freed.emplace_back(other_index, before.Chain(other_index));
      }
      EXPECT_EQ(Store(after).EntryBytes(index), Buffer(4));
      EXPECT_EQ(Store(after).Bitmap(), before.BitmapWithout(freed));
      // And the next file, of forty blocks, overwrites none of the others.
      ASSERT_OK(host->Keep("large", Pattern(40 * 255 - 84, 5)));
      files.insert("large");
      sim::TokenState next = sim::SaveToken(0);
      for (size_t other_index = 0; other_index < 46; ++other_index) {
        if (before.EntryOf(other_index).flags != 0 &&
            Store(next).EntryBytes(other_index) == before.EntryBytes(other_index)) {
          EXPECT_EQ(StoredFile(next, other_index + 1), before.Data(other_index)) << other_index;
        }
      }
      if (is_file) {
        files.erase(name);
        EXPECT_EQ(host->Files(), files);
      }
    } else {
      // Nothing is erased on a guess, and its name can be taken again.
      if (is_file) {
        ASSERT_OK(
            host->Keep(name, Text("anew"), kAnyone, c.target == kPrivateFile ? kUser : kAnyone));
        EXPECT_EQ(host->Read(name), Text("anew"));
      } else {
        EXPECT_EQ(host->Open(name), nullptr);
        ASSERT_OK(GenerateKey(host->Create(name)));
        const HCONTAINER renewed = host->Open(name);
        ASSERT_NE(renewed, nullptr);
        EXPECT_TRUE(Party::Of(renewed)->Verifies(renewed));
      }
      sim::TokenState after = sim::SaveToken(0);
      EXPECT_EQ(Store(after).EntryBytes(index), damaged_entry);
    }
  }
}

// The private bit alone makes a file private: with another bit beside it, a process without the
// login must not take the file for a public one, which the token would refuse to give it.
TEST_F(DamagedTokens, AFileMarkedPrivateAndPublicIsPrivate) {
  const Buffer certificate = KeepFilesAndASigner(*host);
  EditToken([](sim::TokenState& token) {
    const Store store(token);
    store.SetFlags(store.Find(0, "private"), 0x03);
  });

  // Plugged in anew, the token has forgotten the login.
  EXPECT_EQ(host->Files(), Names{"public"});
  EXPECT_EQ(host->Read("public"), Pattern(600, 1));
  EXPECT_EQ(host->Read("private"), std::nullopt);
  EXPECT_EQ(host->Containers(), Names{"signer"});
  EXPECT_EQ(CertificateOf(host->Open("signer")), certificate);

  ASSERT_OK(host->LogIn());
  EXPECT_EQ(host->Files(), (Names{"public", "private"}));
  EXPECT_EQ(host->Read("private"), Pattern(300, 2));
}

// Another writer has cleared the bits of blocks that sound files use. They stay theirs, in this
// process and in a fresh one, and the next write of the directory sets their bits again.
TEST_F(DamagedTokens, BlocksThatTheBitmapHasLostStayWithTheirFiles) {
  const Buffer certificate = KeepFilesAndASigner(*host);
  sim::TokenState sound = sim::SaveToken(0);
  const Store before(sound);
  std::vector<std::pair<size_t, std::vector<uint8_t>>> lost;
  for (const size_t index :
       {before.Find(0, "public"), before.Find(0, "private"), before.Find(1, "signer")}) {
    lost.emplace_back(index, before.Chain(index));
  }
  EditToken([&](sim::TokenState& token) { Store(token).SetBitmap(before.BitmapWithout(lost)); });

  ASSERT_OK(host->LogIn());
  ASSERT_OK(host->Keep("new", Pattern(1000, 3)));
  ASSERT_OK(host->Keep("new private", Pattern(600, 4), kUser, kUser));
  {
    Peer fresh;
    EXPECT_EQ(fresh.Ask("keep theirs"), "done");
  }
  sim::TokenState after = sim::SaveToken(0);
  for (const auto& [index, chain] : lost) {
    EXPECT_EQ(StoredFile(after, index + 1), before.Data(index)) << index;
    for (const uint8_t block : chain) EXPECT_TRUE(Store(after).IsMarked(index, block)) << index;
  }
  Replug();
  EXPECT_EQ(host->Read("public"), Pattern(600, 1));
  EXPECT_EQ(host->Read("private"), Pattern(300, 2));
  EXPECT_EQ(CertificateOf(host->Open("signer")), certificate);
  EXPECT_EQ(host->Read("new"), Pattern(1000, 3));
  EXPECT_EQ(host->Read("new private"), Pattern(600, 4));
  EXPECT_EQ(host->Read("theirs"), Text("theirs"));
}

// Another writer has left a file whose chain, at its own length, ends in the last block of a sound
// file. Both objects end in the same bytes, so both read well. When the damaged one is rewritten or
// deleted, the block stays with the sound one: the process that has read both chains does not free
// it, and one that has read the sound chain neither hands it out nor leaves its bit clear, whoever
// cleared it.
TEST_F(DamagedTokens, ABlockThatTwoChainsShareStaysWithTheSoundFile) {
  enum Operation { kRewrite, kDelete };
  const struct {
    const char* order;
    bool sound_first;
  } orders[] = {{"sound file first", true}, {"damaged file first", false}};
  const std::string tail(26, '~');  // the last 20 bytes of each object are in its name
  const std::string sound = "sound " + tail;
  const std::string damaged = "other " + tail;
  const Buffer sound_data = Pattern(2 * 255 - 91, 1);  // three blocks, the last with 20 bytes
  const Buffer damaged_data = Pattern(2 * 255 - 91, 2);
  const Buffer rewritten = Pattern(50, 3);

  enum Others { kNone, kLoadsFirst, kLoadsFirstAndFills };
  for (const auto& [order, sound_first] : orders) {
    for (const Operation operation : {kRewrite, kDelete}) {
      for (const Others others : {kNone, kLoadsFirst, kLoadsFirstAndFills}) {
        const char* const what_others_do[] = {"", ", another process loads first",
                                              ", another process loads first and fills"};
        SCOPED_TRACE(testing::Message()
                     << order << (operation == kRewrite ? ", rewrite" : ", delete")
                     << what_others_do[others]);
        Start("default");
        for (const bool first : {true, false}) {
          const bool is_sound = first == sound_first;
          ASSERT_OK(host->Keep((is_sound ? sound : damaged).c_str(),
                               is_sound ? sound_data : damaged_data));
        }
        sim::TokenState before = sim::SaveToken(0);
        const size_t sound_index = Store(before).Find(0, sound);
        const size_t damaged_index = Store(before).Find(0, damaged);
        const uint8_t shared = Store(before).Chain(sound_index).back();
        ASSERT_EQ(Store(before).EntryOf(sound_index).length % 255, 20);
        ASSERT_EQ(Store(before).EntryOf(damaged_index).length % 255, 20);
        EditToken([&](sim::TokenState& token) {
          const Store store(token);
          store.SetLink(damaged_index, store.Chain(damaged_index).at(1), shared);
        });
        const Buffer stored_sound = Store(before).Data(sound_index);
        ASSERT_OK(host->LogIn());  // which finds the token plugged in anew, and empties the cache

        // The other process loads the files first and reads the chains from the token. Neither file
        // may then be served to this one from the cache, which would tell it nothing of the chains.
        std::optional<Peer> other;
        if (others != kNone) {
          other.emplace();
          sim::TakeTrace();
          EXPECT_EQ(other->Ask("files of the user"), damaged + " " + sound + " ");
          EXPECT_GE(CountCommands(0xB0), 2 * 3U) << "a block read for each block of both files";
        }
        EXPECT_EQ(host->Files(), (Names{sound, damaged}));
        EXPECT_EQ(host->Read(damaged.c_str()), damaged_data);
        if (operation == kRewrite) {
          ASSERT_OK(host->Write(damaged.c_str(), rewritten));
        } else {
          ASSERT_OK(SKF_DeleteFile(host->app, damaged.c_str()));
        }
        EXPECT_EQ(host->Read(sound.c_str()), sound_data);
        EXPECT_GT(others == kLoadsFirstAndFills ? std::stoul(other->Ask("fill")) : FillToken(*host),
                  0U);
        other.reset();

        sim::TokenState after = sim::SaveToken(0);
        const Store store(after);
        EXPECT_EQ(StoredFile(after, sound_index + 1), stored_sound);
        EXPECT_TRUE(store.IsMarked(sound_index, shared));
        for (size_t block = 1; block <= store.PublicBlocks(); ++block) {
          EXPECT_TRUE(store.IsMarked(sound_index, static_cast<uint8_t>(block)))
              << "the fill left " << block;
        }
        Replug();
        Peer fresh;
        EXPECT_EQ(fresh.Ask("contents " + sound), ToHex(sound_data));
        Buffer expected = damaged_data;
        Overwrite(expected, 0, rewritten);
        EXPECT_EQ(fresh.Ask("contents " + damaged),
                  operation == kRewrite ? ToHex(expected) : "unreadable");
      }
    }
  }
}

#ifndef _WIN32  // where the tokens can be reached over HID and the pipe

// A program that stays open has read two public files, whose images it left in the cache that
// processes share. The token comes back from another writer with damage of a kind that is met: the
// bit of A's first block cleared, or B's chain run into A's second block. A new program, which has
// read only the images, makes a small file or rewrites A, and then three more: the images told it
// nothing of the chains, which it must walk before it gives or frees a block.
TEST_F(DamagedTokens, ChainsThatAProgramKnowsOnlyFromTheCacheAreWalkedBeforeABlockIsGiven) {
  const Buffer a_contents = Pattern(600, 1);  // three blocks, as the object takes some 80 more
  Buffer a_rewritten = a_contents;
  for (uint8_t& byte : a_rewritten) byte = static_cast<uint8_t>(~byte);
  for (const sim::Transport transport : {sim::Transport::kHid, sim::Transport::kPipe}) {
    for (const bool bit_lost : {true, false}) {
      SCOPED_TRACE(testing::Message()
                   << (transport == sim::Transport::kHid ? "HID, " : "pipe, ")
                   << (bit_lost ? "A's first bit cleared" : "B's chain run into A's second block"));
      Start("default", transport);
      ASSERT_OK(host->Keep("A", a_contents));
      ASSERT_OK(host->Keep("B", Pattern(600, 2)));
      ASSERT_EQ(host->Read("A"), a_contents);
      ASSERT_EQ(host->Read("B"), Pattern(600, 2));
      sim::TokenState damaged = sim::SaveToken(0);
      const Store store(damaged);
      const size_t a = store.Find(0, "A");
      const size_t b = store.Find(0, "B");
      const std::vector<uint8_t> a_chain = store.Chain(a);
      ASSERT_EQ(a_chain.size(), 3U);
      if (bit_lost) {
        store.SetBitmap(store.BitmapWithout({{a, {a_chain.front()}}}));
      } else {
        store.SetLink(b, store.Chain(b).front(), a_chain.at(1));
      }
      const Buffer a_stored = store.Data(a);
      sim::LoadToken(0, damaged);

      {
        Peer fresh;
        ASSERT_EQ(fresh.Ask(bit_lost ? "keep small" : "rewrite A"), "done");
        for (const char* name : {"one", "two", "three"}) {
          ASSERT_EQ(fresh.Ask(std::string("keep ") + name), "done");
        }
      }
      sim::TokenState after = sim::SaveToken(0);
      const Store now(after);
      if (bit_lost) {
        EXPECT_EQ(StoredFile(after, a + 1), a_stored) << "A is gone";
      } else {
        const Buffer a_now = StoredFile(after, a + 1).value_or(Buffer());
        EXPECT_NE(std::search(a_now.begin(), a_now.end(), a_rewritten.begin(), a_rewritten.end()),
                  a_now.end())
            << "A holds " << ToHex(a_now);
      }
      std::map<uint8_t, std::vector<size_t>> chains_through;
      for (size_t index = 0; index < kStoreEntries; ++index) {
        if (now.EntryOf(index).flags == 0) continue;
        for (const uint8_t block : now.Chain(index)) chains_through[block].push_back(index);
      }
      for (const auto& [block, files] : chains_through) {
        EXPECT_EQ(files.size(), 1U)
            << "block " << int{block} << " is in " << files.size() << " chains";
      }
    }
  }
}

#endif

// The counterpart on a sound token. What a process knows of a chain goes when another process
// rewrites or deletes the file, so the blocks that this frees serve the next files of either.
TEST_F(DamagedTokens, BlocksThatASoundChangeFreesServeTheNextFilesOfAnyProcess) {
  for (const bool rewrite : {true, false}) {
    for (const bool other_fills : {false, true}) {
      SCOPED_TRACE(testing::Message() << (rewrite ? "rewrite" : "delete")
                                      << (other_fills ? ", another process fills" : ""));
      Start("default");
      for (const char* name : {"first", "middle", "last"}) {
        ASSERT_OK(host->Keep(name, Pattern(2000, name[0])));
      }
      Peer other;
      // Plugged in anew, the token leaves the shared cache empty, and the other process, which
      // loads the files first, reads every chain from the token.
      sim::Unplug(0);
      TokenNames();
      sim::Plug(0);
      TokenNames();
      sim::TakeTrace();
      EXPECT_EQ(other.Ask("files of the user"), "first last middle ");
      EXPECT_GE(CountCommands(0xB0), 3 * 9U) << "a block read for each block of the three files";

      ASSERT_OK(rewrite ? host->Write("middle", Pattern(3000, 'm'))
                        : SKF_DeleteFile(host->app, "middle"));
      EXPECT_GT(other_fills ? std::stoul(other.Ask("fill")) : FillToken(*host), 0U);

      sim::TokenState after = sim::SaveToken(0);
      const Store store(after);
      std::map<uint8_t, int> chains_through;
      for (size_t index = 0; index < 46; ++index) {
        if (store.EntryOf(index).flags == 0) continue;
        for (const uint8_t block : store.Chain(index)) ++chains_through[block];
      }
      const size_t first = store.Find(0, "first");
      constexpr size_t kBitmapPublicBlocks = 21 * 8;
      for (size_t block = 1; block <= kBitmapPublicBlocks; ++block) {
        const auto number = static_cast<uint8_t>(block);
        const bool whole = block <= store.PublicBlocks();
        EXPECT_EQ(store.IsMarked(first, number), whole) << block;
        EXPECT_EQ(chains_through[number], whole ? 1 : 0) << block;
      }
      EXPECT_EQ(host->Read("first"), Pattern(2000, 'f'));
      EXPECT_EQ(host->Read("last"), Pattern(2000, 'l'));
      EXPECT_EQ(host->Read("middle"), rewrite ? std::optional(Pattern(3000, 'm')) : std::nullopt);
    }
  }
}

// After the last disconnect nothing tells this process that the token was away: its transport is
// closed, and a pipe's never told. On another computer a file may have been rewritten at its length
// meanwhile, its chain moved under the entry that it had. What this process knew of the chain must
// hold no block that none uses.
TEST_F(DamagedTokens, AChainMovedElsewhereAfterTheLastDisconnectHoldsNoBlockOfItsOwn) {
  const std::pair<sim::Transport, const char*> transports[] = {
      {sim::Transport::kPcsc, "PC/SC"},
#ifndef _WIN32  // where the tokens can be reached over HID and the pipe as well
      {sim::Transport::kHid, "HID"},
      {sim::Transport::kPipe, "pipe"},
#endif
  };
  for (const auto& [transport, transport_name] : transports) {
    SCOPED_TRACE(transport_name);
    Start("default", transport);
    ASSERT_OK(host->LogIn());
    ASSERT_OK(host->Keep("moved", Pattern(600, 'm'), kUser, kUser));
    host.reset();
    EditToken([](sim::TokenState& token) {
      const Store store(token);
      const size_t index = store.Find(0, "moved");
      uint8_t free_block = 1;
      while (store.IsMarked(index, free_block)) ++free_block;
      store.MoveBlock(index, 1, free_block);
    });

    // Without a login only the public files are read again, so the private chain is not.
    host.emplace();
    ASSERT_OK(host->Keep("next", Pattern(600, 'n')));
    sim::TokenState after = sim::SaveToken(0);
    const Store store(after);
    using ClassAndBlock = std::pair<bool, uint8_t>;
    std::map<ClassAndBlock, int> chains_through;
    for (size_t index = 0; index < 46; ++index) {
      if (store.EntryOf(index).flags == 0) continue;
      const bool is_private = (store.EntryOf(index).flags & 1) != 0;
      for (const uint8_t block : store.Chain(index))
        ++chains_through[ClassAndBlock(is_private, block)];
    }
    // Fewer than either class has in the "default" token, and more than these files use.
    constexpr uint8_t kBlocksLookedAt = 64;
    for (const size_t index : {store.Find(0, "moved"), store.Find(0, "next")}) {
      const bool is_private = (store.EntryOf(index).flags & 1) != 0;
      for (uint8_t block = 1; block <= kBlocksLookedAt; ++block) {
        EXPECT_EQ(chains_through[ClassAndBlock(is_private, block)],
                  store.IsMarked(index, block) ? 1 : 0)
            << (is_private ? "private block " : "public block ") << int{block};
      }
    }
    EXPECT_EQ(host->Read("next"), Pattern(600, 'n'));
    ASSERT_OK(host->LogIn());
    EXPECT_EQ(host->Read("moved"), Pattern(600, 'm'));
  }
}

// The file's class decides, whatever its object says: one in a public file that calls itself
// private is still there once the private files have come with the login, and goes with its file.
TEST_F(DamagedTokens, AnObjectIsOfTheClassOfItsFile) {
  ASSERT_OK(host->Keep("open", Pattern(100, 1)));
  ASSERT_OK(host->Keep("other", Pattern(100, 2)));
  EditToken([](sim::TokenState& token) {
    const Store store(token);
    const size_t index = store.Find(0, "open");
    store.PutData(index, store.FindRecord(index, kPrivateType) + 8, Hex("01"));
  });
  EXPECT_EQ(host->Files(), (Names{"open", "other"}));
  ASSERT_OK(host->LogIn());
  EXPECT_EQ(host->Files(), (Names{"open", "other"}));
  EXPECT_EQ(host->Read("open"), Pattern(100, 1));
  ASSERT_OK(SKF_ClearSecureState(host->app));
  EXPECT_EQ(host->Files(), (Names{"open", "other"}));
}

// Such a file is sound, yet nobody may write it, and so nobody may delete it and make it anew.
TEST_F(DamagedTokens, AFileWhoseRightsCannotBeReadIsNeitherWrittenNorDeleted) {
  ASSERT_OK(host->Keep("open", Pattern(100, 1)));
  EditToken([](sim::TokenState& token) {
    const Store store(token);
    const size_t index = store.Find(0, "open");
    store.PutData(index, store.FindRecord(index, kRightsType), Hex("99000080"));
  });
  ASSERT_OK(host->LogIn());
  EXPECT_EQ(host->Read("open"), std::nullopt);
  EXPECT_EQ(host->Write("open", Text("x")), SAR_WRITEFILEERR);
  EXPECT_EQ(SKF_DeleteFile(host->app, "open"), SAR_FAIL);
  EXPECT_EQ(host->Files(), Names{"open"});
}

}  // namespace
}  // namespace test
