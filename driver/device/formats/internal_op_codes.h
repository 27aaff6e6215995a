#pragma once

// The maps from the runtime's format, copy, swap and query numbers to the codes of the internal operations.

#include <array>
#include <cstdint>

#include "driver/formats/pixel_format.h"
#include "platform/ddi/dxgi_format.h"

namespace yub {

// Unknown for numbers above the runtime's last format and for formats without an internal one.
iop::PixelFormat MapApiFormatCode(uint32_t format);
// Planar formats map as they are; the others by their element size only, as raw unsigned elements.
iop::PixelFormat FormatBitsToCopyFormat(ddi::DxgiFormat format);
uint32_t MapCopyKindCode(uint32_t kind);
uint32_t MapSwapKindCode(uint32_t kind);
uint32_t MapQueryKindCode(uint32_t kind);

// A count of texel rows or columns as the internal operations take it: in blocks of 4 for a compressed format.
uint32_t CopyUnitsOf(ddi::DxgiFormat format, uint32_t texels);
// Integer clear components as the floats they stand for, each divided by the largest value of its channel; a
// channel that the format lacks (alpha among them) keeps its word. False, with nothing changed, when the format has
// no channel with bits.
bool IntegerClearToFloat(ddi::DxgiFormat format, std::array<uint32_t, 4>& components);

}  // namespace yub
