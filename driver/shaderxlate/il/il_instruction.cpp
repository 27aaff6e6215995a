/*
 * Collects a token, operands and trailing words into one IL instruction and appends it to a token
 * vector. The chained setters change only the object; EmitTokens then asserts that the parts fit
 * the opcode's shape and writes them in stream order. Derived forms add control words between the
 * token and the operands, and their setters must keep the token's bits in step with the words they
 * will write.
 */
#include "driver/shaderxlate/il/il_instruction.h"

#include <array>
#include <bit>

#include "support/assert.h"

namespace yub {

IlInstruction& IlInstruction::Precise(uint32_t mask) {
    preciseMask_ = mask & il::precise::kComponents.kMax;
    return *this;
}

// Without a destination, or with false, nothing changes; a saturation already set is not cleared.
IlInstruction& IlInstruction::Saturate(bool saturate) {
    if (saturate && dst_) {
        dst_ = dst_->Saturated();
    }
    return *this;
}

IlInstruction& IlInstruction::AddSource(const IlSrcOperand& source) {
    sources_.push_back(source);
    return *this;
}

IlInstruction& IlInstruction::AddTrailingWords(std::initializer_list<uint32_t> words) {
    trailingWords_.insert(trailingWords_.end(), words);
    return *this;
}

// The stream has no instruction lengths: the reader finds each end from the same shapes.
bool IlInstruction::MatchesShape() const {
    if (Op() == IlOp::Comment || il::IsImmediateConstBuffer(token_)) {
        return !dst_ && sources_.empty() && trailingWords_.empty();
    }
    const sc::IlOpShape& shape = GetIlOpShape(Op());
    // The source count depends on the token, the destination's type and the flags word, so a flag
    // that calls for another source must be set together with that source.
    return shape.known && shape.dstCount == unsigned{dst_.has_value()} &&
           sources_.size() == il::SourceCount(token_, dst_ ? dst_->Type() : IlRegType::None, FlagsWord()) &&
           trailingWords_.size() == il::TrailingWordCount(token_);
}

void IlInstruction::EmitTokens(IlTokenVector& out) const {
    YUB_ASSERT(MatchesShape());
    // The mask travels in a token of its own ahead of the instruction: 0b0011 marks x and y, and
    // zero writes no such token.
    if (preciseMask_ != 0) {
        out.Append(il::inst::Token(IlOp::Precise) | il::precise::kComponents(preciseMask_));
    }
    out.Append(token_);
    EmitExtraWords(out);
    if (dst_) {
        dst_->Emit(out);
    }
    for (const IlSrcOperand& source : sources_) {
        source.Emit(out);
    }
    out.Append({trailingWords_.data(), trailingWords_.size()});
}

IlMemoryInstruction::IlMemoryInstruction(IlOp op, uint32_t resource, const std::optional<IlDstOperand>& dst,
                                         IlSources sources)
    : IlInstruction(op, dst, sources) {
    Set(il::memory::kResource, resource);
}

IlMemoryInstruction& IlMemoryInstruction::AddFlags(uint32_t flags) {
    Set(il::inst::kHasFlagsWord, true);
    flags_ |= flags;
    return *this;
}

IlMemoryInstruction& IlMemoryInstruction::Indexed(uint32_t format, const IlSrcOperand& index) {
    Set(il::memory::kIndexed, true).AddSource(index);
    format_ = format;
    return *this;
}

// Both tests read the token and not the fields, because zero is a valid value of either word and
// must still be written once announced.
void IlMemoryInstruction::EmitExtraWords(IlTokenVector& out) const {
    if (il::inst::kHasFlagsWord.Get(Token())) {
        out.Append(flags_);
    }
    if (il::memory::kIndexed.Get(Token())) {
        out.Append(format_);
    }
}

// One byte is kept back for the terminating zero, so the longest text, 4 * kMax - 1 bytes, fills
// exactly kMax words.
IlCommentInstruction::IlCommentInstruction(std::string_view text)
    : IlInstruction(IlOp::Comment), text_(text.substr(0, il::comment::kTextWords.kMax * sizeof(uint32_t) - 1)) {}

void IlCommentInstruction::EmitExtraWords(IlTokenVector& out) const {
    // Five letters give 5 / 4 + 1 = 2 words. Four letters give 2 as well, the second all zero.
    const size_t wordCount = text_.size() / sizeof(uint32_t) + 1;  // with the terminating zero
    out.Append(static_cast<uint32_t>(wordCount));
    for (size_t i = 0; i < wordCount; ++i) {
        // The zeroed array pads the last word. If the length is a multiple of four, the last copy
        // starts at the end of the text, which is allowed and copies nothing.
        std::array<char, sizeof(uint32_t)> letters{};
        text_.copy(letters.data(), letters.size(), i * sizeof(uint32_t));
        out.Append(std::bit_cast<uint32_t>(letters));
    }
}

IlImmediateConstantBufferInstruction::IlImmediateConstantBufferInstruction(std::span<const uint32_t> data)
    : IlInstruction(IlOp::DclConstBuffer), data_(data) {
    Set(il::dcl_const_buffer::kImmediate, true);
}

void IlImmediateConstantBufferInstruction::EmitExtraWords(IlTokenVector& out) const {
    out.Append(static_cast<uint32_t>(data_.size()));
    out.Append(data_);
}

}  // namespace yub
