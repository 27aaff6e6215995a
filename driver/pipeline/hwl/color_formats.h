#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>

#include "compiler/include/shader_stage.h"
#include "driver/core/sample_count.h"

namespace yub {

// Channel selectors of the colour-format table.
enum HwlChannelCode : uint32_t {
    kChannelZero = 0x1800,
    kChannelOne = 0x1801,
    kChannelX = 0x1802,
    kChannelY = 0x1803,
    kChannelZ = 0x1804,
    kChannelW = 0x1805,
};

// One hardware format: twelve words.
struct HwlColorFormatRow {
    enum Flag : uint32_t { BlockCompressed = 1, FirstRow = 2, Blendable = 4 };

    uint32_t flags = 0;
    uint32_t bitsPerElement = 0;
    uint32_t components = 0;
    uint32_t presentMask = 0;  // Bit k: selector k names a stored channel.
    std::array<uint32_t, 4> selectors{};
    std::array<uint32_t, 4> channelBits{};
};
static_assert(sizeof(HwlColorFormatRow) == 12 * 4);

// Export classes: the output channels that a format of one or two channels stores.
enum HwlExportClass : uint32_t {
    kExportClassOther = 0,
    kExportClassRed = 1,
    kExportClassAlpha = 2,
    kExportClassRedAlpha = 3,
    kExportClassRedGreen = 4,
};

// The hardware codes of one hardware format.
struct HwlFormatCodes {
    // The colour-buffer format, an sc::HwDataFormat; the export-format choice reads it as the output class.
    uint32_t colorClass;
    uint32_t imageData;
    uint32_t bufferData;
    uint32_t depth;
    uint32_t stencil;
};

// The hardware codes of one number type.
struct HwlNumberTypeCodes {
    uint32_t image;
    uint32_t buffer;
    uint32_t color;
    uint32_t colorFlag;
};

// Rows of the format table that operations treat by themselves; the depth formats' planes are cleared and copied
// as the one-channel rows of their depth width.
enum HwlFormatRow : uint32_t {
    kHwlFormatR8 = 6,
    kHwlFormatB8G8R8A8 = 9,
    kHwlFormatR16 = 13,
    kHwlFormatR32 = 16,
    kHwlFormatR32G32 = 17,
    kHwlFormatD16S8 = 20,
    kHwlFormatD32S8 = 21,
    kHwlFormatD32S8X24 = 22,
    kHwlFormatA8 = 37,
    kHwlFormatB8G8R8X8 = 38,
};

// Number types of the table that operations name.
enum HwlNumberType : uint32_t {
    kHwlNumberUnorm = 1,
    kHwlNumberSnorm = 2,
    kHwlNumberUint = 3,
    kHwlNumberSint = 4,
    kHwlNumberFloat = 5,
    kHwlNumberSrgb = 6,
};

inline constexpr uint32_t kHwlFormats = 39;
inline constexpr uint32_t kHwlNumberTypes = 9;

extern const std::array<HwlFormatCodes, kHwlFormats> kHwlFormatCodes;
extern const std::array<HwlNumberTypeCodes, kHwlNumberTypes> kHwlNumberTypeCodes;

// The rows of the table, with their present-channel masks computed from the selectors.
std::array<HwlColorFormatRow, kHwlFormats> BuildColorFormatRows();

// The 3-bit hardware select of a selector code; 0 for a code outside the table.
uint32_t HwlChannelSelectOf(uint32_t code);

// Number types: 1 and 2 normalized, 3 and 4 integer, 5 float; 6 is treated by itself.
// GetColorSwap gives a packets::ColorSwap and GetExportClass an HwlExportClass.
uint32_t GetColorSwap(std::span<const HwlColorFormatRow> table, uint32_t row);
uint32_t GetExportClass(std::span<const HwlColorFormatRow> table, uint32_t row);
// The switches of SelectExportFormat, each also a bit of the flags word that the device's export-format query takes:
// the target blends its colour, writes its alpha, blends its alpha; the blend state turns alpha into coverage.
struct HwlExportSwitches {
    bool blendsColour = false;
    bool writesAlpha = false;
    bool blendsAlpha = false;
    bool alphaToCoverage = false;
};
namespace export_switch {
inline constexpr uint32_t kBlendsColour = 1u << 0;
inline constexpr uint32_t kWritesAlpha = 1u << 1;
inline constexpr uint32_t kBlendsAlpha = 1u << 2;
inline constexpr uint32_t kAlphaToCoverage = 1u << 3;
}  // namespace export_switch
uint32_t SelectExportFormat(std::span<const HwlColorFormatRow> table, const HwlExportSwitches& switches, uint32_t row,
                            uint32_t numberType);
uint32_t IsNormalizedBlendable(std::span<const HwlColorFormatRow> table, uint32_t row, uint32_t numberType);

struct HwlImageFormatPair {
    uint32_t dataFormat = 0;
    uint32_t numberFormat = 0;
};
HwlImageFormatPair MapImageFormat(uint32_t formatCode, uint32_t numberCode, uint32_t third, bool sw);

// The exponent of a sample count of 1, 2, 4 or 8, by which what differs by the count is found; other counts take
// what one sample takes.
constexpr uint32_t SampleIndex(uint32_t samples) {
    constexpr uint32_t kMostSamples = 8;
    return std::has_single_bit(samples) && samples <= kMostSamples ? std::countr_zero(samples) : 0;
}

// The code of the sample pattern of a count and quality: 0 for one sample or the centre pattern, else 1 to 4 for
// the standard patterns of 2 to 16 samples and 5 to 7 for the application's patterns of 4 to 16.
uint32_t SamplePatternCode(uint32_t samples, uint32_t quality);

// A sample's position in sixteenths of a pixel from the pixel's centre.
struct HwlSamplePosition {
    int8_t x;
    int8_t y;
};
// The positions of a sample count: the standard pattern for quality 0, 0xFFFFFFFE and 0xFFFFFFFF, the alternative
// one for the other qualities. Empty for a count without a pattern.
std::span<const HwlSamplePosition> GetSamplePositions(uint32_t sampleCount, uint32_t quality);

// 8 patterns of 16 slots of 16 bytes; a slot starts with the position's x and y as floats.
inline constexpr uint32_t kSamplePositionTableBytes = 2048;
void BuildSamplePositionTable(std::span<std::byte, kSamplePositionTableBytes> out);

// The sample-quality entry of a count and quality, each a power of two by its exponent: the fragments that a pixel
// stores (its exposed samples), the coverage samples and the anchor samples.
struct HwlSampleQualityInfo {
    uint32_t fragmentsLog2 = 0;
    uint32_t samplesLog2 = 0;
    uint32_t anchorLog2 = 0;
    bool operator==(const HwlSampleQualityInfo&) const = default;
};
const HwlSampleQualityInfo& GetSampleQualityInfo(uint32_t sampleCount, uint32_t quality);

// The first user-data register of a hardware stage; 0 for the compute stage, which has none here.
uint32_t GetStageUserDataBase(sc::HwStage stage);

}  // namespace yub
