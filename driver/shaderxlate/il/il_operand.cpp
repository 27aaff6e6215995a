/*
 * Encodes source and destination operands as IL words: a token, then an extension word, a modifier
 * word, the first index and the second dimension, as far as the operand has them. The token's bits
 * announce the optional words, so Emit derives both from the same fields. The methods that alter a
 * modifier return a changed copy, so one operand can serve as the base of several.
 */
#include "driver/shaderxlate/il/il_operand.h"

#include "support/assert.h"

namespace yub {

using namespace il::operand;

// The offset counts as present even if it is zero, so an operand with element 0 is not IsPlain().
IlIndex IlIndex::Immediate(uint32_t value) {
    IlIndex index;
    index.offset_ = value;
    return index;
}

// A register without a modifier of its own lends the identity here, since Emit writes a modifier
// word for each index register.
IlIndex IlIndex::Relative(const IlSrcOperand& reg, std::optional<uint32_t> offset) {
    YUB_ASSERT(reg.IsPlain());
    IlIndex index;
    index.type_ = reg.Type();
    index.number_ = reg.Number();
    index.modifier_ = reg.Modifier();
    index.offset_ = offset;
    return index;
}

// IsPlain() takes zero to mean that there is no index, so a direct index without an offset must
// add no bits.
uint32_t IlIndex::TokenBits() const {
    return kAddressMode(IsRelative() ? sc::IlAddressMode::Relative : sc::IlAddressMode::Direct) |
           kHasOffset(offset_.has_value());
}

void IlIndex::Emit(IlTokenVector& out) const {
    if (IsRelative()) {
        // The failure sticks, so the Append calls below add nothing, and the translator learns of
        // it from Failed().
        if (number_ > kNumber.kMax) {
            out.Fail();  // Two words leave no room for an extension word.
        }
        out.Append(Token(*type_, number_) | kHasModifier(true));
        out.Append(modifier_);
    }
    if (offset_) {
        out.Append(*offset_);
    }
}

// Immediate 3 becomes number 3 with an empty index, so no offset word follows. A relative index
// leaves the number at 0.
IlOperand::Dimension IlOperand::NumberOrIndex(const IlIndex& index) {
    return index.IsRelative() ? Dimension{0, index} : Dimension{index.offset_.value_or(0), {}};
}

void IlOperand::Emit(IlTokenVector& out) const {
    // Temporaries and literals are never reused, so a long shader outgrows the token's number field.
    const bool extended = first_.number > kNumber.kMax && (type_ == IlRegType::Temp || type_ == IlRegType::Literal);
    out.Append(Token(type_, first_.number) | first_.index.TokenBits() | kHasExtension(extended) |
               kHasModifier(modifier_.has_value()) | kHasSecondDimension(second_.has_value()));
    if (extended) {
        // Register 0x10002, for example, writes 1 here.
        out.Append(first_.number >> 16);
    }
    if (modifier_) {
        out.Append(*modifier_);
    }
    first_.index.Emit(out);
    // The second token has no modifier word: the one written above holds for the whole operand.
    if (second_) {
        // The second token of a range repeats the flag, though no third dimension follows.
        out.Append(Token(type_, second_->number) | second_->index.TokenBits() |
                   kHasSecondDimension(!IsPerVertex(type_)));
        second_->index.Emit(out);
    }
}

IlSrcOperand IlSrcOperand::PerVertex(IlRegType type, const IlIndex& vertex, const IlIndex& reg) {
    YUB_ASSERT(IsPerVertex(type));
    return IlSrcOperand(type, NumberOrIndex(vertex), NumberOrIndex(reg));
}

// Unlike in PerVertex, immediates stay indexes: buffer 1, element 4 of range 7 gives two tokens
// numbered 7, with the offset words 1 and 4.
IlSrcOperand IlSrcOperand::InRange(IlRegType type, uint32_t number, const IlIndex& buffer, const IlIndex& element) {
    return IlSrcOperand(type, Dimension{number, buffer}, Dimension{number, element});
}

IlSrcOperand IlSrcOperand::Swizzled(IlSelect x, IlSelect y, IlSelect z, IlSelect w) const {
    return WithModifier((Modifier() & ~il::src_modifier::kSelectMask) | il::src_modifier::Selects(x, y, z, w));
}

IlSrcOperand IlSrcOperand::WithModifier(uint32_t modifier) const {
    IlSrcOperand result = *this;
    result.modifier_ = modifier;
    return result;
}

IlDstOperand IlDstOperand::PerVertex(IlRegType type, uint32_t vertex, uint32_t reg) {
    YUB_ASSERT(IsPerVertex(type));
    return IlDstOperand(type, Dimension{vertex, {}}, Dimension{reg, {}});
}

// Masks replace each other and do not intersect: Masked(1) followed by Masked(2) writes y alone.
IlDstOperand IlDstOperand::Masked(uint32_t mask) const {
    return WithModifier(il::dst_modifier::kWriteModes.With(Modifier(), il::dst_modifier::WriteMask(mask)));
}

IlDstOperand IlDstOperand::Saturated() const {
    return WithModifier(il::dst_modifier::kSaturate.With(Modifier(), true));
}

IlDstOperand IlDstOperand::WithModifier(uint32_t modifier) const {
    IlDstOperand result = *this;
    result.modifier_ = modifier;
    return result;
}

}  // namespace yub
