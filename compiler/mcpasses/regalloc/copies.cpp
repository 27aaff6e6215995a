#include "compiler/mcpasses/regalloc/copies.h"

#include "support/align.h"

namespace yub::sc {
namespace {

McOp CopyOpcode(McOperandKind kind, uint32_t dwords) {
    return dwords != 1 ? McOp::Merge : FileOf(kind) == RegFile::Scalar ? McOp::SMovB32 : McOp::VMovB32;
}

McInst* Place(McInst* copy, McInst* position, CopySide side) {
    if (position->IsPhi()) {
        position->Block()->InsertInstAtTop(copy);
    } else {
        position->Block()->InsertBefore(side == CopySide::Before ? position : position->Next(), copy);
    }
    if (copy->Is(McOp::Merge)) {
        ListMerge(*copy);
    }
    if (VirtualFormOf(copy->GetDstKind()) == VirtualFormOf(copy->SrcKind(0))) {
        RaInfo(*copy).Constraint().Prefer(0);
    }
    return copy;
}

}  // namespace

RaValue FreshValue(McRegAllocator& ra, McOperandKind kind, uint32_t dwords) {
    const RegFile file = FileOf(kind);
    return {kind, file == RegFile::None ? -1 : NewRegNumber(ra.compiler, VirtualKind(file)), dwords};
}

McOperand* DetachDst(McInst& inst, uint32_t dst, McOperandKind kind, int32_t number, uint32_t size) {
    McOperand* old = inst.GetDst(dst);
    inst.SetDstOperand(dst, inst.Block()->Func().GetArena().New<McOperand>());
    RaInfo(inst).DescribeDst(dst, *inst.SetDst(dst, kind, number, size));
    old->def = nullptr;
    return old;
}

McInst* NewCopy(McRegAllocator& ra, const RaValue& to, const McSrcEntry& from) {
    McInst* copy = CreateMcInst(ra.compiler, CopyOpcode(to.kind, to.dwords));
    copy->SetDst(0, to.kind, to.number, 4 * to.dwords);
    // A part of a dword that does not start it is all there is to read.
    copy->SetSrcSlice(0, from.operand, from.byteOffset, from.byteOffset % 4 ? from.accessSize : 4 * to.dwords);
    NewInstInfo(ra.compiler, *copy);
    return copy;
}

McInst* InsertCopy(McRegAllocator& ra, const RaValue& to, const McSrcEntry& from, McInst* position, CopySide side) {
    return Place(NewCopy(ra, to, {from.operand, from.accessSize, AlignDown(from.byteOffset, 4)}), position, side);
}

McInst* InsertCopyInto(McRegAllocator& ra, McOperand* value, McOperand* from, McInst* position, CopySide side,
                       uint32_t byteOffset) {
    McInst* copy = CreateMcInst(ra.compiler, CopyOpcode(value->kind, value->Dwords()));
    copy->SetDstOperand(0, value);
    copy->SetSrcSlice(0, from, byteOffset, 4 * value->Dwords());
    NewInstInfo(ra.compiler, *copy);
    return Place(copy, position, side);
}

McInst* SplitDst(McRegAllocator& ra, McInst& inst, uint32_t dst, const RaValue& to) {
    McOperand* value = DetachDst(inst, dst, to.kind, to.number, 4 * to.dwords);
    return InsertCopyInto(ra, value, inst.GetDst(dst), &inst, CopySide::After);
}

McInst* IsolateSrc(McRegAllocator& ra, McInst& inst, uint32_t src, McOperandKind kind, McInst* position) {
    const McSrcEntry from = inst.Srcs()[src];
    const McExtension extension = inst.SrcPartialReadKind(src);
    McInst* copy = InsertCopy(ra, FreshValue(ra, kind, SrcDwords(inst, src)), from, position, CopySide::Before);
    inst.SetSrcSlice(src, copy->GetDst(), from.byteOffset % 4, from.accessSize, extension);
    RaInfo(inst).BuildSrcMarks(inst);
    return copy;
}

McInst* CopyFirstSourceBefore(McRegAllocator& ra, McInst& inst, McInst* position) {
    return IsolateSrc(ra, inst, 0, VirtualFormOf(inst.SrcKind(0)), position);
}

McInst* SplitDstIntoMerge(McRegAllocator& ra, McInst& inst, uint32_t dst) {
    const McOperand& old = *inst.GetDst(dst);
    const RaValue fresh = FreshValue(ra, VirtualFormOf(old.kind), old.Dwords());
    McInst* merge = CreateMcInst(ra.compiler, McOp::Merge);
    merge->SetDstOperand(0, DetachDst(inst, dst, fresh.kind, fresh.number, old.size));
    merge->SetSrc(0, inst.GetDst(dst));
    NewInstInfo(ra.compiler, *merge).Constraint().Prefer(0);
    return merge;
}

}  // namespace yub::sc
