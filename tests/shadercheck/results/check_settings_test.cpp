// What the checker's settings make of a compile: the passes that levels and requests turn on, and the report over
// every generation.

#include <gtest/gtest.h>

#include <string_view>

#include "compiler/core/compiler.h"
#include "compiler/core/option_set.h"
#include "driver/shaderxlate/translate.h"
#include "tests/support/checker/check.h"
#include "tests/support/checker/random_shader.h"
#include "tests/support/checker/shader_layout.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

using sc::Option;

// Enough code for every pass to find work: a loop, a branch, arithmetic and a store.
constexpr std::string_view kShader = R"(cs_5_0; dcl_uav_raw u0; dcl_resource_raw t0; dcl_input vThreadIDInGroup.x
    dcl_temps 4; dcl_thread_group 8, 1, 1; ishl r3.x, vThreadIDInGroup.x, l(4); ld_raw r0.xyzw, r3.x, t0.xyzw
    mov r1.xyzw, l(0, 0, 0, 0); and r2.x, r0.x, l(7); mov r2.y, l(0)
    loop; uge r2.z, r2.y, r2.x; breakc_nz r2.z; iadd r1.x, r1.x, r0.y; iadd r2.y, r2.y, l(1); endloop
    if_nz r0.z; mul r1.y, r0.w, r0.w; else; add r1.y, r0.w, r0.w; endif
    store_raw u0.xyzw, r3.x, r1.xyzw)";

// A compile that meets code not written yet fails and says so.
void AbandonAsNotBuilt(sc::ScCompiler& compiler) {
    compiler.Abort(sc::ScStatus::NotBuilt);
}

TEST(CheckSettings, LevelsRunTheirBuiltPasses) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(kShader);
    for (uint32_t level : {1u, 2u}) {
        for (uint32_t generation = 13; generation <= 16; ++generation) {
            const CheckResult result = CheckShader(tokens, {.generation = generation, .level = level});
            EXPECT_EQ(result.verdict, Verdict::Match) << level << ", " << generation << ": " << result.ToString();
        }
    }
    const CheckResult unbuilt =
        CheckShader(tokens, {.level = 2, .rewriteAfter = "lower", .rewrite = AbandonAsNotBuilt});
    EXPECT_TRUE(unbuilt.meetsNotBuilt) << unbuilt.ToString();
    EXPECT_EQ(unbuilt.verdict, Verdict::Failed);
}

TEST(CheckSettings, APassAskedForByNameRunsAtLevelZero) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(kShader);
    for (const Option option :
         {Option::PreferCopySources, Option::RewriteOutputsOnMachineCode, Option::MergeCounterIfFooters}) {
        const std::string name(sc::FindPassRow(option)->name);
        for (uint32_t generation = 13; generation <= 16; ++generation) {
            const CheckResult result = CheckShader(tokens, {.generation = generation, .passes = {option}});
            EXPECT_EQ(result.verdict, Verdict::Match) << name << ", " << generation << ": " << result.ToString();
        }
    }
}

// No level enables the marking of what a vertex program's outputs depend on in its machine code, in place of the
// intermediate code; asked for, it runs on every machine generation, and the code changes and still matches.
TEST(CheckSettings, OutputsRewrittenOnTheMachineCodeStillMatch) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(RandomShader(4));
    for (uint32_t generation = 13; generation <= 16; ++generation) {
        const CheckSettings plain{.generation = generation, .level = 2, .seed = 4};
        CheckSettings rewritten = plain;
        rewritten.passes = {Option::RewriteOutputsOnMachineCode};
        const CheckResult before = CheckShader(tokens, plain);
        const CheckResult after = CheckShader(tokens, rewritten);
        ASSERT_EQ(before.verdict, Verdict::Match) << generation << ": " << before.ToString();
        EXPECT_EQ(after.verdict, Verdict::Match) << generation << ": " << after.ToString();
        EXPECT_NE(after.figures.codeDigest, before.figures.codeDigest) << generation;
    }
}

// No generation switches the export split by channel on; asked for by name it runs all the same, and the colour
// export becomes one export a channel.
TEST(CheckSettings, APassThatNoGenerationSwitchesOnRunsWhenAskedFor) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(R"(ps_5_0; dcl_input_ps linear v0.xyzw; dcl_output o0.xyzw
        dcl_temps 1; add r0.xyzw, v0.xyzw, v0.wzyx; mov o0.xyzw, r0.xyzw; ret)");
    const CheckResult plain = CheckShader(tokens, {.generation = 5, .level = 2});
    const CheckResult split =
        CheckShader(tokens, {.generation = 5, .level = 2, .passes = {Option::SplitExportsByChannel}});
    ASSERT_EQ(plain.verdict, Verdict::Match) << plain.ToString();
    ASSERT_EQ(split.verdict, Verdict::Match) << split.ToString();
    EXPECT_GT(split.figures.staticInstructions, plain.figures.staticInstructions);
    // The position stays one export.
    const std::vector<uint32_t> position = dxbc::Assemble(R"(vs_5_0; dcl_input v0.xyzw
        dcl_output_siv o0.xyzw, position; add o0.xyzw, v0.xyzw, v0.wzyx; ret)");
    const CheckResult kept =
        CheckShader(position, {.generation = 5, .level = 2, .passes = {Option::SplitExportsByChannel}});
    EXPECT_EQ(kept.verdict, Verdict::Match) << kept.ToString();
}

// The split of channel w from the other channels leaves writes of local data share whole: this random program's
// shared-memory stores lost their w channel.
TEST(CheckSettings, SplittingOffChannelWKeepsSharedMemoryWrites) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(RandomShader(2571));
    const CheckResult result =
        CheckShader(tokens, {.generation = 5, .level = 2, .passes = {Option::SplitOffLastChannel}, .seed = 2571});
    EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
}

TEST(CheckSettings, TheBackEndSettingAddsOnlyBuiltBackEndPassesOfLevelTwo) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(kShader);
    for (uint32_t generation = 13; generation <= 16; ++generation) {
        const CheckResult result = CheckShader(tokens, {.generation = generation, .backEndAtLevel2 = true});
        EXPECT_EQ(result.verdict, Verdict::Match) << generation << ": " << result.ToString();
    }
    // The middle end stays at level 0: its level-2 channel pairing does not run.
    const CheckResult paired =
        CheckShader(tokens, {.generation = 15, .backEndAtLevel2 = true, .stopAfter = "pair-channels"});
    EXPECT_EQ(paired.verdict, Verdict::Match) << paired.ToString();
}

TEST(CheckSettings, TheReportOverAllGenerationsSaysHowEachFared) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(kShader);
    // Packed math pairs channels on 15 and 16 only, so only there does the compile stop after the pairing.
    const CheckResult stopped = CheckOnAllGenerations(tokens, {.level = 2, .stopAfter = "pair-channels"});
    EXPECT_EQ(stopped.verdict, Verdict::Compiled);
    EXPECT_EQ(stopped.detail,
              "on generation 15: stopped after pair-channels [13 match, 14 match, 15 compiled, 16 compiled]");

    const CheckResult failed = CheckOnAllGenerations(tokens, {.rewriteAfter = "lower", .rewrite = AbandonAsNotBuilt});
    EXPECT_TRUE(failed.detail.starts_with("on generation 13: not built")) << failed.detail;
    EXPECT_TRUE(failed.detail.ends_with(
        "[13 FAILED (not built), 14 FAILED (not built), 15 FAILED (not built), 16 FAILED (not built)]"))
        << failed.detail;

    EXPECT_EQ(CheckOnAllGenerations(tokens, {}).detail, "");
}

// Straight-line code: each wave executes every instruction once.
TEST(CheckSettings, FiguresCountTheInstructionsOfTheCodeAndThoseThatRan) {
    for (uint32_t threads : {8u, 128u}) {
        const std::string text =
            "cs_5_0; dcl_uav_raw u0; dcl_input vThreadIDInGroup.x; dcl_temps 1; "
            "dcl_tgsm_raw g0, 1024; dcl_thread_group " +
            std::to_string(threads) +
            R"(, 1, 1; ishl r0.x, vThreadIDInGroup.x, l(2)
            store_raw g0.x, r0.x, vThreadIDInGroup.x; store_raw u0.x, r0.x, r0.x)";
        for (uint32_t generation = 13; generation <= 16; ++generation) {
            const CheckResult result = CheckShader(dxbc::Assemble(text), {.generation = generation});
            ASSERT_EQ(result.verdict, Verdict::Match) << result.ToString();
            const CompileFigures& figures = result.figures;
            EXPECT_GT(figures.staticInstructions, 3u);
            EXPECT_LE(figures.staticInstructions, figures.codeBytes / 4);
            EXPECT_EQ(figures.dynamicInstructions, figures.staticInstructions * ((threads + 63) / 64))
                << threads << " threads on generation " << generation;
            EXPECT_EQ(figures.ldsBytes, 1024u);
            EXPECT_EQ(figures.scratchBytes, 0u);
        }
    }
    // An indexed array lives in scratch memory.
    const CheckResult indexed = CheckShader(dxbc::Assemble(R"(cs_5_0; dcl_uav_raw u0; dcl_input vThreadIDInGroup.x
        dcl_temps 1; dcl_indexableTemp x0[8], 4; dcl_thread_group 8, 1, 1; and r0.x, vThreadIDInGroup.x, l(7)
        mov x0[r0.x + 0].x, vThreadIDInGroup.x; mov r0.y, x0[0].x; ishl r0.x, vThreadIDInGroup.x, l(2)
        store_raw u0.x, r0.x, r0.y)"),
                                            {});
    ASSERT_EQ(indexed.verdict, Verdict::Match) << indexed.ToString();
    EXPECT_GE(indexed.figures.scratchBytes, 8u * 4);
}

// A loop bounded by constant words runs a few trips on ordinary values and too long on edge values, where a word is
// as large as 0x7FFFFFFF: the ordinary trial matches and the edge trial, which no draw of edge values lets end, says
// so.
TEST(CheckSettings, AnEdgeValueTrialThatCannotBeComparedIsReported) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(R"(cs_5_0; dcl_constantbuffer cb0[2], immediateIndexed
        dcl_uav_raw u0; dcl_temps 2; dcl_thread_group 1, 1, 1; or r0.x, cb0[0].x, cb0[0].y; or r0.x, r0.x, cb0[0].z
        or r0.x, r0.x, cb0[0].w; or r0.x, r0.x, cb0[1].x; or r0.x, r0.x, cb0[1].y; mov r1.x, l(0)
        loop; uge r1.y, r1.x, r0.x; breakc_nz r1.y; iadd r1.x, r1.x, l(1); endloop; store_raw u0.x, l(0), r1.x)");
    const CheckResult result = CheckShader(tokens, {.generation = 13});
    EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
    EXPECT_EQ(result.edgeValuesNotCompared, "it runs too long, in each of 8 draws of its inputs");
    EXPECT_EQ(result.ToString(),
              "match (edge values not compared: it runs too long, in each of 8 draws of its inputs)");
}

// A vertex shader compiled for a dispatch draw (option 107) is compared as the code that calls it sees it: its
// position, exported on chips 13 and 16 and returned in registers on 14 and 15. A twin whose position is another is a
// mismatch that names it, on each road. Its parameters still go out on 13 and 16, where no table says which export
// carries which register: a twin whose parameter is another is a mismatch there too, and on 14 and 15, which return
// the position alone, a match.
TEST(CheckSettings, ADispatchDrawVertexShaderIsCalledAndItsPositionCompared) {
    const std::string right = R"(vs_5_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_input_sgv v2.x, vertex_id
        dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_output o2.xy; dcl_temps 1; utof r0.x, v2.x
        mad o0.xyzw, v0.xyzw, r0.xxxx, v1.wzyx; mov o1.xyzw, v1.xyzw; add o2.xy, v0.xyxx, v1.zwzz)";
    const std::vector<uint32_t> tokens = dxbc::Assemble(right);
    const ShaderLayout layout(dxbc::Decode(tokens));
    const auto plant = [&](std::string_view from, std::string_view to) {
        std::string wrong = right;
        wrong.replace(wrong.find(from), from.size(), to);
        IlProgram il;
        EXPECT_EQ(TranslateDxbcToIl(dxbc::Assemble(wrong),
                                    {.flags = TranslationFlag::RangeBinding,
                                     .inputLayout = layout.inputElements,
                                     .bindingTable = &layout.bindingTable},
                                    il),
                  TranslateStatus::Ok);
        return std::vector<uint32_t>(il.words.begin(), il.words.end());
    };
    const std::vector<uint32_t> otherPosition = plant("v1.wzyx", "v1.wzxy");
    const std::vector<uint32_t> otherParameter = plant("o1.xyzw, v1.xyzw", "o1.xyzw, v1.xywz");
    for (uint32_t generation = 13; generation <= 16; ++generation) {
        SCOPED_TRACE(generation);
        for (bool device : {false, true}) {
            const CheckResult result = CheckShader(
                tokens, {.generation = generation, .passes = {Option::DispatchDraw}, .deviceTranslator = device});
            EXPECT_EQ(result.verdict, Verdict::Match) << device << ": " << result.ToString();
        }
        const CheckResult result =
            CheckShader(tokens, {.generation = generation, .passes = {Option::DispatchDraw}, .il = otherPosition});
        EXPECT_EQ(result.verdict, Verdict::Mismatch) << result.ToString();
        EXPECT_NE(result.detail.find("the position.z of vertex"), std::string::npos) << result.detail;

        const bool returnsPositionAlone = generation == 14 || generation == 15;
        const CheckResult parameter =
            CheckShader(tokens, {.generation = generation, .passes = {Option::DispatchDraw}, .il = otherParameter});
        EXPECT_EQ(parameter.verdict, returnsPositionAlone ? Verdict::Match : Verdict::Mismatch) << parameter.ToString();
        EXPECT_EQ(parameter.detail.find("o1 goes out in none"), returnsPositionAlone ? std::string::npos : 0)
            << parameter.detail;
    }
}

}  // namespace
}  // namespace yub::test
