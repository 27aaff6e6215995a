#include <functional>
#include <map>
#include <set>
#include <tuple>

#include "compiler/ir/opcodes/op_row.h"
#include "compiler/lower/hwstage/descriptors/ir_bindings.h"
#include "compiler/lower/hwstage/inputs/declarations.h"
#include "compiler/lower/hwstage/inputs/interpolation.h"
#include "compiler/lower/hwstage/operands/buffer_formats.h"
#include "compiler/lower/hwstage/operands/destinations.h"
#include "compiler/lower/hwstage/operands/merges.h"
#include "compiler/lower/hwstage/operands/sources.h"
#include "compiler/lower/hwstage/system_inputs.h"
#include "compiler/mc/debug/print_mc.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcanalysis/func_signature.h"
#include "tests/compiler/lower/lowering_fixture.h"

namespace yub::sc {
namespace {

// Lowers the instructions of its blocks, but not their branches.
class Shader : public HandMadeShader {
public:
    explicit Shader(ShaderStage stage = ShaderStage::Vertex, HwStage hwStage = HwStage::Vertex,
                    uint32_t generation = 15, uint32_t level = 0)
        : HandMadeShader(stage, generation, level) {
        hwInfo.stage = hwStage;
        hwInfo.userData = entries_;
    }

    // Four channels that nothing is known about.
    ScInst* Opaque() { return Emit(IrOp::Mov, {Emit(IrOp::Undefined)}); }

    ScInst* Op(IrOp opcode, WriteMask mask, std::initializer_list<ScInst*> srcs) {
        ScInst* inst = Emit(opcode, srcs);
        inst->writeMask = mask;
        return inst;
    }

    ScInst* Declare(IrOp opcode, OperandKind kind, int32_t number, WriteMask mask = kWriteAll) {
        ScInst* inst = Op(opcode, mask, {});
        inst->SetOperandNumKind(0, number, kind);
        return inst;
    }

    ScInst* Output(OperandKind kind, int32_t number, Semantic semantic, Swizzle swizzle, IrOp opcode = IrOp::Export) {
        ScInst* output = Op(opcode, WriteMask(SwizzleUsedComponents(swizzle)), {Opaque()});
        output->SetOperandNumKind(0, number, kind);
        output->SetSrcSwizzle(1, swizzle);
        output->EditPayload().io.declaredKind = kind;
        output->EditPayload().io.declaredNumber = number;
        for (int c : kAllChannels) {
            output->SetChannelTag(c, semantic, number);
        }
        return output;
    }

    ScStatus Lower() {
        const ScStatus status = SetUp();
        return status != ScStatus::Ok ? status : compiler.RunGuarded([&] {
            EmitEntryInputs(*lowering);
            for (ScBlock* block : cfg.Blocks()) {
                lowering->currentBlock = lowering->BlockOf(*block);
                lowering->EmitInsts(*block);
            }
            lowering->FinishFunction();
        });
    }

    void LowerAndVerify() {
        ASSERT_EQ(Lower(), ScStatus::Ok);
        EXPECT_EQ(VerifyMc(Func()), "");
    }

    // The compiler places the bindings, in registers and in a table of the client's.
    void PlaceBindings() {
        hwInfo.userDataFlags = {UserDataFlag::DescriptorsInRegisters, UserDataFlag::TableAddressesInRegisters,
                                UserDataFlag::DescriptorsInMemory, UserDataFlag::TableAddressesInMemory};
        hwInfo.userData = placed_;
        hwInfo.tableEntries = placed_;
        hwInfo.userDataRegisterCount = 16;
        hwInfo.memoryTableBytes = 4096;
    }

    McInst& Result(const ScInst* inst, int channel = kChannelX) const {
        return *lowering->values.GetLoweredDst(*inst, channel).operand->def;
    }
    std::vector<McInst*> All(McOp opcode) const { return InstsOf(Func().EntryBlock(), opcode); }

    // As LowerAndVerify, with the components that each block interpolates noted first, as the code generator does.
    void LowerInterpolatedBlocksAndVerify() {
        ASSERT_EQ(SetUp(), ScStatus::Ok);
        ASSERT_EQ(compiler.RunGuarded([&] {
            EmitEntryInputs(*lowering);
            for (ScBlock* block : cfg.Blocks()) {
                lowering->currentBlock = lowering->BlockOf(*block);
                CollectReadComponents(*lowering, *block);
                lowering->EmitInsts(*block);
            }
            lowering->FinishFunction();
        }),
                  ScStatus::Ok);
        EXPECT_EQ(VerifyMc(Func()), "");
    }

private:
    std::array<UserDataEntry, 3> entries_{Entry(UserDataKind::InternalTable, 0, 0, 2),
                                          Entry(UserDataKind::StreamOutTable, 0, 2, 2),
                                          Entry(UserDataKind::LdsRingBase, 0, 4, 1)};
    std::array<UserDataEntry, 64> placed_{};
};

// What one lane computes. Knows the integer instructions that masks and selects are made of.
uint32_t Evaluate(const McValue& value) {
    if (value.IsImmediate()) {
        return static_cast<uint32_t>(value.bits);
    }
    const McInst& inst = *value.Def();
    const auto src = [&](uint32_t i) { return Evaluate(inst.Src(i)); };
    switch (inst.Opcode()) {
    case McOp::VMovB32: return src(0);
    case McOp::VCndmaskB32: return src(src(0) ? 2 : 1);
    case McOp::VAndB32:
    case McOp::SAndB64: return src(0) & src(1);
    case McOp::VAddCoU32: return IsCarryMask(value) ? src(0) + src(1) < src(0) : src(0) + src(1);
    case McOp::VCmpI32: {
        const auto a = static_cast<int32_t>(src(0)), b = static_cast<int32_t>(src(1));
        return std::map<McCond, bool>{
            {McCond::Equal, a == b}, {McCond::NotEqual, a != b}, {McCond::Less, a < b}, {McCond::LessEqual, a <= b}}
            .at(inst.ConditionCode());
    }
    default: ADD_FAILURE() << Mnemonic(inst.Opcode()); return 0;
    }
}

TEST(InstructionLowering, ABindingIsFoundThroughEveryMoveOnTheWay) {
    HandMadeShader s(ShaderStage::Compute);
    ScInst* range = s.Literal(7);
    ScInst* reader = s.Emit(IrOp::Mov, {range});
    for (int moves = 0; moves < 4; ++moves) {
        EXPECT_EQ(BindingRangeOf(*reader, 1), 7u) << moves << " moves";
        reader = s.Emit(IrOp::Mov, {reader});
    }
    EXPECT_EQ(BindingRangeOf(*s.Emit(IrOp::Mov, {s.Emit(IrOp::And, {range, range})}), 1), std::nullopt);
}

TEST(InstructionLowering, SelectsTestNumbersHoweverTheyAreHeld) {
    for (IrOp opcode : {IrOp::SelectEqI32, IrOp::SelectGtI32, IrOp::SelectGeI32}) {
        Shader s;
        const auto inRegister = [&](int32_t number) { return s.Emit(IrOp::Mov, {s.Literal(number)}); };
        const auto equal = [&](int32_t number) { return s.Emit(IrOp::CmpEqI32, {inRegister(number), s.Literal(0)}); };
        const auto carry = [&](int32_t number) { return s.Emit(IrOp::AddCarry, {inRegister(number), s.Literal(-1)}); };
        const std::pair<ScInst*, int32_t> tested[] = {
            {s.Literal(-5), -5},  {s.Literal(0), 0},  {s.Literal(5), 5},
            {inRegister(-5), -5}, {inRegister(0), 0}, {inRegister(5), 5},
            {equal(0), -1},       {equal(1), 0},      {s.Emit(IrOp::And, {equal(0), equal(0)}), -1},
            {carry(1), 1},        {carry(0), 0},      {s.Emit(IrOp::And, {carry(1), equal(0)}), 1},
        };
        std::vector<std::pair<ScInst*, uint32_t>> expected;
        for (const auto& [value, number] : tested) {
            const bool holds = opcode == IrOp::SelectEqI32 ? number == 0 : number >= (opcode == IrOp::SelectGtI32);
            expected.emplace_back(s.Emit(opcode, {value, s.Literal(10), s.Literal(20)}), holds ? 10 : 20);
            expected.emplace_back(s.Emit(IrOp::Mov, {value}), number);
        }
        s.LowerAndVerify();
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(Evaluate(&s.Result(expected[i].first)), expected[i].second) << NameOf(opcode) << " " << i;
        }
    }
}

// Logic on compare results works on their lane masks, unless one source is a number; 16-bit operations on the two
// halves of one register are one packed instruction, and on halves of two registers one instruction each.
TEST(InstructionLowering, MaskLogicAndPackedHalvesHaveTheirOwnForms) {
    Shader s(ShaderStage::Vertex, HwStage::Vertex, 15, 2);
    ASSERT_TRUE(s.compiler.IsFlagOn(Option::PackedMath));
    ScInst* value = s.Opaque();
    ScInst* compare = s.Emit(IrOp::CmpEqI32, {value, s.Literal(0)});
    ScInst* masks = s.Emit(IrOp::And, {compare, compare});
    ScInst* withNumber = s.Emit(IrOp::And, {compare, s.Literal(1)});
    ScInst* lowPair = s.Op(IrOp::AddU16, "xy", {value, value});
    ScInst* highPair = s.Op(IrOp::AddU16, "zw", {value, value});
    ScInst* apart = s.Op(IrOp::AddU16, "xz", {value, value});
    for (ScInst* inst : {masks, withNumber, lowPair, highPair, apart}) {
        s.Op(IrOp::Mov, inst->writeMask, {inst});
    }
    s.LowerAndVerify();

    EXPECT_TRUE(s.Result(masks).Is(McOp::SAndB64)) << Mnemonic(s.Result(masks).Opcode());
    EXPECT_TRUE(s.Result(withNumber).Is(McOp::VAndB32)) << Mnemonic(s.Result(withNumber).Opcode());
    for (ScInst* pair : {lowPair, highPair}) {
        const int low = pair->writeMask.Written().First();
        const LoweredChannel first = s.lowering->values.GetLoweredDst(*pair, low);
        const LoweredChannel second = s.lowering->values.GetLoweredDst(*pair, low + 1);
        ASSERT_TRUE(first.operand && first.operand->def->Is(McOp::VPkAddU16)) << low;
        EXPECT_EQ(first.operand, second.operand);
        EXPECT_EQ(first.offset, 0u);
        EXPECT_EQ(second.offset, 2u);
    }
    EXPECT_TRUE(s.Result(apart, kChannelX).Is(McOp::VAddU16));
    EXPECT_TRUE(s.Result(apart, kChannelZ).Is(McOp::VAddU16));
    EXPECT_NE(&s.Result(apart, kChannelX), &s.Result(apart, kChannelZ));
}

// Where the fraction may come out as 1.0 it is kept below 1.0, times the output scale, unless its source is an absolute
// value; where it rounds toward zero it is the source less its floor, outside the pixel stage.
TEST(InstructionLowering, FractionsStayBelowOneWhereTheHardwareMayReachIt) {
    const struct {
        uint32_t generation;
        ShaderStage stage;
        bool absolute;
        McOp bounded;  // Of the instruction that gives the result; VFractF32 where it is the fraction itself.
        bool viaFloor;
    } cases[] = {
        {15, ShaderStage::Vertex, false, McOp::VFractF32, false},
        {13, ShaderStage::Vertex, false, McOp::VMinLegacyF32, false},
        {13, ShaderStage::Vertex, true, McOp::VFractF32, false},
        {14, ShaderStage::Vertex, true, McOp::VMinLegacyF32, true},
        {14, ShaderStage::Pixel, false, McOp::VFractF32, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.generation << " " << ToUnderlying(c.stage) << " " << c.absolute);
        Shader s(c.stage, c.stage == ShaderStage::Pixel ? HwStage::Pixel : HwStage::Vertex, c.generation);
        ScInst* fract = s.Op(IrOp::FractF32, "x", {s.Opaque()});
        fract->outShift = 1;
        if (c.absolute) {
            fract->SetSrcAbs(1);
        }
        s.Op(IrOp::Mov, "x", {fract});
        s.LowerAndVerify();
        const McInst* result = &s.Result(fract);
        McOp bounded = c.bounded;
        if (bounded == McOp::VMinLegacyF32 && !s.compiler.GetHwInfo().IsOpcodeAvailable(bounded)) {
            bounded = McOp::VMinF32;
        }
        if (bounded == McOp::VFractF32) {
            ASSERT_TRUE(result->Is(bounded)) << Mnemonic(result->Opcode());
            EXPECT_EQ(result->AsVectorAlu()->omod, 1);
            continue;
        }
        // A NaN passes the bound by.
        const McInst* unbounded = nullptr;
        if (result->Is(McOp::VCndmaskB32)) {
            EXPECT_TRUE(result->SrcDef(0)->Is(McOp::VCmpClassF32));
            unbounded = result->SrcDef(2);
            result = result->SrcDef(1);
        }
        ASSERT_TRUE(result->Is(bounded)) << Mnemonic(result->Opcode());
        // The largest float below 2.0, as the scale doubles what is below 1.0.
        EXPECT_EQ(result->Src(0), McValue(0x3FFFFFFFu));
        const McInst& bound = *result->SrcDef(1);
        EXPECT_TRUE(!unbounded || unbounded == &bound);
        EXPECT_TRUE(bound.Is(c.viaFloor ? McOp::VSubF32 : McOp::VFractF32)) << Mnemonic(bound.Opcode());
        EXPECT_EQ(bound.AsVectorAlu()->omod, 1);
        if (c.viaFloor) {
            EXPECT_TRUE(bound.SrcDef(1)->Is(McOp::VFloorF32));
            EXPECT_EQ(bound.SrcDef(1)->AsVectorAlu()->omod, 0);
        }
    }
}

TEST(InstructionLowering, EveryArithmeticOpcodeLowersOrFailsTheCompile) {
    for (uint32_t number = 0; number < kIrOpCount; ++number) {
        const OpRow* row = FindOpRow(static_cast<IrOp>(number));
        if (!row || !row->flags.Has(OpFlag::Alu) || row->numSrcs <= 0 || row->opClass != OpClass::Plain ||
            row->category == OpCategory::Special || row->flags.Has(OpFlag::Kill) ||
            row->machine.lowerClass == LowerClass::Message) {
            continue;
        }
        // These choose a constant buffer, which needs the bindings; they are tested with the reads of the buffer.
        if (row->op == IrOp::SetBufferIndex || row->op == IrOp::SelectConstBuffer) {
            continue;
        }
        for (uint32_t generation : {13, 14, 16}) {
            SCOPED_TRACE(std::string(row->name) + " on " + std::to_string(generation));
            Shader s(ShaderStage::Vertex, HwStage::Vertex, generation);
            ScInst* source = s.Opaque();
            ScInst* inst = s.Op(row->op, "zw", {});
            for (int src : inst->OwnSrcIndices()) {
                inst->ReplaceOperandDef(src, source);
            }
            ScInst* reader = s.Op(IrOp::Mov, "zw", {inst});
            const ScStatus status = s.Lower();
            if (status == ScStatus::Ok) {
                EXPECT_EQ(VerifyMc(s.Func()), "");
                EXPECT_FALSE(s.Result(reader, kChannelW).SrcDef(0)->Is(McOp::Undefined));
            } else if (status != ScStatus::NotBuilt) {
                EXPECT_EQ(status, ScStatus::Unsupported);
                EXPECT_FALSE(row->machine.mcOpcode);
            }
        }
    }
}

// A double fraction is bounded by the largest double below 1.0, scaled as its result is, except where it is a NaN,
// and is then made a double again by taking the larger of it and itself.
TEST(InstructionLowering, DoubleFractionsStayBelowOneWhereTheHardwareMayReachIt) {
    const struct {
        uint32_t generation;
        bool absolute;
        bool corrected;
        bool viaFloor;
    } cases[] = {
        {15, false, false, false}, {16, false, false, false}, {13, false, true, false},
        {13, true, false, false},  {14, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.generation << " " << c.absolute);
        Shader s(ShaderStage::Vertex, HwStage::Vertex, c.generation);
        ScInst* fract = s.Op(IrOp::FractF64, "xy", {s.Op(IrOp::MovF64, "xy", {s.Opaque()})});
        fract->outShift = 1;
        if (c.absolute) {
            fract->SetSrcAbs(1);
        }
        s.Op(IrOp::MovF64, "xy", {fract});
        s.LowerAndVerify();
        const McInst* result = &s.Result(fract);
        if (!c.corrected) {
            EXPECT_TRUE(result->Is(McOp::VFractF64)) << Mnemonic(result->Opcode());
            continue;
        }
        ASSERT_TRUE(result->Is(McOp::VMaxF64)) << Mnemonic(result->Opcode());
        EXPECT_EQ(result->Src(0), result->Src(1));
        const McInst& chosen = *result->SrcDef(0);
        ASSERT_TRUE(chosen.Is(McOp::Merge));
        const McInst& low = *chosen.SrcDef(0);
        ASSERT_TRUE(low.Is(McOp::VCndmaskB32));
        ASSERT_TRUE(chosen.SrcDef(1)->Is(McOp::VCndmaskB32));
        EXPECT_TRUE(low.SrcDef(0)->Is(McOp::VCmpClassF64));
        EXPECT_TRUE(low.SrcDef(0)->Src(1).IsImmediate(3));
        const McInst& bounded = *low.SrcDef(1);
        ASSERT_TRUE(bounded.Is(McOp::VMinF64)) << Mnemonic(bounded.Opcode());
        const McInst& unbounded = *low.SrcDef(2);
        EXPECT_EQ(bounded.SrcDef(1), &unbounded);
        EXPECT_TRUE(unbounded.Is(c.viaFloor ? McOp::VAddF64 : McOp::VFractF64)) << Mnemonic(unbounded.Opcode());
        EXPECT_EQ(unbounded.AsVectorAlu()->omod, 1);
        // The high word of the largest double below 2.0, as the scale doubles what is below 1.0.
        const McInst& belowOne = *bounded.SrcDef(0);
        ASSERT_TRUE(belowOne.Is(McOp::Merge));
        EXPECT_TRUE(belowOne.SrcDef(0)->Src(0).IsImmediate(UINT32_MAX));
        EXPECT_TRUE(belowOne.SrcDef(1)->Src(0).IsImmediate(0x3FFFFFFF));
        if (c.viaFloor) {
            EXPECT_TRUE(unbounded.SrcDef(1)->Is(McOp::VFloorF64));
            EXPECT_EQ(unbounded.SrcDef(1)->AsVectorAlu()->omod, 0);
        }
    }
}

TEST(InstructionLowering, WideSourcesAreReadInPlaceOrGathered) {
    Shader s;
    ScInst* pair = s.Op(IrOp::MovF64, "zw", {s.Opaque()});
    ScInst* sum = s.Op(IrOp::AddF64, "xy", {pair, pair});
    sum->SetSrcSwizzle(1, "zw__");
    sum->SetSrcSwizzle(2, "wz__");
    ScInst* one = s.Literal(0);
    one->EditPayload().literal.Set(kChannelY, LiteralComponent::Int(0x3FF00000));
    ScInst* product = s.Op(IrOp::MulF64, "xy", {sum, one});
    product->SetSrcNegate(2);
    s.LowerAndVerify();

    const McValue whole(&s.Result(pair));
    EXPECT_EQ(s.Result(sum).Src(0), whole);
    EXPECT_EQ(s.Result(sum).SrcDef(1)->Src(0), whole.Hi());
    EXPECT_EQ(s.Result(sum).SrcDef(1)->Src(1), whole.Lo());
    EXPECT_EQ(s.Result(product).Src(1), McValue(-1.0));
}

// A literal read as a half is cut to 16 bits and takes its modifiers there: first the absolute value, then the
// negation, so -1.0 comes out as -1.0.
TEST(InstructionLowering, AHalfLiteralTakesItsModifiersInSixteenBits) {
    Shader s(ShaderStage::Vertex, HwStage::Vertex, 15, 0);
    ScInst* sum = s.Op(IrOp::AddF16, "x", {s.Opaque(), s.Literal(0xBC00)});
    sum->SetSrcAbs(2);
    sum->SetSrcNegate(2);
    s.LowerAndVerify();

    const McInst& lowered = s.Result(sum);
    ASSERT_TRUE(lowered.SrcIsImm(1));
    EXPECT_EQ(lowered.Src(1).size, 2u);
    EXPECT_EQ(lowered.Src(1).bits, 0xBC00u);
}

// One machine instruction for each written channel.
TEST(InstructionLowering, PerChannelOperationsMakeAnInstructionForEachChannelTheyWrite) {
    Shader s;
    ScInst* clock = s.Op(IrOp::ReadTimer, "x", {});
    ScInst* first = s.Op(IrOp::ReadFirstLane, "xz", {s.Opaque()});
    ScInst* doubled = s.Opaque();
    ScInst* high = s.Op(IrOp::MovF64, "y", {doubled});
    ScInst* low = s.Op(IrOp::MovF64, "x", {doubled});
    for (ScInst* move : {high, low}) {
        move->SetSrcNegate(1);
        move->SetSrcAbs(1);
    }
    s.Op(IrOp::Mov, "xz", {first});
    s.LowerAndVerify();

    EXPECT_EQ(s.Result(clock).GetDst()->size, 8u);
    const McInst& onX = s.Result(first, kChannelX);
    const McInst& onZ = s.Result(first, kChannelZ);
    EXPECT_NE(&onX, &onZ);
    EXPECT_TRUE(onX.Is(McOp::VReadfirstlaneB32) && onZ.Is(McOp::VReadfirstlaneB32));
    EXPECT_EQ(s.All(McOp::VReadfirstlaneB32).size(), 2u);

    // The sign of a double is in its upper dword: only that one keeps the modifiers.
    const McValue upper = s.Result(high, kChannelY).Src(0);
    const McValue lower = s.Result(low, kChannelX).Src(0);
    EXPECT_TRUE(upper.negate && upper.abs);
    EXPECT_FALSE(lower.negate || lower.abs);
}

// Each term of a half-precision dot product adds to the low half of the one before; the paired form computes two
// products side by side, adds both halves, and its written channels lie in the halves of the last sum.
TEST(InstructionLowering, HalfDotProductsChainTheirTerms) {
    Shader s(ShaderStage::Vertex, HwStage::Vertex, 15, 0);
    ScInst* value = s.Opaque();
    ScInst* single = s.Op(IrOp::Dot4F16, "x", {value, value});
    ScInst* paired = s.Op(IrOp::Dot4F16Paired, "xz", {value, value, value, value});
    s.Op(IrOp::Mov, "x", {single});
    s.Op(IrOp::Mov, "xz", {paired});
    s.LowerAndVerify();

    for (const auto& [inst, multiplyAdd, halves] :
         {std::tuple{single, McOp::VMadF16, 1u}, std::tuple{paired, McOp::VPkMadF16, 2u}}) {
        SCOPED_TRACE(Mnemonic(multiplyAdd));
        const McInst* step = &s.Result(inst);
        for (int term = 3; term > 0; --term) {
            ASSERT_TRUE(step->Is(multiplyAdd)) << Mnemonic(step->Opcode());
            ASSERT_EQ(step->NumSrcs(), 2 * halves + halves);
            const McInst* before = step->SrcDef(2 * halves);
            for (uint32_t half = 0; half < halves; ++half) {
                const McValue sum = step->Src(2 * halves + half);
                EXPECT_EQ(sum.Def(), before);
                EXPECT_EQ(sum.offset, 2 * half);
                EXPECT_EQ(sum.size, 2u);
            }
            step = before;
        }
        EXPECT_TRUE(step->Is(halves == 2 ? McOp::VPkMulF16 : McOp::VMulF16)) << Mnemonic(step->Opcode());
    }
    const LoweredChannel x = s.lowering->values.GetLoweredDst(*paired, kChannelX);
    const LoweredChannel z = s.lowering->values.GetLoweredDst(*paired, kChannelZ);
    EXPECT_EQ(x.operand, z.operand);
    EXPECT_EQ(x.offset, 0u);
    EXPECT_EQ(z.offset, 2u);
    EXPECT_EQ(z.size, 2u);
}

// The angle is scaled to turns and, unless the client turns it off, reduced to one turn; the signed forms reduce its
// absolute value and put the sign of the scaled angle back.
TEST(InstructionLowering, HalfTrigonometryTakesItsAngleInTurns) {
    for (const bool skipReduction : {false, true}) {
        SCOPED_TRACE(skipReduction);
        Shader s(ShaderStage::Vertex, HwStage::Vertex, 15, 0);
        if (skipReduction) {
            s.compiler.SetEnabledFlag(Option::SkipF16AngleReduction);
        }
        ScInst* plain = s.Op(IrOp::SinF16, "y", {s.Opaque()});
        ScInst* signedForm = s.Op(IrOp::CosSignedF16, "x", {s.Opaque()});
        s.Op(IrOp::Mov, "y", {plain});
        s.Op(IrOp::Mov, "x", {signedForm});
        s.LowerAndVerify();

        EXPECT_EQ(s.All(McOp::VMulF16).size(), 2u);
        EXPECT_EQ(s.All(McOp::VFractF16).size(), skipReduction ? 0u : 2u);
        const McInst& sine = s.Result(plain, kChannelY);
        const McInst& turns = skipReduction ? *sine.SrcDef(0) : *sine.SrcDef(0)->SrcDef(0);
        ASSERT_TRUE(turns.Is(McOp::VMulF16)) << Mnemonic(turns.Opcode());
        EXPECT_EQ(turns.Src(0), McValue::Imm16(0x3118));

        const McInst& angle = *s.Result(signedForm).SrcDef(0);
        if (skipReduction) {
            EXPECT_TRUE(angle.Is(McOp::VMulF16)) << Mnemonic(angle.Opcode());
            continue;
        }
        ASSERT_TRUE(angle.Is(McOp::VOrB32)) << Mnemonic(angle.Opcode());
        const McInst& fraction = *angle.SrcDef(0);
        const McInst& sign = *angle.SrcDef(1);
        ASSERT_TRUE(fraction.Is(McOp::VFractF16) && sign.Is(McOp::VAndB32));
        EXPECT_TRUE(fraction.Src(0).abs);
        EXPECT_EQ(sign.Src(0), McValue(0x8000u));
        EXPECT_EQ(sign.SrcDef(1), fraction.SrcDef(0));
    }
}

// A receive that may skip the lane test and has no lanes to substitute takes its fallback as 0 and needs no select;
// otherwise a select after it puts the fallback in the lanes that do not take the received value.
TEST(InstructionLowering, AReceiveSelectsItsFallbackOnlyWhereLanesCanTakeIt) {
    const struct {
        int32_t mode;
        uint32_t substitutedLanes;
        size_t laneActive, orNot, selects;
    } cases[] = {{1, 0, 0, 0, 0}, {0, 0, 1, 0, 2}, {0, 5, 1, 1, 2}, {1, 5, 0, 0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.substitutedLanes);
        Shader s(ShaderStage::Vertex, HwStage::Vertex, 15, 0);
        ScInst* value = s.Opaque();
        ScInst* receive = s.Op(IrOp::ReceiveLane, "xz", {value, value, value, s.Literal(c.substitutedLanes)});
        receive->EditPayload().immediate = c.mode;
        s.Op(IrOp::Mov, "xz", {receive});
        s.LowerAndVerify();

        EXPECT_EQ(s.All(McOp::LaneActive).size(), c.laneActive);
        EXPECT_EQ(s.All(McOp::SOrn2B64).size(), c.orNot);
        EXPECT_EQ(s.All(McOp::VCndmaskB32).size(), c.selects);
        const std::vector<McInst*> receives = s.All(McOp::VReceivelaneB32);
        ASSERT_EQ(receives.size(), 2u);
        EXPECT_EQ(receives[1]->Src(McReceiveLaneInst::kLaneSrc), receives[0]->Src(McReceiveLaneInst::kLaneSrc));
        for (const McInst* r : receives) {
            EXPECT_TRUE(r->As<McReceiveLaneInst>()->expanded);
            if (c.selects == 0) {
                EXPECT_EQ(r->Src(McReceiveLaneInst::kSubstituteSrc), McValue(0u));
                EXPECT_EQ(&s.Result(receive, r == receives[0] ? kChannelX : kChannelZ), r);
            }
        }
    }
}

// The count of the high word is added to that of the low word; outside the pixel stage nothing else is read.
TEST(InstructionLowering, ABitCountOfSixtyFourBitsAddsTheHighWordsCount) {
    for (const auto& [opcode, first, second] :
         {std::tuple{IrOp::CountLowerLanes, McOp::VMbcntHiU32B32, McOp::VMbcntLoU32B32},
          std::tuple{IrOp::CountBits64, McOp::VBcntU32B32, McOp::VBcntU32B32}}) {
        SCOPED_TRACE(Mnemonic(first));
        Shader s;
        ScInst* count = s.Op(opcode, "x", {s.Opaque()});
        s.Op(IrOp::Mov, "x", {count});
        s.LowerAndVerify();
        const McInst& total = s.Result(count);
        ASSERT_TRUE(total.Is(second)) << Mnemonic(total.Opcode());
        ASSERT_EQ(total.NumSrcs(), 2u);
        const McInst& high = *total.SrcDef(1);
        ASSERT_TRUE(high.Is(first)) << Mnemonic(high.Opcode());
        ASSERT_EQ(high.NumSrcs(), 2u);
        EXPECT_EQ(high.Src(1), McValue(0u));
        EXPECT_NE(high.Src(0), total.Src(0));
    }
}

// Registers 5, 6 and 8 fill the positions of 5 to 8; the position of 7, which no source names, repeats the one before.
TEST(InstructionLowering, AGatherPlacesEachSourceAtItsRegister) {
    Shader s;
    std::vector<ScInst*> sources;
    for (int32_t reg : {5, 6, 8}) {
        sources.push_back(s.Opaque());
        sources.back()->SetOperandNumKind(0, reg, OperandKind::Temp);
    }
    ScInst* gather = s.Op(IrOp::Merge, kWriteAll, {sources[0], sources[1], sources[2]});
    gather->srcCount = 3;
    s.LowerAndVerify();

    const McInst& merge = s.Result(gather);
    ASSERT_EQ(merge.NumSrcs(), 16u);
    EXPECT_EQ(merge.GetDst()->size, 64u);
    for (uint32_t i = 8; i < 12; ++i) {
        EXPECT_EQ(merge.Src(i), merge.Src(7)) << i;
    }
    EXPECT_NE(merge.Src(12), merge.Src(7));
    EXPECT_EQ(merge.Src(12).Def(), &s.Result(sources[2], kChannelX));
}

TEST(InstructionLowering, ScalarLoadsReadAddressAndOffsetInTheFirstLane) {
    Shader s;
    ScInst* address = s.Opaque();
    ScInst* offsets = s.Opaque();
    ScInst* load = s.Op(IrOp::ScalarLoad, "xz", {address, offsets});
    load->SetSrcSwizzle(1, "zwzw");
    s.Op(IrOp::Mov, "xz", {load});
    s.LowerAndVerify();

    for (int c : {kChannelX, kChannelZ}) {
        const McInst& lowered = s.Result(load, c);
        ASSERT_TRUE(lowered.Is(McOp::SLoadDwordx));
        EXPECT_EQ(lowered.GetDst()->size, 4u);
        // The two dwords of the address that the swizzle names, each from the first lane.
        EXPECT_EQ(lowered.GetSrc(0)->size, 8u);
        const McInst* uniform = lowered.SrcDef(0);
        ASSERT_TRUE(uniform && uniform->Is(McOp::Merge) && uniform->NumSrcs() == 2);
        for (uint32_t d : {0u, 1u}) {
            const McInst* first = uniform->SrcDef(d);
            ASSERT_TRUE(first->Is(McOp::VReadfirstlaneB32));
            EXPECT_EQ(first->GetSrcByteOffset(0), 4 * d);
            EXPECT_EQ(first->SrcDef(0)->SrcDef(d), &s.Result(address, d == 0 ? kChannelZ : kChannelW));
        }
        const McInst* offset = lowered.SrcDef(1);
        ASSERT_TRUE(offset && offset->Is(McOp::VReadfirstlaneB32));
        EXPECT_EQ(offset->SrcDef(0), &s.Result(offsets, c));
        EXPECT_TRUE(lowered.Src(2).IsImmediate(0));
    }
}

// A buffer chosen by a number that the shader computes; its reads may name a buffer some numbers on from it.
TEST(InstructionLowering, AChosenBufferIsReadThroughItsDescriptor) {
    Shader s;
    s.PlaceBindings();
    ScInst* number = s.Opaque();
    ScInst* choice = s.Op(IrOp::SetBufferIndex, "x", {number});
    choice->SetOperandNumKind(0, 1, OperandKind::ControlFlowIndex);
    ScInst* row = s.Op(IrOp::LoadConstant, "xy", {choice, s.Literal(3)});
    ScInst* further = s.Op(IrOp::LoadConstant, kWriteAll, {choice, s.Opaque()});
    further->EditPayload().resource.number = 2;
    s.Op(IrOp::Mov, "xy", {row});
    s.Op(IrOp::Mov, kWriteAll, {further});
    s.LowerAndVerify();

    // The descriptor is the whole value of the choice: the number scaled to the buffer's place in its table.
    McInst& descriptor = *s.lowering->values.GetLoweredDst(*choice, LoweredValues::kWholeDst).operand->def;
    EXPECT_EQ(descriptor.GetDst()->size, 16u);
    const McInst* scaled = descriptor.SrcDef(1);
    ASSERT_TRUE(scaled && scaled->Is(McOp::SLshlB32));
    EXPECT_TRUE(scaled->Src(1).IsImmediate(4));
    EXPECT_TRUE(scaled->SrcDef(0)->Is(McOp::VReadfirstlaneB32));

    const McInst& rowRead = s.Result(row);
    ASSERT_TRUE(rowRead.Is(McOp::SBufferLoadDwordx));
    EXPECT_EQ(rowRead.SrcDef(0), &descriptor);
    EXPECT_TRUE(rowRead.Src(1).IsImmediate(3 * 16));
    EXPECT_EQ(rowRead.GetDst()->size, 8u);

    // Two numbers on: a descriptor of its own, two places further in the table; the choice's stays as it was.
    const McInst& indexed = s.Result(further);
    ASSERT_TRUE(indexed.Is(McOp::TbufferLoadFormatXyzw));
    const McInst* own = indexed.SrcDef(McBufferInst::kDataSrc);
    ASSERT_NE(own, &descriptor);
    EXPECT_EQ(own->GetSrc(0), descriptor.GetSrc(0));
    const McInst* ownScaled = own->SrcDef(1);
    ASSERT_TRUE(ownScaled && ownScaled->Is(McOp::SLshlB32));
    const McInst* moved = ownScaled->SrcDef(0);
    ASSERT_TRUE(moved && moved->Is(McOp::SAddI32));
    EXPECT_TRUE(moved->Src(1).IsImmediate(2));
    EXPECT_TRUE(moved->SrcDef(0)->Is(McOp::VReadfirstlaneB32));
    EXPECT_EQ(descriptor.SrcDef(1), scaled);
}

// A client that lays out the descriptors gives buffers only in ranges.
TEST(InstructionLowering, ABufferChosenByNumberAloneFailsUnderTheClientsLayout) {
    Shader s;
    ScInst* choice = s.Op(IrOp::SetBufferIndex, "x", {s.Opaque()});
    choice->SetOperandNumKind(0, 1, OperandKind::ControlFlowIndex);
    s.Op(IrOp::Mov, kWriteAll, {s.Op(IrOp::LoadConstant, kWriteAll, {choice, s.Literal(0)})});
    EXPECT_EQ(s.Lower(), ScStatus::Unsupported);
}

// A range of buffers in a table of the client's is bound to that table's address, which has two dwords: read as a
// value, the range shows them in x and y, and nothing that lies past them in z and w.
TEST(InstructionLowering, ARangeOfBuffersReadAsAValueEndsWithItsTableAddress) {
    Shader s;
    std::array registers{Entry(UserDataKind::InternalTable, 0, 0, 2), Entry(UserDataKind::Table, 1, 2, 2)};
    std::array tables{Entry(UserDataKind::ConstantBuffer, UserDataEntry::kElementDwordsMinusOne(3), 0, 16, 1, 3)};
    s.hwInfo.userData = registers;
    s.hwInfo.tableEntries = tables;
    ScInst* range = s.Declare(IrOp::DeclareResource, OperandKind::ConstBufferRange, 3);
    std::array<ScInst*, kNumChannels> reads{};
    for (int c : kAllChannels) {
        reads[c] = s.Op(IrOp::Mov, "x", {range});
        reads[c]->SetSrcSwizzle(1, Swizzle::Broadcast(c));
    }
    s.LowerAndVerify();

    McOperand* address = s.lowering->bindings.FindClassGroup(ResourceClass::Tables, 1)->entryInst->GetDst();
    ASSERT_EQ(address->size, 8u);
    for (int c : kAllChannels) {
        const McValue read = s.Result(reads[c]).Src(0);
        if (c < 2) {
            EXPECT_EQ(read, McValue(address).Dword(c)) << c;
        } else {
            EXPECT_TRUE(read.operand && read.Def()->Is(McOp::Undefined)) << c;
        }
    }
}

TEST(InstructionLowering, ReadsOfDescriptorsAndRowsRegisterWhatTheyName) {
    struct Case {
        const char* name;
        int32_t buffer;
        std::optional<uint32_t> row;  // None: known only at run time.
        ResourceClass id;
        std::optional<uint32_t> group;  // None: the whole class goes to a table.
        uint32_t size;
    };
    const Case cases[] = {
        {"resource", kResourceTableBuffer, 2, ResourceClass::Resources, 2, 8},
        {"resource beyond the client's count", kResourceTableBuffer, 5, ResourceClass::ExtraResources, {}, 2},
        {"indexed resource", kResourceTableBuffer, {}, ResourceClass::Resources, {}, 2},
        {"sampler", kSamplerTableBuffer, 1, ResourceClass::Samplers, 1, 4},
        {"indexed sampler", kSamplerTableBuffer, {}, ResourceClass::Samplers, {}, 2},
        {"constant row", 3, 2, ResourceClass::ConstantBuffers, 3, 4},
    };
    for (const Case& c : cases) {
        Shader s(ShaderStage::Compute, HwStage::Compute);
        s.PlaceBindings();
        s.hwInfo.resources.count = 4;
        ScInst* buffer = s.Declare(IrOp::DeclareResource, OperandKind::ConstBuffer, c.buffer);
        s.Op(IrOp::Mov, kWriteAll,
             {s.Op(IrOp::LoadConstant, kWriteAll, {buffer, c.row ? s.Literal(*c.row) : s.Opaque()})});
        ASSERT_EQ(s.SetUp(), ScStatus::Ok) << c.name;
        const BindingClass* root = s.lowering->bindings.FindClass(c.id);
        ASSERT_NE(root, nullptr) << c.name;
        if (!c.group) {
            EXPECT_TRUE(root->movedToTable) << c.name;
            EXPECT_EQ(root->size, c.size) << c.name;
            continue;
        }
        const BindingGroup* group = root->FindGroup(*c.group);
        ASSERT_NE(group, nullptr) << c.name;
        EXPECT_FALSE(root->movedToTable) << c.name;
        EXPECT_EQ(group->size, c.size) << c.name;
        if (c.id == ResourceClass::ConstantBuffers) {
            EXPECT_NE(group->FindSlot(*c.row), nullptr) << c.name;
            EXPECT_FALSE(group->whole) << c.name;
        }
    }
}

// A client's constants may begin inside a row: its registers hold that row from the first given component on.
TEST(InstructionLowering, ClientConstantsThatBeginInsideARowAreReadFromTheirOwnRegisters) {
    Shader s(ShaderStage::Compute, HwStage::Compute);
    std::array entries{Entry(UserDataKind::InlineConstants, UserDataEntry::kFirstComponent(2), 4, 6)};
    s.hwInfo.userDataFlags = UserDataFlag::ClientLayout;
    s.hwInfo.userData = entries;
    ScInst* buffer = s.Declare(IrOp::DeclareResource, OperandKind::ConstBuffer, 0);
    ScInst* row0 = s.Op(IrOp::LoadConstant, "zw", {buffer, s.Literal(0)});
    ScInst* row1 = s.Op(IrOp::LoadConstant, kWriteAll, {buffer, s.Literal(1)});
    ScInst* read0 = s.Op(IrOp::Mov, "zw", {row0});
    ScInst* read1 = s.Op(IrOp::Mov, kWriteAll, {row1});
    s.LowerAndVerify();

    // The register that a channel of a move ends up reading, through merges.
    const auto registerOf = [&](const ScInst* move, int channel) {
        McValue value = s.Result(move, channel).Src(0);
        while (value.Def() && value.Def()->Is(McOp::Merge)) {
            value = value.Def()->Src(value.offset / 4);
        }
        return value.operand->Is(McOperandKind::ScalarReg) ? value.operand->number + value.offset / 4 : -1;
    };
    EXPECT_EQ(registerOf(read0, kChannelZ), 4);
    EXPECT_EQ(registerOf(read0, kChannelW), 5);
    for (int c : kAllChannels) {
        EXPECT_EQ(registerOf(read1, c), 6 + c);
    }

    // No two entries claim one register.
    std::set<int32_t> claimed;
    for (const McInst* init : s.All(McOp::InitOpnd)) {
        const McOperand& dst = *init->GetDst();
        for (uint32_t d = 0; dst.Is(McOperandKind::ScalarReg) && d < dst.Dwords(); ++d) {
            EXPECT_TRUE(claimed.insert(dst.number + static_cast<int32_t>(d)).second) << dst.number + d;
        }
    }
}

TEST(InstructionLowering, PartialWritesShowThePreviousValue) {
    Shader s;
    ScInst* previous = s.Emit(IrOp::Mov, {s.Literal(1)});
    ScInst* partial = s.Op(IrOp::Mov, "y", {s.Literal(2)});
    partial->SetTiedDef(previous);
    ScInst* reader = s.Emit(IrOp::Mov, {partial});
    s.LowerAndVerify();
    EXPECT_EQ(Evaluate(&s.Result(reader, kChannelX)), 1u);
    EXPECT_EQ(Evaluate(&s.Result(reader, kChannelY)), 2u);
}

TEST(InstructionLowering, JoiningSourcesLeavesASharedMergeAlone) {
    Shader s;
    ASSERT_EQ(s.SetUp(), ScStatus::Ok);
    McBuilder b = s.lowering->Builder();
    const McValue shared = b.Merge({b.Move(1), b.Move(2)});
    McInst* first = b.EmitInst(McOp::ImageLoad, {McDst::Vector()}, {shared, b.Move(3)});
    McInst* second = b.EmitInst(McOp::ImageLoad, {McDst::Vector()}, {shared, first->Src(1)});
    MergeSrcPair(*s.lowering, *first, 0, 1);
    MergeSrcPair(*s.lowering, *second, 0, 1);
    EXPECT_EQ(shared.Def()->NumSrcs(), 2u);
    EXPECT_EQ(first->NumSrcs(), 1u);
    EXPECT_EQ(first->GetSrcAccessSize(0), 12);

    ReusePriorMerge(*second);
    EXPECT_EQ(second->SrcDef(0)->Src(0), first->Src(0));
    EXPECT_EQ(VerifyMc(s.Func()), "");
}

// Joining two sources puts their parts side by side in one new merge, those of the source named first first, taking
// apart a merge that either reads whole; the tuple takes the place of the lower source. The tuple stays scalar only
// when it joins a scalar merge with scalar parts alone.
TEST(InstructionLowering, JoinedSourcesBecomeOneTupleOfTheirParts) {
    enum class Src { Vector, Scalar, VectorMerge, ScalarMerge };
    const struct {
        Src first, second;
        uint32_t parts;
        McOperandKind kind;
    } cases[] = {{Src::Vector, Src::Vector, 2, McOperandKind::VirtualVector},
                 {Src::ScalarMerge, Src::Scalar, 3, McOperandKind::VirtualScalar},
                 {Src::Scalar, Src::ScalarMerge, 3, McOperandKind::VirtualScalar},
                 {Src::ScalarMerge, Src::Vector, 3, McOperandKind::VirtualVector},
                 {Src::Scalar, Src::Scalar, 2, McOperandKind::VirtualVector},
                 {Src::VectorMerge, Src::ScalarMerge, 4, McOperandKind::VirtualVector}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.first) << " " << static_cast<int>(c.second));
        Shader s;
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);
        McBuilder b = s.lowering->Builder();
        std::vector<McValue> made;
        const auto make = [&](Src kind) {
            const auto one = [&](bool scalar) {
                made.push_back(scalar ? b.ScalarMove(static_cast<uint32_t>(made.size()))
                                      : b.Move(static_cast<uint32_t>(made.size())));
                return made.back();
            };
            switch (kind) {
            case Src::Vector: return one(false);
            case Src::Scalar: return one(true);
            case Src::VectorMerge: return b.Merge({one(false), one(false)});
            case Src::ScalarMerge: return b.MergeTo(McDst::Scalar(), {one(true), one(true)});
            }
            return McValue();
        };
        const McValue first = make(c.first);
        const size_t firstParts = made.size();
        const McValue second = make(c.second);
        // Named second, first.
        std::vector<McValue> expected(made.begin() + static_cast<std::ptrdiff_t>(firstParts), made.end());
        expected.insert(expected.end(), made.begin(), made.begin() + static_cast<std::ptrdiff_t>(firstParts));
        McInst* user = b.EmitInst(McOp::ImageLoad, {McDst::Vector()}, {first, second, b.Move(9)});
        const McValue third = user->Src(2);
        MergeSrcPair(*s.lowering, *user, 1, 0);

        ASSERT_EQ(user->NumSrcs(), 2u);
        EXPECT_EQ(user->Src(1), third);
        const McInst* tuple = user->SrcDef(0);
        ASSERT_TRUE(tuple && tuple->Is(McOp::Merge));
        EXPECT_EQ(tuple->Next(), user);
        EXPECT_EQ(tuple->GetDst()->kind, c.kind);
        EXPECT_EQ(tuple->GetDst()->size, 4 * c.parts);
        ASSERT_EQ(tuple->NumSrcs(), c.parts);
        for (uint32_t i = 0; i < c.parts; ++i) {
            EXPECT_EQ(tuple->Src(i), expected[i]) << i;
        }
        EXPECT_EQ(VerifyMc(s.Func()), "");
    }
}

// A compare-and-select makes a compare and a select for each channel that it writes. A select of the first group
// compares its first source with 0.0 and takes its second source where that holds, its third elsewhere; a set compares
// its two sources and gives 1.0 or 0.0.
TEST(InstructionLowering, CompareAndSelectMakesACompareAndASelectForEachChannel) {
    const struct {
        IrOp opcode;
        McCond cond;
        bool selects;
    } cases[] = {{IrOp::SelectEqF32, McCond::Equal, true},   {IrOp::SelectGeF32, McCond::GreaterEqual, true},
                 {IrOp::SelectGtF32, McCond::Greater, true}, {IrOp::SetEqF32, McCond::Equal, false},
                 {IrOp::SetGtF32, McCond::Greater, false},   {IrOp::SetGeF32, McCond::GreaterEqual, false},
                 {IrOp::SetNeF32, McCond::NotEqual, false}};
    const auto bitsOf = [](float value) { return uint64_t{std::bit_cast<uint32_t>(value)}; };
    for (const auto& c : cases) {
        SCOPED_TRACE(NameOf(c.opcode));
        Shader s;
        ScInst* tested = s.Opaque();
        ScInst* second = s.Opaque();
        ScInst* third = s.Opaque();
        ScInst* select =
            c.selects ? s.Op(c.opcode, "xz", {tested, second, third}) : s.Op(c.opcode, "xz", {tested, second});
        s.LowerAndVerify();

        EXPECT_EQ(s.All(McOp::VCmpF32).size(), 2u);
        EXPECT_EQ(s.All(McOp::VCndmaskB32).size(), 2u);
        EXPECT_NE(&s.Result(select, kChannelX), &s.Result(select, kChannelZ));
        for (int channel : {kChannelX, kChannelZ}) {
            SCOPED_TRACE(channel);
            const McInst& chosen = s.Result(select, channel);
            ASSERT_TRUE(chosen.Is(McOp::VCndmaskB32));
            const McInst* compare = chosen.SrcDef(0);
            ASSERT_TRUE(compare && compare->Is(McOp::VCmpF32));
            EXPECT_EQ(compare->ConditionCode(), c.cond);
            const auto value = [&](const ScInst* def) {
                return s.lowering->values.GetLoweredDst(*def, channel).operand;
            };
            EXPECT_EQ(compare->GetSrc(0), value(tested));
            if (c.selects) {
                EXPECT_TRUE(compare->Src(1).IsImmediate(bitsOf(0.0f)));
                EXPECT_EQ(chosen.GetSrc(2), value(second));
                EXPECT_EQ(chosen.GetSrc(1), value(third));
            } else {
                EXPECT_EQ(compare->GetSrc(1), value(second));
                EXPECT_TRUE(chosen.Src(1).IsImmediate(bitsOf(0.0f)));
                EXPECT_TRUE(chosen.Src(2).IsImmediate(bitsOf(1.0f)));
            }
        }
    }
}

// A kill tests a lane mask: a compare's result is taken as it is, any other value is first compared with 0. The pixel
// shader then reports that it kills.
TEST(InstructionLowering, AKillTestsAMaskAndMarksTheShader) {
    enum class Tested { Compare, Value, Constant };
    for (const Tested tested : {Tested::Compare, Tested::Value, Tested::Constant}) {
        SCOPED_TRACE(static_cast<int>(tested));
        Shader s(ShaderStage::Pixel, HwStage::Pixel);
        ScInst* value = s.Opaque();
        ScInst* condition = tested == Tested::Compare ? s.Op(IrOp::CmpEqI32, "x", {value, value})
                            : tested == Tested::Value ? value
                                                      : s.Literal(3);
        ScInst* kill = s.Op(IrOp::KillNeI32, "x", {condition, s.Literal(0)});
        kill->SetOperandNumKind(0, 0, OperandKind::Kill);
        s.LowerAndVerify();

        const std::vector<McInst*> kills = s.All(McOp::Killnz);
        ASSERT_EQ(kills.size(), 1u);
        const McInst* mask = kills[0]->SrcDef(0);
        ASSERT_TRUE(mask);
        if (tested == Tested::Compare) {
            EXPECT_EQ(mask, &s.Result(condition));
        } else {
            ASSERT_TRUE(mask->Is(McOp::VCmpI32));
            EXPECT_EQ(mask->ConditionCode(), McCond::NotEqual);
            const bool zeroFirst = mask->Src(0).IsImmediate(0);
            EXPECT_TRUE(mask->Src(zeroFirst ? 0 : 1).IsImmediate(0));
            const McValue other = mask->Src(zeroFirst ? 1 : 0);
            if (tested == Tested::Value) {
                EXPECT_EQ(other.Def(), &s.Result(value));
            } else {
                EXPECT_TRUE(other.IsImmediate(3));
            }
        }
        EXPECT_TRUE(s.Layout<PixelRegLayout>().depthControl.kills);
    }
}

// A wave command takes its operand from its source, a wakeup the constant 0; a trap also names a function record of
// its own, that of a trap handler.
TEST(InstructionLowering, WaveCommandsTakeTheirOperandAndATrapItsHandler) {
    const std::pair<IrOp, McOp> kCommands[] = {
        {IrOp::Sleep, McOp::SSleep}, {IrOp::Wakeup, McOp::SWakeup}, {IrOp::Trap, McOp::STrap}};
    for (const auto& [opcode, lowered] : kCommands) {
        SCOPED_TRACE(NameOf(opcode));
        Shader s;
        s.Emit(opcode, {s.Literal(7)});
        s.LowerAndVerify();

        const McInst& command = *s.All(lowered).at(0);
        EXPECT_TRUE(command.Src(0).IsImmediate(opcode == IrOp::Wakeup ? 0 : 7));
        if (opcode == IrOp::Trap) {
            ASSERT_EQ(command.NumSrcs(), 2u);
            const McFuncSignature* handler = command.GetSrc(1)->signature;
            ASSERT_TRUE(handler);
            EXPECT_EQ(handler->status, McFuncSignature::Status::TrapHandler);
        } else {
            EXPECT_EQ(command.NumSrcs(), 1u);
        }
    }
}

// Each written channel is the difference of two quad swizzles, whose offsets name the lane that each lane of the quad
// reads.
TEST(InstructionLowering, DerivativesSubtractTheQuadLanesOfTheirDirection) {
    const struct {
        IrOp opcode;
        bool fine;
        uint32_t minuend, subtrahend;
    } kCases[] = {{IrOp::DerivX, false, 0x8055, 0x8000},
                  {IrOp::DerivY, false, 0x80AA, 0x8000},
                  {IrOp::DerivX, true, 0x80F5, 0x80A0},
                  {IrOp::DerivY, true, 0x80EE, 0x8044}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << NameOf(c.opcode) << " " << c.fine);
        Shader s(ShaderStage::Pixel, HwStage::Pixel);
        ScInst* derivative = s.Op(c.opcode, "xz", {s.Opaque()});
        derivative->EditPayload().fineDerivative = c.fine;
        s.LowerAndVerify();

        for (int channel : {kChannelX, kChannelZ}) {
            const McInst& difference = s.Result(derivative, channel);
            ASSERT_TRUE(difference.Is(McOp::VSubF32));
            const McDsInst& minuend = *difference.SrcDef(0)->As<McDsInst>();
            const McDsInst& subtrahend = *difference.SrcDef(1)->As<McDsInst>();
            EXPECT_EQ(minuend.offset0, c.minuend);
            EXPECT_EQ(subtrahend.offset0, c.subtrahend);
            EXPECT_TRUE(minuend.quadSwizzle && subtrahend.quadSwizzle);
            EXPECT_EQ(minuend.Src(0), subtrahend.Src(0));
        }
        EXPECT_NE(&s.Result(derivative, kChannelX), &s.Result(derivative, kChannelZ));
        EXPECT_EQ(s.Result(derivative, kChannelX).Block(), s.Func().EntryBlock());
    }
}

TEST(InstructionLowering, DerivativeUnderAConditionGetsItsOwnBlock) {
    Shader s(ShaderStage::Pixel, HwStage::Pixel);
    ScInst* value = s.Opaque();
    ScInst* compare = s.Op(IrOp::CmpEqI32, "x", {value, value});
    ScInst* outside = s.Op(IrOp::DerivX, "x", {value});
    ScInst* test = ScInst::Create(IrOp::IfValue, &s.compiler);
    ScIfHeader* header = s.Add(ScIfHeader::Create(test, nullptr, nullptr, &s.compiler), {s.last});
    s.Add(header->thenArm, {header});
    ScInst* inside = s.Op(IrOp::DerivY, "x", {value});
    ScInst* after = s.Op(IrOp::Mov, "x", {inside});
    header->elseArm = s.Add(ScBlock::Create(&s.compiler), {header});
    s.Add(header->footer, {header->thenArm, header->elseArm});
    ScInst* phi = s.Op(IrOp::Phi, "x", {after, compare});
    phi->srcCount = 2;
    s.LowerAndVerify();

    EXPECT_EQ(s.Result(outside).Block(), s.Func().EntryBlock());
    EXPECT_TRUE(s.Result(inside).Block()->flags.Has(McBlockFlag::WholeQuad));
    EXPECT_FALSE(s.Result(after).Block()->flags.Has(McBlockFlag::WholeQuad));
    EXPECT_EQ(s.Result(phi).Block()->GetPred(0), s.Result(after).Block());
    // The mask becomes a number on the way that it comes from.
    EXPECT_EQ(s.Result(phi).SrcDef(1)->Block(), s.lowering->BlockOf(*header->elseArm));
}

// The arm's block, the derivative's block and the block of the rest are linked as parts of one another, and parts
// that the arm's block had before pass to the block of the rest.
TEST(InstructionLowering, TheBlocksOfASplitDerivativeAreLinkedAsParts) {
    for (const bool hadParts : {false, true}) {
        SCOPED_TRACE(hadParts);
        Shader s(ShaderStage::Pixel, HwStage::Pixel);
        ScInst* value = s.Opaque();
        ScInst* test = ScInst::Create(IrOp::IfValue, &s.compiler);
        ScIfHeader* header = s.Add(ScIfHeader::Create(test, nullptr, nullptr, &s.compiler), {s.last});
        s.Add(header->thenArm, {header});
        ScInst* inside = s.Op(IrOp::DerivX, "x", {value});
        ScInst* after = s.Op(IrOp::Mov, "x", {inside});
        header->elseArm = s.Add(ScBlock::Create(&s.compiler), {header});
        s.Add(header->footer, {header->thenArm, header->elseArm});
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);

        McBlock* arm = s.lowering->BlockOf(*header->thenArm);
        McBlock* first = s.lowering->BlockOf(*header->elseArm);
        McBlock* second = s.lowering->BlockOf(*header->footer);
        if (hadParts) {
            arm->parts.firstPart = first;
            first->parts.parent = arm;
            first->parts.nextPart = second;
            second->parts.parent = arm;
        }
        ASSERT_EQ(s.compiler.RunGuarded([&] {
            EmitEntryInputs(*s.lowering);
            for (ScBlock* block : s.cfg.Blocks()) {
                s.lowering->currentBlock = s.lowering->BlockOf(*block);
                s.lowering->EmitInsts(*block);
            }
            s.lowering->FinishFunction();
        }),
                  ScStatus::Ok);

        McBlock* own = s.Result(inside).Block();
        McBlock* rest = s.Result(after).Block();
        ASSERT_NE(own, arm);
        ASSERT_NE(rest, own);
        EXPECT_EQ(own->GetPred(0), arm);
        EXPECT_EQ(rest->GetPred(0), own);
        EXPECT_EQ(arm->parts.firstPart, own);
        EXPECT_EQ(own->parts.parent, arm);
        EXPECT_EQ(own->parts.firstPart, rest);
        EXPECT_EQ(rest->parts.parent, own);
        EXPECT_EQ(rest->parts.firstPart, hadParts ? first : nullptr);
        if (hadParts) {
            EXPECT_EQ(first->parts.parent, rest);
            EXPECT_EQ(second->parts.parent, rest);
        }
    }
}

// Where packed math is on, a phi of two 16-bit halves keeps both in one register, as does a phi of such phis; a phi
// that joins a half with a 32-bit value, one whose source is such a phi, one of three channels, and one whose sources
// write a half in one channel and keep a 32-bit value in the other are lowered channel by channel.
TEST(InstructionLowering, PhisOfTwoHalvesShareOneRegister) {
    Shader s(ShaderStage::Vertex, HwStage::Vertex, 15, 2);
    ASSERT_TRUE(s.compiler.IsFlagOn(Option::PackedMath));
    ScInst* value = s.Opaque();
    ScInst* wide = s.Op(IrOp::MulF16, "xyz", {value, value});
    ScInst* wholeZw = s.Op(IrOp::AddF32, "zw", {value, value});
    // An if and an else, filled by `inThen` and `inElse`; the footer is then the current block.
    const auto diamond = [&](const std::function<void()>& inThen, const std::function<void()>& inElse) {
        ScIfHeader* header = s.Add(
            ScIfHeader::Create(ScInst::Create(IrOp::IfValue, &s.compiler), nullptr, nullptr, &s.compiler), {s.last});
        s.Add(header->thenArm, {header});
        inThen();
        header->elseArm = s.Add(ScBlock::Create(&s.compiler), {header});
        inElse();
        s.Add(header->footer, {header->thenArm, header->elseArm});
    };
    ScInst *sum = nullptr, *whole = nullptr, *sumZw = nullptr, *product = nullptr, *productZw = nullptr;
    ScInst *sumZ = nullptr, *productZ = nullptr;
    diamond(
        [&] {
            sum = s.Op(IrOp::AddF16, "xy", {value, value});
            whole = s.Op(IrOp::AddF32, "xy", {value, value});
            sumZw = s.Op(IrOp::AddF16, "zw", {value, value});
            sumZ = s.Op(IrOp::AddF16, "z", {value, value});
            sumZ->SetTiedDef(wholeZw);
        },
        [&] {
            product = s.Op(IrOp::MulF16, "xy", {value, value});
            productZw = s.Op(IrOp::MulF16, "zw", {value, value});
            productZ = s.Op(IrOp::MulF16, "z", {value, value});
            productZ->SetTiedDef(wholeZw);
        });
    ScInst* halves = s.Op(IrOp::Phi, "xy", {sum, product});
    ScInst* mixed = s.Op(IrOp::Phi, "xy", {whole, product});
    ScInst* upperHalves = s.Op(IrOp::Phi, "zw", {sumZw, productZw});
    ScInst* threeHalves = s.Op(IrOp::Phi, "xyz", {wide, wide});
    ScInst* halfBesideWhole = s.Op(IrOp::Phi, "zw", {sumZ, productZ});
    ScInst* later = nullptr;
    diamond([&] { later = s.Op(IrOp::MaxF16, "xy", {value, value}); }, [] {});
    ScInst* ofHalves = s.Op(IrOp::Phi, "xy", {later, halves});
    ScInst* ofMixed = s.Op(IrOp::Phi, "xy", {later, mixed});
    const std::initializer_list<ScInst*> paired = {halves, upperHalves, ofHalves};
    const std::initializer_list<ScInst*> apart = {mixed, threeHalves, ofMixed, halfBesideWhole};
    for (const auto& phis : {paired, apart}) {
        for (ScInst* phi : phis) {
            phi->srcCount = 2;
            s.Op(IrOp::Mov, phi->writeMask, {phi});
        }
    }
    s.LowerAndVerify();

    for (ScInst* phi : paired) {
        SCOPED_TRACE(phi->id);
        EXPECT_TRUE(phi->Payload().phi.twoComponents);
        const int low = phi->writeMask.Written().First();
        const LoweredChannel first = s.lowering->values.GetLoweredDst(*phi, low);
        const LoweredChannel second = s.lowering->values.GetLoweredDst(*phi, low + 1);
        ASSERT_TRUE(first.operand && first.operand->def->Is(McOp::Phi));
        EXPECT_EQ(first.operand, second.operand);
        EXPECT_EQ(first.offset, 0u);
        EXPECT_EQ(second.offset, 2u);
    }
    for (ScInst* phi : apart) {
        SCOPED_TRACE(phi->id);
        EXPECT_FALSE(phi->Payload().phi.twoComponents);
        const int low = phi->writeMask.Written().First();
        EXPECT_NE(&s.Result(phi, low), &s.Result(phi, low + 1));
    }
}

// A source that reads the two halves of its register the other way round is packed again at the end of its
// predecessor. No generation encodes v_pack_b32_f16, so halves of floats take the byte permute too.
TEST(InstructionLowering, SwappedHalvesOfAPairPhiArePackedInTheirPredecessor) {
    Shader s(ShaderStage::Vertex, HwStage::Vertex, 15, 2);
    ScInst* value = s.Opaque();
    ScIfHeader* header =
        s.Add(ScIfHeader::Create(ScInst::Create(IrOp::IfValue, &s.compiler), nullptr, nullptr, &s.compiler), {s.last});
    s.Add(header->thenArm, {header});
    ScInst* floatThen = s.Op(IrOp::AddF16, "xy", {value, value});
    header->elseArm = s.Add(ScBlock::Create(&s.compiler), {header});
    ScInst* floatElse = s.Op(IrOp::MulF16, "xy", {value, value});
    s.Add(header->footer, {header->thenArm, header->elseArm});
    ScInst* phi = s.Op(IrOp::Phi, "xy", {floatThen, floatElse});
    phi->srcCount = 2;
    phi->Src(2).swizzle = Swizzle("yxzw");
    s.Op(IrOp::Mov, "xy", {phi});
    s.LowerAndVerify();

    ASSERT_TRUE(phi->Payload().phi.twoComponents);
    const McInst& lowered = *s.lowering->values.GetLoweredDst(*phi, 0).operand->def;
    ASSERT_TRUE(lowered.Is(McOp::Phi));
    // In order: the register itself.
    EXPECT_FALSE(lowered.SrcDef(0)->Is(McOp::VPermB32));
    EXPECT_EQ(lowered.GetSrcAccessSize(0), 4u);
    const McInst& packed = *lowered.SrcDef(1);
    ASSERT_TRUE(packed.Is(McOp::VPermB32));
    EXPECT_EQ(packed.Block(), lowered.Block()->GetPred(1));
    EXPECT_EQ(packed.GetSrc(1), packed.GetSrc(0));
    EXPECT_EQ(packed.GetSrcByteOffset(0), 0u);
    EXPECT_EQ(packed.GetSrcByteOffset(1), 0u);
    // Bytes 2-3 of the register, then bytes 0-1.
    EXPECT_EQ(packed.SrcImm(2), 0x05040302u);
}

TEST(InstructionLowering, PixelInputsLieWhereTheHardwareLoadsThem) {
    Shader s(ShaderStage::Pixel, HwStage::Pixel);
    const auto barycentrics = [&](int32_t number) {
        ScInst* input = s.Op(IrOp::Input, "zw", {});
        input->EditPayload().io.declaredKind = OperandKind::BarycentricCoord;
        input->EditPayload().io.declaredNumber = number;
        return input;
    };
    ScInst* centroid = barycentrics(2);
    barycentrics(1);
    ScInst* position = s.Op(IrOp::Input, "yw", {});
    ScInst* shared = s.Op(IrOp::Input, "xy", {});
    for (int c : kAllChannels) {
        position->SetChannelTag(c, Semantic::Position, 0);
        shared->SetChannelTag(c, c == kChannelX ? Semantic::SampleIndex : Semantic::IsFrontFace, 0);
    }
    ScInst* w = s.Op(IrOp::Mov, "w", {position});
    ScInst* attribute = s.Declare(IrOp::Input, OperandKind::LdsParameter, 3);
    ScInst* interpolated = s.Op(IrOp::InterpolateXy, "z", {attribute, centroid});
    interpolated->SetSrcSwizzle(1, "zzzz");
    interpolated->SetSrcSwizzle(2, "zwzw");
    s.LowerAndVerify();

    // Centre, centroid, position y and w, face, ancillary.
    const auto registerOf = [](const McValue& value) { return value.operand->number + value.offset / 4; };
    const McInst& second = s.Result(interpolated);
    EXPECT_EQ(second.GetSrcReg(0), 4 * 3 + kChannelZ);
    EXPECT_EQ(registerOf(second.SrcDef(1)->Src(2)), 1);
    EXPECT_EQ(registerOf(second.SrcDef(1)->Src(1)), 3);
    EXPECT_EQ(registerOf(s.Result(w).Src(0)), 5);
    EXPECT_EQ(registerOf(&s.Result(shared, kChannelY)), 6);
    EXPECT_EQ(registerOf(s.Result(shared, kChannelX).Src(0)), 7);
}

// The channels of the position that are read lie one after another, those between them left out. A channel that the
// input does not declare as the position has no register of its own there, and reading it is refused.
TEST(InstructionLowering, PositionChannelsWithAGapLieOneAfterAnother) {
    for (const Semantic zSemantic : {Semantic::Position, Semantic::Generic}) {
        Shader s(ShaderStage::Pixel, HwStage::Pixel);
        ScInst* position = s.Op(IrOp::Input, "xz", {});
        for (int c : kAllChannels) {
            position->SetChannelTag(c, c == kChannelZ ? zSemantic : Semantic::Position, 0);
        }
        ScInst* x = s.Op(IrOp::Mov, "x", {position});
        ScInst* z = s.Op(IrOp::Mov, "x", {position});
        z->SetSrcSwizzle(1, "zzzz");
        if (zSemantic != Semantic::Position) {
            EXPECT_EQ(s.Lower(), ScStatus::InvalidProgram);
            continue;
        }
        s.LowerAndVerify();
        const auto registerOf = [](const McValue& value) { return value.operand->number + value.offset / 4; };
        const McValue readX = s.Result(x).Src(0), readZ = s.Result(z).Src(0);
        EXPECT_EQ(registerOf(readZ), registerOf(readX) + 1);
        EXPECT_EQ(readZ.operand, readX.operand);
        EXPECT_LE(readZ.offset + 4, readZ.operand->size);
    }
}

// Two inputs of the position read the one declaration of the channels that the layout loads for both, each channel at
// its place among those: x and z of one and y of the other lie in three registers, one after another.
TEST(InstructionLowering, InputsOfThePositionShareTheChannelsThatAreLoaded) {
    Shader s(ShaderStage::Pixel, HwStage::Pixel);
    ScInst* xz = s.Op(IrOp::Input, "xz", {});
    ScInst* y = s.Op(IrOp::Input, "y", {});
    for (int c : kAllChannels) {
        xz->SetChannelTag(c, Semantic::Position, 0);
        y->SetChannelTag(c, Semantic::Position, 0);
    }
    const auto read = [&](ScInst* input, Swizzle swizzle) {
        ScInst* move = s.Op(IrOp::Mov, "x", {input});
        move->SetSrcSwizzle(1, swizzle);
        return move;
    };
    ScInst* readX = read(xz, "xxxx");
    ScInst* readY = read(y, "yyyy");
    ScInst* readZ = read(xz, "zzzz");
    s.LowerAndVerify();
    const auto registerOf = [](const McValue& value) { return value.operand->number + value.offset / 4; };
    const McValue x = s.Result(readX).Src(0);
    EXPECT_EQ(registerOf(s.Result(readY).Src(0)), registerOf(x) + 1);
    EXPECT_EQ(registerOf(s.Result(readZ).Src(0)), registerOf(x) + 2);
    EXPECT_EQ(s.Result(readY).Src(0).operand, x.operand);
    EXPECT_EQ(s.Result(readZ).Src(0).operand, x.operand);
    EXPECT_EQ(x.operand->size, 12u);
}

// Each dword of the pair comes from the first value in the lanes of the condition and from the second in the others.
TEST(InstructionLowering, ALaneSelectPairBindsTheChannelsThatTheInstructionWrites) {
    for (const auto& [mask, channels] : {std::pair(WriteMask("xy"), std::array{0, 1}), {WriteMask("zw"), {2, 3}}}) {
        Shader s(ShaderStage::Pixel, HwStage::Pixel);
        ScInst* input = s.Op(IrOp::Input, mask, {});
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);
        McBuilder b = s.lowering->Builder();
        s.lowering->inputs.laneSelectCondition = b.EmitTo(McDst::LaneMask(), McOp::SMovB64, 0u).operand;
        const McValue first = b.EmitTo(McDst::Vector(8), McOp::VMovB64, 0u);
        const McValue second = b.EmitTo(McDst::Vector(8), McOp::VMovB64, 0u);
        s.lowering->values.SetLoweredDst(*input, second.operand);
        EmitLaneSelectPair(*s.lowering, first, second, *input);

        for (uint32_t dword = 0; dword < 2; ++dword) {
            const LoweredChannel bound = s.lowering->values.GetLoweredDst(*input, channels[dword]);
            ASSERT_TRUE(bound.operand) << channels[dword];
            const McInst& select = *bound.operand->def;
            ASSERT_TRUE(select.Is(McOp::VCndmaskB32));
            EXPECT_EQ(select.GetDst()->size, 4u);
            EXPECT_EQ(select.GetSrc(0), s.lowering->inputs.laneSelectCondition);
            EXPECT_EQ(select.GetSrc(1), second.operand);
            EXPECT_EQ(select.GetSrc(2), first.operand);
            EXPECT_EQ(select.GetSrcByteOffset(1), 4 * dword);
            EXPECT_EQ(select.GetSrcByteOffset(2), 4 * dword);
            EXPECT_EQ(select.GetSrcAccessSize(2), 4u);
        }
        // The whole input no longer stands for the pair.
        EXPECT_FALSE(s.lowering->values.GetLoweredDst(*input, LoweredValues::kWholeDst).operand);
    }
}

TEST(InstructionLowering, ComputeIdsTakeOnlyTheRegistersThatAreLoaded) {
    Shader s(ShaderStage::Compute, HwStage::Compute);
    s.Declare(IrOp::SystemValue, OperandKind::PhysicalReg, 0, "xy");
    ScInst* z = s.Op(IrOp::Mov, "z", {s.Declare(IrOp::SystemValue, OperandKind::PhysicalReg, 1, "xzw")});
    s.LowerAndVerify();

    const ComputeRegLayout& layout = s.Layout<ComputeRegLayout>();
    EXPECT_EQ(layout.lastThreadIdComponent, 1u);
    EXPECT_EQ(layout.loadsGroupId, (std::array{true, false, true}));
    const McValue groupZ = s.Result(z).Src(0);
    EXPECT_EQ(groupZ.Kind(), McOperandKind::ScalarReg);
    EXPECT_EQ(groupZ.operand->number + groupZ.offset / 4, s.lowering->userDataEnd + 1);
    EXPECT_EQ(s.Layout().TotalScalarRegisters(), s.lowering->userDataEnd + 2);
}

// The fields of the hardware id that a read takes, as width and offset of the s_getreg_b32.
std::pair<uint32_t, uint32_t> FieldOf(const McInst& getreg) {
    const uint32_t code = getreg.SrcImm(0);
    return {(code >> 11) + 1, code >> 6 & 31};
}

// Fields 2 to 4 and the wave slot are tested with the block lowering.
TEST(InstructionLowering, EachHardwareIdReadTakesItsFields) {
    // Field 4 is two bits wide from generation 14 on, so fields 2 to 4 are seven bits there and six before.
    for (const auto& [generation, unitBits] : {std::pair{13u, 6u}, std::pair{15u, 7u}}) {
        SCOPED_TRACE(generation);
        Shader s(ShaderStage::Compute, HwStage::Compute, generation);
        const uint32_t field4 = unitBits - 5;
        const std::tuple<IrOp, uint32_t, uint32_t> reads[] = {{IrOp::HwIdFields3To4, 1 + field4, 12},
                                                              {IrOp::HwIdField4, field4, 13},
                                                              {IrOp::HwIdField5, 4, 16},
                                                              {IrOp::HwIdField7, 3, 24},
                                                              {IrOp::HwIdField8, 3, 27}};
        std::vector<ScInst*> insts;
        for (const auto& read : reads) {
            insts.push_back(s.Emit(std::get<0>(read)));
        }
        ScInst* simd = s.Emit(IrOp::HwSimdSlot);
        s.LowerAndVerify();

        for (size_t i = 0; i < insts.size(); ++i) {
            const McInst& getreg = s.Result(insts[i]);
            ASSERT_TRUE(getreg.Is(McOp::SGetregB32));
            EXPECT_EQ(FieldOf(getreg), std::pair(std::get<1>(reads[i]), std::get<2>(reads[i])));
        }
        // The units scaled by the four slots of one unit, plus field 1.
        const McInst& add = s.Result(simd);
        ASSERT_TRUE(add.Is(McOp::SAddI32));
        const McInst& scaled = *add.SrcDef(0);
        ASSERT_TRUE(scaled.Is(McOp::SLshlB32));
        EXPECT_EQ(scaled.SrcImm(1), 2u);
        EXPECT_EQ(FieldOf(*scaled.SrcDef(0)), std::pair(unitBits, 8u));
        EXPECT_EQ(FieldOf(*add.SrcDef(1)), std::pair(2u, 4u));
    }
}

// A typed buffer access: the bytes of one component of its format, whether its result keeps its channels from x, and
// the format of a number of such components.
TEST(InstructionLowering, TypedBufferFormatsFollowTheirComponentSize) {
    using enum HwDataFormat;
    Shader s;
    ScInst& inst = *s.Emit(IrOp::BufferLoadFormat);
    const auto set = [&](HwDataFormat format, WriteMask mask) {
        inst.EditPayload().resource.dataFormat = ToUnderlying(format);
        inst.EditPayload().resource.numberFormat = 3;
        inst.writeMask = mask;
    };
    const struct {
        HwDataFormat format;
        WriteMask mask;
        uint32_t bytes;
        bool fromX;
    } components[] = {
        {Invalid, "yz", 4, false}, {X32, "x", 4, true},     {X32Y32, "yz", 4, false},   {X8Y8, "yz", 1, true},
        {X16, "y", 2, false},      {X16Y16, "yz", 2, true}, {X8Y8Z8W8, "zw", 1, false}, {X10Y11Z11, "yz", 0, true},
    };
    for (const auto& c : components) {
        SCOPED_TRACE(testing::Message() << ToUnderlying(c.format) << " from " << c.mask.Written().First());
        set(c.format, c.mask);
        EXPECT_EQ(BufferFormatComponentBytes(inst), c.bytes);
        EXPECT_EQ(DstStartsAtChannel0(inst), c.fromX);
    }

    const struct {
        HwDataFormat format;
        uint32_t count;
        McOp opcode;
        HwDataFormat expected;
    } formats[] = {
        {X8, 3, McOp::TbufferLoadFormatXyz, X8Y8Z8W8},
        {X16, 2, McOp::TbufferLoadFormatXy, X16Y16},
        {X32, 4, McOp::TbufferLoadFormatXyzw, X32Y32Z32W32},
        {X32, 5, McOp::TbufferLoadFormatXyzw, Invalid},
        {X10Y11Z11, 3, McOp::TbufferLoadFormatXyz, X10Y11Z11},
        // Without a format of its own, an access of the opcode's whole size needs none.
        {Invalid, 2, McOp::TbufferLoadFormatXy, Invalid},
        {Invalid, 1, McOp::TbufferLoadFormatXy, X32},
    };
    for (const auto& c : formats) {
        SCOPED_TRACE(testing::Message() << ToUnderlying(c.format) << " x" << c.count);
        set(c.format, "x");
        auto& lowered = *CreateMcInst(s.compiler, c.opcode)->TryAs<McTbufferInst>();
        SetBufferFormat(inst, lowered, c.count);
        EXPECT_EQ(lowered.format, c.expected);
        EXPECT_EQ(ToUnderlying(lowered.numFormat), 3u);
    }
}

TEST(OutputLowering, ExportsFillTheInterface) {
    Shader s;
    s.Facts().writesMiscExport = true;
    ScInst* position = s.Output(OperandKind::PositionExport, 0, Semantic::Position, "xy__");
    s.Output(OperandKind::Varying, 1, Semantic::Generic, "____");
    ScInst* parameter = s.Output(OperandKind::Slot, 2, Semantic::Generic, "xyz_");
    parameter->SetChannelTag(kChannelZ, Semantic::Generic, 7);
    ScInst* distances = s.Output(OperandKind::ClipDistance, 1, Semantic::ClipDistance, "xy__");
    distances->SetChannelTag(kChannelY, Semantic::CullDistance, 1);
    s.LowerAndVerify();

    EXPECT_EQ(s.All(McOp::Exp).size(), 3u);
    EXPECT_EQ(s.Result(position).Src(3), McValue(1.0f));
    EXPECT_EQ(s.Result(parameter).GetDst()->number, 0);
    EXPECT_EQ(s.Result(distances).GetDst()->number, 3);
    EXPECT_EQ(s.Result(distances).As<McExportInst>()->channelMask, 0b0011);
    const VertexRegLayout& layout = s.Layout<VertexRegLayout>();
    EXPECT_EQ(layout.systemOutputs.clipMask, 0x10u);
    EXPECT_EQ(layout.systemOutputs.cullMask, 0x20u);
    ASSERT_EQ(layout.outputs.Size(), 2u);
    EXPECT_EQ(layout.outputs[0].componentMask, 0b0011u);
    EXPECT_EQ(layout.outputs[1].usageIndex, 7u);
}

// What a parameter sends in the components that it does not supply, and the index that it is declared with, follow
// from its usage: primary and secondary colours take turns among the colour indexes.
TEST(OutputLowering, AParameterIsFilledAsItsUsageAsks) {
    struct Case {
        Semantic semantic;
        uint8_t channelMask;
        std::optional<float> filled;  // In the components after x.
        uint32_t usageIndex;
    };
    const Case cases[] = {
        {Semantic::PrimaryColor, 0b1111, 1.0f, 2},
        {Semantic::SecondaryColor, 0b1111, 0.0f, 3},
        {Semantic::Color, 0b0001, std::nullopt, 1},
        {Semantic::Generic, 0b1111, 0.0f, 1},
    };
    for (const Case& c : cases) {
        Shader s;
        ScInst* parameter = s.Output(OperandKind::Varying, 1, c.semantic, "x___");
        s.LowerAndVerify();

        const auto& exp = *s.Result(parameter).As<McExportInst>();
        EXPECT_EQ(exp.channelMask, c.channelMask);
        if (c.filled) {
            EXPECT_EQ(exp.Src(1), McValue(*c.filled));
            EXPECT_EQ(exp.Src(3), McValue(c.semantic == Semantic::Generic ? 1.0f : *c.filled));
        }
        const VertexRegLayout& layout = s.Layout<VertexRegLayout>();
        ASSERT_EQ(layout.outputs.Size(), 1u);
        EXPECT_EQ(layout.outputs[0].usageIndex, c.usageIndex);
        EXPECT_EQ(layout.paramSlotCount, 1u);
    }
}

// A render-target index goes out beside the point size with zeros around it; in a geometry shader only the message
// that ends the stage is lowered here, and an output of another kind emits nothing.
TEST(OutputLowering, SystemValuesGoWhereTheirStageSendsThem) {
    Shader vertex;
    ScInst* index = vertex.Output(OperandKind::RenderTargetIndex, 0, Semantic::RenderTargetIndex, "__x_");
    vertex.LowerAndVerify();
    const auto& exp = *vertex.Result(index).As<McExportInst>();
    EXPECT_EQ(exp.GetDst()->kind, McOperandKind::PositionTarget);
    EXPECT_EQ(exp.GetDst()->number, 1);
    EXPECT_EQ(exp.channelMask, 0b1111);
    EXPECT_EQ(exp.Src(0), McValue(0.0f));
    EXPECT_EQ(exp.Src(3), McValue(0.0f));

    Shader geometry(ShaderStage::Geometry, HwStage::Geometry);
    geometry.Output(OperandKind::PositionExport, 0, Semantic::Position, "xyzw");
    geometry.LowerAndVerify();
    EXPECT_TRUE(geometry.All(McOp::Exp).empty());
    EXPECT_TRUE(geometry.All(McOp::SSendmsg).empty());
}

// Components of one usage whose indexes differ are declared apart, unless the output pairs two variables: then they
// are one, whose upper halves carry the partner's index.
TEST(OutputLowering, APairedParameterIsDeclaredOnce) {
    for (const bool paired : {false, true}) {
        SCOPED_TRACE(paired);
        Shader s;
        ScInst* parameter = s.Output(OperandKind::Varying, 1, Semantic::Generic, "xyz_");
        parameter->SetChannelTag(kChannelZ, Semantic::Generic, 4);
        if (paired) {
            parameter->EditPayload().io.outputFlags.Set(OutputFlag::Paired);
            parameter->EditPayload().io.outputFlags.Set(OutputFlag::Half);
            parameter->EditPayload().io.partnerNumber = 4;
        }
        s.LowerAndVerify();

        const VertexRegLayout& layout = s.Layout<VertexRegLayout>();
        ASSERT_EQ(layout.outputs.Size(), paired ? 1u : 2u);
        EXPECT_EQ(layout.outputs[0].componentMask, paired ? 0b0111u : 0b0011u);
        EXPECT_EQ(layout.outputs[0].usageIndex, 1u);
        EXPECT_EQ(layout.outputs[0].packed, paired);
        EXPECT_EQ(layout.outputs[0].packedUsageIndex, paired ? 4u : 0u);
        EXPECT_EQ(layout.paramSlotCount, 1u);
    }
}

// A pixel export that waits for a discard reads the discard's result after its four components.
TEST(OutputLowering, APixelExportAfterADiscardReadsIt) {
    for (const bool afterDiscard : {false, true}) {
        SCOPED_TRACE(afterDiscard);
        Shader s(ShaderStage::Pixel, HwStage::Pixel);
        ScInst* discard = nullptr;
        if (afterDiscard) {
            ScInst* value = s.Opaque();
            discard = s.Op(IrOp::KillNeI32, "x", {value});
            discard->SetOperandNumKind(0, 0, OperandKind::Kill);
            discard->SetFlag(InstFlag::Linked);
        }
        ScInst* colour = s.Output(OperandKind::ColorExport, 0, Semantic::Generic, "xyzw");
        if (afterDiscard) {
            colour->ReplaceOperandDef(2, discard);
            colour->srcCount = 2;
        }
        s.LowerAndVerify();

        const McInst& exp = s.Result(colour);
        ASSERT_EQ(exp.NumSrcs(), afterDiscard ? 5u : 4u);
        if (afterDiscard) {
            EXPECT_EQ(exp.SrcDef(4), &s.Result(discard));
        }
    }
}

// Offsets that the immediate field cannot hold are given in the scalar offset instead.
TEST(OutputLowering, AParameterFarIntoMemoryIsStoredAtAScalarOffset) {
    Shader s;
    s.hwInfo.flags.Set(ShaderFlag::ParametersInMemory);
    s.cfg.io.inputAttrMode = InputAttrMode::ByNumber;
    ScInst* parameter = s.Output(OperandKind::Varying, 300, Semantic::Generic, "_y__");
    s.LowerAndVerify();

    const uint32_t offset = 16 * static_cast<uint32_t>(s.cfg.InputAttributeIndex(*parameter)) + 4;
    ASSERT_GE(offset, 4096u);
    const std::vector<McInst*> stores = s.All(McOp::BufferStoreDword);
    ASSERT_EQ(stores.size(), 1u);
    EXPECT_EQ(stores[0]->As<McBufferInst>()->offset, 0u);
    EXPECT_EQ(stores[0]->SrcImm(McBufferInst::kScalarOffsetSrc), offset);
}

// Values go out in the precision of the buffer: 32-bit values into a 16-bit buffer are packed two to a dword, the
// odd one on its own, and 16-bit values into a 32-bit buffer are widened one by one.
TEST(OutputLowering, StreamOutConvertsToThePrecisionOfTheBuffer) {
    struct Case {
        bool halfBuffer;
        bool halfOutput;
        uint32_t mask;
        McOp store;
        std::map<McOp, size_t> conversions;
    };
    const Case cases[] = {
        {true, false, 0b0111, McOp::TbufferStoreFormatD16Xyz, {{McOp::VCvtPkrtzF16F32, 1}, {McOp::VCvtF16F32, 1}}},
        {true, false, 0b0011, McOp::TbufferStoreFormatD16Xy, {{McOp::VCvtPkrtzF16F32, 1}}},
        {false, true, 0b0111, McOp::TbufferStoreFormatXyz, {{McOp::VCvtF32F16, 3}}},
        {true, true, 0b0011, McOp::TbufferStoreFormatD16Xy, {}},
        {false, false, 0b0001, McOp::TbufferStoreFormatX, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Mnemonic(c.store));
        Shader s;
        s.hwInfo.flags.Set(ShaderFlag::StreamOut);
        s.hwInfo.streamOut.entries = {{{.outputRegister = 2, .componentMask = c.mask, .halfPrecision = c.halfBuffer}}};
        s.hwInfo.streamOut.entryCount = 1;
        s.hwInfo.streamOut.strides = {4};
        ScInst* output = s.Output(OperandKind::Varying, 2, Semantic::Generic, "xyzw");
        output->EditPayload().io.outputFlags.Set(OutputFlag::Half, c.halfOutput);
        s.LowerAndVerify();

        ASSERT_EQ(s.All(c.store).size(), 1u);
        std::map<McOp, size_t> conversions;
        for (McOp op : {McOp::VCvtPkrtzF16F32, McOp::VCvtF16F32, McOp::VCvtF32F16}) {
            if (const size_t n = s.All(op).size()) {
                conversions[op] = n;
            }
        }
        EXPECT_EQ(conversions, c.conversions);
        const McInst* data = s.All(c.store)[0]->SrcDef(McBufferInst::kDataSrc);
        const bool joined = std::popcount(c.mask) > 1 && !(c.halfBuffer && !c.halfOutput && c.mask == 0b0011);
        EXPECT_EQ(data && data->Is(McOp::Merge), joined);
    }
}

// Lowers the stream-out of output register 2 of a vertex shader through the entries given, in that order.
void LowerStreamOut(Shader& s, const std::array<uint32_t, kStreamOutBufferCount>& strides,
                    std::initializer_list<ScStreamOutEntry> entries) {
    s.hwInfo.flags.Set(ShaderFlag::StreamOut);
    std::ranges::copy(entries, s.hwInfo.streamOut.entries.begin());
    s.hwInfo.streamOut.entryCount = static_cast<uint32_t>(entries.size());
    s.hwInfo.streamOut.strides = strides;
    s.Output(OperandKind::Varying, 2, Semantic::Generic, "xyzw");
    s.LowerAndVerify();
}

TEST(OutputLowering, StreamOutJoinsOnlyNeighbouringEntries) {
    Shader s;
    LowerStreamOut(s, {8, 0},
                   {
                       {.outputRegister = 2, .dwordOffset = 4, .componentMask = 0b0011},
                       {.outputRegister = 2, .dwordOffset = 6, .componentMask = 0b0100},
                       {.outputRegister = 2, .dwordOffset = 7, .componentMask = 0b1000, .stream = 1},
                       {.outputRegister = 2, .dwordOffset = 0, .buffer = 1, .componentMask = 0b0010},
                       {.outputRegister = 2, .dwordOffset = 1, .buffer = 1, .componentMask = 0b0001},
                   });

    ASSERT_EQ(s.All(McOp::TbufferStoreFormatXyz).size(), 1u);
    EXPECT_EQ(s.All(McOp::TbufferStoreFormatXyz)[0]->As<McBufferInst>()->offset, 16u);
    EXPECT_EQ(s.All(McOp::TbufferStoreFormatX).size(), 2u);
    EXPECT_EQ(s.All(McOp::SLoadDwordx).size(), 2u);
}

// Entries whose components together leave a gap are stored apart, each in the order it declares.
TEST(OutputLowering, StreamOutKeepsApartEntriesThatLeaveAGap) {
    Shader s;
    LowerStreamOut(s, {4},
                   {
                       {.outputRegister = 2, .dwordOffset = 0, .componentMask = 0b0001},
                       {.outputRegister = 2, .dwordOffset = 1, .componentMask = 0b1010},
                   });

    ASSERT_EQ(s.All(McOp::TbufferStoreFormatX).size(), 1u);
    ASSERT_EQ(s.All(McOp::TbufferStoreFormatXy).size(), 1u);
    EXPECT_EQ(s.All(McOp::TbufferStoreFormatXy)[0]->As<McBufferInst>()->offset, 4u);
    EXPECT_TRUE(s.All(McOp::TbufferStoreFormatXyz).empty());
    // The entry of y and w stores those two, side by side, and not y and z.
    ASSERT_EQ(s.All(McOp::Exp).size(), 1u);
    const McInst& exp = *s.All(McOp::Exp)[0];
    const McInst* data = s.All(McOp::TbufferStoreFormatXy)[0]->SrcDef(McBufferInst::kDataSrc);
    ASSERT_TRUE(data && data->Is(McOp::Merge) && data->NumSrcs() == 2);
    EXPECT_EQ(data->Src(0), exp.Src(kChannelY));
    EXPECT_EQ(data->Src(1), exp.Src(kChannelW));
}

// An entry joins the run before it only where its first component follows the run's last: y then x and z would fill
// x, y and z together, but y's value would go where x belongs.
TEST(OutputLowering, StreamOutJoinsNoEntryThatBeginsBelowTheRun) {
    Shader s;
    LowerStreamOut(s, {4},
                   {
                       {.outputRegister = 2, .dwordOffset = 0, .componentMask = 0b0010},
                       {.outputRegister = 2, .dwordOffset = 1, .componentMask = 0b0101},
                   });

    EXPECT_TRUE(s.All(McOp::TbufferStoreFormatXyz).empty());
    ASSERT_EQ(s.All(McOp::TbufferStoreFormatX).size(), 1u);
    EXPECT_EQ(s.All(McOp::TbufferStoreFormatX)[0]->As<McBufferInst>()->offset, 0u);
    ASSERT_EQ(s.All(McOp::TbufferStoreFormatXy).size(), 1u);
    EXPECT_EQ(s.All(McOp::TbufferStoreFormatXy)[0]->As<McBufferInst>()->offset, 4u);
}

// The hardware interpolates a 32-bit attribute in two steps, a 16-bit one in two or, when the first vertex is fetched
// before, three; each step reads the attribute's component and the primitive mask, and each after the first reads
// the one before it.
TEST(InputLowering, EachStepOfAnInterpolationReadsTheOneBeforeIt) {
    struct Case {
        bool half;
        bool fetchFirst;
        std::vector<McOp> steps;
    };
    const Case cases[] = {
        {false, false, {McOp::VInterpP1F32, McOp::VInterpP2F32}},
        {true, false, {McOp::VInterpP1llF16, McOp::VInterpP2F16}},
        {true, true, {McOp::VInterpMovF32, McOp::VInterpP1lvF16, McOp::VInterpP2F16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Mnemonic(c.steps.front()));
        Shader s(ShaderStage::Pixel, HwStage::Pixel);
        s.hwInfo.flags.Set(ShaderFlag::FetchBefore16BitInterpolation, c.fetchFirst);
        ScInst* attribute = s.Declare(IrOp::Input, OperandKind::LdsParameter, 2);
        ScInst* interpolated = s.Op(IrOp::InterpolateXy, "x", {attribute, s.Opaque()});
        interpolated->SetSrcSwizzle(1, "zzzz");
        interpolated->EditPayload().io.interpolatesHalf = c.half;
        interpolated->EditPayload().io.readsHighHalf = c.half;
        s.LowerAndVerify();

        std::vector<const McInst*> chain{&s.Result(interpolated)};
        while (chain.size() < c.steps.size()) {
            const McInst& step = *chain.front();
            const uint32_t previous = step.Is(McOp::VInterpP2F32) ? 3 : 2;
            ASSERT_NE(step.SrcDef(previous), nullptr);
            chain.insert(chain.begin(), step.SrcDef(previous));
        }
        for (size_t i = 0; i < chain.size(); ++i) {
            const auto* step = chain[i]->As<McInterpInst>();
            EXPECT_EQ(step->Opcode(), c.steps[i]);
            EXPECT_EQ(step->GetSrcReg(0), 4 * 2 + kChannelZ);
            EXPECT_EQ(step->SrcDef(step->Is(McOp::VInterpP1lvF16, McOp::VInterpP2F16) ? 3 : 2),
                      s.lowering->inputs.primitiveMaskM0);
            EXPECT_EQ(step->highHalf, c.half && !step->Is(McOp::VInterpMovF32));
        }
        EXPECT_EQ(s.All(c.steps.front()).size(), 1u);
    }
}

// A flat read takes the vertex that the instruction names, the first when it names none or one past the third; with
// the parameters in memory, it loads the component from that vertex's parameters.
TEST(InputLowering, AFlatReadTakesTheVertexItNames) {
    const std::pair<std::optional<uint8_t>, InterpParam> cases[] = {
        {std::nullopt, InterpParam::P0}, {0, InterpParam::P0}, {1, InterpParam::P10},
        {2, InterpParam::P20},           {3, InterpParam::P0},
    };
    for (bool inMemory : {false, true}) {
        for (const auto& [vertex, selector] : cases) {
            Shader s(ShaderStage::Pixel, HwStage::Pixel);
            s.hwInfo.flags.Set(ShaderFlag::ParametersInMemory, inMemory);
            s.cfg.io.inputAttrMode = InputAttrMode::ByNumber;
            ScInst* attribute = s.Declare(IrOp::Input, OperandKind::LdsParameter, 1);
            attribute->EditPayload().io.declaredKind = OperandKind::Varying;
            attribute->SetChannelTag(kChannelX, Semantic::Generic, 3);
            ScInst* flat = s.Op(IrOp::InterpolateConstant, "x", {attribute});
            flat->SetSrcSwizzle(1, "yyyy");
            flat->EditPayload().io.vertex = vertex;
            s.LowerAndVerify();

            const McInst& read = s.Result(flat);
            const McInst* fetch = &read;
            if (inMemory) {
                ASSERT_TRUE(read.Is(McOp::BufferLoadDword));
                EXPECT_EQ(read.As<McBufferInst>()->offset % 16, 4u);
                fetch = read.SrcDef(McBufferInst::kAddressSrc);
            }
            ASSERT_TRUE(fetch && fetch->Is(McOp::VInterpMovF32));
            EXPECT_EQ(fetch->SrcImm(1), ToUnderlying(selector));
            EXPECT_EQ(s.All(McOp::VInterpMovF32).size(), 1u);
        }
    }
}

// An ordered count names its counter in bytes, its release mode and its stage in its offsets, and leaves its last
// source, the counter's base, to m0, above the wave's place in the order of its draw or dispatch; the wave's input is
// made once.
TEST(InstructionLowering, AnOrderedCountTakesItsBaseAndItsWaveInM0) {
    const struct {
        ShaderStage stage;
        HwStage hwStage;
        int32_t release;
        uint32_t offset1;
        uint32_t waveMask;  // 0 where the wave's input is taken whole.
        bool shifted;
    } cases[] = {{ShaderStage::Vertex, HwStage::Vertex, 1, 0x09, 0, false},
                 {ShaderStage::Pixel, HwStage::Pixel, 2, 0x27, 0xFFF, false},
                 {ShaderStage::Compute, HwStage::Compute, 0, 0x20, 0x7FF, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.stage));
        Shader s(c.stage, c.hwStage);
        std::vector<ScInst*> counts;
        for (int i = 0; i < 2; ++i) {
            ScInst* count = s.Op(IrOp::GdsOrderedCount, "x", {s.Opaque(), s.Opaque()});
            count->EditPayload().counter.index = 2;
            count->EditPayload().counter.value = c.release;
            count->EditPayload().counter.operation = c.stage == ShaderStage::Vertex ? 0 : 2;
            counts.push_back(count);
        }
        s.LowerAndVerify();

        const McInst* wave = nullptr;
        for (const ScInst* count : counts) {
            const McDsInst& lowered = *s.Result(count).As<McDsInst>();
            ASSERT_TRUE(lowered.Is(McOp::DsOrderedCount));
            EXPECT_EQ(lowered.offset0, 8u);
            EXPECT_EQ(lowered.offset1, c.offset1);
            EXPECT_TRUE(lowered.gds);
            ASSERT_EQ(lowered.NumSrcs(), 2u);
            const McInst* m0 = lowered.SrcDef(1);
            ASSERT_TRUE(m0 && m0->Is(McOp::SMovB32));
            const McInst* joined = m0->SrcDef(0);
            ASSERT_TRUE(joined && joined->Is(McOp::SOrB32));
            const McInst* base = joined->SrcDef(0);
            ASSERT_TRUE(base && base->Is(McOp::SLshlB32));
            EXPECT_TRUE(base->Src(1).IsImmediate(16));
            ASSERT_TRUE(base->SrcDef(0) && base->SrcDef(0)->Is(McOp::VReadfirstlaneB32));
            EXPECT_EQ(base->SrcDef(0)->Src(0), s.Result(count->GetOperandDef(2)).GetDst());

            const McInst* input = joined->SrcDef(1);
            if (c.waveMask) {
                ASSERT_TRUE(input && input->Is(McOp::SAndB32));
                EXPECT_TRUE(input->Src(1).IsImmediate(c.waveMask));
                input = input->SrcDef(0);
            }
            if (c.shifted) {
                ASSERT_TRUE(input && input->Is(McOp::SLshrB32));
                EXPECT_TRUE(input->Src(1).IsImmediate(6));
                input = input->SrcDef(0);
            }
            ASSERT_TRUE(input && input->Is(McOp::SysInput));
            EXPECT_TRUE(!wave || wave == input);
            wave = input;
        }
    }
}

// An append to a counter of the global share sets m0 to the counter's range. A constant counter index goes into the
// offset; one known only at run time raises the range's base by its bytes and takes as much off its size.
TEST(InstructionLowering, AnAppendChoosesItsCounterInTheOffsetOrInM0) {
    for (const bool constant : {true, false}) {
        SCOPED_TRACE(constant);
        Shader s(ShaderStage::Compute, HwStage::Compute);
        s.PlaceBindings();
        s.hwInfo.userDataFlags.Clear(UserDataFlag::DescriptorLayout);
        ScInst* share = s.Declare(IrOp::DeclareResource, OperandKind::Gds, 0);
        ScInst* index = constant ? s.Literal(3) : s.Opaque();
        ScInst* append = s.Op(IrOp::GdsAppend, "x", {index, share});
        s.LowerAndVerify();

        const McDsInst& lowered = *s.Result(append).As<McDsInst>();
        ASSERT_TRUE(lowered.Is(McOp::DsAppend));
        EXPECT_TRUE(lowered.gds);
        EXPECT_EQ(lowered.offset0, constant ? 12u : 0u);
        const McInst* m0 = lowered.SrcDef(lowered.NumSrcs() - 1);
        ASSERT_TRUE(m0);
        const McInst* range = m0->SrcDef(0);
        ASSERT_TRUE(range);
        EXPECT_EQ(range, s.lowering->shared.gdsCounterRange);
        if (constant) {
            EXPECT_TRUE(m0->Is(McOp::SMovB32));
            continue;
        }
        ASSERT_TRUE(m0->Is(McOp::SSubU32));
        const McInst* window = m0->SrcDef(1);
        ASSERT_TRUE(window && window->Is(McOp::SOrB32));
        const McInst* bytes = window->SrcDef(0);
        ASSERT_TRUE(bytes && bytes->Is(McOp::SLshlB32));
        EXPECT_TRUE(bytes->Src(1).IsImmediate(2));
        ASSERT_TRUE(bytes->SrcDef(0) && bytes->SrcDef(0)->Is(McOp::VReadfirstlaneB32));
        const McInst* size = window->SrcDef(1);
        ASSERT_TRUE(size && size->Is(McOp::SLshlB32));
        EXPECT_TRUE(size->Src(1).IsImmediate(16));
        const McInst* negated = size->SrcDef(0);
        ASSERT_TRUE(negated && negated->Is(McOp::SSubU32));
        EXPECT_TRUE(negated->Src(0).IsImmediate(0));
        EXPECT_EQ(negated->SrcDef(1), bytes);
    }
}

// The counter range of the global share is found once and shared by every declaration of the share; a declaration of
// a constant buffer by number alone is lowered where it is read, and makes nothing itself.
TEST(InstructionLowering, TheGlobalShareIsDeclaredOnceAndAConstantBufferNotAtAll) {
    Shader s(ShaderStage::Compute, HwStage::Compute);
    s.PlaceBindings();
    s.hwInfo.userDataFlags.Clear(UserDataFlag::DescriptorLayout);
    ScInst* buffer = s.Declare(IrOp::DeclareResource, OperandKind::ConstBuffer, 0);
    std::vector<ScInst*> appends;
    for (int i = 0; i < 2; ++i) {
        ScInst* share = s.Declare(IrOp::DeclareResource, OperandKind::Gds, 0);
        appends.push_back(s.Op(IrOp::GdsAppend, "x", {s.Literal(1), share}));
    }
    s.LowerAndVerify();

    EXPECT_FALSE(s.lowering->values.GetLoweredDst(*buffer, kChannelX).operand);
    const McInst* range = s.lowering->shared.gdsCounterRange;
    ASSERT_TRUE(range);
    for (const ScInst* append : appends) {
        const McInst& lowered = s.Result(append);
        EXPECT_EQ(lowered.SrcDef(lowered.NumSrcs() - 1)->SrcDef(0), range);
    }
}

// Every global wave-sync operation takes m0 cleared and the value that it reads; those that set or wait on a count
// take that count first, moved into a vector register.
TEST(InstructionLowering, GlobalWaveSyncsTakeTheirCountOnlyWhereTheyNeedOne) {
    const std::pair<IrOp, McOp> cases[] = {{IrOp::GwsSignal, McOp::DsGwsSemaV},
                                           {IrOp::GwsWait, McOp::DsGwsSemaP},
                                           {IrOp::GwsBarrier, McOp::DsGwsBarrier},
                                           {IrOp::GwsInit, McOp::DsGwsInit}};
    for (const auto& [opcode, machine] : cases) {
        SCOPED_TRACE(Mnemonic(machine));
        Shader s(ShaderStage::Compute, HwStage::Compute);
        ScInst* value = s.Opaque();
        ScInst* sync = s.Op(opcode, "x", {value});
        sync->EditPayload().counter.index = 3;
        sync->EditPayload().counter.value = 40;
        s.LowerAndVerify();

        ASSERT_EQ(s.All(machine).size(), 1u);
        const auto& lowered = *s.All(machine)[0]->As<McDsInst>();
        const bool counts = machine == McOp::DsGwsBarrier || machine == McOp::DsGwsInit;
        ASSERT_EQ(lowered.NumSrcs(), counts ? 3u : 2u);
        EXPECT_TRUE(lowered.gds);
        EXPECT_EQ(lowered.offset0, 3u);
        if (counts) {
            ASSERT_TRUE(lowered.SrcDef(0)->Is(McOp::VMovB32));
            EXPECT_TRUE(lowered.SrcDef(0)->Src(0).IsImmediate(40));
        }
        const McInst* m0 = lowered.SrcDef(counts ? 1 : 0);
        ASSERT_TRUE(m0 && m0->Is(McOp::SMovB32));
        EXPECT_TRUE(m0->Src(0).IsImmediate(0));
        // The moves stay moves, and they come before the operation in its block.
        for (uint32_t i = 0; i + 1 < lowered.NumSrcs(); ++i) {
            EXPECT_TRUE(lowered.SrcDef(i)->Has(McFlag::KeepCopy)) << i;
            EXPECT_EQ(lowered.SrcDef(i)->Block(), lowered.Block());
        }
        EXPECT_EQ(lowered.SrcDef(lowered.NumSrcs() - 1), &s.Result(value));
    }
}

// The interpolations of one block load the run of read components that holds theirs once for each vertex; the three
// vertices' addresses are fetched once.
TEST(InputLowering, InterpolationsOfOneBlockShareTheLoadsOfNeighbouringComponents) {
    struct Case {
        std::vector<Swizzle> reads;
        std::map<McOp, size_t> loads;
    };
    const Case cases[] = {
        {{"xxxx", "yyyy"}, {{McOp::BufferLoadDwordx2, 3}}},
        {{"xxxx", "wwww", "yyyy"}, {{McOp::BufferLoadDwordx2, 3}, {McOp::BufferLoadDword, 3}}},
        {{"yyyy", "zzzz", "wwww", "xxxx"}, {{McOp::BufferLoadDwordx4, 3}}},
    };
    for (const Case& c : cases) {
        Shader s(ShaderStage::Pixel, HwStage::Pixel);
        s.hwInfo.flags.Set(ShaderFlag::ParametersInMemory);
        s.cfg.io.inputAttrMode = InputAttrMode::ByNumber;
        ScInst* attribute = s.Declare(IrOp::Input, OperandKind::LdsParameter, 1);
        attribute->EditPayload().io.declaredKind = OperandKind::Varying;
        attribute->SetChannelTag(kChannelX, Semantic::Generic, 3);
        for (const Swizzle& read : c.reads) {
            s.Op(IrOp::InterpolateXy, "x", {attribute, s.Opaque()})->SetSrcSwizzle(1, read);
        }
        s.LowerInterpolatedBlocksAndVerify();

        std::map<McOp, size_t> loads;
        std::set<uint32_t> offsets;
        for (McOp op :
             {McOp::BufferLoadDword, McOp::BufferLoadDwordx2, McOp::BufferLoadDwordx3, McOp::BufferLoadDwordx4}) {
            for (const McInst* load : s.All(op)) {
                ++loads[op];
                offsets.insert(load->As<McBufferInst>()->offset);
            }
        }
        EXPECT_EQ(loads, c.loads);
        EXPECT_EQ(s.All(McOp::VInterpMovF32).size(), 3u);
        EXPECT_EQ(s.All(McOp::VSubF32).size(), 2 * c.reads.size());
        EXPECT_EQ(s.All(McOp::VMadF32).size(), 2 * c.reads.size());
        // The run that stops short of a component not read starts again after it.
        if (c.loads.contains(McOp::BufferLoadDword)) {
            EXPECT_EQ(*offsets.rbegin() - *offsets.begin(), 12u);
        }
    }
}

// Each vertex's parameters are located once, when a read first needs them: a flat read of one vertex before an
// interpolation of the same input leaves the interpolation the other two to locate, and all four loads find theirs.
TEST(InputLowering, AFlatReadBeforeAnInterpolationLeavesItEveryVertex) {
    Shader s(ShaderStage::Pixel, HwStage::Pixel);
    s.hwInfo.flags.Set(ShaderFlag::ParametersInMemory);
    s.cfg.io.inputAttrMode = InputAttrMode::ByNumber;
    ScInst* attribute = s.Declare(IrOp::Input, OperandKind::LdsParameter, 1);
    attribute->EditPayload().io.declaredKind = OperandKind::Varying;
    attribute->SetChannelTag(kChannelX, Semantic::Generic, 3);
    ScInst* flat = s.Op(IrOp::InterpolateConstant, "x", {attribute});
    flat->SetSrcSwizzle(1, "yyyy");
    flat->EditPayload().io.vertex = 1;
    s.Op(IrOp::InterpolateXy, "x", {attribute, s.Opaque()})->SetSrcSwizzle(1, "xxxx");
    s.LowerInterpolatedBlocksAndVerify();

    const std::vector<McInst*> fetches = s.All(McOp::VInterpMovF32);
    std::set<uint32_t> selectors;
    for (const McInst* fetch : fetches) {
        selectors.insert(fetch->SrcImm(1));
    }
    EXPECT_EQ(fetches.size(), 3u);
    EXPECT_EQ(selectors, (std::set<uint32_t>{ToUnderlying(InterpParam::P0), ToUnderlying(InterpParam::P10),
                                             ToUnderlying(InterpParam::P20)}));
    const std::vector<McInst*> loads = s.All(McOp::BufferLoadDword);
    ASSERT_EQ(loads.size(), 4u);
    for (const McInst* load : loads) {
        const McInst* address = load->SrcDef(McBufferInst::kAddressSrc);
        EXPECT_TRUE(address && address->Is(McOp::VInterpMovF32));
    }
}

TEST(OutputLowering, BothStagesFindAParameterAtTheSamePlaceInMemory) {
    Shader vertex;
    Shader pixel(ShaderStage::Pixel, HwStage::Pixel);
    for (Shader* s : {&vertex, &pixel}) {
        s->hwInfo.flags.Set(ShaderFlag::ParametersInMemory);
        s->cfg.io.inputAttrMode = InputAttrMode::ByNumber;
    }
    vertex.Output(OperandKind::Varying, 3, Semantic::Generic, "__z_");
    ScInst* attribute = pixel.Declare(IrOp::Input, OperandKind::LdsParameter, 1);
    attribute->EditPayload().io.declaredKind = OperandKind::Varying;
    attribute->SetChannelTag(kChannelX, Semantic::Generic, 3);
    // A flat read first must not keep the interpolation from finding the other two vertices.
    pixel.Op(IrOp::InterpolateConstant, "x", {attribute})->SetSrcSwizzle(1, "zzzz");
    pixel.Op(IrOp::InterpolateXy, "x", {attribute, pixel.Opaque()})->SetSrcSwizzle(1, "zzzz");
    vertex.LowerAndVerify();
    pixel.LowerAndVerify();

    const uint32_t stored = vertex.All(McOp::BufferStoreDword).at(0)->As<McBufferInst>()->offset;
    EXPECT_EQ(stored, 56u);
    EXPECT_EQ(pixel.All(McOp::VInterpMovF32).size(), 3u);
    EXPECT_EQ(pixel.All(McOp::BufferLoadDword).size(), 4u);
    for (const McInst* load : pixel.All(McOp::BufferLoadDword)) {
        EXPECT_EQ(load->As<McBufferInst>()->offset, stored);
    }
}

TEST(OutputLowering, AStageBeforeAGeometryShaderStoresOnlyWhatItWrites) {
    for (bool onChip : {false, true}) {
        Shader s(ShaderStage::Vertex, HwStage::Export);
        s.hwInfo.flags.Set(ShaderFlag::OnChipGeometry, onChip);
        s.Output(OperandKind::Slot, 2, Semantic::Generic, "_y__", IrOp::StoreGeometryOutput);
        s.LowerAndVerify();

        const std::vector<McInst*> stores = s.All(onChip ? McOp::DsWriteB32 : McOp::BufferStoreDword);
        ASSERT_EQ(stores.size(), 1u);
        EXPECT_EQ(onChip ? stores[0]->As<McDsInst>()->offset0 : stores[0]->As<McBufferInst>()->offset, 36u);
        EXPECT_TRUE(s.Func().IsMarked(stores[0]));
        EXPECT_TRUE(s.All(McOp::Exp).empty());
    }
}

// Every IR register kind against the machine kind it lowers to; a kind missing from the list lowers to none.
TEST(OperandLowering, RegisterKindsMapToTheirMachineKinds) {
    const std::map<uint32_t, uint32_t> listed = {
        {0, 9},  {5, 23},  {6, 15},  {7, 16},  {8, 17},  {10, 18}, {19, 1},  {24, 19}, {25, 19}, {26, 19}, {27, 19},
        {34, 9}, {36, 30}, {41, 19}, {46, 9},  {47, 31}, {49, 23}, {61, 9},  {62, 9},  {63, 25}, {76, 31}, {80, 24},
        {82, 9}, {86, 9},  {87, 9},  {88, 31}, {89, 20}, {90, 21}, {91, 26}, {95, 22}, {100, 2}, {102, 13}};
    Shader s(ShaderStage::Vertex, HwStage::Vertex);
    ASSERT_EQ(s.SetUp(), ScStatus::Ok);
    for (uint32_t kind = 0; kind < kOperandKindCount; ++kind) {
        const auto found = listed.find(kind);
        EXPECT_EQ(static_cast<uint32_t>(MapRegKind(*s.lowering, static_cast<OperandKind>(kind))),
                  found == listed.end() ? 0u : found->second)
            << "kind " << kind;
    }
}

// The stage outputs of a geometry shader are ordered as LDS accesses when its rings live there.
TEST(OperandLowering, MemoryOfAGeometryStageWithRingsOnChipIsLds) {
    for (const auto& [stage, hwStage, onChip, expected] :
         {std::tuple(ShaderStage::Geometry, HwStage::Geometry, true, McOperandKind::LdsToken),
          std::tuple(ShaderStage::Geometry, HwStage::Geometry, false, McOperandKind::RingToken),
          std::tuple(ShaderStage::Vertex, HwStage::Export, true, McOperandKind::RingToken)}) {
        Shader s(stage, hwStage);
        s.hwInfo.flags.Set(ShaderFlag::OnChipGeometry, onChip);
        ASSERT_EQ(s.SetUp(), ScStatus::Ok);
        EXPECT_EQ(MapRegKind(*s.lowering, OperandKind::Memory), expected) << onChip;
    }
}

// A stage with no ring to write fails the compile rather than dropping the output.
TEST(OutputLowering, AStageWithoutARingRefusesAStoreToMemory) {
    for (const auto& [stage, hwStage] :
         {std::pair(ShaderStage::Vertex, HwStage::Vertex), std::pair(ShaderStage::Pixel, HwStage::Pixel)}) {
        Shader s(stage, hwStage);
        s.Output(OperandKind::Slot, 0, Semantic::Generic, "x___", IrOp::StoreGeometryOutput);
        EXPECT_EQ(s.Lower(), ScStatus::Unsupported);
    }
}

// Only a ring that the client keeps in the cache is written without streaming past it. In LDS each thread's place is
// found from its lane, counted in the high half first, before the first write.
TEST(OutputLowering, TheInputRingIsWrittenAsTheClientCachesIt) {
    for (const RingCachePolicy policy :
         {RingCachePolicy::Default, RingCachePolicy::Streamed, RingCachePolicy::Cached}) {
        Shader s(ShaderStage::Vertex, HwStage::Export);
        s.hwInfo.inputRingCache = policy;
        s.Output(OperandKind::Slot, 1, Semantic::Generic, "x_z_", IrOp::StoreGeometryOutput);
        s.LowerAndVerify();
        const std::vector<McInst*> stores = s.All(McOp::BufferStoreDword);
        ASSERT_EQ(stores.size(), 2u);
        for (const McInst* store : stores) {
            EXPECT_TRUE(store->As<McBufferInst>()->glc);
            EXPECT_EQ(store->As<McBufferInst>()->slc, policy != RingCachePolicy::Cached);
        }
        EXPECT_EQ(stores[1]->As<McBufferInst>()->offset, 24u);
    }

    Shader lds(ShaderStage::Vertex, HwStage::Export);
    lds.hwInfo.flags.Set(ShaderFlag::OnChipGeometry);
    lds.Output(OperandKind::Slot, 1, Semantic::Generic, "x___", IrOp::StoreGeometryOutput);
    lds.LowerAndVerify();
    std::vector<McOp> order;
    for (const McInst* inst : lds.Func().EntryBlock()->Insts()) {
        if (inst->Is(McOp::VMbcntHiU32B32, McOp::VMbcntLoU32B32, McOp::VMadU32U24, McOp::DsWriteB32)) {
            order.push_back(inst->Opcode());
        }
    }
    EXPECT_EQ(order, (std::vector{McOp::VMbcntHiU32B32, McOp::VMbcntLoU32B32, McOp::VMadU32U24, McOp::DsWriteB32}));
    EXPECT_EQ(lds.All(McOp::DsWriteB32).at(0)->As<McDsInst>()->offset0, 16u);
}

// A geometry message names its kind and stream and reads the wave's id in m0 and the state of the outputs. An emit
// also says which lanes have room for another vertex: a constant mask where a move of a constant gives them, else the
// lowered value; a cut says nothing of lanes.
TEST(OutputLowering, AGeometryMessageNamesItsKindStreamAndEmittingLanes) {
    const std::pair<IrOp, McMessage> kMessages[] = {{IrOp::EmitVertex, McMessage::Emit},
                                                    {IrOp::CutStrip, McMessage::Cut},
                                                    {IrOp::EmitThenCut, McMessage::EmitThenCut}};
    enum class Lanes { NotGiven, All, NoneOfThem, Computed };
    for (const auto& [opcode, message] : kMessages) {
        for (const Lanes lanes : {Lanes::NotGiven, Lanes::All, Lanes::NoneOfThem, Lanes::Computed}) {
            SCOPED_TRACE(testing::Message() << NameOf(opcode) << " " << static_cast<int>(lanes));
            Shader s(ShaderStage::Geometry, HwStage::Geometry);
            ScInst* state = s.Declare(IrOp::DeclareResource, OperandKind::Memory, 0);
            ScInst* room = lanes == Lanes::All          ? s.Op(IrOp::Mov, "x", {s.Literal(1)})
                           : lanes == Lanes::NoneOfThem ? s.Op(IrOp::Mov, "x", {s.Literal(0)})
                           : lanes == Lanes::Computed   ? s.Opaque()
                                                        : nullptr;
            ScInst* send = room ? s.Emit(opcode, {state, room}) : s.Emit(opcode, {state});
            send->SetOperandNumKind(0, 0, OperandKind::Memory);
            send->srcCount = room ? 2 : 1;
            send->EditPayload().io.stream = 1;
            s.LowerAndVerify();

            const McInst* sent = s.All(McOp::SSendmsg).at(0);
            const auto* misc = sent->As<McSoppMiscInst>();
            EXPECT_EQ(misc->message, message);
            EXPECT_EQ(misc->stream, 1u);
            EXPECT_EQ(sent->SrcDef(0), s.lowering->inputs.geometryWaveM0);
            EXPECT_EQ(sent->SrcDef(1), &s.Result(state));
            if (message == McMessage::Cut || lanes == Lanes::NotGiven) {
                EXPECT_EQ(sent->NumSrcs(), 2u);
                continue;
            }
            ASSERT_EQ(sent->NumSrcs(), 3u);
            if (lanes == Lanes::Computed) {
                EXPECT_FALSE(sent->SrcIsImm(2));
            } else {
                EXPECT_TRUE(sent->Src(2).IsImmediate(lanes == Lanes::All ? UINT64_MAX : 0));
            }
        }
    }
}

TEST(OutputLowering, GeometryOutputsFormAChainUpToTheLastMessage) {
    for (bool onChip : {false, true}) {
        Shader s(ShaderStage::Geometry, HwStage::Geometry);
        s.hwInfo.flags.Set(ShaderFlag::OnChipGeometry, onChip);
        s.cfg.geometry.chainLimit = 400;
        ScInst* ring = s.Declare(IrOp::DeclareResource, OperandKind::Memory, 0);
        ScInst* vertex = s.Opaque();
        ScInst* store = s.Output(OperandKind::Memory, 0, Semantic::Generic, "_y_w", IrOp::StoreGeometryOutput);
        store->ReplaceOperandDef(2, vertex);
        store->ReplaceOperandDef(3, ring);
        store->srcCount = 3;
        ScInst* emit = s.Emit(IrOp::EmitVertex, {store});
        ScInst* done = s.Emit(IrOp::Export, {emit});
        emit->SetOperandNumKind(0, 0, OperandKind::Memory);
        done->SetOperandNumKind(0, 0, OperandKind::Memory);
        s.LowerAndVerify();

        const std::vector<McInst*> stores = s.All(onChip ? McOp::DsWriteB32 : McOp::BufferStoreDword);
        const std::vector<McInst*> messages = s.All(McOp::SSendmsg);
        ASSERT_EQ(stores.size(), 2u);
        ASSERT_EQ(messages.size(), 2u);
        const uint32_t state = onChip ? 2 : 4;
        EXPECT_EQ(stores[0]->SrcDef(state), &s.Result(ring));
        EXPECT_EQ(stores[1]->SrcDef(state), stores[0]);
        EXPECT_EQ(messages[0]->SrcDef(1), stores[1]);
        EXPECT_EQ(messages[1]->SrcDef(1), messages[0]);
        EXPECT_EQ(messages[1]->As<McSoppMiscInst>()->message, McMessage::GeometryDone);
        // The offset of w is too large for the instruction.
        EXPECT_TRUE(onChip || stores[1]->SrcDef(0)->Src(1).IsImmediate(4800));
    }
}

}  // namespace
}  // namespace yub::sc
