// Clip and cull distances of the vertex, domain and geometry stages on the machine generations, as the VLIW trial's
// test has them on the VLIW ones.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/shadercheck/results/distance_cases.h"
#include "tests/shadercheck/results/planted_il.h"
#include "tests/support/checker/check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

// Each right program matches; its twin that computes a distance otherwise is a mismatch of that output, and its twin
// that declares a distance of the other kind one of the clip control word's enables.
TEST(Distances, ClipAndCullDistancesAreComparedOnTheMachineGenerations) {
    for (const DistanceCase& c : kDistanceCases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> right = dxbc::Assemble(c.text);
        const std::string value = Replaced(c.text, c.value[0], c.value[1]);
        const std::string kind = Replaced(c.text, c.kind[0], c.kind[1]);
        for (uint32_t generation = 13; generation <= 16; ++generation) {
            SCOPED_TRACE(generation);
            const CheckResult result = CheckShader(right, {.generation = generation});
            EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
            const CheckResult wrongValue =
                CheckShader(right, {.generation = generation, .il = PlantedIl(right, value, generation)});
            EXPECT_EQ(wrongValue.verdict, Verdict::Mismatch) << wrongValue.ToString();
            const CheckResult wrongKind =
                CheckShader(right, {.generation = generation, .il = PlantedIl(right, kind, generation)});
            EXPECT_EQ(wrongKind.verdict, Verdict::Mismatch) << wrongKind.ToString();
            EXPECT_NE(wrongKind.detail.find("the clip control word enables the distances"), std::string::npos)
                << wrongKind.detail;
        }
    }
}

}  // namespace
}  // namespace yub::test
