// Shader sets that end in a pixel shader: the triangles that the last stage before the rasteriser makes are drawn
// into a target, whose pixels are compared with what the reference's rasterisation of them and its invocations of
// the pixel shader give.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "sim/kmd/adapter_models.h"
#include "tests/shadercheck/results/planted_sets.h"
#include "tests/support/checker/random_shader.h"
#include "tests/support/driver/driver_check.h"
#include "tests/support/driver/set_raster.h"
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

// Seeds of random sets, one of points after a geometry shader, one of its line strips and one of tessellated
// triangles, in which every plant that changes a stage reaches a pixel, and between them an IF of each stage.
constexpr uint32_t kRandomSeeds[] = {4, 12, 72};

// Where two lines may each have been the last to write a sample, the sample is compared with what each wrote, and
// only one that alone can have written it ties the texels that its sample read to the sample's words: tied to the
// words of the other line, its own pixels were once called wrong (seeds 5, 15 and 284). A sample of other texels is
// still a mismatch.
TEST(PixelSetResults, ASampleThatEitherOfTwoLinesMayHaveWrittenTiesNeitherToItsTexels) {
    const std::string vertex = SetStage("overlapping_lines_seed284.vs.asm");
    const std::string geometry = SetStage("overlapping_lines_seed284.gs.asm");
    const std::string pixel = SetStage("overlapping_lines_seed284.ps.asm");
    const std::vector<const char*> sets[] = {{vertex.c_str(), geometry.c_str(), pixel.c_str()}};
    const std::vector<PlantedStage> planted = {{pixel.c_str(), Replaced(pixel, "l(0.1)", "l(0.2)")}};
    for (const uint32_t seed : {5u, 15u, 284u}) {
        SCOPED_TRACE(seed);
        ExpectEachSetMatchesAndItsPlantsAreCaught(sets, planted, {}, seed);
    }
}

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
        if (texts.size() == 3) {
            EXPECT_EQ(texts[1].find("dcl_outputtopology linestrip") != std::string::npos, seed / 8 % 2 == 1);
        }
        ExpectRandomSetMatchesAndEachPlantedStageIsCaught(texts, seed, "of pixel");
    }
}

// A loop that holds a discard, which never takes a pixel, and runs once more than the low bits of the provoking
// vertex's first integer: each turn adds the product of the position's coordinates, and the differences of the sum
// across the quad. The quads that a triangle covers in part have helper lanes, which must run the loop to its end for
// those differences to be right.
constexpr char kLoopPixel[] = R"(ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position
dcl_input_ps constant v4.xyzw; dcl_output o0.xyzw; dcl_temps 3
and r0.w, v4.x, l(3); utof r0.w, r0.w; add r0.w, r0.w, l(1.0); mov r0.xyz, l(0, 0, 0, 0)
loop; ge r1.x, r0.x, r0.w; breakc_nz r1.x; lt r1.y, v0.x, l(-1.0); discard_nz r1.y
mad r0.y, v0.x, v0.y, r0.y; deriv_rtx_fine r2.x, r0.y; deriv_rty_fine r2.y, r0.y
add r0.z, r0.z, r2.x; add r0.z, r0.z, r2.y; add r0.x, r0.x, l(1.0); endloop
mov o0.xyzw, r0.xyzw; ret)";

// Helper lanes run a loop that holds a discard to its end, as the pixels of their quads do, so that the derivatives in
// the loop after its break are those of Direct3D on every adapter model; a wrong derivative is a mismatch.
TEST(PixelSetResults, HelperLanesRunALoopThatHoldsADiscardToItsEnd) {
    const std::vector<const char*> sets[] = {{kVertex, kHull, kDomain, kLoopPixel}, {kVertex, kLoopPixel}};
    ExpectEachSetMatchesAndItsPlantsAreCaught(
        sets, {{kLoopPixel, Replaced(kLoopPixel, "add r0.z, r0.z, r2.y", "add r0.z, r0.z, r2.x")}}, "of pixel");
}

// A loop of three to six rounds that discards the pixels of odd columns in its second round, and takes the fine x
// difference of a sum that grows each round after its break: a discarded pixel runs on for its quad's derivatives, so
// those of its neighbour in the later rounds are differences of the sums that it goes on making.
constexpr char kDiscardInLoopPixel[] = R"(ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position
dcl_input_ps constant v4.xyzw; dcl_output o0.xyzw; dcl_temps 3
and r0.w, v4.x, l(3); utof r0.w, r0.w; add r0.w, r0.w, l(3.0); mov r0.xyz, l(0, 0, 0, 0)
loop; ge r1.x, r0.x, r0.w; breakc_nz r1.x; ftou r2.x, v0.x; and r2.x, r2.x, l(1); eq r1.z, r0.x, l(1.0)
and r1.y, r1.z, r2.x; discard_nz r1.y; mad r0.y, v0.x, v0.y, r0.y; deriv_rtx_fine r2.y, r0.y
add r0.z, r0.z, r2.y; add r0.x, r0.x, l(1.0); endloop
mov o0.xyzw, r0.xyzw; ret)";

// Pixels discarded inside a loop run on to its end for their quads' derivatives, on every adapter model; a wrong
// derivative is a mismatch.
TEST(PixelSetResults, PixelsDiscardedInALoopRunOnForTheDerivativesAfterItsBreak) {
    const std::vector<const char*> sets[] = {{kVertex, kDiscardInLoopPixel}};
    ExpectEachSetMatchesAndItsPlantsAreCaught(
        sets, {{kDiscardInLoopPixel, Replaced(kDiscardInLoopPixel, "mad r0.y, v0.x, v0.y", "mad r0.y, v0.y, v0.y")}},
        "of pixel");
}

// A loop that ends only where the reciprocal square root of 4 (from the provoking vertex's integers, which the compiler
// cannot fold) is at least the float just below 0.5, which lies within the root's tolerance: each pixel's exit is
// open, and the GPU's root decides it. The program takes no derivative, so the GPU never runs the helper lanes of the
// quads that a triangle covers in part, and nothing shows which way theirs would go.
constexpr char kOpenLoopPixel[] = R"(ps_5_0; dcl_input_ps_siv linear noperspective v0.xy, position
dcl_input_ps constant v4.xyzw; dcl_output o0.xyzw; dcl_temps 2
ushr r0.x, v4.x, l(31); iadd r0.x, r0.x, l(4); utof r0.x, r0.x; mov r0.y, l(0)
loop; rsq r1.x, r0.x; ge r1.y, r1.x, l(0.49999997); breakc_nz r1.y; iadd r0.y, r0.y, l(1); endloop
mul o0.xy, v0.xyxx, l(0.25, 0.5, 0, 0); utof o0.z, r0.y; mov o0.w, r1.x; ret)";

// A helper lane that the GPU never ran stops where its way is open, rather than taking a way that nothing shows to be
// its own (here staying in the loop for ever): the pixels are compared on every adapter model, and a wrong one is a
// mismatch.
TEST(PixelSetResults, HelperLanesThatNeverRanStopWhereTheirWayIsOpen) {
    const std::vector<const char*> sets[] = {{kVertex, kOpenLoopPixel}};
    ExpectEachSetMatchesAndItsPlantsAreCaught(
        sets, {{kOpenLoopPixel, Replaced(kOpenLoopPixel, "l(0.25, 0.5, 0, 0)", "l(0.25, 0.25, 0, 0)")}}, "of pixel");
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

// Pixels of the triangles that the depth planes cut, which the rasteriser may draw or not, may or may not store and
// step a counter, and either is a match: each pixel stores its place at its own place and at the index that the counter
// gave it (its triangle's from the provoking vertex's integers, nine times the triangle's number). A twin that stores
// another value, that steps twice, or that stores at a neighbour's index, is caught.
TEST(PixelSetResults, PixelsThatMayBeDrawnOrNotMayOrMayNotWriteTheirViews) {
    const std::string vertex = SetStage("depth_cut.vs.asm");
    const char* pixel = R"(ps_5_0; dcl_uav_structured u1, 4; dcl_uav_raw u0
        dcl_input_ps_siv linear noperspective v0.xy, position; dcl_input_ps constant v2.x; dcl_output o0.xyzw
        dcl_temps 2; imm_atomic_alloc r0.x, u1; ftou r1.xy, v0.xyxx; imad r1.x, r1.y, l(8), r1.x
        udiv r1.z, null, v2.x, l(9); imad r1.x, r1.z, l(64), r1.x; ishl r1.x, r1.x, l(2); iadd r1.y, r1.x, l(1); store_raw u0.x, r1.x, r1.y
        store_structured u1.x, r0.x, l(0), r1.x; utof o0.xyzw, r1.xxxx; ret)";
    const std::vector<const char*> sets[] = {{vertex.c_str(), pixel}};
    ExpectEachSetMatchesAndItsPlantsAreCaught(
        sets,
        {{pixel, Replaced(pixel, "iadd r1.y, r1.x, l(1)", "iadd r1.y, r1.x, l(2)")},
         {pixel, Replaced(pixel, "imm_atomic_alloc r0.x, u1", "imm_atomic_alloc r0.x, u1; imm_atomic_alloc r0.y, u1")},
         {pixel, Replaced(pixel, "store_structured u1.x, r0.x", "xor r0.y, r0.x, l(1); store_structured u1.x, r0.y")},
         {pixel, Replaced(pixel, "l(0), r1.x; utof", "l(0), r1.y; utof")}});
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

// A vertex shader's output declared in components past x reaches the pixel shader through the geometry shader that
// the checker makes for a vertex and a pixel shader alone, each component its own: that shader once moved w into z,
// so that a wrong z passed. A planted z, or w, is a mismatch in the pixels.
TEST(PixelSetResults, ComponentsPastXReachThePixelShaderEachItsOwn) {
    const std::string vertex = std::string(kVertex).replace(
        std::string(kVertex).find("dcl_temps 2"), 11,
        "dcl_output o5.zw; dcl_temps 2; mad o5.zw, v2.xxxx, l(0, 0, 0.25, 0.5), l(0, 0, 1.0, -2.0)");
    const char* pixel = R"(ps_5_0; dcl_input_ps linear v5.zw; dcl_output o0.xyzw; mov o0.xyzw, v5.zwzw; ret)";
    const std::vector<const char*> sets[] = {{vertex.c_str(), pixel}};
    ExpectEachSetMatchesAndItsPlantsAreCaught(
        sets,
        {{vertex.c_str(), Replaced(vertex, "l(0, 0, 1.0, -2.0)", "l(0, 0, 1.5, -2.0)")},
         {vertex.c_str(), Replaced(vertex, "l(0, 0, 1.0, -2.0)", "l(0, 0, 1.0, -2.5)")}},
        "of pixel");
}

// Triangles that clip distances cut and cull distances cull: the pixels where every clip distance, interpolated as in
// clip space, is not negative are drawn, those beyond are not, and those within a subpixel or two of where a cut may
// lie after its new vertices snap may be drawn or not; a triangle whose vertices all have one cull distance negative
// is not drawn, and one with some of them so is drawn whole. A planted geometry shader whose distances are plain
// outputs (the rasteriser neither clipping nor culling), whose clip distances cull or whose cull distances clip, or a
// vertex shader that moves a cut or culls another triangle, is a mismatch in the pixels.
TEST(PixelSetResults, ClipDistancesCutTrianglesAndCullDistancesCullThem) {
    const std::string vertex = SetStage("distances.vs.asm");
    const std::string geometry = SetStage("distances.gs.asm");
    const std::string colour = SetStage("cut_colour.ps.asm");
    const std::vector<const char*> sets[] = {{vertex.c_str(), geometry.c_str(), colour.c_str()}};
    ExpectEachSetMatchesAndItsPlantsAreCaught(
        sets,
        {{geometry.c_str(),
          Replaced(geometry, "dcl_output_siv o3.xy, clip_distance\ndcl_output_siv o3.zw, cull_distance",
                   "dcl_output o3.xyzw")},
         {geometry.c_str(), Replaced(geometry, "o3.xy, clip_distance", "o3.xy, cull_distance")},
         {geometry.c_str(), Replaced(geometry, "o3.zw, cull_distance", "o3.zw, clip_distance")},
         {vertex.c_str(), Replaced(vertex, "l(-0.125), r2.y", "l(-0.0625), r2.y")},
         {vertex.c_str(), Replaced(vertex, "l(0.85)", "l(0.55)")},
         {vertex.c_str(), Replaced(vertex, "l(-0.5), l(0.5)", "l(0.5), l(0.5)")},
         {vertex.c_str(), Replaced(vertex, "uge r2.y, r0.z, l(3)", "ult r2.y, r0.z, l(3)")}},
        "of pixel");
}

// A domain shader's distances clip and cull the tessellated triangles (through the geometry shader that the checker
// makes to stream them out). A planted twin whose cut moves, or that culls another patch, is a mismatch in the
// pixels.
TEST(PixelSetResults, ADomainShadersDistancesClipAndCullItsTriangles) {
    const std::string vertex = SetStage("triangle_patches.vs.asm");
    const std::string hull = SetStage("triangle_patches.hs.asm");
    const std::string domain = SetStage("clipped_patches.ds.asm");
    const std::string pixel = SetStage("patch_id.ps.asm");
    const std::vector<const char*> sets[] = {{vertex.c_str(), hull.c_str(), domain.c_str(), pixel.c_str()}};
    ExpectEachSetMatchesAndItsPlantsAreCaught(
        sets,
        {{domain.c_str(), Replaced(domain, "l(-0.3)", "l(-0.4)")},
         {domain.c_str(), Replaced(domain, "ieq r0.y, vPrim, l(2)", "ieq r0.y, vPrim, l(1)")}},
        "of pixel");
}

// A geometry shader's viewport array index chooses the viewport, and with it the scissor: the draw binds two, the
// second keeping the left half of the target, and the triangles of odd primitive IDs go through it. The pixel shader
// that reads the index gets the geometry shader's (the copy program once handed it to the rasteriser alone, and the
// pixel shader read 0). A planted twin that sends every triangle through the first viewport, or each through the
// other one, or a pixel shader that reads 0 for the index, is a mismatch in the pixels.
TEST(PixelSetResults, AViewportArrayIndexChoosesTheViewportAndItsScissor) {
    const std::string vertex = SetStage("depth_grid.vs.asm");
    const std::string geometry = SetStage("viewport_index.gs.asm");
    const std::string colour = SetStage("cut_colour.ps.asm");
    const std::string pixel = SetStage("system_values.ps.asm");
    const std::vector<const char*> sets[] = {{vertex.c_str(), geometry.c_str(), colour.c_str()},
                                             {vertex.c_str(), geometry.c_str(), pixel.c_str()}};
    ExpectEachSetMatchesAndItsPlantsAreCaught(
        sets,
        {{geometry.c_str(), Replaced(geometry, "and r0.x, vPrim, l(1)", "mov r0.x, l(0)")},
         {geometry.c_str(), Replaced(geometry, "and r0.x, vPrim, l(1)", "and r0.x, vPrim, l(1); xor r0.x, r0.x, l(1)")},
         {pixel.c_str(), Replaced(pixel, "iadd r0.x, r0.x, v6.x", "iadd r0.x, r0.x, l(0)")}},
        "of pixel");
}

// A geometry shader's render-target array index chooses the slice of the draw's array targets: the viewport-index
// set's geometry shader with the two indexes' registers swapped sends the triangles of odd primitive IDs into the
// second. A planted twin that sends every triangle into the first slice, or each into the other one, is a mismatch in
// the pixels.
TEST(PixelSetResults, ARenderTargetArrayIndexChoosesTheSlice) {
    const std::string vertex = SetStage("depth_grid.vs.asm");
    const std::string geometry = Replaced(SetStage("viewport_index.gs.asm"),
                                          "o5.x, rendertarget_array_index\ndcl_output_siv o6.x, viewport_array_index",
                                          "o5.x, viewport_array_index\ndcl_output_siv o6.x, rendertarget_array_index");
    const std::string colour = SetStage("cut_colour.ps.asm");
    const std::vector<const char*> sets[] = {{vertex.c_str(), geometry.c_str(), colour.c_str()}};
    ExpectEachSetMatchesAndItsPlantsAreCaught(
        sets,
        {{geometry.c_str(), Replaced(geometry, "and r0.x, vPrim, l(1)", "mov r0.x, l(0)")},
         {geometry.c_str(),
          Replaced(geometry, "and r0.x, vPrim, l(1)", "and r0.x, vPrim, l(1); xor r0.x, r0.x, l(1)")}},
        "of pixel");
}

// A render-target array index past the targets' two slices draws into slice 0, as Direct3D has it (not into the last
// slice, nor the index wrapped): the triangles of odd primitive IDs go to slice 3 and land beside the others. A
// planted twin that sends them into slice 1, or the others into slice 1 and these to slice 4, is a mismatch in the
// pixels.
TEST(PixelSetResults, ARenderTargetArrayIndexPastTheSlicesDrawsIntoTheFirst) {
    const std::string vertex = SetStage("depth_grid.vs.asm");
    const std::string geometry =
        Replaced(Replaced(SetStage("viewport_index.gs.asm"),
                          "o5.x, rendertarget_array_index\ndcl_output_siv o6.x, viewport_array_index",
                          "o5.x, viewport_array_index\ndcl_output_siv o6.x, rendertarget_array_index"),
                 "and r0.x, vPrim, l(1)", "and r0.x, vPrim, l(1); imul null, r0.x, r0.x, l(3)");
    const std::string colour = SetStage("cut_colour.ps.asm");
    const std::vector<const char*> sets[] = {{vertex.c_str(), geometry.c_str(), colour.c_str()}};
    ExpectEachSetMatchesAndItsPlantsAreCaught(
        sets,
        {{geometry.c_str(), Replaced(geometry, "imul null, r0.x, r0.x, l(3)", "mov r0.x, r0.x")},
         {geometry.c_str(),
          Replaced(geometry, "imul null, r0.x, r0.x, l(3)", "imul null, r0.x, r0.x, l(3); iadd r0.x, r0.x, l(1)")}},
        "of pixel");
}

// Where the freedom of a vertex's position leaves open where it snaps, that of a cull distance whether a triangle is
// culled, that of a clip distance whether a point is clipped, or that of a viewport array index which viewport a
// triangle goes through, the rasteriser takes the words that the draw streamed out, each held within that freedom. A
// planted twin whose vertices move, whose distance or index lies outside its freedom, or whose pixel shader writes
// another colour, is a mismatch.
TEST(PixelSetResults, AVertexOpenWhereItIsDrawnIsDrawnOnTheStreamedWords) {
    const std::string grid = SetStage("depth_grid.vs.asm");
    // The grid's vertices moved across by half the sine of their row.
    const std::string moved =
        Replaced(grid, "mad o0.xy, r1.xyxy, l(0.27, 0.25, 0, 0), l(-0.95, -0.9, 0, 0)",
                 "mad r0.zw, r1.xxxy, l(0, 0, 0.27, 0.25), l(0, 0, -0.95, -0.9); sincos r1.z, null, r1.y; "
                 "mad o0.x, r1.z, l(0.5), r0.z; mov o0.y, r0.w");
    // With a cull distance of a sine less itself: 0 on the GPU, but within Direct3D's freedom of the sine it may be
    // negative at every vertex.
    const std::string culled =
        Replaced(Replaced(grid, "dcl_output o2.xyzw", "dcl_output o2.xyzw; dcl_output_siv o3.x, cull_distance"),
                 "mov o0.w, l(1.0)", "mov o0.w, l(1.0); sincos r1.z, null, r1.y; add o3.x, r1.z, -r1.z");
    const std::string points = SetStage("open_point_clip.gs.asm");
    // Odd primitives through viewport 1 or 0, as the integer of 1 plus the sine of 0 truncates.
    const std::string viewports =
        Replaced(SetStage("viewport_index.gs.asm"), "and r0.x, vPrim, l(1)",
                 "and r0.x, vPrim, l(1); sincos r1.x, null, l(0.0); add r1.x, r1.x, l(1.0); ftou r1.x, r1.x; "
                 "imul null, r0.x, r0.x, r1.x");
    const std::string colour = SetStage("cut_colour.ps.asm");
    const std::vector<const char*> sets[] = {{moved.c_str(), colour.c_str()},
                                             {culled.c_str(), colour.c_str()},
                                             {grid.c_str(), points.c_str(), colour.c_str()},
                                             {grid.c_str(), viewports.c_str(), colour.c_str()}};
    ExpectEachSetMatchesAndItsPlantsAreCaught(
        sets, {{moved.c_str(), Replaced(moved, "mad o0.x, r1.z, l(0.5), r0.z", "mad o0.x, r1.z, l(0.5625), r0.z")},
               {culled.c_str(), Replaced(culled, "add o3.x, r1.z, -r1.z", "add o3.x, r1.z, l(-1.0)")},
               {points.c_str(), Replaced(points, "mov o3.x, r0.x", "mov o3.x, l(-1.0)")},
               {viewports.c_str(), Replaced(viewports, "imul null, r0.x, r0.x, r1.x", "mov r0.x, l(1)")},
               {colour.c_str(), Replaced(colour, "l(2.0, 3.0, 4.0, 5.0)", "l(2.0, 3.0, 4.0, 5.5)")}});
}

// The reference's aliased lines in the target of 8 by 8 pixels: a pixel is drawn where the line leaves its diamond on
// its way from the first end to the second, so that a line starting inside a diamond past its centre draws that
// pixel and one ending so does not (a rule by columns of the major axis would do the opposite in each); a pixel whose
// diamond's edge the line passes along or ends on is open. The pixel is weighed at its centre's projection onto the
// line: 8 of 73 along the line from (0.5, 0.5) to (8.5, 3.5) at pixel (1, 0), where the column's centre is 1/8 along.
TEST(SetLineRaster, DrawsThePixelsWhoseDiamondsTheLineLeavesAndLeavesTiesOpen) {
    using Pixels = std::set<std::pair<uint32_t, uint32_t>>;
    const dxbc::Program pixel = dxbc::Decode(
        dxbc::Assemble("ps_5_0; dcl_input_ps_siv linear noperspective v0.xyzw, position; dcl_input_ps linear v1.x; "
                       "dcl_output o0.xyzw; mov o0, v1.xxxx; ret"));
    // An end at window (x, y) with w 1, and the float of input 1.
    const auto end = [](float x, float y, float value) {
        return reference::Registers{{0,
                                     {reference::Value::Float(x / 4 - 1), reference::Value::Float(1 - y / 4),
                                      reference::Value::Float(0.5f), reference::Value::Float(1)}},
                                    {1, {reference::Value::Float(value), {}, {}, {}}}};
    };
    struct Case {
        const char* name;
        std::array<float, 4> ends;
        Pixels drawn;
        Pixels open;
    };
    const auto row = [](uint32_t y, uint32_t from, uint32_t to) {
        Pixels pixels;
        for (uint32_t x = from; x < to; ++x) {
            pixels.insert({x, y});
        }
        return pixels;
    };
    Pixels twoRows = row(2, 1, 5);
    twoRows.merge(row(3, 1, 5));
    const Case cases[] = {
        {"to the right", {1.5f, 2.5f, 5.5f, 2.5f}, row(2, 1, 5), {}},
        {"to the left", {5.5f, 2.5f, 1.5f, 2.5f}, row(2, 2, 6), {}},
        {"into a diamond past its centre", {1.5f, 2.5f, 5.75f, 2.5f}, row(2, 1, 5), {}},
        {"from inside a diamond past its centre", {2.75f, 2.5f, 6.5f, 2.5f}, row(2, 2, 6), {}},
        {"ending on a diamond's edge", {1.5f, 2.5f, 4.0f, 2.5f}, row(2, 1, 3), row(2, 3, 5)},
        {"between two rows", {1.5f, 3.0f, 4.5f, 3.0f}, {}, twoRows},
    };
    const SetRasterStage stage{.positionRegister = 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const reference::Registers from = end(c.ends[0], c.ends[1], 0);
        const reference::Registers to = end(c.ends[2], c.ends[3], 1);
        const SetTriangle line{&from, &to, nullptr};
        const RasterisedSet set = RasteriseSet(std::span(&line, 1), stage, pixel);
        Pixels drawn;
        Pixels open;
        for (size_t i = 0; i < set.pixels.size(); ++i) {
            if (set.pixels[i] >= 0) {
                const std::pair<uint32_t, uint32_t> place{set.pixels[i] % 8, set.pixels[i] / 8};
                (set.open[i] ? open : drawn).insert(place);
            }
        }
        EXPECT_EQ(drawn, c.drawn);
        EXPECT_EQ(open, c.open);
    }
    const reference::Registers from = end(0.5f, 0.5f, 0);
    const reference::Registers to = end(8.5f, 3.5f, 73);
    const SetTriangle line{&from, &to, nullptr};
    const RasterisedSet set = RasteriseSet(std::span(&line, 1), stage, pixel);
    const auto at = std::ranges::find(set.pixels, 1);
    ASSERT_NE(at, set.pixels.end());
    const reference::Value& value = set.invocations[static_cast<size_t>(at - set.pixels.begin())].inputs.at(1)[0];
    EXPECT_TRUE(value.Allows(std::bit_cast<uint32_t>(8.0f))) << value.ToString();
    EXPECT_FALSE(value.Allows(std::bit_cast<uint32_t>(73.0f / 8))) << value.ToString();
}

// At four samples the reference's line is a rectangle 1.4 pixels wide: of a line along x through y = 4.0625, from
// x = 1 to 6, the samples up to 0.6875 away are covered, and one on that edge, which the pipeline's 1.375 may cover or
// not, is open; those farther than 0.7, and those past the ends, are not drawn.
TEST(SetLineRaster, AtMoreSamplesCoversThoseInItsRectangleAndLeavesTheBandOfItsWidthOpen) {
    const dxbc::Program pixel = dxbc::Decode(dxbc::Assemble(
        "ps_5_0; dcl_input_ps_siv linear noperspective v0.xyzw, position; dcl_output o0.xyzw; mov o0, v0; ret"));
    const auto end = [](float x, float y) {
        return reference::Registers{{0,
                                     {reference::Value::Float(x / 4 - 1), reference::Value::Float(1 - y / 4),
                                      reference::Value::Float(0.5f), reference::Value::Float(1)}}};
    };
    const reference::Registers from = end(1.0f, 4.0625f);
    const reference::Registers to = end(6.0f, 4.0625f);
    const SetTriangle line{&from, &to, nullptr};
    const RasterisedSet set = RasteriseSet(std::span(&line, 1), SetRasterStage{.positionRegister = 0}, pixel, 4);
    // By pixel: its covered samples, and of those the open ones. The samples of row 3 lie 0.9375, 0.6875, 0.4375 and
    // 0.1875 above the line, those of row 4 0.0625, 0.3125, 0.5625 and 0.8125 below it.
    std::map<std::pair<uint32_t, uint32_t>, std::pair<uint32_t, uint32_t>> drawn;
    for (size_t i = 0; i < set.pixels.size(); ++i) {
        if (set.pixels[i] >= 0) {
            drawn[{set.pixels[i] % 8, set.pixels[i] / 8}] = {set.samples[i], set.open[i]};
        }
    }
    std::map<std::pair<uint32_t, uint32_t>, std::pair<uint32_t, uint32_t>> expected;
    for (uint32_t x = 1; x < 6; ++x) {
        expected[{x, 3}] = {0b1110, 0b0010};
        expected[{x, 4}] = {0b0111, 0};
    }
    EXPECT_EQ(drawn, expected);
}

// A geometry shader's line strips, each triangle's outline with a w of its own at each corner, read by a pixel shader
// through inputs with perspective and without, its position, the first end's integers and a derivative that the
// quad's helpers give; a domain shader's isolines, read with the patch's ID; and lines that the depth planes cut,
// drawn where their depths lie within 0 to 1 and weighed over the whole line (the simulated GPU once weighed the
// inputs without perspective over the cut part, whose new end took them along the line in clip space). Lines once
// stayed "compiled". An end that the simulated GPU draws elsewhere, which writes pixels the reference's line does not
// draw, a line moved, a cut moved, a wrong input and a wrong primitive ID are a mismatch in the pixels.
TEST(PixelSetResults, LinesAreDrawnAsDirect3DDrawsAliasedLines) {
    const std::string vertex = SetStage("depth_grid.vs.asm");
    const std::string geometry = SetStage("line_loops.gs.asm");
    const std::string pixel = SetStage("line_inputs.ps.asm");
    const std::string patchVertex = SetStage("triangle_patches.vs.asm");
    const std::string hull = SetStage("isolines.hs.asm");
    const std::string domain = SetStage("isolines.ds.asm");
    const std::string primitivePixel = SetStage("patch_id.ps.asm");
    const std::string cuts = SetStage("line_cuts.gs.asm");
    const std::vector<const char*> sets[] = {
        {vertex.c_str(), geometry.c_str(), pixel.c_str()},
        {patchVertex.c_str(), hull.c_str(), domain.c_str(), primitivePixel.c_str()},
        {vertex.c_str(), cuts.c_str(), pixel.c_str()},
    };
    ExpectEachSetMatchesAndItsPlantsAreCaught(
        sets,
        {{geometry.c_str(),
          Replaced(geometry, "mov o0.xyzw, v[2][0].xyzw", "add o0.xyzw, v[2][0].xyzw, l(0.25, 0, 0, 0)")}},
        "is written, though no primitive that covers it writes it");
    ExpectEachSetMatchesAndItsPlantsAreCaught(
        sets,
        {{geometry.c_str(),
          Replaced(geometry, "v[1][1].wzyx, l(2.0, 2.0, 2.0, 2.0)", "v[1][1].wzyx, l(2.0, 2.0, 2.5, 2.0)")},
         {pixel.c_str(), Replaced(pixel, "l(1.0, 1.0, 0, 0)", "l(1.0, 1.0, 0, 0.5)")},
         {domain.c_str(), Replaced(domain, "l(0.5, -0.375, 0, 0)", "l(0.5, -0.5, 0, 0)")},
         {domain.c_str(), Replaced(domain, "l(1.0, 2.0, 3.0, 4.0)", "l(1.0, 2.0, 3.5, 4.0)")},
         {primitivePixel.c_str(), Replaced(primitivePixel, "l(3)", "l(5)")},
         {cuts.c_str(), Replaced(cuts, "mov o0.z, l(-0.75)", "mov o0.z, l(-0.5)")},
         {cuts.c_str(), Replaced(cuts, "mov o0.z, l(1.625)", "mov o0.z, l(1.25)")}},
        "of pixel");
}

// Multisampled targets, of 2, 4 and 8 samples as the seeds 1, 5 and 10 choose them: each sample is covered at its own
// position, a pixel shaded once with the covered samples as its coverage, or once for each covered sample where the
// shader reads its sample index or an input at its sample, and a coverage mask that the shader writes keeps only its
// samples. A wrong coverage bit, a mask that keeps a sample it should not, a triangle moved by a twenty-fifth of a
// pixel (which covers other samples), a wrong sample index and an input at the centre in
// place of the sample are each a mismatch in a sample of the target. A position read at its sample is that sample's
// window coordinates, depth and w, over triangles at one w and over triangles whose w differs at each corner and that
// the depth planes cut (the driver's pipelines once gave the centre's); the position taken at the centre, and its w
// taken for its depth, are each a mismatch in a sample. A point covers each sample in its square.
TEST(PixelSetResults, MultisampledTargetsAreComparedSampleBySample) {
    const std::string vertex = SetStage("depth_grid.vs.asm");
    const std::string cut = SetStage("depth_cut.vs.asm");
    const std::string coverage = SetStage("coverage.ps.asm");
    const std::string eachSample = SetStage("each_sample.ps.asm");
    const std::string atSample = SetStage("sample_position.ps.asm");
    const std::vector<const char*> sets[] = {{vertex.c_str(), coverage.c_str()},
                                             {vertex.c_str(), eachSample.c_str()},
                                             {vertex.c_str(), atSample.c_str()},
                                             {cut.c_str(), atSample.c_str()}};
    const std::vector<PlantedStage> planted = {
        {atSample.c_str(), Replaced(atSample, "linear noperspective sample v0", "linear noperspective v0")},
        {atSample.c_str(), Replaced(atSample, "mov o0.xyzw, v0.xyzw", "mov o0.xyzw, v0.xywz")},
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
    // and 15); a point moved by 0.3 of a pixel covers other samples. A position read at the centroid of a pixel that
    // a triangle or a point covers in part lies where its covered samples do; read at the centre, it is a mismatch.
    const std::string cornered =
        Replaced(kVertex, "l(0.27, 0.25, 0, 0), l(-0.95, -0.9, 0, 0)", "l(0.25, 0.25, 0, 0), l(-1.0, -1.0, 0, 0)");
    const std::string atCentroid = SetStage("centroid_position.ps.asm");
    const std::vector<const char*> points[] = {{cornered.c_str(), kPointGeometry, kPixel},
                                               {vertex.c_str(), atCentroid.c_str()},
                                               {cornered.c_str(), kPointGeometry, atCentroid.c_str()}};
    const std::vector<PlantedStage> pointPlants = {
        {atCentroid.c_str(), Replaced(atCentroid, "linear noperspective centroid v0", "linear noperspective v0")},
        {kPointGeometry,
         Replaced(kPointGeometry, "mov o0.xyzw, v[0][0].xyzw", "add o0.xyzw, v[0][0].xyzw, l(0.075, 0, 0, 0)")},
        {kPixel, Replaced(kPixel, "l(1.0, 1.0, 1.0, 1.0)", "l(1.0, 1.0, 1.25, 1.0)")},
    };
    for (const uint32_t seed : {5u, 10u, 15u}) {
        SCOPED_TRACE(seed);
        ExpectEachSetMatchesAndItsPlantsAreCaught(points, pointPlants, " sample ", seed);
    }
}

// An attribute evaluated at an offset on the grid of sixteenths of a pixel and at the centroid of the covered samples,
// at 1, 2, 4 and 8 samples (seeds 1, 5, 10 and 15), of triangles on a grid and of ones that the depth planes cut at
// a w that differs at each corner; and at a sample, which a pipeline of one sample places at the centre. Each is
// compared at its place: another offset, the centre for the centroid and an offset for the sample are each a
// mismatch. The simulated GPU once gave the wrong words for the evaluation at an offset or a sample.
TEST(PixelSetResults, AttributesEvaluatedInThePixelAreComparedAtTheirPlaces) {
    const std::string vertex = SetStage("depth_grid.vs.asm");
    const std::string cut = SetStage("depth_cut.vs.asm");
    const std::string evaluated = SetStage("evaluated.ps.asm");
    const std::string atSample = SetStage("evaluated_sample.ps.asm");
    const std::vector<const char*> sets[] = {
        {vertex.c_str(), evaluated.c_str()}, {cut.c_str(), evaluated.c_str()}, {cut.c_str(), atSample.c_str()}};
    const std::vector<PlantedStage> planted = {
        {evaluated.c_str(), Replaced(evaluated, "l(7, -8, 0, 0)", "l(7, -7, 0, 0)")},
        {evaluated.c_str(), Replaced(evaluated, "ushr r1.xy, v2.xyxx, l(1, 2, 0, 0)",
                                     "ushr r1.xy, v2.xyxx, l(1, 2, 0, 0); iadd r1.x, r1.x, l(1)")},
        {evaluated.c_str(), Replaced(evaluated, "eval_centroid o1.xyzw, v1.xyzw", "mov o1.xyzw, v1.xyzw")},
        {atSample.c_str(), Replaced(atSample, "eval_sample_index o0.xyzw, v1.xyzw, r0.x",
                                    "eval_snapped o0.xyzw, v1.xyzw, l(4, 0, 0, 0)")},
        {atSample.c_str(), Replaced(atSample, "and r0.x, v2.z, l(7)", "and r0.x, v2.z, l(7); xor r0.x, r0.x, l(1)")},
    };
    for (const uint32_t seed : {1u, 5u, 10u, 15u}) {
        SCOPED_TRACE(seed);
        // At one sample the centroid and every sample are the centre.
        std::vector<PlantedStage> caught = planted;
        if (seed == 1) {
            std::erase_if(caught, [](const PlantedStage& plant) {
                return plant.wrong.find("mov o1") != std::string::npos ||
                       plant.wrong.find("xor r0.x") != std::string::npos;
            });
        }
        ExpectEachSetMatchesAndItsPlantsAreCaught(sets, caught, {}, seed);
    }
}

// The rasteriser's samples are the targets': a shader that reads their positions alone, and one that reads their
// count, drawn at 4, 8 and 2 samples (seeds 5, 10 and 15), give the standard pattern's and the count of the targets,
// where they were once drawn at one sample only. A neighbouring sample's position, another sample's (but at 2
// samples, where both lie past the last and give the centre) and a count one more are each a mismatch.
TEST(PixelSetResults, TheRasterisersSamplesAreThoseOfTheTargets) {
    const std::string vertex = SetStage("depth_grid.vs.asm");
    const std::string positions = SetStage("rasteriser_positions.ps.asm");
    const std::string count = SetStage("rasteriser_count.ps.asm");
    const std::vector<const char*> sets[] = {{vertex.c_str(), positions.c_str()}, {vertex.c_str(), count.c_str()}};
    const std::vector<PlantedStage> planted = {
        {positions.c_str(), Replaced(positions, "and r0.x, v2.z, l(7)", "and r0.x, v2.z, l(7); xor r0.x, r0.x, l(1)")},
        {count.c_str(), Replaced(count, "utof o0.x, r0.x", "iadd r0.x, r0.x, l(1); utof o0.x, r0.x")},
        {count.c_str(), Replaced(count, "and r0.x, v2.w, l(7)", "and r0.x, v2.w, l(7); xor r0.x, r0.x, l(1)")},
    };
    for (const uint32_t seed : {5u, 10u, 15u}) {
        SCOPED_TRACE(seed);
        std::vector<PlantedStage> caught = planted;
        if (seed != 15) {
            caught.push_back(
                {positions.c_str(), Replaced(positions, "rasterizer.zwxy, l(3)", "rasterizer.zwxy, l(2)")});
        }
        ExpectEachSetMatchesAndItsPlantsAreCaught(sets, caught, " sample ", seed);
    }
}

// Lines evaluate their attributes at their places too: an aliased line of one sample a pixel (seed 1) weighs a point
// of the pixel at its projection onto the line, as it does the centre, and a line of a multisampled pipeline (seeds 5
// and 10, 2 and 4 samples) as the rectangle that it draws, over lines at a w of their own at each end and lines that
// the depth planes cut. Another offset, the centre for an offset, and an offset for a sample are each a mismatch.
// Aliased lines once left every evaluation open, so that any value passed.
TEST(PixelSetResults, AttributesEvaluatedOnLinesAreComparedAtTheirPlaces) {
    const std::string vertex = SetStage("depth_grid.vs.asm");
    const std::string loops = SetStage("line_loops.gs.asm");
    const std::string cuts = SetStage("line_cuts.gs.asm");
    const std::string evaluated = SetStage("line_evaluated.ps.asm");
    const std::vector<const char*> sets[] = {{vertex.c_str(), loops.c_str(), evaluated.c_str()},
                                             {vertex.c_str(), cuts.c_str(), evaluated.c_str()}};
    const std::vector<PlantedStage> planted = {
        {evaluated.c_str(), Replaced(evaluated, "l(7, -8, 0, 0)", "l(7, -7, 0, 0)")},
        {evaluated.c_str(), Replaced(evaluated, "eval_snapped o0.xyzw, v1.xyzw, r1.xyxx", "mov o0.xyzw, v1.xyzw")},
        {evaluated.c_str(), Replaced(evaluated, "eval_sample_index o3.xyzw, v2.xyzw, r0.x",
                                     "eval_snapped o3.xyzw, v2.xyzw, l(4, 4, 0, 0)")},
    };
    for (const uint32_t seed : {1u, 5u, 10u}) {
        SCOPED_TRACE(seed);
        ExpectEachSetMatchesAndItsPlantsAreCaught(sets, planted, {}, seed);
    }
}

// Lines in targets of 2, 4 and 8 samples (seeds 5, 10 and 15, in some order for each pixel shader): a multisampled
// pipeline draws each as a rectangle about 1.4 pixels wide, which covers the samples within it, each weighed at its
// projection onto the line, and of a line that the depth planes cut the samples whose depths lie within 0 to 1. The
// simulated GPU once covered every sample of each pixel that such a line crossed. A line's end moved by a twelfth of a
// pixel, and a wrong coverage bit, are each a mismatch in a sample.
TEST(PixelSetResults, MultisampledLinesCoverTheSamplesInTheirRectangles) {
    const std::string vertex = SetStage("depth_grid.vs.asm");
    const std::string geometry = SetStage("line_loops.gs.asm");
    const std::string cuts = SetStage("line_cuts.gs.asm");
    const std::string inputs = SetStage("line_inputs.ps.asm");
    const std::string coverage = SetStage("coverage.ps.asm");
    const std::vector<const char*> sets[] = {{vertex.c_str(), geometry.c_str(), inputs.c_str()},
                                             {vertex.c_str(), geometry.c_str(), coverage.c_str()},
                                             {vertex.c_str(), cuts.c_str(), coverage.c_str()}};
    const std::vector<PlantedStage> planted = {
        {geometry.c_str(),
         Replaced(geometry, "mov o0.xyzw, v[2][0].xyzw", "add o0.xyzw, v[2][0].xyzw, l(0.02, 0, 0, 0)")},
        {coverage.c_str(), Replaced(coverage, "mov o0.x, vCoverage.x", "xor o0.x, vCoverage.x, l(1)")},
    };
    for (const uint32_t seed : {5u, 10u, 15u}) {
        SCOPED_TRACE(seed);
        ExpectEachSetMatchesAndItsPlantsAreCaught(sets, planted, " sample ", seed);
    }
}

// Depth-stencil targets of 2, 4 and 8 samples a pixel (seeds 5, 10 and 15, and 4, 8 and 2 for the shader that runs
// once for each sample), compared sample by sample: a depth and a stencil reference that a shader writes at each
// sample, and the rasterised depth that each sample keeps of its own where the shader writes only a stencil reference.
// Another sample's depth moved, and a stencil bit flipped, are each a mismatch in a sample.
TEST(PixelSetResults, DepthAndStencilAreComparedSampleBySample) {
    const std::string vertex = SetStage("depth_grid.vs.asm");
    const std::string eachSample = SetStage("depth_each_sample.ps.asm");
    const std::string stencil = SetStage("stencil_reference.ps.asm");
    const std::vector<const char*> sets[] = {{vertex.c_str(), eachSample.c_str()}, {vertex.c_str(), stencil.c_str()}};
    const std::vector<PlantedStage> planted = {
        {eachSample.c_str(), Replaced(eachSample, "ieq r1.x, v5.x, l(7)", "ieq r1.x, v5.x, l(1)")},
        {eachSample.c_str(),
         Replaced(eachSample, "and oStencilRef, r0.y", "xor r0.y, r0.y, l(8)\nand oStencilRef, r0.y")},
        {stencil.c_str(), Replaced(stencil, "and oStencilRef, r0.x", "xor r0.x, r0.x, l(1)\nand oStencilRef, r0.x")},
    };
    for (const uint32_t seed : {5u, 10u, 15u}) {
        SCOPED_TRACE(seed);
        ExpectEachSetMatchesAndItsPlantsAreCaught(sets, planted, " sample ", seed);
    }
}

// Sets that write depth or a stencil reference, drawn under the depth test and against the cleared depth that the seed
// chooses, at 1, 2, 4 and 8 samples a pixel: a sample whose depth fails the test against what it holds, the cleared
// depth or that of a triangle before, keeps its colour, depth and stencil. A draw that writes the samples that fail
// (its test always passing) and one whose comparison is taken the other way are each a mismatch.
TEST(PixelSetResults, SamplesThatFailTheDepthTestKeepWhatTheyHeld) {
    constexpr uint32_t kLess = 2;
    constexpr uint32_t kEqual = 3;
    constexpr uint32_t kLessEqual = 4;
    constexpr uint32_t kGreater = 5;
    constexpr uint32_t kGreaterEqual = 7;
    constexpr uint32_t kAlways = 8;
    // A seed, and the comparisons planted in place of the one that it chooses: always, and that one taken the other
    // way. Not equal to a depth that no sample has fails nowhere, and is planted only as equal.
    const std::pair<uint32_t, std::vector<uint32_t>> seeds[] = {
        {25, {kAlways, kGreater}},        // Less than 0.3125 at 2 samples a pixel.
        {50, {kAlways, kGreaterEqual}},   // Less or equal to 0.3125 at 4.
        {75, {kAlways, kLess}},           // Greater than 0.3125 at 8.
        {80, {kAlways, kLessEqual}},      // Greater or equal to 0.3125 at 1.
        {105, {kEqual}},                  // Not equal to 0.3125 at 2.
        {170, {kAlways, kGreaterEqual}},  // Less or equal to 0.5 at 4.
        {305, {kAlways, kLess}},          // Greater than 0.75 at 2.
    };
    const std::string vertex = SetStage("depth_grid.vs.asm");
    for (const char* pixel :
         {"depth_stencil.ps.asm", "depth_greater.ps.asm", "depth_less.ps.asm", "depth_each_sample.ps.asm",
          "stencil_reference.ps.asm", "depth_only.ps.asm", "depth_alone.ps.asm"}) {
        const std::vector<std::vector<uint32_t>> stages = Assembled({vertex, SetStage(pixel)});
        for (const auto& [seed, plants] : seeds) {
            SCOPED_TRACE(std::string(pixel) + " at seed " + std::to_string(seed));
            const sim::AdapterModel& model = sim::kAdapterModels[0];
            const CheckResult matched = CheckSetThroughDriver(stages, model, seed);
            EXPECT_EQ(matched.verdict, Verdict::Match) << matched.ToString();
            for (const uint32_t planted : plants) {
                SCOPED_TRACE(planted);
                const CheckResult result = CheckSetThroughDriver(stages, model, seed, {}, true, planted);
                EXPECT_EQ(result.verdict, Verdict::Mismatch) << result.ToString();
            }
        }
    }
}

}  // namespace
}  // namespace yub::test
