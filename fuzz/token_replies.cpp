// A token that lies, beneath the exports.

#include "fuzz/rig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr uint8_t kKeyAgreement = 0xFD;
  const size_t choice_bytes = std::min<size_t>(size, 4);
  fuzz::Input choices(data, choice_bytes);
  fuzz::Input input(data + choice_bytes, size - choice_bytes);
  fuzz::Rig& rig = fuzz::Rig::Get();
  rig.Plug(rig.furnished);

  // Inside the envelope a lie is only noise, so the token mostly refuses to agree on a key.
  const bool in_the_clear = input.ConsumeIntegral<uint8_t>() != 0xFF;
  int honest_replies = input.ConsumeIntegral<uint8_t>();
  rig.tamper = [&](sim::View command, fuzz::Buffer& reply) {
    if (in_the_clear && command[1] == kKeyAgreement) reply = {0x6D, 0x00};
    if (honest_replies-- > 0) return;
    // Mostly the data alone, since a bad status word ends everything.
    const size_t kept = input.ConsumeBool() ? 0 : 2;
    const fuzz::Buffer status(reply.end() - static_cast<ptrdiff_t>(kept), reply.end());
    reply.resize(reply.size() - kept);
    fuzz::Distort(input, reply);
    reply.insert(reply.end(), status.begin(), status.end());
  };

  // The token information is read again, now from the liar.
  DEVHANDLE again = nullptr;
  if (input.ConsumeBool() && SKF_ConnectDev("a b 1", &again) == SAR_OK) SKF_DisConnectDev(again);
  rig.LogIn();
  rig.Exercise(choices);
  rig.tamper = nullptr;
  return 0;
}
