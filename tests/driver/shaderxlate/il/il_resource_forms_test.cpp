#include <gtest/gtest.h>

#include <vector>

#include "compiler/include/il/instruction_token.h"
#include "driver/shaderxlate/il/il_resource_instruction.h"

namespace yub {
namespace {

using namespace sc;
using Words = std::vector<uint32_t>;

Words Emit(const IlInstruction& instruction) {
    IlTokenVector out;
    instruction.EmitTokens(out);
    EXPECT_FALSE(out.Failed());
    return {out.Words().begin(), out.Words().end()};
}

const IlDstOperand kDst = IlDstOperand::Temp(1);
const IlSrcOperand kAddress = IlSrcOperand::Temp(2);
const IlSrcOperand kIndex = IlSrcOperand::Temp(3);

// The words between the instruction token and the destination: the destination token is the first word whose
// register is r1, which no extra word of these cases can be.
Words ExtraWords(const Words& words) {
    const Words destination = Emit(IlInstruction(IlOp::Mov, kDst, {kAddress}));
    EXPECT_GE(words.size(), 1u);
    Words extra;
    for (size_t i = 1; i < words.size() && words[i] != destination[1]; ++i) {
        extra.push_back(words[i]);
    }
    return extra;
}

TEST(IlResourceForms, ClassCodeOfEachOpcode) {
    const struct {
        IlOp op;
        uint32_t code;
    } cases[] = {
        {IlOp::Load, 1},         {IlOp::LoadSampleMap, 1},   {IlOp::QueryLod, 2},
        {IlOp::GatherOffset, 6}, {IlOp::GatherCmpOffset, 6}, {IlOp::Gather, 7},
        {IlOp::GatherCmp, 7},    {IlOp::Sample, 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IlResourceInstruction::ClassCodeFor(c.op), c.code) << ToUnderlying(c.op);
    }
}

TEST(IlResourceForms, ExtraWordsFollowTheTokenInTheirOrder) {
    const IlSrcOperand address[] = {kAddress};
    // No flag bits: the operands follow the token at once.
    EXPECT_EQ(ExtraWords(Emit(IlResourceInstruction(IlOp::Sample, 2, 3, kDst, address))), Words{});

    // Flags word, dimension word, offsets word.
    IlResourceInstruction all(IlOp::Sample, 2, 3, kDst, address);
    all.AddFlags(il::sample::flags::kWantsStatus(true))
        .SetTexelOffsets(-1, 2, 0)
        .Indexed(IlDimension::Texture2D, kIndex, kIndex);
    const Words words = Emit(all);
    EXPECT_TRUE(il::inst::kHasFlagsWord.Get(words[0]));
    EXPECT_TRUE(il::sample::kIndexed.Get(words[0]));
    EXPECT_TRUE(il::sample::kHasOffsets.Get(words[0]));
    EXPECT_EQ(ExtraWords(words),
              (Words{il::sample::flags::kWantsStatus.kMask, ToUnderlying(IlDimension::Texture2D), 0xFEu | 2u << 9}));
}

TEST(IlResourceForms, TexelOffsets) {
    const struct {
        IlOp op;
        int32_t u, v, w;
        uint32_t word;  // 0: no offsets word and bit 29 clear
    } cases[] = {
        {IlOp::Sample, -1, 0, 0, 0xFE},
        {IlOp::Sample, 0, 0, 0, 0},
        {IlOp::Load, 7, -8, 3, 7u << 1 | 0x78u << 9 | 3u << 17},
        {IlOp::Gather, 0, 0, -64, 0x40u << 17},
        // No immediate offsets on these, whatever is asked.
        {IlOp::QueryLod, -1, 1, 1, 0},
        {IlOp::GatherOffset, 1, 1, 1, 0},
    };
    for (const auto& c : cases) {
        const std::vector<IlSrcOperand> sources(GetIlOpShape(c.op).srcCount, kAddress);
        IlResourceInstruction instruction(c.op, 0, 0, kDst, sources);
        instruction.SetTexelOffsets(c.u, c.v, c.w);
        const Words words = Emit(instruction);
        EXPECT_EQ(il::sample::kHasOffsets.Get(words[0]), c.word != 0) << ToUnderlying(c.op);
        EXPECT_EQ(ExtraWords(words), c.word != 0 ? Words{c.word} : Words{}) << ToUnderlying(c.op);
    }
}

// The token keeps the low bits of the ids. A sampler the token cannot name is given in full in a word after the
// others, so that s16 and above do not alias s0 to s15.
TEST(IlResourceForms, IdsTooWideForTheToken) {
    const IlSrcOperand address[] = {kAddress};
    const Words words = Emit(IlResourceInstruction(IlOp::Sample, 0x1FF, 17, kDst, address));
    EXPECT_EQ(il::sample::kResource.Get(words[0]), 0xFFu);
    EXPECT_EQ(il::sample::kSampler.Get(words[0]), 1u);
    EXPECT_EQ(ExtraWords(words), (Words{il::sample::flags::kHasSamplerWord.kMask, 17}));

    const Words narrow = Emit(IlResourceInstruction(IlOp::Sample, 5, 15, kDst, address));
    EXPECT_EQ(il::sample::kSampler.Get(narrow[0]), 15u);
    EXPECT_EQ(ExtraWords(narrow), Words{});
}

TEST(IlResourceForms, IndexedSampleQueryGivesFlagsThenDimension) {
    IlQueryInstruction query(IlOp::SampleInfo, 4, kDst);
    query.AddFlags(il::sample::flags::kIsUav(true)).Indexed(IlDimension::Texture2DMs, kIndex, kIndex);
    const Words words = Emit(query);
    EXPECT_TRUE(il::query::kSampleQueryIndexed.Get(words[0]));
    EXPECT_EQ(ExtraWords(words), (Words{il::sample::flags::kIsUav.kMask, ToUnderlying(IlDimension::Texture2DMs)}));
}

}  // namespace
}  // namespace yub
