/*
 * Reads one IL instruction of variable length in stream order: token, control words, destination,
 * sources, trailing words, inline data. Bits in the words already read tell which words follow, so
 * no step can be moved ahead of the one that it depends on. All but the inline data is copied
 * through Insert, with size_ as the write position, and the recorded starts are indices into that
 * copy. Extension and modifier words that the stream leaves out are put in on the way, which lets
 * the translation rewrite operands in place.
 */
#include "compiler/il/decode/il_decoder.h"

#include <algorithm>

namespace yub::sc {

namespace {

using namespace il::operand;

bool DstNeedsExtension(uint32_t token) {
    using enum IlRegType;
    const IlRegType type = Type(token);
    return type == Temp || kHasModifier.Get(token) || HasImplicitModifier(type) || IsIndexedArray(type) ||
           type == Output || type == OutputControlPoint || type == PatchConstant;
}

// An immediate constant buffer gets the word for its relative addressing or for a modifier, not
// for its type alone.
bool SrcNeedsExtension(uint32_t token) {
    using enum IlRegType;
    const IlRegType type = Type(token);
    switch (type) {
    case Temp:
    case PatchConstant:
    case ConstFloat:
    case Literal:
    case VertexOutput:
    case Vertex:
    case Interpolant: return true;
    default:
        return kHasModifier.Get(token) || HasImplicitModifier(type) || IsMemoryRegType(type) || IsPerVertex(type) ||
               (type == ImmediateConstBuffer && kAddressMode.Get(token) == IlAddressMode::Relative);
    }
}

}  // namespace

// Copies one instruction from the input into an IlInst. Past the end of the input every word reads as zero, which
// announces nothing further; the shortage is reported at the end.
class IlDecoder {
public:
    IlDecoder(std::span<const uint32_t>& input, IlInst& inst) : input_(input), inst_(inst) {}

    IlDecodeResult Decode();

private:
    // Takes words from the stream and words that the decoder adds, so size_ can run ahead of the
    // number of words consumed.
    uint32_t Insert(uint32_t word) {
        YUB_ASSERT(size_ < inst_.words_.size());
        return inst_.words_[size_++] = word;
    }
    uint32_t ReadToken();
    void ReadTokens(unsigned count);
    bool ResolveMatrixProduct();
    void ReadControlWords();
    uint32_t ReadFlagsWord() { return inst_.Get(il::inst::kHasFlagsWord) ? ReadToken() : 0; }
    unsigned ReadOperandHead(bool (*needsExtension)(uint32_t));
    void InsertImplicitModifier(unsigned start, uint32_t modifier);
    void ReadDst();
    void ReadDstIndex();
    uint32_t ReadSrcDimension();
    void ReadSrc(unsigned index);
    void CopyMatrixRows(unsigned start);
    void ReadInlineData(uint32_t count);
    uint32_t InlineDataCount() const;

    // A reference, so the caller's span moves on with each word read, also when decoding then
    // fails.
    std::span<const uint32_t>& input_;
    IlInst& inst_;
    uint8_t size_ = 0;
    bool truncated_ = false;
};

IlDecodeResult IlDecoder::Decode() {
    // The same IlInst may hold an earlier instruction. Its old words stay in the array, but the
    // reset counts hide them. A dstStart_ of 0 can mean no destination because word 0 is the
    // token.
    inst_.controlCount_ = inst_.dstStart_ = inst_.srcCount_ = inst_.trailingCount_ = 0;
    inst_.operandEnd_ = 1;
    inst_.inlineData_ = {};
    ReadToken();
    if (!ResolveMatrixProduct() || !GetIlOpShape(inst_.Op()).known) {
        return IlDecodeResult::UnknownOpcode;
    }

    // An immediate constant buffer has neither control words nor operands, just one trailing word
    // that counts its inline data.
    unsigned trailingCount = 1;
    if (!il::IsImmediateConstBuffer(inst_.Token())) {
        trailingCount = il::TrailingWordCount(inst_.Token());
        if (trailingCount > kIlMaxTrailingWords) {
            return IlDecodeResult::TooManyWords;
        }
        ReadControlWords();
        // Leaves out the token. This must be set before FlagsWord is called below, which gives 0
        // while the count is 0.
        inst_.controlCount_ = size_ - 1;
        if (GetIlOpShape(inst_.Op()).dstCount != 0) {
            ReadDst();
        }
        const IlRegType dstType = inst_.Dst() ? inst_.Dst().GetRegType() : IlRegType::None;
        const unsigned srcCount = il::SourceCount(inst_.Token(), dstType, inst_.FlagsWord());
        if (srcCount > kIlMaxSources) {
            return IlDecodeResult::TooManyWords;
        }
        inst_.srcCount_ = srcCount;
        for (unsigned index = 0; index < inst_.srcCount_; ++index) {
            ReadSrc(index);
        }
    }
    // InlineDataCount finds the trailing words through these two members, so they are set first.
    inst_.operandEnd_ = size_;
    inst_.trailingCount_ = trailingCount;
    ReadTokens(trailingCount);
    ReadInlineData(InlineDataCount());
    return truncated_ ? IlDecodeResult::Truncated : IlDecodeResult::Ok;
}

uint32_t IlDecoder::ReadToken() {
    if (input_.empty()) {
        truncated_ = true;
        return Insert(0);
    }
    const uint32_t word = input_.front();
    input_ = input_.subspan(1);
    return Insert(word);
}

void IlDecoder::ReadTokens(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
        ReadToken();
    }
}

// The control field of a matrix product picks the opcode for the matrix's size.
bool IlDecoder::ResolveMatrixProduct() {
    if (inst_.Op() != IlOp::MatrixProduct) {
        return true;
    }
    // Relies on the matrix opcodes being numbered in a row from Matrix4x4, which control 0
    // selects, to Matrix3x2. A control value that leads past the last one ends the decode as an
    // unknown opcode.
    const uint32_t op = ToUnderlying(IlOp::Matrix4x4) + inst_.Control();
    inst_.SetOp(static_cast<IlOp>(op));
    return op <= ToUnderlying(IlOp::Matrix3x2);
}

void IlDecoder::ReadControlWords() {
    const unsigned secondWord = inst_.Get(il::inst::kHasSecondWord);
    const IlWords words = GetIlOpShape(inst_.Op()).words;
    switch (words) {
    case IlWords::None:
    case IlWords::Counted: return;
    case IlWords::One: return ReadTokens(1);
    case IlWords::Two: return ReadTokens(2);
    case IlWords::Plain: return ReadTokens(inst_.Get(il::inst::kHasFlagsWord) + secondWord);
    case IlWords::LegacySample:
        return ReadTokens(inst_.Get(il::inst::kHasFlagsWord) + secondWord +
                          inst_.Get(il::legacy_sample::kHasFurtherOffsets));
    case IlWords::Sample:
    case IlWords::BufferInfo: {
        using namespace il::sample;
        // The flags word comes first because its bits announce some of the later words. With a
        // second word, offsets and a resource word but no index source or sampler word, three more
        // follow it, which makes four control words.
        const uint32_t flagsWord = ReadFlagsWord();
        const bool dimensionWord = words == IlWords::Sample && inst_.HasIndexSource();
        return ReadTokens(secondWord + dimensionWord + inst_.Get(kHasOffsets) + flags::kHasResourceWord.Get(flagsWord) +
                          flags::kHasSamplerWord.Get(flagsWord));
    }
    case IlWords::ResourceInfo:
    case IlWords::SampleQuery:
        // ReadFlagsWord runs while the argument is computed, so the flags word is still stored
        // ahead of the words that ReadTokens copies.
        return ReadTokens(secondWord + inst_.HasIndexSource() +
                          il::sample::flags::kHasResourceWord.Get(ReadFlagsWord()));
    case IlWords::BufferLoad: {
        using namespace il::memory;
        return ReadTokens(secondWord + inst_.Get(kIndexed) + buffer_flags::kHasResourceWord.Get(ReadFlagsWord()));
    }
    case IlWords::Uav: {
        using namespace il::memory::uav_flags;
        const uint32_t flagsWord = ReadFlagsWord();
        // Any of the three conditions announces the word, but it is there once even if several
        // hold.
        const bool formatWord = inst_.HasIndexSource() || kWideIndex.Get(flagsWord) || kBoundDescriptor.Get(flagsWord);
        return ReadTokens(formatWord + kHasResourceWord.Get(flagsWord));
    }
    }
}

// The token, the extension word and the modifier word if the stream has one. Returns where they start.
unsigned IlDecoder::ReadOperandHead(bool (*needsExtension)(uint32_t)) {
    const unsigned start = size_;
    const uint32_t token = ReadToken();
    if (kHasExtension.Get(token)) {
        ReadToken();
    } else if (needsExtension(token)) {
        // The extension holds the upper 16 bits of the register number, so register 5 gets 0. It
        // has to go in now, since the modifier word comes right after it.
        Insert(static_cast<uint32_t>(IlToken(&inst_.words_[start]).GetRegNumber()) >> 16);
        kHasExtension.Set(inst_.words_[start], true);
    }
    ReadTokens(kHasModifier.Get(token));
    return start;
}

// Appends at the end of the copy, so it must be called straight after ReadOperandHead, before any
// index or offset word is read.
void IlDecoder::InsertImplicitModifier(unsigned start, uint32_t modifier) {
    uint32_t& token = inst_.words_[start];
    if (!kHasModifier.Get(token) && HasImplicitModifier(Type(token))) {
        kHasModifier.Set(token, true);
        Insert(modifier);
    }
}

void IlDecoder::ReadDst() {
    inst_.dstStart_ = ReadOperandHead(DstNeedsExtension);
    if (inst_.Op() != IlOp::DclInterpolant) {
        InsertImplicitModifier(inst_.dstStart_, il::dst_modifier::WriteMask(0b0001));
    }
    const IlToken dst = inst_.Dst();
    ReadTokens(IsPerVertex(dst.GetRegType()) && dst.HasSecondDimension());
    if (dst.AddressMode() == IlAddressMode::Indexed) {
        ReadToken();
    } else if (dst.AddressMode() == IlAddressMode::Relative) {
        ReadDstIndex();
    }
    ReadTokens(dst.HasOffset());
}

void IlDecoder::ReadDstIndex() {
    // Unlike a source, the index is copied as it stands, with no words added. Up to four words can
    // follow its token.
    const uint32_t index = ReadToken();
    const bool secondDimension = kAddressMode.Get(index) == IlAddressMode::Direct && kHasSecondDimension.Get(index);
    ReadTokens(kHasExtension.Get(index) + kHasModifier.Get(index) + secondDimension + kHasOffset.Get(index));
}

// Returns the dimension's token.
uint32_t IlDecoder::ReadSrcDimension() {
    const unsigned start = ReadOperandHead(SrcNeedsExtension);
    InsertImplicitModifier(start, il::src_modifier::Replicate(IlSelect::X));
    const uint32_t token = inst_.words_[start];
    const IlAddressMode mode = kAddressMode.Get(token);
    // A relative index takes two words, an indexed one takes one, and other modes take none.
    ReadTokens(mode == IlAddressMode::Relative ? 2 : mode == IlAddressMode::Indexed);
    ReadTokens(kHasOffset.Get(token));
    return token;
}

void IlDecoder::ReadSrc(unsigned index) {
    const unsigned start = inst_.srcStart_[index] = size_;
    // The second dimension's own flag is ignored, so an operand has two dimensions at most.
    if (kHasSecondDimension.Get(ReadSrcDimension())) {
        ReadSrcDimension();
    }
    if (index == IlInst::kMatrixSrc) {
        CopyMatrixRows(start);
    }
}

void IlDecoder::CopyMatrixRows(unsigned start) {
    // Fixed before the loop because Insert moves size_. Each further row becomes a full operand
    // with its own register number: if the source of a Matrix4x3 names register 8, the two copies
    // name 9 and 10. Other instructions have one row and copy nothing.
    const unsigned end = size_;
    for (unsigned row = 1; row < inst_.MatrixRowCount(); ++row) {
        inst_.rowStart_[row] = size_;
        for (unsigned i = start; i < end; ++i) {
            Insert(inst_.words_[i]);
        }
        const IlToken copy = inst_.MatrixRow(row);
        copy.SetRegNumber(static_cast<int32_t>(copy.GetRegNumber() + row));
    }
}

uint32_t IlDecoder::InlineDataCount() const {
    if (inst_.Op() == IlOp::Comment) {
        // A comment keeps its count in a field of the trailing word, while the other counted
        // instructions use their whole last trailing word.
        return il::comment::kTextWords.Get(inst_.TrailingWord(0));
    }
    const bool counted = inst_.Op() == IlOp::DclFunctionTable || inst_.Op() == IlOp::DclInterface ||
                         il::IsImmediateConstBuffer(inst_.Token());
    return counted ? inst_.TrailingWords().back() : 0;
}

void IlDecoder::ReadInlineData(uint32_t count) {
    truncated_ = truncated_ || count > input_.size();
    // A view into the caller's stream, not a copy, so it is valid only as long as that memory. If
    // 10 words are announced and 6 are left, it has 6 and the result is Truncated.
    inst_.inlineData_ = input_.first(std::min<size_t>(count, input_.size()));
    input_ = input_.subspan(inst_.inlineData_.size());
}

IlDecodeResult DecodeInst(std::span<const uint32_t>& input, IlInst& inst) {
    return IlDecoder(input, inst).Decode();
}

}  // namespace yub::sc
