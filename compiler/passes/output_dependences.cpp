/*
 * Flags, working backwards from a shader's outputs, the instructions and blocks that the
 * position-like results rest on. MarkOutputDependences seeds the marker from two root lists, and
 * the marker then drains a worklist of instructions and one of blocks until both are empty. An
 * instruction leads to its sources' definitions and to the blocks that decide whether it runs; a
 * block leads to the condition, jumps or calls that control it. Mark sets the flag as it queues an
 * entry, so cycles through loop phis come to an end.
 */
#include "compiler/passes/output_dependences.h"

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/ir/subroutine_blocks.h"
#include "compiler/mc/target/target.h"
#include "compiler/passes/export_resources.h"

namespace yub::sc {
namespace {

bool IsMarkedOutput(const ScInst& inst) {
    const TargetRoot& target = inst.compiler->Target();
    const ShaderStage stage = inst.compiler->Stage();
    return IsPositionLike(inst.DstKind()) || inst.Is(IrOp::StoreTessFactor) ||
           (inst.Is(IrOp::StoreGeometryOutput) && target.FeedsGeometry()) ||
           (inst.IsExportLike() && (stage == ShaderStage::Vertex || stage == ShaderStage::Domain) &&
            target.ParametersInMemory());
}

// The write that `write` is ordered after.
template <typename Predicate>
ScInst* EarlierWrite(const ScInst& write, Predicate isWrite) {
    // Ordering operands lie past the proper sources: with NumSrcs() 3 and srcCount 5, indexes 4
    // and 5 are searched. The null answer is what ends the callers' walks.
    for (int i = write.NumSrcs() + 1; i <= write.srcCount; ++i) {
        if (ScInst* def = write.GetOperandDef(i); def && isWrite(*def)) {
            return def;
        }
    }
    return nullptr;
}

// A vertex stage that feeds a hull stage leaves its outputs in shared memory, ahead of a fence.
void MarkDataBeforeFence(DependenceMarker& marker, const ScInst& fence) {
    const auto isWrite = [](const ScInst& inst) { return inst.HasOpFlag(OpFlag::LdsWrite); };
    for (ScInst* write = fence.GetOperandDef(1); write && isWrite(*write); write = EarlierWrite(*write, isWrite)) {
        // Operand 1 and the write itself stay unmarked here; only the definitions of the later
        // sources are queued.
        for (int i = 2; i <= write->NumSrcs(); ++i) {
            marker.Mark(write->GetOperandDef(i));
        }
    }
}

void MarkEmittedPositions(DependenceMarker& marker, const ScInst& last) {
    const auto isWrite = [](const ScInst& inst) { return inst.DstKind() == OperandKind::Memory; };
    for (const ScInst* write = &last; write; write = EarlierWrite(*write, isWrite)) {
        if (write->Is(IrOp::StoreGeometryOutput) &&
            write->Payload().io.tags[kChannelX].semantic == Semantic::Position) {
            marker.Mark(write->GetOperandDef(1));
        }
    }
}

// The three tests are independent, so one root can pass several; Mark drops the repeats.
void MarkFromRoot(DependenceMarker& marker, ScInst& root) {
    if (IsMarkedOutput(root)) {
        marker.Mark(&root);
    }
    if (root.HasOpFlag(OpFlag::FenceOrTimer) && root.Payload().sync.Has(SyncFlag::Lds) &&
        root.compiler->Target().VertexFeedsHull()) {
        MarkDataBeforeFence(marker, root);
    }
    if (root.DstKind() == OperandKind::Memory) {
        MarkEmittedPositions(marker, root);
    }
}

}  // namespace

void MarkOutputDependences(ScCfg& cfg) {
    DependenceMarker marker(cfg.compiler.GetPassArena(), InstFlag::FeedsOutput, BlockFlag::FeedsOutput);
    for (ScInst* root : cfg.rootSet) {
        if (root->IsLinked()) {
            MarkFromRoot(marker, *root);
        }
    }
    for (ScInst* root : cfg.dependenceRoots) {
        if (root->IsLinked()) {
            // StartFrom does not look at the flag. FoldCopy flags the instruction that it adds to
            // this list, and Mark would return at once for it, leaving its sources unvisited.
            marker.StartFrom(root);
        }
    }
    marker.MarkDependences();
}

void DependenceMarker::Mark(ScInst* inst) {
    if (inst && !inst->HasFlag(instFlag_)) {
        inst->SetFlag(instFlag_);
        insts_.PushBack(inst);
    }
}

void DependenceMarker::Mark(ScBlock* block) {
    if (!block->HasFlag(blockFlag_)) {
        block->SetFlag(blockFlag_);
        blocks_.PushBack(block);
    }
}

void DependenceMarker::MarkIfConditional(ScBlock* block) {
    // A block that dominates the exit lies on every path to it, so no condition needs marking on
    // its behalf.
    if (block && !block->IsAny() && !block->HasFlag(BlockFlag::DominatesExit)) {
        Mark(block);
    }
}

void DependenceMarker::MarkDependences() {
    while (!blocks_.Empty() || !insts_.Empty()) {
        if (blocks_.Empty()) {
            VisitInst(*insts_.PopBack());
        } else {
            VisitBlock(*blocks_.PopBack());
        }
    }
}

void DependenceMarker::VisitInst(const ScInst& inst) {
    for (const OperandRecord& src : inst.Srcs()) {
        Mark(src.def);
    }
    if (!inst.IsPhi()) {
        return MarkIfConditional(inst.block);
    }
    // A phi's value depends on the edge by which control arrived, so the conditions of its
    // predecessors count, not that of its own block.
    for (ScBlock* pred : inst.block->preds) {
        MarkIfConditional(pred);
    }
}

void DependenceMarker::VisitBlock(const ScBlock& block) {
    ScBlock* header = block.EnclosingIfOrLoopHeader();
    if (!header) {
        if (const auto* subroutine = block.scopeRoot ? block.scopeRoot->As<ScSubrEntryBlock>() : nullptr) {
            for (ScBlock* call : subroutine->callers) {
                Mark(call);
            }
        }
    } else if (const auto* loop = header->As<ScLoopHeader>()) {
        Mark(loop->control);
        // Jumps into these two blocks also decide how much of the body runs. For a jump under an
        // if, marking the jump's block leads the next visit to that if's condition.
        for (const ScBlock* target : {loop->postFooter, loop->footer}) {
            for (ScBlock* pred : target->preds) {
                if (pred->As<ScLoopJumpBlock>()) {
                    Mark(pred);
                }
            }
        }
    } else {
        Mark(header->As<ScIfHeader>()->cond);
    }
}

}  // namespace yub::sc
