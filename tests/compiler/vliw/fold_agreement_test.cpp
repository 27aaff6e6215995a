// The simplifier's constant folds of the IR opcodes that one ALU word implements give what the simulated VLIW GPU
// computes for that word, wherever they fold.

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "compiler/core/compiler.h"
#include "compiler/ir/opcodes/op_info.h"
#include "compiler/ir/opcodes/op_row.h"
#include "compiler/vliw/isa/alu_ops.h"
#include "compiler/vliw/target/opcode_rows.h"
#include "sim/vliw/wave_runner.h"
#include "tests/support/compiler/test_compiler.h"

namespace yub::sc {
namespace {

// Zeros, denormals, infinities, NaNs, the ends of the integer range, shift amounts and numbers near 1, and now and
// then any word.
uint32_t Operand(std::mt19937& random) {
    static constexpr uint32_t kEdges[] = {
        0,          0x80000000, 0x00000001, 0x807FFFFF, 0x00800000, 0x7F7FFFFF, 0x7F800000, 0xFF800000, 0x7FC00000,
        0x7F800001, 0x3F800000, 0xBF800000, 0x3F000000, 0x4B000000, 0xCF000000, 0x4F000000, 0xFFFFFFFF, 0x7FFFFFFF,
        1,          2,          8,          16,         24,         31,         32,         0xFFFFFF,   0x800000};
    switch (random() % 3) {
    case 0: return kEdges[random() % std::size(kEdges)];
    // Keeps a random sign and mantissa and sets the exponent field to 0x70 through 0x8F, so
    // magnitudes run from 2^-15 to just under 2^17, where rounding and float-to-integer results
    // vary most.
    case 1: return (random() & 0x807FFFFF) | ((0x70 + random() % 0x20) << 23);
    default: return random();
    }
}

TEST(VliwFoldAgreement, FoldsGiveWhatTheGpuComputes) {
    test::RunningCompile compile(5);
    ScCompiler& compiler = compile.compiler;
    // The fixed seed makes a failure repeat from run to run with the same build and operand count.
    std::mt19937 random(5);
    // A sample in CI; YUB_ALU_OPERANDS asks for more operands an opcode.
    const char* asked = std::getenv("YUB_ALU_OPERANDS");
    // Text that is not a number becomes 0 here; then no operands are tried and the count check at
    // the end fails.
    const int operands = asked ? std::atoi(asked) : 400;
    std::map<std::string, std::string> mismatches;
    int compared = 0;
    // Each opcode table is paired with the generation the simulator must imitate, and an opcode
    // found in both is tested once for each.
    for (const auto& [table, generation] : {std::pair{&VliwOpcodeTable::FirstLineage(), vliw::VliwGeneration::First},
                                            std::pair{&VliwOpcodeTable::Gen5Lineage(), vliw::VliwGeneration::Second}}) {
        for (uint32_t number = 0; number < kIrOpCount; ++number) {
            const auto op = static_cast<IrOp>(number);
            const ScOpInfo* info = compiler.GetOpInfo(op);
            const VliwOpcodeRow& row = (*table)[op];
            if (!info || !row.hwOpcode ||
                (row.unitClass != VliwUnitClass::Ordinary && row.unitClass != VliwUnitClass::Transcendental)) {
                continue;
            }
            const auto form =
                row.Has(VliwRowFlag::ThreeSourceWord) ? vliw::VliwAluForm::ThreeSource : vliw::VliwAluForm::TwoSource;
            const std::optional<vliw::VliwAluOpRow> word = vliw::FindVliwAluRow(form, *row.hwOpcode);
            const OpRow* ir = FindOpRow(op);
            // Both sides read the same operand array, so the IR opcode and the ALU word must take
            // the same number of sources.
            if (!word || !ir || ir->numSrcs != word->srcCount) {
                continue;
            }
            bool folded = false;
            for (int n = 0; n < operands; ++n) {
                // FoldChannel gets the whole array, with sources from index 1 and slot 0 left
                // zero; the simulator gets values + 1, so its first source is at index 0.
                uint32_t values[4] = {};
                for (int i = 1; i <= word->srcCount; ++i) {
                    values[i] = Operand(random);
                }
                uint32_t out = 0;
                // A refused fold skips only this operand set, since other values may still fold.
                if (!info->FoldChannel(out, values, compiler)) {
                    continue;
                }
                bool known = false;
                const sim::vliw::AluLaneResult result =
                    sim::vliw::ComputeAluFunction(word->computes, generation, values + 1, &known);
                if (!known) {
                    // Without a simulated result there is nothing to compare with, so the
                    // remaining operands of this opcode are dropped.
                    break;
                }
                folded = true;
                // Compares raw bits, so 0x80000000 against 0 is a mismatch although the two are
                // equal as floats, and NaNs must match in payload too.
                if (out != result.value) {
                    std::ostringstream text;
                    text << NameOf(op) << " (" << word->mnemonic << ")" << std::hex << " of 0x" << values[1] << ", 0x"
                         << values[2] << ", 0x" << values[3] << ": folds to 0x" << out << ", the GPU gives 0x"
                         << result.value;
                    // Keeps the first example for each opcode name, even across both tables, so
                    // one bad fold does not flood the log.
                    mismatches.try_emplace(std::string(NameOf(op)), text.str());
                }
            }
            // Adds one per opcode and table, however many operand sets folded.
            compared += folded;
        }
    }
    // Keeps the test from passing with next to nothing compared, such as when lookups fail or
    // folds are all refused.
    EXPECT_GT(compared, 20);
    for (const auto& [name, example] : mismatches) {
        ADD_FAILURE() << example;
    }
}

}  // namespace
}  // namespace yub::sc
