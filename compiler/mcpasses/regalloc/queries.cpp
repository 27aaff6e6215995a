/*
 * Answers small questions about operands that several phases share, mostly by following a source
 * to its definition and that instruction's record.
 */
#include "compiler/mcpasses/regalloc/queries.h"

#include <algorithm>

namespace yub::sc {

uint32_t SrcDefIndex(const McInst& inst, uint32_t src) {
    const auto dsts = inst.SrcDef(src)->Dsts();
    // A sole destination needs no search, nor a look at the array that holds it.
    if (dsts.size() <= 1) {
        return 0;
    }
    const auto found = std::ranges::find(dsts, inst.GetSrc(src));
    // Falls back to position 0 when the source is not among the destinations.
    return found == dsts.end() ? 0 : static_cast<uint32_t>(found - dsts.begin());
}

int32_t TrackedSrcUnit(const McInst& inst, uint32_t src, RegFile file) {
    const int32_t unit = SrcUnit(inst, src, file);
    // Tracking is kept for each destination, so the one that this source reads must be found
    // first.
    return unit >= 0 && RaInfo(*inst.SrcDef(src)).Constraint(SrcDefIndex(inst, src)).tracked ? unit : -1;
}

bool SrcIsWholeRead(const McInst& inst, uint32_t src) {
    return !inst.SrcNegated(src) && !inst.SrcAbs(src) && inst.SrcPartialReadKind(src) == McExtension::None;
}

std::optional<PhiCopySource> FindPhiCopySource(const McInst& phi, uint32_t src) {
    const McInst* copy = phi.SrcDef(src);
    if (!copy || !copy->GetSrc(0) || copy->GetSrc(0)->IsImmediateKind() || copy->SrcKind(0) != phi.GetDstKind()) {
        return std::nullopt;
    }
    // The byte offset selects a dword within the value: register 40 at byte 8 gives unit 42.
    return PhiCopySource{static_cast<uint32_t>(copy->GetSrcReg(0) + copy->GetSrcByteOffset(0) / 4), copy->SrcDef(0)};
}

bool DstSizeLess(const McInst* a, const McInst* b) {
    return a->GetDst()->size < b->GetDst()->size;
}

McInst* FirstOfBlockTail(const McBlock& block) {
    McInst* first = nullptr;
    // The exit test comes first, so exit operations need no record here.
    for (McInst* inst = block.LastInst(); inst && (inst->IsExitOp() || RaInfo(*inst).linkedPhi); inst = inst->Prev()) {
        first = inst;
    }
    return first;
}

}  // namespace yub::sc
