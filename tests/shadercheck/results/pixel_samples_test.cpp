// Pixel shaders through the driver whose draw of one sample a pixel leaves something unseen: a coverage mask beside a
// depth or a stencil reference, and shaders that run once for each sample. Their second draw, of four samples a pixel,
// compares every bit of the mask and each sample's invocation.

#include <gtest/gtest.h>

#include <string>

#include "platform/registry_control.h"
#include "sim/kmd/adapter_models.h"
#include "tests/shadercheck/results/planted_il.h"
#include "tests/shadercheck/results/planted_through_driver.h"
#include "tests/support/driver/driver_check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

// Each planted program differs from the right one only where the draw of one sample does not look: a mask bit past the
// first, a sample index past 0, a coverage of another sample, the branch that samples past the second take.
TEST(PixelSampleResults, WhatOneSampleLeavesUnseenIsCompared) {
    constexpr char kMaskBesideDepth[] = R"(ps_5_0; dcl_input_ps constant v0.xyzw; dcl_input_ps linear v1.xyzw
        dcl_output o0.xyzw; dcl_output oDepth; dcl_output oMask; dcl_temps 1
        mov o0.xyzw, v1.xyzw; mov_sat oDepth, v1.x; and r0.x, v0.x, l(13); mov oMask, r0.x; ret)";
    constexpr char kMaskBesideStencil[] = R"(ps_5_0; dcl_input_ps constant v0.xyzw; dcl_output o0.xyzw
        dcl_output oMask; dcl_output oStencilRef; dcl_temps 1
        mov o0.xyzw, v0.xyzw; and r0.x, v0.x, l(13); mov oMask, r0.x; and oStencilRef, v0.y, l(255); ret)";
    constexpr char kSampleIndex[] = R"(ps_5_0; dcl_input_ps constant v0.xyzw
        dcl_input_ps_sgv constant v1.x, sampleIndex; dcl_output o0.xyzw; dcl_temps 1
        imad r0.x, v1.x, l(3), v0.x; mov o0.xyzw, r0.xxxx; ret)";
    constexpr char kSampledCoverage[] = R"(ps_5_0; dcl_input_ps linear sample v1.xyzw; dcl_input vCoverage
        dcl_output o0.xyzw; dcl_output o1.xyzw; mov o0.xyzw, v1.xyzw; mov o1.xyzw, vCoverage.xxxx; ret)";
    constexpr char kSampleBranch[] = R"(ps_5_0; dcl_input_ps constant v0.xyzw
        dcl_input_ps_sgv constant v1.x, sampleIndex; dcl_output o0.xyzw; dcl_output oDepth; dcl_output oMask
        dcl_temps 1; mov oDepth, l(0.5); ult r0.x, v1.x, l(2)
        if_nz r0.x; mov o0.xyzw, v0.xyzw; mov oMask, l(15); else; iadd o0.xyzw, v0.xyzw, l(1, 2, 3, 4)
        and oMask, v0.z, l(12); endif; ret)";
    const std::pair<std::string, std::string> planted[] = {
        {kMaskBesideDepth, Replaced(kMaskBesideDepth, "l(13)", "l(15)")},
        {kMaskBesideStencil, Replaced(kMaskBesideStencil, "l(13)", "l(9)")},
        {kSampleIndex, Replaced(kSampleIndex, "imad r0.x, v1.x, l(3), v0.x", "imad r0.x, v1.x, l(0), v0.x")},
        {kSampledCoverage, Replaced(kSampledCoverage, "vCoverage.xxxx", "l(1, 1, 1, 1)")},
        {kSampleBranch, Replaced(kSampleBranch, "l(2)", "l(3)")},
    };
    ExpectEachPlantCaughtThroughTheDriver(planted, "samples a pixel");
}

void ExpectMatchOnEveryModel(const char* text) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(text);
    for (const sim::AdapterModel& model : sim::kAdapterModels) {
        if (model.gpuCount == 1) {
            SCOPED_TRACE(model.name);
            const CheckResult result = CheckThroughDriver(tokens, model, 1);
            EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
        }
    }
}

// Direct3D runs a pixel shader once a sample when it declares an input at sample frequency, even where the program
// no longer reads that input once dead code is gone: each invocation's coverage is its own sample's bit.
TEST(PixelSampleResults, ADeclaredSampleInputThatIsNeverReadStillRunsEachSample) {
    ExpectMatchOnEveryModel(R"(ps_5_0; dcl_input_ps linear sample v1.xyzw
        dcl_input vCoverage; dcl_output o0.xyzw; dcl_temps 1
        mov r0.xyzw, v1.xyzw; mov r0.xyzw, vCoverage.xxxx; mov o0.xyzw, r0.xyzw; ret)");
}

// A pixel that the triangle leaves out at a sample only helps its quad there, and covers nothing: it does not take a
// branch on its coverage, so a derivative taken in that branch is left open where the quad has such a helper (the
// inner branch keeps the sample from being taken out of it).
TEST(PixelSampleResults, AHelperAtASampleHasNoCoverage) {
    ExpectMatchOnEveryModel(R"(ps_5_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_sampler s0, mode_default
        dcl_resource_texture2d (float,float,float,float) t0; dcl_input_ps linear sample v1.xyzw; dcl_input vCoverage
        dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 2; mov r0.xyzw, l(0, 0, 0, 0); mov r1.xyzw, v1.wzyx
        if_nz vCoverage.x; if_nz cb0[0].x; sample_l r1.xyzw, v1.xyxx, t0.xyzw, s0, l(0); endif
        deriv_rty r0.xyzw, r1.xyzw; endif; mov o0.xyzw, r0.xyzw; mov o1.xyzw, vCoverage.xxxx; ret)");
}

// The derivative in the arm of a switch on the coverage runs for whole quads, and so writes the lanes that went the
// other way, which still hold the values that the derivative's source was made from: what it writes there must keep
// out of their registers (random program 702626).
TEST(PixelSampleResults, ADerivativeInAnArmKeepsOutOfWhatTheOtherLanesHold) {
    const std::string key = sim::GpuRegistryKey() + "\\ZUF";
    platform::SetRegistryString(key, "ShaderCompileLevel", "0");
    ExpectMatchOnEveryModel(R"(ps_5_0; dcl_constantbuffer cb0[3], immediateIndexed; dcl_input_ps constant v0.xyzw
        dcl_input_ps linear sample v1.xyzw; dcl_input vCoverage; dcl_output o0.xyzw; dcl_temps 10
        mov r9.x, v0.x; imad r0.xyzw, r9.xxxx, l(1000, 1000, 1000, 1000), cb0[0].xyzw
        and r8.xyzw, r0.xyzw, l(15, 15, 15, 15); itof r4.xyzw, r8.xyzw
        imad r2.xyzw, r9.xxxx, l(-2, -1, 7, -2), cb0[2].xyzw; and r8.x, vCoverage.x, l(15); xor r2.y, r2.y, r8.x
        and r8.x, r2.y, l(7); switch r8.x; case l(6); deriv_rtx_fine r4.xyzw, |r4.xyzw|; break; endswitch
        mov o0.xyzw, r4.xyzw; ret)");
    platform::SetRegistryString(key, "ShaderCompileLevel", "2");
}

}  // namespace
}  // namespace yub::test
