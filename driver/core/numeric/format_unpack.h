#pragma once

#include <cstdint>

#include "platform/ddi/dxgi_format.h"

namespace yub {

// Turns one texel into the four floats red, green, blue and alpha. The bit position is as for packing.
using UnpackRoutine = void (*)(const void* texel, uint32_t bitPosition, float* color);

// A format that cannot be unpacked gets a routine that does nothing.
UnpackRoutine GetUnpackRoutine(ddi::DxgiFormat format);

}  // namespace yub
