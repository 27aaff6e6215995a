// An indexable temporary that only literals index lives in registers from the translation on, where level 2 asks
// for it; one that a register indexes stays in scratch memory.

#include <gtest/gtest.h>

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
using test::CheckShader;
using test::Verdict;

// The instructions that read or write a scratch buffer once the program is translated.
int ScratchAccesses(ScCompiler& compiler) {
    int count = 0;
    for (ScBlock* block : compiler.GetCfg().Blocks()) {
        for (ScInst* inst : block->Insts()) {
            // The condition adds 0 or 1. A store names the scratch buffer as its destination and a
            // load as source 1, so each kind is tested on its own operand; unlinked instructions
            // are passed over.
            count += inst->IsLinked() &&
                     ((inst->HasOpFlag(OpFlag::IndexedStore) && inst->DstKind() == OperandKind::Scratch) ||
                      (inst->HasOpFlag(OpFlag::IndexedLoad) && inst->Src(1).kind == OperandKind::Scratch));
        }
    }
    return count;
}

// Fills all four elements before `read` is pasted in, through whole and partial writes. The later
// write of x0[1].y must win over the add: for vertex 2, r0.x is 2.0 and x0[1] ends as (7, -1, 9,
// 10). The mask l(3) keeps the index r1.x within the four elements.
std::string VertexShader(const char* read) {
    return std::string(R"(vs_5_0; dcl_input_sgv v0.x, vertex_id; dcl_output_siv o0.xyzw, position
        dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_temps 2; dcl_indexableTemp x0[4], 4
        utof r0.x, v0.x; and r1.x, v0.x, l(3)
        mul x0[0].xyzw, r0.xxxx, l(1.0, 2.0, 3.0, 4.0); add x0[1].xyzw, r0.xxxx, l(5.0, 6.0, 7.0, 8.0)
        mov x0[2].xy, r0.xx; mov x0[2].zw, l(0, 0, 9.0, 10.0); mov x0[3].xyzw, l(11.0, 12.0, 13.0, 14.0)
        mov x0[1].y, l(-1.0)
        )") +
           read + R"(
        mov o0.xyzw, l(0, 0, 0, 1.0))";
}

TEST(VliwLiteralIndexedArrays, LiteralIndicesMoveTheArrayIntoRegisters) {
    const struct {
        // For vertex 2 the first read gives o1 = (10, 9, -1, 7) and o2 = (6, 6, 13, 14). In the
        // second, a single register index is enough to keep the whole array in scratch, though its
        // other accesses use literals.
        const char* read;
        bool inRegisters;
    } cases[] = {
        {"mov o1.xyzw, x0[1].wzyx; add o2.xyzw, x0[2].xyzw, x0[0].yyyy", true},
        {"mov o1.xyzw, x0[r1.x + 0].xyzw; mov o2.xyzw, x0[3].zwxy", false},
    };
    for (const auto& c : cases) {
        const std::vector<uint32_t> tokens = dxbc::Assemble(VertexShader(c.read));
        for (const uint32_t generation : {1u, 4u, 5u, 6u}) {
            for (const uint32_t level : {0u, 2u}) {
                SCOPED_TRACE(testing::Message() << c.read << ", generation " << generation << ", level " << level);
                // No count can be -1, so a callback that did not run cannot pass for an array
                // without scratch accesses.
                int accesses = -1;
                const CheckResult stopped = CheckShader(
                    tokens, {.generation = generation,
                             .level = level,
                             .stopAfter = "translate",
                             .atStop = [&](ScCompiler& compiler) { accesses = ScratchAccesses(compiler); }});
                EXPECT_EQ(stopped.verdict, Verdict::Compiled) << stopped.ToString();
                // Compares two truths: the count must be zero for the literal case at level 2, and
                // nonzero in the other combinations.
                EXPECT_EQ(accesses == 0, c.inRegisters && level == 2) << accesses;
                const CheckResult result = CheckShader(tokens, {.generation = generation, .level = level});
                EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
            }
        }
    }
}

}  // namespace
}  // namespace yub::sc
