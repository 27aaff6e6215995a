/*
 * Checks how client option bits, the optimisation level and the chip generation together decide
 * which compiler options are on. Most tests go through Resolve, which turns a list of client
 * switches into resolved options; the others query the level and chip tables directly or look at
 * the bit words themselves. Where switches conflict, the bit number decides.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "compiler/core/option_set.h"
#include "compiler/include/client_options.h"

namespace yub::sc {
namespace {

// Generation 15 is the default, so tests that pass only switches all compare against the same
// chip.
CompileOptions Resolve(std::initializer_list<ScOption> options, uint32_t generation = 15) {
    ScOptionBits bits;
    for (ScOption option : options) {
        bits.Set(option);
    }
    return ResolveClientOptions(bits, generation);
}

TEST(Options, OnlyALoneBitLowersTheLevel) {
    EXPECT_EQ(Resolve({SCOption_C0}).level, 0u);
    EXPECT_EQ(Resolve({SCOption_C1}).level, 1u);
    EXPECT_EQ(Resolve({}).level, 2u);
    // Two level bits cancel each other: C0 with C1 gives level 2, the same as no level bit at all.
    EXPECT_EQ(Resolve({SCOption_C0, SCOption_C1}).level, 2u);
    EXPECT_EQ(Resolve({SCOption_C0, SCOption_C4}).level, 2u);
    for (uint32_t level : {2u, 0u, 1u}) {
        ScOptionBits bits;
        // Starts with all five low bits set. SetOptimisationLevel has to clear the ones it does
        // not want, or levels 0 and 1 would resolve to 2 as in the combinations above.
        bits.words[0] = 0x1F;
        bits.SetOptimisationLevel(level);
        EXPECT_EQ(ResolveClientOptions(bits, 15).level, level);
    }
}

TEST(Options, EachLevelAddsToTheOneBelow) {
    const auto firstLevel = [](Option option, uint32_t generation) {
        uint32_t level = 0;
        // Returns the lowest level that enables the option, or 3 if none does. The bound is tested
        // first, so LevelOptions is asked only about levels 0 to 2.
        while (level < 3 && !LevelOptions(level, generation).Test(option)) {
            ++level;
        }
        return level;
    };
    EXPECT_EQ(firstLevel(Option::RegisterSpilling, 15), 0u);
    EXPECT_EQ(firstLevel(Option::SimplifyAlgebra, 15), 1u);
    EXPECT_EQ(firstLevel(Option::Peephole, 15), 2u);
    EXPECT_EQ(firstLevel(Option::AllowNonIeee, 15), 3u);
    EXPECT_EQ(firstLevel(Option::UntypedRawBufferAccess, 14), 0u);
    // Generation 13 never enables this option through a level, while 14 does so from level 0. The
    // table test shows the same difference for option 250.
    EXPECT_EQ(firstLevel(Option::UntypedRawBufferAccess, 13), 3u);
}

TEST(Options, ChipsDifferInWhatTheySupport) {
    EXPECT_TRUE(ChipOptions(6).Test(Option::RebalanceChains));
    EXPECT_FALSE(ChipOptions(13).Test(Option::RebalanceChains));
    EXPECT_FALSE(ChipOptions(14).Test(Option::PackedMath));
    EXPECT_TRUE(ChipOptions(15).Test(Option::ScalarRegisterWrapWorkaround));
    EXPECT_FALSE(ChipOptions(16).Test(Option::ScalarRegisterWrapWorkaround));
    for (uint32_t option = 0; option < kOptionCount; ++option) {
        // Generation 8 has only the base range, so the answer flips exactly between 107 and 108.
        EXPECT_EQ(ChipOptions(8).Test(static_cast<Option>(option)), option <= 107) << option;
    }
}

TEST(Options, ClientBitsOverrideTheLevelAndLaterBitsEarlierOnes) {
    EXPECT_FALSE(Resolve({SCOption_MINIMIZE_MEMORY}).enabled.Test(Option::CoalesceCopies));
    EXPECT_TRUE(Resolve({SCOption_IGNORE_UNBOUND_RESOURCE}).enabled.Test(Option::FoldDsOffsets));
    EXPECT_FALSE(Resolve({SCOption_NO_IF_CONVERSION}).enabled.Test(Option::ConvertIfsToSelects));

    // Resolve merely sets bits, so the order of this list cannot matter. The switch that forces
    // conversion has the higher bit and therefore turns the option back on.
    const CompileOptions both = Resolve({SCOption_NO_IF_CONVERSION, SCOption_IF_CONVERSION_ALWAYS});
    EXPECT_TRUE(both.enabled.Test(Option::ConvertIfsToSelects));
    EXPECT_EQ(both.ifConversion, IfConversionMode::Always);
}

// A switch changes the options that it names and no other; some name several, and some none.
TEST(Options, EachSwitchChangesOnlyTheOptionsItNames) {
    // An empty list means that the switch must leave every option as it is without switches; the
    // value of on then plays no part.
    const struct {
        ScOption clientOption;
        bool on;
        std::vector<uint32_t> options;
    } kRows[] = {
        {SCOption_USE_LEGACY_LOG_EXP, true, {78, 79, 80}},
        {SCOption_FORCE_FRACT_RTZ, true, {79, 80}},
        {SCOption_USE_BUFFER_FOR_COMPUTE_GLOBAL, true, {80}},
        {SCOption_IGNORE_UNBOUND_RESOURCE, true, {231, 232}},
        {SCOption_PERIN_DS_OFFSET_FOLDING, true, {232}},
        {SCOption_MINIMIZE_MEMORY, false, {26, 44, 52}},
        {SCOption_FLOAT_DO_NOT_REASSOC, false, {16, 47}},
        {SCOption_TEST_MODE_0, false, {6, 15, 29, 31, 47, 115}},
        {SCOption_DISABLE_LOOP_UNROLLING, false, {1, 33, 36}},
        {SCOption_DISABLE_SCRATCH_TO_ARRAY, false, {146}},
        {SCOption_INTERP_PACK_DISABLE, false, {}},
        {SCOption_INTERP_COLLAPSE_DISABLE, false, {}},
        {SCOption_PS_INPUT_SWIZZLE_DISABLE, false, {}},
        {SCOption_IGNORE_SAMPLE_L_BUG, false, {}},
        {SCOption_TEST_MODE_1, false, {}},
        {SCOption_TEST_MODE_2, false, {}},
    };
    const CompileOptions plain = Resolve({});
    for (const auto& row : kRows) {
        const CompileOptions switched = Resolve({row.clientOption});
        for (uint32_t n = 0; n < kOptionCount; ++n) {
            const auto option = static_cast<Option>(n);
            const bool named = std::ranges::find(row.options, n) != row.options.end();
            // A named option must have the row's value whatever it was before, and any other must
            // match the plain compile. With SCOption_MINIMIZE_MEMORY, 26, 44 and 52 must be off
            // and 25 must be unchanged.
            EXPECT_EQ(switched.enabled.Test(option), named ? row.on : plain.enabled.Test(option))
                << ScOptionName(row.clientOption) << " option " << n;
        }
        // The mode is stored apart from the enabled set, so the loop above would not notice a
        // change to it.
        EXPECT_EQ(switched.ifConversion, plain.ifConversion) << ScOptionName(row.clientOption);
    }
    // Of two if-conversion switches the higher bit decides the mode.
    const CompileOptions both = Resolve({SCOption_IF_CONVERSION_HEURISTIC, SCOption_NO_IF_CONVERSION});
    EXPECT_TRUE(both.enabled.Test(Option::ConvertIfsToSelects));
    EXPECT_EQ(both.ifConversion, IfConversionMode::Heuristic);
    // The mode still reads Guaranteed although this switch turns the option off, so the mode alone
    // does not tell whether conversion is enabled.
    EXPECT_EQ(Resolve({SCOption_NO_IF_CONVERSION}).ifConversion, IfConversionMode::Guaranteed);
}

TEST(Options, BitsHaveTheirPublishedPlaces) {
    ScOptionBits bits;
    bits.Set(SCOption_PERIN_USE_MUBUF_FOR_RAW_BUFFERS);
    bits.Set(SCOption_USE_NONIEEE_OP);
    // Bit n sits in word n / 32 at position n % 32. 0x4000 in word 1 is bit 32 + 14 = 46, and
    // 0x8000000 in word 3 is bit 96 + 27 = 123.
    EXPECT_EQ(bits.words, (std::array<uint32_t, 6>{0, 0x4000, 0, 0x8000000, 0, 0}));
    // Bit 114 is also the row in the table test that clears options 1, 33 and 36, the same three
    // listed for this switch above.
    EXPECT_STREQ(ScOptionName(static_cast<ScOption>(114)), "SCOption_DISABLE_LOOP_UNROLLING");
}

}  // namespace
}  // namespace yub::sc
