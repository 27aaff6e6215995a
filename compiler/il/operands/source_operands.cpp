/*
 * Brings a source operand of the current IL instruction into a form the instruction can read.
 * ResolveRegister chooses by address mode and register type: it returns no register if the named
 * one can be read as it is, a temporary if the data had to be loaded or copied, or a value of an
 * indexed kind. ResolveSrcOperand then rewrites the token, and only after that lowers its
 * modifiers, since these read through the token.
 */
#include "compiler/il/operands/source_operands.h"

#include "compiler/il/operands/input_operands.h"
#include "compiler/il/operands/memory_operands.h"
#include "compiler/il/operands/patch_operands.h"
#include "compiler/il/operands/source_modifiers.h"
#include "compiler/il/translator.h"
#include "compiler/ir/il_register_kinds.h"

namespace yub::sc {
namespace {

// Also notes which file the shader indexes.
OperandKind LoopIndexedKind(IlTranslator& t, IlRegType type) {
    ShaderInterface& io = t.cfg.io;
    switch (type) {
    case IlRegType::ConstFloat: return OperandKind::ConstLoopIndexed;
    case IlRegType::Vertex: io.ioFlags.Set(IoFlag::VertexInputsLoopIndexed); return OperandKind::InputLoopIndexed;
    case IlRegType::VertexOutput:
    case IlRegType::Interpolant:
    case IlRegType::TexCoord:
        // These types share InputLoopIndexed with the vertex inputs, so the flag and varyingKind
        // keep what the returned kind does not tell.
        io.ioFlags.Set(IoFlag::VaryingsLoopIndexed);
        io.varyingKind = t.KindOf(type);
        return OperandKind::InputLoopIndexed;
    case IlRegType::Temp:
    case IlRegType::IndexedTemp: io.ioFlags.Set(IoFlag::TempsLoopIndexed); return OperandKind::TempLoopIndexed;
    default: t.compiler.Abort(ScStatus::Unsupported);
    }
}

// The access is defined where the counter changes: in the header of the innermost loop.
IrReg DefineLoopIndexed(IlTranslator& t, IlToken token) {
    const IrReg access = NewIndexedValue(t, LoopIndexedKind(t, token.GetRegType()), token.DecodeAddress()[0].offset);
    ScLoopHeader* loop = t.InnermostLoop();
    if (loop) {
        loop->hasConstCount = true;
    } else {
        t.cfg.flags.Set(CfgFlag::LoopIndexOutsideLoop);
    }
    // Outside a loop there is no header to hold the definition, so it goes before the current
    // instruction.
    const IrBuilder b = loop ? IrBuilder(t.cfg, loop) : t.Before();
    b.Emit(IrOp::LoopIndex, access, {IrReg(OperandKind::LoopCounter)});
    return access;
}

IrReg DefineIndexedConstant(IlTranslator& t, IlToken token) {
    const IrChannel address = AddressRegisterOf(t, token);
    // For constant 5 with an address register, 5 becomes the base and the number of the access,
    // and the address is a separate source of the Project.
    const IrReg base(OperandKind::FloatConst, token.GetRegNumber());
    const IrReg access = NewIndexedValue(t, OperandKind::ConstIndexed, base.number);
    ScInst* read = t.Before().Emit(IrOp::Project, access, {address, base});
    // Rounding belongs to the value in the address register, so the flag is carried over to the
    // read that uses it.
    read->EditPayload().roundsIndex = address.reg.value->flags.Has(ValueFlag::RoundsIndex);
    return access;
}

// An operand with an index token. The result is a temporary, or a value of an indexed kind that is read in place.
IrReg ResolveIndexed(IlTranslator& t, IlToken token) {
    const IlRegType type = token.GetRegType();
    if (!il::index_token::kIsLoopCounter.Get(*token.AddressWords())) {
        // An address register can index float constants only; other files need the loop counter.
        if (type != IlRegType::ConstFloat) {
            t.compiler.Abort(ScStatus::BadRelativeAddress);
        }
        return t.target.HasConstRegisterFile() ? DefineIndexedConstant(t, token) : LoadConstFileOperand(t, token);
    }

    const IrReg access = DefineLoopIndexed(t, token);
    // The access serves here as the element index of a memory load, not as the operand itself.
    if (type == IlRegType::IndexedTemp) {
        return ResolveMemoryOperand(t, token, access);
    }
    if (type == IlRegType::Temp) {
        // A token that names a temporary cannot say that its number is that of an access.
        const IrReg copy = t.NewTemp();
        t.Before().Mov(copy, access);
        return copy;
    }
    return access;
}

IrReg ResolveInput(IlTranslator& t, IlToken token) {
    // Tested before the dimensions, because every input of this phase is read as a control point,
    // whatever the token's form.
    if (t.Stage() == ShaderStage::Hull && t.hull.phase == HullPhase::ControlPoint) {
        return ResolveControlPointOperand(t, token);
    }
    if (token.HasSecondDimension()) {
        return IsPatch(t.cfg.geometry.inputPrimitive) ? ResolvePatchInputOperand(t, token)
                                                      : ResolveVertexInputOperand(t, token);
    }
    return token.AddressMode() == IlAddressMode::Relative ? LoadIndexedInput(t, token) : IrReg();
}

// The register that stands for the operand; none when that is the one it names.
IrReg ResolveRegister(IlTranslator& t, IlToken token) {
    // Must come before the switch, which would treat an indexed float constant as a directly named
    // one.
    if (token.AddressMode() == IlAddressMode::Indexed) {
        return ResolveIndexed(t, token);
    }
    switch (token.GetRegType()) {
    case IlRegType::ConstFloat: return t.target.HasConstRegisterFile() ? IrReg() : LoadConstFileOperand(t, token);
    case IlRegType::Input: return ResolveInput(t, token);
    case IlRegType::InputControlPoint:
    case IlRegType::OutputControlPoint: return ResolveControlPointOperand(t, token);
    case IlRegType::PatchConstant: return ResolvePatchDataOperand(t, token);
    case IlRegType::ImmediateConstBuffer:
        // With a fixed index the token stays as it is; only a relative one needs a load.
        return token.AddressMode() == IlAddressMode::Relative ? ResolveMemoryOperand(t, token) : IrReg();
    default: return token.IsMemoryRegType() ? ResolveMemoryOperand(t, token) : IrReg();
    }
}

}  // namespace

OperandKind ResolveSrcOperand(IlTranslator& t, IlToken token, int index) {
    t.target.CheckIlRegisterType(token.GetRegType());
    // Noted before resolving, which may rewrite the token to a temporary and so hide that a
    // constant was named.
    if (token.GetRegType() == IlRegType::ConstFloat && !t.target.HasConstRegisterFile()) {
        t.target.NoteConstFileUsed();
    }
    const IrReg reg = ResolveRegister(t, token);
    // A temporary replaces the register type as well as the number. An indexed value replaces the
    // number alone, and the token keeps its type.
    if (reg.kind == OperandKind::Temp) {
        RewriteToTemp(token, reg.number);
    } else if (reg) {
        token.SetRegNumber(reg.number);
    }
    LowerSrcModifiers(t, token, index);
    // Taken last, because lowering the modifiers may have moved the operand to a temporary.
    return MapIlRegisterType(t.cfg, token);
}

}  // namespace yub::sc
