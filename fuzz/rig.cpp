/*
 * Runs the exports against one simulated token that is kept for the whole process, and damages
 * data for the fuzzers. The constructor plugs the token in, connects, logs in, furnishes it with
 * files, keys and certificates, and keeps a snapshot of that state. A fuzzer then calls Plug with
 * the snapshot or a damaged copy, LogIn, and Exercise, which makes one call of the input's choice.
 * Commands come back in through Transmit, which answers from the current token and lets the tamper
 * hook change the reply. Setup aborts on an error, whereas the results of the exercised calls are
 * ignored.
 */
#include "fuzz/rig.h"

#include <algorithm>
#include <cstdlib>

#include "sim/win32/machine.h"
#include "tests/skf/party.h"

namespace fuzz {
namespace {

// These arrays, certificates and wrapped_keys share one index: 0 is the SM2 container and the
// public file, 1 the RSA container and the private file.
constexpr const char* kContainers[] = {"sm2", "rsa"};
constexpr const char* kFiles[] = {"public", "private"};
constexpr ULONG kBits[] = {256, 1024};

void Require(ULONG result) {
  if (result != SAR_OK) std::abort();
}

}  // namespace

void Patch(Input& input, std::span<uint8_t> bytes) {
  // With no bytes, size() - 1 below would wrap round to a huge number.
  if (bytes.empty()) return;
  // In 10 bytes, place 7 leaves room for 3, so at most 3 are written. The size never changes.
  const auto place = bytes.subspan(input.ConsumeIntegralInRange<size_t>(0, bytes.size() - 1));
  std::ranges::copy(SomeBytes(input, std::min<size_t>(place.size(), 16)), place.begin());
}

void Distort(Input& input, Buffer& bytes) {
  // Only 1, 2 and 3 do anything. The other 253 values leave the bytes as they are, among them the
  // 0 that an exhausted input yields.
  switch (input.ConsumeIntegral<uint8_t>()) {
    case 1:
      return Patch(input, bytes);
    case 2:
      return bytes.resize(input.ConsumeIntegralInRange<size_t>(0, 5000), 'A');
    case 3:
      bytes = SomeBytes(input, 600);
  }
}

Rig& Rig::Get() {
  // It is never deleted, so its destructor does not run at exit, while the library may still use
  // the token.
  static Rig& rig = *new Rig;
  return rig;
}

Rig::Rig() {
  sim::ThisMachine().shorten_wait = [](DWORD) { return 0; };
  // The token has to be there before the first export, since Transmit reads it.
  token_.emplace(sim::NewTokenState("default", 0).value());
  char names[100];
  ULONG size = sizeof names;
  Require(SKF_EnumDev(TRUE, names, &size));
  Require(SKF_ConnectDev(names, &device));
  Require(SKF_OpenApplication(device, "", &app));
  LogIn();
  Furnish();
  furnished = token_->State();
}

void Rig::Furnish() {
  const Buffer contents = test::Pattern(300);
  for (const int i : {0, 1}) {
    const ULONG rights = i == 0 ? SECURE_ANYONE_ACCOUNT : SECURE_USER_ACCOUNT;
    Require(SKF_CreateFile(app, kFiles[i], 2000, rights, rights));
    Require(SKF_WriteFile(app, kFiles[i], 0, contents.data(), contents.size()));

    const test::Party recipient = test::Party::Generate(kBits[i]);
    HCONTAINER container = Open(i);
    Require(test::GenerateKey(container, kBits[i]));
    Require(recipient.ImportInto(container));
    certificates[i] = test::Party::Of(container)->Certificate();
    Require(test::ImportCertificate(container, certificates[i]));
    wrapped_keys[i] = recipient.Wrap(test::Pattern(16));
  }
  const test::Sm2Key key = test::Sm2Key::Generate();
  const Buffer session_key = test::Pattern(16);
  envelope = test::Envelope(key, test::Encrypt("SM4-ECB", session_key, {}, key.D()),
                            test::Party::Of(Open(0))->Wrap(session_key));
}

void Rig::Plug(const sim::TokenState& state) {
  // A caller has to set its hook after plugging, as it is cleared here.
  tamper = nullptr;
  token_.emplace(state);
  // Transmit answers only commands with the current number, so what still speaks to the earlier
  // stay gets no reply.
  ++stay_;
  BYTE none = 0;
  SKF_GenRandom(device, &none, 0);
}

void Rig::LogIn() const { SKF_VerifyPIN(app, USER_TYPE, "123456", nullptr); }

HCONTAINER Rig::Open(int kind) const {
  HCONTAINER container = nullptr;
  SKF_OpenContainer(app, kContainers[kind], &container);
  SKF_CloseContainer(container);
  return container;
}

void Rig::CloseContainers() {
  Require(SKF_CloseApplication(app));
  Require(SKF_OpenApplication(device, "", &app));
}

std::optional<Buffer> Rig::Transmit(sim::Stay stay, sim::View command) {
  if (stay.number != stay_) return std::nullopt;
  Buffer reply = token_->Transmit(command);
  if (tamper) tamper(command, reply);
  return reply;
}

void Rig::Exercise(Input& input) {
  const int i = input.ConsumeBool() ? 1 : 0;
  const Buffer data = test::Pattern(600);
  Buffer out(input.PickValueInArray({2000, 128, 1}));
  char* const text = reinterpret_cast<char*>(out.data());
  ULONG length = out.size();
  ULONG count = 0;
  BOOL flag = FALSE;
  HANDLE key = nullptr;

  const std::function<void()> calls[] = {
      [&] { SKF_EnumDev(TRUE, text, &length); },
      [&] { SKF_GetDevInfo(device, std::make_unique<DEVINFO>().get()); },
      [&] { SKF_GetUkeyInfo("a b 1", Buffer(UKEY_INFO_LEN).data()); },
      [&] { SKF_SetLabel(device, "label"); },
      [&] { SKF_GenRandom(device, out.data(), std::min<ULONG>(length, 20)); },
      [&] { SKF_Initialize(device); },
      [&] { SKF_VerifyPIN(app, i, "12345678", &count); },
      [&] { SKF_ChangePIN(app, i, i == 0 ? "12345678" : "123456", "87654321", &count); },
      [&] { SKF_GetPINInfo(app, USER_TYPE, &count, &length, &flag); },
      [&] { SKF_CreateFile(app, "new", 9, 0, i * SECURE_USER_ACCOUNT); },
      [&] { SKF_EnumFiles(app, text, &length); },
      [&] { SKF_GetFileInfo(app, kFiles[i], std::make_unique<FILEATTRIBUTE>().get()); },
      [&] { SKF_ReadFile(app, kFiles[i], 10, 500, out.data(), &length); },
      [&] { SKF_WriteFile(app, kFiles[i], 100, data.data(), data.size()); },
      [&] { SKF_DeleteFile(app, kFiles[i]); },
      [&] { SKF_EnumContainer(app, text, &length); },
      [&] { SKF_DeleteContainer(app, kContainers[i]); },
      [&] { SKF_ExportPublicKey(Open(i), input.ConsumeBool(), out.data(), &length); },
      [&] { SKF_ExportCertificate(Open(i), TRUE, out.data(), &length); },
      [&] { test::ImportCertificate(Open(i), certificates[i]); },
      [&] { test::GenerateKey(Open(i), kBits[i]); },
      [&] { SKF_RSASignData(Open(i), data.data(), 32, out.data(), &length); },
      [&] {
        SKF_ECCSignData(Open(i), data.data(), 32, std::make_unique<ECCSIGNATUREBLOB>().get());
      },
      [&] {
        SKF_ImportSessionKey(Open(i), SGD_SM4_ECB, wrapped_keys[i].data(), wrapped_keys[i].size(),
                             &key);
      },
      [&] {
        SKF_ImportECCKeyPair(Open(0), reinterpret_cast<const ENVELOPEDKEYBLOB*>(envelope.data()));
      },
      [&] {
        SKF_SetSymmKey(device, data.data(), SGD_SM1_CBC, &key);
        // This runs with padding off or on. The 528 bytes are 33 whole blocks, and out may have as
        // little as 1 byte of room.
        SKF_DecryptInit(key, {.PaddingType = static_cast<ULONG>(i)});
        SKF_Decrypt(key, data.data(), 528, out.data(), &length);
      },
  };
  calls[input.ConsumeIntegralInRange<size_t>(0, std::size(calls) - 1)]();
  SKF_CloseHandle(key);
  CloseContainers();
}

}  // namespace fuzz
