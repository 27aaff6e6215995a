#include <gtest/gtest.h>

#include <algorithm>

#include "compiler/include/client_options.h"
#include "tests/support/compiler/test_compiler.h"
#include "tests/support/shaderxlate/translation.h"
#include "tools/dxbc/assembler.h"

namespace yub::sc {
namespace {

const std::string kVertex =
    "vs_5_0; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; mov o0, l(1.0, 2.0, 3.0, 4.0); mov o1, l(0, 1, 2, "
    "3)";

// The passes that run on the machine code before the first optimisation.
std::vector<std::string> FirstMachinePasses(uint32_t generation, bool dispatchDraw, HwStage hwStage) {
    IlProgram il;
    EXPECT_EQ(TranslateDxbcToIl(dxbc::Assemble(kVertex), test::SampleOptions(), il), TranslateStatus::Ok);
    test::TestCompiler host(generation, ShaderStage::Vertex);
    host.hwInfo.stage = hwStage;
    if (dispatchDraw) {
        host.input.options.Set(SCOption_DISPATCH_DRAW);
    }
    test::PassWatcher watcher(host.compiler);
    watcher.stopAfter = "special-input";
    EXPECT_EQ(host.Compile(il.words), ScStatus::StoppedByObserver) << testing::PrintToString(watcher.passes);
    const auto lowered = std::ranges::find(watcher.passes, "lower");
    return {lowered == watcher.passes.end() ? lowered : lowered + 1, watcher.passes.end()};
}

// The first clean-up follows the conversion of the exports only when that found an export to convert or drop: a
// generation without the conversion, or a vertex shader compiled for another hardware stage, goes straight on.
TEST(BackEndStart, CleansUpOnlyAfterExportsBecameReturnValues) {
    using Passes = std::vector<std::string>;
    EXPECT_EQ(FirstMachinePasses(14, true, HwStage::Vertex),
              (Passes{"exports-to-return", "mc-dead-code", "special-input"}));
    EXPECT_EQ(FirstMachinePasses(15, true, HwStage::Vertex),
              (Passes{"exports-to-return", "mc-dead-code", "special-input"}));
    EXPECT_EQ(FirstMachinePasses(13, true, HwStage::Vertex), (Passes{"exports-to-return", "special-input"}));
    EXPECT_EQ(FirstMachinePasses(14, false, HwStage::Vertex), (Passes{"special-input"}));
    EXPECT_EQ(FirstMachinePasses(14, true, HwStage::Local), (Passes{"special-input"}));
}

// Whether the peephole pass ran on a pixel shader at level 2.
bool RunsPeephole(const std::string& body, bool skipOnSmallShaders) {
    IlProgram il;
    EXPECT_EQ(
        TranslateDxbcToIl(dxbc::Assemble("ps_5_0; dcl_input_ps linear v0.xy; dcl_output o0.xyzw; dcl_temps 1; " + body),
                          test::SampleOptions(), il),
        TranslateStatus::Ok);
    test::TestCompiler host(15, ShaderStage::Pixel);
    host.input.options.SetOptimisationLevel(2);
    if (skipOnSmallShaders) {
        host.input.options.Set(SCOption_DISABLE_PEEPHOLE_ON_SMALL_SHADERS);
    }
    test::PassWatcher watcher(host.compiler);
    EXPECT_EQ(host.Compile(il.words), ScStatus::Ok);
    return std::ranges::find(watcher.passes, "peephole") != watcher.passes.end();
}

// On request a pixel shader of fewer than five operations skips the peephole pass, unless it branches.
TEST(BackEndStart, SmallShadersThatDoNotBranchSkipThePeepholePass) {
    const std::string straight = "add o0, v0.xyxy, l(1.0, 2.0, 3.0, 4.0)";
    const std::string branching = "lt r0.x, v0.x, l(0.5); if_nz r0.x; mov o0, v0.xyxy; else; mov o0, v0.yxyx; endif";
    EXPECT_TRUE(RunsPeephole(straight, false));
    EXPECT_FALSE(RunsPeephole(straight, true));
    EXPECT_TRUE(RunsPeephole(branching, true));
}

}  // namespace
}  // namespace yub::sc
