// A double that Direct3D leaves a NaN must be one in both its words: a planted twin that stores an infinity, or a float
// NaN above a zero word (a finite double), in its place is caught.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/shadercheck/results/planted_il.h"
#include "tests/support/checker/check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

TEST(DoubleNans, AreNaNsInBothWords) {
    const std::string text = R"(cs_5_0; dcl_uav_raw u0; dcl_resource_raw t0; dcl_input vThreadIDInGroup.x; dcl_temps 2
        dcl_thread_group 8, 1, 1; ishl r1.x, vThreadIDInGroup.x, l(3); ld_raw r1.y, r1.x, t0.xxxx
        ushr r1.y, r1.y, l(31); utod r0.xy, r1.y; dmul r0.xy, r0.xyxx, d(inf); dmul r0.xy, r0.xyxx, d(0.0)
        store_raw u0.xy, r1.x, r0.xyxx)";
    const std::vector<uint32_t> right = dxbc::Assemble(text);
    const std::string product = "dmul r0.xy, r0.xyxx, d(0.0)";
    const std::string twins[] = {Replaced(text, product, "mov r0.xy, l(0, 0x7FF00000, 0, 0)"),
                                 Replaced(text, product, "mov r0.xy, l(0, 0x7FC00000, 0, 0)")};
    for (uint32_t generation = 13; generation <= 16; ++generation) {
        SCOPED_TRACE(generation);
        const CheckResult result = CheckShader(right, {.generation = generation});
        EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
        for (const std::string& twin : twins) {
            const CheckResult wrong =
                CheckShader(right, {.generation = generation, .il = PlantedIl(right, twin, generation)});
            EXPECT_EQ(wrong.verdict, Verdict::Mismatch) << twin << ": " << wrong.ToString();
        }
    }
}

}  // namespace
}  // namespace yub::test
