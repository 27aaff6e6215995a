/*
 * Holds the description of each pixel format and answers questions about formats from it.
 * InitFormatTable expands the compact constant rows below into the library's own records, one per
 * single-plane format and one per plane of a YUV format. GetFormatRecord is the one way into those
 * records, and the size, pack and unpack calls go through it, so InitFormatTable has to run before
 * them. The free functions after the class methods use no records: they classify a format by fixed
 * lists, or pick a fragment mask format from two counts.
 */
#include "driver/formats/format_library.h"

#include <algorithm>
#include <array>
#include <bit>

namespace yub::iop {
namespace {

using enum PixelFormat;

// A row of the table as written below: the channel map names components 0 to 3, 4 for a constant 0, 5 for a
// constant 1, and d where the device's absent-channel mode decides between the two.
struct Row {
    // One kind per row. A depth format does not imply kDepthStencilKind: D24UnormS8Uint and
    // D16UnormS8Uint carry it, while D32FloatS8Uint and D24FloatS8 are marked float.
    uint32_t kindFlags;
    // Not the sum of channelBits, so it can't be derived from them: D32FloatS8Uint takes 64 bits
    // for 32 + 8 used, R9G9B9E5SharedExp 32 bits for 27, and the Bc rows give 8 with no channel
    // bits at all.
    uint32_t bitsPerElement;
    // Counts stored components, not the channels they feed: L8Unorm has one component, which its
    // map sends to red, green and blue.
    uint32_t componentCount;
    // One character per channel in the order red, green, blue, alpha, so it needs at least
    // kChannelCount characters. B5G6R5Unorm has "2105": red reads component 2, green 1, blue 0,
    // and alpha is the constant 1.
    const char* channelMap;
    // Indexed by colour channel, not by stored component: A8Unorm keeps its 8 bits in the last
    // entry although its map reads component 0. A value shared by several channels is entered
    // once, as in I8Unorm with {8, 0, 0, 0}.
    std::array<uint32_t, kChannelCount> channelBits;
};

// Row n describes the format whose index is n + 1, because format 0 has no row. The order must
// therefore follow the PixelFormat enumeration exactly; the names at the line ends are not checked
// by anything. A surplus row fails to compile, but a missing one is filled with zeros, which
// leaves a null channelMap for InitFormatTable to read through.
constexpr Row kRows[kSinglePlaneFormatCount - 1] = {
    {kFloatKind, 128, 4, "0123", {32, 32, 32, 32}},     // R32G32B32A32Float
    {kUintKind, 128, 4, "0123", {32, 32, 32, 32}},      // R32G32B32A32Uint
    {kSintKind, 128, 4, "0123", {32, 32, 32, 32}},      // R32G32B32A32Sint
    {kFloatKind, 96, 3, "0125", {32, 32, 32, 0}},       // R32G32B32Float
    {kUintKind, 96, 3, "0125", {32, 32, 32, 0}},        // R32G32B32Uint
    {kSintKind, 96, 3, "0125", {32, 32, 32, 0}},        // R32G32B32Sint
    {kFloatKind, 64, 4, "0123", {16, 16, 16, 16}},      // R16G16B16A16Float
    {kUnormKind, 64, 4, "0123", {16, 16, 16, 16}},      // R16G16B16A16Unorm
    {kUintKind, 64, 4, "0123", {16, 16, 16, 16}},       // R16G16B16A16Uint
    {kSnormKind, 64, 4, "0123", {16, 16, 16, 16}},      // R16G16B16A16Snorm
    {kSintKind, 64, 4, "0123", {16, 16, 16, 16}},       // R16G16B16A16Sint
    {kFloatKind, 64, 2, "01d5", {32, 32, 0, 0}},        // R32G32Float
    {kUintKind, 64, 2, "01d5", {32, 32, 0, 0}},         // R32G32Uint
    {kSintKind, 64, 2, "01d5", {32, 32, 0, 0}},         // R32G32Sint
    {kFloatKind, 64, 2, "01d5", {32, 8, 0, 0}},         // D32FloatS8Uint
    {kFloatKind, 40, 2, "01d5", {32, 8, 0, 0}},         // D32FloatS8Packed
    {kUintKind, 64, 1, "d1d5", {0, 8, 0, 0}},           // StencilOfD32FloatS8
    {kUnormKind, 32, 4, "0123", {10, 10, 10, 2}},       // R10G10B10A2Unorm
    {kUintKind, 32, 4, "0123", {10, 10, 10, 2}},        // R10G10B10A2Uint
    {kUnormKind, 32, 4, "2103", {10, 10, 10, 2}},       // B10G10R10A2Unorm
    {kUintKind, 32, 4, "2103", {10, 10, 10, 2}},        // B10G10R10A2Uint
    {kUnormKind, 32, 4, "1230", {10, 10, 10, 2}},       // A2R10G10B10Unorm
    {kUnormKind, 32, 4, "3210", {10, 10, 10, 2}},       // A2B10G10R10Unorm
    {kFloatKind, 32, 3, "0125", {11, 11, 10, 0}},       // R11G11B10Float
    {kUnormKind, 32, 4, "0123", {8, 8, 8, 8}},          // R8G8B8A8Unorm
    {kUintKind, 32, 4, "0123", {8, 8, 8, 8}},           // R8G8B8A8Uint
    {kSnormKind, 32, 4, "0123", {8, 8, 8, 8}},          // R8G8B8A8Snorm
    {kSintKind, 32, 4, "0123", {8, 8, 8, 8}},           // R8G8B8A8Sint
    {kFloatKind, 32, 2, "01d5", {16, 16, 0, 0}},        // R16G16Float
    {kUnormKind, 32, 2, "01d5", {16, 16, 0, 0}},        // R16G16Unorm
    {kUintKind, 32, 2, "01d5", {16, 16, 0, 0}},         // R16G16Uint
    {kSnormKind, 32, 2, "01d5", {16, 16, 0, 0}},        // R16G16Snorm
    {kSintKind, 32, 2, "01d5", {16, 16, 0, 0}},         // R16G16Sint
    {kFloatKind, 32, 1, "0dd5", {32, 0, 0, 0}},         // D32Float
    {kFloatKind, 32, 1, "0dd5", {32, 0, 0, 0}},         // R32Float
    {kUintKind, 32, 1, "0dd5", {32, 0, 0, 0}},          // R32Uint
    {kSintKind, 32, 1, "0dd5", {32, 0, 0, 0}},          // R32Sint
    {kDepthStencilKind, 32, 2, "01d5", {24, 8, 0, 0}},  // D24UnormS8Uint
    {kUnormKind, 32, 2, "01d5", {24, 8, 0, 0}},         // R24G8Unorm
    {kUintKind, 32, 2, "01d5", {24, 8, 0, 0}},          // R24G8Uint
    {kUnormKind, 16, 2, "01d5", {8, 8, 0, 0}},          // R8G8Unorm
    {kUintKind, 16, 2, "01d5", {8, 8, 0, 0}},           // R8G8Uint
    {kSnormKind, 16, 2, "01d5", {8, 8, 0, 0}},          // R8G8Snorm
    {kSintKind, 16, 2, "01d5", {8, 8, 0, 0}},           // R8G8Sint
    {kFloatKind, 16, 1, "0dd5", {16, 0, 0, 0}},         // R16Float
    {kUnormKind, 16, 1, "0dd5", {16, 0, 0, 0}},         // D16Unorm
    {kUnormKind, 16, 1, "0dd5", {16, 0, 0, 0}},         // R16Unorm
    {kUintKind, 16, 1, "0dd5", {16, 0, 0, 0}},          // R16Uint
    {kSnormKind, 16, 1, "0dd5", {16, 0, 0, 0}},         // R16Snorm
    {kSintKind, 16, 1, "0dd5", {16, 0, 0, 0}},          // R16Sint
    {kUnormKind, 8, 1, "0dd5", {8, 0, 0, 0}},           // R8Unorm
    {kUintKind, 8, 1, "0dd5", {8, 0, 0, 0}},            // R8Uint
    {kSnormKind, 8, 1, "0dd5", {8, 0, 0, 0}},           // R8Snorm
    {kSintKind, 8, 1, "0dd5", {8, 0, 0, 0}},            // R8Sint
    {kUnormKind, 8, 1, "4440", {0, 0, 0, 8}},           // A8Unorm
    {kUnormKind, 1, 1, "0dd5", {1, 0, 0, 0}},           // R1Unorm
    {kUnormKind, 8, 1, "0005", {8, 0, 0, 0}},           // L8Unorm
    {kUnormKind, 16, 1, "0005", {16, 0, 0, 0}},         // L16Unorm
    {kFloatKind, 16, 1, "0005", {16, 0, 0, 0}},         // L16Float
    {kFloatKind, 32, 1, "0005", {32, 0, 0, 0}},         // L32Float
    {kUnormKind, 8, 1, "0000", {8, 0, 0, 0}},           // I8Unorm
    {kUnormKind, 16, 1, "0000", {16, 0, 0, 0}},         // I16Unorm
    {kFloatKind, 16, 1, "0000", {16, 0, 0, 0}},         // I16Float
    {kFloatKind, 32, 1, "0000", {32, 0, 0, 0}},         // I32Float
    {kUnormKind, 16, 1, "4440", {0, 0, 0, 16}},         // A16Unorm
    {kFloatKind, 16, 1, "4440", {0, 0, 0, 16}},         // A16Float
    {kFloatKind, 32, 1, "4440", {0, 0, 0, 32}},         // A32Float
    {kFloatKind, 32, 3, "0125", {9, 9, 9, 0}},          // R9G9B9E5SharedExp
    {kUnormKind, 16, 3, "0125", {8, 8, 8, 0}},          // R8G8B8G8Unorm
    {kUnormKind, 16, 3, "0125", {8, 8, 8, 0}},          // G8R8G8B8Unorm
    {kUnormKind, 8, 4, "0123", {0, 0, 0, 0}},           // Bc1Unorm
    {kUnormKind, 8, 4, "0123", {0, 0, 0, 0}},           // Bc2Unorm
    {kUnormKind, 8, 4, "0123", {0, 0, 0, 0}},           // Bc3Unorm
    {kUnormKind, 8, 1, "0dd5", {0, 0, 0, 0}},           // Bc4Unorm
    {kSnormKind, 8, 1, "0dd5", {0, 0, 0, 0}},           // Bc4Snorm
    {kUnormKind, 8, 2, "01d5", {0, 0, 0, 0}},           // Bc5Unorm
    {kSnormKind, 8, 2, "01d5", {0, 0, 0, 0}},           // Bc5Snorm
    {kUnormKind, 16, 3, "2105", {5, 6, 5, 0}},          // B5G6R5Unorm
    {kUnormKind, 16, 4, "2103", {5, 5, 5, 1}},          // B5G5R5A1Unorm
    {kUnormKind, 16, 4, "2103", {5, 5, 5, 1}},          // B5G5R5A1UnormSecond
    {kUnormKind, 16, 4, "0123", {5, 5, 5, 1}},          // R5G5B5A1Unorm
    {kUnormKind, 32, 4, "2103", {8, 8, 8, 8}},          // B8G8R8A8Unorm
    {kUnormKind, 32, 4, "2103", {8, 8, 8, 8}},          // B8G8R8X8Unorm
    {kUnormKind, 32, 4, "0123", {8, 8, 8, 8}},          // R8G8B8A8UnormSecond
    {kUnormKind, 16, 3, "0125", {5, 6, 5, 0}},          // R5G6B5Unorm
    {kUintKind, 16, 3, "0125", {5, 6, 5, 0}},           // R5G6B5Uint
    {kUnormKind, 16, 4, "1230", {5, 5, 5, 1}},          // A1R5G5B5Unorm
    {kUintKind, 16, 4, "1230", {5, 5, 5, 1}},           // A1R5G5B5Uint
    {kUnormKind, 16, 4, "3210", {5, 5, 5, 1}},          // A1B5G5R5Unorm
    {kUintKind, 16, 4, "3210", {5, 5, 5, 1}},           // A1B5G5R5Uint
    {kUnormKind, 8, 3, "2105", {3, 3, 2, 0}},           // B2G3R3Unorm
    {kUintKind, 8, 3, "2105", {3, 3, 2, 0}},            // B2G3R3Uint
    {kUnormKind, 16, 4, "1230", {4, 4, 4, 4}},          // A4R4G4B4Unorm
    {kUintKind, 16, 4, "1230", {4, 4, 4, 4}},           // A4R4G4B4Uint
    {kUnormKind, 16, 4, "0123", {4, 4, 4, 4}},          // R4G4B4A4Unorm
    {kUintKind, 16, 4, "0123", {4, 4, 4, 4}},           // R4G4B4A4Uint
    {kUnormKind, 16, 4, "2103", {4, 4, 4, 4}},          // B4G4R4A4Unorm
    {kUnormKind, 16, 4, "2103", {4, 4, 4, 4}},          // B4G4R4A4UnormSecond
    {kUintKind, 16, 4, "2103", {4, 4, 4, 4}},           // B4G4R4A4Uint
    {kUnormKind, 16, 4, "3210", {4, 4, 4, 4}},          // A4B4G4R4Unorm
    {kUnormKind, 8, 2, "0dd1", {4, 0, 0, 4}},           // R4A4Unorm
    {kUintKind, 8, 2, "0dd1", {4, 0, 0, 4}},            // R4A4Uint
    {kUintKind, 32, 4, "2103", {8, 8, 8, 8}},           // B8G8R8A8Uint
    {kUnormKind, 32, 4, "3210", {8, 8, 8, 8}},          // A8B8G8R8Unorm
    {kUintKind, 32, 4, "3210", {8, 8, 8, 8}},           // A8B8G8R8Uint
    {kUnormKind, 32, 4, "1230", {8, 8, 8, 8}},          // A8R8G8B8Unorm
    {kUintKind, 32, 4, "1230", {8, 8, 8, 8}},           // A8R8G8B8Uint
    {kFloatKind, 128, 4, "2103", {32, 32, 32, 32}},     // B32G32R32A32Float
    {kUintKind, 128, 4, "2103", {32, 32, 32, 32}},      // B32G32R32A32Uint
    {kFloatKind, 64, 4, "2103", {16, 16, 16, 16}},      // B16G16R16A16Float
    {kUnormKind, 64, 4, "2103", {16, 16, 16, 16}},      // B16G16R16A16Unorm
    {kUintKind, 64, 4, "2103", {16, 16, 16, 16}},       // B16G16R16A16Uint
    {kFloatKind, 32, 2, "01d5", {24, 8, 0, 0}},         // D24FloatS8
    {kUnormKind, 8, 2, "0001", {4, 0, 0, 4}},           // L4A4Unorm
    {kUnormKind, 16, 2, "0001", {8, 0, 0, 8}},          // L8A8Unorm
    {kUnormKind, 32, 2, "0001", {16, 0, 0, 16}},        // L16A16Unorm
    {kFloatKind, 32, 2, "0001", {16, 0, 0, 16}},        // L16A16Float
    {kFloatKind, 64, 2, "0001", {32, 0, 0, 32}},        // L32A32Float
    {kSnormKind, 32, 3, "0125", {10, 11, 11, 0}},       // R10G11B11Snorm
    {kFloatKind, 32, 3, "0125", {10, 11, 11, 0}},       // R10G11B11Float
    {kUnormKind, 32, 3, "0125", {10, 11, 11, 0}},       // R10G11B11Unorm
    {kUintKind, 32, 1, "4440", {0, 0, 0, 32}},          // A32Uint
    {kSintKind, 32, 1, "4440", {0, 0, 0, 32}},          // A32Sint
    {kUintKind, 16, 1, "4440", {0, 0, 0, 16}},          // A16Uint
    {kSintKind, 16, 1, "4440", {0, 0, 0, 16}},          // A16Sint
    {kUintKind, 8, 1, "4440", {0, 0, 0, 8}},            // A8Uint
    {kSintKind, 8, 1, "4440", {0, 0, 0, 8}},            // A8Sint
    {kUintKind, 32, 1, "0005", {32, 0, 0, 0}},          // L32Uint
    {kSintKind, 32, 1, "0005", {32, 0, 0, 0}},          // L32Sint
    {kUintKind, 16, 1, "0005", {16, 0, 0, 0}},          // L16Uint
    {kSintKind, 16, 1, "0005", {16, 0, 0, 0}},          // L16Sint
    {kUintKind, 8, 1, "0005", {8, 0, 0, 0}},            // L8Uint
    {kSintKind, 8, 1, "0005", {8, 0, 0, 0}},            // L8Sint
    {kUintKind, 32, 1, "0000", {32, 0, 0, 0}},          // I32Uint
    {kSintKind, 32, 1, "0000", {32, 0, 0, 0}},          // I32Sint
    {kUintKind, 16, 1, "0000", {16, 0, 0, 0}},          // I16Uint
    {kSintKind, 16, 1, "0000", {16, 0, 0, 0}},          // I16Sint
    {kUintKind, 8, 1, "0000", {8, 0, 0, 0}},            // I8Uint
    {kSintKind, 8, 1, "0000", {8, 0, 0, 0}},            // I8Sint
    {kUintKind, 64, 2, "0001", {32, 0, 0, 32}},         // L32A32Uint
    {kSintKind, 64, 2, "0001", {32, 0, 0, 32}},         // L32A32Sint
    {kUintKind, 32, 2, "0001", {16, 0, 0, 16}},         // L16A16Uint
    {kSintKind, 32, 2, "0001", {16, 0, 0, 16}},         // L16A16Sint
    {kUintKind, 16, 2, "0001", {8, 0, 0, 8}},           // L8A8Uint
    {kSintKind, 16, 2, "0001", {8, 0, 0, 8}},           // L8A8Sint
    {kUintKind, 8, 1, "0444", {8, 0, 0, 0}},            // FragmentMask2S1F
    {kUintKind, 8, 1, "0444", {8, 0, 0, 0}},            // FragmentMask4S1F
    {kUintKind, 8, 1, "0444", {8, 0, 0, 0}},            // FragmentMask8S1F
    {kUintKind, 8, 1, "0444", {8, 0, 0, 0}},            // FragmentMask2S2F
    {kUintKind, 8, 1, "0444", {8, 0, 0, 0}},            // FragmentMask4S2F
    {kUintKind, 8, 1, "0444", {8, 0, 0, 0}},            // FragmentMask4S4F
    {kUintKind, 16, 1, "0144", {16, 0, 0, 0}},          // FragmentMask16S1F
    {kUintKind, 16, 1, "0444", {16, 0, 0, 0}},          // FragmentMask8S2F
    {kUintKind, 32, 1, "0144", {32, 0, 0, 0}},          // FragmentMask16S2F
    {kUintKind, 32, 1, "0444", {32, 0, 0, 0}},          // FragmentMask8S4F
    {kUintKind, 32, 1, "0444", {32, 0, 0, 0}},          // FragmentMask8S8F
    {kUintKind, 64, 2, "0144", {64, 0, 0, 0}},          // FragmentMask16S4F
    {kUintKind, 64, 2, "0144", {64, 0, 0, 0}},          // FragmentMask16S8F
    {kDepthStencilKind, 16, 2, "01d5", {16, 8, 0, 0}},  // D16UnormS8Uint
};

// One plane of a YUV format, as a view that reads either luma or chroma out of the stored element.
struct PlaneRow {
    uint32_t bitsPerElement;
    uint32_t componentCount;
    // The component each of the four channels reads. These are plain numbers cast straight to
    // ChannelSource, so the 'd' of Row has no counterpart here and the absent-channel mode does
    // not affect YUV planes.
    std::array<uint32_t, kChannelCount> positions;
};

// Plane 0 is the luma view and the planes after it are chroma. Planes left out of the braces are
// zero-initialised, and InitFormatTable relies on that to recognise them. In the two-component
// chroma planes red and green read U, blue and alpha read V: for the byte order Y0 U Y1 V that is
// {1, 1, 3, 3}, and for V Y0 U Y1 it is {2, 2, 0, 0}.
struct YuvRow {
    std::array<PlaneRow, kMaxPlanes> planes;
};

// An 8-bit plane with a single component copied to all four channels. The three-plane format uses
// it for its chroma planes too, since each of those also holds one byte per element.
constexpr PlaneRow kLumaByte{8, 1, {0, 0, 0, 0}};

// By the YUV formats in order; a plane without bits is absent.
constexpr YuvRow kYuvRows[kYuvFormatCount] = {
    {{{{16, 1, {0, 0, 0, 0}}, {32, 2, {1, 1, 3, 3}}}}},  // Yuv422Y0UY1V
    {{{{16, 1, {1, 1, 1, 1}}, {32, 2, {0, 0, 2, 2}}}}},  // Yuv422UY0VY1
    {{{kLumaByte, kLumaByte, kLumaByte}}},               // Yuv420ThreePlanes
    {{{kLumaByte, {16, 2, {0, 0, 1, 1}}}}},              // Yuv420PlanesUV
    {{{kLumaByte, {16, 2, {0, 0, 1, 1}}}}},              // Yuv420PlanesUVSecond
    {{{kLumaByte, {16, 2, {1, 1, 0, 0}}}}},              // Yuv420PlanesVU
    {{{{16, 1, {0, 0, 0, 0}}, {32, 2, {3, 3, 1, 1}}}}},  // Yuv422Y0VY1U
    {{{{16, 1, {1, 1, 1, 1}}, {32, 2, {2, 2, 0, 0}}}}},  // Yuv422VY0UY1
    {{{{32, 1, {2, 2, 2, 2}}, {32, 2, {1, 1, 0, 0}}}}},  // Yuv444VUYA
};

// Turns a digit into the enumerator of the same value, '5' into 5, so the numbering of
// ChannelSource must agree with the digits used in the rows. No range check is made: a character
// other than 'd' or a valid digit would give a meaningless source.
ChannelSource SourceOf(char symbol, ChannelSource absent) {
    return symbol == 'd' ? absent : static_cast<ChannelSource>(symbol - '0');
}

}  // namespace

// The widest channel, for example 24 for D24UnormS8Uint and 11 for R11G11B10Float.
// Block-compressed formats list no channel bits, so they give 0; a caller that divides or shifts
// by the result has to allow for that.
uint32_t FormatRecord::MaxChannelBits() const {
    return std::ranges::max(channelBits);
}

// Rebuilds both tables from the constant rows and returns 0 on every path. It can be called again
// with another mode, but pointers handed out earlier by GetFormatRecord then see the new contents.
uint32_t FormatLibrary::InitFormatTable(AbsentChannelMode absentChannels) {
    // Any mode other than One selects Zero. With R8G8Unorm, mapped "01d5", the mode decides what
    // blue reads, while alpha stays the constant 1.
    const ChannelSource absent = absentChannels == AbsentChannelMode::One ? ChannelSource::One : ChannelSource::Zero;
    // The reset must come before the loops: kind flags are ORed in below, so flags from an earlier
    // call would otherwise remain, and entries the loops skip would keep old data.
    records_ = {};
    planes_ = {};
    // Starts at 1 because index 0 has no row; that record stays in its reset state.
    for (uint32_t index = 1; index < kSinglePlaneFormatCount; ++index) {
        const Row& row = kRows[index - 1];
        FormatRecord& record = records_[index];
        record.kindFlags |= row.kindFlags;
        record.bitsPerElement = row.bitsPerElement;
        record.componentCount = row.componentCount;
        for (uint32_t channel = 0; channel < kChannelCount; ++channel) {
            // The map is resolved here once, so users of a record see a definite source per
            // channel and never the 'd' symbol.
            record.channelMap[channel] = SourceOf(row.channelMap[channel], absent);
        }
        record.channelBits = row.channelBits;
        // The routines are found by format instead of being kept in the row. Either may be null,
        // which PackColor and UnpackColor test for.
        record.pack = PackRoutineOf(static_cast<PixelFormat>(index));
        record.unpack = UnpackRoutineOf(static_cast<PixelFormat>(index));
    }
    for (uint32_t yuv = 0; yuv < kYuvFormatCount; ++yuv) {
        for (uint32_t plane = 0; plane < kMaxPlanes; ++plane) {
            const PlaneRow& row = kYuvRows[yuv].planes[plane];
            // The record of an absent plane stays in its reset state, yet GetFormatRecord still
            // returns a pointer to it. A non-null result therefore does not prove that the plane
            // exists.
            if (row.bitsPerElement == 0) {
                continue;
            }
            FormatRecord& record = planes_[yuv][plane];
            // The only fields set for a plane are the kind, the sizes and the map. Channel bits
            // and the pack and unpack routines keep their reset values.
            record.kindFlags = kUnormKind;
            record.bitsPerElement = row.bitsPerElement;
            record.componentCount = row.componentCount;
            std::ranges::transform(row.positions, record.channelMap.begin(),
                                   [](uint32_t position) { return static_cast<ChannelSource>(position); });
        }
    }
    return 0;
}

// Returns a pointer into the library's own tables, so it is valid only as long as the library and
// must not be freed. For a YUV format the plane must be below kMaxPlanes, as it is used directly
// as an index.
const FormatRecord* FormatLibrary::GetFormatRecord(PixelFormat format, uint32_t plane) const {
    const uint32_t index = IndexOf(format);
    // The plane is ignored for these formats. Index 0 also lands here and gets the reset record,
    // not null.
    if (index < kSinglePlaneFormatCount) {
        return &records_[index];
    }
    // YUV formats follow the single-plane ones directly in the numbering, so subtracting their
    // count gives the row: the first YUV format has index kSinglePlaneFormatCount and uses
    // planes_[0].
    if (index < kPixelFormatCount) {
        return &planes_[index - kSinglePlaneFormatCount][plane];
    }
    // Only a value past the last format gets here, so callers that accept arbitrary values must
    // test for null.
    return nullptr;
}

uint32_t FormatLibrary::GetBytesPerElement(PixelFormat format) const {
    const FormatRecord* record = GetFormatRecord(format);
    // The shift drops a remainder: 96 bits give 12 bytes and 40 bits give 5, but the single bit of
    // R1Unorm gives 0. An out-of-range format gives 0 as well, so check before dividing by the
    // result.
    return record ? record->bitsPerElement >> 3 : 0;
}

// Converts four floats, in the order red, green, blue, alpha, into one stored element. On the
// result 4 the element has not been touched. The channel mask is handed unchanged to the format's
// pack routine.
uint32_t FormatLibrary::PackColor(PixelFormat format, const float* color, void* element, uint32_t channelMask,
                                  bool srgb) const {
    constexpr uint32_t kNotSupported = 4;
    const FormatRecord* record = GetFormatRecord(format);
    if (!record || !record->pack) {
        return kNotSupported;
    }
    // Works on a copy, since the sRGB step changes values and the caller's colour is const.
    std::array<float, kChannelCount> encoded = {color[kRed], color[kGreen], color[kBlue], color[kAlpha]};
    if (srgb) {
        // Alpha is left out because sRGB encoding applies to colour only. The step must precede
        // packing, while the values are still floats, and it depends on the srgb argument alone,
        // not on the format.
        for (uint32_t channel = kRed; channel <= kBlue; ++channel) {
            encoded[channel] = LinearToSrgb(encoded[channel]);
        }
    }
    record->pack(encoded.data(), 0, element, channelMask);
    return 0;
}

// The reverse of PackColor: the element is unpacked first and the sRGB curve is undone afterwards.
// The destination needs room for kChannelCount floats and is written only on success.
uint32_t FormatLibrary::UnpackColor(PixelFormat format, const void* element, float* color, bool srgb) const {
    constexpr uint32_t kNotSupported = 4;
    const FormatRecord* record = GetFormatRecord(format);
    if (!record || !record->unpack) {
        return kNotSupported;
    }
    // Zeroed so that a channel the unpack routine does not write reads as 0.
    std::array<float, kChannelCount> decoded{};
    record->unpack(element, 0, decoded.data());
    if (srgb) {
        for (uint32_t channel = kRed; channel <= kBlue; ++channel) {
            decoded[channel] = SrgbToLinear(decoded[channel]);
        }
    }
    std::ranges::copy(decoded, color);
    return 0;
}

// A list is needed because the records can't tell these formats apart: D32Float and R32Float have
// identical rows, as do D16Unorm and R16Unorm. A new depth format must be added here by hand, and
// to HasStencil if it has stencil.
bool IsDepthFormat(PixelFormat format) {
    constexpr PixelFormat kFormats[] = {D32FloatS8Uint, D32FloatS8Packed, D32Float,   D24UnormS8Uint,
                                        R24G8Unorm,     D16Unorm,         D24FloatS8, D16UnormS8Uint};
    return std::ranges::count(kFormats, format) != 0;
}

// Each format listed here is also in IsDepthFormat. R24G8Unorm counts as depth but not as stencil,
// and StencilOfD32FloatS8, the stencil part viewed alone, is in neither list.
bool HasStencil(PixelFormat format) {
    constexpr PixelFormat kFormats[] = {D32FloatS8Uint, D32FloatS8Packed, D24UnormS8Uint, D24FloatS8, D16UnormS8Uint};
    return std::ranges::count(kFormats, format) != 0;
}

// Tells whether the format is on this list, which is narrower than having alpha: R4G4B4A4Unorm,
// A8B8G8R8Unorm and L8A8Unorm store alpha bits but give false. To learn whether alpha is stored,
// look at the alpha entry of channelBits instead.
bool HasListedAlpha(PixelFormat format) {
    constexpr PixelFormat kFormats[] = {
        R32G32B32A32Float, R32G32B32A32Uint, R32G32B32A32Sint, R16G16B16A16Float, R16G16B16A16Unorm, R16G16B16A16Uint,
        R16G16B16A16Snorm, R16G16B16A16Sint, R10G10B10A2Unorm, R10G10B10A2Uint,   R8G8B8A8Unorm,     R8G8B8A8Uint,
        R8G8B8A8Snorm,     R8G8B8A8Sint,     A8Unorm,          B5G5R5A1Unorm,     B8G8R8A8Unorm};
    return std::ranges::count(kFormats, format) != 0;
}

// True when U and V share a plane, which covers the two-plane 4:2:0 formats as well as the packed
// 4:2:2 and 4:4:4 ones. Only the format with a separate plane for each component is left out.
bool IsInterleavedYuv(PixelFormat format) {
    return IsYuv(format) && format != Yuv420ThreePlanes;
}

bool IsPackedYuv422(PixelFormat format) {
    return format == Yuv422Y0UY1V || format == Yuv422UY0VY1 || format == Yuv422Y0VY1U || format == Yuv422VY0UY1;
}

// A packed 4:2:2 element of 32 bits holds two luma samples and one U and V pair, so a row of 1920
// pixels is 960 such elements. Every other format gives 1, block-compressed ones included.
uint32_t PixelsPerElement(PixelFormat format) {
    return IsPackedYuv422(format) ? 2 : 1;
}

// Fragments come first in the parameters but samples come first in the format names and rows. Both
// are plain integers, so swapped arguments still compile. For 4 fragments and 8 samples the column
// is 2 and the result FragmentMask8S4F.
PixelFormat FragmentMaskFormat(uint32_t fragments, uint32_t samples) {
    // One row per sample count; columns for 1, 2, 4 and 8 fragments and for any other fragment count.
    struct FragmentMaskRow {
        uint32_t samples;
        // The last column answers for fragment counts that are not 1, 2, 4 or 8, zero included.
        // Two samples give FragmentMask2S2F for everything but one fragment, whereas the other
        // rows give Unknown there.
        std::array<PixelFormat, 5> byFragments;
    };
    // Local to this function and unrelated to the format table of the same name above, which it
    // hides here.
    static constexpr std::array<FragmentMaskRow, 4> kRows = {{
        {2, {FragmentMask2S1F, FragmentMask2S2F, FragmentMask2S2F, FragmentMask2S2F, FragmentMask2S2F}},
        {4, {FragmentMask4S1F, FragmentMask4S2F, FragmentMask4S4F, Unknown, Unknown}},
        {8, {FragmentMask8S1F, FragmentMask8S2F, FragmentMask8S4F, FragmentMask8S8F, Unknown}},
        {16, {FragmentMask16S1F, FragmentMask16S2F, FragmentMask16S4F, FragmentMask16S8F, Unknown}},
    }};
    constexpr uint32_t kOtherFragments = 4;
    constexpr uint32_t kMostFragments = 8;
    // Both tests guard the index. Without the first, 3 fragments would count no trailing zeros and
    // pass for 1, and 0 would give 32; without the second, 32 fragments would give column 5, past
    // the end of the row.
    const uint32_t column = std::has_single_bit(fragments) && fragments <= kMostFragments
                                ? static_cast<uint32_t>(std::countr_zero(fragments))
                                : kOtherFragments;
    for (const FragmentMaskRow& row : kRows) {
        if (row.samples == samples) {
            return row.byFragments[column];
        }
    }
    // Reached for any sample count without a row, a single sample included.
    return Unknown;
}

}  // namespace yub::iop
