// The edges between blocks, each of which is recorded at both ends, and the dominator links.

#include <algorithm>

#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/subroutine_blocks.h"

namespace yub::sc {
namespace {

void Replace(ArenaVector<ScBlock*>& blocks, ScBlock* old, ScBlock* replacement) {
    if (const int index = blocks.IndexOf(old); index >= 0) {
        blocks[index] = replacement;
    }
}

void AddOnce(ArenaVector<ScBlock*>& blocks, ScBlock* block) {
    if (!blocks.Contains(block)) {
        blocks.PushBack(block);
    }
}

ScBlock* FirstSimpleOr(BlockKind other, const ArenaVector<ScBlock*>& blocks) {
    const auto found =
        std::ranges::find_if(blocks, [&](ScBlock* block) { return block->IsSimple() || block->Kind() == other; });
    return found == blocks.end() ? nullptr : *found;
}

// The next block up a routine's chain of dominators, which ends at the routine's entry: the edges out of an exit
// only chain the routines together, so no block of one routine lies within another.
ScBlock* Enclosing(const ScBlock* block) {
    return block->IsEntry() || block->IsSubrEntry() ? nullptr : block->idom;
}

int DominatorCount(const ScBlock* block) {
    int count = 0;
    for (; block; block = Enclosing(block)) {
        ++count;
    }
    return count;
}

}  // namespace

void ScBlock::AddEdge(ScBlock* from, ScBlock* to) {
    if (!to->preds.Contains(from)) {
        from->succs.PushBack(to);
        to->preds.PushBack(from);
    }
}

void ScBlock::RemoveEdge(ScBlock* from, ScBlock* to) {
    from->succs.Remove(to);
    to->preds.Remove(from);
}

void ScBlock::SplitEdge(ScBlock* from, ScBlock* to, ScBlock* middle) {
    from->ReplaceSucc(to, middle);
    to->ReplacePred(from, middle);
    middle->preds.PushBack(from);
    middle->succs.PushBack(to);
}

void ScBlock::ReplacePred(ScBlock* old, ScBlock* replacement) {
    Replace(preds, old, replacement);
}

void ScBlock::ReplaceSucc(ScBlock* old, ScBlock* replacement) {
    Replace(succs, old, replacement);
}

void ScBlock::RedirectPred(ScBlock* old, ScBlock* replacement) {
    ReplacePred(old, replacement);
    old->succs.Remove(this);
    AddOnce(replacement->succs, this);
}

void ScBlock::RedirectSucc(ScBlock* old, ScBlock* replacement) {
    ReplaceSucc(old, replacement);
    old->preds.Remove(this);
    AddOnce(replacement->preds, this);
}

ScBlock* ScBlock::FirstSimplePred() const {
    return FirstSimpleOr(BlockKind::Entry, preds);
}

ScBlock* ScBlock::FirstSimpleSucc() const {
    return FirstSimpleOr(BlockKind::Exit, succs);
}

void ScBlock::BypassBlock(ScBlock* pred, ScBlock* succ) {
    // While the program is being translated, its edge to the exit is still to be added.
    if (succ->IsExit() && !cfg->HasFlag(CfgFlag::Translated)) {
        pred->succs.Remove(this);
    } else {
        pred->ReplaceSucc(this, succ);
    }
    preds.Remove(pred);
    succ->ReplacePred(this, pred);
    succs.Remove(succ);
}

void ScBlock::RemoveBlock(ScBlock* pred, ScBlock* succ) {
    if (succ->idom == this) {
        succ->idom = idom;
    }
    BypassBlock(pred, succ);
    Unlink();
}

void ScBlock::Unlink() {
    removed = true;
    if (IsBarrier()) {
        --cfg->barrierBlockCount;
    }
    if (auto* call = As<ScCallBlock>(); call && call->subrEntry) {
        call->subrEntry->callers.Remove(call);
    }
    cfg->UnlinkBlock(this);
}

bool ScBlock::Dominates(const ScBlock* other) const {
    while (other && other != this) {
        other = Enclosing(other);
    }
    return other != nullptr;
}

ScBlock* ScBlock::CommonDominator(ScBlock* a, ScBlock* b) {
    for (int depthA = DominatorCount(a), depthB = DominatorCount(b); a != b;) {
        if (depthA > depthB) {
            a = Enclosing(a);
            --depthA;
        } else {
            b = Enclosing(b);
            --depthB;
        }
    }
    return a;
}

ScBlock* ScBlock::EnclosingIfOrLoopHeader() const {
    // The end of a loop's body lies in the loop, even where only one arm of an IF inside the loop leads to it.
    if (IsLoopFooter() && StructureHeader()) {
        return StructureHeader();
    }
    for (ScBlock* block = idom; block && block != scopeRoot; block = block->idom) {
        if (block->IsIfHeader() || block->IsLoopHeader()) {
            return block;
        }
        // A structure that has ended does not enclose what follows it.
        if (block->IsIfFooter() || block->IsPostLoopFooter()) {
            block = block->StructureHeader();
        }
    }
    return nullptr;
}

}  // namespace yub::sc
