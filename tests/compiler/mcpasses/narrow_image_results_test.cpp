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
    std::vector<uint32_t> readDwords;
    // After narrowing.
    uint8_t keptChannels;
    std::vector<uint32_t> readerOffsets;
};

const Narrowing kCases[] = {
    {"AllRead", 0xF, false, {0, 1, 2, 3}, 0xF, {0, 4, 8, 12}},
    {"FirstAndThird", 0xF, false, {0, 2}, 0x5, {0, 4}},
    {"LastOfTwoChannels", 0x6, false, {1}, 0x4, {0}},
    {"StatusAlone", 0xF, true, {4}, 0x8, {4}},
    {"StatusAndSecond", 0xF, true, {1, 4}, 0x2, {0, 4}},
    {"StatusAloneAfterTwoChannels", 0x6, true, {2}, 0x4, {4}},
};

class ImageResults : public testing::TestWithParam<Narrowing> {};

TEST_P(ImageResults, KeepOnlyTheDwordsThatAreRead) {
    const Narrowing& c = GetParam();
    test::McProgram p;
    const uint32_t dwords = std::popcount(c.channels) + (c.status ? 1 : 0);
    const McValue result = p.b.EmitTo(McDst::Vector(4 * dwords), McOp::ImageSample, p.Input(McDst::Vector(8)));
    McImageInst& sample = *result.Def()->TryAs<McImageInst>();
    sample.channelMask = c.channels;
    sample.tfe = c.status;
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
    EXPECT_EQ(sample.GetDst()->size, 4u * (std::popcount(c.keptChannels) + (c.status ? 1 : 0)));
    for (size_t i = 0; i < readers.size(); ++i) {
        EXPECT_EQ(readers[i]->GetSrcByteOffset(0), c.readerOffsets[i]) << "reader of dword " << c.readDwords[i];
    }
    EXPECT_EQ(context.changed, c.keptChannels != c.channels);
}

INSTANTIATE_TEST_SUITE_P(Narrowing, ImageResults, testing::ValuesIn(kCases), [](auto info) { return info.param.name; });

}  // namespace
}  // namespace yub::sc
