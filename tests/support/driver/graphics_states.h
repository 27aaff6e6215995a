#pragma once

#include "platform/ddi/records/states.h"

namespace yub::test {

// Blending that writes the source as it stands to every channel of every target: one times the source plus zero
// times the destination, for colour and alpha alike.
inline ddi::BlendDesc OpaqueBlend() {
    constexpr uint32_t kZero = 1;
    constexpr uint32_t kOne = 2;
    constexpr uint32_t kAdd = 1;
    constexpr uint8_t kAllChannels = 0xF;
    ddi::BlendDesc blend{};
    for (auto& target : blend.targets) {
        target = {.sourceBlend = kOne,
                  .destinationBlend = kZero,
                  .blendOp = kAdd,
                  .sourceBlendAlpha = kOne,
                  .destinationBlendAlpha = kZero,
                  .blendOpAlpha = kAdd,
                  .writeMask = kAllChannels};
    }
    return blend;
}

}  // namespace yub::test
