// The value numbering of the def-linked IR: what each of its runs removes, and that programs still compute what they
// did, through the IR interpreter and, on the machine road, on the simulated GPU.

#include <gtest/gtest.h>

#include <bit>
#include <string>

#include "compiler/core/compiler.h"
#include "compiler/passes/ir_numbering/value_numbering.h"
#include "compiler/simplify/numbering/vn_tables.h"
#include "tests/compiler/passes/loop_programs.h"
#include "tests/compiler/passes/marked_program.h"
#include "tests/support/checker/check.h"
#include "tests/support/checker/random_shader.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

using namespace marked_program;

using Run = int32_t (*)(ScCfg&);

int32_t Plain(ScCfg& cfg) {
    return NumberValues(cfg, false);
}

int32_t PlainAndShadow(ScCfg& cfg) {
    return NumberValues(cfg, true);
}

int32_t Reachability(ScCfg& cfg) {
    NumberValuesForReachability(cfg);
    return 0;
}

int32_t Motion(ScCfg& cfg) {
    return NumberValuesWithMotion(cfg);
}

struct RunCase {
    const char* name;
    Run run;
    // Removes repeated work of random programs. The motion run leaves what only a later trap of its block reads, and
    // the reachability run numbers only.
    bool removes;
};

const RunCase kRuns[] = {
    {"plain", Plain, true},
    {"plain and shadow", PlainAndShadow, true},
    {"reachability", Reachability, false},
    {"motion", Motion, false},
};

// The interpreter draws the conditions from how many marks have run, so the marks, which all read the lane id, must
// stay where they are.
void ConvertKeepingMarks(Program& p) {
    p.Convert();
    for (ScInst* mark : p.marks) {
        if (mark->IsLinked()) {
            mark->MakeRoot();
        }
    }
}

// Converts, runs the program for a few seeds, numbers it and runs it again: the traps must see the same values.
int32_t ExpectSameAfter(Program& p, Run run, bool keepUseLists) {
    ConvertKeepingMarks(p);
    if (keepUseLists) {
        KeepUserLists(p.cfg);
    }
    std::vector<std::vector<IrMachine::Vector>> expected;
    for (uint32_t seed = 0; seed < 6; ++seed) {
        expected.push_back(p.Run(seed));
    }
    const int32_t removed = run(p.cfg);
    EXPECT_EQ(p.cfg.vnScope, nullptr);
    EXPECT_EQ(p.cfg.vnTables, nullptr);
    EXPECT_EQ(VerifyIr(p.cfg), "") << PrintIr(p.cfg);
    for (uint32_t seed = 0; seed < 6 && !testing::Test::HasFailure(); ++seed) {
        EXPECT_EQ(p.Run(seed), expected[seed]) << PrintIr(p.cfg);
    }
    return removed;
}

std::vector<const ScInst*> InstsOf(const Program& p, IrOp opcode) {
    std::vector<const ScInst*> found;
    for (const ScBlock* block : p.cfg.Blocks()) {
        for (const ScInst* inst : block->Insts()) {
            if (inst->Is(opcode)) {
                found.push_back(inst);
            }
        }
    }
    return found;
}

TEST(IrValueNumbering, KeepsTheMeaningOfRandomPrograms) {
    for (const auto& [name, run, removes] : kRuns) {
        int32_t removed = 0;
        for (uint32_t seed = 0; seed < 200 && !HasFailure(); ++seed) {
            SCOPED_TRACE(testing::Message() << name << " " << seed);
            Program p(ControlFlowGenerator(seed).Program(), seed % 2 == 0);
            AddRandomComputations(p, seed);
            removed += ExpectSameAfter(p, run, seed % 3 == 0);
        }
        // The random programs repeat their few operations on few registers.
        if (removes) {
            EXPECT_GT(removed, 0) << name;
        }
    }
}

TEST(IrValueNumbering, RemovesARepeatedExpressionInFavourOfTheOneBeforeIt) {
    Program p({kMark, On(IfZero, 1), kMark, EndIf, kMark});
    ScInst* first = p.marks[0]->next;  // After the first mark: its lane id is no constant that the numbering folds.
    p.Emit(first, IrOp::Mov, 0, kWriteAll, {{-1}});
    p.Emit(first, IrOp::AddI32, 1, kWriteAll, {{0}, {0}});
    p.Emit(p.marks[1], IrOp::AddI32, 2, kWriteAll, {{0}, {0}});  // Dominated by the first: goes.
    p.Emit(p.marks[2], IrOp::AddI32, 3, kWriteAll, {{0}, {0, "yxwz"}});
    p.Show(p.marks[1], 2);
    p.Show(p.marks[2], 1);
    p.Show(p.marks[2], 3);
    EXPECT_EQ(ExpectSameAfter(p, Plain, false), 1);
    EXPECT_EQ(p.Count(IrOp::AddI32), 2) << PrintIr(p.cfg);
}

// In the motion run an instruction that a dominating one repeats goes unless only a later pinned instruction of its
// own block reads it: that one stays with its reader.
TEST(IrValueNumbering, MotionRemovesWhatADominatingInstructionRepeats) {
    Program p({kMark, On(IfZero, 1), kMark, EndIf, kMark});
    ScInst* first = p.marks[0]->next;  // After the first mark: its lane id is no constant that the numbering folds.
    p.Emit(first, IrOp::Mov, 0, kWriteAll, {{-1}});
    p.Set(first, 2, 5, 6, 7, 8);
    p.Emit(first, IrOp::AddI32, 1, kWriteAll, {{0}, {0}});
    p.Emit(p.marks[1], IrOp::AddI32, 2, kWriteAll, {{0}, {0}});  // Read after the IF only: goes.
    p.Emit(p.marks[1], IrOp::AddI32, 3, kWriteAll, {{0}, {0}});  // Read by the trap after it: stays.
    p.Show(p.marks[1], 3);
    p.Show(p.marks[2], 1);
    p.Show(p.marks[2], 2);
    EXPECT_EQ(ExpectSameAfter(p, Motion, true), 1);
    EXPECT_EQ(p.Count(IrOp::AddI32), 2) << PrintIr(p.cfg);
}

// Equal loads in the two arms of an IF: the second goes, and the first rises to a block before the IF that serves both.
TEST(IrValueNumbering, MotionLiftsALoadThatBothArmsRepeat) {
    Program p({kMark, On(IfZero, 1), kMark, Else, kMark, EndIf, kMark});
    p.Set(p.marks[0], 0, 1, 2, 3, 4);
    p.Set(p.marks[0], 1, 0, 0, 0, 0);
    for (int arm : {1, 2}) {
        p.Emit(p.marks[arm], IrOp::BufferLoadRaw, 1, kWriteAll, {{0}});
    }
    p.Show(p.marks[3], 1);
    p.RemoveMarks();
    // The interpreter has no buffers: the test looks at where the load is.
    ConvertKeepingMarks(p);
    KeepUserLists(p.cfg);
    // The second load, then the footer's phi, whose two ways now read the first.
    EXPECT_EQ(NumberValuesWithMotion(p.cfg), 2);
    EXPECT_EQ(VerifyIr(p.cfg), "") << PrintIr(p.cfg);
    EXPECT_EQ(p.Count(IrOp::Phi), 0) << PrintIr(p.cfg);
    const std::vector<const ScInst*> loads = InstsOf(p, IrOp::BufferLoadRaw);
    ASSERT_EQ(loads.size(), 1u) << PrintIr(p.cfg);
    EXPECT_TRUE(loads[0]->block->IsSimple());
    EXPECT_TRUE(loads[0]->block->GetSucc(0)->IsIfHeader()) << PrintIr(p.cfg);
}

// The same in a loop, with an address set before it: the load that is left rises out of the loop, past its header,
// which is as deeply nested as the loop's body, to the block before it.
TEST(IrValueNumbering, MotionLiftsALoadOutOfTheLoopThatRepeatsIt) {
    Program p(
        {kMark, Loop, kMark, On(IfZero, 1), kMark, Else, kMark, EndIf, kMark, On(BreakIfZero, 2), EndLoop, kMark});
    p.Set(p.marks[0], 0, 1, 2, 3, 4);
    for (int arm : {2, 3}) {
        p.Emit(p.marks[arm], IrOp::BufferLoadRaw, 1, kWriteAll, {{0}});
    }
    p.Show(p.marks[4], 1);
    p.RemoveMarks();
    ConvertKeepingMarks(p);
    KeepUserLists(p.cfg);
    EXPECT_GT(NumberValuesWithMotion(p.cfg), 0);
    EXPECT_EQ(VerifyIr(p.cfg), "") << PrintIr(p.cfg);
    const std::vector<const ScInst*> loads = InstsOf(p, IrOp::BufferLoadRaw);
    ASSERT_EQ(loads.size(), 1u) << PrintIr(p.cfg);
    EXPECT_TRUE(loads[0]->block->IsSimple()) << PrintIr(p.cfg);
    EXPECT_EQ(loads[0]->block->nestLevel, 0) << PrintIr(p.cfg);
    EXPECT_TRUE(loads[0]->block->GetSucc(0)->IsLoopHeader()) << PrintIr(p.cfg);
}

// A load that only a pinned instruction after it in its own block reads stays with that reader, so equal loads of the
// two arms are not joined.
TEST(IrValueNumbering, MotionLeavesALoadWithThePinnedReaderAfterIt) {
    Program p({kMark, On(IfZero, 1), kMark, Else, kMark, EndIf, kMark});
    p.Set(p.marks[0], 0, 1, 2, 3, 4);
    p.Set(p.marks[0], 1, 0, 0, 0, 0);
    for (int arm : {1, 2}) {
        p.Emit(p.marks[arm], IrOp::BufferLoadRaw, 2, kWriteAll, {{0}});
        p.Show(p.marks[arm], 2);
    }
    p.RemoveMarks();
    ConvertKeepingMarks(p);
    KeepUserLists(p.cfg);
    EXPECT_EQ(NumberValuesWithMotion(p.cfg), 0);
    EXPECT_EQ(VerifyIr(p.cfg), "") << PrintIr(p.cfg);
    EXPECT_EQ(InstsOf(p, IrOp::BufferLoadRaw).size(), 2u) << PrintIr(p.cfg);
}

// Equal work in the two arms of an IF: neither arm dominates the other, so both stay, and so does an equal one after
// the IF, whose value the arms computed only on one way each.
TEST(IrValueNumbering, KeepsEqualWorkOfTwoArms) {
    Program p({kMark, On(IfZero, 1), kMark, Else, kMark, EndIf, kMark});
    ScInst* first = p.marks[0]->next;  // After the first mark: its lane id is no constant that the numbering folds.
    p.Emit(first, IrOp::Mov, 0, kWriteAll, {{-1}});
    for (int arm : {1, 2}) {
        p.Emit(p.marks[arm], IrOp::AddI32, 1, kWriteAll, {{0}, {0}});
        p.Show(p.marks[arm], 1);
    }
    p.Emit(p.marks[3], IrOp::AddI32, 2, kWriteAll, {{0}, {0}});
    p.Show(p.marks[3], 2);
    EXPECT_EQ(ExpectSameAfter(p, Plain, false), 0);
    EXPECT_EQ(p.Count(IrOp::AddI32), 3) << PrintIr(p.cfg);
}

// Two counters that start equal and step alike are one value: a trial that assumes so finds nothing that differs.
TEST(IrValueNumbering, MergesLoopCountersThatStayEqual) {
    Program p({kMark, Loop, kMark, On(BreakIfZero, 1), EndLoop, kMark});
    p.Set(p.marks[0], 0, 1, 2, 3, 4);
    p.Emit(p.marks[0], IrOp::AddI32, 2, kWriteAll, {{0}, {0}});
    p.Emit(p.marks[0], IrOp::AddI32, 3, kWriteAll, {{0}, {0}, {0}});
    p.Emit(p.marks[1], IrOp::AddI32, 2, kWriteAll, {{2}, {0}});
    p.Emit(p.marks[1], IrOp::AddI32, 3, kWriteAll, {{3}, {0}});
    p.Show(p.marks[2], 2);
    p.Show(p.marks[2], 3);
    ConvertKeepingMarks(p);
    const int phisBefore = p.Count(IrOp::Phi);
    const int addsBefore = p.Count(IrOp::AddI32);
    std::vector<std::vector<IrMachine::Vector>> expected;
    for (uint32_t seed = 0; seed < 6; ++seed) {
        expected.push_back(p.Run(seed));
    }
    EXPECT_GT(NumberValues(p.cfg, false), 0);
    EXPECT_EQ(VerifyIr(p.cfg), "") << PrintIr(p.cfg);
    EXPECT_LT(p.Count(IrOp::Phi), phisBefore) << PrintIr(p.cfg);
    EXPECT_LT(p.Count(IrOp::AddI32), addsBefore) << PrintIr(p.cfg);
    for (uint32_t seed = 0; seed < 6; ++seed) {
        EXPECT_EQ(p.Run(seed), expected[seed]);
    }
}

// Trials run only for loops: a program without one is numbered in one walk. A loop whose body computes again what
// enters it carries the same values on every trip and settles in a few trials, far below the cap. (Its first trial
// numbers the header's phi while the value coming round is not numbered yet, so the second still changes the phi and
// the third is the first to change nothing.)
TEST(IrValueNumbering, OnlyLoopsTakeTrialsAndALoopOfFixedValuesSettles) {
    const auto trialsOf = [](Program& p) {
        ConvertKeepingMarks(p);
        ScVnPass& pass = *p.cfg.compiler.GetAnalysisArena().New<ScVnPass>(p.cfg);
        pass.RunAll();
        const int32_t trials = pass.scope.trials;
        p.cfg.vnScope = nullptr;
        ReleaseVnTables(p.cfg);
        p.cfg.compiler.GetAnalysisArena().ReleaseAll();
        return trials;
    };
    Program straight({kMark, On(IfZero, 1), kMark, EndIf, kMark});
    straight.Set(straight.marks[0], 0, 1, 2, 3, 4);
    straight.Emit(straight.marks[1], IrOp::AddI32, 2, kWriteAll, {{0}, {0}});
    straight.Show(straight.marks[2], 2);
    EXPECT_EQ(trialsOf(straight), 0);

    Program loop({kMark, Loop, kMark, On(BreakIfZero, 1), EndLoop, kMark});
    loop.Set(loop.marks[0], 0, 1, 2, 3, 4);
    loop.Emit(loop.marks[0], IrOp::AddI32, 5, kWriteAll, {{0}, {0}});
    loop.Emit(loop.marks[1], IrOp::AddI32, 5, kWriteAll, {{0}, {0}});
    loop.Show(loop.marks[2], 5);
    const int32_t trials = trialsOf(loop);
    EXPECT_GE(trials, 2);
    EXPECT_LE(trials, 3) << PrintIr(loop.cfg);
}

// Counters that start equal but step differently stay apart, however the trials begin.
TEST(IrValueNumbering, KeepsLoopCountersThatPartWays) {
    Program p({kMark, Loop, kMark, On(BreakIfZero, 1), EndLoop, kMark});
    p.Set(p.marks[0], 0, 1, 2, 3, 4);
    p.Set(p.marks[0], 4, 1, 1, 1, 1);
    p.Emit(p.marks[0], IrOp::Mov, 2, kWriteAll, {{0}});
    p.Emit(p.marks[0], IrOp::Mov, 3, kWriteAll, {{0}});
    p.Emit(p.marks[1], IrOp::AddI32, 2, kWriteAll, {{2}, {0}});
    p.Emit(p.marks[1], IrOp::AddI32, 3, kWriteAll, {{3}, {4}});
    p.Show(p.marks[2], 2);
    p.Show(p.marks[2], 3);
    ExpectSameAfter(p, Plain, false);
    EXPECT_EQ(p.Count(IrOp::AddI32), 2) << PrintIr(p.cfg);
}

// A rotation of many registers round a loop needs a trial for each before its numbers settle: more than the trials
// allowed. The loop is then numbered without assuming that what it carries round equals what enters it.
TEST(IrValueNumbering, NumbersALoopThatDoesNotSettleWithoutAssumptions) {
    constexpr int kRegs = ScVnScope::kMaxTrials + 8;
    Program p({kMark, Loop, kMark, On(BreakIfZero, 1), EndLoop, kMark});
    p.Set(p.marks[0], 0, 1, 2, 3, 4);
    for (int r = 1; r < kRegs; ++r) {
        p.Emit(p.marks[0], IrOp::Mov, r, kWriteAll, {{0}});
    }
    for (int r = 0; r + 1 < kRegs; ++r) {
        p.Emit(p.marks[1], IrOp::Mov, r, kWriteAll, {{r + 1}});
    }
    p.Emit(p.marks[1], IrOp::AddI32, kRegs - 1, kWriteAll, {{kRegs - 1}, {kRegs - 1}});
    for (int r = 0; r < kRegs; ++r) {
        p.Show(p.marks[2], r);
    }
    // All start equal, and each comes to differ from the others only after as many trips as registers lie between it
    // and the add: no phi may stand for another. The interpreter's loops end long before they would show it.
    const auto headerPhis = [&] {
        int count = 0;
        for (const ScBlock* block : p.cfg.Blocks()) {
            count += block->IsLoopHeader()
                         ? static_cast<int>(std::ranges::count(block->Insts(), IrOp::Phi, &ScInst::Opcode))
                         : 0;
        }
        return count;
    };
    ConvertKeepingMarks(p);
    const int before = headerPhis();
    EXPECT_GE(before, kRegs);
    NumberValues(p.cfg, false);
    EXPECT_EQ(VerifyIr(p.cfg), "");
    EXPECT_EQ(headerPhis(), before) << PrintIr(p.cfg);
}

// An IF on a value that numbering finds to be 0 takes its then-arm: the reachability run decides it, marks the other
// arm unreachable, and leaves the merge after it, whose readers the unreachable arm could still reach, where it is.
TEST(IrValueNumbering, ReachabilityDecidesAnIfOnASettledCondition) {
    Program p({kMark, On(IfZero, 1), kMark, Else, kMark, EndIf, kMark});
    ScInst* zero = p.Set(p.marks[0], 0, 0, 0, 0, 0);
    p.Set(p.marks[0], 2, 5, 6, 7, 8);
    p.Emit(p.marks[1], IrOp::AddI32, 2, kWriteAll, {{2}, {2}});
    p.Emit(p.marks[2], IrOp::AddI32, 2, kWriteAll, {{2}, {2}, {2}});
    p.Show(p.marks[3], 2);
    ConvertKeepingMarks(p);
    ScIfHeader* header = nullptr;
    for (ScBlock* block : p.cfg.Blocks()) {
        header = header ? header : block->As<ScIfHeader>();
    }
    ASSERT_TRUE(header && header->cond && zero->IsLinked());
    header->cond->ReplaceOperandDef(1, zero);
    const int phis = p.Count(IrOp::Phi);
    std::vector<std::vector<IrMachine::Vector>> expected;
    for (uint32_t seed = 0; seed < 6; ++seed) {
        expected.push_back(p.Run(seed));
    }
    EXPECT_TRUE(NumberValuesForReachability(p.cfg));
    EXPECT_EQ(header->takenArm, TakenArm::Then);
    EXPECT_TRUE(header->thenArm->reachable);
    EXPECT_FALSE(header->elseArm->reachable);
    EXPECT_EQ(p.Count(IrOp::Phi), phis);
    EXPECT_EQ(VerifyIr(p.cfg), "") << PrintIr(p.cfg);
    for (uint32_t seed = 0; seed < 6; ++seed) {
        EXPECT_EQ(p.Run(seed), expected[seed]);
    }
}

// Once the numbers are settled, the simplifier's stages run on each key: a move that swaps two channels of one value
// reads them in place, a clamp of a clamp goes, a sum of constants folds and a product by 1 goes.
TEST(IrValueNumbering, SettledNumbersTidyOperands) {
    Program p({kMark, kMark});
    p.Emit(p.marks[1], IrOp::AddI32, 0, kWriteAll, {{-1, "xxzw"}, {-1, "xxzw"}});  // x and y hold one value.
    p.Set(p.marks[0], 1, 5, 5, 5, 5);
    const float one = std::bit_cast<float>(1u);
    p.Set(p.marks[0], 2, one, one, one, one);
    p.Show(p.marks[1], 0);
    p.Show(p.marks[1], 1);
    p.Show(p.marks[1], 2);
    ConvertKeepingMarks(p);
    std::vector<ScInst*> traps;
    for (ScBlock* block : p.cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            if (inst->Is(IrOp::Trap)) {
                traps.push_back(inst);
            }
        }
    }
    ASSERT_EQ(traps.size(), 3u);
    ScInst* add = traps[0]->GetOperandDef(1);
    ScInst* five = traps[1]->GetOperandDef(1);
    ScInst* unit = traps[2]->GetOperandDef(1);
    ASSERT_TRUE(add && add->Is(IrOp::AddI32) && five && unit);
    const auto insert = [&](IrOp opcode, std::initializer_list<ScInst*> srcs, Swizzle swizzle, bool saturate) {
        ScInst* inst = ScInst::Create(opcode, &p.compiler);
        inst->SetFreshTempDst();
        inst->writeMask = kWriteAll;
        inst->srcCount = 0;
        for (ScInst* src : srcs) {
            inst->SetOperandDef(++inst->srcCount, src);
            src->AddUse();
        }
        inst->SetSrcSwizzle(1, swizzle);
        inst->SetFlag(InstFlag::Saturate, saturate);
        traps[0]->block->InsertInstBefore(traps[0], inst);
        return inst;
    };
    ScInst* swapped = insert(IrOp::Mov, {add}, "yxzw", true);
    ScInst* clamped = insert(IrOp::Mov, {swapped}, kIdentitySwizzle, true);
    ScInst* sum = insert(IrOp::AddI32, {clamped, five}, kIdentitySwizzle, false);
    traps[0]->ReplaceOperandDef(1, sum);
    ScInst* doubled = insert(IrOp::AddI32, {five, five}, kIdentitySwizzle, false);
    traps[1]->ReplaceOperandDef(1, doubled);
    ScInst* product = insert(IrOp::MulLoI32, {add, unit}, kIdentitySwizzle, false);
    traps[2]->ReplaceOperandDef(1, product);
    std::vector<std::vector<IrMachine::Vector>> expected;
    for (uint32_t seed = 0; seed < 6; ++seed) {
        expected.push_back(p.Run(seed));
    }
    NumberValues(p.cfg, false);
    EXPECT_EQ(VerifyIr(p.cfg), "") << PrintIr(p.cfg);
    for (uint32_t seed = 0; seed < 6; ++seed) {
        EXPECT_EQ(p.Run(seed), expected[seed]) << PrintIr(p.cfg);
    }
    EXPECT_EQ(swapped->GetSrcSwizzle(1), kIdentitySwizzle) << PrintIr(p.cfg);
    EXPECT_TRUE(swapped->Saturates());
    EXPECT_FALSE(clamped->Saturates()) << PrintIr(p.cfg);
    EXPECT_FALSE(doubled->IsLinked() && doubled->Is(IrOp::AddI32)) << PrintIr(p.cfg);
    EXPECT_FALSE(product->IsLinked() && product->Is(IrOp::MulLoI32)) << PrintIr(p.cfg);
}

// The machine road after SSA form, with each run put in after it: the results must not change.
TEST(IrValueNumbering, KeepsResultsOfRandomShadersOnTheMachineRoad) {
    for (const auto& [name, run, removes] : kRuns) {
        int32_t removed = 0;
        for (uint32_t seed = 0; seed < 10 && !HasFailure(); ++seed) {
            const std::vector<uint32_t> tokens = dxbc::Assemble(RandomShader(seed));
            for (uint32_t generation = 13; generation <= 16; ++generation) {
                SCOPED_TRACE(testing::Message() << name << " seed " << seed << " generation " << generation);
                const CheckResult result = CheckShader(tokens, {.generation = generation,
                                                                .rewriteAfter = "ssa",
                                                                .rewrite = [&, run = run](sc::ScCompiler& compiler) {
                                                                    removed += run(compiler.GetCfg());
                                                                }});
                EXPECT_FALSE(result.IsWrong()) << result.ToString();
            }
        }
        if (removes) {
            EXPECT_GT(removed, 0) << name;
        }
    }
}

// Shader assembly around one expression: how many instructions of one opcode the run takes away, counted right after
// SSA form, and that the program still computes what the reference interpreter does. Each body reads vThreadID.x, so
// that nothing folds to a constant, and leaves its result in r1.x.
struct RedundancyCase {
    const char* name;
    std::string body;
    Run run;
    IrOp opcode;
    int removed;
};

const RedundancyCase kRedundancies[] = {
    {"ARepeatedProductGoes", R"(
iadd r2.x, vThreadID.x, l(3)
imul null, r3.x, r2.x, vThreadID.x
imul null, r4.x, r2.x, vThreadID.x
iadd r1.x, r3.x, r4.x)",
     Plain, IrOp::MulLoI32, 1},
    {"ARepeatInsideAnIfGoes", R"(
imul null, r1.x, vThreadID.x, vThreadID.x
and r2.x, vThreadID.x, l(1)
if_nz r2.x
  imul null, r3.x, vThreadID.x, vThreadID.x
  iadd r1.x, r1.x, r3.x
endif)",
     Plain, IrOp::MulLoI32, 1},
    {"ARepeatInsideALoopGoes", R"(
imul null, r3.x, vThreadID.x, l(7)
mov r1.x, r3.x
mov r0.x, l(0)
loop
  ige r2.x, r0.x, l(4)
  breakc_nz r2.x
  imul null, r4.x, vThreadID.x, l(7)
  iadd r1.x, r1.x, r4.x
  iadd r0.x, r0.x, l(1)
endloop)",
     Plain, IrOp::MulLoI32, 1},
    // Neither arm dominates the other.
    {"EqualWorkOfTwoArmsStays", R"(
and r2.x, vThreadID.x, l(1)
if_nz r2.x
  imul null, r1.x, vThreadID.x, l(5)
else
  imul null, r1.x, vThreadID.x, l(5)
  iadd r1.x, r1.x, l(2)
endif)",
     Plain, IrOp::MulLoI32, 0},
    {"ProductsOfOtherValuesStay", R"(
iadd r2.x, vThreadID.x, l(3)
imul null, r3.x, r2.x, vThreadID.x
imul null, r4.x, r2.x, r2.x
iadd r1.x, r3.x, r4.x)",
     Plain, IrOp::MulLoI32, 0},
    // A load may be computed where both arms can use it: one of the two goes, and the other rises above the IF.
    {"MotionJoinsEqualLoadsOfTwoArms", R"(
and r5.x, vThreadID.x, l(7)
and r2.x, vThreadID.x, l(1)
if_nz r2.x
  ld r1.x, r5.xxxx, t1.xyzw
else
  ld r1.x, r5.xxxx, t1.xyzw
  iadd r1.x, r1.x, l(9)
endif)",
     Motion, IrOp::BufferLoadFormat, 1},
    // A raw load's byte address becomes an element index in each arm: that goes up with the load.
    {"MotionBringsUpWhatTheLoadReads", R"(
ishl r5.x, vThreadID.x, l(2)
and r2.x, vThreadID.x, l(1)
if_nz r2.x
  ld_raw r1.x, r5.x, t0.xxxx
else
  ld_raw r1.x, r5.x, t0.xxxx
  iadd r1.x, r1.x, l(9)
endif)",
     Motion, IrOp::BufferLoadFormat, 1},
    {"MotionKeepsLoadsOfOtherElements", R"(
and r5.x, vThreadID.x, l(7)
and r2.x, vThreadID.x, l(1)
if_nz r2.x
  ld r1.x, r5.xxxx, t1.xyzw
else
  iadd r5.x, r5.x, l(1)
  ld r1.x, r5.xxxx, t1.xyzw
endif)",
     Motion, IrOp::BufferLoadFormat, 0},
    // Only the motion run takes an instruction that does not dominate another for it.
    {"PlainRunKeepsEqualLoadsOfTwoArms", R"(
and r5.x, vThreadID.x, l(7)
and r2.x, vThreadID.x, l(1)
if_nz r2.x
  ld r1.x, r5.xxxx, t1.xyzw
else
  ld r1.x, r5.xxxx, t1.xyzw
  iadd r1.x, r1.x, l(9)
endif)",
     Plain, IrOp::BufferLoadFormat, 0},
};

// Outside the entry block, which holds what the compile sets up for every shader.
int CountOpcode(const ScCfg& cfg, IrOp opcode) {
    int count = 0;
    for (const ScBlock* block : cfg.Blocks()) {
        for (const ScInst* inst : block->Insts()) {
            count += !block->IsEntry() && inst->Is(opcode);
        }
    }
    return count;
}

std::vector<uint32_t> Tokens(const RedundancyCase& row) {
    return LoopProgramTokens(row.body,
                             {.declarations = "dcl_resource_raw t0\ndcl_resource_buffer (uint,uint,uint,uint) t1\n"});
}

TEST(IrValueNumbering, RemovesRepeatedExpressionsOfShaders) {
    for (const RedundancyCase& row : kRedundancies) {
        SCOPED_TRACE(row.name);
        bool reached = false;
        CheckShader(Tokens(row), {.generation = 3, .stopAfter = "ssa", .atStop = [&](sc::ScCompiler& compiler) {
                                      reached = true;
                                      ScCfg& cfg = compiler.GetCfg();
                                      const int before = CountOpcode(cfg, row.opcode);
                                      row.run(cfg);
                                      EXPECT_EQ(before - CountOpcode(cfg, row.opcode), row.removed) << PrintIr(cfg);
                                      EXPECT_EQ(VerifyIr(cfg), "") << PrintIr(cfg);
                                  }});
        EXPECT_TRUE(reached);
    }
}

TEST(IrValueNumbering, KeepsResultsOfShadersWithRepeatedExpressions) {
    for (const RedundancyCase& row : kRedundancies) {
        SCOPED_TRACE(row.name);
        for (uint32_t generation : {1u, 5u, 13u, 14u, 15u, 16u}) {
            SCOPED_TRACE(generation);
            const CheckResult result =
                CheckShader(Tokens(row), {.generation = generation,
                                          .rewriteAfter = "ssa",
                                          .rewrite = [&](sc::ScCompiler& compiler) { row.run(compiler.GetCfg()); }});
            EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
        }
    }
}

}  // namespace
}  // namespace yub::test
