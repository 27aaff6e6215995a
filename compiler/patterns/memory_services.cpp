// What the memory patterns share: the legality of folding constants into data-share offsets, the carrying of buffer
// fields into a replacement, the filling of scalar loads that stand for vector ones, and the slices and masks of the
// byte-moving patterns.

#include <bit>

#include "compiler/core/compiler.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mc/isa/mc_isa.h"
#include "compiler/mcanalysis/operand_multimap.h"
#include "compiler/patterns/match.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

bool IsUnindexedKind(const McOperand* operand) {
    return !operand || operand->IsImmediateKind();
}

// The fields that every copy carries; the offset is set by the caller.
void CopyCommonBufferFields(const McBufferInst& from, McBufferInst& to) {
    to.order = from.order;
    to.scope = from.scope;
    to.atomicOp = from.atomicOp;
    to.stride = from.stride;
    to.glc = from.glc;
    to.slc = from.slc;
    to.privateAccess = from.privateAccess;
    to.tfe = from.tfe;
    // The range check of a scratch access goes with it, or an access out of range would no longer be skipped.
    to.boundsCheck = from.boundsCheck;
    to.flags.Set(McFlag::SkipsNullResource, from.Has(McFlag::SkipsNullResource));
}

}  // namespace

bool PatternMatch::MemOffsetFoldOk(const McInst& ds, const McOperand* address) const {
    const McDsInst& access = *ds.As<McDsInst>();
    if (Isa().DsOffsetAlwaysSafe(ds.Opcode(), access.gds) || compiler->IsFlagOn(Option::FoldDsOffsets) ||
        IsUnindexedKind(address)) {
        return true;
    }
    for (const McUse& use : UsesOf(address)) {
        const McInst& user = *use.inst;
        if (!user.IsDs() || use.slot != 0) {
            continue;
        }
        // An access through the register that already relies on an offset.
        const McDsInst& other = *user.As<McDsInst>();
        if (!Isa().DsOffsetAlwaysSafe(user.Opcode(), other.gds) && (user.IsLdsPairOp() || other.offset0 != 0)) {
            return true;
        }
    }
    return OperandFitsUnsigned(address, 31);
}

bool PatternMatch::DsOffsetMayWrap(const McInst& ds) const {
    return Isa().DsOffsetAlwaysSafe(ds.Opcode(), ds.As<McDsInst>()->gds) || compiler->IsFlagOn(Option::FoldDsOffsets);
}

bool PatternMatch::LdsOffsetsFit(const McInst& ds, const McOperand* address, uint64_t constant) const {
    if (!MemOffsetFoldOk(ds, address)) {
        return false;
    }
    const McDsInst& access = *ds.As<McDsInst>();
    const uint32_t code = LdsPairUnitCode(ds);
    const uint32_t k = static_cast<uint32_t>(constant);
    bool wraps = false;
    for (const uint32_t offset : {access.offset0, access.offset1}) {
        const uint32_t bytes = (offset << code) + k;
        if ((bytes & ((uint32_t{1} << code) - 1)) != 0 || (bytes >> code) >= 256) {
            return false;
        }
        wraps = wraps || bytes < k;
    }
    return !wraps || DsOffsetMayWrap(ds);
}

bool PatternMatch::NoUseInByteRange(const McOperand* operand, uint32_t first, uint32_t end) const {
    for (const McUse& use : UsesOf(operand)) {
        const uint32_t start = use.inst->GetSrcByteOffset(use.slot);
        const uint32_t stop = start + use.inst->GetSrcAccessSize(use.slot);
        if ((first <= start && start < end) || (first < stop && stop <= end) || (start <= first && end <= stop)) {
            return false;
        }
    }
    return true;
}

bool PatternMatch::IsUniformOperand(const McOperand* operand) const {
    if (IsUnindexedKind(operand)) {
        return true;
    }
    return operand->def && !IsDivergentInst(*operand->def);
}

uint32_t LdsAccessSizeCode(const McInst& inst) {
    using enum McOp;
    if (inst.Is(DsRead2st64B32, DsWrite2st64B32)) {
        return 8;
    }
    if (inst.Is(DsRead2st64B64, DsWrite2st64B64)) {
        return 9;
    }
    if (inst.Is(DsRead2B32, DsReadB32, DsWrite2B32, DsWriteB32)) {
        return 2;
    }
    if (inst.Is(DsRead2B64, DsReadB64, DsWrite2B64, DsWriteB64)) {
        return 3;
    }
    if (inst.Is(DsReadI16, DsReadU16, DsWriteB16)) {
        return 1;
    }
    return 0;
}

uint32_t LdsPairUnitCode(const McInst& inst) {
    using enum McOp;
    // The exchange pairs count their offsets in elements, as the write pairs do.
    if (inst.Is(DsWrxchg2RtnB32)) {
        return 2;
    }
    if (inst.Is(DsWrxchg2RtnB64)) {
        return 3;
    }
    if (inst.Is(DsWrxchg2st64RtnB32)) {
        return 8;
    }
    if (inst.Is(DsWrxchg2st64RtnB64)) {
        return 9;
    }
    return LdsAccessSizeCode(inst);
}

void CopyBufferFieldsAddOffset(const McInst& from, McInst& to, int64_t delta) {
    const McBufferInst& source = *from.As<McBufferInst>();
    McBufferInst& target = *to.As<McBufferInst>();
    CopyCommonBufferFields(source, target);
    target.offset = source.offset + static_cast<uint32_t>(delta);
}

void CopyBufferFields(const McInst& from, McInst& to) {
    CopyBufferFieldsKeepAddressing(from, to);
    const McBufferInst& source = *from.As<McBufferInst>();
    McBufferInst& target = *to.As<McBufferInst>();
    target.indexEnable = source.indexEnable;
    target.offsetEnable = source.offsetEnable;
    target.addr64 = source.addr64;
}

void CopyBufferFieldsKeepAddressing(const McInst& from, McInst& to) {
    const McBufferInst& source = *from.As<McBufferInst>();
    McBufferInst& target = *to.As<McBufferInst>();
    CopyCommonBufferFields(source, target);
    target.offset = source.offset;
}

namespace {

// The destination of one instruction takes the size of another's, and the second reads that much of its source.
void NarrowToDestination(McInst& narrowed, McInst& narrowFrom) {
    const uint32_t size = narrowFrom.GetDst(0)->size;
    narrowed.GetDst(0)->size = static_cast<uint16_t>(size);
    narrowFrom.SetSrcAccessSize(0, size);
}

void ReadDword(McInst* reader, uint32_t byteOffset) {
    if (reader) {
        reader->SetSrcByteOffset(0, byteOffset);
        reader->SetSrcAccessSize(0, 4);
    }
}

}  // namespace

void PatternSplitLdsPair(const McInst& pair, McInst* firstDword, McInst* secondDword, McInst* takesOffset1,
                         McInst& takesOffset0, McInst& narrowed, McInst& narrowFrom) {
    const uint32_t start = pair.GetSrcByteOffset(0);
    ReadDword(firstDword, start);
    ReadDword(secondDword, start + 4);
    const McDsInst& access = *pair.As<McDsInst>();
    if (takesOffset1 && access.offset1 != 0) {
        takesOffset1->SetSrcImm(1, access.offset1);
    }
    takesOffset0.SetSrcImm(1, access.offset0);
    NarrowToDestination(narrowed, narrowFrom);
}

void PatternSplitLdsPairB(McInst& pair, McInst* secondDword, McInst* takesConstant, uint64_t constant, McInst& narrowed,
                          McInst& narrowFrom) {
    pair.SetSrcAccessSize(0, 4);
    if (secondDword) {
        ReadDword(secondDword, secondDword->GetSrcByteOffset(0) + 4);
    }
    if (takesConstant) {
        takesConstant->SetSrcImm64(1, constant);
    }
    NarrowToDestination(narrowed, narrowFrom);
}

void CopyMemAttrsAll(const McInst& from, McInst& to) {
    to.flags.Set(McFlag::SkipsNullResource, from.Has(McFlag::SkipsNullResource));
    const auto* ordered = from.TryAs<McOrderedInst>();
    auto* orderedTo = to.TryAs<McOrderedInst>();
    if (!ordered || !orderedTo) {
        return;
    }
    orderedTo->order = ordered->order;
    orderedTo->scope = ordered->scope;
    if (const auto* ds = from.TryAs<McDsInst>()) {
        if (auto* dsTo = to.TryAs<McDsInst>()) {
            dsTo->offset0 = ds->offset0;
            dsTo->offset1 = ds->offset1;
            dsTo->atomicOp = ds->atomicOp;
            dsTo->gds = ds->gds;
            dsTo->quadSwizzle = ds->quadSwizzle;
        }
        return;
    }
    const auto* vmem = from.TryAs<McVmemInst>();
    auto* vmemTo = to.TryAs<McVmemInst>();
    if (!vmem || !vmemTo) {
        return;
    }
    vmemTo->offset = vmem->offset;
    vmemTo->atomicOp = vmem->atomicOp;
    vmemTo->glc = vmem->glc;
    vmemTo->slc = vmem->slc;
    vmemTo->tfe = vmem->tfe;
    const auto* buffer = from.TryAs<McBufferInst>();
    auto* bufferTo = to.TryAs<McBufferInst>();
    if (!buffer || !bufferTo) {
        return;
    }
    bufferTo->stride = buffer->stride;
    bufferTo->indexEnable = buffer->indexEnable;
    bufferTo->offsetEnable = buffer->offsetEnable;
    bufferTo->addr64 = buffer->addr64;
    bufferTo->privateAccess = buffer->privateAccess;
    bufferTo->boundsCheck = buffer->boundsCheck;
    const auto* load = from.TryAs<McBufferLoadInst>();
    auto* loadTo = to.TryAs<McBufferLoadInst>();
    if (load && loadTo) {
        loadTo->lds = load->lds;
    }
    const auto* typed = from.TryAs<McTbufferInst>();
    auto* typedTo = to.TryAs<McTbufferInst>();
    if (typed && typedTo) {
        typedTo->format = typed->format;
        typedTo->numFormat = typed->numFormat;
    }
}

void FillScalarBufferLoad(const McInst& load, McInst* indexReader, McInst* offsetReader, McInst* multiply,
                          McInst& offsetAdd, McInst& scalarLoad, McInst& merge) {
    const McBufferInst& access = *load.As<McBufferInst>();
    uint32_t byte = load.GetSrcByteOffset(0);
    if (indexReader) {
        indexReader->SetSrcByteOffset(0, byte);
        indexReader->SetSrcAccessSize(0, 4);
        byte += 4;
    }
    if (offsetReader) {
        offsetReader->SetSrcByteOffset(0, byte);
        offsetReader->SetSrcAccessSize(0, 4);
    }
    if (multiply && access.stride != 0) {
        multiply->SetSrcImm(1, access.stride);
    }
    offsetAdd.SetSrcImm(1, access.offset);
    const uint16_t size = merge.GetDst()->size;
    scalarLoad.GetDst()->size = size;
    merge.SetSrcAccessSize(0, size);
}

void FillScalarLoad64(McInst& low, McInst* high, McInst* add, uint32_t constant, McInst& scalarLoad, McInst& merge) {
    low.SetSrcAccessSize(0, 4);
    if (high) {
        high->SetSrcByteOffset(0, high->GetSrcByteOffset(0) + 4u);
        high->SetSrcAccessSize(0, 4);
    }
    if (add) {
        add->SetSrcImm64(1, constant);
    }
    const uint16_t size = merge.GetDst()->size;
    scalarLoad.GetDst()->size = size;
    merge.SetSrcAccessSize(0, size);
}

bool CheckLdsDirectLoad(const PatternMatch& match, const McInst& load, const McInst& store, const McOperand* base) {
    return match.Isa().HasBufferLoadToLds() && load.Block() == store.Block() && match.UseCount(load.GetDst(0)) <= 1 &&
           (!base || match.IsUniformOperand(base));
}

uint32_t PermSelectorForMasks(uint32_t shiftA, uint32_t widthA, uint32_t shiftB, uint32_t widthB) {
    uint32_t selector = 0;
    for (uint32_t p = 0; p < 32; p += 8) {
        const uint32_t byte = p / 8;
        uint32_t code = 12;
        if (p == shiftA) {
            code = byte + 4;
            if (widthA == 16 && byte < 3) {
                selector |= (byte + 5) << (8 * (byte + 1));
                selector |= code << (8 * byte);
                p += 8;
                continue;
            }
        } else if (p == shiftB) {
            code = byte;
            if (widthB == 16 && byte < 3) {
                selector |= (byte + 1) << (8 * (byte + 1));
                selector |= code << (8 * byte);
                p += 8;
                continue;
            }
        }
        selector |= code << (8 * byte);
    }
    return selector;
}

}  // namespace yub::sc
