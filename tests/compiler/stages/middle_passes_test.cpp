/*
 * Takes one shared piece of control flow through the compiler's passes up to input-copies in
 * vertex, pixel, geometry, hull, domain and compute shaders. Each shader is joined from four
 * texts: the stage's own opening, the common body, the stage's own ending and the common
 * subroutines. Values enter the body in r0 and leave it in r1, so the stage's inputs and outputs
 * are tied to the loop, the switch and the calls between them.
 */
#include <gtest/gtest.h>

#include "tests/support/checker/check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

// From r0 to r1, with partial writes through a loop, jumps out of it, subroutines and an early exit.
constexpr std::string_view kBody = R"(
    mov r1, l(1.0, 2.0, 3.0, 4.0); mov r2.x, l(0)
    loop
        ige r2.y, r2.x, r0.w; breakc_nz r2.y
        iadd r2.x, r2.x, l(1); add r1.xz, r1.zzxx, r0.xxyy
        if_z r0.z; continue; endif
        call l0
        lt r2.z, r1.y, r1.x; retc_nz r2.z
    endloop
    switch r2.x
        case l(1); dp3 r1.w, r1, r0; break
        default; callc_nz r0.x, l1; break
    endswitch
)";
// The leading ret ends the main program ahead of the labels, so this text has to come last. The
// body calls l0 inside its loop and l1 from the default case of its switch, and l0 calls l1 as
// well, so l1 is reached both directly and through another routine.
constexpr std::string_view kSubroutines = R"(
    ret
    label l0; mul r1.y, r1.y, r1.w; retc_z r0.y; call l1; ret
    label l1; mad r1.w, r1.x, r0.x, r1.w; ret
)";

// A row's opening has to declare what the stage needs and fill r0; its ending consumes r1.
struct StageCase {
    const char* name;
    std::string_view before;
    std::string_view after;
};

// The body and the subroutines write r1 and r2 but leave r0 and r3 alone. The Pixel row relies on
// this: it samples into r3 before the body and adds r3 to r1 after it, so that value lives across
// the loop and the calls.
constexpr StageCase kStages[] = {
    {"Vertex", "vs_5_0; dcl_input v0; dcl_output_siv o0, position; dcl_output o1.xy; mov r0, v0; mov o0, v0",
     "mov o0.zw, r1; mov o1.xy, r1.yxyy"},
    {"VertexWithIndexedInputs",
     R"(vs_5_0; dcl_input v0; dcl_input v1; dcl_input v2; dcl_indexrange v1 2; dcl_output_siv o0, position
        mov r3.x, v0.x; mov r0, v[r3.x + 1])",
     "mov o0, r1"},
    {"Pixel",
     R"(ps_5_0; dcl_input_ps linear v0; dcl_output o0; dcl_output oDepth; dcl_sampler s0, mode_default
        dcl_resource_texture2d (float,float,float,float) t0; sample r3, v0, t0.xyzw, s0; deriv_rtx_fine r0, v0)",
     "discard_z r1.z; if_nz r1.y; add r1.xy, r1, r3; sample r1.z, r1, t0.xyzw, s0; endif; mov o0, r1; mov oDepth, "
     "r1.x"},
    {"Geometry",
     R"(gs_5_0; dcl_input_siv v[3][0].xyzw, position; dcl_inputprimitive triangle; dcl_stream m0
        dcl_outputtopology trianglestrip; dcl_output_siv o0, position; dcl_output o1.x; dcl_maxout 3
        mov r0, v[1][0]; mov o0, r0; mov o1.x, r0.y; emit_stream m0)",
     "mov o0, r1; mov o1.x, r1.y; emit_stream m0; cut_stream m0"},
    {"Hull",
     R"(hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3
        dcl_tessellator_domain domain_isoline; dcl_tessellator_partitioning partitioning_integer
        dcl_tessellator_output_primitive output_line; hs_fork_phase; dcl_input vicp[3][0].xyzw
        dcl_output_siv o0.x, finalLineDetailTessFactor; dcl_output_siv o1.x, finalLineDensityTessFactor
        mov r0, vicp[1][0])",
     "mov o0.x, r1.y; mov o1.x, r1.w"},
    {"Domain",
     R"(ds_5_0; dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri; dcl_input vDomain.xy
        dcl_input vicp[3][0].xyzw; dcl_output_siv o0, position; mul r0, vicp[2][0], vDomain.xxyy)",
     "mov o0, r1"},
    {"Compute",
     R"(cs_5_0; dcl_uav_raw u0; dcl_tgsm_raw g0, 64; dcl_indexableTemp x0[4], 4; dcl_input vThreadID.x
        dcl_thread_group 8, 1, 1; ld_raw r0, vThreadID.x, u0.xyzw; mov x0[r0.x].xy, r0; store_raw g0.x, l(0), r0.y
        sync_g_t)",
     R"(imm_atomic_iadd r3.x, g0, l(4), r1.x; ld_raw r1.z, l(4), g0.xxxx; mov r1.x, x0[r0.y].y
        store_raw u0.xyzw, vThreadID.x, r1)"},
};

class MiddlePasses : public testing::TestWithParam<StageCase> {};

// The compiler verifies the program after each pass.
TEST_P(MiddlePasses, TakeAShaderOfTheStageUpToTheLowering) {
    std::string text;
    for (std::string_view part : {GetParam().before, kBody, GetParam().after, kSubroutines}) {
        // No separator is needed: the body starts and ends with a line break and the subroutines
        // start with one, so the last statement of one part cannot run into the next.
        text += part;
    }
    const CheckResult result = CheckOnAllGenerations(dxbc::Assemble(text), {.stopAfter = "input-copies"});
    EXPECT_EQ(result.verdict, Verdict::Compiled) << result.ToString();
}

INSTANTIATE_TEST_SUITE_P(Stages, MiddlePasses, testing::ValuesIn(kStages), [](auto info) { return info.param.name; });

}  // namespace
}  // namespace yub::test
