// A pixel shader whose client says that the stage before passes the primitive id on reads it, flat, from x of the
// input after the highest that the shader declares, where a vertex shader of stage mode 2 puts it.

#include <gtest/gtest.h>

#include <vector>

#include "compiler/include/compile_output.h"
#include "compiler/include/stage_outputs.h"
#include "driver/shaderxlate/translate.h"
#include "tests/support/checker/check.h"
#include "tests/support/compiler/test_compiler.h"
#include "tools/dxbc/assembler.h"

namespace yub::sc {
namespace {

using test::CheckResult;
using test::CheckShader;
using test::Verdict;

// The id is declared in y, beside an attribute of the shader's own in the register after it.
constexpr const char* kPixelShader = R"(ps_5_0
    dcl_input_ps constant v1.xy; dcl_input_ps_sgv constant v2.y, primitive_id; dcl_output o0.xyzw; dcl_temps 1
    utof r0.x, v2.y; iadd r0.y, v2.y, l(7)
    mul o0.xy, r0.xxxx, v1.xyxx; mov o0.z, r0.y; mov o0.w, l(1.0))";

struct Decl {
    uint32_t kind, index, mask;
};

std::vector<Decl> PrimitiveIdDecls(const ScCompileOutput& output) {
    std::vector<Decl> found;
    for (const ScVliwOutputDecl& decl : output.vliw.inputDecls.Rows()) {
        if (decl.kind == ToUnderlying(InterfaceUsage::PrimitiveId)) {
            found.push_back({decl.kind, decl.index, decl.componentMask});
        }
    }
    return found;
}

TEST(VliwPixelPrimitiveId, TheStageModeThatSaysSoReadsItFromTheInputAfterTheDeclaredOnes) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(kPixelShader);
    IlProgram il;
    ASSERT_EQ(TranslateDxbcToIl(tokens, {}, il), TranslateStatus::Ok);
    for (const uint32_t generation : {1u, 4u, 5u, 6u}) {
        for (const uint32_t level : {0u, 2u}) {
            for (const bool passed : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << "generation " << generation << ", level " << level << (passed ? ", passed on" : ""));
                const CheckResult result =
                    CheckShader(tokens, {.generation = generation, .level = level, .passesPrimitiveId = passed});
                EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();

                test::TestCompiler host(generation, ShaderStage::Pixel);
                host.hwInfo.vliw.stageMode = passed ? 1 : 0;
                host.input.options.SetOptimisationLevel(level);
                const std::vector<uint32_t> words(il.words.begin(), il.words.end());
                host.input.il = words;
                ASSERT_EQ(host.compiler.Compile(host.input, host.output), ScStatus::Ok);
                const std::vector<Decl> decls = PrimitiveIdDecls(host.output);
                ASSERT_EQ(decls.size(), 1u);
                // Passed on, it is the input numbered 3, in x; otherwise the input the shader declares, in y.
                EXPECT_EQ(decls[0].index, passed ? 3u : 2u);
                EXPECT_EQ(decls[0].mask, passed ? 0b0001u : 0b0010u);
            }
        }
    }
}

}  // namespace
}  // namespace yub::sc
