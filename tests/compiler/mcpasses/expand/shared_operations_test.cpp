// The operations that the expansions share, against values worked out by hand, and what the dispatchers leave alone.

#include "compiler/core/debug_info_tracker.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mcpasses/expand/expansion.h"
#include "tests/compiler/mcpasses/expand/expand_fixture.h"

namespace yub::test {
namespace {

TEST(ExpansionOperations, CeilLog2) {
    for (auto [n, log2] : {std::pair(0u, 0u), {1u, 0u}, {2u, 1u}, {3u, 2u}, {0x80000000u, 31u}, {0x80000001u, 32u}}) {
        EXPECT_EQ(CeilLog2(n), log2) << n;
    }
}

// Each multiplier gives the exact quotient of every dividend, as the divisions' tests show; these are its shapes.
TEST(ExpansionOperations, ChooseDivMultiplier) {
    const DivMultiplier three = ChooseDivMultiplier(3, 32);
    EXPECT_EQ(three.multiplier, 0xAAAAAAABu);
    EXPECT_EQ(three.postShift, 1u);
    EXPECT_EQ(three.log2, 2u);
    const DivMultiplier seven = ChooseDivMultiplier(7, 32);
    EXPECT_EQ(seven.multiplier, ((uint64_t{1} << 35) + 8) / 7);
    EXPECT_GT(seven.multiplier, uint64_t{1} << 32);
    EXPECT_EQ(seven.postShift, 3u);
    const DivMultiplier sevenAfterShift = ChooseDivMultiplier(7, 31);
    EXPECT_EQ(sevenAfterShift.multiplier, ((uint64_t{1} << 35) + 16) / 7 / 2);
    EXPECT_EQ(sevenAfterShift.postShift, 2u);
    const DivMultiplier prime = ChooseDivMultiplier(641, 32);
    EXPECT_EQ(prime.multiplier, ((uint64_t{1} << 42) + 1024) / 641 / 1024);
    EXPECT_EQ(prime.postShift, 0u);
}

TEST(ExpansionOperations, DivExpansionPlanByModeAndOpcode) {
    McProgram p;
    const auto planOf = [&](McOp opcode, DenormMode mode) {
        McInst* inst = p.Create(opcode);
        inst->AsVectorAlu()->denormMode = mode;
        return GetDivExpansionPlan(*inst);
    };
    const DivExpansionPlan relaxed = planOf(VDivRelaxedF32, DenormMode::Any);
    EXPECT_EQ(relaxed.row, 1);
    EXPECT_EQ(relaxed.modes, (std::array{1, 1, 1}));
    const DivExpansionPlan ieee = planOf(VDivIeeeF32, DenormMode::FlushOutput);
    EXPECT_EQ(ieee.row, 2);
    EXPECT_EQ(ieee.modes, (std::array{4, 4, 2}));
    const DivExpansionPlan half = planOf(VDivIeeeF16, DenormMode::Any);
    EXPECT_EQ(half.row, 9);
    EXPECT_EQ(half.modes, (std::array{9, 5, 5}));
    EXPECT_EQ(planOf(VDivFixupF32, DenormMode::Any).row, -1);
    EXPECT_EQ(planOf(VDivF64, DenormMode::Unset).modes, (std::array{-1, -1, -1}));
}

TEST(ExpansionOperations, FreshDestinationsTakeTheirFileAndSize) {
    McProgram p;
    const McInst* compare = McExpandCompare(p.compiler, VCmpU32, McCond::Less);
    EXPECT_EQ(compare->GetDstKind(), McOperandKind::VirtualLaneMask);
    EXPECT_EQ(compare->GetDst()->size, 8);
    EXPECT_EQ(compare->ConditionCode(), McCond::Less);
    const McInst* scalar = McExpandInstScalar(p.compiler, SAddU32);
    EXPECT_EQ(scalar->GetDstKind(), McOperandKind::VirtualScalar);
    EXPECT_EQ(scalar->GetDst()->size, 4);
    EXPECT_EQ(McExpandInst64(p.compiler, VDivU64)->GetDst()->size, 8);
    EXPECT_NE(McExpandInst(p.compiler, VMovB32)->GetDst()->number, McExpandInst(p.compiler, VMovB32)->GetDst()->number);
}

// What the late pass rewrites in place, and what it leaves as it is without marking the function changed.
TEST(ExpansionDispatch, SmallRewritesAndUntouchedInstructions) {
    McProgram p(14);
    const McValue x = p.Input();
    McInst* swizzle = p.b.EmitInst(DsSwizzleB32, {McDst::Vector()}, {x, 0});
    McInst* swizzleWithThree = p.b.EmitInst(DsSwizzleB32, {McDst::Vector()}, {x, 0, 0});
    McInst* readOther = p.b.EmitInst(VReadOtherB32, {McDst::Vector()}, {x, 0, 0, 0, x});
    const McInst* add = p.b.AddU32(x, x).Def();
    const McInst* shift = p.b.Emit(VLshrB32, x, 3).Def();
    const McInst* madak = p.b.Emit(VMadakF32, x, x, 2.0f).Def();
    McEarlyExpandVisitor& early = *McEarlyExpandVisitor::Create(p.compiler);
    EXPECT_FALSE(RunExpandVisitor(p.func, early));
    McLateExpandVisitor& late = *McLateExpandVisitor::Create(p.compiler);
    EXPECT_TRUE(RunExpandVisitor(p.func, late));
    EXPECT_EQ(swizzle->NumSrcs(), 1u);
    EXPECT_EQ(swizzleWithThree->NumSrcs(), 3u);
    EXPECT_EQ(readOther->NumSrcs(), 4u);
    for (const McInst* kept : {add, shift, madak}) {
        EXPECT_TRUE(kept->IsLive() && kept->Block() == p.body) << PrintMc(*kept);
    }
    EXPECT_EQ(VerifyMc(p.func), "");
}

// A wide division splits its block at itself and moves what follows it into the tail; the walk goes on there, so
// that each later division of the old block is expanded in the same walk, and the walk ends in the block that the old
// block was followed by.
TEST(ExpansionDispatch, TheWalkGoesOnPastTheBlocksThatAnExpansionBuilds) {
    McProgram p(14);
    const McValue x = p.Input(), y = p.Input();
    const McValue n = p.Input(McDst::Vector(8)), d = p.Input(McDst::Vector(8));
    std::vector<const McInst*> divisions;
    for (const McOp opcode : {VDivU64, VDivU32, VModU64, VModU32}) {
        const bool wide = opcode == VDivU64 || opcode == VModU64;
        divisions.push_back(wide ? p.b.Emit(opcode, n, d).Def() : p.b.Emit(opcode, x, y).Def());
    }
    const auto countBlocks = [&] {
        size_t count = 0;
        for ([[maybe_unused]] const McBlock* block : p.func.Blocks()) {
            ++count;
        }
        return count;
    };
    const size_t blocksBefore = countBlocks();
    ASSERT_TRUE(RunExpandVisitor(p.func, *McLateExpandVisitor::Create(p.compiler)));
    for (const McInst* division : divisions) {
        EXPECT_FALSE(division->IsLive()) << PrintMc(*division);
    }
    EXPECT_GT(countBlocks(), blocksBefore);
    EXPECT_EQ(VerifyMc(p.func), "");
}

TEST(ExpansionDispatch, SignlessLowMultiplyWithoutClamp) {
    McProgram p;
    const McValue x = p.Input();
    McInst* plain = p.b.Emit(VMulLoI16, x, x).Def();
    McInst* clamped = p.b.Emit(VMulLoI16, x, x).Def();
    clamped->AsVectorAlu()->clamp = true;
    EXPECT_TRUE(RunExpandVisitor(p.func, *McEarlyExpandVisitor::Create(p.compiler)));
    EXPECT_TRUE(plain->Is(VMulLoU16));
    EXPECT_TRUE(clamped->Is(VMulLoI16));
}

// The marker of a signed division keeps its opcode, and so the division by zero is the signed form's.
TEST(ExpansionDispatch, DivisionByAPowerOfTwoIsAShiftInPlace) {
    McProgram p(14);
    const McValue x = p.Input();
    McInst* div = p.b.Emit(VDivU32, x, 16).Def();
    McInst* mod = p.b.Emit(VModU32, x, 8).Def();
    McInst* byZero = p.b.Emit(VDivU32, x, 0).Def();
    EXPECT_TRUE(RunExpandVisitor(p.func, *McLateExpandVisitor::Create(p.compiler)));
    EXPECT_TRUE(div->Is(VLshrB32) && div->SrcImm(1) == 4);
    EXPECT_TRUE(mod->Is(VAndB32) && mod->SrcImm(1) == 7);
    EXPECT_TRUE(byZero->Is(VMaxI32) && byZero->SrcImm(0) == 0xffffffff && byZero->SrcImm(1) == 0xffffffff);
}

// Whatever an expansion ends in, the readers of the old result read the new one, and the records of the source values
// and the source position go with it: to the closing instruction, to both halves of a merge, or nowhere when the
// instruction is rewritten in place. A multiply-high that is the whole division takes the records but not the
// position.
TEST(ExpansionDispatch, ClosingInstructionsTakeOverRecordsAndPosition) {
    McProgram p(14);
    p.hwInfo.flags.Set(ShaderFlag::DebugInfo);
    p.compiler.backEnd.layout = ShaderRegLayout::Create(p.compiler);
    ScDebugInfoTracker& tracker = p.compiler.GetLayout().debugTracker;
    ASSERT_TRUE(tracker.IsEnabled());
    const McValue x = p.Input(), y = p.Input();
    const McValue n = p.Input(McDst::Vector(8)), d = p.Input(McDst::Vector(8));
    constexpr McSourcePos kPos{5, 1};
    const auto divide = [&](McOp opcode, const McValue& a, const McValue& b, bool wide) {
        McInst* inst = p.b.Emit(opcode, a, b).Def();
        inst->sourcePos = kPos;
        const auto id = static_cast<int32_t>(inst->Id());
        if (wide) {
            tracker.Record(id, {.kind = ScDebugRecord::Kind::TwoWords, .ilRegister = 3});
        } else {
            tracker.Record(id, 3, 0, 1);
        }
        return std::pair(inst, inst->GetDst());
    };
    const auto [byRegister, byRegisterResult] = divide(VDivU32, x, y, false);
    const auto [byMulHi, byMulHiResult] = divide(VDivU32, x, 641u, false);
    const auto [inPlace, inPlaceResult] = divide(VDivU32, x, 16u, false);
    const auto [wide, wideResult] = divide(VDivU64, n, d, true);
    const auto hasRecords = [&](const McInst* inst) { return tracker.HasRecords(static_cast<int32_t>(inst->Id())); };
    ASSERT_TRUE(RunExpandVisitor(p.func, *McLateExpandVisitor::Create(p.compiler)));

    for (const McInst* removed : {byRegister, byMulHi, wide}) {
        EXPECT_FALSE(removed->IsLive());
        EXPECT_FALSE(hasRecords(removed));
    }
    const McInst* select = byRegisterResult->def;
    EXPECT_TRUE(select->Is(VCndmaskB32) && hasRecords(select) && select->sourcePos == kPos);
    const McInst* high = byMulHiResult->def;
    EXPECT_TRUE(high->Is(VMulHiU32) && hasRecords(high));
    EXPECT_EQ(high->sourcePos, McSourcePos());
    EXPECT_EQ(inPlaceResult->def, inPlace);
    EXPECT_TRUE(inPlace->IsLive() && hasRecords(inPlace));
    const McInst* merge = wideResult->def;
    ASSERT_TRUE(merge->Is(Merge));
    EXPECT_EQ(merge->sourcePos, kPos);
    EXPECT_EQ(wideResult->size, 8);
    EXPECT_TRUE(hasRecords(merge->SrcDef(0)) && hasRecords(merge->SrcDef(1)));
    EXPECT_EQ(VerifyMc(p.func), "");
}

}  // namespace
}  // namespace yub::test

namespace yub::test {
namespace {

TEST(ExpansionDispatch, LaneReadsGetTheirSelectOnce) {
    McProgram p;
    const McValue value = p.Input(), lane = p.Input(), substitute = p.Input();
    const auto receive = [&](bool skipsActiveTest, bool expanded) {
        auto* inst = p.b.EmitAs<McReceiveLaneInst>(VReceivelaneB32, {McDst::Vector()}, {value, lane, substitute, 0});
        inst->skipsActiveTest = skipsActiveTest;
        inst->expanded = expanded;
        return inst;
    };
    McReceiveLaneInst* done = receive(false, true);
    McReceiveLaneInst* unchecked = receive(true, false);
    McReceiveLaneInst* checked = receive(false, false);
    const McOperand* result = checked->GetDst();
    EXPECT_TRUE(RunExpandVisitor(p.func, *McEarlyExpandVisitor::Create(p.compiler)));
    EXPECT_EQ(done->Src(McReceiveLaneInst::kSubstituteSrc), substitute);
    EXPECT_TRUE(unchecked->Src(McReceiveLaneInst::kSubstituteSrc).IsImmediate(0));
    EXPECT_TRUE(checked->Prev()->Is(LaneActive));
    ASSERT_TRUE(checked->Next()->Is(VCndmaskB32));
    EXPECT_EQ(checked->Next()->GetDst(), result) << "the select takes over the readers";
    EXPECT_EQ(VerifyMc(p.func), "");
}

}  // namespace
}  // namespace yub::test
