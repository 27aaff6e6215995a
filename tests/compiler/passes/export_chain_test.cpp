// Export-chain limiting on geometry shaders at level 2: the emits past the declared maximum go with the stores that
// feed them, joins of one input go, the container notes whether every path emits alike and whether the viewport
// index stays the same, and every shader still gives what the reference interpreter computes.

#include "compiler/passes/export_chain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "tests/support/checker/check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

constexpr const char* kHead =
    "gs_5_0; dcl_input v[1][0].xyzw; dcl_inputprimitive point; dcl_outputtopology trianglestrip\n"
    "dcl_output_siv o0.xyzw, position; dcl_output_siv o1.x, viewport_array_index; dcl_output o2.xyzw; dcl_temps 1\n"
    "lt r0.x, v[0][0].x, l(0.5)\n";

struct Case {
    const char* name;
    const char* body;
    int emits;  // Emits and cuts left after the pass.
    bool countVaries;
    bool sameViewport;
};

constexpr Case kCases[] = {
    {"PastTheMaximum",
     "dcl_maxout 2; mov o0, v[0][0]; mov o1.x, l(0); emit; mov o0, v[0][0].yxwz; mov o1.x, l(0); emit; "
     "mov o0, v[0][0].wzyx; mov o2, l(1.0, 2.0, 3.0, 4.0); emit",
     2, false, true},
    // Two emits on one arm and one on the other: the emit after the IF comes third on every path.
    {"ArmsReachTheMaximum",
     "dcl_maxout 2; mov o0, v[0][0]; emit; if_nz r0.x; mov o0, v[0][0].yxwz; emit; mov o0, v[0][0].wzyx; emit; "
     "else; mov o0, v[0][0].zwxy; emit; endif; mov o0, v[0][0].xxxx; emit",
     3, false, false},
    {"ThirdEmitOnOneArmOnly",
     "dcl_maxout 2; mov o0, v[0][0]; emit; if_nz r0.x; mov o0, v[0][0].yxwz; emit; endif; mov o0, v[0][0].wzyx; "
     "emit",
     3, false, false},
    {"EmitsOnOnePathOnly", "dcl_maxout 3; if_nz r0.x; mov o0, v[0][0]; emit; endif", 1, true, false},
    {"ViewportChanges",
     "dcl_maxout 3; mov o0, v[0][0]; mov o1.x, l(0); emit; mov o0, v[0][0].yxwz; mov o1.x, l(1); emit", 2, false,
     false},
    {"TrailingCutGoes", "dcl_maxout 3; mov o0, v[0][0]; mov o1.x, l(0); emit; cut", 1, false, true},
    {"LoopsAreNotCounted",
     "dcl_maxout 4; mov r0.y, l(0); loop; uge r0.z, r0.y, l(3); breakc_nz r0.z; mov o0, v[0][0]; emit; "
     "iadd r0.y, r0.y, l(1); endloop",
     1, true, false},
};

int CountStreamInsts(const sc::ScCfg& cfg) {
    int count = 0;
    for (sc::ScBlock* block : cfg.Blocks()) {
        for (const sc::ScInst* inst : block->Insts()) {
            count += inst->Is(sc::IrOp::EmitVertex, sc::IrOp::EmitThenCut, sc::IrOp::CutStrip);
        }
    }
    return count;
}

TEST(ExportChain, KeepsTheEmitsThatCount) {
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        const std::vector<uint32_t> tokens = dxbc::Assemble(std::string(kHead) + row.body + "\nret");
        for (uint32_t generation = 13; generation <= 16; ++generation) {
            SCOPED_TRACE(generation);
            const CheckResult result = CheckShader(tokens, {.generation = generation, .level = 2});
            EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
        }
        bool reached = false;
        CheckShader(tokens, {.level = 2, .stopAfter = "export-chains", .atStop = [&](sc::ScCompiler& compiler) {
                                 const sc::ScCfg& cfg = compiler.GetCfg();
                                 reached = true;
                                 EXPECT_EQ(CountStreamInsts(cfg), row.emits);
                                 EXPECT_EQ(cfg.HasFlag(sc::CfgFlag::EmitCountVaries), row.countVaries);
                                 EXPECT_EQ(cfg.HasFlag(sc::CfgFlag::SameOutputForAllEmits), row.sameViewport);
                                 EXPECT_NE(sc::FindMemExportRoot(cfg), nullptr);
                             }});
        EXPECT_TRUE(reached);
    }
}

// Other stages have no memory export, and the pass leaves them be.
TEST(ExportChain, OnlyGeometryShadersHaveAMemoryExport) {
    const std::vector<uint32_t> tokens =
        dxbc::Assemble("vs_5_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; mov o0, v0; ret");
    bool reached = false;
    CheckShader(tokens, {.level = 2, .stopAfter = "input-copies", .atStop = [&](sc::ScCompiler& compiler) {
                             reached = true;
                             EXPECT_EQ(sc::FindMemExportRoot(compiler.GetCfg()), nullptr);
                             EXPECT_FALSE(sc::LimitExportChain(compiler.GetCfg()));
                         }});
    EXPECT_TRUE(reached);
}

}  // namespace
}  // namespace yub::test
