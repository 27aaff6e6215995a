#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/checker/check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

// A kept routine that takes two values of each lane and returns four. Through narrow calls every call has a signature
// record of its own, which must place the values where the routine's own record does.
constexpr std::string_view kTwoLaneArguments = R"(cs_5_0
    dcl_globalFlags refactoringAllowed; dcl_uav_structured u0, 16; dcl_temps 4; dcl_thread_group 16, 1, 1
    dcl_input vThreadIDInGroupFlattened
    ishl r3.x, vThreadIDInGroupFlattened.x, l(2); iadd r1.x, vThreadIDInGroupFlattened.x, l(3)
    call l0
    store_structured u0.xyzw, vThreadIDInGroupFlattened.x, l(0), r0.xyzw
    ret
    label l0
    iadd r0.x, r3.x, r1.x; ineg r2.x, r1.x; iadd r0.y, r3.x, r2.x; imul null, r0.z, r3.x, r1.x; mov r0.w, l(5)
    ret)";

// A pixel shader that may discard after a call: its live mask lives across the call.
constexpr std::string_view kDiscardAfterCall = R"(ps_5_0
    dcl_globalFlags refactoringAllowed; dcl_input_ps linear v0.xy; dcl_output o0.xyzw; dcl_temps 2
    mov r0.xy, v0.xyxx
    call l0
    discard_nz r1.x
    mov o0.xyzw, r0.xyzw
    ret
    label l0
    add r0.z, r0.x, r0.y; lt r1.x, r0.z, l(0.5); mov r0.w, l(1.0)
    ret)";

// A routine that reads a private array of its caller and more values than its registers take, the rest of them on the
// stack: the arguments lie in the call's frame, not at the array's offsets.
constexpr std::string_view kArrayAndStackArguments = R"(cs_5_0
    dcl_globalFlags refactoringAllowed; dcl_uav_structured u0, 16; dcl_temps 4; dcl_indexableTemp x0[4], 4
    dcl_thread_group 16, 1, 1; dcl_input vThreadIDInGroupFlattened
    mov x0[0].xyzw, l(1, 2, 3, 4); mov x0[1].xyzw, l(5, 6, 7, 8); mov x0[2].xyzw, l(9, 10, 11, 12)
    mov x0[3].xyzw, l(13, 14, 15, 16)
    and r0.x, vThreadIDInGroupFlattened.x, l(3)
    iadd r2.xyzw, vThreadIDInGroupFlattened.xxxx, l(1, 2, 3, 4)
    imul null, r3.xyzw, vThreadIDInGroupFlattened.xxxx, l(5, 6, 7, 8)
    call l0
    store_structured u0.xyzw, vThreadIDInGroupFlattened.x, l(0), r1.xyzw
    ret
    label l0
    mov r1.xyzw, x0[r0.x + 0].xyzw; iadd r1.xyzw, r1.xyzw, r2.xyzw; iadd r1.xyzw, r1.xyzw, r3.xyzw
    ret)";

// A shader of the tree's tests, by its path below tests/.
std::string TestFile(std::string_view path) {
    std::ifstream file(std::string(YUB_TEST_FILES) + "/" + std::string(path));
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Under narrow calls a routine hands back every register outside the few that its calls give it, so it saves those
// it changes: at its exit the saved scalars come back before the saved vectors, whose reloads still address the save
// area; the level-2 rewriting of private memory tells the call's frame from the caller's arrays. The values that all
// routines share (the scratch set-up, the stack pointer, a pixel shader's live mask) live across each call and through
// each routine, so they take no register that a call may change or that a routine uses.
TEST(NarrowCalls, EachCallPassesTheValuesWhereTheRoutineTakesThem) {
    const struct {
        std::string name;
        std::string text;
        Verdict verdict;
        uint32_t seed = 1;
        bool peephole = true;
    } shaders[] = {
        {"two lane arguments", std::string(kTwoLaneArguments), Verdict::Match},
        {"discard after a call", std::string(kDiscardAfterCall), Verdict::Match},
        {"array and stack arguments", std::string(kArrayAndStackArguments), Verdict::Match},
        {"return_ends_body", TestFile("shadercheck/calls/return_ends_body.asm"), Verdict::Match},
        {"routine_memory_of_each_call", TestFile("shadercheck/calls/routine_memory_of_each_call.asm"), Verdict::Match},
        {"routine_reads_each_caller", TestFile("shadercheck/calls/routine_reads_each_caller.asm"), Verdict::Match},
        // The bytecode forbids recursion.
        {"routine_calls_itself", TestFile("shadercheck/calls/routine_calls_itself.asm"), Verdict::Refused},
        // A routine that uses scalar registers far up, where the shared values once went (a program of seed 64, kept
        // as the generator of the time wrote it).
        {"seed 64", TestFile("compiler/stages/narrow_calls_seed64.asm"), Verdict::Match, 64},
        // Without the peephole patterns a copy cycle in a routine is left to the copy lowering, whose swap register
        // once held a value of the routine that a phi takes on (a program of seed 249).
        {"seed 249", TestFile("compiler/stages/narrow_calls_seed249.asm"), Verdict::Match, 249, false},
    };
    for (const auto& shader : shaders) {
        ASSERT_FALSE(shader.text.empty()) << shader.name;
        const std::vector<uint32_t> tokens = dxbc::Assemble(shader.text);
        for (uint32_t generation : {13u, 14u, 15u, 16u}) {
            for (uint32_t level : {0u, 2u}) {
                CheckSettings settings{.generation = generation, .level = level, .seed = shader.seed};
                settings.passes = {sc::Option::NarrowCalls, sc::Option::CallStack};
                settings.passesOff = {sc::Option::InlineCalls};
                if (!shader.peephole) {
                    settings.passesOff.push_back(sc::Option::Peephole);
                }
                const CheckResult result = CheckShader(tokens, settings);
                EXPECT_EQ(result.verdict, shader.verdict)
                    << shader.name << ", generation " << generation << " level " << level << ": " << result.ToString();
            }
        }
    }
}

}  // namespace
}  // namespace yub::test
