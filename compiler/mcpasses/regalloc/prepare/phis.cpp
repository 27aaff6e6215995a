/*
 * Replaces what flows into a phi by values defined at the end of each incoming block, and links
 * every such definition to its phi. A linked definition takes no register of its own; its record
 * leads to the phi instead. Sources follow the order of the incoming blocks, so source i belongs
 * to block i.
 */
#include "compiler/mcpasses/regalloc/prepare/phis.h"

#include <algorithm>

#include "compiler/mc/builder.h"
#include "compiler/mcpasses/regalloc/copies.h"

namespace yub::sc {
namespace {

McOperand* BranchValueOf(const McBlock* block) {
    const McInst* terminator = block->GetTerminator();
    // A call's scalar results are not branch values.
    if (!terminator || terminator->Is(McOp::Call)) {
        return nullptr;
    }
    const auto found = std::ranges::find_if(
        terminator->Dsts(), [](const McOperand* dst) { return dst && dst->Is(McOperandKind::VirtualScalar); });
    return found == terminator->Dsts().end() ? nullptr : *found;
}

void LinkToPhi(const McInst& feeder, McInst& phi) {
    RaInfo(feeder).flags.Set(RaFlag::NoRegisterDst);
    RaInfo(feeder).linkedPhi = &phi;
}

}  // namespace

void LowerPhi(McRegAllocator& ra, McInst& phi, ValueNumbering numbering) {
    const McOperandKind kind = VirtualFormOf(phi.GetDstKind());
    const uint32_t dwords = phi.GetDst()->Dwords();
    const McBlock& block = *phi.Block();
    // A routine's entry is reached from its call sites, so these take the place of the
    // predecessors.
    const ArenaVector<McBlock*>& ways = block.IsRoutineEntry() ? block.Routine()->callSites : block.preds;

    for (uint32_t i = 0; i < phi.NumSrcs(); ++i) {
        // Outside function-wide numbering the value comes from the current unit, counted as
        // crossing blocks because the phi reads it in another block.
        const RaValue to = numbering == ValueNumbering::Function
                               ? FreshValue(ra, kind, dwords)
                               : RaValue{kind, ra.unit->NewValue(FileOf(kind), dwords, true), dwords};
        McInst* copy = NewCopy(ra, to, phi.Srcs()[i]);
        copy->flags.Set(McFlag::KeepCopy);
        ways[i]->InsertInstBeforeTerminator(copy);
        LinkToPhi(*copy, phi);
        RaInfo(*ways[i]).phiCopies.PushBack(copy);
        phi.SetSrc(i, copy->GetDst());
    }
}

McInst* JoinBranchValues(McRegAllocator& ra, McBlock& block) {
    if (std::ranges::none_of(block.preds, BranchValueOf)) {
        return nullptr;
    }
    McInst* join = McBuilder::AtTop(&block).Phi(McDst::Scalar(8));
    for (const McBlock* pred : block.preds) {
        McOperand* value = BranchValueOf(pred);
        // Predecessors without a branch value still need a source to keep the order, and supply 0.
        join->AppendSrc(value ? value : McValue::Imm64(0));
        if (value) {
            LinkToPhi(*value->def, *join);
        }
    }
    NewInstInfo(ra.compiler, *join).flags.Set({RaFlag::BranchJoin, RaFlag::Kept});
    return join;
}

}  // namespace yub::sc
