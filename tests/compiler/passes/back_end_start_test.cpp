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

}  // namespace
}  // namespace yub::sc
