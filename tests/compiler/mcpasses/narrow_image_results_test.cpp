// The narrowing of image results to the dwords that are read: sizes, channels and the offsets of the readers.

#include <gtest/gtest.h>

#include "compiler/mcpasses/narrow_image_results.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::test {
namespace {

using namespace sc;
using enum McOp;

// A sample of all four channels, and a move of each dword that `reads` names.
struct Sample {
    McImageInst* image;
    std::vector<McInst*> readers;
};

Sample EmitSample(McBuilder& b, const McValue& address, std::initializer_list<uint32_t> reads, bool status = false) {
    McInst* inst = b.EmitInst(ImageSample, {McDst::Vector(status ? 20 : 16)}, {address});
    auto* image = inst->As<McImageInst>();
    image->channelMask = 0xf;
    image->tfe = status;
    Sample sample{image, {}};
    for (uint32_t dword : reads) {
        sample.readers.push_back(b.Move(McValue(inst).Dword(dword)).Def());
    }
    return sample;
}

TEST(NarrowImageResults, DropsTheDwordsThatNoneReads) {
    McProgram p;
    const McValue address = p.Input();
    const Sample all = EmitSample(p.b, address, {0, 1, 2, 3});
    const Sample two = EmitSample(p.b, address, {0, 2, 2});
    EXPECT_TRUE(NarrowImageResults(p.func));

    EXPECT_EQ(all.image->GetDst()->size, 16);
    EXPECT_EQ(all.image->channelMask, 0xf);
    EXPECT_EQ(all.readers[3]->GetSrcByteOffset(0), 12);

    EXPECT_EQ(two.image->GetDst()->size, 8);
    EXPECT_EQ(two.image->channelMask, 0b0101);
    EXPECT_EQ(two.readers[0]->GetSrcByteOffset(0), 0);
    EXPECT_EQ(two.readers[1]->GetSrcByteOffset(0), 4);
    EXPECT_EQ(two.readers[2]->GetSrcByteOffset(0), 4);
}

// With only the status read, the highest channel stays, so that the instruction still returns one.
TEST(NarrowImageResults, KeepsAChannelBesideTheStatus) {
    McProgram p;
    const Sample sample = EmitSample(p.b, p.Input(), {4}, true);
    EXPECT_TRUE(NarrowImageResults(p.func));
    EXPECT_EQ(sample.image->GetDst()->size, 8);
    EXPECT_EQ(sample.image->channelMask, 0b1000);
    EXPECT_EQ(sample.readers[0]->GetSrcByteOffset(0), 4);
}

// A loop head reads a dword around the back edge, from a sample that comes later in the walk.
TEST(NarrowImageResults, CountsReadsAroundTheBackEdge) {
    McProgram p;
    const McValue address = p.Input();
    McInst* end = p.b.EmitInst(SNop, {McDst::Empty()}, {0u});
    McLoopRegion* loop = p.func.BuildLoopSkeleton(p.body, end);
    McBuilder latch = McBuilder::AtEnd(loop->latch);
    const Sample sample = EmitSample(latch, address, {0});
    McInst* phi = McBuilder::AtEnd(loop->head).Phi(McDst::Vector(4), {address, McValue(sample.image).Dword(2)});
    EXPECT_TRUE(NarrowImageResults(p.func));
    EXPECT_EQ(sample.image->GetDst()->size, 8);
    EXPECT_EQ(sample.image->channelMask, 0b0101);
    EXPECT_EQ(phi->GetSrcByteOffset(1), 4);
}

// Packed 16-bit channels share dwords, and constants are no results.
TEST(NarrowImageResults, LeavesPackedResultsAndConstants) {
    McProgram p;
    McInst* inst = p.b.EmitInst(ImageSample, {McDst::Vector(8)}, {p.Input()});
    inst->As<McImageInst>()->channelMask = 0xf;
    inst->As<McImageInst>()->d16 = true;
    p.b.Move(McValue(inst).Dword(0));
    McInst* constant = p.b.EmitInst(VMovB32, {McDst::Vector(4)}, {12u});
    EXPECT_FALSE(NarrowImageResults(p.func));
    EXPECT_EQ(inst->GetDst()->size, 8);
    EXPECT_EQ(inst->As<McImageInst>()->channelMask, 0xf);
    EXPECT_TRUE(constant->Src(0).IsImmediate(12));
}

}  // namespace
}  // namespace yub::test
