#include <gtest/gtest.h>

#include "compiler/core/option_set.h"
#include "compiler/include/client_options.h"

namespace yub::sc {
namespace {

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
    EXPECT_EQ(Resolve({SCOption_C0, SCOption_C1}).level, 2u);
    EXPECT_EQ(Resolve({SCOption_C0, SCOption_C4}).level, 2u);
    for (uint32_t level : {2u, 0u, 1u}) {
        ScOptionBits bits;
        bits.words[0] = 0x1F;
        bits.SetOptimisationLevel(level);
        EXPECT_EQ(ResolveClientOptions(bits, 15).level, level);
    }
}

TEST(Options, EachLevelAddsToTheOneBelow) {
    const auto firstLevel = [](Option option, uint32_t generation) {
        uint32_t level = 0;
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
    EXPECT_EQ(firstLevel(Option::UntypedRawBufferAccess, 13), 3u);
}

TEST(Options, ChipsDifferInWhatTheySupport) {
    EXPECT_TRUE(ChipOptions(6).Test(Option::RebalanceChains));
    EXPECT_FALSE(ChipOptions(13).Test(Option::RebalanceChains));
    EXPECT_FALSE(ChipOptions(14).Test(Option::PackedMath));
    EXPECT_TRUE(ChipOptions(15).Test(Option::ScalarRegisterWrapWorkaround));
    EXPECT_FALSE(ChipOptions(16).Test(Option::ScalarRegisterWrapWorkaround));
    for (uint32_t option = 0; option < kOptionCount; ++option) {
        EXPECT_EQ(ChipOptions(8).Test(static_cast<Option>(option)), option <= 107) << option;
    }
}

TEST(Options, ClientBitsOverrideTheLevelAndLaterBitsEarlierOnes) {
    EXPECT_FALSE(Resolve({SCOption_MINIMIZE_MEMORY}).enabled.Test(Option::CoalesceCopies));
    EXPECT_TRUE(Resolve({SCOption_IGNORE_UNBOUND_RESOURCE}).enabled.Test(Option::FoldDsOffsets));
    EXPECT_FALSE(Resolve({SCOption_NO_IF_CONVERSION}).enabled.Test(Option::ConvertIfsToSelects));

    const CompileOptions both = Resolve({SCOption_NO_IF_CONVERSION, SCOption_IF_CONVERSION_ALWAYS});
    EXPECT_TRUE(both.enabled.Test(Option::ConvertIfsToSelects));
    EXPECT_EQ(both.ifConversion, IfConversionMode::Always);
}

TEST(Options, BitsHaveTheirPublishedPlaces) {
    ScOptionBits bits;
    bits.Set(SCOption_PERIN_USE_MUBUF_FOR_RAW_BUFFERS);
    bits.Set(SCOption_USE_NONIEEE_OP);
    EXPECT_EQ(bits.words, (std::array<uint32_t, 6>{0, 0x4000, 0, 0x8000000, 0, 0}));
    EXPECT_STREQ(ScOptionName(static_cast<ScOption>(114)), "SCOption_DISABLE_LOOP_UNROLLING");
}

}  // namespace
}  // namespace yub::sc
