#pragma once

#include <cstdint>
#include <span>

#include "driver/core/heap_vector.h"
#include "driver/shaderxlate/opcode_table.h"
#include "driver/shaderxlate/token_reader.h"
#include "driver/shaderxlate/translator.h"

namespace yub {

// A decoded DXBC instruction; each family of opcodes has a class. Nothing here returns a status: what goes wrong is
// told to DxbcTranslator::Fail, and the work may carry on with whatever values it has.
class DxbcInstruction {
public:
    DxbcInstruction(DxbcTranslator& owner, dxbc::Opcode opcode) : owner_(owner), opcode_(opcode) {}
    virtual ~DxbcInstruction() = default;

    dxbc::Opcode Opcode() const { return opcode_; }

    // In tokens, as the instruction at the front of `tokens` claims it.
    virtual uint32_t GetLength(std::span<const uint32_t> tokens) const;
    // `tokens` is the whole instruction. Unless it fails, there are as many operands as the opcode table says.
    void Decode(std::span<const uint32_t> tokens);

    // Records what the translation of other instructions needs to know.
    virtual void Collect(DxbcSection&) {}
    virtual void Translate() = 0;
    // One line, with its line feed.
    virtual void Print(DxbcText& text) const = 0;

protected:
    virtual void DecodeOpcodeToken(uint32_t token) = 0;
    // Called when the opcode token announces some.
    virtual void DecodeExtendedTokens(DxbcTokenReader&) {}
    virtual void DecodeOperands(DxbcTokenReader& tokens);

    void PrintPrecise(DxbcText& text) const;
    void PrintOperands(DxbcText& text) const;

    const DxbcOpcodeInfo& Info() const { return DxbcOpcodeInfoOf(opcode_); }
    unsigned OperandCount() const { return static_cast<unsigned>(operands_.size()); }
    const DxbcOperand& Operand(unsigned position) const { return operands_[position]; }

    // These write IL and take numbers, so no two of them may be arguments of one call, whose order is not defined.
    IlDstOperand TranslateDst(unsigned position) { return owner_.TranslateDstOperand(Operand(position)); }
    IlSrcOperand TranslateSrc(unsigned position) { return owner_.TranslateOperand(Operand(position)); }
    IlSrcOperand WidenToTemp(const IlSrcOperand& source);
    void EmitNarrowingMove(const IlSrcOperand& source, const IlDstOperand& dst);

    // Without a precise prefix, unless the instruction has one.
    void Emit(const IlInstruction& instruction) { owner_.Emit(instruction); }
    // A plain instruction with this one's precise mask.
    void EmitPrecise(IlInstruction instruction) { Emit(instruction.Precise(preciseMask_)); }
    // An instruction without operands whose control field is a count or a number from the shader.
    IlInstruction WithCount(IlOp op, uint32_t count);
    // For a step whose components are not those of the destination.
    uint32_t PreciseAll() const { return preciseMask_ != 0 ? kMaskAll : 0; }

    DxbcTranslator& owner_;
    const dxbc::Opcode opcode_;
    uint32_t preciseMask_ = 0;

private:
    HeapVector<DxbcOperand> operands_;
};

// An instruction whose opcode token holds a precise mask and, where the opcode allows it, the saturate flag.
class DxbcGenericInstruction : public DxbcInstruction {
public:
    using DxbcInstruction::DxbcInstruction;

    void Print(DxbcText& text) const override;

protected:
    void DecodeOpcodeToken(uint32_t token) override;

    // The first destination. A relative index is computed at once, offset included, so no later write can move it.
    IlDstOperand TranslateResult();
    // Writes a result: precise and saturated as this instruction is.
    void EmitResult(IlInstruction instruction) { Emit(instruction.Saturate(saturate_).Precise(preciseMask_)); }
    // dst = condition ? ifSet : ifClear, where `values` are those three, translated from the operands from
    // `firstSource` on. Mixed precisions that end in a 16-bit float are selected in 32 bits.
    void EmitSelect(const DxbcOperand& target, const IlDstOperand& dst, unsigned firstSource,
                    std::array<IlSrcOperand, 3> values);

    bool saturate_ = false;
};

}  // namespace yub
