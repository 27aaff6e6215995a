// Loops that count: with the strength reduction, the counted-loop rewrite and the unrolling on, the machine code still
// computes what the reference interpreter does, and runs fewer instructions.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/include/compile_output.h"
#include "compiler/mc/builder.h"
#include "compiler/mc/func.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mcpasses/loops/counted_loops.h"
#include "tests/support/checker/check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

struct LoopCase {
    const char* name;
    const char* text;
};

// A loop of 1031 trips around a body of vector work, with the given exit test.
std::string TooBigLoop(const char* exitTest) {
    return std::string(R"(cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_raw u1
dcl_input vThreadID.x
dcl_temps 4
dcl_thread_group 32, 1, 1
mov r0.x, l(0)
mov r1.xyzw, vThreadID.xxxx
loop
  ilt r2.x, r0.x, l(1031)
)") + exitTest +
           R"(  imad r1.xyzw, r1.xyzw, l(3, 5, 7, 9), r0.xxxx
  xor r1.xyzw, r1.yzwx, r1.xyzw
  ishr r3.xyzw, r1.xyzw, l(3, 4, 5, 6)
  iadd r1.xyzw, r1.xyzw, r3.wzyx
  iadd r0.x, r0.x, l(1)
endloop
ishl r2.x, vThreadID.x, l(4)
store_raw u1.xyzw, r2.x, r1.xyzw
ret)";
}

const std::string kTooBigToCopy = TooBigLoop("  breakc_z r2.x\n");
const std::string kTooBigLeftFromTheElseArm = TooBigLoop("  if_nz r2.x\n  else\n    break\n  endif\n");

const LoopCase kLoops[] = {
    // Ten trips, with a multiply of the induction value by a constant.
    {"CountedByOne", R"(cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_raw u1
dcl_input vThreadID.x
dcl_temps 4
dcl_thread_group 32, 1, 1
mov r0.x, l(0)
mov r1.x, vThreadID.x
loop
  ige r2.x, r0.x, l(10)
  breakc_nz r2.x
  imul null, r3.x, r0.x, l(12)
  iadd r1.x, r1.x, r3.x
  iadd r0.x, r0.x, l(1)
endloop
ishl r2.x, vThreadID.x, l(2)
store_raw u1.x, r2.x, r1.x
ret)"},
    // Multiplies by a constant and by a loop-invariant register, stepping by three.
    {"StrengthReduced", R"(cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_raw u1
dcl_input vThreadID.x
dcl_temps 6
dcl_thread_group 32, 1, 1
mov r0.x, l(0)
mov r1.x, vThreadID.x
mov r4.x, l(0)
loop
  uge r2.x, r0.x, l(100)
  breakc_nz r2.x
  imul null, r3.x, r0.x, l(12)
  imul null, r5.x, r0.x, vThreadID.x
  iadd r1.x, r1.x, r3.x
  xor r4.x, r4.x, r5.x
  iadd r0.x, r0.x, l(3)
endloop
ishl r2.x, vThreadID.x, l(2)
iadd r1.x, r1.x, r4.x
store_raw u1.x, r2.x, r1.x
ret)"},
    // Four trips from 0x7FFFFFFE to below 0x80000002, compared unsigned.
    {"UnsignedAcrossTwoToThe31", R"(cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_raw u1
dcl_input vThreadID.x
dcl_temps 4
dcl_thread_group 32, 1, 1
mov r0.x, l(0x7FFFFFFE)
mov r1.x, vThreadID.x
loop
  uge r2.x, r0.x, l(0x80000002)
  breakc_nz r2.x
  iadd r1.x, r1.x, l(7)
  iadd r0.x, r0.x, l(1)
endloop
ishl r2.x, vThreadID.x, l(2)
store_raw u1.x, r2.x, r1.x
ret)"},
    // An inner loop of three trips inside an outer one of four that stores each time round.
    {"Nested", R"(cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_raw u1
dcl_input vThreadID.x
dcl_temps 6
dcl_thread_group 32, 1, 1
mov r0.x, l(0)
mov r1.x, vThreadID.x
loop
  ige r2.x, r0.x, l(4)
  breakc_nz r2.x
  mov r4.x, l(0)
  loop
    ige r2.y, r4.x, l(3)
    breakc_nz r2.y
    imul null, r5.x, r4.x, r0.x
    iadd r1.x, r1.x, r5.x
    iadd r4.x, r4.x, l(1)
  endloop
  ishl r2.z, r0.x, l(2)
  iadd r2.z, r2.z, vThreadID.x
  ishl r2.z, r2.z, l(2)
  store_raw u1.x, r2.z, r1.x
  iadd r0.x, r0.x, l(1)
endloop
ret)"},
    // An inner loop of 12 trips, copied whole, makes the body of the outer one of 64 too big to copy whole: that one is
    // unrolled by 8.
    {"GrownByItsInnerLoop", R"(cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_raw u1
dcl_input vThreadID.x
dcl_temps 6
dcl_thread_group 32, 1, 1
mov r0.x, l(0)
mov r1.x, vThreadID.x
loop
  ige r2.x, r0.x, l(64)
  breakc_nz r2.x
  mov r4.x, l(0)
  loop
    ige r2.y, r4.x, l(12)
    breakc_nz r2.y
    imad r1.x, r1.x, l(3), r4.x
    xor r1.x, r1.x, r0.x
    iadd r4.x, r4.x, l(1)
  endloop
  iadd r0.x, r0.x, l(1)
endloop
ishl r2.x, vThreadID.x, l(2)
store_raw u1.x, r2.x, r1.x
ret)"},
    // 96 trips of a body too big to copy 96 times: unrolled by 8.
    {"UnrolledByAFactor", R"(cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_raw u1
dcl_input vThreadID.x
dcl_temps 6
dcl_thread_group 32, 1, 1
mov r0.x, l(0)
mov r1.xyzw, vThreadID.xxxx
loop
  ilt r2.x, r0.x, l(96)
  breakc_z r2.x
  imad r1.xyzw, r1.xyzw, l(3, 5, 7, 9), r0.xxxx
  xor r1.xyzw, r1.yzwx, r1.xyzw
  ishr r3.xyzw, r1.xyzw, l(3, 4, 5, 6)
  iadd r1.xyzw, r1.xyzw, r3.wzyx
  imad r1.xyzw, r1.xyzw, l(3, 5, 7, 9), r0.xxxx
  xor r1.xyzw, r1.yzwx, r1.xyzw
  ishr r3.xyzw, r1.xyzw, l(3, 4, 5, 6)
  iadd r1.xyzw, r1.xyzw, r3.wzyx
  iadd r0.x, r0.x, l(1)
endloop
ishl r2.x, vThreadID.x, l(4)
store_raw u1.xyzw, r2.x, r1.xyzw
ret)"},
    // 1031 trips, a prime, of a body too big to copy them all: no factor divides the count, so the loop stays, and
    // only its exit test reads a counter.
    {"TooBigToCopy", kTooBigToCopy.c_str()},
    // The same, left from the else arm of its exit test.
    {"TooBigToCopyLeftFromTheElseArm", kTooBigLeftFromTheElseArm.c_str()},
    // The exit test reads the compare's low bit, as a value of 0 or 1.
    {"MaskedExitTest", R"(cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_raw u1
dcl_input vThreadID.x
dcl_temps 4
dcl_thread_group 32, 1, 1
mov r0.x, l(20)
mov r1.x, vThreadID.x
loop
  ilt r2.x, l(3), r0.x
  and r2.x, r2.x, l(1)
  breakc_z r2.x
  iadd r1.x, r1.x, r0.x
  iadd r0.x, r0.x, l(-2)
endloop
ishl r2.x, vThreadID.x, l(2)
store_raw u1.x, r2.x, r1.x
ret)"},
    // A value made before the exit test is read after the loop: it leaves by the break, through a phi at the loop's
    // end, and is made again once the loop has run its count.
    {"ValueLeavingByTheBreak", R"(cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_raw u1
dcl_input vThreadID.x
dcl_temps 5
dcl_thread_group 32, 1, 1
mov r0.x, l(0)
mov r1.x, vThreadID.x
mov r4.x, l(9)
loop
  iadd r0.x, r0.x, l(1)
  xor r3.x, r1.x, r0.x
  ige r2.x, r0.x, l(5)
  breakc_nz r2.x
  iadd r1.x, r1.x, r3.x
  mov r4.x, r1.x
endloop
iadd r1.x, r1.x, r3.x
iadd r1.x, r1.x, r4.x
ishl r2.x, vThreadID.x, l(2)
store_raw u1.x, r2.x, r1.x
ret)"},
    // From 10 while below 5: the body never runs.
    {"NoTrips", R"(cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_raw u1
dcl_input vThreadID.x
dcl_temps 4
dcl_thread_group 32, 1, 1
mov r0.x, l(10)
mov r1.x, vThreadID.x
loop
  ilt r2.x, r0.x, l(5)
  breakc_z r2.x
  iadd r1.x, r1.x, l(7)
  iadd r0.x, r0.x, l(1)
endloop
ishl r2.x, vThreadID.x, l(2)
iadd r1.x, r1.x, r0.x
store_raw u1.x, r2.x, r1.x
ret)"},
    // A float induction value, by 0.25 up to 2.0.
    {"FloatInduction", R"(cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_raw u1
dcl_input vThreadID.x
dcl_temps 4
dcl_thread_group 32, 1, 1
mov r0.x, l(0.0)
utof r1.x, vThreadID.x
loop
  ge r2.x, r0.x, l(2.0)
  breakc_nz r2.x
  mad r1.x, r1.x, l(1.5), r0.x
  add r0.x, r0.x, l(0.25)
endloop
ishl r2.x, vThreadID.x, l(2)
store_raw u1.x, r2.x, r1.x
ret)"},
    // Down by two from 20 while 3 is below it, the bound on the left.
    {"CountingDown", R"(cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_raw u1
dcl_input vThreadID.x
dcl_temps 4
dcl_thread_group 32, 1, 1
mov r0.x, l(20)
mov r1.x, vThreadID.x
loop
  ige r2.x, l(3), r0.x
  breakc_nz r2.x
  ishl r3.x, r1.x, l(1)
  xor r1.x, r3.x, r0.x
  iadd r0.x, r0.x, l(-2)
endloop
ishl r2.x, vThreadID.x, l(2)
store_raw u1.x, r2.x, r1.x
ret)"},
    // A value carried round the loop takes the previous value of another one.
    {"CarriedFromAnotherCarriedValue", R"(cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_raw u1
dcl_input vThreadID.x
dcl_temps 6
dcl_thread_group 32, 1, 1
mov r0.x, l(0)
mov r4.x, vThreadID.x
mov r5.x, l(7)
loop
  ige r2.x, r0.x, l(5)
  breakc_nz r2.x
  xor r5.x, r5.x, r4.x
  mov r3.x, r4.x
  imad r4.x, r4.x, l(3), r0.x
  mov r5.y, r3.x
  iadd r0.x, r0.x, l(1)
endloop
iadd r1.x, r4.x, r5.x
iadd r1.x, r1.x, r5.y
ishl r2.x, vThreadID.x, l(2)
store_raw u1.x, r2.x, r1.x
ret)"},
    // Three trips of an outer loop around an inner loop whose bound is not known, and an if.
    {"UncountedInnerLoop", R"(cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_raw u1
dcl_input vThreadID.x
dcl_temps 6
dcl_thread_group 32, 1, 1
mov r0.x, l(0)
mov r1.x, vThreadID.x
and r3.y, vThreadID.x, l(3)
loop
  ige r2.x, r0.x, l(3)
  breakc_nz r2.x
  mov r4.x, l(0)
  loop
    uge r2.y, r4.x, r3.y
    breakc_nz r2.y
    imad r1.x, r1.x, l(5), r4.x
    iadd r4.x, r4.x, l(1)
  endloop
  ult r2.z, r1.x, l(1000)
  if_nz r2.z
    iadd r1.x, r1.x, l(77)
  else
    xor r1.x, r1.x, l(0x55)
  endif
  iadd r0.x, r0.x, l(1)
endloop
ishl r2.x, vThreadID.x, l(2)
store_raw u1.x, r2.x, r1.x
ret)"},
};

const std::vector<sc::Option> kLoopPasses = {sc::Option::ReduceStrength, sc::Option::FindCountedLoops,
                                             sc::Option::UnrollLoops};

class LoopPasses : public testing::TestWithParam<LoopCase> {};

TEST_P(LoopPasses, MatchAndRunFewerInstructions) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(GetParam().text);
    for (uint32_t generation = 13; generation <= 16; ++generation) {
        const CheckResult plain = CheckShader(tokens, {.generation = generation, .level = 1});
        const CheckResult looped = CheckShader(tokens, {.generation = generation, .level = 1, .passes = kLoopPasses});
        ASSERT_EQ(plain.verdict, Verdict::Match) << generation << ": " << plain.ToString();
        ASSERT_EQ(looped.verdict, Verdict::Match) << generation << ": " << looped.ToString();
        EXPECT_LT(looped.figures.dynamicInstructions, plain.figures.dynamicInstructions) << "generation " << generation;
        const CheckResult levelTwo = CheckShader(tokens, {.generation = generation, .level = 2});
        EXPECT_EQ(levelTwo.verdict, Verdict::Match) << generation << ": " << levelTwo.ToString();
    }
}

// Every region that a block lies in, up to the routine, still has its head among the function's blocks, and no copy
// lies in a loop that it follows.
TEST_P(LoopPasses, LeaveTheRegionsWhole) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(GetParam().text);
    bool looked = false;
    const auto look = [&](sc::ScCompiler& compiler) {
        looked = true;
        const sc::McFunc& func = compiler.GetMcFunc();
        std::vector<const sc::McBlock*> blocks;
        for (const sc::McBlock* block : func.Blocks()) {
            blocks.push_back(block);
        }
        for (const sc::McBlock* block : func.Blocks()) {
            for (const sc::McRegion* region = block->region; region; region = region->parent) {
                EXPECT_NE(std::ranges::find(blocks, region->head), blocks.end())
                    << "B" << block->Number() << " lies in a region whose head B" << region->head->Number()
                    << " is gone";
            }
        }
    };
    const CheckResult result = CheckShader(
        tokens, {.generation = 15, .level = 1, .passes = kLoopPasses, .stopAfter = "unroll-loops", .atStop = look});
    EXPECT_TRUE(looked) << result.ToString();
}

INSTANTIATE_TEST_SUITE_P(Shaders, LoopPasses, testing::ValuesIn(kLoops),
                         [](const testing::TestParamInfo<LoopCase>& info) { return std::string(info.param.name); });

std::string MachineCodeAfter(const std::vector<uint32_t>& tokens, CheckSettings settings) {
    std::ostringstream dump;
    settings.dump = &dump;
    EXPECT_EQ(CheckShader(tokens, settings).verdict, Verdict::Match);
    return dump.str();
}

// The unrolled loop has no back edge left: its counter is gone with it.
TEST(LoopPasses, AFullUnrollLeavesNoCounter) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(kLoops[0].text);
    const std::string code = MachineCodeAfter(tokens, {.generation = 15, .level = 1, .passes = kLoopPasses});
    const size_t unrolled = code.find("== after unroll-loops");
    ASSERT_NE(unrolled, std::string::npos);
    const std::string after = code.substr(unrolled, code.find("== after", unrolled + 1) - unrolled);
    EXPECT_EQ(after.find("if_wv_u32"), std::string::npos);
    EXPECT_EQ(after.find("loop-head"), std::string::npos);
    // The strength reduction left two products, of the start and of the step, made before the loop.
    size_t multiplies = 0;
    for (size_t at = after.find("v_mul_lo_i32"); at != std::string::npos; at = after.find("v_mul_lo_i32", at + 1)) {
        ++multiplies;
    }
    EXPECT_EQ(multiplies, 2u);
}

// The unrolling step counts the loops it unrolled. A loop that asks to keep one copy of its body is passed over,
// trip record or not, and stays a loop; a program without a counted loop unrolls nothing.
TEST(LoopPasses, UnrollingCountsWhatItUnrolledAndPassesOverAOneCopyHint) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(kLoops[0].text);
    const std::vector<uint32_t> straight = dxbc::Assemble(R"(cs_5_0
dcl_uav_raw u1
dcl_input vThreadID.x
dcl_temps 1
dcl_thread_group 32, 1, 1
ishl r0.x, vThreadID.x, l(2)
store_raw u1.x, r0.x, vThreadID.x
ret)");
    struct Case {
        const std::vector<uint32_t>* program;
        bool oneCopyHint;
        bool unrolls;
    } cases[] = {{&tokens, false, true}, {&tokens, true, false}, {&straight, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.oneCopyHint << " " << (c.program == &straight));
        int32_t unrolled = -1;
        int loopsAfter = -1;
        bool recorded = false;
        const auto look = [&](sc::ScCompiler& compiler) {
            sc::McFunc& func = compiler.GetMcFunc();
            sc::CountedLoopPass counted(func);
            counted.Run();
            for (sc::McBlock* block : func.Blocks()) {
                auto* loop = block->region && block->region->IsLoop() && block->region->head == block
                                 ? block->region->As<sc::McLoopRegion>()
                                 : nullptr;
                if (loop && loop->tripRecord) {
                    recorded = true;
                    if (c.oneCopyHint) {
                        loop->unrollHint = 1;
                    }
                }
            }
            unrolled = counted.UnrollLoops();
            loopsAfter = 0;
            for (sc::McBlock* block : func.Blocks()) {
                loopsAfter += block->region && block->region->IsLoop() && block->region->head == block;
            }
        };
        CheckShader(
            *c.program,
            {.generation = 15, .level = 1, .passes = kLoopPasses, .stopAfter = "reduce-strength", .atStop = look});
        ASSERT_GE(unrolled, 0);
        EXPECT_EQ(recorded, c.program == &tokens);
        EXPECT_EQ(unrolled, c.unrolls ? 1 : 0);
        EXPECT_EQ(loopsAfter, c.program == &tokens && !c.unrolls ? 1 : 0);
    }
}

// The copies of an inner loop count in the size of the loop around it.
TEST(LoopPasses, AnOuterLoopIsSizedWithItsInnerLoopsCopies) {
    const auto grown =
        std::ranges::find_if(kLoops, [](const LoopCase& c) { return std::string(c.name) == "GrownByItsInnerLoop"; });
    ASSERT_NE(grown, std::end(kLoops));
    const std::string code =
        MachineCodeAfter(dxbc::Assemble(grown->text), {.generation = 15, .level = 1, .passes = kLoopPasses});
    const size_t unrolled = code.find("== after unroll-loops");
    ASSERT_NE(unrolled, std::string::npos);
    const std::string after = code.substr(unrolled, code.find("== after", unrolled + 1) - unrolled);
    EXPECT_NE(after.find("loop-head"), std::string::npos);
    // The counter falls by the factor.
    std::istringstream lines(after);
    bool byEight = false;
    for (std::string line; std::getline(lines, line);) {
        byEight = byEight || (line.find("s_sub_i32") != std::string::npos && line.ends_with(", 8"));
    }
    EXPECT_TRUE(byEight) << after;
}

// Without the unrolling, the counted loop keeps its scalar counter in place of the compare of its exit test.
TEST(LoopPasses, ACountedLoopRunsOnAScalarCounter) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(kLoops[0].text);
    const std::string code =
        MachineCodeAfter(tokens, {.generation = 15, .level = 1, .passes = {sc::Option::FindCountedLoops}});
    const size_t counted = code.find("== after counted-loops");
    ASSERT_NE(counted, std::string::npos);
    const std::string after = code.substr(counted, code.find("== after", counted + 1) - counted);
    EXPECT_NE(after.find("s_mov_b32 10"), std::string::npos);
    EXPECT_NE(after.find("if_wv_u32"), std::string::npos);
    EXPECT_NE(after.find("s_sub_i32"), std::string::npos);
    EXPECT_EQ(after.find("break-if-head"), std::string::npos);
}

// A loop bounded by a dword of a constant buffer that the scalar unit reads is not counted; the place of that dword
// is handed to the client, unless the buffer is the one of the immediate constants.
TEST(LoopPasses, ABoundReadFromAConstantBufferIsNoted) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(R"(cs_5_0
dcl_globalFlags refactoringAllowed
dcl_constantbuffer cb0[4], immediateIndexed
dcl_constantbuffer cb1[4], immediateIndexed
dcl_uav_raw u1
dcl_input vThreadID.x
dcl_temps 4
dcl_thread_group 32, 1, 1
mov r0.x, l(0)
mov r1.x, vThreadID.x
loop
  ige r2.x, r0.x, cb1[2].y
  breakc_nz r2.x
  iadd r1.x, r1.x, cb0[1].x
  iadd r0.x, r0.x, l(1)
endloop
ishl r2.x, vThreadID.x, l(2)
store_raw u1.x, r2.x, r1.x
ret)");
    // The bound arrives through a buffer load of the vector unit; it is read here as the scalar unit would, from the
    // same descriptor, and moved to a vector register as the compare wants it.
    const auto readThroughScalarUnit = [](sc::ScCompiler& compiler, uint32_t descriptorOffset) {
        sc::McFunc& func = compiler.GetMcFunc();
        for (sc::McBlock* block : func.Blocks()) {
            for (sc::McInst* inst : block->Insts()) {
                const sc::McInst* descriptor = inst->SrcDef(2);
                if (!inst->Is(sc::McOp::TbufferLoadFormatX) || !descriptor ||
                    descriptor->SrcImm(1) != descriptorOffset) {
                    continue;
                }
                const uint32_t dword = inst->As<sc::McVmemInst>()->offset / 4;
                const sc::McValue row =
                    sc::McBuilder::Before(inst).EmitTo(sc::McDst::Scalar(16), sc::McOp::SBufferLoadDwordx,
                                                       sc::McValue(inst->GetSrc(2)), 16 * inst->SrcImm(0), 0u);
                sc::McInst* move = sc::CreateMcInst(compiler, sc::McOp::VMovB32);
                move->SetDstOperand(0, inst->GetDst());
                move->AssignSrc(0, row.Dword(dword));
                sc::InsertInstBefore(inst, move);
                inst->Unlink();
                return true;
            }
        }
        return false;
    };
    const auto countedLoopsOn = [&](uint32_t descriptorOffset, uint32_t immediateConstants) {
        std::vector<sc::ScConstantHint> hints;
        bool counted = false;
        const auto look = [&](sc::ScCompiler& compiler) {
            ASSERT_TRUE(readThroughScalarUnit(compiler, descriptorOffset));
            compiler.ClientHwInfo().internalBuffers.immediateConstants = immediateConstants;
            sc::CountedLoopPass pass(compiler.GetMcFunc());
            pass.Run();
            for (const sc::McBlock* block : compiler.GetMcFunc().Blocks()) {
                counted = counted || (block->region && block->region->IsLoop() &&
                                      block->region->As<sc::McLoopRegion>()->tripRecord);
            }
            for (const sc::ScConstantHint& hint : compiler.Output().constantHints.Rows()) {
                hints.push_back(hint);
            }
        };
        CheckShader(tokens, {.generation = 15, .level = 1, .stopAfter = "special-input", .atStop = look});
        EXPECT_FALSE(counted);
        return hints;
    };
    // The buffer is named by its descriptor's place in the table, in steps of 16 bytes: cb1's lies at byte 32 here.
    const std::vector<sc::ScConstantHint> noted = countedLoopsOn(32, 0);
    EXPECT_TRUE(countedLoopsOn(32, 2).empty());
    ASSERT_EQ(noted.size(), 1u);
    EXPECT_EQ(noted[0].buffer, 2u);
    EXPECT_EQ(noted[0].row, 2u);
    EXPECT_EQ(noted[0].component, 1u);
    EXPECT_EQ(noted[0].kind, 0u);
}

// A head that ends in a guard counting the trips down from a limit, as a loop of a repeat count has it: the counted
// rewrite takes the guard out when the limit lets every trip through to the exit test, and otherwise leaves the loop
// alone.
TEST(LoopPasses, AnIterationGuardGoesWhenItsLimitIsAboveTheTripCount) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(kLoops[0].text);
    const auto rewrite = [&](uint32_t limit) {
        int32_t trips = -1;
        bool guardInHead = false;
        const auto look = [&](sc::ScCompiler& compiler) {
            sc::McFunc& func = compiler.GetMcFunc();
            sc::McLoopRegion* loop = nullptr;
            for (sc::McBlock* block : func.Blocks()) {
                loop = block->IsLoopHead() ? block->region->As<sc::McLoopRegion>() : loop;
            }
            ASSERT_TRUE(loop);
            sc::McBlock* head = loop->head;
            ASSERT_FALSE(head->FirstNonPhi());
            const sc::McValue first = sc::McBuilder::BeforeExitOps(head->GetPred(0)).ScalarMove(limit);
            sc::McInst* remaining = sc::McBuilder::AtEnd(head).Phi(sc::McDst::Scalar(4), {first});
            remaining->AssignSrc(1, sc::McBuilder::BeforeExitOps(loop->latch)
                                        .EmitTo(sc::McDst::Scalar(4), sc::McOp::SSubI32, sc::McValue(remaining), 1u));
            const sc::McInst* guard =
                sc::McBuilder::AtEnd(head).If(sc::McOp::IfWvU32, {sc::McValue(remaining), 0u}, sc::McCond::Greater);
            sc::CountedLoopPass(func).Run();
            trips = loop->tripRecord ? loop->tripRecord->tripCount : -1;
            guardInHead = guard->Block() == head;
        };
        CheckShader(tokens, {.generation = 15, .level = 1, .stopAfter = "special-input", .atStop = look});
        return std::pair(trips, guardInHead);
    };
    EXPECT_EQ(rewrite(11), std::pair(10, false));
    EXPECT_EQ(rewrite(1000), std::pair(10, false));
    // At ten the guard would end the loop on the head's eleventh entry, before the exit test does.
    EXPECT_EQ(rewrite(10), std::pair(-1, true));
    EXPECT_EQ(rewrite(3), std::pair(-1, true));
}

// Beside the vector induction value of the first loop, a scalar one that counts the same, whose product with 12
// stands in for the vector multiply; and a 24-bit multiply of the vector induction value.
struct ScalarCycle {
    const sc::McOperand* scalarProduct = nullptr;
    sc::McInst* narrowMultiply = nullptr;
};

ScalarCycle AddScalarCycle(sc::ScCompiler& compiler) {
    sc::McFunc& func = compiler.GetMcFunc();
    sc::McLoopRegion* loop = nullptr;
    sc::McInst* multiply = nullptr;
    for (sc::McBlock* block : func.Blocks()) {
        loop = !loop && block->IsLoopHead() ? block->region->As<sc::McLoopRegion>() : loop;
        for (sc::McInst* inst : block->Insts()) {
            multiply = !multiply && inst->Is(sc::McOp::VMulLoI32) && inst->SrcIsImm(1) ? inst : multiply;
        }
    }
    EXPECT_TRUE(loop && multiply);
    if (!loop || !multiply) {
        return {};
    }
    const sc::McValue start = sc::McBuilder::BeforeExitOps(loop->head->GetPred(0)).ScalarMove(0u);
    sc::McInst* counter = sc::McBuilder::AtTop(loop->head).Phi(sc::McDst::Scalar(4), {start});
    const sc::McValue step = sc::McBuilder::BeforeExitOps(loop->latch)
                                 .EmitTo(sc::McDst::Scalar(4), sc::McOp::SAddI32, sc::McValue(counter), 1u);
    counter->AssignSrc(1, step);
    // An output that must be invariant depends on the count and on its product.
    step.Def()->flags.Set(sc::McFlag::Required);
    const sc::McValue product =
        sc::McBuilder::Before(multiply).EmitTo(sc::McDst::Scalar(4), sc::McOp::SMulI32, sc::McValue(counter), 12u);
    product.Def()->flags.Set(sc::McFlag::Required);
    sc::McInst* narrow = sc::McBuilder::Before(multiply)
                             .EmitTo(sc::McDst::Vector(4), sc::McOp::VMulU32U24, sc::McValue(multiply->GetSrc(0)), 12u)
                             .Def();
    sc::McInst* move = sc::CreateMcInst(compiler, sc::McOp::VMovB32);
    move->SetDstOperand(0, multiply->GetDst());
    move->AssignSrc(0, product);
    sc::InsertInstBefore(multiply, move);
    multiply->Unlink();
    return {product.operand, narrow};
}

// A multiply of a scalar induction value is reduced into a scalar cycle, read through a scalar move; a 24-bit
// multiply, whose product wraps otherwise than its reduced cycle would, is left as it is.
TEST(LoopPasses, AScalarCycleStaysScalarAndNarrowMultipliesStay) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(kLoops[0].text);
    ScalarCycle added;
    bool looked = false;
    const auto look = [&](sc::ScCompiler& compiler) {
        looked = true;
        const sc::McInst* move = added.scalarProduct->def;
        ASSERT_TRUE(move && move->Is(sc::McOp::SMovB32)) << "the product is read through a scalar move";
        EXPECT_TRUE(move->Has(sc::McFlag::Required)) << "the move takes the multiply's place";
        const sc::McInst* cycle = move->SrcDef(0);
        ASSERT_TRUE(cycle && cycle->IsPhi() && cycle->GetDst()->IsScalarKind());
        uint32_t scalarProducts = 0;
        uint32_t requiredProducts = 0;
        for (const sc::McBlock* block : compiler.GetMcFunc().Blocks()) {
            for (const sc::McInst* inst : block->Insts()) {
                if (inst->Is(sc::McOp::SMulI32)) {
                    EXPECT_TRUE(inst->GetDst()->IsScalarKind());
                    EXPECT_EQ(block, cycle->Block()->GetPred(0)) << "made once, before the loop";
                    ++scalarProducts;
                    requiredProducts += inst->Has(sc::McFlag::Required) ? 1 : 0;
                }
            }
        }
        EXPECT_EQ(scalarProducts, 2u) << "of the start and of the step";
        EXPECT_EQ(requiredProducts, 1u) << "the step's, which the copy of the required add reads";
        EXPECT_TRUE(added.narrowMultiply->Block()) << "the 24-bit multiply is still there";
    };
    const auto rewrite = [&](sc::ScCompiler& compiler) { added = AddScalarCycle(compiler); };
    CheckShader(tokens, {.generation = 15,
                         .level = 1,
                         .passes = kLoopPasses,
                         .stopAfter = "reduce-strength",
                         .atStop = look,
                         .rewriteAfter = "special-input",
                         .rewrite = rewrite});
    EXPECT_TRUE(looked);
    for (uint32_t generation = 13; generation <= 16; ++generation) {
        const CheckResult result = CheckShader(tokens, {.generation = generation,
                                                        .level = 1,
                                                        .passes = kLoopPasses,
                                                        .rewriteAfter = "special-input",
                                                        .rewrite = rewrite});
        EXPECT_EQ(result.verdict, Verdict::Match) << generation << ": " << result.ToString();
    }
}

// The loop's end holds work of its own after its phis, moved there from the block that follows it: the loop is
// still counted and cut, whether what runs before its exit test is copied behind it or not.
TEST(LoopPasses, AnEndThatHoldsWorkKeepsItsPlace) {
    const char* testedLast = R"(cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_raw u1
dcl_input vThreadID.x
dcl_temps 4
dcl_thread_group 32, 1, 1
mov r0.x, l(0)
mov r1.x, vThreadID.x
loop
  imad r1.x, r1.x, l(3), r0.x
  iadd r0.x, r0.x, l(1)
  ige r2.x, r0.x, l(10)
  breakc_nz r2.x
endloop
ishl r2.x, vThreadID.x, l(2)
iadd r1.x, r1.x, r0.x
store_raw u1.x, r2.x, r1.x
ret)";
    const auto moveIntoEnd = [](sc::ScCompiler& compiler) {
        for (sc::McBlock* block : compiler.GetMcFunc().Blocks()) {
            if (!block->IsLoopHead()) {
                continue;
            }
            sc::McBlock* end = block->region->end;
            sc::McBlock* onward = end->GetSucc(0);
            ASSERT_TRUE(onward && onward->NumPreds() == 1);
            for (uint32_t moved = 0; moved < 2; ++moved) {
                sc::McInst* inst = onward->FirstNonPhi();
                ASSERT_TRUE(inst && !inst->IsTerminator());
                inst->Unlink();
                end->Append(inst);
            }
            return;
        }
        FAIL() << "no loop";
    };
    for (const char* text : {kLoops[0].text, testedLast}) {
        const std::vector<uint32_t> tokens = dxbc::Assemble(text);
        bool counted = false;
        const auto look = [&](sc::ScCompiler& compiler) {
            for (const sc::McBlock* block : compiler.GetMcFunc().Blocks()) {
                counted = counted || (block->IsLoopHead() && block->region->As<sc::McLoopRegion>()->tripRecord);
            }
        };
        CheckShader(tokens, {.generation = 15,
                             .level = 1,
                             .passes = {sc::Option::FindCountedLoops},
                             .stopAfter = "counted-loops",
                             .atStop = look,
                             .rewriteAfter = "special-input",
                             .rewrite = moveIntoEnd});
        EXPECT_TRUE(counted) << text;
        for (uint32_t generation = 13; generation <= 16; ++generation) {
            const CheckResult plain = CheckShader(
                tokens,
                {.generation = generation, .level = 1, .rewriteAfter = "special-input", .rewrite = moveIntoEnd});
            const CheckResult looped = CheckShader(tokens, {.generation = generation,
                                                            .level = 1,
                                                            .passes = kLoopPasses,
                                                            .rewriteAfter = "special-input",
                                                            .rewrite = moveIntoEnd});
            ASSERT_EQ(plain.verdict, Verdict::Match) << generation << ": " << plain.ToString();
            EXPECT_EQ(looped.verdict, Verdict::Match) << generation << ": " << looped.ToString();
            EXPECT_LT(looped.figures.dynamicInstructions, plain.figures.dynamicInstructions) << generation;
        }
    }
}

// Halves widened only to be stored take the d16 form of the store, packed two to a dword, where the hardware packs
// d16 data.
TEST(LoopPasses, WidenedHalvesAreStoredPacked) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(R"(cs_5_0
dcl_globalFlags refactoringAllowed
dcl_uav_typed_buffer (float,float,float,float) u0
dcl_uav_raw u1
dcl_input vThreadID.x
dcl_temps 4
dcl_thread_group 32, 1, 1
ishl r2.x, vThreadID.x, l(2)
ld_raw r1.xyzw, r2.x, u1.xyzw
f16tof32 r0.xyzw, r1.xyzw
store_uav_typed u0.xyzw, vThreadID.xxxx, r0.xyzw
f16tof32 r3.x, r1.y
store_uav_typed u0.xyzw, vThreadID.xxxx, r3.xxxx
ret)");
    const CheckResult plain = CheckShader(tokens, {.generation = 16, .level = 1});
    const std::vector<sc::Option> packing = {sc::Option::PackD16BufferStores};
    const CheckResult packed = CheckShader(tokens, {.generation = 16, .level = 1, .passes = packing});
    ASSERT_EQ(plain.verdict, Verdict::Match) << plain.ToString();
    ASSERT_EQ(packed.verdict, Verdict::Match) << packed.ToString();
    EXPECT_LT(packed.figures.vectorRegisters, plain.figures.vectorRegisters);
    const std::string code = MachineCodeAfter(tokens, {.generation = 16, .level = 1, .passes = packing});
    EXPECT_NE(code.find("buffer_store_format_d16_xyzw"), std::string::npos);
    EXPECT_NE(code.find("v_perm_b32"), std::string::npos);
    // Without the option, or where the hardware holds 16-bit data a register each, the stores keep their form.
    EXPECT_EQ(MachineCodeAfter(tokens, {.generation = 16, .level = 1}).find("_d16_"), std::string::npos);
    EXPECT_EQ(MachineCodeAfter(tokens, {.generation = 15, .level = 1, .passes = packing}).find("_d16_"),
              std::string::npos);
    for (uint32_t generation = 13; generation <= 16; ++generation) {
        EXPECT_EQ(CheckShader(tokens, {.generation = generation, .level = 2}).verdict, Verdict::Match) << generation;
    }
}

}  // namespace
}  // namespace yub::test
