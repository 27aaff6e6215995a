/*
 * Assembles four small shaders, for the pixel, compute, geometry and hull stages, and checks the
 * containers in two ways: an outside tool must disassemble them, and the project's own reader must
 * give back what was written. A mistake that writer and reader share would pass the second check
 * and show only in the first. A last test feeds in malformed lines and checks where the error is
 * reported.
 */
#include <gtest/gtest.h>

#include "tests/support/run_tool.h"
#include "tools/dxbc/assembler.h"
#include "tools/dxbc/container.h"

namespace yub::dxbc {
namespace {

struct Shader {
    const char* text;
    // Fragments that must occur somewhere in the tool's output, in any order.
    std::vector<const char*> asDisassembled;
};

// Each shader packs in many operand and declaration forms, so a new encoding can be covered by
// extending a text and adding a fragment. A fragment such as `_z r1.y` leaves out the start of the
// mnemonic, so it does not depend on how the tool spells it.
const Shader kShaders[] = {
    {R"(ps_5_0
        dcl_globalFlags refactoringAllowed
        dcl_immediateConstantBuffer { { 1.0, 0, 0, 0 },
                                      { 0, -1, 0x10, 0 } }
        dcl_constantbuffer cb2[8], dynamicIndexed
        dcl_sampler s1, mode_comparison
        dcl_resource_texture2darray (float,float,float,float) t3
        dcl_input_ps linear centroid v1.xyz
        dcl_input_ps_siv linear noperspective v0.xy, position
        dcl_output o0.xyzw; dcl_output oDepth
        dcl_temps 2; dcl_indexableTemp x0[4], 4
        ftoi r1.x, v0.x
        mad_sat r0.xz, -|v1.yxxx|, cb2[r1.x + 3].wzyx, l(1.5, 0, -2.0, 0)  // a comment
        mov x0[r1.x + 1].xyzw, icb[r1.x].xyzw
        sample_c_lz_aoffimmi_indexable(1,-2,0)(texture2darray)(float,float,float,float) r0.y, v1.xyzx, t3.xxxx, s1, r0.x
        resinfo_uint r1.xyzw, l(0), t3.xyzw
        discard_z r1.y
        mov o0, r0; mov oDepth, r0.y
        ret)",
     {"mad_sat r0.xz, -|v1.yxxx|, cb2[r1.x + 3].wzyx", "dcl_input_ps linear centroid v1.xyz", "(1,-2,0)", "_z r1.y",
      "resinfo_uint", "mov oDepth"}},
    {R"(cs_5_1
        dcl_globalFlags allResourcesBound | refactoringAllowed
        dcl_constantbuffer CB0[2:2][4], immediateIndexed, space=1
        dcl_resource_structured T0[0:3], 16, space=2
        dcl_uav_raw U0[5:5], space=0
        dcl_input vThreadID.x
        dcl_temps 1; dcl_tgsm_raw g0, 64; dcl_thread_group 8, 2, 1
        ld_structured r0.xy, vThreadID.x, l(4), T0[1].xyxx
        imm_atomic_cmp_exch r0.z, g0, l(0), r0.x, CB0[2][1].y
        sync_g_t
        umul null, r0.w, r0.z, r0.y
        store_raw U0[5].x, l(0), r0.w
        ret)",
     {"dcl_thread_group 8, 2, 1", "space=2", "sync_g_t", "imm_atomic_cmp_exch r0.z, g0"}},
    {R"(gs_5_0
        dcl_input_siv v[3][0].xyzw, position; dcl_inputprimitive triangle
        dcl_stream m0; dcl_outputtopology trianglestrip; dcl_output_siv o0.xyzw, position; dcl_maxout 3
        mov o0.xyzw, v[2][0].xyzw; emit_stream m0; cut_stream m0; ret)",
     {"triangle", "v[2][0]", "emit_stream m0"}},
    {R"(hs_5_0
        hs_decls; dcl_input_control_point_count 2; dcl_output_control_point_count 2
        dcl_tessellator_domain domain_isoline; dcl_tessellator_partitioning partitioning_fractional_odd
        dcl_tessellator_output_primitive output_line
        hs_fork_phase; dcl_input vicp[2][0].x; dcl_output_siv o0.x, finalLineDensityTessFactor
        mov o0.x, vicp[1][0].x; ret)",
     {"domain_isoline", "partitioning_fractional_odd", "finalLineDensityTessFactor"}},
};

TEST(DxbcAssembler, AnIndependentReaderAcceptsTheContainers) {
    for (const Shader& shader : kShaders) {
        auto bytes = WriteContainer(MakeContainer(ParseAssembly(shader.text)));
        // The compiled result is thrown away, because the expectations look only at the trace. The
        // test needs vkd3d-compiler to be installed.
        test::ToolResult result = test::RunToolOn("VKD3D_SHADER_DEBUG=trace vkd3d-compiler -o /dev/null", bytes);
        EXPECT_TRUE(result.succeeded) << result.output;
        for (const char* text : shader.asDisassembled) {
            EXPECT_NE(result.output.find(text), std::string::npos) << text << " is not in\n" << result.output;
        }
    }
}

TEST(DxbcAssembler, ContainersAndTokensRoundTrip) {
    for (const Shader& shader : kShaders) {
        Container written = MakeContainer(ParseAssembly(shader.text));
        std::vector<std::byte> bytes = WriteContainer(written);
        Container read = ReadContainer(bytes);
        // One comparison covers both layers: tokens that have passed through the container are
        // decoded, encoded again and held against those first written.
        EXPECT_EQ(Encode(Decode(read.tokens)), written.tokens);
        EXPECT_EQ(std::tie(read.inputs, read.outputs, read.patchConstants),
                  std::tie(written.inputs, written.outputs, written.patchConstants));
        // A container short of its last byte must be refused with an Error, not read as far as it
        // goes.
        EXPECT_THROW(ReadContainer(std::span(bytes).first(bytes.size() - 1)), Error);
    }
}

TEST(DxbcAssembler, ErrorsNameTheLine) {
    // Each entry breaks one rule, such as an unknown mnemonic, a missing or surplus operand, or a
    // literal of two values.
    for (const char* line : {"frobnicate r0", "mov r0.x", "mov r0.q, r1", "mov r0, l(1, 2)", "ret r0", "dcl_temps x"}) {
        try {
            Assemble(std::string("vs_4_0\nnop\n") + line);
            // Reached only when the bad line was accepted.
            ADD_FAILURE() << line;
        } catch (const Error& error) {
            EXPECT_TRUE(std::string_view(error.what()).starts_with("line 3:")) << error.what();
        }
    }
}

}  // namespace
}  // namespace yub::dxbc
