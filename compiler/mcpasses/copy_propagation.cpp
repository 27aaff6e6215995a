/*
 * Walks one source of an instruction back through the definitions that merely hand a value on, and
 * makes it read the value where it was made. PropagateCopiesIntoSrc turns away sources with no
 * copy behind them; CopyWalk then keeps the slice, extension and sign modifiers as its own state
 * and adjusts them step by step. The reader is left alone until the walk ends, so a refused step
 * leaves the state of the last accepted one, and Rewrite stores that.
 */
#include "compiler/mcpasses/copy_propagation.h"

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/mc/func.h"
#include "compiler/mc/inst_kinds.h"

namespace yub::sc {
namespace {

// Lane reads and writes and the two forms with a literal are vector ALU instructions too, but
// count here as unable to take a negate, an absolute value or an extension.
bool TakesModifiers(const McInst& inst) {
    using enum McOp;
    return inst.IsVectorAlu() && !inst.Is(VReadfirstlaneB32, VWritelaneB32, VReadOtherB32, VMadakF32, VMadmkF32);
}

// The definitions that a walk goes through (CopyWalk::Step).
bool IsCopyOpcode(McOp opcode) {
    using enum McOp;
    // Has to name each opcode that Step has a case for, since no walk is started at others.
    return opcode == SMovB32 || opcode == SMovB64 || opcode == VReadfirstlaneB32 || opcode == Merge || opcode == Phi ||
           opcode == VMovB32 || opcode == VMovB64;
}

bool IsMaskKind(McOperandKind kind) {
    using enum McOperandKind;
    return kind == VirtualLaneMask || kind == Exec || kind == Vcc || kind == LiveMask;
}

// What one source reads, as it is followed from copy to copy.
class CopyWalk {
public:
    CopyWalk(McInst& reader, uint32_t index)
        : reader_(reader),
          index_(index),
          takesModifiers_(TakesModifiers(reader)),
          operand_(reader.GetSrc(index)),
          offset_(reader.GetSrcByteOffset(index)),
          size_(reader.GetSrcAccessSize(index)),
          extension_(reader.SrcPartialReadKind(index)),
          negate_(reader.SrcNegated(index)),
          abs_(reader.SrcAbs(index)) {}

    bool Run() {
        // Phis in code that never runs can be copies of each other in a circle.
        const uint32_t stepLimit = reader_.Block()->Func().Compiler().mc.nextInstId;
        uint32_t steps = 0;
        while (steps <= stepLimit && Step()) {
            ++steps;
        }
        // A walk that went over the limit was going round a circle, and the reader stays as it
        // was.
        if (steps == 0 || steps > stepLimit || !operand_) {
            return false;
        }
        Rewrite();
        return true;
    }

private:
    bool Step() {
        if (!operand_ || !operand_->IsVirtual() || operand_->Is(McOperandKind::VirtualM0) || !operand_->def) {
            return false;
        }
        const McInst& def = *operand_->def;
        if (!def.IsScalarUnit() && (def.Has(McFlag::Ballot) || def.Has(McFlag::CrossLane))) {
            return false;
        }
        switch (def.Opcode()) {
        case McOp::SMovB32: return ThroughCopy(def);
        case McOp::SMovB64:
            // A vector reader may pass a move into a lane mask only if the move's source is a mask
            // as well; a scalar reader may pass it either way.
            return (reader_.IsScalarUnit() || !IsMaskKind(def.GetDstKind()) || IsMaskKind(def.SrcKind(0))) &&
                   ThroughCopy(def);
        // From a scalar or an immediate the first lane gets the one value there is. A vector
        // source may differ from lane to lane, so that read has to stay.
        case McOp::VReadfirstlaneB32: return (IsScalarKind(def.SrcKind(0)) || def.SrcIsImm(0)) && ThroughCopy(def);
        case McOp::Merge: return ThroughMerge(def);
        case McOp::Phi: return ThroughPhi(def);
        case McOp::VMovB32:
        case McOp::VMovB64: return ThroughVectorMove(*def.AsVectorAlu());
        default: return false;
        }
    }

    // Offsets add up along the walk: a reader at byte 2 of a copy that itself reads from byte 4
    // ends at byte 6.
    bool MoveTo(const McInst& def, uint32_t src) {
        operand_ = def.GetSrc(src);
        offset_ += def.GetSrcByteOffset(src);
        return true;
    }

    // A phi reads only first destinations.
    bool ThroughCopy(const McInst& copy) {
        const McInst* origin = copy.SrcDef(0);
        return !(reader_.IsPhi() && origin && origin->GetDst() != copy.GetSrc(0)) && MoveTo(copy, 0);
    }

    // The sources of a merge lie end to end. With two of 4 bytes, a 4-byte read at offset 4 misses
    // the first part and fits the second, where its offset becomes 0. A 4-byte read at offset 2
    // straddles both and ends the walk.
    bool ThroughMerge(const McInst& merge) {
        uint32_t start = 0;
        for (uint32_t part = 0; merge.NumDsts() == 1 && part < merge.NumSrcs() && start <= offset_; ++part) {
            const uint32_t end = start + merge.GetSrcAccessSize(part);
            if (offset_ + size_ <= end) {
                offset_ -= start;
                return MoveTo(merge, part);
            }
            start = end;
        }
        return false;
    }

    bool ThroughPhi(const McInst& phi) {
        const int unique = phi.UniquePhiSource();
        if (unique < 0) {
            return false;
        }
        const bool makesScalar = IsScalarKind(phi.GetDstKind()) && IsVectorKind(phi.SrcKind(unique));
        return (!makesScalar || reader_.IsPhi()) && MoveTo(phi, unique);
    }

    bool ThroughVectorMove(const McVopInst& move) {
        if (move.NumDsts() != 1 || move.NumSrcs() != 1 || move.HasOutputModifiers()) {
            return false;
        }
        // The move's modifiers act on the sign, which only a slice at the top holds; a reader of a half (a
        // conversion from 16 bits, say) takes the low bytes of its slice alone, and its own modifiers act on their
        // top bit.
        const uint32_t width = reader_.GetSrcWidth(index_);
        const uint32_t read = width != 0 ? std::min(size_, width) : size_;
        // With a 4-byte operand, a 2-byte read at offset 0 ends at 2 and misses the sign; at
        // offset 2 it ends at 4 and holds it.
        const bool holdsSign = offset_ + read == operand_->size;
        const bool negate = holdsSign && move.SrcNegated(0);
        const bool abs = holdsSign && move.SrcAbs(0);
        const McExtension extension = move.SrcPartialReadKind(0);
        const bool extends = extension != McExtension::None;
        if (!takesModifiers_ && (negate || abs || extends)) {
            return false;
        }
        if (extends && !AbsorbExtension(extension, move.GetSrcAccessSize(0))) {
            return false;
        }
        // Abs applies before negate, so an abs already gathered wipes out any sign from further
        // back. Without one, negates cancel in pairs: a negating reader of -|x| comes to read |x|.
        if (!abs_) {
            negate_ ^= negate;
            abs_ = abs;
        }
        return MoveTo(move, 0);
    }

    // The operand is the extension of `bytes` bytes.
    bool AbsorbExtension(McExtension extension, uint32_t bytes) {
        if (offset_ + size_ <= bytes) {
            return true;
        }
        // A slice that reaches into the extended part has to start at byte 0; it shrinks to the
        // source's bytes and takes the extension over. A 4-byte read of a value sign-extended from
        // 2 bytes becomes a sign-extending 2-byte read. A zero-extending 2-byte read of a value
        // sign-extended from 1 byte is refused, since sign bits would land where the reader wants
        // zeros.
        const bool losesSign = extension == McExtension::Sign && size_ < 4 && extension_ != McExtension::Sign;
        if (offset_ != 0 || losesSign) {
            return false;
        }
        extension_ = extension;
        size_ = bytes;
        return true;
    }

    void Rewrite() {
        reader_.SetSrcSlice(index_, operand_, offset_, size_, extension_);
        if (takesModifiers_ && index_ < McVopInst::kMaxModifiedSrcs) {
            reader_.SetSrcNegated(index_, negate_);
            reader_.SetSrcAbs(index_, abs_);
        }
        if (negate_ || abs_) {
            reader_.FoldSrcModifiersToConst(index_);
        }
    }

    McInst& reader_;
    const uint32_t index_;
    const bool takesModifiers_;
    McOperand* operand_;
    uint32_t offset_;
    uint32_t size_;
    McExtension extension_;
    bool negate_;
    bool abs_;
};

}  // namespace

bool PropagateCopiesIntoSrc(McInst& inst, uint32_t i) {
    // Most sources are not read through a copy: those need no walk.
    const McOperand* operand = inst.GetSrc(i);
    if (!operand || !operand->IsVirtual() || operand->Is(McOperandKind::VirtualM0) || !operand->def ||
        !IsCopyOpcode(operand->def->Opcode())) {
        return false;
    }
    return CopyWalk(inst, i).Run();
}

}  // namespace yub::sc
