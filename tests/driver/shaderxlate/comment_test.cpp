/*
 * Feeds shader assembly to `Disassemble` and compares the whole listing it returns, so a change in
 * spacing, order of modifiers or number format fails a test.
 */
#include <gtest/gtest.h>

#include "tests/support/shaderxlate/translation.h"

namespace yub::test {
namespace {

// The text is both input and expected output, so each line must be spelled just as the listing
// prints it. In the constant buffer 10000 stays decimal while 10001 is written 0x00002711.
TEST(Comments, RepeatTheAssemblyText) {
    const std::string text = R"(dcl_globalFlags refactoringAllowed | enableDoublePrecisionFloatOps
dcl_resource_texture2dms(4) (float,float,float,float) t1
dcl_uav_typed_texture3d_glc (uint,sint,unorm,snorm) u0
dcl_uav_structured_glc_opc u1, 12
dcl_constantbuffer cb3[4], dynamicIndexed
dcl_sampler s1, mode_comparison
dcl_input_ps_siv linear noperspective centroid v0.xy, position
dcl_indexrange o1.xy 3
dcl_indexableTemp x0[8], 4
dcl_inputprimitive patch32
dcl_outputtopology trianglestrip
dcl_tessellator_domain domain_quad
dcl_tessellator_partitioning partitioning_fractional_odd
dcl_tessellator_output_primitive output_triangle_ccw
dcl_output_control_point_count 4
dcl_hs_max_tessfactor l(64.000000)
dcl_thread_group 8, 4, 2
dcl_tgsm_structured g0, 4, 16
dcl_immediateConstantBuffer { { 1, -5, 2.500000, 0x7f800000},
{ 10000, 0x00002711, 0, 0} }
mov_sat [precise] r0.xyzw, -|r1.xyzw|
add [precise(xy)] x0[7].xy, cb3[r0.x + 2].y, l(3.000000, 0.000000, 1.500000, -2.000000)
iadd o[r0.x].x, v[2][3].w, l(0x3f800000)
dmov r0.xyzw, d(0.5, 1e+30)
breakc_z r0.x
sync_ugroup_g_t
ret
)";
    // The version line is added to the input alone, because the listing starts at the first
    // declaration.
    EXPECT_EQ(Disassemble("ps_5_0\n" + text), text);
}

TEST(Comments, ShowRanges) {
    const TranslationOptions options = SampleOptions(TranslationFlag::RangeBinding);
    // Model 5.0 registers gain a range index here: cb1[3] becomes cb1[0][3], and the access
    // pattern and sampler mode left out of the input are spelled out.
    EXPECT_EQ(Disassemble("ps_5_0; dcl_constantbuffer cb1[4]; dcl_sampler s15; mov r0.x, cb1[3].x", options),
              "dcl_constantbuffer cb1[1][4], immediateIndexed\ndcl_sampler s15, mode_default, static\nmov r0.x, "
              "cb1[0][3].x\n");
    // Input and listing differ in order, with the space printed ahead of the access pattern. The
    // index keeps its + 16, not rebased to the start of 16:17.
    EXPECT_EQ(Disassemble("ps_5_1; dcl_constantbuffer cb2[16:17][4], dynamicIndexed, space=1; mov r0.x, cb2[r0.x + "
                          "16][3].x {nonuniform}",
                          options),
              "dcl_constantbuffer cb2[16:17][4], space=1, dynamicIndexed\nmov r0.x, cb2[r0.x + 16][3].xnon-uniform\n");
}

}  // namespace
}  // namespace yub::test
