/*
 * Computes the dominator tree and the dominance frontiers of the IR's control-flow graph and
 * answers dominance queries on it. The view supplies the edges to the algorithm in GraphView,
 * which writes the tree back into the blocks through ClearTree and SetTreeParent. The frontiers
 * and the tour read that tree from the blocks, so ComputeDominators must have run without
 * `noRecord` before either is built.
 */
#include "compiler/passes/dominators/ir_dominators.h"

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"

namespace yub::sc {

ScCfgGraphView::ScCfgGraphView(ScCfg& cfg)
    : GraphView(cfg.compiler.GetPassArena()), DominatorTour(cfg.compiler.GetPassArena()), cfg_(cfg) {
    roots_.PushBack(cfg.entryBlock);
}

void ScCfgGraphView::NumberBlocks() {
    GraphView::NumberBlocks();
    for (ScBlock* block : cfg_.Blocks()) {
        // An unreached block gets 0x7FFFFFFF, the largest `int32_t`, so the cast keeps the value
        // and the block sorts after the reached ones.
        block->dfsNumber = static_cast<int32_t>(GetNumber(block));
    }
    cfg_.SetDfsPreorder(Preorder());
    cfg_.SetDfsPostorder(Postorder());
}

uint32_t ScCfgGraphView::IdLimit() const {
    return cfg_.compiler.ir.nextBlockId;
}

ScCfgGraphView::Blocks ScCfgGraphView::Out(const ScBlock* block) const {
    return block->succs;
}

ScCfgGraphView::Blocks ScCfgGraphView::In(const ScBlock* block) const {
    return block->preds;
}

void ScCfgGraphView::ClearTree() {
    for (ScBlock* block : cfg_.Blocks()) {
        block->idom = nullptr;
        block->domChildren.Clear();
        block->domFrontier.Clear();
    }
}

void ScCfgGraphView::SetTreeParent(ScBlock* parent, ScBlock* block) {
    block->idom = parent;
    if (parent) {
        parent->domChildren.PushBack(block);
    }
}

void ScCfgGraphView::AppendChildren(const ScBlock* block, ArenaVector<ScBlock*>& children) const {
    children.Append(block->domChildren);
}

// In postorder the frontiers of a block's children are complete before its own is made.
void ScCfgGraphView::ComputeFrontiers() {
    for (ScBlock* block : Postorder()) {
        const auto addUndominated = [block](Blocks candidates) {
            for (ScBlock* candidate : candidates) {
                // A block is not its own `idom`, so a loop header can enter its own frontier.
                if (candidate->idom != block) {
                    block->domFrontier.PushBack(candidate);
                }
            }
        };
        addUndominated(block->succs);
        for (const ScBlock* child : block->domChildren) {
            addUndominated(child->domFrontier);
        }
    }
}

void ScCfgGraphView::BuildDomTour() {
    BuildTour(roots_);
    for (ScBlock* block : Preorder()) {
        ScBlock* parent = block->idom;
        // Preorder has set the parent's fields already. If entry E dominates subroutine entry S,
        // and S dominates B, the heads are E, null and S, and the depths 0, 0 and 1.
        if (!parent || block->IsSubrEntry()) {
            block->regionHead = parent ? nullptr : block;
            block->domDepth = 0;
        } else {
            block->regionHead = parent->IsSubrEntry() ? parent : parent->regionHead;
            block->domDepth = parent->domDepth + 1;
        }
    }
}

// An exit ends its routine, so whatever the tree hangs below it is not reached through it.
bool ScCfgGraphView::Dominates(const ScBlock* a, const ScBlock* b) const {
    if (a == b) {
        return true;
    }
    if (a->IsExit() || a->IsSubrExit()) {
        return false;
    }
    // A subroutine entry with a null `regionHead` dominates only itself here, although its blocks
    // hang below it in the tree.
    return a->regionHead && a->regionHead == b->regionHead && DominatorTour::Dominates(a, b);
}

// `regionHead` and `domDepth` are not renewed here; that takes BuildDomTour.
void ComputeDominanceFrontiers(ScCfg& cfg) {
    ScCfgGraphView view(cfg);
    view.ComputeDominators();
    view.ComputeFrontiers();
}

}  // namespace yub::sc
