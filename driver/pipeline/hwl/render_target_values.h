#pragma once

#include <cstdint>
#include <ranges>
#include <span>

namespace yub {

struct RenderTargetValue {
    int32_t format;
    uint32_t numberType;
};

// The first target is in the lowest byte and the lowest nibble.
struct PackedRenderTargetValues {
    uint64_t formats = 0;
    uint32_t numberTypes = 0;
};

// For up to eight targets.
constexpr PackedRenderTargetValues PackRenderTargetValues(std::span<const RenderTargetValue> targets) {
    PackedRenderTargetValues packed;
    for (const RenderTargetValue& target : targets | std::views::reverse) {
        packed.formats = packed.formats << 8 | static_cast<uint64_t>(int64_t{target.format});
        packed.numberTypes = packed.numberTypes << 4 | target.numberType;
    }
    return packed;
}

}  // namespace yub
