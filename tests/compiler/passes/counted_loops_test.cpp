// The counted-loop conversion on shader assembly: which loops get a count, what is left of the exit test, and that the
// program still computes what the reference interpreter does, on the VLIW generations and on the machine road.

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/debug/print_ir.h"
#include "compiler/ir/debug/verify_ir.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/passes/dead_code.h"
#include "compiler/passes/ir_numbering/counted_loops.h"
#include "compiler/passes/optgroup/optimization_group.h"
#include "compiler/passes/structure/block_cleanup.h"
#include "compiler/passes/unroll/unroll_loops.h"
#include "tests/compiler/passes/loop_programs.h"
#include "tests/support/checker/check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

struct LoopCase {
    const char* name;
    std::string body;
    int converted;
    int32_t count;      // The loop constant afterwards; -1 when the loop keeps its exit test.
    int copiedIfs = 0;  // IFs and breaks before the test, which run again after the loop.
    int copiedBreaks = 0;
};

// A loop whose body is the compare into r2.x, the break on it, one step of work and the counter's step.
std::string TestFirstLoop(const std::string& start, const std::string& compare, const std::string& breakOn,
                          const std::string& work, const std::string& step) {
    std::string inner = "\n";
    for (const std::string& line : {compare, breakOn + " r2.x", work, step}) {
        inner += "  " + line + "\n";
    }
    return CounterLoop(start, inner);
}

inline const LoopCase kLoops[] = {
    // The test comes first: the last trip runs only the blocks before it, which are copied after the loop.
    {"TestAtTheTop",
     TestFirstLoop("0", "ige r2.x, r0.x, l(8)", "breakc_nz", "iadd r1.x, r1.x, l(5)", "iadd r0.x, r0.x, l(1)"), 1, 8},
    // Code before the test runs on the last trip too, and the compare is read after the loop.
    {"CodeBeforeTheTestAndTheCompareAfter",
     CounterLoop("0", R"(
  imul null, r1.x, r1.x, l(3)
  ige r2.x, r0.x, l(8)
  breakc_nz r2.x
  iadd r1.x, r1.x, r0.x
  iadd r0.x, r0.x, l(1)
)",
                 "\niadd r1.x, r1.x, r2.x"),
     1, 8},
    // Nothing follows the test: the whole body runs once more than the test passes.
    {"TestAtTheEnd",
     CounterLoop("0", R"(
  iadd r1.x, r1.x, r0.x
  iadd r0.x, r0.x, l(1)
  ige r2.x, r0.x, l(8)
  breakc_nz r2.x
)",
                 "\niadd r1.x, r1.x, r2.x"),
     1, 8},
    {"CountingDownWithTheBoundFirst",
     TestFirstLoop("20", "ilt r2.x, l(4), r0.x", "breakc_z", "xor r1.x, r1.x, r0.x", "iadd r0.x, r0.x, l(-3)"), 1, 6},
    {"FloatCounter",
     TestFirstLoop("0.0", "ge r2.x, r0.x, l(3.0)", "breakc_nz", "iadd r1.x, r1.x, l(7)", "add r0.x, r0.x, l(0.5)"), 1,
     6},
    {"UnsignedBoundNotEqual",
     TestFirstLoop("1", "ine r2.x, r0.x, l(13)", "breakc_z", "iadd r1.x, r1.x, r0.x", "iadd r0.x, r0.x, l(2)"), 1, 6},
    // The compare reads the counter converted to float, against a bound between two integers.
    {"ConvertedCounter", CounterLoop("0", R"(
  itof r3.x, r0.x
  lt r2.x, r3.x, l(4.5)
  breakc_z r2.x
  iadd r1.x, r1.x, l(7)
  iadd r0.x, r0.x, l(1)
)"),
     1, 5},
    // The loop leaves through the else-arm; the then-arm holds the rest of the body.
    {"ExitOnTheElseArm", CounterLoop("0", R"(
  ilt r2.x, r0.x, l(5)
  if_nz r2.x
    imad r1.x, r1.x, l(3), r0.x
  else
    break
  endif
  iadd r0.x, r0.x, l(1)
)"),
     1, 5},
    // The IF tests the compare masked to 1; the counter is read after the loop.
    {"MaskedCompareAndTheCounterAfter",
     CounterLoop("2", R"(
  uge r2.x, r0.x, l(11)
  and r3.x, r2.x, l(1)
  breakc_nz r3.x
  iadd r1.x, r1.x, r0.x
  iadd r0.x, r0.x, l(3)
)",
                 "\niadd r1.x, r1.x, r0.x"),
     1, 3},
    // A bit of the counter ends the loop: a mask is taken only over a compare.
    {"BitOfTheCounter",
     TestFirstLoop("0", "and r2.x, r0.x, l(8)", "breakc_nz", "iadd r1.x, r1.x, l(9)", "iadd r0.x, r0.x, l(1)"), 0, -1},
    {"FloatStepThatRounds",
     TestFirstLoop("0.0", "ge r2.x, r0.x, l(0.7)", "breakc_nz", "iadd r1.x, r1.x, l(7)", "add r0.x, r0.x, l(0.1)"), 1,
     7},
    // An IF inside the part of the body that runs on the last trip.
    {"IfBeforeTheTest", CounterLoop("0", R"(
  and r3.x, r1.x, l(1)
  if_nz r3.x
    iadd r1.x, r1.x, l(3)
  else
    ishl r1.x, r1.x, l(1)
  endif
  ige r2.x, r0.x, l(6)
  breakc_nz r2.x
  iadd r1.x, r1.x, r0.x
  iadd r0.x, r0.x, l(1)
)"),
     1, 6, 1},
    // Both loops are counted; the inner one's count does not depend on the outer counter.
    {"NestedLoops", CounterLoop("0", R"(
  ige r2.x, r0.x, l(3)
  breakc_nz r2.x
  mov r5.x, l(0)
  loop
    ige r4.x, r5.x, l(4)
    breakc_nz r4.x
    imad r1.x, r1.x, l(5), r5.x
    iadd r5.x, r5.x, l(1)
  endloop
  iadd r0.x, r0.x, l(1)
)"),
     2, 3},
    // The blocks before the outer test hold the inner loop, which runs once more after the outer one. The outer loop
    // is taken first, so its copy of the inner loop keeps the test.
    {"InnerLoopBeforeTheTest", CounterLoop("0", R"(
  mov r5.x, l(0)
  loop
    ige r4.x, r5.x, l(3)
    breakc_nz r4.x
    imad r1.x, r1.x, l(5), r5.x
    iadd r5.x, r5.x, l(1)
  endloop
  ige r2.x, r0.x, l(2)
  breakc_nz r2.x
  iadd r1.x, r1.x, r0.x
  iadd r0.x, r0.x, l(1)
)"),
     2, 2, 1, 1},
    // Left alone: two ways out, a bound that the program computes, and a count at the limit.
    {"TwoBreaks", CounterLoop("0", R"(
  ige r2.x, r0.x, l(8)
  breakc_nz r2.x
  ieq r3.x, r1.x, l(77)
  breakc_nz r3.x
  iadd r1.x, r1.x, l(5)
  iadd r0.x, r0.x, l(1)
)"),
     0, -1},
    {"BoundFromTheThread", R"(
mov r0.x, l(0)
mov r1.x, l(1)
and r4.x, vThreadID.x, l(7)
loop
  ige r2.x, r0.x, r4.x
  breakc_nz r2.x
  iadd r1.x, r1.x, r1.x
  iadd r0.x, r0.x, l(1)
endloop)",
     0, -1},
    {"TooManyTrips",
     TestFirstLoop("0", "ige r2.x, r0.x, l(4096)", "breakc_nz", "iadd r1.x, r1.x, l(5)", "iadd r0.x, r0.x, l(1)"), 0,
     -1},
};

std::vector<uint32_t> Tokens(const LoopCase& row) {
    return LoopProgramTokens(row.body);
}

// What a middle-end step does after the conversion changed the block graph.
int Convert(sc::ScCompiler& compiler) {
    sc::ScCfg& cfg = compiler.GetCfg();
    const sc::ConvertedLoops result = sc::ConvertCountedLoops(cfg);
    if (result.changed) {
        cfg.InvalidateBlockOrders();
        sc::EliminateDeadCode(cfg);
        sc::InsertSimpleBlocks(cfg);
    }
    return result.converted;
}

struct LoopShape {
    int32_t count = -1;
    int breaks = 0;
    int ifs = 0;
};

LoopShape ShapeOf(const sc::ScCfg& cfg) {
    LoopShape shape;
    for (const sc::ScBlock* block : cfg.Blocks()) {
        shape.ifs += block->IsIfHeader();
        shape.breaks += block->IsBreak();
        // The outermost counted loop comes first.
        if (const auto* loop = block->As<sc::ScLoopHeader>();
            loop && loop->control->Is(sc::IrOp::CountedLoop) && shape.count < 0) {
            shape.count = loop->CountLiteral();
        }
    }
    return shape;
}

TEST(CountedLoops, GiveLoopsTheirTripCount) {
    for (const LoopCase& row : kLoops) {
        SCOPED_TRACE(row.name);
        bool reached = false;
        CheckShader(Tokens(row), {.generation = 13, .stopAfter = "ssa", .atStop = [&](sc::ScCompiler& compiler) {
                                      reached = true;
                                      const sc::ScCfg& cfg = compiler.GetCfg();
                                      const LoopShape before = ShapeOf(cfg);
                                      EXPECT_EQ(Convert(compiler), row.converted) << sc::PrintIr(cfg);
                                      const LoopShape after = ShapeOf(cfg);
                                      EXPECT_EQ(after.count, row.count) << sc::PrintIr(cfg);
                                      EXPECT_EQ(after.breaks, before.breaks - row.converted + row.copiedBreaks);
                                      EXPECT_EQ(after.ifs, before.ifs - row.converted + row.copiedIfs);
                                      EXPECT_EQ(sc::VerifyIr(cfg), "") << sc::PrintIr(cfg);
                                  }});
        EXPECT_TRUE(reached);
    }
}

// The counter starts past the bound and only wraps round to it: the loop does not run 0 times.
TEST(CountedLoops, LeaveALoopThatStartsPastItsBound) {
    const LoopCase row{
        "StartsPastTheBound",
        TestFirstLoop("10", "ieq r2.x, r0.x, l(5)", "breakc_nz", "iadd r1.x, r1.x, l(5)", "iadd r0.x, r0.x, l(1)"), 0,
        -1};
    bool reached = false;
    CheckShader(Tokens(row), {.generation = 13, .stopAfter = "ssa", .atStop = [&](sc::ScCompiler& compiler) {
                                  reached = true;
                                  EXPECT_EQ(Convert(compiler), 0) << sc::PrintIr(compiler.GetCfg());
                              }});
    EXPECT_TRUE(reached);
}

// The size of the copy for the last trip is weighed only when more than 30 values leave the loop. Values that the
// loop carries, each read once, but that nothing after it reads do not count: with 31 of them a long loop is still
// converted.
TEST(CountedLoops, WeighOnlyTheValuesThatLeaveTheLoop) {
    std::string start;
    std::string work;
    for (int r = 3; r < 34; ++r) {
        start += "mov r" + std::to_string(r) + ".x, vThreadID.x\n";
        work += "  iadd r" + std::to_string(r) + ".x, r" + std::to_string(r) + ".x, r0.x\n";
    }
    const std::string body = start + CounterLoop("0", "\n" + work +
                                                          "  ige r2.x, r0.x, l(4000)\n  breakc_nz r2.x\n"
                                                          "  iadd r1.x, r1.x, l(1)\n  iadd r0.x, r0.x, l(1)\n");
    bool reached = false;
    CheckShader(LoopProgramTokens(body),
                {.generation = 13, .stopAfter = "ssa", .atStop = [&](sc::ScCompiler& compiler) {
                     reached = true;
                     // Each carried value is read once, by its own step.
                     for (sc::ScBlock* block : compiler.GetCfg().Blocks()) {
                         if (block->As<sc::ScLoopHeader>()) {
                             for (sc::ScInst* inst : block->Insts()) {
                                 inst->SetUseCount(inst->IsPhi() ? 1 : inst->UseCount());
                             }
                         }
                     }
                     EXPECT_EQ(Convert(compiler), 1) << sc::PrintIr(compiler.GetCfg());
                     EXPECT_EQ(ShapeOf(compiler.GetCfg()).count, 4000);
                     EXPECT_EQ(sc::VerifyIr(compiler.GetCfg()), "");
                 }});
    EXPECT_TRUE(reached);
}

TEST(CountedLoops, KeepResultsAndRunFewerInstructions) {
    for (const LoopCase& row : kLoops) {
        SCOPED_TRACE(row.name);
        // Two VLIW generations, with their hardware loops, and the machine road.
        for (uint32_t generation : {1u, 5u, 13u, 14u, 15u, 16u}) {
            SCOPED_TRACE(generation);
            // The reference's own roads alone: where a loop's exit is open, following the GPU's compares reaches the
            // plain program, whose GPU compares the counter, and not the counted one, whose GPU counts its trips.
            const CheckResult plain = CheckShader(Tokens(row), {.generation = generation, .followsGpu = false});
            int converted = -1;
            const CheckResult result =
                CheckShader(Tokens(row), {.generation = generation,
                                          .followsGpu = false,
                                          .rewriteAfter = "ssa",
                                          .rewrite = [&](sc::ScCompiler& compiler) { converted = Convert(compiler); }});
            // Where the checker cannot compare the plain program, it cannot compare this one either.
            EXPECT_EQ(result.verdict, plain.verdict) << result.ToString();
            EXPECT_FALSE(result.IsWrong()) << result.ToString();
            EXPECT_EQ(converted, row.converted);
            // The copy for the last trip can make the code longer, and a compare read after the loop still runs on
            // every trip; but the count does the work of the test.
            if (row.converted > 0 && plain.verdict == Verdict::Match && generation >= 13) {
                EXPECT_TRUE(result.figures.staticInstructions < plain.figures.staticInstructions ||
                            result.figures.dynamicInstructions < plain.figures.dynamicInstructions);
            }
            // What the optimisation group does next with a counted loop: unroll it where it is small enough.
            bool unrolled = false;
            const CheckResult unrolledResult = CheckShader(Tokens(row), {.generation = generation,
                                                                         .passes = {sc::Option::UnrollLoops},
                                                                         .followsGpu = false,
                                                                         .rewriteAfter = "ssa",
                                                                         .rewrite = [&](sc::ScCompiler& compiler) {
                                                                             Convert(compiler);
                                                                             unrolled =
                                                                                 sc::UnrollLoops(compiler.GetCfg());
                                                                             sc::EliminateDeadCode(compiler.GetCfg());
                                                                         }});
            EXPECT_EQ(unrolledResult.verdict, plain.verdict) << unrolledResult.ToString();
            if (generation == 13) {
                const CheckResult plainUnrolled =
                    CheckShader(Tokens(row), {.generation = generation, .passes = {sc::Option::UnrollLoops}});
                std::printf("  with unrolling: static %u -> %u (unrolled %d), executed %llu -> %llu\n",
                            plainUnrolled.figures.staticInstructions, unrolledResult.figures.staticInstructions,
                            unrolled, static_cast<unsigned long long>(plainUnrolled.figures.dynamicInstructions),
                            static_cast<unsigned long long>(unrolledResult.figures.dynamicInstructions));
            }
            if (generation == 13) {
                std::printf("%s: static %u -> %u, executed %llu -> %llu\n", row.name, plain.figures.staticInstructions,
                            result.figures.staticInstructions,
                            static_cast<unsigned long long>(plain.figures.dynamicInstructions),
                            static_cast<unsigned long long>(result.figures.dynamicInstructions));
            }
        }
    }
}

// The exit IF of the one loop, and the compare that it tests.
struct ExitTest {
    sc::ScIfHeader* header = nullptr;
    sc::ScInst* compare = nullptr;
};

ExitTest FindExitTest(sc::ScCfg& cfg) {
    for (sc::ScBlock* block : cfg.Blocks()) {
        auto* header = block->As<sc::ScIfHeader>();
        if (header && header->cond && header->cond->Is(sc::IrOp::IfValue) && header->thenArm->GetSucc(0)->IsBreak()) {
            return {header, header->cond->GetOperandDef(1)};
        }
    }
    return {};
}

// Turns the test into a compare-and-branch: of the counter with the bound, or of the counter minus the bound with 0.
void MakeCompareAndBranch(sc::ScCompiler& compiler, bool againstZero) {
    using namespace sc;
    ScCfg& cfg = compiler.GetCfg();
    const ExitTest exit = FindExitTest(cfg);
    ASSERT_NE(exit.compare, nullptr);
    ScInst* cond = exit.header->cond;
    ScInst* counter = exit.compare->GetOperandDef(1);
    ScInst* bound = exit.compare->GetOperandDef(2);
    cond->ChangeOpcode(IrOp::IfCompare);
    cond->srcCount = 2;
    if (!againstZero) {
        cond->EditPayload().condition = CompareCondition::SignedGreaterEqual;
        cond->ReplaceOperandDef(1, counter);
        cond->SetSrcSwizzle(1, "xxxx");
        cond->ReplaceOperandDef(2, bound);
        cond->SetSrcSwizzle(2, "xxxx");
        return;
    }
    const float limit = bound->Payload().literal.components[0].AsFloat();
    ScInst* minusBound = cfg.FindLiteralInst(LiteralVec4::InitFloats(-limit, -limit, -limit, -limit), "xxxx");
    ScInst* zero = cfg.FindLiteralInst(LiteralVec4::InitFloats(0.0f, 0.0f, 0.0f, 0.0f), "xxxx");
    ScInst* difference = ScInst::Create(IrOp::AddF32, &compiler);
    difference->SetFreshTempDst();
    difference->writeMask = WriteMask::Only(kChannelX);
    difference->ReplaceOperandDef(1, counter);
    difference->SetSrcSwizzle(1, "xxxx");
    difference->ReplaceOperandDef(2, minusBound);
    difference->SetSrcSwizzle(2, "xxxx");
    difference->srcCount = 2;
    difference->SetFlag(InstFlag::BranchValue);
    exit.compare->block->AppendInst(difference);
    cond->EditPayload().condition = CompareCondition::FloatGreaterEqual;
    cond->ReplaceOperandDef(1, difference);
    cond->SetSrcSwizzle(1, "xxxx");
    cond->ReplaceOperandDef(2, zero);
    cond->SetSrcSwizzle(2, "xxxx");
}

// The IF may compare and branch in one instruction: the counter with the bound, or counter minus bound with 0.
TEST(CountedLoops, CompareAndBranchExits) {
    const LoopCase& integer = kLoops[0];  // 8 trips.
    const LoopCase& floats = kLoops[4];   // 6 trips of 0.5 up to 3.0.
    ASSERT_STREQ(floats.name, "FloatCounter");
    for (const bool againstZero : {false, true}) {
        SCOPED_TRACE(againstZero);
        const auto tokens = Tokens(againstZero ? floats : integer);
        for (uint32_t generation = 13; generation <= 16; ++generation) {
            SCOPED_TRACE(generation);
            // The machine road refuses the integer form as unsupported, so only the float one runs unconverted.
            // Converted, the compare-and-branch is gone.
            if (againstZero) {
                const CheckResult plain = CheckShader(
                    tokens, {.generation = generation, .rewriteAfter = "ssa", .rewrite = [&](sc::ScCompiler& compiler) {
                                 MakeCompareAndBranch(compiler, againstZero);
                             }});
                EXPECT_EQ(plain.verdict, Verdict::Match) << plain.ToString();
            }
            int converted = -1;
            int32_t count = -1;
            const CheckResult result = CheckShader(
                tokens, {.generation = generation, .rewriteAfter = "ssa", .rewrite = [&](sc::ScCompiler& compiler) {
                             MakeCompareAndBranch(compiler, againstZero);
                             converted = Convert(compiler);
                             count = ShapeOf(compiler.GetCfg()).count;
                         }});
            EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
            EXPECT_EQ(converted, 1);
            EXPECT_EQ(count, againstZero ? 6 : 8);
        }
    }
}

// After renumbering, a loop's breaks are counted again and an IF with nothing left in it goes.
TEST(CountedLoops, RepairLoopStructures) {
    const std::string source = LoopProgram(R"(
mov r0.x, l(0)
mov r1.x, vThreadID.x
and r3.x, r1.x, l(1)
if_nz r3.x
else
endif
loop
  ige r2.x, r0.x, l(4)
  breakc_nz r2.x
  iadd r1.x, r1.x, l(5)
  iadd r0.x, r0.x, l(1)
endloop)");
    bool reached = false;
    const CheckResult result = CheckShader(
        dxbc::Assemble(source), {.generation = 13, .rewriteAfter = "ssa", .rewrite = [&](sc::ScCompiler& compiler) {
                                     reached = true;
                                     sc::ScCfg& cfg = compiler.GetCfg();
                                     const LoopShape before = ShapeOf(cfg);
                                     sc::ScLoopHeader* loop = nullptr;
                                     for (sc::ScBlock* block : cfg.Blocks()) {
                                         loop = loop ? loop : block->As<sc::ScLoopHeader>();
                                     }
                                     ASSERT_NE(loop, nullptr);
                                     loop->breakCount = 3;
                                     sc::RepairLoopStructures(cfg);
                                     EXPECT_EQ(loop->breakCount, 1);
                                     EXPECT_EQ(ShapeOf(cfg).ifs, before.ifs - 1) << sc::PrintIr(cfg);
                                     EXPECT_EQ(sc::VerifyIr(cfg), "") << sc::PrintIr(cfg);
                                 }});
    EXPECT_TRUE(reached);
    EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
}

// A loop of random shape: start, step, bound, compare, operand order, branch sense, and where the test stands.
struct RandomLoop {
    int32_t start;
    int32_t step;
    int32_t bound;
    int compare;  // Into kCompares.
    bool boundFirst;
    bool breakOnZero;
    bool testAtTheEnd;
};

struct Compare {
    const char* op;
    bool (*holds)(int32_t, int32_t);
};

constexpr Compare kCompares[] = {
    {"ige", [](int32_t a, int32_t b) { return a >= b; }},
    {"ilt", [](int32_t a, int32_t b) { return a < b; }},
    {"ieq", [](int32_t a, int32_t b) { return a == b; }},
    {"ine", [](int32_t a, int32_t b) { return a != b; }},
    {"uge", [](int32_t a, int32_t b) { return static_cast<uint32_t>(a) >= static_cast<uint32_t>(b); }},
    {"ult", [](int32_t a, int32_t b) { return static_cast<uint32_t>(a) < static_cast<uint32_t>(b); }},
};

// How many times the body runs, by running the loop; -1 when it runs past `limit`.
int32_t BodyRuns(const RandomLoop& loop, int32_t limit) {
    int32_t counter = loop.start;
    for (int32_t runs = 0; runs <= limit; ++runs) {
        const int32_t tested = loop.testAtTheEnd ? counter + loop.step : counter;
        const Compare& compare = kCompares[loop.compare];
        const bool holds = loop.boundFirst ? compare.holds(loop.bound, tested) : compare.holds(tested, loop.bound);
        if (holds != loop.breakOnZero) {
            return loop.testAtTheEnd ? runs + 1 : runs;
        }
        counter += loop.step;
    }
    return -1;
}

std::string Source(const RandomLoop& loop) {
    char test[160];
    const std::string counter = "r0.x";
    const std::string bound = "l(" + std::to_string(loop.bound) + ")";
    std::snprintf(test, sizeof test, "  %s r2.x, %s, %s\n  %s r2.x\n", kCompares[loop.compare].op,
                  (loop.boundFirst ? bound : counter).c_str(), (loop.boundFirst ? counter : bound).c_str(),
                  loop.breakOnZero ? "breakc_z" : "breakc_nz");
    const std::string work = "  imad r1.x, r1.x, l(3), r0.x\n";
    const std::string step = "  iadd r0.x, r0.x, l(" + std::to_string(loop.step) + ")\n";
    std::string body = "mov r0.x, l(" + std::to_string(loop.start) + ")\nmov r1.x, vThreadID.x\nloop\n";
    body += loop.testAtTheEnd ? work + step + test : test + work + step;
    return LoopProgram(body + "endloop\niadd r1.x, r1.x, r0.x");
}

// Every loop that ends within a few trips is counted, and computes what it did.
TEST(CountedLoops, RandomLoopsKeepTheirTripCount) {
    std::mt19937 random(41);
    int checked = 0;
    while (checked < 120) {
        const auto pick = [&](int32_t low, int32_t high) {
            return std::uniform_int_distribution<int32_t>(low, high)(random);
        };
        const int32_t steps[] = {1, 2, 3, -1, -2};
        const RandomLoop loop{pick(-4, 6),     steps[pick(0, 4)], pick(-12, 20),  pick(0, 5),
                              pick(0, 1) == 1, pick(0, 1) == 1,   pick(0, 1) == 1};
        const int32_t runs = BodyRuns(loop, 40);
        if (runs < 0) {
            continue;
        }
        ++checked;
        const std::string source = Source(loop);
        SCOPED_TRACE(source);
        int converted = -1;
        int32_t count = -1;
        const CheckResult result =
            CheckShader(dxbc::Assemble(source), {.generation = 13u + static_cast<uint32_t>(checked % 4),
                                                 .rewriteAfter = "ssa",
                                                 .rewrite = [&](sc::ScCompiler& compiler) {
                                                     converted = Convert(compiler);
                                                     count = ShapeOf(compiler.GetCfg()).count;
                                                 }});
        EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
        EXPECT_EQ(converted, 1);
        // With the test at the top, the last run stops there, in the copy after the loop.
        EXPECT_EQ(count, runs);
    }
}

}  // namespace
}  // namespace yub::test
