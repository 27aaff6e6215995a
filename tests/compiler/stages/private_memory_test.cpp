#include <gtest/gtest.h>

#include <array>

#include "compiler/core/compiler.h"
#include "compiler/mc/func.h"
#include "compiler/mc/inst/memory.h"
#include "tests/support/checker/check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

constexpr std::string_view kHead = R"(cs_5_0; dcl_uav_raw u0; dcl_input vThreadIDInGroupFlattened; dcl_temps 4
    dcl_indexableTemp x0[4], 4; dcl_thread_group 64, 1, 1
)";
constexpr std::string_view kTail = R"(
    ishl r3.x, vThreadIDInGroupFlattened, l(4); store_raw u0.xyzw, r3.x, r0.xyzw; ret)";

struct ArrayCase {
    const char* name;
    std::string_view body;  // Leaves its result in r0.
    bool leavesMemory;      // No scratch memory is left once the memory tokens are optimised.
    uint32_t loopAccesses;  // Private-memory accesses inside loops before the memory tokens are optimised.
    uint32_t loopAccessesLeft;
};

constexpr ArrayCase kArrays[] = {
    {"ConstantIndexes",
     R"(mov x0[0].xy, l(1, 2, 0, 0); mov x0[1].x, vThreadIDInGroupFlattened; iadd x0[1].x, x0[1].x, l(3)
        iadd r0.x, x0[0].x, x0[1].x; mov r0.y, x0[0].y; mov r0.zw, x0[3].zzzw)",
     true, 0, 0},
    {"WritesInBothArms",
     R"(and r1.x, vThreadIDInGroupFlattened, l(1); mov x0[1].x, l(7)
        if_nz r1.x; iadd x0[1].x, x0[1].x, vThreadIDInGroupFlattened; else; mov x0[1].x, l(9); endif
        mov r0.x, x0[1].x; mov r0.yzw, l(0, 0, 0, 0))",
     true, 0, 0},
    {"CounterAroundALoop",
     R"(mov x0[2].x, vThreadIDInGroupFlattened; mov r1.y, l(0)
        loop; uge r1.z, r1.y, l(5); breakc_nz r1.z; iadd x0[2].x, x0[2].x, r1.y; iadd r1.y, r1.y, l(1); endloop
        mov r0.x, x0[2].x; mov r0.yzw, l(0, 0, 0, 0))",
     true, 2, 0},
    {"CounterWrittenInALoopOnly",
     R"(mov r1.y, l(0)
        loop; uge r1.z, r1.y, l(3); breakc_nz r1.z; mov x0[3].y, r1.y; iadd r1.y, r1.y, l(1); endloop
        mov r0.x, x0[3].y; mov r0.yzw, l(0, 0, 0, 0))",
     false, 1, 1},
    {"DynamicIndexes",
     R"(mov x0[0], l(1, 2, 3, 4); mov x0[1], l(5, 6, 7, 8); and r1.x, vThreadIDInGroupFlattened, l(1)
        mov x0[r1.x + 2].x, l(11); mov r0.x, x0[r1.x + 0].y; mov r0.y, x0[2].x; mov r0.z, x0[3].x; mov r0.w, x0[1].w)",
     false, 0, 0},
    {"StoredConstantThenRegister",
     R"(mov x0[0].x, l(0x04030201); ubfe r0.x, l(8), l(8), x0[0].x; mov x0[0].x, vThreadIDInGroupFlattened
        mov r0.y, x0[0].x; mov r0.zw, l(0, 0, 0, 0))",
     true, 0, 0},
};

class PrivateArrays : public testing::TestWithParam<ArrayCase> {};

// The arrays match with the memory tokens optimised over a level-0 program and at level 2; what only constant
// indexes touch leaves no scratch memory behind.
TEST_P(PrivateArrays, MatchAndLeaveMemoryWhereIndexesAreConstant) {
    const std::string text = std::string(kHead) + std::string(GetParam().body) + std::string(kTail);
    const std::vector<uint32_t> tokens = dxbc::Assemble(text);
    for (uint32_t generation = 13; generation <= 16; ++generation) {
        SCOPED_TRACE(generation);
        const CheckResult plain = CheckShader(tokens, {.generation = generation});
        ASSERT_EQ(plain.verdict, Verdict::Match) << plain.ToString();
        EXPECT_GT(plain.figures.scratchBytes, 0u);
        for (const CheckSettings& settings :
             {CheckSettings{.generation = generation, .passes = {sc::Option::OptimiseMemoryTokens}},
              CheckSettings{.generation = generation, .level = 2}}) {
            const CheckResult result = CheckShader(tokens, settings);
            if (result.meetsNotBuilt) {
                continue;
            }
            EXPECT_EQ(result.verdict, Verdict::Match) << "level " << settings.level << ": " << result.ToString();
            if (GetParam().leavesMemory) {
                EXPECT_EQ(result.figures.scratchBytes, 0u) << "level " << settings.level;
            }
            EXPECT_LE(result.figures.staticInstructions, plain.figures.staticInstructions);
        }
    }
}

// The accesses that a loop makes to one location of an array go: the loop carries the value in a register.
TEST_P(PrivateArrays, LoopsCarryConstantLocationsInRegisters) {
    const std::string text = std::string(kHead) + std::string(GetParam().body) + std::string(kTail);
    const std::vector<uint32_t> tokens = dxbc::Assemble(text);
    std::array<uint32_t, 2> counts{};
    for (bool optimised : {false, true}) {
        const auto count = [&](sc::ScCompiler& compiler) {
            for (const sc::McBlock* block : compiler.GetMcFunc().Blocks()) {
                for (const sc::McInst* inst : block->Insts()) {
                    const auto* buffer = inst->TryAs<sc::McBufferInst>();
                    counts[optimised] +=
                        buffer && buffer->privateAccess && block->LoopDepth() > 0 && !block->IsLoopExit();
                }
            }
        };
        CheckSettings settings{.stopAfter = "mc-dead-code", .atStop = count};
        if (optimised) {
            settings.passes = {sc::Option::OptimiseMemoryTokens};
            settings.stopAfter = "memory-tokens";
        }
        CheckShader(tokens, settings);
    }
    EXPECT_EQ(counts[0], GetParam().loopAccesses);
    EXPECT_EQ(counts[1], GetParam().loopAccessesLeft);
}

INSTANTIATE_TEST_SUITE_P(Shaders, PrivateArrays, testing::ValuesIn(kArrays), [](auto info) { return info.param.name; });

}  // namespace
}  // namespace yub::test
