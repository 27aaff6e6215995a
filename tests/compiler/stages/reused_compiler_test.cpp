// A compiler that has compiled other shaders gives the same machine code as a fresh one: nothing of one compile leaks
// into the next.

#include <gtest/gtest.h>

#include "tests/support/checker/compiled_shader.h"
#include "tests/support/checker/random_shader.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

// Shaders of every stage, then random ones, which differ in size, registers, control flow and memory.
std::vector<std::vector<uint32_t>> Shaders() {
    // The compute text makes threads exchange values through shared memory: each stores its index
    // at byte index * 4, waits at sync_g_t, then loads from that address xor 4. Thread 2 writes at
    // byte 8, reads byte 12 and so gets thread 3's value, which the barrier guarantees has been
    // stored. The hull text has a control point phase and two fork phases, the first run as three
    // instances that each write one edge factor through a relative index.
    std::vector<std::string> texts = {
        R"(cs_5_0; dcl_uav_raw u0; dcl_tgsm_raw g0, 64; dcl_input vThreadIDInGroup.x; dcl_temps 2
           dcl_thread_group 8, 1, 1; ishl r0.x, vThreadIDInGroup.x, l(2); store_raw g0.x, r0.x, vThreadIDInGroup.x
           sync_g_t; xor r0.y, r0.x, l(4); ld_raw r1.x, r0.y, g0.xxxx; store_raw u0.x, r0.x, r1.x)",
        R"(vs_5_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position
           dcl_output o1.xyzw; dcl_temps 2; lt r0.x, v0.x, cb0[0].x; if_nz r0.x; mov r1.xyzw, v0.wzyx; else
           mul r1.xyzw, v0.xyzw, cb0[0].yyyy; endif; mov o0.xyzw, v0.xyzw; mov o1.xyzw, r1.xyzw)",
        R"(ps_5_0; dcl_resource_texture2d (float,float,float,float) t0; dcl_sampler s0, mode_default
           dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; dcl_temps 1; sample r0.xyzw, v1.xyxx, t0.xyzw, s0
           mul o0.xyzw, r0.xyzw, v1.zzzw)",
        R"(gs_5_0; dcl_input v[3][0].xyzw; dcl_inputprimitive triangle; dcl_outputtopology trianglestrip
           dcl_output_siv o0.xyzw, position; dcl_maxout 3; dcl_temps 1; mov r0.x, l(0); loop; uge r0.y, r0.x, l(3)
           breakc_nz r0.y; mov o0.xyzw, v[r0.x + 0][0].xyzw; emit; iadd r0.x, r0.x, l(1); endloop)",
        R"(hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3
           dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer
           dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0)
           hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input vicp[3][0].xyzw; dcl_output o0.xyzw
           dcl_temps 1; mov r0.x, vOutputControlPointID; add o0.xyzw, vicp[r0.x + 0][0].xyzw, l(1.0, 2.0, 3.0, 4.0)
           ret; hs_fork_phase; dcl_hs_fork_phase_instance_count 3; dcl_input vForkInstanceID
           dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor; dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor
           dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor; dcl_temps 1; dcl_indexrange o0.x 3
           mov r0.x, vForkInstanceID; mov o[r0.x + 0].x, l(4.0); ret; hs_fork_phase
           dcl_output_siv o3.x, finalTriInsideTessFactor; mov o3.x, l(3.0); ret)",
        R"(ds_5_0; dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri; dcl_input vDomain.xyz
           dcl_input vicp[3][0].xyzw; dcl_output_siv o0.xyzw, position; dcl_temps 1
           mul r0.xyzw, vicp[0][0].xyzw, vDomain.xxxx; mad r0.xyzw, vicp[1][0].xyzw, vDomain.yyyy, r0.xyzw
           mad o0.xyzw, vicp[2][0].xyzw, vDomain.zzzz, r0.xyzw)",
    };
    // Six texts stand before these, so the list holds twelve shaders and seed s lands at index s +
    // 5: a failure that names shader 8 means seed 3.
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        texts.push_back(RandomShader(seed));
    }
    std::vector<std::vector<uint32_t>> shaders;
    for (const std::string& text : texts) {
        shaders.push_back(dxbc::Assemble(text));
    }
    return shaders;
}

// The words of a compile, or none where the generation refuses the shader.
std::vector<uint32_t> WordsOrRefusal(const std::vector<uint32_t>& tokens, const CheckSettings& settings,
                                     TestCompiler* compiler = nullptr) {
    try {
        // Without a compiler passed in, the shader is built by the form that takes none, which
        // gives the fresh result; with one, the compile runs on whatever state earlier compiles
        // left in it.
        return compiler ? CompiledShader(tokens, settings, *compiler).Words()
                        : CompiledShader(tokens, settings).Words();
    } catch (const CheckResult& result) {
        // Only a refusal is an expected outcome. Any other verdict goes on to the test, which
        // reports it with the generation and the shader's index.
        if (result.verdict != Verdict::Refused) {
            throw;
        }
        // Empty stands for refused, so two refusals compare equal, while a refusal against a
        // compile that gave words does not.
        return {};
    }
}

// At level 2 the compiler also keeps its pattern library from one compile to the next. On the VLIW generations a
// shader that a fresh compiler refuses is refused by the reused one too.
class ReusedCompiler : public testing::TestWithParam<uint32_t> {};

TEST_P(ReusedCompiler, GivesTheMachineWordsOfAFreshOne) {
    const std::vector<std::vector<uint32_t>> shaders = Shaders();
    for (const uint32_t generation : {1u, 2u, 3u, 4u, 5u, 6u, 13u, 14u, 15u, 16u}) {
        const CheckSettings settings{.generation = generation, .level = GetParam(), .compileOnly = true};
        // Reference results, in the order of the shaders, so that one index serves both lists.
        std::vector<std::vector<uint32_t>> fresh;
        size_t compiled = 0;
        for (const std::vector<uint32_t>& tokens : shaders) {
            try {
                fresh.push_back(WordsOrRefusal(tokens, settings));
                compiled += !fresh.back().empty();
                // Below generation 13 a shader may be refused; from 13 on each one has to give
                // words.
                ASSERT_TRUE(!fresh.back().empty() || generation < 13) << "generation " << generation;
            } catch (const CheckResult& result) {
                // The throw came before the push, so the size of the list is the index of the
                // shader that failed.
                FAIL() << "generation " << generation << ", shader " << fresh.size() << ": " << result.ToString();
            }
        }
        // Keeps the comparison from passing on refusals alone, where empty would only be matched
        // with empty: of twelve shaders at least six must compile.
        EXPECT_GE(compiled, shaders.size() / 2) << "generation " << generation;
        // Declared outside both loops, as one compiler has to live through all the compiles of its
        // generation.
        TestCompiler reused(generation);
        // In the first round shader 0 still meets an unused compiler. In the second it follows
        // shader 11, and every shader runs after all twelve have been through the compiler.
        for (int round = 0; round < 2; ++round) {
            for (size_t i = 0; i < shaders.size(); ++i) {
                try {
                    EXPECT_EQ(WordsOrRefusal(shaders[i], settings, &reused), fresh[i])
                        << "generation " << generation << ", round " << round << ", shader " << i;
                } catch (const CheckResult& result) {
                    // Unlike the reference loop, this one goes on after a failure, so one run
                    // shows every shader that is affected.
                    ADD_FAILURE() << "generation " << generation << ", shader " << i << ": " << result.ToString();
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, ReusedCompiler, testing::Values(0u, 2u),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             // Gives names such as Level0 and Level2; GoogleTest needs them unique
                             // and made of letters, digits and underscores.
                             return "Level" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace yub::test
