// Indexed reads whose index is a known constant: at level 1 they read the addressed input directly, the reads of an
// indexed output write that it cannot address keep what they held, and the result is what the reference computes.

#include <gtest/gtest.h>

#include <bit>
#include <climits>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/simplify/simplifier.h"
#include "tests/support/checker/check.h"
#include "tools/dxbc/assembler.h"

namespace yub::test {
namespace {

struct Case {
    const char* name;
    const char* text;
    std::vector<uint32_t> generations;  // Those that run the stage.
};

// The vertex inputs follow the indexed outputs, so that on the VLIW road they lie in registers of their own.
const Case kCases[] = {
    {"VertexInputsAndOutputs",
     "vs_5_0; dcl_input v0.xyzw; dcl_input v1.xyzw; dcl_input v2.xyzw; dcl_input_sgv v3.x, vertex_id\n"
     "dcl_output_siv o0.xyzw, position; dcl_output o1.xyzw; dcl_output o2.xyzw; dcl_output o3.xyzw; dcl_temps 2\n"
     "dcl_indexrange v0.xyzw 3; dcl_indexrange o1.xyzw 3; mov o0.xyzw, v0.xyzw\n"
     "mov r0.x, l(1); mov o1.xyzw, v[r0.x + 1].xyzw; add o2.xyzw, v2.xyzw, v[r0.x + 0].yzwx\n"
     "mov r0.y, l(0); mov o[r0.y + 3].xyzw, v1.wxyz",
     {13, 14, 15, 16, 1, 2, 3, 4, 5, 6}},
    {"PixelInputs",
     "ps_5_0; dcl_input_ps linear v1.xyzw; dcl_input_ps linear v2.xyzw; dcl_input_ps linear v3.xyzw\n"
     "dcl_indexrange v1.xyzw 3; dcl_output o0.xyzw; dcl_output o1.xyzw; dcl_temps 2\n"
     "mov r0.x, l(1); mov r0.y, l(2); mov o0.xyzw, v[r0.x + 1].xyzw; add o1.xyzw, v[r0.y + 1].xyzw, v[r0.x + 0].wzyx",
     {13, 14, 15, 16, 1, 2, 3, 4, 5, 6}},
};

TEST(ConstantIndices, ReadsThroughAConstantIndexGiveWhatTheReferenceComputes) {
    for (const Case& row : kCases) {
        SCOPED_TRACE(row.name);
        const std::vector<uint32_t> tokens = dxbc::Assemble(row.text);
        for (uint32_t generation : row.generations) {
            for (uint32_t level : {1u, 2u}) {
                SCOPED_TRACE(testing::Message() << "generation " << generation << " level " << level);
                const CheckResult result = CheckShader(tokens, {.generation = generation, .level = level});
                EXPECT_EQ(result.verdict, Verdict::Match) << result.ToString();
            }
        }
    }
}

// The readers of indexed input reads that are left once values are numbered.
int CountIndexedInputReaders(const sc::ScCompiler& compiler) {
    int readers = 0;
    for (sc::ScBlock* block : compiler.GetCfg().Blocks()) {
        for (const sc::ScInst* inst : block->Insts()) {
            for (int i : inst->SrcIndices()) {
                const sc::ScInst* def = inst->GetOperandDef(i);
                readers += def && def->Is(sc::IrOp::Project) && def->DstKind() == sc::OperandKind::TempIndexed &&
                           !def->Payload().indexOnly;
            }
        }
    }
    return readers;
}

TEST(ConstantIndices, InputsAtAConstantIndexAreReadDirectly) {
    // The machine road keeps the vertex inputs of an indexed range in scratch memory, which no register read reaches.
    const struct {
        const Case& row;
        uint32_t generation;
        int readers;  // At level 0.
    } kRuns[] = {{kCases[0], 1, 2}, {kCases[1], 1, 3}, {kCases[1], 13, 3}};
    for (const auto& run : kRuns) {
        SCOPED_TRACE(testing::Message() << run.row.name << " generation " << run.generation);
        const std::vector<uint32_t> tokens = dxbc::Assemble(run.row.text);
        for (uint32_t level : {0u, 1u}) {
            int readers = -1;
            const CheckResult result = CheckShader(
                tokens,
                {.generation = run.generation, .level = level, .stopAfter = "ssa", .atStop = [&](sc::ScCompiler& c) {
                     readers = CountIndexedInputReaders(c);
                 }});
            EXPECT_EQ(result.verdict, Verdict::Compiled) << result.ToString();
            EXPECT_EQ(readers, level == 0 ? run.readers : 0) << "level " << level;
        }
    }
}

TEST(ConstantIndices, AFloatIndexRoundsDownOrToNearest) {
    const auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
    const struct {
        uint32_t bits;
        bool asInteger;
        bool toNearest;
        int32_t index;
    } kRows[] = {
        {bits(2.7f), false, false, 2},
        {bits(2.7f), false, true, 3},
        {bits(-0.5f), false, false, -1},
        {bits(-0.5f), false, true, 0},
        {bits(-2.5f), false, true, -2},
        {bits(2.7f), true, false, 0x402CCCCD},  // The bits of an integer index are the index.
        {0xFFFFFFFBu, true, true, -5},
        {0x7FC00000u, false, false, INT32_MIN},  // NaN.
        {bits(3.0e9f), false, false, INT32_MIN},
        {bits(2147483648.0f), false, false, INT32_MIN},
    };
    for (const auto& row : kRows) {
        EXPECT_EQ(sc::ConstantIndexOf(row.bits, row.asInteger, row.toNearest), row.index)
            << std::hex << row.bits << " " << row.asInteger << row.toNearest;
    }
}

}  // namespace
}  // namespace yub::test
