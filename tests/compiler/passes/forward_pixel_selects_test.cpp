// Forwarding of pixel selects on the VLIW road: when asked for, the readers of a pixel input scaled by a literal or
// clamped by a move read the input itself; anything else, and any other stage, is left as it was.

#include "compiler/core/driver/forward_pixel_selects.h"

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

using sc::IrOp;
using sc::ScInst;

constexpr uint32_t kVliwGenerations[] = {1, 3, 5};

std::vector<ScInst*> InstsOf(const sc::ScCfg& cfg, IrOp opcode) {
    std::vector<ScInst*> found;
    for (sc::ScBlock* block : cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            if (inst->Is(opcode)) {
                found.push_back(inst);
            }
        }
    }
    return found;
}

// What changes the program before the pass, for the forms that no shader gives it.
enum class Rewrite {
    None,
    // The channel passes, which run first, put a literal last: this puts it first again.
    LiteralFirst,
    // A shader's moves have no output shift: this makes a clamp a shift.
    ShiftForClamp,
};

struct Compile {
    uint32_t generation = 0;
    // Without it a multiply of the shader's is the IEEE one, which the pass leaves.
    bool ieee = false;
    Rewrite rewrite = Rewrite::None;
};

// Runs the shader to the pass and gives, for each add, whether its first source is an input of the program itself.
std::vector<bool> AddsReadingInputs(const std::string& text, const Compile& compile) {
    std::vector<sc::Option> passes{sc::Option::ForwardPixelSelects};
    if (!compile.ieee) {
        passes.push_back(sc::Option::AllowNonIeee);
    }
    CheckSettings settings{.generation = compile.generation, .passes = passes, .stopAfter = "forward-pixel-selects"};
    bool rewritten = false;
    settings.rewriteAfter = "narrow-channels";
    settings.rewrite = [&](sc::ScCompiler& compiler) {
        if (compile.rewrite == Rewrite::LiteralFirst) {
            for (ScInst* mul : InstsOf(compiler.GetCfg(), IrOp::MulLegacyF32)) {
                if (mul->GetOperandDef(2)->IsLiteralDef()) {
                    mul->SwapOperands(1, 2);
                    rewritten = true;
                }
            }
        } else if (compile.rewrite == Rewrite::ShiftForClamp) {
            for (ScInst* move : InstsOf(compiler.GetCfg(), IrOp::Mov)) {
                if (move->Saturates()) {
                    move->ClearFlag(sc::InstFlag::Saturate);
                    move->outShift = 1;
                    rewritten = true;
                }
            }
        }
    };
    std::vector<bool> reads;
    bool reached = false;
    settings.atStop = [&](sc::ScCompiler& compiler) {
        reached = true;
        for (const ScInst* add : InstsOf(compiler.GetCfg(), IrOp::AddF32)) {
            const ScInst* def = add->GetOperandDef(1);
            reads.push_back(def && def->Is(IrOp::Input, IrOp::VertexInput));
            // The add is a user of what it reads now.
            if (def) {
                EXPECT_TRUE(def->users.Contains(add));
            }
        }
    };
    CheckShader(dxbc::Assemble(text), settings);
    EXPECT_TRUE(reached) << "the compile did not reach the pass";
    EXPECT_EQ(rewritten, compile.rewrite != Rewrite::None);
    return reads;
}

constexpr const char* kPixelHead =
    "ps_5_0; dcl_input_ps linear v0.xyzw; dcl_input_ps linear v1.xyzw; dcl_output o0.xyzw; dcl_output o1.xyzw\n"
    "dcl_temps 2\n";

// The adds that write the outputs from r0.
constexpr const char* kReaders[] = {"add o0, r0, l(0.25, 0.25, 0.25, 0.25)\n",
                                    "add o1, r0.yxwz, l(0.5, 0.5, 0.5, 0.5)\n"};

struct Case {
    const char* name;
    const char* body;             // Writes r0.
    std::vector<bool> forwarded;  // For each reader of r0.
    bool ieee = false;
    Rewrite rewrite = Rewrite::None;
};

TEST(ForwardPixelSelects, ReadersOfAScaledOrClampedInputReadTheInput) {
    const Case cases[] = {
        {"ScaledByALiteral", "mul r0, v0, l(2.0, 2.0, 2.0, 2.0)", {true}},
        {"LiteralFirst", "mul r0, v1, l(4.0, 4.0, 4.0, 4.0)", {true}, false, Rewrite::LiteralFirst},
        {"Clamped", "mov_sat r0, v1", {true}},
        {"Shifted", "mov_sat r0, v1", {true}, false, Rewrite::ShiftForClamp},
        {"EveryReader", "mul r0, v0, l(2.0, 2.0, 2.0, 2.0)", {true, true}},
        {"ScaledByAnInput", "mul r0, v0, v1", {false}},
        {"ScaledValueNotAnInput", "add r1, v0, v1; mul r0, r1, l(2.0, 2.0, 2.0, 2.0)", {false}},
        {"ClampedValueNotAnInput", "add r1, v0, v1; mov_sat r0, r1", {false}},
        {"IeeeMultiply", "mul r0, v0, l(2.0, 2.0, 2.0, 2.0)", {false}, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::string text = std::string(kPixelHead) + row.body + "\n";
        for (size_t reader = 0; reader < row.forwarded.size(); ++reader) {
            text += kReaders[reader];
        }
        text += "ret";
        for (uint32_t generation : kVliwGenerations) {
            SCOPED_TRACE(generation);
            std::vector<bool> reads =
                AddsReadingInputs(text, {.generation = generation, .ieee = row.ieee, .rewrite = row.rewrite});
            // The adds of the body come first; the pass is judged by the readers of r0.
            ASSERT_GE(reads.size(), row.forwarded.size());
            reads.erase(reads.begin(), reads.end() - static_cast<ptrdiff_t>(row.forwarded.size()));
            EXPECT_EQ(reads, row.forwarded);
        }
    }
}

// The pass leaves other stages be, whose inputs are not interpolated: a vertex program's clamp stays.
TEST(ForwardPixelSelects, OtherStagesKeepTheirSelects) {
    const std::string text =
        "vs_5_0; dcl_input v0.xyzw; dcl_output_siv o0.xyzw, position; dcl_temps 1\n"
        "mov_sat r0, v0; add o0, r0, l(0.25, 0.25, 0.25, 0.25); ret";
    for (uint32_t generation : kVliwGenerations) {
        SCOPED_TRACE(generation);
        EXPECT_EQ(AddsReadingInputs(text, {.generation = generation}), std::vector<bool>{false});
    }
}

}  // namespace
}  // namespace yub::test
