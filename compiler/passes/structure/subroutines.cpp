/*
 * Orders, prunes and inlines subroutines, and can put a run-time limit on the depth of calls.
 * ProcessSubroutines cuts the edges that chain the functions together, has CallGraph walk the
 * calls from the main program and place what is reached behind the exit block, inlines in that
 * same order, and then chains what is left. These steps share the records, the entries' `callers`
 * lists and the order of the block list, so each relies on the one before. GuardCallDepth works
 * apart from them, on the calls between the entry and exit blocks.
 */
#include "compiler/passes/structure/subroutines.h"

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/il/ir_builder.h"
#include "compiler/ir/cfg.h"
#include "compiler/passes/structure/block_cleanup.h"
#include "compiler/passes/structure/builders.h"
#include "compiler/passes/structure/queries.h"
#include "compiler/passes/structure/region_copy.h"

namespace yub::sc {
namespace {

constexpr int kSmallSubroutineInsts = 6;

struct SubrRecord {
    ScSubrEntryBlock* entry = nullptr;
    uint32_t pendingCallers = 0;
    // One past the limit stands for not reached, and FollowCalls can only lower it. The main
    // program has depth 0, and what it calls has depth 1.
    int32_t minDepth = kMaxCallDepth + 1;
    int32_t maxDepth = 0;

    bool IsReached() const { return minDepth <= kMaxCallDepth; }
};

bool IsSmallSubroutine(const ScSubrEntryBlock& entry) {
    if (entry.NumSuccs() != 1) {
        return false;
    }
    const ScBlock* body = entry.GetSucc(0);
    return !body->IsCallBlock() && body->NumSuccs() == 1 && body->GetSucc(0)->IsSubrExit() &&
           body->CountRealInsts() <= kSmallSubroutineInsts &&
           std::ranges::none_of(body->Insts(), [](const ScInst* inst) { return inst->Is(IrOp::LoopIndex); });
}

void DeleteSubroutine(ScSubrEntryBlock* entry) {
    entry->cfg->subroutines.Remove(entry);
    for (ScBlock* block : BlocksBetween(entry, entry->subrExit)) {
        DiscardBlock(block);
    }
}

// The blocks from `first` to `last`, which the list has right behind the call, take its place.
void ReplaceCall(ScCallBlock* call, ScBlock* first, ScBlock* last) {
    call->GetPred(0)->RedirectSucc(call, first);
    call->GetSucc(0)->RedirectPred(call, last);
    call->Unlink();
}

void MoveBodyToCall(ScSubrEntryBlock* entry, ScCallBlock* call) {
    ScBlock* first = entry->next;
    ScBlock* last = entry->subrExit->prev;
    for (ScBlock* block : BlocksBetween(first, last)) {
        // Levels and call depths in the body are relative to the subroutine, so those of the call
        // are added to make them fit the new place.
        block->nestLevel += call->nestLevel;
        if (auto* nested = block->As<ScCallBlock>()) {
            nested->callDepth += call->callDepth;
        }
    }
    ScBlock::RemoveEdge(entry, first);
    ScBlock::RemoveEdge(last, entry->subrExit);
    MoveBlocksAfter(first, last, call);
    ReplaceCall(call, first, last);
}

void CopyBodyToCall(ScSubrEntryBlock* entry, ScCallBlock* call) {
    const RegionCopy body = CloneRegion(entry->next, entry->subrExit, call);
    ReplaceCall(call, body.First(), body.Last());
}

class CallGraph {
public:
    explicit CallGraph(ScCfg& cfg)
        : cfg_(cfg),
          compiler_(cfg.compiler),
          records_(compiler_.GetPassArena().NewArray<SubrRecord>(cfg.subroutines.Size())),
          ready_(compiler_.GetPassArena()) {
        for (uint32_t i = 0; i < records_.size(); ++i) {
            ScSubrEntryBlock* entry = cfg.subroutines[i]->As<ScSubrEntryBlock>();
            entry->recordIndex = static_cast<int32_t>(i);
            records_[i] = {entry, entry->callers.Size()};
            // Nothing calls these, yet they are queued so that their own calls get counted off;
            // otherwise their callees would stay pending for good.
            if (entry->callers.Empty()) {
                ready_.PushBack(&records_[i]);
            }
        }
    }

    // Deals with a subroutine only after all its callers, when its depths are final. If the main
    // program calls A and B, and A calls B, the main walk leaves B with one pending caller, A's
    // walk brings that to zero, and B ends with a minDepth of 1 and a maxDepth of 2. Subroutines
    // in a call cycle, or called from one, never get to zero, so they are not moved, deleted or
    // inlined.
    void PruneAndOrder() {
        FollowCalls(cfg_.entryBlock, cfg_.exitBlock, {.minDepth = 0});
        ScBlock* lastPlaced = cfg_.exitBlock;
        // By index, because FollowCalls appends to `ready_` while this loop runs.
        for (uint32_t i = 0; i < ready_.Size(); ++i) {
            const SubrRecord& record = *ready_[i];
            ScSubrEntryBlock* entry = record.entry;
            FollowCalls(entry, entry->subrExit, record);
            if (record.IsReached()) {
                MoveBlocksAfter(entry, entry->subrExit, lastPlaced);
                lastPlaced = entry->subrExit;
            } else {
                DeleteSubroutine(entry);
            }
        }
    }

    void Inline() {
        // Callers come first, so by the time a callee has its turn, its `callers` also hold the
        // calls that came along in copies of its callers' bodies.
        for (const SubrRecord* record : ready_) {
            if (record->IsReached() && TryInline(*record)) {
                DeleteSubroutine(record->entry);
                cfg_.flags.Set(CfgFlag::CallsInlined);
            }
        }
    }

private:
    void FollowCalls(ScBlock* first, const ScBlock* last, const SubrRecord& caller) {
        for (ScBlock* block : BlocksBetween(first, last)) {
            const auto* call = block->As<ScCallBlock>();
            if (!call) {
                continue;
            }
            SubrRecord& callee = records_[call->subrEntry->recordIndex];
            // Counted off even if the call is removed below. Otherwise a callee that loses its
            // calls this way would never become ready, and so never be deleted.
            if (--callee.pendingCallers == 0) {
                ready_.PushBack(&callee);
            }
            // The shortest path decides, so a call stays if one way to it is shallow enough. That
            // is how maxDepth can exceed kMaxCallDepth.
            if (caller.minDepth < kMaxCallDepth) {
                callee.minDepth = std::min(callee.minDepth, caller.minDepth + 1);
                callee.maxDepth = std::max(callee.maxDepth, caller.maxDepth + 1);
            } else {
                block->RemoveBlock(block->GetPred(0), block->GetSucc(0));
            }
        }
    }

    bool TryInline(const SubrRecord& record) {
        ScSubrEntryBlock* entry = record.entry;
        const bool withinDepth = record.maxDepth <= kMaxCallDepth;
        // With a single caller the body is moved, not copied, so the code does not grow and the
        // options on copying are not asked.
        if (withinDepth && entry->callers.Size() == 1) {
            MoveBodyToCall(entry, entry->callers.Front());
            return true;
        }
        const bool mayCopy = !compiler_.UsesMachineBackEnd() || !compiler_.IsFlagOn(Option::InlineSelectively);
        const bool worthCopying =
            (withinDepth && IsSmallSubroutine(*entry)) || record.maxDepth <= compiler_.Limits().inlineDepth;
        if (!mayCopy || !worthCopying) {
            return false;
        }
        // Relies on ReplaceCall's Unlink to take the call off `callers`; if it stayed there, the
        // loop would not end.
        while (!entry->callers.Empty()) {
            CopyBodyToCall(entry, entry->callers.Front());
        }
        return true;
    }

    ScCfg& cfg_;
    ScCompiler& compiler_;
    std::span<SubrRecord> records_;
    ArenaVector<SubrRecord*> ready_;  // In the order in which their last caller was dealt with.
};

// An edge leads to each subroutine from the end of the function before it, so that the entry block reaches them all.
void ChainSubroutines(ScCfg& cfg, bool chained) {
    for (ScBlock* entry : cfg.subroutines) {
        while (ScBlock* pred = entry->GetPred(0)) {
            ScBlock::RemoveEdge(pred, entry);
        }
        if (chained) {
            ScBlock::AddEdge(entry->prev, entry);
        }
    }
    cfg.InvalidateBlockOrders();
}

// The successors of `from` other than its first leave from `to` instead.
void MoveOtherSuccs(ScBlock* from, ScBlock* to) {
    while (from->NumSuccs() > 1) {
        ScBlock* succ = from->GetSucc(from->NumSuccs() - 1);
        ScBlock::RemoveEdge(from, succ);
        ScBlock::AddEdge(to, succ);
    }
}

void GuardCall(ScBlock* call, IrChannel depth) {
    ScCfg& cfg = *call->cfg;
    const auto emit = [&](ScBlock* block, IrOp opcode, IrChannel dst, const IrSrc& a, const IrSrc& b) {
        IrBuilder(cfg, block).Emit(opcode, dst, {a, b})->srcPos = kSyntheticPos;
    };
    // Every way into the call goes through the check, taken from the last. A branch keeps the arm's place in its list.
    ScBlock* before = InsertSimpleBefore(call->GetPred(call->NumPreds() - 1), call);
    for (int i = call->NumPreds() - 1; i >= 0; --i) {
        ScBlock* pred = call->GetPred(i);
        if (pred == before) {
            continue;
        }
        pred->ReplaceSucc(call, before);
        before->preds.PushBack(pred);
        if (auto* header = pred->As<ScIfHeader>()) {
            (header->thenArm == call ? header->thenArm : header->elseArm) = before;
        }
    }
    call->preds.Clear();
    call->preds.PushBack(before);
    ScBlock* after = InsertSimpleAfter(call, call->GetSucc(0));
    MoveOtherSuccs(call, after);
    const IrChannel hasRoom = IrReg(cfg.NewTemp()).X();
    emit(before, IrOp::CmpGtI32, hasRoom, kMaxCallDepth, depth);

    ScInst* cond = IrBuilder(cfg, before).Make(IrOp::IfValue, {}, {hasRoom});
    cond->EditPayload().condition = CompareCondition::NonZero;
    cond->srcPos = kSyntheticPos;
    ScIfHeader* guard = WrapInIf(before, after, cond);
    guard->isInnermost = false;
    // Both updates lie inside the IF, so they balance, and a skipped call leaves the count alone.
    // At kMaxCallDepth - 1 the call still runs and the count reaches the limit; at the limit it is
    // skipped.
    emit(guard->thenArm, IrOp::AddI32, depth, depth, 1);
    emit(after, IrOp::AddI32, depth, depth, -1);
    // `after` now lies inside the IF, so its other successors must leave from the footer, which
    // control also reaches when the call is skipped.
    MoveOtherSuccs(after, guard->footer);
}

}  // namespace

void ProcessSubroutines(ScCfg& cfg) {
    if (cfg.subroutines.Empty()) {
        return;
    }
    // Has to come before the functions are moved or deleted, or old edges would join functions
    // that are no longer neighbours.
    ChainSubroutines(cfg, false);
    CallGraph graph(cfg);
    graph.PruneAndOrder();
    if (!cfg.compiler.UsesMachineBackEnd() || cfg.compiler.IsFlagOn(Option::InlineCalls)) {
        graph.Inline();
    }
    ChainSubroutines(cfg, true);
    if (cfg.HasFlag(CfgFlag::CallsInlined)) {
        InsertSimpleBlocks(cfg);
    }
}

void GuardCallDepth(ScCfg& cfg) {
    const IrChannel depth = IrReg(cfg.NewTemp()).X();
    IrBuilder(cfg, cfg.entryBlock).Mov(depth, 0)->srcPos = kSyntheticPos;
    for (ScBlock* block = cfg.entryBlock; block != cfg.exitBlock; block = block->next) {
        if (block->IsCallBlock()) {
            GuardCall(block, depth);
        }
    }
}

}  // namespace yub::sc
