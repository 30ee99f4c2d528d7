// The exports that do nothing, as a host meets them.
#include <array>
#include <cstring>
#include <functional>

#include "tests/skf/host.h"

namespace test {
namespace {

using NotProvided = SkfTest;

// Whatever these exports could write to.
struct Outputs {
  // Its size, 64, is also the length that the calls are handed in first, so a call that did fill
  // in a name would have room for it.
  char name[64];
  ULONG first;
  ULONG second;
  BYTE bytes[512];
  ECCPUBLICKEYBLOB point;
  HANDLE handle;
};

// The setup makes a real login, container and symmetric key, so that most calls get live handles
// and a refusal cannot be put down to a null one.
TEST_F(NotProvided, SayWhetherTheyAnswerSuccessAndTouchNeitherTheirOutputsNorTheToken) {
  ASSERT_OK(host->LogIn());
  const HCONTAINER container = host->Create("container");
  ASSERT_OK(GenerateKey(container));
  HANDLE key = nullptr;
  ASSERT_OK(SKF_SetSymmKey(host->device, Pattern(16).data(), SGD_SM4_ECB, &key));
  const ECCPUBLICKEYBLOB other = PublicBlob(Party::Generate(256).sm2.value());
  const Buffer data = Pattern(16);
  const BLOCKCIPHERPARAM parameters = {};
  const DEVHANDLE device = host->device;
  const HAPPLICATION app = host->app;

  // The lambdas capture the locals above by reference, so those must outlive the table. Each
  // writes only through the Outputs that it is passed, which lets one loop check every case in the
  // same way.
  const struct {
    const char* name;
    std::function<ULONG(Outputs&)> call;
    ULONG result;
  } cases[] = {
      {"WaitForDevEvent",
       [](Outputs& o) { return SKF_WaitForDevEvent(o.name, &o.first, &o.second); },
       SAR_NOTSUPPORTYETERR},
      {"GetDevState", [](Outputs& o) { return SKF_GetDevState(o.name, &o.first); },
       SAR_NOTSUPPORTYETERR},
      {"Transmit",
       [&](Outputs& o) { return SKF_Transmit(device, data.data(), 16, o.bytes, &o.first); },
       SAR_NOTSUPPORTYETERR},
      {"ChangeDevAuthKey", [&](Outputs&) { return SKF_ChangeDevAuthKey(device, data.data(), 16); },
       SAR_NOTSUPPORTYETERR},
      {"UnblockPIN",
       [&](Outputs& o) { return SKF_UnblockPIN(app, "12345678", "654321", &o.first); },
       SAR_NOTSUPPORTYETERR},
      {"DeleteApplication", [&](Outputs&) { return SKF_DeleteApplication(device, "Quorvane App"); },
       SAR_NOTSUPPORTYETERR},
      {"MacInit", [&](Outputs& o) { return SKF_MacInit(key, &parameters, &o.handle); },
       SAR_NOTSUPPORTYETERR},
      {"Mac", [&](Outputs& o) { return SKF_Mac(key, data.data(), 16, o.bytes, &o.first); },
       SAR_NOTSUPPORTYETERR},
      {"MacUpdate", [&](Outputs&) { return SKF_MacUpdate(key, data.data(), 16); },
       SAR_NOTSUPPORTYETERR},
      {"MacFinal", [&](Outputs& o) { return SKF_MacFinal(key, o.bytes, &o.first); },
       SAR_NOTSUPPORTYETERR},
      {"GenerateAgreementDataWithECC",
       [&](Outputs& o) {
         return SKF_GenerateAgreementDataWithECC(container, SGD_SM4_ECB, &o.point, data.data(), 16,
                                                 &o.handle);
       },
       SAR_NOTSUPPORTYETERR},
      {"GenerateAgreementDataAndKeyWithECC",
       [&](Outputs& o) {
         return SKF_GenerateAgreementDataAndKeyWithECC(container, SGD_SM4_ECB, &other, &other,
                                                       &o.point, data.data(), 16, data.data(), 16,
                                                       &o.handle);
       },
       SAR_NOTSUPPORTYETERR},
      {"GenerateKeyWithECC",
       [&](Outputs& o) {
         return SKF_GenerateKeyWithECC(key, &other, &other, data.data(), 16, &o.handle);
       },
       SAR_NOTSUPPORTYETERR},
      {"RSASignHash", [&](Outputs& o) { return SKF_RSASignHash(key, 0, o.bytes, &o.first); },
       SAR_NOTSUPPORTYETERR},
      {"GetDllVersion", [](Outputs& o) { return SKF_GetDllVersion(o.bytes); },
       SAR_NOTSUPPORTYETERR},
      // Host layers call these before they go on, and stop at any failure.
      {"LockDev", [&](Outputs&) { return SKF_LockDev(device, 1000); }, SAR_OK},
      {"UnlockDev", [&](Outputs&) { return SKF_UnlockDev(device); }, SAR_OK},
      {"DevAuth", [&](Outputs&) { return SKF_DevAuth(device, data.data(), 16); }, SAR_OK},
      {"CancelWaitForDevEvent", [](Outputs&) { return SKF_CancelWaitForDevEvent(); }, SAR_OK},
      {"Setlanguage", [](Outputs&) { return SKF_Setlanguage(1); }, SAR_OK},
      {"Uninstall", [](Outputs&) { return SKF_Uninstall(0); }, SAR_OK},
  };

  // Taken once the setup is done, so that the container and the login made above do not count as
  // changes.
  const sim::TokenState token = sim::SaveToken(0);
  // The result is dropped on purpose: this empties the trace of the setup's commands, and what is
  // taken after the loop belongs to the calls of the table alone.
  sim::TakeTrace();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outputs outputs;
    // Fills the padding between members too, so that the comparison of whole objects below rests
    // on known bytes. A call that cleared an output to zero would show against 0xAA.
    std::memset(&outputs, 0xAA, sizeof outputs);
    // Must come after the fill and before the copy. Left at 0xAAAAAAAA, the length would claim far
    // more room than name or bytes has; set after the copy, it would look like a write by the
    // call.
    outputs.first = sizeof outputs.name;
    std::array<uint8_t, sizeof outputs> before;
    std::memcpy(before.data(), &outputs, sizeof outputs);
    EXPECT_EQ(c.call(outputs), c.result);
    EXPECT_EQ(std::memcmp(&outputs, before.data(), sizeof outputs), 0) << "an output was written";
  }
  // Has to be read before the login below, which may send commands of its own.
  EXPECT_TRUE(sim::TakeTrace().empty()) << "a command was sent";
  EXPECT_EQ(sim::SaveToken(0), token);
  // The PIN and the application still serve after UnblockPIN and DeleteApplication were called on
  // them.
  EXPECT_OK(host->LogIn());
  EXPECT_EQ(host->Containers(), Names{"container"});
}

}  // namespace
}  // namespace test
