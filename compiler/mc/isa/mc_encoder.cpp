// The encoder's output: literals, extension words and the emission of finished instructions.

#include "compiler/mc/isa/mc_encoder.h"

#include <utility>

namespace yub::sc {
namespace {

// Formats not named here count as Scalar through the default, so a new vector or memory format
// needs a case of its own or the statistics misplace it.
McInstClass ClassOf(McEncoding encoding) {
    using enum McEncoding;
    // clang-format off
    switch (encoding) {
    case Vop1: case Vop2: case Vopc: case Vop3: case Vintrp: return McInstClass::VectorAlu;
    case Mubuf: case Mtbuf: case Mimg: case Flat: return McInstClass::VectorMemory;
    case Ds: return McInstClass::DataShare;
    case Exp: return McInstClass::Export;
    default: return McInstClass::Scalar;
    }
    // clang-format on
}

}  // namespace

McEncoder::McEncoder(McGeneration generation, McEncoderListener* listener)
    : isa_(generation), formats_(&FormatsOf(isa_.Layout())), listener_(listener) {}

// Until something is appended, LastIndex() equals NextIndex(). A pending word and a recorded error
// survive the change of code.
void McEncoder::SetCode(McCodeRef code) {
    code_ = code;
    lastIndex_ = code.Size();
}

// The value only waits in pendingWord_; the next EmitWord puts it after the instruction. Asking
// twice for 1000 shares one word, while 1000 and then 2000, or any literal after an extension
// word, records SecondLiteral.
uint32_t McEncoder::Literal(uint32_t value) {
    if (pendingWord_ && (pendingIsExtension_ || *pendingWord_ != value)) {
        Fail(McEncodeError::SecondLiteral);
    }
    pendingWord_ = value;
    pendingIsExtension_ = false;
    return kLiteralCode;
}

uint32_t McEncoder::Constant(uint32_t value) {
    uint32_t code = isa_.InlineConstantCode(value);
    return code == kLiteralCode ? Literal(value) : code;
}

uint32_t McEncoder::SubDwordSource(uint32_t src0, const SubDwordControl& control, const VopModifiers& modifiers) {
    const SubDwordFields& f = formats_->subDword;
    // The instruction's own source 0 field will hold the code that marks the extension, so the
    // register number moves into the extension word.
    uint64_t fields = f.src0(src0) | f.dstSelect(ToUnderlying(control.dstSelect)) |
                      f.dstUnused(ToUnderlying(control.dstUnused)) | f.clamp(modifiers.clamp);
    for (uint32_t i = 0; i < control.srcSelect.size(); ++i) {
        // The shifted masks rely on the field cutting its value to one bit: with negMask 2, source
        // 0 gets 2, cut to 0, and source 1 gets 1.
        fields |= f.src[i].select(ToUnderlying(control.srcSelect[i])) |
                  f.src[i].signExtend(control.signExtendMask >> i) | f.src[i].neg(modifiers.negMask >> i) |
                  f.src[i].abs(modifiers.absMask >> i);
    }
    return ExtensionSource(kSubDwordCode, fields);
}

uint32_t McEncoder::LaneShuffleSource(uint32_t src0, const LaneShuffleControl& control, const VopModifiers& modifiers) {
    const LaneShuffleFields& f = formats_->laneShuffle;
    uint64_t fields = f.src0(src0) | f.control(control.control) | f.boundControl(control.boundControl) |
                      f.bankMask(control.bankMask) | f.rowMask(control.rowMask);
    for (uint32_t i = 0; i < std::size(f.neg); ++i) {
        fields |= f.neg[i](modifiers.negMask >> i) | f.abs[i](modifiers.absMask >> i);
    }
    return ExtensionSource(kLaneShuffleCode, fields);
}

// The fields are positioned within a 64-bit pair of instruction and extension, hence the upper
// half is the word to append.
uint32_t McEncoder::ExtensionSource(uint32_t code, uint64_t fields) {
    if (isa_.Layout() == McLayout::A) {
        Fail(McEncodeError::NotOnThisGeneration);
        return 0;
    }
    // Unlike equal literals, two extension words are never shared, even if their bits agree.
    if (pendingWord_) {
        Fail(McEncodeError::SecondLiteral);
    }
    pendingWord_ = High32(fields);
    pendingIsExtension_ = true;
    return code;
}

bool McEncoder::Encode(McEncoding encoding, Opcode op, uint64_t fields) {
    const InstFormat& format = (*formats_)[encoding];
    uint32_t number = op.NumberIn(isa_.Generation(), encoding);
    // The error does not stop the emission: the words still go out, so later positions in the code
    // are unaffected.
    if (number > format.op.Max()) {
        Fail(McEncodeError::NoHwOpcode);
    }
    uint64_t bits = format.prefix | format.op(number) | fields;
    bool appended = format.wordCount == 1 ? EmitWord(Low32(bits)) : EmitWords(Low32(bits), High32(bits));
    if (appended && listener_) {
        listener_->CountInstruction(ClassOf(encoding));
    }
    return appended;
}

bool McEncoder::EmitWord(uint32_t word) {
    // The exchange empties the pending word, so that it cannot also follow a later instruction.
    return Emit(word, std::exchange(pendingWord_, std::nullopt));
}

bool McEncoder::EmitWords(uint32_t first, uint32_t second) {
    // The pending word is dropped here, not written, and the error tells the owner that the
    // instruction lacks it.
    if (std::exchange(pendingWord_, std::nullopt)) {
        Fail(McEncodeError::LiteralInTwoWordForm);
    }
    return Emit(first, second);
}

bool McEncoder::Emit(uint32_t first, std::optional<uint32_t> second) {
    // Direct output leaves lastIndex_ and the listener alone. The false result keeps Encode from
    // counting the instruction.
    if (directOut_) {
        *directOut_++ = first;
        if (second) {
            *directOut_++ = *second;
        }
        return false;
    }
    // Taken before the append, so it is the index of the first word even when a second one
    // follows.
    lastIndex_ = code_.Size();
    code_.Append(first);
    if (second) {
        code_.Append(*second);
    }
    if (listener_) {
        listener_->StepHazardRings();
    }
    return true;
}

void McEncoder::PatchBranchOffset(uint32_t position, uint32_t target) {
    InstField offset = formats_->scalarAlu.imm16;
    uint32_t& word = code_.At(position);
    // The distance counts words from the one after the branch: from position 10, target 15 gives 4
    // and target 8 gives -3, stored in two's complement. It must fit the field, because higher
    // bits are cut without an error.
    word = Low32((word & ~offset.Mask()) | offset(target - position - 1));
}

void McEncoder::SetExportDone(uint32_t position) {
    // The position must be that of the export's first word, where the done bit lies. The bit is
    // only ever set, so repeating the call changes nothing.
    code_.At(position) |= Low32(formats_->exp.done(true));
}

void McEncoder::Fail(McEncodeError error) {
    // Later errors are often consequences of the first, so they do not replace it.
    if (error_ == McEncodeError::None) {
        error_ = error;
    }
}

}  // namespace yub::sc
