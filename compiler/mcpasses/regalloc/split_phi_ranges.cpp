// Before spilling, the ranges around vector phis are cut short, so that the spiller can treat the pieces apart. A phi
// copy whose source stays live beyond its block reads a copy of its own instead, which dies at it; and at the head of
// a loop each vector phi writes a fresh register that is copied into its value at once.

#include "compiler/mcpasses/regalloc/copies.h"
#include "compiler/mcpasses/regalloc/phases.h"

namespace yub::sc {
namespace {

bool NeedsOwnSource(const McRegAllocator& ra, const McInst& copy, const McRaBlockInfo& info) {
    const McOperandKind kind = copy.SrcKind(0);
    if (ra.file == RegFile::Scalar) {
        return IsScalarKind(kind);
    }
    if (!IsVectorKind(kind)) {
        return true;
    }
    const uint32_t unit = copy.GetSrcReg(0) + copy.GetSrcByteOffset(0) / 4;
    return info.liveOut && unit < info.liveOut->Universe() && !info.liveOut->NoneInRange(unit, SrcDwords(copy, 0));
}

bool SplitPhiCopies(McRegAllocator& ra, McBlock& block) {
    McRaBlockInfo& info = RaInfo(block);
    if (info.phiCopies.Empty()) {
        return false;
    }
    McInst* first = info.phiCopies[0];
    bool changed = false;
    for (McInst* copy : block.InstsReversed()) {
        if (copy->IsTerminator()) {
            continue;
        }
        const McInst* phi = RaInfo(*copy).linkedPhi;
        if (!phi) {
            break;
        }
        if (!IsVectorKind(phi->GetDstKind()) || !phi->IsLive() || !NeedsOwnSource(ra, *copy, info)) {
            continue;
        }
        const McSrcEntry source = copy->Srcs()[0];
        const uint32_t dwords = SrcDwords(*copy, 0);
        const RaValue own{McOperandKind::VirtualVector, ra.unit->NewValue(RegFile::Vector, dwords, false), dwords};
        const McInst* feeder = InsertCopy(ra, own, source, first, CopySide::Before);
        RaInfo(*feeder).SetLocation(0, McRaInstInfo::kUnassigned);
        copy->SetSrcSlice(0, feeder->GetDst(), source.byteOffset % 4, source.accessSize);
        RaInfo(*copy).BuildSrcMarks(*copy);
        for (uint32_t k = 0; k < dwords; ++k) {
            RaInfo(*copy).MarkDyingSrcDword(0, k);
        }
        changed = true;
    }
    return changed;
}

bool SplitHeaderPhis(McRegAllocator& ra, McBlock& block) {
    McInst* top = RaInfo(block).topPoint;
    if (!block.IsLoopHead() || !top) {
        return false;
    }
    bool changed = false;
    for (McInst* phi = block.FirstInst(); phi && phi->IsPhi(); phi = phi->Next()) {
        if (!phi->IsLive() || !IsVectorKind(phi->GetDstKind())) {
            continue;
        }
        const uint32_t dwords = phi->GetDst()->Dwords();
        const int32_t fresh = ra.unit->NewValue(RegFile::Vector, dwords, false);
        McOperand* value = DetachDst(*phi, 0, McOperandKind::VirtualVector, fresh, 4 * dwords);
        McInst* copy = InsertCopyInto(ra, value, phi->GetDst(), top, CopySide::After);
        McRaInstInfo& copyInfo = RaInfo(*copy);
        for (uint32_t k = 0; k < SrcDwords(*copy, 0); ++k) {
            copyInfo.MarkDyingSrcDword(0, k);
            if (RaInfo(*phi).IsDstDwordDead(0, k)) {
                copyInfo.MarkDeadDstDword(0, k);
            }
        }
        RaInfo(*phi).ClearDeadDsts();
        changed = true;
    }
    return changed;
}

}  // namespace

void SplitPhiRanges(McRegAllocator& ra) {
    bool changed = false;
    for (McBlock* block : ra.unit->blocks.scalar) {
        changed |= SplitPhiCopies(ra, *block);
        if (ra.file == RegFile::Vector) {
            changed |= SplitHeaderPhis(ra, *block);
        }
    }
    if (changed) {
        ra.registerMap[ra.file].Clear();
        ra.GrowRegisterMap(ra.file, ra.unit->valueCount[ra.file]);
    }
}

}  // namespace yub::sc
