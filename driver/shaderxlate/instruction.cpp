/*
 * Decodes one DXBC instruction and holds the steps its subclasses share for printing it and for
 * writing IL. Decode must come first, since it fills the flags and operands that printing and
 * translation read. The subclasses decide what the opcode token means, while the opcode table
 * decides how many operands follow. Errors go to the owning translator and the work carries on.
 */
#include "driver/shaderxlate/instruction.h"

#include "driver/shaderxlate/il_codes.h"

namespace yub {

uint32_t DxbcInstruction::GetLength(std::span<const uint32_t> tokens) const {
    return dxbc::opcode_token::kLength.Get(tokens.front());
}

void DxbcInstruction::Decode(std::span<const uint32_t> tokens) {
    DxbcTokenReader reader(tokens);
    const uint32_t opcodeToken = reader.Read();
    DecodeOpcodeToken(opcodeToken);
    if (dxbc::kExtended.Get(opcodeToken)) {
        DecodeExtendedTokens(reader);
    }
    DecodeOperands(reader);
    // Checked once after all the reads, so a truncated instruction is reported here and not at
    // each token.
    if (reader.Overran()) {
        owner_.Fail(TranslateStatus::Malformed);
    }
}

void DxbcInstruction::DecodeOperands(DxbcTokenReader& tokens) {
    // The count comes from the opcode table, not from the tokens. If the resize fails, no operand
    // is decoded.
    if (!operands_.Resize(Info().OperandCount())) {
        return owner_.Fail(TranslateStatus::OutOfMemory);
    }
    for (unsigned i = 0; i < OperandCount(); ++i) {
        operands_[i].Decode(owner_, opcode_, tokens);
        operands_[i].typeClass = Info().TypeClassOf(i);
    }
}

void DxbcInstruction::PrintPrecise(DxbcText& text) const {
    if (preciseMask_ == kMaskAll) {
        text << " [precise]";
    } else if (preciseMask_ != 0) {
        PrintComponents(text << " [precise(", preciseMask_);
        text << ")]";
    }
}

void DxbcInstruction::PrintOperands(DxbcText& text) const {
    for (unsigned i = 0; i < OperandCount(); ++i) {
        operands_[i].Print(text << (i > 0 ? ", " : " "), owner_, opcode_);
    }
}

IlSrcOperand DxbcInstruction::WidenToTemp(const IlSrcOperand& source) {
    return yub::WidenToTemp(source, owner_.NewTemp(), preciseMask_, owner_.Out());
}

void DxbcInstruction::EmitNarrowingMove(const IlSrcOperand& source, const IlDstOperand& dst) {
    yub::EmitNarrowingMove(source, dst, preciseMask_, owner_.Out());
}

IlInstruction DxbcInstruction::WithCount(IlOp op, uint32_t count) {
    if (count > il::inst::kControl.kMax) {
        owner_.Fail(TranslateStatus::Unsupported);
    }
    return IlInstruction(op).Control(count);
}

void DxbcGenericInstruction::DecodeOpcodeToken(uint32_t token) {
    // The bits are read only for opcodes that have such a field; for others the mask stays 0 and
    // the flag false.
    preciseMask_ = DxbcOpcodeHasPreciseMask(opcode_) ? dxbc::opcode_token::kPreciseMask.Get(token) : 0;
    saturate_ = DxbcOpcodeAllowsSaturate(opcode_) && dxbc::opcode_token::kSaturate.Get(token);
}

void DxbcGenericInstruction::Print(DxbcText& text) const {
    text << Info().name << (saturate_ ? "_sat" : "");
    PrintPrecise(text);
    PrintOperands(text);
    text << '\n';
}

IlDstOperand DxbcGenericInstruction::TranslateResult() {
    const DxbcOperand& target = Operand(0);
    const bool isArray = target.Is(dxbc::OperandType::Output) || target.Is(dxbc::OperandType::IndexableTemp);
    // True for o[r0.x + 2], whose only index is relative, and for x1[r0.x + 2], whose first index
    // is the immediate array number. Other forms go through TranslateDst.
    const bool indexedInLast = target.dimension == 1
                                   ? target.IsIndexRelative(0)
                                   : target.dimension == 2 && target.IsIndexImmediate(0) && target.IsIndexRelative(1);
    if (!isArray || !indexedInLast) {
        return TranslateDst(0);
    }
    const IlIndex index = owner_.RelativeIndex(owner_.IndexToTemp(target, target.dimension - 1));
    // With one dimension the computed index is the whole register number, so the base is 0.
    const uint32_t number = target.dimension == 1 ? 0 : owner_.RegisterNumber(target);
    return DxbcTranslator::ApplyWriteMask(target, IlDstOperand(ToIl(target.type), number, index));
}

void DxbcGenericInstruction::EmitSelect(const DxbcOperand& target, const IlDstOperand& dst, unsigned firstSource,
                                        std::array<IlSrcOperand, 3> values) {
    const std::span sources = std::span(&Operand(firstSource), values.size());
    if (!target.IsHalf() || std::ranges::all_of(sources, &DxbcOperand::IsHalf)) {
        return EmitResult({IlOp::Select, dst, {values[0], values[1], values[2]}});
    }
    const uint32_t wide = owner_.NewTemp();
    for (size_t i = 0; i < values.size(); ++i) {
        // Sources held in 32 bits, whatever their declared precision, go in as they are.
        if (!sources[i].IsHeldIn32Bits()) {
            values[i] = WidenToTemp(values[i]);
        }
    }
    // Saturation belongs to the 32-bit select; the move that narrows its result carries only the
    // precise mask.
    EmitResult({IlOp::Select, IlDstOperand::Temp(wide), {values[0], values[1], values[2]}});
    EmitNarrowingMove(IlSrcOperand::Temp(wide), dst);
}

}  // namespace yub
