/*
 * Drives the device commands against simulated tokens. A test usually calls a Dev_ function with
 * the fixture's id, then checks the return code, the process's own record in Device(), or the
 * simulator's side through its saved state and its trace of commands. Options such as
 * kSkipLoginCheck travel in the same word as the id. Login state, key numbers and the tries left
 * carry over from one step to the next, so the order of calls within a test matters.
 */
#include "common/text.h"
#include "crypto/key_blob.h"
#include "device/key_commands.h"
#include "device/process_table.h"
#include "device/serial_class.h"
#include "device/token_choice.h"
#include "device/token_commands.h"
#include "device/virtual_pad.h"
#include "driver/pin_scrambler.h"
#include "tests/device/device_test.h"
#include "tests/support/judge.h"

namespace Zemba {
namespace {

using Devices = DeviceTest;
using Login = DeviceTest;
using Keys = DeviceTest;

// An empty PIN tries nothing on the token: it asks whether the user login still holds, and gives
// kErrNotLoggedIn if not.
uint32_t ConfirmLogin(uint32_t id) { return Dev_VerifyPin(id, kUserPin, {}); }

TEST_F(Devices, ATokenThatIsUnpluggedAndPluggedInAgainKeepsItsId) {
  Start("default", 2);
  const std::vector<uint32_t> both = ListTokens();
  ASSERT_EQ(both.size(), 2U);
  ASSERT_EQ(LogIn(id), kOk);

  sim::Unplug(0);
  // The first call after unplugging may fail with some other code. Only once the tokens have been
  // listed again is kErrNoDevice required.
  EXPECT_NE(Dev_Open(id), kOk);
  EXPECT_EQ(ListTokens(), std::vector{both[1]});
  EXPECT_EQ(Dev_Open(id), kErrNoDevice);
  EXPECT_EQ(Dev_Open(0), kErrNoDevice);

  sim::Plug(0);
  EXPECT_EQ(ListTokens(), both);
  // The id survives replugging, but the login does not.
  EXPECT_EQ(ConfirmLogin(id), kErrNotLoggedIn);

  // There is room for one id and two tokens are present. The call fails, yet the count still tells
  // how much room is needed.
  std::array<uint32_t, 1> one{};
  uint32_t count = 0;
  EXPECT_EQ(EnumTokenDevices(one, &count), kErrFailed);
  EXPECT_EQ(count, 2U);
}

TEST_F(Devices, AnotherTokenUnderTheSameNameIsUsedWithItsOwnKey) {
  ASSERT_EQ(LogIn(id), kOk);
  // The slot keeps its name while the token behind it changes, so the login made with the former
  // token must not count for this one.
  sim::LoadToken(0, sim::NewTokenState("md5", 1).value());
  EXPECT_EQ(ConfirmLogin(id), kErrNotLoggedIn);
  EXPECT_EQ(LogIn(id), kOk);
  EXPECT_EQ(Query(id, DeviceCommand::QueryModel), 0U);
}

// A device module of another maker, which knows only the control codes that read the token's
// information whole. A process that holds the token for the first time still tells whether it is
// the one that the shared area describes.
const TokenDriverFunctionList* built_in_driver = nullptr;

// The driver table takes a plain function, which cannot capture, so the driver to forward to is
// kept in built_in_driver. It must be set before this is called.
uint32_t ControlOfTheWholeInformationOnly(TokenDeviceContext* context, uint32_t code, void* io) {
  return code == kControlDeviceInformation ? kErrBadArgument
                                           : built_in_driver->Control(context, code, io);
}

TEST_F(Devices, ATokenIsConfirmedByADriverThatReadsOnlyTheWholeInformation) {
  for (const bool exchanged : {false, true}) {
    SCOPED_TRACE(exchanged ? "another token in its place" : "the same token");
    Start("default");
    ASSERT_EQ(Dev_Open(id), kOk);
    CTokenDevice& device = Device();
    built_in_driver = device.driver;
    // The altered table is a local copy, so the device must get its old driver back before the end
    // of each round, or it would point to a dead object.
    TokenDriverFunctionList other_makers = *device.driver;
    other_makers.Control = ControlOfTheWholeInformationOnly;
    device.driver = &other_makers;
    const std::string serial = sim::SaveToken(0).serial;
    if (exchanged) sim::LoadToken(0, sim::NewTokenState("default", 1).value());
    device.token_confirmed = false;  // as in a process that has not held it yet

    EXPECT_EQ(Dev_Open(id), kOk);
    const std::string seen(FieldText(device.Info().device.serial));
    EXPECT_EQ(seen, sim::SaveToken(0).serial);
    EXPECT_EQ(seen == serial, !exchanged);
    // The context must refer to the device's own record afterwards, whichever token was found.
    EXPECT_EQ(device.context.info, &device.Info());
    device.driver = built_in_driver;
  }
}

TEST_F(Devices, ATokenOfAnUnknownModelIsNotListed) {
  HoldOpen();
  EditToken([](auto& token) { Overwrite(token.files[0xA310], 4, Text("6106")); });
  // Opening by id succeeds whatever the model; only the listing leaves the token out.
  EXPECT_EQ(Dev_Open(id), kOk);
  EXPECT_TRUE(ListTokens().empty());
}

TEST_F(Devices, PreparationSendsOnlyWhatTheOptionsAskFor) {
  HoldOpen();
  ASSERT_EQ(Dev_Open(id), kOk);
  // Taking the trace also empties it, so each later count covers just the commands since the last
  // look.
  sim::TakeTrace();
  EXPECT_EQ(Dev_Open(id), kOk);
  EXPECT_EQ(sim::TakeTrace().size(), 1U);
  EXPECT_EQ(Dev_Open(id | kSkipSelection), kOk);
  EXPECT_EQ(sim::TakeTrace().size(), 0U);
  EXPECT_EQ(Dev_Open(id | kRereadTokenInfo), kOk);
  EXPECT_EQ(CountCommands(0xB0), 2U);

  EXPECT_EQ(Dev_CloseTransport(id), kOk);
  EXPECT_EQ(Device().context.handle, nullptr);
  EXPECT_EQ(Dev_Command(id, 100206, nullptr), kErrBadArgument);
}

TEST_F(Devices, ChangedClassesFollowLoadingLoginAndTheProcessesOwnWrites) {
  const auto changed = [&] { return Query(id, DeviceCommand::QueryChangedClasses); };
  // No output room is given, as only the mark matters: the classes named count as loaded from here
  // on.
  const auto load = [&](uint32_t classes) {
    uint32_t total = 0;
    EXPECT_EQ(Dev_ReadFiles(id, classes | kMarkLoaded, {}, &total), kOk);
  };
  EXPECT_EQ(changed(), kEverythingChanged | kPublicFile);
  load(kPublicFile);
  EXPECT_EQ(changed(), 0U);
  ASSERT_EQ(LogIn(id), kOk);
  // Private files are reported only once the user has logged in, though nothing on the token was
  // written.
  EXPECT_EQ(changed(), kPrivateFile);
  load(kPrivateFile);
  EXPECT_EQ(changed(), 0U);

  Create(kPublicFile, Text("own"));
  // The process's own write is not exempt: classes loaded a moment ago are reported again.
  EXPECT_EQ(changed(), kEverythingChanged | kPublicFile | kPrivateFile);
  EXPECT_EQ(Dev_Command(id, DeviceCommand::CheckContentStamp, nullptr), kOk);

  uint32_t classes = 0;
  // The value is filled in even though the call fails, so a caller that looks at it alone reloads
  // everything.
  EXPECT_EQ(Dev_Command(0, DeviceCommand::QueryChangedClasses, &classes), kErrNoDevice);
  EXPECT_EQ(classes, kEverythingChanged);
}

TEST_F(Devices, InitialisationErasesTheTokenAndTellsTheProcessTable) {
  Start("md5");
  Create(kPublicFile, Text("old"));
  const UniqueHandle signal = CreateDeviceChangeEvent();
  // Hands out one event at a time and null when there are no more. The loop below uses it to drain
  // earlier events, so that the next one found belongs to the initialisation.
  const auto next_event = [] {
    const CAppInfoLock lock(ProcessTable(), INFINITE);
    return ProcessTable().NextEvent();
  };
  while (next_event() != nullptr) continue;

  const Buffer pin = Text("chosen-pin");
  const Buffer key = Hex("404142434445464748494A4B4C4D4E4F");
  // The structure only points to the PIN and the key, so both buffers must live until the call
  // returns. The label length leaves out the terminator.
  const TokenInitParams params = {.user_pin_length = Size32(pin),
                                  .user_pin = pin.data(),
                                  .label_length = 5,
                                  .label = "fresh",
                                  .authentication_key = key.data()};
  ASSERT_EQ(Dev_InitializeToken(id | kSkipLoginCheck, &params), kOk);
  EXPECT_EQ(ReadStoredFile(id, 1), std::nullopt);
  EXPECT_EQ(LogIn(id, "chosen-pin"), kOk);
  // The label field is filled up with spaces: 5 letters and 27 spaces make 32.
  EXPECT_EQ(FieldText(Device().Info().settings.label), "fresh" + std::string(27, ' '));
  EXPECT_EQ(Device().Info().settings.flags & kSettingDefaultUserPin, 0U);

  EXPECT_EQ(WaitForSingleObject(signal.get(), 0), WAIT_OBJECT_0);
  const AppInfoEvent* event = next_event();
  // After its first 4 bytes the event holds the number 8 in little-endian order, then the id with
  // its option bits still set, then 8 zero bytes.
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(Slice(ToBuffer(BytesOf(*event).subspan(4)), 0, 16),
            Join(Hex("08000000"), BytesOf(id | kSkipLoginCheck), Buffer(8)));

  Create(kPublicFile, Text("new"));
  // Clearing removes the files and blanks the label, but the login from before still holds.
  EXPECT_EQ(Dev_ClearFileSystem(id, true), kOk);
  EXPECT_EQ(ReadStoredFile(id, 1), std::nullopt);
  EXPECT_EQ(FieldText(Device().Info().settings.label), std::string(32, ' '));
  EXPECT_EQ(ConfirmLogin(id), kOk);
}

TEST_F(Devices, TheUserIsAskedToChooseOnlyAmongSeveralTokens) {
  uint32_t chosen = 0;
  // With a single token no callback is needed. With two, a null callback is an error.
  EXPECT_EQ(SelectTokenDevice(0, nullptr, 0, &chosen), kOk);
  EXPECT_EQ(chosen, id);
  EXPECT_EQ(SelectTokenDevice(0, nullptr, 7, &chosen), kErrNoDevice);

  Start("default", 2);
  EXPECT_EQ(SelectTokenDevice(0, nullptr, 0, &chosen), kErrBadArgument);
  // The callback answers by leaving an index in chosen and returning 0. A nonzero result is handed
  // back to the caller unchanged, as 0x80000001 is below.
  const TokenCallback pick_token_zero = [](uint32_t, void* block) {
    auto& choice = *static_cast<TokenChoice*>(block);
    while (choice.chosen < choice.count &&
           choice.tokens[choice.chosen].serial != sim::SaveToken(0).serial) {
      ++choice.chosen;
    }
    return 0U;
  };
  EXPECT_EQ(SelectTokenDevice(0, pick_token_zero, 0, &chosen), kOk);
  EXPECT_EQ(chosen, id);
  EXPECT_EQ(SelectTokenDevice(
                0, [](uint32_t, void*) { return 0x80000001U; }, 0, &chosen),
            0x80000001U);

  // It is static so that the lambda can write it without a capture. One wrong PIN out of six tries
  // leaves 5.
  static int reported;
  LogIn(id, "000000");
  const TokenCallback report = [](uint32_t, void* block) {
    reported = *static_cast<RetryReport*>(block)->tries_left;
    return 0U;
  };
  EXPECT_EQ(ReportLabelAndRetries(0, report, id), kOk);
  EXPECT_EQ(reported, 5);
}

TEST_F(Devices, TheVirtualPadsModuleSuppliesThePin) {
  Buffer pin(64);
  uint32_t length = 0;
  ASSERT_EQ(InputPinWithVirtualPad(0, 0, id, pin, &length), kOk);
  EXPECT_EQ(Slice(pin, 0, length), Text("123456"));
}

TEST(SerialNumbers, TellTheirClass) {
  // The serials ending in 0500 and 0510 differ in one digit and fall on either side of a class
  // boundary.
  const std::pair<const char*, uint32_t> cases[] = {
      {"091201C000000000", 2}, {"091301C000000000", 1}, {"090603C000500010", 2},
      {"090603C000500500", 2}, {"090603C000500510", 3}, {"0000040000000000", 0},
  };
  for (const auto& [text, expected] : cases) {
    SerialNumber serial;
    FillField(serial, text);
    EXPECT_EQ(SerialClass(serial), expected) << text;
  }
  EXPECT_EQ(PowInt(2, -2), 0.25);
}

TEST_F(Login, WrongPinsCountDownToABlockThatTheAdministratorLifts) {
  for (const char* profile : {"default", "md5"}) {
    SCOPED_TRACE(profile);
    Start(profile);
    // The error code carries the tries left: the six wrong PINs give kErrWrongPin plus 5 down to
    // plus 0. After that even the right PIN is refused.
    for (uint32_t left = 6; left-- > 0;) EXPECT_EQ(LogIn(id, "000000"), kErrWrongPin + left);
    EXPECT_EQ(LogIn(id), kErrWrongPin);

    EXPECT_EQ(Dev_UnblockPin(id, {}, Text("new-pin")), kErrNotLoggedIn);
    EXPECT_EQ(Dev_VerifyPin(id, kAdminPin, Text("12345678")), kOk);
    // The administrator's login permits unblocking but does not count as a login of the user.
    EXPECT_EQ(ConfirmLogin(id), kErrNotLoggedIn);
    EXPECT_EQ(Dev_UnblockPin(id, {}, Text("new-pin")), kOk);
    EXPECT_EQ(LogIn(id, "new-pin"), kOk);
    EXPECT_EQ(ConfirmLogin(id), kOk);
  }
}

TEST_F(Login, ThePinIsKeptOnlyWhileTheLoginLasts) {
  // The PIN change must stay last, because each round begins by logging in with the old PIN.
  const std::function<void()> endings[] = {
      [&] { EXPECT_EQ(Dev_ClearLogin(id), kOk); },
      [&] { EXPECT_EQ(LogIn(id, "000000"), kErrWrongPin + 5); },
      [&] { EXPECT_EQ(Dev_ChangePin(id, kUserPin, Text("123456"), Text("87654321")), kOk); },
  };
  for (const auto& end_login : endings) {
    ASSERT_EQ(LogIn(id), kOk);
    EXPECT_EQ(ToBuffer(Device().Login().pin), Text("123456"));
    end_login();
    EXPECT_TRUE(Device().Login().pin.empty());
    EXPECT_EQ(Dev_Command(id, DeviceCommand::CheckUserLogin, nullptr), kErrNotLoggedIn);
  }
  // A PIN of 33 characters is refused as a bad argument, not as a wrong PIN.
  EXPECT_EQ(LogIn(id, std::string(33, '1')), kErrBadArgument);
}

TEST_F(Login, AScrambledPinIsCachedUnderANewKeyEachTime) {
  PinScrambleKey key;
  ASSERT_EQ(Dev_Command(id, DeviceCommand::NewPinScrambleKey, &key), kOk);
  Buffer scrambled(24);
  ScramblePin(key, Text("123456"), scrambled);
  ASSERT_EQ(Dev_VerifyPin(id, kUserPin | kPinScrambled, scrambled), kOk);
  for (const uint32_t type : {kUserPin | kPinScrambled, kUserPin}) {
    // This has to be a copy, since the confirmation below replaces the cached bytes while the PIN
    // itself stays the same.
    const SecretBytes before = Device().Login().pin;
    EXPECT_EQ(Dev_VerifyPin(id, type, {}), kOk);
    EXPECT_NE(Device().Login().pin, before);
  }
}

TEST_F(Keys, TakeTheFirstFreeNumberOfTheirRange) {
  const Sm2Key key = Sm2Key::Generate();
  Buffer blob(kKeyPairBlobSize);
  StartKeyBlob(blob, kKeyPairMagic);
  PutKeyBlobComponent(blob, kSlotSm2Point, key.XY());
  PutKeyBlobComponent(blob, kSlotSm2PrivateKey, key.D());
  // The number goes in and out: 0 asks for a free one, another value names the key to use. The
  // result is the number on success and the error code otherwise.
  const auto generate = [&](uint32_t number) {
    const uint32_t rc = Dev_GenerateKeyPair(id, &number, 256, kAlgorithmSm2);
    return rc == kOk ? number : rc;
  };
  const auto import = [&](uint32_t number) {
    const uint32_t rc = Dev_ImportKeyPair(id, &number, kKeyPrivatePart | kKeySm2, blob);
    return rc == kOk ? number : rc;
  };

  EXPECT_EQ(generate(0), kErrNotLoggedIn);
  ASSERT_EQ(LogIn(id), kOk);
  // Bit n stands for key n + 1, so 0x0013 claims 1, 2 and 5. Generating then yields 3. Importing
  // yields 6 although 4 is free, because it draws from a higher range.
  Create(kPublicFile, {}, 0x0013);
  EXPECT_EQ(generate(0), 3U);
  EXPECT_EQ(import(0), 6U);
  EXPECT_EQ(sim::SaveToken(0).files[0xA312][4], 6);
  Create(kPublicFile, {}, 0x00EC);
  // Together 0x0013 and 0x00EC claim 1 to 8, so neither range has a free number. Naming an
  // occupied key outright, as below, still works.
  EXPECT_EQ(generate(0), kErrNoRoom);
  EXPECT_EQ(import(0), kErrNoRoom);
  EXPECT_EQ(generate(3), 3U);
  EXPECT_EQ(import(7), 7U);

  // However many the token has, a number that no bit can claim is not handed out.
  Create(kPublicFile, {}, 0xFF40);
  // With 0xFF40 added, the sixteen bits are all set. The record now speaks of 200 keys, but 17 and
  // above have no bit.
  Device().Info().features.key_count = 200;
  EXPECT_EQ(import(0), kErrNoRoom);

  Dev_ClearLogin(id);
  Buffer cipher(200);
  uint32_t length = Size32(cipher);
  // Encrypting needs no login. The plaintext is the first 4 bytes of the blob, its magic, and
  // decrypting with the original key shows that number 6 holds the imported one.
  ASSERT_EQ(Dev_EccEncrypt(id, 6U, blob.data(), 4U, cipher.data(), &length), kOk);
  EXPECT_EQ(key.Decrypt(Slice(cipher, 0, length)), Text("ME 9"));
}

TEST_F(Keys, ATokenOfFixedHardwareIsNotAskedToErase) {
  Start("fixed");
  uint8_t number = 1;
  // The login is checked first, even though this token would not be sent an erase command.
  EXPECT_EQ(Dev_Command(id, kControlEraseKey, &number), kErrNotLoggedIn);
  ASSERT_EQ(LogIn(id), kOk);
  EXPECT_EQ(Dev_Command(id, kControlEraseKey, &number), kOk);
  EXPECT_EQ(CountCommands(0x44), 0U);
  // With kSkipLoginCheck the command does reach the token, whereas the logged-in call before it
  // reported success without sending one.
  Dev_Command(id | kSkipLoginCheck, kControlEraseKey, &number);
  EXPECT_EQ(CountCommands(0x44), 1U);
}

}  // namespace
}  // namespace Zemba
