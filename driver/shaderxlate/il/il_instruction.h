#pragma once

#include <array>
#include <boost/container/static_vector.hpp>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

#include "driver/shaderxlate/il/il_operand.h"

namespace yub {

using IlSources = std::initializer_list<IlSrcOperand>;

// One IL instruction, built on the stack and emitted at once:
//     IlInstruction(IlOp::AddF32, sum, {a, b}).Precise(mask).EmitTokens(out);
// A form with control words derives from it and overrides EmitExtraWords.
class IlInstruction {
public:
    explicit IlInstruction(IlOp op, IlSources sources = {}) : IlInstruction(op, std::nullopt, sources) {}
    IlInstruction(IlOp op, const std::optional<IlDstOperand>& dst, IlSources sources = {})
        : token_(il::inst::Token(op)), dst_(dst), sources_(sources) {}
    virtual ~IlInstruction() = default;

    IlOp Op() const { return il::inst::kOpcode.Get(token_); }
    uint32_t Token() const { return token_; }

    // Sets a field of the instruction token.
    template <unsigned First, unsigned Count, typename T>
    IlInstruction& Set(BitField<First, Count, T> field, std::type_identity_t<T> value) {
        field.Set(token_, value);
        return *this;
    }
    IlInstruction& Control(uint32_t value) { return Set(il::inst::kControl, value); }
    // The components (bit 0 is x) that must be computed exactly as written.
    IlInstruction& Precise(uint32_t mask);
    IlInstruction& Saturate(bool saturate = true);
    IlInstruction& AddSource(const IlSrcOperand& source);
    IlInstruction& AddTrailingWords(std::initializer_list<uint32_t> words);

    void EmitTokens(IlTokenVector& out) const;

protected:
    // The words between the token and the operands.
    virtual void EmitExtraWords(IlTokenVector&) const {}
    // The flags word among them, which may change how many sources there are.
    virtual uint32_t FlagsWord() const { return 0; }

private:
    bool MatchesShape() const;

    uint32_t token_;
    uint32_t preciseMask_ = 0;
    std::optional<IlDstOperand> dst_;
    boost::container::static_vector<IlSrcOperand, sc::kIlMaxSources> sources_;
    boost::container::static_vector<uint32_t, sc::kIlMaxTrailingWords> trailingWords_;
};

// An instruction with one control word that is always there.
class IlInstructionOneWord : public IlInstruction {
public:
    IlInstructionOneWord(const IlInstruction& base, uint32_t word) : IlInstruction(base), word_(word) {}

private:
    void EmitExtraWords(IlTokenVector& out) const override { out.Append(word_); }

    uint32_t word_;
};

// A load, store or atomic operation on a buffer or UAV.
class IlMemoryInstruction : public IlInstruction {
public:
    IlMemoryInstruction(IlOp op, uint32_t resource, const std::optional<IlDstOperand>& dst, IlSources sources);

    // Adds bits to the flags word, which is written from then on, even if they are zero.
    IlMemoryInstruction& AddFlags(uint32_t flags);
    // Makes it the indexed form, in which `index` picks the resource from its range and `format` describes it.
    IlMemoryInstruction& Indexed(uint32_t format, const IlSrcOperand& index);

private:
    void EmitExtraWords(IlTokenVector& out) const override;

    uint32_t flags_ = 0;
    uint32_t format_ = 0;
};

// Keeps a view of the text, which is cut short if its words cannot be counted.
class IlCommentInstruction : public IlInstruction {
public:
    explicit IlCommentInstruction(std::string_view text);

private:
    void EmitExtraWords(IlTokenVector& out) const override;

    std::string_view text_;
};

// Keeps a view of the buffer's words.
class IlImmediateConstantBufferInstruction : public IlInstruction {
public:
    explicit IlImmediateConstantBufferInstruction(std::span<const uint32_t> data);

private:
    void EmitExtraWords(IlTokenVector& out) const override;

    std::span<const uint32_t> data_;
};

}  // namespace yub
