#include <gtest/gtest.h>

#include "compiler/mcpasses/branch_ranges.h"
#include "compiler/mcpasses/copy_propagation.h"
#include "compiler/mcpasses/dead_code.h"
#include "compiler/mcpasses/exec/exec_mask_lowering.h"
#include "compiler/mcpasses/float_mode.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::sc {
namespace {

TEST(DeadCode, ReadersSeeThroughCopiesAndKeepTheirMeaning) {
    test::McProgram p;
    const McValue x = p.Input();
    const McValue pair = p.Input(McDst::Vector(8));
    const McValue negated = p.b.Move(x.Neg());
    const McValue merged = p.b.Merge({negated, pair.Hi()});
    const McValue wide = p.b.Move(pair.Neg());
    const McValue byte = p.b.Move(x.Byte(1));
    const std::pair<McValue, McValue> cases[] = {
        {negated.Neg(), x},       {negated.Abs(), x.Abs()},     {merged.Lo(), x.Neg()},
        {merged.Hi(), pair.Hi()}, {wide.Lo(), pair.Lo()},       {wide.Hi(), pair.Hi().Neg()},
        {byte, x.Byte(1)},        {byte.Byte(1), byte.Byte(1)}, {p.b.Move(2.0f).Neg(), -2.0f},
    };
    std::vector<McInst*> readers;
    for (const auto& [read, expected] : cases) {
        p.func.MarkInst(readers.emplace_back(p.b.AddF32(read, x).Def()));
    }
    // A conversion from 16 bits reads the low half, which the modifiers of a 32-bit move leave alone: it reads the
    // move's source without them, for its own would act on the half's sign.
    const McValue absolute = p.b.Move(x.Abs());
    McInst* halves[] = {p.b.Emit(McOp::VCvtF32F16, absolute).Def(), p.b.Emit(McOp::VCvtF32F16, negated).Def()};
    for (McInst* half : halves) {
        p.func.MarkInst(half);
    }
    const McInst* unread = p.b.MulF32(x, x).Def();

    EXPECT_TRUE(EliminateDeadCode(p.func));
    for (size_t i = 0; i < readers.size(); ++i) {
        EXPECT_TRUE(readers[i]->Src(0) == cases[i].second) << i << ": " << PrintMc(*readers[i]);
    }
    for (const McInst* half : halves) {
        EXPECT_TRUE(half->Src(0) == x) << PrintMc(*half);
    }
    EXPECT_FALSE(unread->IsLive() || merged.Def()->IsLive());
    EXPECT_EQ(VerifyMc(p.func), "");
    EXPECT_FALSE(EliminateDeadCode(p.func));
}

// A read inside one part of a merge goes to that part, its start taken off and the part's own offset added; a read
// across two parts, or of a value that no copy made, stays as it is.
TEST(CopyPropagation, OnlyReadsWithinOnePartOfAMergeGoThroughIt) {
    test::McProgram p;
    const McValue x = p.Input();
    const McValue pair = p.Input(McDst::Vector(8));
    const McValue merged = p.b.Merge({x, pair.Hi()});
    const McValue sum = p.b.AddU32(x, x);
    struct Case {
        McValue read;
        bool forwarded;
        McValue expected;
    };
    const Case cases[] = {
        {merged.Slice(4, 2), true, pair.Slice(4, 2)},
        {merged.Slice(1, 2), true, x.Slice(1, 2)},
        {merged.Slice(2, 4), false, merged.Slice(2, 4)},
        {sum.Half(1), false, sum.Half(1)},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        McInst* reader = p.b.AddU32(cases[i].read, x).Def();
        EXPECT_EQ(PropagateCopiesIntoSrc(*reader, 0), cases[i].forwarded) << i;
        const McValue& expected = cases[i].expected;
        EXPECT_EQ(reader->GetSrc(0), expected.operand) << i << ": " << PrintMc(*reader);
        EXPECT_EQ(reader->GetSrcByteOffset(0), expected.offset) << i;
        EXPECT_EQ(reader->GetSrcAccessSize(0), expected.size) << i;
    }
}

TEST(DeadCode, APhiStaysOnlyIfItMergesTwoValues) {
    test::McProgram p;
    const McValue pair = p.Input(McDst::Vector(8));
    McBuilder join = McBuilder::AtEnd(p.func.BuildIfElseSkeleton(p.body, nullptr)->end);
    McInst* single = join.Phi(McDst::Scalar(), {pair.Lo(), pair.Lo()});
    McInst* twoSlices = join.Phi(McDst::Vector(), {pair.Lo(), pair.Hi()});
    p.func.MarkInst(join.AddU32(single, twoSlices).Def());

    EliminateDeadCode(p.func);
    EXPECT_FALSE(single->IsLive());
    EXPECT_TRUE(twoSlices->IsLive());
    EXPECT_EQ(VerifyMc(p.func), "");
}

// A phi left with one value by the removal of another makes its readers candidates too, so a chain goes at once;
// a marked instruction stays though nothing reads it, and an unmarked one goes whatever it is.
TEST(DeadCode, ChainsOfSingleValuedPhisGoInOneCall) {
    test::McProgram p;
    const McValue x = p.Input();
    const McValue y = p.Input();
    McBlock* first = p.func.BuildIfElseSkeleton(p.body, nullptr)->end;
    McInst* inner = McBuilder::AtEnd(first).Phi(McDst::Vector(), {x, x});
    McBlock* second = p.func.BuildIfElseSkeleton(first, nullptr)->end;
    McBuilder join = McBuilder::AtEnd(second);
    McInst* outer = join.Phi(McDst::Vector(), {inner, x});
    McInst* unreadPhi = join.Phi(McDst::Vector(), {x, y});
    McInst* reader = join.AddU32(outer, outer).Def();
    p.func.MarkInst(reader);
    McInst* keptUnread = join.MulF32(x, y).Def();
    p.func.MarkInst(keptUnread);

    EXPECT_TRUE(EliminateDeadCode(p.func));
    EXPECT_FALSE(inner->IsLive() || outer->IsLive() || unreadPhi->IsLive());
    EXPECT_TRUE(reader->Src(0) == x && reader->Src(1) == x) << PrintMc(*reader);
    EXPECT_TRUE(keptUnread->IsLive());
    EXPECT_EQ(VerifyMc(p.func), "");
    EXPECT_FALSE(EliminateDeadCode(p.func));
}

McInst* AddRounded(McBlock* block, McRounding rounding) {
    McBuilder b = McBuilder::AtEnd(block);
    b.AddF32(1.0f, 2.0f);
    b.LastVop()->roundMode = rounding;
    b.LastVop()->denormMode = DenormMode::Any;
    return b.Last();
}

TEST(FloatModes, AnArmInheritsTheModeOfTheArmThatRanBeforeIt) {
    test::McProgram p;
    const McValue condition = p.Input(McDst::LaneMask());
    const McInst* first = AddRounded(p.body, McRounding::NearestEven);
    McBlock* head = p.func.BuildIfElseSkeleton(p.body, nullptr)->head;
    McBuilder::AtEnd(head).If(McOp::IfThBit1, {condition});
    const McInst* inThen = AddRounded(head->GetSucc(0), McRounding::TowardZero);
    AddRounded(head->GetSucc(0), McRounding::TowardZero);
    const McInst* inElse = AddRounded(head->GetSucc(1), McRounding::NearestEven);
    LowerExecMask(p.func);

    EXPECT_EQ(InsertFloatModeWrites(p.func), 2u);
    EXPECT_FALSE(first->Prev());
    EXPECT_EQ(inThen->Prev()->SrcImm(1) & 3, 3u);
    EXPECT_EQ(inElse->Prev()->SrcImm(1) & 3, 0u);
}

TEST(FloatModes, ALoopThatChangesTheModeSetsItInEveryIteration) {
    test::McProgram p;
    McBlock* loopBody = p.func.BuildLoopSkeleton(p.body, nullptr)->head->GetSucc(0);
    AddRounded(loopBody, McRounding::NearestEven);
    AddRounded(loopBody, McRounding::TowardZero);
    EXPECT_EQ(InsertFloatModeWrites(p.func), 2u);
}

// A mode that an inner loop changes reaches the outer loop's head by its back edge only after the walk has gone back
// to the inner head: the outer head, and the instruction after the inner loop, still write what they need.
TEST(FloatModes, AModeChangedInAnInnerLoopIsWrittenAgainAtTheOuterHead) {
    test::McProgram p;
    McLoopRegion* outer = p.func.BuildLoopSkeleton(p.body, nullptr);
    McBlock* outerBody = outer->head->GetSucc(0);
    const McInst* atOuterHead = AddRounded(outer->head, McRounding::NearestEven);
    McLoopRegion* inner = p.func.BuildLoopSkeleton(outerBody, nullptr);
    const McInst* inInnerBody = AddRounded(inner->head->GetSucc(0), McRounding::TowardZero);
    p.func.BuildBreakIf(inner, inInnerBody->Block());
    const McInst* afterInner = AddRounded(inner->end, McRounding::TowardZero);
    ASSERT_EQ(VerifyMc(p.func), "");

    EXPECT_EQ(InsertFloatModeWrites(p.func), 2u) << PrintMc(p.func);
    ASSERT_TRUE(atOuterHead->Prev() && atOuterHead->Prev()->Is(McOp::SSetregImm32B32)) << PrintMc(p.func);
    EXPECT_EQ(atOuterHead->Prev()->SrcImm(1) & 3, 0u);
    ASSERT_TRUE(inInnerBody->Prev() && inInnerBody->Prev()->Is(McOp::SSetregImm32B32)) << PrintMc(p.func);
    EXPECT_EQ(inInnerBody->Prev()->SrcImm(1) & 3, 3u);
    EXPECT_FALSE(afterInner->Prev() && afterInner->Prev()->Is(McOp::SSetregImm32B32)) << PrintMc(p.func);
}

// What one instruction asks of the mode changes the fields of its float classes and nothing else.
TEST(FloatModes, AnInstructionSetsTheFieldsOfItsClasses) {
    struct Case {
        McOp opcode;
        McRounding rounding;
        DenormMode denorms;
        int8_t omod;
        uint32_t before;
        uint32_t after;
    };
    constexpr Case kCases[] = {
        {McOp::VAddF32, McRounding::TowardZero, DenormMode::Unset, 0, 0x00, 0x03},
        {McOp::VAddF32, McRounding::TowardZero, DenormMode::Unset, 0, 0x03, 0x03},
        // An output modifier needs denormal results flushed, unless the opcode flushes them in every mode.
        {McOp::VAddF32, McRounding::Any, DenormMode::AllowBoth, 1, 0x00, 0x10},
        {McOp::VAddF32, McRounding::Any, DenormMode::AllowOutput, -1, 0xff, 0xdf},
        {McOp::VRcpF32, McRounding::Any, DenormMode::AllowBoth, 1, 0x00, 0x00},
        // Doubles have fields of their own, two bits higher.
        {McOp::VAddF64, McRounding::Any, DenormMode::FlushBoth, 0, 0xff, 0x3f},
        {McOp::VAddF64, McRounding::TowardPositive, DenormMode::AllowInput, 0, 0x00, 0x44},
    };
    for (const Case& c : kCases) {
        test::McProgram p;
        const McValue x = OpInfo(c.opcode).dstSize == 8 ? p.Input(McDst::Vector(8)) : p.Input();
        const McValue result = c.opcode == McOp::VRcpF32 ? p.b.Emit(c.opcode, x) : p.b.Emit(c.opcode, x, x);
        McVopInst* inst = result.Def()->As<McVopInst>();
        inst->roundMode = c.rounding;
        inst->denormMode = c.denorms;
        inst->omod = c.omod;
        FloatMode mode{.bits = c.before};
        ASSERT_TRUE(NeedsFloatMode(*inst, p.isa)) << PrintMc(*inst);
        EXPECT_EQ(mode.Apply(*inst, p.isa), c.before != c.after) << PrintMc(*inst);
        EXPECT_EQ(mode.bits, c.after) << PrintMc(*inst);
    }
    test::McProgram p;
    EXPECT_FALSE(NeedsFloatMode(*p.b.ScalarAdd(1, 2).Def(), p.isa));
    McInst* half = p.b.Emit(McOp::VAddF16, McValue::Imm16(1), McValue::Imm16(2)).Def();
    half->As<McVopInst>()->halfMode = HalfMode::SetExtension;
    FloatMode mode;
    EXPECT_TRUE(mode.Apply(*half, p.isa));
    EXPECT_TRUE(mode.extension);
}

// A pixel shader exports in the mode that it starts in.
TEST(FloatModes, AnExportGoesBackToTheInitialMode) {
    test::McProgram p(15, ShaderStage::Pixel);
    AddRounded(p.body, McRounding::TowardZero);
    McInst* exp = p.b.EmitInst(McOp::Exp, {McDst::Fixed(McOperandKind::ColorTarget)}, {1.0f, 1.0f, 1.0f, 1.0f});
    EXPECT_EQ(InsertFloatModeWrites(p.func), 2u);
    ASSERT_TRUE(exp->Prev()->Is(McOp::SSetregImm32B32));
    EXPECT_EQ(exp->Prev()->SrcImm(1), p.compiler.GetLayout().floatMode);
}

// Code in the mode that the shader starts in needs no write; a change is written by the immediate form where the
// generation has it, else through a scalar register, and a join of different modes writes again.
TEST(FloatModes, WritesGoWhereTheModeIsNotKnownToBeRight) {
    for (const uint32_t generation : {13u, 14u, 15u, 16u}) {
        test::McProgram p(generation);
        AddRounded(p.body, McRounding::NearestEven);
        McIfRegion* branch = p.func.BuildIfElseSkeleton(p.body, nullptr);
        McBuilder::AtEnd(branch->head).If(McOp::IfThBit1, {p.Input(McDst::LaneMask())});
        const McInst* inThen = AddRounded(branch->head->GetSucc(0), McRounding::TowardZero);
        const McInst* atJoin = AddRounded(branch->end, McRounding::TowardZero);
        LowerExecMask(p.func);

        EXPECT_EQ(InsertFloatModeWrites(p.func), 2u) << generation << "\n" << PrintMc(p.func);
        for (const McInst* inst : {inThen, atJoin}) {
            const McInst* write = inst->Prev();
            if (p.isa.IsOpcodeAvailable(McOp::SSetregImm32B32)) {
                ASSERT_TRUE(write->Is(McOp::SSetregImm32B32)) << generation << ": " << PrintMc(*write);
                EXPECT_EQ(write->SrcImm(1) & 3, 3u);
            } else {
                ASSERT_TRUE(write->Is(McOp::SSetregB32)) << generation << ": " << PrintMc(*write);
                ASSERT_TRUE(write->SrcDef(1) && write->SrcDef(1)->Is(McOp::SMovB32));
                EXPECT_EQ(write->SrcDef(1)->SrcImm(0) & 3, 3u);
            }
            EXPECT_EQ(write->SrcImm(0), 0x3801u);
        }
    }
}

// Where the ways into a block leave different modes, the write there gives the instruction what it asks for and keeps
// what the first way in left in the other fields.
TEST(FloatModes, AWriteWhereWaysMeetKeepsTheFieldsOfTheFirstWayIn) {
    test::McProgram p;
    McIfRegion* branch = p.func.BuildIfElseSkeleton(p.body, nullptr);
    McBuilder::AtEnd(branch->head).If(McOp::IfThBit1, {p.Input(McDst::LaneMask())});
    const McInst* inElse = AddRounded(branch->head->GetSucc(1), McRounding::TowardZero);
    McBuilder join = McBuilder::AtEnd(branch->end);
    join.AddF32(1.0f, 2.0f);
    join.LastVop()->roundMode = McRounding::Any;
    join.LastVop()->denormMode = DenormMode::AllowBoth;
    const McInst* atJoin = join.Last();
    LowerExecMask(p.func);

    ASSERT_EQ(branch->end->GetPred(0), inElse->Block()) << PrintMc(p.func);
    EXPECT_EQ(InsertFloatModeWrites(p.func), 2u) << PrintMc(p.func);
    ASSERT_TRUE(atJoin->Prev()->Is(McOp::SSetregImm32B32)) << PrintMc(p.func);
    EXPECT_EQ(atJoin->Prev()->SrcImm(1) & 3, 3u) << PrintMc(p.func);
    EXPECT_EQ(atJoin->Prev()->SrcImm(1) & 0x30, 0x30u) << PrintMc(p.func);
}

TEST(BranchRanges, OnlyAFarBranchGetsRegisters) {
    test::McProgram p;
    McBlock* head = p.func.BuildIfElseSkeleton(p.body, nullptr)->head;
    for (int i = 0; i < 4100; ++i) {
        McBuilder::AtEnd(head->GetSucc(0)).Move(i);
    }
    const McInst* far = McBuilder::AtEnd(head).Branch(McOp::SBranch, head->GetSucc(1));
    const McInst* near = McBuilder::AtEnd(head->GetSucc(0)).Branch(McOp::SBranch, head->region->end);

    EXPECT_TRUE(WidenFarBranches(p.func));
    EXPECT_EQ(far->GetDstKind(), McOperandKind::VirtualScalar);
    EXPECT_EQ(near->GetDstKind(), McOperandKind::None);
}

// The branch passes over the then arm's moves, two words each, to the else arm.
TEST(BranchRanges, TheLongFormBeginsJustPastTheReach) {
    struct Case {
        bool shortReach;
        int moves;
        bool longForm;
    };
    for (const Case& c :
         {Case{false, 4095, false}, Case{false, 4096, true}, Case{true, 2047, false}, Case{true, 2048, true}}) {
        test::McProgram p;
        if (c.shortReach) {
            p.compiler.SetEnabledFlag(Option::DynamicRegisterBudget);
            p.compiler.SetSupportedFlag(Option::DynamicRegisterBudget);
        }
        McBlock* head = p.func.BuildIfElseSkeleton(p.body, nullptr)->head;
        for (int i = 0; i < c.moves; ++i) {
            McBuilder::AtEnd(head->GetSucc(0)).Move(i);
        }
        const McInst* branch = McBuilder::AtEnd(head).Branch(McOp::SBranch, head->GetSucc(1));
        EXPECT_EQ(WidenFarBranches(p.func), c.longForm) << c.moves;
        EXPECT_EQ(branch->GetDstKind(), c.longForm ? McOperandKind::VirtualScalar : McOperandKind::None) << c.moves;
    }
}

// Once the function is too large for the short form, a branch back as far gets the long form, one a little way back
// does not, nor does a call however far it goes, and a branch between the cases of a switch always does.
TEST(BranchRanges, BackwardCallAndSwitchBranches) {
    test::McProgram p;
    McIfRegion* branch = p.func.BuildIfElseSkeleton(p.body, nullptr);
    McBlock* head = branch->head;
    McBlock* thenArm = head->GetSucc(0);
    McBlock* elseArm = head->GetSucc(1);
    for (int i = 0; i < 4100; ++i) {
        McBuilder::AtEnd(thenArm).Move(i);
    }
    McInst* call = McBuilder::AtEnd(head).EmitInst(McOp::Call, {McDst::Scalar(8)});
    call->SetSrcBlockRef(0, branch->end);
    ASSERT_TRUE(call->IsTerminator());
    const McOperand* returnAddress = call->GetDst();
    McSwitchRegion* cases = p.func.GetArena().New<McSwitchRegion>(elseArm, branch->end);
    cases->parent = branch;
    elseArm->region = cases;
    const McInst* inSwitch = McBuilder::AtEnd(elseArm).Branch(McOp::SBranch, branch->end);
    const McInst* farBack = McBuilder::AtEnd(branch->end).Branch(McOp::SBranch, thenArm);
    const McInst* nearBack = McBuilder::AtEnd(branch->end->GetSucc(0)).Branch(McOp::SBranch, elseArm);

    EXPECT_TRUE(WidenFarBranches(p.func));
    EXPECT_EQ(call->GetDst(), returnAddress);
    EXPECT_EQ(inSwitch->GetDstKind(), McOperandKind::VirtualScalar);
    EXPECT_EQ(farBack->GetDstKind(), McOperandKind::VirtualScalar);
    EXPECT_EQ(nearBack->GetDstKind(), McOperandKind::None);
}

TEST(BranchRanges, AFunctionOfThreeBlocksKeepsItsShortBranches) {
    test::McProgram p;
    for (int i = 0; i < 5000; ++i) {
        p.b.Move(i);
    }
    const McInst* branch = p.b.Branch(McOp::SBranch, p.exit);
    McBuilder::AtEnd(p.entry).Branch(McOp::SBranch, p.exit);
    EXPECT_FALSE(WidenFarBranches(p.func));
    EXPECT_EQ(branch->GetDstKind(), McOperandKind::None);
}

// A fork back into a loop gets the long form at once; the value it defined stays with its readers.
TEST(BranchRanges, ABackwardForkKeepsItsResultBehindTheTemporary) {
    test::McProgram p;
    p.compiler.SetEnabledFlag(Option::ForkBackJumpWorkaround);
    p.compiler.SetSupportedFlag(Option::ForkBackJumpWorkaround);
    McLoopRegion* loop = p.func.BuildLoopSkeleton(p.body, nullptr);
    McInst* fork = McBuilder::AtEnd(loop->latch).Branch(McOp::SCbranchFork, loop->head);
    McBuilder::Before(fork).Define(fork, 0, McDst::Scalar(8));
    McOperand* saved = fork->GetDst();
    const McInst* reader = McBuilder::AtEnd(loop->end).EmitInst(McOp::SMovB64, {McDst::Scalar(8)}, {saved});

    EXPECT_FALSE(WidenFarBranches(p.func));
    EXPECT_EQ(fork->GetDstKind(), McOperandKind::VirtualScalar);
    EXPECT_NE(fork->GetDst(), saved);
    EXPECT_EQ(fork->GetDst()->size, 8u);
    EXPECT_EQ(fork->GetDst(1), saved);
    EXPECT_EQ(saved->def, fork);
    EXPECT_EQ(reader->GetSrc(0), fork->GetDst(1));
    EXPECT_EQ(fork->GetDst(2)->kind, McOperandKind::Vcc);
}

}  // namespace
}  // namespace yub::sc
