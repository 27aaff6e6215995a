// The destinations and sources of a machine instruction.

#include <algorithm>

#include "compiler/mc/block.h"
#include "compiler/mc/inst_kinds.h"
#include "compiler/mc/isa/mc_isa.h"
#include "compiler/mc/stack_object.h"
#include "compiler/mcanalysis/func_signature.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

// Byte n, counted from the lowest, holds n, so every channel stays in its own place.
constexpr int32_t kIdentityChannelOrder = 0x03020100;

// Records made by InternOperand have the table instruction as their def. Many instructions may
// point to one, so it must be replaced rather than written to.
bool IsInterned(const McOperand& operand) {
    return operand.def && operand.def->Is(McOp::ScOpndTable);
}

// Such a record belongs to one source.
bool IsPrivate(const McOperand* operand) {
    return operand && (operand->IsImmediate() || operand->Is(McOperandKind::BlockRef)) && !IsInterned(*operand);
}

// A source past the last that can be marked reads as unmarked, so callers need not check the index
// first.
bool TestSrcBit(uint8_t mask, uint32_t i) {
    return i < McVopInst::kMaxModifiedSrcs && TestBit(mask, i);
}

// Clearing a bit out of range does nothing, which lets SetSrcConstant clear the mark of any
// source. Only setting one there is an error.
void AssignSrcBit(uint8_t& mask, uint32_t i, bool on) {
    YUB_ASSERT(i < McVopInst::kMaxModifiedSrcs || !on);
    if (TestSrcBit(mask, i) != on) {
        mask ^= static_cast<uint8_t>(1u << i);
    }
}

// Drops bit i and moves the higher bits down by one, as the sources themselves move. With mask
// 0b1011 and i = 1, bit 0 stays and bit 3 becomes bit 2, which gives 0b101.
void RemoveSrcBit(uint8_t& mask, uint32_t i) {
    uint32_t below = LowMask(i);
    mask = static_cast<uint8_t>((mask & below) | ((mask >> 1) & ~below));
}

}  // namespace

uint16_t McInst::DefaultDstSize(uint32_t i) const {
    int wide = WideDstIndex();
    // SecondDst counts only when the opcode names no wide destination; then destination 1 takes 8
    // bytes and the others the size in the row.
    bool isWide = wide >= 0 ? static_cast<int>(i) == wide : i == 1 && Row().flags.Has(McOpFlag::SecondDst);
    return isWide ? 8 : Row().dstSize;
}

void McInst::StoreDst(uint32_t i, McOperand* operand) {
    dsts_.At(i, GetArena()) = operand;
    // Clearing the only destination empties the row, but clearing one of several leaves a null in
    // its place, so walks over the destinations must expect nulls.
    if (NumDsts() == 1 && !operand) {
        dsts_.Clear();
    }
}

// Rewrites the present record in place where it can, so sources elsewhere that point to it see the
// new kind, number and size. An interned record is swapped for a new one, since others share it.
McOperand* McInst::SetDst(uint32_t i, McOperandKind kind, int32_t number, uint32_t size) {
    McOperand* operand = dsts_.ValueAt(i);
    if (!operand || IsInterned(*operand)) {
        operand = GetArena().New<McOperand>();
        StoreDst(i, operand);
    }
    operand->kind = kind;
    operand->number = number;
    operand->size = static_cast<uint16_t>(size);
    operand->def = this;
    return operand;
}

McOperand* McInst::SetDstDefaultSize(uint32_t i, McOperandKind kind, int32_t number) {
    return SetDst(i, kind, number, DefaultDstSize(i));
}

// Moves a record here from the instruction that defined it, so that it is the destination of one
// instruction at a time. An interned record keeps the table as its def and may stay in several.
// The operand must not be null.
void McInst::SetDstOperand(uint32_t i, McOperand* operand) {
    if (!IsInterned(*operand)) {
        McInst* previous = operand->def;
        if (int position = previous ? previous->dsts_.IndexOf(operand) : -1; position >= 0) {
            // This must come before the store below: if the record already sits at place i of this
            // same instruction, clearing afterwards would wipe out what was just stored.
            previous->StoreDst(position, nullptr);
        }
        operand->def = this;
    }
    StoreDst(i, operand);
}

void McInst::SetDstChannelRef(uint32_t i, ScOperand* value) {
    SetDst(i, McOperandKind::ChannelRef, 0, 16)->irValue = value;
}

McValue McInst::Src(uint32_t i) const {
    McValue value(GetSrc(i));
    if (value.operand) {
        value.size = GetSrcAccessSize(i);
        value.offset = GetSrcByteOffset(i);
        // A register keeps its record and is described by size and offset. A constant has no
        // operand here, so the branch below cuts its bits to the part that is read.
        value.extension = SrcPartialReadKind(i);
    } else if (value && GetSrcAccessSize(i) < value.size) {
        value = value.Slice(GetSrcByteOffset(i), GetSrcAccessSize(i), SrcPartialReadKind(i));
    }
    value.negate = SrcNegated(i);
    value.abs = SrcAbs(i);
    return value;
}

void McInst::AssignSrc(uint32_t i, const McValue& value) {
    if (value.IsImmediate()) {
        SetSrcConstant(i, value.bits, value.size);
    } else {
        SetSrcSlice(i, value.operand, value.offset, value.size, value.extension);
    }
    YUB_ASSERT(IsVectorAlu() || !value.HasModifiers());
    // Set even when both are false, because the setters above leave the negate and abs marks of
    // the former source in place.
    if (IsVectorAlu()) {
        SetSrcNegated(i, value.negate);
        SetSrcAbs(i, value.abs);
    }
}

void McInst::SwapSrcs(uint32_t i, uint32_t j) {
    srcs_.At(std::max(i, j));
    std::swap(srcs_[i], srcs_[j]);
    if (McVopInst* vop = AsVectorAlu()) {
        // The entries carry the record, access size and offset, but the marks live in masks of the
        // instruction and have to be exchanged separately.
        for (uint8_t* mask : {&vop->negMask, &vop->absMask, &vop->signExtendMask}) {
            bool first = TestSrcBit(*mask, i);
            AssignSrcBit(*mask, i, TestSrcBit(*mask, j));
            AssignSrcBit(*mask, j, first);
        }
    }
}

// Goes through a value rather than the pointer, so a constant gets its own record here. Modifiers
// are dropped where the instruction cannot hold them, which AssignSrc would otherwise assert on.
void McInst::CopySrcFrom(uint32_t i, const McInst& other, uint32_t j) {
    McValue value = other.Src(j);
    AssignSrc(i, IsVectorAlu() ? value : value.WithoutModifiers());
}

// Later sources move down by one, so a loop that removes several should run from the last to the
// first. An index past the end is ignored.
void McInst::RemoveSrc(uint32_t i) {
    if (i >= NumSrcs()) {
        return;
    }
    srcs_.RemoveAt(i);
    if (McVopInst* vop = AsVectorAlu()) {
        RemoveSrcBit(vop->negMask, i);
        RemoveSrcBit(vop->absMask, i);
        RemoveSrcBit(vop->signExtendMask, i);
    }
}

// Gives source i a record of its own, reusing the one it has.
McOperand* McInst::PrivateSrcRecord(uint32_t i, McOperandKind kind, int32_t number, uint32_t size) {
    // A register's record is not reused, as writing to it would change the operand for its
    // definition and every other reader.
    McOperand* operand = IsPrivate(GetSrc(i)) ? GetSrc(i) : GetArena().New<McOperand>();
    operand->kind = kind;
    operand->number = number;
    operand->size = static_cast<uint16_t>(size);
    // Callers fill in their payload after this returns; a reused record may still hold an earlier
    // constant or block.
    operand->bits = 0;
    SetSrcRaw(i, operand);
    return operand;
}

// Resets the slice to the whole operand, so access size and offset must be set after this, not
// before.
void McInst::SetSrcRaw(uint32_t i, McOperand* operand) {
    srcs_.At(i) = {operand, operand ? operand->size : uint16_t{0}, 0};
}

// Immediates and block references are copied into a record of this source's own, while other
// operands are shared by pointer.
void McInst::SetSrc(uint32_t i, McOperand* operand) {
    if (operand && operand->IsImmediate()) {
        SetSrcConstant(i, operand->bits, operand->size);
    } else if (operand && operand->Is(McOperandKind::BlockRef)) {
        SetSrcBlockRef(i, operand->block);
    } else {
        SetSrcRaw(i, operand);
    }
}

void McInst::SetSrcSlice(uint32_t i, McOperand* operand, uint32_t byteOffset, uint32_t accessSize,
                         McExtension extension) {
    if (operand && operand->IsImmediate()) {
        McValue whole(operand);
        // A constant is cut and extended now, since no slice is recorded for it: 4 bytes at offset
        // 4 of an 8-byte constant leave its high dword.
        McValue part =
            accessSize < whole.size || byteOffset != 0 ? whole.Slice(byteOffset, accessSize, extension) : whole;
        SetSrcConstant(i, part.bits, part.size);
        return;
    }
    SetSrc(i, operand);
    SetSrcAccessSize(i, accessSize);
    SetSrcByteOffset(i, byteOffset);
    // The access size must already be set, because SetSrcPartialMark compares it with the width of
    // the source.
    if (IsVectorAlu() && i < McVopInst::kMaxModifiedSrcs) {
        SetSrcPartialMark(i, extension);
    }
}

void McInst::ReplaceSrcKeepSlice(uint32_t i, McOperand* operand) {
    McExtension extension = McExtension::None;
    if (!IsVectorAlu()) {
        // There is no sign mark to consult here, so a narrow read counts as zero-extended. This
        // matters when the new operand is a constant, whose bits are extended at once.
        extension = GetSrcAccessSize(i) < 4 ? McExtension::Zero : McExtension::None;
    } else if (i < FixedSrcCount()) {
        extension = SrcPartialReadKind(i);
    }
    SetSrcSlice(i, operand, GetSrcByteOffset(i), GetSrcAccessSize(i), extension);
}

void McInst::SetSrcConstant(uint32_t i, uint64_t bits, uint32_t size) {
    PrivateSrcRecord(i, McOperandKind::Immediate, 0, size)->bits = bits;
    // The bits are already extended, so an old sign mark must not apply to them again.
    if (McVopInst* vop = AsVectorAlu()) {
        AssignSrcBit(vop->signExtendMask, i, false);
    }
}

void McInst::AdvanceSrcBytes(uint32_t i, uint32_t n) {
    const McOperand* operand = GetSrc(i);
    if (operand && operand->IsImmediate() && operand->size > 4) {
        // Shifting a 64-bit value by 64 or more is undefined, hence the test: n = 4 gives the high
        // dword, n = 8 gives 0.
        SetSrcImm(i, static_cast<uint32_t>(8 * n < 64 ? operand->bits >> (8 * n) : 0));
        return;
    }
    SetSrcByteOffset(i, GetSrcByteOffset(i) + n);
    SetSrcAccessSize(i, 4);
}

// True if source k of b starts at the byte where source 0 of a ends: after a read of 4 bytes at
// offset 8, it must start at 12. Records are compared by pointer, so equal registers in separate
// records do not match.
bool McInst::SrcSliceFollows(const McInst& a, const McInst& b, uint32_t k) {
    return a.GetSrc(0) && b.GetSrc(k) == a.GetSrc(0) &&
           b.GetSrcByteOffset(k) == a.GetSrcByteOffset(0) + a.GetSrcAccessSize(0);
}

void McInst::SetSrcBlockRef(uint32_t i, McBlock* block) {
    PrivateSrcRecord(i, McOperandKind::BlockRef, block ? static_cast<int32_t>(block->Number()) : -1, 4)->block = block;
}

void McInst::SetSrc1ObjectRef(McFuncSignature* signature) {
    int32_t number = signature ? static_cast<int32_t>(signature->id) : -1;
    PrivateSrcRecord(1, McOperandKind::ObjectRef, number, 4)->signature = signature;
}

void McInst::SetSrcStackObject(const McStackObject& object) {
    PrivateSrcRecord(0, McOperandKind::StackObject, static_cast<int32_t>(object.index), Low32(object.size));
}

void McInst::SetSrcChannelRef(uint32_t i, ScOperand* value) {
    PrivateSrcRecord(i, McOperandKind::ChannelRef, kIdentityChannelOrder, 16)->irValue = value;
}

bool McInst::SrcNegated(uint32_t i) const {
    return IsVectorAlu() && TestSrcBit(As<McVopInst>()->negMask, i);
}

bool McInst::SrcAbs(uint32_t i) const {
    return IsVectorAlu() && TestSrcBit(As<McVopInst>()->absMask, i);
}

McExtension McInst::SrcPartialReadKind(uint32_t i, bool ignoreOffset) const {
    if (!IsVectorAlu() || i >= McVopInst::kMaxModifiedSrcs) {
        return McExtension::None;
    }
    if (TestSrcBit(As<McVopInst>()->signExtendMask, i)) {
        return McExtension::Sign;
    }
    // A read of a whole dword or more is neither narrower than its source nor a part of one.
    const uint32_t size = GetSrcAccessSize(i);
    if (size >= 4) {
        return McExtension::None;
    }
    uint32_t width = GetSrcWidth(i);
    // With a width of 4, a 2-byte read is narrow. With a width of 2 it is not, but an offset of 2
    // makes it unaligned unless the caller ignores offsets. Sources wider than a dword give
    // neither.
    bool narrow = width <= 4 && size < width;
    bool unaligned = width < 4 && !ignoreOffset && GetSrcByteOffset(i) % 4 != 0;
    return narrow || unaligned ? McExtension::Zero : McExtension::None;
}

void McInst::SetSrcNegated(uint32_t i, bool on) {
    AssignSrcBit(As<McVopInst>()->negMask, i, on);
}

void McInst::SetSrcAbs(uint32_t i, bool on) {
    AssignSrcBit(As<McVopInst>()->absMask, i, on);
}

void McInst::SetSrcPartialMark(uint32_t i, McExtension extension) {
    // Only a sign extension that widens something is marked. Zero extension has no bit;
    // SrcPartialReadKind works it out from the sizes.
    bool signExtends = extension == McExtension::Sign && GetSrcAccessSize(i) < GetSrcWidth(i);
    AssignSrcBit(As<McVopInst>()->signExtendMask, i, signExtends);
}

uint32_t McInst::GetSrcWidth(uint32_t i) const {
    if (const McVopInst* vop = TryAs<McVopInst>()) {
        return vop->HasNarrowDst() && i == FixedSrcCount() ? 4 : Row().SrcWidth(i);
    }
    if (static_cast<int>(i) == ResourceSrcIndex() || static_cast<int>(i) == SamplerSrcIndex()) {
        return 0;
    }
    if (const auto* buffer = TryAs<McBufferInst>(); buffer && i == McBufferInst::kAddressSrc) {
        // An index and an offset together take 8 bytes, one alone 4, and neither 0. A 64-bit
        // address takes 8 whatever the other two say.
        return buffer->addr64 ? 8 : 4 * (buffer->indexEnable + buffer->offsetEnable);
    }
    return Row().SrcWidth(i);
}

bool McInst::SrcNeedsLiteral(uint32_t i, const McIsa& isa) const {
    return GetSrc(i) && GetSrc(i)->NeedsLiteral(isa, Row().srcType == McDataType::Float);
}

McOperandTableInst::McOperandTableInst(Arena& arena, McOp opcode, uint32_t id)
    : McKindInst(arena, opcode, id), arena_(arena), operands_(arena, 256) {}

// Looks up with a candidate on the stack and copies it into the arena only on a miss, since the
// set keeps the pointer after this returns. The def set here is what IsInterned recognises.
McOperand* McOperandTableInst::InternOperand(McOperandKind kind, int32_t number, uint32_t size) {
    McOperand candidate;
    candidate.kind = kind;
    candidate.number = number;
    candidate.size = static_cast<uint16_t>(size);
    candidate.def = this;
    McOperand* operand = operands_.Find(&candidate);
    if (!operand) {
        operand = arena_.New<McOperand>(candidate);
        operands_.Insert(operand);
    }
    return operand;
}

}  // namespace yub::sc
