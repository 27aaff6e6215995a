/*
 * Checks how the metadata beside a surface is built, queried, cleared and packed into view words.
 * Each test sets the device's settings words, describes a surface with `SurfaceLayout`, and has
 * `Make` turn that layout into an `HwlSurfaceMeta` whose parts and answers are compared with exact
 * numbers. The later tests point an `HwlSurfaceObject` at the metadata and let the device pack
 * target or depth views from it, so the metadata has to outlive the packing. Settings belong to
 * the device and not to the metadata, so a change made after `Make` can still alter a later answer
 * or a later packed view.
 */
#include "driver/pipeline/hwl/surface_meta.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "driver/hwl/packets/registers.h"
#include "driver/memory/address/metadata_codes.h"
#include "driver/pipeline/hwl/descriptor_packing.h"
#include "driver/pipeline/hwl/shader_settings.h"
#include "driver/pipeline/hwl/target_views.h"
#include "tests/driver/pipeline/pipeline_fixture.h"

namespace yub {
namespace {

using Record = HwlMetaSurfaceRecord;

// Format indices of the surfaces. The element size drives the expected numbers: `kRgba8` has 32
// bits per element, while `kR16` has 16, so its clear value is two bytes and its compression
// control starts from 4 instead of 8.
constexpr uint32_t kRgba8 = 8, kR16 = 13, kDepthStencil = 21, kDepth32 = 16;
// Wide enough that the address shifted right by 8 still exceeds 32 bits: 0x12345641000 >> 8 is
// 0x123456410, of which `Low32` keeps 0x23456410. The expected address words therefore cover the
// truncation too.
constexpr uint64_t kBase = 0x12345600000;
namespace setting = metadata_setting;
// Settings words 3, 4 and 25 with the bits the cases turn on.
constexpr uint32_t kColorClearMetadata = setting::kColorLoadsClearValues(true) | setting::kReadableFragments(true);
constexpr uint32_t kDepthClearsFromTable = setting::kDepthLoadsClearValues(true) | setting::kDepthTileStencil(true);
constexpr uint32_t kDepthAndStencilCompressed =
    setting::kDepthCompression(true) | setting::kStencilCompression(true) | setting::kDepthTileStencil(true);
// Start of the clear values, at 8 bytes a slot: slot 1 lies at +8 and slot 3 at +24.
constexpr uint64_t kClearTable = 0x7700001000;

// A surface of `count` subresources, each with metadata of every kind at offsets that tell the parts apart.
struct SurfaceLayout {
    // The default tile mode 14 makes the metadata usable; tests pass 1, 2 or 3 to get a surface
    // whose metadata is not. A `count` of 0 gives a layout without subresources, from which no
    // metadata is created.
    SurfaceLayout(uint32_t flags, uint32_t format, uint32_t samples, uint32_t count = 2, uint32_t tileMode = 14) {
        // `word14` is given a nonzero value so that the zero expected in the finished record
        // cannot be mistaken for a copied one.
        layout.surface = {.formatIndex = format,
                          .kindCode = 3,
                          .baseAddress = kBase,
                          .clearValueAddress = kClearTable,
                          .fragmentSamples = 4,
                          .sampleCount = samples,
                          .word14 = 0x55,
                          .attributeWord = 0x80,
                          .flags = flags};
        // The tile bits differ by subresource, so 0x31 in a packed address shows that subresource
        // 1 was read and not subresource 0.
        for (uint32_t i = 0; i < count; ++i) {
            subresources.push_back({.tileBits = 0x30 + i, .tileModeCode = tileMode});
        }
        for (uint32_t part = 0; part < HwlMetaSurfaceLayout::kParts; ++part) {
            for (uint32_t i = 0; i < count; ++i) {
                // Part and subresource can both be read back from an offset: part 3, subresource 1
                // gives 0x40000 + 0x1000 = 0x41000. By the addresses the tests expect, part 0 is
                // the colour clear's, 1 the depth's, 2 the fragments' and 3 the compression's.
                // `levelBit` is set for subresource 1 alone, so a third level counts as not
                // compressed.
                levels[part].push_back({.values = {100 + i, 200 + i},
                                        .offset = 0x10000ull * (part + 1) + 0x1000ull * i,
                                        .bytes = 0x800,
                                        .extra = {1, 2, 64, 4, 0x5, 6, 7},
                                        .levelBit = i == 1});
            }
        }
        Refresh();
    }
    // Hands the vectors to the layout again. Tests that edit a vector after construction call it
    // before `Make`, so that the layout matches the edited contents; fields of `layout.surface`
    // are edited in place and need no such call.
    void Refresh() {
        layout.subresources = subresources;
        for (uint32_t part = 0; part < HwlMetaSurfaceLayout::kParts; ++part) {
            layout.levels[part] = levels[part];
        }
    }

    HwlMetaSurfaceLayout layout;
    std::vector<HwlMetaSurfaceLayout::Subresource> subresources;
    std::array<std::vector<HwlMetaLevelLayout>, HwlMetaSurfaceLayout::kParts> levels;
};

// Holds the device's settings open for writing, so that a test can choose the bits which decide
// what metadata a surface gets and how its views are packed.
class SurfaceMetaTest : public test::GpuFixture {
protected:
    SurfaceMetaTest() {
        EXPECT_NE(gpu, nullptr);
        // The device hands out its settings as const. The cast lets the tests change the very
        // object the device reads, so a write takes effect without creating another device.
        settings_ = const_cast<HwlShaderSettings*>(gpu->ShaderSettings());
    }
    // The settings words that decide the metadata's bits.
    void SetWords(uint32_t word3, uint32_t word4, uint32_t word25) {
        // All three words are replaced whole, so bits from an earlier call in the same test do not
        // linger. Other settings, such as `fourSamplesAsEightInDepth`, are left as they are and
        // have to be set apart.
        settings_->metadataAndDefaultStateBits = word3;
        settings_->metadataBits = word4;
        settings_->compressionBits = word25;
    }
    // Returns null for a layout without subresources, which is why the tests assert on the result
    // before they use it.
    UniquePtr<HwlSurfaceMeta> Make(const SurfaceLayout& surface) {
        return HwlSurfaceMeta::Create(*gpu, surface.layout);
    }

    // Borrowed from the device, not owned.
    HwlShaderSettings* settings_ = nullptr;
};

TEST_F(SurfaceMetaTest, ThePartsFollowTheSurfaceKindFlagsAndSamples) {
    SetWords(0, kColorClearMetadata, setting::kCompressedLoadsClearValues(true));
    struct Case {
        const char* name;
        uint32_t flags, samples, kindCode;
        bool colorClear, compression, fragment, depth;
    };
    const uint32_t color = Record::kColor;
    // The flags ask for parts, but samples and kind decide too. With kind 3 and one sample the
    // fragment request is dropped while compression stays; with kind 0 and one sample it is the
    // other way round. Four samples bring the colour-clear part, which no flag here asks for. The
    // last case shows that compression and depth parts can exist together.
    const Case cases[] = {
        {"single-sampled colour of kind 0", color | Record::kCompressionWanted, 1, 0, false, false, false, false},
        {"single-sampled compressed colour", color | Record::kCompressionWanted | Record::kFragmentWanted, 1, 3, false,
         true, false, false},
        {"multi-sampled compressed colour", color | Record::kCompressionWanted | Record::kFragmentWanted, 4, 3, true,
         true, true, false},
        {"single-sampled colour of kind 0 with fragments", color | Record::kFragmentWanted, 1, 0, false, false, true,
         false},
        {"depth", Record::kDepthWanted, 1, 3, false, false, false, true},
        {"compressed single-sampled colour takes the depth path",
         color | Record::kCompressionWanted | Record::kDepthWanted, 1, 3, false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SurfaceLayout surface(c.flags, kRgba8, c.samples);
        // The kind code sits in the layout itself and not in one of the vectors, so it can be
        // changed after construction without `Refresh`.
        surface.layout.surface.kindCode = c.kindCode;
        UniquePtr<HwlSurfaceMeta> meta = Make(surface);
        ASSERT_NE(meta, nullptr);
        EXPECT_EQ(meta->ColorClearPart() != nullptr, c.colorClear);
        EXPECT_EQ(meta->CompressionPart() != nullptr, c.compression);
        EXPECT_EQ(meta->FragmentPart() != nullptr, c.fragment);
        EXPECT_EQ(meta->DepthPart() != nullptr, c.depth);
        EXPECT_EQ(meta->KindWord(), 1u);
        EXPECT_EQ(meta->Surface().word14, 0u);
    }
}

TEST_F(SurfaceMetaTest, DerivedFlagsAndPartRecordsComeFromTheLayoutAndSettings) {
    SetWords(kDepthClearsFromTable, kColorClearMetadata, setting::kCompressedLoadsClearValues(true));
    SurfaceLayout colour(Record::kColor | Record::kCompressionWanted | Record::kFragmentWanted, kRgba8, 4);
    UniquePtr<HwlSurfaceMeta> meta = Make(colour);
    ASSERT_NE(meta, nullptr);
    // 32 bits per element and bit 0 of word 25; bit 1 of word 4.
    EXPECT_TRUE(meta->Surface().flags & Record::kLoadsClearValues);
    EXPECT_TRUE(meta->Surface().flags & Record::kReadableFragments);
    // Refers to a part of the metadata held now, so it is used only before `meta` takes the depth
    // surface below.
    const HwlMetaPart& compression = *meta->CompressionPart();
    EXPECT_EQ(compression.KindWord(), 4u);
    EXPECT_EQ(compression.Record(1).address, kBase + 0x40000 + 0x1000);
    // Level 0 is marked compressed although its `levelBit` is false: the bit matters for the
    // levels after the first.
    EXPECT_EQ(compression.Record(0).flags & HwlMetaPartRecord::kCompressed, HwlMetaPartRecord::kCompressed);
    // The sum over both subresources: 2 * 0x800.
    EXPECT_EQ(compression.MetadataBytes(), 0x1000u);
    EXPECT_EQ(meta->ColorClearPart()->ClearCode(), 0xCCCCCCCCu);
    EXPECT_EQ(meta->FragmentPart()->KindWord(), 16u);
    // Compressed parts OR the tile bits into their address words.
    EXPECT_EQ(compression.MetaAddressWord(*meta, 1), Low32((kBase + 0x41000) >> 8) | 0x31);
    EXPECT_EQ(meta->FragmentPart()->MetaAddressWord(*meta, 1), Low32((kBase + 0x31000) >> 8));

    SurfaceLayout depth(Record::kDepthWanted, kDepthStencil, 1);
    meta = Make(depth);
    ASSERT_NE(meta, nullptr);
    // The word-3 settings from the top of the test are still in force; the format with stencil
    // adds the stencil metadata bit to the tile-stencil bit they ask for.
    EXPECT_EQ(meta->DepthPart()->KindWord(), HwlMetaPart::kStencilMetadata | HwlMetaPart::kDepthTileStencil);
    EXPECT_TRUE(meta->Surface().flags & Record::kLoadsClearValues);
    EXPECT_EQ(meta->DepthPart()->Record(1).flags, HwlMetaPartRecord::kHiZBit);

    // A shallow tile mode leaves no subresource usable, and the kind word 2.
    SurfaceLayout shallow(Record::kColor | Record::kCompressionWanted, kRgba8, 4, 2, 1);
    meta = Make(shallow);
    ASSERT_NE(meta, nullptr);
    EXPECT_FALSE(meta->FirstUsable());
    EXPECT_EQ(meta->KindWord(), 2u);

    // A surface of no subresources yields null rather than metadata without records.
    SurfaceLayout empty(Record::kColor, kRgba8, 1, 0);
    EXPECT_EQ(Make(empty), nullptr);
}

TEST_F(SurfaceMetaTest, ARecordMadeBeforeComesBackWithoutPartsOrDerivedFlags) {
    SurfaceLayout surface(Record::kColor, kRgba8, 1);
    Record record = HwlSurfaceMeta::BuildSurfaceRecord(surface.layout);
    // Both derived flags are set by hand so that their absence afterwards proves they were
    // removed. `subresourceCount`, in contrast, is taken from the record as it stands.
    record.flags |= Record::kLoadsClearValues | Record::kReadableFragments;
    UniquePtr<HwlSurfaceMeta> meta = HwlSurfaceMeta::CreateFromRecord(*gpu, record);
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->Surface().word14, 0u);
    EXPECT_EQ(meta->Surface().flags, Record::kColor);
    EXPECT_EQ(meta->Surface().subresourceCount, 2u);
    EXPECT_EQ(meta->ColorClearPart(), nullptr);
    // With no parts to hold a clear code, even all zeros cannot be fast cleared.
    EXPECT_FALSE(meta->CanFastClearColor(0, std::array{0.0f, 0.0f, 0.0f, 0.0f}));
}

TEST_F(SurfaceMetaTest, CompressedClearCodesTakeOnlyZerosAndOnes) {
    SetWords(0, 0, 0);
    SurfaceLayout surface(Record::kColor | Record::kCompressionWanted, kRgba8, 4);
    UniquePtr<HwlSurfaceMeta> meta = Make(surface);
    ASSERT_NE(meta, nullptr);
    const HwlMetaPart& compression = *meta->CompressionPart();
    struct Case {
        std::array<float, 4> value;
        uint32_t code;
        bool unclearable;
    };
    // The code repeats one byte four times: bit 7 stands for red, green and blue all one, bit 6
    // for alpha one, so {0, 0, 0, 1} gives 0x40 and {1, 1, 1, 1} gives 0xC0. The three colour
    // channels have to agree, hence {1, 0, 1, 1} is refused. A refused value, NaN included, gets
    // 0x20 in each byte and sets `unclearable`.
    const Case cases[] = {
        {{0, 0, 0, 0}, 0, false},
        {{0, 0, 0, 1}, 0x40404040, false},
        {{1, 1, 1, 0}, 0x80808080, false},
        {{1, 1, 1, 1}, 0xC0C0C0C0, false},
        {{0.5f, 0, 0, 0}, 0x20202020, true},
        {{1, 0, 1, 1}, 0x20202020, true},
        {{0, 0, 0, std::numeric_limits<float>::quiet_NaN()}, 0x20202020, true},
    };
    for (const Case& c : cases) {
        bool unclearable = false;
        EXPECT_EQ(compression.GetClearCode(*meta, c.value, unclearable), c.code) << c.value[0] << " " << c.value[3];
        EXPECT_EQ(unclearable, c.unclearable);
        EXPECT_EQ(meta->CanFastClearColor(0, c.value), !c.unclearable);
    }
    // The colour-clear part answers the sample-count code when the surface is compressed.
    bool unclearable = true;
    // `unclearable` starts out true here, so finding it false shows that the call writes the flag
    // even when it has nothing to refuse.
    EXPECT_EQ(meta->ColorClearPart()->GetClearCode(*meta, cases[4].value, unclearable), 0xCCCCCCCCu);
    EXPECT_FALSE(unclearable);
    // Bit 1 of word 25 clears any value.
    SetWords(0, 0, setting::kFastClearAnyColor(true));
    // `meta` was made before the settings changed, so the answer follows the settings at the time
    // of the call. The value is {0.5, 0, 0, 0}, refused a moment ago.
    EXPECT_TRUE(meta->CanFastClearColor(0, cases[4].value));

    SurfaceLayout shallow(Record::kColor | Record::kCompressionWanted, kRgba8, 4, 2, 2);
    meta = Make(shallow);
    ASSERT_NE(meta, nullptr);
    // Unusable metadata gives the 0x20 code even for all zeros, yet without reporting the value as
    // unclearable. The code alone therefore does not tell a refused value; callers need the flag.
    EXPECT_EQ(meta->CompressionPart()->GetClearCode(*meta, cases[0].value, unclearable), 0x20202020u);
    EXPECT_FALSE(unclearable);

    // Levels after the first are compressed by their bit of the layout; no fast clear of one that is not.
    SurfaceLayout three(Record::kColor | Record::kCompressionWanted, kRgba8, 4, 3);
    meta = Make(three);
    ASSERT_NE(meta, nullptr);
    // Level 1 has its `levelBit`, level 2 does not, so the same all-zero value is accepted for one
    // and refused for the other.
    EXPECT_TRUE(meta->CanFastClearColor(1, cases[0].value));
    EXPECT_FALSE(meta->CanFastClearColor(2, cases[0].value));
}

TEST_F(SurfaceMetaTest, ClearValuesAreWrittenToTheirSlotAndLoadedIntoTheTargetsThatShowTheSurface) {
    SurfaceLayout surface(Record::kColor | Record::kCompressionWanted, kR16, 4);
    UniquePtr<HwlSurfaceMeta> meta = Make(surface);
    ASSERT_NE(meta, nullptr);
    const HwlSurfaceObject shown{.meta = meta.get()};
    const HwlSurfaceObject other{};
    const HwlTargetView onSurface{.resource = &shown};
    const HwlTargetView elsewhere{.resource = &other};
    // Mixes the entries the scan has to pass over, namely null views and a view whose surface has
    // no metadata, with two that show the surface, at targets 2 and 7.
    const std::array<const HwlTargetView*, 8> bound = {&elsewhere, nullptr, &onSurface, nullptr,
                                                       nullptr,    nullptr, nullptr,    &onSurface};
    const std::array<uint8_t, 8> value = {1, 2, 3, 4, 5, 6, 7, 8};
    std::array<uint32_t, 32> out{};
    const uint32_t n = meta->CompressionPart()->WriteClearValue(*meta, bound, out, value, 3);
    // One write of 6 dwords for the value, then a load of 5 for each of the two matching targets.
    // In these packets the header's count, from bit 16 up, is the packet's dwords less two: 4 for
    // the write, 3 for a load.
    ASSERT_EQ(n, 6u + 2 * 5);
    const uint64_t slot = kClearTable + 24;
    // 16 bits per element: two bytes of the value.
    EXPECT_EQ((std::vector<uint32_t>(out.begin(), out.begin() + 6)),
              (std::vector<uint32_t>{0xC0043701, 0x40100500, Low32(slot), High32(slot), 0x0201, 0}));
    const uint32_t reg = 0x323 + 15 * 2;
    // The load names a base to which it adds four times the register number, so the base is moved
    // back by that much. For target 2 the register is 0x323 + 30 = 0x341, and 0x7700001018 - 0xD04
    // = 0x7700000314; adding 4 * 0x341 lands on the slot again.
    const uint64_t from = slot - 4 * reg;
    EXPECT_EQ((std::vector<uint32_t>(out.begin() + 6, out.begin() + 11)),
              (std::vector<uint32_t>{0xC0036100, Low32(from), High32(from) & 0xFFFF, reg, 2}));
    // The second load starts at dword 11, so its register is dword 14. Loads follow in target
    // order, target 7 after target 2.
    EXPECT_EQ(out[14], 0x323u + 15 * 7);

    std::array<uint32_t, 5> load{};
    // The same load, made for a single target: slot 3 into target 2. A span one dword too short
    // gets nothing and the count 0, rather than part of a packet.
    EXPECT_EQ(meta->WriteTargetClearLoad(3, 2, load), 5u);
    EXPECT_TRUE(std::equal(load.begin(), load.end(), out.begin() + 6));
    EXPECT_EQ(meta->WriteTargetClearLoad(3, 2, std::span(load).first(4)), 0u);
}

TEST_F(SurfaceMetaTest, DepthClearsWriteTheirValuesAndTheMetadataWord) {
    SetWords(0, 0, 0);
    SurfaceLayout plain(Record::kDepthWanted, kDepth32, 1);
    UniquePtr<HwlSurfaceMeta> meta = Make(plain);
    ASSERT_NE(meta, nullptr);
    const HwlSurfaceObject shown{.meta = meta.get()};
    const HwlTargetView bound{.resource = &shown};
    std::array<uint32_t, 16> out{};

    // Depth 1.0 gives z = 16383; only depth is written, 4 bytes into the slot.
    HwlDepthClearWords words = meta->DepthPart()->WriteDepthClear(*meta, &bound, out, 1.0f, 0, 1, 1);
    const uint64_t slot = kClearTable + 8;
    // Without stencil metadata the word holds the 14-bit depth twice, in bits 4 to 17 and 18 to
    // 31, which for 1.0 gives 0xFFFFFFF0.
    EXPECT_EQ(words.clearWord, (16383u | 16383u << 14) << 4);
    EXPECT_EQ(words.clearMask, 0xFFFFFFFFu);
    ASSERT_EQ(words.dwords, 5u + 5);
    EXPECT_EQ((std::vector<uint32_t>(out.begin(), out.begin() + 5)),
              (std::vector<uint32_t>{3u << 16 | 0xC0003701, 0x40100500, Low32(slot + 4), High32(slot + 4),
                                     std::bit_cast<uint32_t>(1.0f)}));
    // The register is 10, so the base lies 4 * 10 = 40 bytes before the slot, by the same rule as
    // for the colour targets.
    const uint64_t from = slot - 40;
    EXPECT_EQ((std::vector<uint32_t>(out.begin() + 5, out.begin() + 10)),
              (std::vector<uint32_t>{0xC0036100, Low32(from), High32(from) & 0xFFFF, 10, 2}));
    // Stencil alone writes nothing into the word without stencil metadata; not bound: no load.
    words = meta->DepthPart()->WriteDepthClear(*meta, nullptr, out, 0.0f, 7, 0, 2);
    EXPECT_EQ(words.clearMask, 0u);
    EXPECT_EQ(words.dwords, 5u);
    // Stencil occupies the first four bytes of a slot and depth the next four, so stencil alone is
    // written at the slot's own address, here slot 0.
    EXPECT_EQ(out[2], Low32(kClearTable));
    EXPECT_EQ(out[4], 7u);

    SurfaceLayout stencil(Record::kDepthWanted, kDepthStencil, 1);
    meta = Make(stencil);
    ASSERT_NE(meta, nullptr);
    words = meta->DepthPart()->WriteDepthClear(*meta, nullptr, out, 0.5f, 3, 0, 3);
    // With stencil metadata the depth is held once, from bit 18 up: 0.5 * 16383 = 8191.5 rounds to
    // 8192. The mask joins the depth's bits with 0x3F0 for the stencil's; a clear of both covers
    // the whole word.
    EXPECT_EQ(words.clearWord, 8192u << 18);
    EXPECT_EQ(words.clearMask, 0xFFFFFC0Fu | 0x3F0u);
    EXPECT_EQ(words.dwords, 6u);
    // Both values go out in one write of six dwords, so the count is 4, with stencil before depth
    // as in the slot.
    EXPECT_EQ(out[0], 4u << 16 | 0xC0003701);
    EXPECT_EQ(out[4], 3u);
    EXPECT_EQ(out[5], std::bit_cast<uint32_t>(0.5f));
}

TEST_F(SurfaceMetaTest, DepthFastClearsNeedPlainValuesOnlyWhereTheMetadataIsUsable) {
    SurfaceLayout deep(Record::kDepthWanted | Record::kCompressionWanted, kDepth32, 1);
    // Gives level 1 unusable metadata while level 0 keeps mode 14, so one surface serves both
    // answers.
    deep.subresources[1].tileModeCode = 2;
    deep.Refresh();
    UniquePtr<HwlSurfaceMeta> meta = Make(deep);
    ASSERT_NE(meta, nullptr);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Plain values are depth 0.0 or 1.0 and stencil 0, and a value is judged only when its aspect
    // is asked for. Depth 0.5 with stencil 1 therefore passes when the aspects are 0.
    EXPECT_TRUE(meta->CanFastClearDepth(0, 1.0f, 0, 3));
    EXPECT_TRUE(meta->CanFastClearDepth(0, 0.0f, 0, 1));
    EXPECT_FALSE(meta->CanFastClearDepth(0, 0.5f, 0, 1));
    EXPECT_FALSE(meta->CanFastClearDepth(0, nan, 0, 1));
    EXPECT_FALSE(meta->CanFastClearDepth(0, 1.0f, 1, 2));
    EXPECT_TRUE(meta->CanFastClearDepth(0, 0.5f, 1, 0));
    // Plain values do not help a level with unusable metadata when the first level's is usable.
    EXPECT_FALSE(meta->CanFastClearDepth(1, 1.0f, 0, 1));

    // A first level below tile mode 4 takes any value.
    SurfaceLayout shallow(Record::kDepthWanted | Record::kCompressionWanted, kDepth32, 1, 2, 3);
    meta = Make(shallow);
    ASSERT_NE(meta, nullptr);
    // Level 1 is asked here, but the first level decides: below mode 4 there, even NaN and stencil
    // 9 pass.
    EXPECT_TRUE(meta->CanFastClearDepth(1, nan, 9, 3));
}

TEST_F(SurfaceMetaTest, FragmentMapsFollowTheSampleAndFragmentCounts) {
    SurfaceLayout surface(Record::kColor | Record::kFragmentWanted, kRgba8, 8);
    UniquePtr<HwlSurfaceMeta> meta = Make(surface);
    ASSERT_NE(meta, nullptr);
    using Words = std::array<uint32_t, 3>;
    EXPECT_EQ(meta->FormatWordsOf(0, 0), (Words{0, 0, 16}));
    EXPECT_EQ(meta->FormatWordsOf(1, 1), (Words{0x2, 0, 16}));
    // One hex digit per sample, lowest first. Of the 8 samples, the first four name fragments 0 to
    // 3 and the rest carry 4, one past the last fragment. With 16 samples and 8 fragments the
    // second word likewise holds eight digits of 8.
    EXPECT_EQ(meta->FormatWordsOf(3, 2), (Words{0x44443210, 0, 16}));
    EXPECT_EQ(meta->FormatWordsOf(4, 3), (Words{0x76543210, 0x88888888, 16}));
    SurfaceLayout none(Record::kColor, kRgba8, 8);
    meta = Make(none);
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->FormatWordsOf(3, 2), (Words{}));
}

// The fragment maps that the views carry are the identity masks of the fragment masks' encoding.
TEST_F(SurfaceMetaTest, FragmentMapsAreTheIdentityMasksOfTheirCounts) {
    SurfaceLayout surface(Record::kColor | Record::kFragmentWanted, kRgba8, 8);
    UniquePtr<HwlSurfaceMeta> meta = Make(surface);
    ASSERT_NE(meta, nullptr);
    for (uint32_t samplesLog2 = 1; samplesLog2 <= 4; ++samplesLog2) {
        // There are never more fragments than samples, and at most 8 of them.
        for (uint32_t fragmentsLog2 = 0; fragmentsLog2 < 4 && fragmentsLog2 <= samplesLog2; ++fragmentsLog2) {
            const uint64_t identity = colormeta::IdentityFragmentMask(1u << samplesLog2, 1u << fragmentsLog2);
            const std::array<uint32_t, 3> words = meta->FormatWordsOf(samplesLog2, fragmentsLog2);
            // The first word is the low half. The second is widened before the shift, since
            // shifting a 32-bit value by 32 is undefined.
            EXPECT_EQ(uint64_t{words[1]} << 32 | words[0], identity) << samplesLog2 << " " << fragmentsLog2;
        }
    }
}

// The two levels of the surfaces whose views the tests pack: 64 by 64 elements, then 32 by 32.
const std::array<HwlSurfaceLevel, 2> kTwoLevels = {
    HwlSurfaceLevel{.address = kBase, .width = 64, .height = 64, .pitch = 64, .tileMode = 14},
    HwlSurfaceLevel{.address = kBase + 0x4000, .width = 32, .height = 32, .pitch = 32, .tileMode = 14}};

TEST_F(SurfaceMetaTest, TargetViewsOfASurfaceWithMetadataAddressIt) {
    SetWords(0, 0, 0);
    SurfaceLayout surface(Record::kColor | Record::kCompressionWanted | Record::kFragmentWanted, kRgba8, 4);
    UniquePtr<HwlSurfaceMeta> meta = Make(surface);
    ASSERT_NE(meta, nullptr);
    const std::array<HwlSurfaceLevel, 2>& levels = kTwoLevels;
    // Holds a bare pointer to the metadata, so `meta` must stay alive and unchanged for as long as
    // views are packed from `resource`.
    const HwlSurfaceObject resource{
        .levels = levels, .sampleCount = 4, .mipCount = 2, .formatIndex = kRgba8, .meta = meta.get()};
    HwlRenderTargetImage image;
    gpu->PackRenderTargetView({.resource = &resource,
                               .formatIndex = kRgba8,
                               .numberType = 1,
                               .firstLevel = 1,
                               .firstSlice = 2,
                               .sliceCount = 200},
                              image);
    EXPECT_EQ(image.flags, uint32_t{HwlRenderTargetImage::ColorMask | HwlRenderTargetImage::FragmentMask |
                                    HwlRenderTargetImage::Compression});
    EXPECT_EQ(image.compressionBase, Low32((kBase + 0x41000) >> 8) | 0x31);
    EXPECT_EQ(image.colorMaskBase, Low32((kBase + 0x11000) >> 8) | 0x31);
    // The second of level 1's `values`, 200 + 1. The last slice in the view word below is also
    // 201, but comes from the view's own range: 2 + 200 - 1.
    EXPECT_EQ(image.colorMaskSlice, 201u);
    EXPECT_EQ(image.fragmentMaskBase, Low32((kBase + 0x31000) >> 8) | 5);
    EXPECT_EQ(image.fragmentMaskSlice, 201u);
    EXPECT_EQ(packets::kTargetMaskTilingIndex.Get(image.attributes), 2u);
    EXPECT_EQ(packets::kTargetMaskTileCode.Get(image.attributes), 1u);
    // The fragment mask's pitch goes beside the surface's; the view word keeps its slices.
    EXPECT_EQ(packets::kTargetMaskPitchTilesLessOne.Get(image.pitch), 64u / 8 - 1);
    EXPECT_EQ(packets::kTargetPitchTilesLessOne.Get(image.pitch), 32u / 8 - 1);
    EXPECT_EQ(image.viewWord, packets::kTargetFirstSlice(2) | packets::kTargetLastSlice(201));
    // Level 1 has its compressed bit; the metadata is usable: bits 5-6 cleared and bit 9 set.
    EXPECT_TRUE(packets::kTargetCompression.Get(image.info));
    EXPECT_EQ(image.compressionControl, 8u | 1u << 9);

    // Without fragment metadata the fragment words repeat the colour words.
    SurfaceLayout plain(Record::kColor, kRgba8, 4);
    UniquePtr<HwlSurfaceMeta> plainMeta = Make(plain);
    ASSERT_NE(plainMeta, nullptr);
    const HwlSurfaceObject plainResource{
        .levels = levels, .sampleCount = 4, .mipCount = 2, .formatIndex = kRgba8, .meta = plainMeta.get()};
    // Packs into the image used above, so the exact flags also show that the fragment and
    // compression bits of the earlier view are gone. With no slice count given, the last slice
    // equals the first.
    gpu->PackRenderTargetView({.resource = &plainResource, .formatIndex = kRgba8, .numberType = 1, .firstSlice = 1},
                              image);
    EXPECT_EQ(image.flags, uint32_t{HwlRenderTargetImage::ColorMask});
    EXPECT_EQ(packets::kTargetMaskPitchTilesLessOne.Get(image.pitch),
              packets::kTargetPitchTilesLessOne.Get(image.pitch));
    EXPECT_EQ(image.viewWord, packets::kTargetFirstSlice(1) | packets::kTargetLastSlice(1));
    EXPECT_EQ(image.fragmentMaskBase, image.colorMaskBase);
    EXPECT_EQ(image.fragmentMaskSlice, image.slice);
    EXPECT_EQ(packets::kTargetMaskTilingIndex.Get(image.attributes), packets::kTargetTilingIndex.Get(image.attributes));
    EXPECT_EQ(packets::kTargetMaskTileCode.Get(image.attributes), 2u);
}

TEST_F(SurfaceMetaTest, DepthViewsOfASurfaceWithMetadataEnableHierarchicalDepth) {
    SetWords(setting::kDepthTileStencil(true), 0, 0);
    SurfaceLayout surface(Record::kDepthWanted | Record::kCompressionWanted, kDepth32, 4);
    UniquePtr<HwlSurfaceMeta> meta = Make(surface);
    ASSERT_NE(meta, nullptr);
    const std::array<HwlSurfaceLevel, 2>& levels = kTwoLevels;
    const HwlSurfaceObject resource{
        .levels = levels, .sampleCount = 4, .mipCount = 2, .formatIndex = kDepth32, .meta = meta.get()};
    HwlDepthStencilImage image;
    gpu->PackDepthStencilView({.resource = &resource, .formatIndex = kDepth32, .firstLevel = 1}, image);
    // Level 1 of part 1, with its tile bits: 0x23456210 | 0x31 = 0x23456231.
    EXPECT_EQ(image.hiZBase, Low32((kBase + 0x21000) >> 8) | 0x31);
    EXPECT_TRUE(packets::kDepthMetadataEnable.Get(image.zInfo));
    EXPECT_TRUE(packets::kInfoTileStencil.Get(image.zInfo));
    EXPECT_TRUE(packets::kNoStencilMetadata.Get(image.stencilInfo));
    // Four samples without byte 0 of word 35: code 3.
    EXPECT_EQ(packets::kZInfoMetadataPlanes.Get(image.zInfo), 3u);
    EXPECT_EQ(image.hiZSurface, 1u << 17 | 1u << 1 | 1u);
    using namespace packets;
    EXPECT_TRUE(kDecompressDepth.Get(image.renderControl));
    EXPECT_TRUE(kDecompressStencil.Get(image.renderControl));
    EXPECT_FALSE(kClearedByHierarchicalDepth.Get(image.renderControl));

    // Views that ask for uncompressed depth keep it even where the settings compress it.
    SetWords(kDepthAndStencilCompressed, 0, 0);
    gpu->PackDepthStencilView(
        {.resource = &resource, .formatIndex = kDepth32, .flags = HwlTargetView::NoDepthCompression}, image);
    // The settings now compress both depth and stencil, and the view refuses depth alone, so of
    // the two decompress bits just one stays set.
    EXPECT_EQ(image.renderControl & (1u << 5 | 1u << 6), 1u << 6);
    EXPECT_EQ(image.hiZSurface & 1, 0u);

    // The view's clear flags reach the render control where the surface has depth metadata, and only there.
    constexpr uint32_t kClears = packets::kDepthExpand.kMask | packets::kMetadataStencilClear.kMask;
    const HwlSurfaceObject plainResource{.levels = levels, .sampleCount = 4, .mipCount = 2, .formatIndex = kDepth32};
    struct Case {
        uint32_t flags, withMetadata;
    };
    // The closing case without flags reuses the image of the case that set both clears, so it also
    // shows that clear bits do not carry over from one packing to the next.
    for (const Case& c : {Case{HwlTargetView::ClearDepth, packets::kDepthExpand.kMask},
                          Case{HwlTargetView::ClearStencil, packets::kMetadataStencilClear.kMask},
                          Case{HwlTargetView::ClearDepth | HwlTargetView::ClearStencil, kClears}, Case{0, 0}}) {
        SCOPED_TRACE(c.flags);
        gpu->PackDepthStencilView({.resource = &resource, .formatIndex = kDepth32, .flags = c.flags}, image);
        EXPECT_EQ(image.renderControl & kClears, c.withMetadata);
        gpu->PackDepthStencilView({.resource = &plainResource, .formatIndex = kDepth32, .flags = c.flags}, image);
        EXPECT_EQ(image.renderControl & kClears, 0u);
    }
}

// The depth code of a level whose metadata is usable follows the element size and the samples; a level whose
// metadata is not usable turns off depth and stencil compression instead.
TEST_F(SurfaceMetaTest, DepthViewsTakeTheDepthCodeOfTheirSamplesWhereTheLevelsMetadataIsUsable) {
    struct Case {
        uint32_t format, samples;
        bool settings35;
        uint32_t code;
    };
    // For 32-bit depth, 2 samples give code 3 and 8 give 2; 4 samples count as either, depending
    // on the setting. Sample counts of 1 and 16 fall to 5, and 16-bit elements at 4 samples give
    // 1.
    for (const Case& c : {Case{kDepth32, 2, false, 3}, Case{kDepth32, 4, true, 2}, Case{kDepth32, 8, false, 2},
                          Case{kDepth32, 1, false, 5}, Case{kDepth32, 16, false, 5}, Case{kR16, 4, false, 1}}) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.samples << " " << c.settings35);
        SetWords(0, 0, 0);
        settings_->fourSamplesAsEightInDepth = c.settings35;
        SurfaceLayout surface(Record::kDepthWanted | Record::kCompressionWanted, c.format, c.samples);
        // Makes level 1 unusable, so each case packs a usable and an unusable level of the same
        // surface.
        surface.subresources[1].tileModeCode = 2;
        surface.Refresh();
        UniquePtr<HwlSurfaceMeta> meta = Make(surface);
        ASSERT_NE(meta, nullptr);
        const HwlSurfaceObject resource{
            .levels = kTwoLevels, .sampleCount = c.samples, .mipCount = 2, .formatIndex = c.format, .meta = meta.get()};
        HwlDepthStencilImage image;
        gpu->PackDepthStencilView({.resource = &resource, .formatIndex = c.format}, image);
        EXPECT_EQ(packets::kZInfoMetadataPlanes.Get(image.zInfo), c.code);
        EXPECT_TRUE(packets::kHiZUsable.Get(image.hiZSurface));
        EXPECT_FALSE(packets::kClearedByHierarchicalDepth.Get(image.renderControl));

        gpu->PackDepthStencilView({.resource = &resource, .formatIndex = c.format, .firstLevel = 1}, image);
        // The address is still given for an unusable level, but without the tile bits: 0x23456210.
        EXPECT_EQ(image.hiZBase, Low32((kBase + 0x21000) >> 8));
        EXPECT_FALSE(packets::kHiZUsable.Get(image.hiZSurface));
        EXPECT_EQ(image.renderControl & (1u << 5 | 1u << 6), 1u << 5 | 1u << 6);
    }
    settings_->fourSamplesAsEightInDepth = false;
}

// Multi-sampled 16-bit elements start the compression control at 4; without usable metadata its bits 2-3 repeat in
// bits 5-6, with it bit 9 is set.
TEST_F(SurfaceMetaTest, CompressionControlFollowsTheElementSizeAndTheLevelsMetadata) {
    SetWords(0, 0, 0);
    SurfaceLayout surface(Record::kColor | Record::kCompressionWanted, kR16, 4);
    surface.subresources[1].tileModeCode = 2;
    surface.Refresh();
    UniquePtr<HwlSurfaceMeta> meta = Make(surface);
    ASSERT_NE(meta, nullptr);
    const HwlSurfaceObject resource{
        .levels = kTwoLevels, .sampleCount = 4, .mipCount = 2, .formatIndex = kR16, .meta = meta.get()};
    HwlRenderTargetImage image;
    gpu->PackRenderTargetView({.resource = &resource, .formatIndex = kR16, .numberType = 1}, image);
    EXPECT_EQ(image.compressionControl, 4u | 1u << 9);
    gpu->PackRenderTargetView({.resource = &resource, .formatIndex = kR16, .numberType = 1, .firstLevel = 1}, image);
    // Bits 2-3 of the starting 4 hold 1, which repeated from bit 5 gives 0x20, so the control is
    // 0x24. For the usable level 0 above it is 0x204.
    EXPECT_EQ(image.compressionControl, 4u | 1u << 5);
    // As with depth, the colour mask of an unusable level keeps its address and loses the tile
    // bits.
    EXPECT_EQ(image.colorMaskBase, Low32((kBase + 0x11000) >> 8));
}

}  // namespace
}  // namespace yub
