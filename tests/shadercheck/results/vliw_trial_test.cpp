// The checker's VLIW road: programs of the VLIW generations run on the simulated VLIW GPU and match the reference, a
// program the compiler does not take is refused, and the walk over the words finds words and groups that are wrong.

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/il/decode/il_decoder.h"
#include "compiler/include/il/program_header.h"
#include "compiler/ir/cfg.h"
#include "compiler/vliw/isa/cf_ops.h"
#include "compiler/vliw/isa/microcode_words.h"
#include "compiler/vliw/isa/select_codes.h"
#include "driver/shaderxlate/il/il_instruction.h"
#include "driver/shaderxlate/translate.h"
#include "tests/shadercheck/results/distance_cases.h"
#include "tests/support/checker/check.h"
#include "tests/support/checker/compiled_shader.h"
#include "tests/support/checker/vliw_trial.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

struct RunCase {
    const char* name;
    const char* text;
};

// Constants, constant buffers read with every channel and a swizzle, integer and float arithmetic, sines and cosines
// (in radians on the first generation, turns on the second), derivatives, the
// vertex id and vertex inputs, which the compile places in registers of its choosing and declares, pixel inputs,
// which the hardware loads into the registers that the compile declares, and samples of 2D textures, some at texel
// offsets; each exported
// as a position, a parameter or a colour.
constexpr RunCase kRunCases[] = {
    {"literals", R"(vs_5_0; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw
        mov o0.xyzw, l(1.0, 2.0, 3.0, 4.0); mov o1.xyzw, l(0.5, 2.0, 3.0, 4.0))"},
    {"constant buffers", R"(vs_5_0; dcl_constantbuffer cb0[4], immediateIndexed
        dcl_constantbuffer cb1[4], immediateIndexed; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw
        dcl_output o2.xy
        mov o0.xyzw, cb0[1].xyzw; add o1.xyzw, cb1[2].xyzw, l(1.0, 2.0, 3.0, 4.0); iadd o2.xy, cb0[3].wzww, l(7, 9, 0, 0))"},
    {"vertex id", R"(vs_5_0; dcl_input_sgv v4.x, vertex_id; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw
        utof o0.xyzw, v4.xxxx; iadd o1.xyzw, v4.xxxx, l(1, 2, 3, 4))"},
    {"vertex inputs", R"(vs_5_0; dcl_input v0.xyzw; dcl_input v3.xyzw; dcl_input_sgv v4.x, vertex_id
        dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_output o2.xy
        mul o0.xyzw, v3.xyzw, v0.xyzw; iadd o1.xyzw, v4.xxxx, l(1, 2, 3, 4); mov o2.xy, v0.yxyy)"},
    {"an output in parts", R"(vs_5_0; dcl_constantbuffer cb0[8], immediateIndexed; dcl_output_siv o0.xyzw, position
        dcl_output o1.xy; dcl_output o1.zw; dcl_output o2.x; mov o0.xyzw, cb0[0].xyzw
        iadd o1.xy, cb0[1].yxyy, l(1, 2, 0, 0); mov o1.zw, cb0[2].wwwz)"},
    // The part never written goes out as whatever the shader's default value holds there.
    {"an output part never written", R"(vs_5_0; dcl_constantbuffer cb0[8], immediateIndexed
        dcl_output_siv o0.xyzw, position; dcl_output o1.xy; dcl_output o1.zw; mov o0.xyzw, cb0[0].xyzw
        mov o1.xy, cb0[1].yxyy)"},
    {"derivatives", R"(ps_5_0; dcl_constantbuffer cb0[4], immediateIndexed; dcl_output o0.xyzw; dcl_output o1.xy
        dcl_temps 1; mul r0.xyzw, cb0[1].xyzw, cb0[2].xyzw; deriv_rtx o0.xyzw, r0.xyzw; deriv_rty o1.xy, r0.zwzz)"},
    {"transcendentals", R"(ps_5_0; dcl_constantbuffer cb0[4], immediateIndexed; dcl_output o0.xyzw; dcl_output o1.xyzw
        dcl_temps 2; rsq r0.x, |cb0[0].x|; sqrt r0.y, |cb0[0].y|; rcp r0.z, cb0[0].z; exp r0.w, cb0[1].w
        mul o0.xyzw, r0.xyzw, cb0[3].xyzw; sincos r1.x, r1.y, cb0[2].x; log r1.z, |cb0[2].z|; mov r1.w, l(0)
        mov o1.xyzw, r1.xyzw)"},
    {"pixel inputs", R"(ps_5_0; dcl_input_ps linear v0.xyzw; dcl_input_ps constant v1.xy; dcl_input_ps linear v2.zw
        dcl_input_ps linear v2.x; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 1
        mul r0.xyzw, v0.xyzw, v2.xxzw; add o0.xyzw, r0.xyzw, v0.wzyx; iadd o1.xy, v1.yxyy, l(3, 4, 0, 0)
        mov o1.zw, v2.wwwz)"},
    {"pixel input skipped", R"(ps_5_0; dcl_input_ps linear v0.xyzw; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw
        mul o0.xyzw, v1.xyzw, l(2.0, 3.0, 4.0, 5.0))"},
    {"texture samples", R"(ps_5_0; dcl_resource_texture2d (float,float,float,float) t1; dcl_sampler s0, mode_default
        dcl_input_ps linear v0.xy; dcl_output o0.xyzw; dcl_output o1.xyzw
        sample o0.xyzw, v0.xyxx, t1.xyzw, s0; sample_l o1.xyzw, v0.yxyy, t1.wzyx, s0, l(0.0))"},
    // Offsets of every sign, to the limits that the instruction takes, in each axis.
    {"texel offsets", R"(vs_5_0; dcl_resource_texture2d (float,float,float,float) t0; dcl_sampler s0, mode_default
        dcl_input v0.xy; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_temps 1
        mad r0.xy, v0.xyxx, l(0.1, 0.1, 0, 0), l(0.3, 0.2, 0, 0); mov o0.xyzw, l(0, 0, 0, 1.0)
        sample_l_aoffimmi(1,-1,0) o1.xyzw, r0.xyxx, t0.xyzw, s0, l(0.0)
        sample_l_aoffimmi(-8,7,0) o2.xyzw, r0.xyxx, t0.wzyx, s0, l(0.0))"},
    {"a vertex texture", R"(vs_5_0; dcl_resource_texture2d (float,float,float,float) t0; dcl_sampler s2, mode_default
        dcl_input v0.xy; dcl_output_siv o0.xyzw, position; sample_l o0.xyzw, v0.xyxx, t0.xyzw, s2, l(0.0))"},
    {"colours", R"(ps_5_0; dcl_constantbuffer cb0[4], immediateIndexed; dcl_output o0.xyzw; dcl_output o1.xyzw
        mul o0.xyzw, cb0[1].xyzw, l(1.0, 2.0, 3.0, 4.0); iadd o1.xyzw, cb0[2].yxwz, l(1, 2, 3, 4))"},
    // Loops, which run on the loop constant that the program defines and the driver loads: a counting loop, one
    // nested in another, one with a continue, and trip counts from a constant buffer and from a vertex input.
    {"a counting loop", R"(vs_5_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw
        dcl_temps 3; mov o0.xyzw, v0.xyzw; mov r0.x, l(0); mov r1.x, l(0)
        loop; ige r2.x, r1.x, l(8); breakc_nz r2.x; iadd r0.x, r0.x, l(7); iadd r1.x, r1.x, l(1); endloop
        mov o1.xyzw, r0.xxxx)"},
    {"nested loops", R"(vs_5_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw
        dcl_temps 4; mov o0.xyzw, v0.xyzw; mov r0.x, l(0); mov r1.x, l(0)
        loop; ige r2.x, r1.x, l(5); breakc_nz r2.x; mov r3.x, l(0)
          loop; ige r2.y, r3.x, l(3); breakc_nz r2.y; imad r0.x, r0.x, l(3), r3.x; iadd r3.x, r3.x, l(1); endloop
          iadd r0.x, r0.x, r1.x; iadd r1.x, r1.x, l(1)
        endloop; mov o1.xyzw, r0.xxxx)"},
    {"a loop with a continue", R"(vs_5_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw
        dcl_temps 3; mov o0.xyzw, v0.xyzw; mov r0.x, l(0); mov r1.x, l(0)
        loop; ige r2.x, r1.x, l(10); breakc_nz r2.x; iadd r1.x, r1.x, l(1); and r2.y, r1.x, l(1)
          continuec_nz r2.y; imad r0.x, r0.x, l(5), r1.x
        endloop; mov o1.xyzw, r0.xxxx)"},
    {"trips from a constant buffer", R"(ps_5_0; dcl_constantbuffer cb0[1], immediateIndexed; dcl_output o0.xyzw
        dcl_temps 3; mov r0.x, l(0); mov r1.x, l(0); and r2.z, cb0[0].y, l(7)
        loop; uge r2.x, r1.x, r2.z; breakc_nz r2.x; iadd r1.x, r1.x, l(1); and r2.y, r1.x, l(1)
          continuec_z r2.y; imad r0.x, r0.x, l(3), r1.x
        endloop; mov o0.xyzw, r0.xxxx)"},
    {"trips from a vertex input", R"(vs_5_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position
        dcl_output o1.xyzw; dcl_temps 3; mov o0.xyzw, v0.xyzw; ftou r2.z, v0.x; and r2.z, r2.z, l(7)
        mov r0.x, l(0); mov r1.x, l(0)
        loop; uge r2.x, r1.x, r2.z; breakc_nz r2.x; imad r0.x, r0.x, l(3), l(1); iadd r1.x, r1.x, l(1); endloop
        mov o1.xyzw, r0.xxxx)"},
};

TEST(VliwTrial, ProgramsMatchTheReferenceOnEveryGeneration) {
    for (const RunCase& c : kRunCases) {
        const std::vector<uint32_t> tokens = dxbc::Assemble(c.text);
        for (uint32_t generation = 1; generation <= 6; ++generation) {
            const CheckResult result = CheckShader(tokens, {.generation = generation});
            EXPECT_EQ(result.verdict, Verdict::Match)
                << c.name << ", generation " << generation << ": " << result.ToString();
            EXPECT_GT(result.figures.staticInstructions, 0u) << c.name;
        }
    }
}

// Constants read through the texture cache, at an index the program computes, from a constant buffer and from the
// immediate constants: the first lineage then runs their vertex fetches in texture clauses, which changes its words,
// and every generation still computes what the reference does.
TEST(VliwTrial, ConstantsReadThroughTheTextureCacheMatchTheReference) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(R"(vs_5_0
        dcl_immediateConstantBuffer { {1, 2, 3, 4}, {-5, 6, 0, 8}, {9, 0, 11, 12}, {0x10000, 14, -15, 16} }
        dcl_constantbuffer cb0[8], dynamicIndexed; dcl_input_sgv v4.x, vertex_id; dcl_output_siv o0.xyzw, position
        dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_temps 1; and r0.xy, v4.xxxx, l(7, 3, 0, 0)
        mov o0.xyzw, cb0[r0.x + 0].xyzw; iadd o1.xyzw, icb[r0.y + 0].wzyx, l(1, 2, 3, 4)
        mov o2.xyzw, cb0[r0.y + 4].yxwz)");
    for (uint32_t generation = 1; generation <= 6; ++generation) {
        const CheckResult plain = CheckShader(tokens, {.generation = generation});
        const CheckResult cached =
            CheckShader(tokens, {.generation = generation, .passes = {sc::Option::FetchConstantsThroughTextureCache}});
        ASSERT_EQ(plain.verdict, Verdict::Match) << generation << ": " << plain.ToString();
        EXPECT_EQ(cached.verdict, Verdict::Match) << generation << ": " << cached.ToString();
        EXPECT_EQ(cached.figures.codeDigest != plain.figures.codeDigest, generation <= 4) << generation;
    }
}

// The checker's count of a program's ALU groups and control-flow words, from its words, is the compiler's own.
TEST(VliwTrial, TheGroupsAndControlFlowWordsCountedAreTheCompilers) {
    uint32_t groups = 0;
    for (const RunCase& c : kRunCases) {
        const std::vector<uint32_t> tokens = dxbc::Assemble(c.text);
        for (uint32_t generation = 1; generation <= 6; ++generation) {
            for (uint32_t level : {0u, 2u}) {
                const CompiledShader shader(tokens, {.generation = generation, .level = level, .compileOnly = true});
                groups += shader.figures.aluGroups;
                EXPECT_EQ(shader.figures.aluGroups, shader.Output().vliw.aluGroups)
                    << c.name << ", generation " << generation << ", level " << level;
                EXPECT_EQ(shader.figures.controlFlowWords, shader.Output().vliw.cfWords)
                    << c.name << ", generation " << generation << ", level " << level;
            }
        }
    }
    EXPECT_GT(groups, 0u);
}

// An output written in parts, the second tied to the first, is exported from one register: the allocation gives the
// parts' values one register, or gathers them into one, even when few registers make it put them apart.
TEST(VliwTrial, AnOutputWrittenInPartsGoesOutFromOneRegister) {
    constexpr RunCase kParts[] = {
        {"parts of one value", R"(vs_5_0; dcl_constantbuffer cb0[8], immediateIndexed
            dcl_output_siv o0.xyzw, position; dcl_output o1.xy; dcl_output o1.zw; dcl_temps 1
            mov r0.xyzw, cb0[1].xyzw; iadd o1.xy, r0.xyxx, l(1, 1, 1, 1); mov o1.zw, r0.xxxy
            iadd o0.xyzw, r0.xyzw, cb0[0].xyzw)"},
        {"parts of two values", R"(vs_5_0; dcl_constantbuffer cb0[8], immediateIndexed
            dcl_output_siv o0.xyzw, position; dcl_output o1.xy; dcl_output o1.zw; dcl_temps 2
            mov r0.xyzw, cb0[1].xyzw; mov r1.xyzw, cb0[2].xyzw; mov o0.xyzw, cb0[0].xyzw; mov o1.xy, r0.xyxx
            mov o1.zw, r1.xxxy)"},
    };
    for (const RunCase& c : kParts) {
        const std::vector<uint32_t> tokens = dxbc::Assemble(c.text);
        for (uint32_t generation = 1; generation <= 6; ++generation) {
            for (uint32_t budget : {0u, 4u}) {
                const CheckResult result =
                    CheckShader(tokens, {.generation = generation, .vectorRegisterLimit = budget});
                EXPECT_EQ(result.verdict, Verdict::Match)
                    << c.name << ", generation " << generation << ", budget " << budget << ": " << result.ToString();
            }
        }
    }
}

// The bitwise rewrites of level 2 turn the complement of a complement into a move of the bits, which a plain VLIW
// move computes.
TEST(VliwTrial, AComplementOfAComplementIsAMoveOfTheBits) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(R"(vs_5_0; dcl_constantbuffer cb0[2], immediateIndexed
        dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_temps 1; mov o0.xyzw, cb0[0].xyzw
        not r0.xyzw, cb0[1].xyzw; not r0.xyzw, r0.wzyx; mov o1.xyzw, r0.xyzw)");
    for (uint32_t generation = 1; generation <= 6; ++generation) {
        const CheckResult result = CheckShader(tokens, {.generation = generation, .level = 2});
        EXPECT_EQ(result.verdict, Verdict::Match) << "generation " << generation << ": " << result.ToString();
    }
}

// Few registers force the spill path: values made from literals are computed again where they are read, the others
// are stored and reloaded, with slots of their own or, when asked, sharing slots through the stores' copies. The
// results stay those of the reference on every generation.
TEST(VliwTrial, SpilledProgramsMatchTheReference) {
    constexpr RunCase kSpilled[] = {
        {"values from literals and inputs", R"(vs_5_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position
            dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_temps 8; ftou r0.xyzw, v0.xyzw
            iadd r1.xyzw, r0.xyzw, l(1, 2, 3, 4); imul null, r2.xyzw, r1.xyzw, r0.wzyx; mov r3.xyzw, l(5, 6, 7, 8)
            iadd r4.xyzw, r3.xyzw, l(9, 10, 11, 12); xor r5.xyzw, r2.xyzw, r1.yxwz; iadd r6.xyzw, r5.xyzw, r4.zwxy
            ishl r7.xyzw, r6.xyzw, l(1, 2, 3, 4); iadd r7.xyzw, r7.xyzw, r3.wzyx; iadd r7.xyzw, r7.xyzw, r4.xyzw
            iadd r2.xyzw, r2.xyzw, r4.yxwz; xor r1.xyzw, r1.xyzw, r3.xyzw; mov o0.xyzw, v0.xyzw
            utof o1.xyzw, r7.xyzw; iadd r1.xyzw, r1.xyzw, r2.xyzw; utof o2.xyzw, r1.xyzw)"},
        {"a loop over spilled values", R"(vs_5_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position
            dcl_output o1.xyzw; dcl_temps 7; ftou r0.xyzw, v0.xyzw; mov r1.xyzw, l(3, 5, 7, 9)
            iadd r2.xyzw, r0.xyzw, r1.wzyx; mov r3.x, l(0); mov r4.xyzw, l(0, 0, 0, 0)
            loop; uge r5.x, r3.x, l(4); breakc_nz r5.x; imad r4.xyzw, r4.xyzw, r1.xyzw, r2.xyzw
            xor r6.xyzw, r4.xyzw, r0.yzwx; iadd r4.xyzw, r6.xyzw, r1.yxwz; iadd r3.x, r3.x, l(1); endloop
            mov o0.xyzw, v0.xyzw; iadd r4.xyzw, r4.xyzw, r2.xyzw; utof o1.xyzw, r4.xyzw)"},
    };
    for (const RunCase& c : kSpilled) {
        const std::vector<uint32_t> tokens = dxbc::Assemble(c.text);
        for (uint32_t generation = 1; generation <= 6; ++generation) {
            for (uint32_t budget : {0u, 4u, 6u}) {
                for (bool share : {false, true}) {
                    CheckSettings settings{.generation = generation, .vectorRegisterLimit = budget};
                    if (share) {
                        settings.passes.push_back(sc::Option::ShareSpillSlotsThroughCopies);
                    }
                    // What the allocation did, looked at on the way: the run goes on.
                    int32_t failedColourings = -1;
                    int32_t spillStores = -1;
                    settings.rewriteAfter = "allocate-registers";
                    settings.rewrite = [&](sc::ScCompiler& compiler) {
                        failedColourings = compiler.GetCfg().allocationAttempts;
                        spillStores = compiler.GetCfg().spillStores;
                    };
                    const CheckResult result = CheckShader(tokens, settings);
                    // The first three generations reload whole slots, a register for each slot that a group reads:
                    // four are too few for these programs there, and the compile says so.
                    if (generation <= 3 && budget == 4 && result.verdict == Verdict::Refused) {
                        EXPECT_NE(result.detail.find("status 3 "), std::string::npos) << result.detail;
                        continue;
                    }
                    EXPECT_EQ(result.verdict, Verdict::Match)
                        << c.name << ", generation " << generation << ", budget " << budget
                        << (share ? ", shared slots" : "") << ": " << result.ToString();
                    if (budget == 4) {
                        EXPECT_GT(failedColourings, 0) << c.name << ", generation " << generation;
                        EXPECT_GT(spillStores, 0) << c.name << ", generation " << generation;
                    }
                }
            }
        }
    }
}

// A subroutine kept as a routine of its own, called twice: what is live where a call returns is live throughout the
// callee, and what the callee writes is written by the call, so no value that lives across a call shares a register
// with one of the callee's.
TEST(VliwTrial, KeptSubroutinesMatchTheReference) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(R"(vs_5_0; dcl_input v0.xyzw
        dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_temps 5; ftou r0.xyzw, v0.xyzw
        iadd r1.xyzw, r0.xyzw, l(1, 2, 3, 4); mov r2.xyzw, r0.wzyx; call l0; iadd r3.xyzw, r2.xyzw, r1.xyzw
        mov r2.xyzw, r3.yxwz; call l0; iadd r3.xyzw, r3.xyzw, r2.xyzw; iadd r3.xyzw, r3.xyzw, r0.xyzw
        mov o0.xyzw, v0.xyzw; utof o1.xyzw, r3.xyzw; ret
        label l0; imad r2.xyzw, r2.xyzw, l(3, 5, 7, 9), l(1, 1, 1, 1); and r4.x, r2.x, l(1); retc_nz r4.x
        xor r2.xyzw, r2.xyzw, r1.zwxy; ret)");
    for (uint32_t generation = 1; generation <= 6; ++generation) {
        for (uint32_t level : {0u, 2u}) {
            const CheckResult result =
                CheckShader(tokens, {.generation = generation, .level = level, .passesOff = {sc::Option::InlineCalls}});
            EXPECT_EQ(result.verdict, Verdict::Match)
                << "generation " << generation << ", level " << level << ": " << result.ToString();
        }
    }
}

// Structures nested deeper than the control-flow stack holds a word each for: thirty loops, and thirty ifs. The
// compile counts the stack in units, several to an entry, and turns to the counter form when it is nearly full; the
// simulated GPU once took a whole entry for each push and loop and overflowed at the seventeenth.
TEST(VliwTrial, DeeplyNestedStructuresMatchTheReference) {
    constexpr int kDepth = 30;
    std::string loops =
        "vs_5_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw\n"
        "dcl_temps 40; mov o0.xyzw, v0.xyzw; mov r0.x, l(0)\n";
    std::string ifs =
        "vs_5_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw\n"
        "dcl_temps 3; mov o0.xyzw, v0.xyzw; mov r0.x, l(0); ftou r1.x, v0.x\n";
    for (int d = 1; d <= kDepth; ++d) {
        const std::string r = "r" + std::to_string(d) + ".x";
        loops += "mov " + r + ", l(0); loop; ige r39.x, " + r + ", l(1); breakc_nz r39.x\n";
        ifs += "ult r2.x, r1.x, l(" + std::to_string(40 - d) + "); if_nz r2.x; iadd r0.x, r0.x, l(" +
               std::to_string(d) + ")\n";
    }
    loops += "imad r0.x, r0.x, l(3), l(1)\n";
    for (int d = kDepth; d >= 1; --d) {
        loops += "iadd r" + std::to_string(d) + ".x, r" + std::to_string(d) + ".x, l(1); endloop\n";
        ifs += "imad r0.x, r0.x, l(3), l(1); endif\n";
    }
    loops += "mov o1.xyzw, r0.xxxx";
    ifs += "mov o1.xyzw, r0.xxxx";
    for (const std::string& text : {loops, ifs}) {
        const std::vector<uint32_t> tokens = dxbc::Assemble(text);
        for (uint32_t generation = 1; generation <= 6; ++generation) {
            const CheckResult result = CheckShader(tokens, {.generation = generation});
            EXPECT_EQ(result.verdict, Verdict::Match) << "generation " << generation << ": " << result.ToString();
        }
    }
}

// Compute programs: the ids of the threads, of both waves of a group of 70 and by dimension, and the words that a
// program reads from its view, which the first lineage, with no word that reads global memory, fetches through the
// view's raw buffer. One thread writes, at byte 0.
struct ComputeCase {
    const char* name;
    const char* text;
};
constexpr ComputeCase kComputeCases[] = {
    {"a thread id of the second wave", R"(cs_5_0; dcl_uav_raw u0; dcl_input vThreadID.x; dcl_thread_group 70, 1, 1
        dcl_temps 1; ieq r0.x, vThreadID.x, l(67); if_nz r0.x; store_raw u0.x, l(0), vThreadID.x; endif)"},
    {"ids by dimension", R"(cs_5_0; dcl_uav_structured u0, 16; dcl_input vThreadIDInGroup.xy
        dcl_input vThreadIDInGroupFlattened; dcl_input vThreadGroupID.x; dcl_thread_group 8, 4, 1; dcl_temps 2
        ieq r0.xy, vThreadIDInGroup.xyxx, l(3, 2, 0, 0); and r0.x, r0.x, r0.y; if_nz r0.x
        imad r1.x, vThreadIDInGroup.y, l(100), vThreadIDInGroupFlattened.x; iadd r1.x, r1.x, vThreadGroupID.x
        store_structured u0.x, l(0), l(0), r1.x; endif)"},
    {"a sum of view words", R"(cs_5_0; dcl_uav_raw u0; dcl_input vThreadIDInGroupFlattened; dcl_thread_group 4, 1, 1
        dcl_temps 1; ieq r0.z, vThreadIDInGroupFlattened, l(2); if_nz r0.z; ld_raw r0.xy, l(0), u0
        iadd r0.x, r0.x, r0.y; store_raw u0.x, l(0), r0.x; endif)"},
};

TEST(VliwTrial, ComputeProgramsMatchTheReference) {
    for (const ComputeCase& c : kComputeCases) {
        const std::vector<uint32_t> tokens = dxbc::Assemble(c.text);
        for (uint32_t generation = 1; generation <= 6; ++generation) {
            const CheckResult result = CheckShader(tokens, {.generation = generation});
            EXPECT_EQ(result.verdict, Verdict::Match)
                << c.name << ", generation " << generation << ": " << result.ToString();
        }
    }
}

// A DXBC IF, break or continue tests a value; IL from other front ends may compare in the test itself. The pipeline
// translation of `<compare> r2.x, a, b` and the test of r2 after it become one IL instruction that compares a with b:
// lt and ge as they stand, and with the sources exchanged as greater and less or equal. The other tests stay.
std::vector<uint32_t> FuseComparesIntoTests(std::span<const uint32_t> il, uint32_t& fused) {
    std::vector<uint32_t> out(il.begin(), il.begin() + sc::kIlHeaderWords);
    std::span<const uint32_t> rest = il.subspan(sc::kIlHeaderWords);
    std::optional<sc::IlInst> compare;
    fused = 0;
    while (!rest.empty()) {
        const std::span<const uint32_t> at = rest;
        sc::IlInst inst;
        if (sc::DecodeInst(rest, inst) != sc::IlDecodeResult::Ok) {
            ADD_FAILURE() << "the IL does not decode";
            return out;
        }
        const std::span<const uint32_t> words = at.first(at.size() - rest.size());
        const auto writesR2 = [&] {
            return inst.DstCount() > 0 && inst.Dst().GetRegType() == IlRegType::Temp && inst.Dst().GetRegNumber() == 2;
        };
        const auto readsR2 = [&] {
            return inst.SrcCount() == 1 && inst.Src(0).GetRegType() == IlRegType::Temp &&
                   inst.Src(0).GetRegNumber() == 2;
        };
        const bool tests =
            inst.Op() == IlOp::IfNonZero || inst.Op() == IlOp::BreakIfNonZero || inst.Op() == IlOp::ContinueIfNonZero;
        if (inst.Op() == IlOp::CmpLtF32 || inst.Op() == IlOp::CmpGeF32 || inst.Op() == IlOp::CmpEqF32 ||
            inst.Op() == IlOp::CmpNeF32) {
            compare = writesR2() ? std::optional(inst) : std::nullopt;
        } else if (tests && readsR2() && compare) {
            const bool exchanged = compare->Src(0).GetRegNumber() != 0;
            sc::IlRelation relation{};
            switch (compare->Op()) {
            case IlOp::CmpLtF32: relation = exchanged ? sc::IlRelation::Greater : sc::IlRelation::Less; break;
            case IlOp::CmpGeF32: relation = exchanged ? sc::IlRelation::LessEqual : sc::IlRelation::GreaterEqual; break;
            case IlOp::CmpEqF32: relation = sc::IlRelation::Equal; break;
            default: relation = sc::IlRelation::NotEqual; break;
            }
            const IlOp op = inst.Op() == IlOp::IfNonZero        ? IlOp::IfCompare
                            : inst.Op() == IlOp::BreakIfNonZero ? IlOp::BreakIfCompare
                                                                : IlOp::ContinueIfCompare;
            IlTokenVector tokens;
            IlInstruction(op, {IlSrcOperand::Temp(compare->Src(exchanged ? 1 : 0).GetRegNumber()),
                               IlSrcOperand::Temp(compare->Src(exchanged ? 0 : 1).GetRegNumber())})
                .Set(il::alu::kRelation, relation)
                .EmitTokens(tokens);
            out.insert(out.end(), tokens.Words().begin(), tokens.Words().end());
            compare.reset();
            ++fused;
            continue;
        }
        out.insert(out.end(), words.begin(), words.end());
    }
    return out;
}

// IFs, breaks and continues that compare floats, one of them NaN on some lanes, take the way that the relation gives:
// every ordering fails for NaN, so an IF of one takes its else-arm there, a break does not leave and a continue does
// not skip. The VLIW chips branch where a compare fails, and the compare of the opposite ordering also fails for NaN.
// Each lane compares a and b, each NaN, 1, 2 or 3; the IFs run at the top level and nested thirty deep, where the
// control-flow stack is nearly full and they take the counter form.
TEST(VliwTrial, FloatCompareTestsTakeTheRelationsWayForNaN) {
    std::string nesting;
    std::string closing;
    for (int depth = 0; depth < 30; ++depth) {
        nesting += "if_z r5.w\n";
        closing += "endif\n";
    }
    const std::string body = R"(
        lt r2.x, r0.x, r3.x; if_nz r2.x; mov r1.x, l(1); else; mov r1.x, l(2); endif
        ge r2.x, r0.x, r3.x; if_nz r2.x; mov r1.y, l(1); else; mov r1.y, l(2); endif
        lt r2.x, r3.x, r0.x; if_nz r2.x; mov r1.z, l(1); else; mov r1.z, l(2); endif
        ge r2.x, r3.x, r0.x; if_nz r2.x; mov r1.w, l(1); else; mov r1.w, l(2); endif
        eq r2.x, r0.x, r3.x; if_nz r2.x; mov r4.x, l(1); else; mov r4.x, l(2); endif
        ne r2.x, r0.x, r3.x; if_nz r2.x; mov r4.y, l(1); else; mov r4.y, l(2); endif
        loop; lt r2.x, r0.x, r3.x; breakc_nz r2.x; iadd r4.z, r4.z, l(1); uge r5.y, r4.z, l(3); breakc_nz r5.y
        endloop
        loop; iadd r5.x, r5.x, l(1); uge r5.y, r5.x, l(4); breakc_nz r5.y; ge r2.x, r3.x, r0.x; continuec_nz r2.x
          iadd r4.w, r4.w, l(1)
        endloop
    )";
    const std::string prologue = R"(cs_5_0; dcl_uav_structured u0, 32; dcl_input vThreadIDInGroupFlattened
        dcl_thread_group 16, 1, 1; dcl_temps 6
        and r0.x, vThreadIDInGroupFlattened.x, l(3); ushr r3.x, vThreadIDInGroupFlattened.x, l(2)
        ieq r0.y, r0.x, l(0); ieq r3.y, r3.x, l(0); utof r0.x, r0.x; utof r3.x, r3.x
        movc r0.x, r0.y, l(0x7fc00000), r0.x; movc r3.x, r3.y, l(0x7fc00000), r3.x
        mov r1.xyzw, l(0, 0, 0, 0); mov r4.xyzw, l(0, 0, 0, 0); mov r5.xyzw, l(0, 0, 0, 0)
    )";
    const std::string epilogue = R"(
        store_structured u0.xyzw, vThreadIDInGroupFlattened.x, l(0), r1.xyzw
        store_structured u0.xyzw, vThreadIDInGroupFlattened.x, l(16), r4.xyzw)";
    for (bool nested : {false, true}) {
        const std::string text = prologue + (nested ? nesting : "") + body + (nested ? closing : "") + epilogue;
        const std::vector<uint32_t> tokens = dxbc::Assemble(text);
        IlProgram translated;
        ASSERT_EQ(TranslateDxbcToIl(tokens, {.vertexFetch = VertexFetchForm::None}, translated), TranslateStatus::Ok);
        uint32_t fused = 0;
        const std::vector<uint32_t> il = FuseComparesIntoTests(translated.words, fused);
        ASSERT_EQ(fused, 8u);
        for (uint32_t generation : {1u, 4u, 5u, 6u}) {
            const CheckResult result = CheckShader(tokens, {.generation = generation, .il = il});
            EXPECT_EQ(result.verdict, Verdict::Match)
                << (nested ? "nested, " : "") << "generation " << generation << ": " << result.ToString();
        }
    }
}

// Integer operations of 64 bits, which IL from other front ends has and DXBC has not. Each lane takes a pair of
// operands (a in x and y, b in z and w; a shift count in z) and applies the operation, which stands in the DXBC
// program as its only iadd and takes that instruction's place in the IL; the reference runs the same program with
// the host's results in place of the iadd. A result of 64 bits fills both pairs of channels, a compare all four.
struct Operands64 {
    uint64_t a;
    uint64_t b;
};
struct Case64 {
    IlOp op;
    Operands64 lanes[4];
};

uint64_t Compute64(IlOp op, uint64_t a, uint64_t b) {
    const auto mask = [](bool value) -> uint64_t { return value ? 0xFFFFFFFFull : 0; };
    const auto sa = static_cast<int64_t>(a), sb = static_cast<int64_t>(b);
    const unsigned count = b & 63;
    switch (op) {
    case IlOp::AddI64: return a + b;
    case IlOp::SubI64: return a - b;
    case IlOp::MulI64:
    case IlOp::MulU64: return a * b;
    case IlOp::CmpEqI64: return mask(a == b);
    case IlOp::CmpNeI64: return mask(a != b);
    case IlOp::CmpLtI64: return mask(sa < sb);
    case IlOp::CmpGeI64: return mask(sa >= sb);
    case IlOp::CmpLtU64: return mask(a < b);
    case IlOp::CmpGeU64: return mask(a >= b);
    case IlOp::Shl64: return a << count;
    case IlOp::ShrI64: return static_cast<uint64_t>(sa >> count);
    case IlOp::ShrU64: return a >> count;
    case IlOp::DivU64: return b == 0 ? ~0ull : a / b;
    case IlOp::ModU64: return b == 0 ? ~0ull : a % b;
    // A zero divisor gives the largest value of the dividend's sign; the lowest value over -1 wraps.
    case IlOp::DivI64:
        return b == 0 ? (sa < 0 ? 1ull << 63 : ~0ull >> 1) : sb == -1 ? 0 - a : static_cast<uint64_t>(sa / sb);
    case IlOp::ModI64:
        return b == 0 ? (sa < 0 ? 1ull << 63 : ~0ull >> 1) : sb == -1 ? 0 : static_cast<uint64_t>(sa % sb);
    default: ADD_FAILURE() << "no host operation"; return 0;
    }
}

bool IsCompare64(IlOp op) {
    return op == IlOp::CmpEqI64 || op == IlOp::CmpNeI64 || op == IlOp::CmpLtI64 || op == IlOp::CmpGeI64 ||
           op == IlOp::CmpLtU64 || op == IlOp::CmpGeU64;
}

std::string Literal64(uint64_t x, uint64_t y) {
    char text[80];
    std::snprintf(text, sizeof text, "l(0x%08X, 0x%08X, 0x%08X, 0x%08X)", static_cast<unsigned>(x),
                  static_cast<unsigned>(x >> 32), static_cast<unsigned>(y), static_cast<unsigned>(y >> 32));
    return text;
}

// Lane i picks row i of the values into `reg`.
std::string PickByLane(const char* reg, const std::string (&rows)[4]) {
    std::string text = std::string("movc ") + reg + ".xyzw, r0.xxxx, " + rows[0] + ", l(0, 0, 0, 0)\n";
    for (int lane = 1; lane < 4; ++lane) {
        text += std::string("movc ") + reg + ".xyzw, r0." + "xyzw"[lane] + "xyzw"[lane] + "xyzw"[lane] + "xyzw"[lane] +
                ", " + rows[lane] + ", " + reg + ".xyzw\n";
    }
    return text;
}

// The IL of a program whose only iadd becomes `op`, which has the same operands; empty where that fails.
std::vector<uint32_t> WithTheIaddAs(std::span<const uint32_t> tokens, IlOp op) {
    IlProgram translated;
    if (TranslateDxbcToIl(tokens, {.vertexFetch = VertexFetchForm::None}, translated) != TranslateStatus::Ok) {
        ADD_FAILURE() << "the translation failed";
        return {};
    }
    std::vector<uint32_t> il(translated.words.begin(), translated.words.end());
    unsigned replaced = 0;
    for (std::span<const uint32_t> rest = std::span(il).subspan(sc::kIlHeaderWords); !rest.empty();) {
        const size_t at = il.size() - rest.size();
        sc::IlInst inst;
        if (sc::DecodeInst(rest, inst) != sc::IlDecodeResult::Ok) {
            ADD_FAILURE() << "the IL does not decode";
            return {};
        }
        if (inst.Op() == IlOp::AddI32) {
            il[at] = (il[at] & ~0xFFFFu) | static_cast<uint32_t>(op);
            ++replaced;
        }
    }
    if (replaced != 1) {
        ADD_FAILURE() << replaced << " iadds";
        return {};
    }
    return il;
}

TEST(VliwTrial, IntegerOperationsOf64BitsMatchTheHost) {
    constexpr uint64_t kAll = ~0ull, kMin = 1ull << 63, kMax = kMin - 1;
    const auto Neg = [](int64_t v) { return static_cast<uint64_t>(v); };
    // Carries and borrows across the words and out of the top, signs that the signed and unsigned orders take
    // apart, high words that decide and equal ones that leave it to the low words (whose top bit is no sign), and
    // counts either side of a whole word and past 63.
    const Operands64 kCompared[4] = {{kAll, 1}, {0x500000001, 0x500000002}, {0x180000000, 0x17FFFFFFF}, {kMin, kMin}};
    const Operands64 kCompared2[4] = {{1, kAll}, {kMin, kMax}, {0x17FFFFFFF, 0x180000000}, {0x200000000, 0x1FFFFFFFF}};
    const Case64 kCases[] = {
        {IlOp::AddI64, {{kAll, 1}, {0xFFFFFFFF, 1}, {Neg(-5), 3}, {kMax, 1}}},
        {IlOp::SubI64, {{0, 1}, {0x100000000, 1}, {Neg(-3), Neg(-7)}, {kMin, 1}}},
        {IlOp::MulI64, {{kAll, kAll}, {0xFFFFFFFF, 0xFFFFFFFF}, {0x100000001, 0x100000001}, {Neg(-3), kMax}}},
        {IlOp::MulU64, {{0x123456789ABCDEF, 0xFEDCBA987654321}, {kMin, 2}, {0x80000000, 0x80000000}, {7, 0}}},
        {IlOp::CmpEqI64, {kCompared[0], kCompared[1], kCompared[2], kCompared[3]}},
        {IlOp::CmpEqI64, {{0x100000000, 0}, {1, 0x100000001}, {0, 0}, {kAll, kAll}}},
        {IlOp::CmpNeI64, {{0x100000000, 0}, {1, 0x100000001}, {0, 0}, {kAll, kAll}}},
        {IlOp::CmpLtI64, {kCompared[0], kCompared[1], kCompared[2], kCompared[3]}},
        {IlOp::CmpLtI64, {kCompared2[0], kCompared2[1], kCompared2[2], kCompared2[3]}},
        {IlOp::CmpGeI64, {kCompared[0], kCompared[1], kCompared[2], kCompared[3]}},
        {IlOp::CmpGeI64, {kCompared2[0], kCompared2[1], kCompared2[2], kCompared2[3]}},
        {IlOp::CmpLtU64, {kCompared[0], kCompared[1], kCompared[2], kCompared[3]}},
        {IlOp::CmpLtU64, {kCompared2[0], kCompared2[1], kCompared2[2], kCompared2[3]}},
        {IlOp::CmpGeU64, {kCompared[0], kCompared[1], kCompared[2], kCompared[3]}},
        {IlOp::CmpGeU64, {kCompared2[0], kCompared2[1], kCompared2[2], kCompared2[3]}},
        {IlOp::Shl64, {{0x80000001C0000003, 0}, {0x80000001C0000003, 1}, {0x80000001C0000003, 31}, {0x1C0000003, 32}}},
        {IlOp::Shl64, {{0x80000001C0000003, 33}, {3, 63}, {0x80000001C0000003, 68}, {kAll, 0xFFFFFFFF}}},
        {IlOp::ShrI64, {{0x80000001C0000003, 0}, {0x80000001C0000003, 1}, {0x80000001C0000003, 31}, {kMin, 32}}},
        {IlOp::ShrI64, {{0x80000001C0000003, 33}, {kMin, 63}, {0x70000001C0000003, 68}, {0x40000000, 0xFFFFFFFF}}},
        {IlOp::ShrU64, {{0x80000001C0000003, 0}, {0x80000001C0000003, 1}, {0x80000001C0000003, 31}, {kMin, 32}}},
        {IlOp::ShrU64, {{0x80000001C0000003, 33}, {kMin, 63}, {0x80000001C0000003, 68}, {kAll, 0xFFFFFFFF}}},
        // Divisors of 0, 1, the whole range and above 2^63, whose doubled remainders pass 2^64.
        {IlOp::DivU64, {{kAll, 0}, {kAll, 1}, {kAll, 0x8000000000000001}, {0x123456789ABCDEF0, 0x12345}}},
        {IlOp::DivU64, {{kAll, kAll}, {0xFFFFFFFE, kAll}, {0xFFFFFFFF00000000, 0xFFFFFFFF}, {1ull << 32, 3}}},
        {IlOp::ModU64, {{kAll, 0}, {kAll, 1}, {kAll, 0x8000000000000001}, {0x123456789ABCDEF0, 0x12345}}},
        {IlOp::ModU64, {{kAll, 0xC000000000000000}, {0xFFFFFFFE, kAll}, {0xFFFFFFFF00000000, 0xFFFFFFFF}, {5, 7}}},
        {IlOp::DivI64, {{Neg(-7), 0}, {7, 0}, {kMin, kAll}, {Neg(-7), 2}}},
        {IlOp::DivI64, {{7, Neg(-2)}, {Neg(-7), Neg(-2)}, {kMin, 3}, {kMax, kMin}}},
        {IlOp::ModI64, {{Neg(-7), 0}, {7, 0}, {kMin, kAll}, {Neg(-7), 2}}},
        {IlOp::ModI64, {{7, Neg(-2)}, {Neg(-7), Neg(-2)}, {kMin, 3}, {kMax, kMin}}},
    };
    const std::string head = R"(cs_5_0
        dcl_uav_structured u0, 16
        dcl_input vThreadIDInGroupFlattened
        dcl_thread_group 4, 1, 1
        dcl_temps 3
        ieq r0.xyzw, vThreadIDInGroupFlattened.xxxx, l(0, 1, 2, 3)
    )";
    const std::string tail = "store_structured u0.xyzw, vThreadIDInGroupFlattened.x, l(0), r2.xyzw\n";
    for (const Case64& c : kCases) {
        std::string operands[4], results[4];
        for (int lane = 0; lane < 4; ++lane) {
            const uint64_t result = Compute64(c.op, c.lanes[lane].a, c.lanes[lane].b);
            operands[lane] = Literal64(c.lanes[lane].a, c.lanes[lane].b);
            results[lane] =
                IsCompare64(c.op) ? Literal64(result << 32 | result, result << 32 | result) : Literal64(result, result);
        }
        const bool shift = c.op == IlOp::Shl64 || c.op == IlOp::ShrI64 || c.op == IlOp::ShrU64;
        const std::string standIn = std::string("iadd r2.xyzw, r1.xyxy, ") + (shift ? "r1.zzzz" : "r1.zwzw") + "\n";
        const std::vector<uint32_t> computing = dxbc::Assemble(head + PickByLane("r1", operands) + standIn + tail);
        const std::vector<uint32_t> reference = dxbc::Assemble(head + PickByLane("r2", results) + tail);
        const std::vector<uint32_t> il = WithTheIaddAs(computing, c.op);
        ASSERT_FALSE(il.empty());
        for (uint32_t generation : {1u, 4u, 5u, 6u}) {
            const CheckResult result = CheckShader(reference, {.generation = generation, .il = il});
            EXPECT_EQ(result.verdict, Verdict::Match) << "IL opcode " << static_cast<unsigned>(c.op) << ", generation "
                                                      << generation << ": " << result.ToString();
        }
    }
}

// Accesses of views away from byte 0. The compile gives a store's memory export the dword as its index, which the
// export counts in elements of four dwords, so thread t's id lands at dword 4t; a load, in a texture clause, reads
// as a memory read, which counts the same elements (the first lineage fetches the dwords through the view's raw
// buffer).
TEST(VliwTrial, ViewsAreAccessedAtTheirDwords) {
    constexpr ComputeCase kCases[] = {
        {"each thread stores its id at its own dword", R"(cs_5_0; dcl_uav_raw u0; dcl_input vThreadID.x
            dcl_thread_group 64, 1, 1; dcl_temps 1; ishl r0.x, vThreadID.x, l(2); store_raw u0.x, r0.x, vThreadID.x)"},
        {"a sum of words at bytes 4 and 8", R"(cs_5_0; dcl_uav_raw u0; dcl_input vThreadIDInGroupFlattened
            dcl_thread_group 4, 1, 1; dcl_temps 2; ieq r0.z, vThreadIDInGroupFlattened, l(2); if_nz r0.z
            ld_raw r0.x, l(4), u0; ld_raw r1.x, l(8), u0; iadd r0.x, r0.x, r1.x; store_raw u0.x, l(0), r0.x; endif)"},
    };
    for (const ComputeCase& c : kCases) {
        const std::vector<uint32_t> tokens = dxbc::Assemble(c.text);
        for (uint32_t generation = 1; generation <= 6; ++generation) {
            const CheckResult result = CheckShader(tokens, {.generation = generation});
            EXPECT_EQ(result.verdict, Verdict::Match)
                << c.name << ", generation " << generation << ": " << result.ToString();
        }
    }
}

TEST(VliwTrial, AWrongWordInAViewIsFound) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(R"(cs_5_0; dcl_uav_raw u0; dcl_input vThreadID.x
        dcl_thread_group 4, 1, 1; dcl_temps 1; ieq r0.x, vThreadID.x, l(1); if_nz r0.x
        store_raw u0.x, l(0), l(0x5a5a1234); endif)");
    for (uint32_t generation : {1u, 5u}) {
        const CheckSettings settings{.generation = generation};
        const CompiledShader shader(tokens, settings);
        uint32_t ways = 1;
        EXPECT_NO_THROW(RunVliwTrial(shader, generation, settings.seed, false, 0, ways));
        // The stored literal, planted wrong.
        const std::span image(static_cast<uint32_t*>(shader.Output().code), shader.Output().codeSize / 4);
        const auto literal = std::ranges::find(image, 0x5a5a1234u);
        ASSERT_NE(literal, image.end()) << "generation " << generation;
        *literal ^= 1;
        try {
            RunVliwTrial(shader, generation, settings.seed, false, 0, ways);
            ADD_FAILURE() << "generation " << generation << ": the wrong word is not found";
        } catch (const CheckResult& result) {
            EXPECT_EQ(result.verdict, Verdict::Mismatch) << result.ToString();
            EXPECT_NE(result.detail.find("u0 at byte 0"), std::string::npos) << result.detail;
        }
    }
}

TEST(VliwTrial, WhatTheCompilerDoesNotTakeIsRefusedWithItsCause) {
    // The first lineage has no LDS.
    const std::vector<uint32_t> shared = dxbc::Assemble(R"(cs_5_0; dcl_tgsm_raw g0, 64; dcl_thread_group 4, 1, 1
        dcl_uav_raw u0; store_raw u0.x, l(0), l(1))");
    for (uint32_t generation = 1; generation <= 4; ++generation) {
        const CheckResult result = CheckShader(shared, {.generation = generation});
        EXPECT_EQ(result.verdict, Verdict::Refused) << result.ToString();
        EXPECT_NE(result.detail.find("out of shared memory"), std::string::npos) << result.detail;
    }
}

// The VLIW generations have no IEEE single-precision division: its IL opcode stops the compile with status 13.
TEST(VliwTrial, TheIeeeSingleDivisionIsRefused) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(R"(cs_5_0; dcl_uav_structured u0, 16
        dcl_input vThreadIDInGroupFlattened; dcl_thread_group 4, 1, 1; dcl_temps 1
        utof r0.xyzw, vThreadIDInGroupFlattened.xxxx; iadd r0.xyzw, r0.xyzw, l(1.0, 3.0, 0, -0.0)
        store_structured u0.xyzw, vThreadIDInGroupFlattened.x, l(0), r0.xyzw)");
    const std::vector<uint32_t> il = WithTheIaddAs(tokens, IlOp::DivIeeeF32);
    ASSERT_FALSE(il.empty());
    for (uint32_t generation : {1u, 4u, 5u, 6u}) {
        const CheckResult result = CheckShader(tokens, {.generation = generation, .il = il});
        EXPECT_EQ(result.verdict, Verdict::Refused) << result.ToString();
        EXPECT_NE(result.detail.find("status 13 "), std::string::npos) << result.detail;
    }
}

// Under the client's option that refuses the doubles a chip cannot export, generations 1 and 2 refuse every double
// operation: those that translate one to one as an opcode the chip does not have (status 19), the narrowings,
// compares and divisions that their programs expand with status 13. The later generations compute them.
TEST(VliwTrial, DoublesAreRefusedWhereTheClientAsks) {
    const struct {
        const char* operation;
        const char* status;
    } cases[] = {{"ddiv r1.xy, r1.xy, r1.zw", "status 13 "},
                 {"dlt r1.x, r1.xy, r1.zw", "status 13 "},
                 {"deq r1.x, r1.xy, r1.zw", "status 13 "},
                 {"dge r1.x, r1.xy, r1.zw", "status 13 "},
                 {"dtof r1.x, r1.zw", "status 13 "},
                 {"dadd r1.xy, r1.xy, r1.zw", "status 19 "},
                 {"dmul r1.xy, r1.xy, r1.zw", "status 19 "},
                 {"dne r1.x, r1.xy, r1.zw", "status 19 "},
                 {"dfma r1.xy, r1.xy, r1.zw, r1.xy", "status 19 "},
                 {"ftod r1.xy, r0.y", "status 19 "}};
    for (const auto& c : cases) {
        // Doubles a little above 2^20 and 2^21 that grow with the vertex id, made from their bits.
        const std::vector<uint32_t> tokens = dxbc::Assemble(std::string(R"(vs_5_0; dcl_input_sgv v2.x, vertex_id
            dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_temps 2; utof r0.y, v2.x
            ishl r1.x, v2.x, l(12); mov r1.z, r1.x; mov r1.y, l(0x41300000); mov r1.w, l(0x41400000)
            )") + c.operation + R"(
            mov o1.xyzw, r1.xyzw; mov o0.xyzw, l(0, 0, 0, 0))");
        for (uint32_t generation = 1; generation <= 6; ++generation) {
            const CheckResult result =
                CheckShader(tokens, {.generation = generation, .passes = {sc::Option::RejectDoubleMemoryExport}});
            if (generation <= 2) {
                EXPECT_EQ(result.verdict, Verdict::Refused) << c.operation << ": " << result.ToString();
                EXPECT_NE(result.detail.find(c.status), std::string::npos) << c.operation << ": " << result.detail;
                // Without the option they compute.
                EXPECT_EQ(CheckShader(tokens, {.generation = generation}).verdict, Verdict::Match) << c.operation;
            } else {
                EXPECT_EQ(result.verdict, Verdict::Match)
                    << c.operation << ", generation " << generation << ": " << result.ToString();
            }
        }
    }
}

// A program image of one ALU clause of `group` and the control-flow words before and after it.
std::vector<uint32_t> ImageOf(vliw::VliwGeneration generation, std::span<const vliw::VliwWord64> group) {
    const vliw::VliwFieldAccessors f(generation);
    std::vector<uint32_t> image(4 + 2 * group.size() + 2);
    uint32_t* clause = image.data();
    f.SetClauseAddr(clause, 2);
    f.SetClauseCount(clause, static_cast<uint32_t>(group.size()) - 1);
    f.SetClauseOpcode(clause, static_cast<uint32_t>(vliw::VliwClauseOp::Alu));
    f.SetCfEncodingClass(clause, 2);
    uint32_t* end = image.data() + 2;
    f.SetCfOpcode(end, static_cast<uint32_t>(vliw::VliwCfOp::Nop));
    f.SetCfEndOfProgram(end, 1);
    for (size_t i = 0; i < group.size(); ++i) {
        image[4 + 2 * i] = group[i].w[0];
        image[5 + 2 * i] = group[i].w[1];
    }
    return image;
}

// A move of r1.`chan` to r2.`chan`.
vliw::VliwWord64 Move(vliw::VliwGeneration generation, uint32_t chan, bool last) {
    const vliw::VliwFieldAccessors f(generation);
    vliw::VliwWord64 word;
    f.SetSrc0Sel(word.w, 1);
    f.SetSrc0Chan(word.w, chan);
    f.SetAluOpcode(word.w, vliw::VliwAluRowOf(vliw::VliwAluForm::TwoSource, vliw::VliwAluOp::Mov).Number());
    f.SetWriteMask(word.w, 1);
    f.SetDstGpr(word.w, 2);
    f.SetDstChan(word.w, chan);
    f.SetLast(word.w, last);
    return word;
}

TEST(VliwTrial, TheWalkOverTheWordsFindsPlantedFaults) {
    for (const vliw::VliwGeneration generation : {vliw::VliwGeneration::First, vliw::VliwGeneration::Second}) {
        const auto move = [&](uint32_t chan, bool last) { return Move(generation, chan, last); };
        const std::vector<vliw::VliwWord64> good = {move(0, false), move(1, true)};
        const VliwImageCheck fine = CheckVliwImage(ImageOf(generation, good), generation);
        EXPECT_EQ(fine.fault, "");
        EXPECT_EQ(fine.instructions, 4u);
        EXPECT_EQ(fine.aluGroups, 1u);
        EXPECT_EQ(fine.controlFlowWords, 2u);
        const VliwImageCheck twoGroups =
            CheckVliwImage(ImageOf(generation, {{move(0, true), move(1, true)}}), generation);
        EXPECT_EQ(twoGroups.fault, "");
        EXPECT_EQ(twoGroups.aluGroups, 2u);

        // Word 1 bit 20 of a control-flow word is in none of its fields.
        std::vector<uint32_t> stray = ImageOf(generation, good);
        stray[3] |= 1u << 20;
        EXPECT_NE(CheckVliwImage(stray, generation).fault.find("does not encode back"), std::string::npos);

        struct Case {
            const char* name;
            std::vector<vliw::VliwWord64> group;
            const char* fault;
        };
        const Case cases[] = {
            {"two words for one slot", {move(0, false), move(0, false), move(0, true)}, "no free slot"},
            {"a group that does not end", {move(0, false), move(1, false)}, "does not end"},
            {"six words",
             {move(0, false), move(1, false), move(2, false), move(3, false), move(0, false), move(1, true)},
             "more than five"},
        };
        for (const Case& c : cases) {
            const std::string fault = CheckVliwImage(ImageOf(generation, c.group), generation).fault;
            EXPECT_NE(fault.find(c.fault), std::string::npos) << c.name << ": " << fault;
        }
        // A literal that the clause has no word for.
        std::vector<vliw::VliwWord64> literal = {move(0, true)};
        vliw::VliwFieldAccessors(generation).SetSrc0Sel(literal[0].w, vliw::VliwSelect::kLiteral);
        EXPECT_NE(CheckVliwImage(ImageOf(generation, literal), generation).fault.find("overrun"), std::string::npos);
        // A program that never ends.
        std::vector<uint32_t> endless = ImageOf(generation, good);
        vliw::VliwFieldAccessors(generation).SetCfEndOfProgram(endless.data() + 2, 0);
        EXPECT_NE(CheckVliwImage(endless, generation).fault, "");
    }
}

}  // namespace
}  // namespace yub::test

namespace yub::test {
namespace {

// The shader with `from` replaced by `to`, translated for the VLIW chips.
std::vector<uint32_t> PlantedIl(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no " << from;
        return {};
    }
    text.replace(at, from.size(), to);
    IlProgram translated;
    if (TranslateDxbcToIl(dxbc::Assemble(text), {.vertexFetch = VertexFetchForm::None}, translated) !=
        TranslateStatus::Ok) {
        ADD_FAILURE() << "the translation failed";
        return {};
    }
    return {translated.words.begin(), translated.words.end()};
}

// Clip and cull distances of a vertex, domain and geometry stage on the VLIW chips: each right program matches, and
// its planted twin, which computes a distance otherwise or declares it of the other kind, is a mismatch that names
// the distance or the clip control word's enables.
TEST(VliwTrial, ClipAndCullDistancesAreCompared) {
    for (const DistanceCase& c : kDistanceCases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint32_t> right = dxbc::Assemble(c.text);
        const std::vector<uint32_t> wrongValue = PlantedIl(c.text, c.value[0], c.value[1]);
        const std::vector<uint32_t> wrongKind = PlantedIl(c.text, c.kind[0], c.kind[1]);
        for (uint32_t generation : {1u, 4u, 5u, 6u}) {
            if (generation < c.firstGeneration) {
                continue;
            }
            SCOPED_TRACE(generation);
            const CheckResult result = CheckShader(right, {.generation = generation});
            EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
            const CheckResult value = CheckShader(right, {.generation = generation, .il = wrongValue});
            EXPECT_EQ(value.verdict, Verdict::Mismatch) << value.ToString();
            EXPECT_NE(value.detail.find(c.value[2]), std::string::npos) << value.detail;
            const CheckResult kind = CheckShader(right, {.generation = generation, .il = wrongKind});
            EXPECT_EQ(kind.verdict, Verdict::Mismatch) << kind.ToString();
            EXPECT_NE(kind.detail.find("the clip control word enables the distances"), std::string::npos)
                << kind.detail;
        }
    }
}

// The primitive id that a geometry program hands on with its vertices, beside the array indices in the misc vector and
// the distances after it: a twin that hands on another is a mismatch that names it.
TEST(VliwTrial, APrimitiveIdHandedOnIsCompared) {
    const char* text = R"(gs_5_0; dcl_input_siv v[3][0].xyzw, position; dcl_input vPrim; dcl_inputprimitive triangle
        dcl_outputtopology pointlist; dcl_output_siv o0.xyzw, position; dcl_output_sgv o3.x, primitive_id
        dcl_output_siv o5.x, rendertarget_array_index; dcl_output_siv o7.xy, clip_distance; dcl_maxout 1
        dcl_temps 1; iadd r0.x, vPrim, l(7); mov o0.xyzw, v[0][0].xyzw; mov o3.x, r0.x; mov o5.x, l(1)
        mov o7.xy, v[1][0].xyxx; emit)";
    const std::vector<uint32_t> right = dxbc::Assemble(text);
    const std::vector<uint32_t> wrong = PlantedIl(text, "l(7)", "l(8)");
    for (uint32_t generation : {1u, 5u}) {
        SCOPED_TRACE(generation);
        EXPECT_EQ(CheckShader(right, {.generation = generation}).verdict, Verdict::Match);
        const CheckResult result = CheckShader(right, {.generation = generation, .il = wrong});
        EXPECT_EQ(result.verdict, Verdict::Mismatch) << result.ToString();
        EXPECT_NE(result.detail.find("the primitive id o3.x"), std::string::npos) << result.detail;
    }
}

// A distance that the program does not export where the reference wrote it: the vertex program's export of its
// first distance vector, moved to a position vector that nothing reads.
TEST(VliwTrial, ADistanceThatIsNotExportedIsFound) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(R"(vs_5_0; dcl_input v0.xyzw; dcl_input v1.xyzw
        dcl_output_siv o0.xyzw, position; dcl_output_siv o1.xy, clip_distance; mov o0.xyzw, v0.xyzw
        add o1.xy, v1.xyxx, l(0.5, -1.0, 0, 0))");
    for (uint32_t generation : {1u, 5u}) {
        SCOPED_TRACE(generation);
        const CheckSettings settings{.generation = generation};
        const CompiledShader shader(tokens, settings);
        uint32_t ways = 1;
        EXPECT_NO_THROW(RunVliwTrial(shader, generation, settings.seed, false, 0, ways));
        const vliw::VliwFieldAccessors f(VliwGenerationOf(generation));
        const std::span image(static_cast<uint32_t*>(shader.Output().code), shader.Output().codeSize / 4);
        bool moved = false;
        for (size_t at = 0; at + 2 <= image.size() && !moved; at += 2) {
            uint32_t* word = &image[at];
            if (f.CfEncodingClass(word) == 1 &&
                f.ExpType(word) == static_cast<uint32_t>(vliw::VliwExportType::Position) &&
                f.ExpArrayBase(word) == vliw::kExportMiscVector) {
                f.SetExpArrayBase(word, vliw::kExportClipDistances + 1);
                moved = true;
            }
            if (f.CfEncodingClass(word) == 1 ? f.ExpEndOfProgram(word) != 0 : f.CfEndOfProgram(word) != 0) {
                break;
            }
        }
        ASSERT_TRUE(moved) << "no export of the distances";
        try {
            RunVliwTrial(shader, generation, settings.seed, false, 0, ways);
            ADD_FAILURE() << "the distance that is not exported is not found";
        } catch (const CheckResult& result) {
            EXPECT_EQ(result.verdict, Verdict::Mismatch) << result.ToString();
            EXPECT_NE(result.detail.find("the clip distance o1.x of lane 0 is not exported"), std::string::npos)
                << result.detail;
        }
    }
}

}  // namespace
}  // namespace yub::test
