// The answers that the header's general rules give, where a function answers otherwise than the
// plain rule would.

#include <functional>
#include <string>

#include "tests/skf/host.h"

namespace test {
namespace {

using Answers = SkfTest;

// Runs the calls in the order of the table against one host, then checks what they left behind. A
// refused call must not have made anything, so only the container made here and the one accepted
// file may remain.
TEST_F(Answers, ToArgumentsBeyondThePlainRuleAreTheOnesThatTheHeaderNames) {
  ASSERT_OK(host->LogIn());
  ASSERT_OK(GenerateKey(host->Create("kept")));
  const std::string unmade(65, 'x');  // longer than any name that SKF_CreateContainer takes
  // Opening this name gives SAR_INVALIDPARAMERR, where 65 characters give SAR_FAIL; deleting it
  // gives the same error, where 65 give SAR_OK.
  const std::string overlong(260, 'x');
  const Sm2Key key = Sm2Key::Generate();
  const ECCPRIVATEKEYBLOB private_key = PrivateBlob(key);
  const Buffer digest = Pattern(33);
  // Kept outside the table, so that it can be looked at after the calls.
  HCONTAINER opened = nullptr;
  const struct {
    const char* what;
    std::function<ULONG()> call;
    ULONG answer;
  } cases[] = {
      {"a null label", [&] { return SKF_SetLabel(host->device, nullptr); }, SAR_FAIL},
      {"no place for a new application's handle",
       [&] { return SKF_CreateApplication(host->device, "any", "", 0, "", 0, 0, nullptr); },
       SAR_INVALIDHANDLEERR},
      {"no place for a new container's handle",
       [&] { return SKF_CreateContainer(host->app, "new", nullptr); }, SAR_INVALIDHANDLEERR},
      {"a made-up handle to list the applications",
       [&] {
         char names[32];
         ULONG size = sizeof names;
         return SKF_EnumApplication(reinterpret_cast<DEVHANDLE>(0x1234), names, &size);
       },
       SAR_OK},
      {"an SM2 digest of 33 bytes to sign",
       [&] {
         ECCSIGNATUREBLOB signature;
         // Only the digest's length is wrong here, one byte more than the 32 of an SM3 digest; the
         // key is a real one.
         return SKF_ExtECCSign(host->device, &private_key, digest.data(), 33, &signature);
       },
       SAR_FAIL},
      {"a container's name that no container can have, to open",
       [&] { return SKF_OpenContainer(host->app, unmade.c_str(), &opened); }, SAR_FAIL},
      {"the same, to delete", [&] { return SKF_DeleteContainer(host->app, unmade.c_str()); },
       SAR_OK},
      {"a container's name beyond its limit, to open",
       [&] {
         // Has its own handle, so that `opened` tells only of the open with 65 characters.
         HCONTAINER refused = nullptr;
         return SKF_OpenContainer(host->app, overlong.c_str(), &refused);
       },
       SAR_INVALIDPARAMERR},
      {"the same, to delete", [&] { return SKF_DeleteContainer(host->app, overlong.c_str()); },
       SAR_INVALIDPARAMERR},
      {"a file of 16,385 bytes, to create",
       [&] { return SKF_CreateFile(host->app, "too large", 16385, kAnyone, kAnyone); },
       SAR_INVALIDPARAMERR},
      {"one of 16,384", [&] { return SKF_CreateFile(host->app, "large", 16384, kAnyone, kAnyone); },
       SAR_OK},
  };
  for (const auto& [what, call, answer] : cases) {
    EXPECT_EQ(call(), answer) << what;
  }
  EXPECT_NE(opened, nullptr) << "an open that finds nothing still gives a handle";
  // Neither "new" nor "too large" is left, and deleting an unknown name did not touch "kept".
  EXPECT_EQ(host->Containers(), Names{"kept"});
  EXPECT_EQ(host->Files(), Names{"large"});
}

// The token is gone before the call, or after as many of its commands as are given.
TEST_F(Answers, OfATokenThatHasGoneAreSarFailButWhereTheHeaderNamesAnother) {
  // Shared by the calls that report the tries left; its value is not checked.
  ULONG tries = 0;
  const struct {
    const char* what;
    const char* profile;
    // How many commands the token still answers, with 0 for a token that is gone before the call.
    // Whatever a lambda does first, such as making a container, draws on the same count.
    int commands;
    std::function<ULONG()> call;
    ULONG answer;
  } cases[] = {
      {"SKF_GenRandom", "default", 0,
       [&] {
         BYTE random[8];
         return SKF_GenRandom(host->device, random, sizeof random);
       },
       SAR_FAIL},
      {"SKF_GetPINInfo", "default", 0,
       [&] {
         ULONG max_tries = 0;
         BOOL is_default = FALSE;
         return SKF_GetPINInfo(host->app, USER_TYPE, &max_tries, &tries, &is_default);
       },
       SAR_FAIL},
      {"SKF_VerifyPIN", "default", 0,
       [&] { return SKF_VerifyPIN(host->app, USER_TYPE, "123456", &tries); }, SAR_UNKNOWNERR},
      {"SKF_ChangePIN", "default", 1,
       [&] { return SKF_ChangePIN(host->app, USER_TYPE, "123456", "87654321", &tries); },
       SAR_UNKNOWNERR},
      {"SKF_ReadFile", "default", 0,
       [&] {
         Buffer out(16);
         ULONG length = SizeOf(out);
         return SKF_ReadFile(host->app, "file", 0, length, out.data(), &length);
       },
       SAR_READFILEERR},
      {"SKF_WriteFile", "default", 0, [&] { return host->Write("file", Text("new")); },
       SAR_WRITEFILEERR},
      {"SKF_CreateFile", "default", 1,
       [&] { return SKF_CreateFile(host->app, "another", 10, kAnyone, kAnyone); },
       SAR_WRITEFILEERR},
      {"SKF_GenRSAKeyPair", "default", 2, [&] { return GenerateKey(host->Create("new"), 1024); },
       SAR_GENRSAKEYERR},
      {"SKF_GenECCKeyPair", "default", 0, [&] { return GenerateKey(host->Create("new")); },
       SAR_USER_NOT_LOGGED_IN},
      {"SKF_VerifyPIN on the pad", "pinpad", 1,
       [&] { return SKF_VerifyPIN(host->app, USER_TYPE, "on the pad", &tries); }, SAR_UNKNOWNERR},
  };
  std::string profile;
  sim::TokenState start;
  for (const auto& [what, case_profile, commands, call, answer] : cases) {
    SCOPED_TRACE(what);
    // Cases of one profile stand together, so the token is set up once for each profile and its
    // state is then reused. `profile` starts empty, so the first case does the setup too.
    if (profile != case_profile) {
      profile = case_profile;
      Start(profile);
      ASSERT_OK(host->LogIn());
      ASSERT_OK(host->Keep("file", Text("old")));
      start = sim::SaveToken(0);
    }
    // Winds the token back, so that a PIN change or a container from the last case does not carry
    // over. The host is made anew because it may still know the earlier state.
    sim::LoadToken(0, start);
    host.emplace();
    ASSERT_OK(host->LogIn());
    ASSERT_EQ(host->Files(), Names{"file"});  // so that a search asks the token no more than once
    commands == 0 ? sim::Unplug(0) : sim::UnplugAfter(0, commands);
    EXPECT_EQ(call(), answer);
    // If the call needed fewer commands than the case allows, the token would still be there and
    // the answer would say nothing of its loss.
    EXPECT_FALSE(sim::IsPlugged(0)) << "the call ended before the token went";
    // The next case logs in on the token, so it has to be back.
    sim::Plug(0);
  }
}

}  // namespace
}  // namespace test
