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

std::string CallFixture(std::string_view name) {
    std::ifstream file(std::string(YUB_CALL_FIXTURES) + "/" + std::string(name) + ".asm");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Under narrow calls a routine hands back every register outside the few that its calls give it, so it saves those
// it changes: at its exit the saved scalars come back before the saved vectors, whose reloads still address the save
// area. The values that all routines share live across each call, so they take no register that a call may change.
TEST(NarrowCalls, EachCallPassesTheValuesWhereTheRoutineTakesThem) {
    const struct {
        std::string name;
        std::string text;
        Verdict verdict;
    } shaders[] = {
        {"two lane arguments", std::string(kTwoLaneArguments), Verdict::Match},
        {"return_ends_body", CallFixture("return_ends_body"), Verdict::Match},
        {"routine_memory_of_each_call", CallFixture("routine_memory_of_each_call"), Verdict::Match},
        {"routine_reads_each_caller", CallFixture("routine_reads_each_caller"), Verdict::Match},
        // The bytecode forbids recursion.
        {"routine_calls_itself", CallFixture("routine_calls_itself"), Verdict::Refused},
    };
    for (const auto& shader : shaders) {
        ASSERT_FALSE(shader.text.empty()) << shader.name;
        const std::vector<uint32_t> tokens = dxbc::Assemble(shader.text);
        for (uint32_t generation : {13u, 14u, 15u, 16u}) {
            for (uint32_t level : {0u, 2u}) {
                CheckSettings settings{.generation = generation, .level = level};
                settings.passes = {sc::Option::NarrowCalls, sc::Option::CallStack};
                settings.passesOff = {sc::Option::InlineCalls};
                const CheckResult result = CheckShader(tokens, settings);
                EXPECT_EQ(result.verdict, shader.verdict)
                    << shader.name << ", generation " << generation << " level " << level << ": " << result.ToString();
            }
        }
    }
}

}  // namespace
}  // namespace yub::test
