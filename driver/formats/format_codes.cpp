/*
 * Translates a pixel format into the codes the hardware's registers and descriptors take: data
 * formats for colour targets, images and buffers, depth and stencil codes, component order and
 * shader export format. The data formats come from range tables searched by one lookup, in which 0
 * means unsupported. The export choice builds on the others: it combines the colour-target code,
 * the component swap and the number type from the format's record. The clear-colour test uses the
 * same record to reduce a clear value to one of a few classes. Nothing here keeps state between
 * calls.
 */
#include "driver/formats/format_codes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <optional>
#include <span>

#include "compiler/include/hw/data_format.h"
#include "driver/formats/fixed_point.h"
#include "driver/hwl/packets/registers.h"

namespace yub::iop {
namespace {

using enum PixelFormat;

// A run of formats with one code, both ends included. Runs follow the numeric order of
// PixelFormat, so a format inserted between two ends silently takes that run's code.
struct CodeRange {
    PixelFormat first;
    PixelFormat last;
    uint32_t code;
};

// Three-channel 32-bit formats and block-compressed ones have no row, so they come out as 0, not
// usable as a target. All fragment masks from FragmentMask2S1F to FragmentMask4S4F share the code
// of an 8-bit channel, while the image table gives each mask a code of its own.
constexpr CodeRange kColorTargetCodes[] = {
    {R32G32B32A32Float, R32G32B32A32Sint, 14},
    {R16G16B16A16Float, R16G16B16A16Sint, 12},
    {R32G32Float, R32G32Sint, 11},
    {D32FloatS8Uint, StencilOfD32FloatS8, 22},
    {R10G10B10A2Unorm, B10G10R10A2Uint, 9},
    {A2R10G10B10Unorm, A2R10G10B10Unorm, 8},
    {A2B10G10R10Unorm, A2B10G10R10Unorm, 8},
    {R11G11B10Float, R11G11B10Float, 6},
    {R8G8B8A8Unorm, R8G8B8A8Sint, 10},
    {R16G16Float, R16G16Sint, 5},
    {D32Float, R32Sint, 4},
    {D24UnormS8Uint, R24G8Uint, 20},
    {R8G8Unorm, R8G8Sint, 3},
    {R16Float, R16Sint, 2},
    {R8Unorm, A8Unorm, 1},
    {L8Unorm, L8Unorm, 1},
    {L16Unorm, L16Unorm, 2},
    {L16Float, L16Float, 2},
    {L32Float, L32Float, 4},
    {I8Unorm, I8Unorm, 1},
    {I16Unorm, I16Unorm, 2},
    {I16Float, I16Float, 2},
    {I32Float, I32Float, 4},
    {A16Unorm, A16Unorm, 2},
    {A16Float, A16Float, 2},
    {A32Float, A32Float, 4},
    {B5G6R5Unorm, B5G6R5Unorm, 16},
    {B5G5R5A1Unorm, R5G5B5A1Unorm, 17},
    {B8G8R8A8Unorm, R8G8B8A8UnormSecond, 10},
    {R5G6B5Unorm, R5G6B5Unorm, 16},
    {A1R5G5B5Unorm, A1R5G5B5Unorm, 18},
    {A1B5G5R5Unorm, A1B5G5R5Unorm, 18},
    {A4R4G4B4Unorm, A4B4G4R4Unorm, 19},
    {B8G8R8A8Uint, A8R8G8B8Uint, 10},
    {B32G32R32A32Float, B32G32R32A32Float, 14},
    {B32G32R32A32Uint, B32G32R32A32Uint, 14},
    {B16G16R16A16Float, B16G16R16A16Uint, 12},
    {L8A8Unorm, L8A8Unorm, 3},
    {L16A16Unorm, L16A16Unorm, 5},
    {L16A16Float, L16A16Float, 5},
    {L32A32Float, L32A32Float, 11},
    {A32Uint, A32Uint, 4},
    {A32Sint, A32Sint, 4},
    {A16Uint, A16Uint, 2},
    {A16Sint, A16Sint, 2},
    {A8Uint, A8Uint, 1},
    {A8Sint, A8Sint, 1},
    {L32Uint, L32Uint, 4},
    {L32Sint, L32Sint, 4},
    {L16Uint, L16Uint, 2},
    {L16Sint, L16Sint, 2},
    {L8Uint, L8Uint, 1},
    {L8Sint, L8Sint, 1},
    {I32Uint, I32Uint, 4},
    {I32Sint, I32Sint, 4},
    {I16Uint, I16Uint, 2},
    {I16Sint, I16Sint, 2},
    {I8Uint, I8Uint, 1},
    {I8Sint, I8Sint, 1},
    {L32A32Uint, L32A32Uint, 11},
    {L32A32Sint, L32A32Sint, 11},
    {L16A16Uint, L16A16Uint, 5},
    {L16A16Sint, L16A16Sint, 5},
    {L8A8Uint, L8A8Uint, 3},
    {L8A8Sint, L8A8Sint, 3},
    {FragmentMask2S1F, FragmentMask4S4F, 1},
    {FragmentMask16S1F, FragmentMask16S1F, 2},
    {FragmentMask8S2F, FragmentMask8S2F, 2},
    {FragmentMask16S2F, FragmentMask8S8F, 4},
    {FragmentMask16S4F, FragmentMask16S4F, 11},
    {FragmentMask16S8F, FragmentMask16S8F, 11},
    {D16UnormS8Uint, D16UnormS8Uint, 2},
    {Yuv422Y0UY1V, Yuv422Y0UY1V, 10},
    {Yuv422UY0VY1, Yuv422UY0VY1, 10},
    {Yuv420ThreePlanes, Yuv420ThreePlanes, 1},
    {Yuv422Y0VY1U, Yuv444VUYA, 10},
};

// Wider than the target table: it adds three-channel 32-bit, shared-exponent, subsampled and
// block-compressed formats. The signed and unsigned forms of Bc4 and Bc5 share a code, so the
// number type has to be told separately. Packed 4:2:2 and two-plane formats are answered by
// ImageFormatCodeOf before this table is searched.
constexpr CodeRange kImageCodes[] = {
    {R32G32B32A32Float, R32G32B32A32Sint, 14},
    {R32G32B32Float, R32G32B32Sint, 13},
    {R16G16B16A16Float, R16G16B16A16Sint, 12},
    {R32G32Float, R32G32Sint, 11},
    {D32FloatS8Uint, StencilOfD32FloatS8, 22},
    {R10G10B10A2Unorm, B10G10R10A2Uint, 9},
    {A2R10G10B10Unorm, A2R10G10B10Unorm, 8},
    {A2B10G10R10Unorm, A2B10G10R10Unorm, 8},
    {R11G11B10Float, R11G11B10Float, 6},
    {R8G8B8A8Unorm, R8G8B8A8Sint, 10},
    {R16G16Float, R16G16Sint, 5},
    {D32Float, R32Sint, 4},
    {D24UnormS8Uint, R24G8Uint, 20},
    {R8G8Unorm, R8G8Sint, 3},
    {R16Float, R16Sint, 2},
    {R8Unorm, A8Unorm, 1},
    {R1Unorm, R1Unorm, 59},
    {L8Unorm, L8Unorm, 1},
    {L16Unorm, L16Unorm, 2},
    {L16Float, L16Float, 2},
    {L32Float, L32Float, 4},
    {I8Unorm, I8Unorm, 1},
    {I16Unorm, I16Unorm, 2},
    {I16Float, I16Float, 2},
    {I32Float, I32Float, 4},
    {A16Unorm, A16Unorm, 2},
    {A16Float, A16Float, 2},
    {A32Float, A32Float, 4},
    {R9G9B9E5SharedExp, R9G9B9E5SharedExp, 34},
    {R8G8B8G8Unorm, R8G8B8G8Unorm, 32},
    {G8R8G8B8Unorm, G8R8G8B8Unorm, 33},
    {Bc1Unorm, Bc1Unorm, 35},
    {Bc2Unorm, Bc2Unorm, 36},
    {Bc3Unorm, Bc3Unorm, 37},
    {Bc4Unorm, Bc4Unorm, 38},
    {Bc4Snorm, Bc4Snorm, 38},
    {Bc5Unorm, Bc5Unorm, 39},
    {Bc5Snorm, Bc5Snorm, 39},
    {B5G6R5Unorm, B5G6R5Unorm, 16},
    {B5G5R5A1Unorm, R5G5B5A1Unorm, 17},
    {B8G8R8A8Unorm, R8G8B8A8UnormSecond, 10},
    {R5G6B5Unorm, R5G6B5Unorm, 16},
    {R5G6B5Uint, R5G6B5Uint, 16},
    {A1R5G5B5Unorm, A1B5G5R5Uint, 18},
    {A4R4G4B4Unorm, A4B4G4R4Unorm, 19},
    {R4A4Unorm, R4A4Unorm, 57},
    {R4A4Uint, R4A4Uint, 57},
    {B8G8R8A8Uint, A8R8G8B8Uint, 10},
    {B32G32R32A32Float, B32G32R32A32Float, 14},
    {B32G32R32A32Uint, B32G32R32A32Uint, 14},
    {B16G16R16A16Float, B16G16R16A16Uint, 12},
    {L4A4Unorm, L4A4Unorm, 57},
    {L8A8Unorm, L8A8Unorm, 3},
    {L16A16Unorm, L16A16Unorm, 5},
    {L16A16Float, L16A16Float, 5},
    {L32A32Float, L32A32Float, 11},
    {R10G11B11Snorm, R10G11B11Unorm, 7},
    {A32Uint, A32Uint, 4},
    {A32Sint, A32Sint, 4},
    {A16Uint, A16Uint, 2},
    {A16Sint, A16Sint, 2},
    {A8Uint, A8Uint, 1},
    {A8Sint, A8Sint, 1},
    {L32Uint, L32Uint, 4},
    {L32Sint, L32Sint, 4},
    {L16Uint, L16Uint, 2},
    {L16Sint, L16Sint, 2},
    {L8Uint, L8Uint, 1},
    {L8Sint, L8Sint, 1},
    {I32Uint, I32Uint, 4},
    {I32Sint, I32Sint, 4},
    {I16Uint, I16Uint, 2},
    {I16Sint, I16Sint, 2},
    {I8Uint, I8Uint, 1},
    {I8Sint, I8Sint, 1},
    {L32A32Uint, L32A32Uint, 11},
    {L32A32Sint, L32A32Sint, 11},
    {L16A16Uint, L16A16Uint, 5},
    {L16A16Sint, L16A16Sint, 5},
    {L8A8Uint, L8A8Uint, 3},
    {L8A8Sint, L8A8Sint, 3},
    {FragmentMask2S1F, FragmentMask2S1F, 44},
    {FragmentMask4S1F, FragmentMask4S1F, 45},
    {FragmentMask8S1F, FragmentMask8S1F, 46},
    {FragmentMask2S2F, FragmentMask2S2F, 47},
    {FragmentMask4S2F, FragmentMask4S2F, 48},
    {FragmentMask4S4F, FragmentMask4S4F, 49},
    {FragmentMask16S1F, FragmentMask16S1F, 50},
    {FragmentMask8S2F, FragmentMask8S2F, 51},
    {FragmentMask16S2F, FragmentMask16S2F, 52},
    {FragmentMask8S4F, FragmentMask8S4F, 53},
    {FragmentMask8S8F, FragmentMask8S8F, 54},
    {FragmentMask16S4F, FragmentMask16S4F, 55},
    {FragmentMask16S8F, FragmentMask16S8F, 56},
    {D16UnormS8Uint, D16UnormS8Uint, 2},
    {Yuv420ThreePlanes, Yuv420ThreePlanes, 1},
    {Yuv444VUYA, Yuv444VUYA, 10},
};

// Leaves out what has no row for typed buffers here: combined depth and stencil, block-compressed,
// 16-bit packed colour, fragment masks and the YUV formats.
constexpr CodeRange kBufferCodes[] = {
    {R32G32B32A32Float, R32G32B32A32Sint, 14},
    {R32G32B32Float, R32G32B32Sint, 13},
    {R16G16B16A16Float, R16G16B16A16Sint, 12},
    {R32G32Float, R32G32Sint, 11},
    {R10G10B10A2Unorm, B10G10R10A2Uint, 9},
    {A2R10G10B10Unorm, A2R10G10B10Unorm, 8},
    {A2B10G10R10Unorm, A2B10G10R10Unorm, 8},
    {R11G11B10Float, R11G11B10Float, 6},
    {R8G8B8A8Unorm, R8G8B8A8Sint, 10},
    {R16G16Float, R16G16Sint, 5},
    {D32Float, R32Sint, 4},
    {R8G8Unorm, R8G8Sint, 3},
    {R16Float, R16Sint, 2},
    {R8Unorm, A8Unorm, 1},
    {L8Unorm, L8Unorm, 1},
    {L16Unorm, L16Unorm, 2},
    {L16Float, L16Float, 2},
    {L32Float, L32Float, 4},
    {I8Unorm, I8Unorm, 1},
    {I16Unorm, I16Unorm, 2},
    {I16Float, I16Float, 2},
    {I32Float, I32Float, 4},
    {A16Unorm, A16Unorm, 2},
    {A16Float, A16Float, 2},
    {A32Float, A32Float, 4},
    {B8G8R8A8Unorm, R8G8B8A8UnormSecond, 10},
    {B8G8R8A8Uint, A8R8G8B8Uint, 10},
    {B32G32R32A32Float, B32G32R32A32Float, 14},
    {B32G32R32A32Uint, B32G32R32A32Uint, 14},
    {B16G16R16A16Float, B16G16R16A16Uint, 12},
    {L16A16Unorm, L16A16Unorm, 5},
    {L16A16Float, L16A16Float, 5},
    {L32A32Float, L32A32Float, 11},
    {R10G11B11Snorm, R10G11B11Unorm, 7},
    {A32Uint, A32Uint, 4},
    {A32Sint, A32Sint, 4},
    {A16Uint, A16Uint, 2},
    {A16Sint, A16Sint, 2},
    {A8Uint, A8Uint, 1},
    {A8Sint, A8Sint, 1},
    {L32Uint, L32Uint, 4},
    {L32Sint, L32Sint, 4},
    {L16Uint, L16Uint, 2},
    {L16Sint, L16Sint, 2},
    {L8Uint, L8Uint, 1},
    {L8Sint, L8Sint, 1},
    {I32Uint, I32Uint, 4},
    {I32Sint, I32Sint, 4},
    {I16Uint, I16Uint, 2},
    {I16Sint, I16Sint, 2},
    {I8Uint, I8Uint, 1},
    {I8Sint, I8Sint, 1},
    {L32A32Uint, L32A32Uint, 11},
    {L32A32Sint, L32A32Sint, 11},
    {L16A16Uint, L16A16Uint, 5},
    {L16A16Sint, L16A16Sint, 5},
    {L8A8Uint, L8A8Uint, 3},
    {L8A8Sint, L8A8Sint, 3},
};

// The first matching range wins, so ranges in a table should not overlap. A format in none of them
// gives 0.
uint32_t Lookup(std::span<const CodeRange> ranges, PixelFormat format) {
    const auto range = std::ranges::find_if(
        ranges, [format](const CodeRange& range) { return InRange(format, range.first, range.last); });
    return range != ranges.end() ? range->code : 0;
}

bool IsTwoPlaneYuv420(PixelFormat format) {
    return InRange(format, Yuv420PlanesUV, Yuv420PlanesVU);
}

ChannelSource At(const FormatRecord& record, Channel channel) {
    return record.channelMap[channel];
}

// True when the channel is fed by that component of the element. The component number is cast to
// ChannelSource, which relies on the component sources being numbered from 0.
bool IsAt(const FormatRecord& record, Channel channel, uint32_t component) {
    return At(record, channel) == static_cast<ChannelSource>(component);
}

bool IsNormalized(NumberType type) {
    return type == NumberType::Unorm || type == NumberType::Snorm;
}

bool IsInteger(NumberType type) {
    return type == NumberType::Uint || type == NumberType::Sint;
}

}  // namespace

// Normalized is tested before Integer, so a record with both kinds counts as normalised. With
// neither the type is Float, whatever its sign flag says.
NumberType NumberTypeOf(const FormatRecord& record) {
    const bool isSigned = record.Has(FormatKind::Signed);
    if (record.Has(FormatKind::Normalized)) {
        return isSigned ? NumberType::Snorm : NumberType::Unorm;
    }
    if (record.Has(FormatKind::Integer)) {
        return isSigned ? NumberType::Sint : NumberType::Uint;
    }
    return NumberType::Float;
}

uint32_t ColorTargetFormatOf(PixelFormat format, uint32_t variant) {
    if (IsTwoPlaneYuv420(format)) {
        // The variant picks the plane. Plane 0 gets the code R8Unorm has and plane 1 the code
        // R8G8Unorm has, as the chroma plane holds pairs; any other variant gives 0. For all other
        // formats the variant is ignored.
        return variant == 0 ? 1 : variant == 1 ? 3 : 0;
    }
    return Lookup(kColorTargetCodes, format);
}

uint32_t ImageFormatCodeOf(PixelFormat format, uint32_t variant) {
    if (IsPackedYuv422(format)) {
        // Packed 4:2:2 has two image views of the same bytes: variant 0 sees elements of two 8-bit
        // channels, variant 1 elements of four. As a colour target the same formats take their
        // code from the table instead.
        return variant == 0 ? 3 : variant == 1 ? 10 : 0;
    }
    if (IsTwoPlaneYuv420(format)) {
        return variant == 0 ? 1 : variant == 1 ? 3 : 0;
    }
    return Lookup(kImageCodes, format);
}

uint32_t BufferFormatCodeOf(PixelFormat format) {
    return Lookup(kBufferCodes, format);
}

// Also called with list positions cast to PixelFormat, by DepthFormatCodeOf. Changing a case here
// therefore changes the depth code of the format at that position too.
uint32_t FormatGroupCode(PixelFormat format) {
    switch (format) {
    case R32G32B32A32Float:
    case R32G32B32A32Uint:
    case B10G10R10A2Unorm:
    case B10G10R10A2Uint: return 3;
    case R11G11B10Float:
    case R8G8B8A8Unorm: return 2;
    case R16G16Snorm:
    case R16G16Sint:
    case L8A8Sint: return 1;
    default: return 0;
    }
}

// The counterpart of FormatGroupCode for stencil: StencilFormatCodeOf passes list positions
// through this switch, so its cases serve two meanings as well.
uint32_t FormatGroupFlag(PixelFormat format) {
    switch (format) {
    case R32G32B32A32Float:
    case R32G32B32A32Uint:
    case R11G11B10Float:
    case L8A8Sint: return 1;
    default: return 0;
    }
}

namespace {

// The format at position 1 of the depth and stencil lists, and how many formats the lists hold.
constexpr auto kFirstDepthListed = static_cast<uint32_t>(D32FloatS8Uint);
constexpr uint32_t kDepthListLength = 145;

// The list position of a format, or none.
std::optional<PixelFormat> DepthListPosition(PixelFormat format) {
    // Positions run from 1 to kDepthListLength: D32FloatS8Uint gets 1 and the format right after
    // it 2.
    const auto index = static_cast<uint32_t>(format);
    if (index < kFirstDepthListed || index - kFirstDepthListed >= kDepthListLength) {
        return std::nullopt;
    }
    // The result is a position in the type of a format, made to fit the shared switches. The
    // enumerator that it happens to equal is not the format being asked about.
    return static_cast<PixelFormat>(index - kFirstDepthListed + 1);
}

}  // namespace

// A format outside the list gives 0, the same as a listed one without a depth code.
uint32_t DepthFormatCodeOf(PixelFormat format) {
    const std::optional<PixelFormat> position = DepthListPosition(format);
    return position ? FormatGroupCode(*position) : 0;
}

uint32_t StencilFormatCodeOf(PixelFormat format) {
    const std::optional<PixelFormat> position = DepthListPosition(format);
    return position ? FormatGroupFlag(*position) : 0;
}

// Apart from the YUV formats, which are answered first, the format must have a record, since the
// pointer is dereferenced unchecked. ExportFormatOf tests for the record before it calls this.
uint32_t ComponentSwapOf(const FormatLibrary& library, PixelFormat format) {
    using enum packets::ColorSwap;
    if (IsYuv(format)) {
        return format == Yuv444VUYA ? kSwapAlternate : kSwapStandard;
    }
    const FormatRecord& record = *library.GetFormatRecord(format);
    auto at = [&record](Channel channel, uint32_t component) { return IsAt(record, channel, component); };
    switch (record.componentCount) {
    case 1:
        if (at(kRed, 0) || at(kGreen, 1)) {
            return kSwapStandard;
        }
        // For one component the swap says which channel it feeds: red standard, green alternate,
        // blue standard reversed, alpha alternate reversed.
        return at(kGreen, 0)   ? kSwapAlternate
               : at(kBlue, 0)  ? kSwapStandardReversed
               : at(kAlpha, 0) ? kSwapAlternateReversed
                               : kSwapStandard;
    case 2:
        if (at(kRed, 0) && at(kGreen, 1)) {
            return kSwapStandard;
        }
        if (at(kRed, 0) && at(kAlpha, 1)) {
            return kSwapAlternate;
        }
        // What remains are pairs in reverse order. Green from component 0 with red from 1 is the
        // standard pair reversed; everything else counts as the alternate pair reversed.
        if (!at(kGreen, 0)) {
            return kSwapAlternateReversed;
        }
        return at(kRed, 1) ? kSwapStandardReversed : kSwapAlternateReversed;
    case 3:
        if (at(kRed, 0) && at(kGreen, 1) && at(kBlue, 2)) {
            return kSwapStandard;
        }
        if (at(kRed, 0) && at(kGreen, 1) && at(kAlpha, 2)) {
            return kSwapAlternate;
        }
        return at(kBlue, 0) && at(kGreen, 1) && at(kRed, 2) ? kSwapStandardReversed : kSwapAlternateReversed;
    default:
        // In element order, red-green-blue-alpha is standard, blue-green-red-alpha alternate, and
        // alpha-blue-green-red standard reversed. Any other order, alpha-red-green-blue among
        // them, ends as alternate reversed.
        if (at(kRed, 0) && at(kGreen, 1) && at(kBlue, 2) && at(kAlpha, 3)) {
            return kSwapStandard;
        }
        if (at(kRed, 2) && at(kGreen, 1) && at(kBlue, 0) && at(kAlpha, 3)) {
            return kSwapAlternate;
        }
        return at(kRed, 3) && at(kGreen, 2) && at(kBlue, 1) && at(kAlpha, 0) ? kSwapStandardReversed
                                                                             : kSwapAlternateReversed;
    }
}

bool IsUnorm8888(const FormatLibrary& library, PixelFormat format) {
    const FormatRecord* record = library.GetFormatRecord(format);
    // Tests only that the channels are normalised, so signed formats pass too; ExportFormatOf
    // checks for Unorm itself. Formats without a record give false.
    return record && record->Has(FormatKind::Normalized) &&
           static_cast<sc::HwDataFormat>(ColorTargetFormatOf(format, 0)) == sc::HwDataFormat::X8Y8Z8W8;
}

// The rules run from narrow to wide and the first that fits wins, so their order is part of the
// result. A format without a record, or one that no rule takes, exports nothing.
uint32_t ExportFormatOf(const FormatLibrary& library, PixelFormat format, bool noNormExport, bool checkAlpha,
                        bool allowUnorm8) {
    enum Export : uint32_t {
        kZero = 0,
        kRed32 = 1,
        kAlpha32 = 2,
        kRedAlpha32 = 3,
        kHalf = 4,
        kUnorm16 = 5,
        kSnorm16 = 6,
        kUint16 = 7,
        kSint16 = 8,
        kFull32 = 9
    };
    const FormatRecord* record = library.GetFormatRecord(format);
    if (!record) {
        return kZero;
    }
    const NumberType type = NumberTypeOf(*record);
    const uint32_t width = record->MaxChannelBits();
    using enum sc::HwDataFormat;
    const auto code = static_cast<sc::HwDataFormat>(ColorTargetFormatOf(format, 0));
    // Codes that join depth with stencil. They matter only at the last return, where they ask for
    // a full export if type and width matched no earlier rule.
    const bool wideTarget = code == X24Y8 || code == X8Y24 || code == X32Y8Pad24;

    // Which lanes of the export carry the target's channels.
    uint32_t lanes = 0;
    const uint32_t swap = ComponentSwapOf(library, format);
    // Lanes is a code, not a count: 1 is red alone, 2 alpha alone, 3 red with alpha, 4 red with
    // green. It stays 0 for three or four channels and for a single green or blue one.
    if (code == X8 || code == X16 || code == X32) {
        lanes = swap == packets::kSwapStandard ? 1 : swap == packets::kSwapAlternateReversed ? 2 : 0;
    } else if (code == X8Y8 || code == X16Y16 || code == X32Y32) {
        lanes = swap == packets::kSwapStandard || swap == packets::kSwapStandardReversed ? 4 : 3;
    }
    const bool keepsAlpha = checkAlpha && HasListedAlpha(format);
    const bool packsUnorm8 = type == NumberType::Unorm && width == 8 && IsUnorm8888(library, format) && allowUnorm8;
    // A red-only target takes the 32-bit red export whatever its type. If alpha must be kept this
    // is skipped, since the export would drop it.
    if (lanes == 1 && !keepsAlpha && !packsUnorm8) {
        return kRed32;
    }
    // A half has 11 significant bits, so normalised channels of up to 10 bits and floats of up to
    // 16 fit: R8G8B8A8Unorm, R10G10B10A2Unorm and R16G16B16A16Float all end here.
    if ((IsNormalized(type) && width < 11) || (type == NumberType::Float && width < 17)) {
        return kHalf;
    }
    if (type == NumberType::Sint && width == 16) {
        return kSint16;
    }
    // With noNormExport set, 16-bit normalised formats fall through to the 32-bit exports below.
    if (type == NumberType::Snorm && width == 16 && !noNormExport) {
        return kSnorm16;
    }
    if (type == NumberType::Uint && width == 16) {
        return kUint16;
    }
    if (type == NumberType::Unorm && width == 16 && !noNormExport) {
        return kUnorm16;
    }
    // Integers and floats are wide above 16 bits. A normalised type counts at exactly 16, which
    // gets this far only when noNormExport is set.
    const bool wide = IsInteger(type) || type == NumberType::Float ? width > 16 : width == 16;
    // One or two lanes within red and alpha fit the two-channel export. Red with green, code 4,
    // does not and goes on to the full one.
    if (wide && lanes >= 1 && lanes <= 3) {
        return kRedAlpha32;
    }
    // Integers narrower than 16 bits arrive here too: R8G8B8A8Uint matches no rule above and is
    // exported in full.
    if ((IsNormalized(type) && width == 16) || IsInteger(type)) {
        return kFull32;
    }
    return (type == NumberType::Float && width > 16) || wideTarget ? kFull32 : kZero;
}

// Reads four words from values, in channel order: integers for integer formats, the bits of floats
// for the rest. They are first rearranged into three colour values and an alpha by the number of
// components, then compared with zero and one.
ClearColorClass ClassifyClearColor(const FormatLibrary& library, PixelFormat format, const uint32_t* values) {
    const FormatRecord* record = library.GetFormatRecord(format);
    if (!record) {
        return ClearColorClass::Other;
    }
    std::array<uint32_t, kChannelCount> value{};
    std::array<uint32_t, kChannelCount> width{};
    switch (record->componentCount) {
    case 1: {
        // Looks for the channel that component 0 feeds, red if there is none, and lets its value
        // stand for all four. Such a format can only come out as Black, White or Other.
        const auto* feeds = std::ranges::find(record->channelMap, ChannelSource::Component0);
        const auto channel = feeds != record->channelMap.end() ? feeds - record->channelMap.begin() : 0;
        value.fill(values[channel]);
        width.fill(record->channelBits[channel]);
        break;
    }
    case 2: {
        // Red stands for the three colour channels and alpha for itself, as fits a format with one
        // colour component and alpha.
        value = {values[0], values[0], values[0], values[3]};
        width = {record->channelBits[0], record->channelBits[0], record->channelBits[0], record->channelBits[3]};
        const bool redGreen = (IsAt(*record, kRed, 0) && IsAt(*record, kGreen, 1)) ||
                              (IsAt(*record, kRed, 1) && IsAt(*record, kGreen, 0));
        // A red-green pair has no alpha, so green takes its place. Clearing R32G32Float to red 0.0
        // and green 1.0 therefore gives OpaqueBlack.
        if (redGreen) {
            value[kAlpha] = values[1];
            width[kAlpha] = record->channelBits[1];
        }
        break;
    }
    case 3:
        // Alpha is fixed at 0, so three-component formats never give OpaqueBlack or White:
        // clearing one to all ones gives Transparent.
        value = {values[0], values[1], values[2], 0};
        width = {record->channelBits[0], record->channelBits[1], record->channelBits[2], 0};
        break;
    default:
        std::copy_n(values, kChannelCount, value.begin());
        width = record->channelBits;
        break;
    }

    const NumberType type = NumberTypeOf(*record);
    auto isZero = [&](uint32_t channel) {
        // Floats are compared by value and not by bits, so -0.0 counts as zero as well.
        return IsInteger(type) ? value[channel] == 0 : std::bit_cast<float>(value[channel]) == 0.0f;
    };
    auto isOne = [&](uint32_t channel) {
        if (type == NumberType::Sint) {
            // Integers at or above the channel's largest value count as one: 127 or more for 8
            // signed bits, 255 or more for 8 unsigned, so 300 does too. Comparing the signed case
            // as unsigned would turn every negative value into a one.
            return static_cast<int32_t>(value[channel]) >= static_cast<int32_t>(MaxSignedOfBits(width[channel]));
        }
        if (type == NumberType::Uint) {
            return value[channel] >= MaskOfBits(width[channel]);
        }
        // Floats and normalised formats need exactly 1.0; a value above it, such as 2.0, makes the
        // colour Other.
        return std::bit_cast<float>(value[channel]) == 1.0f;
    };
    const bool colorZero = isZero(kRed) && isZero(kGreen) && isZero(kBlue);
    const bool colorOne = isOne(kRed) && isOne(kGreen) && isOne(kBlue);
    // The colour channels must agree on zero or on one; a mix, such as pure red, is Other whatever
    // its alpha.
    if (colorZero && isZero(kAlpha)) {
        return ClearColorClass::Black;
    }
    if (colorZero && isOne(kAlpha)) {
        return ClearColorClass::OpaqueBlack;
    }
    if (colorOne && isZero(kAlpha)) {
        return ClearColorClass::Transparent;
    }
    return colorOne && isOne(kAlpha) ? ClearColorClass::White : ClearColorClass::Other;
}

}  // namespace yub::iop
