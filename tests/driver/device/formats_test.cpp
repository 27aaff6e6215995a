/*
 * Checks the driver's answers about formats from several sides: the built FormatTable against
 * FormatCapsTable, FormatCapsTable against the published records, and the legacy code mappings
 * against written-out lists. PublishedSupport and PublishedQualityLevels work out the expected
 * answers independently of the driver, using the format number as an index into the records. Tests
 * that need a FormatTable open a simulated adapter first, while the caps and legacy tests need
 * none.
 */
#include <map>
#include <vector>

#include "driver/device/formats/format_caps_table.h"
#include "driver/device/formats/format_table.h"
#include "driver/device/formats/legacy_formats.h"
#include "driver/device/object_factory.h"
#include "tests/driver/device/adapter_fixture.h"

namespace yub {
namespace {

using enum ddi::DxgiFormat;

class Formats : public test::AdapterFixture {
protected:
    static UniquePtr<FormatTable> Build(const Adapter& adapter, InterfaceLevel level = InterfaceLevel::Version12) {
        UniquePtr<FormatTable> table = adapter.Factory().CreateFormatTable(adapter, level, MapDeviceTier(0, level));
        table->Build();
        return table;
    }
};

// The two tables are written apart, from different facts.
TEST_F(Formats, BothTablesGiveTheSameAnswers) {
    const Adapter& adapter = Open();
    const auto table = Build(adapter);
    const FormatCapsTable caps(adapter.Ddi().Settings());
    for (const FormatDescription& description : AllFormats().subspan(1)) {
        const ddi::DxgiFormat format = description.format;
        SCOPED_TRACE(ToUnderlying(format));
        ddi::FormatSupportMask first, second;
        table->FormatSupportFlags(format, first);
        caps.GetSupport(format, second);
        EXPECT_EQ(first.Bits(), second.Bits());
        for (uint32_t samples = 0; samples <= 34; ++samples) {
            for (uint32_t flags : {0, 1}) {
                ASSERT_EQ(table->MultisampleQualityLevels(format, samples, flags),
                          caps.GetQualityLevels(format, samples, flags));
            }
        }
    }
}

// The published per-format record {bits, family, flags}, and the rules that turn it into answers.
struct CapsRecord {
    uint32_t bits;
    uint32_t family;
    uint32_t flags;
};
// The position in the list is the DXGI number, so entries can't be moved or left out. family is
// itself such a position: record 28 names 27, and the multisampling flag 0x10 is read from there.
constexpr CapsRecord kPublishedCaps[] = {
    {8, 0, 0x0},      {128, 1, 0x11},    {128, 1, 0x207C}, {128, 1, 0x3034}, {128, 1, 0x3034}, {96, 5, 0x1},
    {96, 5, 0x0},     {96, 5, 0x0},      {96, 5, 0x0},     {64, 9, 0x11},    {64, 9, 0x2C7C},  {64, 9, 0x207C},
    {64, 9, 0x3034},  {64, 9, 0x207C},   {64, 9, 0x3034},  {64, 15, 0x11},   {64, 15, 0x207C}, {64, 15, 0x3034},
    {64, 15, 0x3034}, {64, 19, 0x11},    {64, 19, 0x10},   {64, 21, 0x40},   {64, 22, 0x0},    {32, 23, 0x11},
    {32, 23, 0x2C7C}, {32, 23, 0x3034},  {32, 26, 0x207C}, {32, 27, 0x11},   {32, 27, 0x2C7C}, {32, 27, 0xC7C},
    {32, 27, 0x3034}, {32, 27, 0x207C},  {32, 27, 0x3034}, {32, 33, 0x11},   {32, 33, 0x207C}, {32, 33, 0x207C},
    {32, 33, 0x3034}, {32, 33, 0x207C},  {32, 33, 0x3034}, {32, 39, 0x11},   {32, 39, 0x10},   {32, 39, 0x207C},
    {32, 39, 0x3034}, {32, 39, 0x3034},  {32, 44, 0x11},   {32, 44, 0x10},   {32, 46, 0x40},   {32, 47, 0x0},
    {16, 48, 0x11},   {16, 48, 0x207C},  {16, 48, 0x3034}, {16, 48, 0x207C}, {16, 48, 0x3034}, {16, 53, 0x11},
    {16, 53, 0x207C}, {16, 53, 0x10},    {16, 53, 0x207C}, {16, 53, 0x3034}, {16, 53, 0x207C}, {16, 53, 0x3034},
    {8, 60, 0x11},    {8, 60, 0x207C},   {8, 60, 0x3034},  {8, 60, 0x207C},  {8, 60, 0x3034},  {8, 65, 0x207C},
    {1, 66, 0x0},     {32, 67, 0x40},    {16, 68, 0x40},   {16, 69, 0x40},   {64, 70, 0x1},    {64, 70, 0x40},
    {64, 70, 0x40},   {128, 73, 0x1},    {128, 73, 0x40},  {128, 73, 0x40},  {128, 76, 0x1},   {128, 76, 0x40},
    {128, 76, 0x40},  {64, 79, 0x1},     {64, 79, 0x40},   {64, 79, 0x40},   {128, 82, 0x1},   {128, 82, 0x40},
    {128, 82, 0x40},  {16, 85, 0x207C},  {16, 86, 0x207C}, {32, 90, 0xC7C},  {32, 92, 0xC7C},  {32, 23, 0xC80},
    {32, 90, 0x11},   {32, 90, 0xC7C},   {32, 92, 0x11},   {32, 92, 0x7C},   {128, 94, 0x1},   {128, 94, 0x40},
    {128, 94, 0x40},  {128, 97, 0x1},    {128, 97, 0x40},  {128, 97, 0x40},  {32, 100, 0x102}, {64, 101, 0x102},
    {64, 102, 0x102}, {8, 103, 0xF44},   {32, 104, 0x102}, {32, 105, 0x102}, {8, 106, 0xF00},  {16, 107, 0xD40},
    {32, 108, 0x102}, {32, 109, 0x102},  {16, 110, 0x102}, {4, 111, 0x102},  {4, 112, 0x102},  {8, 113, 0x102},
    {16, 114, 0x102}, {16, 115, 0x207C},
};
static_assert(std::size(kPublishedCaps) == 116);

// Turns record flags into support bits. Format 2 has flags 0x207C: 0x40, 0x4, 0x8 and 0x20 give
// 0x17, 0x2000 adds 0x20200, and family 1 has 0x10, which adds 0x8. At 128 bits it doesn't get
// 0x10000, so the result is 0x2021F.
uint32_t PublishedSupport(uint32_t k) {
    const CapsRecord& r = kPublishedCaps[k];
    const uint32_t f = r.flags;
    if (f & 0x100) {
        return 0x80000000;
    }
    if (f & 0x2) {
        return 0x80000000;
    }
    if (f & 0x1) {
        return 0;
    }
    uint32_t w = 0;
    const std::pair<uint32_t, uint32_t> direct[] = {{0x40, 0x1},   {0x4, 0x2},       {0x8, 0x4},
                                                    {0x20, 0x10},  {0x200, 0x20},    {0x400, 0x80},
                                                    {0x800, 0x40}, {0x1000, 0x2000}, {0x2000, 0x20200}};
    for (auto [flag, bit] : direct) {
        w |= (f & flag) ? bit : 0;
    }
    // The family decides, and the format's own 0x80 can veto it. Record 89 belongs to family 23,
    // which has 0x10, but its flags 0xC80 keep 0x8 out, and the same bit sets its quality levels
    // to 0.
    if ((kPublishedCaps[r.family].flags & 0x10) && !(f & 0x80)) {
        w |= 0x8;
    }
    if (r.bits != 128 && k != 66 && k != 68 && k != 69) {
        w |= 0x10000;
    }
    return w;
}

uint32_t PublishedQualityLevels(uint32_t k, uint32_t samples, uint32_t flags) {
    const CapsRecord& r = kPublishedCaps[k];
    const CapsRecord& family = kPublishedCaps[r.family];
    // Every family that multisamples has 2, 4 and 8 samples.
    const uint32_t sampleMask = (family.flags & 0x10) ? 69 : 0;
    uint32_t result = 0;
    // 69 has bits 0, 2 and 6 set, which stand for 2, 4 and 8 samples less 2. One sample wraps
    // round to bit 31, which is clear. The & 31 keeps the shift within the word, as a longer shift
    // would be undefined.
    if ((family.flags & 0x10) && (sampleMask >> ((samples - 2) & 31) & 1)) {
        result = (r.flags & 0x80) ? 0 : 1;
    } else if (r.flags & 0x4000) {
        result = samples == 1 ? 1 : 0;
    }
    // With flag 1 only 4 samples of a format that isn't 128 bits wide keep their level: format 28
    // has 1 at 4 samples and 0 at 8.
    if ((flags & 1) && !(samples == 4 && r.bits != 128)) {
        result = 0;
    }
    return result;
}

TEST(FormatCaps, AgreeWithThePublishedRecords) {
    HwlDeviceSettings settings;
    // The published rule gives at most one level. With color metadata on, the caps table answers
    // 17 for R8G8B8A8Unorm at 8 samples, so the comparison needs it off.
    settings.colorMetadata = false;
    const FormatCapsTable caps(settings);
    for (uint32_t k = 0; k < std::size(kPublishedCaps); ++k) {
        SCOPED_TRACE(k);
        const ddi::DxgiFormat format{k};
        ddi::FormatSupportMask support;
        caps.GetSupport(format, support);
        EXPECT_EQ(support.Bits(), PublishedSupport(k));
        // Stops at 33 because the published shift repeats every 32: 34 samples would land on bit 0
        // and count as 2 samples, while the caps table answers 0 for 34.
        for (uint32_t samples = 1; samples <= 33; ++samples) {
            for (uint32_t flags : {0, 1}) {
                EXPECT_EQ(caps.GetQualityLevels(format, samples, flags), PublishedQualityLevels(k, samples, flags))
                    << samples << " samples, flags " << flags;
            }
        }
    }
}

TEST(FormatCaps, AnswersForAnyNumber) {
    HwlDeviceSettings settings;
    const FormatCapsTable caps(settings);
    // 116 is one past the last record and gets the same top bit as the video format 103.
    const std::pair<uint32_t, uint32_t> masks[] = {
        {2, 0x2021F}, {1, 0}, {20, 0x10008}, {103, 1u << 31}, {116, 1u << 31}};
    for (auto [format, expected] : masks) {
        ddi::FormatSupportMask support;
        caps.GetSupport(ddi::DxgiFormat{format}, support);
        EXPECT_EQ(support.Bits(), expected) << format;
    }
    EXPECT_EQ(caps.GetQualityLevels(ddi::DxgiFormat{~0u}, 4, 0), 0u);
    EXPECT_EQ(caps.GetQualityLevels(R8G8B8A8Unorm, 8, 0), 17u);
    EXPECT_EQ(caps.GetQualityLevels(R8G8B8A8Unorm, 8, ddi::kQualityLevelsForTiledResource), 0u);
    EXPECT_EQ(caps.GetQualityLevels(R8G8B8A8Unorm, 34, 0), 0u);
    // Changed after the table was built: caps is expected to follow the settings object, so
    // settings has to outlive it.
    settings.colorMetadata = false;
    EXPECT_EQ(caps.GetQualityLevels(R8G8B8A8Unorm, 4, 0), 1u);
}

// Video formats, formats of 128 bits and those of less than a byte or of two pixels to the element are not
// ordinary; 96-bit formats are.
TEST(FormatDescription, OrdinaryFormats) {
    const std::pair<ddi::DxgiFormat, bool> cases[] = {
        {R8G8B8A8Unorm, true}, {R32G32B32Float, true}, {B4G4R4A4Unorm, true},  {R32G32B32A32Float, false},
        {R1Unorm, false},      {R8G8B8G8Unorm, false}, {G8R8G8B8Unorm, false}, {Ayuv, false},
        {Nv12, false},         {A8P8, false},
    };
    for (auto [format, ordinary] : cases) {
        EXPECT_EQ(IsOrdinaryApiFormat(format), ordinary) << ToUnderlying(format);
    }
}

TEST_F(Formats, DependOnTheDeviceAndTheAdapter) {
    auto table = Build(Open(), InterfaceLevel::Version10_0);
    EXPECT_FALSE((*table)[R16G16B16A16Snorm].flags.Has(FormatFlag::Blend));
    EXPECT_TRUE((*table)[R16Unorm].flags.Has(FormatFlag::Blend));
    // Code 116 maps back to the float format 2, so the typeless format shares it here. With
    // ExtendedFormatCodes the typeless format gets 350, which maps back to itself.
    EXPECT_EQ((*table)[R32G32B32A32Typeless].legacyCode, 116u);
    EXPECT_EQ((*table)[Nv12].planeFormats, (std::array{R8Typeless, R8G8Typeless}));
    EXPECT_EQ((*table)[A8Unorm].channelMask, 8u);
    ddi::FormatSupportMask support;
    table->FormatSupportFlags(Nv12, support);
    // 0xE3 is what the direct flags of record 103, 0xF44, give: 0x1, 0x2, 0x20, 0x80 and 0x40.
    // That differs from the caps table, where 103 gets only the top bit, so the two tables are
    // compared at Version12 and not at this level.
    EXPECT_EQ(support.Bits(), 0xE3u);

    table = Build(
        Open(sim::kDefaultAdapter, [](auto& gpu) { gpu.info.features.Set(ddi::GpuFeature::ExtendedFormatCodes); }));
    EXPECT_EQ((*table)[R32G32B32A32Typeless].legacyCode, 350u);
}

TEST_F(Formats, CopyWholeElements) {
    const auto table = Build(Open());
    // Bc1 boxes come back in 4x4 blocks, starts rounded down and ends rounded up: 5 and 6 become
    // 1, 13 and 14 become 4. For R8G8B8G8 the result stays in pixels and the odd end 13 grows to
    // 14, a whole pair.
    const ddi::Box box = {5, 6, 0, 13, 14, 1};
    EXPECT_EQ(table->AdjustCopyBox(Bc1Unorm, box), (ddi::Box{1, 1, 0, 4, 4, 1}));
    EXPECT_EQ(table->AdjustCopyBox(R8G8B8G8Unorm, box).right, 14u);
    EXPECT_EQ(table->AdjustCopyBox(R8G8B8A8Unorm, box), box);
}

TEST(LegacyFormats, MapBothWays) {
    const std::pair<uint32_t, ddi::DxgiFormat> codes[] = {
        {0, Unknown},           {21, B8G8R8A8Unorm},      {60, R8G8Snorm}, {349, Unknown},
        {405, Bc1Unorm},        {428, Bc7UnormSrgb},      {429, Unknown},  {0x35545844, Bc3Unorm},
        {FourCc("NV12"), Nv12}, {FourCc("AYUV"), Unknown}};
    for (auto [code, format] : codes) {
        EXPECT_EQ(LegacyFormatToDxgi(code), format) << code;
    }
    // Every code of the display-driver numbering, the extended range and the four-character codes.
    const std::map<uint32_t, uint32_t> legacy = {
        {21, 87},  {22, 88},  {23, 85},  {24, 86},  {25, 86},  {26, 115}, {28, 65}, {31, 24}, {32, 28}, {33, 28},
        {34, 35},  {36, 11},  {40, 114}, {41, 113}, {60, 51},  {63, 31},  {64, 37}, {71, 40}, {74, 45}, {80, 55},
        {110, 13}, {111, 54}, {112, 34}, {113, 10}, {114, 41}, {115, 16}, {116, 2}, {119, 89}};
    // Codes without an entry are tried too and must give 0, Unknown. The mapping isn't one to one:
    // 24 and 25 both give 86.
    for (uint32_t code = 0; code < 350; ++code) {
        const auto found = legacy.find(code);
        EXPECT_EQ(ToUnderlying(LegacyFormatToDxgi(code)), found != legacy.end() ? found->second : 0u) << code;
    }
    // Positions matter: entry k belongs to code 350 + k, and the numbers rise with gaps. The 54
    // listed, 15 from 70 to 84 and 10 from 90 to 99 make 79, for codes 350 to 428. Code 405 is
    // entry 55, so format 71, Bc1Unorm.
    std::vector<uint32_t> extended = {1,  3,  4,  5,  6,  7,  8,  9,  12, 13, 14, 15, 17, 18, 19, 20, 21, 22,
                                      23, 25, 26, 27, 29, 30, 31, 32, 33, 36, 37, 38, 39, 40, 42, 43, 44, 46,
                                      47, 48, 49, 50, 51, 52, 53, 56, 57, 58, 59, 60, 61, 62, 63, 64, 66, 67};
    for (uint32_t format = 70; format <= 84; ++format) {
        extended.push_back(format);
    }
    for (uint32_t format = 90; format <= 99; ++format) {
        extended.push_back(format);
    }
    ASSERT_EQ(extended.size(), 79u);
    for (uint32_t k = 0; k < extended.size(); ++k) {
        EXPECT_EQ(ToUnderlying(LegacyFormatToDxgi(350 + k)), extended[k]) << 350 + k;
    }
    const std::pair<uint32_t, uint32_t> fourCcs[] = {
        {FourCc("NV12"), 103}, {FourCc("NV11"), 110}, {FourCc("YUY2"), 107}, {FourCc("AI44"), 111},
        {FourCc("RGBG"), 68},  {FourCc("GRGB"), 69},  {FourCc("DXT1"), 71},  {FourCc("DXT2"), 74},
        {FourCc("DXT3"), 74},  {FourCc("DXT4"), 77},  {FourCc("DXT5"), 77},  {FourCc("P010"), 0}};
    for (const auto& [code, format] : fourCcs) {
        EXPECT_EQ(ToUnderlying(LegacyFormatToDxgi(code)), format) << code;
    }
    for (uint32_t code = 300; code < 450; ++code) {
        // Codes 368 and 369, which are formats 23 and 25, come back unchanged although they lie in
        // the extended range, as do the codes tried on either side of it.
        const bool replaced = code >= 350 && code <= 428 && code != 368 && code != 369;
        EXPECT_EQ(ExtendedFormatToLegacy(code) != code, replaced) << code;
    }
    EXPECT_EQ(ExtendedFormatToLegacy(416), FourCc("DXT1"));
}

}  // namespace
}  // namespace yub
