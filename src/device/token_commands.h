// Operations on a token as a whole.
#pragma once

#include <cstdint>

#include "common/bytes.h"
#include "driver/token_driver.h"

namespace Zemba {

// Requests of Dev_GetTokenInfo.
inline constexpr uint32_t kInfoFreeSpace = 0x20000;
inline constexpr uint32_t kInfoAdminPin = 0x40000;
inline constexpr uint32_t kInfoUserPin = 0x80000;
inline constexpr uint32_t kInfoEverything = kInfoFreeSpace | kInfoAdminPin | kInfoUserPin;

uint32_t Dev_GetTokenInfo(uint32_t id, uint32_t requests, TokenInfo* info);
uint32_t Dev_GenRandom(uint32_t id, MutableBytes out);

// Both tell every process through the process table, so the caller must not hold the device.
uint32_t Dev_InitializeToken(uint32_t id, const TokenInitParams* params);
uint32_t Dev_ClearFileSystem(uint32_t id, bool blank_label);

}  // namespace Zemba
