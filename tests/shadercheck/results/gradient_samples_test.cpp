// Samples with gradients that the compiler turns into samples at the level that the gradients give.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "compiler/core/option.h"
#include "tests/support/checker/check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

// Gradients read from memory, on images of one, two and three dimensions.
struct GradientCase {
    const char* name;
    const char* dimension;
    const char* sample;  // The sample and what the program does with its result before storing it.
    int adds;            // Those of the program once the sample is expanded: one for each coordinate after the first.
};

const GradientCase kCases[] = {
    {"Texture2D", "texture2d", "sample_d r1.xyzw, r0.xyxx, t0.xyzw, s0, r2.xyxx, r2.zwzz\n", 2},
    {"Texture3DSwizzled", "texture3d",
     "sample_d r1.xyzw, r0.zyxx, t0.xyzw, s0, -r2.xyzx, r2.zwyy\nadd r1.xyzw, r1.xyzw, r0.xyzw\n", 5},
    {"Texture1D", "texture1d", "sample_d r1.xyzw, r0.xxxx, t0.xyzw, s0, r2.yyyy, r2.wwww\n", 0},
};

std::string ProgramOf(const GradientCase& c) {
    return std::string("cs_5_0\ndcl_resource_") + c.dimension + R"( (float,float,float,float) t0
dcl_sampler s0, mode_default
dcl_uav_raw u0
dcl_input vThreadIDInGroup.x
dcl_temps 4
dcl_thread_group 8, 1, 1
utof r0.x, vThreadIDInGroup.x
mul r0.xyzw, r0.xxxx, l(0.11, 0.07, 0.13, 0.05)
ishl r3.x, vThreadIDInGroup.x, l(4)
ld_raw r2.xyzw, r3.x, u0
and r2.xyzw, r2.xyzw, l(0x3e7fffff, 0x3e7fffff, 0x3e7fffff, 0x3e7fffff)
)" + c.sample +
           R"(ishl r3.x, vThreadIDInGroup.x, l(4)
store_raw u0.xyzw, r3.x, r1.xyzw
ret)";
}

class GradientSamples : public testing::TestWithParam<GradientCase> {};

int Count(const std::string& text, const std::string& what) {
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// The program as it leaves SSA construction at level 2 with gradient samples expanded; the compile stops there.
std::string AfterSsa(const std::vector<uint32_t>& tokens, uint32_t generation) {
    std::ostringstream dump;
    const CheckResult result = CheckShader(tokens, {.generation = generation,
                                                    .level = 2,
                                                    .passes = {sc::Option::ExpandGradientSamples},
                                                    .stopAfter = "ssa",
                                                    .dump = &dump});
    EXPECT_EQ(result.verdict, Verdict::Compiled) << result.ToString();
    const std::string text = dump.str();
    const size_t start = text.rfind("== after ssa");
    return start == std::string::npos ? std::string() : text.substr(start);
}

// The simplifier expands the sample while the program goes into SSA form: the level is computed from the size of the
// image, and only from the coordinates that the image has. The sample with gradients is left for dead-code elimination.
TEST_P(GradientSamples, SampleAtTheLevelOfTheirGradients) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(ProgramOf(GetParam()));
    for (uint32_t generation : {13u, 16u}) {
        SCOPED_TRACE(generation);
        const std::string ssa = AfterSsa(tokens, generation);
        EXPECT_EQ(Count(ssa, "SampleLod"), 1) << ssa;
        EXPECT_EQ(Count(ssa, "ResInfo"), 1);
        EXPECT_EQ(Count(ssa, "CvtI32ToF32 "), 4);
        EXPECT_EQ(Count(ssa, "AddF32 "), GetParam().adds);
        EXPECT_EQ(Count(ssa, "Log2F32.d2 "), 1);
    }
}

// Gradients that depend on nothing but literals and screen derivatives need no level: the sample keeps them. One
// that a load reaches through arithmetic is expanded.
TEST(GradientSamplesKept, WhenTheGradientsReadNoMemoryOrInput) {
    struct Row {
        const char* name;
        const char* gradients;  // Computes r2 before the sample.
        bool expanded;
    };
    const Row rows[] = {
        {"Literals", "mov r2.xyzw, l(0.01, 0.02, 0.03, 0.04)\n", false},
        {"Derivatives", "deriv_rtx r2.xy, r0.yxyy\nderiv_rty r2.zw, r0.yyyx\nmul r2.xyzw, r2.xyzw, l(2, 2, 2, 2)\n",
         false},
        {"LoadedAndScaled", "ld_raw r2.xyzw, r3.x, u1\nmul r2.xyzw, r2.xyzw, l(0.5, 0.5, 0.5, 0.5)\n", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string program = std::string(R"(ps_5_0
dcl_resource_texture2d (float,float,float,float) t0
dcl_sampler s0, mode_default
dcl_uav_raw u1
dcl_input_ps linear v0.xy
dcl_output o0.xyzw
dcl_temps 4
mov r0.xy, v0.xyxx
mov r3.x, l(16)
)") + row.gradients + R"(sample_d r1.xyzw, r0.xyxx, t0.xyzw, s0, r2.xyxx, r2.zwzz
mov o0.xyzw, r1.xyzw
ret)";
        const std::string ssa = AfterSsa(dxbc::Assemble(program), 16);
        EXPECT_EQ(Count(ssa, "SampleLod"), row.expanded ? 1 : 0) << ssa;
    }
}

INSTANTIATE_TEST_SUITE_P(, GradientSamples, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<GradientCase>& info) { return info.param.name; });

}  // namespace
}  // namespace yub::test
