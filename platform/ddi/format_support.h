#pragma once

#include <cstdint>

#include "support/flag_set.h"

namespace yub::ddi {

// What a device can do with a format, beyond what every device must.
enum class FormatSupport : uint32_t {
    Sample = 0x1,
    RenderTarget = 0x2,
    Blend = 0x4,
    MultisampleRenderTarget = 0x8,
    MultisampleLoad = 0x10,
    DecoderOutput = 0x20,
    VideoOutput = 0x40,
    VideoInput = 0x80,
    UnorderedWrite = 0x200,
    LogicOperations = 0x2000,
    Tiled = 0x10000,
    UnorderedRead = 0x20000,
    None = 0x80000000,
};

using FormatSupportMask = FlagSet<FormatSupport>;

// In the flags of a question about quality levels: it is about a tiled resource.
constexpr uint32_t kQualityLevelsForTiledResource = 1;

}  // namespace yub::ddi
