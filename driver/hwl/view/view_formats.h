#pragma once

#include <cstdint>

#include "compiler/include/hw/data_format.h"
#include "driver/device/formats/format_table.h"

// The hardware codes of the runtime's formats, read from the rows of the device's format table. A format's
// data-format id is its family's typeless format; a format of another family gives 0.
namespace yub {

uint32_t HwlDataFormatOf(const FormatTable& table, ddi::DxgiFormat format);
// For render targets.
uint32_t HwlColorFormatOf(const FormatTable& table, ddi::DxgiFormat format);
uint32_t HwlBufferFormatOf(const FormatTable& table, ddi::DxgiFormat format);
uint32_t HwlDepthFormatCode(const FormatTable& table, ddi::DxgiFormat format);
bool HwlHasStencil(const FormatTable& table, ddi::DxgiFormat format);
// Of an image; `forBuffer` gives the buffer's code, which keeps the sign of a normalised format alone.
uint32_t HwlNumberTypeOf(const FormatTable& table, ddi::DxgiFormat format, bool forBuffer = false);
// How the components of the format sit in memory relative to red, green, blue and alpha: 0 to 3.
uint32_t HwlSwapModeOf(const FormatTable& table, ddi::DxgiFormat format);
// The four 3-bit selects of red, green, blue and alpha, packed as the descriptors take them.
uint32_t HwlChannelSelectsOf(const FormatTable& table, ddi::DxgiFormat format);

// The format that a view of one plane of a depth-stencil resource reads: the depth as 32-bit floats, the stencil as
// 8-bit integers; any other format is itself.
ddi::DxgiFormat PlaneViewFormat(ddi::DxgiFormat format);
// Whether the format views the stencil of a depth-stencil format, which shaders read in the second channel.
bool IsStencilViewFormat(ddi::DxgiFormat format);
// The metadata state that a view in the format leaves a subresource in when it reads past the metadata: the plane it
// reads for a view of the depth or of the stencil plane alone, the whole subresource for any other.
uint32_t PlaneMetadataState(ddi::DxgiFormat format);

}  // namespace yub
