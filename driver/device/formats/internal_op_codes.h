#pragma once

// The maps from the runtime's format, copy, swap and query numbers to the codes of the internal operations.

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

}  // namespace yub
