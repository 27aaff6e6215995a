/*
 * Translates decoded DXBC operands into IL operands. A source becomes a literal, a register or the
 * result of a constant-buffer load, and then gets its swizzle, absolute value and negation; a
 * destination becomes a register with a write mask. Relative indexes are operands themselves, so
 * translating one recurses into TranslateOperand. Literals, moves, additions and loads that an
 * operand needs are emitted during its translation, so operands must be translated before the
 * instruction that uses them is emitted. Operands that IL can't express are reported through Fail.
 */
#include "driver/shaderxlate/il_codes.h"
#include "driver/shaderxlate/translator.h"

namespace yub {

using dxbc::ComponentCount;
using dxbc::OperandType;

namespace {

// The index register of an operand is two words, with no room for the high half of a number.
constexpr uint32_t kMaxIndexTemp = il::operand::kNumber.kMax;
// Some registers are named in the control field of an instruction.
constexpr uint32_t kMaxRegisterNumber = il::inst::kControl.kMax;

// Only this representation adds a constant to the register; for other ones there is nothing to
// add.
std::optional<uint32_t> OffsetOf(const DxbcOperand::Index& index) {
    const bool hasOffset = index.representation == dxbc::IndexRepresentation::Immediate32PlusRelative;
    return hasOffset ? std::optional(index.immediate) : std::nullopt;
}

// Whether IL has a register for the operand, and a way to index it as the operand does.
bool HasIlForm(const DxbcOperand& operand) {
    if (ToIl(operand.type) == IlRegType::None || operand.IsImmediate()) {
        return false;
    }
    // Temporaries can't be indexed at run time here, and their numbers must stay below kFirstTemp.
    if (operand.Is(OperandType::Temp)) {
        return operand.dimension == 1 && operand.IsIndexImmediate(0) &&
               operand.ImmediateIndex(0) < DxbcTranslator::kFirstTemp;
    }
    switch (operand.dimension) {
    // A per-vertex operand has its register in the second index, which RegisterNumber doesn't
    // check, so its limit is checked here. For others the first index names the register and must
    // be known now.
    case 2:
        return operand.IsPerVertexType() ? operand.IsIndexRelative(1) || operand.ImmediateIndex(1) <= kMaxRegisterNumber
                                         : operand.IsIndexImmediate(0);
    case 3: return operand.Is(OperandType::ConstantBuffer) && operand.IsIndexImmediate(0);
    default: return true;
    }
}

}  // namespace

IlRegType DxbcTranslator::RegisterType(const DxbcOperand& operand) {
    if (!HasIlForm(operand)) {
        Fail(TranslateStatus::Unsupported);
    }
    return ToIl(operand.type);
}

// Reads the first index as an immediate, so callers must handle a relative one themselves. The
// limit applies to the shader's own number, before the binding table replaces it.
uint32_t DxbcTranslator::RegisterNumber(const DxbcOperand& operand) {
    const uint32_t number = operand.ImmediateIndex(0);
    if (number > kMaxRegisterNumber) {
        Fail(TranslateStatus::Unsupported);
    }
    const BindingEntry* entry = BindingEntryOf(operand);
    if (!UsesRangeBinding() || !operand.IsBindable()) {
        return number;
    }
    // Returns the shader's own number, since there is no entry to read below.
    if (!entry) {
        Fail(TranslateStatus::UnboundRegister);
        return number;
    }
    return entry->flags.Has(BindingFlag::KeepsNumber) ? number : entry->ilNumber;
}

// Before shader model 5.1 a bindable operand such as t5 has a single index that both finds its
// range and picks the member. From 5.1 on, the first index names the range and the second picks
// the member.
unsigned DxbcTranslator::RangeIndexPosition(const DxbcOperand& operand) const {
    return UsesRangeBinding() && operand.IsBindable() && !IsShaderModel51() ? 0 : 1;
}

// Yields the index as a source to be read from x. An immediate becomes a literal with zeros in its
// other components; a relative index is computed into a new temporary. For r1.x + 3, the sum of
// r1.x and a literal 3 goes to the temporary's x.
IlSrcOperand DxbcTranslator::IndexToTemp(const DxbcOperand& operand, unsigned i) {
    const DxbcOperand::Index& index = operand.indexes[i];
    if (!index.relative) {
        return DeclareLiteral({index.immediate, 0, 0, 0});
    }
    const IlSrcOperand relative = TranslateOperand(*index.relative);
    const uint32_t temp = NewTemp();
    const IlDstOperand dst = IlDstOperand::Temp(temp).Masked(kMaskX);
    if (const std::optional<uint32_t> offset = OffsetOf(index)) {
        Emit({IlOp::AddI32, dst, {relative, DeclareLiteral({*offset, 0, 0, 0})}});
    } else {
        Emit({IlOp::Mov, dst, {relative}});
    }
    return IlSrcOperand::Temp(temp).Replicated(IlSelect::X);
}

// An IL index can only name a temporary and select a component of it. Anything else, such as a
// negated source or a literal, is first moved to a new temporary, and the move applies the
// modifiers.
IlIndex DxbcTranslator::RelativeIndex(const IlSrcOperand& source, std::optional<uint32_t> offset) {
    IlSrcOperand reg = source;
    const bool onlySwizzled = (source.Modifier() & ~il::src_modifier::kSelectMask) == 0;
    if (source.Type() != IlRegType::Temp || !source.IsPlain() || !onlySwizzled) {
        const uint32_t temp = NewTemp();
        Emit({IlOp::Mov, IlDstOperand::Temp(temp).Masked(kMaskX), {source}});
        reg = IlSrcOperand::Temp(temp).Replicated(IlSelect::X);
    }
    if (reg.Number() > kMaxIndexTemp) {
        Fail(TranslateStatus::Unsupported);
    }
    return IlIndex::Relative(reg, offset);
}

// Unlike in a range index, the constant part stays in the index itself and needs no addition.
IlIndex DxbcTranslator::TranslateIndex(const DxbcOperand& operand, unsigned i) {
    const DxbcOperand::Index& index = operand.indexes[i];
    return index.relative ? RelativeIndex(TranslateOperand(*index.relative), OffsetOf(index))
                          : IlIndex::Immediate(index.immediate);
}

// An index of a range is an immediate or a register, never their sum.
IlIndex DxbcTranslator::TranslateRangeIndex(const DxbcOperand& operand, unsigned i, uint32_t immediate) {
    // IndexToTemp has already added the constant part, so no offset is passed on. The caller
    // supplies the immediate because the index of a range member may differ from the one written
    // in the operand.
    return operand.IsIndexRelative(i) ? RelativeIndex(IndexToTemp(operand, i)) : IlIndex::Immediate(immediate);
}

IlDstOperand DxbcTranslator::TranslateDstOperand(const DxbcOperand& operand) {
    // IL has no null register: an unwanted result goes to a temporary that nothing reads.
    return ApplyWriteMask(operand, operand.IsNull() ? IlDstOperand::Temp(NewTemp()) : TranslateDstRegister(operand));
}

IlDstOperand DxbcTranslator::TranslateDstRegister(const DxbcOperand& operand) {
    const IlRegType type = RegisterType(operand);
    const bool perVertex = operand.dimension == 2 && operand.IsPerVertexType();
    // Three indexes belong to constant buffers alone, which are no destination, and a per-vertex
    // destination needs both of its indexes immediate.
    if (operand.dimension == 3 || (perVertex && operand.HasRelativeIndex())) {
        Fail(TranslateStatus::Unsupported);
    }
    // The whole address is in the index, with base 0: an output at r0.x + 2 becomes register 0
    // indexed by r0.x with offset 2. This must precede RegisterNumber, which needs an immediate.
    if (operand.dimension == 1 && operand.IsIndexRelative(0)) {
        return IlDstOperand(type, 0, TranslateIndex(operand, 0));
    }
    const uint32_t number = RegisterNumber(operand);
    if (perVertex) {
        return IlDstOperand::PerVertex(type, number, operand.ImmediateIndex(1));
    }
    return operand.dimension == 2 ? IlDstOperand(type, number, TranslateIndex(operand, 1)) : IlDstOperand(type, number);
}

IlDstOperand DxbcTranslator::ApplyWriteMask(const DxbcOperand& operand, const IlDstOperand& dst) {
    return operand.WriteMask() == kMaskAll ? dst : dst.Masked(operand.WriteMask());
}

// Immediates are taken out first because HasIlForm refuses them. Whichever path is taken, the
// modifiers come last, so a loaded constant is swizzled like a register.
IlSrcOperand DxbcTranslator::TranslateOperand(const DxbcOperand& operand) {
    if (operand.IsImmediate()) {
        return ApplySourceModifiers(operand, TranslateImmediate(operand));
    }
    if (operand.Is(OperandType::ConstantBuffer) && options_.constantBuffersInMemory) {
        return ApplySourceModifiers(operand, LoadConstantBufferOperand(operand));
    }
    return ApplySourceModifiers(operand, TranslateSrcRegister(operand));
}

// A single value fills the literal.
IlSrcOperand DxbcTranslator::TranslateImmediate(const DxbcOperand& operand) {
    if (operand.componentCount != ComponentCount::One) {
        return DeclareLiteral(operand.immediates);
    }
    const uint32_t low = operand.immediates[0];
    // A 32-bit value 7 gives {7, 7, 7, 7}, while a 64-bit one repeats its pair of words, so that
    // both xy and zw hold the whole value.
    const uint32_t high = operand.Is(OperandType::Immediate64) ? operand.immediates[1] : low;
    return DeclareLiteral({low, high, low, high});
}

IlSrcOperand DxbcTranslator::TranslateSrcRegister(const DxbcOperand& operand) {
    IlRegType type = RegisterType(operand);
    if (type == IlRegType::ConstBuffer && UsesRangeBinding()) {
        type = IlRegType::ConstBufferRange;
    }
    // Inputs that the fetcher has loaded are in temporaries. An input it doesn't know falls
    // through and is read as an ordinary register.
    if (fetcher_ && operand.Is(OperandType::Input) && operand.dimension == 1) {
        if (operand.IsIndexRelative(0)) {
            return fetcher_->SelectInput(IndexToTemp(operand, 0));
        }
        if (const std::optional<IlSrcOperand> temp = fetcher_->FindInput(operand.ImmediateIndex(0))) {
            return *temp;
        }
    }
    // With a relative first index there is no number to look up; the index then carries the
    // address, or the vertex of a per-vertex operand.
    const uint32_t number = operand.IsIndexRelative(0) ? 0 : RegisterNumber(operand);
    if (operand.dimension < 2) {
        return operand.IsIndexRelative(0) ? IlSrcOperand(type, 0, TranslateIndex(operand, 0))
                                          : IlSrcOperand(type, number);
    }
    // The first index names the range, the second picks a buffer in it and the third an element of
    // that buffer.
    if (operand.dimension == 3) {
        const IlIndex buffer = TranslateRangeIndex(operand, 1, RangeIndexValue(operand));
        return IlSrcOperand::InRange(type, number, buffer, TranslateRangeIndex(operand, 2, operand.ImmediateIndex(2)));
    }
    if (operand.IsPerVertexType()) {
        // Translated in a statement of its own, since both indexes may emit instructions and C++
        // leaves the order of evaluating arguments open.
        const IlIndex vertex = TranslateIndex(operand, 0);
        return IlSrcOperand::PerVertex(type, vertex, TranslateIndex(operand, 1));
    }
    return IlSrcOperand(type, number, TranslateIndex(operand, 1));
}

// Reads the buffer as a structured one, whose address is an element in x and a byte offset in y.
IlSrcOperand DxbcTranslator::LoadConstantBufferOperand(const DxbcOperand& operand) {
    // This path doesn't go through RegisterType, so it makes the same check itself.
    if (!HasIlForm(operand)) {
        Fail(TranslateStatus::Unsupported);
    }
    // The element is the last index; with three, the middle one picks the buffer from its range.
    const DxbcOperand::Index& element = operand.indexes[operand.dimension == 3 ? 2 : 1];
    const uint32_t offset = element.immediate;
    const uint32_t literal = NewLiteral();
    const uint32_t result = NewTemp();
    IlSrcOperand address = IlSrcOperand::Literal(literal);
    if (element.relative) {
        using enum sc::IlWriteMode;
        const uint32_t temp = NewTemp();
        // The element goes to x and zero to y, as a constant is loaded whole from byte 0 of its
        // element. For r1.x + 3 the address is (r1.x + 3, 0).
        const IlDstOperand dst =
            IlDstOperand::Temp(temp).WithModifier(il::dst_modifier::WriteModes(Write, Zero, Keep, Keep));
        const IlSrcOperand relative = TranslateOperand(*element.relative);
        if (offset != 0) {
            Emit(IlLiteralDeclaration(literal, {offset, offset, offset, offset}));
            Emit({IlOp::AddI32, dst, {relative, IlSrcOperand::Literal(literal)}});
        } else {
            // Without an offset a move is enough, and the literal's number is neither declared nor
            // read.
            Emit({IlOp::Mov, dst, {relative}});
        }
        address = IlSrcOperand::Temp(temp);
    } else {
        // A fixed element 5 gives the address {5, 0, 0, 0}, so no instruction is needed to compute
        // it.
        Emit(IlLiteralDeclaration(literal, {offset, 0, 0, 0}));
    }

    IlMemoryInstruction load(IlOp::BufferLoadStructured, RegisterNumber(operand), IlDstOperand::Temp(result),
                             {address});
    if (UsesRangeBinding()) {
        // Must come before the load is emitted, so that whatever computes the index precedes it.
        load.Indexed(kConstantBufferStride, ResourceIndexOperand(operand));
    }
    if (operand.nonUniform) {
        load.AddFlags(il::memory::buffer_flags::kNonUniform(true));
    }
    Emit(load);
    return IlSrcOperand::Temp(result);
}

IlSrcOperand DxbcTranslator::ApplySourceModifiers(const DxbcOperand& operand, IlSrcOperand source) {
    const auto select = [&](unsigned position) { return static_cast<IlSelect>(operand.Selector(position)); };
    const bool isScalar =
        operand.componentCount == ComponentCount::None || operand.componentCount == ComponentCount::One;
    // The identity swizzle of a constant-buffer declaration is not shown, so it is not written either.
    if ((operand.selectionMode == dxbc::SelectionMode::Swizzle && operand.showSelection) ||
        operand.selectionMode == dxbc::SelectionMode::SelectOne) {
        // Selector codes are cast directly, so DXBC and IL must number the components alike.
        source = source.Swizzled(select(0), select(1), select(2), select(3));
    } else if (isScalar && !operand.IsImmediate()) {
        // A scalar register has its value in x. Immediates are left out because their literal is
        // already filled, and replicating x would lose the high word of a 64-bit value.
        source = source.Replicated(IlSelect::X);
    }
    // Absolute value goes before negation, so an operand with both flags reads as -|x|.
    if (operand.absolute) {
        source = source.Abs();
    }
    return operand.negate ? source.Negated() : source;
}

}  // namespace yub
