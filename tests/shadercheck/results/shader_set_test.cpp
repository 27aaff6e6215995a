// Shader sets through one pipeline of the driver: a hull and a domain shader, and a geometry shader after them, each
// stage running on what the one before it wrote.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "sim/kmd/adapter_models.h"
#include "tests/shadercheck/results/planted_sets.h"
#include "tests/support/checker/random_shader.h"
#include "tests/support/driver/draw_shaders.h"
#include "tests/support/driver/driver_check.h"
#include "tests/support/driver/streamed_draw.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

// Vertices whose position is a sum of their two inputs, and whose second output is scaled by the vertex ID.
constexpr char kVertex[] = R"(vs_5_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_input_sgv v2.x, vertex_id
dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_temps 1
add o0.xyzw, v0.xyzw, v1.wzyx; utof r0.x, v2.x; mul o1.xyzw, v1.xyzw, r0.xxxx; ret)";

// Patches of three control points, whose edge and inside factors are 2 or 3 as the patch is even or odd; the
// control points' second register is offset by their number, and a patch constant carries one of them on.
constexpr char kHull[] = R"(hs_5_0; hs_decls; dcl_input_control_point_count 3; dcl_output_control_point_count 3
dcl_tessellator_domain domain_tri; dcl_tessellator_partitioning partitioning_integer
dcl_tessellator_output_primitive output_triangle_cw; dcl_hs_max_tessfactor l(64.0)
hs_control_point_phase; dcl_input vOutputControlPointID; dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw
dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 1
mov o0.xyzw, vicp[vOutputControlPointID + 0][0].xyzw; utof r0.x, vOutputControlPointID
add o1.xyzw, vicp[vOutputControlPointID + 0][1].xyzw, r0.xxxx; ret
hs_fork_phase; dcl_input vPrim; dcl_output_siv o0.x, finalTriUeq0EdgeTessFactor
dcl_output_siv o1.x, finalTriVeq0EdgeTessFactor; dcl_output_siv o2.x, finalTriWeq0EdgeTessFactor
dcl_output_siv o3.x, finalTriInsideTessFactor; dcl_output o4.xyzw; dcl_temps 1
and r0.x, vPrim, l(1); iadd r0.x, r0.x, l(2); utof r0.x, r0.x
mov o0.x, r0.x; mov o1.x, l(2.0); mov o2.x, r0.x; mov o3.x, r0.x; mov o4.xyzw, vicp[1][1].xyzw; ret)";

// The position at the domain point, from the output control points; a control point's second register plus the
// patch constant, and the primitive ID.
constexpr char kDomain[] = R"(ds_5_0; dcl_input_control_point_count 3; dcl_tessellator_domain domain_tri
dcl_input vDomain.xyz; dcl_input vPrim; dcl_input vicp[3][0].xyzw; dcl_input vicp[3][1].xyzw; dcl_input vpc4.xyzw
dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_temps 2
mul r0.xyzw, vDomain.xxxx, vicp[0][0].xyzw; mad r0.xyzw, vDomain.yyyy, vicp[1][0].xyzw, r0.xyzw
mad o0.xyzw, vDomain.zzzz, vicp[2][0].xyzw, r0.xyzw; add r1.xyzw, vicp[2][1].xyzw, vpc4.xyzw
mov o1.xyz, r1.xyzx; utof o1.w, vPrim; ret)";

// Two points from each triangle: one from its first and third vertices, one from its second and its patch.
constexpr char kGeometry[] = R"(gs_5_0; dcl_input_siv v[3][0].xyzw, position; dcl_input v[3][1].xyzw; dcl_input vPrim
dcl_inputprimitive triangle; dcl_outputtopology pointlist; dcl_output o0.xyzw; dcl_maxout 2
add o0.xyzw, v[0][0].xyzw, v[2][1].xyzw; emit; mov o0.xyz, v[1][1].xyzx; utof o0.w, vPrim; emit; ret)";

// A planted program in one stage of the set, the others as they stand, is caught on every adapter model: a vertex
// shader that reads another component of an input, or counts its vertices from 1; a hull shader that gives other
// patches other factors, or writes another control point; a domain shader that weighs a control point by another
// coordinate, or adds another patch constant; a geometry shader that reads another vertex.
TEST(ShaderSetResults, APlantedFaultInAnyStageIsCaught) {
    std::vector<PlantedStage> planted = {
        {kVertex, Replaced(kVertex, "v1.wzyx", "v1.wzxy")},
        {kVertex, Replaced(kVertex, "utof r0.x, v2.x", "iadd r0.x, v2.x, l(1); utof r0.x, r0.x")},
        {kHull, Replaced(kHull, "and r0.x, vPrim, l(1)", "and r0.x, vPrim, l(3)")},
        {kHull, Replaced(kHull, "add o1.xyzw, vicp[vOutputControlPointID + 0][1].xyzw, r0.xxxx",
                         "add o1.xyzw, vicp[vOutputControlPointID + 0][1].yxzw, r0.xxxx")},
        {kDomain, Replaced(kDomain, "mad o0.xyzw, vDomain.zzzz", "mad o0.xyzw, vDomain.yyyy")},
        {kDomain, Replaced(kDomain, "vicp[2][1].xyzw, vpc4.xyzw", "vicp[2][1].xyzw, vpc4.yxzw")},
        {kGeometry,
         Replaced(kGeometry, "add o0.xyzw, v[0][0].xyzw, v[2][1].xyzw", "add o0.xyzw, v[1][0].xyzw, v[2][1].xyzw")},
    };
    // The two stages read one constant buffer, which the domain shader declares larger.
    const std::string bufferHull =
        Replaced(Replaced(kHull, "hs_decls;", "hs_decls; dcl_constantbuffer cb0[1], immediateIndexed;"),
                 "mov o0.xyzw, vicp[vOutputControlPointID + 0][0].xyzw",
                 "add o0.xyzw, vicp[vOutputControlPointID + 0][0].xyzw, cb0[0].xyzw");
    const std::string bufferDomain =
        Replaced(Replaced(kDomain, "dcl_temps 2", "dcl_temps 2; dcl_constantbuffer cb0[2], immediateIndexed"),
                 "mov o1.xyz, r1.xyzx", "add o1.xyz, r1.xyzx, cb0[1].xyzx");
    const std::string wrongBufferDomain = Replaced(bufferDomain, "cb0[1].xyzx", "cb0[0].xyzx");
    planted.push_back({bufferDomain.c_str(), wrongBufferDomain});
    // The first patch's factors are a quotient that may be just below or above 2, which divides its edges into 2 or 3:
    // the draw follows either tessellation, and not one of a factor outside that freedom.
    const std::string openPatch = Replaced(kHull, "utof r0.x, r0.x",
                                           "utof r0.x, r0.x; div r0.y, l(6.0), l(3.0); ieq r0.z, vPrim, l(0)\n"
                                           "movc r0.x, r0.z, r0.y, r0.x");
    planted.push_back({openPatch.c_str(), Replaced(openPatch, "l(6.0), l(3.0)", "l(12.0), l(3.0)")});
    const std::vector<const char*> sets[] = {
        {bufferHull.c_str(), bufferDomain.c_str()}, {kHull, kDomain},     {kHull, kDomain, kGeometry},
        {kVertex, kHull, kDomain, kGeometry},       {kGeometry, kVertex}, {openPatch.c_str(), kDomain, kGeometry},
    };
    ExpectEachSetMatchesAndItsPlantsAreCaught(sets, planted);
}

// A fractional partitioning moves the points with the factors. Where a quotient leaves each factor a little freedom
// (2 or 3, plus 7.5 / 3, which may be just below or above 2.5), the reference divides each patch by the factors that
// the draw divided it by, once each lies within what the quotient allows. Sets of fractional odd and even factors
// match on every adapter model, and so do those of exact fractional factors; a hull shader whose factors lie outside
// that freedom (9 / 3 in place of 7.5 / 3) is a mismatch, and so is a domain shader that weighs a control point by
// another coordinate.
TEST(ShaderSetResults, FractionalFactorsAreFollowedWithinTheirFreedom) {
    const std::string odd = Replaced(kHull, "partitioning_integer", "partitioning_fractional_odd");
    const std::string even = Replaced(kHull, "partitioning_integer", "partitioning_fractional_even");
    const auto opened = [](const std::string& hull) {
        return Replaced(hull, "utof r0.x, r0.x", "utof r0.x, r0.x; div r0.y, l(7.5), l(3.0); add r0.x, r0.x, r0.y");
    };
    const std::string openOdd = opened(odd);
    const std::string openEven = opened(even);
    const std::string wrongDomain = Replaced(kDomain, "mad o0.xyzw, vDomain.zzzz", "mad o0.xyzw, vDomain.yyyy");
    const std::vector<std::string> sets[] = {
        {openOdd, kDomain, kGeometry}, {openEven, kDomain}, {kVertex, openEven, kDomain, kGeometry}, {odd, kDomain},
        {even, kDomain, kGeometry},
    };
    for (const std::vector<std::string>& set : sets) {
        SCOPED_TRACE(set[0].substr(0, set[0].find("hs_control_point_phase")));
        const std::vector<std::vector<uint32_t>> stages = Assembled(set);
        const size_t hull =
            std::ranges::find_if(set, [](const std::string& text) { return text[0] == 'h'; }) - set.begin();
        const size_t domain = std::ranges::find(set, std::string(kDomain)) - set.begin();
        std::vector<std::vector<std::string>> plantings;
        if (set[hull].find("l(7.5)") != std::string::npos) {
            plantings.emplace_back(set.size()).at(hull) = Replaced(set[hull], "l(7.5), l(3.0)", "l(9.0), l(3.0)");
        }
        plantings.emplace_back(set.size()).at(domain) = wrongDomain;
        for (const sim::AdapterModel& model : sim::kAdapterModels) {
            if (model.gpuCount != 1) {
                continue;
            }
            SCOPED_TRACE(model.name);
            const CheckResult matched = CheckSetThroughDriver(stages, model, 1);
            EXPECT_EQ(matched.verdict, Verdict::Match) << matched.ToString();
            for (const std::vector<std::string>& planted : plantings) {
                const CheckResult result = CheckSetThroughDriver(stages, model, 1, Assembled(planted));
                EXPECT_EQ(result.verdict, Verdict::Mismatch) << result.ToString();
            }
        }
    }
}

// Of an integer or power-of-two partitioning too, the reference divides a patch whose factors' freedom leaves its
// points open by the factors that the draw took, each within what the hull shader allows, however many counts of
// segments that freedom spans and however many patches it opens. A quotient's error, scaled by 3e6, gives the
// factors of every patch an interval of 2 +- 1.43 or 3 +- 1.43, which spans four counts of integer segments and three
// of power-of-two ones; a quotient that may be just below or above 2 gives every patch 2 or 3 segments an edge. Each
// set matches on every adapter model; a hull shader whose factors lie outside that freedom (6 in place of 2 +- 1.43,
// 12 / 3 in place of 6 / 3) is caught at the factor, and a domain shader that weighs a control point by another
// coordinate is caught too.
TEST(ShaderSetResults, SteppedFactorsAreFollowedWithinTheirFreedom) {
    const auto widened = [](const std::string& hull) {
        return Replaced(hull, "utof r0.x, r0.x",
                        "utof r0.x, r0.x; div r0.y, l(6.0), l(3.0); add r0.y, r0.y, l(-2.0)\n"
                        "mul r0.y, r0.y, l(3000000.0); add r0.x, r0.x, r0.y");
    };
    const std::string wide = widened(kHull);
    const std::string widePow2 = widened(Replaced(kHull, "partitioning_integer", "partitioning_pow2"));
    const std::string quotient = Replaced(kHull, "utof r0.x, r0.x", "utof r0.x, r0.x; div r0.x, l(6.0), l(3.0)");
    const std::vector<PlantedStage> outside = {
        {wide.c_str(), Replaced(wide, "add r0.x, r0.x, r0.y", "add r0.x, r0.x, l(4.0)")},
        {widePow2.c_str(), Replaced(widePow2, "add r0.x, r0.x, r0.y", "add r0.x, r0.x, l(4.0)")},
        {quotient.c_str(), Replaced(quotient, "l(6.0), l(3.0)", "l(12.0), l(3.0)")},
    };
    const std::vector<PlantedStage> wrongDomain = {
        {kDomain, Replaced(kDomain, "mad o0.xyzw, vDomain.zzzz", "mad o0.xyzw, vDomain.yyyy")}};
    const std::vector<const char*> sets[] = {
        {wide.c_str(), kDomain},
        {kVertex, wide.c_str(), kDomain, kGeometry},
        {widePow2.c_str(), kDomain, kGeometry},
        {quotient.c_str(), kDomain},
    };
    ExpectEachSetMatchesAndItsPlantsAreCaught(sets, outside, "tessellation factor o");
    ExpectEachSetMatchesAndItsPlantsAreCaught(std::span(sets).first(1), wrongDomain);
}

// A factor that an integer operation makes of an inexact float is one of the results over the bit patterns that the
// float may be, and a patch is divided by the factor that the draw took among them. A shift of 12 by the bits of a
// quotient that may be a little off 2 gives 0 to 12, so the factors are 2 or 3 to 12; the integers that an
// interval of 3 +- 1.43 converts to give the factors 1 to 4 more. Each set matches on every adapter model; a hull
// shader that shifts 40 in place of 12, or adds 9 in place of the converted integer, is caught at the factor.
TEST(ShaderSetResults, FactorsOfIntegersMadeFromInexactFloatsAreFollowedWithinTheirFreedom) {
    const std::string shifted = Replaced(kHull, "utof r0.x, r0.x",
                                         "utof r0.x, r0.x; div r0.y, l(6.0), l(3.0); ushr r0.y, l(12), r0.y\n"
                                         "utof r0.y, r0.y; max r0.x, r0.x, r0.y");
    const std::string converted =
        Replaced(Replaced(kHull, "partitioning_integer", "partitioning_fractional_odd"), "utof r0.x, r0.x",
                 "utof r0.x, r0.x; div r0.y, l(6.0), l(3.0); add r0.y, r0.y, l(-2.0)\n"
                 "mul r0.y, r0.y, l(3000000.0); add r0.y, r0.y, l(3.0); ftou r0.y, r0.y; utof r0.y, r0.y\n"
                 "add r0.x, r0.x, r0.y");
    const std::vector<PlantedStage> outside = {
        {shifted.c_str(), Replaced(shifted, "l(12)", "l(40)")},
        {converted.c_str(), Replaced(converted, "add r0.x, r0.x, r0.y", "add r0.x, r0.x, l(9.0)")},
    };
    const std::vector<const char*> sets[] = {
        {shifted.c_str(), kDomain},
        {kVertex, converted.c_str(), kDomain, kGeometry},
    };
    ExpectEachSetMatchesAndItsPlantsAreCaught(sets, outside, "tessellation factor o");
}

// Factors that the reference once could not bound at all: each is 2 or 3, plus an interval of 3 +- 1.43, plus what
// one of these gives, which Direct3D bounds. A comparison of a negated denormal, which the modifier may keep and the
// comparison flushes (never below 0); a sine past 100 pi (between -1 and 1); the integers that a float of 3000 +- 1430
// converts to (more than 64), converted back and scaled; the bits of a sine taken as an integer (thousands of them),
// converted and scaled; an integer comparison of a value with itself; the fraction of a quotient that may be just
// below or above 2; the unsigned minimum of the bits of a sine and 0; the half of a sine, as an integer; a comparison
// of a sine with its nearest float, masked into 0 or 2. Each set matches on every adapter model; a hull shader that
// compares the other way, adds 21 to the sine, scales by ten (or two) times as much, takes the comparison that holds,
// adds 20 to the minimum, or adds 8 to the masked comparison, is caught at the factor.
TEST(ShaderSetResults, FactorsOfBoundedFreedomAreFollowedWithinIt) {
    const std::string fractional = Replaced(kHull, "partitioning_integer", "partitioning_fractional_odd");
    const auto factor = [&](const std::string& freedom) {
        return Replaced(fractional, "utof r0.x, r0.x",
                        "utof r0.x, r0.x; div r0.z, l(6.0), l(3.0); add r0.z, r0.z, l(-2.0)\n"
                        "mul r0.z, r0.z, l(3000000.0); add r0.z, r0.z, l(3.0)\n" +
                            freedom + "\nadd r0.z, r0.z, r0.y; add r0.x, r0.x, r0.z");
    };
    const std::string flushed =
        factor("mov r0.w, l(0x80000005); lt r0.w, -r0.w, l(0.0); movc r0.y, r0.w, l(20.0), l(0.0)");
    const std::string sine = factor("sincos r0.y, null, l(1000.0); add r0.y, r0.y, l(1.0)");
    const std::string converted =
        factor("mul r0.w, r0.z, l(1000.0); ftou r0.w, r0.w; utof r0.w, r0.w; mul r0.y, r0.w, l(0.001)");
    const std::string bits = factor("sincos r0.w, null, l(1.0); utof r0.w, r0.w; mul r0.y, r0.w, l(0.000000001)");
    const std::string itself =
        factor("sincos r0.w, null, l(1.0); ult r0.w, r0.w, r0.w; movc r0.y, r0.w, l(20.0), l(0.0)");
    const std::string fraction = factor("div r0.w, l(6.0), l(3.0); frc r0.y, r0.w");
    const std::string absorbed = factor("sincos r0.w, null, l(1.0); umin r0.w, r0.w, l(0); utof r0.y, r0.w");
    const std::string valued = factor(
        "sincos r0.w, null, l(1.0); add r0.w, r0.w, l(-0.84147096); lt r0.w, r0.w, l(0.0); "
        "and r0.y, r0.w, l(0x40000000)");
    const std::string half =
        factor("sincos r0.w, null, l(1.0); f32tof16 r0.w, r0.w; utof r0.w, r0.w; mul r0.y, r0.w, l(0.001)");
    const std::vector<PlantedStage> outside = {
        {flushed.c_str(), Replaced(flushed, "lt r0.w, -r0.w, l(0.0)", "ge r0.w, -r0.w, l(0.0)")},
        {sine.c_str(), Replaced(sine, "add r0.y, r0.y, l(1.0)", "add r0.y, r0.y, l(21.0)")},
        {converted.c_str(), Replaced(converted, "l(0.001)", "l(0.01)")},
        {bits.c_str(), Replaced(bits, "l(0.000000001)", "l(0.00000001)")},
        {itself.c_str(), Replaced(itself, "ult r0.w, r0.w, r0.w", "uge r0.w, r0.w, r0.w")},
        {fraction.c_str(), Replaced(fraction, "frc r0.y, r0.w", "mul r0.y, r0.w, l(10.0)")},
        {absorbed.c_str(), Replaced(absorbed, "l(0); utof", "l(0); iadd r0.w, r0.w, l(20); utof")},
        {half.c_str(), Replaced(half, "l(0.001)", "l(0.002)")},
        {valued.c_str(), Replaced(valued, "l(0x40000000)", "l(0x40000000); add r0.y, r0.y, l(8.0)")},
    };
    const std::vector<const char*> sets[] = {
        {flushed.c_str(), kDomain},
        {kVertex, sine.c_str(), kDomain, kGeometry},
        {converted.c_str(), kDomain},
        {bits.c_str(), kDomain},
        {itself.c_str(), kDomain, kGeometry},
        {fraction.c_str(), kDomain},
        {absorbed.c_str(), kDomain},
        {half.c_str(), kDomain},
        {valued.c_str(), kDomain},
    };
    ExpectEachSetMatchesAndItsPlantsAreCaught(sets, outside, "tessellation factor o");
}

// A factor clamped from a set that the reference does not hold (a dot product of the reciprocal of a sine that may be
// either sign, which may be an infinity, by a denormal that flushes: a zero or a NaN) lies within the clamp, and a
// patch is divided by the factor that the draw took there, the domain shader reading that word: the maximum of the
// set's absolute value and 2 or 3, at most 64. Each set matches on every adapter model; a hull shader that halves the
// factor, or gives 70, is caught at the factor, and a domain shader that weighs a control point by another coordinate,
// or passes on the factor plus 0.5 (which the clamp's interval would hold), is caught too.
TEST(ShaderSetResults, FactorsClampedFromALostSetAreFollowedWithinTheClamp) {
    const std::string lost = Replaced(kHull, "utof r0.x, r0.x",
                                      "utof r0.x, r0.x; sincos r0.w, null, l(3.1415927); div r0.z, l(1.0), r0.w\n"
                                      "dp2 r0.y, r0.zzzz, l(0x00000001, 0, 0, 0); max r0.y, |r0.y|, r0.x\n"
                                      "min r0.x, r0.y, l(64.0)");
    const std::vector<PlantedStage> outside = {
        {lost.c_str(), Replaced(lost, "min r0.x, r0.y, l(64.0)", "mul r0.x, r0.x, l(0.5)")},
        {lost.c_str(), Replaced(lost, "min r0.x, r0.y, l(64.0)", "mov r0.x, l(70.0)")},
    };
    const std::string factorDomain =
        Replaced(Replaced(kDomain, "dcl_input vpc4.xyzw",
                          "dcl_input vpc4.xyzw; dcl_input_siv vpc0.x, finalTriUeq0EdgeTessFactor"),
                 "utof o1.w, vPrim", "mov o1.w, vpc0.x");
    const std::vector<PlantedStage> wrongDomain = {
        {kDomain, Replaced(kDomain, "mad o0.xyzw, vDomain.zzzz", "mad o0.xyzw, vDomain.yyyy")},
        {factorDomain.c_str(), Replaced(factorDomain, "mov o1.w, vpc0.x", "add o1.w, vpc0.x, l(0.5)")}};
    const std::vector<const char*> sets[] = {
        {lost.c_str(), kDomain},
        {kVertex, lost.c_str(), kDomain, kGeometry},
        {lost.c_str(), factorDomain.c_str()},
    };
    ExpectEachSetMatchesAndItsPlantsAreCaught(sets, outside, "tessellation factor o");
    ExpectEachSetMatchesAndItsPlantsAreCaught(sets, wrongDomain);
}

// Random sets of each shape match, and a planted program in any stage is caught.
TEST(ShaderSetResults, RandomSetsMatchAndAPlantedStageIsCaught) {
    // A vertex and a geometry shader; a vertex, a hull and a domain shader; all four.
    for (const uint32_t seed : {6u, 7u, 11u}) {
        SCOPED_TRACE(seed);
        const std::vector<std::string> texts = RandomShaderSet(seed);
        EXPECT_EQ(texts.size(), seed % 3 == 0 ? 2u : seed % 3 == 1 ? 3u : 4u);
        ExpectRandomSetMatchesAndEachPlantedStageIsCaught(texts, seed);
    }
}

// Sets that are not drawn so: of other stages, of stages that do not fit together (a pixel shader after a stage that
// writes no position, a triangle hull shader before a quad domain shader), or whose factors may be anything.
// A stream writes whole primitives until one does not fit its buffer: where the reference's records (here six points,
// or two triangles) need more room than the buffer was made with (four records), the buffer holds those of the
// primitives that fit, and its filled size says so. Fewer, or a wrong word among them, is still a mismatch, which names
// the word.
TEST(ShaderSetResults, ABufferMadeForFewerRecordsHoldsThoseOfThePrimitivesThatFit) {
    struct Case {
        uint32_t verticesPerPrimitive;
        uint64_t filledBytes;
        uint32_t wrongWord;  // Past the last word where none is wrong.
        bool matches;
        std::string_view says = "";  // How the mismatch begins.
    };
    const Case cases[] = {
        {1, 64, 16, true},
        {3, 48, 12, true},
        {1, 48, 12, false, "stream-output buffer 0 is filled to 48 bytes, not 64"},
        {1, 96, 24, false, "stream-output buffer 0 is filled to 96 bytes, not 64"},
        {1, 64, 5, false, "o0.y of vertex 1 of invocation 0 on stream 0 is 0x00000004 "},
    };
    constexpr uint32_t kRecords = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.verticesPerPrimitive << " vertices, " << c.filledBytes << " bytes");
        StreamedDraw draw;
        draw.last = StreamedDraw::Last::Geometry;
        draw.entries = {{.stream = 0, .outputSlot = 0, .registerIndex = 0, .registerMask = 0xF}};
        draw.strides = {16};
        draw.room = {4 * 16};
        draw.streamOfBuffer = {0};
        draw.verticesPerPrimitive = {c.verticesPerPrimitive};
        std::vector<reference::Invocation> shaded(1);
        std::vector<uint32_t> words;
        for (uint32_t record = 0; record < kRecords; ++record) {
            reference::Registers outputs;
            for (uint32_t channel = 0; channel < 4; ++channel) {
                outputs[0][channel] = reference::Value(4 * record + channel);
                words.push_back(4 * record + channel);
            }
            shaded[0].emitted.push_back({0, outputs});
        }
        words.resize(c.filledBytes / 4);
        if (c.wrongWord < words.size()) {
            words[c.wrongWord] ^= 1;
        }
        const std::vector<std::vector<uint32_t>> buffers = {words};
        const std::vector<uint64_t> filled = {c.filledBytes};
        bool matched = true;
        try {
            CompareStreamedOutputs(
                draw, shaded, buffers, filled,
                [](const reference::Value& expected, uint32_t actual) { return expected.Allows(actual); });
        } catch (const CheckResult& result) {
            EXPECT_EQ(result.verdict, Verdict::Mismatch) << result.ToString();
            EXPECT_TRUE(result.detail.starts_with(c.says)) << result.detail;
            matched = false;
        }
        EXPECT_EQ(matched, c.matches);
    }
}

TEST(ShaderSetResults, ASetThatCannotBeDrawnSoIsNotCompared) {
    const std::string quadDomain = Replaced(kDomain, "domain_tri", "domain_quad");
    const std::string unwrittenFactor = Replaced(kHull, "mov o1.x, l(2.0); ", "");
    const std::vector<std::string> sets[] = {
        {kHull, kDomain, kHull}, {kDomain, kGeometry},       {kVertex, kHull}, {kVertex, kGeometry, kColourPixelShader},
        {kHull, quadDomain},     {unwrittenFactor, kDomain},
    };
    const sim::AdapterModel& model = sim::kAdapterModels[0];
    for (const std::vector<std::string>& set : sets) {
        const CheckResult result = CheckSetThroughDriver(Assembled(set), model, 1);
        EXPECT_EQ(result.verdict, Verdict::Compiled) << set[0] << "\n" << set[1] << "\n" << result.ToString();
    }
}

}  // namespace
}  // namespace yub::test
