// Whole compiles on the VLIW generations take their memory from the client: when its allocator fails, at each of its
// allocations in turn, a compile ends with OutOfMemory and gives every block back, at every level.

#include <gtest/gtest.h>

#include <vector>

#include "compiler/core/compiler.h"
#include "driver/shaderxlate/translate.h"
#include "tests/support/checker/compiled_shader.h"
#include "tests/support/compiler/test_compiler.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

using namespace sc;

// A loop with a texture fetch and an indexed temporary array, and an IF whose arms write the output: the compile goes
// through fetch clauses, the array's registers, the scheduler and the allocator.
constexpr const char* kShader = R"(vs_4_0
    dcl_resource_texture2d (float,float,float,float) t0
    dcl_sampler s0, mode_default
    dcl_input v0.xy
    dcl_input_sgv v1.x, vertex_id
    dcl_output_siv o0.xyzw, position
    dcl_output o1.xyzw
    dcl_temps 4
    dcl_indexableTemp x0[4], 4
    mov r0.xyzw, l(0, 0, 0, 0)
    mov r1.x, l(0)
    loop
      uge r1.y, r1.x, l(4)
      breakc_nz r1.y
      utof r2.x, r1.x
      add r2.xy, v0.xyxx, r2.xxxx
      sample_l r3.xyzw, r2.xyxx, t0.xyzw, s0, l(0)
      mov x0[r1.x].xyzw, r3.xyzw
      add r0.xyzw, r0.xyzw, r3.xyzw
      iadd r1.x, r1.x, l(1)
    endloop
    and r1.x, v1.x, l(3)
    mov r2.xyzw, x0[r1.x].xyzw
    ult r1.y, r1.x, l(2)
    if_nz r1.y
      mul o1.xyzw, r0.xyzw, r2.xyzw
    else
      add o1.xyzw, r0.xyzw, -r2.xyzw
    endif
    mov o0.xyzw, r0.xyzw
    ret)";

std::vector<uint32_t> TranslatedShader() {
    // The VLIW chips bind resources and vertex inputs by their slots: no table, no fetch shader.
    IlProgram il;
    EXPECT_EQ(TranslateDxbcToIl(dxbc::Assemble(kShader), {.vertexFetch = VertexFetchForm::None}, il),
              TranslateStatus::Ok);
    return {il.words.begin(), il.words.end()};
}

struct FailingCase {
    uint32_t generation;
    uint32_t level;
};

class VliwAllocationFailure : public testing::TestWithParam<FailingCase> {};
INSTANTIATE_TEST_SUITE_P(GenerationsAndLevels, VliwAllocationFailure,
                         testing::Values(FailingCase{1, 0}, FailingCase{1, 2}, FailingCase{5, 0}, FailingCase{5, 2}),
                         [](const testing::TestParamInfo<FailingCase>& info) {
                             return "Generation" + std::to_string(info.param.generation) + "Level" +
                                    std::to_string(info.param.level);
                         });

TEST_P(VliwAllocationFailure, ACompileSurvivesEveryFailingAllocation) {
    const std::vector<uint32_t> il = TranslatedShader();
    TestCompiler compiler(GetParam().generation, ShaderStage::Vertex);
    compiler.hwInfo.internalBuffers = kInternalBuffers;
    compiler.input.options.SetOptimisationLevel(GetParam().level);
    const size_t idleBlocks = compiler.client.LiveBlocks();
    const ScStatus undisturbed = compiler.Compile(il);
    if (undisturbed == ScStatus::NotBuilt) {
        GTEST_SKIP() << "the level meets a part of the compiler that is not built";
    }
    ASSERT_EQ(undisturbed, ScStatus::Ok);

    uint32_t count = 0;
    for (;; ++count) {
        compiler.client.FailAfter(count);
        const ScStatus status = compiler.Compile(il);
        if (!compiler.client.HasFailed()) {
            EXPECT_EQ(status, ScStatus::Ok);
            EXPECT_GT(compiler.code.size, 0u);
            break;
        }
        ASSERT_EQ(status, ScStatus::OutOfMemory) << "failing allocation " << count;
        compiler.compiler.Cleanup();
        ASSERT_EQ(compiler.client.LiveBlocks(), idleBlocks) << "failing allocation " << count;
    }
    compiler.client.FailAfter(TestClient::kNever);
    EXPECT_GT(count, 10u);
}

}  // namespace
}  // namespace yub::test
