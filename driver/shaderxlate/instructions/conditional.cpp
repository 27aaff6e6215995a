// The instructions that test a condition for zero or for non-zero.

#include "driver/shaderxlate/instruction.h"

namespace yub {
namespace {

using enum dxbc::Opcode;

// Each opcode here has two IL forms, and one bit of its opcode token picks between them. The
// condition is operand 0.
class DxbcConditionalInstruction final : public DxbcInstruction {
public:
    using DxbcInstruction::DxbcInstruction;

    void Translate() override {
        const IlSrcOperand condition = TranslateSrc(0);
        // Takes the pair of opcodes in the order zero, non-zero; the decoded flag chooses.
        const auto emit = [&](IlOp ifZero, IlOp ifNonZero) {
            Emit(IlInstruction(nonZero_ ? ifNonZero : ifZero, {condition}));
        };
        switch (opcode_) {
        case BreakC: return emit(IlOp::BreakIfZero, IlOp::BreakIfNonZero);
        case ContinueC: return emit(IlOp::ContinueIfZero, IlOp::ContinueIfNonZero);
        case Discard: return emit(IlOp::DiscardIfZero, IlOp::DiscardIfNonZero);
        case RetC: return emit(IlOp::ReturnIfZero, IlOp::ReturnIfNonZero);
        // The call needs a second operand, the immediate number of its label, so it does not fit
        // the shared form.
        case CallC: return Emit(IlCallIf(nonZero_, condition, Operand(1).ImmediateIndex(0)));
        // Any opcode not named above is treated as an if.
        default: return emit(IlOp::IfZero, IlOp::IfNonZero);
        }
    }

    void Print(DxbcText& text) const override {
        PrintOperands(text << Info().name << (nonZero_ ? "_nz" : "_z"));
        text << '\n';
    }

private:
    // Printing shows the same bit as the suffix _nz or _z.
    void DecodeOpcodeToken(uint32_t token) override { nonZero_ = dxbc::opcode_token::kTestNonZero.Get(token); }

    bool nonZero_ = false;
};

}  // namespace

UniquePtr<DxbcInstruction> CreateConditionalInstruction(DxbcTranslator& owner, dxbc::Opcode opcode) {
    return New<DxbcConditionalInstruction>(owner, opcode);
}

}  // namespace yub
