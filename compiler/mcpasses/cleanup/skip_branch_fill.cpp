// Fills the wait between a write of EXEC and the s_cbranch_execz that tests it with vector ALU work from the top of
// the arm that the branch skips. The moved instructions run under the new mask, so where no lane is left they change
// nothing; only what writes every lane or a scalar register whatever the mask is must stay in the arm.
//
// Needs: allocated registers and the final block layout. Keeps: every edge list; the order of the moved instructions.

#include "compiler/mcpasses/cleanup/skip_branch_fill.h"

#include "compiler/mc/func.h"
#include "compiler/mcpasses/exec/mask_queries.h"

namespace yub::sc {
namespace {

// After a mask written by the vector unit the branch waits longer than after one written by the scalar unit.
constexpr uint32_t kFillAfterVectorWrite = 5;
constexpr uint32_t kFillAfterScalarWrite = 1;

bool IsPlainBlockOnTheWay(const McBlock& block) {
    return block.Empty() && block.NumPreds() == 1 && block.auxPreds.Empty() && block.auxSuccs.Empty() &&
           block.NumSuccs() == 1;
}

// Whether `inst` writes nothing but the active lanes of vector registers. A carry without a register of its own and
// the condition of v_div_fmas go through VCC, which the skipped-to block may still read.
bool WritesOnlyActiveLanes(const McInst& inst) {
    if (inst.Has(McFlag::WritesInactiveLanes) || inst.Is(McOp::VWritelaneB32) || inst.WritesCondition() ||
        inst.Kind() == McKind::DivFmas) {
        return false;
    }
    return std::ranges::all_of(inst.Dsts(), [](const McOperand* dst) { return !dst || dst->IsVectorKind(); });
}

bool MayMoveAboveSkip(const McInst& inst) {
    return inst.IsVectorUnit() && inst.IsAlu() && !WritesExec(inst) && WritesOnlyActiveLanes(inst);
}

// The arm that the wave runs into when some lane is left, if nothing else leads there.
McBlock* FallThroughArm(const McBlock& block, const McBlock* target) {
    McBlock* arm = nullptr;
    for (McBlock* succ : block.succs) {
        if (succ != target) {
            arm = succ;
            break;
        }
    }
    while (arm && IsPlainBlockOnTheWay(*arm)) {
        arm = arm->GetSucc(0);
    }
    return arm && arm->NumPreds() == 1 && arm->auxPreds.Empty() ? arm : nullptr;
}

uint32_t FillBlock(McBlock& block) {
    McInst* branch = block.LastInst();
    if (!branch || !branch->Is(McOp::SCbranchExecz)) {
        return 0;
    }
    const McInst* maskWrite = branch->Prev();
    if (!maskWrite || !WritesExec(*maskWrite)) {
        return 0;
    }
    const int targetIndex = FindSrcOfKind(*branch, McOperandKind::BlockRef);
    McBlock* arm = FallThroughArm(block, targetIndex < 0 ? nullptr : branch->SrcBlock(targetIndex));
    if (!arm) {
        return 0;
    }
    uint32_t budget = maskWrite->IsVectorUnit() ? kFillAfterVectorWrite : kFillAfterScalarWrite;
    uint32_t moved = 0;
    for (; budget > 0; --budget, ++moved) {
        McInst* inst = arm->FirstInst();
        if (!inst || !MayMoveAboveSkip(*inst)) {
            break;
        }
        inst->Unlink();
        block.InsertBefore(branch, inst);
    }
    return moved;
}

}  // namespace

uint32_t FillExecSkipLatency(McFunc& func) {
    uint32_t moved = 0;
    for (McBlock* block : func.BlocksReversed()) {
        moved += FillBlock(*block);
    }
    return moved;
}

}  // namespace yub::sc
