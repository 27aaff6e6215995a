#include "driver/pipeline/hwl/color_formats.h"

#include <algorithm>
#include <cstring>

#include "compiler/include/client_hw_info.h"
#include "compiler/include/hw/data_format.h"
#include "driver/hwl/packets/registers.h"

namespace yub {

namespace {

// Z is the constant 0 and O the constant 1; C is the third channel.
constexpr uint32_t Z = kChannelZero, O = kChannelOne, X = kChannelX, Y = kChannelY, C = kChannelZ, W = kChannelW;

struct RowSource {
    uint32_t flags, bits, components;
    std::array<uint32_t, 4> selectors;
    std::array<uint32_t, 4> channelBits;
};

constexpr std::array<RowSource, kHwlFormats> kRows = {{
    {2, 8, 1, {X, Z, Z, O}, {8, 0, 0, 0}},     {0, 8, 2, {X, Y, Z, O}, {4, 4, 0, 0}},
    {4, 16, 4, {X, Y, C, W}, {4, 4, 4, 4}},    {0, 16, 3, {X, Y, C, O}, {5, 6, 5, 0}},
    {4, 16, 3, {C, Y, X, O}, {5, 6, 5, 0}},    {4, 16, 4, {C, Y, X, W}, {5, 5, 5, 1}},
    {4, 8, 1, {X, Z, Z, O}, {8, 0, 0, 0}},     {4, 16, 2, {X, Y, Z, O}, {8, 8, 0, 0}},
    {4, 32, 4, {X, Y, C, W}, {8, 8, 8, 8}},    {4, 32, 4, {C, Y, X, W}, {8, 8, 8, 8}},
    {0, 32, 3, {X, Y, C, O}, {10, 11, 11, 0}}, {4, 32, 3, {X, Y, C, O}, {11, 11, 10, 0}},
    {4, 32, 4, {X, Y, C, W}, {10, 10, 10, 2}}, {4, 16, 1, {X, Z, Z, O}, {16, 0, 0, 0}},
    {4, 32, 2, {X, Y, Z, O}, {16, 16, 0, 0}},  {4, 64, 4, {X, Y, C, W}, {16, 16, 16, 16}},
    {4, 32, 1, {X, Z, Z, O}, {32, 0, 0, 0}},   {4, 64, 2, {X, Y, Z, O}, {32, 32, 0, 0}},
    {0, 96, 3, {X, Y, C, O}, {32, 32, 32, 0}}, {4, 128, 4, {X, Y, C, W}, {32, 32, 32, 32}},
    {0, 24, 2, {X, Y, Z, O}, {16, 8, 0, 0}},   {0, 40, 2, {X, Y, Z, O}, {32, 8, 0, 0}},
    {0, 64, 2, {X, Y, Z, O}, {32, 8, 24, 0}},  {0, 32, 3, {X, Y, C, O}, {9, 9, 9, 0}},
    {1, 64, 4, {X, Y, C, W}, {0, 0, 0, 0}},    {1, 128, 4, {X, Y, C, W}, {0, 0, 0, 0}},
    {1, 128, 4, {X, Y, C, W}, {0, 0, 0, 0}},   {1, 64, 1, {X, Z, Z, O}, {0, 0, 0, 0}},
    {1, 128, 2, {X, Y, Z, O}, {0, 0, 0, 0}},   {1, 128, 3, {X, Y, C, O}, {0, 0, 0, 0}},
    {1, 128, 3, {X, Y, C, O}, {0, 0, 0, 0}},   {1, 128, 4, {X, Y, C, W}, {0, 0, 0, 0}},
    {0, 8, 1, {X, Z, Z, O}, {8, 0, 0, 0}},     {0, 1, 1, {X, Z, Z, O}, {1, 0, 0, 0}},
    {0, 16, 3, {X, Y, C, O}, {8, 8, 8, 0}},    {0, 16, 3, {X, Y, C, O}, {8, 8, 8, 0}},
    {4, 16, 4, {C, Y, X, W}, {4, 4, 4, 4}},    {4, 8, 1, {Z, Z, Z, X}, {0, 0, 0, 8}},
    {4, 32, 4, {C, Y, X, O}, {8, 8, 8, 8}},
}};

constexpr std::array<uint32_t, 6> kSelectCodes = {0, 1, 4, 5, 6, 7};

// The colour swap of a format is that of the first pattern of its component count that its selectors match: the
// place of each channel among the element's stored ones. A selector of kAnySelector matches every selector.
constexpr uint32_t kAnySelector = 0;
constexpr uint32_t A = kAnySelector;

struct SwapPattern {
    uint32_t components;
    std::array<uint32_t, 4> selectors;
    uint32_t swap;

    constexpr bool Matches(const std::array<uint32_t, 4>& found) const {
        for (uint32_t k = 0; k < 4; ++k) {
            if (selectors[k] != kAnySelector && selectors[k] != found[k]) {
                return false;
            }
        }
        return true;
    }
};

using enum packets::ColorSwap;
constexpr uint32_t kStd = kSwapStandard, kAlt = kSwapAlternate, kStdRev = kSwapStandardReversed,
                   kAltRev = kSwapAlternateReversed;
constexpr SwapPattern kSwapPatterns[] = {
    {1, {X, A, A, A}, kStd},    {1, {A, Y, A, A}, kStd},    {1, {A, X, A, A}, kAlt}, {1, {A, A, X, A}, kStdRev},
    {1, {A, A, A, X}, kAltRev}, {2, {X, Y, A, A}, kStd},    {2, {X, A, A, Y}, kAlt}, {2, {Y, X, A, A}, kStdRev},
    {2, {Y, A, A, X}, kAltRev}, {3, {X, Y, C, A}, kStd},    {3, {X, Y, A, C}, kAlt}, {3, {C, Y, X, A}, kStdRev},
    {3, {C, Y, A, X}, kAltRev}, {4, {X, Y, C, W}, kStd},    {4, {C, Y, X, W}, kAlt}, {4, {C, Y, X, O}, kAlt},
    {4, {W, C, Y, X}, kStdRev}, {4, {Y, C, W, X}, kAltRev},
};

constexpr uint32_t ClassOf(sc::HwDataFormat format) {
    return ToUnderlying(format);
}

// Colour classes that export all four channels at 32 bits when no rule before picks a narrower export.
constexpr uint32_t kWideExportClasses[] = {ClassOf(sc::HwDataFormat::X24Y8), ClassOf(sc::HwDataFormat::X8Y24),
                                           ClassOf(sc::HwDataFormat::X32Y8Pad24)};

constexpr bool IsNormalized(uint32_t type) {
    return type == kHwlNumberUnorm || type == kHwlNumberSnorm;
}

using packets::kSixteenBitChannels;
using packets::kSrgbChannelBits;
using packets::kWidestFloatInHalf;
using packets::kWidestNormalizedInHalf;
constexpr uint32_t kAlphaChannel = 3;

}  // namespace

const std::array<HwlFormatCodes, kHwlFormats> kHwlFormatCodes = {{
    {0, 0, 1, 0, 0},    {0, 57, 0, 0, 0},  {19, 19, 0, 0, 0},  {16, 16, 0, 0, 0},  {16, 16, 0, 0, 0},
    {17, 17, 0, 0, 0},  {1, 1, 1, 0, 1},   {3, 3, 3, 0, 0},    {10, 10, 10, 0, 0}, {10, 10, 10, 0, 0},
    {7, 7, 7, 0, 0},    {6, 6, 6, 0, 0},   {9, 9, 9, 0, 0},    {2, 2, 2, 1, 0},    {5, 5, 5, 0, 0},
    {12, 12, 12, 0, 0}, {4, 4, 4, 3, 0},   {11, 11, 11, 0, 0}, {0, 13, 13, 0, 0},  {14, 14, 14, 0, 0},
    {0, 0, 0, 1, 1},    {0, 0, 0, 3, 1},   {22, 22, 0, 3, 1},  {0, 34, 0, 0, 0},   {0, 35, 0, 0, 0},
    {0, 36, 0, 0, 0},   {0, 37, 0, 0, 0},  {0, 38, 0, 0, 0},   {0, 39, 0, 0, 0},   {0, 40, 0, 0, 0},
    {0, 40, 0, 0, 0},   {0, 41, 0, 0, 0},  {0, 0, 1, 0, 0},    {0, 59, 0, 0, 0},   {0, 32, 0, 0, 0},
    {0, 33, 0, 0, 0},   {19, 19, 0, 0, 0}, {1, 1, 1, 0, 0},    {10, 10, 10, 0, 0},
}};

const std::array<HwlNumberTypeCodes, kHwlNumberTypes> kHwlNumberTypeCodes = {{
    {4, 4, 4, 1},
    {0, 0, 0, 0},
    {1, 1, 1, 0},
    {4, 4, 4, 1},
    {5, 5, 5, 1},
    {7, 7, 7, 1},
    {9, 0, 6, 0},
    {7, 7, 7, 1},
    {7, 4, 4, 1},
}};

std::array<HwlColorFormatRow, kHwlFormats> BuildColorFormatRows() {
    std::array<HwlColorFormatRow, kHwlFormats> rows{};
    for (uint32_t index = 0; index < kHwlFormats; ++index) {
        const RowSource& source = kRows[index];
        HwlColorFormatRow& row = rows[index];
        row.flags = source.flags;
        row.bitsPerElement = source.bits;
        row.components = source.components;
        row.selectors = source.selectors;
        row.channelBits = source.channelBits;
        for (uint32_t k = 0; k < 4; ++k) {
            if (row.selectors[k] >= kChannelX && row.selectors[k] <= kChannelW) {
                row.presentMask |= 1u << k;
            }
        }
    }
    return rows;
}

uint32_t HwlChannelSelectOf(uint32_t code) {
    const uint32_t index = code - kChannelZero;
    return index < kSelectCodes.size() ? kSelectCodes[index] : 0;
}

uint32_t GetColorSwap(std::span<const HwlColorFormatRow> table, uint32_t row) {
    const HwlColorFormatRow& format = table[row];
    for (const SwapPattern& pattern : kSwapPatterns) {
        if (pattern.components == format.components && pattern.Matches(format.selectors)) {
            return pattern.swap;
        }
    }
    return 0;
}

uint32_t GetExportClass(std::span<const HwlColorFormatRow> table, uint32_t row) {
    const uint32_t c = kHwlFormatCodes[row].colorClass;
    const uint32_t swap = GetColorSwap(table, row);
    using enum sc::HwDataFormat;
    if (c == ClassOf(X8) || c == ClassOf(X16) || c == ClassOf(X32)) {
        return swap == kSwapStandard            ? kExportClassRed
               : swap == kSwapAlternateReversed ? kExportClassAlpha
                                                : kExportClassOther;
    }
    if (c == ClassOf(X8Y8) || c == ClassOf(X16Y16) || c == ClassOf(X32Y32)) {
        return swap == kSwapStandard || swap == kSwapStandardReversed ? kExportClassRedGreen : kExportClassRedAlpha;
    }
    return kExportClassOther;
}

uint32_t SelectExportFormat(std::span<const HwlColorFormatRow> table, const HwlExportSwitches& switches, uint32_t row,
                            uint32_t numberType) {
    using enum sc::ColourExportFormat;
    const HwlColorFormatRow& format = table[row];
    const uint32_t m = *std::max_element(format.channelBits.begin(), format.channelBits.end());
    const bool alpha = (format.presentMask & (1u << kAlphaChannel)) != 0;
    const uint32_t e = GetExportClass(table, row);
    const bool q = switches.writesAlpha && (alpha || switches.blendsAlpha || switches.alphaToCoverage);
    const uint32_t t = numberType;
    const auto code = [](sc::ColourExportFormat exportFormat) { return ToUnderlying(exportFormat); };
    if (e == kExportClassRed && !q && t != kHwlNumberSrgb)
        return code(Red32);
    if (IsNormalized(t) && m <= kWidestNormalizedInHalf)
        return code(Float16);
    if (t == kHwlNumberFloat && m <= kWidestFloatInHalf)
        return code(Float16);
    if (t == kHwlNumberSrgb && m == kSrgbChannelBits)
        return code(Float16);
    if (m == kSixteenBitChannels) {
        if (t == kHwlNumberSint && !switches.alphaToCoverage)
            return code(Sint16);
        if (t == kHwlNumberSnorm && !switches.blendsColour)
            return code(Snorm16);
        if (t == kHwlNumberUint && !switches.alphaToCoverage)
            return code(Uint16);
        if (t == kHwlNumberUnorm && !switches.blendsColour)
            return code(Unorm16);
    }
    // Channels in red and alpha alone export as two.
    const bool packed = e == kExportClassRed || e == kExportClassAlpha || e == kExportClassRedAlpha;
    if (t == kHwlNumberUint || t == kHwlNumberSint || t == kHwlNumberFloat)
        return code(packed ? RedAlpha32 : All32);
    if (IsNormalized(t) && m == kSixteenBitChannels)
        return code(packed ? RedAlpha32 : All32);
    const uint32_t c = kHwlFormatCodes[row].colorClass;
    return code(std::ranges::find(kWideExportClasses, c) != std::end(kWideExportClasses) ? All32 : None);
}

uint32_t IsNormalizedBlendable(std::span<const HwlColorFormatRow> table, uint32_t row, uint32_t numberType) {
    const bool type = IsNormalized(numberType) || numberType == kHwlNumberSrgb;
    return type && (table[row].flags & HwlColorFormatRow::Blendable) ? 1 : 0;
}

namespace {

// A data format that becomes another when the third argument, or the mapped number format, has a value.
struct DataFormatRewrite {
    enum class On : uint8_t { Third, NumberFormat };
    uint32_t dataFormat;
    On on;
    uint32_t value;
    uint32_t to;
    uint32_t swTo;  // With `sw`.
};

constexpr DataFormatRewrite kDataFormatRewrites[] = {
    {2, DataFormatRewrite::On::Third, 6, 36, 36},         {3, DataFormatRewrite::On::Third, 6, 4, 4},
    {6, DataFormatRewrite::On::Third, 0, 37, 37},         {8, DataFormatRewrite::On::Third, 6, 9, 38},
    {29, DataFormatRewrite::On::NumberFormat, 2, 30, 30},
};

}  // namespace

HwlImageFormatPair MapImageFormat(uint32_t formatCode, uint32_t numberCode, uint32_t third, bool sw) {
    static constexpr auto kData = [] {
        std::array<uint8_t, 64> table{};
        constexpr uint8_t first[] = {6, 13, 7, 16, 14, 11, 10, 0, 12, 8, 17, 15, 18, 19};
        for (uint32_t i = 0; i < 14; ++i)
            table[1 + i] = first[i];
        table[16] = 3;
        table[17] = 5;
        table[19] = 2;
        table[21] = 21;
        table[22] = 22;
        constexpr uint8_t later[] = {34, 35, 23, 24, 25, 26, 27, 28, 29, 31};
        for (uint32_t i = 0; i < 10; ++i)
            table[32 + i] = later[i];
        table[57] = 1;
        table[59] = 33;
        return table;
    }();
    static constexpr std::array<uint8_t, 10> kNumber = {1, 2, 0, 0, 3, 4, 0, 5, 0, 6};
    HwlImageFormatPair pair;
    pair.dataFormat = formatCode < kData.size() ? kData[formatCode] : 0;
    pair.numberFormat = numberCode < kNumber.size() ? kNumber[numberCode] : 0;
    for (const DataFormatRewrite& rewrite : kDataFormatRewrites) {
        const uint32_t tested = rewrite.on == DataFormatRewrite::On::Third ? third : pair.numberFormat;
        if (rewrite.dataFormat == pair.dataFormat && rewrite.value == tested) {
            pair.dataFormat = sw ? rewrite.swTo : rewrite.to;
            break;
        }
    }
    return pair;
}

namespace {

using Position = HwlSamplePosition;
constexpr Position kStandard2[] = {{4, 4}, {-4, -4}};
constexpr Position kStandard4[] = {{-2, -6}, {6, -2}, {-6, 2}, {2, 6}};
constexpr Position kStandard8[] = {{1, -3}, {-1, 3}, {5, 1}, {-3, -5}, {-5, 5}, {-7, -1}, {3, 7}, {7, -7}};
constexpr Position kStandard16[] = {{1, 1},  {-1, -3}, {-3, 2},  {4, -1}, {-5, -2}, {2, 5},  {5, 3}, {3, -5},
                                    {-2, 6}, {0, -7},  {-4, -6}, {-6, 4}, {-8, 0},  {7, -4}, {6, 7}, {-7, -8}};
constexpr Position kAlternative4[] = {{-6, -6}, {6, 6}, {-2, 2}, {2, -2}};
constexpr Position kAlternative8[] = {{7, 6}, {-7, -8}, {-5, 5}, {1, -5}, {3, 7}, {-3, -7}, {-1, 1}, {5, -1}};
constexpr Position kAlternative16[] = {{7, 6}, {-7, -8}, {-5, 5}, {1, -5}, {3, 7}, {-3, -7}, {-1, 1}, {5, -1},
                                       {4, 2}, {-8, -6}, {-2, 3}, {2, -3}, {0, 4}, {-4, -2}, {-6, 0}, {6, -4}};

// Two samples have the standard pattern alone.
struct SamplePatterns {
    uint32_t samples;
    std::span<const Position> standard;
    std::span<const Position> alternative;
};
constexpr SamplePatterns kSamplePatterns[] = {
    {2, kStandard2, kStandard2},
    {4, kStandard4, kAlternative4},
    {8, kStandard8, kAlternative8},
    {16, kStandard16, kAlternative16},
};

// The quality information of a sample count is that of the first row of the count whose qualities hold the quality.
struct QualityRow {
    uint32_t samples;
    uint32_t firstQuality;
    uint32_t lastQuality;
    HwlSampleQualityInfo info;
};
constexpr uint32_t kEveryQuality = UINT32_MAX;
constexpr QualityRow kQualityRows[] = {
    {2, 4, 4, {1, 2, 1}},
    {2, 0, kEveryQuality, {1, 1, 1}},
    {4, 8, 15, {2, 3, 2}},
    {4, 16, 16, {2, 4, 2}},
    {4, 0, kEveryQuality, {2, 2, 2}},
    {8, 16, 16, {3, 4, 3}},
    {8, 0, kEveryQuality, {3, 3, 3}},
    {16, 0, kEveryQuality, {4, 4, 3}},
};

}  // namespace

std::span<const HwlSamplePosition> GetSamplePositions(uint32_t sampleCount, uint32_t quality) {
    const bool standard = TakesStandardPositions(quality);
    for (const SamplePatterns& row : kSamplePatterns) {
        if (row.samples == sampleCount) {
            return standard ? row.standard : row.alternative;
        }
    }
    return {};
}

void BuildSamplePositionTable(std::span<std::byte, kSamplePositionTableBytes> out) {
    static constexpr std::span<const Position> kPatterns[] = {
        {}, kStandard2, kStandard4, kStandard8, kStandard16, kAlternative4, kAlternative8, kAlternative16};
    std::memset(out.data(), 0, out.size());
    for (uint32_t pattern = 1; pattern < 8; ++pattern) {
        for (uint32_t sample = 0; sample < 16; ++sample) {
            float xy[2] = {0.0f, 0.0f};
            if (sample < kPatterns[pattern].size()) {
                xy[0] = kPatterns[pattern][sample].x / 16.0f;
                xy[1] = kPatterns[pattern][sample].y / 16.0f;
            }
            std::memcpy(out.data() + (pattern * 16 + sample) * 16, xy, sizeof(xy));
        }
    }
}

const HwlSampleQualityInfo& GetSampleQualityInfo(uint32_t sampleCount, uint32_t quality) {
    static constexpr HwlSampleQualityInfo kNone = {0, 0, 0};
    for (const QualityRow& row : kQualityRows) {
        if (row.samples == sampleCount && quality >= row.firstQuality && quality <= row.lastQuality) {
            return row.info;
        }
    }
    return kNone;
}

uint32_t GetStageUserDataBase(sc::HwStage stage) {
    switch (stage) {
    case sc::HwStage::Local: return packets::kLocalStage.userData;
    case sc::HwStage::Hull: return packets::kHullStage.userData;
    case sc::HwStage::Export: return packets::kExportStage.userData;
    case sc::HwStage::Geometry: return packets::kGeometryStage.userData;
    case sc::HwStage::Vertex: return packets::kVertexStage.userData;
    case sc::HwStage::Pixel: return packets::kPixelStage.userData;
    default: return 0;
    }
}

}  // namespace yub
