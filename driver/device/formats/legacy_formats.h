#pragma once

#include <cstdint>

#include "platform/ddi/dxgi_format.h"

// The older interface numbers formats from 0 to 119, and by four-character codes. For the formats that it lacks the
// driver has extended codes, from 350 to 428.
namespace yub {

constexpr uint32_t FourCc(const char (&text)[5]) {
    return text[0] | text[1] << 8 | text[2] << 16 | text[3] << 24;
}

// Unknown for a code that has no format.
ddi::DxgiFormat LegacyFormatToDxgi(uint32_t code);

// The nearest code that the older interface knows. Other codes come back unchanged.
uint32_t ExtendedFormatToLegacy(uint32_t code);

}  // namespace yub
