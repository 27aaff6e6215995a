// The counted-loop conversion on shader assembly: which loops get a count, what is left of the exit test, and that the
// program still computes what the reference interpreter does.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/debug/print_ir.h"
#include "compiler/ir/debug/verify_ir.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/passes/dead_code.h"
#include "compiler/passes/ir_numbering/counted_loops.h"
#include "compiler/passes/structure/block_cleanup.h"
#include "tests/support/checker/check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

constexpr const char* kHead = R"(cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_raw u1
dcl_input vThreadID.x
dcl_temps 8
dcl_thread_group 32, 1, 1
)";

constexpr const char* kTail = R"(
ishl r6.x, vThreadID.x, l(2)
store_raw u1.x, r6.x, r1.x
ret)";

struct LoopCase {
    const char* name;
    const char* body;
    int converted;
    int32_t count;  // The loop constant afterwards; -1 when the loop keeps its exit test.
};

inline const LoopCase kLoops[] = {
    // The test comes first: the last trip runs only the blocks before it, which are copied after the loop.
    {"TestAtTheTop", R"(
mov r0.x, l(0)
mov r1.x, vThreadID.x
loop
  ige r2.x, r0.x, l(8)
  breakc_nz r2.x
  iadd r1.x, r1.x, l(5)
  iadd r0.x, r0.x, l(1)
endloop)",
     1, 8},
    // Code before the test runs on the last trip too, and the compare is read after the loop.
    {"CodeBeforeTheTestAndTheCompareAfter", R"(
mov r0.x, l(0)
mov r1.x, vThreadID.x
loop
  imul null, r1.x, r1.x, l(3)
  ige r2.x, r0.x, l(8)
  breakc_nz r2.x
  iadd r1.x, r1.x, r0.x
  iadd r0.x, r0.x, l(1)
endloop
iadd r1.x, r1.x, r2.x)",
     1, 8},
    // Nothing follows the test: the whole body runs once more than the test passes.
    {"TestAtTheEnd", R"(
mov r0.x, l(0)
mov r1.x, vThreadID.x
loop
  iadd r1.x, r1.x, r0.x
  iadd r0.x, r0.x, l(1)
  ige r2.x, r0.x, l(8)
  breakc_nz r2.x
endloop
iadd r1.x, r1.x, r2.x)",
     1, 8},
    {"CountingDownWithTheBoundFirst", R"(
mov r0.x, l(20)
mov r1.x, vThreadID.x
loop
  ilt r2.x, l(4), r0.x
  breakc_z r2.x
  xor r1.x, r1.x, r0.x
  iadd r0.x, r0.x, l(-3)
endloop)",
     1, 6},
    {"FloatCounter", R"(
mov r0.x, l(0.0)
mov r1.x, vThreadID.x
loop
  ge r2.x, r0.x, l(3.0)
  breakc_nz r2.x
  iadd r1.x, r1.x, l(7)
  add r0.x, r0.x, l(0.5)
endloop)",
     1, 6},
    {"UnsignedBoundNotEqual", R"(
mov r0.x, l(1)
mov r1.x, vThreadID.x
loop
  ine r2.x, r0.x, l(13)
  breakc_z r2.x
  iadd r1.x, r1.x, r0.x
  iadd r0.x, r0.x, l(2)
endloop)",
     1, 6},
    // Left alone: two ways out, a bound that the program computes, and a count at the limit.
    {"TwoBreaks", R"(
mov r0.x, l(0)
mov r1.x, vThreadID.x
loop
  ige r2.x, r0.x, l(8)
  breakc_nz r2.x
  ieq r3.x, r1.x, l(77)
  breakc_nz r3.x
  iadd r1.x, r1.x, l(5)
  iadd r0.x, r0.x, l(1)
endloop)",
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
    {"TooManyTrips", R"(
mov r0.x, l(0)
mov r1.x, vThreadID.x
loop
  ige r2.x, r0.x, l(4096)
  breakc_nz r2.x
  iadd r1.x, r1.x, l(5)
  iadd r0.x, r0.x, l(1)
endloop)",
     0, -1},
};

std::vector<uint32_t> Tokens(const LoopCase& row) {
    return dxbc::Assemble(std::string(kHead) + row.body + kTail);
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
        if (const auto* loop = block->As<sc::ScLoopHeader>(); loop && loop->control->Is(sc::IrOp::CountedLoop)) {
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
                                      EXPECT_EQ(after.breaks, before.breaks - row.converted);
                                      EXPECT_EQ(after.ifs, before.ifs - row.converted);
                                      EXPECT_EQ(sc::VerifyIr(cfg), "") << sc::PrintIr(cfg);
                                  }});
        EXPECT_TRUE(reached);
    }
}

TEST(CountedLoops, KeepResultsAndRunFewerInstructions) {
    for (const LoopCase& row : kLoops) {
        SCOPED_TRACE(row.name);
        for (uint32_t generation = 13; generation <= 16; ++generation) {
            SCOPED_TRACE(generation);
            const CheckResult plain = CheckShader(Tokens(row), {.generation = generation});
            int converted = -1;
            const CheckResult result =
                CheckShader(Tokens(row), {.generation = generation,
                                          .rewriteAfter = "ssa",
                                          .rewrite = [&](sc::ScCompiler& compiler) { converted = Convert(compiler); }});
            EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
            EXPECT_EQ(converted, row.converted);
            if (row.converted > 0) {
                EXPECT_LT(result.figures.staticInstructions, plain.figures.staticInstructions);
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

}  // namespace
}  // namespace yub::test
