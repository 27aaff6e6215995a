// Shader sets that end in a pixel shader: the triangles that the last stage before the rasteriser makes are drawn
// into a target, whose pixels are compared with what the reference's rasterisation of them and its invocations of
// the pixel shader give.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "sim/kmd/adapter_models.h"
#include "tests/shadercheck/results/planted_sets.h"
#include "tests/support/checker/random_shader.h"
#include "tests/support/driver/driver_check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

// Positions on a grid of the vertex ID, exact so that each triangle's coverage is certain; a float and four integers
// of the vertex ID, and integers that a branch on the ID's fourth bit decides.
constexpr char kVertex[] = R"(vs_5_0; dcl_input v0.xyzw; dcl_input_sgv v2.x, vertex_id
dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_output o4.xyzw; dcl_temps 2
imul null, r0.xy, v2.xxxx, l(5, 3, 0, 0); and r0.xy, r0.xyxx, l(7, 7, 0, 0); utof r1.xy, r0.xyxx
mad o0.xy, r1.xyxx, l(0.27, 0.25, 0, 0), l(-0.95, -0.9, 0, 0); mov o0.zw, l(0, 0, 0.5, 1.0)
mov o1.xyzw, r1.xyxy; imul null, r0.xyzw, v2.xxxx, l(3, 5, 7, 9); and r1.x, v2.x, l(8)
if_nz r1.x; iadd r0.xyzw, r0.xyzw, l(16, 16, 16, 16); endif; mov o4.xyzw, r0.xyzw; ret)";

// Triangle patches whose edge and inside factors are 2 or 3 as the patch is even or odd.
constexpr char kHull[] = R"(hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3
dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer
dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0)
hs_fork_phase; dcl_input vPrim; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor
dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor; dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor
dcl_output_siv o3.x, finalTriInsideTessFactor; dcl_temps 1
and r0.x, vPrim, l(1); if_nz r0.x; mov r0.y, l(3.0); else; mov r0.y, l(2.0); endif
mov o0.x, r0.y; mov o1.x, l(2.0); mov o2.x, r0.y; mov o3.x, r0.y; ret)";

// The position and the float at the domain point, and the first control point's integers with the patch's ID, the
// float weighed by another coordinate in odd patches.
constexpr char kDomain[] = R"(ds_5_0; dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri
dcl_input vDomain.xyz; dcl_input vPrim; dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw
dcl_input vicp[3][4].xyzw; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_output o4.xyzw; dcl_temps 2
mul r0.xyzw, vDomain.xxxx, vicp[0][0].xyzw; mad r0.xyzw, vDomain.yyyy, vicp[1][0].xyzw, r0.xyzw
mad o0.xyzw, vDomain.zzzz, vicp[2][0].xyzw, r0.xyzw; mul r1.xyzw, vDomain.xxxx, vicp[0][1].xyzw
and r0.x, vPrim, l(1); if_nz r0.x; mad o1.xyzw, vDomain.yyyy, vicp[2][1].xyzw, r1.xyzw
else; mad o1.xyzw, vDomain.zzzz, vicp[1][1].xyzw, r1.xyzw; endif
iadd o4.xyzw, vicp[0][4].xyzw, vPrim; ret)";

// Each triangle passed on as it comes, its float offset by the primitive ID, and its integers too where the ID is odd.
constexpr char kGeometry[] = R"(gs_5_0; dcl_input_siv v[3][0].xyzw, position; dcl_input v[3][1].xyzw
dcl_input v[3][4].xyzw; dcl_input vPrim; dcl_inputprimitive triangle; dcl_outputtopology trianglestrip
dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_output o4.xyzw; dcl_maxout 3; dcl_temps 2
utof r0.x, vPrim; and r1.x, vPrim, l(1); mov r1.y, l(0); if_nz r1.x; mov r1.y, l(100); endif
mov o0.xyzw, v[0][0].xyzw; add o1.xyzw, v[0][1].xyzw, r0.xxxx; iadd o4.xyzw, v[0][4].xyzw, r1.yyyy; emit
mov o0.xyzw, v[1][0].xyzw; add o1.xyzw, v[1][1].xyzw, r0.xxxx; iadd o4.xyzw, v[1][4].xyzw, r1.yyyy; emit
mov o0.xyzw, v[2][0].xyzw; add o1.xyzw, v[2][1].xyzw, r0.xxxx; iadd o4.xyzw, v[2][4].xyzw, r1.yyyy; emit; ret)";

// Each vertex of each triangle as a point, its float offset by the vertex's place, and its integers by the
// primitive ID where that is odd.
constexpr char kPointGeometry[] = R"(gs_5_0; dcl_input_siv v[3][0].xyzw, position; dcl_input v[3][1].xyzw
dcl_input v[3][4].xyzw; dcl_input vPrim; dcl_inputprimitive triangle; dcl_outputtopology pointlist
dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_output o4.xyzw; dcl_maxout 3; dcl_temps 2
and r1.x, vPrim, l(1); mov r1.y, l(0); if_nz r1.x; mov r1.y, vPrim; endif
mov o0.xyzw, v[0][0].xyzw; mov o1.xyzw, v[0][1].xyzw; iadd o4.xyzw, v[0][4].xyzw, r1.yyyy; emit
mov o0.xyzw, v[1][0].xyzw; add o1.xyzw, v[1][1].xyzw, l(1.0, 1.0, 1.0, 1.0); iadd o4.xyzw, v[1][4].xyzw, r1.yyyy; emit
mov o0.xyzw, v[2][0].xyzw; add o1.xyzw, v[2][1].xyzw, l(2.0, 2.0, 2.0, 2.0); iadd o4.xyzw, v[2][4].xyzw, r1.yyyy
emit; ret)";

// The interpolated float, and the position, in one of two ways by the second bit of the provoking vertex's integers;
// those integers in a second target; the pixels where the float's x is past 5.37 are discarded.
constexpr char kPixel[] = R"(ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position; dcl_input_ps linear v1.xyzw
dcl_input_ps constant v4.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 2
and r0.x, v4.x, l(2); if_nz r0.x; mad o0.xyzw, v1.xyzw, l(2.0, 3.0, 4.0, 5.0), v0.xyxy
else; add o0.xyzw, v1.wzyx, l(1.0, 1.0, 1.0, 1.0); endif
lt r0.y, l(5.37), v1.x; discard_nz r0.y; mov o1.xyzw, v4.xyzw; ret)";

// The text of a set's stage in tests/shadercheck/sets.
std::string SetStage(const std::string& name) {
    std::ifstream file(std::string(YUB_SHADER_SETS) + "/" + name);
    EXPECT_TRUE(file) << name;
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Seeds of random sets, one of points after a geometry shader and one of tessellated triangles, in which every plant
// that changes a stage reaches a pixel, and between them an IF of each stage.
constexpr uint32_t kRandomSeeds[] = {4, 72};

// In each stage of a set that ends in a pixel shader, a wrong value and the other way of a branch are a mismatch in
// the target's pixels on every adapter model, and the right set matches.
TEST(PixelSetResults, APlantedFaultInAnyStageIsAMismatchInThePixels) {
    const std::vector<PlantedStage> planted = {
        {kVertex, Replaced(kVertex, "l(-0.95, -0.9, 0, 0)", "l(-0.75, -0.9, 0, 0)")},
        {kVertex, Replaced(kVertex, "if_nz r1.x", "if_z r1.x")},
        {kHull, Replaced(kHull, "mov o1.x, l(2.0)", "mov o1.x, l(3.0)")},
        {kHull, Replaced(kHull, "if_nz r0.x", "if_z r0.x")},
        {kDomain, Replaced(kDomain, "mad o0.xyzw, vDomain.zzzz", "mad o0.xyzw, vDomain.yyyy")},
        {kDomain, Replaced(kDomain, "if_nz r0.x", "if_z r0.x")},
        {kGeometry, Replaced(kGeometry, "add o1.xyzw, v[1][1].xyzw", "add o1.xyzw, v[1][1].yxzw")},
        {kGeometry, Replaced(kGeometry, "if_nz r1.x", "if_z r1.x")},
        {kPointGeometry, Replaced(kPointGeometry, "l(2.0, 2.0, 2.0, 2.0)", "l(2.0, 2.0, 2.5, 2.0)")},
        {kPointGeometry, Replaced(kPointGeometry, "if_nz r1.x", "if_z r1.x")},
        {kPixel, Replaced(kPixel, "l(1.0, 1.0, 1.0, 1.0)", "l(1.0, 1.0, 1.25, 1.0)")},
        {kPixel, Replaced(kPixel, "if_nz r0.x", "if_z r0.x")},
    };
    // Vertices at pixel centres, so that edges pass through centres and the top-left rule decides which of the two
    // triangles beside an edge covers them.
    const std::string centred =
        Replaced(kVertex, "l(0.27, 0.25, 0, 0), l(-0.95, -0.9, 0, 0)", "l(0.25, 0.25, 0, 0), l(-0.875, -0.875, 0, 0)");
    // Vertices at pixel corners, so that a point's square has centres on its edges.
    const std::string cornered =
        Replaced(kVertex, "l(0.27, 0.25, 0, 0), l(-0.95, -0.9, 0, 0)", "l(0.25, 0.25, 0, 0), l(-1.0, -1.0, 0, 0)");
    const std::vector<const char*> sets[] = {
        {kVertex, kHull, kDomain, kPixel},
        {centred.c_str(), kHull, kDomain, kPixel},
        {centred.c_str(), kGeometry, kPixel},
        {kVertex, kPointGeometry, kPixel},
        {centred.c_str(), kPointGeometry, kPixel},
        {cornered.c_str(), kPointGeometry, kPixel},
        {kVertex, kPixel},
        {kPixel, centred.c_str()},
        {kVertex, kGeometry, kPixel},
        {kVertex, kHull, kDomain, kGeometry, kPixel},
    };
    // The pixels show each plant, not only what streams out beside them.
    ExpectEachSetMatchesAndItsPlantsAreCaught(sets, planted, "of pixel");
}

// Random sets that end in a pixel shader match, and a planted program in any stage shows in the pixels (the integers
// that one passes on reach the pixel shader's integers and its fifth target).
TEST(PixelSetResults, RandomSetsMatchAndAPlantedStageShowsInThePixels) {
    for (const uint32_t seed : kRandomSeeds) {
        SCOPED_TRACE(seed);
        const std::vector<std::string> texts = RandomPixelShaderSet(seed);
        ASSERT_EQ(texts.size(), seed / 4 % 2 == 1 ? 3u : 4u);
        ExpectRandomSetMatchesAndEachPlantedStageIsCaught(texts, seed, "of pixel");
    }
}

// A pixel shader's depth and stencil reference go to the set's depth-stencil target, whose every pixel the last
// triangle that covers it and writes it decides: a depth clamped to the viewport's, a conservative one as written or
// at the rasterised depth's side of it, and the low byte of the stencil reference. A wrong depth, conservative depth
// or stencil reference is a mismatch in those pixels on every adapter model, also of a shader that writes no colour.
TEST(PixelSetResults, DepthAndStencilOutputsShowInTheDepthTarget) {
    const std::string vertex = SetStage("depth_grid.vs.asm");
    const std::string both = SetStage("depth_stencil.ps.asm");
    const std::string alone = SetStage("depth_only.ps.asm");
    const std::string greater = SetStage("depth_greater.ps.asm");
    const std::string less = SetStage("depth_less.ps.asm");
    const std::vector<const char*> sets[] = {{vertex.c_str(), both.c_str()},
                                             {vertex.c_str(), alone.c_str()},
                                             {vertex.c_str(), greater.c_str()},
                                             {vertex.c_str(), less.c_str()}};
    ExpectEachSetMatchesAndItsPlantsAreCaught(sets,
                                              {{both.c_str(), Replaced(both, "l(-0.25)", "l(-0.125)")},
                                               {alone.c_str(), Replaced(alone, "l(0.5), l(0.25)", "l(0.5), l(0.375)")},
                                               {greater.c_str(), Replaced(greater, "l(0.125)", "l(0.25)")},
                                               {less.c_str(), Replaced(less, "v0.z, l(0.5)", "v0.z, l(0.375)")}},
                                              "the depth of pixel");
    ExpectEachSetMatchesAndItsPlantsAreCaught(std::span(sets).first(2),
                                              {{both.c_str(), Replaced(both, "v2.y, v2.z", "v2.y, v2.w")},
                                               {alone.c_str(), Replaced(alone, "v2.w, l(255)", "v2.z, l(255)")}},
                                              "the stencil of pixel");
}

// The system values that a pixel shader reads in a set: all four components of the position, the primitive ID that
// the geometry shader writes (the primitive's after a vertex shader alone, the patch's after a domain shader without
// a geometry shader, which the checker's own pass-through geometry shader once left unwritten), the array indexes,
// clip and cull distances that keep every triangle whole, the face, the sample index and the coverage. A wrong value
// of any of them in the stage that writes it or in the pixel shader is a mismatch in the pixels.
TEST(PixelSetResults, SystemValuesOfThePixelShaderShowInThePixels) {
    const std::string vertex = SetStage("depth_grid.vs.asm");
    const std::string geometry = SetStage("system_values.gs.asm");
    const std::string pixel = SetStage("system_values.ps.asm");
    const std::string primitivePixel = SetStage("patch_id.ps.asm");
    const std::string patchVertex = SetStage("triangle_patches.vs.asm");
    const std::string patchHull = SetStage("triangle_patches.hs.asm");
    const std::string patchDomain = SetStage("triangle_patches.ds.asm");
    const std::vector<const char*> sets[] = {
        {vertex.c_str(), geometry.c_str(), pixel.c_str()},
        {kVertex, primitivePixel.c_str()},
        {patchVertex.c_str(), patchHull.c_str(), patchDomain.c_str(), primitivePixel.c_str()},
    };
    ExpectEachSetMatchesAndItsPlantsAreCaught(
        sets,
        {{geometry.c_str(), Replaced(geometry, "iadd r0.x, vPrim, l(7)", "iadd r0.x, vPrim, l(8)")},
         {geometry.c_str(), Replaced(geometry, "utof r0.y, vPrim", "utof r0.y, vPrim; add r0.y, r0.y, l(0.5)")},
         {pixel.c_str(), Replaced(pixel, "v7.xyzx", "v7.yxzx")},
         {pixel.c_str(), Replaced(pixel, "mov o0.xyzw, v0.xyzw", "mov o0.xyzw, v0.xyzz")},
         {pixel.c_str(), Replaced(pixel, "iadd r0.y, v9.x, v8.x", "iadd r0.y, v9.x, l(1)")},
         {pixel.c_str(), Replaced(pixel, "iadd r0.x, r0.x, v3.x", "iadd r0.x, r0.x, l(7)")},
         {primitivePixel.c_str(), Replaced(primitivePixel, "l(3)", "l(5)")}},
        "of pixel");
}

// Triangles in front of the eye that the depth planes cut inside the target: the pixels whose depths lie within 0 to 1
// are drawn, their inputs interpolated as over the whole triangle (those without perspective too, which the simulated
// GPU once took from the cut polygon's new vertices, made along the edges in clip space), those beyond are not, and
// those within a subpixel or two of where the cut may lie after its new vertices snap may be drawn or not. A planted
// fault in the vertex shader's depths, which moves the cut, or in the pixel shader is a mismatch in the pixels.
TEST(PixelSetResults, TrianglesThatTheDepthPlanesCutAreDrawnWithinThem) {
    const std::string vertex = SetStage("depth_cut.vs.asm");
    const std::string colour = SetStage("cut_colour.ps.asm");
    const std::string screen = SetStage("cut_screen.ps.asm");
    const std::string depth = SetStage("depth_stencil.ps.asm");
    const std::vector<const char*> sets[] = {
        {vertex.c_str(), colour.c_str()}, {vertex.c_str(), screen.c_str()}, {vertex.c_str(), depth.c_str()}};
    ExpectEachSetMatchesAndItsPlantsAreCaught(
        sets,
        {{vertex.c_str(), Replaced(vertex, "{-0.9, 0.9, -0.5, 1.0}", "{-0.9, 0.9, -0.375, 1.0}")},
         {vertex.c_str(), Replaced(vertex, "{0.9, -0.9, -0.25, 1.25}", "{0.9, -0.9, -0.25, 1.5}")},
         {colour.c_str(), Replaced(colour, "l(2.0, 3.0, 4.0, 5.0)", "l(2.0, 3.0, 4.0, 5.5)")},
         {screen.c_str(), Replaced(screen, "l(2.0, 3.0, 4.0, 5.0)", "l(2.0, 3.0, 4.5, 5.0)")}},
        "of pixel");
}

// Triangles with a corner behind the eye, which the rasteriser cuts against w and the depth planes: the pixels of
// what is left are drawn, weighed over the whole triangle as the eye sees its plane, and those within a subpixel or two
// of an edge through a corner that the cut made may be drawn or not. A planted fault that moves the corner behind the
// eye, or in the pixel shader, is a mismatch in the pixels.
TEST(PixelSetResults, TrianglesThatReachBehindTheEyeAreDrawnInFrontOfIt) {
    const std::string vertex = SetStage("behind_eye.vs.asm");
    const std::string colour = SetStage("cut_colour.ps.asm");
    const std::string depth = SetStage("depth_stencil.ps.asm");
    const std::vector<const char*> sets[] = {{vertex.c_str(), colour.c_str()}, {vertex.c_str(), depth.c_str()}};
    ExpectEachSetMatchesAndItsPlantsAreCaught(
        sets,
        {{vertex.c_str(), Replaced(vertex, "{-0.4, 1.8, 0.5, -0.5}", "{-0.4, 1.8, 0.5, -0.625}")},
         {vertex.c_str(), Replaced(vertex, "{1.0, -1.5, -0.2, -0.75}", "{1.0, -1.25, -0.2, -0.75}")},
         {colour.c_str(), Replaced(colour, "l(2.0, 3.0, 4.0, 5.0)", "l(2.0, 3.0, 4.0, 5.5)")},
         {depth.c_str(), Replaced(depth, "l(-0.25)", "l(-0.125)")}},
        "of pixel");
}

// Multisampled targets, of 2, 4 and 8 samples as the seeds 1, 5 and 10 choose them: each sample is covered at its own
// position, a pixel shaded once with the covered samples as its coverage, or once for each covered sample where the
// shader reads its sample index or an input at its sample, and a coverage mask that the shader writes keeps only its
// samples. A wrong coverage bit, a mask that keeps a sample it should not, a triangle moved by a twenty-fifth of a
// pixel (which covers other samples), a wrong sample index and an input at the centre in
// place of the sample are each a mismatch in a sample of the target. A point covers each sample in its square.
TEST(PixelSetResults, MultisampledTargetsAreComparedSampleBySample) {
    const std::string vertex = SetStage("depth_grid.vs.asm");
    const std::string coverage = SetStage("coverage.ps.asm");
    const std::string eachSample = SetStage("each_sample.ps.asm");
    const std::vector<const char*> sets[] = {{vertex.c_str(), coverage.c_str()}, {vertex.c_str(), eachSample.c_str()}};
    const std::vector<PlantedStage> planted = {
        {coverage.c_str(), Replaced(coverage, "mov o0.x, vCoverage.x", "xor o0.x, vCoverage.x, l(1)")},
        {coverage.c_str(), Replaced(coverage, "l(9)", "l(11)")},
        {vertex.c_str(), Replaced(vertex, "l(-0.95, -0.9, 0, 0)", "l(-0.94, -0.9, 0, 0)")},
        {eachSample.c_str(), Replaced(eachSample, "l(256), vCoverage.x", "l(256), l(1)")},
        {eachSample.c_str(), Replaced(eachSample, "imad r0.x, v5.x", "imad r0.x, l(1)")},
        {eachSample.c_str(), Replaced(eachSample, "linear sample v1", "linear v1")},
    };
    for (const uint32_t seed : {1u, 5u, 10u}) {
        SCOPED_TRACE(seed);
        ExpectEachSetMatchesAndItsPlantsAreCaught(sets, planted, " sample ", seed);
    }
    // Points at pixel corners, whose squares cover samples of four pixels each, at 2, 4 and 8 samples (seeds 5, 10
    // and 15); a point moved by 0.3 of a pixel covers other samples.
    const std::string cornered =
        Replaced(kVertex, "l(0.27, 0.25, 0, 0), l(-0.95, -0.9, 0, 0)", "l(0.25, 0.25, 0, 0), l(-1.0, -1.0, 0, 0)");
    const std::vector<const char*> points[] = {{cornered.c_str(), kPointGeometry, kPixel}};
    const std::vector<PlantedStage> pointPlants = {
        {kPointGeometry,
         Replaced(kPointGeometry, "mov o0.xyzw, v[0][0].xyzw", "add o0.xyzw, v[0][0].xyzw, l(0.075, 0, 0, 0)")},
        {kPixel, Replaced(kPixel, "l(1.0, 1.0, 1.0, 1.0)", "l(1.0, 1.0, 1.25, 1.0)")},
    };
    for (const uint32_t seed : {5u, 10u, 15u}) {
        SCOPED_TRACE(seed);
        ExpectEachSetMatchesAndItsPlantsAreCaught(points, pointPlants, " sample ", seed);
    }
}

}  // namespace
}  // namespace yub::test
