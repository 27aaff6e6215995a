/*
 * Checks how the compiler treats indexable temporaries, the private arrays of a shader, on
 * generations 13 to 16. Compute programs are built from a common head, a body that leaves its
 * result in r0 and a common tail that stores r0 for each thread. The checker then compares their
 * behaviour with the memory-token optimisation alone and at level 2, and its figures show whether
 * scratch memory is left. One test instead stops the compiler midway and counts the private
 * accesses inside loops, and the last watches a process-wide counter of indexed register accesses.
 */
#include <gtest/gtest.h>

#include <array>

#include "compiler/core/compiler.h"
#include "compiler/mc/func.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mcpasses/register_budget.h"
#include "tests/support/checker/check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

// The array has four elements of four dwords, 64 bytes for each lane. Two tests below edit this
// text by searching for "dcl_temps 4" and "x0[4]", so those spellings must stay: a failed search
// would make the replace throw.
constexpr std::string_view kHead = R"(cs_5_0; dcl_uav_raw u0; dcl_input vThreadIDInGroupFlattened; dcl_temps 4
    dcl_indexableTemp x0[4], 4; dcl_thread_group 64, 1, 1
)";
// Each thread stores 16 bytes at its index times 16, so thread 5 writes bytes 80 to 95 and no two
// threads overlap. The shift overwrites r3.x, so a body cannot return anything there.
constexpr std::string_view kTail = R"(
    ishl r3.x, vThreadIDInGroupFlattened, l(4); store_raw u0.xyzw, r3.x, r0.xyzw; ret)";

struct ArrayCase {
    const char* name;
    std::string_view body;  // Leaves its result in r0.
    // False does not demand that memory remains; it only drops the demand for zero scratch bytes
    // when the optimisation runs at level 0.
    bool leavesMemory;      // No scratch memory is left once the memory tokens are optimised.
    uint32_t loopAccesses;  // Private-memory accesses inside loops before the memory tokens are optimised.
    // The same count after the optimisation. CounterWrittenInALoopOnly keeps its one store, while
    // CounterAroundALoop goes from a load and a store to none.
    uint32_t loopAccessesLeft;
};

// For thread 5, ConstantIndexes gives r0.x = 1 + (5 + 3) = 9. WritesInBothArms gives 7 + 5 = 12,
// and 9 for an even thread. CounterAroundALoop adds 0 to 4 to the thread index, giving 15, and
// CounterWrittenInALoopOnly ends with the last counter stored, 2. DynamicIndexes writes 11 to
// element 3 and reads 6 from element 1. StoredConstantThenRegister takes bits 8 to 15 of
// 0x04030201, which are 2, and must then read the thread index from the same location, not the old
// constant.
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
// indexes touch leaves no scratch memory behind, and at level 2 no array of these does.
TEST_P(PrivateArrays, MatchAndLeaveMemoryWhereIndexesAreConstant) {
    const std::string text = std::string(kHead) + std::string(GetParam().body) + std::string(kTail);
    const std::vector<uint32_t> tokens = dxbc::Assemble(text);
    for (uint32_t generation = 13; generation <= 16; ++generation) {
        SCOPED_TRACE(generation);
        const CheckResult plain = CheckShader(tokens, {.generation = generation});
        // An assertion, because the instruction counts compared below mean nothing without a
        // matching baseline.
        ASSERT_EQ(plain.verdict, Verdict::Match) << plain.ToString();
        // Shows that the baseline really keeps the array in scratch memory, so that a zero further
        // down is due to the optimisation.
        EXPECT_GT(plain.figures.scratchBytes, 0u);
        for (const CheckSettings& settings :
             {CheckSettings{.generation = generation, .passes = {sc::Option::OptimiseMemoryTokens}},
              CheckSettings{.generation = generation, .level = 2}}) {
            const CheckResult result = CheckShader(tokens, settings);
            // Such a result is passed over without judging its verdict or figures; the remaining
            // settings and generations still run.
            if (result.meetsNotBuilt) {
                continue;
            }
            EXPECT_EQ(result.verdict, Verdict::Match) << "level " << settings.level << ": " << result.ToString();
            if (GetParam().leavesMemory || settings.level == 2) {
                EXPECT_EQ(result.figures.scratchBytes, 0u) << "level " << settings.level;
            }
            // At level 2 the arrays of dwords go into registers after allocation, where selects and indexed moves
            // take the place of the accesses with register indexes.
            if (settings.level == 0) {
                EXPECT_LE(result.figures.staticInstructions, plain.figures.staticInstructions);
            }
        }
    }
}

// The accesses that a loop makes to one location of an array go: the loop carries the value in a register.
TEST_P(PrivateArrays, LoopsCarryConstantLocationsInRegisters) {
    const std::string text = std::string(kHead) + std::string(GetParam().body) + std::string(kTail);
    const std::vector<uint32_t> tokens = dxbc::Assemble(text);
    // Indexed by the flag of the loop below: element 0 counts without the optimisation, element 1
    // with it.
    std::array<uint32_t, 2> counts{};
    for (bool optimised : {false, true}) {
        // Captures the loop variable by reference, so it has to run inside the same iteration, as
        // it does during CheckShader.
        const auto count = [&](sc::ScCompiler& compiler) {
            for (const sc::McBlock* block : compiler.GetMcFunc().Blocks()) {
                for (const sc::McInst* inst : block->Insts()) {
                    const auto* buffer = inst->TryAs<sc::McBufferInst>();
                    // The null test comes first because TryAs gives null for other instructions.
                    // Loop exit blocks are left out even if their depth is above zero, so a store
                    // moved out to an exit does not count as an access in the loop.
                    counts[optimised] +=
                        buffer && buffer->privateAccess && block->LoopDepth() > 0 && !block->IsLoopExit();
                }
            }
        };
        // The baseline is counted after mc-dead-code; with the optimisation on, the stop moves to
        // memory-tokens so that the count sees that pass's own result.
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

// Generated programs of loops within loops and branches, with dynamic accesses among the constant ones. In the first
// the rebuilt phi of a loop head read a memory phi removed as unused; in the second a load took the constant of a store
// to any element; in the third a value loaded before an inner loop was read on a way that bypasses it.
constexpr std::string_view kGeneratedPrograms[] = {
    R"(
    mov r0, l(0,0,0,0); mov r1.x, vThreadIDInGroupFlattened; mov r4.x, l(0); loop; uge r5.x, r4.x, l(1)
    breakc_nz r5.x; iadd x0[1].w, x0[2].w, l(1); iadd x0[3].y, x0[3].x, l(4); iadd r0.w, r0.y, x0[0].w
    and r3.y, r1.x, l(8); if_nz r3.y; iadd r0.y, r0.z, x0[1].y; mov x0[1].x, r1.x; mov x0[1].w, r1.x
    else; and r2.w, r1.x, l(3); iadd r0.x, r0.x, x0[r2.w + 0].x; mov r4.z, l(0); loop
    uge r5.z, r4.z, l(3); breakc_nz r5.z; iadd r0.z, r0.w, x0[1].x; iadd x0[1].z, x0[0].x, l(4)
    iadd r4.z, r4.z, l(1); endloop; iadd x0[1].y, x0[3].y, l(3); endif; iadd r4.x, r4.x, l(1); endloop
    iadd x0[0].x, x0[3].w, l(5); and r2.w, r1.x, l(3); iadd r0.x, r0.x, x0[r2.w + 0].x
    iadd x0[0].z, x0[0].z, l(5); mov r4.x, l(0); loop; uge r5.x, r4.x, l(2); breakc_nz r5.x
    mov r4.y, l(0); loop; uge r5.y, r4.y, l(1); breakc_nz r5.y; and r3.z, r1.x, l(2); if_nz r3.z
    mov x0[1].y, r1.x; iadd r0.x, r0.x, x0[2].x; else; iadd r0.w, r0.z, x0[0].y
    iadd x0[3].x, x0[2].z, l(1); endif; iadd r0.y, r0.x, x0[0].x; mov x0[1].x, r1.x
    iadd r4.y, r4.y, l(1); endloop; iadd r4.x, r4.x, l(1); endloop; iadd x0[3].x, x0[1].w, l(3)
    iadd x0[0].w, x0[1].w, l(3); mov r4.x, l(0); loop; uge r5.x, r4.x, l(4); breakc_nz r5.x
    iadd r0.x, r0.x, x0[3].w; iadd r4.x, r4.x, l(1); endloop; iadd r0.z, r0.w, x0[1].y
    iadd r0.w, r0.y, x0[0].w)",
    R"(
    mov r0, l(0,0,0,0); mov r1.x, vThreadIDInGroupFlattened; mov x0[3].z, l(5); mov x0[3].z, r1.x
    mov r4.x, l(0); loop; uge r5.x, r4.x, l(4); breakc_nz r5.x; mov x0[1].x, r1.x
    iadd x0[0].w, x0[1].w, l(1); and r2.w, r1.x, l(3); mov x0[r2.w + 0].z, l(7); mov r4.y, l(0); loop
    uge r5.y, r4.y, l(1); breakc_nz r5.y; iadd r0.z, r0.w, x0[2].y; iadd r0.y, r0.w, x0[1].z
    iadd r0.y, r0.x, x0[3].z; iadd r4.y, r4.y, l(1); endloop; iadd r4.x, r4.x, l(1); endloop
    iadd r0.x, r0.x, x0[3].z; mov x0[1].w, r1.x; iadd r0.x, r0.z, x0[2].w; iadd r0.z, r0.w, x0[2].x
    and r2.w, r1.x, l(3); mov x0[r2.w + 0].x, l(6); iadd r0.x, r0.w, x0[1].y; iadd r0.z, r0.z, x0[2].y)",
    R"(
    mov r0, l(0,0,0,0); mov r1.x, vThreadIDInGroupFlattened; and r3.x, r1.x, l(1); if_nz r3.x
    iadd x0[2].w, x0[3].w, l(3); iadd r0.x, r0.z, x0[0].z; mov r4.y, l(0); loop; uge r5.y, r4.y, l(1)
    breakc_nz r5.y; and r3.z, r1.x, l(1); if_nz r3.z; iadd r0.y, r0.y, x0[2].z; iadd r0.z, r0.y, x0[2].x
    iadd r0.w, r0.w, x0[2].z; endif; iadd r4.y, r4.y, l(1); endloop; endif; iadd r0.w, r0.x, x0[2].z
    and r3.x, r1.x, l(1); if_nz r3.x; iadd r0.y, r0.x, x0[0].y; mov r4.y, l(0); loop
    uge r5.y, r4.y, l(4); breakc_nz r5.y; iadd r0.y, r0.z, x0[3].z; iadd x0[2].z, x0[1].x, l(2)
    iadd r4.y, r4.y, l(1); endloop; and r3.y, r1.x, l(1); if_nz r3.y; mov x0[3].w, r1.x; else
    and r3.z, r1.x, l(2); if_nz r3.z; iadd r0.x, r0.y, x0[1].y; iadd r0.y, r0.x, x0[3].w
    mov x0[2].x, r1.x; else; iadd r0.x, r0.w, x0[3].x; iadd r0.w, r0.z, x0[2].y; endif; mov r4.z, l(0)
    loop; uge r5.z, r4.z, l(1); breakc_nz r5.z; iadd x0[0].w, x0[2].x, l(3); iadd r0.z, r0.x, x0[1].z
    iadd r0.w, r0.z, x0[2].w; iadd r4.z, r4.z, l(1); endloop; and r3.z, r1.x, l(1); if_nz r3.z
    iadd x0[2].z, x0[2].w, l(3); iadd x0[1].x, x0[2].x, l(2); iadd x0[2].w, x0[2].z, l(2); endif; endif
    endif; iadd x0[0].x, x0[1].x, l(4); mov r4.x, l(0); loop; uge r5.x, r4.x, l(2); breakc_nz r5.x
    mov r4.y, l(0); loop; uge r5.y, r4.y, l(4); breakc_nz r5.y; and r3.z, r1.x, l(8); if_nz r3.z
    iadd r0.y, r0.x, x0[1].y; else; iadd r0.x, r0.w, x0[1].w; endif; iadd x0[0].z, x0[2].w, l(2)
    iadd r0.w, r0.z, x0[3].w; iadd r4.y, r4.y, l(1); endloop; iadd r4.x, r4.x, l(1); endloop
    iadd x0[3].y, x0[0].x, l(5); and r3.x, r1.x, l(1); if_nz r3.x; mov x0[1].x, r1.x; else
    mov r4.y, l(0); loop; uge r5.y, r4.y, l(1); breakc_nz r5.y; iadd r0.w, r0.z, x0[1].w
    iadd r4.y, r4.y, l(1); endloop; iadd x0[3].y, x0[2].x, l(2); iadd r0.z, r0.z, x0[2].z; endif
    mov r4.x, l(0); loop; uge r5.x, r4.x, l(3); breakc_nz r5.x; and r3.y, r1.x, l(1); if_nz r3.y
    iadd r0.x, r0.w, x0[2].z; endif; mov x0[0].x, r1.x; iadd x0[0].x, x0[1].z, l(5)
    iadd r4.x, r4.x, l(1); endloop; iadd r0.y, r0.x, x0[2].y; iadd r0.w, r0.y, x0[0].x
    iadd r0.x, r0.y, x0[0].w)",
};

TEST(PrivateArrays, GeneratedProgramsOfNestedLoopsMatch) {
    for (std::string_view program : kGeneratedPrograms) {
        // The generated programs use r4 and r5, which the head's four temporaries do not cover.
        // The 11 characters replaced are exactly "dcl_temps 4".
        const std::string text = std::string(kHead).replace(kHead.find("dcl_temps 4"), 11, "dcl_temps 8") +
                                 std::string(program) + std::string(kTail);
        const std::vector<uint32_t> tokens = dxbc::Assemble(text);
        for (uint32_t generation = 13; generation <= 16; ++generation) {
            for (const CheckSettings& settings :
                 {CheckSettings{.generation = generation, .passes = {sc::Option::OptimiseMemoryTokens}},
                  CheckSettings{.generation = generation, .level = 2}}) {
                const CheckResult result = CheckShader(tokens, settings);
                EXPECT_EQ(result.verdict, Verdict::Match)
                    << "generation " << generation << ", level " << settings.level << ": " << result.ToString() << text;
            }
        }
    }
}

// An array of twelve elements is too long for select chains: at level 2 its accesses at register indexes become
// indexed register moves, at an index that differs between lanes and at one that the constants give all lanes.
TEST(PrivateArrays, LongerArraysAtRegisterIndexesMoveIntoRegisterArrays) {
    // The loop sets element i to i plus the thread index. The masked index is 0 to 7, so the store
    // reaches elements 3 to 10 and the load elements 1 to 8, all within the twelve. With the
    // thread index, thread 5 stores 5 in element 8 and reads 6 + 5 = 11, then 5, 11 + 5 = 16 and 2
    // + 5 = 7. Elements 2 and 11 lie outside the store's range, so their loop values must survive
    // it.
    constexpr std::string_view kBody = R"(mov r1.x, l(0)
        loop; uge r1.y, r1.x, l(12); breakc_nz r1.y; iadd x0[r1.x + 0].x, r1.x, vThreadIDInGroupFlattened
        iadd r1.x, r1.x, l(1); endloop
        and r2.x, INDEX, l(7); mov x0[r2.x + 3].x, vThreadIDInGroupFlattened
        mov r0.x, x0[r2.x + 1].x; mov r0.y, x0[r2.x + 3].x; mov r0.z, x0[11].x; mov r0.w, x0[2].x)";
    for (const std::string_view index : {"vThreadIDInGroupFlattened", "cb0[0].x"}) {
        SCOPED_TRACE(index);
        std::string body(kBody);
        body.replace(body.find("INDEX"), 5, index);
        std::string head(kHead);
        head.replace(head.find("x0[4]"), 5, "x0[12]");
        // The head's own cs_5_0 is cut off up to its first semicolon so that the constant buffer
        // can be declared right after the version. Both variants declare it, so they differ only
        // in the index.
        const std::string text = "cs_5_0; dcl_constantbuffer cb0[1], immediateIndexed;" +
                                 head.substr(head.find(';') + 1) + body + std::string(kTail);
        const std::vector<uint32_t> tokens = dxbc::Assemble(text);
        for (uint32_t generation = 13; generation <= 16; ++generation) {
            SCOPED_TRACE(generation);
            // Read afresh before each compilation, because earlier ones in the same process may
            // already have raised the counter.
            const uint32_t indexedBefore = sc::RegisterBudgetInProcess().indexedAccesses;
            const CheckResult result = CheckShader(tokens, {.generation = generation, .level = 2});
            EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
            EXPECT_EQ(result.figures.scratchBytes, 0u);
            // Zero scratch bytes alone would not tell how the array was moved; a higher counter
            // shows that indexed register accesses were used.
            EXPECT_GT(sc::RegisterBudgetInProcess().indexedAccesses, indexedBefore);
        }
    }
}

// Runs both parameterised tests on the six rows, twelve tests in all. The Shaders prefix keeps
// their suite name, Shaders/PrivateArrays, apart from that of the plain PrivateArrays tests.
INSTANTIATE_TEST_SUITE_P(Shaders, PrivateArrays, testing::ValuesIn(kArrays), [](auto info) { return info.param.name; });

}  // namespace
}  // namespace yub::test
