#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string_view>

#include "tests/skf/host.h"
#include "tests/support/peer.h"
#include "tests/support/store.h"

namespace test {
namespace {

using Files = SkfTest;

// Where "patch" writes its four bytes.
constexpr ULONG kPatchOffset = 100;
// The instruction byte of READ BINARY (ISO 7816-4).
constexpr uint8_t kReadBinary = 0xB0;

Buffer Inverted(Buffer bytes) {
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(~byte);
  return bytes;
}

// Writes the file's contents again, every byte changed, so that its length stays.
ULONG RewriteAtTheSameLength(const Host& host, const char* name) {
  const std::optional<Buffer> contents = host.Read(name);
  return contents ? host.Write(name, Inverted(*contents)) : SAR_READFILEERR;
}

std::string SerialNumber(DEVHANDLE device) {
  DEVINFO info;
  const ULONG rc = SKF_GetDevInfo(device, &info);
  return rc == SAR_OK ? info.SerialNumber : std::to_string(rc);
}

std::string PeerOnTheToken(const std::string& verb, const std::string& name) {
  if (verb == "list") return TokenNames().at(std::stoi(name));
  if (verb == "connect") {
    DEVHANDLE device = nullptr;
    const ULONG rc = SKF_ConnectDev(name.c_str(), &device);
    return rc == SAR_OK ? SerialNumber(device) : std::to_string(rc);
  }
  static const Host host;
  if (verb == "serial") return SerialNumber(host.device);
  FILEATTRIBUTE info;
  Buffer out(100);
  ULONG length = SizeOf(out);
  ULONG rc = SAR_NOTSUPPORTYETERR;
  if (verb == "keep") rc = host.Keep(name.c_str(), Text("theirs"));
  if (verb == "login") rc = name.empty() ? host.LogIn() : host.LogIn(name.c_str());
  if (verb == "logout") rc = SKF_ClearSecureState(host.app);
  if (verb == "exit") std::_Exit(0);  // as a host may, without a disconnect
  if (verb == "random") rc = SKF_GenRandom(host.device, out.data(), length);
  if (verb == "delete") rc = SKF_DeleteFile(host.app, name.c_str());
  if (verb == "info") rc = SKF_GetFileInfo(host.app, name.c_str(), &info);
  if (verb == "read") rc = SKF_ReadFile(host.app, name.c_str(), 0, length, out.data(), &length);
  if (verb == "rewrite") rc = RewriteAtTheSameLength(host, name.c_str());
  if (verb == "patch") rc = host.Write(name.c_str(), Text("ours"), kPatchOffset);
  if (verb == "fill") return std::to_string(FillToken(host));
  if (verb == "contents") {
    const std::optional<Buffer> contents = host.Read(name.c_str());
    return contents ? ToHex(*contents) : "unreadable";
  }
  if (verb == "files") {
    if (host.LogIn() != SAR_OK) return "no login";
    std::string listed;
    for (const std::string& file : host.Files()) listed += file + " ";
    return listed;
  }
  if (rc != SAR_OK) return std::to_string(rc);
  return verb == "read" ? std::string(out.begin(), out.begin() + length) : "done";
}

TEST_F(Files, GrowWithinTheirDeclaredSize) {
  const char* name = "a name of thirty-two characters.";
  ASSERT_OK(SKF_CreateFile(host->app, name, 100, kAnyone, kAnyone));
  EXPECT_EQ(host->Read(name), Buffer());
  EXPECT_OK(host->Write(name, Text("tail"), 96));
  EXPECT_OK(host->Write(name, Text("head")));
  EXPECT_EQ(host->Write(name, Text("tail"), 97), SAR_WRITEFILEERR);
  EXPECT_EQ(host->Write(name, Text("wrap"), 0xFFFFFFFE), SAR_WRITEFILEERR);
  EXPECT_EQ(host->Read(name), Join(Text("head"), Buffer(92), Text("tail")));

  FILEATTRIBUTE info;
  ASSERT_OK(SKF_GetFileInfo(host->app, name, &info));
  EXPECT_EQ(BlobBytes(info), Join(Text(name), Hex("64000000 FF000000 FF000000")));

  const struct {
    ULONG offset, size, room, result, length;
  } reads[] = {
      {96, 2, 10, SAR_OK, 2},
      {96, 0xFFFFFFFF, 10, SAR_OK, 4},
      {100, 1, 10, SAR_OK, 0},
      {101, 200, 10, SAR_INDATALENERR, 10},
      {0, 100, 10, SAR_BUFFER_TOO_SMALL, 100},
  };
  for (const auto& read : reads) {
    Buffer out(read.room);
    ULONG length = read.room;
    EXPECT_EQ(SKF_ReadFile(host->app, name, read.offset, read.size, out.data(), &length),
              read.result);
    EXPECT_EQ(length, read.length);
    if (read.result == SAR_OK) {
      EXPECT_EQ(Slice(out, 0, length), Slice(Text("tail"), 0, length));
    }
  }
  ULONG length = 0;
  EXPECT_EQ(SKF_ReadFile(host->app, name, 0, 50, nullptr, &length), SAR_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 50U);
}

TEST_F(Files, AreListedAndDeletedByName) {
  ULONG size = 99;
  EXPECT_OK(SKF_EnumFiles(host->app, nullptr, &size));
  EXPECT_EQ(size, 0U);
  EXPECT_EQ(host->Keep(std::string(33, 'x').c_str(), Text("x")), SAR_NAMELENERR);
  EXPECT_EQ(host->Write("a", Text("x")), SAR_FILE_NOT_EXIST);
  EXPECT_OK(SKF_DeleteFile(host->app, "a"));

  ASSERT_OK(host->Keep("a", Text("first")));
  ASSERT_OK(host->Keep("bc", Text("second")));
  EXPECT_EQ(host->Keep("a", Text("again")), SAR_FILE_ALREADY_EXIST);
  char list[5];
  size = sizeof list;
  EXPECT_EQ(SKF_EnumFiles(host->app, list, &size), SAR_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 6U);

  FILEATTRIBUTE info;
  EXPECT_OK(SKF_DeleteFile(host->app, "a"));
  EXPECT_EQ(SKF_GetFileInfo(host->app, "a", &info), SAR_FILE_NOT_EXIST);
  EXPECT_OK(host->Keep("a", Text("again")));
  Replug();
  EXPECT_EQ(host->Files(), (Names{"a", "bc"}));
  EXPECT_EQ(host->Read("a"), Text("again"));
}

TEST_F(Files, AreNamedByOneToThirtyTwoCharactersThatAreReadNoFurther) {
  const Buffer directory = sim::SaveToken(0).files.at(0xA312);
  // Without an end: whatever lies behind it is not the host's.
  const auto unended = std::make_unique<char[]>(33);
  std::fill_n(unended.get(), 33, 'x');
  const BYTE byte = 0;
  const struct {
    const char* operation;
    std::function<ULONG(const char*)> call;
  } operations[] = {
      {"create",
       [&](const char* name) { return SKF_CreateFile(host->app, name, 9, kAnyone, kAnyone); }},
      {"read",
       [&](const char* name) {
         BYTE out = 0;
         ULONG length = 1;
         return SKF_ReadFile(host->app, name, 0, 1, &out, &length);
       }},
      {"write", [&](const char* name) { return SKF_WriteFile(host->app, name, 0, &byte, 1); }},
      {"describe",
       [&](const char* name) {
         FILEATTRIBUTE info;
         return SKF_GetFileInfo(host->app, name, &info);
       }},
      {"delete", [&](const char* name) { return SKF_DeleteFile(host->app, name); }},
  };
  for (const auto& [operation, call] : operations) {
    EXPECT_EQ(call(unended.get()), SAR_NAMELENERR) << operation;
  }
  EXPECT_EQ(SKF_CreateFile(host->app, "", 9, kAnyone, kAnyone), SAR_NAMELENERR);
  EXPECT_EQ(sim::SaveToken(0).files.at(0xA312), directory);
}

TEST_F(Files, AreTheSameInEveryProcess) {
  Peer peer;
  ASSERT_OK(host->Keep("ours", Text("ours")));
  EXPECT_EQ(peer.Ask("read ours"), "ours");
  ASSERT_OK(host->Write("ours", Text("OU")));
  EXPECT_EQ(peer.Ask("read ours"), "OUrs");

  ASSERT_EQ(peer.Ask("keep theirs"), "done");
  EXPECT_EQ(host->Read("theirs"), Text("theirs"));
  ASSERT_OK(SKF_DeleteFile(host->app, "theirs"));
  EXPECT_EQ(peer.Ask("info theirs"), std::to_string(SAR_FILE_NOT_EXIST));
  EXPECT_EQ(peer.Ask("keep theirs"), "done");

  // The token's own login is everybody's, so it must not be what counts.
  ASSERT_OK(host->LogIn());
  ASSERT_OK(host->Keep("guarded", Text("secret"), kUser, kAnyone));
  EXPECT_EQ(peer.Ask("read guarded"), std::to_string(SAR_USER_NOT_LOGGED_IN));
}

TEST_F(Files, RightsAreEnforcedForEachAccount) {
  constexpr ULONG kNoLogin = SAR_USER_NOT_LOGGED_IN;
  constexpr ULONG kUnseen = SAR_FILE_NOT_EXIST;  // a private file, without the user's login
  const struct {
    const char* name;
    ULONG rights, as_user, as_admin, as_nobody;
  } cases[] = {
      {"anyone", kAnyone, SAR_OK, SAR_OK, SAR_OK},
      {"user", kUser, SAR_OK, kUnseen, kUnseen},
      {"admin", SECURE_ADM_ACCOUNT, kNoLogin, SAR_OK, kNoLogin},
      {"either", kUser | SECURE_ADM_ACCOUNT, SAR_OK, SAR_OK, kNoLogin},
      {"never", SECURE_NEVER_ACCOUNT, SAR_READFILEERR, SAR_READFILEERR, SAR_READFILEERR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto expect = [&](ULONG result) {
      BYTE byte = 0;
      ULONG length = 1;
      EXPECT_EQ(SKF_ReadFile(host->app, c.name, 0, 1, &byte, &length), result);
      EXPECT_EQ(host->Write(c.name, {1}), result == SAR_READFILEERR ? SAR_WRITEFILEERR : result);
    };
    ASSERT_OK(host->LogIn());
    ASSERT_OK(SKF_CreateFile(host->app, c.name, 10, c.rights, c.rights));
    expect(c.as_user);
    ASSERT_OK(SKF_ClearSecureState(host->app));
    expect(c.as_nobody);
    ASSERT_OK(host->LogIn("12345678", ADMIN_TYPE));
    expect(c.as_admin);
  }
}

TEST_F(Files, AreDeletedOnlyByWhoMayWriteThem) {
  Peer peer;  // without a login
  ASSERT_OK(host->LogIn("12345678", ADMIN_TYPE));
  ASSERT_OK(host->Keep("guarded", Text("original"), kAnyone, SECURE_ADM_ACCOUNT));
  EXPECT_EQ(peer.Ask("delete guarded"), std::to_string(SAR_USER_NOT_LOGGED_IN));
  EXPECT_EQ(peer.Ask("keep guarded"), std::to_string(SAR_FILE_ALREADY_EXIST));
  ASSERT_OK(host->LogIn());
  EXPECT_EQ(SKF_DeleteFile(host->app, "guarded"), SAR_USER_NOT_LOGGED_IN);

  FILEATTRIBUTE info;
  ASSERT_OK(SKF_GetFileInfo(host->app, "guarded", &info));
  EXPECT_EQ(info.WriteRights, SECURE_ADM_ACCOUNT);
  EXPECT_EQ(peer.Ask("read guarded"), "original");
  ASSERT_OK(host->LogIn("12345678", ADMIN_TYPE));
  EXPECT_OK(SKF_DeleteFile(host->app, "guarded"));
  EXPECT_EQ(SKF_GetFileInfo(host->app, "guarded", &info), SAR_FILE_NOT_EXIST);

  ASSERT_OK(SKF_CreateFile(host->app, "sealed", 10, kAnyone, SECURE_NEVER_ACCOUNT));
  EXPECT_EQ(SKF_DeleteFile(host->app, "sealed"), SAR_FAIL);
}

TEST_F(Files, ThatArePrivateAppearWithTheLoginAndGoWithIt) {
  EXPECT_EQ(SKF_CreateFile(host->app, "private", 10, kUser, kUser), SAR_WRITEFILEERR);
  ASSERT_OK(host->LogIn());
  ASSERT_OK(host->Keep("private", Text("secret"), kAnyone, kUser));
  host.emplace();
  EXPECT_EQ(host->Files(), Names{});
  ASSERT_OK(host->LogIn());
  EXPECT_EQ(host->Read("private"), Text("secret"));

  ASSERT_OK(SKF_ClearSecureState(host->app));
  EXPECT_EQ(host->Read("private"), std::nullopt);
  EXPECT_EQ(host->Files(), Names{});
  ASSERT_OK(host->LogIn());
  EXPECT_EQ(host->Read("private"), Text("secret"));
}

TEST_F(Files, ThatAreUnchangedAreReadWithOneCommand) {
  for (const char* name : {"a", "b", "c"}) ASSERT_OK(host->Keep(name, Pattern(600)));
  host->Read("a");
  sim::TakeTrace();
  EXPECT_EQ(host->Read("b"), Pattern(600));
  EXPECT_EQ(sim::TakeTrace().size(), 1U);
}

TEST_F(Files, ThatAreDamagedHideNoOthers) {
  for (const char* name : {"first", "second"}) {
    ASSERT_OK(SKF_CreateFile(host->app, name, 9, kAnyone, kAnyone));
  }
  EditToken([](sim::TokenState& token) { Overwrite(token.files[0xA314], 5, Hex("FFFFFFFF")); });
  EXPECT_EQ(host->Files(), Names{"second"});
}

#ifndef _WIN32  // too slow under Wine, where it also takes a trick to be given the pipe

// Another process rewrites a file, makes a small one and deletes it, and rewrites the first again:
// its entry is then as it was, but its chain has moved. Whatever the others knew of the chain must
// go, or they keep its old blocks in use for good.
TEST_F(Files, MovedByOtherProcessesUnderTheSameEntryLeaveNoBlockInUseOutsideEveryChain) {
  for (const size_t processes : {2, 4}) {
    SCOPED_TRACE(testing::Message() << processes << " processes");
    Start("default");
    ASSERT_OK(host->Keep("moving", Pattern(600, 1)));  // three blocks
    std::vector<std::unique_ptr<Peer>> peers;
    for (size_t i = 1; i < processes; ++i) {
      peers.push_back(std::make_unique<Peer>());
      ASSERT_EQ(peers.back()->Ask("files of the user"), "moving ");
    }
    // Process 0 is this one.
    const auto run = [&](size_t process, const std::string& verb, const std::string& name) {
      if (process != 0) return peers.at(process - 1)->Ask(verb + " " + name);
      ULONG rc = SAR_NOTSUPPORTYETERR;
      if (verb == "rewrite") rc = RewriteAtTheSameLength(*host, name.c_str());
      if (verb == "keep") rc = host->Keep(name.c_str(), Text("theirs"));
      if (verb == "delete") rc = SKF_DeleteFile(host->app, name.c_str());
      return rc == SAR_OK ? std::string("done") : std::to_string(rc);
    };

    for (size_t round = 0; round < 24; ++round) {
      const size_t mover = round % processes;
      for (const char* verb : {"rewrite", "keep", "rewrite", "delete"}) {
        ASSERT_EQ(run(mover, verb, verb[0] == 'r' ? "moving" : "small"), "done") << verb;
      }
      for (size_t other = 0; other < processes; ++other) {
        const std::string made = "made by " + std::to_string(other);
        if (other == mover) continue;
        ASSERT_EQ(run(other, "delete", made), "done");
        ASSERT_EQ(run(other, "keep", made), "done");
      }
      sim::TokenState token = sim::SaveToken(0);
      const std::vector<int> stray = Store(token).StrayPublicBlocks();
      EXPECT_EQ(stray, std::vector<int>{}) << "after round " << round;
      if (!stray.empty()) break;
    }
    for (const std::string& name : host->Files()) {
      ASSERT_OK(SKF_DeleteFile(host->app, name.c_str()));
    }
    sim::TokenState emptied = sim::SaveToken(0);
    EXPECT_EQ(Store(emptied).Bitmap(), Buffer(32));
  }
}

// A public file that this process keeps and has read, as the token holds it, for another computer
// to change.
struct KeptFile {
  sim::TokenState token;
  size_t index = 0;  // of its entry
  Buffer directory;
  Buffer object;

  size_t Find(const Buffer& bytes) const {
    return static_cast<size_t>(
        std::search(object.begin(), object.end(), bytes.begin(), bytes.end()) - object.begin());
  }
};

KeptFile KeepAndRead(const Host& host, const char* name, const Buffer& contents) {
  EXPECT_OK(host.Keep(name, contents));
  EXPECT_EQ(host.Read(name), contents);
  KeptFile file{sim::SaveToken(0)};
  const Store store(file.token);
  file.index = store.Find(0, name);
  file.directory = file.token.files.at(kDirectoryFile);
  file.object = store.Data(file.index);
  return file;
}

// The token is taken to another computer, where a file is rewritten at the same length, and comes
// back while a program here has read the file and stays idle. Another rewrite there may bring the
// directory back exactly as it was, which no program here can tell without reading the file. A
// write at an offset, by a new program or by the idle one, keeps the other computer's bytes.
TEST_F(Files, ChangedOnAnotherComputerAreNotUndoneByAWriteHere) {
  for (const sim::Transport transport : {sim::Transport::kHid, sim::Transport::kPipe}) {
    for (const int rewrites : {1, 2}) {
      for (const bool idle_writes : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << (transport == sim::Transport::kHid ? "HID, " : "pipe, ") << rewrites
                     << " rewrites elsewhere, " << (idle_writes ? "the idle" : "a new")
                     << " program writes");
        Start("default", transport);
        const Buffer ours = Pattern(600, 1);
        KeptFile kept = KeepAndRead(*host, "shared", ours);
        const Store store(kept.token);
        const size_t contents_at = kept.Find(ours);
        const Buffer theirs = Pattern(600, 2);
        for (int rewrite = 1; rewrite <= rewrites; ++rewrite) {
          Overwrite(kept.object, contents_at, rewrite == rewrites ? theirs : Pattern(600, 3));
          store.Rewrite(kept.index, kept.object);
        }
        if (rewrites == 2) {
          ASSERT_EQ(kept.token.files.at(kDirectoryFile), kept.directory);
        }
        sim::LoadToken(0, kept.token);

        Peer fresh;
        if (!idle_writes) {
          if (rewrites == 1) {
            EXPECT_EQ(fresh.Ask("contents shared"), ToHex(theirs));
            EXPECT_EQ(ToHex(host->Read("shared").value_or(Buffer())), ToHex(theirs))
                << "the idle program, once a new one has read the file";
          }
          ASSERT_EQ(fresh.Ask("patch shared"), "done");
        } else {
          // Over the pipe nothing breaks its handle while the token is away, and the only sign
          // that it was is the session key that the token lost with its power.
          if (rewrites == 1) {
            EXPECT_EQ(ToHex(host->Read("shared").value_or(Buffer())), ToHex(theirs))
                << "the idle program, before any other";
          }
          ASSERT_OK(host->Write("shared", Text("ours"), kPatchOffset));
        }
        Buffer expected = theirs;
        Overwrite(expected, kPatchOffset, Text("ours"));
        Overwrite(kept.object, contents_at, expected);
        sim::TokenState after = sim::SaveToken(0);
        EXPECT_EQ(ToHex(StoredFile(after, Store(after).Find(0, "shared") + 1).value_or(Buffer())),
                  ToHex(kept.object));
        if (idle_writes) {
          EXPECT_EQ(fresh.Ask("contents shared"), ToHex(expected)) << "the new program";
        } else {
          EXPECT_EQ(ToHex(host->Read("shared").value_or(Buffer())), ToHex(expected))
              << "the idle program";
        }
      }
    }
  }
}

// A program stays open with a file that it has read and a signing key that it has exported.
// Another program takes a turn and ends. The token then goes to another computer, where the file
// is rewritten at its length and the key generated anew, and comes back. Over the pipe nothing but
// the token's directory tells the program of that: the other program's key agreement must not hide
// it. Token 1 stands for the other computer, whose library shares nothing with ours.
TEST_F(Files, AndKeysChangedElsewhereAreSeenThoughAnotherProgramTookATurnBefore) {
  const Buffer ours = Pattern(600, 1);
  const Buffer theirs = Inverted(ours);
  for (const sim::Transport transport : {sim::Transport::kPipe, sim::Transport::kHid}) {
    SCOPED_TRACE(transport == sim::Transport::kPipe ? "pipe" : "HID");
    Start("default", transport, 2);
    ASSERT_OK(host->LogIn());
    ASSERT_OK(host->Keep("shared", ours));
    ASSERT_OK(host->Keep("private", Pattern(300, 2), kUser, kUser));
    ASSERT_OK(GenerateKey(host->Create("signer")));
    ASSERT_EQ(host->Read("shared"), ours);
    ASSERT_TRUE(Party::Of(host->Open("signer")));
    {
      Peer other;
      ASSERT_NE(other.Ask("connect " + other.Ask("list 0")).find_first_not_of("0123456789"), 0U);
    }

    sim::LoadToken(1, sim::SaveToken(0));
    std::optional<Party> made_there;
    {
      const Host elsewhere(1);
      ASSERT_OK(elsewhere.LogIn());
      ASSERT_OK(RewriteAtTheSameLength(elsewhere, "shared"));
      ASSERT_OK(GenerateKey(elsewhere.Open("signer")));
      made_there = Party::Of(elsewhere.Open("signer"));
      ASSERT_TRUE(made_there);
    }
    sim::LoadToken(0, sim::SaveToken(1));

    for (int read = 1; read <= 3; ++read) {
      EXPECT_EQ(ToHex(host->Read("shared").value_or(Buffer())), ToHex(theirs)) << "read " << read;
    }
    const std::optional<Party> exported = Party::Of(host->Open("signer"));
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->PublicValue(), made_there->PublicValue());
    ASSERT_OK(host->LogIn());
    EXPECT_OK(host->Write("private", Pattern(300, 3)));
    EXPECT_TRUE(made_there->Verifies(host->Open("signer")));
    sim::TokenState after = sim::SaveToken(0);
    const Buffer stored = StoredFile(after, Store(after).Find(0, "private") + 1).value_or(Buffer());
    const Buffer written = Pattern(300, 3);
    EXPECT_NE(std::search(stored.begin(), stored.end(), written.begin(), written.end()),
              stored.end());
  }
}

// The same for a program that reads through an application's handle that it kept after the
// disconnect, whose every call opens the token's connection and closes it again.
TEST_F(Files,
       ReadThroughAHandleKeptAfterTheDisconnectAreAsTheTokenHoldsThemAfterAnotherProgramsTurn) {
  const Buffer ours = Pattern(600, 1);
  for (const sim::Transport transport : {sim::Transport::kPcsc, sim::Transport::kHid}) {
    SCOPED_TRACE(transport == sim::Transport::kPcsc ? "PC/SC" : "HID");
    Start("default", transport, 2);
    ASSERT_OK(host->Keep("shared", ours));
    ASSERT_OK(SKF_DisConnectDev(host->device));
    ASSERT_EQ(host->Read("shared"), ours);
    {
      Peer other;
      ASSERT_NE(other.Ask("connect " + other.Ask("list 0")).find_first_not_of("0123456789"), 0U);
    }
    sim::LoadToken(1, sim::SaveToken(0));
    {
      const Host elsewhere(1);
      ASSERT_OK(RewriteAtTheSameLength(elsewhere, "shared"));
    }
    sim::LoadToken(0, sim::SaveToken(1));
    EXPECT_EQ(ToHex(host->Read("shared").value_or(Buffer())), ToHex(Inverted(ours)));
  }
}

// Over the pipe, another program's turn takes this one's session key as a replug does, and may
// itself have followed a replug: either costs one reading of the directory, and then nothing more.
TEST_F(Files, AreReadAfterAnotherProgramsTurnOrAReplugWithOneReadingOfTheDirectory) {
  Start("default", sim::Transport::kPipe);
  const Buffer ours = Pattern(600, 1);
  ASSERT_OK(host->Keep("shared", ours));
  const auto reads_of_a_read = [this, &ours] {
    sim::TakeTrace();
    EXPECT_EQ(host->Read("shared"), ours);
    return CountCommands(kReadBinary);
  };
  // The other program stays: one that lets the token go resets the area, and every process then
  // reloads.
  Peer other;
  const size_t steady = reads_of_a_read();
  ASSERT_EQ(other.Ask("contents shared"), ToHex(ours));
  EXPECT_EQ(reads_of_a_read(), steady + 1) << "after another program's turn, the directory once";
  EXPECT_EQ(reads_of_a_read(), steady) << "and then as before";
  sim::LoadToken(0, sim::SaveToken(0));
  EXPECT_EQ(reads_of_a_read(), steady + 1) << "after a replug, the directory once";
  EXPECT_EQ(reads_of_a_read(), steady) << "and then as before";
}

// While a program holds the user's login, the others ask the token after each turn whether it still
// holds one, which it loses with its power. A login that has ended must cost them nothing more.
TEST_F(Files, AreReadAfterAnotherProgramsTurnAtTheCostOfBeforeOnceTheLoginsHaveEnded) {
  for (const sim::Transport transport : {sim::Transport::kHid, sim::Transport::kPipe}) {
    for (const char* end : {"logs out", "exits", "is killed"}) {
      SCOPED_TRACE(testing::Message()
                   << (transport == sim::Transport::kHid ? "HID, " : "pipe, ") << "one " << end);
      Start("default", transport);
      const Buffer ours = Pattern(600, 1);
      ASSERT_OK(host->Keep("shared", ours));
      Peer other;
      const auto commands_of_a_read_after_a_turn = [&] {
        EXPECT_EQ(other.Ask("contents shared"), ToHex(ours));
        sim::TakeTrace();
        EXPECT_EQ(host->Read("shared"), ours);
        return sim::TakeTrace().size();
      };
      const size_t before_any_login = commands_of_a_read_after_a_turn();
      std::optional<Peer> holder(std::in_place);
      ASSERT_EQ(holder->Ask("login"), "done");
      EXPECT_EQ(commands_of_a_read_after_a_turn(), before_any_login + 1) << "while it is held";

      if (std::string_view(end) == "logs out") {
        ASSERT_EQ(holder->Ask("logout"), "done");
      } else {
        if (std::string_view(end) == "exits") holder->Tell("exit");
        if (std::string_view(end) == "is killed") holder->Kill();
        holder.reset();
      }
      EXPECT_EQ(commands_of_a_read_after_a_turn(), before_any_login);
    }
  }
}

// There the file is deleted and another made in its blocks, under the same entry: a write here
// to the first must not land on the second, which is then listed in its place.
TEST_F(Files, ReplacedOnAnotherComputerAreNotWrittenOver) {
  Start("default", sim::Transport::kPipe);
  const Buffer ours = Pattern(600, 1);
  KeptFile kept = KeepAndRead(*host, "shared", ours);
  const Store store(kept.token);
  store.Rewrite(kept.index, kept.object);
  Overwrite(kept.object, kept.Find(Text("shared")), Text("theirs"));
  store.Rewrite(kept.index, kept.object);
  ASSERT_EQ(kept.token.files.at(kDirectoryFile), kept.directory);
  sim::LoadToken(0, kept.token);

  Peer fresh;
  EXPECT_EQ(fresh.Ask("patch shared"), std::to_string(SAR_WRITEFILEERR));
  EXPECT_EQ(sim::SaveToken(0).files, kept.token.files);
  EXPECT_EQ(fresh.Ask("contents shared"), "unreadable");
  EXPECT_EQ(fresh.Ask("contents theirs"), ToHex(ours));
}

TEST_F(Files, AreNotWrittenOntoAnotherTokenThatCameUnnoticed) {
  for (const bool other_turn : {false, true}) {
    SCOPED_TRACE(other_turn ? "another program's turn first" : "no other program");
    Start("default", sim::Transport::kPipe);
    ASSERT_OK(host->Keep("precious", Pattern(300)));
    const sim::TokenState other_token = sim::SaveToken(0);
    Start("default", sim::Transport::kPipe);
    ASSERT_OK(host->Keep("note", Text("old")));  // under the same file number

    // The program learns from the key that the token lost, with its power or to another program,
    // that it may have been away, and from its directory that it is not the one that it knew: it
    // sees the token as it is, which holds no such file.
    Peer other;
    sim::LoadToken(0, other_token);
    if (other_turn) {
      ASSERT_EQ(other.Ask("random"), "done");
    }
    EXPECT_EQ(host->Write("note", Text("new")), SAR_FILE_NOT_EXIST);
    EXPECT_EQ(sim::SaveToken(0).files, other_token.files);
    EXPECT_EQ(host->Read("precious"), Pattern(300));
  }
}

TEST_F(Files, OfMoreThan64KiBInAllAreReadWhole) {
  EditToken([](sim::TokenState& token) {
    token.files[0xA313].resize(88 * 256);
    token.files[0xA314].resize(168 * 256);
  });
  ASSERT_OK(host->LogIn());
  // Forty files that fill all 256 blocks. An object takes 79 bytes beside its name and contents.
  const auto name = [](size_t i) { return std::to_string(10 + i); };
  const auto contents = [](size_t i) {
    return Pattern((i == 0 ? 23 : i == 30 ? 16 : i < 30 ? 5 : 8) * 255 - 81, i);
  };
  for (size_t i = 0; i < 40; ++i) {
    ASSERT_OK(host->Keep(name(i).c_str(), contents(i), kAnyone, i < 30 ? kAnyone : kUser)) << i;
  }
  Replug();
  for (size_t i = 0; i < 40; ++i) EXPECT_EQ(host->Read(name(i).c_str()), contents(i));
  EXPECT_EQ(host->Write("10", Pattern(6000)), SAR_WRITEFILEERR);
  EXPECT_EQ(host->Read("10"), contents(0));
}

#endif

}  // namespace
}  // namespace test

int main(int argc, char** argv) { return test::RunTestsOrPeer(argc, argv, test::PeerOnTheToken); }
