#include <gtest/gtest.h>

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

TEST(NarrowCalls, EachCallPassesTheValuesWhereTheRoutineTakesThem) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(kTwoLaneArguments);
    for (uint32_t generation : {13u, 14u, 15u, 16u}) {
        for (uint32_t level : {0u, 2u}) {
            CheckSettings settings{.generation = generation, .level = level};
            settings.passes = {sc::Option::NarrowCalls, sc::Option::CallStack};
            settings.passesOff = {sc::Option::InlineCalls};
            const CheckResult result = CheckShader(tokens, settings);
            EXPECT_EQ(result.verdict, Verdict::Match)
                << "generation " << generation << " level " << level << ": " << result.ToString();
        }
    }
}

}  // namespace
}  // namespace yub::test
