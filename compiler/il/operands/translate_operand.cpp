/*
 * Fills the operands of IR instructions from the tokens of the current IL instruction. A
 * destination gets its register and modifiers first; if the instruction cannot write those
 * channels itself, it is redirected and the finishing move is returned without being placed, so
 * the caller has to emit it after the instruction. EmitToDst emits at once and makes no such move.
 */
#include "compiler/il/operands/translate_operand.h"

#include "compiler/il/operands/addressing.h"
#include "compiler/il/operands/dst_modifiers.h"
#include "compiler/il/translator.h"

namespace yub::sc {
namespace {

void SetDstFromIl(IlTranslator& t, ScInst& inst, WriteMask overrides) {
    IrDst(DstRegister(t)).StoreIn(inst);
    ApplyDstModifier(t, inst, t.Inst().Dst(), overrides);
}

IrDst DstOf(const ScInst& inst) {
    return {IrReg::Of(inst.Dst()), inst.writeMask};
}

bool ComputesOneChannel(const IlTranslator& t, const ScInst& inst) {
    return t.target.GetOpcodeTable().IsOneChannel(inst.Opcode()) && inst.WrittenChannelCount() > 0;
}

// Leaves the instruction its last channel, in `carrier`, and returns the copy of that to all of them.
ScInst* Replicate(IlTranslator& t, ScInst& inst, IrReg carrier) {
    const IrChannel computed = carrier.At(inst.writeMask.Written().Last());
    // The copy must take the destination before the next line redirects the instruction. With XYZ
    // written, the instruction is left with Z of the carrier, and the copy spreads that Z to X, Y
    // and Z.
    ScInst* copy = t.Here().Make(IrOp::Mov, DstOf(inst), {computed});
    IrDst(computed).StoreIn(inst);
    return copy;
}

}  // namespace

ScInst* TranslateDst(IlTranslator& t, ScInst& inst, WriteMask overrides) {
    SetDstFromIl(t, inst, overrides);
    // The destination is its own carrier here, so a single written channel needs no copy.
    const bool replicates = ComputesOneChannel(t, inst) && inst.WrittenChannelCount() > 1;
    return replicates ? Replicate(t, inst, IrReg::Of(inst.Dst())) : nullptr;
}

ScInst* TranslateWholeDst(IlTranslator& t, ScInst& inst, WriteMask overrides) {
    SetDstFromIl(t, inst, overrides);
    if (ComputesOneChannel(t, inst)) {
        // A new temporary even for one channel, as the instruction may disturb the others.
        return Replicate(t, inst, t.NewTemp());
    }
    if (!inst.AnyDstChannelSkipped()) {
        return nullptr;
    }
    const IrReg whole = t.NewTemp();
    ScInst* copy = t.Here().Make(IrOp::Mov, DstOf(inst), {whole});
    IrDst(whole).StoreIn(inst);
    return copy;
}

void TranslateSrc(IlTranslator& t, ScInst& inst, int index, IlToken token, Swizzle swizzle) {
    const OperandRecord before = inst.Src(index);
    IrSrc src = t.SourceOf(token).Read(swizzle);
    // Two negations cancel out, while one absolute value is enough for both.
    src.negate ^= before.negate;
    src.abs |= before.abs;
    src.StoreIn(inst, index);
}

void TranslateRegisterSrc(IlTranslator& t, ScInst& inst, int index, IlToken token, Swizzle swizzle) {
    if (token.GetRegType() == IlRegType::ConstFloat) {
        const IrReg copy = t.NewTemp();
        t.Here().Mov(copy, t.SourceOf(token));
        RewriteToTemp(token, copy.number);
        // The copy has already applied the token's modifiers; a negation left active would turn
        // the value back.
        il::operand::kHasModifier.Set(*token.Words(), false);
    }
    TranslateSrc(t, inst, index, token, swizzle);
}

IrReg DstRegister(IlTranslator& t) {
    const IlToken token = t.Inst().Dst();
    return IrReg(t.KindOf(token.GetRegType()), token.GetRegNumber());
}

void EmitToDst(IlTranslator& t, ScInst* inst) {
    SetDstFromIl(t, *inst, kWriteAll);
    t.EmitInst(inst);
}

void EmitDstCopy(IlTranslator& t, const IrSrc& value) {
    EmitToDst(t, t.Here().Make(IrOp::Mov, {}, {value}));
}

void EmitDstZero(IlTranslator& t) {
    EmitDstCopy(t, 0.0f);
}

}  // namespace yub::sc
