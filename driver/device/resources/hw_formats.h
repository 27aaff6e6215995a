#pragma once

#include <cstdint>

namespace yub {

// The hardware format codes of a runtime format, with bit 0 and bit 1 of the flags marking depth and stencil.
struct HwFormatCodes {
    uint8_t dataFormat;
    uint8_t numberFormat;
    uint8_t flags;
};

constexpr uint32_t kHwFormatCount = 116;

// Zeros for a format beyond the table.
HwFormatCodes HwFormatOf(uint32_t format);

}  // namespace yub
