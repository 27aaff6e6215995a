#include "driver/device/formats/internal_op_codes.h"

#include <array>
#include <bit>
#include <utility>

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

// The value of the row whose key is `key`, or `otherwise`.
template <typename Value, size_t N>
constexpr Value Lookup(const std::pair<uint32_t, Value> (&rows)[N], uint32_t key, Value otherwise) {
    for (const auto& [rowKey, value] : rows) {
        if (rowKey == key) {
            return value;
        }
    }
    return otherwise;
}

// The library's codes for the runtime's copy, swap and query numbers. Numbers without a row give 0.
constexpr std::pair<uint32_t, uint32_t> kCopyKindCodes[] = {{1, 1}, {2, 2}, {5, 2}, {3, 3}, {4, 4}, {6, 5}};
constexpr std::pair<uint32_t, uint32_t> kSwapKindCodes[] = {{2, 3}, {3, 2}, {4, 1}};
// Query numbers up to kLastSharedQueryKind are the library's codes as they stand; three of those that follow take
// codes of a range of their own.
constexpr uint32_t kLastSharedQueryKind = 17;
constexpr uint32_t kFirstDerivedQueryCode = 0x10000000;
constexpr std::pair<uint32_t, uint32_t> kQueryKindCodes[] = {
    {18, kFirstDerivedQueryCode},
    {19, kFirstDerivedQueryCode + 1},
    {20, kFirstDerivedQueryCode + 2},
    {21, 19},
};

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
    // Raw unsigned elements of the format's size: 32-bit ones copy as four bytes.
    constexpr std::pair<uint32_t, iop::PixelFormat> kRawFormatOfBits[] = {
        {1, R1Unorm},     {8, R8Uint},         {16, R16Uint},           {32, R8G8B8A8Unorm},
        {64, R32G32Uint}, {96, R32G32B32Uint}, {128, R32G32B32A32Uint},
    };
    return Lookup(kRawFormatOfBits, description.bitsPerElement, Unknown);
}

uint32_t MapCopyKindCode(uint32_t kind) {
    return Lookup(kCopyKindCodes, kind, 0u);
}

uint32_t MapSwapKindCode(uint32_t kind) {
    return Lookup(kSwapKindCodes, kind, 0u);
}

uint32_t MapQueryKindCode(uint32_t kind) {
    if (kind >= 1 && kind <= kLastSharedQueryKind) {
        return kind;
    }
    return Lookup(kQueryKindCodes, kind, 0u);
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
