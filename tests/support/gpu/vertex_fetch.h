#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "driver/formats/pixel_format.h"

// What a vertex shader's input register holds once an element of a vertex buffer is read, worked out on the CPU from
// the element's bytes.

namespace yub::test {

// The four words of the element at the start of `bytes`: floats for the float and normalised formats, integers for
// the integer ones; a channel that the format lacks reads 0, and alpha 1 of the element's kind. Nothing for a format
// that no vertex element takes here or when the bytes are too few.
std::optional<std::array<uint32_t, 4>> CpuVertexFetch(std::span<const uint8_t> bytes, iop::PixelFormat format);

// The single-precision bits of a half-precision value, exactly.
uint32_t HalfToFloatBits(uint16_t half);

}  // namespace yub::test
