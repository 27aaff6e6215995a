#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "compiler/include/il/il_token.h"
#include "compiler/include/il/instruction_token.h"
#include "support/assert.h"

namespace yub::sc {

// One decoded IL instruction, in canonical form: an operand that the translation may rewrite has an extension word,
// so that any register number fits, and an operand of a one-component register has a modifier word.
class IlInst {
public:
    uint32_t Token() const { return words_[0]; }
    IlOp Op() const { return il::inst::kOpcode.Get(Token()); }
    uint32_t Control() const { return il::inst::kControl.Get(Token()); }
    template <typename Field>
    auto Get(Field field) const {
        return field.Get(Token());
    }

    // The words between the token and the operands; the flags word, if there is one, is the first.
    std::span<const uint32_t> ControlWords() const { return {words_.data() + 1, controlCount_}; }
    bool HasFlagsWord() const { return controlCount_ > 0 && Get(il::inst::kHasFlagsWord); }
    uint32_t FlagsWord() const { return HasFlagsWord() ? words_[1] : 0; }

    unsigned DstCount() const { return dstStart_ != 0; }
    // None when the opcode has no destination.
    IlToken Dst() { return dstStart_ != 0 ? IlToken(&words_[dstStart_]) : IlToken(); }

    // Counts the index sources too.
    unsigned SrcCount() const { return srcCount_; }
    IlToken Src(unsigned index) {
        YUB_ASSERT(index < srcCount_);
        return IlToken(&words_[srcStart_[index]]);
    }

    // The second source of a matrix product names the first of several rows in consecutive registers.
    static constexpr unsigned kMatrixSrc = 1;
    // 1 for other instructions.
    unsigned MatrixRowCount() const;
    IlToken MatrixRow(unsigned row) {
        YUB_ASSERT(row < MatrixRowCount());
        return row == 0 ? Src(kMatrixSrc) : IlToken(&words_[rowStart_[row]]);
    }

    std::span<const uint32_t> TrailingWords() const { return {words_.data() + operandEnd_, trailingCount_}; }
    uint32_t TrailingWord(unsigned index) const {
        YUB_ASSERT(index < trailingCount_);
        return words_[operandEnd_ + index];
    }
    // The text of a comment, the words of an immediate constant buffer, or the entries of a function table or an
    // interface. They stay in the stream, right after the word that counts them.
    std::span<const uint32_t> InlineData() const { return inlineData_; }

    void SetOp(IlOp op) { il::inst::kOpcode.Set(words_[0], op); }
    void SetTrailingWord(uint32_t word) {
        words_[operandEnd_] = word;
        trailingCount_ = 1;
    }
    void DropTrailingWords() { trailingCount_ = 0; }

    // Whether the resource is picked by sources beyond those of the opcode.
    bool HasIndexSource() const { return il::HasIndexSource(Token()); }
    bool IsIfOpener() const;
    bool IsLoopOpener() const;
    bool IsStructureOpener() const;
    bool IsStructureCloser() const;
    bool IsSwitchLabel() const;
    bool WritesDouble() const;
    // `index` counts from 0.
    bool IsDoubleSrc(unsigned index) const;
    bool IsIntegerSrc(unsigned index) const;
    bool HasNarrowIntegerSrcs() const;
    static bool IsTypedUavAccess(IlOp op);
    static bool IsRawUavAccess(IlOp op);

private:
    friend class IlDecoder;

    static constexpr unsigned kMaxMatrixRows = 4;
    static constexpr unsigned kMaxControlWords = 6;
    static constexpr unsigned kMaxOperandWords = 12;
    static constexpr unsigned kMaxWords =
        1 + kMaxControlWords + (1 + kIlMaxSources + kMaxMatrixRows) * kMaxOperandWords + kIlMaxTrailingWords;

    std::array<uint32_t, kMaxWords> words_{};
    std::span<const uint32_t> inlineData_;
    uint8_t controlCount_ = 0;
    uint8_t dstStart_ = 0;
    uint8_t srcCount_ = 0;
    std::array<uint8_t, kIlMaxSources> srcStart_{};
    std::array<uint8_t, kMaxMatrixRows> rowStart_{};
    uint8_t operandEnd_ = 0;
    uint8_t trailingCount_ = 0;
};

}  // namespace yub::sc
