// Devices, applications, handles and PINs.

#include "tests/skf/host.h"
#include "tests/support/pad_user.h"
#include "tests/support/peer.h"

namespace test {
namespace {

using Devices = SkfTest;
using Handles = SkfTest;
using Pins = SkfTest;

// Gives the return code and the tries count together, so that one comparison checks both. The
// count starts at 99, which no test expects, so a call that leaves it unwritten fails the
// comparison even when its code is right.
std::pair<ULONG, ULONG> Verify(const Host& host, const char* pin, ULONG type = USER_TYPE) {
  ULONG tries = 99;
  const ULONG rc = SKF_VerifyPIN(host.app, type, pin, &tries);
  return {rc, tries};
}

std::pair<ULONG, ULONG> Change(const Host& host, ULONG type, const char* from, const char* to) {
  ULONG tries = 99;
  const ULONG rc = SKF_ChangePIN(host.app, type, from, to, &tries);
  return {rc, tries};
}

// Builds the expected side of the comparisons with Verify and Change: first the return code, then
// the tries left.
std::pair<ULONG, ULONG> Result(ULONG rc, ULONG tries) { return {rc, tries}; }

// Hands back the flag as the library wrote it, not reduced to 0 or 1, because one test below looks
// at the raw value. It asks about the user's PIN only and checks on the way that the limit is 6
// tries.
BOOL HasDefaultPin(const Host& host) {
  ULONG max_tries = 0;
  ULONG tries = 0;
  BOOL is_default = -1;
  EXPECT_OK(SKF_GetPINInfo(host.app, USER_TYPE, &max_tries, &tries, &is_default));
  EXPECT_EQ(max_tries, 6U);
  return is_default;
}

TEST_F(Devices, AreListedWhileTheyArePresent) {
  Start("default", kUsualTransport, 2);
  EXPECT_EQ(TokenNames(), (std::vector<std::string>{"Quorvane Token 1", "Quorvane Token 2"}));
  // One byte too short on purpose. Each name takes 16 characters and a null, so two names take 34
  // bytes, and the null that ends the list makes 35. The call must report 35 and leave the buffer
  // as it was.
  char list[34] = "untouched";
  ULONG size = sizeof list;
  EXPECT_EQ(SKF_EnumDev(TRUE, list, &size), SAR_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 35U);
  EXPECT_STREQ(list, "untouched");
  // FALSE asks for more than the tokens present, so the size is far above 35 with the same two
  // plugged in.
  EXPECT_OK(SKF_EnumDev(FALSE, nullptr, &size));
  EXPECT_EQ(size, 2323U);

  sim::Unplug(0);
  sim::Unplug(1);
  // With no token left the list is only its closing null, hence size 1 and still SAR_OK. The
  // handle opened before the unplugging stays in use below, and a call on it fails.
  EXPECT_OK(SKF_EnumDev(TRUE, nullptr, &size));
  EXPECT_EQ(size, 1U);
  EXPECT_EQ(SKF_SetLabel(host->device, "gone"), SAR_FAIL);
}

TEST_F(Devices, AreConnectedByTheNumberInTheirName) {
  // Only the number at the end picks the token; the words before it may be anything. 4294967297 is
  // 2^32 + 1 and would pass for 1 if it were cut to 32 bits. The last two names also end in 1 or
  // hold it, but are refused for their length, with a different code.
  const std::pair<std::string, ULONG> cases[] = {
      {"any  words 1", SAR_OK},
      {"Quorvane Token 0", SAR_FAIL},
      {"Quorvane Token", SAR_FAIL},
      {"Quorvane Token 128", SAR_FAIL},
      {"Quorvane Token -1", SAR_FAIL},
      {"Quorvane Token 4294967297", SAR_FAIL},
      {std::string(128, 'x') + " Token 1", SAR_INVALIDPARAMERR},
      {"Quorvane Token 1" + std::string(600, ' '), SAR_INVALIDPARAMERR},
  };
  for (const auto& [name, expected] : cases) {
    DEVHANDLE device = nullptr;
    EXPECT_EQ(SKF_ConnectDev(name.c_str(), &device), expected) << name;
    // Runs after failed connects too. The handle is then still null, which SKF_DisConnectDev
    // merely refuses, so the result is not checked.
    SKF_DisConnectDev(device);
  }
}

// Uses no fixture, so this process opens no host of its own and only the two peers talk to the
// token. The newcomer must connect before it lists: asking for the list first would hide a
// dependence on having listed.
TEST(Names, ThatAnotherProcessListedConnectBeforeThisOneListsAny) {
  sim::ReplaceTokens(kUsualTransport, "default", 2);
  Peer lister;
  const std::string name = lister.Ask("list 1");
  Peer newcomer;
  EXPECT_EQ(newcomer.Ask("connect " + name), sim::SaveToken(1).serial);
  EXPECT_EQ(newcomer.Ask("list 1"), name);
}

// Another process holds the token for as long as its user takes to type the PIN on the pad.
TEST_F(Devices, AreListedByANewProcessWhileAnotherWaitsForAPinOnThePad) {
  Start("pinpad");
  const std::string name = TokenNames().at(0);
  // Keeps the PIN entry pending until Type is called, so the listing falls inside the other
  // process's login.
  const WaitingPadUser user;
  Peer typing;
  // Tell does not wait for the answer, which Hear collects after the listing. Ask would block
  // here, since the login cannot finish before the user types.
  typing.Tell("login");
  user.AwaitEntry();  // should it never begin, the listing below is the test still

  Peer newcomer;
  EXPECT_EQ(newcomer.Ask("list 0"), name);
  user.Type();
  EXPECT_EQ(typing.Hear(), "done") << "the entry ended before the listing";
}

#ifndef _WIN32  // where the tokens can be reached over the pipe and HID as well

TEST_F(Devices, ThatAreExchangedBehindALiveHandleServeTheNewTokenFromTheNextCall) {
  for (const sim::Transport transport : {sim::Transport::kPipe, sim::Transport::kHid}) {
    SCOPED_TRACE(transport == sim::Transport::kPipe ? "pipe" : "HID");
    Start("default", transport, 2);
    // Prepares the token that will be swapped in: it gets its file in the second port, is saved as
    // a snapshot, and goes into the first port later in place of the token there.
    ASSERT_OK(Host(1).Keep("theirs", Text("of the new token")));
    const sim::TokenState newcomer = sim::SaveToken(1);
    Start("default", transport);
    ASSERT_OK(host->LogIn());
    ASSERT_OK(host->Keep("mine", Text("of the first token")));
    // With equal serials the checks below could not tell the new token from the old one.
    ASSERT_NE(sim::SaveToken(0).serial, newcomer.serial);

    sim::LoadToken(0, newcomer);
    DEVINFO info;
    // The device handle is the one opened on the first token. It must give the new token's serial
    // at once, with no failed call in between to announce the exchange.
    EXPECT_OK(SKF_GetDevInfo(host->device, &info));
    EXPECT_EQ(info.SerialNumber, newcomer.serial);
    EXPECT_EQ(host->Files(), Names{"theirs"});
    EXPECT_EQ(host->Read("theirs"), Text("of the new token"));
    // The login was made on the first token and must not carry over to the one that took its
    // place.
    EXPECT_EQ(SKF_GetSecureState(host->app), SAR_USER_NOT_LOGGED_IN);
    EXPECT_OK(host->LogIn());
    Peer fresh;
    EXPECT_EQ(fresh.Ask("serial"), newcomer.serial);
  }
}

// After the last disconnect the transport is closed, so no dead handle tells this process that the
// token went; another process has described the old token in the meantime.
TEST_F(Devices, ThatAreExchangedAfterTheLastDisconnectAreServedAsTheNewTokenAtTheNextConnect) {
  for (const sim::Transport transport : {sim::Transport::kPcsc, sim::Transport::kHid}) {
    SCOPED_TRACE(transport == sim::Transport::kPcsc ? "PC/SC" : "HID");
    // The tokens differ in model: this one keeps the MD5 digest of a PIN, the "default" one the
    // PIN itself. Serving it by what was known of the first token would therefore break the login
    // below.
    Start("md5", transport, 2);
    {
      // The block ends this host before the token is saved and the tokens are replaced. The file
      // needs the user's login for reading and for writing.
      const Host theirs(1);
      ASSERT_OK(theirs.LogIn());
      ASSERT_OK(theirs.Keep("theirs", Text("of the new token"), kUser, kUser));
    }
    const sim::TokenState newcomer = sim::SaveToken(1);
    Start("default", transport);
    ASSERT_OK(host->LogIn());
    ASSERT_OK(host->Keep("mine", Text("of the first token")));
    const std::string first_serial = sim::SaveToken(0).serial;
    // Drops the only host of this process, and with it the last connection. The peer then
    // describes the first token, so whatever the processes share speaks of that one when the
    // exchange comes.
    host.reset();
    Peer describing;
    ASSERT_EQ(describing.Ask("serial"), first_serial);

    sim::LoadToken(0, newcomer);
    host.emplace();
    DEVINFO info;
    EXPECT_OK(SKF_GetDevInfo(host->device, &info));
    EXPECT_EQ(info.SerialNumber, newcomer.serial);
    EXPECT_EQ(SKF_GetSecureState(host->app), SAR_USER_NOT_LOGGED_IN);
    EXPECT_OK(host->LogIn());
    EXPECT_EQ(sim::SaveToken(0).user_pin.tries_left, sim::Credential::kMaxTries);
    EXPECT_EQ(host->Files(), Names{"theirs"});
    EXPECT_EQ(host->Read("theirs"), Text("of the new token"));
  }
}

// Nothing that the processes share changes while none of them looks, and the two models take the
// same PIN in different forms: a form that is wrong for the token in the port costs it a try.
TEST_F(Devices, ThatAreExchangedWhileNoProcessLooksAreServedAsTheNewTokenToANewProcess) {
  for (const sim::Transport transport : {sim::Transport::kPipe, sim::Transport::kHid}) {
    // Both orders are run, because a wrong guess of the model can go either way: a digest sent to
    // a token that wants the PIN, or the PIN to one that wants a digest.
    for (const auto& [first, second] : {std::pair("default", "md5"), std::pair("md5", "default")}) {
      SCOPED_TRACE(testing::Message() << (transport == sim::Transport::kPipe ? "pipe, " : "HID, ")
                                      << first << " for " << second);
      Start(second, transport, 2);
      {
        const Host theirs(1);
        ASSERT_OK(theirs.LogIn());
        ASSERT_OK(theirs.Keep("theirs", Text("of the new token"), kUser, kUser));
      }
      const sim::TokenState newcomer = sim::SaveToken(1);
      Start(first, transport);
      ASSERT_OK(host->LogIn());
      // This peer logs in to the first token and is then left alone until the fresh process has
      // used the second. It stands for a process with an outdated view and an outdated login.
      Peer idle;
      ASSERT_EQ(idle.Ask("login"), "done");
      ASSERT_NE(sim::SaveToken(0).serial, newcomer.serial);

      sim::LoadToken(0, newcomer);
      // The first process to look after the exchange, and one that never saw the old token. It
      // must find the right model without spending a try.
      Peer fresh;
      EXPECT_EQ(fresh.Ask("serial"), newcomer.serial);
      EXPECT_EQ(fresh.Ask("login"), "done");
      EXPECT_EQ(sim::SaveToken(0).user_pin.tries_left, sim::Credential::kMaxTries);
      EXPECT_EQ(fresh.Ask("read theirs"), "of the new token");

      // The fresh process has logged in to this token by now, but that login is not the idle
      // one's. Its own went with the first token, so the private file is reported as missing until
      // it logs in again.
      EXPECT_EQ(idle.Ask("serial"), newcomer.serial);
      EXPECT_EQ(idle.Ask("read theirs"), std::to_string(SAR_FILE_NOT_EXIST)) << "it is private";
      EXPECT_EQ(idle.Ask("login"), "done");
      EXPECT_EQ(idle.Ask("read theirs"), "of the new token");
      DEVINFO info;
      EXPECT_OK(SKF_GetDevInfo(host->device, &info));
      EXPECT_EQ(info.SerialNumber, newcomer.serial);
      EXPECT_EQ(SKF_GetSecureState(host->app), SAR_USER_NOT_LOGGED_IN);
      EXPECT_EQ(host->Read("theirs"), std::nullopt);
      EXPECT_EQ(sim::SaveToken(0).user_pin.tries_left, sim::Credential::kMaxTries);
    }
  }
}

#endif

TEST_F(Devices, DescribeThemselves) {
  ASSERT_OK(SKF_SetLabel(host->device, "A label that is longer than the field"));
  ASSERT_OK(host->Keep("file", Pattern(5000)));
  Replug();
  DEVINFO info;
  ASSERT_OK(SKF_GetDevInfo(host->device, &info));
  // The field holds 31 characters and a null, so the label is cut after "the".
  EXPECT_STREQ(info.Label, "A label that is longer than the");
  EXPECT_STREQ(info.Issuer, "QVN");
  EXPECT_EQ(info.SerialNumber, sim::SaveToken(0).serial);
  // Compares six 32-bit values as raw bytes, lowest byte first. Offset 198 is not a multiple of
  // four, so they stand there only if the structure is packed.
  EXPECT_EQ(Slice(BlobBytes(info), 198, 24),
            Hex("00000000 00000100 06000000 02080000 3A000000 35000000"));

  Buffer first(20);
  Buffer second(20);
  EXPECT_OK(SKF_GenRandom(host->device, first.data(), 20));
  EXPECT_OK(SKF_GenRandom(host->device, second.data(), 20));
  // Compares the last 8 of the 20 bytes. Both buffers start as zeros, so a call that filled only
  // the front would leave equal tails and fail here.
  EXPECT_NE(Slice(first, 12, 8), Slice(second, 12, 8));

  // No device handle is needed to list applications. The two nulls after the name end the string
  // and then the list.
  EXPECT_EQ(Output([](BYTE* out, ULONG* n) {
              return SKF_EnumApplication(nullptr, reinterpret_cast<char*>(out), n);
            }),
            Join(Text("Quorvane App"), Buffer(2)));
}

TEST_F(Devices, AreEmptyAndHaveTheDefaultPinAfterInitialisation) {
  for (const char* profile : {"default", "md5", "fixed", "pinpad"}) {
    SCOPED_TRACE(profile);
    Start(profile);
    ASSERT_OK(host->LogIn());
    ASSERT_OK(host->Keep("file", Text("old")));
    ASSERT_OK(GenerateKey(host->Create("container")));
    // Moves the PIN away from the default first; otherwise the login after the initialisation
    // would prove nothing about the PIN being reset.
    ASSERT_OK(Change(*host, USER_TYPE, "123456", "24682468").first);

    ASSERT_OK(SKF_Initialize(host->device));
    EXPECT_NE(HasDefaultPin(*host), 0);
    EXPECT_OK(host->LogIn());
    EXPECT_EQ(host->Files(), Names{});
    EXPECT_EQ(host->Containers(), Names{});
    // Looks into the token itself: an empty container list alone would not show that the key was
    // erased.
    EXPECT_TRUE(sim::SaveToken(0).keys.empty());
  }
}

TEST_F(Devices, ThatAreDisconnectedAreLoggedInAgainByEveryProcess) {
  Peer peer;
  ASSERT_OK(host->LogIn());
  ASSERT_OK(host->Keep("guarded", Text("secret"), kUser, kAnyone));
  ASSERT_EQ(peer.Ask("login"), "done");
  ASSERT_EQ(peer.Ask("read guarded"), "secret");
  // The last handle of this process goes, and that ends the peer's login as well, although the
  // peer disconnected nothing. A peer answers a failed command with the error code in decimal.
  host.reset();
  EXPECT_EQ(peer.Ask("read guarded"), std::to_string(SAR_USER_NOT_LOGGED_IN));
  ASSERT_EQ(peer.Ask("login"), "done");
  EXPECT_EQ(peer.Ask("read guarded"), "secret");
}

TEST_F(Devices, SumUpTheKindsOfTheirKeys) {
  // Filled with 0xEE so that bytes the call does not write cannot pass for zeros.
  Buffer block(UKEY_INFO_LEN, 0xEE);
  const auto ask = [&] { return SKF_GetUkeyInfo(TokenNames().at(0).c_str(), block.data()); };
  EXPECT_EQ(ask(), SAR_FAIL);
  ASSERT_OK(host->LogIn());
  ASSERT_OK(GenerateKey(host->Create("sm2")));
  EXPECT_OK(ask());
  // With only an SM2 key, byte 2 is 1 and the 128 bytes after it are zero. Once an RSA key is
  // added, byte 2 turns to 0 although the SM2 key is still there.
  EXPECT_EQ(Slice(block, 2, 129), Join(Hex("01"), Buffer(128)));
  ASSERT_OK(GenerateKey(host->Create("rsa"), 1024));
  EXPECT_OK(ask());
  EXPECT_EQ(block[2], 0);
  Start("md5");
  EXPECT_OK(ask()) << "the first model is not asked for its keys";
}

TEST_F(Handles, ThatAreMadeUpReleasedOrOfAnotherKindAreRefused) {
  HANDLE released = nullptr;
  HANDLE digest = nullptr;
  ASSERT_OK(SKF_DigestInit(host->device, SGD_SHA1, nullptr, nullptr, 0, &released));
  EXPECT_OK(SKF_CloseHandle(released));
  // Opened after the first digest was closed, so that a library which gave out the same handle
  // value again would be caught: the released handle would then work.
  ASSERT_OK(SKF_DigestInit(host->device, SGD_SHA1, nullptr, nullptr, 0, &digest));
  BYTE byte = 0;
  // Covers null, an invented address, a closed handle and a live handle of another kind.
  // SKF_CloseContainer refuses them with its own code, and SKF_CloseHandle reports success for all
  // of them.
  for (HANDLE bad : {HANDLE{}, reinterpret_cast<HANDLE>(0x1234), released, host->app}) {
    EXPECT_EQ(SKF_DigestUpdate(bad, &byte, 1), SAR_INVALIDHANDLEERR);
    EXPECT_EQ(SKF_GenRandom(bad, &byte, 1), SAR_INVALIDHANDLEERR);
    EXPECT_EQ(SKF_EncryptInit(bad, {}), SAR_INVALIDHANDLEERR);
    EXPECT_EQ(SKF_DisConnectDev(bad), SAR_INVALIDHANDLEERR);
    EXPECT_EQ(SKF_CloseContainer(bad), SAR_INVALIDPARAMERR);
    EXPECT_OK(SKF_CloseHandle(bad));
  }
  EXPECT_OK(host->LogIn()) << "SKF_CloseHandle leaves an application alone";
  // The live digest must have come through all the refused calls unharmed.
  EXPECT_OK(SKF_DigestUpdate(digest, &byte, 1));
}

TEST_F(Handles, OutliveTheirParentsButAClosedContainerGoesWithItsApplication) {
  HAPPLICATION app = nullptr;
  HCONTAINER open = nullptr;
  HCONTAINER closed = nullptr;
  ULONG type = 0;
  ASSERT_OK(SKF_CreateApplication(host->device, "any", "", 0, "", 0, 0, &app));
  ASSERT_OK(SKF_DisConnectDev(host->device));
  ASSERT_OK(SKF_CreateContainer(app, "open", &open));
  ASSERT_OK(SKF_CreateContainer(app, "closed", &closed));
  // Closing a container twice succeeds, and its handle still answers as long as the application is
  // open. Closing the application is what ends it.
  EXPECT_OK(SKF_CloseContainer(closed));
  EXPECT_OK(SKF_CloseContainer(closed));
  EXPECT_OK(SKF_GetContainerType(closed, &type));

  ASSERT_OK(SKF_CloseApplication(app));
  EXPECT_EQ(SKF_GetContainerType(closed, &type), SAR_INVALIDHANDLEERR);
  ASSERT_OK(host->LogIn());
  // The container that was not closed outlives both the device handle and the application. With
  // its application gone, closing it releases the handle at once, unlike the case above.
  EXPECT_OK(GenerateKey(open));
  EXPECT_OK(SKF_CloseContainer(open));
  EXPECT_EQ(SKF_GetContainerType(open, &type), SAR_INVALIDHANDLEERR);
}

TEST_F(Pins, ThatAreWrongCountDownToALockWithNoTriesLeft) {
  // A PIN to verify has 6 to 15 characters. Those of 5 and 16 are refused without costing a try,
  // and so are a null PIN and an unknown type.
  EXPECT_EQ(Verify(*host, "12345"), Result(SAR_PIN_LEN_RANGE, 6));
  EXPECT_EQ(Verify(*host, "1234567890123456"), Result(SAR_PIN_LEN_RANGE, 6));
  EXPECT_EQ(Verify(*host, nullptr), Result(SAR_INVALIDPARAMERR, 6));
  EXPECT_EQ(Verify(*host, "123456", 2), Result(SAR_NOTSUPPORTYETERR, 6));
  // The administrator has a separate count: this failure leaves 5 there, and the first wrong user
  // PIN below also leaves 5, not 4.
  EXPECT_EQ(Verify(*host, "00000000", ADMIN_TYPE), Result(SAR_PIN_INCORRECT, 5));
  // Five wrong PINs of the longest accepted length leave 5, 4, 3, 2 and 1. The sixth takes the
  // last try and already reports the lock, after which the right PIN is refused too.
  for (ULONG left = 5; left > 0; --left) {
    EXPECT_EQ(Verify(*host, "123456789012345"), Result(SAR_PIN_INCORRECT, left));
  }
  EXPECT_EQ(Verify(*host, "000000"), Result(SAR_PIN_LOCKED, 0));
  EXPECT_EQ(Verify(*host, "123456"), Result(SAR_PIN_LOCKED, 0));
  EXPECT_EQ(Change(*host, USER_TYPE, "123456", "87654321"), Result(SAR_PIN_LOCKED, 0));
}

TEST_F(Pins, TheDefaultOneCanBeChangedButOnlyToOneThatCanBeVerified) {
  for (const char* profile : {"default", "md5"}) {
    SCOPED_TRACE(profile);
    Start(profile);
    EXPECT_EQ(Change(*host, ADMIN_TYPE, "12345678", "administrator"), Result(SAR_OK, 6));
    EXPECT_OK(host->LogIn("administrator", ADMIN_TYPE));
    // The flag is 0x80000 and not 1, so a caller must test it against zero and not against TRUE.
    // Changing the administrator's PIN does not affect it.
    EXPECT_EQ(HasDefaultPin(*host), 0x80000);

    EXPECT_EQ(Change(*host, USER_TYPE, "000000", "87654321"), Result(SAR_PIN_INCORRECT, 5));
    // A new PIN of 7 characters is refused, although 6 are enough to verify one. The refusal
    // leaves the count at 5, and only the successful change brings it back to 6.
    EXPECT_EQ(Change(*host, USER_TYPE, "123456", "1234567"), Result(SAR_PIN_LEN_RANGE, 5));
    EXPECT_EQ(Change(*host, USER_TYPE, "123456", "1234567890123456"), Result(SAR_PIN_LEN_RANGE, 5));
    EXPECT_EQ(Change(*host, USER_TYPE, "123456", "123456789012345"), Result(SAR_OK, 6));
    EXPECT_EQ(HasDefaultPin(*host), 0);
    // A change proves knowledge of the PIN but does not log the user in.
    EXPECT_EQ(SKF_GetSecureState(host->app), SAR_USER_NOT_LOGGED_IN);
    EXPECT_OK(host->LogIn("123456789012345"));
    EXPECT_OK(SKF_GetSecureState(host->app));
  }
}

// Other software may have set a PIN of up to 32 characters, which the token keeps as it came: the
// digest where the model asks for one. Only a change can replace it, and a wrong one costs a try.
TEST_F(Pins, SetElsewhereOfUpToThirtyTwoCharactersAreChangedButNeverVerified) {
  const std::string set_elsewhere(32, '7');
  const std::string wrong(16, '8');
  const std::string beyond(33, '7');
  for (const char* profile : {"default", "md5"}) {
    SCOPED_TRACE(profile);
    Start(profile);
    const bool digests = std::string_view(profile) == "md5";
    EditToken([&](sim::TokenState& token) {
      token.user_pin.secret = digests ? Digest("MD5", Text(set_elsewhere)) : Text(set_elsewhere);
    });
    // Reads the count from the token, so it can be checked against the one the library reports.
    const auto tries_on_token = [] { return sim::SaveToken(0).user_pin.tries_left; };
    // Empties the trace, so the counts below cover only the three refused calls. In ISO 7816-4,
    // 0x20 is VERIFY and 0x24 is CHANGE REFERENCE DATA.
    sim::TakeTrace();
    EXPECT_EQ(Verify(*host, set_elsewhere.c_str()), Result(SAR_PIN_LEN_RANGE, 6));
    EXPECT_EQ(Verify(*host, wrong.c_str()), Result(SAR_PIN_LEN_RANGE, 6));
    EXPECT_EQ(Change(*host, USER_TYPE, beyond.c_str(), "87654321"), Result(SAR_PIN_LEN_RANGE, 6));
    EXPECT_EQ(CountCommands(0x20) + CountCommands(0x24), 0U) << "a PIN went to the token";
    EXPECT_EQ(tries_on_token(), 6);

    // As the old PIN in a change, 16 characters do go to the token, since a PIN of that length may
    // have been set elsewhere. Being wrong, it costs a real try.
    EXPECT_EQ(Change(*host, USER_TYPE, wrong.c_str(), "87654321"), Result(SAR_PIN_INCORRECT, 5));
    EXPECT_EQ(tries_on_token(), 5);
    EXPECT_EQ(Change(*host, USER_TYPE, set_elsewhere.c_str(), "87654321"), Result(SAR_OK, 6));
    EXPECT_OK(host->LogIn("87654321"));
  }
}

#ifdef _WIN32
constexpr sim::Transport kEveryTransport[] = {kUsualTransport};
#else
constexpr sim::Transport kEveryTransport[] = {sim::Transport::kHid, sim::Transport::kScsi,
                                              sim::Transport::kPipe, sim::Transport::kPcsc};
#endif

// Whether a file of the token's store holds the text, as its documented layout gives it.
bool StoresText(const sim::TokenState& state, std::string_view text) {
  // Entries are numbered from 1 up to and including kStoreEntries, and a number without a file is
  // passed over. An empty text would match any file that has content.
  for (uint32_t number = 1; number <= kStoreEntries; ++number) {
    const std::optional<Buffer> file = StoredFile(state, number);
    if (file && std::ranges::search(*file, Text(text)).begin() != file->end()) return true;
  }
  return false;
}

// Tests of when a login ends, for which the token is cut off from power or shared with other
// processes.
class Logins : public SkfTest {
 protected:
  // Runs `step` over each transport, with the user logged in and a private file kept.
  template <typename Step>
  void OverEachTransport(Step step) {
    for (const sim::Transport transport : kEveryTransport) {
      SCOPED_TRACE(static_cast<int>(transport));
      Start("default", transport);
      ASSERT_OK(host->LogIn());
      ASSERT_OK(host->Keep("private", Text("secret"), kUser, kUser));
      // A failed ASSERT inside the step returns from the step alone, so the remaining transports
      // still run. One in the preparation above ends the whole loop.
      step();
    }
  }
};

// The token's own login ends with its power. Over the pipe nothing but a refused envelope tells
// that the token was away; the library must then present no PIN that the host did not give.
TEST_F(Logins, GoWithTheTokensPower) {
  OverEachTransport([&] {
    // The handle is made before the power goes and is used again after the new login: it must
    // survive even though the login does not.
    HCONTAINER container = host->Create("container");
    sim::Unplug(0);
    sim::Plug(0);
    sim::TakeTrace();
    EXPECT_EQ(SKF_GetSecureState(host->app), SAR_USER_NOT_LOGGED_IN);
    EXPECT_EQ(host->Files(), Names{});
    EXPECT_EQ(host->Read("private"), std::nullopt);
    EXPECT_NE(host->Write("private", Text("changed")), SAR_OK);
    EXPECT_NE(host->Keep("another", Text("more"), kUser, kUser), SAR_OK);
    EXPECT_NE(GenerateKey(container), SAR_OK);
    // Asked a second time, because none of the failed calls in between may have logged the user in
    // again unnoticed.
    EXPECT_EQ(SKF_GetSecureState(host->app), SAR_USER_NOT_LOGGED_IN);
    EXPECT_EQ(CountCommands(0x20), 0U) << "a PIN that the host did not give";

    EXPECT_OK(host->LogIn());
    EXPECT_OK(SKF_GetSecureState(host->app));
    EXPECT_EQ(host->Files(), Names{"private"});
    EXPECT_EQ(host->Read("private"), Text("secret"));
    EXPECT_OK(host->Keep("another", Text("more"), kUser, kUser));
    EXPECT_OK(GenerateKey(container));
  });
}

// Each turn of a process agrees a key anew, and the token's login outlives that.
TEST_F(Logins, OutliveTheTurnsOfOtherProcesses) {
  OverEachTransport([&] {
    Peer other;
    ASSERT_EQ(other.Ask("login"), "done");
    // The reads alternate, so each one comes right after a turn of the other process.
    for (int turn = 0; turn < 3; ++turn) {
      EXPECT_EQ(host->Read("private"), Text("secret"));
      EXPECT_EQ(other.Ask("read private"), "secret");
    }
    EXPECT_OK(SKF_GetSecureState(host->app));
  });
}

// After the token's power went, the login that it holds is that of whoever logged in first, maybe
// with a PIN that was set on another computer meanwhile. It stands for no other process's login,
// which had ended with the power, and the PIN that such a process kept must never go out again.
TEST_F(Logins, ThatTheTokenLostAreNotRenewedByAnotherProcesssLogin) {
  constexpr char kPin[] = "24682468";  // not the factory's, which a host might fall back on
  constexpr char kPinSetElsewhere[] = "13571357";
  for (const sim::Transport transport : kEveryTransport) {
    for (const bool other_was_logged_in : {true, false}) {
      for (const bool changed_elsewhere : {false, true}) {
        SCOPED_TRACE(testing::Message()
                     << static_cast<int>(transport)
                     << (other_was_logged_in ? ", the other logged in before"
                                             : ", the other started after")
                     << (changed_elsewhere ? ", the PIN changed elsewhere" : ""));
        Start("default", transport);
        ASSERT_EQ(Change(*host, USER_TYPE, "123456", kPin).first, SAR_OK);
        ASSERT_OK(host->LogIn(kPin));
        ASSERT_OK(host->Keep("private", Text("secret"), kUser, kUser));
        // Optional so that the peer can start either before the power loss, with a login of its
        // own to lose, or only afterwards.
        std::optional<Peer> other;
        if (other_was_logged_in) {
          other.emplace();
          ASSERT_EQ(other->Ask(std::string("login ") + kPin), "done");
        }

        const char* const pin = changed_elsewhere ? kPinSetElsewhere : kPin;
        sim::TokenState away = sim::SaveToken(0);
        away.user_pin.secret = Text(pin);
        sim::LoadToken(0, away);  // unplugs the token and plugs it in again
        if (!other) other.emplace();
        // From here on the token does hold a user login, but one made by the other process. The
        // host must not take it for its own.
        ASSERT_EQ(other->Ask(std::string("login ") + pin), "done");

        // Comes after the other's login, so that its VERIFY is not counted against the host.
        sim::TakeTrace();
        const auto files = sim::SaveToken(0).files;
        EXPECT_EQ(SKF_GetSecureState(host->app), SAR_USER_NOT_LOGGED_IN);
        EXPECT_EQ(host->Files(), Names{});
        EXPECT_EQ(host->Read("private"), std::nullopt);
        EXPECT_NE(host->Write("private", Text("changed")), SAR_OK);
        EXPECT_EQ(SKF_GetSecureState(host->app), SAR_USER_NOT_LOGGED_IN);
        EXPECT_EQ(CountCommands(0x20), 0U) << "a PIN that the host did not give";
        // Where the PIN was changed elsewhere, sending the old one again would show here as a lost
        // try.
        EXPECT_EQ(sim::SaveToken(0).user_pin.tries_left, sim::Credential::kMaxTries);
        EXPECT_TRUE(sim::SaveToken(0).files == files) << "a file written";

        EXPECT_OK(host->LogIn(pin));
        EXPECT_EQ(host->Read("private"), Text("secret"));
      }
    }
  }
}

// The token's PIN status tells only of the user's login, but the administrator's ends with the
// token's power too.
TEST_F(Logins, OfTheAdministratorGoWithTheTokensPower) {
  for (const sim::Transport transport : kEveryTransport) {
    SCOPED_TRACE(static_cast<int>(transport));
    Start("default", transport);
    ASSERT_OK(host->LogIn("12345678", ADMIN_TYPE));
    // Anyone may read this file, but writing it takes the administrator's login, so the refused
    // write below shows that this login is gone.
    ASSERT_OK(host->Keep("guarded", Text("original"), kAnyone, SECURE_ADM_ACCOUNT));
    sim::Unplug(0);
    sim::Plug(0);

    const auto files = sim::SaveToken(0).files;
    EXPECT_EQ(host->Write("guarded", Text("changed")), SAR_USER_NOT_LOGGED_IN);
    EXPECT_TRUE(sim::SaveToken(0).files == files) << "a file written";
    ASSERT_OK(host->LogIn("12345678", ADMIN_TYPE));
    EXPECT_OK(host->Write("guarded", Text("changed")));
    // Searches the token's own store, so the check does not depend on what the library would read
    // back.
    EXPECT_TRUE(StoresText(sim::SaveToken(0), "changed"));
  }
}

TEST_F(Pins, OnThePadEndAsTheUserDecides) {
  Start("pinpad");
  ScriptPad("cancel");
  EXPECT_EQ(host->LogIn(), SAR_PIN_ENTRY_CANCELLED);
  ScriptPad("");
  // The PIN passed in is ignored on a token with a pad: this text is not the token's PIN, yet the
  // login succeeds.
  EXPECT_OK(host->LogIn("not used"));
  EXPECT_OK(SKF_GetSecureState(host->app));
}

}  // namespace
}  // namespace test
