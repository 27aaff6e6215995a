/*
 * Builds the dominator and post-dominator trees of a machine function and prepares queries on
 * them. Post-dominators are found as dominators with the edges reversed, starting from the ends of
 * the routines. One flag picks the direction and, through TreeOf, which of a block's two sets of
 * links is written or read. DomTree walks the links stored in the blocks, so the tree of the same
 * direction must be computed before Build.
 */
#include "compiler/passes/dominators/mc_dominators.h"

#include "compiler/core/compiler.h"
#include "compiler/mc/func.h"

namespace yub::sc {
namespace {

McTreeLinks McBlock::*TreeOf(bool postDom) {
    return postDom ? &McBlock::postDom : &McBlock::dom;
}

ArenaVector<McBlock*> RootsOf(const McFunc& func, bool postDom) {
    ArenaVector<McBlock*> roots(func.Compiler().GetPassArena());
    for (const McRoutine* routine : func.routines) {
        roots.PushBack(postDom ? routine->end : routine->head);
    }
    return roots;
}

}  // namespace

BlockGraphView::BlockGraphView(McFunc& func, bool backward)
    : GraphView(func.Compiler().GetPassArena()), func_(func), backward_(backward) {
    roots_ = RootsOf(func, backward);
}

BlockGraphView::Blocks BlockGraphView::Out(const McBlock* block) const {
    return backward_ ? block->preds : block->succs;
}

BlockGraphView::Blocks BlockGraphView::In(const McBlock* block) const {
    return backward_ ? block->succs : block->preds;
}

void BlockGraphView::ClearTree() {
    for (McBlock* block : func_.Blocks()) {
        // Only this direction's links are reset; the other tree stays as it was.
        block->*TreeOf(backward_) = {};
    }
}

void BlockGraphView::SetTreeParent(McBlock* parent, McBlock* block) {
    backward_ ? block->SetPostDomParent(parent) : block->SetDomParent(parent);
}

uint32_t BlockGraphView::IdLimit() const {
    return func_.BlockNumberLimit();
}

void ComputeDominators(McFunc& func) {
    ForwardBlockView(func).ComputeDominators();
}

void ComputePostDominators(McFunc& func) {
    BackwardBlockView(func).ComputeDominators();
}

DomTree::DomTree(McFunc& func, bool postDom)
    : DominatorTour(func.Compiler().GetPassArena()), func_(func), postDom_(postDom) {}

void DomTree::Build() {
    // The roots are gathered anew on each call, so a rebuild follows changes to the routines.
    BuildTour(RootsOf(func_, postDom_));
}

void DomTree::AppendChildren(const McBlock* block, ArenaVector<McBlock*>& children) const {
    const auto tree = TreeOf(postDom_);
    for (McBlock* child = (block->*tree).firstChild; child; child = (child->*tree).nextSibling) {
        children.PushBack(child);
    }
}

}  // namespace yub::sc
