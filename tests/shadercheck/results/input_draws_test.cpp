// Shaders whose run Direct3D leaves undefined on some inputs and defines on others: the checker draws the inputs again
// until a draw defines the run and compares that, as strictly as the first; only a run undefined on every draw stays
// compiled.

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "sim/kmd/adapter_models.h"
#include "tests/shadercheck/results/planted_il.h"
#include "tests/support/checker/check.h"
#include "tests/support/driver/driver_check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

struct UndefinedOnSomeInputs {
    const char* name;
    // The program, with `{}` where its twin differs from it.
    const char* text;
    const char* right;
    const char* planted;
    bool deviceTranslator = false;
    // The VLIW generations compile it too.
    bool onVliw = true;
};

const UndefinedOnSomeInputs kCases[] = {
    {"an indexable temporary written at an index that the data give",
     R"(cs_5_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_uav_raw u0; dcl_input vThreadIDInGroup.x
        dcl_temps 2; dcl_indexableTemp x0[4], 4; dcl_thread_group 8, 1, 1; ishl r0.x, vThreadIDInGroup.x, l(2)
        and r0.y, cb0[0].x, l(7); mov x0[0].x, l(1); mov x0[1].x, l(2); mov x0[2].x, l(3); mov x0[3].x, l(4)
        mov x0[r0.y + 0].x, vThreadIDInGroup.x; mov r1.x, x0[1].x; mov r1.y, x0[3].x; imad r1.x, r1.y, l(16), r1.x
        {}; store_raw u0.x, r0.x, r1.x)",
     "mov r1.x, r1.x", "iadd r1.x, r1.x, l(1)"},
    {"a loop that the data may keep from ending",
     R"(cs_5_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_uav_raw u0; dcl_input vThreadIDInGroup.x
        dcl_temps 2; dcl_thread_group 8, 1, 1; ishl r0.x, vThreadIDInGroup.x, l(2); and r0.z, cb0[0].x, l(1)
        movc r0.w, r0.z, cb0[0].x, l(3); mov r1.xy, l(0, 0, 0, 0); loop; uge r1.z, r1.y, r0.w; breakc_nz r1.z
        iadd r1.x, r1.x, vThreadIDInGroup.x; iadd r1.y, r1.y, l(1); endloop; {}; store_raw u0.x, r0.x, r1.x)",
     "mov r1.x, r1.x", "ishl r1.x, r1.x, l(1)"},
    {"a call through an interface element that the data give",
     R"(cs_5_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_uav_raw u0; dcl_input vThreadIDInGroup.x
        dcl_temps 2; dcl_function_body fb0; dcl_function_body fb1; dcl_function_table ft0 = {fb0}
        dcl_function_table ft1 = {fb1}; dcl_interface_dynamicindexed fp0[2][1] = {ft0, ft1}
        dcl_thread_group 8, 1, 1; ishl r0.x, vThreadIDInGroup.x, l(4); mov r1.xyzw, l(0, 0, 0, 0)
        and r0.y, cb0[0].x, l(3); fcall fp0[r0.y + 0][0]; {}; store_raw u0.xyzw, r0.x, r1.xyzw; ret
        label fb0; iadd r1.x, vThreadIDInGroup.x, l(1); ret; label fb1; iadd r1.y, vThreadIDInGroup.x, l(7); ret)",
     "iadd r1.z, r1.z, r0.y", "iadd r1.z, r1.z, l(2)", true, false},
};

std::string Filled(const char* text, const char* part) {
    std::string filled = text;
    filled.replace(filled.find("{}"), 2, part);
    return filled;
}

// The twin's IL, translated as the checker translates the right program for `generation`.
std::vector<uint32_t> TwinIl(const UndefinedOnSomeInputs& shader, uint32_t generation) {
    if (shader.deviceTranslator) {
        return PlantedDeviceIl(Filled(shader.text, shader.planted));
    }
    return PlantedIl(dxbc::Assemble(Filled(shader.text, shader.right)), Filled(shader.text, shader.planted),
                     generation);
}

// Each seed's ordinary and edge values are compared, on a later draw where the first leaves the run undefined, and
// some seed needs one; the twin is caught on every seed.
TEST(InputDraws, ARunUndefinedOnSomeInputsIsComparedOnADrawThatDefinesIt) {
    for (const UndefinedOnSomeInputs& shader : kCases) {
        const std::vector<uint32_t> right = dxbc::Assemble(Filled(shader.text, shader.right));
        for (uint32_t generation : {1u, 5u, 13u, 14u, 15u, 16u}) {
            if (generation <= 6 && !shader.onVliw) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << shader.name << ", generation " << generation);
            const std::vector<uint32_t> planted = TwinIl(shader, generation);
            bool redrawn = false;
            for (uint32_t seed = 1; seed <= 6; ++seed) {
                const CheckSettings settings{
                    .generation = generation, .seed = seed, .deviceTranslator = shader.deviceTranslator};
                const CheckResult result = CheckShader(right, settings);
                EXPECT_EQ(result.verdict, Verdict::Match) << "seed " << seed << ": " << result.ToString();
                EXPECT_EQ(result.edgeValuesNotCompared, "") << "seed " << seed << ": " << result.ToString();
                redrawn |= result.inputDraw > 1 || result.edgeInputDraw > 1;
                CheckSettings twin = settings;
                twin.il = planted;
                const CheckResult wrong = CheckShader(right, twin);
                EXPECT_EQ(wrong.verdict, Verdict::Mismatch) << "seed " << seed << ": " << wrong.ToString();
            }
            EXPECT_TRUE(redrawn);
        }
    }
}

// A set whose last stage writes an indexable temporary at an index that the data give, before the twin's place: a
// stage that streams out, and one whose pixels are compared.
struct SetUndefinedOnSomeInputs {
    const char* name;
    std::vector<const char*> before;  // The stages before it, as they stand.
    const char* text;
    const char* right;
    const char* planted;
};

const SetUndefinedOnSomeInputs kSets[] = {
    {"vertex, geometry",
     {R"(vs_5_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw
         add o0.xyzw, v0.xyzw, v1.wzyx; mov o1.xyzw, v1.xyzw; ret)"},
     R"(gs_5_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_input_siv v[1][0].xyzw, position
        dcl_input v[1][1].xyzw; dcl_inputprimitive point; dcl_outputtopology pointlist
        dcl_output_siv o0.xyzw, position; dcl_output o1.xy; dcl_temps 2; dcl_indexableTemp x0[4], 4; dcl_maxout 1
        and r0.x, v[0][1].x, l(255); and r0.y, cb0[0].x, l(7); mov x0[0].x, l(1); mov x0[1].x, l(2)
        mov x0[2].x, l(3); mov x0[3].x, l(4); mov x0[r0.y + 0].x, r0.x; mov r1.x, x0[1].x; mov r1.y, x0[3].x
        {}; mov o0.xyzw, v[0][0].xyzw; mov o1.xy, r1.xyxx; emit; ret)",
     "mov r1.x, r1.x",
     "iadd r1.x, r1.x, l(1)"},
    {"vertex, pixel",
     {R"(vs_5_0; dcl_input v0.xyzw; dcl_input_sgv v2.x, vertex_id; dcl_output_siv o0.xyzw, position
         dcl_output o1.xyzw; dcl_temps 2; imul null, r0.xy, v2.xxxx, l(5, 3, 0, 0); and r0.xy, r0.xyxx, l(7, 7, 0, 0)
         utof r1.xy, r0.xyxx; mad o0.xy, r1.xyxx, l(0.27, 0.25, 0, 0), l(-0.95, -0.9, 0, 0)
         mov o0.zw, l(0, 0, 0.5, 1.0); mov o1.xyzw, r1.xyxy; ret)"},
     R"(ps_5_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw
        dcl_temps 2; dcl_indexableTemp x0[4], 4; and r0.y, cb0[0].x, l(7); mov x0[0].x, l(1.0); mov x0[1].x, l(2.0)
        mov x0[2].x, l(3.0); mov x0[3].x, l(4.0); mov x0[r0.y + 0].x, v1.x; mov r1.x, x0[1].x; mov r1.y, x0[3].x
        {}; mov o0.xyzw, r1.xyxy; ret)",
     "mov r1.x, r1.x",
     "add r1.x, r1.x, l(1.0)"},
};

// Of each seed from 1 to 6, `check(seed, planted)` checks the right program through the driver, given the twin where
// `planted`: the right one matches, its ordinary inputs or its edge values compared on a later draw where the first
// leaves the run undefined, which some seed needs and the result names and counts, and the twin is caught on the draw
// of ordinary inputs that the right one compared.
void ExpectComparedOnADrawThatDefinesIt(const std::function<CheckResult(uint32_t seed, bool planted)>& check) {
    bool redrawn = false;
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const CheckResult result = check(seed, false);
        EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
        EXPECT_EQ(result.edgeValuesNotCompared, "") << result.ToString();
        EXPECT_EQ(result.figures.inputRedraws, result.inputDraw - 1 + result.edgeInputDraw - 1);
        const CheckResult wrong = check(seed, true);
        EXPECT_EQ(wrong.verdict, Verdict::Mismatch) << wrong.ToString();
        EXPECT_EQ(wrong.inputDraw, result.inputDraw) << wrong.ToString();
        if (result.inputDraw > 1) {
            const std::string named = "on draw " + std::to_string(result.inputDraw) + " of its inputs";
            EXPECT_NE(result.ToString().find(named), std::string::npos) << result.ToString();
            EXPECT_NE(wrong.ToString().find(named), std::string::npos) << wrong.ToString();
        }
        if (result.edgeInputDraw > 1) {
            const std::string named = "edge values on draw " + std::to_string(result.edgeInputDraw);
            EXPECT_NE(result.ToString().find(named), std::string::npos) << result.ToString();
        }
        redrawn |= result.inputDraw > 1 || result.edgeInputDraw > 1;
    }
    EXPECT_TRUE(redrawn);
}

// The machine trials' shaders and a set, through the driver.
TEST(InputDraws, ThroughTheDriverARunUndefinedOnSomeInputsIsComparedOnADrawThatDefinesIt) {
    for (const UndefinedOnSomeInputs& shader : kCases) {
        // Interfaces are the device-side translator's: a pipeline's shaders have none.
        if (shader.deviceTranslator) {
            continue;
        }
        SCOPED_TRACE(shader.name);
        const std::vector<uint32_t> right = dxbc::Assemble(Filled(shader.text, shader.right));
        const std::vector<uint32_t> planted = dxbc::Assemble(Filled(shader.text, shader.planted));
        ExpectComparedOnADrawThatDefinesIt([&](uint32_t seed, bool plants) {
            return CheckThroughDriver(right, sim::kDefaultAdapter, seed, nullptr,
                                      plants ? std::span<const uint32_t>(planted) : std::span<const uint32_t>());
        });
    }
    for (const SetUndefinedOnSomeInputs& set : kSets) {
        SCOPED_TRACE(set.name);
        std::vector<std::vector<uint32_t>> stages;
        for (const char* text : set.before) {
            stages.push_back(dxbc::Assemble(text));
        }
        stages.push_back(dxbc::Assemble(Filled(set.text, set.right)));
        std::vector<std::vector<uint32_t>> planted(stages.size());
        planted.back() = dxbc::Assemble(Filled(set.text, set.planted));
        ExpectComparedOnADrawThatDefinesIt([&](uint32_t seed, bool plants) {
            return CheckSetThroughDriver(
                stages, sim::kDefaultAdapter, seed,
                plants ? std::span<const std::vector<uint32_t>>(planted) : std::span<const std::vector<uint32_t>>());
        });
    }
}

// A write outside an indexable temporary on every draw is what Direct3D leaves undefined: it stays compiled, and says
// how many draws were tried, through the driver too.
TEST(InputDraws, ARunUndefinedOnEveryDrawStaysCompiled) {
    std::string text = Filled(kCases[0].text, kCases[0].right);
    const std::string index = "x0[r0.y + 0]";
    const std::vector<uint32_t> outside = dxbc::Assemble(text.replace(text.find(index), index.size(), "x0[r0.y + 4]"));
    const std::string detail =
        "it writes outside a register array, in each of " + std::to_string(kMostInputDraws) + " draws of its inputs";
    for (uint32_t generation : {5u, 13u}) {
        const CheckResult result = CheckShader(outside, {.generation = generation});
        EXPECT_EQ(result.verdict, Verdict::Compiled) << result.ToString();
        EXPECT_EQ(result.detail, detail);
    }
    const CheckResult driven = CheckThroughDriver(outside, sim::kDefaultAdapter, 1);
    EXPECT_EQ(driven.verdict, Verdict::Compiled) << driven.ToString();
    EXPECT_EQ(driven.detail, detail);
    EXPECT_EQ(driven.inputDraw, kMostInputDraws);
}

}  // namespace
}  // namespace yub::test
