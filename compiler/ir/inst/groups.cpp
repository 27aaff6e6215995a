// The instruction groups of the VLIW road inside a block's list: the first and last member of a group, membership,
// and the group-start mark.

#include "compiler/ir/inst.h"
#include "compiler/ir/operand_kind.h"

namespace yub::sc {
namespace {

// Null and the list's end node, which has no next, count alike, so the walks below stop before the
// end node and never hand it to a visitor.
bool IsTail(const ScInst* inst) {
    return inst == nullptr || inst->next == nullptr;
}

// Visits s and, while the instruction just visited is chained to the next, the next one.
template <typename Visit>
ScInst* WalkChain(ScInst* start, Visit visit) {
    // With A and B chained to their next and C not, A, B and C are visited and C's next is
    // returned. Callers can therefore go straight on to the following group. If the list ends
    // first, the result is the end node, or null for a null start.
    ScInst* inst = start;
    while (!IsTail(inst)) {
        visit(inst);
        if (!inst->HasFlag(InstFlag::ChainedToNext)) {
            return inst->next;
        }
        inst = inst->next;
    }
    return inst;
}

// GroupFirst and GroupLast both return such an instruction itself, before looking at its
// neighbours' flags.
bool StandsAlone(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::IndexedStore, OpFlag::UavWrite);
}

// A linked def decides the kind; the kind stored in the operand record counts only where no def is
// set.
OperandKind FirstSrcKind(const ScInst& inst) {
    const ScInst* def = inst.GetOperandDef(1);
    return def ? def->DstKind() : inst.Src(1).kind;
}

}  // namespace

bool ScInst::IsGroupBound() const {
    if (Is(IrOp::LoadConstant) ||
        HasOpFlag(OpFlag::TextureUnit, OpFlag::BufferLoad, OpFlag::ExportResource, OpFlag::ExtendedLoad,
                  OpFlag::VliwLocalRead, OpFlag::VliwLocalWrite, OpFlag::UavLoad, OpFlag::UavLoadRaw, OpFlag::Gds)) {
        return true;
    }
    // A projection has no binding of its own and takes the answer of the instruction it projects
    // from, through further projections if need be. Without a source def it is not bound.
    const ScInst* def = srcCount >= 1 ? GetOperandDef(1) : nullptr;
    return HasOpFlag(OpFlag::Project) && def && def->IsGroupBound();
}

ScInst* ScInst::GroupFirst() {
    if (HasOpFlag(OpFlag::BlockHead) || StandsAlone(*this)) {
        return this;
    }
    if (!IsGroupBound()) {
        if (!HasFlag(InstFlag::JoinedToGroup)) {
            ScInst* first = this;
            // The block's first node has no prev, so asking for prev->prev keeps that node out of
            // the group. The chain flag sits on the earlier of two neighbours, hence the test on
            // prev.
            while (first->prev && first->prev->prev && first->prev->HasFlag(InstFlag::ChainedToNext)) {
                first = first->prev;
            }
            return first;
        }
        ScInst* first = this;
        // A joined instruction goes back over joined neighbours and stops at a start mark, because
        // two joined groups may lie side by side.
        while (!first->HasFlag(InstFlag::GroupStart) && first->prev && first->prev->prev &&
               first->prev->HasFlag(InstFlag::JoinedToGroup)) {
            first = first->prev;
        }
        return first;
    }
    ScInst* first = this;
    // Group-bound instructions need no chain flag: adjacency makes the group, and a start mark
    // splits it.
    while (!first->HasFlag(InstFlag::GroupStart) && first->prev && first->prev->prev && first->prev->IsGroupBound()) {
        first = first->prev;
    }
    return first;
}

ScInst* ScInst::GroupLast() {
    if (HasOpFlag(OpFlag::BlockTail) || StandsAlone(*this)) {
        return this;
    }
    if (!IsGroupBound()) {
        ScInst* last = this;
        // Joined instructions have no case of their own here; going forward, the chain flag alone
        // decides.
        while (last->HasFlag(InstFlag::ChainedToNext) && !IsTail(last->next)) {
            last = last->next;
        }
        return last;
    }
    ScInst* last = this;
    // The mark is tested on the next instruction, since it belongs to the group that begins there.
    // For bound A, B, C with a mark on B, the last of A is A and the last of B is C.
    while (!IsTail(last->next) && last->next->IsGroupBound() && !last->next->HasFlag(InstFlag::GroupStart)) {
        last = last->next;
    }
    return last;
}

// The search begins at start as given, not at the first of its group, so earlier members are not
// found. An unlinked member counts as absent.
bool ScInst::GroupContains(const ScInst* member, ScInst* start) {
    bool found = false;
    WalkChain(start, [&](ScInst* inst) { found = found || (inst == member && inst->IsLinked()); });
    return found;
}

void ScInst::ClearGroupStartMarks() {
    WalkChain(GroupFirst(), [](ScInst* inst) {
        if (inst->IsLinked()) {
            inst->ClearFlag(InstFlag::GroupStart);
        }
    });
}

// Leaves the mark on the first linked member and clears it on later linked ones. For an unlinked X
// followed by A and B, X is untouched, A is marked and B is not. Returns what follows the chain.
ScInst* ScInst::RenormalizeGroupStart() {
    bool first = true;
    return WalkChain(GroupFirst(), [&](ScInst* inst) {
        if (inst->IsLinked()) {
            inst->SetFlag(InstFlag::GroupStart, first);
            first = false;
        }
    });
}

// Changes flags only; taking the instruction out of the list is left to the caller. One that is
// chained to its next is left as it is.
void ScInst::DetachFromGroup() {
    if (HasFlag(InstFlag::ChainedToNext)) {
        return;
    }
    if (prev && prev->HasFlag(InstFlag::ChainedToNext)) {
        prev->ClearFlag(InstFlag::ChainedToNext);
        // The last member of a chain hands its mark to the one before, so that the mark is not
        // lost with it.
        if (HasFlag(InstFlag::GroupStart)) {
            prev->SetFlag(InstFlag::GroupStart);
        }
    } else if (HasFlag(InstFlag::GroupStart)) {
        // Not chained to a predecessor, a marked instruction passes the mark on to the group that
        // follows, if there is one before the list's end.
        if (ScInst* after = GroupLast()->next; !IsTail(after)) {
            after->RenormalizeGroupStart();
        }
    }
}

bool ScInst::GroupHasStartMark() {
    bool marked = false;
    WalkChain(GroupFirst(),
              [&](ScInst* inst) { marked = marked || (inst->IsLinked() && inst->HasFlag(InstFlag::GroupStart)); });
    return marked;
}

// Looks from this instruction onwards, not from the group's first.
bool ScInst::GroupHasForwardedReads() {
    bool marked = false;
    WalkChain(this,
              [&](ScInst* inst) { marked = marked || (inst->IsLinked() && inst->HasFlag(InstFlag::ForwardedReads)); });
    return marked;
}

ScInst* ScInst::FindSameInstInGroup(const ScInst& inst, int channel) {
    ScInst* found = nullptr;
    WalkChain(this, [&](ScInst* member) {
        // A channel of kNumChannels or more asks for a write to any channel.
        const bool writes =
            channel >= kNumChannels ? member->writeMask != kWriteNone : member->writeMask.Writes(channel);
        if (!found && member->IsLinked() && member->id == inst.id && writes) {
            found = member;
        }
    });
    return found;
}

bool ScInst::IsQueueProducer() const {
    return HasOpFlag(OpFlag::LdsRead) ||
           (HasOpFlag(OpFlag::Project) && srcCount >= 1 && SrcKind(1) == OperandKind::Lds);
}

bool ScInst::IsQueuePopMove() {
    const ScInst* source = srcCount >= 1 ? GetOperandDef(1) : nullptr;
    if (!HasOpFlag(OpFlag::Move) || !source || !source->IsQueueProducer()) {
        return false;
    }
    int readers = 0;
    int moves = 0;
    WalkChain(GroupFirst(), [&](ScInst* member) {
        if (!member->IsLinked()) {
            return;
        }
        for (int s = 1; s <= member->NumSrcs(); ++s) {
            if (const ScInst* def = member->GetOperandDef(s); def && def->IsQueueProducer()) {
                ++readers;
                moves += member->HasOpFlag(OpFlag::Move);
                // Leaving at the first match counts a member once, however many of its sources
                // come from a queue.
                return;
            }
        }
    });
    // A lone reader or two or more moves settle it. With one move and one other reader, the move
    // must write a single channel and read that same channel: y from y passes, y from x does not.
    if (readers == 1 || moves > 1) {
        return true;
    }
    const int channel = WriteMaskSingleChannel(writeMask);
    return channel >= 0 && GetSrcSwizzleComp(1, channel) == channel;
}

ScInst* ScInst::FindLaterChannelWriter(ScInst* start, int32_t number, int channel) {
    for (ScInst* group = start; group && group->next && !group->HasOpFlag(OpFlag::BlockTail);) {
        // The starting group may carry a mark; a mark on a later group ends the search.
        if (group != start && group->GroupHasStartMark()) {
            return nullptr;
        }
        ScInst* found = nullptr;
        bool tail = false;
        ScInst* last = WalkChain(group, [&](ScInst* member) {
            // Set before the match is tried, so neither the block's tail nor anything after it can
            // be found.
            tail = tail || member->HasOpFlag(OpFlag::BlockTail);
            if (!found && !tail && member->IsLinked() && member->HasOpFlag(OpFlag::Exclusive) &&
                member->DstNumber() == number && member->writeMask == WriteMask::Only(channel)) {
                found = member;
            }
        });
        if (found || tail) {
            return found;
        }
        // WalkChain returned the instruction after the chain, which opens the next group.
        group = last;
    }
    return nullptr;
}

ScInst* ScInst::LastOfTiedRun(ScInst* inst) {
    while (inst->HasFlag(InstFlag::ChainedToNext) && inst->next &&
           inst->next->HasOpFlag(OpFlag::Exclusive, OpFlag::Project)) {
        inst = inst->next;
    }
    return inst;
}

// Tests the Alu opcode flag on linked members from this one to the chain's end.
bool ScInst::ChainHasFlag7Member() {
    bool alu = false;
    WalkChain(this, [&](ScInst* inst) { alu = alu || (inst->IsLinked() && inst->HasOpFlag(OpFlag::Alu)); });
    return alu;
}

// Steps back one group and returns its first member; a group with none before it in the block
// yields its own first.
ScInst* ScInst::GroupLeader() {
    ScInst* first = GroupFirst();
    if (first->HasOpFlag(OpFlag::BlockHead) || !first->prev || !first->prev->prev) {
        return first;
    }
    return first->prev->GroupFirst();
}

bool ScInst::IsPlainRegisterCopy() const {
    if (!HasOpFlag(OpFlag::Move) || !IsCoalescableCopy() || HasFlag(InstFlag::JoinedToGroup)) {
        return false;
    }
    // A shared register on either side, destination or source, rules the copy out.
    const auto special = [](OperandKind kind) {
        return kind == OperandKind::SharedReg || kind == OperandKind::SharedRegIndexed;
    };
    return !special(DstKind()) && !special(FirstSrcKind(*this));
}

}  // namespace yub::sc
