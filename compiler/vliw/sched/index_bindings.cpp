// The index registers that a clause binds: an index-register writer reads its value through one channel of an index
// register that an index write of this clause loaded, shared by every writer of the same value; when a clause ends,
// the writers whose readers are not placed yet are made again for the next one.

#include <algorithm>
#include <array>
#include <span>
#include <utility>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/operand_kind.h"
#include "compiler/mc/target/target.h"
#include "compiler/vliw/groups/clause_tracker.h"
#include "compiler/vliw/groups/group_checker.h"
#include "compiler/vliw/groups/kcache_windows.h"
#include "compiler/vliw/sched/scheduler.h"
#include "support/not_built.h"

namespace yub::sc {
namespace {

// Takes out the first entry equal to edge and shifts the later ones down, so the rest keep their
// order; an absent edge changes nothing. The edge object itself is left alone, so a caller may
// hand it on to another node. Callers that remove while walking a list go from the back, where the
// shift moves only entries they have already visited.
void RemoveEdge(ArenaVector<SchedEdge*>& edges, const SchedEdge* edge) {
    for (uint32_t i = 0; i < edges.Size(); ++i) {
        if (edges[i] == edge) {
            for (uint32_t j = i + 1; j < edges.Size(); ++j) {
                edges[j - 1] = edges[j];
            }
            edges.Resize(edges.Size() - 1);
            return;
        }
    }
}

// Only Data edges count here: an edge that merely orders two nodes does not keep the value of the
// first one needed.
bool HasUnplacedReaders(const SchedNode& node) {
    for (const SchedEdge* edge : *node.outEdges) {
        if (edge->kind == SchedEdgeKind::Data && !edge->to->IsPlaced()) {
            return true;
        }
    }
    return false;
}

// The union of the channels that a copy of the node would have to carry. With one unplaced reader
// of channel 0 and another of channels 0 and 2, the result is 0 and 2; it is empty once the data
// readers are all placed.
ChannelFlags UnplacedReadChannels(const SchedNode& node) {
    ChannelFlags channels;
    for (const SchedEdge* edge : *node.outEdges) {
        if (edge->kind == SchedEdgeKind::Data && !edge->to->IsPlaced()) {
            channels |= edge->channels;
        }
    }
    return channels;
}

// The GPU loads an index register as the group runs, so the slots after the load in its group would already read
// through the new value: a reader of the old one placed in this cycle keeps the register from being loaded again.
bool ReadInCycle(const SchedNode& holder, int32_t cycle) {
    for (const SchedEdge* edge : *holder.outEdges) {
        if (edge->kind == SchedEdgeKind::Data && edge->to->placedCycle == cycle) {
            return true;
        }
    }
    return false;
}

}  // namespace

// Callers use this just before they raise unplacedPreds on a node whose count had come down to
// zero, since such a node may already sit in a list from which it could be picked too early. The
// search ends at the first list that holds the node, and a node in no list is left as it is.
void VliwScheduler::TakeOffList(SchedNode* node) {
    for (SchedNodeList* list : {&aluReady_, &fetchReady_, &waiting_, &setAside_, &heldList_, &constantWrites_}) {
        if (list->Contains(node)) {
            list->Remove(node);
            return;
        }
    }
    for (SchedNodeList& list : splitLists_) {
        if (list.Contains(node)) {
            list.Remove(node);
            return;
        }
    }
}

// Tries three ways in turn to give the writer its index register channel: share a holder that
// already loaded the same component, widen a placed write on targets that allow it, or add a new
// index write to the current group. Slot i stands for channel i % 4 of index register i / 4, so
// slot 5 is channel 1 of register 1. False means that the writer was not bound and its operands
// are unchanged.
bool VliwScheduler::IndexWriteFits(SchedNode* node, bool noNewWrite) {
    ScInst& inst = *node->inst;
    ScInst* write = checker_->IndexWriteTemplate(indexWrite_);
    // The template is kept in the member between calls, so an attempt that fails leaves it for the
    // next one. It is given up only when it becomes a node of the block.
    indexWrite_ = write;
    ScInst* value = inst.GetOperandDef(1);
    const Swizzle swizzle = inst.GetSrcSwizzle(1);
    const int first = inst.writeMask.Written().First();
    // The component of the value that this writer needs, taken from its first written channel; a
    // writer with an empty mask gets 4, which is no component.
    const int ch = first < 0 ? 4 : swizzle[first];
    // Redirects source 1 to one channel of the holder and puts the writer at the head of the
    // holder's boundNext chain. That chain is how the clause end and the fallback find the writers
    // again, so a writer that is bound without joining it would be missed there.
    const auto bindTo = [&](SchedNode* holder, int channel) {
        inst.SetOperandDef(1, holder->inst);
        inst.SetOperandNumKind(1, holder->inst->DstNumber(), holder->inst->DstKind());
        inst.SetSrcSwizzle(1, Swizzle::Broadcast(channel));
        node->boundNext = holder->boundNext;
        holder->boundNext = node;
    };
    const int32_t mode = std::min<int32_t>(indexWriteMode_, static_cast<int32_t>(indexHolders_.size()));
    for (int32_t i = 0; i < mode; ++i) {
        SchedNode* holder = indexHolders_[static_cast<size_t>(i)];
        // Sharing needs the same value, the same opcode and the same component in this slot's own
        // channel. A holder in slot 5 whose source swizzle has component 2 at position 1 serves a
        // writer with ch 2, but not one with ch 0.
        if (!holder || holder->inst->GetOperandDef(1) != value || !holder->inst->Is(write->Opcode()) ||
            holder->inst->GetSrcSwizzle(1)[i % 4] != ch) {
            continue;
        }
        bindTo(holder, i % 4);
        const uint32_t edges = node->outEdges->Size();
        for (uint32_t e = 0; e < edges; ++e) {
            const SchedEdge* edge = (*node->outEdges)[e];
            if (edge->kind == SchedEdgeKind::Data) {
                // The readers of the writer also depend on the holder, for this one channel, so
                // that the register is not loaded anew while they wait.
                AddDataEdge(holder, edge->to, edge->srcIndex, edge->secondIndex, ChannelFlags::Only(i % 4));
                // The holder is already placed, so the new edge must not leave the reader waiting
                // for it.
                --edge->to->unplacedPreds;
            }
        }
        return true;
    }
    // Sharing was the only choice that needs no index write, so a caller that forbids new writes
    // stops here.
    if (noNewWrite || mode < 1) {
        return false;
    }
    // An empty slot is preferred, lowest first, because taking it drops no loaded value.
    int32_t slot = -1;
    for (int32_t i = 0; i < mode && slot < 0; ++i) {
        slot = indexHolders_[static_cast<size_t>(i)] ? -1 : i;
    }
    if (slot < 0) {
        // With no slot empty, a loaded channel may be replaced when it has no readers left and
        // none was placed in this cycle. The holder placed longest ago goes first: of two free
        // ones placed in cycles 7 and 4, the second is taken, and on a tie the lower slot stays
        // chosen.
        for (int32_t i = 0; i < mode; ++i) {
            const SchedNode* holder = indexHolders_[static_cast<size_t>(i)];
            if (holder->readers[i % 4] <= 0 && !ReadInCycle(*holder, currentCycle) &&
                (slot < 0 || holder->placedCycle < indexHolders_[static_cast<size_t>(slot)]->placedCycle)) {
                slot = i;
            }
        }
    }
    if (slot < 0) {
        return false;
    }
    const int channel = slot % 4;
    // A target that does not pack the channels of a group widens an index write of the same value already placed in
    // another channel of the register, where the slot's own holder is read for the last time before that write.
    if (!compiler_->Target().HasFlag(TargetFlag::PacksChannels)) {
        // Only the slots of the same register are searched: for slot 6, channel is 2 and base is
        // 4, so j runs over 4 to 7, cut short by mode.
        const int32_t base = slot - channel;
        SchedNode* const own = indexHolders_[static_cast<size_t>(slot)];
        for (int32_t j = base; j < std::min(base + 4, mode); ++j) {
            SchedNode* other = indexHolders_[static_cast<size_t>(j)];
            if (j == slot || !other || other->inst->GetOperandDef(1) != value || !other->inst->Is(write->Opcode()) ||
                (own && own->LatestReaderCycle(channel) >= other->placedCycle)) {
                continue;
            }
            ScInst& widened = *other->inst;
            // The placed write gains one more channel instead of a second write being made. The
            // channel is then loaded in that earlier cycle, which is why the last reader of the
            // slot's old holder had to come strictly before it.
            widened.writeMask = WriteMask(widened.writeMask.Written() | ChannelFlags::Only(channel));
            Swizzle components = widened.GetSrcSwizzle(1);
            // A selector above 3 names no component, so component 0 is loaded in its place.
            components[channel] = static_cast<uint8_t>(ch > 3 ? 0 : ch);
            widened.SetSrcSwizzle(1, components);
            // One holder node now stands in two slots and its chain mixes writers of both
            // channels. Code that walks the chain for a slot must therefore compare the writer's
            // source swizzle with the slot's channel.
            indexHolders_[static_cast<size_t>(slot)] = other;
            bindTo(other, channel);
            const uint32_t edges = node->outEdges->Size();
            for (uint32_t e = 0; e < edges; ++e) {
                const SchedEdge* edge = (*node->outEdges)[e];
                if (edge->kind == SchedEdgeKind::Data) {
                    AddDataEdge(other, edge->to, edge->srcIndex, edge->secondIndex, ChannelFlags::Only(channel));
                    --edge->to->unplacedPreds;
                }
            }
            return true;
        }
    }
    // Fills the template for the chosen slot: slot 6 writes channel 2 of address register 1. The
    // value is broadcast, so the needed component reaches the written channel wherever that
    // channel is.
    write->SetOperandNumKind(0, slot / 4, OperandKind::Address);
    write->writeMask = WriteMask(ChannelFlags::Only(channel));
    write->SetOperandDef(1, value);
    if (value) {
        write->SetOperandNumKind(1, value->DstNumber(), value->DstKind());
    } else {
        // Without a defining instruction the operand is copied as it stands, since there is no
        // destination number or kind to take over.
        write->Operand(1) = inst.Operand(1);
    }
    write->SetSrcSwizzle(1, Swizzle::Broadcast(ch > 3 ? 0 : ch));
    // Up to here only the template has been changed, so a refusal by the group can return without
    // undoing anything in the writer, its edges or the slots.
    if (!checker_->CanAdd(*write)) {
        return false;
    }
    SchedNode* holder = AddNode(write, *node, currentCycle);
    // The instruction belongs to the graph from now on; a later call that still found it here
    // would rewrite a placed write.
    indexWrite_ = nullptr;
    indexHolders_[static_cast<size_t>(slot)] = holder;
    bindTo(holder, channel);
    const uint32_t edges = node->outEdges->Size();
    for (uint32_t e = 0; e < edges; ++e) {
        const SchedEdge* edge = (*node->outEdges)[e];
        if (edge->kind != SchedEdgeKind::Data) {
            continue;
        }
        // Unlike the two sharing paths, this one does not lower the reader's count, because the
        // holder is placed only after its edges are made.
        AddDataEdge(holder, edge->to, edge->srcIndex, edge->secondIndex, ChannelFlags::Only(channel));
        // A reader that sets a buffer index is noted for the scheduler; if there are several, the
        // last one in edge order remains.
        if (edge->to->inst->Is(IrOp::SetBufferIndex)) {
            pendingForced_ = edge->to;
        }
    }
    PlaceNode(holder);
    return true;
}

// Makes a move of the node's result and hands it the edges to readers that have no place yet,
// while placed readers stay with the node. The node must itself be placed, as the copy's start is
// worked out from its cycle. With a slot of zero or more, the copy also takes over the readers'
// dependence on that index register channel; -1 means that there is none. The copy is returned in
// no list, and the caller must release or commit it.
SchedNode* VliwScheduler::CopyForLateReaders(SchedNode* node, ChannelFlags channels, int32_t slot) {
    SchedNode* copy = NewMoveNode(node->inst, WriteMask(channels), currentCycle, *node);
    SchedNode* holder = slot >= 0 ? indexHolders_[static_cast<size_t>(slot)] : nullptr;
    // Walks from the back, because edges are removed from the same list on the way.
    for (uint32_t e = node->outEdges->Size(); e-- > 0;) {
        SchedEdge* edge = (*node->outEdges)[e];
        SchedNode* target = edge->to;
        if (target->IsPlaced()) {
            continue;
        }
        RemoveEdge(*node->outEdges, edge);
        edge->from = copy;
        copy->outEdges->PushBack(edge);
        ScInst& reader = *target->inst;
        // One reader may use the value in several sources, so each source is checked instead of
        // the edge's index alone.
        for (int s = 1; s <= reader.srcCount; ++s) {
            if (reader.GetOperandDef(s) == node->inst) {
                reader.SetOperandDef(s, copy->inst);
            }
        }
        // A count of zero means that the reader was ready. It now waits for the unplaced copy, so
        // it has to leave its list before the count goes up.
        if (target->unplacedPreds <= 0) {
            TakeOffList(target);
        }
        ++target->unplacedPreds;
        if (edge->kind == SchedEdgeKind::Data) {
            for (int c : edge->channels) {
                // The per-channel counts follow the edge; if they stayed behind, the node would
                // seem to be needed after its last reader had gone to the copy.
                --node->readers[c];
                ++copy->readers[c];
            }
        }
        if (holder) {
            for (uint32_t f = target->inEdges->Size(); f-- > 0;) {
                SchedEdge* in = (*target->inEdges)[f];
                if (in->from == holder && in->channels.Has(slot % 4)) {
                    RemoveEdge(*target->inEdges, in);
                    // The edge stays in the holder's out list and only its end changes, so the
                    // register channel remains in use until the copy is placed.
                    in->to = copy;
                    copy->inEdges->PushBack(in);
                }
            }
        }
    }
    // Added after the loop, which would otherwise take this edge for one more unplaced reader and
    // move it too. The node is already placed, so the copy's count is lowered again at once.
    AddDataEdge(node, copy, 1, 0, channels);
    --copy->unplacedPreds;
    copy->earliestCycle = std::max(copy->earliestCycle,
                                   node->placedCycle + EdgeLatency(*node->inst, *copy->inst, 1, SchedEdgeKind::Data));
    return copy;
}

// Moves values that still have late readers out of the index bindings, then offers the first ready
// ALU node if the group can take it. Null means that no such node is there or that it does not
// fit, and then the ready list keeps it.
SchedNode* VliwScheduler::SelectIndexFallback() {
    const int32_t mode = std::min<int32_t>(indexWriteMode_, static_cast<int32_t>(indexHolders_.size()));
    for (int32_t i = 0; i < mode; ++i) {
        SchedNode* holder = indexHolders_[static_cast<size_t>(i)];
        if (!holder) {
            continue;
        }
        for (SchedNode* bound = holder->boundNext; bound; bound = bound->boundNext) {
            // A widened holder appears in more than one slot, so the same chain can be walked
            // twice; only writers that read this slot's channel are handled in each walk.
            if (bound->inst->GetSrcSwizzle(1) != Swizzle::Broadcast(i % 4)) {
                continue;
            }
            if (const ChannelFlags late = UnplacedReadChannels(*bound); !late.Empty()) {
                ReleaseNode(CopyForLateReaders(bound, late, i));
            }
        }
    }
    SchedNode* first = aluReady_.First();
    if (!first || !checker_->CanAdd(*first->inst)) {
        return nullptr;
    }
    aluReady_.Remove(first);
    return first;
}

// A binding made in the current cycle belongs to the group that opens the next clause and is kept.
// Older ones are dropped, and what their unplaced readers need is made again from the original
// value or buffer.
void VliwScheduler::ResetClauseBindings() {
    for (size_t i = 0; i < indexHolders_.size(); ++i) {
        SchedNode* holder = indexHolders_[i];
        if (!holder || holder->placedCycle >= currentCycle) {
            continue;
        }
        indexHolders_[i] = nullptr;
        const int channel = static_cast<int>(i % 4);
        // Nothing still waits for this channel, so clearing the slot was enough.
        if (holder->readers[channel] <= 0) {
            continue;
        }
        for (SchedNode* bound = holder->boundNext; bound; bound = bound->boundNext) {
            ScInst& inst = *bound->inst;
            // The chain may hold writers bound to another channel of a widened holder, and writers
            // whose readers are all placed; neither kind needs a clone for this slot.
            if (inst.GetOperandDef(1) != holder->inst || !SwizzleChannelsRead(inst.GetSrcSwizzle(1)).Has(channel) ||
                !HasUnplacedReaders(*bound)) {
                continue;
            }
            // The writer is made again; the copy reads the value that the index register was loaded from.
            ScInst* again = inst.Clone();
            again->SetOperandDef(1, holder->inst->GetOperandDef(1));
            again->Operand(1) = holder->inst->Operand(1);
            // Undoes the channel change made when binding: if the holder loaded channel 1 from
            // component 2 of the value, the clone reads component 2 of that value again. The mask
            // keeps the selector between 0 and 3.
            again->SetSrcSwizzle(1, Swizzle::Broadcast(holder->inst->GetSrcSwizzle(1)[channel] & 3));
            SchedNode* copy = AddNode(again, *bound, currentCycle);
            LinkFirstSource(copy);
            // Hands the unplaced readers from the old writer to the clone, while readers that are
            // already placed keep the old one.
            for (uint32_t e = bound->outEdges->Size(); e-- > 0;) {
                SchedEdge* edge = (*bound->outEdges)[e];
                SchedNode* target = edge->to;
                if (target->IsPlaced()) {
                    continue;
                }
                RemoveEdge(*bound->outEdges, edge);
                edge->from = copy;
                copy->outEdges->PushBack(edge);
                ScInst& reader = *target->inst;
                for (int s = 1; s <= reader.srcCount; ++s) {
                    if (reader.GetOperandDef(s) == &inst) {
                        reader.SetOperandDef(s, again);
                    }
                }
                if (edge->kind == SchedEdgeKind::Data) {
                    for (int c : edge->channels) {
                        --bound->readers[c];
                        ++copy->readers[c];
                    }
                }
                for (uint32_t f = target->inEdges->Size(); f-- > 0;) {
                    SchedEdge* in = (*target->inEdges)[f];
                    if (in->from == holder && in->channels.Has(channel)) {
                        // The dependence on the old register channel is taken off both ends and
                        // out of the reader count. The clone gets a binding of its own later, and
                        // that adds a new edge to these readers.
                        RemoveEdge(*target->inEdges, in);
                        RemoveEdge(*holder->outEdges, in);
                        --holder->readers[channel];
                    }
                }
                // The reader may have been ready through the old writer; it has to wait again
                // until the clone is placed.
                if (target->unplacedPreds <= 0) {
                    TakeOffList(target);
                }
                ++target->unplacedPreds;
            }
            AddToReadyList(copy);
        }
    }
    // A read of a bank that this cycle's group already made or takes belongs to the clause that the group starts,
    // which goes on with the bank's window: a new window of the same bank would be another in the same clause.
    const auto readThisCycle = [&](const SchedNode& bank) {
        for (const SchedNode* bound = bank.boundNext; bound; bound = bound->boundNext) {
            if (bound->placedCycle >= currentCycle) {
                return true;
            }
            for (const SchedEdge* edge : *bound->outEdges) {
                if (edge->to->IsPlaced() && edge->to->placedCycle >= currentCycle) {
                    return true;
                }
            }
        }
        return false;
    };
    for (SchedNode*& bank : bankSlots_) {
        if (bank && bank->placedCycle < currentCycle && !readThisCycle(*bank)) {
            // The slot is emptied before the reads are cloned, so the dropped bank is no longer
            // among the windows.
            SchedNode* held = std::exchange(bank, nullptr);
            RematerializeConstantLine(held);
        }
    }
    // The records describe groups of the clause that has just ended, so no constant read may be
    // moved into them any more.
    groupRecords_ = nullptr;
}

namespace {

// An empty channel set counts as free.
bool AllFree(const std::array<bool, 4>& free, ChannelFlags channels) {
    for (int c : channels) {
        if (!free[static_cast<size_t>(c)]) {
            return false;
        }
    }
    return true;
}

// Tells a constant read that is bound already from one that still names its buffer; a null source
// gives false.
bool IsBank(const ScInst* inst) {
    return inst && inst->Is(IrOp::DeclareResource) && inst->DstKind() == OperandKind::ConstCacheBank;
}

// The window of a bank instruction: its number is the slot, its index the first constant, and its immediate the
// number of constants; its source is the buffer's declaration, or what selects the buffer.
VliwKcacheWindow WindowOf(const ScInst& bank) {
    VliwKcacheWindow window;
    const ScInst* source = bank.srcCount >= 1 ? bank.GetOperandDef(1) : nullptr;
    window.bank = source ? source->DstNumber() : 0;
    // The source is kept as the index only when it sets a buffer index, so two windows on the same
    // bank number with different indices do not compare as the same.
    window.indexDef = source && source->Is(IrOp::SetBufferIndex) ? source : nullptr;
    window.first = bank.dstIndex;
    window.size = bank.Payload().immediate;
    window.mode = static_cast<VliwKcacheMode>(bank.Payload().counter.value);
    return window;
}

}  // namespace

// The result is a snapshot and empty slots keep the default window. Callers can let an allocation
// change it freely, since the bank instructions change only when BindConstantLine writes a window
// back.
std::array<VliwKcacheWindow, 2> VliwScheduler::BankWindows() const {
    std::array<VliwKcacheWindow, 2> windows{};
    for (size_t k = 0; k < bankSlots_.size(); ++k) {
        if (bankSlots_[k]) {
            windows[k] = WindowOf(*bankSlots_[k]->inst);
        }
    }
    return windows;
}

// Lets the allocator fit the read into the windows, then looks for the one that serves it; -1
// means that none does. The span is changed in place, so calls in a row on the same array test
// whether several reads fit together.
int32_t VliwScheduler::ChooseBankSlot(std::span<VliwKcacheWindow> windows, const ScInst& read) const {
    const VliwKcacheRead wanted = VliwKcacheReadOf(read);
    if (!VliwKcacheWindowAlloc(*checker_, wanted, windows, compiler_->IsFlagOn(Option::ClampFirstConstants))) {
        return -1;
    }
    for (size_t k = 0; k < windows.size(); ++k) {
        const VliwKcacheWindow& window = windows[k];
        const bool same = window.bank == wanted.bank && window.indexDef == wanted.indexDef;
        if (window.mode == wanted.mode && window.Covers(wanted.index) &&
            (same || checker_->KcacheBanksMayShare(window.bank, wanted.bank))) {
            return static_cast<int32_t>(k);
        }
    }
    return -1;
}

// Checks the unbound constant reads of one node against a single snapshot of the banks. Each
// accepted read leaves its mark on the snapshot, so two reads that fit alone but not together are
// refused.
bool VliwScheduler::ConstantIndexReady(const SchedNode* node) const {
    std::array<VliwKcacheWindow, 2> windows = BankWindows();
    for (const SchedEdge* edge : *node->inEdges) {
        const ScInst& read = *edge->from->inst;
        if (edge->kind != SchedEdgeKind::Data || !WritesConstantIndex(read) || IsBank(read.GetOperandDef(1))) {
            continue;
        }
        // A line that an index chooses waits for the next clause when it was not ready as this one began, unless the
        // clause is about to give way to fetch work.
        const ScInst* base = read.GetOperandDef(1);
        if (base && base->Is(IrOp::SetBufferIndex) && !checker_->WantsFetchClause() &&
            edge->from->earliestCycle > tracker_->ClauseStartCycle()) {
            return false;
        }
        if (ChooseBankSlot(windows, read) < 0) {
            return false;
        }
    }
    return true;
}

// Binds a read that is being committed to a bank of this clause, making the bank instruction if
// the slot is empty. The read and a new bank are stamped with the current cycle and added to the
// group's list.
void VliwScheduler::BindConstantLine(SchedNode* node) {
    ScInst& read = *node->inst;
    if (constantWrites_.Contains(node)) {
        constantWrites_.Remove(node);
    }
    if (const int32_t line = ConstantLineOf(read); line >= 0 && static_cast<size_t>(line) < constantLines_.size()) {
        // The read no longer waits, so its line loses one user; a negative line means that the
        // read is not counted.
        --constantLines_[static_cast<size_t>(line)];
    }
    std::array<VliwKcacheWindow, 2> windows = BankWindows();
    const int32_t k = ChooseBankSlot(windows, read);
    if (k < 0) {
        // The reader was admitted only when its reads fit the banks.
        compiler_->Abort(ScStatus::TooManyResources);
    }
    const auto slot = static_cast<size_t>(k);
    // Repoints the read at the bank and chains it there, so that RematerializeConstantLine can
    // find it when the bank is dropped.
    const auto bind = [&](SchedNode* bank) {
        read.SetOperandDef(1, bank->inst);
        read.SetOperandNumKind(1, bank->inst->DstNumber(), OperandKind::ConstCacheBank);
        node->boundNext = bank->boundNext;
        bank->boundNext = node;
        node->placedCycle = currentCycle;
        checker_->InsertIntoGroupList(*node, *group_);
    };
    if (SchedNode* held = bankSlots_[slot]) {
        // The bank may have been widened or moved to serve this read as well.
        held->inst->dstIndex = windows[slot].first;
        held->inst->EditPayload().immediate = windows[slot].size;
        bind(held);
        return;
    }
    ScInst* bank = ScInst::Create(IrOp::DeclareResource, compiler_);
    bank->SetOperandNumKind(0, k, OperandKind::ConstCacheBank);
    bank->dstIndex = windows[slot].first;
    bank->EditPayload().immediate = windows[slot].size;
    bank->EditPayload().counter.value = static_cast<int32_t>(windows[slot].mode);
    bank->writeMask = WriteMask::FromWord(0x01010101);
    bank->srcPos = read.srcPos;
    // WindowOf looks at source 1 only when the count is at least one.
    bank->srcCount = std::max(bank->srcCount, 1);
    // The bank takes the buffer from the read before bind overwrites that source. Later this is
    // the only place from which a clone of the read gets its buffer back.
    bank->SetOperandDef(1, read.GetOperandDef(1));
    bank->Operand(1) = read.Operand(1);
    SchedNode* bankNode = AddNode(bank, *node, currentCycle);
    bankSlots_[slot] = bankNode;
    bankNode->placedCycle = currentCycle;
    // The bank enters the list before its read, and this order is kept when the two are linked
    // into a block.
    checker_->InsertIntoGroupList(*bankNode, *group_);
    bind(bankNode);
}

// For each read of the bank that still has unplaced readers, a clone that names the buffer
// directly takes those readers over. Reads that are fully used up are left as they are, and the
// caller clears the bank slot.
void VliwScheduler::RematerializeConstantLine(SchedNode* bank) {
    for (SchedNode* bound = bank->boundNext; bound; bound = bound->boundNext) {
        if (!HasUnplacedReaders(*bound)) {
            continue;
        }
        ScInst& inst = *bound->inst;
        // The read is made again from the buffer; the next clause binds it anew.
        ScInst* again = inst.Clone();
        // Both reads stay in the program, so the clone gets a destination number of its own, taken
        // from its id.
        again->SetOperandNumKind(0, static_cast<int32_t>(again->id), inst.DstKind());
        again->SetOperandDef(1, bank->inst->GetOperandDef(1));
        again->Operand(1) = bank->inst->Operand(1);
        SchedNode* copy = AddNode(again, *bound, currentCycle);
        LinkFirstSource(copy);
        for (uint32_t e = bound->outEdges->Size(); e-- > 0;) {
            SchedEdge* edge = (*bound->outEdges)[e];
            SchedNode* target = edge->to;
            if (target->IsPlaced()) {
                continue;
            }
            RemoveEdge(*bound->outEdges, edge);
            edge->from = copy;
            copy->outEdges->PushBack(edge);
            ScInst& reader = *target->inst;
            for (int s = 1; s <= reader.srcCount; ++s) {
                if (reader.GetOperandDef(s) == &inst) {
                    reader.SetOperandDef(s, again);
                }
            }
            // The tied source is held apart from the numbered ones, so the loop above does not
            // reach it.
            if (reader.HasTiedSrc() && reader.GetTiedDef() == &inst) {
                reader.SetTiedDef(again);
            }
            if (edge->kind == SchedEdgeKind::Data) {
                for (int c : edge->channels) {
                    --bound->readers[c];
                    ++copy->readers[c];
                }
            }
            if (target->unplacedPreds <= 0) {
                TakeOffList(target);
            }
            ++target->unplacedPreds;
        }
        AddToReadyList(copy);
    }
}

void VliwScheduler::ResolveConstantWait() {
    // The banks of this clause cannot serve the waiting reads: the clause ends, and the reads that their readers still
    // need are made again for the next one.
    std::array<VliwKcacheWindow, 2> windows = BankWindows();
    bool freed = false;
    for (SchedNode* bank : bankSlots_) {
        if (bank) {
            RematerializeConstantLine(bank);
            freed = true;
        }
    }
    if (!freed) {
        // Reads that no clause's banks can serve together: the legalization gives no instruction such reads.
        compiler_->Abort(ScStatus::TooManyResources);
    }
    if (groupRecords_) {
        MoveConstantReadsEarlier(windows);
    }
    // Cleared only after the moves, since binding a moved read looks its bank up in these slots.
    for (SchedNode*& bank : bankSlots_) {
        bank = nullptr;
    }
    checker_->ForceClauseBreak();
}

// More lines wait than the next clause's banks hold: reads whose line no other waiting read needs, and that the banks
// of this clause still serve, are copied to a register in an earlier group of the clause that has room for them.
void VliwScheduler::MoveConstantReadsEarlier(std::span<VliwKcacheWindow> windows) {
    const auto lineCount = [&](const ScInst& read) {
        const int32_t line = ConstantLineOf(read);
        return line >= 0 && static_cast<size_t>(line) < constantLines_.size()
                   ? constantLines_[static_cast<size_t>(line)]
                   : 0;
    };
    // Counts lines, not reads. With two bank slots, three waiting lines ask for one move, and five
    // ask for min(3, 2), which is two.
    const auto need = static_cast<int32_t>(std::ranges::count_if(constantLines_, [](int32_t n) { return n > 0; }));
    const auto slots = static_cast<int32_t>(bankSlots_.size());
    if (need <= slots) {
        return;
    }
    const int32_t wanted = std::min(need - slots, 2);
    int32_t done = 0;
    for (SchedNode* read = constantWrites_.First(); read && done < wanted;) {
        // Saved first, because dropping or binding the read takes it off this list.
        SchedNode* const next = read->next;
        const ChannelFlags late = UnplacedReadChannels(*read);
        const int32_t count = late.Count();
        if (count == 0) {
            constantWrites_.Remove(read);
            read = next;
            continue;
        }
        GroupRecord* before = nullptr;
        GroupRecord* record = nullptr;
        // Moving a read helps only when it is the sole user of its line, as the line would
        // otherwise still need a bank in the next clause.
        if (checker_->HasRoomFor(count) && lineCount(*read->inst) <= 1 && ChooseBankSlot(windows, *read->inst) >= 0) {
            for (GroupRecord* r = groupRecords_; r; before = r, r = r->next) {
                const bool vector = AllFree(r->vectorFree, late);
                const int32_t freeVector = static_cast<int32_t>(std::ranges::count(r->vectorFree, true));
                // The copy's reads take constant ports of the group as well.
                const bool ports = checker_->AdmitsConstantChannels(r->constants, *read->inst, late);
                // Three ways to find room: the copy's own channels are free, a single channel goes
                // into the free scalar slot, or the group's only vector instruction makes way by
                // moving there. Three free vector channels out of four show that just one is
                // taken.
                if (ports && (vector || (r->scalarFree && count == 1) ||
                              (r->scalarFree && r->movable && freeVector == 3 && ReadsFitWithVectorInScalarSlot(*r)))) {
                    record = r;
                    break;
                }
            }
        }
        // The record is unlinked once it is used, because its free slots no longer match the
        // group; a group therefore takes one moved read at most.
        if (record) {
            MoveConstantReadInto(read, late, *record);
            (before ? before->next : groupRecords_) = record->next;
            ++done;
        }
        read = next;
    }
}

// Whether the reads of a group whose one vector instruction moves into the scalar slot still find their ports.
bool VliwScheduler::ReadsFitWithVectorInScalarSlot(const GroupRecord& record) {
    // Works on a copy of the slots, so the record is unchanged if no swizzle is found. At most one
    // vector slot may be filled, since a second instruction would replace the first in the scalar
    // slot.
    std::array<const ScInst*, kVliwSlotCount> slots = record.slots;
    for (int c = 0; c < kVliwVectorSlots; ++c) {
        if (const ScInst* inst = std::exchange(slots[static_cast<size_t>(c)], nullptr)) {
            slots[kVliwScalarSlot] = inst;
        }
    }
    VliwReadPortTable table;
    return VliwBuildReadPortTable(slots, record.previous, table) && VliwBankSwizzleSearch(table);
}

// Places a copy of the read into a group that was already emitted. If channel 0 is taken and the
// copy needs channels 0 and 1, neither vector nor scalar holds, and the group's own instruction is
// moved to the scalar slot instead.
void VliwScheduler::MoveConstantReadInto(SchedNode* read, ChannelFlags late, const GroupRecord& record) {
    const bool vector = AllFree(record.vectorFree, late);
    const bool scalar = !vector && record.scalarFree && late.Count() == 1;
    SchedNode* copy = CopyForLateReaders(read, late, -1);
    ScInst* const inst = copy->inst;
    ScInst* const last = record.last;
    ScBlock& block = *block_;
    const auto link = [&](ScInst* placed, ScInst* neighbour, bool after) {
        if (after) {
            block.InsertInstAfter(neighbour, placed);
        } else {
            block.InsertInstBefore(neighbour, placed);
        }
        if (!block.IsEntry() && !placed->srcPos.IsSet()) {
            placed->srcPos = neighbour->srcPos;
        }
    };
    // Nothing occupies the scalar slot, so the copy can come last; the former last instruction
    // must then be chained to it, or the group would end too early.
    if (scalar || (vector && record.scalarFree)) {
        link(inst, last, true);
        inst->SetFlag(InstFlag::ScalarSlot, scalar);
        last->SetFlag(InstFlag::ChainedToNext);
    } else {
        // The scalar slot's instruction stays last in its group.
        const auto issues = [](const ScInst* at) {
            return at->IsLinked() && !at->HasFlag(InstFlag::NoIssue) && !at->HasFlag(InstFlag::Pseudo);
        };
        ScInst* at = last;
        // Steps back over entries that issue nothing to reach the instruction that really fills a
        // slot. An instruction without the chain flag ends a group, so the walk stops there.
        while (!issues(at) && at->prev) {
            at = at->prev;
            if (!at->HasFlag(InstFlag::ChainedToNext) || !at->prev) {
                break;
            }
        }
        link(inst, at, false);
        inst->SetFlag(InstFlag::ChainedToNext);
        if (!vector) {
            at->SetFlag(InstFlag::ScalarSlot);
            const int32_t total = compiler_->Target().TotalRegisterCount();
            // The moved instruction now writes from the scalar slot, so with two forwarding
            // registers its result changes from the first to the second: with 128 registers in
            // total, 126 becomes 127.
            if (at->HasFlag(InstFlag::FixedRegister) && at->DstNumber() == total - 2 &&
                compiler_->Target().ForwardingRegCount() == 2) {
                at->SetOperandNumKind(0, total - 1, at->DstKind());
            }
        }
    }
    copy->placedCycle = copy->earliestCycle = record.cycle;
    checker_->AddSlots(late.Count());
    checker_->CountInst(*inst, -1);
    // The read is bound to a bank of this clause as its copy is committed; the bank and the read go into the group
    // of the copy, before it.
    const uint32_t kept = group_->others.Size();
    CommitNode(copy);
    for (uint32_t i = kept; i < group_->others.Size(); ++i) {
        SchedNode* bound = group_->others[i];
        // Binding stamped these nodes with the current cycle, but they issue with the older group.
        bound->placedCycle = record.cycle;
        link(bound->inst, inst, false);
        bound->inst->SetFlag(InstFlag::ChainedToNext);
    }
    // They are already linked into the block, so they must not stay in the current group's list as
    // well.
    while (group_->others.Size() > kept) {
        group_->others.PopBack();
    }
    ReleaseSuccessors(copy);
    if (!compiler_->AttemptRow().schedulerAssignsRegisters || !HasClauseTempTables()) {
        inst->SetFlag(InstFlag::CrossesBlocks);
    }
}

}  // namespace yub::sc
