// The VLIW road's middle-end rewrites: if-flattening, the hoisting of loop invariants and the merging of loads keep
// what the program computes, on hand-built and random programs run through the IR interpreter.

#include <cmath>
#include <limits>

#include "compiler/core/compiler.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/mc/target/target.h"
#include "compiler/vliw/target/vliw_target.h"
#include "tests/compiler/passes/marked_program.h"

namespace yub::test {
namespace {

using namespace marked_program;

// Generation 3 is the usual target here, and generation 5 differs from it in one result that is
// tested: MergesLoadsOfOneElementIntoTheFirst expects two loads to merge on 5 and to stay apart on
// 3. Tests that name both constants therefore guard a difference between the two targets or a rule
// that has to hold on both.
constexpr uint32_t kVliwGeneration = 3;
constexpr uint32_t kVliwGen5Generation = 5;

// A flattened IF loses its header, so for a program with one IF a count of 0 means that it was
// converted. The difference between two counts is the number of IFs that a pass removed.
int CountIfs(const ScCfg& cfg) {
    int count = 0;
    for (const ScBlock* block : cfg.Blocks()) {
        count += block->IsIfHeader();
    }
    return count;
}

// Answers null for a program without an IF, and callers use the result unchecked. It therefore has
// to be called while the IF is still there, which means before the conversion under test.
ScIfHeader* FirstIf(ScCfg& cfg) {
    for (ScBlock* block : cfg.Blocks()) {
        if (auto* header = block->As<ScIfHeader>()) {
            return header;
        }
    }
    return nullptr;
}

TEST(IfConvert, KeepsTheMeaningOfRandomPrograms) {
    for (uint32_t generation : {kVliwGeneration, kVliwGen5Generation}) {
        int converted = 0;
        // The loop ends at the first failing seed, so the trace names the seed and the generation
        // that broke and later programs do not bury it.
        for (uint32_t seed = 0; seed < 150 && !HasFailure(); ++seed) {
            SCOPED_TRACE(testing::Message() << generation << " " << seed);
            Program p(ControlFlowGenerator(seed).Program(), seed % 2 == 0, generation);
            AddRandomComputations(p, seed);
            p.Convert();
            const int before = CountIfs(p.cfg);
            ExpectConvertedSameAfter(p, [&] { p.cfg.Target().VliwCleanup(p.cfg); });
            converted += before - CountIfs(p.cfg);
        }
        // Without this floor the test would pass if nothing were flattened at all, since an
        // untouched program trivially keeps its meaning. More than 20 IFs have to go over the 150
        // seeds, on either generation.
        EXPECT_GT(converted, 20) << generation;
    }
}

// An IF on a value (or a compare of two values) whose arms copy one of two values into the register that is shown.
struct ConditionCase {
    IrOp branch;
    CompareCondition condition;
    // What the branch reads. Value puts x in source 1 alone, ZeroSecond compares x with 0,
    // ZeroFirst compares 0 with x, and TwoValues compares x with y.
    enum Operands { Value, ZeroSecond, ZeroFirst, TwoValues } operands;
    bool converts;
};

TEST(IfConvert, SelectsTakeTheArmThatTheBranchTakes) {
    using enum CompareCondition;
    using Ops = ConditionCase::Operands;
    const ConditionCase cases[] = {
        {IrOp::IfValue, Zero, Ops::Value, true},
        {IrOp::IfValue, NonZero, Ops::Value, true},
        {IrOp::IfValue, FloatEqual, Ops::Value, true},
        {IrOp::IfValue, FloatNotEqual, Ops::Value, true},
        // No select tests x > 0 by its sign alone.
        {IrOp::IfValue, FloatGreater, Ops::Value, false},
        {IrOp::IfCompare, FloatEqual, Ops::ZeroSecond, true},
        {IrOp::IfCompare, FloatNotEqual, Ops::ZeroSecond, true},
        {IrOp::IfCompare, FloatGreater, Ops::ZeroSecond, true},
        {IrOp::IfCompare, FloatGreaterEqual, Ops::ZeroSecond, true},
        {IrOp::IfCompare, FloatLess, Ops::ZeroSecond, true},
        {IrOp::IfCompare, FloatLessEqual, Ops::ZeroSecond, true},
        {IrOp::IfCompare, FloatGreater, Ops::ZeroFirst, true},
        {IrOp::IfCompare, FloatLess, Ops::ZeroFirst, true},
        {IrOp::IfCompare, FloatLessEqual, Ops::ZeroFirst, true},
        {IrOp::IfCompare, IntEqual, Ops::ZeroSecond, true},
        {IrOp::IfCompare, IntNotEqual, Ops::ZeroFirst, true},
        {IrOp::IfCompare, SignedLess, Ops::ZeroSecond, true},
        {IrOp::IfCompare, FloatGreater, Ops::TwoValues, true},
        {IrOp::IfCompare, FloatEqual, Ops::TwoValues, true},
        {IrOp::IfCompare, FloatLessEqual, Ops::TwoValues, true},
        {IrOp::IfCompare, SignedLess, Ops::TwoValues, true},
        {IrOp::IfCompare, UnsignedGreaterEqual, Ops::TwoValues, true},
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // These values put the conditions on both sides and on their edges. -0.0 equals 0.0, a NaN
    // fails the ordered compares, and 1e-40 lies below the normal range, where flushing to zero
    // decides whether it still counts as above 0. The integer conditions read the same words as
    // bits, so for them -0.0 is 0x80000000, which is negative and not zero.
    const float values[] = {1.5f, -2.0f, 0.0f, -0.0f, nan, inf, 1e-40f};
    for (const ConditionCase& test : cases) {
        for (float x : values) {
            for (float y : {1.5f, inf, nan}) {
                SCOPED_TRACE(testing::Message()
                             << NameOf(test.condition) << " " << int(test.operands) << " " << x << " " << y);
                Program p({kMark, On(IfZero, 1), kMark, Else, kMark, EndIf, kMark}, true, kVliwGeneration);
                p.Set(p.marks[0], 0, 1, 2, 3, 4);
                p.Set(p.marks[0], 3, 5, 6, 7, 8);
                ScInst* xDef = p.Set(p.marks[0], 5, x, x, x, x);
                ScInst* yDef = p.Set(p.marks[0], 6, y, y, y, y);
                ScInst* zero = p.Set(p.marks[0], 7, 0, 0, 0, 0);
                // The then-arm copies r0, which is 1, 2, 3, 4, and the else-arm copies r3, which
                // is 5, 6, 7, 8. The trap on r2 after the IF therefore shows which arm was taken,
                // and after the conversion which source the select picked.
                p.Emit(p.marks[1], IrOp::Mov, 2, kWriteAll, {{0}});
                p.Emit(p.marks[2], IrOp::Mov, 2, kWriteAll, {{3}});
                p.Show(p.marks[3], 2);
                p.RemoveMarks();
                p.Convert();
                ScInst* cond = FirstIf(p.cfg)->cond;
                // The IF is built as a plain IfZero and turned into the tested form here, after
                // Convert. SetOperandDef links the branch straight to the definitions of x, y and
                // 0, which exist as single definitions once the program is in SSA form.
                cond->SetOpcode(test.branch);
                cond->EditPayload().condition = test.condition;
                const auto setSrc = [&](int index, ScInst* def) {
                    cond->SetOperandDef(index, def);
                    cond->SetSrcSwizzle(index, kIdentitySwizzle);
                };
                switch (test.operands) {
                case Ops::Value: setSrc(1, xDef); break;
                case Ops::ZeroSecond: setSrc(1, xDef), setSrc(2, zero); break;
                case Ops::ZeroFirst: setSrc(1, zero), setSrc(2, xDef); break;
                case Ops::TwoValues: setSrc(1, xDef), setSrc(2, yDef); break;
                }
                // The count has to agree with the opcode that was just set: IfCompare reads two
                // sources and IfValue one.
                cond->srcCount = test.branch == IrOp::IfCompare ? 2 : 1;
                ExpectConvertedSameAfter(p, [&] { p.cfg.IfConvert(); });
                EXPECT_EQ(CountIfs(p.cfg) == 0, test.converts) << PrintIr(p.cfg);
            }
        }
    }
}

// A footer may list its else-arm first; each phi's sources follow its predecessors, and the selects follow the arms.
TEST(IfConvert, SelectsFollowTheArmsWhicheverComesFirstInTheFooter) {
    for (bool elseFirst : {false, true}) {
        // With the condition FloatEqual, 0.0 takes the then-arm and 1.5 the else-arm, so both
        // sources of the select are seen for either order of the footer's predecessors.
        for (float x : {0.0f, 1.5f}) {
            SCOPED_TRACE(testing::Message() << elseFirst << " " << x);
            Program p({kMark, On(IfZero, 1), kMark, Else, kMark, EndIf, kMark}, true, kVliwGeneration);
            p.Set(p.marks[0], 0, 1, 2, 3, 4);
            p.Set(p.marks[0], 3, 5, 6, 7, 8);
            ScInst* xDef = p.Set(p.marks[0], 5, x, x, x, x);
            p.Emit(p.marks[1], IrOp::Mov, 2, kWriteAll, {{0}});
            p.Emit(p.marks[2], IrOp::Mov, 2, kWriteAll, {{3}});
            p.Show(p.marks[3], 2);
            p.RemoveMarks();
            p.Convert();
            ScIfHeader* header = FirstIf(p.cfg);
            header->cond->SetOpcode(IrOp::IfValue);
            header->cond->EditPayload().condition = CompareCondition::FloatEqual;
            header->cond->SetOperandDef(1, xDef);
            header->cond->SetSrcSwizzle(1, kIdentitySwizzle);
            header->cond->srcCount = 1;
            if (elseFirst) {
                ScBlock* footer = header->footer;
                ASSERT_EQ(footer->NumPreds(), 2);
                // Source i + 1 of a phi belongs to predecessor i, so the two lists have to be
                // exchanged together. Swapping the predecessors alone would give each arm the
                // other arm's value and change the program before the pass has run.
                std::swap(footer->preds[0], footer->preds[1]);
                for (ScInst* inst : footer->Insts()) {
                    if (inst->IsPhi()) {
                        inst->SwapOperands(1, 2);
                    }
                }
                ASSERT_EQ(footer->PredIndex(header->elseArm), 0);
            }
            ExpectConvertedSameAfter(p, [&] { p.cfg.IfConvert(); });
            EXPECT_EQ(CountIfs(p.cfg), 0) << PrintIr(p.cfg);
        }
    }
}

// Arms of `thenWork` and `elseWork` additions, and a trap in the then-arm when `trapInArm`.
const IlLines kOneIf = {kMark, On(IfZero, 1), kMark, Else, kMark, EndIf, kMark};

// Each operation after the first reads the result of the one before: r2 = r0 + r0, then r2 = r2 +
// r0. So none is dead, and an arm holds as many operations as asked for. The helper removes the
// marks and converts the program, so whatever a test adds by mark has to be added before the call.
void FillArms(Program& p, int thenWork, int elseWork, bool trapInArm, bool prefersFlatten) {
    p.Set(p.marks[0], 0, 1, 2, 3, 4);
    for (int i = 0; i < thenWork; ++i) {
        p.Emit(p.marks[1], IrOp::AddF32, 2, kWriteAll, {{i == 0 ? 0 : 2}, {0}});
    }
    for (int i = 0; i < elseWork; ++i) {
        p.Emit(p.marks[2], IrOp::MulLegacyF32, 2, kWriteAll, {{i == 0 ? 0 : 2}, {0}});
    }
    if (trapInArm) {
        // A trap may run only where its arm is taken, while flattened code runs for both outcomes.
        // This is the effect that keeps an IF from being flattened.
        p.Show(p.marks[1], 0);
    }
    p.Show(p.marks[3], 2);
    p.RemoveMarks();
    FirstIf(p.cfg)->prefersFlatten = prefersFlatten;
    p.Convert();
}

TEST(IfConvert, FlattensOnlyArmsWithoutEffectsAndWithinTheSizeLimit) {
    struct Case {
        int thenWork;
        int elseWork;
        bool trapInArm;
        // Lifts the size limit but not the ban on effects. Arms of 8 and 3 operations count max(8
        // - 2, 3 - 2) = 6, over the limit of 5, and flatten only with this set; a trap keeps the
        // IF with it or without it.
        bool prefersFlatten;
        bool converts;
    };
    // The limit is 5: arms of 7 and 3 operations count max(7 - 2, 3 - 2) = 5.
    const Case cases[] = {
        {5, 3, false, false, true}, {7, 3, false, false, true}, {8, 3, false, false, false},
        {8, 3, false, true, true},  {2, 2, true, false, false}, {2, 2, true, true, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.thenWork << " " << test.elseWork << " " << test.trapInArm << " "
                                        << test.prefersFlatten);
        Program p(kOneIf, true, kVliwGeneration);
        FillArms(p, test.thenWork, test.elseWork, test.trapInArm, test.prefersFlatten);
        ExpectConvertedSameAfter(p, [&] { p.cfg.Target().VliwCleanup(p.cfg); });
        EXPECT_EQ(CountIfs(p.cfg) == 0, test.converts) << PrintIr(p.cfg);
    }
}

TEST(IfConvert, IsOffWhenTheClientAsksForNoConversionAndOnTheMachineRoad) {
    Program vliw(kOneIf, true, kVliwGeneration);
    FillArms(vliw, 1, 1, false, false);
    // The arms hold one operation each, well within the size limit, so the mode alone keeps the
    // IF.
    vliw.compiler.SetIfConversionMode(IfConversionMode::Guaranteed);
    vliw.cfg.Target().VliwCleanup(vliw.cfg);
    EXPECT_EQ(CountIfs(vliw.cfg), 1);
    Program machine(kOneIf);
    machine.Emit(machine.marks[1], IrOp::Mov, 2, kWriteAll, {{0}});
    machine.Show(machine.marks[3], 2);
    machine.Convert();
    EXPECT_FALSE(machine.cfg.Target().CanFlattenIf(*FirstIf(machine.cfg)));
}

// Before emission an IF whose then-arm is empty and whose else-arm holds code takes the code as its then-arm, on the
// negated condition; an IF with code in both arms stays as it is.
TEST(NormalizeIfArms, PutsTheArmThatHoldsCodeFirst) {
    for (const int thenWork : {0, 1}) {
        SCOPED_TRACE(thenWork);
        Program p(kOneIf, true, kVliwGen5Generation);
        // The empty then-arm leaves r2 as it was, so r2 needs a value from before the IF. It is
        // set before FillArms, which removes the marks.
        p.Set(p.marks[0], 2, 5, 6, 7, 8);
        FillArms(p, thenWork, 2, false, false);
        ScIfHeader* header = FirstIf(p.cfg);
        ScBlock* const thenArm = header->thenArm;
        ScBlock* const elseArm = header->elseArm;
        const CompareCondition before = header->cond->Payload().condition;
        ExpectConvertedSameAfter(p, [&] { VliwTarget::NormalizeIfArms(p.cfg); });
        if (thenWork == 0) {
            EXPECT_EQ(header->thenArm, elseArm);
            EXPECT_EQ(header->elseArm, thenArm);
            // Exchanging the arms without negating the condition would run the code for the
            // opposite outcome. With code in both arms neither is touched, which the other branch
            // checks.
            EXPECT_EQ(header->cond->Payload().condition, NegateCondition(before));
        } else {
            EXPECT_EQ(header->thenArm, thenArm);
            EXPECT_EQ(header->cond->Payload().condition, before);
        }
    }
}

TEST(HoistLoopInvariants, MovesWhatOnlyReadsValuesFromBeforeTheLoop) {
    Program p({kMark, Loop, kMark, On(BreakIfZero, 1), EndLoop, kMark}, true, kVliwGeneration);
    p.Set(p.marks[0], 0, 1, 2, 3, 4);
    p.Set(p.marks[0], 3, 0, 0, 0, 0);
    ScInst* invariant = p.Emit(p.marks[1], IrOp::AddF32, 2, kWriteAll, {{0}, {0, "wzyx"}});
    // This add reads its own result from the trip before, so it has to stay in the loop, while the
    // float add above reads r0 alone, which was set before the loop.
    ScInst* variant = p.Emit(p.marks[1], IrOp::AddI32, 3, kWriteAll, {{3}, {0}});
    // A move of literals reads nothing that the loop computes, yet it is expected to stay: the
    // count of hoisted instructions is 1, for the float add.
    ScInst* literal = p.Set(p.marks[1], 4, 9, 9, 9, 9);
    p.Show(p.marks[2], 2);
    p.Show(p.marks[2], 3);
    p.Show(p.marks[2], 4);
    // The switch has to be set before ExpectSameAfterConversion, because the hoisting runs as part
    // of that conversion.
    p.compiler.AttemptRow().hoistLoopInvariants = true;
    p.ExpectSameAfterConversion();
    EXPECT_EQ(p.cfg.hoistedInstCount, 1);
    EXPECT_EQ(invariant->block->nestLevel, 0) << PrintIr(p.cfg);
    EXPECT_GT(variant->block->nestLevel, 0);
    EXPECT_GT(literal->block->nestLevel, 0);
}

TEST(HoistLoopInvariants, LeavesEverythingWithTheSwitchOffOrOnTheMachineRoad) {
    // The add is as invariant as in the test above. The first pair keeps it in the loop through
    // the switch, the second through the generation although the switch is on.
    for (const auto& [generation, on] : {std::pair{kVliwGeneration, false}, std::pair{15u, true}}) {
        Program p({kMark, Loop, kMark, On(BreakIfZero, 1), EndLoop, kMark}, true, generation);
        p.Set(p.marks[0], 0, 1, 2, 3, 4);
        ScInst* invariant = p.Emit(p.marks[1], IrOp::AddF32, 2, kWriteAll, {{0}, {0}});
        p.Show(p.marks[2], 2);
        p.compiler.AttemptRow().hoistLoopInvariants = on;
        p.ExpectSameAfterConversion();
        EXPECT_EQ(p.cfg.hoistedInstCount, 0);
        EXPECT_GT(invariant->block->nestLevel, 0);
    }
}

TEST(HoistLoopInvariants, KeepsTheMeaningOfRandomPrograms) {
    int hoisted = 0;
    for (uint32_t seed = 0; seed < 150 && !HasFailure(); ++seed) {
        SCOPED_TRACE(seed);
        Program p(ControlFlowGenerator(seed).Program(), seed % 2 == 0, kVliwGeneration);
        AddRandomComputations(p, seed);
        p.compiler.AttemptRow().hoistLoopInvariants = true;
        p.ExpectSameAfterConversion();
        hoisted += p.cfg.hoistedInstCount;
    }
    EXPECT_GT(hoisted, 0);
}

// A discard that always fires in an arm of an IF on a value discards where the IF takes that arm.
TEST(HoistLoopInvariants, DiscardsBeforeTheIfWhereAnArmAlwaysDiscards) {
    struct Case {
        bool inElse;
        IrOp kill;
    };
    for (const Case& test : {Case{false, IrOp::KillEqI32}, Case{true, IrOp::KillNeI32}}) {
        SCOPED_TRACE(test.inElse);
        Program p(kOneIf, true, kVliwGeneration);
        ScInst* kill = ScInst::Create(IrOp::KillNeI32, &p.compiler);
        kill->SetDst(p.cfg.valueTable->GetOrCreate(OperandKind::Kill, 0));
        kill->srcCount = 2;
        // 1 differs from 2, so this discard fires whenever its arm runs. That is what allows it to
        // be replaced by a discard on the condition of the IF.
        kill->SetSrcIntLiteral(1, 1);
        kill->SetSrcIntLiteral(2, 2);
        ScInst* mark = p.marks[test.inElse ? 2 : 1];
        mark->block->InsertInstBefore(mark, kill);
        ScIfHeader* header = FirstIf(p.cfg);
        p.RemoveMarks();
        p.compiler.AttemptRow().hoistLoopInvariants = true;
        p.Convert();
        ASSERT_EQ(VerifyIr(p.cfg), "") << PrintIr(p.cfg);
        // The tested value is read in the header, so the discard goes just before the branch.
        EXPECT_EQ(kill->block, header) << PrintIr(p.cfg);
        EXPECT_EQ(kill->next, header->cond);
        // The IF takes its then-arm where the value is 0, so a discard from there becomes a test
        // for equal to 0, and one from the else-arm a test for not equal to 0.
        EXPECT_EQ(kill->Opcode(), test.kill);
        EXPECT_EQ(kill->GetOperandDef(1), header->cond->GetOperandDef(1));
        EXPECT_TRUE(kill->SrcIsZeroConstant(2));
        EXPECT_TRUE(kill->block->HasFlag(BlockFlag::HasKill));
    }
}

// Two loads of one element in one block, the first writing x and the second y.
struct LoadPair {
    // The second load writes y. With xxxx it takes its address from channel x, as the first load
    // does; with xyyy it takes it from channel y and has to stay a load of its own. Both channels
    // hold 0 here, so what is compared is the channel that is read and not its value.
    Swizzle secondAddress;
    bool merges;
};

TEST(VliwOptimize, MergesLoadsOfOneElementIntoTheFirst) {
    for (const LoadPair& test : {LoadPair{"xxxx", true}, LoadPair{"xyyy", false}}) {
        for (uint32_t generation : {kVliwGen5Generation, kVliwGeneration}) {
            SCOPED_TRACE(testing::Message() << generation << " " << test.merges);
            Program p({kMark}, true, generation);
            p.Set(p.marks[0], 0, 0, 0, 0, 0);
            ScInst* first = p.Emit(p.marks[0], IrOp::LoadConstant, 1, "x", {{2}, {0, "xxxx"}});
            ScInst* second = p.Emit(p.marks[0], IrOp::LoadConstant, 5, "y", {{2}, {0, test.secondAddress}});
            ScInst* readFirst = p.Show(p.marks[0], 1);
            ScInst* readSecond = p.Show(p.marks[0], 5);
            p.RemoveMarks();
            p.Convert();
            for (ScInst* load : {first, second}) {
                // Each load writes one channel and so ties the previous value of its register as
                // an extra source. The tie is dropped before the optimization, which leaves the
                // loads with their own operands.
                load->RemoveTiedSrc();
            }
            KeepUserLists(p.cfg);
            p.cfg.Target().VliwOptimize(p.cfg);
            ASSERT_EQ(VerifyIr(p.cfg), "") << PrintIr(p.cfg);
            const bool merged = test.merges && generation == kVliwGen5Generation;
            EXPECT_EQ(second->IsLinked(), !merged) << PrintIr(p.cfg);
            // The first load takes over the second one's channel, so its mask grows from x to xy
            // and the reader of the second is sent to it. Without a merge both loads and both
            // readers stay as they were.
            EXPECT_EQ(first->writeMask, merged ? WriteMask("xy") : WriteMask("x"));
            EXPECT_EQ(readSecond->GetOperandDef(readSecond->srcCount), merged ? first : second);
            EXPECT_EQ(readFirst->GetOperandDef(readFirst->srcCount), first);
        }
    }
}

// The address of a load seen through a conversion to an integer: a literal's conversion is the same in every thread,
// and a thread's id masked with 3 keeps its odd stride.
TEST(VliwOptimize, TheHintsOfALoadLookThroughAConversionOfItsAddress) {
    Program p({kMark}, true, kVliwGen5Generation);
    ScInst* mark = p.marks[0];
    p.Set(mark, 0, 0, 0, 0, 0);
    p.Set(mark, 1, 2.0f, 2.0f, 2.0f, 2.0f);
    ScInst* three = p.Emit(mark, IrOp::Mov, 2, kWriteAll, {});
    three->SetSrcIntLiteral(1, 3);
    // The thread's id is a value that the program does not give.
    ScInst* id = p.Emit(mark, IrOp::AddI32, 3, "x", {{9, "xxxx"}, {9, "xxxx"}});
    // The flag marks the sum as a thread's id. Masked with 3 and converted, it still differs
    // between threads, so the load that uses it gets the hint of an odd stride and not that of a
    // uniform address.
    id->SetFlag(InstFlag::FlatThreadId);
    p.Emit(mark, IrOp::And, 4, "x", {{3, "xxxx"}, {2, "xxxx"}});
    p.Emit(mark, IrOp::CvtF32ToI32, 5, "x", {{1, "yyyy"}});
    p.Emit(mark, IrOp::CvtF32ToI32, 6, "x", {{4, "xxxx"}});
    ScInst* uniform = p.Emit(mark, IrOp::LoadConstant, 7, "x", {{0}, {5, "xxxx"}});
    ScInst* strided = p.Emit(mark, IrOp::LoadConstant, 8, "x", {{0}, {6, "xxxx"}});
    p.Show(mark, 7);
    p.Show(mark, 8);
    p.RemoveMarks();
    p.Convert();
    for (ScInst* load : {uniform, strided}) {
        load->RemoveTiedSrc();
        // The flag is set before VliwOptimize runs, and that call fills in the uniformAddress and
        // oddStride that are checked below.
        load->EditPayload().memory.testsUniformAddress = true;
    }
    KeepUserLists(p.cfg);
    p.cfg.Target().VliwOptimize(p.cfg);
    EXPECT_TRUE(uniform->Payload().memory.uniformAddress);
    EXPECT_FALSE(strided->Payload().memory.uniformAddress);
    EXPECT_TRUE(strided->Payload().memory.oddStride);
    EXPECT_FALSE(uniform->Payload().memory.oddStride);
}

}  // namespace
}  // namespace yub::test
