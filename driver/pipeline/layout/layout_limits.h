#pragma once

#include <cstdint>

#include "support/flag_set.h"

namespace yub {

enum class LayoutFeature : uint32_t {
    FirstTilingWordLayout = 1 << 0,
    SecondTilingWordLayout = 1 << 1,
    ColorCompression = 1 << 2,
    PreferPagedTiling = 1 << 3,
    AddressEquations = 1 << 4,
    // A volume that is rendered to cannot have the thickest tiles.
    NoThickTargets = 1 << 5,
};

// The rules by which a GPU's resources are laid out.
struct LayoutLimits {
    // Surfaces no larger than this get no macro tiles.
    uint32_t microTiledMaxWidth = 0;
    uint32_t microTiledMaxHeight = 0;
    uint32_t reserved = 0;
    FlagSet<LayoutFeature> features;
};

}  // namespace yub
