/*
 * Keeps the control-flow graph consistent while blocks gain, lose and exchange instructions, edges
 * and call sites. An edge is stored at both its ends, and the dominator and post-dominator trees
 * are stored as child lists inside the blocks, so a change to the graph has to update all of these
 * together. Splitting an edge and merging two blocks do so themselves; the plain edge operations
 * leave the trees to the caller. One set of helpers serves both trees through a pointer to the
 * member that holds the links. The queries at the end read the regions and trees and rely on them
 * being up to date.
 */
#include "compiler/mc/block.h"

#include <algorithm>

#include "compiler/mc/func.h"

namespace yub::sc {
namespace {

using Tree = McTreeLinks McBlock::*;

// The link that leads to `child` among the children of `parent`; for null, the one at their end.
McBlock*& LinkTo(Tree tree, McBlock* parent, const McBlock* child) {
    // Walks the links themselves and not the blocks, so the caller can overwrite the returned one
    // without a special case for the first child. If `child` is not found, this is the null link
    // at the end.
    McBlock** link = &(parent->*tree).firstChild;
    while (*link && *link != child) {
        link = &((*link)->*tree).nextSibling;
    }
    return *link;
}

void SetParent(Tree tree, McBlock* child, McBlock* parent) {
    McTreeLinks& links = child->*tree;
    // The block leaves its old list before its own sibling link is cleared, because that link is
    // what closes the gap. Its children stay attached and move with it.
    if (links.parent) {
        if (McBlock*& link = LinkTo(tree, links.parent, child)) {
            link = links.nextSibling;
        }
    }
    links.parent = parent;
    links.nextSibling = nullptr;
    if (parent) {
        LinkTo(tree, parent, nullptr) = child;
    }
}

// `middle` has been put on the edge by which the tree's direction leads from `from` to `to`. `onlyWay` tells that
// every path to `to` now leads through it.
void InsertIntoTree(Tree tree, McBlock* from, McBlock* middle, McBlock* to, bool onlyWay) {
    // `middle` takes the exact place of `to` among its siblings: children A, `to`, B of `from`
    // become A, `middle`, B, and `to` becomes the only child of `middle`.
    if ((to->*tree).parent == from && onlyWay) {
        LinkTo(tree, from, to) = middle;
        middle->*tree = {.parent = from, .firstChild = to, .nextSibling = (to->*tree).nextSibling};
        (to->*tree).parent = middle;
        (to->*tree).nextSibling = nullptr;
    } else if ((to->*tree).parent) {
        // `to` can still be reached in other ways, so its parent stands and `middle` is a leaf.
        // When `to` has no parent, `middle` is left out of the tree as well.
        SetParent(tree, middle, from);
    }
}

bool IsAncestor(Tree tree, const McBlock* ancestor, const McBlock* block) {
    while (block && block != ancestor) {
        block = (block->*tree).parent;
    }
    return block;
}

// Whether all that lead to `block` but `neighbour` have come through `block` themselves.
bool OnlyEnteredFrom(Tree tree, const McBlock* block, std::span<McBlock* const> entries, const McBlock* neighbour) {
    // Entries below `block` in the tree are back edges and bring no new way in. For a loop head
    // entered from a block P and from its latch, P counts as the only entry.
    return std::ranges::all_of(entries,
                               [&](McBlock* entry) { return entry == neighbour || IsAncestor(tree, block, entry); });
}

void ReplaceEntry(ArenaVector<McBlock*>& blocks, McBlock* old, McBlock* replacement) {
    // The entry keeps its index, which matters because phi sources are matched to predecessors by
    // position.
    if (int index = blocks.IndexOf(old); index >= 0) {
        blocks[index] = replacement;
    }
}

template <typename Predicate>
McInst* SkipWhile(McInst* inst, Predicate predicate) {
    while (inst && (inst->*predicate)()) {
        inst = inst->Next();
    }
    return inst;
}

bool CanMerge(const McBlock& block, const McBlock* next) {
    // Control must pass from the one block to the other and nowhere else. The last block of the
    // layout is never taken in.
    if (!next || !next->Next() || block.NumSuccs() != 1 || block.GetSucc(0) != next || next->NumPreds() != 1) {
        return false;
    }
    // A region's end must not be removed, as the region would go on pointing to it; MergeWithNext
    // repairs only the latch.
    return !block.Callee() && !next->Callee() && !block.GetTerminator() &&
           block.flags.Has(McBlockFlag::WholeQuad) == next->flags.Has(McBlockFlag::WholeQuad) && block.region &&
           block.region == next->region && !block.IsRegionHead() && !next->IsRegionEnd();
}

}  // namespace

McBlock::McBlock(McFunc& func, uint32_t number)
    : succs(func.GetArena()),
      preds(func.GetArena()),
      auxSuccs(func.GetArena()),
      auxPreds(func.GetArena()),
      func_(func),
      number_(number) {}

McInst* McBlock::GetTerminator() const {
    return !Empty() && LastInst()->IsTerminator() ? LastInst() : nullptr;
}

McInst* McBlock::FirstNonPhi() const {
    return SkipWhile(FirstInst(), &McInst::IsPhi);
}

McInst* McBlock::FirstAfterPseudoOps() const {
    return SkipWhile(FirstInst(), &McInst::IsProloguePseudoOp);
}

McInst* McBlock::FirstExitOp() const {
    McInst* first = nullptr;
    // Goes backwards through the unbroken run of exit operations at the end of the block. If the
    // last instruction is not one, the result is null and an insertion there appends.
    for (McInst* inst = LastInst(); inst && inst->IsExitOp(); inst = inst->Prev()) {
        first = inst;
    }
    return first;
}

void McBlock::InsertBefore(McInst* position, McInst* inst) {
    YUB_ASSERT(!inst->block_ && (!position || position->block_ == this));
    insts_.InsertBefore(position, inst);
    inst->block_ = this;
    // Undoes the mark that Remove sets, so an instruction can be removed and then inserted
    // elsewhere.
    inst->flags.Clear(McFlag::Dead);
}

void McBlock::Remove(McInst* inst) {
    YUB_ASSERT(inst->block_ == this);
    insts_.Remove(inst);
    inst->block_ = nullptr;
    inst->flags.Set(McFlag::Dead);
}

void McBlock::AppendTail(McInst* first) {
    YUB_ASSERT(!first || first->Block() != this);
    for (McInst* inst : NodeRange<McInst, true>(first)) {
        // Append asserts that an instruction is in no block, so each one has to leave its old
        // block first.
        inst->Unlink();
        Append(inst);
    }
}

void McBlock::ReplaceSucc(McBlock* old, McBlock* replacement) {
    ReplaceEntry(succs, old, replacement);
}

void McBlock::ReplacePred(McBlock* old, McBlock* replacement) {
    ReplaceEntry(preds, old, replacement);
}

void McBlock::AddEdge(McBlock* to) {
    // Looking at one side is enough, since an edge is entered in both lists.
    if (!to->preds.Contains(this)) {
        succs.PushBack(to);
        to->preds.PushBack(this);
    }
}

void McBlock::AddAuxEdge(McBlock* to) {
    if (!to->auxPreds.Contains(this)) {
        auxSuccs.PushBack(to);
        to->auxPreds.PushBack(this);
    }
}

void McBlock::RemoveEdge(McBlock* to) {
    succs.Remove(to);
    to->preds.Remove(this);
}

void McBlock::RetargetEdge(McBlock* old, McBlock* to) {
    // Unlike AddEdge, this does not look for an existing edge. The block becomes the last
    // predecessor of `to`, so phis there need its source at the end, while the successor keeps its
    // index and with it the arm of a branch.
    to->preds.PushBack(this);
    ReplaceSucc(old, to);
    old->preds.Remove(this);
}

McBlock* McBlock::SplitEdge(McBlock* to, bool placeAfterThis) {
    // Both answers are needed before the edge changes: afterwards `to` would list `middle`, which
    // is in neither tree yet, in place of this block.
    bool dominates = OnlyEnteredFrom(&McBlock::dom, to, to->preds, this);
    bool postDominates = OnlyEnteredFrom(&McBlock::postDom, this, succs, to);

    McBlock* middle = placeAfterThis ? func_.NewBlockAfter(this) : func_.NewBlockBefore(to);
    middle->sourcePos = sourcePos;
    middle->preds.PushBack(this);
    middle->succs.PushBack(to);
    ReplaceSucc(to, middle);
    to->ReplacePred(this, middle);

    InsertIntoTree(&McBlock::dom, this, middle, to, dominates);
    // The post-dominator tree runs against the edges, so the ends swap roles. If this block has
    // two successors and `to` has one predecessor, `middle` goes between them in the dominator
    // tree but is a leaf under `to` here.
    InsertIntoTree(&McBlock::postDom, to, middle, this, postDominates);
    return middle;
}

bool McBlock::MergeWithNext() {
    McBlock* next = Next();
    if (!CanMerge(*this, next)) {
        return false;
    }
    AppendTail(next->FirstInst());
    // Leaves this block without successors, so that those of `next` take over the list in their
    // own order.
    RemoveEdge(next);
    for (McBlock* succ : next->succs) {
        succ->ReplacePred(next, this);
        succs.PushBack(succ);
    }
    next->SetDomParent(nullptr);
    // Each call takes the child out of the list of `next`, which is what ends the loop.
    while (McBlock* child = next->dom.firstChild) {
        child->SetDomParent(this);
    }
    // `next` is entered from this block alone, so other blocks that reach it have this block as a
    // nearer post-dominator, and no further children need to move.
    if (postDom.parent == next) {
        SetPostDomParent(next->postDom.parent);
        next->SetPostDomParent(nullptr);
    }
    if (next->IsLoopLatch()) {
        region->As<McLoopRegion>()->latch = this;
    }
    func_.RemoveBlock(next);
    return true;
}

void McBlock::LinkCallSite(McRoutine* callee, int index) {
    callee_ = callee;
    callee->callSites.At(index < 0 ? callee->callSites.Size() : index) = this;
}

void McBlock::UnlinkCallSite() {
    if (callee_) {
        callee_->callSites.Remove(this);
        callee_ = nullptr;
    }
}

void McBlock::PassCallSiteTo(McBlock* other) {
    // Writes over this block's slot, so the order of the call sites is unchanged. The field is
    // then simply cleared, as the list no longer holds this block. There must be a callee.
    other->LinkCallSite(callee_, callee_->callSites.IndexOf(this));
    callee_ = nullptr;
}

void McBlock::SetDomParent(McBlock* parent) {
    SetParent(&McBlock::dom, this, parent);
}

void McBlock::SetPostDomParent(McBlock* parent) {
    SetParent(&McBlock::postDom, this, parent);
}

bool McBlock::IsDomAncestorOf(const McBlock* block) const {
    return IsAncestor(&McBlock::dom, this, block);
}

bool McBlock::IsPostDomAncestorOf(const McBlock* block) const {
    return IsAncestor(&McBlock::postDom, this, block);
}

bool McBlock::IsMarkCurrent() const {
    // A mark is the epoch in which it was set, so starting a new epoch makes old marks stale
    // without a visit to the blocks.
    return mark_ == func_.Epoch();
}

void McBlock::Mark() {
    mark_ = func_.Epoch();
}

bool McBlock::JumpsToLatch() const {
    return std::ranges::any_of(succs, &McBlock::IsLoopLatch);
}

bool McBlock::IsBreakBlock() const {
    // A block reached directly from a loop's head does not count, even if it leads to the exit.
    return NumPreds() == 1 && !preds[0]->IsLoopHead() && std::ranges::any_of(succs, &McBlock::IsLoopExit);
}

bool McBlock::DominatesExit() const {
    const McRoutine* routine = Routine();
    return routine && IsDomAncestorOf(routine->end);
}

McBlock* McBlock::EnclosingHeader() const {
    for (McBlock* block = dom.parent; block; block = block->dom.parent) {
        if (block->IsIfHead() || block->IsLoopHead()) {
            return block;
        }
        // A construct that has ended above this block has no say in whether it runs.
        if (block->IsIfEnd() || block->IsLoopExit()) {
            // The loop then steps to the parent of that head, which passes over the whole
            // construct. For a block after the join of an if, neither the join nor the if's head
            // is returned.
            block = block->region->head;
        }
    }
    return nullptr;
}

McBlock* McBlock::EnclosingBranchHead(bool& onSecondArm) const {
    onSecondArm = false;
    const McRegion* start = region;
    // A two-way region's head and its join run whichever arm is taken, so the search starts
    // outside it.
    if (start && start->IsTwoWay() && (start->head == this || start->end == this)) {
        start = start->parent;
    }
    const McRegion* branch = start;
    while (branch && !branch->IsTwoWay()) {
        branch = branch->parent;
    }
    if (!branch) {
        return nullptr;
    }
    McBlock* head = branch->head;
    // Up by first predecessors, over nested constructs by their heads; the walk ends at the head or gives up.
    const McBlock* last = nullptr;
    const McBlock* at = this;
    // The step limit ends a walk that is caught in a cycle. In that case, or when predecessors run
    // out, the head is still returned and `onSecondArm` stays false.
    for (uint32_t steps = 0; at && at != head && steps <= func_.BlockNumberLimit(); ++steps) {
        last = at;
        bool endsNested = at->region && at->region != branch && at->region->end == at && at->region->head != at;
        at = endsNested ? at->region->head : at->GetPred(0);
    }
    if (at != head) {
        return head;
    }
    // `last` is the block from which the walk stepped to the head, so it is the first block of the
    // arm. From a nested join the walk goes to the nested head, then to E, then to the head; if E
    // is successor 1, the result is true.
    onSecondArm = head->NumSuccs() >= 2 ? last == head->GetSucc(1) : last == nullptr;
    return head;
}

}  // namespace yub::sc
