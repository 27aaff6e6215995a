#pragma once

#include <cstdint>

#include "driver/core/profile/resource_rule.h"

namespace yub {

// Most properties give their value to the driver setting of the same name. A payload may hold any number.
enum class ProfileKey : uint32_t {
    ReleaseCache = 5,
    DeclinePrimaryState = 6,
    PrimaryFirstPowerFlag = 7,
    PrimarySecondPowerFlag = 8,
    Reserved149 = 9,
    DynamicBuffersInLocalMemory = 11,
    AsyncCompile = 15,
    // How far the built-in knowledge is ahead of the first payload revision; older payloads are ignored.
    Revision = 19,
    PresentFilter = 20,
    ThreadedLevel = 0x8000,
    // Read by the hardware layer.
    MetadataStateWrite = 0x4000080B,
};

// Both are laid out as in a payload.

struct ProfileProperty {
    ProfileKey key;
    uint32_t value;
};
static_assert(sizeof(ProfileProperty) == 8);

struct RuleEntry {
    RuleKey key;
    uint32_t value;
};
static_assert(sizeof(RuleEntry) == 8);

}  // namespace yub
