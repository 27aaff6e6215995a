// The simplifier's constant folds of the IR opcodes that one machine instruction implements give what the simulated
// GPU's ALU computes for that instruction, wherever they fold.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>

#include "compiler/core/compiler.h"
#include "compiler/ir/opcodes/op_info.h"
#include "compiler/ir/opcodes/op_row.h"
#include "compiler/ir/opcodes/target_opcode_table.h"
#include "sim/gpu/alu/float_mode.h"
#include "tests/compiler/mcanalysis/alu_emu/sim_harness.h"
#include "tests/support/compiler/test_compiler.h"

namespace yub::sc {
namespace {

// The compile's float mode: singles round to nearest and flush their denormals, doubles keep theirs, IEEE rules.
constexpr uint32_t kCompileMode = sim::mode_field::kDoubleDenormalInputs(true) |
                                  sim::mode_field::kDoubleDenormalResults(true) | sim::mode_field::kIeee(true);

std::string Describe(IrOp op, McOp mc, const AluCase& c, uint32_t folded, uint64_t simulated) {
    std::ostringstream out;
    out << NameOf(op) << " (" << OpInfo(mc).mnemonic << ")" << std::hex << " of 0x" << c.sources[0] << ", 0x"
        << c.sources[1] << ", 0x" << c.sources[2] << ": folds to 0x" << folded << ", the GPU gives 0x" << simulated;
    return out.str();
}

TEST(IrFoldAgreement, FoldsGiveWhatTheGpuComputes) {
    test::RunningCompile compile;
    ScCompiler& compiler = compile.compiler;
    std::mt19937_64 random(7);
    const uint32_t operands = SweepOperands(400);
    std::map<std::string, std::string> mismatches;
    int compared = 0;
    for (uint32_t number = 0; number < kIrOpCount; ++number) {
        const auto op = static_cast<IrOp>(number);
        const ScOpInfo* info = compiler.GetOpInfo(op);
        const std::optional<McOp> mc = TargetOpcodeTable::Machine()[op].mcOpcode;
        if (!info || !mc) {
            continue;
        }
        const McOpInfo& mcInfo = OpInfo(*mc);
        const uint32_t count = ValueSourceCount(mcInfo);
        // A source that the IR opcode lacks is 0 in the machine instruction: the count of set bits adds it.
        const auto own = static_cast<uint32_t>(std::max<int>(FindOpRow(op)->numSrcs, 0));
        // The IR's carry and borrow are the machine instruction's second result.
        const bool givesCarry = op == IrOp::AddCarry || op == IrOp::SubBorrow;
        // Only single-word operations whose sources the IR opcode reads in the machine instruction's order.
        if (mcInfo.dstSize != 4 || count == 0 || count > 3 || TakesLaneMask(mcInfo) || mcInfo.FloatSrcSize() == 8 ||
            mcInfo.FloatSrcSize() == 2 || mcInfo.FloatDstSize() == 2) {
            continue;
        }
        const bool isFloat = mcInfo.srcType == McDataType::Float;
        bool folded = false;
        for (uint32_t n = 0; n < operands; ++n) {
            AluCase c;
            c.op = *mc;
            c.mode = kCompileMode;
            uint32_t values[4] = {};
            for (uint32_t i = 0; i < std::min(count, own); ++i) {
                c.sources[i] = Low32(RandomOperand(random, 4, isFloat));
                values[i + 1] = static_cast<uint32_t>(c.sources[i]);
            }
            uint32_t out = 0;
            if (!info->FoldChannel(out, values, compiler)) {
                continue;
            }
            for (McGeneration generation : kMcGenerations) {
                const McIsa isa(generation);
                // Where the instruction may give 1, the lowering keeps the fraction below it as the fold does.
                if (op == IrOp::FractF32 && isa.FractMayReturnOne()) {
                    continue;
                }
                const std::optional<AluAnswer> simulated = RunSimulator(isa, c);
                if (!simulated) {
                    continue;
                }
                folded = true;
                const uint64_t expected = givesCarry ? simulated->carry : simulated->value;
                if (out != static_cast<uint32_t>(expected)) {
                    mismatches.try_emplace(std::string(NameOf(op)), Describe(op, *mc, c, out, expected));
                }
            }
        }
        compared += folded;
    }
    EXPECT_GT(compared, 40);
    for (const auto& [name, example] : mismatches) {
        ADD_FAILURE() << example;
    }
}

// The folds of the double-precision operations, whose sources and results take two words.
TEST(IrFoldAgreement, DoubleFoldsGiveWhatTheGpuComputes) {
    test::RunningCompile compile;
    ScCompiler& compiler = compile.compiler;
    std::mt19937_64 random(11);
    const uint32_t operands = SweepOperands(400);
    std::map<std::string, std::string> mismatches;
    int compared = 0;
    for (uint32_t number = 0; number < kIrOpCount; ++number) {
        const auto op = static_cast<IrOp>(number);
        const ScOpInfo* info = compiler.GetOpInfo(op);
        const std::optional<McOp> mc = TargetOpcodeTable::Machine()[op].mcOpcode;
        if (!info || !mc) {
            continue;
        }
        const McOpInfo& mcInfo = OpInfo(*mc);
        const uint32_t count = ValueSourceCount(mcInfo);
        if (count == 0 || count > 2 || (mcInfo.FloatSrcSize() != 8 && mcInfo.FloatDstSize() != 8)) {
            continue;
        }
        bool folded = false;
        for (uint32_t n = 0; n < operands; ++n) {
            AluCase c;
            c.op = *mc;
            c.mode = kCompileMode;
            uint32_t values[12] = {};
            for (uint32_t i = 0; i < count; ++i) {
                c.sources[i] = RandomOperand(random, mcInfo.SrcWidth(i), mcInfo.srcType == McDataType::Float);
                values[4 * (i + 1)] = Low32(c.sources[i]);
                values[4 * (i + 1) + 1] = High32(c.sources[i]);
            }
            uint32_t out[2] = {};
            if (!info->FoldChannel64(out, values, compiler, 0)) {
                continue;
            }
            const std::optional<AluAnswer> simulated = RunSimulator(McIsa(McGeneration::Gen15), c);
            if (!simulated) {
                break;
            }
            folded = true;
            const uint64_t result = mcInfo.dstSize == 8 ? Join64(out[0], out[1]) : out[0];
            if (result != simulated->value) {
                std::ostringstream text;
                text << NameOf(op) << std::hex << " of 0x" << c.sources[0] << ", 0x" << c.sources[1] << ": folds to 0x"
                     << result << ", the GPU gives 0x" << simulated->value;
                mismatches.try_emplace(std::string(NameOf(op)), text.str());
            }
        }
        compared += folded;
    }
    EXPECT_GT(compared, 5);
    for (const auto& [name, example] : mismatches) {
        ADD_FAILURE() << example;
    }
}

}  // namespace
}  // namespace yub::sc
