#include "driver/device/formats/internal_op_codes.h"

#include <array>
#include <bit>

#include "driver/device/formats/format_description.h"

namespace yub {
namespace {

// Runs of runtime numbers with the internal format that each run maps to.
struct CodeRun {
    uint32_t first;
    uint32_t last;
    uint32_t internal;
};

constexpr CodeRun kApiFormatRuns[] = {
    {0, 0, 52},     {1, 2, 1},    {3, 3, 2},    {4, 4, 3},       {5, 6, 4},       {7, 7, 5},       {8, 8, 6},
    {9, 9, 8},      {10, 10, 7},  {11, 11, 8},  {12, 12, 9},     {13, 13, 10},    {14, 14, 11},    {15, 16, 12},
    {17, 17, 13},   {18, 18, 14}, {19, 20, 15}, {21, 22, 17},    {23, 24, 18},    {25, 25, 19},    {26, 26, 24},
    {27, 29, 25},   {30, 30, 26}, {31, 31, 27}, {32, 32, 28},    {33, 33, 30},    {34, 34, 29},    {35, 35, 30},
    {36, 36, 31},   {37, 37, 32}, {38, 38, 33}, {39, 39, 35},    {40, 40, 34},    {41, 41, 35},    {42, 42, 36},
    {43, 43, 37},   {44, 45, 38}, {46, 47, 40}, {48, 49, 41},    {50, 50, 42},    {51, 51, 43},    {52, 52, 44},
    {53, 53, 47},   {54, 54, 45}, {55, 55, 46}, {56, 56, 47},    {57, 57, 48},    {58, 58, 49},    {59, 59, 50},
    {60, 61, 51},   {62, 62, 52}, {63, 63, 53}, {64, 64, 54},    {65, 65, 55},    {66, 66, 56},    {67, 67, 68},
    {68, 68, 69},   {69, 69, 70}, {70, 72, 71}, {73, 75, 72},    {76, 78, 73},    {79, 80, 74},    {81, 81, 75},
    {82, 83, 76},   {84, 84, 77}, {85, 85, 78}, {86, 86, 79},    {87, 87, 82},    {88, 88, 83},    {89, 89, 18},
    {90, 91, 82},   {92, 93, 83}, {94, 99, 76}, {100, 100, 168}, {103, 103, 164}, {106, 106, 164}, {107, 107, 160},
    {115, 115, 97},
};

constexpr std::array<uint32_t, ddi::kDxgiFormatCount> BuildApiFormatMap() {
    std::array<uint32_t, ddi::kDxgiFormatCount> map{};
    for (const CodeRun& run : kApiFormatRuns) {
        for (uint32_t code = run.first; code <= run.last; ++code) {
            map[code] = run.internal;
        }
    }
    return map;
}

constexpr auto kApiFormatMap = BuildApiFormatMap();

}  // namespace

iop::PixelFormat MapApiFormatCode(uint32_t format) {
    return format < kApiFormatMap.size() ? static_cast<iop::PixelFormat>(kApiFormatMap[format])
                                         : iop::PixelFormat::Unknown;
}

iop::PixelFormat FormatBitsToCopyFormat(ddi::DxgiFormat format) {
    using enum iop::PixelFormat;
    if (!IsKnownFormat(format)) {
        return Unknown;
    }
    const FormatDescription& description = DescribeFormat(format);
    if (description.flags.Has(FormatFlag::Planar)) {
        return MapApiFormatCode(static_cast<uint32_t>(format));
    }
    switch (description.bitsPerElement) {
    case 1: return R1Unorm;
    case 8: return R8Uint;
    case 16: return R16Uint;
    case 32: return R8G8B8A8Unorm;
    case 64: return R32G32Uint;
    case 96: return R32G32B32Uint;
    case 128: return R32G32B32A32Uint;
    default: return Unknown;
    }
}

uint32_t MapCopyKindCode(uint32_t kind) {
    switch (kind) {
    case 1: return 1;
    case 2:
    case 5: return 2;
    case 3: return 3;
    case 4: return 4;
    case 6: return 5;
    default: return 0;
    }
}

uint32_t MapSwapKindCode(uint32_t kind) {
    switch (kind) {
    case 2: return 3;
    case 3: return 2;
    case 4: return 1;
    default: return 0;
    }
}

uint32_t MapQueryKindCode(uint32_t kind) {
    constexpr uint32_t kFirstDerived = 0x10000000;
    if (kind >= 1 && kind <= 17) {
        return kind;
    }
    switch (kind) {
    case 18: return kFirstDerived;
    case 19: return kFirstDerived + 1;
    case 20: return kFirstDerived + 2;
    case 21: return 19;
    default: return 0;
    }
}

uint32_t CopyUnitsOf(ddi::DxgiFormat format, uint32_t texels) {
    const bool blocks = IsKnownFormat(format) && DescribeFormat(format).flags.Has(FormatFlag::Compressed);
    return blocks ? (texels + 3) / 4 : texels;
}

bool IntegerClearToFloat(ddi::DxgiFormat format, std::array<uint32_t, 4>& components) {
    if (!IsKnownFormat(format)) {
        return false;
    }
    const FormatDescription& description = DescribeFormat(format);
    std::array<uint32_t, 4> converted = components;
    bool any = false;
    for (uint32_t channel = 0; channel < 4; ++channel) {
        const FormatChannel& c = description.channels[channel];
        // A channel that the format lacks (alpha among them) keeps what it was given.
        if (c.source >= FormatChannel::kZero || c.bits == 0 || c.bits >= 32) {
            continue;
        }
        const double largest = static_cast<double>((uint64_t{1} << c.bits) - 1);
        converted[channel] = std::bit_cast<uint32_t>(static_cast<float>(components[channel] / largest));
        any = true;
    }
    if (any) {
        components = converted;
    }
    return any;
}

}  // namespace yub
