// Where the client asks that scattered writes keep to the live pixels, every discard of a VLIW pixel shader reads the
// one before it and is read by global memory, so that no access to memory moves ahead of it.

#include <gtest/gtest.h>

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
using test::CheckShader;
using test::Verdict;

constexpr const char* kPixelShader = R"(ps_5_0
    dcl_input_ps_siv linear noperspective v0.xy, position; dcl_output o0.xyzw; dcl_temps 2
    ftou r0.xy, v0.xy; and r1.xy, r0.xyxx, l(1, 2, 0, 0)
    discard_nz r1.x
    utof r0.zw, r0.xxxy
    discard_nz r1.y
    mul o0.xyzw, r0.zwzw, l(0.5, 0.25, 2.0, 1.0))";

struct KillOrder {
    int kills = 0;
    int readingKills = 0;      // Kills whose last source is the value of the discards.
    int followedByMemory = 0;  // Kills right after which global memory takes that value.
};

KillOrder Inspect(ScCompiler& compiler) {
    KillOrder seen;
    for (ScBlock* block : compiler.GetCfg().Blocks()) {
        for (ScInst* inst : block->Insts()) {
            if (!inst->IsLinked() || !inst->HasOpFlag(OpFlag::Kill) || inst->DstKind() != OperandKind::Kill) {
                continue;
            }
            ++seen.kills;
            seen.readingKills += inst->SrcValue(inst->NumUntiedSrcs()) == inst->GetDst();
            const ScInst* next = inst->next;
            seen.followedByMemory += next && next->Is(IrOp::Project) && next->DstKind() == OperandKind::GlobalMemory &&
                                     next->DstNumber() == 0 && next->SrcValue(1) == inst->GetDst();
        }
    }
    return seen;
}

TEST(VliwKillOrder, UnderTheScatterOptionDiscardsOrderGlobalMemory) {
    const std::vector<uint32_t> tokens = dxbc::Assemble(kPixelShader);
    for (const uint32_t generation : {1u, 4u, 5u, 6u}) {
        for (const bool asked : {false, true}) {
            SCOPED_TRACE(testing::Message() << "generation " << generation << (asked ? ", asked" : ""));
            std::vector<Option> options;
            if (asked) {
                options.push_back(Option::ValidPixelModeForScatter);
            }
            KillOrder seen;
            const CheckResult stopped =
                CheckShader(tokens, {.generation = generation,
                                     .passes = options,
                                     .stopAfter = "translate",
                                     .atStop = [&](ScCompiler& compiler) { seen = Inspect(compiler); }});
            EXPECT_EQ(stopped.verdict, Verdict::Compiled) << stopped.ToString();
            EXPECT_EQ(seen.kills, 2);
            EXPECT_EQ(seen.readingKills, asked ? 2 : 0);
            EXPECT_EQ(seen.followedByMemory, asked ? 2 : 0);
            for (const uint32_t level : {0u, 2u}) {
                const CheckResult result =
                    CheckShader(tokens, {.generation = generation, .level = level, .passes = options});
                EXPECT_EQ(result.verdict, Verdict::Match) << level << ": " << result.ToString();
            }
        }
    }
}

}  // namespace
}  // namespace yub::sc
