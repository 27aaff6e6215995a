/*
 * Loads operands that lie in memory into new temporaries, ahead of the current instruction.
 * ResolveMemoryOperand splits the address into a file and an element, and EmitMemoryLoad picks the
 * load that suits the file. A constant buffer chosen at run time is reached through a selector
 * register, which has to be set before the load. LoadConstFileOperand serves the constant file,
 * whose registers are either known literals or vectors of one constant buffer. Along the way the
 * code records which buffers are used and how they are indexed.
 */
#include "compiler/il/operands/memory_operands.h"

#include "compiler/il/translator.h"
#include "compiler/include/compile_output.h"
#include "compiler/ir/values/constant_values.h"

namespace yub::sc {
namespace {

constexpr int32_t kConstBufferSelector = 1;
// Bits 0 to 14, one for each buffer.
constexpr uint32_t kAllApplicationBuffers = (1u << 15) - 1;
constexpr uint32_t kConstBufferVectors = 4096;
constexpr int32_t kClampedConstants = 8;

// The register that a load reads from, and the number of the file that the load notes.
struct MemoryFile {
    IrReg reg;
    // For a buffer picked by a register, the constant part of its number. It stays 0 when the
    // selector already includes that part.
    int32_t number = 0;
};

void NoteBufferUsed(IlTranslator& t, int32_t buffer) {
    // The usage mask has 32 bits. The cast turns a negative number into a large one, so that is
    // skipped as well.
    if (static_cast<uint32_t>(buffer) < 32) {
        t.compiler.Usage().constantBuffers |= 1u << buffer;
    }
}

// `relative` matters only to an indexable temporary, whose scratch buffer remembers it. This
// becomes the constant buffer that the target assigns to it.
MemoryFile FileByNumber(IlTranslator& t, IlRegType type, int32_t number, bool relative) {
    switch (type) {
    case IlRegType::IndexedTemp: return {IndexedTempBuffer(t, number, relative), number};
    case IlRegType::This: return FileByNumber(t, IlRegType::ConstBuffer, t.target.ThisBuffer(), relative);
    case IlRegType::ConstBuffer: NoteBufferUsed(t, number); break;
    case IlRegType::ConstBufferRange: return {IrReg(OperandKind::ControlFlowIndex, kConstBufferSelector), number};
    default: break;
    }
    return {IrReg(t.KindOf(type), number), number};
}

MemoryFile SelectBufferFromCbr(IlTranslator& t, IlToken token, const IlIndexValue& buffer) {
    const IrBuilder b = t.Before();
    const IrReg selector(OperandKind::ControlFlowIndex, kConstBufferSelector);
    const IrReg range(t.KindOf(IlRegType::ConstBufferRange), token.GetRegNumber());
    // Evaluate has already added the offset to the index, so the file's number is left at 0.
    b.Emit(IrOp::SelectConstBuffer, selector, {buffer.Evaluate(b), range});
    return {selector};
}

// The buffer of an operand whose first dimension picks one and whose second is the element.
MemoryFile FileByFirstDimension(IlTranslator& t, const IlAddressRecord& first, bool relative) {
    const IlRegType type = first.token.GetRegType();
    const IlIndexValue buffer = IndexOf(t, first);
    if (type == IlRegType::ConstBufferRange) {
        return SelectBufferFromCbr(t, first.token, buffer);
    }
    if (!buffer.reg) {
        NoteBufferUsed(t, first.token.GetRegNumber());
        return FileByNumber(t, type, first.token.GetRegNumber(), relative);
    }
    if (type == IlRegType::ConstBuffer) {
        // The index is unknown until run time, so all of these buffers count as used.
        t.compiler.Usage().constantBuffers |= kAllApplicationBuffers;
    }
    // The lowering adds the offset to the index.
    return {SelectBufferFromIndex(t.Before(), *buffer.reg, kConstBufferSelector), buffer.offset};
}

IrReg EmitMemoryLoad(IlTranslator& t, const MemoryFile& file, const IrSrc& address) {
    const IrBuilder b = t.Before();
    const IrReg result = b.NewTemp();
    // This load takes the address as its first source. PlaceWithAddress checks the second, so it
    // does not fit here.
    if (file.reg.kind == OperandKind::ImmediateConstBuffer) {
        ScInst* load =
            b.Make(IrOp::LoadImmediateConstant, result, {address, IrReg(file.reg.kind, kWholeImmediateBuffer)});
        load->EditPayload().resource.number = file.number;
        b.Place(load);
        return result;
    }
    // A ControlFlowIndex register stands for a constant buffer that was selected at run time.
    const bool constant = file.reg.kind == OperandKind::ConstBuffer || file.reg.kind == OperandKind::ControlFlowIndex;
    ScInst* load = b.Make(constant ? IrOp::LoadConstant : IrOp::LoadIndexed, result, {file.reg, address});
    load->EditPayload().resource.number = file.number;
    PlaceWithAddress(b, load);
    return result;
}

// The number of these registers names the array, so it cannot stand in for a missing element.
bool NamesOnlyTheArray(IlToken token) {
    const IlRegType type = token.GetRegType();
    return (type == IlRegType::IndexedTemp || type == IlRegType::ConstBuffer) && !token.HasSecondDimension() &&
           !token.HasOffset();
}

const ScInst* FindDefinedConstant(IlTranslator& t, int32_t number) {
    const ScOperand* value = t.cfg.valueTable->Find(OperandKind::FloatConst, number);
    const ScInst* def = value ? value->FirstDef() : nullptr;
    // A definition counts only if it gives a literal for at least one channel. Otherwise the
    // caller loads the constant from its buffer.
    return def && !def->Payload().literal.present.Empty() ? def : nullptr;
}

IrSrc IndexedConstantAddress(IlTranslator& t, IlToken token) {
    const IrBuilder b = t.Before();
    const IrChannel address = AddressRegisterOf(t, token);
    const bool rounds = address.reg.value->flags.Has(ValueFlag::RoundsIndex);
    // The address register holds a float. With 2.7 in it and register number 10, flooring reads
    // constant 12 and rounding reads 13.
    const IrChannel index =
        b.Compute(rounds ? IrOp::CvtF32ToI32Round : IrOp::CvtF32ToI32Floor, {b.Compute(IrOp::Mov, {address})});
    return IlIndexValue{index, token.GetRegNumber()}.Evaluate(b);
}

}  // namespace

IrReg ResolveMemoryOperand(IlTranslator& t, IlToken token, IrReg loopIndex) {
    const IlRegType type = token.GetRegType();
    // A loop index is already the whole address, so the token's own address is not decoded.
    if (loopIndex) {
        return EmitMemoryLoad(t, FileByNumber(t, type, token.GetRegNumber(), false), loopIndex);
    }

    const auto [first, second] = token.DecodeAddress();
    // With two dimensions the first picks the buffer and the second the element. With one, the
    // register number picks the file.
    IlIndexValue element = IndexOf(t, token.HasSecondDimension() ? second : first);
    if (NamesOnlyTheArray(token)) {
        // Without this, an operand that names array 3 and no element would take 3 as its element.
        element.offset = 0;
    }
    const bool relative = element.reg.has_value();
    const MemoryFile file = token.HasSecondDimension() ? FileByFirstDimension(t, first, relative)
                                                       : FileByNumber(t, type, token.GetRegNumber(), relative);
    // Set only when both hold: a register picks the element, and the buffer is reached through the
    // selector.
    if (relative && file.reg.kind == OperandKind::ControlFlowIndex) {
        t.cfg.flags.Set(CfgFlag::IndexesConstBuffers);
    }
    return EmitMemoryLoad(t, file, ElementAddress(t.Before(), type, element));
}

IrReg LoadConstFileOperand(IlTranslator& t, IlToken token) {
    const IrBuilder b = t.Before();
    const IrReg result = b.NewTemp();
    const int32_t number = token.GetRegNumber();
    const bool indexed = token.AddressMode() == IlAddressMode::Indexed;
    // An indexed read can reach any register, so no single definition can replace it.
    if (const ScInst* defined = indexed ? nullptr : FindDefinedConstant(t, number)) {
        for (int c : kAllChannels) {
            b.Mov(result.At(c), LiteralComponent{LiteralType::Float, defined->LiteralBits(c)});
        }
        return result;
    }

    const int32_t buffer = t.target.ConstFileBuffer();
    // The cast also refuses negative numbers. For an indexed read only the base is checked here,
    // since the index is known only at run time.
    if (buffer >= t.target.ConstBufferSlotCount() || static_cast<uint32_t>(number) >= kConstBufferVectors) {
        t.compiler.Abort(ScStatus::InvalidProgram);
    }
    b.LoadConstant(result, buffer, indexed ? IndexedConstantAddress(t, token) : IrSrc(number));
    t.cfg.flags.Set(CfgFlag::LoadsConstFile);

    // Limits registers 0 to 7 to the range -1 to 1: 3.5 becomes 1 and -2 becomes -1. Indexed reads
    // and constants with a known literal are not limited.
    if (!indexed && number < kClampedConstants && t.compiler.IsFlagOn(Option::ClampFirstConstants) &&
        !t.compiler.IsFlagOn(Option::UseConstantCache)) {
        b.Emit(IrOp::MinLegacyF32, result, {result, 1.0f});
        b.Emit(IrOp::MaxLegacyF32, result, {result, -1.0f});
    }
    return result;
}

IrReg SelectBufferFromIndex(IrBuilder b, const IrSrc& index, int32_t number) {
    const IrReg selector(OperandKind::ControlFlowIndex, number);
    // The machine back end takes the index as it is. On the other targets it has to pass through
    // the address register first.
    if (b.Cfg().Target().UsesMachineBackEnd()) {
        b.Emit(IrOp::SetBufferIndex, selector, {index});
        return selector;
    }
    const IrReg address(OperandKind::AddressReg);
    b.Project(address, index)->EditPayload().keepsIndexBits = true;
    b.Emit(IrOp::SetBufferIndex, selector, {address.X()});
    return selector;
}

IrChannel AddressRegisterOf(IlTranslator& t, IlToken token) {
    // The word after the token names the register and channel, so the token must use indexed
    // addressing.
    const uint32_t index = *token.AddressWords();
    const auto channel = static_cast<int>(il::index_token::kComponent.Get(index));
    if (channel >= kNumChannels) {
        t.compiler.Abort(ScStatus::BadRelativeAddress);
    }
    const auto number = static_cast<int32_t>(il::index_token::kRegister.Get(index));
    // Looked up by number in the value table, so that IndexedConstantAddress sees the flags kept
    // on the register's value.
    return IrReg(t.cfg.valueTable->GetOrCreate(OperandKind::IlAddress, number)).At(channel);
}

}  // namespace yub::sc
