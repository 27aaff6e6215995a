#include "tests/support/reference/interpreter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "tests/support/reference/alu.h"
#include "tests/support/reference/texture.h"
#include "tools/dxbc/assembler.h"

namespace yub::test::reference {
namespace {

struct Computed {
    Outcome outcome;
    std::vector<Value> words;
};

Computed Compute(const std::string& body, int threads = 1, uint32_t way = 0) {
    Bindings bindings;
    bindings.uavs[{0}].words.assign(4, 0u);
    // For the shaders that read them: a float texture of two texels, 0.25 and 0.75, an integer one of 7 and 9, and a
    // sampler.
    const Resource texels{.dimension = dxbc::ResourceDimension::Texture2D, .channels = 1, .width = 2};
    bindings.resources[{0}] = texels;
    bindings.resources[{0}].words = {Value::Float(0.25f), Value::Float(0.75f)};
    bindings.resources[{1}] = texels;
    bindings.resources[{1}].words = {7u, 9u};
    bindings.resources[{1}].isInteger = true;
    // And an array of three slices of two texels, 1 and 5, 2 and 6, 3 and 7.
    bindings.resources[{2}] = texels;
    bindings.resources[{2}].dimension = dxbc::ResourceDimension::Texture2DArray;
    bindings.resources[{2}].depth = 3;
    bindings.resources[{2}].words = {Value::Float(1), Value::Float(5), Value::Float(2),
                                     Value::Float(6), Value::Float(3), Value::Float(7)};
    // And an array of two cubes of a texel a face, 1 to 6 in the first, 11 to 16 in the second.
    bindings.resources[{3}] = {.dimension = dxbc::ResourceDimension::TextureCubeArray, .channels = 1, .depth = 12};
    for (uint32_t face = 0; face < 12; ++face) {
        bindings.resources[{3}].words.push_back(Value::Float(static_cast<float>(face / 6 * 10 + face % 6 + 1)));
    }
    bindings.samplers[{0}] = {};
    // And a structured view of two structures of 12 bytes, the words 1 to 6.
    bindings.uavs[{1}] = {
        .dimension = dxbc::ResourceDimension::StructuredBuffer, .words = {1u, 2u, 3u, 4u, 5u, 6u}, .stride = 12};
    bindings.rasterizer = {.samples = 4,
                           .samplePositions = {{-0.25f, -0.25f}, {0.25f, -0.25f}, {-0.25f, 0.25f}, {0.25f, 0.25f}}};
    Outcome outcome = RunCompute(dxbc::ParseAssembly("cs_5_0; dcl_uav_raw u0; dcl_tgsm_raw g0, 16; dcl_thread_group " +
                                                     std::to_string(threads) + ", 1, 1; " + body),
                                 bindings, {1, 1, 1}, way);
    return {outcome, bindings.uavs[{0}].words};
}

// What the first pixel of a quad writes to o0.x, where the attribute v0 is 1 at the pixel's centre and, as an eval
// instruction finds it, 1 + x / 16 + y / 256 at a snapped offset (x, y), and 1 + n / 8 at sample n of 4 (1 past them).
// An eval at a place that is not known finds nothing. The attribute v1 is the pixel's column and row in the quad, t0 a
// texture of 8 by 4 texels and three mips, and t1 a cube of faces of 8 by 8 texels and four mips.
// On way `way` of the run; with how many ways it goes.
std::pair<Value, uint32_t> PixelResultOnWay(const std::string& body, uint32_t way) {
    std::vector<Invocation> quad(4);
    for (Invocation& pixel : quad) {
        pixel.inputs[0] = Broadcast(Value::Float(1));
        const auto lane = static_cast<uint32_t>(&pixel - quad.data());
        pixel.inputs[1] = {Value::Float(lane % 2), Value::Float(lane / 2), 0u, 0u};
        pixel.evaluate = [](uint32_t, dxbc::Opcode opcode, const Vec4& place) {
            if (opcode == dxbc::Opcode::EvalSnapped && place[0].IsKnown() && place[1].IsKnown()) {
                const auto offset = [&](unsigned axis) { return static_cast<float>(SignExtend(place[axis].bits, 4)); };
                return Broadcast(Value::Float(1 + offset(0) / 16 + offset(1) / 256));
            }
            if (opcode == dxbc::Opcode::EvalSampleIndex && place[0].IsKnown()) {
                return Broadcast(Value::Float(place[0].bits < 4 ? 1 + place[0].bits / 8.0f : 1));
            }
            return opcode == dxbc::Opcode::EvalCentroid ? Broadcast(Value::Float(1)) : Vec4();
        };
    }
    Bindings bindings;
    bindings.rasterizer = {.samples = 4};
    bindings.resources[{0}] = {.dimension = dxbc::ResourceDimension::Texture2D, .width = 8, .height = 4, .mips = 3};
    bindings.resources[{0}].words.assign(bindings.resources[{0}].MipStart(3) * 4, Value::Float(0.5f));
    bindings.resources[{1}] = {
        .dimension = dxbc::ResourceDimension::TextureCube, .width = 8, .height = 8, .depth = 6, .mips = 4};
    bindings.resources[{1}].words.assign(bindings.resources[{1}].MipStart(4) * 4, Value::Float(0.5f));
    bindings.samplers[{0}] = {};
    const Outcome outcome = RunGraphics(dxbc::ParseAssembly(body), bindings, quad, way);
    return {outcome.IsDefined() ? quad[0].outputs[0][0] : Value::Float(NAN), outcome.ways};
}

Value PixelResultOf(const std::string& body) {
    return PixelResultOnWay(body, 0).first;
}

// What a compute shader leaves in r0.x, or a pixel shader (the body names its model) in o0.x.
Value ResultOf(const std::string& body, int threads = 1) {
    if (body.starts_with("ps_5_0")) {
        return PixelResultOf(body);
    }
    return Compute(body + "; store_raw u0.x, l(0), r0.x", threads).words[0];
}

// The result on each way that the run goes.
std::vector<Value> ResultOfEachWay(const std::string& body, int threads = 1) {
    std::vector<Value> results;
    if (body.starts_with("ps_5_0")) {
        for (uint32_t way = 0, ways = 1; way < ways; ++way) {
            const auto [result, count] = PixelResultOnWay(body, way);
            results.push_back(result);
            ways = count;
        }
        return results;
    }
    for (uint32_t way = 0, ways = 1; way < ways; ++way) {
        const Computed computed = Compute(body + "; store_raw u0.x, l(0), r0.x", threads, way);
        ways = computed.outcome.ways;
        results.push_back(computed.words[0]);
    }
    return results;
}

TEST(Reference, GivesDirect3DsResults) {
    const std::pair<const char*, uint32_t> cases[] = {
        {"udiv r0.x, null, l(7), l(0)", ~0u},
        {"imul r0.x, null, l(-2), l(3)", ~0u},
        {"ibfe r0.x, l(4), l(4), l(0xF0)", ~0u},
        {"bfi r0.x, l(8), l(28), l(0xFF), l(1)", 0xF0000001},
        {"firstbit_shi r0.x, l(-2)", 31},
        {"ftoi r0.x, l(nan)", 0},
        {"ftou r0.x, l(1e20)", ~0u},
        {"add r0.x, l(1), l(1)", 0},
        {"round_ne r0.x, l(2.5)", 0x40000000},
        {"min r0.x, l(nan), l(2.0)", 0x40000000},
        {"ne r0.x, l(nan), l(nan)", ~0u},
        {"f32tof16 r0.x, l(1e9)", 0x7BFF},
        {"mul r0.x, l(0.1), l(3.0)", 0x3E99999A},
        {"dmul r1.zw, d(1.5), -d(2.0); dtoi r0.x, r1.zwzw", 0xFFFFFFFD},
        // The double in zw takes its condition from the second place of the swizzle, written or not.
        {"mov r2.xy, l(0, -1, 0, 0); dmovc r1.zw, r2.yxyy, d(3.0), d(5.0); dtoi r0.x, r1.zwzw", 5},
        {"mov r2.xy, l(0, -1, 0, 0); dmovc r1.xy, r2.yxyy, d(3.0), d(5.0); dtoi r0.x, r1.xyxy", 3},
        {"mov r0.x, l(0); loop; iadd r0.x, r0.x, l(3); ult r0.y, r0.x, l(10); continuec_nz r0.y; break; endloop", 12},
        {"switch l(2); case l(1); mov r0.x, l(5); break; default; mov r0.x, l(6); break; endswitch", 6},
    };
    for (auto [body, bits] : cases) {
        Value result = ResultOf(body);
        EXPECT_TRUE(result.IsKnown() && result.bits == bits) << body << " gives " << result.ToString();
    }
}

TEST(Reference, AllowsJustTheFreedomThatAnImplementationHas) {
    Value third = ResultOf("rcp r0.x, l(3.0)");
    EXPECT_TRUE(third.Allows(third.bits + 2));
    EXPECT_FALSE(third.Allows(third.bits + 16));
    EXPECT_TRUE(ResultOf("rcp r0.x, l(3.0); lt r0.x, r0.x, l(0.5)").IsKnown());
    EXPECT_FALSE(ResultOf("rcp r0.x, l(2.0); lt r0.x, r0.x, l(0.5)").IsKnown());
    EXPECT_FALSE(ResultOf("sqrt r0.x, l(-1.0)").Allows(0));
    EXPECT_FALSE(Compute("loop; endloop").outcome.IsDefined());
}

uint32_t Bits(float value) {
    return std::bit_cast<uint32_t>(value);
}

// Each rule as Direct3D states it, shown by a result that it allows and one that it does not, at least one of which the
// looser or stricter rule before it judged the other way.
TEST(Reference, AllowsWhatDirect3DAllowsAndNoMore) {
    const float third = 1 / std::sqrt(3.0f);
    const float sineOfOne = std::sin(1.0);
    const float pastSineBound = std::nextafter(static_cast<float>(std::sin(1.0) + 0.0008), INFINITY);
    const float product = 0.1f * 3.0f;
    const float separate = product - 0.3f;
    const float fused = std::fma(0.1f, 3.0f, -0.3f);
    ASSERT_NE(separate, fused);
    // A value that may be anywhere from about -0.54 to 0.48, and one from about 0.46 to 1.48.
    const std::string kAcrossZero = "rcp r1.x, l(3.0); mad r1.x, r1.x, l(3.0), l(-1.0); mul r1.x, r1.x, l(1000000.0)";
    const std::string kAboutOne = kAcrossZero + "; add r1.x, r1.x, l(1.0)";
    // One of the integers from 1 to 4, in r2.x.
    const std::string kOneToFour =
        "div r1.x, l(6.0), l(3.0); add r1.x, r1.x, l(-2.0); mul r1.x, r1.x, "
        "l(3000000.0); add r1.x, r1.x, l(3.0); ftou r2.x, r1.x";
    // An integer from about 4460 to 5480, too many to take one by one.
    const std::string kAbout5000 =
        kAcrossZero + "; mul r1.x, r1.x, l(1000.0); add r1.x, r1.x, l(5000.0); ftou r1.x, r1.x";
    constexpr char kEvaluated[] = "ps_5_0; dcl_input_ps linear v0.x; dcl_output o0.x; dcl_temps 3; ";
    const std::string kQuadLevels =
        "ps_5_0; dcl_resource_texture2d (float,float,float,float) t0; "
        "dcl_sampler s0, mode_default; dcl_input_ps linear v0.x; dcl_input_ps linear v1.xy; "
        "dcl_output o0.x; dcl_temps 3; ";
    // The quad's coordinates step 2 texels across and down t0, the last lane's x is what follows.
    const std::string kLastLaneX = "mul r1.xy, v1.xyxx, l(0.25, 0.5, 0, 0); mul r2.x, v1.x, v1.y; movc r1.x, r2.x, ";
    const std::string kTwoFaces =
        "dcl_resource_texturecube (float,float,float,float) t1; "
        "mul r1.z, v1.x, l(3.0); mov r1.xy, l(1.0, 0.25, 0, 0); ";
    const std::string kColumnsOnTwoFaces =
        "dcl_resource_texturecube (float,float,float,float) t1; "
        "mul r1.z, v1.x, l(3.0); mad r1.y, v1.y, l(0.5), l(0.25); mov r1.x, l(1.0); ";
    const std::string kTwoOpen = kAcrossZero +
                                 "; add r3.x, r1.x, l(0.25); movc r5.x, r2.x, l(0), l(1.0); and r1.y, r2.y, l(0xF0); "
                                 "and r3.y, r2.z, l(0x3C); movc r5.y, r2.w, l(3), l(-5); ";
    const std::string kTextures =
        "dcl_resource_texture2d (float,float,float,float) t0; "
        "dcl_resource_texture2d (uint,uint,uint,uint) t1; dcl_sampler s0, mode_default; ";
    const std::string kCubes =
        kTextures + "dcl_resource_texturecubearray (float,float,float,float) t3; " + kAcrossZero + "; ";
    // Two threads trade their numbers through `memory` across `barrier`, each adding its own to the other's: 1 in
    // both where the barrier orders that memory, and an operation on an undefined word where it does not.
    const auto traded = [](const std::string& memory, const std::string& barrier) {
        return "iadd r2.x, vThreadID.x, l(1); ishl r2.x, r2.x, l(2); store_raw " + memory + ".x, r2.x, vThreadID.x; " +
               barrier + "; ineg r2.y, vThreadID.x; iadd r2.y, r2.y, l(2); ishl r2.y, r2.y, l(2); ld_raw r1.x, r2.y, " +
               memory + ".x; iadd r1.x, r1.x, vThreadID.x; and r0.x, r1.x, l(0xFF)";
    };
    // A set that the run lost, of numbers from 2.0 up (or +infinity), and a switch on it with a case at 3.0.
    const std::string kLostFromTwo = kAcrossZero + "; xor r1.x, r1.x, l(5); max r1.x, r1.x, l(2.0)";
    const std::string kSwitchOnLostFromTwo = kLostFromTwo +
                                             "; mov r0.x, l(0); switch r1.x; case l(0x40400000); break; default; "
                                             "mov r0.x, r1.x; break; endswitch";
    // Seven comparisons of sets of words read as values, which going each way would leave more ways than a run takes.
    std::string kSevenSetComparisons;
    for (int i = 0; i < 7; ++i) {
        kSevenSetComparisons +=
            "movc r6.x, r2.x, l(1.0), l(3.0); movc r6.y, r2.y, l(2.0), l(4.0); "
            "lt r6.z, r6.x, r6.y; and r7.x, r6.z, l(1); ";
    }
    struct Case {
        std::string body;
        uint32_t allowed;
        uint32_t refused;
        int threads = 1;
    };
    const Case cases[] = {
        // A relative error of 2^-21.
        {"rsq r0.x, l(3.0)", Bits(third) + 4, Bits(third) + 6},
        // Conversions may round either way.
        {"utof r0.x, l(16777219)", 0x4B800001, 0x4B800003},
        {"itof r0.x, l(-16777219)", 0xCB800001, 0xCB800003},
        {"itof r1.x, l(16777219); mul r0.x, -r1.x, l(1.0)", 0xCB800001, 0xCB800004},
        {"itof r1.x, l(-16777219); mul r0.x, |r1.x|, l(1.0)", 0x4B800001, 0x4B800004},
        // Within one unit in the last place, the rounding included.
        {"sqrt r0.x, l(2.0)", 0x3FB504F4, 0x3FB504F5},
        {"sqrt r0.x, l(2.0)", 0x3FB504F3, 0x3FB504F2},
        // Of a zero, or of a denormal, the zero of its sign.
        {"sqrt r0.x, l(-0.0)", 0x80000000, 0},
        {"sqrt r0.x, l(0x80000003)", 0x80000000, 0},
        {"sqrt r0.x, l(0x00000003)", 0, 0x80000000},
        // Raised to a zero or a denormal, exactly 1.
        {"exp r0.x, l(-0.0)", Bits(1.0f), Bits(1.0f) + 1},
        {"exp r0.x, l(0x00000005)", Bits(1.0f), Bits(1.0f) - 1},
        // The fraction of a zero or a denormal of either sign is +0, the value less the whole number below it.
        {"frc r0.x, l(-0.0)", 0, 0x80000000},
        {"frc r0.x, l(0x80000001)", 0, 0x80000000},
        // Near 1, an absolute error of 2^-21 alone.
        {"log r0.x, l(1.5)", Bits(std::log2(1.5f)) + 4, Bits(std::log2(1.5f)) + 10},
        {"sincos r0.x, null, l(1.0)", Bits(sineOfOne + 0.0007f), Bits(pastSineBound)},
        {"div r0.x, l(3.0), l(1.0)", Bits(3.0f), Bits(3.0f) + 1},
        // No fusing without refactoring, nor of what is precise.
        {"mul r1.x, l(0.1), l(3.0); add r0.x, r1.x, l(-0.3)", Bits(separate), Bits(fused)},
        {"dcl_globalFlags refactoringAllowed; mul r1.x, l(0.1), l(3.0); add r0.x, r1.x, l(-0.3)", Bits(fused),
         Bits(fused) + 0x100},
        {"dcl_globalFlags refactoringAllowed; mul r1.x, l(0.1), l(3.0); add [precise] r0.x, r1.x, l(-0.3)",
         Bits(separate), Bits(fused)},
        // Results below 2^-126 are zeros of their own sign.
        {"mul r0.x, l(1e-20), l(1e-20)", 0, 0x80000000},
        {"mul r0.x, l(1e-20), l(1e-20)", 0, 0x000116C2},
        {"mul r0.x, l(-1e-20), l(1e-20)", 0x80000000, 0},
        // With a signalling NaN, the other operand.
        {"min r0.x, l(0x7F800001), l(2.0)", Bits(2.0f), 0x7FC00000},
        {"max r0.x, l(-3.0), l(0xFF800001)", Bits(-3.0f), 0xFFC00000},
        // Of a NaN, a half NaN; saturated, +0.
        {"f32tof16 r0.x, l(nan)", 0xFE01, 0x7C00},
        {"f32tof16 r0.x, l(nan)", 0x7E00, 0x7FC00000},
        // A half NaN's word is a denormal float, whose sign a modifier sets, and which it may flush.
        {"f32tof16 r1.x, l(nan); movc r0.x, l(-1), -r1.x, l(0)", 0x80007E00, 0x7E00},
        {"f32tof16 r1.x, l(nan); mov r0.x, -r1.x", 0x80000000, 0},
        {"f32tof16 r1.x, l(nan); mov r1.x, -r1.x; mov r0.x, |r1.x|", 0, 0x80000000},
        {"mov_sat r0.x, l(nan)", 0, 0x80000000},
        {"mov_sat r0.x, l(nan)", 0, 1},
        // An integer operation on an inexact float is one on each bit pattern that the float may be: a shift by the
        // low bits of a quotient that may be a little off 2 shifts by 0, 1, 2, 3, 29, 30 or 31.
        {"div r1.x, l(6.0), l(3.0); ushr r0.x, l(12), r1.x", 6, 13},
        {"div r1.x, l(6.0), l(3.0); ushr r1.x, l(12), r1.x; utof r0.x, r1.x", Bits(12.0f), Bits(13.0f)},
        {"div r1.x, l(6.0), l(3.0); iadd r0.x, -r1.x, l(0)", 0xC0000000, 0xC0000010},
        // An integer operation's result is its bits, a denormal's pattern or not: adding 5 to a quotient that may be
        // a zero of either sign gives 5 or 0x80000005, and no other word.
        {"div r1.x, l(1e-30), l(3e10); iadd r0.x, r1.x, l(5)", 5, 6},
        // Converted, an interval of 3 +- 1.43 is one of the integers from 1 to 4, and negated, from -4 to -1.
        {"div r1.x, l(6.0), l(3.0); add r1.x, r1.x, l(-2.0); mul r1.x, r1.x, l(3000000.0); add r1.x, r1.x, l(3.0); "
         "ftou r0.x, r1.x",
         4, 5},
        {"div r1.x, l(6.0), l(3.0); add r1.x, r1.x, l(-2.0); mul r1.x, r1.x, l(3000000.0); add r1.x, r1.x, l(3.0); "
         "ftoi r0.x, -r1.x",
         0xFFFFFFFC, 0},
        // Of the integers from 1 to 4, not 0.
        {"div r1.x, l(6.0), l(3.0); add r1.x, r1.x, l(-2.0); mul r1.x, r1.x, l(3000000.0); add r1.x, r1.x, l(3.0); "
         "ftou r0.x, r1.x",
         1, 0},
        // A select of a float interval or a word that is a denormal's pattern, on a condition of either word: the
        // select passes the word on as it is, so its bits stay allowed beside the interval, and no other sign.
        {kOneToFour + "; and r2.x, r2.x, l(1); rcp r3.x, l(3.0); movc r0.x, r2.x, r3.x, l(7)", 7, 0x80000007},
        {kOneToFour + "; and r2.x, r2.x, l(1); rcp r3.x, l(3.0); movc r0.x, r2.x, r3.x, l(7)", Bits(1 / 3.0f),
         Bits(0.5f)},
        // A comparison flushes a denormal, kept or not, to zero: a negated denormal, which the modifier may keep, is
        // not below 0, and equals a denormal.
        {"mov r2.x, l(0x80000005); mov r1.x, -r2.x; lt r0.x, r1.x, l(0.0)", 0, ~0u},
        {"mov r2.x, l(0x80000005); mov r1.x, -r2.x; eq r0.x, r1.x, l(0x00000003)", ~0u, 0},
        // A denormal that a modifier may keep, times an infinity: a NaN.
        {"mov r2.x, l(0x80000005); mov r1.x, -r2.x; mul r0.x, r1.x, l(inf)", 0x7FC00001, 0x7F800000},
        {"mov r2.x, l(0x80000003); mov r1.x, |r2.x|; mul r0.x, l(-inf), r1.x", 0xFFC00000, 0xFF800000},
        // Past 100 pi, a sine or cosine of any error, yet between -1 and 1.
        {"sincos r0.x, null, l(1000.0)", Bits(-0.99f), Bits(1.01f)},
        {"sincos null, r0.x, l(-65535.0)", Bits(0.99f), Bits(-1.01f)},
        // Converted, an interval from about 3930 to 6430 is one of the integers between its ends, however many: the
        // quotient may lie 1.5 units in the last place of 2 below it or above, and below 2 a float is half as wide.
        {"div r1.x, l(6.0), l(3.0); add r1.x, r1.x, l(-2.0); mul r1.x, r1.x, l(3000000000.0); "
         "add r1.x, r1.x, l(5000.0); ftou r0.x, r1.x",
         6400, 6500},
        {"div r1.x, l(6.0), l(3.0); add r1.x, r1.x, l(-2.0); mul r1.x, r1.x, l(3000000000.0); "
         "add r1.x, r1.x, l(5000.0); ftou r1.x, r1.x; utof r0.x, r1.x",
         Bits(3950.0f), Bits(3900.0f)},
        // The bits of a float that may be any of thousands, converted: the conversions of the bits between its ends.
        {"sincos r1.x, null, l(1.0); utof r0.x, r1.x", Bits(static_cast<float>(Bits(sineOfOne))),
         Bits(static_cast<float>(Bits(sineOfOne + 0.001f)))},
        {"sincos r1.x, null, l(1.0); ushr r0.x, r1.x, l(12)", Bits(sineOfOne) >> 12, Bits(sineOfOne + 0.001f) >> 12},
        // An integer comparison of a value with itself, however open the value is.
        {"sincos r1.x, null, l(1.0); ult r0.x, r1.x, r1.x", 0, ~0u},
        {"sincos r1.x, null, l(1.0); ieq r0.x, r1.x, r1.x", ~0u, 0},
        // One component of one temporary read twice by an integer instruction is one value, read the same each time:
        // of 1 or 2, as the width and the base of an insert, or shifted by itself, each gives 0.
        {"div r1.x, l(6.0), l(3.0); ftoi r1.x, r1.x; bfi r0.x, r1.x, l(0), l(0), r1.x", 0, 2},
        {"div r1.x, l(6.0), l(3.0); ftoi r1.x, r1.x; ushr r0.x, r1.x, r1.x", 0, 1},
        // The fraction of a quotient that may be just below or above 2.
        {"div r1.x, l(6.0), l(3.0); frc r0.x, r1.x", Bits(std::nextafter(1.0f, 0.0f)), Bits(1.25f)},
        {"div r1.x, l(6.0), l(3.0); frc r0.x, r1.x", 0, Bits(-0.25f)},
        // A minimum or a maximum with the end of its order is that end, however open the other operand is.
        {"sincos r1.x, null, l(1.0); umin r0.x, r1.x, l(0)", 0, 1},
        {"sincos r1.x, null, l(1.0); imax r0.x, l(0x7FFFFFFF), r1.x", 0x7FFFFFFF, Bits(sineOfOne)},
        // The half of a float that may be any of an interval of one sign: the halves between those of its ends.
        {"sincos r1.x, null, l(1.0); f32tof16 r0.x, r1.x", real::FloatToHalf(sineOfOne + 0.0007f),
         real::FloatToHalf(sineOfOne + 0.002f)},
        {"sincos r1.x, null, l(1.0); f32tof16 r0.x, -r1.x", real::FloatToHalf(-sineOfOne),
         real::FloatToHalf(sineOfOne)},
        // A product that overflows, whose fused sum overflows too, is that infinity.
        {"mad r0.x, l(1.7e38), l(3.0), l(7.0)", 0x7F800000, 0x7F7FFFFF},
        // Past the end of an immediate constant buffer, zeros.
        {"dcl_immediateConstantBuffer { {1, 2, 3, 4} }; mov r1.x, l(1); mov r0.x, icb[r1.x + 0].x", 0, 1},
        // An infinity times what may be zero or either side of it: either infinity or a NaN, and nothing finite.
        {"rcp r1.x, l(3.0); mad r1.x, r1.x, l(3.0), l(-1.0); mul r0.x, r1.x, l(inf)", 0xFF800000, 0x3F800000},
        {"rcp r1.x, l(3.0); mad r1.x, r1.x, l(3.0), l(-1.0); mul r0.x, r1.x, l(inf)", 0x7FC00000, 0x7F7FFFFF},
        {"rcp r1.x, l(3.0); mad r1.x, r1.x, l(3.0), l(-1.0); mul r0.x, l(-inf), r1.x", 0x7F800000, 0},
        // The absolute value of an interval across zero is from +0 to the larger end's magnitude, and nothing below.
        {"rcp r1.x, l(3.0); mad r1.x, r1.x, l(3.0), l(-1.0); mul r0.x, |r1.x|, l(inf)", 0x7F800000, 0xFF800000},
        // Of a range on both sides of zero whose centre is not zero, a NaN too: the zero lies between its ends.
        {"sincos r1.x, null, l(3.14159274); mul r0.x, r1.x, l(inf)", 0x7FC00000, 0x3F800000},
        {"sincos r1.x, null, l(3.14159274); mul r0.x, l(-inf), r1.x", 0xFFC00000, 0},
        // A quotient of an inexact float by zero is the infinity of its sign, which a negation turns and an absolute
        // value makes +infinity.
        {"rcp r1.x, l(3.0); div r1.x, r1.x, l(0.0); mov r0.x, -r1.x", 0xFF800000, 0x7F800000},
        {"rcp r1.x, l(-3.0); div r1.x, r1.x, l(0.0); mov r0.x, |r1.x|", 0x7F800000, 0xFF800000},
        {"rcp r1.x, l(-3.0); div r1.x, r1.x, l(0.0); mov r0.x, -|r1.x|", 0xFF800000, 0x7F800000},
        {kAcrossZero + "; mov r0.x, |r1.x|", Bits(0.25f), Bits(-0.25f)},
        {kAcrossZero + "; mov r0.x, |r1.x|", 0, 0x80000000},
        {kAcrossZero + "; mov r0.x, -|r1.x|", 0x80000000, 0},
        // Its maximum with 0 is from a zero of either sign up, its minimum with 0 up to one, and so is a maximum or a
        // minimum with another constant or a saturation.
        {kAcrossZero + "; max r0.x, r1.x, l(0.0)", 0x80000000, Bits(-0.25f)},
        {kAcrossZero + "; max r0.x, l(0.0), r1.x", Bits(0.25f), Bits(-1e-30f)},
        {kAcrossZero + "; min r0.x, r1.x, l(0.0)", 0, Bits(0.25f)},
        {kAcrossZero + "; min r0.x, r1.x, l(0.0)", Bits(-0.25f), Bits(1e-30f)},
        {kAcrossZero + "; max r0.x, r1.x, l(0.125)", Bits(0.125f), Bits(0.0625f)},
        {kAcrossZero + "; min r0.x, l(-0.125), r1.x", Bits(-0.125f), Bits(-0.0625f)},
        {kAcrossZero + "; mov_sat r0.x, r1.x", 0x80000000, Bits(-0.25f)},
        {kAcrossZero + "; add_sat r0.x, r1.x, l(0.0)", Bits(0.25f), Bits(-1e-30f)},
        // A quotient by it is at most about -1.86 or at least about 2.1 (an infinity where it is a zero), never
        // between, nor a NaN; negated, the same lines the other way.
        {kAcrossZero + "; div r0.x, l(1.0), r1.x", Bits(2.5f), Bits(2.0f)},
        {kAcrossZero + "; div r0.x, l(1.0), r1.x", Bits(-2.0f), Bits(-1.5f)},
        {kAcrossZero + "; div r0.x, l(-3.0), r1.x", 0x7F800000, Bits(4.0f)},
        {kAcrossZero + "; rcp r0.x, r1.x", 0xFF800000, 0x7FC00000},
        {kAcrossZero + "; div r1.x, l(1.0), r1.x; mov r0.x, -r1.x", Bits(-2.5f), Bits(-2.0f)},
        // The half in the low bits of a float that may be any of thousands of patterns, where those halves are one run:
        // the floats between the halves of its ends.
        {"sincos r1.x, null, l(2.5); f16tof32 r0.x, r1.x", Bits(real::HalfToFloat(Bits(std::sin(2.5f)) & 0xFFFF)),
         Bits(real::HalfToFloat(0x7000))},
        // A field of known place of what may be any of millions of patterns: every field, and the rest as known.
        {kAcrossZero + "; and r0.x, r1.x, l(0xFF)", 0x80, 0x100},
        {kAcrossZero + "; ushr r0.x, r1.x, l(28)", 0xB, 0x10},
        {kAcrossZero + "; ubfe r0.x, l(4), l(8), r1.x", 0xF, 0x10},
        {kAcrossZero + "; bfi r0.x, l(4), l(8), r1.x, l(0x12345678)", 0x12345078, 0x12346078},
        // By a zero, of what may be either sign: an infinity of either sign or a NaN, nothing finite.
        {kAcrossZero + "; div r0.x, r1.x, l(-0.0)", 0xFF800000, Bits(-2.0f)},
        {kAcrossZero + "; div r0.x, r1.x, l(0x00000001)", 0x7FC00000, 0},
        // Of a divisor that reaches past 2^126 on a side, whose reciprocal may flush, the zero of that side too.
        {kAcrossZero + "; mul r1.x, r1.x, l(5e19); mul r1.x, r1.x, l(1e19); div r0.x, l(5.0), r1.x", 0x80000000,
         0x80000100},
        {kAcrossZero + "; mul r1.x, r1.x, l(5e19); mul r1.x, r1.x, l(1e19); div r0.x, l(5.0), r1.x", 0, 0x00000100},
        // Where a line reaches below 2^-126, the zero of its side, and no denormal.
        {kAcrossZero + "; mul r1.x, r1.x, l(1e30); div r0.x, l(1e-10), r1.x", 0, 0x00000100},
        {kAcrossZero + "; mul r1.x, r1.x, l(1e30); div r0.x, l(1e-10), r1.x", 0x80000000, 0x80000100},
        // A function of intervals that is not symmetric about their centres gives no more than it gives at their
        // ends: the square of 0.46 to 1.48 is from 0.21 to 2.19, and so on.
        {kAboutOne + "; mul r0.x, r1.x, r1.x", Bits(2.0f), Bits(0.1f)},
        {kAboutOne + "; mad r0.x, r1.x, r1.x, l(1.0)", Bits(3.0f), Bits(1.1f)},
        {kAboutOne + "; dp3 r0.x, r1.xxx, r1.xxx", Bits(6.0f), Bits(0.5f)},
        // Products below 2^-126 are no results of their own and may be kept: 2^-126 times 1.75, 0.75 and 0.5 is
        // 1.75 x 2^-126 with them flushed and 3 x 2^-126 with them kept, and no more than 2^-126 past either.
        {"dp3 r0.x, l(0x00800000, 0x00800000, 0x00800000, 0), l(1.75, 0.75, 0.5, 0)", Bits(0x1.8p-125f),
         Bits(0x1.1p-124f)},
        // A term that overflows to -inf, and finite terms that may first reach +inf in another order: -inf or a NaN.
        {"dp4 r0.x, l(0xFF7FFFFF, 0x7F000000, 0x7F000000, 0x7F000000), l(2.0, 1.0, 1.0, 1.0)", 0x7FC00000, 0x7F800000},
        {"dp4 r0.x, l(0xFF7FFFFF, 0x7F000000, 0x7F000000, 0x7F000000), l(2.0, 1.0, 1.0, 1.0)", 0xFF800000, 0xFF7FFFFF},
        // Finite terms that reach -inf in this order before the infinities come: a NaN here, +inf where they come
        // first.
        {"dp4 r0.x, l(-1.25, -1.25, 4.0, 12.0), l(0x7F000000, 0x7F000000, 0x7F000000, 0x7F000000)", 0x7F800000,
         0xFF800000},
        // Saturated, 1 of +inf and +0 of a NaN.
        {"dp4_sat r0.x, l(-1.25, -1.25, 4.0, 12.0), l(0x7F000000, 0x7F000000, 0x7F000000, 0x7F000000)", 0, Bits(0.5f)},
        {"dp4_sat r0.x, l(-1.25, -1.25, 4.0, 12.0), l(0x7F000000, 0x7F000000, 0x7F000000, 0x7F000000)", Bits(1.0f),
         0x7FC00000},
        // Finite terms that pass FLT_MAX only with the infinity's own sign: that infinity in every order, no NaN.
        {"dp4 r0.x, l(-1.25, -1.25, -4.0, 0.5), l(0x7F000000, 0x7F000000, 0x7F000000, 0x7F000000)", 0xFF800000,
         0x7FC00000},
        // Both infinities: a NaN in every order.
        {"dp3 r0.x, l(4.0, -1.25, -4.0, 0), l(0x7F000000, 0x7F000000, 0x7F000000, 0)", 0x7FC00000, 0x7F800000},
        {kAboutOne + "; div r0.x, l(1.0), r1.x", Bits(2.1f), Bits(0.6f)},
        {kAboutOne + "; rcp r0.x, r1.x", Bits(2.1f), Bits(0.6f)},
        {kAboutOne + "; rsq r0.x, r1.x", Bits(1.45f), Bits(0.7f)},
        {kAboutOne + "; sqrt r0.x, r1.x", Bits(0.69f), Bits(1.3f)},
        {kAboutOne + "; exp r0.x, r1.x", Bits(2.7f), Bits(1.3f)},
        {kAboutOne + "; log r0.x, r1.x", Bits(-1.1f), Bits(0.6f)},
        {kAcrossZero + "; add r1.x, r1.x, l(0.2); round_ne r0.x, r1.x", Bits(1.0f), Bits(-1.0f)},
        {kAcrossZero + "; add r1.x, r1.x, l(0.2); round_ni r0.x, r1.x", Bits(-1.0f), Bits(1.0f)},
        {kAcrossZero + "; add r1.x, r1.x, l(0.2); round_pi r0.x, r1.x", 0x80000000, Bits(2.0f)},
        // Rounded to a zero, an operand of one sign gives the zero of that sign.
        {"rcp r1.x, l(3.0); mul r1.x, r1.x, l(-1.0); round_ne r0.x, r1.x", 0x80000000, 0},
        {"rcp r1.x, l(3.0); mul r1.x, r1.x, l(-1.0); round_pi r0.x, r1.x", 0x80000000, 0},
        {"rcp r1.x, l(3.0); mul r1.x, r1.x, l(-1.0); round_z r0.x, r1.x", 0x80000000, 0},
        {"rcp r1.x, l(3.0); round_ni r0.x, r1.x", 0, 0x80000000},
        {kAcrossZero + "; add r1.x, r1.x, l(-1.0); round_pi r0.x, r1.x", 0x80000000, 0},
        // A fraction's relative error is of the fraction, and none of a zero one: never below 0.
        {kAcrossZero + "; add r1.x, r1.x, l(0.2); frc r0.x, r1.x", Bits(0.9f), Bits(-3e-8f)},
        // So a conversion of a square of -0.07 to 1.95 is one of the integers from 0 to 3.
        {kAcrossZero + "; mul r1.x, r1.x, l(2.0); add r1.x, r1.x, l(1.0); mul r1.x, r1.x, r1.x; ftoi r0.x, r1.x", 3,
         ~0u},
        // A minimum or a maximum compares denormals as zeros of their signs, -0 below +0, and may pass the one that
        // it chooses on unflushed: no negative denormal is above +0, nor -2^-126, and where no operand may be a
        // denormal, neither may the result.
        {kAcrossZero + "; max r0.x, r1.x, l(0.0)", 0, 0x80800000},
        {kAcrossZero + "; max r0.x, r1.x, l(0.0)", 0x80000000, 3},
        {"mov r2.x, l(5); mov r1.x, -r2.x; max r0.x, r1.x, l(0.0)", 0x80000000, 0x80000003},
        {"mov r2.x, l(5); mov r1.x, -r2.x; mov_sat r0.x, r1.x", 0, 0x80000003},
        {"mov r2.x, l(0x80000005); mov r1.x, -r2.x; min r0.x, r1.x, l(0x80000000)", 0x80000000, 3},
        {"max r0.x, l(0x00000005), l(0.0)", 5, 0x80000001},
        {"min r0.x, l(0.0), l(0x00400000)", 0x00400000, 0x80400000},
        // Nor is a result that may be a denormal or the zero that flushing it gives ever 2^-126 itself.
        {"max r0.x, l(-0.0), l(0x00000001)", 1, 0x00800000},
        {"min r0.x, l(0.0), l(0x807FFFFF)", 0x807FFFFF, 0x80800000},
        {"div r0.x, l(0x00000001), l(1.0)", 1, 0x00800000},
        {"div r0.x, l(0x00000005), l(1.0)", 0, 0x80000005},
        {"div r0.x, l(0x80000005), l(1.0)", 0x80000005, 0},
        {"rcp r1.x, l(3.0); mad r1.x, r1.x, l(3.0), l(-1.0); mul r0.x, r1.x, l(1e-35)", 0x80000000, 0x80800000},
        {"rcp r1.x, l(3.0); mad r1.x, r1.x, l(3.0), l(-1.0); mul r0.x, r1.x, l(1e-35)", 0, 0x00800000},
        // The absolute value of a maximum with +0, which may be -0, is never -0.
        {kAcrossZero + "; max r1.x, r1.x, l(0.0); mov r0.x, |r1.x|", 0, 0x80000000},
        // An operation on what Direct3D leaves undefined (r2, never written) gives some value of the operation: any
        // that it gives over every word, not any bits.
        {"and r0.x, r2.x, l(0xFF)", 0x80, 0x100},
        {"or r0.x, r2.x, l(0xF0)", ~0u, 0x0F},
        {"ushr r0.x, r2.x, l(24)", 0xFF, 0x100},
        {"ishl r0.x, r2.x, l(4)", 0xFFFFFFF0, 0xFFFFFFF8},
        {"umin r0.x, l(9), r2.x", 9, 10},
        {"countbits r0.x, r2.x", 32, 33},
        {"ult r0.x, r2.x, l(7)", ~0u, 1},
        {"ieq r0.x, l(7), r2.x", 0, 7},
        {"imul r0.x, r1.x, r2.x, l(0)", 0, 1},
        {"imul r1.x, r0.x, l(0), r2.x", 0, 0xFFFFFFFF},
        {"umul r1.x, r0.x, r2.x, l(8)", 0xFFFFFFF8, 0xFFFFFFFC},
        {"utof r0.x, r2.x", Bits(4294967296.0f), Bits(-1000.0f)},
        {"itof r0.x, r2.x", Bits(-2147483648.0f), Bits(1e10f)},
        {"mov_sat r0.x, r2.x", Bits(0.5f), Bits(-1.0f)},
        {"mov_sat r0.x, r2.x", 0, 0x7FC00000},
        {"add_sat r0.x, r2.x, l(0.0)", Bits(1.0f), Bits(1.5f)},
        {"f32tof16 r0.x, r2.x", 0xFFFF, 0x10000},
        // A comparison of it is one of two words, and what is made of those is the results of each.
        {"ult r1.x, r2.x, l(7); and r0.x, r1.x, l(0x80000001)", 0x80000001, 1},
        {"ult r1.x, r2.x, l(7); movc r0.x, r1.x, l(3), l(5)", 3, 4},
        {"movc r0.x, r2.x, l(3), l(0x80000005)", 0x80000005, 4},
        // A modifier acts on each of the two words.
        {"movc r1.x, r2.x, l(2.0), l(-4.0); mul r0.x, |r1.x|, l(0.5)", Bits(2.0f), Bits(-2.0f)},
        {"movc r1.x, r2.x, l(2.0), l(-4.0); mov r0.x, -r1.x", Bits(4.0f), Bits(-4.0f)},
        // A few words of one sign are those words, and no float between them, through what reads them word by word:
        // arithmetic, a modifier, an integer operation, a choice between sets, a comparison that a branch decides and
        // the way of no case of a switch.
        {"movc r1.x, r2.x, l(0), l(1.0); mul r0.x, r1.x, l(1.0)", Bits(1.0f), Bits(0.5f)},
        {"movc r1.x, r2.x, l(0), l(1.0); add r0.x, r1.x, l(0.5)", Bits(1.5f), Bits(1.0f)},
        {"movc r1.x, r2.x, l(0), l(1.0); mov r0.x, -r1.x", Bits(-1.0f), Bits(-0.5f)},
        {"movc r1.x, r2.x, l(1), l(6); ishl r0.x, r1.x, l(1)", 12, 4},
        {"movc r1.x, r2.x, l(1.0), l(1.5); movc r0.x, r2.y, r1.x, l(3.0)", Bits(3.0f), Bits(2.0f)},
        {"movc r1.x, r2.x, l(1.0), l(1.5); movc r1.y, r2.y, l(3.0), l(3.5); movc r0.x, r2.z, r1.x, r1.y", Bits(3.5f),
         Bits(2.0f)},
        {"movc r1.x, r2.x, l(0), l(1.0); movc r1.x, r2.y, r1.x, l(0.5); lt r4.x, r1.x, l(0.75); "
         "mov r0.x, l(-1.0); if_nz r4.x; mov r0.x, r1.x; endif",
         Bits(0.5f), Bits(1.0f)},
        {"movc r1.x, r2.x, l(1), l(4); movc r1.x, r2.y, r1.x, l(6); mov r0.x, l(0xFFFF); "
         "switch r1.x; case l(4); break; default; mov r0.x, r1.x; break; endswitch",
         6, 2},
        // Five words are more than a set holds: the range between them.
        {"movc r1.x, r2.x, l(1), l(2); movc r1.y, r2.y, l(3), l(4); movc r1.x, r2.z, r1.x, r1.y; "
         "movc r0.x, r2.w, r1.x, l(9)",
         7, 10},
        // A maximum or minimum of a set that the run does not hold (an integer operation on a wide float's bits) and a
        // number lies on the number's side of it, never a NaN; a second choice on the other side bounds it.
        {kAcrossZero + "; xor r1.x, r1.x, l(5); max r1.y, |r1.x|, l(3.0); min r0.x, r1.y, l(64.0)", Bits(64.0f),
         Bits(2.5f)},
        {kAcrossZero + "; xor r1.x, r1.x, l(5); max r1.y, r1.x, l(3.0); min r0.x, r1.y, l(64.0)", Bits(3.0f),
         0x7FC00000},
        {kAcrossZero + "; xor r1.x, r1.x, l(5); min r1.y, r1.x, l(-2.0); max r0.x, r1.y, l(-8.0)", Bits(-2.0f),
         Bits(-1.0f)},
        {kAcrossZero + "; xor r1.x, r1.x, l(5); max r1.y, r1.x, l(3.0); max r0.x, -r1.y, l(-64.0)", Bits(-3.0f),
         Bits(-2.0f)},
        // Bits that a shift, a mask or a field leaves known stay known through the operations that move, combine and
        // count bits, and a word between the ends of the range that has one of them otherwise is refused.
        {"ishl r0.x, r2.x, l(4)", 0x120, 0x121},
        {"ushr r1.x, r2.x, l(4); ishl r0.x, r1.x, l(4)", 0x12345670, 0x12345678},
        {"ishl r1.x, r2.x, l(8); xor r0.x, r1.x, l(0xFF)", 0x123456FF, 0x12345600},
        {"and r1.x, r2.x, l(0xF0); or r0.x, r1.x, l(3)", 0xA3, 0xA7},
        {"and r1.x, r2.x, l(0xFF00FF00); ushr r0.x, r1.x, l(8)", 0x00FF00FF, 0x00000100},
        {"ishl r1.x, r2.x, l(4); ishr r0.x, r1.x, l(2)", 0xFFFFFFFC, 0xFFFFFFFD},
        {"ishl r1.x, r2.x, l(4); not r0.x, r1.x", 0x1234567F, 0x12345670},
        {"ishl r1.x, r2.x, l(4); ubfe r0.x, l(8), l(0), r1.x", 0xF0, 0xF1},
        {"ishl r1.x, r2.x, l(4); ibfe r0.x, l(8), l(0), r1.x", 0xFFFFFFF0, 0xFFFFFFF1},
        {"ishl r1.x, r2.x, l(4); bfi r0.x, l(8), l(8), r1.x, l(0)", 0xF000, 0xF100},
        {"ishl r1.x, r2.x, l(4); bfrev r0.x, r1.x", 0x0FFFFFFF, 0x1FFFFFFF},
        {"ishl r1.x, r2.x, l(4); countbits r0.x, r1.x", 28, 29},
        {"or r1.x, r2.x, l(0x10); firstbit_lo r0.x, r1.x", 4, 5},
        {"ishl r1.x, r2.x, l(4); or r1.x, r1.x, l(0x100); firstbit_hi r0.x, r1.x", 23, 24},
        {"ushr r1.x, r2.x, l(1); or r1.x, r1.x, l(0x100); firstbit_shi r0.x, r1.x", 1, 0},
        // Nor equal to a word that its known bits leave out.
        {"ishl r1.x, r2.x, l(4); ieq r0.x, r1.x, l(0x45)", 0, ~0u},
        // A shift by an amount of which only some bits are known: every amount that they leave.
        {"and r1.x, r2.x, l(0x1C); ishl r0.x, l(3), r1.x", 0x30, 0x18},
        // The halves in a packed value.
        {"f32tof16 r1.x, r2.x; ishl r0.x, r1.x, l(16)", 0xFFFF0000, 0x12340001},
        {"ishl r1.x, r2.x, l(16); or r1.x, r1.x, l(0x3C00); f16tof32 r0.x, r1.x", Bits(1.0f), Bits(2.0f)},
        {"ishl r1.x, r2.x, l(8); or r1.x, r1.x, l(0x3800); and r1.x, r1.x, l(0xFFFF3BFF); f16tof32 r0.x, r1.x",
         Bits(0.75f), Bits(-0.5f)},
        // A float comparison of it is true or false, and nothing else; so is one of doubles.
        {"lt r0.x, r2.x, l(1.0)", ~0u, Bits(1.0f)},
        {"ge r0.x, l(1.0), r2.x", 0, 1},
        {"eq r0.x, r2.x, l(0.5)", ~0u, 0x7FC00000},
        {"ne r0.x, r2.x, r2.x", 0, 0xFFFFFFFE},
        {"lt r1.x, -r2.x, l(1.0); and r0.x, r1.x, l(0xBF800000)", Bits(-1.0f), Bits(1.0f)},
        {"dlt r0.x, r2.xyxy, d(1.0)", ~0u, 1},
        {"deq r0.x, d(1.0), r2.zwzw", 0, 0x3FF00000},
        // A dot product of one of two words is one of the sums of each: r1.x is 1 or 3, and r1.y 2 or -1; a NaN
        // (the true of a comparison, read as a float) saturated is 0.
        {"movc r1.xy, r2.xxxx, l(1.0, 2.0, 0, 0), l(3.0, -1.0, 0, 0); dp2 r0.x, r1.xyxx, l(1.0, 1.0, 0, 0)", Bits(5.0f),
         Bits(6.0f)},
        {"movc r1.xy, r2.xxxx, l(1.0, 2.0, 0, 0), l(3.0, -1.0, 0, 0); dp3 r0.x, r1.xyxx, l(1.0, 1.0, 1.0, 0)",
         Bits(8.0f), Bits(0.5f)},
        {"lt r1.x, -r2.x, l(0.0); dp2_sat r0.x, r1.xxxx, l(1.0, 1.0, 0, 0)", 0, Bits(1.0f)},
        // Read at it, a texture gives one of its texels, or zeros past its end (and 1 in a channel that it lacks); so
        // does a gather at an offset of it.
        {kTextures + "ld r0.xyzw, r2.xyzw, t0.xyzw", Bits(0.75f), Bits(1.0f)},
        {kTextures + "ld r1.xyzw, r2.xyzw, t0.xyzw; mov r0.x, r1.w", Bits(1.0f), Bits(2.0f)},
        {kTextures + "ld r0.xyzw, r2.xyzw, t1.xyzw", 0, 10},
        {kTextures + "gather4 r0.xyzw, r2.xyxx, t1.xyzw, s0.x", 9, 10},
        {kTextures + "gather4_po r0.xyzw, l(0.5, 0.5, 0, 0), r2.xyxx, t0.xyzw, s0.x", Bits(0.25f), Bits(1.0f)},
        // At a mip of it, a size is one of the mips' or the zero past the last; at a sample of it, a place is one of
        // the samples' or the centre.
        {kTextures + "resinfo r0.xyzw, r2.x, t0.xyzw", Bits(2.0f), Bits(4.0f)},
        {"samplepos r0.xy, rasterizer.xyxx, r2.x", Bits(-0.25f), Bits(0.5f)},
        // At a coordinate of it, a sample is still one of the texture's texels.
        {kTextures + "sample_l r0.xyzw, r2.xyxx, t0.xyzw, s0, l(0)", Bits(0.75f), Bits(1.0f)},
        // At coordinates of it, the clamped level of detail is still one of the texture's mips, its only one here,
        // whatever the derivatives.
        {kTextures + "lod r0.xyzw, r2.xyxx, t0.xyzw, s0", 0x80000000, Bits(-INFINITY)},
        {kTextures + "lod r0.xyzw, r2.xyxx, t0.xyzw, s0", 0, Bits(1.0f)},
        // Of a pixel's quad, the unclamped level lies between the levels that the steps of the coordinates across and
        // down the quad allow, here 2 texels each way (level 1), 16 (4, past the last mip, 2) and none (-infinity); z
        // and w are 0.
        {kQuadLevels + "mul r1.xy, v1.xyxx, l(0.25, 0.5, 0, 0); lod r0.xyzw, r1.xyxx, t0.xyzw, s0; mov o0.x, r0.y",
         Bits(1.0f), Bits(2.0f)},
        {kQuadLevels + "mul r1.xy, v1.xyxx, l(0.25, 0.5, 0, 0); lod r0.xyzw, r1.xyxx, t0.xyzw, s0; mov o0.x, r0.y",
         Bits(1.01f), Bits(0.9f)},
        {kQuadLevels + "mul r1.xy, v1.xyxx, l(2.0, 4.0, 0, 0); lod r0.xyzw, r1.xyxx, t0.xyzw, s0; mov o0.x, r0.x",
         Bits(2.0f), Bits(1.0f)},
        {kQuadLevels + "lod r0.xyzw, v0.xxxx, t0.xyzw, s0; mov o0.x, r0.y", Bits(-INFINITY), Bits(-100.0f)},
        {kQuadLevels + "mul r1.xy, v1.xyxx, l(0.25, 0.5, 0, 0); lod r0.xyzw, r1.xyxx, t0.xyzw, s0; mov o0.x, r0.z", 0,
         Bits(1.0f)},
        {kQuadLevels + "lod r0.xyzw, r2.xyxx, t0.xywz, s0; mov o0.x, r0.z", 0, 0x80000000},
        // Of a cube, where the quad's directions point at one face (+x), the steps of its face coordinates, here 1
        // texel across and 2 down (level 1). Where every step meets an infinity or a NaN, +infinity or a NaN.
        {kQuadLevels + "dcl_resource_texturecube (float,float,float,float) t1; mul r1.xy, v1.xyxx, l(0.25, 0.5, 0, 0); "
                       "mov r1.z, l(1.0); lod r0.xyzw, r1.zxyz, t1.xyzw, s0; mov o0.x, r0.y",
         Bits(1.0f), Bits(1.5f)},
        {kQuadLevels + "div r1.xy, v1.xyxx, l(0, 0, 0, 0); lod r0.xyzw, r1.xyxx, t0.xyzw, s0; mov o0.x, r0.y",
         0x7FC00000, Bits(130.0f)},
        {kQuadLevels + "div r1.xy, v1.xyxx, l(0, 0, 0, 0); lod r0.xyzw, r1.xyxx, t0.xyzw, s0; mov o0.x, r0.y",
         Bits(INFINITY), Bits(-INFINITY)},
        // Where some steps meet an infinity or a NaN (the last lane's x) and others do not, the finite steps' level
        // (1), or +infinity or a NaN, chosen for the quad.
        {kQuadLevels + kLastLaneX + "l(0x7F800000), r1.x; lod r0.xyzw, r1.xyxx, t0.xyzw, s0; mov o0.x, r0.y",
         Bits(1.0f), Bits(2.0f)},
        {kQuadLevels + kLastLaneX + "l(0x7F800000), r1.x; lod r0.xyzw, r1.xyxx, t0.xyzw, s0; mov o0.x, r0.y",
         Bits(INFINITY), Bits(-INFINITY)},
        {kQuadLevels + kLastLaneX + "l(0x7FC00000), r1.x; lod r0.xyzw, r1.xyxx, t0.xyzw, s0; mov o0.x, r0.y",
         0x7FC00000, Bits(130.0f)},
        // Of a cube whose quad points at two faces (+x, +z): no more than the longer of a face's width (level 4) and
        // the directions' steps projected onto a face (3 / 1 of a face of 8 texels, level 4.58).
        {kQuadLevels + kTwoFaces + "lod r0.xyzw, r1.xyzx, t1.xyzw, s0; mov o0.x, r0.y", Bits(4.5f), Bits(4.7f)},
        {kQuadLevels + kTwoFaces + "lod r0.xyzw, r1.xyzx, t1.xyzw, s0; mov o0.x, r0.y", Bits(-INFINITY), 0x7FC00000},
        // Where the lanes of each column point at one face (+x on the left, +z on the right) and step down it (2 and
        // 2 / 3 texels on their own faces), no less than the shorter of the steps down, or the least that a projection
        // onto any lane's face gives (0.42 texels, level -1.25): level 1 of each lane's own face coordinates, not 1.5
        // levels below that bound.
        {kQuadLevels + kColumnsOnTwoFaces + "lod r0.xyzw, r1.xyzx, t1.xyzw, s0; mov o0.x, r0.y", Bits(1.0f),
         Bits(-2.75f)},
        {kQuadLevels + kColumnsOnTwoFaces + "lod r0.xyzw, r1.xyzx, t1.xyzw, s0; mov o0.x, r0.y", Bits(-1.2f),
         Bits(-INFINITY)},
        // At a slice of it, one of the texels of the slices at that place.
        {kTextures + "dcl_resource_texture2darray (float,float,float,float) t2; mov r1.xyz, l(0.25, 0.5, 0, 0); "
                     "mov r1.z, r2.z; sample_l r0.xyzw, r1.xyzx, t2.xyzw, s0, l(0)",
         Bits(3.0f), Bits(5.0f)},
        {kTextures + "dcl_resource_texture2darray (float,float,float,float) t2; mov r1.xyz, l(0.75, 0.5, 0, 0); "
                     "mov r1.z, r2.z; sample_l r0.xyzw, r1.xyzx, t2.xyzw, s0, l(0)",
         Bits(6.0f), Bits(3.0f)},
        // Loaded at a slice of it, one of the slices' elements at that place, or the zeros past the last; of a slice
        // that is 0 or 1, one of theirs.
        {kTextures + "dcl_resource_texture2darray (float,float,float,float) t2; mov r1.xyzw, l(0, 0, 0, 0); "
                     "mov r1.z, r2.z; ld r0.xyzw, r1.xyzw, t2.xyzw",
         Bits(3.0f), Bits(5.0f)},
        {kTextures + "dcl_resource_texture2darray (float,float,float,float) t2; mov r1.xyzw, l(0, 0, 0, 0); "
                     "mov r1.z, r2.z; ld r0.xyzw, r1.xyzw, t2.xyzw",
         0, Bits(-1.0f)},
        {kTextures + "dcl_resource_texture2darray (float,float,float,float) t2; mov r1.xyzw, l(0, 0, 0, 0); "
                     "and r1.z, r2.z, l(1); ld r0.xyzw, r1.xyzw, t2.xyzw",
         Bits(2.0f), Bits(3.0f)},
        // Sampled at a cube index that may round to several cubes (here from about -2.2 to 1.9), the texel of the face
        // that the direction points at in one of them (+x: 1 in the first cube, 11 in the second).
        {kCubes +
             "mul r1.w, r1.x, l(4.0); mov r1.xyz, l(1.0, 0.1, 0.1, 0); sample_l r0.xyzw, r1.xyzw, t3.xyzw, s0, l(0)",
         Bits(11.0f), Bits(16.0f)},
        // At a cube index that is a NaN, past the cubes, -infinity, never written, or a NaN or -3: the index is
        // clamped to the cubes alone (a NaN to the first), and the face is still the one the direction points at.
        {kCubes + "mov r1.xyzw, l(1.0, 0.1, 0.1, 0x7fc00000); sample_l r0.xyzw, r1.xyzw, t3.xyzw, s0, l(0)", Bits(1.0f),
         Bits(11.0f)},
        {kCubes + "mov r1.xyzw, l(1.0, 0.1, 0.1, 10000000000.0); sample_l r0.xyzw, r1.xyzw, t3.xyzw, s0, l(0)",
         Bits(11.0f), Bits(16.0f)},
        {kCubes + "mov r1.xyzw, l(1.0, 0.1, 0.1, 0xff800000); sample_l r0.xyzw, r1.xyzw, t3.xyzw, s0, l(0)", Bits(1.0f),
         Bits(11.0f)},
        {kCubes + "mov r1.xyz, l(1.0, 0.1, 0.1, 0); mov r1.w, r2.w; sample_l r0.xyzw, r1.xyzw, t3.xyzw, s0, l(0)",
         Bits(11.0f), Bits(12.0f)},
        {kCubes + "mov r1.xyz, l(1.0, 0.1, 0.1, 0); movc r1.w, r2.x, l(0x7fc00000), l(-3.0); "
                  "sample_l r0.xyzw, r1.xyzw, t3.xyzw, s0, l(0)",
         Bits(1.0f), Bits(11.0f)},
        // Evaluated at an offset or a sample of it, an attribute is one of its values at the places that it may be:
        // here from 1 - 8 / 16 to 1 + 7 / 16 + 7 / 256 and from 1 to 1 + 3 / 8; at an offset of which x is 0 or 1,
        // from 1 - 8 / 256 to 1 + 1 / 16 + 7 / 256.
        {std::string(kEvaluated) + "eval_snapped r0.x, v0.x, r2.xyxx; mov o0.x, r0.x", Bits(1.25f), Bits(1.5f)},
        {std::string(kEvaluated) + "eval_snapped r0.x, v0.x, r2.xyxx; mov o0.x, r0.x", Bits(0.46875f), Bits(0.46f)},
        {std::string(kEvaluated) + "and r1.x, r2.x, l(1); mov r1.y, r2.y; eval_snapped r0.x, v0.x, r1.xyxx; "
                                   "mov o0.x, r0.x",
         Bits(1.0625f), Bits(1.125f)},
        {std::string(kEvaluated) + "eval_sample_index r0.x, v0.x, r2.x; mov o0.x, r0.x", Bits(1.375f), Bits(1.5f)},
        // The maximum of it and a known double is that double or above, and the minimum that double or below.
        {"dmax r1.xy, r2.xyxy, d(2.0); mov r0.x, r1.y", 0x7FF00000, 0x3FF00000},
        {"dmin r1.xy, d(-2.0), r2.xyxy; mov r0.x, r1.y", 0xC0000000, 0xBFF00000},
        {"dmax r1.xy, r2.xyxy, d(-2.0); mov r0.x, r1.y", 0xBFF00000, 0xC0100000},
        {"dmax r1.xy, r2.xyxy, d(0.0); mov r0.x, r1.y", 0x80000000, 0xBFF00000},
        // Saturated, it is from 0 to 1.
        {"dadd_sat r1.xy, r2.xyxy, d(1.0); mov r0.x, r1.y", 0x3FF00000, 0xBFF00000},
        {"dmov_sat r1.xy, r2.xyxy; mov r0.x, r1.y", 0x3FE00000, 0x3FF00001},
        {"dmov_sat r1.xy, r2.xyxy; mov r0.x, r1.y", 0x80000000, 0x40000000},
        // Converted to a double, an integer of it is one of the doubles of 32-bit integers, whose low 21 bits are
        // clear, and of a range of integers, the doubles between them: the integers up to 255 need no low word.
        {"itod r1.xy, r2.x; mov r0.x, r1.y", 0xC1E00000, 0xC1F00000},
        {"itod r1.xy, r2.x; mov r0.x, r1.x", 0xFFE00000, 0x00100000},
        {"utod r1.xy, r2.x; mov r0.x, r1.y", 0x41EFFFFF, 0x41F00000},
        {"utod r1.xy, r2.x; mov r0.x, r1.y", 0, 0xBFF00000},
        {"and r1.x, r2.x, l(0xFF); itod r1.xy, r1.x; mov r0.x, r1.x", 0, 1},
        {"and r1.x, r2.x, l(0xFF); utod r1.xy, r1.x; mov r0.x, r1.y", 0x406FE000, 0x40700000},
        // A float of it, one of two floats or an interval: the doubles of those floats, with the sign that a modifier
        // fixed, and the low 29 bits of the mantissa clear.
        {"ftod r1.xy, |r2.x|; mov r0.x, r1.y", 0x7FF00000, 0xBFF00000},
        {"movc r1.x, r2.x, l(1.0), l(2.0); ftod r1.xy, r1.x; mov r0.x, r1.y", 0x40000000, 0x40080000},
        {"movc r1.x, r2.x, l(1.0), l(2.0); ftod r1.xy, r1.x; mov r0.x, r1.x", 0, 0x20000000},
        {kAboutOne + "; ftod r1.xy, r1.x; mov r0.x, r1.y", 0x3FF40000, 0x3FF80000},
        {kAboutOne + "; ftod r1.xy, r1.x; mov r0.x, r1.x", 0xE0000000, 0x10000000},
        // A double of which only the high word is known is one of the doubles that it begins, converted; one of a sign
        // that a modifier fixed is of that sign, or a NaN, and so is its float.
        {"mov r1.y, l(0x3FF00000); dtof r0.x, r1.xyxx", Bits(1.0f), Bits(1.5f)},
        {"mov r1.y, l(0xC1000000); dtoi r0.x, r1.xyxx", 0xFFFE0000, 0xFFFDFFFF},
        {"mov r1.y, l(0x41F00000); dtou r0.x, r1.xyxx", 0xFFFFFFFF, 0xFFFFFFFE},
        {"dmov r1.xy, -|r2.xyxy|; dtof r0.x, r1.xyxx", Bits(-3.0f), Bits(3.0f)},
        // Of a double that it leaves undefined, any float but a denormal, which the conversion flushes.
        {"dtof r0.x, r2.xyxx", Bits(1.0f), 0x00000001},
        {"dtof r0.x, r2.xyxx", 0x80000000, 0x807FFFFF},
        {"dmov r1.xy, -|r2.xyxy|; dtou r0.x, r1.xyxx", 0, 1},
        {"dmov r1.xy, |r2.xyxy|; dtoi r0.x, r1.xyxx", 0x7FFFFFFF, 0x80000000},
        // Where the comparison holds for every word, that outcome alone: nothing lies below -infinity, nor is a NaN
        // equal to anything.
        {"lt r0.x, r2.x, l(-inf)", 0, ~0u},
        {"mul r1.x, l(inf), l(0.0); eq r0.x, r1.x, r2.x", 0, ~0u},
        // A modifier fixes its sign bit, where it is no NaN: an absolute value is never below +0, and negated, never
        // above -0; a negation turns the sign that an earlier modifier fixed.
        {"mov r0.x, |r2.x|", 0x7F7FFFFF, 0x80000001},
        {"mov r0.x, |r2.x|", 0xFFC00000, Bits(-1.0f)},
        {"mov r0.x, -|r2.x|", 0x80000000, Bits(1.0f)},
        {"mov r1.x, -|r2.x|; mov r0.x, -r1.x", Bits(3.0f), Bits(-3.0f)},
        {"lt r0.x, |r2.x|, l(0.0)", 0, ~0u},
        {"ge r0.x, l(0.0), -|r2.x|", ~0u, 1},
        {"dmov r1.xy, -|r2.xyxy|; mov r0.x, r1.y", 0xFFF00000, 0x3FF00000},
        // Saturated, what lies below every zero is +0.
        {"add_sat r0.x, l(-0.5), l(0.0)", 0, 0x80000000},
        {kAcrossZero + "; add r1.x, r1.x, l(-2.0); mov_sat r0.x, r1.x", 0, 0x80000000},
        {"mov r2.x, l(-3.0); mov_sat r0.x, -|r2.x|", 0, 0x80000000},
        // Sums, differences and products keep the low bits that are known of every operand, and their ranges the
        // ranges of the operands': a word that either leaves out is refused.
        {"ishl r1.x, r2.x, l(4); iadd r0.x, r1.x, l(0x13)", 0x12345683, 0x12345684},
        {"ishl r1.x, r2.x, l(4); ishl r1.y, r2.y, l(8); iadd r0.x, r1.x, r1.y", 0x12345670, 0x12345678},
        {kAbout5000 + "; iadd r0.x, r1.x, l(1000)", 6000, 5000},
        {kAbout5000 + "; iadd r0.x, r1.x, l(-10000)", 0u - 5000, 0u - 6000},
        {"ishl r1.x, r2.x, l(4); ineg r0.x, r1.x", 0xFFFFFFF0, 0xFFFFFFF8},
        {kAbout5000 + "; ineg r0.x, r1.x", 0u - 5000, 0u - 4000},
        {kAbout5000 + "; iadd r0.x, -r1.x, l(0)", 0u - 5000, 0u - 6000},
        {kAbout5000 + "; uaddc r3.x, r0.x, r1.x, l(0xFFFFF000)", 1, 0},
        {kAbout5000 + "; uaddc r0.x, r3.x, r1.x, l(0xFFFFF000)", 1000, 2000},
        {"ishl r1.x, r2.x, l(4); uaddc r3.x, r0.x, r1.x, l(0x10)", 1, 2},
        {kAbout5000 + "; usubb r0.x, r3.x, r1.x, l(4000)", 1000, 3000},
        {kAbout5000 + "; usubb r3.x, r0.x, r1.x, l(6000)", 1, 0},
        {"ishl r1.x, r2.x, l(4); usubb r3.x, r0.x, l(3), r1.x", 0, 2},
        {"ishl r1.x, r2.x, l(4); imul r3.x, r0.x, r1.x, l(6)", 0x60, 0x70},
        {"ishl r1.x, r2.x, l(4); or r1.x, r1.x, l(3); imul r3.x, r0.x, r1.x, l(7)", 0x15, 0x16},
        {kAbout5000 + "; mov r1.y, r1.x; umul r0.x, r3.x, r1.x, r1.y", 0, 1},
        {kAbout5000 + "; mov r1.y, r1.x; umul r3.x, r0.x, r1.x, r1.y", 25000000, 10000000},
        {kAbout5000 + "; ineg r1.y, r1.x; imul r0.x, r3.x, r1.x, r1.y", ~0u, 0},
        {kAbout5000 + "; ineg r1.y, r1.x; imul r3.x, r0.x, r1.x, r1.y", 0u - 25000000, 0u - 10000000},
        {"ishl r1.x, r2.x, l(4); umad r0.x, r1.x, l(3), l(5)", 0x35, 0x36},
        {kAbout5000 + "; imad r0.x, r1.x, l(2), l(7)", 10001, 10000},
        {kAbout5000 + "; imad r0.x, r1.x, l(2), l(7)", 10001, 8001},
        {kAbout5000 + "; mov r1.y, r1.x; imad r0.x, r1.x, r1.y, l(-30100000)", 0u - 5000000, 0u - 20000000},
        // A quotient and a remainder of ranges; by 0, 0xFFFFFFFF.
        {kAbout5000 + "; udiv r0.x, r3.x, r1.x, l(10)", 500, 600},
        {kAbout5000 + "; udiv r3.x, r0.x, r1.x, l(10)", 9, 10},
        {kAbout5000 + "; udiv r3.x, r0.x, r1.x, l(4000)", 1000, 200},
        {"ishl r1.x, r2.x, l(4); or r1.x, r1.x, l(5); udiv r3.x, r0.x, r1.x, l(64)", 0x35, 0x36},
        {kAbout5000 + "; udiv r0.x, r3.x, r1.x, l(0)", ~0u, 0},
        {kAbout5000 + "; udiv r3.x, r0.x, r1.x, l(0)", ~0u, 0},
        {"and r1.x, r2.x, l(0xFFF0); udiv r0.x, r3.x, l(100000), r1.x", ~0u, 0},
        // An element past the last is out of bounds however far past 2^32 its bytes lie (here by 8): it reads 0 and
        // takes no store or atomic; so do the words of a raw address below 2^32 past the end.
        {"dcl_uav_structured u1, 12; ld_structured r0.x, l(0x55555556), l(0), u1.x", 0, 3},
        {"dcl_uav_structured u1, 12; store_structured u1.x, l(0x55555556), l(0), l(9); "
         "ld_structured r0.x, l(0), l(8), u1.x",
         3, 9},
        {"dcl_uav_structured u1, 12; atomic_iadd u1, l(0x55555556, 0, 0, 0), l(5); ld_structured r0.x, l(0), l(8), "
         "u1.x",
         3, 8},
        {"ld_raw r1.xyzw, l(0xFFFFFFF0), u0.xyzw; mov r0.x, r1.w", 0, 1},
        {"store_raw u0.xyzw, l(0xFFFFFFF0), l(5, 5, 5, 5); ld_raw r0.x, l(0), u0.x", 0, 5},
        // A word of it from 2^32 on is out of bounds, or the one that the address wraps to.
        {"store_raw u0.xy, l(0xFFFFFFFC), l(5, 6, 0, 0); ld_raw r0.x, l(0), u0.x", 6, 5},
        {"store_raw u0.x, l(0), l(7); ld_raw r1.xy, l(0xFFFFFFFC), u0.xyxx; mov r0.x, r1.y", 7, 5},
        {"store_raw u0.x, l(0), l(7); ld_raw r1.xy, l(0xFFFFFFFC), u0.xyxx; mov r0.x, r1.y", 0, 6},
        // Masked absolute differences of bytes, added to what cannot overflow.
        {"and r1.x, r2.x, l(0x03030303); msad r0.x, l(0x01010101), r1.x, l(100)", 108, 109},
        {"and r1.x, r2.x, l(0x03030303); msad r0.x, l(0x01000001), r1.x, l(100)", 100, 105},
        // Past the most word, the sum wraps or saturates.
        {"msad r0.x, l(0x05050505), l(0x01010101), l(0xFFFFFFF8)", 8, 7},
        {"msad r0.x, l(0x05050505), l(0x01010101), l(0xFFFFFFF8)", ~0u, 0xFFFFFFFE},
        // The high word of a product of factors that may be of either sign, over the words of each sign; a remainder
        // by a divisor that may be 0, that by the others or 0xFFFFFFFF; a minimum or a maximum, one of the two.
        {kAbout5000 + "; iadd r1.x, r1.x, l(0x7FFFEC78); imul r0.x, r3.x, r1.x, l(2)", ~0u, 1},
        {kAbout5000 + "; iadd r1.x, r1.x, l(0x7FFFEC78); imul r0.x, r3.x, r1.x, l(0x10000)", 0xFFFF8000, 0x8000},
        {"and r1.x, r2.x, l(0xFFF0); udiv r3.x, r0.x, l(100005), r1.x", 0x15, 0x10},
        {"and r1.x, r2.x, l(0xFF0); udiv r3.x, r0.x, l(5), r1.x", ~0u, 6},
        {"ishl r1.x, r2.x, l(4); ishl r1.y, r2.y, l(8); umin r0.x, r1.x, r1.y", 0x120, 0x128},
        {kAbout5000 + "; iadd r1.y, r1.x, l(1000); umax r0.x, r1.x, r1.y", 6000, 5000},
        {kAbout5000 + "; ineg r1.y, r1.x; imin r0.x, r1.x, r1.y", 0u - 5000, 5000},
        {kAbout5000 + "; ineg r1.y, r1.x; imax r0.x, r1.y, r1.x", 5000, 0u - 5000},
        // A set that the run lost, after a maximum (a minimum) with a number, is of numbers at least (at most) that:
        // the words are their patterns.
        {kLostFromTwo + "; ushr r0.x, r1.x, l(23)", 0x80, 0x7F},
        {kAcrossZero + "; xor r1.x, r1.x, l(5); min r1.x, r1.x, l(-1.0); and r0.x, r1.x, l(0x80000000)", 0x80000000, 0},
        // An integer instruction that reads a float interval reads the patterns of its floats, which rise with the
        // magnitude on each side of zero: the sign bit where the interval lies on one side, the top bits that its
        // patterns share, and the runs between them; of what is a NaN or an infinity, the exponent all ones.
        {kAcrossZero + "; ushr r0.x, r1.x, l(28)", 0x3, 0x4},
        {kAboutOne + "; and r0.x, r1.x, l(0xFE000000)", 0x3E000000, 0xBE000000},
        {kAboutOne + "; and r0.x, r1.x, l(0xFE000000)", 0x3E000000, 0x3C000000},
        {kAboutOne + "; countbits r0.x, r1.x", 12, 4},
        {kAboutOne + "; iadd r0.x, r1.x, l(0x01000000)", Bits(1.0f) + 0x01000000, Bits(1.0f)},
        {kAboutOne + "; ubfe r0.x, l(9), l(23), r1.x", 0x7E, 0x17E},
        {"mul r1.x, l(inf), l(0.0); ushr r0.x, r1.x, l(23)", 0x1FF, 0x100},
        {kAcrossZero + "; div r1.x, r1.x, l(-0.0); and r0.x, r1.x, l(0x7F800000)", 0x7F800000, 0x7F000000},
        // A branch on a comparison of two values that are not known keeps each where the other leaves it on each way:
        // r1.x is from about -0.54 to 0.48 and r3.x from about -0.29 to 0.73, r5.x one of 0 and 1.0; r1.y is of the
        // multiples of 16 up to 0xF0, r3.y of the multiples of 4 up to 0x3C, r5.y 3 or -5.
        {kTwoOpen + "lt r4.x, r3.x, r1.x; mov r0.x, l(-5.0); if_nz r4.x; mov r0.x, r3.x; endif", Bits(0.25f),
         Bits(0.6f)},
        {kTwoOpen + "lt r4.x, r3.x, r1.x; mov r0.x, l(-5.0); if_nz r4.x; mov r0.x, r1.x; endif", Bits(0.0f),
         Bits(-0.4f)},
        {kTwoOpen + "lt r4.x, r1.x, r3.x; mov r0.x, l(-5.0); if_z r4.x; mov r0.x, r1.x; endif", Bits(0.0f),
         Bits(-0.4f)},
        {kTwoOpen + "ge r4.x, r1.x, r3.x; mov r0.x, l(-5.0); if_nz r4.x; mov r0.x, r3.x; endif", Bits(0.25f),
         Bits(0.6f)},
        {kTwoOpen + "eq r4.x, r1.x, r3.x; mov r0.x, l(-5.0); if_nz r4.x; mov r0.x, r1.x; endif", Bits(0.25f),
         Bits(-0.4f)},
        {kTwoOpen + "ne r4.x, r3.x, r1.x; mov r0.x, l(-5.0); if_z r4.x; mov r0.x, r3.x; endif", Bits(0.25f),
         Bits(0.6f)},
        {kTwoOpen + "mul r3.x, r1.x, l(0.0); ne r4.x, r1.x, r3.x; mov r0.x, l(-5.0); if_nz r4.x; mov r0.x, r1.x; endif",
         Bits(0.25f), 0},
        {kTwoOpen + "lt r4.x, r5.x, r1.x; mov r0.x, l(-5.0); if_nz r4.x; mov r0.x, r5.x; endif", 0, Bits(1.0f)},
        {kTwoOpen + "lt r4.x, r5.x, r1.x; mov r0.x, l(-5.0); if_nz r4.x; mov r0.x, r1.x; endif", Bits(0.25f),
         Bits(-0.25f)},
        {kTwoOpen + "ult r4.x, r1.y, r3.y; mov r0.x, l(0xFFFF); if_nz r4.x; mov r0.x, r1.y; endif", 0x30, 0x40},
        {kTwoOpen + "ult r4.x, r3.y, r1.y; mov r0.x, l(0xFFFF); if_nz r4.x; mov r0.x, r1.y; endif", 0x10, 0},
        {kTwoOpen + "uge r4.x, r3.y, r1.y; mov r0.x, l(0xFFFF); if_nz r4.x; mov r0.x, r1.y; endif", 0x30, 0x40},
        {kTwoOpen + "ieq r4.x, r1.y, r3.y; mov r0.x, l(0xFFFF); if_nz r4.x; mov r0.x, r3.y; endif", 0x20, 0x14},
        {kTwoOpen + "ine r4.x, r3.y, r1.y; mov r0.x, l(0xFFFF); if_z r4.x; mov r0.x, r1.y; endif", 0x20, 0x40},
        {kTwoOpen + "ilt r4.x, r5.y, r3.y; mov r0.x, l(0xFFFF); if_z r4.x; mov r0.x, r3.y; endif", 0, 4},
        {kTwoOpen + "ilt r4.x, r5.y, r3.y; mov r0.x, l(0xFFFF); if_z r4.x; mov r0.x, r5.y; endif", 3, 0xFFFFFFFB},
        {kTwoOpen + "ige r4.x, r3.y, r5.y; mov r0.x, l(0xFFFF); if_z r4.x; mov r0.x, r3.y; endif", 0, 4},
        {kTwoOpen + "ult r4.x, r5.y, r3.y; mov r0.x, l(0xFFFF); if_nz r4.x; mov r0.x, r3.y; endif", 4, 0},
        // So does a comparison of two integers or of a set of words read as a value, each way one of its words.
        {kTwoOpen + "lt r4.x, r5.x, r1.x; and r0.x, r4.x, r5.x", 0, Bits(1.0f)},
        // Where they leave too many ways, those of float intervals still go each way.
        {kTwoOpen + kSevenSetComparisons + "lt r4.x, r3.x, r1.x; and r0.x, r4.x, r3.x", Bits(0.25f), Bits(0.6f)},
        {kTwoOpen + "ult r4.x, r1.y, r3.y; and r0.x, r4.x, r1.y", 0x30, 0x40},
        {kTwoOpen + "ige r4.x, r5.y, r3.y; and r0.x, r4.x, r3.y", 0, 4},
        {kTwoOpen + "ieq r4.x, r1.y, r3.y; and r0.x, r4.x, r3.y", 0x20, 0x14},
        {kTwoOpen + "ine r4.x, r3.y, r1.y; not r4.x, r4.x; and r0.x, r4.x, r1.y", 0x20, 0x40},
        // The way of no case of a switch on a float interval or on a set that the run lost is none of the case words.
        {kAboutOne + "; mov r0.x, l(7); switch r1.x; case l(0x3F800000); break; default; mov r0.x, r1.x; break; "
                     "endswitch",
         Bits(0.5f), Bits(1.0f)},
        {kAcrossZero + "; xor r1.x, r1.x, l(5); mov r0.x, l(0); switch r1.x; case l(5); break; case l(9); break; "
                       "default; mov r0.x, r1.x; break; endswitch",
         6, 5},
        {kAcrossZero + "; xor r1.x, r1.x, l(5); mov r0.x, l(0); switch r1.x; case l(5); break; case l(9); break; "
                       "default; mov r0.x, r1.x; break; endswitch",
         0xBF000005, 9},
        // Nor, of a lost set with an end, any word but its numbers: a case outside them is never taken.
        {kSwitchOnLostFromTwo, Bits(2.5f), Bits(3.0f)},
        {kSwitchOnLostFromTwo, Bits(4.0f), Bits(1.0f)},
        {kLostFromTwo + "; mov r0.x, l(0); switch r1.x; case l(0x3F800000); mov r0.x, l(7); break; default; break; "
                        "endswitch",
         0, 7},
        // A barrier orders only the memory whose fence it names: a group's or the device's UAV fence the UAVs, the
        // shared-memory fence shared memory.
        {traded("u0", "sync_ugroup_t"), 1, 0x80, 2},
        {traded("u0", "sync_uglobal_t"), 1, 0x80, 2},
        {traded("u0", "sync_g_t"), 0x80, 0x100, 2},
        {traded("g0", "sync_g_t"), 1, 0x80, 2},
        {traded("g0", "sync_uglobal_ugroup_t"), 0x80, 0x100, 2},
    };
    // Some way allows the word allowed, and none the word refused.
    for (const Case& test : cases) {
        const std::vector<Value> results = ResultOfEachWay(test.body, test.threads);
        std::string gives;
        for (const Value& result : results) {
            gives += (gives.empty() ? "" : "; ") + result.ToString();
        }
        EXPECT_TRUE(std::ranges::any_of(results, [&](const Value& v) { return v.Allows(test.allowed); }))
            << test.body << " gives " << gives;
        EXPECT_TRUE(std::ranges::none_of(results, [&](const Value& v) { return v.Allows(test.refused); }))
            << test.body << " gives " << gives;
    }
}

// A double that Direct3D leaves a NaN is one in its two words, the exponent all ones and the mantissa not zero, as the
// comparison of its low word and then its high one finds; and a high word that is only a float NaN makes no double
// NaN of the pair, whose double may be a number. So the two words of a saturated double make one from +0 to 1.
TEST(Reference, TakesADoubleNanForOneInBothWords) {
    struct Case {
        const char* body;
        uint32_t low;
        uint32_t high;
        bool admitted;
    };
    constexpr char kNan[] = "dmul r0.xy, d(inf), d(0.0)";
    const Case cases[] = {
        {kNan, 0, 0x7FF80000, true},
        {kNan, 0, 0xFFF00001, true},
        {kNan, 1, 0x7FF00000, true},
        {kNan, 0, 0x7FF00000, false},  // An infinity.
        {kNan, 0, 0xFFF00000, false},
        {kNan, 0, 0x7FC00000, false},  // A float NaN, but a finite double.
        {"dadd r0.xy, d(nan), d(1.0)", 0x12345678, 0x7FFFFFFF, true},
        {"dadd r0.xy, d(nan), d(1.0)", 0, 0x3FF00000, false},
        // The maximum of a NaN and a number is the number.
        {"dmax r0.xy, d(nan), d(2.0)", 0, 0x40000000, true},
        {"dmax r0.xy, d(nan), d(2.0)", 0, 0x7FF80000, false},
        // A float NaN above a zero word is any of many doubles: converted, not only the integer of a NaN.
        {"mul r1.y, l(inf), l(0.0); mov r1.x, l(0); dtoi r0.x, r1.xyxx; mov r0.y, l(0)", 0x7FFFFFFF, 0, true},
        {"mul r1.y, l(inf), l(0.0); mov r1.x, l(0); dadd r0.xy, r1.xyxx, d(1.0)", 0, 0x7FC00000, true},
        // Saturated, what Direct3D leaves undefined is a double from +0 to 1, or -0, in both words.
        {"dmov_sat r0.xy, r2.xyxy", 0x12345678, 0x3FEFFFFF, true},
        {"dmov_sat r0.xy, r2.xyxy", 0, 0x3FF00000, true},
        {"dmov_sat r0.xy, r2.xyxy", 1, 0x3FF00000, false},
        {"dmov_sat r0.xy, r2.xyxy", 0, 0x80000000, true},
        {"dmov_sat r0.xy, r2.xyxy", 1, 0x80000000, false},
        // Converted to a double, it is a NaN, with any low word, or a float's number: the low 29 bits of the mantissa
        // clear, and an exponent of a float's (from its least denormal's to its largest's) or a zero.
        {"ftod r0.xy, r2.x", 0x20000000, 0x3FF00000, true},
        {"ftod r0.xy, r2.x", 1, 0x3FF00000, false},
        {"ftod r0.xy, r2.x", 0x12345678, 0xFFF80000, true},
        {"ftod r0.xy, r2.x", 0, 0x36A00000, true},
        {"ftod r0.xy, r2.x", 0, 0x36900000, false},
        {"ftod r0.xy, r2.x", 0, 0x80000000, true},
        {"ftod r0.xy, r2.x", 0, 0x00000001, false},
        {"ftod r0.xy, |r2.x|", 0, 0x47EFFFFF, true},
        {"ftod r0.xy, |r2.x|", 0, 0x48000000, false},
    };
    for (const Case& c : cases) {
        const std::vector<Value> words = Compute(std::string(c.body) + "; store_raw u0.xy, l(0), r0.xyxx").words;
        TexelChoiceCheck check;
        const bool admitted = words[0].Allows(c.low) && check.Admits({}, words[0], c.low) && words[1].Allows(c.high) &&
                              check.Admits({}, words[1], c.high);
        EXPECT_EQ(admitted, c.admitted) << c.body << ": " << words[0].ToString() << ", " << words[1].ToString()
                                        << " for " << std::hex << c.low << ", " << c.high;
    }
}

// What an operation makes of what Direct3D leaves undefined is written, some value of the operation: a set the run
// holds, though it be every word, which an output must export. A copy of it, or a result that no kind holds, stays
// undefined, as what may come from a register that was never written.
TEST(Reference, HoldsAnOperationOnAnUndefinedValueAsWritten) {
    const std::pair<const char*, bool> cases[] = {
        {"ftou r0.x, r2.x", true},        {"ushr r1.x, r2.x, l(31); mov r0.x, r1.x", true},
        {"mov r0.x, r2.x", false},        {"movc r0.x, l(-1), r2.x, l(5)", false},
        {"iadd r0.x, r2.x, l(1)", false},
    };
    for (const auto& [body, isHeld] : cases) {
        const Value result = ResultOf(body);
        EXPECT_EQ(!result.IsAnyBits(), isHeld) << body << " gives " << result.ToString();
        EXPECT_EQ(result.kind == Value::Kind::Undefined, !isHeld) << body << " gives " << result.ToString();
    }
}

// A float modifier on a range of integers acts on each word of it: the negation of a range across the sign bit holds
// the negations of the words on both sides, and of a range of denormals' patterns, their flushed zero too.
TEST(Reference, ModifiesEachWordOfARangeOfIntegersReadAsAFloat) {
    struct Case {
        const char* body;
        std::vector<uint32_t> allowed;
        std::optional<uint32_t> refused;
    };
    const Case cases[] = {
        {"ishl r1.x, r2.x, l(4); mov r0.x, -r1.x", {0x00000010, 0x80000010, 0x7FFFFFF0}, std::nullopt},
        {"ushr r1.x, r2.x, l(8); mov r0.x, -r1.x", {0x80000000, 0x80000010, 0x80FFFFFF}, 0x00000010},
        {"ushr r1.x, r2.x, l(8); or r1.x, r1.x, l(0x80000000); mov r0.x, |r1.x|", {0, 0x00FFFFFF}, 0x80000010},
        // Mostly negative denormals, whose centre flushes, and -2^-126 past them: a float operation keeps 2^-126.
        {"ushr r1.x, r2.x, l(20); iadd r1.x, r1.x, l(0x807FF011); add r0.x, -r1.x, l(0.0)",
         {0, 0x00800000, 0x00800010},
         0x01800000},
        {"ushr r1.x, r2.x, l(20); iadd r1.x, r1.x, l(0x807FF011); max r0.x, -r1.x, l(-1.0)",
         {0, 0x00800000},
         0x01800000},
    };
    for (const Case& c : cases) {
        const Value result = ResultOf(c.body);
        for (const uint32_t word : c.allowed) {
            EXPECT_TRUE(result.Allows(word))
                << c.body << " gives " << result.ToString() << ", not " << std::hex << word;
        }
        if (c.refused) {
            EXPECT_FALSE(result.Allows(*c.refused)) << c.body << " gives " << result.ToString();
        }
    }
}

// What an integer instruction gives of one word of each operand, by Direct3D's definitions; of msad whose sum
// overflows, the sum wrapped (which may also saturate).
std::optional<uint32_t> ExactResult(dxbc::Opcode opcode, bool second, uint32_t a, uint32_t b, uint32_t c) {
    using enum dxbc::Opcode;
    const auto half = [&](uint64_t product) { return static_cast<uint32_t>(second ? product : product >> 32); };
    switch (opcode) {
    case IAdd: return a + b;
    case INeg: return 0 - a;
    case UAddC: return second ? uint32_t{a + b < a} : a + b;
    case USubB: return second ? uint32_t{a < b} : a - b;
    case IMul: return half(static_cast<uint64_t>(int64_t{static_cast<int32_t>(a)} * static_cast<int32_t>(b)));
    case UMul: return half(uint64_t{a} * b);
    case IMad:
    case UMad: return a * b + c;
    case UDiv: return b == 0 ? ~0u : second ? a % b : a / b;
    case IMin: return static_cast<uint32_t>(std::min(static_cast<int32_t>(a), static_cast<int32_t>(b)));
    case IMax: return static_cast<uint32_t>(std::max(static_cast<int32_t>(a), static_cast<int32_t>(b)));
    case UMin: return std::min(a, b);
    case UMax: return std::max(a, b);
    case Msad: {
        uint64_t sum = c;
        for (unsigned shift = 0; shift < 32; shift += 8) {
            const int reference = static_cast<int>((a >> shift) & 0xFF);
            sum += reference != 0 ? std::abs(reference - static_cast<int>((b >> shift) & 0xFF)) : 0;
        }
        return static_cast<uint32_t>(sum);
    }
    default: return std::nullopt;
    }
}

// Over sets of words too many to take one by one (ranges with known bits about 0, the sign bit and the top of the
// words; float intervals on each side of zero and across it), every word that an integer instruction gives of words of
// the sets is one that what the run makes of the sets allows.
// An and of an open comparison with an interval without bound (a level query of a quad whose steps may be zero) is 0
// or that interval: both must stay allowed, where the centre between infinite ends was a NaN that allowed neither.
TEST(Reference, HoldsEitherOfAWordAndAnIntervalWithoutBound) {
    const Value unbounded = Value::Float(6.46683788f, INFINITY);
    for (const Value& either : {Value::Hull(std::vector<Value>{0u, unbounded}), real::Either(unbounded, 0u),
                                real::Either(Value::Float(-3.0f, 1.0f), unbounded)}) {
        SCOPED_TRACE(either.ToString());
        EXPECT_TRUE(either.Allows(0u));
        EXPECT_TRUE(either.Allows(std::bit_cast<uint32_t>(6.46683788f)));
        EXPECT_TRUE(either.Allows(std::bit_cast<uint32_t>(-3.5f)));
        EXPECT_FALSE(either.Allows(0x7FC00000u));
    }
}

// An interval from zero to 2^-126 (an attribute at 2^-126 at one sample of a centroid and flushed to zero at another)
// has a denormal centre. Arithmetic sees that centre flushed, but not the interval about it, which still reaches
// 2^-126.
TEST(Reference, KeepsAnIntervalAboutADenormalCentreWhereItLies) {
    const Value upToLeastNormal = Value::Float(0x1p-127f, 0x1p-127);
    struct Case {
        const char* name;
        Value result;
        float least;
        float most;
    };
    for (const Case& row :
         {Case{"times 13", real::Multiply(upToLeastNormal, Value::Float(13)), 0, 13 * FLT_MIN},
          Case{"plus 0", real::Add(upToLeastNormal, Value::Float(0)), 0, FLT_MIN},
          Case{"plus 2^-125", real::Add(upToLeastNormal, Value::Float(0x1p-125f)), 0x1p-125f, 0x1p-125f + FLT_MIN},
          Case{"times -2", real::Multiply(upToLeastNormal, Value::Float(-2)), -2 * FLT_MIN, 0}}) {
        SCOPED_TRACE(std::string(row.name) + ": " + row.result.ToString());
        EXPECT_TRUE(row.result.Allows(std::bit_cast<uint32_t>(row.least)));
        EXPECT_TRUE(row.result.Allows(std::bit_cast<uint32_t>(row.most)));
        EXPECT_FALSE(row.result.Allows(std::bit_cast<uint32_t>(row.most + FLT_MIN)));
        EXPECT_FALSE(row.result.Allows(std::bit_cast<uint32_t>(row.least - FLT_MIN)));
    }
}

TEST(Reference, AllowsEveryResultOfIntegerArithmeticOverSetsOfWords) {
    using enum dxbc::Opcode;
    struct Set {
        Value value;
        std::vector<uint32_t> words;
    };
    const auto set = [](const Value& value, std::initializer_list<std::pair<uint32_t, uint32_t>> windows) {
        Set of{value, {}};
        for (const auto& [first, last] : windows) {
            for (uint32_t word = first;; ++word) {
                if (value.Allows(word)) {
                    of.words.push_back(word);
                }
                if (word == last) {
                    break;
                }
            }
        }
        return of;
    };
    Value tiny = Value::Float(0.0f, 1e-43);
    tiny.mayKeepDenormal = true;
    const auto lostFrom = [](float lowest) {
        Value lost = Value::Lost();
        lost.lowest = lowest;
        return lost;
    };
    const Set sets[] = {
        set(Value::Integers(100, 200), {{100, 200}}),
        set(Value::Integers(0xFFFFFF00, 0xFFFFFFFF, 0x2), {{0xFFFFFF00, 0xFFFFFFFF}}),
        set(Value::Integers(0x7FFFFFA0, 0x80000060, 0, 0x1), {{0x7FFFFFA0, 0x80000060}}),
        set(Value::Integers(0, 0x1FC, 0x3), {{0, 0x1FC}}),
        set(Value::Integers(0x00FFFE00, 0x01000200, 0x30, 0x1), {{0x00FFFE00, 0x01000200}}),
        set(Value::Float(1.5f, 1e-5), {{Bits(1.5f) - 100, Bits(1.5f) + 100}}),
        set(Value::Float(-3.0f, 2e-5), {{Bits(-3.0f) - 100, Bits(-3.0f) + 100}}),
        set(tiny, {{0, 100}, {0x80000000, 0x80000064}}),
        // Lost sets of numbers at least 2.0, and at least -1.0, as a maximum with a number leaves them.
        set(lostFrom(2.0f), {{Bits(2.0f), Bits(2.0f) + 100}, {0x7F800000 - 100, 0x7F800000}}),
        set(lostFrom(-1.0f),
            {{0, 50}, {0x7F800000 - 50, 0x7F800000}, {0x80000000, 0x80000032}, {Bits(-1.0f) - 50, Bits(-1.0f)}}),
    };
    const Set words[] = {set(77u, {{77, 77}}), set(0u, {{0, 0}}), set(~0u, {{~0u, ~0u}}),
                         set(0x80000000u, {{0x80000000u, 0x80000000u}}), set(64u, {{64, 64}})};
    std::vector<const Set*> operands;
    for (const Set& of : sets) {
        ASSERT_GT(of.words.size(), 64u) << of.value.ToString();
        operands.push_back(&of);
    }
    for (const Set& of : words) {
        operands.push_back(&of);
    }
    const auto check = [](dxbc::Opcode opcode, std::initializer_list<const Set*> read) {
        std::vector<Vec4> sources;
        for (const Set* of : read) {
            sources.push_back(Broadcast(of->value));
        }
        const std::vector<Vec4> results = EvaluateAlu(opcode, sources, 1, false);
        // An operand that the instruction does not read is 0.
        static const std::vector<uint32_t> kUnread{0};
        std::array<const std::vector<uint32_t>*, 3> each{&kUnread, &kUnread, &kUnread};
        std::ranges::transform(read, each.begin(), [](const Set* of) { return &of->words; });
        for (size_t destination = 0; destination < results.size(); ++destination) {
            const Value& result = results[destination][0];
            size_t refused = 0;
            for (const uint32_t a : *each[0]) {
                for (const uint32_t b : *each[1]) {
                    for (const uint32_t c : *each[2]) {
                        const std::optional<uint32_t> exact = ExactResult(opcode, destination == 1, a, b, c);
                        refused += exact && !result.Allows(*exact);
                        refused += opcode == Msad && exact && *exact < c && !result.Allows(~0u);
                    }
                }
            }
            EXPECT_EQ(refused, 0u) << dxbc::InfoOf(opcode).mnemonic << " destination " << destination << " of "
                                   << (*read.begin())->value.ToString() << " gives " << result.ToString();
        }
    };
    for (const Set* a : operands) {
        check(INeg, {a});
        for (const Set* b : operands) {
            for (const dxbc::Opcode opcode : {IAdd, UAddC, USubB, IMul, UMul, UDiv, IMin, IMax, UMin, UMax}) {
                check(opcode, {a, b});
            }
            for (const dxbc::Opcode opcode : {IMad, UMad, Msad}) {
                check(opcode, {a, b, &words[0]});
                check(opcode, {a, &words[0], b});
            }
        }
    }
}

// A quotient's error is relative to the quotient of any numerator and denominator in their ranges: where the numerator
// may be 0 or near -2, the quotient near -6.67 may be a unit in the last place past the nearest float, but not three.
TEST(Reference, BoundsAnOperationsErrorAtTheEndsOfItsOperandsRanges) {
    const std::string numerator = "itof r1.x, l(16777219); add r1.x, r1.x, l(-16777220.0)";
    const Value range = ResultOf(numerator + "; mov r0.x, r1.x");
    ASSERT_TRUE(range.kind == Value::Kind::Bits && range.AsFloat() == 0 && range.error > 2) << range.ToString();
    const float nearest = static_cast<float>(-range.error / double{0.3f});
    const Value quotient = ResultOf(numerator + "; div r0.x, r1.x, l(0.3)");
    EXPECT_TRUE(quotient.Allows(Bits(nearest) + 1)) << quotient.ToString();
    EXPECT_FALSE(quotient.Allows(Bits(nearest) + 3)) << quotient.ToString();
}

// Whether some way of `program`'s run, which stores `count` words into u0, leaves words that `accepts`.
bool SomeWayAllows(const dxbc::Program& program, size_t count,
                   const std::function<bool(const std::vector<Value>&)>& accepts) {
    uint32_t ways = 1;
    for (uint32_t way = 0; way < ways; ++way) {
        Bindings bindings;
        bindings.uavs[{0}].words.assign(count, 0u);
        const Outcome outcome = RunCompute(program, bindings, {1, 1, 1}, way);
        EXPECT_TRUE(outcome.IsDefined()) << outcome.whyUndefined;
        ways = outcome.ways;
        if (accepts(bindings.uavs[{0}].words)) {
            return true;
        }
    }
    return false;
}

// A branch on a value that Direct3D's tolerances leave open goes both ways, and on each way the value lies on that
// way's side: a result that took the wrong branch for the value it computed is caught.
TEST(Reference, GoesEveryWayOfABranchOnAValueThatMayVary) {
    const dxbc::Program program = dxbc::ParseAssembly(R"(cs_5_0; dcl_uav_raw u0; dcl_temps 2
        dcl_thread_group 1, 1, 1; mov r0.w, l(7); rcp r0.x, l(3.0); mul r0.x, r0.x, l(3.0); ge r1.x, r0.x, l(1.0)
        if_nz r1.x; mov r0.y, l(1); else; mov r0.y, l(2); endif; lt r1.y, l(1.0), r0.x
        if_nz r1.y; mov r0.z, l(3); else; mov r0.z, l(4); endif; if_z r1.x; mov r0.w, l(6); endif
        store_raw u0.xyzw, l(0), r0.xyzw)");
    // Whether some way allows the value and what the three branches did.
    const auto allows = [&](float value, uint32_t first, uint32_t second, uint32_t third) {
        return SomeWayAllows(program, 4, [&](const std::vector<Value>& words) {
            return words[0].Allows(Bits(value)) && words[1].Allows(first) && words[2].Allows(second) &&
                   words[3].Allows(third);
        });
    };
    const float below = std::nextafter(1.0f, 0.0f);
    const float above = std::nextafter(1.0f, 2.0f);
    EXPECT_TRUE(allows(1.0f, 1, 4, 7));
    EXPECT_TRUE(allows(above, 1, 3, 7));
    EXPECT_TRUE(allows(below, 2, 4, 6));
    EXPECT_FALSE(allows(below, 1, 4, 7));  // it branched as if the value were 1 or more
    EXPECT_FALSE(allows(1.0f, 2, 4, 6));
    EXPECT_FALSE(allows(above, 1, 4, 7));  // the second branch disagrees with the value
    EXPECT_FALSE(allows(1.5f, 1, 3, 7));
    EXPECT_FALSE(allows(below, 2, 4, 7));  // the same comparison decided two branches differently
}

// Every way of a graphics run at once is each way as a run asked for it gives it: here two vertices that each branch on
// an open comparison, which go the four ways between them.
TEST(Reference, GivesEveryWayOfAGraphicsRunAsARunOfEachWayDoes) {
    const dxbc::Program program = dxbc::ParseAssembly(R"(vs_5_0; dcl_input v0.x; dcl_output o0.xy; dcl_temps 2
        rcp r0.x, l(3.0); mul r0.x, r0.x, l(3.0); ge r1.x, r0.x, l(1.0)
        if_nz r1.x; mov o0.x, l(1); else; mov o0.x, l(2); endif; mov o0.y, v0.x)");
    std::vector<Invocation> vertices(2);
    for (uint32_t i = 0; i < vertices.size(); ++i) {
        vertices[i].inputs[0] = {i, 0u, 0u, 0u};
    }
    const GraphicsWays every = RunGraphicsWays(program, {}, vertices);
    ASSERT_TRUE(every.outcome.IsDefined()) << every.outcome.whyUndefined;
    ASSERT_EQ(every.outcome.ways, 4u);
    ASSERT_EQ(every.ended.size(), 4u);
    std::set<std::pair<uint32_t, uint32_t>> branches;
    for (uint32_t way = 0; way < every.ended.size(); ++way) {
        std::vector<Invocation> ran = vertices;
        Bindings bindings;
        ASSERT_EQ(RunGraphics(program, bindings, ran, way).ways, 4u);
        const std::vector<Invocation>& taken = every.ended[way].invocations;
        for (uint32_t i = 0; i < ran.size(); ++i) {
            EXPECT_EQ(taken[i].outputs, ran[i].outputs) << "way " << way << ", vertex " << i;
            EXPECT_EQ(taken[i].outputs.at(0)[1], Value(i));
        }
        branches.emplace(taken[0].outputs.at(0)[0].bits, taken[1].outputs.at(0)[0].bits);
    }
    EXPECT_EQ(branches, (std::set<std::pair<uint32_t, uint32_t>>{{1, 1}, {1, 2}, {2, 1}, {2, 2}}));
    // The vertices it was given stay as they were, and each way reads their registers without a copy of its own.
    EXPECT_TRUE(vertices[0].outputs.empty());
    for (const GraphicsWay& way : every.ended) {
        for (uint32_t i = 0; i < vertices.size(); ++i) {
            EXPECT_EQ(&*way.invocations[i].inputs.begin(), &*vertices[i].inputs.begin()) << "vertex " << i;
        }
    }
}

// A register file's copies share its registers until one of them is written; a write reaches no other copy.
TEST(Reference, ACopyOfARegisterFileKeepsItsRegistersWhenEitherIsWritten) {
    Registers given{{0, {1u, 2u, 3u, 4u}}, {2, {5u, 6u, 7u, 8u}}};
    Registers copy = given;
    EXPECT_EQ(&*copy.begin(), &*given.begin());
    copy[2][1] = 9u;
    copy[3] = {10u, 10u, 10u, 10u};
    EXPECT_EQ(given.at(2)[1], Value(6u));
    EXPECT_FALSE(given.contains(3));
    EXPECT_EQ(copy.at(2)[1], Value(9u));
    EXPECT_EQ(copy.at(0), given.at(0));
    // Written alone, a file stays where it is.
    const Vec4* first = &copy.at(0);
    copy[0][0] = 11u;
    EXPECT_EQ(&copy.at(0), first);
    Registers other = given;
    given.erase(0);
    EXPECT_EQ(other.size(), 2u);
    EXPECT_EQ(given.size(), 1u);
    EXPECT_EQ(other, (Registers{{0, {1u, 2u, 3u, 4u}}, {2, {5u, 6u, 7u, 8u}}}));
    EXPECT_NE(other, given);
}

// Where an integer instruction reads an inexact float's bits, a run that follows the GPU goes on with the word that the
// GPU's instruction of that kind read beside the same known word, once it is shown to lie within the float's freedom.
TEST(Reference, GoesOnWithTheWordThatTheGpuReadWhereAnIntegerInstructionReadsAnInexactFloat) {
    const dxbc::Program program = dxbc::ParseAssembly(R"(cs_5_0; dcl_uav_raw u0; dcl_temps 1
        dcl_thread_group 1, 1, 1; rcp r0.x, l(3.0); mul r0.x, r0.x, l(3.0); xor r0.y, r0.x, l(0x00012345)
        store_raw u0.x, l(0), r0.y)");
    using Operation = GpuDecisions::Operation;
    constexpr uint32_t kKnown = 0x00012345;
    constexpr uint32_t kOne = 0x3F800000;
    struct Case {
        const char* name;
        std::vector<GpuDecisions::Operated> operated;
        bool isFollowed;
        const char* fault;  // What the GPU's fault names, if any.
        bool isPaired = true;
        // Where the GPU's decisions may be paired loosely, and whether this run was.
        bool pairsLoosely = false;
        bool pairedLoosely = false;
    };
    const Case cases[] = {
        {"a word within the freedom", {{Operation::Xor, 2, {kOne, kKnown}}}, true, ""},
        {"a word outside it", {{Operation::Xor, 2, {kKnown, 0x40000000}}}, true, "(xor) reads r0.x"},
        {"another kind of instruction", {{Operation::Or, 2, {kOne, kKnown}}}, false, ""},
        {"an instruction of two words besides the known one", {{Operation::Xor, 3, {kOne, kKnown, 7}}}, false, ""},
        {"more instructions with the known word than the program's",
         {{Operation::Xor, 2, {kOne, kKnown}}, {Operation::Xor, 2, {kKnown, 9}}},
         true,
         "",
         false},
        // The word besides the known one may be the known word again.
        {"the known word twice", {{Operation::Xor, 2, {kKnown, kKnown}}}, true, "reads 0x00012345 (1.04"},
        {"an instruction of other words before it",
         {{Operation::Xor, 2, {7, 9}}, {Operation::Xor, 2, {kOne, kKnown}}},
         true,
         ""},
        // Paired loosely, each instruction with the next of the GPU's of its kind that reads its known words.
        {"loosely, an instruction of other words before it",
         {{Operation::Xor, 2, {7, 9}}, {Operation::Xor, 2, {kOne, kKnown}}},
         true,
         "",
         true,
         true,
         true},
        {"loosely, more instructions with the known word past it",
         {{Operation::Xor, 2, {kOne, kKnown}}, {Operation::Xor, 2, {kKnown, 9}}},
         true,
         "",
         true,
         true,
         true},
        {"loosely, a word outside it, every instruction paired",
         {{Operation::Xor, 2, {kKnown, 0x40000000}}},
         true,
         "(xor) reads r0.x",
         true,
         true},
        {"loosely, a word outside it past an instruction of other words",
         {{Operation::Xor, 2, {7, 9}}, {Operation::Xor, 2, {kKnown, 0x40000000}}},
         true,
         "",
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GpuDecisions gpu;
        gpu.pairsLoosely = c.pairsLoosely;
        gpu.byInvocation[{0, 0}].operated = c.operated;
        Bindings bindings;
        bindings.uavs[{0}].words.assign(1, 0u);
        const Outcome outcome = RunCompute(program, bindings, {1, 1, 1}, 0, &gpu);
        if (!c.isPaired) {
            EXPECT_EQ(outcome.whyUndefined, kGpuDecisionsNotPaired);
            continue;
        }
        ASSERT_TRUE(outcome.IsDefined()) << outcome.whyUndefined;
        const Value& stored = bindings.uavs[{0}].words[0];
        EXPECT_EQ(stored.IsKnown(), c.isFollowed) << stored.ToString();
        if (c.isFollowed && std::string_view(c.fault).empty()) {
            EXPECT_EQ(stored.bits, kOne ^ kKnown) << stored.ToString();
        }
        EXPECT_EQ(outcome.gpuFault.find(c.fault) != std::string::npos && !outcome.gpuFault.empty(),
                  !std::string_view(c.fault).empty())
            << outcome.gpuFault;
        EXPECT_EQ(outcome.pairedLoosely, c.pairedLoosely);
    }
}

// A run takes no word for a set that it does not hold (an integer operation on a float it knows only within a wide
// interval), which would let every word pass; of two half-lines (a quotient by what may be either sign) it takes one
// that lies on them, and names one that does not. So on either pairing.
TEST(Reference, TakesAGpuWordOnlyForASetItHolds) {
    const std::string kAcrossZero = "rcp r1.x, l(3.0); mad r1.x, r1.x, l(3.0), l(-1.0); mul r1.x, r1.x, l(1000000.0)";
    // Wide enough that the words of its floats share no bit.
    const std::string kLost = kAcrossZero + "; mul r1.x, r1.x, l(1e30); xor r1.x, r1.x, l(5)";
    const std::string kQuotient = kAcrossZero + "; div r1.x, l(1.0), r1.x";
    // Bits of r1.z that are one of a few patterns, and an integer from them that the run does not know.
    const std::string kOpenIndex = "rcp r1.z, l(3.0); and r1.y, r1.z, l(1)";
    struct Case {
        const char* name;
        std::string made;
        uint32_t read;  // What the GPU's add read for r1.x.
        bool isTaken;
        const char* fault;
    };
    const Case cases[] = {
        {"a set not held", kLost, Bits(4.0f), false, ""},
        {"on the half-lines", kQuotient, Bits(4.0f), true, ""},
        {"an infinity, of a zero denominator", kQuotient, Bits(-INFINITY), true, ""},
        {"between the half-lines", kQuotient, Bits(1.5f), true, "(add) reads r1.x, which is at most"},
        {"a NaN", kQuotient, 0x7FC00000, true, "(add) reads r1.x"},
        // Sets that Direct3D bounds but the run cannot hold, which a word between them must not pass as.
        {"a texel of some mip, sampled at a NaN level",
         "div r1.z, l(0.0), l(0.0); sample_l r1.xyzw, l(0.5, 0.5, 0, 0), t1.xyzw, s0, r1.z", Bits(8.0f), false, ""},
        {"a constant at an open row", kOpenIndex + "; mov r1.x, cb0[r1.y + 0].x", Bits(8.0f), false, ""},
        {"an element at an open index",
         kOpenIndex + "; mov x0[0].x, l(7.0); mov x0[1].x, l(9.0); mov r1.x, x0[r1.y + 0].x", Bits(8.0f), false, ""},
        {"an integer of minimum precision that 16 bits do not hold", "mov r1.x {min16i}, l(0x12345)", 0x2345u, false,
         ""},
        {"the hardware's unclamped level of detail", "lod r1.xyzw, l(0.5, 0.5, 0, 0), t1.xyzw, s0; mov r1.x, r1.y",
         Bits(8.0f), false, ""},
        {"a sample's place that the binding does not give", "samplepos r1.xy, rasterizer.xyxx, l(1)", Bits(8.0f), false,
         ""},
        {"what an atomic operation at an open place found",
         kLost + "; ushr r1.y, r1.x, l(20); imm_atomic_iadd r1.x, u1, r1.y, l(1)", Bits(8.0f), false, ""},
        {"a structure's word at an open place", kOpenIndex + "; ld_structured r1.x, r1.y, l(0), t2.xxxx", 8u, false,
         ""},
        // One of two integer texels, gathered anywhere, is held as the words between them, which the add makes 2; the
        // size of an open mip as the sizes of the mips (2 and 1) and the zero past the last, which it makes 2 to 4.
        {"one of two integer texels, gathered anywhere",
         "div r1.z, l(0.0), l(0.0); gather4 r1.xyzw, r1.zzzz, t0.xyzw, s0.x", 8u, true, ""},
        {"a size of an open mip", kOpenIndex + "; resinfo r1.xyzw, r1.y, t1.xyzw", Bits(1.0f), true, ""},
        // The low word of a double of an inexact float is one with the low 29 bits of its mantissa clear: 2.0's word.
        {"the low word of a double of an inexact float", "rcp r1.y, l(3.0); ftod r1.xy, r1.y", Bits(2.0f), true, ""},
        // The clamped level of detail lies in the texture's mips, from 0 to 1.
        {"the clamped level of detail", "lod r1.xyzw, l(0.5, 0.5, 0, 0), t1.xyzw, s0", Bits(0.5f), true, ""},
        // A choice by what Direct3D leaves undefined (r1.y), and a comparison of it, is one of two words, which the
        // GPU's word must be.
        {"either of two values, by an undefined condition", kAcrossZero + "; movc r1.x, r1.y, l(7.0), l(9.0)",
         Bits(8.0f), true, "(add) reads r1.x, which is 0x40e00000 or 0x41100000"},
        {"one of two values, by an undefined condition", kAcrossZero + "; movc r1.x, r1.y, l(7.0), l(9.0)", Bits(9.0f),
         true, ""},
        {"a comparison of what is undefined", kAcrossZero + "; ult r1.x, r1.y, l(7)", 0, true, ""},
        {"a comparison of what is undefined, as a float", kAcrossZero + "; ult r1.x, r1.y, l(7)", Bits(4.0f), true,
         "(add) reads r1.x, which is 0x00000000 or 0xffffffff"},
    };
    for (const Case& c : cases) {
        for (const bool loosely : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (loosely ? ", paired loosely" : ""));
            const dxbc::Program program = dxbc::ParseAssembly(
                "cs_5_0; dcl_uav_raw u0; dcl_uav_raw u1; dcl_resource_texture2d (uint,uint,uint,uint) t0; "
                "dcl_resource_texture2d (float,float,float,float) t1; dcl_sampler s0, mode_default; "
                "dcl_resource_structured t2, 4; dcl_constantbuffer cb0[2], dynamicIndexed; dcl_temps 2; "
                "dcl_indexableTemp x0[2], 4; dcl_thread_group 1, 1, 1; " +
                c.made + "; add r0.x, r1.x, l(2.0); store_raw u0.x, l(0), r0.x");
            GpuDecisions gpu;
            gpu.pairsLoosely = loosely;
            // The GPU's float additions and products, each with what it read: 1/3 times 3 less 1 is 0 there.
            constexpr GpuDecisions::Operation kFloat = GpuDecisions::Operation::Float;
            gpu.byInvocation[{0, 0}].operated = {{kFloat, 3, {Bits(1 / 3.0f), Bits(3.0f), Bits(-1.0f)}},
                                                 {kFloat, 2, {0, Bits(1000000.0f)}},
                                                 {kFloat, 2, {c.read, Bits(2.0f)}}};
            Bindings bindings;
            bindings.uavs[{0}].words.assign(1, 0u);
            bindings.uavs[{1}].words.assign(1, 0u);
            // Two texels of 7 and 9, two mips of the float texture, and rows of 7 and 9.
            const Resource texels{.dimension = dxbc::ResourceDimension::Texture2D, .channels = 1, .width = 2};
            bindings.resources[{0}] = texels;
            bindings.resources[{0}].words = {7u, 9u};
            bindings.resources[{0}].isInteger = true;
            bindings.resources[{1}] = texels;
            bindings.resources[{1}].words = {Value::Float(7), Value::Float(9), Value::Float(9)};
            bindings.resources[{1}].mips = 2;
            bindings.resources[{2}] = {
                .dimension = dxbc::ResourceDimension::StructuredBuffer, .words = {7u, 9u}, .stride = 4};
            bindings.samplers[{0}] = {};
            bindings.rasterizer.samples = 4;
            bindings.constantBuffers[{0}].words = {Value::Float(7), 0u, 0u, 0u, Value::Float(9), 0u, 0u, 0u};
            const Outcome outcome = RunCompute(program, bindings, {1, 1, 1}, 0, &gpu);
            ASSERT_TRUE(outcome.IsDefined()) << outcome.whyUndefined;
            const Value& stored = bindings.uavs[{0}].words[0];
            EXPECT_EQ(!stored.IsAnyBits(), c.isTaken) << stored.ToString();
            EXPECT_EQ(!outcome.gpuFault.empty() && outcome.gpuFault.find(c.fault) != std::string::npos,
                      !std::string_view(c.fault).empty())
                << outcome.gpuFault;
        }
    }
}

// The `count` words that `program` stores into u0 on the one way that it goes following `gpu`, and its outcome.
std::vector<Value> WordsFollowing(const dxbc::Program& program, const GpuDecisions& gpu, size_t count,
                                  Outcome& outcome) {
    Bindings bindings;
    bindings.uavs[{0}].words.assign(count, 0u);
    outcome = RunCompute(program, bindings, {1, 1, 1}, 0, &gpu);
    return bindings.uavs[{0}].words;
}

// Paired loosely, an open comparison read as a value is the GPU's outcome, once the value that the GPU compared is
// shown to lie within the freedom: one outside is named.
TEST(Reference, TakesTheGpusOutcomeOfAnOpenComparisonReadAsAValue) {
    const dxbc::Program program = dxbc::ParseAssembly(R"(cs_5_0; dcl_uav_raw u0; dcl_temps 2
        dcl_thread_group 1, 1, 1; rcp r0.x, l(3.0); mul r0.x, r0.x, l(3.0); ge r1.x, r0.x, l(1.0)
        and r0.y, r1.x, l(0x40000000); store_raw u0.xy, l(0), r0.xyxx)");
    constexpr uint32_t kOne = 0x3F800000;
    const float below = std::nextafter(1.0f, 0.0f);
    struct Case {
        const char* name;
        uint32_t compared;
        uint32_t masked;
        const char* fault;
    };
    const Case cases[] = {
        {"at or above 1", kOne, 0x40000000, ""},
        {"just below 1", Bits(below), 0, ""},
        {"outside the freedom", Bits(0.5f), 0, "compares 0x3f000000 (0.5) with 0x3f800000 (1) where instruction"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GpuDecisions gpu;
        gpu.pairsLoosely = true;
        gpu.byInvocation[{0, 0}].compared = {{c.compared, kOne}};
        Outcome outcome;
        const std::vector<Value> words = WordsFollowing(program, gpu, 2, outcome);
        ASSERT_TRUE(outcome.IsDefined()) << outcome.whyUndefined;
        EXPECT_EQ(outcome.ways, 1u);
        EXPECT_TRUE(words[1].IsKnown() && words[1].bits == c.masked) << words[1].ToString();
        // The value lies on the side that the GPU's outcome gives.
        EXPECT_EQ(words[0].Allows(kOne), c.masked != 0) << words[0].ToString();
        EXPECT_EQ(outcome.gpuFault.find(c.fault) != std::string::npos && !outcome.gpuFault.empty(),
                  !std::string_view(c.fault).empty())
            << outcome.gpuFault;
    }
}

// Following the GPU, the unequal way of a threshold inside the value is the side that the GPU's compared word lies on:
// a later use of the value on the other side is caught, and the run takes no other way.
TEST(Reference, FollowsTheGpusSideOfAThresholdInsideTheValueOnTheUnequalWay) {
    const dxbc::Program program = dxbc::ParseAssembly(R"(cs_5_0; dcl_uav_raw u0; dcl_temps 2
        dcl_thread_group 1, 1, 1; rcp r0.x, l(3.0); mul r0.x, r0.x, l(3.0); ne r1.x, r0.x, l(1.0); mov r0.y, l(0)
        if_nz r1.x; mov r0.y, l(1); endif; store_raw u0.xy, l(0), r0.xyxx)");
    constexpr uint32_t kOne = 0x3F800000;
    const uint32_t below = Bits(std::nextafter(1.0f, 0.0f));
    const uint32_t above = Bits(std::nextafter(1.0f, 2.0f));
    for (const uint32_t compared : {below, above, kOne}) {
        SCOPED_TRACE(Value(compared).ToString());
        GpuDecisions gpu;
        gpu.byInvocation[{0, 0}].compared = {{compared, kOne}};
        Outcome outcome;
        const std::vector<Value> words = WordsFollowing(program, gpu, 2, outcome);
        ASSERT_TRUE(outcome.IsDefined()) << outcome.whyUndefined;
        EXPECT_EQ(outcome.ways, 1u);
        EXPECT_TRUE(words[1].IsKnown() && words[1].bits == (compared != kOne ? 1u : 0u)) << words[1].ToString();
        for (const uint32_t word : {below, above, kOne}) {
            EXPECT_EQ(words[0].Allows(word), word == compared) << Value(word).ToString() << ": " << words[0].ToString();
        }
    }
}

// Following the GPU's word for an integer that may be any of a range, a comparison's outcome narrows the integer to
// what that outcome leaves, on the side of the GPU's word: a later use elsewhere in the range is caught.
TEST(Reference, NarrowsAnIntegerByTheOutcomeOfTheGpusWord) {
    struct Case {
        const char* compare;  // Of r1.x, the multiples of 16 up to 0xF0, into r3.x.
        uint32_t word;        // What the GPU compared.
        uint32_t outcome;
        std::vector<uint32_t> allowed;
        std::vector<uint32_t> refused;
    };
    const Case cases[] = {
        {"ult r3.x, r1.x, l(0x80)", 0x40, ~0u, {0x00, 0x40, 0x70}, {0x80, 0xF0}},
        {"ult r3.x, r1.x, l(0x80)", 0xA0, 0, {0x80, 0xA0, 0xF0}, {0x00, 0x70}},
        {"ine r3.x, r1.x, l(0x80)", 0x40, ~0u, {0x00, 0x70}, {0x80, 0x90}},
        {"ieq r3.x, l(0x80), r1.x", 0x80, ~0u, {0x80}, {0x70, 0x90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.compare << " of 0x" << std::hex << c.word);
        const dxbc::Program program = dxbc::ParseAssembly(
            "cs_5_0; dcl_uav_raw u0; dcl_temps 4; dcl_thread_group 1, 1, 1; and r1.x, r2.x, l(0xF0); " +
            std::string(c.compare) + "; mov r0.x, r1.x; mov r0.y, r3.x; store_raw u0.xy, l(0), r0.xyxx");
        GpuDecisions gpu;
        gpu.byInvocation[{0, 0}].operated = {{GpuDecisions::Operation::Compare, 2, {c.word, 0x80}}};
        Outcome outcome;
        const std::vector<Value> words = WordsFollowing(program, gpu, 2, outcome);
        ASSERT_TRUE(outcome.IsDefined()) << outcome.whyUndefined;
        EXPECT_TRUE(words[1].IsKnown() && words[1].bits == c.outcome) << words[1].ToString();
        for (const uint32_t word : c.allowed) {
            EXPECT_TRUE(words[0].Allows(word)) << std::hex << word << ": " << words[0].ToString();
        }
        for (const uint32_t word : c.refused) {
            EXPECT_FALSE(words[0].Allows(word)) << std::hex << word << ": " << words[0].ToString();
        }
    }
}

// So does an index converted from such a value: the row read and the value agree on each way.
// A comparison that Direct3D's tolerances leave open, read as a value (masked, added), is one word or the other on each
// way, and the compared value lies on that way's side: a result that pairs the value with the other word is caught.
TEST(Reference, GoesEveryWayOfAnOpenComparisonReadAsAValue) {
    const dxbc::Program program = dxbc::ParseAssembly(R"(cs_5_0; dcl_uav_raw u0; dcl_temps 2
        dcl_thread_group 1, 1, 1; rcp r0.x, l(3.0); mul r0.x, r0.x, l(3.0); ge r1.x, r0.x, l(1.0)
        and r0.y, r1.x, l(0x40000000); iadd r0.z, r1.x, l(5); store_raw u0.xyz, l(0), r0.xyzx)");
    const auto allows = [&](float value, float masked, uint32_t sum) {
        return SomeWayAllows(program, 3, [&](const std::vector<Value>& words) {
            return words[0].Allows(Bits(value)) && words[1].Allows(Bits(masked)) && words[2].Allows(sum);
        });
    };
    const float below = std::nextafter(1.0f, 0.0f);
    EXPECT_TRUE(allows(1.0f, 2.0f, 4));
    EXPECT_TRUE(allows(below, 0.0f, 5));
    EXPECT_FALSE(allows(below, 2.0f, 4));  // it took the value as 1 or more
    EXPECT_FALSE(allows(1.0f, 2.0f, 5));   // the mask and the sum read other words
    EXPECT_FALSE(allows(1.0f, 3.0f, 4));
}

// Two values that may each be a denormal or the zero that flushing it gives, compared, take the outcome of the GPU's
// compare whose words they allow, and not that of a compare of one of them with 2^-126, which neither may be.
TEST(Reference, TakesTheOutcomeOfTheGpusCompareOfTwoOpenValuesWhoseWordsTheyAllow) {
    const dxbc::Program program = dxbc::ParseAssembly(R"(cs_5_0; dcl_uav_raw u0; dcl_temps 2
        dcl_thread_group 1, 1, 1; max r0.x, l(-0.0), l(0x00000001); min r0.y, l(0.0), l(0x807FFFFF)
        eq r1.x, r0.x, l(0x00800000); eq r1.y, r0.x, r0.y; and r0.zw, r1.xxxy, l(1.0, 1.0, 1.0, 1.0)
        store_raw u0.xy, l(0), r0.zwzz)");
    GpuDecisions gpu;
    gpu.pairsLoosely = true;
    // The GPU kept both denormals and flushed them in the second compare, which found them equal.
    gpu.byInvocation[{0, 0}].compared = {{0x00000001, 0x00800000}, {0x00000001, 0x807FFFFF}};
    Bindings bindings;
    bindings.uavs[{0}].words.assign(2, 0u);
    const Outcome outcome = RunCompute(program, bindings, {1, 1, 1}, 0, &gpu);
    ASSERT_TRUE(outcome.IsDefined()) << outcome.whyUndefined;
    const std::vector<Value>& words = bindings.uavs[{0}].words;
    EXPECT_TRUE(words[0].IsKnown() && words[0].bits == 0) << words[0].ToString();
    EXPECT_TRUE(words[1].IsKnown() && words[1].bits == Bits(1.0f)) << words[1].ToString();
}

// A comparison sees a value below 2^-126 as the zero that it flushes it to, as arithmetic does, while the value itself
// may keep its bits: the way on which zero lies on the compared side keeps every such value, on whatever side its own
// bits lie, and no way sees the denormal as it is.
TEST(Reference, AComparisonSeesADenormalAsTheZeroItFlushesTo) {
    const std::string tiny = "div r0.x, l(0x00000001), l(1.0); ";
    struct Case {
        const char* name;
        std::string body;  // Leaves r0.y 1.0 where it found r0.x above zero, else 0.
    };
    const Case cases[] = {
        {"read as a value", tiny + "lt r1.x, l(0.0), r0.x; and r0.y, r1.x, l(1.0)"},
        {"branched on", tiny + "lt r1.x, l(0.0), r0.x; mov r0.y, l(0.0); if_nz r1.x; mov r0.y, l(1.0); endif"},
        {"equal to zero", tiny + "eq r1.x, r0.x, l(0.0); mov r0.y, l(1.0); if_nz r1.x; mov r0.y, l(0.0); endif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const dxbc::Program program =
            dxbc::ParseAssembly("cs_5_0; dcl_uav_raw u0; dcl_temps 2; dcl_thread_group 1, 1, 1; " + c.body +
                                "; store_raw u0.xy, l(0), r0.xyxx");
        const auto allows = [&](uint32_t value, float found) {
            return SomeWayAllows(program, 2, [&](const std::vector<Value>& words) {
                return words[0].Allows(value) && words[1].Allows(Bits(found));
            });
        };
        EXPECT_TRUE(allows(0x00000001, 0.0f));  // the comparison flushed, the division kept the denormal
        EXPECT_TRUE(allows(0, 0.0f));
        EXPECT_FALSE(allows(0x00000001, 1.0f));  // the comparison saw the denormal as it is
        EXPECT_FALSE(allows(0x00800000, 0.0f));  // 2^-126 is not flushed
    }
}

// A branch on a comparison of a value that may lie either side of zero with a threshold keeps, on each way, just the
// words that the comparison finds on that way's side, with both seen flushed: a denormal threshold is a zero, and no
// word below 2^-126 is on the strict side of a zero.
TEST(Reference, NarrowsABranchedOnValueToTheSideThatTheFlushedComparisonFinds) {
    const auto flushed = [](float x) { return std::abs(x) < FLT_MIN ? 0.0f : x; };
    struct Case {
        const char* compare;  // Of r1.x with the threshold T, into r2.x.
        bool (*holds)(float x, float t);
        // The way on which the value differs from the threshold, which keeps it whole: a value holds no hole.
        int unequalWay = -1;
    };
    const Case cases[] = {
        {"lt r2.x, r1.x, T", [](float x, float t) { return x < t; }},
        {"ge r2.x, r1.x, T", [](float x, float t) { return x >= t; }},
        {"lt r2.x, T, r1.x", [](float x, float t) { return t < x; }},
        {"ge r2.x, T, r1.x", [](float x, float t) { return t >= x; }},
        {"eq r2.x, r1.x, T", [](float x, float t) { return x == t; }, 0},
        {"ne r2.x, T, r1.x", [](float x, float t) { return x != t; }, 1},
    };
    const uint32_t thresholds[] = {0, 0x80000000, 0x00000005, 0x80000005, 0x00800000, Bits(0.125f)};
    const uint32_t words[] = {0, 0x80000000, 0x00800000, 0x80800000, Bits(0.25f), Bits(-0.25f)};
    for (const Case& c : cases) {
        for (const uint32_t t : thresholds) {
            char threshold[32];
            std::snprintf(threshold, sizeof threshold, "l(0x%08x)", t);
            std::string compare = c.compare;
            compare.replace(compare.find('T'), 1, threshold);
            SCOPED_TRACE(compare);
            const dxbc::Program program = dxbc::ParseAssembly(
                "cs_5_0; dcl_uav_raw u0; dcl_temps 3; dcl_thread_group 1, 1, 1; rcp r1.x, l(3.0); "
                "mad r1.x, r1.x, l(3.0), l(-1.0); mul r1.x, r1.x, l(1000000.0); " +
                compare + "; mov r0.y, l(0); if_nz r2.x; mov r0.y, l(1); endif; mov r0.x, r1.x; " +
                "store_raw u0.xy, l(0), r0.xyxx");
            for (const uint32_t word : words) {
                const bool holds = c.holds(flushed(std::bit_cast<float>(word)), flushed(std::bit_cast<float>(t)));
                for (const uint32_t taken : {0u, 1u}) {
                    if (static_cast<int>(taken) == c.unequalWay) {
                        continue;
                    }
                    const bool allowed = SomeWayAllows(program, 2, [&](const std::vector<Value>& result) {
                        return result[0].Allows(word) && result[1].Allows(taken);
                    });
                    EXPECT_EQ(allowed, holds == (taken == 1))
                        << std::hex << "0x" << word << " taken " << taken << (allowed ? " allowed" : " refused");
                }
            }
        }
    }
}

// Where the threshold is an end of the value, as the comparison sees both flushed, the way on which they differ leaves
// out every word that equals it, and the way on which they are equal keeps just those.
// On the unequal way the value is none of the words that compare as the threshold, whether the threshold is an end of
// the value or lies inside it, where the way goes on as two, one on each side.
TEST(Reference, LeavesTheThresholdOutOfTheUnequalWay) {
    const auto flushed = [](uint32_t word) {
        const float x = std::bit_cast<float>(word);
        return std::abs(x) < FLT_MIN ? 0.0f : x;
    };
    struct Case {
        const char* value;    // Into r1.x, of the value from about -0.54 to 0.48 there.
        const char* compare;  // Of r1.x with T, into r2.x.
        uint32_t t;
        std::vector<uint32_t> words;  // Words that the value may be.
    };
    const std::vector<uint32_t> fromZero = {0, 0x80000000, 0x00800000, Bits(0.25f)};
    const Case cases[] = {
        {"max r1.x, r1.x, l(0.0)", "eq r2.x, r1.x, T", 0, fromZero},
        {"max r1.x, r1.x, l(0.0)", "ne r2.x, T, r1.x", 0x80000005, fromZero},
        {"min r1.x, r1.x, l(-0.0)", "eq r2.x, T, r1.x", 0x00000005, {0x80000000, 0x80800000, Bits(-0.25f)}},
        {"max r1.x, r1.x, l(0.125)", "ne r2.x, r1.x, T", Bits(0.125f), {Bits(0.125f), Bits(0.25f)}},
        {"min r1.x, r1.x, l(-0.125)", "eq r2.x, r1.x, T", Bits(-0.125f), {Bits(-0.125f), Bits(-0.25f)}},
        {"mov r1.x, r1.x", "ne r2.x, r1.x, T", Bits(0.25f), {Bits(0.25f), Bits(0.125f), Bits(-0.25f)}},
        {"mov r1.x, r1.x", "eq r2.x, T, r1.x", 0, {0, 0x80000000, 0x00800000, Bits(0.25f), Bits(-0.25f)}},
        {"mov r1.x, r1.x", "ne r2.x, r1.x, T", 0x80000003, {0, 0x80000000, 0x80800000, Bits(0.25f)}},
    };
    for (const Case& c : cases) {
        char threshold[32];
        std::snprintf(threshold, sizeof threshold, "l(0x%08x)", c.t);
        std::string compare = c.compare;
        compare.replace(compare.find('T'), 1, threshold);
        SCOPED_TRACE(std::string(c.value) + "; " + compare);
        const dxbc::Program program = dxbc::ParseAssembly(
            "cs_5_0; dcl_uav_raw u0; dcl_temps 3; dcl_thread_group 1, 1, 1; rcp r1.x, l(3.0); "
            "mad r1.x, r1.x, l(3.0), l(-1.0); mul r1.x, r1.x, l(1000000.0); " +
            std::string(c.value) + "; " + compare +
            "; mov r0.y, l(0); if_nz r2.x; mov r0.y, l(1); endif; mov r0.x, r1.x; store_raw u0.xy, l(0), r0.xyxx");
        const uint32_t equalWay = compare.starts_with("eq") ? 1 : 0;
        for (const uint32_t word : c.words) {
            const bool equal = flushed(word) == flushed(c.t);
            for (const uint32_t taken : {0u, 1u}) {
                const bool allowed = SomeWayAllows(program, 2, [&](const std::vector<Value>& result) {
                    return result[0].Allows(word) && result[1].Allows(taken);
                });
                EXPECT_EQ(allowed, equal == (taken == equalWay))
                    << std::hex << "0x" << word << " taken " << taken << (allowed ? " allowed" : " refused");
            }
        }
    }
}

// A branch, a loop's exit or a switch on an integer that may be any of a range (here the multiples of 16 up to 0xF0,
// of a register never written) goes each way that the range allows, and on each the integer is what the way's
// condition leaves of it; a way that no word of the range can take is not taken.
TEST(Reference, HoldsAnIntegerOnEachWayAsTheWaysConditionLeavesIt) {
    struct Case {
        const char* control;  // Of r1.x, setting r0.y to the way taken.
        std::vector<uint32_t> taken;
        uint32_t (*way)(uint32_t word);
    };
    const std::vector<uint32_t> twoWays = {0, 1};
    const Case cases[] = {
        {"ieq r3.x, r1.x, l(0x80); mov r0.y, l(0); if_nz r3.x; mov r0.y, l(1); endif", twoWays,
         [](uint32_t w) { return static_cast<uint32_t>(w == 0x80); }},
        {"ine r3.x, l(0), r1.x; mov r0.y, l(0); if_nz r3.x; mov r0.y, l(1); endif", twoWays,
         [](uint32_t w) { return static_cast<uint32_t>(w != 0); }},
        {"ult r3.x, r1.x, l(0x80); mov r0.y, l(0); if_nz r3.x; mov r0.y, l(1); endif", twoWays,
         [](uint32_t w) { return static_cast<uint32_t>(w < 0x80); }},
        {"ige r3.x, l(0x70), r1.x; mov r0.y, l(0); if_z r3.x; mov r0.y, l(1); endif", twoWays,
         [](uint32_t w) { return static_cast<uint32_t>(w > 0x70); }},
        {"mov r0.y, l(0); loop; ieq r3.x, r1.x, l(0x40); breakc_z r3.x; mov r0.y, l(1); break; endloop", twoWays,
         [](uint32_t w) { return static_cast<uint32_t>(w == 0x40); }},
        {"switch r1.x; case l(0x10); mov r0.y, l(1); break; case l(0x80); mov r0.y, l(2); break; case l(0x123); "
         "mov r0.y, l(3); break; default; mov r0.y, l(4); break; endswitch",
         {1, 2, 3, 4},
         [](uint32_t w) { return w == 0x10   ? 1u
                                 : w == 0x80 ? 2u
                                             : 4u; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        const dxbc::Program program = dxbc::ParseAssembly(
            "cs_5_0; dcl_uav_raw u0; dcl_temps 4; dcl_thread_group 1, 1, 1; and r1.x, r2.x, l(0xF0); " +
            std::string(c.control) + "; mov r0.x, r1.x; store_raw u0.xy, l(0), r0.xyxx");
        for (const uint32_t word : {0x00u, 0x10u, 0x40u, 0x70u, 0x80u, 0x90u, 0xF0u}) {
            for (const uint32_t taken : c.taken) {
                const bool allowed = SomeWayAllows(program, 2, [&](const std::vector<Value>& result) {
                    return result[0].Allows(word) && result[1].Allows(taken);
                });
                EXPECT_EQ(allowed, c.way(word) == taken)
                    << std::hex << "0x" << word << " taken " << taken << (allowed ? " allowed" : " refused");
            }
        }
    }
}

TEST(Reference, GoesEveryWayOfAnIndexFromAValueThatMayVary) {
    const dxbc::Program program = dxbc::ParseAssembly(R"(cs_5_0; dcl_uav_raw u0; dcl_temps 2
        dcl_immediateConstantBuffer { {10, 0, 0, 0}, {20, 0, 0, 0} }; dcl_thread_group 1, 1, 1; rcp r0.x, l(3.0)
        mul r0.x, r0.x, l(3.0); ftoi r1.x, r0.x; mov r0.y, icb[r1.x + 0].x; store_raw u0.xy, l(0), r0.xyxx)");
    const auto allows = [&](float value, uint32_t row) {
        uint32_t ways = 1;
        for (uint32_t way = 0; way < ways; ++way) {
            Bindings bindings;
            bindings.uavs[{0}].words.assign(2, 0u);
            ways = RunCompute(program, bindings, {1, 1, 1}, way).ways;
            if (bindings.uavs[{0}].words[0].Allows(Bits(value)) && bindings.uavs[{0}].words[1].Allows(row)) {
                return true;
            }
        }
        return false;
    };
    const float below = std::nextafter(1.0f, 0.0f);
    EXPECT_TRUE(allows(1.0f, 20));
    EXPECT_TRUE(allows(below, 10));
    EXPECT_FALSE(allows(below, 20));  // it read the row of 1 with a value below 1
    EXPECT_FALSE(allows(1.0f, 10));
    EXPECT_FALSE(allows(1.0f, 30));
}

// A read past the end of a structure leaves every component undefined; past the end of a constant buffer, zeros.
TEST(Reference, ReadsPastTheEndOfAStructureOrConstantBuffer) {
    Bindings bindings;
    bindings.uavs[{0}].words.assign(4, 0u);
    bindings.resources[{0}] = {
        .dimension = dxbc::ResourceDimension::StructuredBuffer, .words = std::vector<Value>(8, 7u), .stride = 8};
    bindings.constantBuffers[{0}].words.assign(4, 5u);
    const Outcome outcome = RunCompute(dxbc::ParseAssembly(R"(cs_5_0; dcl_uav_raw u0; dcl_resource_structured t0, 8
        dcl_constantbuffer cb0[1], dynamicIndexed; dcl_temps 2; dcl_thread_group 1, 1, 1
        ld_structured r0.xy, l(1), l(4), t0.xyxx; mov r1.x, l(1); mov r0.zw, cb0[r1.x + 0].xxxy
        store_raw u0.xyzw, l(0), r0.xyzw)"),
                                       bindings);
    ASSERT_TRUE(outcome.IsDefined()) << outcome.whyUndefined;
    EXPECT_EQ(bindings.uavs[{0}].words, (std::vector<Value>{Value(), Value(), 0u, 0u}));
}

// A coarse derivative may come from either row of the quad; a fine one comes from the pixel's own.
TEST(Reference, TakesCoarseDerivativesFromEitherRow) {
    const dxbc::Program program = dxbc::ParseAssembly(R"(ps_5_0; dcl_input_ps linear v0.x; dcl_output o0.xy
        deriv_rtx_coarse o0.x, v0.x; deriv_rtx_fine o0.y, v0.x)");
    std::vector<Invocation> quad(4);
    const float inputs[] = {1, 2, 10, 14};
    for (size_t pixel = 0; pixel < 4; ++pixel) {
        quad[pixel].inputs[0] = {Value::Float(inputs[pixel]), 0u, 0u, 0u};
    }
    Bindings bindings;
    ASSERT_TRUE(RunGraphics(program, bindings, quad).IsDefined());
    for (size_t pixel = 0; pixel < 4; ++pixel) {
        const Value coarse = quad[pixel].outputs[0][0];
        EXPECT_TRUE(coarse.Allows(Bits(1)) && coarse.Allows(Bits(4))) << coarse.ToString();
        EXPECT_FALSE(coarse.Allows(Bits(5))) << coarse.ToString();
        EXPECT_EQ(quad[pixel].outputs[0][1], Value::Float(pixel < 2 ? 1 : 4));
    }
}

// A derivative of what Direct3D leaves undefined is undefined; of a set that the run cannot hold, a set it cannot hold
// either, saturated or not.
TEST(Reference, KeepsWhatADerivativeCannotHoldApartFromWhatIsUndefined) {
    const dxbc::Program program =
        dxbc::ParseAssembly(R"(ps_5_0; dcl_input_ps linear v0.xy; dcl_output o0.xy; dcl_output o1.x
        deriv_rtx_fine o0.xy, v0.xyxx; deriv_rtx_fine_sat o1.x, v0.x)");
    std::vector<Invocation> quad(4);
    for (size_t pixel = 0; pixel < 4; ++pixel) {
        quad[pixel].inputs[0] = {pixel == 0 ? Value::Lost() : Value::Float(1), pixel == 0 ? Value() : Value::Float(1),
                                 0u, 0u};
    }
    Bindings bindings;
    ASSERT_TRUE(RunGraphics(program, bindings, quad).IsDefined());
    EXPECT_EQ(quad[1].outputs[0][0].kind, Value::Kind::Lost) << quad[1].outputs[0][0].ToString();
    EXPECT_EQ(quad[1].outputs[0][1].kind, Value::Kind::Undefined) << quad[1].outputs[0][1].ToString();
    EXPECT_EQ(quad[1].outputs[1][0].kind, Value::Kind::Lost) << quad[1].outputs[1][0].ToString();
    EXPECT_EQ(quad[3].outputs[0][0], Value::Float(0));
}

// A derivative that only part of a quad comes to is unknown, and the machine code takes it from registers of lanes
// that went elsewhere, which need not have been written: its helpers are the rest of that quad and every lane that
// never comes to it (here the second quad). One that every quad comes to whole has none. Neither reads anything
// unwritten of its own. A sample whose level comes from the quad's coordinates takes its lanes along as well, and
// leaves a derivative after it paired as it was.
TEST(Reference, ADerivativeThatPartOfTheQuadSkipsLeavesItsRegistersToTheCompiler) {
    // Each with whether o0.x is the derivative (or else the sampled texel, 5).
    const std::pair<const char*, bool> reaches[] = {
        {"deriv_rtx o0.x, v0.x", true},
        {"sample r0.x, v0.xx, t0.x, s0; deriv_rtx o0.x, v0.x", true},
        {"sample_b r0.x, v0.xx, t0.x, s0, l(0.0); deriv_rtx o0.x, v0.x", true},
        {"sample o0.x, v0.xx, t0.x, s0", false},
    };
    for (const auto& [reach, derivative] : reaches) {
        for (const bool skipped : {false, true}) {
            SCOPED_TRACE(testing::Message() << reach << (skipped ? ", skipped" : ""));
            const dxbc::Program program =
                dxbc::ParseAssembly(std::string(R"(ps_5_0; dcl_input_ps linear v0.x; dcl_output o0.x
                dcl_resource_texture2d (float,float,float,float) t0; dcl_sampler s0, mode_default
                dcl_temps 1; mov o0.x, l(0); lt r0.x, v0.x, l(3.0); if_nz r0.x; )") +
                                    reach + "; endif");
            std::vector<Invocation> quad(8);
            for (size_t pixel = 0; pixel < quad.size(); ++pixel) {
                quad[pixel].inputs[0] = {Value::Float(skipped ? static_cast<float>(pixel) : 1.0f), 0u, 0u, 0u};
            }
            Bindings bindings;
            bindings.resources[{0}] = {
                .dimension = dxbc::ResourceDimension::Texture2D, .channels = 1, .width = 1, .height = 1};
            bindings.resources[{0}].words = {Value::Float(5)};
            bindings.samplers[{0}] = {};
            const Outcome outcome = RunGraphics(program, bindings, quad);
            ASSERT_TRUE(outcome.IsDefined()) << outcome.whyUndefined;
            EXPECT_FALSE(outcome.readsUnwrittenRegisters);
            const std::set<uint32_t> helpers = skipped ? std::set<uint32_t>{3, 4, 5, 6, 7} : std::set<uint32_t>{};
            EXPECT_EQ(outcome.derivativeHelpers, helpers);
            const Value& result = quad[0].outputs[0][0];
            EXPECT_TRUE(derivative ? (result == Value()) == skipped : result == Value::Float(5)) << result.ToString();
        }
    }
}

// Lanes stand at a derivative together only in the same pass of each loop around it and through the same call: a quad
// whose lanes come to it one pass or one call site apiece has no derivative there, where one whose lanes come to it in
// the same pass has its own, held as strictly as anywhere.
TEST(Reference, TakesADerivativeOnlyWhereTheQuadComesToItInOnePassAndCall) {
    // Each with whether the whole quad comes to the derivative together.
    const std::pair<const char*, bool> reaches[] = {
        {"loop; uge r0.z, r0.x, l(4); breakc_nz r0.z; ieq r0.w, r0.x, r0.y; if_nz r0.w; deriv_rtx_fine o0.x, v0.x; "
         "endif; iadd r0.x, r0.x, l(1); endloop; ret",
         false},
        {"loop; uge r0.z, r0.x, l(4); breakc_nz r0.z; ieq r0.w, r0.x, l(2); if_nz r0.w; deriv_rtx_fine o0.x, v0.x; "
         "endif; iadd r0.x, r0.x, l(1); endloop; ret",
         true},
        {"loop; uge r0.z, r0.x, r0.y; iadd r0.x, r0.x, l(1); continuec_z r0.z; deriv_rtx_fine o0.x, v0.x; break; "
         "endloop; ret",
         false},
        {"loop; uge r0.z, r0.x, l(3); iadd r0.x, r0.x, l(1); continuec_z r0.z; deriv_rtx_fine o0.x, v0.x; break; "
         "endloop; ret",
         true},
        {"ult r0.z, r0.y, l(2); if_nz r0.z; call l0; else; call l0; endif; ret; label l0; "
         "deriv_rtx_fine o0.x, v0.x; ret",
         false},
        {"call l0; call l0; ret; label l0; deriv_rtx_fine o0.x, v0.x; ret", true},
    };
    for (const auto& [reach, together] : reaches) {
        SCOPED_TRACE(reach);
        const dxbc::Program program =
            dxbc::ParseAssembly(std::string(R"(ps_5_0; dcl_input_ps linear v0.x; dcl_output o0.x; dcl_temps 1
            ftou r0.y, v0.x; mov r0.x, l(0); mov o0.x, l(0); )") +
                                reach);
        std::vector<Invocation> quad(4);
        for (size_t pixel = 0; pixel < quad.size(); ++pixel) {
            quad[pixel].inputs[0] = {Value::Float(static_cast<float>(pixel)), 0u, 0u, 0u};
        }
        Bindings bindings;
        const Outcome outcome = RunGraphics(program, bindings, quad);
        ASSERT_TRUE(outcome.IsDefined()) << outcome.whyUndefined;
        for (size_t pixel = 0; pixel < quad.size(); ++pixel) {
            const Value& result = quad[pixel].outputs[0][0];
            if (together) {
                EXPECT_EQ(result, Value::Float(1)) << result.ToString();
                EXPECT_FALSE(result.Allows(Bits(2.0f)) || result.Allows(Bits(0.0f))) << result.ToString();
            } else {
                EXPECT_EQ(result, Value()) << result.ToString();
            }
        }
    }
}

// Where the major axes tie, z wins over y and y over x. A tie puts the point on the edge of a face, where a gather
// reads texels of the face and, past the edge, of a neighbour: one of its texels, a set that the run does not hold.
TEST(Reference, ProjectsTiedDirectionsOntoTheFaceOfTheLastAxis) {
    Resource cube{
        .dimension = dxbc::ResourceDimension::TextureCube, .channels = 1, .width = 2, .height = 2, .depth = 6};
    for (uint32_t face = 0; face < 6; ++face) {
        cube.words.insert(cube.words.end(), 4, Value::Float(face));
    }
    const std::pair<Vec4, float> cases[] = {
        {{Value::Float(1), Value::Float(1), Value::Float(1), 0u}, 4},
        {{Value::Float(-0.5), Value::Float(0.5), Value::Float(-0.5), 0u}, 5},
        {{Value::Float(0.5), Value::Float(-0.5), Value::Float(0.2), 0u}, 3},
        {{Value::Float(-0.75), Value::Float(0.5), Value::Float(0.25), 0u}, 1},
    };
    for (const auto& [direction, face] : cases) {
        const Vec4 texels = Gather(cube, {}, direction, {}, 0);
        EXPECT_LT(std::ranges::count(texels, Value::Lost()), 4) << face;
        for (const Value& texel : texels) {
            EXPECT_TRUE(texel == Value::Lost() || (!texel.IsAnyBits() && texel.Allows(Bits(face))))
                << face << ": " << texel.ToString();
        }
    }
}

// A coordinate or an array index whose freedom spans the whole texture bounds nothing: the sample may read any texel,
// the one at its nominal place among them.
TEST(Reference, SamplesAnyTexelWhereACoordinateMayLieAnywhere) {
    using enum dxbc::ResourceDimension;
    // Each texel holds its slice * 10 + column.
    const auto texture = [](dxbc::ResourceDimension dimension, uint32_t width, uint32_t slices) {
        Resource made{.dimension = dimension, .channels = 1, .width = width, .height = 1, .depth = slices};
        for (uint32_t slice = 0; slice < slices; ++slice) {
            for (uint32_t x = 0; x < width; ++x) {
                made.words.push_back(Value::Float(10 * slice + x));
            }
        }
        return made;
    };
    constexpr double kAnywhere = 5e30;
    struct Case {
        const char* what;
        Resource texture;
        Vec4 coordinates;
        std::vector<float> allowed;
    };
    const Case cases[] = {
        {"a cube array's index",
         texture(TextureCubeArray, 1, 12),
         {Value::Float(0), Value::Float(0), Value::Float(1), Value::Float(0.7f, kAnywhere)},
         {40, 100}},
        {"an array's index",
         texture(Texture2DArray, 1, 2),
         {Value::Float(0.5), Value::Float(0.5), Value::Float(0.7f, kAnywhere), 0u},
         {0, 10}},
        {"a column", texture(Texture2D, 4, 1), {Value::Float(0.3f, kAnywhere), Value::Float(0.5), 0u, 0u}, {0, 1, 3}},
    };
    for (const Case& test : cases) {
        const Value texel = SampleNearest(test.texture, {}, test.coordinates, {}, Value::Float(0), nullptr)[0];
        for (float value : test.allowed) {
            EXPECT_TRUE(texel.Allows(Bits(value))) << test.what << " gives " << texel.ToString() << ", not " << value;
        }
    }
}

// Where the coordinates bound no texel (unknown, a NaN, an interval wider than a texel), a sample reads any texel of
// the mip, and each texel of a gather's footprint is any texel of mip 0; where the level is the hardware's own (from
// derivatives or gradients), a sample reads any mip. Never a value that no texel holds.
TEST(Reference, SamplesAnyTexelOfAnyMipThatNothingBounds) {
    // 4 by 2 texels and 2 by 1, each holding 10 * mip + 4 * row + column.
    Resource texture{
        .dimension = dxbc::ResourceDimension::Texture2D, .channels = 1, .width = 4, .height = 2, .mips = 2};
    for (uint32_t mip = 0; mip < 2; ++mip) {
        for (uint32_t y = 0; y < 2u >> mip; ++y) {
            for (uint32_t x = 0; x < 4u >> mip; ++x) {
                texture.words.push_back(Value::Float(10 * mip + 4 * y + x));
            }
        }
    }
    const Value centre = Value::Float(0.6f);
    struct Case {
        const char* what;
        Vec4 coordinates;
        Value level;
        std::vector<float> allowed;
        std::vector<float> refused;
    };
    const Case cases[] = {
        {"an unknown coordinate", {Value(), centre, 0u, 0u}, Value::Float(0), {0, 3, 4, 7}, {-1, 7.5f, 10}},
        {"a NaN", {Value::Nan(), Value::Nan(), 0u, 0u}, Value::Float(0), {0, 7}, {-0.5f, 8, 11}},
        {"a wide interval", {Value::Float(0.5f, 0.3), centre, 0u, 0u}, Value::Float(0), {0, 7}, {-1, 8, 10}},
        {"the hardware's level", {Value::Float(0.6f), centre, 0u, 0u}, Value(), {6, 11}, {5, 12}},
        {"both", {Value(), Value(), 0u, 0u}, Value(), {0, 7, 10, 11}, {-1, 12}},
    };
    const Sampler sampler{};
    for (const Case& test : cases) {
        const Value sampled = SampleNearest(texture, sampler, test.coordinates, {}, test.level, nullptr)[0];
        // What a run keeps of the mips that it may read any texel of gives the same, read again or not.
        EveryTexelUnions unions;
        for (const int read : {1, 2}) {
            EXPECT_EQ(SampleNearest(texture, sampler, test.coordinates, {}, test.level, nullptr, &unions)[0], sampled)
                << test.what << ", read " << read;
        }
        // A gather reads mip 0 alone, where its coordinates bound no footprint any texel of it.
        const bool bounded = test.coordinates[0].IsKnown();
        const Value gathered = Gather(texture, {}, test.coordinates, {}, 0, nullptr)[2];
        for (const auto& [texel, mips] : {std::pair(sampled, 2.0f), std::pair(bounded ? sampled : gathered, 1.0f)}) {
            for (float value : test.allowed) {
                EXPECT_TRUE(value >= 10 * mips || texel.Allows(Bits(value)))
                    << test.what << " gives " << texel.ToString() << ", not " << value;
            }
            for (float value : test.refused) {
                EXPECT_FALSE(texel.Allows(Bits(value))) << test.what << " gives " << texel.ToString() << ", " << value;
            }
        }
    }
}

// Near a texel's boundary a sample may read either neighbour, and near the boundary between two mips either mip, but
// never a texel of another texture, or of a mip that the level does not reach.
TEST(Reference, SamplesEitherNeighbourAtATexelBoundaryAndNoOtherTexture) {
    // 4 by 4 and 2 by 2 texels: 10 * row + column, from `base` and from `base` + 50.
    const auto texture = [](float base) {
        Resource made{
            .dimension = dxbc::ResourceDimension::Texture2D, .channels = 1, .width = 4, .height = 4, .mips = 2};
        for (uint32_t mip = 0; mip < 2; ++mip) {
            for (uint32_t y = 0; y < 4u >> mip; ++y) {
                for (uint32_t x = 0; x < 4u >> mip; ++x) {
                    made.words.push_back(Value::Float(base + 50 * mip + 10 * y + x));
                }
            }
        }
        return made;
    };
    struct Case {
        const char* fetch;
        std::vector<float> allowed;
        std::vector<float> refused;
    };
    const Case cases[] = {
        // On the boundary of both axes: any of the four texels around it, not those of t1 or of the next mip.
        {"sample_l r0.xyzw, l(0.5, 0.5, 0, 0), t0.xyzw, s0, l(0.0)", {11, 12, 21, 22}, {111, 122, 0, 33, 61}},
        {"sample_l r0.xyzw, l(0.625, 0.625, 0, 0), t0.xyzw, s0, l(0.0)", {22}, {21, 122}},
        // Between the mips: the texel of each.
        {"sample_l r0.xyzw, l(0.625, 0.625, 0, 0), t0.xyzw, s0, l(0.5)", {22, 61}, {122, 161, 62}},
        {"sample_l r0.xyzw, l(0.625, 0.625, 0, 0), t0.xyzw, s0, l(0.75)", {61}, {22, 161}},
        // A gather on texel centres, whose footprint may start either side.
        {"gather4 r0.xyzw, l(0.625, 0.625, 0, 0), t0.xyzw, s0.x", {21, 32}, {121, 132, 33}},
    };
    for (const Case& test : cases) {
        Bindings bindings;
        bindings.uavs[{0}].words.assign(4, 0u);
        bindings.resources[{0}] = texture(0);
        bindings.resources[{1}] = texture(100);
        bindings.samplers[{0}] = {};
        const Outcome outcome =
            RunCompute(dxbc::ParseAssembly(
                           std::string(R"(cs_5_0; dcl_uav_raw u0; dcl_resource_texture2d (float,float,float,float) t0
                dcl_resource_texture2d (float,float,float,float) t1; dcl_sampler s0, mode_default; dcl_temps 1
                dcl_thread_group 1, 1, 1; )") +
                           test.fetch + "; store_raw u0.x, l(0), r0.x"),
                       bindings);
        ASSERT_TRUE(outcome.IsDefined()) << outcome.whyUndefined;
        const Value& result = bindings.uavs[{0}].words[0];
        for (float value : test.allowed) {
            EXPECT_TRUE(result.Allows(Bits(value))) << test.fetch << " gives " << result.ToString();
        }
        for (float value : test.refused) {
            EXPECT_FALSE(result.Allows(Bits(value))) << test.fetch << " gives " << result.ToString();
        }
    }
}

// Where a sample may read either of two texels, the words holding its channels must all come from one of them, not
// some from each, nor from a texel of another texture that lies between them in every channel.
TEST(Reference, TakesEveryChannelOfASampleFromOneTexel) {
    // 2 by 1 texels of two channels: t0 has (0, 1) and (1, 0), t1 (0, 0) and (1, 1).
    const auto texture = [](std::vector<float> channels) {
        Resource made{.dimension = dxbc::ResourceDimension::Texture2D, .channels = 2, .width = 2, .height = 1};
        std::ranges::transform(channels, std::back_inserter(made.words), [](float c) { return Value::Float(c); });
        return made;
    };
    struct Case {
        const char* fetch;
        std::vector<std::array<float, 2>> allowed;
        std::vector<std::array<float, 2>> refused;
    };
    const Case cases[] = {
        // On the boundary of the columns, stored as the sample gave it and swizzled.
        {"sample_l r0.xyzw, l(0.5, 0.5, 0, 0), t0.xyzw, s0, l(0.0); mov r1.xy, r0.xyxx",
         {{0, 1}, {1, 0}},
         {{0, 0}, {1, 1}}},
        {"sample_l r0.xyzw, l(0.5, 0.5, 0, 0), t0.yxzw, s0, l(0.0); mov r1.xy, r0.xyxx", {{1, 0}, {0, 1}}, {{1, 1}}},
        // Two texels of one gather, whose footprint may start at either column (and wraps).
        {"gather4 r0.xyzw, l(0.75, 0.5, 0, 0), t0.xyzw, s0.y; mov r1.xy, r0.xyxx", {{1, 0}, {0, 1}}, {{0, 0}, {1, 1}}},
        // A comparison of either texel with 0.5: 0 or 1, not what lies between, nor a mix of the two.
        {"sample_c_lz r0.xyzw, l(0.5, 0.5, 0, 0), t0.xyzw, s0, l(0.5); mov r1.xy, r0.xxxx",
         {{0, 0}, {1, 1}},
         {{0.5, 0.5}, {0, 1}}},
        {"gather4_c r0.xyzw, l(0.75, 0.5, 0, 0), t0.xyzw, s0.x, l(0.5); mov r1.xy, r0.xyxx",
         {{0, 1}, {1, 0}},
         {{0, 0}, {1, 1}, {0.5, 0.5}}},
        // Two samples of one place: each may read either texel.
        {"sample_l r0.xyzw, l(0.5, 0.5, 0, 0), t0.xyzw, s0, l(0.0); sample_l r2.xyzw, l(0.5, 0.5, 0, 0), t0.xyzw, "
         "s0, l(0.0); mov r1.x, r0.x; mov r1.y, r2.y",
         {{0, 1}, {0, 0}, {1, 1}},
         {}},
    };
    for (const Case& test : cases) {
        Bindings bindings;
        bindings.uavs[{0}].words.assign(2, 0u);
        bindings.resources[{0}] = texture({0, 1, 1, 0});
        bindings.resources[{1}] = texture({0, 0, 1, 1});
        bindings.samplers[{0}] = {.address = Sampler::Address::Wrap};
        const Outcome outcome =
            RunCompute(dxbc::ParseAssembly(
                           std::string(R"(cs_5_0; dcl_uav_raw u0; dcl_resource_texture2d (float,float,float,float) t0
                dcl_resource_texture2d (float,float,float,float) t1; dcl_sampler s0, mode_default; dcl_temps 3
                dcl_thread_group 1, 1, 1; )") +
                           test.fetch + "; store_raw u0.xy, l(0), r1.xyxx"),
                       bindings);
        ASSERT_TRUE(outcome.IsDefined()) << outcome.whyUndefined;
        const std::vector<Value>& words = bindings.uavs[{0}].words;
        const auto admits = [&](std::array<float, 2> actual) {
            TexelChoiceCheck check;
            return words[0].Allows(Bits(actual[0])) && words[1].Allows(Bits(actual[1])) &&
                   check.Admits(bindings.texelChoices, words[0], Bits(actual[0])) &&
                   check.Admits(bindings.texelChoices, words[1], Bits(actual[1]));
        };
        for (const auto& actual : test.allowed) {
            EXPECT_TRUE(admits(actual)) << test.fetch << ": " << actual[0] << ", " << actual[1];
        }
        for (const auto& actual : test.refused) {
            EXPECT_FALSE(admits(actual)) << test.fetch << ": " << actual[0] << ", " << actual[1];
        }
    }
}

// A sample's position is the binding's for a sample of a multisampled surface, and the pixel's centre for the only
// sample of a surface of one and for a sample past a surface's count; anything only where the binding gives a
// multisampled surface no positions.
TEST(Reference, PlacesSamplesWhereTheBindingPutsThemAndTheRestAtTheCentre) {
    struct Case {
        uint32_t samples;
        std::vector<std::array<float, 2>> positions;
        uint32_t sample;
        std::optional<std::array<float, 2>> placed;
    };
    const std::vector<std::array<float, 2>> four = {
        {-0.125f, -0.375f}, {0.375f, -0.125f}, {-0.375f, 0.125f}, {0.125f, 0.375f}};
    const Case cases[] = {
        {4, four, 1, four[1]}, {4, four, 3, four[3]}, {4, four, 4, {{0, 0}}},
        {1, {}, 0, {{0, 0}}},  {1, {}, 7, {{0, 0}}},  {4, {}, 2, std::nullopt},
    };
    for (const Case& test : cases) {
        for (const bool rasterizer : {false, true}) {
            Bindings bindings;
            bindings.uavs[{0}].words.assign(2, 0u);
            Resource surface{.dimension = dxbc::ResourceDimension::Texture2DMs,
                             .words = std::vector<Value>(4 * test.samples, 0u),
                             .samples = test.samples,
                             .samplePositions = test.positions};
            (rasterizer ? bindings.rasterizer : bindings.resources[{0}]) = surface;
            const std::string from = rasterizer ? "rasterizer" : "t0";
            RunCompute(dxbc::ParseAssembly("cs_5_0; dcl_resource_texture2dms(" + std::to_string(test.samples) +
                                           ") (float,float,float,float) t0; dcl_uav_raw u0; dcl_thread_group 1, 1, "
                                           "1; samplepos r0.xy, " +
                                           from + ".xyxx, l(" + std::to_string(test.sample) +
                                           "); store_raw u0.xy, l(0), r0.xyxx"),
                       bindings);
            const std::vector<Value>& words = bindings.uavs[{0}].words;
            SCOPED_TRACE(from + " of " + std::to_string(test.samples) + ", sample " + std::to_string(test.sample));
            if (!test.placed) {
                EXPECT_FALSE(words[0].IsKnown() || words[1].IsKnown());
                continue;
            }
            for (const unsigned axis : {0u, 1u}) {
                EXPECT_TRUE(words[axis].IsKnown() && words[axis].bits == Bits((*test.placed)[axis]))
                    << words[axis].ToString();
            }
        }
    }
}

// A counter that some threads step up and others down gives indices that depend on the order of the steps: the GPU's
// are taken where some order of the steps from the counter's start gives them all, and a fault where none does.
TEST(Reference, TakesTheGpusIndicesOfStepsBothWaysOnlyWhereSomeOrderGivesThem) {
    const dxbc::Program program = dxbc::ParseAssembly(R"(cs_5_0; dcl_uav_structured u1, 4; dcl_uav_raw u0
        dcl_input vThreadIDInGroup.x; dcl_temps 2; dcl_thread_group 8, 1, 1; ult r0.y, vThreadIDInGroup.x, l(4)
        if_nz r0.y; imm_atomic_alloc r0.x, u1; else; imm_atomic_consume r0.x, u1; endif
        ishl r1.x, vThreadIDInGroup.x, l(2); store_raw u0.x, r1.x, r0.x)");
    struct Case {
        const char* what;
        std::array<uint32_t, 8> indices;  // Threads 0 to 3 step up, 4 to 7 down, from 10.
        bool isOrder;
    };
    const Case cases[] = {
        {"every step up, then every step down", {10, 11, 12, 13, 13, 12, 11, 10}, true},
        {"up and down in turn", {10, 11, 11, 10, 11, 11, 10, 10}, true},
        {"down first, below the start", {8, 9, 9, 8, 9, 8, 8, 9}, true},
        {"an index that no step reaches", {10, 11, 12, 13, 13, 12, 11, 9}, false},
        {"an index given twice up and once down", {10, 10, 11, 12, 12, 11, 11, 10}, false},
        {"steps apart from the others", {10, 15, 11, 12, 15, 12, 11, 10}, false},
        {"steps that never reach the start", {12, 13, 12, 13, 13, 12, 13, 12}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GpuDecisions gpu;
        gpu.followsValues = false;
        for (uint32_t thread = 0; thread < 8; ++thread) {
            gpu.byInvocation[{0, thread}].counted = {{Slot{1}, c.indices[thread]}};
        }
        Bindings bindings;
        bindings.uavs[{0}].words.assign(8, 0u);
        bindings.uavs[{1}].words.assign(8, 0u);
        bindings.uavs[{1}].stride = 4;
        bindings.uavs[{1}].counter = 10u;
        const Outcome outcome = RunCompute(program, bindings, {1, 1, 1}, 0, &gpu);
        ASSERT_TRUE(outcome.IsDefined()) << outcome.whyUndefined;
        EXPECT_EQ(outcome.gpuFault.empty(), c.isOrder) << outcome.gpuFault;
        if (c.isOrder) {
            EXPECT_EQ(bindings.uavs[{0}].words, std::vector<Value>(c.indices.begin(), c.indices.end()));
            EXPECT_EQ(bindings.uavs[{1}].counter, Value(10u));
        }
    }
}

TEST(Reference, OnlyRacesMakeMemoryUndefined) {
    const std::string exchange =
        "ishl r0.x, vThreadID.x, l(2); store_raw g0.x, r0.x, vThreadID.x; xor r0.y, r0.x, l(4); ";
    const std::string readBack = "ld_raw r0.y, r0.y, g0.x; store_raw u0.x, r0.x, r0.y";
    EXPECT_EQ(Compute(exchange + "sync_g_t; " + readBack, 4).words, (std::vector<Value>{1u, 0u, 3u, 2u}));
    EXPECT_EQ(Compute(exchange + readBack, 4).words, std::vector<Value>(4));
    EXPECT_EQ(Compute("atomic_iadd u0, l(0), vThreadID.x; store_raw u0.x, l(4), vThreadID.x", 4).words,
              (std::vector<Value>{6u, Value(), 0u, 0u}));
}

// Each element of an interface calls the body that the call site names in the table bound to the element's slot.
TEST(Reference, CallsThroughTheTableBoundToEachInterfaceSlot) {
    const dxbc::Program program = dxbc::ParseAssembly(R"(cs_5_0; dcl_uav_raw u0; dcl_temps 1
        dcl_function_body fb0; dcl_function_body fb1; dcl_function_body fb2; dcl_function_body fb3
        dcl_function_table ft0 = {fb0, fb1}; dcl_function_table ft1 = {fb2, fb3}
        dcl_interface_dynamicindexed fp0[2][2] = {ft0, ft1}; dcl_thread_group 1, 1, 1; mov r0.x, l(1)
        fcall fp0[0][1]; fcall fp0[r0.x + 0][0]; ret; label fb0; store_raw u0.x, l(0), l(10); ret
        label fb1; store_raw u0.x, l(4), l(11); ret; label fb2; store_raw u0.x, l(8), l(12); ret
        label fb3; store_raw u0.x, l(12), l(13); ret)");
    const auto run = [&](std::vector<uint32_t> tables) {
        Bindings bindings;
        bindings.uavs[{0}].words.assign(4, 0u);
        bindings.interfaceTables = std::move(tables);
        return std::pair(RunCompute(program, bindings), bindings.uavs[{0}].words);
    };
    EXPECT_EQ(run({0, 1}).second, (std::vector<Value>{0u, 11u, 12u, 0u}));
    EXPECT_EQ(run({1, 0}).second, (std::vector<Value>{10u, 0u, 0u, 13u}));
    EXPECT_FALSE(run({0}).first.IsDefined());  // the second slot has no table
}

}  // namespace
}  // namespace yub::test::reference
