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

TEST(FormatCaps, AnswersForAnyNumber) {
    HwlDeviceSettings settings;
    const FormatCapsTable caps(settings);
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
    settings.colorMetadata = false;
    EXPECT_EQ(caps.GetQualityLevels(R8G8B8A8Unorm, 4, 0), 1u);
}

TEST_F(Formats, DependOnTheDeviceAndTheAdapter) {
    auto table = Build(Open(), InterfaceLevel::Version10_0);
    EXPECT_FALSE((*table)[R16G16B16A16Snorm].flags.Has(FormatFlag::Blend));
    EXPECT_TRUE((*table)[R16Unorm].flags.Has(FormatFlag::Blend));
    EXPECT_EQ((*table)[R32G32B32A32Typeless].legacyCode, 116u);
    EXPECT_EQ((*table)[Nv12].planeFormats, (std::array{R8Typeless, R8G8Typeless}));
    EXPECT_EQ((*table)[A8Unorm].channelMask, 8u);
    ddi::FormatSupportMask support;
    table->FormatSupportFlags(Nv12, support);
    EXPECT_EQ(support.Bits(), 0xE3u);

    table = Build(
        Open(sim::kDefaultAdapter, [](auto& gpu) { gpu.info.features.Set(ddi::GpuFeature::ExtendedFormatCodes); }));
    EXPECT_EQ((*table)[R32G32B32A32Typeless].legacyCode, 350u);
}

TEST_F(Formats, CopyWholeElements) {
    const auto table = Build(Open());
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
    for (uint32_t code = 300; code < 450; ++code) {
        const bool replaced = code >= 350 && code <= 428 && code != 368 && code != 369;
        EXPECT_EQ(ExtendedFormatToLegacy(code) != code, replaced) << code;
    }
    EXPECT_EQ(ExtendedFormatToLegacy(416), FourCc("DXT1"));
}

}  // namespace
}  // namespace yub
