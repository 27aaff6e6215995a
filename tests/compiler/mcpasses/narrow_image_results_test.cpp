/*
 * Builds small machine programs around an image sample, marks which result dwords are read,
 * narrows the result, and checks that channel mask, result size and reader offsets shrink
 * together. The table covers sparse reads, a trailing status dword and packed halves; a separate
 * test puts a reader ahead of the sample. Marking and narrowing share one context, and marking
 * runs first.
 */
#include <gtest/gtest.h>

#include "compiler/mc/inst/memory.h"
#include "compiler/mcpasses/narrow_image_results.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

struct Narrowing {
    const char* name;
    uint8_t channels;
    bool status;
    // Indexes the packed result, not the mask bits: with channels 0x6, dword 1 is the channel of
    // bit 2 and dword 2 is the status.
    std::vector<uint32_t> readDwords;
    // After narrowing.
    uint8_t keptChannels;
    std::vector<uint32_t> readerOffsets;
    bool halves = false;  // Two channels to a dword.
};

// Where only the status is read, one channel still stays, the highest of the mask, so the status
// ends at byte 4 rather than 0.
const Narrowing kCases[] = {
    {"AllRead", 0xF, false, {0, 1, 2, 3}, 0xF, {0, 4, 8, 12}},
    {"FirstAndThird", 0xF, false, {0, 2}, 0x5, {0, 4}},
    {"LastOfTwoChannels", 0x6, false, {1}, 0x4, {0}},
    {"StatusAlone", 0xF, true, {4}, 0x8, {4}},
    {"StatusAndSecond", 0xF, true, {1, 4}, 0x2, {0, 4}},
    {"StatusAloneAfterTwoChannels", 0x6, true, {2}, 0x4, {4}},
    {"HalvesStayPacked", 0xF, false, {0}, 0xF, {0}, true},
};

// Halves round up to whole dwords, and the status adds a dword of its own: mask 0xF takes 16
// bytes, 20 with the status, 8 as halves.
uint32_t ResultBytes(uint8_t channels, bool status, bool halves) {
    const auto count = static_cast<uint32_t>(std::popcount(channels));
    return 4 * ((halves ? (count + 1) / 2 : count) + (status ? 1 : 0));
}

class ImageResults : public testing::TestWithParam<Narrowing> {};

TEST_P(ImageResults, KeepOnlyTheDwordsThatAreRead) {
    const Narrowing& c = GetParam();
    test::McProgram p;
    const McValue result = p.b.EmitTo(McDst::Vector(ResultBytes(c.channels, c.status, c.halves)), McOp::ImageSample,
                                      p.Input(McDst::Vector(8)));
    McImageInst& sample = *result.Def()->TryAs<McImageInst>();
    sample.channelMask = c.channels;
    sample.tfe = c.status;
    sample.d16 = c.halves;
    std::vector<McInst*> readers;
    for (uint32_t dword : c.readDwords) {
        readers.push_back(p.b.Move(result.Dword(dword)).Def());
    }
    // A phi counts as a reader too.
    McBuilder::AtEnd(p.exit).Phi(McDst::Vector(), {result.Dword(c.readDwords[0])});

    McNarrowingContext context{p.func};
    MarkUsedResultDwords(context);
    NarrowImageResults(context);

    EXPECT_EQ(sample.channelMask, c.keptChannels);
    EXPECT_EQ(sample.GetDst()->size, ResultBytes(c.keptChannels, c.status, c.halves));
    for (size_t i = 0; i < readers.size(); ++i) {
        EXPECT_EQ(readers[i]->GetSrcByteOffset(0), c.readerOffsets[i]) << "reader of dword " << c.readDwords[i];
    }
    EXPECT_EQ(context.changed, c.keptChannels != c.channels);
}

INSTANTIATE_TEST_SUITE_P(Narrowing, ImageResults, testing::ValuesIn(kCases), [](auto info) { return info.param.name; });

// A loop head's phi reads the value of the back edge before its definition in the layout.
TEST(ImageResultsRead, BeforeTheirDefinitionCount) {
    test::McProgram p;
    const McValue result = p.b.EmitTo(McDst::Vector(16), McOp::ImageSample, p.Input(McDst::Vector(8)));
    McImageInst& sample = *result.Def()->TryAs<McImageInst>();
    sample.channelMask = 0xF;
    const McInst* reader = p.b.Move(result.Dword(0)).Def();
    const McInst* phi = McBuilder::AtTop(p.entry).Phi(McDst::Vector(), {result.Dword(2)});

    McNarrowingContext context{p.func};
    MarkUsedResultDwords(context);
    NarrowImageResults(context);

    // Dwords 0 and 2 are read, so bits 0 and 2 stay, and the phi's source moves from byte 8 to
    // byte 4.
    EXPECT_EQ(sample.channelMask, 0x5);
    EXPECT_EQ(reader->GetSrcByteOffset(0), 0u);
    EXPECT_EQ(phi->GetSrcByteOffset(0), 4u);
}

}  // namespace
}  // namespace yub::sc
