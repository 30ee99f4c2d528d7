// What freshly loaded objects may lack is filled in. Nothing is written back to the token.
#pragma once

#include <cstdint>

namespace Zemba {

// Gives a name list to each container that has a public key and none.
void AddMissingNameLists(uint32_t id);

void RepairPublicKeys(uint32_t id);
void RepairPrivateKeys(uint32_t id);

}  // namespace Zemba
