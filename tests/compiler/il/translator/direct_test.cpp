#include <random>

#include "compiler/il/udiv_expansion.h"
#include "tests/compiler/il/translator/ir_machine.h"
#include "tests/compiler/il/translator/translation.h"

namespace yub::test {
namespace {

using namespace sc;
using enum IlSelect;
using Vector = IrMachine::Vector;

const IlSrcOperand kR0 = IlSrcOperand::Temp(0);
const IlDstOperand kToR0 = IlDstOperand::Temp(0);

Vector Floats(float x, float y, float z, float w) {
    return std::bit_cast<Vector>(std::array{x, y, z, w});
}

IlInstruction AllowRefactoring() {
    return IlInstruction(IlOp::DclGlobalFlags).Set(il::dcl_global_flags::kRefactoringAllowed, true);
}

TEST(DirectTranslation, TheIlSuppliesEverySourceOfTheIrOpcode) {
    for (unsigned number = 0; number < kIlOpCount; ++number) {
        const auto op = static_cast<IlOp>(number);
        const IlOpcodeRow& row = IlOpcodeTable::Machine()[op];
        if (row.translation != IlClass::Direct && row.translation != IlClass::PerChannel) {
            continue;
        }
        SCOPED_TRACE(IlOpName(op));
        IlInstruction instruction(op, kToR0);
        for (unsigned i = 0; i < GetIlOpShape(op).srcCount; ++i) {
            instruction.AddSource(kR0);
        }
        const Translation translation({instruction});
        ASSERT_EQ(translation.status, ScStatus::Ok);
        const ScInst* inst = translation.Find(row.irOp).at(0);
        EXPECT_EQ(inst->NumSrcs(), GetIlOpShape(op).srcCount);
        EXPECT_TRUE(inst->HasDst());
    }
}

TEST(DirectTranslation, AResultNeverOverwritesASourceThatIsStillNeeded) {
    const IlSrcOperand reversed = kR0.Swizzled(W, Z, Y, X);
    const std::pair<IlInstruction, Vector> cases[] = {
        {IlInstruction(IlOp::RcpF32, kToR0, {reversed}), Floats(0.125, 0.25, 0.5, 1)},
        {IlInstruction(IlOp::RcpF32, kToR0.Masked(0b0010), {reversed}), Floats(1, 0.25, 4, 8)},
        {IlInstruction(IlOp::Dot4F32, kToR0.Masked(0b1011), {kR0, kR0}), Floats(85, 85, 4, 85)},
        {IlInstruction(IlOp::AddF32, kToR0, {kR0, reversed}).Precise(0b0011), Floats(9, 6, 6, 9)},
    };
    for (const auto& [instruction, expected] : cases) {
        SCOPED_TRACE(IlOpName(instruction.Op()));
        const Translation translation({AllowRefactoring(), instruction});
        ASSERT_EQ(translation.status, ScStatus::Ok);
        IrMachine machine(translation.Cfg());
        machine.SetTemp(0, Floats(1, 2, 4, 8));
        machine.Run();
        EXPECT_EQ((Vector{machine.Temp(0, 0), machine.Temp(0, 1), machine.Temp(0, 2), machine.Temp(0, 3)}), expected);
    }
}

TEST(DirectTranslation, EveryChannelTakesTheDestinationModifiers) {
    using enum IlWriteMode;
    const auto modes = [](IlWriteMode x, IlWriteMode y, IlWriteMode z, IlWriteMode w) {
        return kToR0.WithModifier(il::dst_modifier::WriteModes(x, y, z, w));
    };
    const std::pair<IlInstruction, Vector> cases[] = {
        {IlInstruction(IlOp::RcpF32, modes(Keep, One, Keep, Keep), {kR0}), Floats(1, 1, 4, 8)},
        {IlInstruction(IlOp::RcpF32, modes(Keep, Keep, Zero, Keep), {kR0}), Floats(1, 2, 0, 8)},
        {IlInstruction(IlOp::RcpF32, modes(Write, Zero, Keep, One), {kR0}), Floats(1, 0, 4, 1)},
        {IlInstruction(IlOp::AddF32, modes(Zero, Write, Keep, Keep), {kR0, kR0}), Floats(0, 4, 4, 8)},
        {IlInstruction(IlOp::RcpF32,
                       kToR0.Masked(0b1011).WithModifier(
                           il::dst_modifier::kScale.With(kToR0.Masked(0b1011).Modifier(), IlOutputScale::Times4)),
                       {kR0}),
         Floats(4, 2, 4, 0.5)},
        {IlInstruction(IlOp::SqrtF32, kToR0.Masked(0b0111).Saturated(), {kR0}), Floats(1, 1, 1, 8)},
    };
    for (const auto& [instruction, expected] : cases) {
        SCOPED_TRACE(IlOpName(instruction.Op()));
        const Translation translation({instruction});
        ASSERT_EQ(translation.status, ScStatus::Ok);
        IrMachine machine(translation.Cfg());
        machine.SetTemp(0, Floats(1, 2, 4, 8));
        machine.Run();
        EXPECT_EQ((Vector{machine.Temp(0, 0), machine.Temp(0, 1), machine.Temp(0, 2), machine.Temp(0, 3)}), expected);
    }
}

TEST(DirectTranslation, ExactlyTheChannelsAskedForArePrecise) {
    for (auto [il, ir] : {std::pair(IlOp::FractF32, IrOp::FractF32), std::pair(IlOp::SqrtF32, IrOp::SqrtF32)}) {
        for (uint32_t asked : {0b0001, 0b0101, 0b1000, 0b1111}) {
            const Translation translation(
                {AllowRefactoring(), IlInstruction(il, kToR0.Masked(0b0111), {kR0}).Precise(asked)});
            std::array<ChannelFlags, 2> byPrecision;
            for (const ScInst* inst : translation.Find(ir)) {
                byPrecision[inst->HasFlag(InstFlag::Precise)] |= inst->writeMask.Written();
            }
            EXPECT_EQ(byPrecision[true].Bits(), asked & 0b0111);
            EXPECT_EQ(byPrecision[false].Bits(), ~asked & 0b0111);
        }
    }
}

TEST(DirectTranslation, BothHalvesOfADoubleComeFromOneInstruction) {
    const Translation translation({IlInstruction(IlOp::CvtI32ToF64, kToR0.Masked(0b1100), {kR0})});
    const auto conversions = translation.Find(IrOp::CvtI32ToF64);
    ASSERT_EQ(conversions.size(), 1u);
    EXPECT_EQ(conversions[0]->writeMask, WriteMask("zw"));
}

TEST(DirectTranslation, ATimerReadStandsAloneInItsBlock) {
    const Translation translation({IlInstruction(IlOp::Mov, kToR0.Masked(0b11), {IlSrcOperand(IlRegType::Timer)})});
    const ScInst* read = translation.Find(IrOp::ReadTimer).at(0);
    EXPECT_EQ(read->prev, read->block->headMarker);
    EXPECT_EQ(read->next, read->block->tailMarker);
    EXPECT_EQ(translation.Find(IrOp::Mov).at(0)->SrcValue(1), read->GetDst());
}

TEST(DirectTranslation, ALiteralMoveReachesAnIndexableTemporary) {
    const IlIndex element = IlIndex::Immediate(1);
    const Translation translation({
        IlDclIndexedTemp(0, 2),
        IlInstruction(IlOp::MovLiteral, IlDstOperand(IlRegType::IndexedTemp, 0, element))
            .AddTrailingWords({5, 6, 7, 8}),
        IlInstruction(IlOp::Mov, kToR0, {IlSrcOperand(IlRegType::IndexedTemp, 0, element)}),
    });
    IrMachine machine(translation.Cfg());
    machine.Run();
    EXPECT_EQ(machine.Temp(0, kChannelZ), 7u);
}

TEST(DivisionExpansion, AgreesWithTheHostAndGivesAllOnesForZero) {
    const Translation translation({});
    ScCfg& cfg = translation.Cfg();
    const auto temp = [&](int32_t number) { return cfg.valueTable->GetOrCreate(OperandKind::Temp, number); };
    IlEmitUDivRuntime(cfg, temp(2), "z", temp(0), "xxxx", temp(0), "yyyy", true, cfg.entryBlock);
    IlEmitUDivRuntime(cfg, temp(2), "w", temp(0), "xxxx", temp(0), "yyyy", false, cfg.entryBlock);

    std::vector<uint32_t> values = {0, 1, 2, 3, 6, 0xFFFF, 0x1000001, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
    for (std::mt19937 random; values.size() < 24;) {
        values.push_back(static_cast<uint32_t>(random()) >> values.size());
    }
    for (uint32_t n : values) {
        for (uint32_t d : values) {
            IrMachine machine(cfg);
            machine.SetTemp(0, {n, d});
            machine.Run();
            ASSERT_EQ(machine.Temp(2, kChannelZ), d ? n / d : ~0u) << n << " / " << d;
            ASSERT_EQ(machine.Temp(2, kChannelW), d ? n % d : ~0u) << n << " % " << d;
        }
    }
}

}  // namespace
}  // namespace yub::test
