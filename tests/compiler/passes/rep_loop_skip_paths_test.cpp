// The exit block of a repeat loop goes only where the loop can never take it: a count of at least 1 and a body whose
// every way ends in a break. A count of 0, a count that runs out before a break, and an unknown count keep it, and
// the values after the loop stay what they were.

#include <random>
#include <string>

#include "compiler/ir/structured_blocks.h"
#include "compiler/passes/dead_code.h"
#include "compiler/passes/ir_numbering/counted_loops.h"
#include "compiler/passes/optgroup/optimization_group.h"
#include "compiler/passes/structure/block_cleanup.h"
#include "tests/compiler/passes/loop_programs.h"
#include "tests/compiler/passes/marked_program.h"
#include "tests/support/checker/check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

using namespace marked_program;

// Phis stay at the top of their blocks.
void ExpectPhisFirst(const ScCfg& cfg) {
    for (const ScBlock* block : cfg.Blocks()) {
        bool pastPhis = false;
        for (const ScInst* inst : block->Insts()) {
            EXPECT_FALSE(pastPhis && inst->IsPhi()) << PrintIr(cfg);
            pastPhis = pastPhis || !inst->IsPhi();
        }
    }
}

std::vector<ScLoopHeader*> Loops(ScCfg& cfg) {
    std::vector<ScLoopHeader*> loops;
    for (ScBlock* block : cfg.Blocks()) {
        if (auto* loop = block->As<ScLoopHeader>()) {
            loops.push_back(loop);
        }
    }
    return loops;
}

// As the counted-loop conversion leaves a loop: a repeat loop that its literal ends.
void MakeRepeatLoop(ScLoopHeader& loop, uint32_t count) {
    loop.control->ChangeOpcode(IrOp::CountedLoop);
    ASSERT_TRUE(loop.SetCountLiteral(count));
    loop.noCounter = false;
    loop.isRep = true;
}

// Every loop becomes a repeat loop of the given counts, and its exit block reports each time it is taken; then the
// pass runs, and the traps must see the same values for every seed. An exit block that went although some run took it
// shows as a missing trap. Returns how many loops lost their exit block.
int ExpectSameAfterRemoval(Program& p, const std::vector<uint32_t>& counts) {
    p.Convert();
    const std::vector<ScLoopHeader*> loops = Loops(p.cfg);
    for (size_t i = 0; i < loops.size(); ++i) {
        MakeRepeatLoop(*loops[i], counts[i % counts.size()]);
        ScBlock* exit = loops[i]->GetSucc(1);
        ScInst* trap = ScInst::Create(IrOp::Trap, &p.compiler);
        trap->srcCount = 1;
        trap->SetOperandRecord(1, loops[i]->control->Src(1));
        exit->InsertInstBefore(exit->tailMarker, trap);
    }
    KeepUserLists(p.cfg);
    std::vector<std::vector<IrMachine::Vector>> expected;
    for (uint32_t seed = 0; seed < 8; ++seed) {
        expected.push_back(p.Run(seed));
    }
    const int removed = RemoveRepLoopSkipPaths(p.cfg);
    EXPECT_EQ(VerifyIr(p.cfg), "") << PrintIr(p.cfg);
    ExpectPhisFirst(p.cfg);
    for (uint32_t seed = 0; seed < 8; ++seed) {
        EXPECT_EQ(p.Run(seed), expected[seed]) << "seed " << seed << "\n" << PrintIr(p.cfg);
    }
    return removed;
}

struct SkipCase {
    const char* name;
    IlLines lines;
    uint32_t count;
    int removed;
};

TEST(RepLoopSkipPaths, GoOnlyWhereTheLoopAlwaysBreaks) {
    const SkipCase cases[] = {
        // Every trip ends in a break, so the one trip that a count of 2 allows always leaves through one.
        {"AlwaysBreaks", {kMark, Loop, kMark, On(BreakIfZero, 1), kMark, Break, EndLoop, kMark}, 2, 1},
        // A count of 0 leaves through the exit block before the body runs.
        {"CountOfZero", {kMark, Loop, kMark, On(BreakIfZero, 1), kMark, Break, EndLoop, kMark}, 0, 0},
        // The count can run out before the break is taken.
        {"CountRunsOut", {kMark, Loop, kMark, On(BreakIfZero, 1), kMark, EndLoop, kMark}, 3, 0},
        // A continue comes back to the header.
        {"Continues", {kMark, Loop, kMark, On(ContinueIfNonZero, 1), kMark, Break, EndLoop, kMark}, 3, 0},
        // A break inside an IF, and one at the end of the trip.
        {"BreakInAnIf",
         {kMark, Loop, kMark, On(IfNonZero, 1), kMark, Break, Else, kMark, EndIf, kMark, Break, EndLoop, kMark},
         1,
         1},
    };
    for (const SkipCase& row : cases) {
        SCOPED_TRACE(row.name);
        Program p(row.lines);
        AddRandomComputations(p, 7);
        EXPECT_EQ(ExpectSameAfterRemoval(p, {row.count}), row.removed) << PrintIr(p.cfg);
    }
}

// A value that the loop writes before its first break reaches the block after the loop the same way through every
// break: without the exit block its phi has one value, and becomes a copy of it. One written between the breaks keeps
// its phi, above the copy.
TEST(RepLoopSkipPaths, PhiLeftWithOneValueBecomesAMove) {
    Program p({kMark, Loop, kMark, On(BreakIfZero, 1), kMark, Break, EndLoop, kMark});
    p.Set(p.marks[0], 0, 1, 2, 3, 4);
    p.Set(p.marks[0], 1, 5, 6, 7, 8);
    p.Emit(p.marks[1], IrOp::AddF32, 0, kWriteAll, {{0}, {0}});
    p.Emit(p.marks[2], IrOp::AddF32, 1, kWriteAll, {{1}, {0}});
    p.Show(p.marks[3], 1);
    p.Show(p.marks[3], 0);
    const int phisBefore = [&] {
        p.Convert();
        return p.Count(IrOp::Phi);
    }();
    const std::vector<ScLoopHeader*> loops = Loops(p.cfg);
    ASSERT_EQ(loops.size(), 1u);
    MakeRepeatLoop(*loops[0], 1);
    KeepUserLists(p.cfg);
    std::vector<std::vector<IrMachine::Vector>> expected;
    for (uint32_t seed = 0; seed < 4; ++seed) {
        expected.push_back(p.Run(seed));
    }
    ASSERT_EQ(RemoveRepLoopSkipPaths(p.cfg), 1);
    EXPECT_EQ(VerifyIr(p.cfg), "") << PrintIr(p.cfg);
    ExpectPhisFirst(p.cfg);
    for (uint32_t seed = 0; seed < 4; ++seed) {
        EXPECT_EQ(p.Run(seed), expected[seed]) << PrintIr(p.cfg);
    }
    EXPECT_EQ(expected[0].back(), (IrMachine::Vector{0x40000000, 0x40800000, 0x40c00000, 0x41000000}));
    EXPECT_LT(p.Count(IrOp::Phi), phisBefore) << PrintIr(p.cfg);
}

// Loops of random shape with breaks, continues and IFs, nested, with random counts from 0 to 3.
IlLines RandomLoops(std::mt19937& random) {
    IlLines lines{kMark};
    int site = 0;
    const auto body = [&](auto&& self, int depth) -> void {
        for (uint32_t n = random() % 4; n > 0; --n) {
            switch (random() % (depth < 2 ? 6 : 4)) {
            case 0: lines.push_back(kMark); break;
            case 1: lines.push_back(On(BreakIfZero, ++site)); break;
            case 2:
                if (random() % 3 == 0) {
                    lines.push_back(On(ContinueIfNonZero, ++site));
                }
                break;
            case 3:
                lines.insert(lines.end(), {On(IfNonZero, ++site), kMark});
                if (random() % 2 == 0) {
                    lines.push_back(Break);
                }
                lines.insert(lines.end(), {Else, kMark, EndIf});
                break;
            default:
                lines.insert(lines.end(), {Loop, kMark});
                self(self, depth + 1);
                lines.push_back(EndLoop);
                break;
            }
        }
        lines.push_back(kMark);
        // Half of the loops end every trip with a break.
        if (random() % 2 == 0) {
            lines.push_back(Break);
        }
    };
    for (uint32_t n = 1 + random() % 2; n > 0; --n) {
        lines.insert(lines.end(), {Loop, kMark});
        body(body, 1);
        lines.insert(lines.end(), {EndLoop, kMark});
    }
    return lines;
}

TEST(RepLoopSkipPaths, KeepTheMeaningOfRandomLoops) {
    int removed = 0;
    int loops = 0;
    for (uint32_t seed = 0; seed < 300 && !HasFailure(); ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        Program p(RandomLoops(random));
        AddRandomComputations(p, seed);
        const std::vector<uint32_t> counts{seed % 4, (seed / 4) % 4, 1, 2};
        removed += ExpectSameAfterRemoval(p, counts);
        loops += static_cast<int>(Loops(p.cfg).size());
    }
    // Both kinds occur often enough to say something.
    EXPECT_GT(removed, 30);
    EXPECT_GT(loops - removed, 30);
}

// Through the whole compile, on two VLIW generations and the machine road: the loop that always breaks loses its exit
// block and computes what the reference does; the loop that the counted-loop conversion gave a count leaves through
// its exit block when the count runs out, and keeps it.
TEST(RepLoopSkipPaths, WholeCompilesKeepTheirResults) {
    struct WholeCase {
        const char* name;
        const char* body;
        bool convert;
        int removed;
    };
    const WholeCase cases[] = {
        {"AlwaysBreaks", R"(
mov r3.x, l(7)
loop
  and r2.x, r1.x, l(1)
  iadd r3.x, r3.x, r1.x
  breakc_nz r2.x
  imul null, r1.x, r1.x, l(3)
  break
endloop
iadd r1.x, r1.x, r3.x)",
         false, 1},
        {"CountedLoopRunsOut", R"(
mov r0.x, l(0)
loop
  ige r2.x, r0.x, l(5)
  breakc_nz r2.x
  iadd r1.x, r1.x, l(3)
  iadd r0.x, r0.x, l(1)
endloop
iadd r1.x, r1.x, r0.x)",
         true, 0},
    };
    for (const WholeCase& row : cases) {
        SCOPED_TRACE(row.name);
        const std::vector<uint32_t> tokens = LoopProgramTokens(row.body, {.start = "mov r1.x, vThreadID.x\n"});
        for (uint32_t generation : {1u, 5u, 13u, 14u, 15u, 16u}) {
            SCOPED_TRACE(generation);
            int removed = -1;
            const CheckResult result = CheckShader(
                tokens, {.generation = generation, .rewriteAfter = "ssa", .rewrite = [&](sc::ScCompiler& compiler) {
                             ScCfg& cfg = compiler.GetCfg();
                             if (row.convert) {
                                 ASSERT_TRUE(ConvertCountedLoops(cfg).changed);
                                 cfg.InvalidateBlockOrders();
                                 EliminateDeadCode(cfg);
                                 InsertSimpleBlocks(cfg);
                             } else {
                                 for (ScLoopHeader* loop : Loops(cfg)) {
                                     MakeRepeatLoop(*loop, 1);
                                 }
                             }
                             removed = RemoveRepLoopSkipPaths(cfg);
                         }});
            EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
            EXPECT_EQ(removed, row.removed);
        }
    }
}

}  // namespace
}  // namespace yub::test
