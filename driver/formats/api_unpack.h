#pragma once

#include <cstdint>

#include "driver/formats/pixel_routines.h"
#include "platform/ddi/dxgi_format.h"

namespace yub {

using iop::UnpackRoutine;

// The unpack routine of a runtime format, or one that does nothing when the format has none. The runtime's formats
// share the internal formats' routines where the two store texels alike.
UnpackRoutine GetUnpackRoutine(ddi::DxgiFormat format);

}  // namespace yub

namespace yub::iop {

// Routines of runtime formats that no internal format has; each element is 32 bits, or 64 for the stencil one.
void UnpackRgba8Srgb(const void* element, uint32_t bitIndex, float* color);
void UnpackBgra8Srgb(const void* element, uint32_t bitIndex, float* color);
void UnpackBgrx8(const void* element, uint32_t bitIndex, float* color);
void UnpackBgrx8Srgb(const void* element, uint32_t bitIndex, float* color);
// Red 0, green the stencil byte that follows the 32-bit depth.
void UnpackStencilOfDepth64(const void* element, uint32_t bitIndex, float* color);

}  // namespace yub::iop
