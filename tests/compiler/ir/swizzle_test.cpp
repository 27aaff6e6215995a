/*
 * Checks the operations on swizzles and write masks against packed words and strings of channel
 * letters. Both types hold four components, a byte each in the packed word with component 0
 * lowest, and an underscore in a swizzle string marks a component that is not used. A write mask
 * channel can also hold a constant, which counts as written but takes no result. Hand-picked cases
 * cover the edges, while two tests run through all mixes of component values.
 */
#include "compiler/ir/swizzle.h"

#include <gtest/gtest.h>

namespace yub::sc {
namespace {

TEST(Swizzle, ComposesAndKeepsUnusedComponents) {
    // The second swizzle picks from the first: its component 0 is 2, and component 2 of the first
    // is 1. The unused 4 on top passes through.
    EXPECT_EQ(SwizzleCompose(Swizzle::FromWord(0x00010203), Swizzle::FromWord(0x04000102)).Word(), 0x04030201u);
    EXPECT_EQ(SwizzleFillUnused("_z_x"), Swizzle("zzzx"));
    EXPECT_EQ(SwizzleFillUnused(kUnusedSwizzle), kUnusedSwizzle);
    EXPECT_EQ(SwizzlePlaceFirstUsed(1, "_zx_"), Swizzle("___z"));
    EXPECT_EQ(SwizzlePlaceFirstUsed(3, "_zx_"), Swizzle("_z__"));
}

TEST(Swizzle, UnusedComponentsMatchAnything) {
    EXPECT_EQ(SwizzleReplicatedChannel("zz_z"), kChannelZ);
    EXPECT_EQ(SwizzleReplicatedChannel("zz_x"), -1);
    EXPECT_EQ(SwizzleReplicatedChannel(kUnusedSwizzle), -1);
    // Only component 2 is used on both sides, and both read z there; in the next line it is z
    // against y.
    EXPECT_TRUE(SwizzlesCompatible("x_z_", "_yzw"));
    EXPECT_FALSE(SwizzlesCompatible("x_z_", "_yyw"));
    EXPECT_TRUE(SwizzleMatches("xyzw", "x__w"));
    // The order of the arguments matters: an unused component matches anything only in the second
    // swizzle.
    EXPECT_FALSE(SwizzleMatches("x__w", "xyzw"));
    EXPECT_TRUE(SwizzleIsXyz("x_z_"));
    EXPECT_FALSE(SwizzleIsXyz("xyzx"));
}

TEST(Swizzle, TheWrittenRangeOfAMaskRunsFromItsFirstToItsLastWrittenChannel) {
    const struct {
        WriteMask mask;
        int first;
        int last;
    } cases[] = {{"w", 3, 3}, {"xz", 0, 2}, {"yzw", 1, 3}, {kWriteNone, -1, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(WriteMaskFirstChannel(c.mask), c.first) << c.first << c.last;
        EXPECT_EQ(WriteMaskLastChannel(c.mask), c.last) << c.first << c.last;
    }
}

// -1 when every channel that a writes comes before every channel that b writes, 1 the other way round, else 0. A mask
// that writes nothing spans channel x.
TEST(WriteMask, SpansCompareOnlyWhenTheyDoNotOverlap) {
    const struct {
        WriteMask a;
        WriteMask b;
        int order;
    } cases[] = {
        {"x", "zw", -1}, {"zw", "x", 1}, {"xz", "y", 0},        {"xy", "y", 0},       {"xy", "zw", -1},
        {"w", "xyz", 1}, {"y", "y", 0},  {kWriteNone, "y", -1}, {"y", kWriteNone, 1}, {kWriteNone, "x", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CompareWriteMaskSpans(c.a, c.b), c.order) << &c - cases;
    }
}

TEST(Swizzle, ChannelsReadOfEveryMixOfSelects) {
    constexpr uint32_t kSelects = kSelectOne + 1;
    // The mix is a number of four digits in base kSelects, and digit c is the select of component
    // c.
    for (uint32_t mix = 0; mix < kSelects * kSelects * kSelects * kSelects; ++mix) {
        Swizzle swizzle;
        ChannelFlags expected;
        for (int c = 0, rest = static_cast<int>(mix); c < kNumChannels; ++c, rest /= kSelects) {
            swizzle[c] = static_cast<uint8_t>(rest % kSelects);
            if (swizzle.Uses(c)) {
                expected.Set(swizzle[c], true);
            }
        }
        EXPECT_EQ(SwizzleChannelsRead(swizzle), expected) << mix;
    }
}

TEST(WriteMask, ConstantChannelsSurviveSetOperations) {
    const WriteMask mask = WriteMask::FromWord(0x01020001);
    // Byte 2 of the mask is a constant, and no set operation changes it. In the other bytes 0
    // takes the result and 1 writes nothing.
    EXPECT_EQ(WriteMaskUnion(mask, kWriteAll).Word(), 0x00020000u);
    EXPECT_EQ(WriteMaskIntersect(mask, kWriteNone).Word(), 0x01020101u);
    EXPECT_EQ(WriteMaskMinus(mask, mask).Word(), 0x01020101u);
    EXPECT_EQ(mask.Written(), ChannelFlags("yz"));
    EXPECT_EQ(WriteMaskToChannelFlags(mask), ChannelFlags("y"));
    EXPECT_EQ(WriteMaskSingleChannel(mask), -1);
    EXPECT_EQ(WriteMaskExtent(mask), 3);
    EXPECT_EQ(WriteMaskExtent(kWriteNone), 0);
}

// The extent is one past the last written channel. A merge copies the channels that the other mask writes, constants
// included, and leaves the others as they were.
TEST(WriteMask, ExtentAndMergeLookOnlyAtWrittenChannels) {
    EXPECT_EQ(WriteMaskLastChannel(kWriteNone), -1);
    EXPECT_EQ(WriteMaskExtent(kWriteNone), 0);
    EXPECT_EQ(WriteMaskLastChannel("x"), 0);
    EXPECT_EQ(WriteMaskExtent("x"), 1);
    WriteMask into = WriteMask::FromWord(0x03010200);
    MergeWriteMask(into, WriteMask::FromWord(0x01030102));
    EXPECT_EQ(into.Word(), 0x03030202u);
    MergeWriteMask(into, kWriteNone);
    EXPECT_EQ(into.Word(), 0x03030202u);
}

TEST(WriteMask, ResultChannelsOfEveryMixOfChannelWrites) {
    // Four states in each of four channels make 256 mixes, two bits to a channel.
    for (uint32_t mix = 0; mix < 256; ++mix) {
        WriteMask mask;
        ChannelFlags expected;
        for (int c = 0; c < kNumChannels; ++c) {
            mask[c] = static_cast<ChannelWrite>((mix >> (2 * c)) & 3);
            expected.Set(c, mask[c] == ChannelWrite::Result);
        }
        EXPECT_EQ(WriteMaskToChannelFlags(mask), expected) << mix;
    }
}

}  // namespace
}  // namespace yub::sc
