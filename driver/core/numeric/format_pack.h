#pragma once

#include <cstdint>

#include "platform/ddi/dxgi_format.h"

namespace yub {

// Turns the four floats red, green, blue and alpha into one texel, and writes nothing else. The bit position says which
// bit of the byte is the texel of the one-bit format; other formats ignore it.
using PackRoutine = void (*)(const float* color, uint32_t bitPosition, void* texel);

// A format that cannot be packed gets a routine that does nothing.
PackRoutine GetPackRoutine(ddi::DxgiFormat format);

}  // namespace yub
