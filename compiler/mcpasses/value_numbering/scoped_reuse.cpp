// Reuse of values along the dominator tree: a walk with scoped tables removes an instruction whose value number an
// instruction of a dominating block already produced, and its readers read that one's destination instead.

#include "compiler/core/compiler.h"
#include "compiler/mc/inst_kinds.h"
#include "compiler/mcpasses/value_numbering/engine.h"

namespace yub::sc {
namespace {

bool IsValueKind(McOperandKind kind) {
    using enum McOperandKind;
    return kind == VirtualVector || kind == VirtualScalar || kind == VirtualLaneMask;
}

// Instructions whose value an earlier equal one may stand for; memory loads only where tokens order them.
bool MayBeReplaced(const McInst& inst) {
    // An instruction qualifies only with a single destination of a virtual kind, since the
    // replacement stands in for one whole value. Marked instructions keep their place even if an
    // equal value exists.
    if (inst.NumDsts() != 1 || !inst.GetDst() || !IsValueKind(inst.GetDstKind(0)) ||
        inst.Block()->Func().IsMarked(&inst)) {
        return false;
    }
    if (inst.IsImage()) {
        return false;
    }
    if (inst.IsPhi()) {
        return true;  // Only by a phi of its own block.
    }
    // Unpinned instructions qualify outright. Of the pinned ones only plain buffer loads go on,
    // and those that also store, are atomic, volatile or required stay.
    if (!McVnIsPinned(inst)) {
        return true;
    }
    // Loads of buffers, behind the same memory token, read the same memory.
    return inst.IsBuffer() && inst.IsLoad() && !inst.IsAtomic() && !inst.IsStore() && !inst.Has(McFlag::Volatile) &&
           !inst.Has(McFlag::Required);
}

class McVnScopedWalk {
public:
    explicit McVnScopedWalk(McSccVnEngine& engine)
        : engine_(engine), arena_(engine.arena), table_(arena_), undo_(arena_) {}

    // Walks the dominator tree in preorder with an explicit stack, so deep trees cost arena memory
    // rather than call depth. Returns how many instructions were replaced.
    uint32_t Run(McBlock* root) {
        struct Frame {
            McBlock* block;
            uint32_t undoMark;
            McBlock* nextChild;
        };
        ArenaVector<Frame> frames(arena_);
        auto enter = [&](McBlock* block) {
            block->Mark();
            // The undo mark is taken before the block is processed, so the block's own entries are
            // dropped along with those of its subtree.
            frames.PushBack({block, undo_.Size(), block->dom.firstChild});
            ProcessBlock(*block);
        };
        enter(root);
        while (!frames.Empty()) {
            Frame& top = frames.Back();
            McBlock* child = top.nextChild;
            while (child && child->IsMarkCurrent()) {
                child = child->dom.nextSibling;
            }
            if (child) {
                // The next child is stored before enter, which pushes a frame and may move the
                // storage that top refers to.
                top.nextChild = child->dom.nextSibling;
                enter(child);
                continue;
            }
            // Leaving the subtree forgets what it added.
            const uint32_t mark = top.undoMark;
            // Undoing runs newest first. If number 7 was set to A and then to B inside the
            // subtree, the log holds (7, null) and (7, A): the first pop restores A, the second
            // erases 7.
            while (undo_.Size() > mark) {
                auto [number, previous] = undo_.PopBack();
                if (previous) {
                    table_[number] = previous;
                } else {
                    table_.erase(number);
                }
            }
            frames.PopBack();
        }
        return removed_;
    }

private:
    void ProcessBlock(McBlock& block) {
        // An unreachable block adds and replaces nothing, though Run still descends to its
        // children.
        if (!McVnBlockReachable(&block)) {
            return;
        }
        for (McInst* inst = block.FirstInst(); inst;) {
            McInst* next = inst->Next();
            McVnResolveSrcCopies(engine_, *inst);
            if (MayBeReplaced(*inst)) {
                const McVnOperandInfo* info = McVnInfoOf(engine_, inst->GetDst());
                McVnEntry* e = info ? info->entry : nullptr;
                if (e && e->number != kVnOpen && e->number != kVnNone) {
                    auto found = table_.find(e->number);
                    McInst* earlier = found != table_.end() ? found->second->Inst() : nullptr;
                    // Some instructions may be reused only within their block; clearing earlier
                    // sends them to the branch that records them instead.
                    if (earlier && !McVnReusesAcrossBlocks(*inst) && earlier->Block() != inst->Block()) {
                        earlier = nullptr;
                    }
                    // Equal numbers are not enough: the earlier instruction must still be in a
                    // block, dominate this one, and match it in size and kind, or the copy could
                    // not cover the destination.
                    if (earlier && earlier->Block() && earlier != inst && earlier->NumDsts() == 1 &&
                        earlier->GetDst()->size == inst->GetDst()->size &&
                        earlier->GetDst()->kind == inst->GetDst()->kind &&
                        earlier->Block()->IsDomAncestorOf(inst->Block()) &&
                        (!inst->IsPhi() || (earlier->IsPhi() && earlier->Block() == inst->Block()))) {
                        McVnReplaceByCopy(engine_, inst->GetDst(), earlier->GetDst(), 0, inst->GetDst()->size,
                                          McExtension::None);
                        ++removed_;
                    } else {
                        // Without a usable match this instruction becomes the one later readers
                        // find, shadowing the older entry until the walk leaves this block's
                        // subtree.
                        McVnEntry* previous = found != table_.end() ? found->second : nullptr;
                        undo_.PushBack({e->number, previous});
                        table_[e->number] = e;
                    }
                }
            }
            inst = next;
        }
    }

    McSccVnEngine& engine_;
    Arena& arena_;
    ArenaUnorderedMap<int32_t, McVnEntry*> table_;
    // Each number written, with the entry it displaced, or null where it had none.
    ArenaVector<std::pair<int32_t, McVnEntry*>> undo_;
    uint32_t removed_ = 0;
};

}  // namespace

uint32_t McVnDomScopedCse(McSccVnEngine& engine) {
    McFunc& func = engine.func;
    // A new epoch makes all blocks unmarked, and the marks then last across the routines, so a
    // block is entered once in total.
    func.NextEpoch();
    uint32_t removed = 0;
    for (McRoutine* routine : func.routines) {
        if (routine->head && !routine->head->IsMarkCurrent()) {
            // Each routine starts with empty tables, so no value is reused from one routine in
            // another.
            removed += McVnScopedWalk(engine).Run(routine->head);
        }
    }
    // The walk resolves sources only as it reaches them, so a loop phi may still read a value that
    // was replaced later in the loop body.
    McVnResolveAll(engine);
    // A phi that lost its twin may now carry one value.
    for (uint32_t round = 0; round < 64; ++round) {
        bool changed = false;
        for (McBlock* block : func.Blocks()) {
            if (!McVnBlockReachable(block)) {
                continue;
            }
            for (McInst* inst = block->FirstInst(); inst && inst->IsPhi();) {
                McInst* next = inst->Next();
                McVnResolveSrcCopies(engine, *inst);
                // The fold stands left of the || so that it runs even when changed is already
                // true.
                changed = McVnFoldPhi(engine, *inst) || changed;
                inst = next;
            }
        }
        if (!changed) {
            break;
        }
        McVnResolveAll(engine);
    }
    return removed;
}

}  // namespace yub::sc
