#pragma once

// What the GPU's registers call a format: the codes of colour targets, images and buffers, the channel order of a
// colour target, the pixel shader's export format, and how a clear colour compares with black and white.

#include <cstdint>

#include "driver/formats/format_library.h"

namespace yub::iop {

enum class NumberType : uint32_t { Unorm = 0, Snorm = 1, Uint = 4, Sint = 5, Float = 7 };

NumberType NumberTypeOf(const FormatRecord& record);

// The YUV formats of two planes are viewed as one byte (variant 0) or as two (variant 1).
uint32_t ColorTargetFormatOf(PixelFormat format, uint32_t variant);
// Asked only for formats 1 up to the last YUV format.
uint32_t ImageFormatCodeOf(PixelFormat format, uint32_t variant);
// Asked only for the formats up to L8A8Sint.
uint32_t BufferFormatCodeOf(PixelFormat format);

// The lists of depth-format and stencil-format codes, by position 1 to 145 in the lists (not by format).
uint32_t FormatGroupCode(PixelFormat format);
uint32_t FormatGroupFlag(PixelFormat format);
// The depth-format and stencil-format codes of a depth target's format: the lists start at format
// D32FloatS8Uint, and a format outside them has code 0.
uint32_t DepthFormatCodeOf(PixelFormat format);
uint32_t StencilFormatCodeOf(PixelFormat format);

// 0 to 3: the order in which a colour target stores the channels.
uint32_t ComponentSwapOf(const FormatLibrary& library, PixelFormat format);
bool IsUnorm8888(const FormatLibrary& library, PixelFormat format);
// 0 to 9: how the pixel shader hands the colour to the target.
uint32_t ExportFormatOf(const FormatLibrary& library, PixelFormat format, bool noNormExport, bool checkAlpha,
                        bool allowUnorm8);

enum class ClearColorClass : uint32_t {
    Black = 0,  // Transparent black: every channel zero.
    Other = 32,
    OpaqueBlack = 64,
    Transparent = 128,  // Colour white, alpha zero.
    White = 192,
};

// The values are floats, or integers for an integer format.
ClearColorClass ClassifyClearColor(const FormatLibrary& library, PixelFormat format, const uint32_t* values);

}  // namespace yub::iop
