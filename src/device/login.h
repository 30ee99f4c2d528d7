// PINs, and this process's login to a token.
//
// A wrong PIN gives kErrWrongPin plus the tries that are left, and ends the login of every process.
#pragma once

#include <cstdint>

#include "common/bytes.h"
#include "common/secret.h"
#include "device/token_device.h"

namespace Zemba {

uint32_t Dev_VerifyPin(uint32_t id, uint32_t type, Bytes pin);

// Every process must then log in again, this one too.
uint32_t Dev_ChangePin(uint32_t id, uint32_t type, Bytes old_pin, Bytes new_pin);

// Without `admin_pin` it takes that of the administrator's login.
uint32_t Dev_UnblockPin(uint32_t id, Bytes admin_pin, Bytes new_pin);

// Ends this process's login at once, also while another process holds the token, which is not
// told. Fails only for an unknown device.
uint32_t Dev_ClearLogin(uint32_t id);

// The rest runs under the caller's guard.

// `login` is kUserLogin or kAdminLogin.
bool IsLoginInvalid(uint32_t login, const CTokenDevice& device);

// Logs in with `pin`; if that is null, with the PIN of the login that is still valid.
uint32_t VerifyPinCore(CTokenDevice& device, uint32_t type, Bytes pin);

// The token's own login ends when it loses its power. Over a pipe, whose handle outlives the token
// in its port, nothing but a refused envelope tells that it did, and a key is then agreed anew, as
// after another process's turn. A turn leaves the token's login in place, and its PIN status shows
// it: a login that the token no longer holds ends for every process, and no PIN that a process
// kept is presented again. The status is asked once after each agreement, while a process that
// runs holds the user's login.
void EndLoginThatTheTokenLost(CTokenDevice& device);

// Tells every process, in this process's slot of the area, whether this one holds the user's
// login under the security stamp as it is.
void RecordUserLogin(CTokenDevice& device);

// Gives the token the user's PIN again, unless `id` has kSkipLoginCheck.
uint32_t ConfirmUserLogin(uint32_t id, CTokenDevice& device);

// The PIN, or its digest if that is what the token expects.
SecretBytes PinAsSent(const CTokenDevice& device, uint32_t type, Bytes pin);

// Records on the token whether the user's PIN is the default one.
uint32_t MarkDefaultUserPin(CTokenDevice& device, bool is_default);

bool MakePinScrambleKey(TokenDeviceContext& context);

}  // namespace Zemba
