// IFs whose condition is the same literal in every channel always go the same way. The first phase marks the taken
// arm and cuts what the dead arm feeds into the footer; after dead-code elimination the second takes each marked IF
// apart and puts its live arm in its place.

#include <bit>
#include <optional>

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/passes/dead_code.h"

namespace yub::sc {
namespace {

constexpr uint32_t kUnvisited = 0;
constexpr uint32_t kInDeadArm = 1;
constexpr uint32_t kDeleted = 2;

// The fields of the blocks' visit marks that this pass uses, from an epoch of its own.
class BlockMarks {
public:
    explicit BlockMarks(ScCfg& cfg) : cfg_(cfg) { Clear(); }

    void Clear() {
        base_ = cfg_.markEpoch + 1;
        cfg_.markEpoch = base_ + kDeleted;
    }
    uint32_t Of(const ScBlock& block) const {
        return block.visitMark >= base_ && block.visitMark <= base_ + kDeleted ? block.visitMark - base_ : kUnvisited;
    }
    void Set(ScBlock& block, uint32_t mark) const { block.visitMark = base_ + mark; }

private:
    ScCfg& cfg_;
    uint32_t base_ = 0;
};

bool IsJump(const ScBlock* block) {
    return block->IsBreak() || block->IsContinue();
}

bool IsRegisterDef(const ScInst* inst) {
    return inst && inst->IsLinked() && !inst->HasFlag(InstFlag::ExternalDst) && IsRegisterKind(inst->DstKind());
}

// Whether a branch's test asks for zero (true) or for not zero (false); nothing for the other tests.
std::optional<bool> TestsForZero(CompareCondition condition) {
    switch (condition) {
    case CompareCondition::FloatEqual:
    case CompareCondition::Zero:
    case CompareCondition::IntEqual: return true;
    case CompareCondition::FloatNotEqual:
    case CompareCondition::NonZero:
    case CompareCondition::IntNotEqual: return false;
    default: return std::nullopt;
    }
}

// The float tests compare as floats, so -0 is zero for them.
bool IsZero(CompareCondition condition, const LiteralComponent& value) {
    const bool asFloat = condition == CompareCondition::FloatEqual || condition == CompareCondition::FloatNotEqual;
    return asFloat ? std::bit_cast<float>(value.bits) == 0.0f : value.bits == 0;
}

// Whether the blocks from the IF's arms to its footer hold another IF.
bool HoldsIf(const ScIfHeader& header) {
    for (ScBlock* arm : header.succs) {
        for (ScBlock* block = arm; block && block != header.footer;) {
            if (block->IsIfHeader()) {
                return true;
            }
            if (IsJump(block)) {
                break;
            }
            if (auto* loop = block->As<ScLoopHeader>()) {
                block = loop->postFooter;
            } else if (auto* table = block->As<ScJumpTable>()) {
                block = table->footer;
            }
            block = block->NumSuccs() > 0 ? block->GetSucc(0) : nullptr;
        }
    }
    return false;
}

// A phi of the footer becomes a copy of the source at `kept`, and the other source gives up its definition.
void ReduceToCopy(ScInst& phi, int kept) {
    const bool track = phi.Cfg()->KeepsUseLists();
    if (kept == 2) {
        std::swap(phi.Src(1), phi.Src(2));
    }
    phi.ClearSrcDef(2, track);
    phi.srcCount = 1;
    phi.SetOpcode(IrOp::Mov);
    // A phi issues nothing; the copy must.
    phi.ClearFlag(kPseudoInstFlags);
}

// Moves instructions out of a footer to the top of the block after it, keeping their order.
class TopInserter {
public:
    explicit TopInserter(ScBlock& block) : block_(block) {}

    void Move(ScInst& inst) {
        inst.RemoveFromList();
        if (last_) {
            block_.InsertInstAfter(last_, &inst);
        } else {
            block_.InsertInstAtTop(&inst);
        }
        last_ = &inst;
    }

private:
    ScBlock& block_;
    ScInst* last_ = nullptr;
};

// Removes source `index` of every phi of `target`, whose predecessor at that place went away.
void DropPhiSource(ScBlock& target, int index) {
    for (ScInst* inst : target.Insts()) {
        if (!inst->IsPhi() || !inst->IsLinked() || index > inst->srcCount) {
            continue;
        }
        inst->ClearSrcDef(index, inst->Cfg()->KeepsUseLists());
        for (int i = index; i < inst->srcCount; ++i) {
            inst->Src(i) = inst->Src(i + 1);
        }
        inst->Src(inst->srcCount) = {};
        --inst->srcCount;
    }
}

// Each phi of `from` that is left with one source becomes a copy of it, moved to the top of `to`.
void MovePhisOfOneSourceAsCopies(ScBlock& from, ScBlock& to) {
    TopInserter inserter(to);
    for (ScInst* inst = from.FirstInst(); inst && inst != from.tailMarker;) {
        ScInst* next = inst->next;
        if (inst->IsPhi() && inst->IsLinked() && inst->srcCount == 1) {
            inst->SetOpcode(IrOp::Mov);
            inst->ClearFlag(kPseudoInstFlags);
            inserter.Move(*inst);
        }
        inst = next;
    }
}

// A loop that is no longer run again: each phi of its header, left with the value it is entered with alone, becomes
// a copy of that value at the end of the block before the loop. The header's way out past the body reads the phis
// too, so the copies go where both ways start; without a plain block before the loop the phis stay, one source for
// the one way in.
void CopyOnceEnteredValues(ScBlock& header) {
    ScBlock* before = header.FirstSimplePred();
    if (!before || header.NumPreds() != 1) {
        return;
    }
    for (ScInst* inst = header.FirstInst(); inst && inst != header.tailMarker;) {
        ScInst* next = inst->next;
        if (inst->IsPhi() && inst->IsLinked() && inst->srcCount == 1) {
            inst->SetOpcode(IrOp::Mov);
            inst->ClearFlag(kPseudoInstFlags);
            inst->RemoveFromList();
            before->AppendInst(inst);
        }
        inst = next;
    }
}

// A join that is left with one way in: each of its phis, left with the value that comes that way, becomes a copy of
// it, which phi elimination would not make, since it copies only on the edges into a block of several ways in. The
// copies go to the top of the block after the join; the end of a loop's body, which the loop's header follows, keeps
// them itself.
void CopyValuesOfOnlyWayIn(ScBlock& join) {
    if (join.NumPreds() != 1) {
        return;
    }
    if (join.IsLoopFooter()) {
        MovePhisOfOneSourceAsCopies(join, join);
    } else if (ScBlock* after = join.FirstSimpleSucc()) {
        MovePhisOfOneSourceAsCopies(join, *after);
    }
}

class ConstantIfFolder {
public:
    explicit ConstantIfFolder(ScCfg& cfg) : cfg_(cfg), marks_(cfg), stack_(cfg.compiler.GetPassArena()) {}

    void Run() {
        if (!MarkTakenArms()) {
            return;
        }
        cfg_.InvalidateBlockOrders();
        EliminateDeadCode(cfg_);
        CollapseMarkedIfs();
    }

private:
    // Phase 1. False when a branch of an unknown test ends the pass.
    bool MarkTakenArms() {
        for (ScBlock* block : cfg_.Blocks()) {
            auto* header = block->As<ScIfHeader>();
            if (!header || !header->cond || !header->cond->Is(IrOp::IfValue)) {
                continue;
            }
            const CompareCondition condition = header->cond->Payload().condition;
            const std::optional<bool> testsForZero = TestsForZero(condition);
            if (!testsForZero) {
                return false;
            }
            LiteralComponent value;
            if (!header->cond->GetSrcScalarConstant(1, kWriteAll, value)) {
                continue;
            }
            const bool holds = *testsForZero == IsZero(condition, value);
            header->takenArm = holds ? TakenArm::Then : TakenArm::Else;
            CutDeadFeeds(*header, holds ? header->elseArm : header->thenArm);
        }
        return true;
    }

    void CutDeadFeeds(ScIfHeader& header, ScBlock* dead) {
        IfFooterBlock& footer = *header.footer;
        ScBlock* after = footer.FirstSimpleSucc();
        ScBlock* footerNext = footer.NumSuccs() > 0 ? footer.GetSucc(0) : nullptr;
        marks_.Clear();
        stack_.Clear();
        stack_.PushBack(dead);
        marks_.Set(*dead, kInDeadArm);
        while (!stack_.Empty()) {
            ScBlock& block = *stack_.PopBack();
            if (IsJump(&block)) {
                continue;
            }
            for (ScInst* inst : block.Insts()) {
                if (IsRegisterDef(inst) && after) {
                    CutFeed(*inst, footer, *after);
                }
            }
            for (ScBlock* succ : block.succs) {
                if (succ && succ != &footer && !IsJump(succ) && marks_.Of(*succ) < kInDeadArm && succ != footerNext) {
                    marks_.Set(*succ, kInDeadArm);
                    stack_.PushBack(succ);
                }
            }
        }
    }

    // The phis of the footer that read `def` keep their other source only.
    static void CutFeed(ScInst& def, IfFooterBlock& footer, ScBlock& after) {
        TopInserter inserter(after);
        for (ScInst* phi = footer.FirstInst(); phi && phi != footer.tailMarker;) {
            ScInst* next = phi->next;
            if (phi->IsPhi() && phi->IsLinked() && phi->srcCount >= 2) {
                for (int k = 1; k <= phi->srcCount; ++k) {
                    if (phi->GetOperandDef(k) == &def) {
                        ReduceToCopy(*phi, k == 1 ? 2 : 1);
                        inserter.Move(*phi);
                        break;
                    }
                }
            }
            phi = next;
        }
    }

    // Phase 2.
    void CollapseMarkedIfs() {
        bool changed = true;
        while (changed) {
            changed = false;
            for (ScBlock* block : cfg_.Blocks()) {
                auto* header = block->As<ScIfHeader>();
                if (header && header->takenArm != TakenArm::Unknown && TryCollapse(*header)) {
                    changed = true;
                    break;
                }
            }
        }
    }

    bool TryCollapse(ScIfHeader& header) {
        const bool thenTaken = header.takenArm == TakenArm::Then;
        ScBlock* live = thenTaken ? header.thenArm : header.elseArm;
        ScBlock* dead = thenTaken ? header.elseArm : header.thenArm;
        IfFooterBlock& footer = *header.footer;
        if (!live || !dead || !DeadArmIsClean(*dead, footer)) {
            return false;
        }
        ScBlock* after = footer.FirstSimpleSucc();
        if (!after || !EmptyFooter(footer, *live, *after)) {
            return false;
        }
        cfg_.InvalidateBlockOrders();
        if (!header.FirstSimplePred()) {
            return false;
        }
        cfg_.CollapseIf(&header, &footer);
        return true;
    }

    // Nothing in the dead arm runs, nor does it hold an IF or a break; a break's target loses the phi sources of
    // that edge on the way.
    bool DeadArmIsClean(ScBlock& dead, IfFooterBlock& footer) {
        marks_.Clear();
        stack_.Clear();
        stack_.PushBack(&dead);
        marks_.Set(dead, kInDeadArm);
        while (!stack_.Empty()) {
            ScBlock& block = *stack_.PopBack();
            if (block.IsContinue()) {
                continue;
            }
            if (block.IsBreak()) {
                return false;
            }
            if (block.NumSuccs() > 0 && !block.IsEmpty()) {
                return false;
            }
            for (ScBlock* succ : block.succs) {
                if (!succ || succ == &footer) {
                    continue;
                }
                if (succ->IsIfHeader() || succ->IsBreak() || succ->IsLoopHeader()) {
                    return false;
                }
                if (marks_.Of(*succ) == kUnvisited) {
                    marks_.Set(*succ, kInDeadArm);
                    stack_.PushBack(succ);
                }
            }
        }
        return true;
    }

    // Moves what the footer holds to the block after it, the phis as copies of the live value; false when a phi
    // must stay.
    static bool EmptyFooter(IfFooterBlock& footer, ScBlock& live, ScBlock& after) {
        TopInserter inserter(after);
        for (ScInst* inst = footer.FirstInst(); inst && inst != footer.tailMarker;) {
            ScInst* next = inst->next;
            if (inst->IsPhi()) {
                const int kept = LiveSource(*inst, live);
                if (kept == 0) {
                    return false;
                }
                ReduceToCopy(*inst, kept);
            }
            inserter.Move(*inst);
            inst = next;
        }
        return footer.IsEmpty();
    }

    // Which of a phi's first two sources the live arm's first block defines; 0 when neither.
    static int LiveSource(const ScInst& phi, const ScBlock& live) {
        for (int k = 1; k <= phi.srcCount; ++k) {
            if (!IsRegisterDef(phi.GetOperandDef(k))) {
                return 0;
            }
        }
        if (phi.srcCount >= 2 && phi.GetOperandDef(2)->block == &live) {
            return 2;
        }
        return phi.srcCount >= 1 && phi.GetOperandDef(1)->block == &live ? 1 : 0;
    }

    ScCfg& cfg_;
    BlockMarks marks_;
    ArenaVector<ScBlock*> stack_;
};

}  // namespace

ScBlock* ScBlock::FindArmEnd(ScBlock* first, bool& endsInJump) {
    ScBlock* block = first;
    if (block->IsExit()) {
        return block;
    }
    for (;;) {
        if (IsJump(block)) {
            endsInJump = true;
            return block;
        }
        if (auto* header = block->As<ScIfHeader>()) {
            block = header->footer;
        } else if (auto* loop = block->As<ScLoopHeader>()) {
            block = loop->postFooter;
        }
        ScBlock* next = block->NumSuccs() > 0 ? block->GetSucc(0) : nullptr;
        if (!next || next->IsIfFooter() || next->IsLoopFooter() || next->IsPostLoopFooter()) {
            return block;
        }
        block = next;
        if (block->IsExit()) {
            return block;
        }
    }
}

void ScCfg::FoldConstantIfs() {
    ConstantIfFolder(*this).Run();
}

void ScCfg::CollapseIf(ScIfHeader* header, IfFooterBlock* footer) {
    const bool thenTaken = header->takenArm == TakenArm::Then;
    ScBlock* live = thenTaken ? header->thenArm : header->elseArm;
    ScBlock* dead = thenTaken ? header->elseArm : header->thenArm;
    bool liveJumps = false;
    bool deadJumps = false;
    ScBlock* liveEnd = ScBlock::FindArmEnd(live, liveJumps);
    ScBlock* deadEnd = ScBlock::FindArmEnd(dead, deadJumps);
    if (liveJumps && footer->NumSuccs() > 0) {
        deadJumps = false;
        deadEnd = ScBlock::FindArmEnd(footer, deadJumps);
    }
    ScBlock* beyond = deadEnd->NumSuccs() > 0 ? deadEnd->GetSucc(0) : nullptr;

    // The dead region goes.
    BlockMarks marks(*this);
    ArenaVector<ScBlock*> stack(compiler.GetPassArena());
    ArenaVector<ScBlock*> region(compiler.GetPassArena());
    stack.PushBack(dead);
    marks.Set(*dead, kDeleted);
    while (!stack.Empty()) {
        ScBlock* block = stack.PopBack();
        region.PushBack(block);
        if (IsJump(block)) {
            continue;
        }
        for (ScBlock* succ : block->succs) {
            if (!succ || succ == beyond || marks.Of(*succ) == kDeleted) {
                continue;
            }
            marks.Set(*succ, kDeleted);
            if (auto* jump = succ->As<ScLoopJumpBlock>(); jump && jump->NumSuccs() > 0) {
                ScBlock* target = jump->GetSucc(0);
                const int index = target->PredIndex(jump);
                ScBlock::RemoveEdge(jump, target);
                DropPhiSource(*target, index + 1);
                CopyValuesOfOnlyWayIn(*target);
                if (jump->IsBreak()) {
                    --jump->loop->breakCount;
                }
            }
            stack.PushBack(succ);
        }
    }
    for (ScBlock* block : region) {
        while (block->NumPreds() > 0) {
            ScBlock::RemoveEdge(block->GetPred(0), block);
        }
    }
    for (ScBlock* block : region) {
        if (block != deadEnd) {
            while (block->NumSuccs() > 0) {
                ScBlock::RemoveEdge(block, block->GetSucc(0));
            }
        }
        block->Unlink();
    }

    // Its end is cut from what follows.
    if (beyond) {
        const int index = beyond->PredIndex(deadEnd);
        ScBlock::RemoveEdge(deadEnd, beyond);
        // Where the live arm jumps, the dead region runs on past the footer: a join after it loses the sources of its
        // phis that came from the region's end.
        if (beyond != footer && index >= 0) {
            DropPhiSource(*beyond, index + 1);
            CopyValuesOfOnlyWayIn(*beyond);
        }
        if (beyond->IsLoopFooter() && beyond->NumPreds() == 0) {
            // Nothing reaches the end of the loop's body any more: the path back to the header goes, and with it the
            // sources of the header's phis that came that way.
            for (ScBlock* block = beyond; block && !block->IsLoopHeader();) {
                ScBlock* next = block->NumSuccs() > 0 ? block->GetSucc(0) : nullptr;
                if (next) {
                    const int index = next->PredIndex(block);
                    ScBlock::RemoveEdge(block, next);
                    if (next->IsLoopHeader() && index >= 0) {
                        DropPhiSource(*next, index + 1);
                        CopyOnceEnteredValues(*next);
                    }
                }
                if (!block->IsLoopFooter()) {
                    block->Unlink();
                }
                block = next;
            }
        }
    }
    while (deadEnd->NumSuccs() > 0) {
        ScBlock::RemoveEdge(deadEnd, deadEnd->GetSucc(0));
    }

    // The condition goes.
    if (ScInst* cond = header->cond) {
        WorkSetRemove(cond);
        for (int i = 1; i <= cond->NumSrcs(); ++i) {
            cond->ReleaseSrc(i);
        }
        cond->Unlink(false, false);
        header->cond = nullptr;
    }

    // The IFs of the live arm now lie where the header did.
    for (ScBlock* block = live; block;) {
        if (auto* nested = block->As<ScIfHeader>()) {
            nested->outerIf = header->outerIf;
            nested->isOutermost = nested->isOutermost || header->isOutermost;
            block = nested->footer;
        } else if (auto* loop = block->As<ScLoopHeader>()) {
            block = loop->postFooter;
        }
        if (block == liveEnd || IsJump(block) || block->NumSuccs() == 0) {
            break;
        }
        block = block->GetSucc(0);
    }

    // The live arm takes the header's place, and the block after the footer follows its end.
    ScBlock* pred = header->FirstSimplePred();
    live->ReplacePred(header, pred);
    pred->ReplaceSucc(header, live);
    header->preds.Clear();
    header->succs.Clear();
    header->Unlink();
    if (!liveJumps) {
        ScBlock* after = footer->FirstSimpleSucc();
        liveEnd->ReplaceSucc(footer, after);
        after->ReplacePred(footer, liveEnd);
        footer->preds.Clear();
        footer->succs.Clear();
        footer->Unlink();
    } else if (!footer->removed && footer->NumPreds() == 0) {
        while (footer->NumSuccs() > 0) {
            ScBlock::RemoveEdge(footer, footer->GetSucc(0));
        }
        footer->Unlink();
    }

    // Once the header is gone, the IF around it may hold no other.
    if (ScIfHeader* outer = header->outerIf; outer && header->isInnermost && !HoldsIf(*outer)) {
        outer->isInnermost = true;
    }
    InvalidateBlockOrders();
}

}  // namespace yub::sc
