#pragma once

#include <cstdint>

#include "driver/formats/pixel_format.h"

namespace yub::iop {

// Turns the four floats red, green, blue and alpha (an integer format takes the integer as a float) into one
// element, writing only the channels of the mask (bit 0 red). The bit index says which bit of the byte is the
// element of the one-bit format; the other formats ignore it.
using PackRoutine = void (*)(const float* color, uint32_t bitIndex, void* element, uint32_t channelMask);

// Turns one element into four floats; a channel the format lacks reads as 0, alpha as 1.
using UnpackRoutine = void (*)(const void* element, uint32_t bitIndex, float* color);

// Null for a format without one.
PackRoutine PackRoutineOf(PixelFormat format);
UnpackRoutine UnpackRoutineOf(PixelFormat format);

// The transfer functions of sRGB for one channel, rounded as the GPU's clears and copies expect.
float LinearToSrgb(float value);
float SrgbToLinear(float value);

}  // namespace yub::iop
