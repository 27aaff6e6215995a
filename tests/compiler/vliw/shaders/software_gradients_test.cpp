// Derivatives through the LDS, which a pixel shader takes where the client asks for them (option 203): each lane
// writes its value into its dword of one slot and subtracts the two dwords of its row, column or quad that it reads
// back after the write. On the second lineage these are LDS words of the ALU clause; the first lineage has no LDS.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "tests/support/checker/check.h"
#include "tools/dxbc/assembler.h"

namespace yub::sc {
namespace {

using test::CheckResult;
using test::CheckSettings;
using test::CheckShader;
using test::Verdict;

// The four derivatives of x * x + 3 * x * y, which tell a fine derivative from a coarse one in both directions, and
// a coarse one of four channels at once.
constexpr const char* kQuadDerivatives = R"(ps_5_0
    dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 3
    mul r0.x, v0.x, v0.x
    mul r0.y, v0.y, v0.x
    mad r0.y, r0.y, l(3.0), r0.x
    deriv_rtx_fine r1.x, r0.y
    deriv_rty_fine r1.y, r0.y
    deriv_rtx_coarse r1.z, r0.y
    deriv_rty_coarse r1.w, r0.y
    deriv_rtx r2.xyzw, r0.xyxy
    mov o0.xyzw, r1.xyzw
    mov o1.xyzw, r2.xyzw)";

// A pixel killed before a loop whose trips it counts itself: it runs the loop on, so that its neighbour's derivative
// after the loop reads the value it writes then.
constexpr const char* kKilledBeforeALoop = R"(ps_5_0
    dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0.xyzw; dcl_temps 3
    mov r0.x, v0.x
    ftou r1.xy, v0.xyxx
    and r1.x, r1.x, l(1)
    discard_nz r1.x
    iadd r1.y, r1.y, l(1)
    mov r2.x, l(0)
    loop
      uge r2.y, r2.x, r1.y
      breakc_nz r2.y
      add r0.x, r0.x, l(8.0)
      iadd r2.x, r2.x, l(1)
    endloop
    deriv_rtx r0.y, r0.x
    mov o0.xyzw, r0.xyxy)";

struct Counts {
    int laneDifferences = 0;
    int ldsWrites = 0;
    int ldsReads = 0;
};

Counts CountIr(ScCompiler& compiler) {
    Counts counts;
    for (ScBlock* block : compiler.GetCfg().Blocks()) {
        for (ScInst* inst : block->Insts()) {
            counts.laneDifferences += inst->Is(IrOp::LdsLaneDifference);
            counts.ldsWrites += inst->Is(IrOp::LdsWrite);
            counts.ldsReads += inst->Is(IrOp::LdsRead) ? 1 : inst->Is(IrOp::LdsReadPair) ? 2 : 0;
        }
    }
    return counts;
}

// The LDS words of the microcode as the dump shows them: writes, and reads that return their dword (a pair read
// returns two).
Counts CountWords(const std::string& microcode) {
    Counts counts;
    std::istringstream lines(microcode);
    for (std::string line; std::getline(lines, line);) {
        counts.ldsWrites += line.find("LDS_IDX_OP OP(0) ") != std::string::npos;
        counts.ldsReads += line.find("LDS_IDX_OP OP(32) ") != std::string::npos;
        counts.ldsReads += 2 * (line.find("LDS_IDX_OP OP(37) ") != std::string::npos);
    }
    return counts;
}

CheckSettings Settings(uint32_t generation, uint32_t level) {
    return {.generation = generation, .level = level, .passes = {Option::SoftwareGradients}};
}

// Every derivative channel becomes one write and two reads before the groups are formed, at every level, and each
// compiles to those LDS words and computes what the reference computes.
TEST(VliwSoftwareGradients, EachChannelWritesOnceAndReadsTwiceAndMatches) {
    const struct {
        const char* name;
        const char* text;
        int channels[3];  // The derivative channels that are left at each level.
    } shaders[] = {
        // At level 2 the channels of r2 that read the same component are one, and so are r1.z and r2.y.
        {"quad derivatives", kQuadDerivatives, {8, 8, 5}},
        {"killed before a loop", kKilledBeforeALoop, {1, 1, 1}},
    };
    for (const auto& shader : shaders) {
        const std::vector<uint32_t> tokens = dxbc::Assemble(shader.text);
        for (const uint32_t generation : {5u, 6u}) {
            for (const uint32_t level : {0u, 2u}) {
                SCOPED_TRACE(testing::Message() << shader.name << ", generation " << generation << ", level " << level);
                Counts ir;
                CheckSettings stop = Settings(generation, level);
                stop.stopAfter = "expand-operations";
                stop.atStop = [&](ScCompiler& compiler) { ir = CountIr(compiler); };
                const CheckResult stopped = CheckShader(tokens, stop);
                ASSERT_EQ(stopped.verdict, Verdict::Compiled) << stopped.ToString();
                EXPECT_EQ(ir.laneDifferences, 0);
                EXPECT_EQ(ir.ldsWrites, shader.channels[level]);
                EXPECT_EQ(ir.ldsReads, 2 * shader.channels[level]);

                std::ostringstream dump;
                CheckSettings run = Settings(generation, level);
                run.dump = &dump;
                const CheckResult result = CheckShader(tokens, run);
                EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
                const std::string all = dump.str();
                const size_t at = all.find("== microcode");
                ASSERT_NE(at, std::string::npos);
                const Counts words = CountWords(all.substr(at));
                EXPECT_EQ(words.ldsWrites, shader.channels[level]);
                EXPECT_EQ(words.ldsReads, 2 * shader.channels[level]);
            }
        }
    }
}

// The first lineage has no LDS for the slot: the compile is refused, never run without the derivative.
TEST(VliwSoftwareGradients, TheFirstLineageRefusesThem) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(kQuadDerivatives);
    for (const uint32_t generation : {1u, 4u}) {
        SCOPED_TRACE(generation);
        const CheckResult result = CheckShader(tokens, Settings(generation, 0));
        EXPECT_EQ(result.verdict, Verdict::Refused) << result.ToString();
        EXPECT_NE(result.detail.find("status 20"), std::string::npos) << result.detail;
        EXPECT_EQ(CheckShader(tokens, {.generation = generation}).verdict, Verdict::Match);
    }
}

}  // namespace
}  // namespace yub::sc
