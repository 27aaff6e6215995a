/*
 * Checks how the device reads a table of tile-mode words: finding an index for a wanted mode,
 * decoding a word's fields, and answering for an index that has no word. A test packs words with
 * Word, installs them through Use together with the chip's field layout, and then queries the
 * device. The device borrows the fixture's vector, so a later Use replaces the table for the
 * queries after it. The searches report a miss as the table's word count, so 0 from an empty table
 * is a miss and not a match.
 */
#include <gtest/gtest.h>

#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"
#include "support/bits.h"

namespace yub::iop {
namespace {

using addr::TileMode;

// A tile-mode word from its fields.
uint32_t Word(uint32_t arrayMode, uint32_t narrowMicro, uint32_t wideMicro = 0, uint32_t split = 0, uint32_t banks = 0,
              uint32_t pipes = 0) {
    // Fields are shifted into place without masking, so a value too wide for its field would spill
    // into the next one. Word(4, 0, 2, 3, 1, 5) gives 0x10 | 0x140 | 0x1800 | 0x100000 | 0x800000
    // = 0x901950.
    return narrowMicro | arrayMode << 2 | pipes << 6 | split << 11 | banks << 20 | wideMicro << 22;
}

class Tiling : public ::testing::Test {
protected:
    void Use(std::vector<uint32_t> words, bool wide) {
        // The fixture owns the words because the device takes a bare pointer to them and is
        // queried long after this call has returned.
        words_ = std::move(words);
        device_.tileModes = words_.data();
        device_.tileModeCount = static_cast<int32_t>(words_.size());
        device_.chipFlags = wide ? chip_flag::kWideMicroField : 0;
    }

    InternalOpDevice device_;
    std::vector<uint32_t> words_;
};

TEST_F(Tiling, ArrayModesMapBothWays) {
    const TileMode narrow[16] = {
        TileMode::LinearGeneral, TileMode::LinearAligned, TileMode::Thin1D,       TileMode::Thick1D,
        TileMode::Thin2D,        TileMode::PagedThin,     TileMode::PagedThin2D,  TileMode::Thick2D,
        TileMode::ExtraThick2D,  TileMode::PagedThick,    TileMode::PagedThick2D, TileMode::PagedThin3D,
        TileMode::Thin3D,        TileMode::Thick3D,       TileMode::ExtraThick3D, TileMode::PagedThick3D};
    for (uint32_t arrayMode = 0; arrayMode < 16; ++arrayMode) {
        EXPECT_EQ(ArrayModeToTilingMode(arrayMode, false), narrow[arrayMode]) << arrayMode;
        const TileMode wide = ArrayModeToTilingMode(arrayMode, true);
        // Of the 16 array modes just 15 depends on the chip: Save with the wide field,
        // PagedThick3D without it. Both map back to 15, so the reverse lookup needs no chip flag.
        EXPECT_EQ(wide, arrayMode == 15 ? TileMode::Save : narrow[arrayMode]);
        EXPECT_EQ(TilingModeToArrayMode(wide), arrayMode);
        EXPECT_EQ(TilingModeToArrayMode(narrow[arrayMode]), arrayMode);
    }
    EXPECT_EQ(ArrayModeToTilingMode(16, true), TileMode::LinearGeneral);
    // A tile mode without an array mode gives 0, the same answer as LinearGeneral, so 0 alone does
    // not prove a linear mode.
    EXPECT_EQ(TilingModeToArrayMode(TileMode::Thin2DAlt1), 0u);
    EXPECT_EQ(TilingModeToArrayMode(static_cast<TileMode>(25)), 0u);
    EXPECT_EQ(MicroClassToWideField(MicroClassOfField(3)), 3u);
    EXPECT_EQ(MicroClassOfField(7), 0u);
}

TEST_F(Tiling, FindModeIndex) {
    Use({}, true);
    EXPECT_EQ(device_.FindModeIndex(TileMode::LinearGeneral, 0, 0, nullptr), SurfaceDesc::kNoTableEntry);
    EXPECT_EQ(device_.FindModeIndex(TileMode::Thin1D, 1, 0, nullptr), 0);
    EXPECT_EQ(device_.FindLinearMode(), 0);

    Use({Word(2, 0, 1), Word(1, 0, 3), Word(4, 0, 2, 3, 1, 5), Word(4, 0, 2, 3, 2, 5), Word(2, 0, 2)}, true);
    // The first linear word, whatever the classes asked.
    EXPECT_EQ(device_.FindModeIndex(TileMode::LinearAligned, 3, 1, nullptr), 1);
    EXPECT_EQ(device_.FindLinearMode(), 1);
    // The third argument decides between the two Thin1D words: 1 lands on word 4, whose wide field
    // is 2, and 0 on word 0, whose wide field is 1.
    EXPECT_EQ(device_.FindModeIndex(TileMode::Thin1D, 1, 1, nullptr), 4);
    EXPECT_EQ(device_.FindModeIndex(TileMode::Thin1D, 1, 0, nullptr), 0);
    ModeGeometry geometry = device_.DecodeModeWord(3);
    EXPECT_EQ(geometry.banks, 2u);
    EXPECT_EQ(geometry.pipeConfig, 5u);
    // Words 2 and 3 differ in their banks alone, 1 against 2, so a geometry decoded from word 3
    // passes over word 2. Once macroAspect is changed neither matches, and the result is 5, the
    // word count, which IsModeIndexValid refuses below.
    EXPECT_EQ(device_.FindModeIndex(TileMode::Thin2D, 1, 1, &geometry), 3);
    geometry.macroAspect = 1;
    EXPECT_EQ(device_.FindModeIndex(TileMode::Thin2D, 1, 1, &geometry), 5);

    SurfaceDesc surface;
    EXPECT_EQ(device_.SetModeIndex(surface, TileMode::Thin1D, 1, 0, nullptr), 0);
    EXPECT_EQ(surface.tileModeIndex, 0);
    EXPECT_EQ(device_.GetTilingMode(surface), TileMode::Thin1D);
    surface.tileModeIndex = 2;
    EXPECT_EQ(device_.GetMicroClass(surface), 1u);
    EXPECT_TRUE(device_.MicroTileModeIs2(surface));
    // Split field 3 means 64 << 3 = 512 bytes.
    EXPECT_EQ(device_.GetSplitBytes(2), 512u);
    surface.tileModeIndex = SurfaceDesc::kNoTableEntry;
    EXPECT_EQ(device_.GetTilingMode(surface), TileMode::LinearGeneral);
    EXPECT_FALSE(device_.MicroTileModeIs2(surface));
    EXPECT_EQ(device_.FindWideSibling(4), 0);
    EXPECT_EQ(device_.FindWideSibling(1), 5);
    EXPECT_TRUE(device_.IsModeIndexValid(-2));
    EXPECT_FALSE(device_.IsModeIndexValid(-1));
    EXPECT_FALSE(device_.IsModeIndexValid(5));
}

TEST_F(Tiling, NarrowChipsReadTheLowField) {
    Use({Word(4, 2, 0, 3), Word(4, 3, 2, 1)}, false);
    EXPECT_EQ(device_.GetMicroField(0), 2u);
    // The split is read only from the wide field, on every chip.
    EXPECT_EQ(device_.GetSplitBytes(0), 0u);
    EXPECT_EQ(device_.GetSplitBytes(1), 128u);
    EXPECT_EQ(ArrayModeToTilingMode(15, false), TileMode::PagedThick3D);
}

TEST_F(Tiling, PromotionNeedsWholeTiles) {
    Use({Word(2, 0, 2), Word(2, 0, 1)}, true);
    SurfaceDesc source, target;
    // The first rectangle covers whole 8 x 8 tiles. The second ends at x = 20, halfway through a
    // tile, and that is enough to keep the entire record linear until rectCount drops to 1.
    const InternalOpRect rects[] = {{0, 0, 16, 8}, {8, 8, 20, 16}};
    InternalOpRecord record;
    record.runState = op_run::kSplitLinearRange;
    record.srcSurfaces = &source;
    record.srcCount = 1;
    record.dstSurfaces = &target;
    record.dstCount = 1;
    record.dstRects = rects;
    record.rectCount = 2;
    device_.PromoteToTiledLayout(record);
    EXPECT_EQ(target.tileModeIndex, SurfaceDesc::kNoTableEntry);
    EXPECT_EQ(record.runState & op_run::kViewChanged, 0u);
    record.rectCount = 1;
    device_.PromoteToTiledLayout(record);
    EXPECT_EQ(source.tileModeIndex, 1);
    EXPECT_EQ(target.tilingMode, TileMode::Thin1D);
    EXPECT_EQ(target.tileClass, 1u);
    EXPECT_NE(record.runState & op_run::kViewChanged, 0u);
}

TEST_F(Tiling, DestinationChecksAndViews) {
    Use({Word(4, 0, 2, 2), Word(2, 0, 2), Word(4, 0, 1)}, true);
    SurfaceDesc target;
    target.format = PixelFormat::D32Float;
    target.tileModeIndex = 0;
    InternalOpRecord record;
    record.dstSurfaces = &target;
    EXPECT_TRUE(device_.CheckDstTiling(record));  // A split of 256 bytes holds 64 depth values of 4 bytes.
    target.format = PixelFormat::D32FloatS8Packed;
    // Split field 1 gives 128 bytes where the accepted word had 256.
    Use({Word(4, 0, 2, 1)}, true);
    EXPECT_FALSE(device_.CheckDstTiling(record));
    target.samples = 4;
    // With no table word to consult, the answer turns on the sample count: 4 is refused and 1 is
    // accepted.
    target.tileModeIndex = SurfaceDesc::kNoTableEntry;
    EXPECT_FALSE(device_.CheckDstTiling(record));
    target.samples = 1;
    EXPECT_TRUE(device_.CheckDstTiling(record));
    record.mode = 1;
    EXPECT_FALSE(device_.CheckDstTiling(record));
    // The metadata-only option lifts the refusal of mode 1 but not that of mode 2.
    record.options = op_option::kMetadataOnly;
    EXPECT_TRUE(device_.CheckDstTiling(record));
    record.mode = 2;
    EXPECT_FALSE(device_.CheckDstTiling(record));

    SurfaceDesc view;
    view.pitch = 256;
    view.rowsPerSlice = 3;
    device_.interleaveBytes = 512;
    EXPECT_FALSE(device_.IsViewAligned(view, 4));  // 192 elements of a slice are not 128.
    // 256 / 4 = 64 per row, so two rows make 128, exactly 512 / 4.
    view.rowsPerSlice = 2;
    EXPECT_TRUE(device_.IsViewAligned(view, 4));
    view.pitch = 72;
    EXPECT_FALSE(device_.IsViewAligned(view, 1));
}

TEST_F(Tiling, NarrowChipsSubstituteTheirWords) {
    Use({Word(2, 1), Word(4, 0), Word(2, 0), Word(2, 3), Word(2, 2), Word(2, 0), Word(2, 0), Word(1, 2)}, false);
    InternalOpState state;
    InternalOpRecord record;
    EXPECT_EQ(device_.SelectModeWord(state, record, 4), 13);
    EXPECT_EQ(device_.SelectModeWord(state, record, 3), 3);
    EXPECT_EQ(device_.SelectModeWord(state, record, 0), 30);
    EXPECT_EQ(state.substituteModeA, Word(2, 1));
    EXPECT_EQ(device_.SelectModeWord(state, record, 7), 31);
    // The table's word 7 has 2 in its low micro field, but the substitute is stored with 1 there.
    EXPECT_EQ(state.substituteModeB, Word(1, 1));
    state.substituteModeA = InternalOpState::kNoSubstitute;
    EXPECT_EQ(device_.SelectModeWord(state, record, 0), 30);
    EXPECT_EQ(state.substituteModeA, InternalOpState::kNoSubstitute);  // Already programmed.
}

// Indices without a word of the table: the address library's -1, one past the end, and any index with no table.
TEST_F(Tiling, IndicesOutsideTheTableReadNoWord) {
    for (const bool withTable : {true, false}) {
        SCOPED_TRACE(withTable);
        if (withTable) {
            Use({Word(4, 2, 2, 3, 1, 5), Word(2, 1, 1)}, true);
        } else {
            Use({}, true);
        }
        for (const int32_t index : {-1, 2, 1000}) {
            SCOPED_TRACE(index);
            SurfaceDesc surface;
            surface.tileModeIndex = index;
            surface.tilingMode = TileMode::Thin2D;
            surface.tileClass = 3;
            EXPECT_EQ(device_.GetTilingMode(surface), TileMode::Thin2D) << "the descriptor's own mode";
            EXPECT_EQ(device_.GetMicroClass(surface), 3u);
            EXPECT_EQ(device_.GetMicroField(index), 0u);
            EXPECT_EQ(device_.GetSplitBytes(index), 0u);
            const ModeGeometry geometry = device_.DecodeModeWord(index);
            EXPECT_EQ(geometry.banks, 0u);
            EXPECT_EQ(geometry.pipeConfig, 0u);
            EXPECT_FALSE(device_.MicroTileModeIs2(surface));
            // Nothing is found for such an index, so the result is the word count: 2 with the
            // table, 0 without.
            EXPECT_EQ(device_.FindWideSibling(index), withTable ? 2 : 0);
            InternalOpRecord record;
            record.dstSurfaces = &surface;
            EXPECT_TRUE(device_.CheckDstTiling(record));
        }
    }
    Use({Word(2, 1)}, false);
    InternalOpState state;
    InternalOpRecord record;
    device_.tileModeCount = 0;
    device_.tileModes = nullptr;
    EXPECT_EQ(device_.SelectModeWord(state, record, 0), 30);
    // A missing word reads as zero, and the substitute's low micro field of 1 is then the sole bit
    // set.
    EXPECT_EQ(state.substituteModeA, 1u);
}

}  // namespace
}  // namespace yub::iop
