#pragma once

#include <cstdint>

namespace yub {

// The three registers that a graphics pipeline sets before its draws, and that a list writes again only when one
// changes: the primitive type, the multi-stage word that sizes the primitive groups, and the tessellation
// configuration.
struct HwlPrimitiveState {
    uint32_t primitiveType = 0;
    uint32_t multiStage = 0;
    uint32_t tessellationConfig = 0;

    bool operator==(const HwlPrimitiveState&) const = default;
};

}  // namespace yub
