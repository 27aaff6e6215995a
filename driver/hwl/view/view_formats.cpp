/*
 * Turns a runtime format into the codes that hardware registers and descriptors take. The Hwl
 * functions read the format's row in the format table: the format codes and the stencil test go
 * through its parent format, the number type through its flags, and the swap mode and channel
 * selects through its channel sources. The plane helpers switch on the format itself. Nothing here
 * keeps state, so calls may come in any order.
 */
#include "driver/hwl/view/view_formats.h"

#include <array>
#include <utility>

#include "driver/device/resources/resource_records.h"
#include "driver/hwl/packets/registers.h"
#include "support/bits.h"

namespace yub {
namespace {

using ddi::DxgiFormat;

// A data-format id and its code.
using CodeRow = std::pair<uint32_t, uint32_t>;

// Id 0 has a row of its own with code 1, so an unknown format differs from an id with no row,
// which gives 0.
constexpr CodeRow kDataFormats[] = {
    {0, 1},   {60, 1},  {65, 1},  {1, 14},  {5, 13},  {9, 12},  {15, 11},  {19, 22}, {21, 22},  {22, 22},
    {23, 9},  {89, 9},  {26, 6},  {27, 10}, {90, 10}, {92, 10}, {100, 10}, {33, 5},  {39, 4},   {44, 20},
    {46, 20}, {47, 20}, {48, 3},  {107, 3}, {53, 2},  {66, 59}, {67, 34},  {68, 32}, {69, 33},  {70, 35},
    {73, 36}, {76, 37}, {79, 38}, {82, 39}, {85, 16}, {86, 17}, {94, 40},  {97, 41}, {115, 19},
};

// The block-compressed and depth-stencil families have no rows, so a render target in one of them
// gives 0.
constexpr CodeRow kColorFormats[] = {
    {0, 1},   {60, 1},   {65, 1}, {1, 14}, {9, 12}, {15, 11}, {23, 9},  {26, 6},  {27, 10},  {90, 10},
    {92, 10}, {100, 10}, {33, 5}, {39, 4}, {48, 3}, {53, 2},  {85, 16}, {86, 17}, {115, 19},
};

constexpr CodeRow kBufferFormats[] = {
    {0, 1},   {60, 1},  {1, 14},  {5, 13}, {9, 12}, {15, 11}, {23, 9}, {26, 6},
    {27, 10}, {90, 10}, {92, 10}, {33, 5}, {39, 4}, {48, 3},  {53, 2},
};

// The 32-bit depths share code 3 and the 24-bit ones code 2, whether or not a stencil lies beside
// the depth.
constexpr CodeRow kDepthFormats[] = {{19, 3}, {21, 3}, {39, 3}, {44, 2}, {46, 2}, {53, 1}};

template <size_t N>
uint32_t Lookup(const CodeRow (&rows)[N], uint32_t id) {
    // No table holds a code of 0, so a result of 0 can only mean that the id has no row.
    for (const auto& [key, code] : rows) {
        if (key == id) {
            return code;
        }
    }
    return 0;
}

// Siblings share one id: R8G8B8A8 as plain, sRGB or integer becomes 27, whose data code is 10.
uint32_t DataFormatId(const FormatTable& table, DxgiFormat format) {
    return ToUnderlying(table[format].parentFormat);
}

// By channel source: the four stored components, then the constants zero and one.
constexpr uint32_t kChannelSelectOfSource[6] = {4, 5, 6, 7, 0, 1};

}  // namespace

DxgiFormat PlaneViewFormat(DxgiFormat format) {
    switch (format) {
    case DxgiFormat::R32FloatX8X24Typeless: return DxgiFormat::R32Float;
    case DxgiFormat::X32TypelessG8X24Uint:
    case DxgiFormat::X24TypelessG8Uint: return DxgiFormat::R8Uint;
    default: return format;
    }
}

bool IsStencilViewFormat(DxgiFormat format) {
    return format == DxgiFormat::X32TypelessG8X24Uint || format == DxgiFormat::X24TypelessG8Uint;
}

uint32_t PlaneMetadataState(DxgiFormat format) {
    switch (format) {
    case DxgiFormat::R24UnormX8Typeless:
    case DxgiFormat::R32FloatX8X24Typeless: return metadata_state::kDepthPlane;
    case DxgiFormat::X24TypelessG8Uint:
    case DxgiFormat::X32TypelessG8X24Uint: return metadata_state::kStencilPlane;
    default: return metadata_state::kExpanded;
    }
}

uint32_t HwlDataFormatOf(const FormatTable& table, DxgiFormat format) {
    return Lookup(kDataFormats, DataFormatId(table, format));
}

uint32_t HwlColorFormatOf(const FormatTable& table, DxgiFormat format) {
    return Lookup(kColorFormats, DataFormatId(table, format));
}

uint32_t HwlBufferFormatOf(const FormatTable& table, DxgiFormat format) {
    return Lookup(kBufferFormats, DataFormatId(table, format));
}

uint32_t HwlDepthFormatCode(const FormatTable& table, DxgiFormat format) {
    return Lookup(kDepthFormats, DataFormatId(table, format));
}

bool HwlHasStencil(const FormatTable& table, DxgiFormat format) {
    const uint32_t id = DataFormatId(table, format);
    return id == ToUnderlying(DxgiFormat::R32G8X24Typeless) || id == ToUnderlying(DxgiFormat::R24G8Typeless);
}

// The normalised test comes first: an sRGB format gives 9 as an image but 0 as a buffer, and a
// signed normalised one gives 1 as either. Integer and typeless formats give 4, or 5 when signed.
// The BC6H pair is matched by name only when none of these flags is set, and what remains gives 7.
uint32_t HwlNumberTypeOf(const FormatTable& table, DxgiFormat format, bool forBuffer) {
    using enum FormatFlag;
    const FormatFlags flags = table[format].flags;
    const bool isSigned = flags.Has(Signed);
    if (flags.Has(Normalized)) {
        if (forBuffer || isSigned) {
            return isSigned ? 1 : 0;
        }
        return flags.Has(Srgb) ? 9 : 0;
    }
    if (flags.Has(Integer) || flags.Has(Typeless)) {
        return 4 | (isSigned ? 1 : 0);
    }
    if (format == DxgiFormat::Bc6hUf16) {
        return 0;
    }
    if (format == DxgiFormat::Bc6hSf16) {
        return 1;
    }
    return 7;
}

// Matches the channel sources against four orders for each component count. B8G8R8A8, with red
// from component 2, green from 1, blue from 0 and alpha from 3, gives kSwapAlternate. An order
// that fits none gives kSwapStandard.
uint32_t HwlSwapModeOf(const FormatTable& table, DxgiFormat format) {
    using enum packets::ColorSwap;
    const FormatRecord& row = table[format];
    // The component that feeds each channel.
    const uint32_t red = row.channels[0].source, green = row.channels[1].source, blue = row.channels[2].source,
                   alpha = row.channels[3].source;
    switch (row.componentCount) {
    case 1:
        if (red == 0 || green == 1) {
            return kSwapStandard;
        }
        if (green == 0) {
            return kSwapAlternate;
        }
        // Component 0 feeds neither red nor green here, so with blue ruled out too, an alpha
        // source of 0 marks an alpha-only format.
        if (blue != 0) {
            return alpha != 0 ? kSwapStandard : kSwapAlternateReversed;
        }
        return kSwapStandardReversed;
    case 2:
        if (red == 0 && green == 1) {
            return kSwapStandard;
        }
        if (red == 0 && alpha == 1) {
            return kSwapAlternate;
        }
        if (green == 0 && red == 1) {
            return kSwapStandardReversed;
        }
        if (alpha == 0 && red == 1) {
            return kSwapAlternateReversed;
        }
        return kSwapStandard;
    case 3:
        if (red == 0 && green == 1 && blue == 2) {
            return kSwapStandard;
        }
        if (red == 0 && green == 1 && alpha == 2) {
            return kSwapAlternate;
        }
        if (blue == 0 && green == 1 && red == 2) {
            return kSwapStandardReversed;
        }
        if (alpha == 0 && green == 1 && red == 2) {
            return kSwapAlternateReversed;
        }
        return kSwapStandard;
    case 4:
        if (red == 0 && green == 1 && blue == 2 && alpha == 3) {
            return kSwapStandard;
        }
        // Source 5 is the constant one, so a format whose fourth component is padding swaps like
        // its twin with a real alpha.
        if (blue == 0 && green == 1 && red == 2 && (alpha == 3 || alpha == 5)) {
            return kSwapAlternate;
        }
        if (alpha == 0 && blue == 1 && green == 2 && red == 3) {
            return kSwapStandardReversed;
        }
        if (alpha == 0 && red == 1 && green == 2 && blue == 3) {
            return kSwapAlternateReversed;
        }
        return kSwapStandard;
    default: return kSwapStandard;
    }
}

uint32_t HwlChannelSelectsOf(const FormatTable& table, DxgiFormat format) {
    const FormatChannels& channels = table[format].channels;
    uint32_t selects = 0;
    for (uint32_t channel = 0; channel < 4; ++channel) {
        const uint32_t source = channels[channel].source;
        // Red takes the lowest three bits: sources 0, 4, 4, 5 become 4, 0, 0, 1, packed as 4 + (1
        // << 9) = 516. The bound keeps a larger source from indexing past the array.
        selects |= (source < 6 ? kChannelSelectOfSource[source] : 0) << (3 * channel);
    }
    return selects;
}

}  // namespace yub
