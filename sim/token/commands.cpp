// Which command is which.
#include "sim/token/card.h"

namespace sim::card {
namespace {

// The bits of a header that tell a command.
constexpr uint32_t kExact = 0xFFFFFFFF;
constexpr uint32_t kAnyP2 = 0xFFFFFF00;
constexpr uint32_t kAnyP1P2 = 0xFFFF0000;

constexpr size_t kAnyData = SIZE_MAX;

struct Route {
  uint32_t header;
  uint32_t mask;
  size_t data_size;
  Handler* handler;
};

constexpr Route kRoutes[] = {
    {0xE0FD0000, kExact, 130, AgreeOnKey},

    {0xF0F60000, kExact, 0, GetDeviceInformation},
    {0xF0F20005, kExact, 8, SetDeviceMode},
    {0xF0FE0002, kExact, 1, SetDisplayMode},
    {0xF0F80002, kExact, kAnyData, Echo},
    {0x00840000, kExact, 0, GetChallenge},

    {0x00A40000, kExact, 2, SelectFile},
    {0x00B00000, kAnyP1P2, 0, ReadBinary},
    {0x00D60000, kAnyP1P2, kAnyData, UpdateBinary},

    {0x10F60010, kExact, 0, GetUserPinInfo},
    {0x10F60011, kExact, 0, GetAdminPinInfo},
    {0x00820000, kExact, 8, AuthenticateAdmin},
    {0x00820001, kExact, 8, AuthenticateInitialiser},
    {0x84D40101, kExact, 28, ChangeAdminKey},
    {0x84200000, kExact, 128, VerifyWrappedPin},
    {0x84240000, kExact, 128, ChangeWrappedPin},
    {0x00200000, kExact, 0, VerifyTypedPin},
    {0x00240000, kExact, 0, ChangeTypedPin},
    {0x805E0000, kExact, 20, UnblockPin},
    {0xE0F00000, kExact, kAnyData, Initialise},

    {0x00220100, kExact, 1, BeginEntry},
    {0x00220000, kExact, 1, PressEntryKey},
    {0x00220300, kExact, 1, EndEntry},
    {0xFD000000, kExact, 0, PollPad},
    {0xEB1E01E4, kExact, 4, PressConfirmationKey},
    {0xFD0000DA, kExact, 0, RefreshDisplay},
    {0xFD091B00, kExact, 0, EndWait},

    {0xE0460000, kAnyP2, 2, GenerateKey},
    {0xE0480000, kExact, kAnyData, ImportKey},
    {0xE0B40000, kAnyP1P2, 2, ReadPublicPart},
    {0xE0440000, kAnyP2, 0, EraseKey},

    {0xE0220000, kAnyP1P2, kAnyData, SelectKey},
    {0xE02A9E9A, kExact, 0, Sign},
    {0xE02AEE9A, kExact, 0, SignConfirmed},
    {0xE02A8086, kExact, kAnyData, Decipher},
    {0xE02A8680, kExact, kAnyData, Encipher},
    {0xE02AC6C0, kExact, kAnyData, Rewrap},
    {0xE02A9020, kExact, kAnyData, SetExpectedValue},
    {0xE02A00A8, kExact, kAnyData, Verify},
    {0xE0C20000, kAnyP2, kAnyData, ChainBlock},
    {0x008A0000, kAnyP1P2, kAnyData, SymmetricCipher},
};

const Route& FindRoute(uint32_t header) {
  Status refusal = kUnknownCommand;
  for (const Route& route : kRoutes) {
    if ((header & route.mask) == route.header) return route;
    if ((header & kAnyP1P2) == (route.header & kAnyP1P2)) refusal = kWrongParameters;
  }
  throw Refusal(refusal);
}

bool BelongsToWait(Handler* handler) {
  return handler == AgreeOnKey || handler == PollPad || handler == PressConfirmationKey ||
         handler == RefreshDisplay;
}

}  // namespace

Reply Execute(Card& card, View bytes) try {
  const Command command = ParseCommand(bytes);
  const Route& route = FindRoute(command.header);
  Require(route.data_size == kAnyData || route.data_size == command.data.size(), kWrongLength);

  if (card.wait && !BelongsToWait(route.handler)) {
    // A host that sees 9001 renews its channel and sends the command again, challenge and all.
    if (card.wait->outcome == kPadWaiting && Same(bytes, card.wait->command)) {
      return {.status = kPadWaiting};
    }
    card.wait.reset();
  }
  return route.handler(card, command);
} catch (const Refusal& refusal) {
  return {.status = refusal.status};
}

}  // namespace sim::card
