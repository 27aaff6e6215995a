#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "compiler/ir/opcodes/op_row.h"
#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/mc/isa/mc_op_table.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

std::vector<const OpRow*> AllRows() {
    std::vector<const OpRow*> rows;
    for (uint32_t n = 0; n < kIrOpCount; ++n) {
        if (const OpRow* row = FindOpRow(static_cast<IrOp>(n))) {
            rows.push_back(row);
        }
    }
    return rows;
}

int CountWith(const TargetOpcodeTable& table, OpProperty property) {
    return std::ranges::count_if(AllRows(), [&](const OpRow* row) { return table.TestMask(row->op, property); });
}

TEST(OpTable, HasARowForEveryOpcodeThatInstructionsCarry) {
    EXPECT_EQ(AllRows().size(), 889u);
    for (IrOp op : {IrOp::None, IrOp::LoopEnd, IrOp::IndexLoadCapability, static_cast<IrOp>(kIrOpCount)}) {
        EXPECT_EQ(FindOpRow(op), nullptr);
    }
    EXPECT_STREQ(NameOf(IrOp::Phi), "Phi");
}

TEST(OpTable, FlagsHaveTheirKnownPopulations) {
    const std::pair<OpFlag, int> populations[] = {
        {OpFlag::TextureUnit, 123}, {OpFlag::Fetch, 238},    {OpFlag::Alu, 569},           {OpFlag::UavWrite, 21},
        {OpFlag::Lds, 101},         {OpFlag::LdsWrite, 46},  {OpFlag::LdsReturn, 45},      {OpFlag::Gds, 98},
        {OpFlag::GdsWrite, 46},     {OpFlag::GdsReturn, 42}, {OpFlag::FetchClause, 235},   {OpFlag::Float32, 99},
        {OpFlag::Float64, 35},      {OpFlag::NeedsQuad, 32}, {OpFlag::ReadsResource, 106}, {OpFlag::FloatResult, 149},
    };
    for (const auto& [flag, count] : populations) {
        const auto hasFlag = [flag](const OpRow* row) { return row->flags.Has(flag); };
        EXPECT_EQ(std::ranges::count_if(AllRows(), hasFlag), count) << static_cast<int>(flag);
    }
}

TEST(TargetOpcodeTable, PropertiesHaveTheirKnownPopulations) {
    const struct {
        OpProperty property;
        int machine;
        int vliw;
    } populations[] = {
        {OpProperty::VectorAlu, 498, 223},     {OpProperty::OneChannel, 36, 34},
        {OpProperty::CrossChannel, 446, 193},  {OpProperty::ScalarResult, 48, 40},
        {OpProperty::Float64, 51, 26},         {OpProperty::Integer, 175, 62},
        {OpProperty::FloatToNonFloat, 16, 10}, {OpProperty::DenormalSensitive, 125, 0},
        {OpProperty::DataShare, 183, 0},
    };
    for (const auto& [property, machine, vliw] : populations) {
        SCOPED_TRACE(static_cast<uint32_t>(property));
        EXPECT_EQ(CountWith(TargetOpcodeTable::Machine(), property), machine);
        EXPECT_EQ(CountWith(TargetOpcodeTable::VliwGen5(), property), vliw);
    }
}

TEST(TargetOpcodeTable, OnlyTheFirstVliwLineageShiftsOneChannelAtATime) {
    EXPECT_EQ(TargetOpcodeTable::Vliw()[IrOp::Shl].props.Bits(), 0x411cu);
    EXPECT_EQ(TargetOpcodeTable::VliwGen5()[IrOp::Shl].props.Bits(), 0x401au);
    EXPECT_FALSE(TargetOpcodeTable::Machine().IsOneChannel(IrOp::Shl));
    EXPECT_TRUE(TargetOpcodeTable::Machine()[static_cast<IrOp>(kIrOpCount)].props.Empty());
}

TEST(TargetOpcodeTable, NumbersWithoutADescriptorKeepTheirRows) {
    for (auto n = ToUnderlying(IrOp::IndexLoadCapability); n < ToUnderlying(IrOp::SetBufferIndex); ++n) {
        const auto op = static_cast<IrOp>(n);
        SCOPED_TRACE(n);
        EXPECT_EQ(FindOpRow(op), nullptr);
        EXPECT_EQ(TargetOpcodeTable::Machine()[op].props.Bits(), 0x4002u);
        EXPECT_EQ(TargetOpcodeTable::VliwGen5()[op].props.Bits(), 0x80u);
        EXPECT_EQ(TargetOpcodeTable::Vliw()[op].props.Bits(), 0x80u);
    }
}

// The two tables were made apart, so a wrong pairing tends to show as a difference in arity or type.
TEST(TargetOpcodeTable, AluOpcodesAgreeWithTheirMachineInstructions) {
    for (const OpRow* row : AllRows()) {
        const TargetOpcode& target = row->machine;
        const bool plainAlu = row->flags.Has(OpFlag::Alu) && *Mnemonic(target.mcOpcode.value_or(McOp::Phi)) == 'v';
        const bool paired = target.mcOpcode == target.mcOpcodeAlt;
        const bool takesOtherSources = IsOneOf(row->op, IrOp::CountBits, IrOp::CountBits64, IrOp::CountLowerLanes,
                                               IrOp::InterpolateConstant, IrOp::SinF16Paired, IrOp::CosF16Paired);
        if (!plainAlu || paired || takesOtherSources) {
            continue;
        }
        SCOPED_TRACE(row->name);
        const McOpInfo& machine = OpInfo(*target.mcOpcode);
        EXPECT_NE(machine.SrcWidth(row->numSrcs - 1), 0u);
        EXPECT_EQ(machine.SrcWidth(row->numSrcs), 0u);
        if (target.props.Has(OpProperty::Integer)) {
            EXPECT_NE(machine.srcType, McDataType::Float);
        }
        if (target.props.HasAny({OpProperty::DenormalSensitive, OpProperty::FloatToNonFloat}) &&
            !IsOneOf(row->op, IrOp::MovF64, IrOp::CvtI32ToF64, IrOp::CvtU32ToF64)) {
            EXPECT_EQ(machine.srcType, McDataType::Float);
        }
    }
}

}  // namespace
}  // namespace yub::sc

namespace yub::sc {
namespace {

// The base of each sampling variant, as numbers: the third variant of each image row and the pairs outside the rows.
TEST(SampleBaseOpcode, GivesTheBaseOfEachVariantAndZeroOtherwise) {
    const std::map<uint32_t, uint32_t> expected = {
        {327, 282}, {337, 288}, {357, 356}, {326, 121}, {336, 287}, {325, 108}, {335, 286}, {344, 320}, {345, 322},
        {346, 323}, {347, 324}, {328, 279}, {329, 279}, {338, 289}, {277, 276}, {330, 278}, {339, 290}, {331, 281},
        {340, 291}, {332, 283}, {341, 292}, {333, 284}, {342, 293}, {334, 285}, {343, 294}, {468, 467}, {759, 753},
        {760, 754}, {761, 755}, {762, 756}, {763, 757}, {764, 758}, {563, 562}, {565, 564}, {567, 566}, {570, 568},
        {571, 569}, {573, 572}, {575, 574}, {577, 576}, {579, 578}, {581, 580}, {583, 582}, {585, 584}, {296, 295},
        {298, 297}, {300, 299}, {306, 305}, {355, 354}, {353, 352},
    };
    for (uint32_t n = 13; n < kIrOpCount; ++n) {
        const auto found = expected.find(n);
        EXPECT_EQ(ToUnderlying(SampleBaseOpcode(static_cast<IrOp>(n))), found == expected.end() ? 0u : found->second)
            << n;
    }
}

}  // namespace
}  // namespace yub::sc
