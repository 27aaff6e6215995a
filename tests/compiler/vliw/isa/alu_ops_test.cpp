#include <gtest/gtest.h>

#include <set>
#include <string>

#include "compiler/vliw/isa/alu_ops.h"
#include "compiler/vliw/isa/bank_swizzle.h"
#include "compiler/vliw/isa/fetch_ops.h"

namespace yub::vliw {
namespace {

using enum VliwAluForm;

TEST(VliwAluOpsTest, EveryOpcodeHasOneRowAndAMnemonicOfItsOwn) {
    std::set<std::string> mnemonics;
    for (VliwAluForm form : {TwoSource, ThreeSource}) {
        for (const VliwAluOpRow& row : VliwAluRows(form)) {
            EXPECT_TRUE(mnemonics.insert(row.mnemonic).second) << row.mnemonic;
            EXPECT_EQ(FindVliwAluRow(form, row.Number())->op, row.op) << row.mnemonic;
            EXPECT_LE(row.srcCount, form == TwoSource ? 2 : 3) << row.mnemonic;
            // The emitter's rule and the checker's rule agree: words forced into the scalar slot belong there.
            EXPECT_EQ(row.wordsInScalarSlot, row.scalarSlotOnly) << row.mnemonic;
            EXPECT_FALSE(row.scalarSlotOnly && row.slots != VliwSlots::Any) << row.mnemonic;
        }
    }
    // A reader tells the forms apart by word 1 bits 15-17, which the three-source opcodes never leave zero.
    EXPECT_FALSE(FindVliwAluRow(ThreeSource, 0) || FindVliwAluRow(ThreeSource, 3));
    // The first lineage's two-source field ends below kTwoSourceOpcodeLimit; the rows past it are the second's alone.
    for (const VliwAluOpRow& row : VliwAluRows(TwoSource)) {
        EXPECT_TRUE(row.Number() < kTwoSourceOpcodeLimit || row.secondGenerationOnly) << row.mnemonic;
    }
    EXPECT_FALSE(FindVliwAluRow(TwoSource, kSecondGenerationTwoSourceOpcodeLimit));
}

TEST(VliwAluOpsTest, TheRowsThatOtherTablesNameHaveTheirNumbers) {
    // The move and the integer add of the opcode table's rows, and the opcode of the no-operation words.
    EXPECT_EQ(VliwAluRowOf(TwoSource, VliwAluOp::Mov).Number(), 0x19u);
    EXPECT_EQ(VliwAluRowOf(TwoSource, VliwAluOp::AddInt).Number(), 0x34u);
    EXPECT_EQ(VliwAluRowOf(TwoSource, VliwAluOp::Nop).Number(), 26u);
    EXPECT_EQ(VliwAluRowOf(TwoSource, VliwAluOp::Nop).computes, VliwAluFunction::Nothing);
}

TEST(VliwAluOpsTest, OutputModifierFormsFollowTheirOpcode) {
    uint32_t modifier = 9;
    const auto halved = FindVliwAluRow(ThreeSource, static_cast<uint32_t>(VliwAluOp::MulAdd) + 3, &modifier);
    ASSERT_TRUE(halved);
    EXPECT_EQ(halved->op, VliwAluOp::MulAdd);
    EXPECT_EQ(modifier, 3u);
    const auto select = FindVliwAluRow(ThreeSource, static_cast<uint32_t>(VliwAluOp::CndE), &modifier);
    ASSERT_TRUE(select);
    EXPECT_EQ(modifier, 0u);
}

TEST(VliwAluOpsTest, TheWorkaroundRemapKeepsWhatIsComputed) {
    const struct {
        uint32_t flags, opcode, expected;
    } cases[] = {
        {0x20, 102, 100}, {0x30, 102, 100}, {0x10, 102, 101}, {0x00, 102, 102}, {0x80, 105, 103},
        {0x40, 105, 104}, {0x01, 3, 3},     {0x01, 2, 1},     {0x02, 21, 17},   {0x02, 24, 24},
        {0x04, 81, 80},   {0x08, 99, 98},   {0x100, 2, 2},  // Only the low byte of the word counts.
    };
    for (const auto& c : cases) {
        const uint32_t remapped = RemapVliwAluOpcode(c.flags, c.opcode);
        EXPECT_EQ(remapped, c.expected) << c.flags << " " << c.opcode;
        EXPECT_EQ(FindVliwAluRow(TwoSource, remapped)->computes, FindVliwAluRow(TwoSource, c.opcode)->computes);
    }
}

TEST(VliwAluOpsTest, BankSwizzlesReadEachOperandInADifferentCycle) {
    std::set<OperandCycles> distinct;
    for (const OperandCycles& cycles : kVectorBankSwizzles) {
        EXPECT_EQ(std::set<uint8_t>(cycles.begin(), cycles.end()).size(), 3u);
        distinct.insert(cycles);
    }
    EXPECT_EQ(distinct.size(), kVectorSwizzleCount);
    EXPECT_EQ(kScalarBankSwizzles[1], (OperandCycles{1, 2, 2}));
}

TEST(VliwFetchOpsTest, OpcodesAreDenseAndKnown) {
    EXPECT_EQ(FindVliwFetchRow(VliwFetchKind::Texture, 8)->op, VliwFetchOp::Sample);
    EXPECT_EQ(FindVliwFetchRow(VliwFetchKind::Texture, 14)->op, VliwFetchOp::SetSlice);
    EXPECT_FALSE(FindVliwFetchRow(VliwFetchKind::Texture, 14)->compares);
    EXPECT_TRUE(FindVliwFetchRow(VliwFetchKind::Texture, 23)->compares);
    EXPECT_FALSE(FindVliwFetchRow(VliwFetchKind::Vertex, 2));
    EXPECT_FALSE(FindVliwFetchRow(VliwFetchKind::Texture, 31));
}

}  // namespace
}  // namespace yub::vliw
