// The schedule of one block: the preparation of its nodes, and the loop that fills, closes and appends one group
// after another until every node is placed.

#include <algorithm>

#include "compiler/containers/bit_vector.h"
#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/operand_kind.h"
#include "compiler/vliw/groups/clause_tracker.h"
#include "compiler/vliw/groups/group_checker.h"
#include "compiler/vliw/sched/scheduler.h"
#include "compiler/vliw/target/vliw_target.h"
#include "support/not_built.h"

namespace yub::sc {
namespace {

// Callers check that the node has no group yet, since joining twice would count it twice. The
// channels are a union while the per-channel numbers are tallies: members writing x and xy give
// channels xy, members 2, x counted twice and y once.
void JoinGroup(SchedRegGroup& group, SchedNode* node) {
    node->regGroup = &group;
    ++group.members;
    const ChannelFlags written = node->inst->writeMask.Written();
    group.channels |= written;
    for (int c : written) {
        ++group.membersPerChannel[c];
    }
}

// Members of a group may read one another where the value is there within the group: a partial writer the value it
// is tied to, whose write lands with its own, and a reader of a resource value or of a projection. The slot order can
// put the reader first. Each such definition goes before its reader, as every later pass reads the list: a definition
// comes before its readers. The slots are the members' own flags and channels, not their order. Returns the group's
// last member.
ScInst* PutDefinitionsFirst(ScBlock& block, ScInst* before) {
    // The group being emitted is the tail of the block, so scanning from one member to the tail
    // marker covers just the members after it.
    const auto laterInGroup = [&](const ScInst* from, const ScInst* wanted) {
        for (const ScInst* inst = from->next; inst && inst != block.tailMarker; inst = inst->next) {
            if (inst == wanted) {
                return true;
            }
        }
        return false;
    };
    // Operand 0 is the destination, so the sources start at 1. A definition from another block, or
    // one placed earlier in this block, is not found by the scan and stays where it is.
    const auto laterDefinition = [&](const ScInst* inst) -> ScInst* {
        for (int s = 1; s <= inst->srcCount; ++s) {
            if (ScInst* def = inst->GetOperandDef(s); def && def->block == &block && laterInGroup(inst, def)) {
                return def;
            }
        }
        return nullptr;
    };
    // The walk resumes at the moved definition rather than after the reader. With the order A B C,
    // where A reads B and B reads C, B goes before A, then C before B, which gives C B A before
    // the walk moves on.
    for (ScInst* inst = before->next; inst && inst != block.tailMarker;) {
        ScInst* def = laterDefinition(inst);
        if (!def) {
            inst = inst->next;
            continue;
        }
        def->RemoveFromList();
        block.InsertInstBefore(inst, def);
        // The start flag belongs to the first instruction of the group. When the reader carried it
        // and the definition now stands directly after the instruction before the group, the flag
        // moves along with that first place.
        if (inst->HasFlag(InstFlag::GroupStart) && inst->prev == def && def->prev == before) {
            inst->ClearFlag(InstFlag::GroupStart);
            def->SetFlag(InstFlag::GroupStart);
        }
        // The moved definition may read a later member itself. The reads within a group form no cycle: each one is an
        // edge of the block's graph.
        inst = def;
    }
    // Every member but the last stays chained to the next one.
    ScInst* last = block.tailMarker->prev;
    // The moves may have changed which member is last, so the chain flags are written again for
    // the whole group instead of being patched one by one.
    for (ScInst* inst = before->next; inst != block.tailMarker; inst = inst->next) {
        inst->SetFlag(InstFlag::ChainedToNext, inst != last);
    }
    return last;
}

}  // namespace

// The graph comes first because the register groups, the priorities and the first ready nodes are
// all derived from its edges. The instructions are then taken out of the block's list, and
// EmitGroup appends them again in schedule order. The per-block tables and counters are reset
// here, and the node lists are emptied at the end, so that nothing carries over into the next
// block.
void VliwScheduler::ScheduleBlock(ScBlock* block) {
    checker_->SetBlock(block);
    BuildDag(block);
    FormRegisterGroups();
    const BitVector* liveOut = LiveOutRegs(*block);
    const BitVector* second = cfg_->secondFreeRegs;
    // A register is free only if the second free set has it and it is not live out. Without a
    // second free set no register is free; without live-out information nothing is excluded. A bit
    // beyond the size of either vector counts as not set.
    for (int32_t r = 0; r < regCount_; ++r) {
        const auto bit = static_cast<size_t>(r);
        const bool free = second && bit < second->BitCount() && second->TestBit(bit) &&
                          !(liveOut && bit < liveOut->BitCount() && liveOut->TestBit(bit));
        free ? freeRegs_->SetBit(bit) : freeRegs_->ClearBit(bit);
        for (int c = 0; c < 4; ++c) {
            lastWriters_[c][r] = nullptr;
            reservations_[c][r] = 0;
        }
    }
    // Numbers from regCount_ upward are handed out by BindGroupRegisters when no free register is
    // found, so each block starts again with just the register range.
    lastWriterLength_ = lastWriterCapacity_ = regCount_;
    if (HasClauseTempTables()) {
        const auto temps = static_cast<size_t>(static_cast<VliwTarget&>(compiler_->Target()).GetRegClassCounts()[2]);
        for (int c = 0; c < 4; ++c) {
            std::fill_n(clauseTemps_[c], temps, 0);
        }
    }
    int32_t fixedOutsideWriters = 0;
    // Registers already fixed by writers outside the block are reserved with the largest cycle
    // number, which the later std::max with the current cycle cannot lower. A writer that belongs
    // to a register group reserves the channels of the whole group, not only its own, and passes
    // its register number on to the group.
    for (SchedNode* node : outsideNodes_) {
        ScInst& inst = *node->inst;
        if (!WritesSchedRegister(inst) || !inst.HasFlag(InstFlag::FixedRegister)) {
            continue;
        }
        ++fixedOutsideWriters;
        const int32_t r = inst.DstNumber();
        ChannelFlags channels = inst.writeMask.Written();
        if (SchedRegGroup* group = node->regGroup) {
            group->representative = node;
            group->reg = r;
            channels = group->channels;
        }
        for (int c : channels) {
            // A number outside the tables gets no entry there, but the group's cycle is still set
            // to 0, which lies before the first cycle of the block, 1.
            if (r >= 0 && r < regCount_) {
                lastWriters_[c][r] = node;
                reservations_[c][r] = 0x7FFFFFFF;
            }
            if (node->regGroup) {
                node->regGroup->cycle = 0;
            }
        }
        // Clause temporaries are numbered after the first register class, so the size of that
        // class is subtracted to get an index within their own. If the first class had 100
        // registers, number 103 would raise the maximum to at least 3.
        if (inst.DstKind() == OperandKind::ClauseTemp) {
            highestClass1 =
                std::max(highestClass1, r - static_cast<VliwTarget&>(compiler_->Target()).GetRegClassCounts()[0]);
        } else {
            highestClass0 = std::max(highestClass0, r);
            highestClass0Late = std::max(highestClass0Late, r);
        }
    }
    std::ranges::fill(constantLines_, 0);
    bankSlots_ = {};
    indexHolders_ = {};
    ComputePriorities(fixedOutsideWriters);
    // At most one of the two ways of holding back bound nodes is used, and both need reordering to
    // be allowed. They must run before the first nodes are released, as they set the held flags
    // and the count that the release of held nodes relies on.
    if (compiler_->IsFlagOn(Option::PackBoundNodes) && compiler_->IsFlagOn(Option::ReorderInstructions)) {
        PackBoundNodes();
    } else if (budgetVerdict_ && compiler_->Stage() == ShaderStage::Pixel &&
               compiler_->IsFlagOn(Option::ReorderInstructions)) {
        HoldBoundNodes();
    }
    // PackBoundNodes fills the checker with trial groups, so this reset has to come after it;
    // otherwise the first real group would start with members that were never placed.
    checker_->ResetGroup();
    tracker_->Reset();
    secondCycle_ = 0;
    currentCycle = 1;
    clauseKind_ = 1;
    clauseLength_ = 0;
    aluDepth_ = fetchDepth_ = -1;
    aluClauseStart_ = 0;
    fetchDepthMark_ = -1;
    fetchCount_ = extraChannels_ = 0;
    ldsConsumers_ = {};
    pendingForced_ = forcedNext_ = nullptr;
    ldsOrder_.Clear();

    SchedNodeList initial;
    for (SchedNode* node : blockNodes_) {
        if (node->unplacedPreds == 0) {
            initial.Append(node);
        }
    }
    // The bases start at a high value so that the first released node of each class sets its own
    // order index through std::min.
    aluWindowBase_ = fetchWindowBase_ = 0x10000000;
    while (SchedNode* node = initial.PopFront()) {
        ReleaseNode(node);
        if (IsFetchClassNode(*node)) {
            fetchDepth_ = std::max(fetchDepth_, node->depth);
            fetchWindowBase_ = std::min(fetchWindowBase_, node->orderIndex);
        } else {
            aluDepth_ = std::max(aluDepth_, node->depth);
            aluWindowBase_ = std::min(aluWindowBase_, node->orderIndex);
        }
    }
    clauseKind_ = 0;
    // The block opens with fetches when one is ready and its depth is at most one below that of
    // the deepest ALU node. With ALU depth 5, a fetch of depth 4 is enough and one of depth 3 is
    // not. With no ALU node released, the ALU depth is still -1 and a ready fetch passes.
    if (!fetchReady_.Empty() && fetchDepth_ >= aluDepth_ - 1) {
        clauseKind_ = 1;
        fetchDepthMark_ = fetchDepth_;
    }

    // The instructions without a node stay at the head of the block; every other one comes back through the groups.
    ScInst* lastKept = nullptr;
    // The next pointer is read before the instruction may leave the list. Block markers stay
    // unchained, the kept instructions are chained to each other, and the rest lose their block
    // until a group brings them back.
    for (ScInst* inst = block->headMarker->next; inst && inst != block->tailMarker;) {
        ScInst* next = inst->next;
        if (inst->HasOpFlag(OpFlag::BlockHead, OpFlag::BlockTail)) {
            inst->ClearFlag(InstFlag::ChainedToNext);
        } else if (IsUnscheduled(*inst) || !inst->IsLinked()) {
            inst->SetFlag(InstFlag::ChainedToNext);
            lastKept = inst;
        } else {
            inst->RemoveFromList();
            inst->block = nullptr;
        }
        inst = next;
    }
    // The chain must end at the last kept instruction, or the first scheduled group would be
    // joined to it.
    if (lastKept) {
        lastKept->ClearFlag(InstFlag::ChainedToNext);
    }

    // If the group already has members, it is closed like any other. If it is empty, no cycle is
    // spent on it, and the held nodes get their chance before the loop starts.
    if (!aluReady_.Empty() || !fetchReady_.Empty() || !waiting_.Empty() || !heldList_.Empty()) {
        if (EmitGroup()) {
            AdvanceCycle();
        } else {
            ReleaseHeldNodesWhenIdle();
        }
        while (!ScheduleCycle()) {
        }
    }
    // Whatever is still in the group goes out here. With an empty group nothing is appended, but
    // the call still counts as the end of a clause for the marking of fetches.
    EmitGroup();
    group_->Clear();
    if (tracker_->IsFull()) {
        for (int i = 0; i < block->NumSuccs(); ++i) {
            if (ScBlock* succ = block->GetSucc(i)) {
                succ->flags.Set(BlockFlag::StartsGroup);
            }
        }
    }
    ReleaseBlockNodes();
}

// Producers that feed the same operand of the same reader must share one register, and the
// relation is followed transitively. If A and B feed operand 1 of C, and B and D feed operand 2 of
// E, then A, B and D form one group. A node with a fixed register or one that crosses blocks does
// not start a group, but it can be drawn into one through a shared reader.
void VliwScheduler::FormRegisterGroups() {
    SchedRegGroup* spare = nullptr;
    ArenaVector<SchedNode*> stack(PassArena());
    stack.Reserve(2);
    for (SchedNode* node : blockNodes_) {
        const ScInst& inst = *node->inst;
        if (node->regGroup || !WritesSchedRegister(inst) ||
            inst.flags.HasAny({InstFlag::CrossesBlocks, InstFlag::FixedRegister})) {
            continue;
        }
        SchedRegGroup* group = spare ? spare : PassArena().New<SchedRegGroup>();
        spare = nullptr;
        JoinGroup(*group, node);
        stack.PushBack(node);
        // Membership is set before a node is pushed, so each node enters the stack once and the
        // walk ends even when readers lead back to earlier producers.
        while (!stack.Empty()) {
            SchedNode* producer = stack[stack.Size() - 1];
            stack.Resize(stack.Size() - 1);
            for (const SchedEdge* out : *producer->outEdges) {
                if (out->kind != SchedEdgeKind::Data) {
                    continue;
                }
                for (const SchedEdge* in : *out->to->inEdges) {
                    if (in->kind == SchedEdgeKind::Data && in->srcIndex == out->srcIndex &&
                        in->secondIndex == out->secondIndex && !in->from->regGroup) {
                        JoinGroup(*group, in->from);
                        stack.PushBack(in->from);
                    }
                }
            }
        }
        // A node that shares with nobody keeps a null group, so a non-null one means that at least
        // two members were joined. The emptied object is kept for the next candidate instead of
        // allocating another from the arena.
        if (group->members == 1) {
            node->regGroup = nullptr;
            *group = SchedRegGroup{};
            spare = group;
        }
    }
}

// The bound nodes are those whose destination is a declared register: an output written where the declaration put
// it, not a value of the program.
void VliwScheduler::HoldBoundNodes() {
    // The count is the total for the block; ReleaseHeldNodesWhenIdle compares it with the length
    // of the held list to tell whether all of them have arrived.
    heldCount_ = 0;
    for (SchedNode* node : blockNodes_) {
        if (node->inst->HasFlag(InstFlag::ExternalDst)) {
            node->held = true;
            ++heldCount_;
        }
    }
}

// The held nodes wait until nothing else is ready and every one of them is on the held list. One that reads another
// held node reaches the list only once that one is placed, so they also go when nothing else can be placed at all:
// with the ready lists and the waiting list empty, only the held nodes lead anywhere.
void VliwScheduler::ReleaseHeldNodesWhenIdle() {
    if (heldList_.Empty() || !aluReady_.Empty() || !fetchReady_.Empty()) {
        return;
    }
    // With three held nodes, one of which reads another, the list stops at two. These two go once
    // the waiting and set-aside lists are empty. The count is not lowered here, so the third,
    // alone on the list later, also depends on those lists being empty.
    if (heldList_.Size() != heldCount_ && !(waiting_.Empty() && setAside_.Empty())) {
        return;
    }
    // The held flag is cleared before the node is handed on, so that it is treated as an ordinary
    // ready node from here.
    while (SchedNode* node = heldList_.PopFront()) {
        node->held = false;
        AddToReadyList(node);
    }
}

// Only bound nodes that can share a group with another bound node are held. Depths are the longest
// latency paths from above, built in a single pass, which requires the predecessors of a node to
// come earlier in blockNodes_.
void VliwScheduler::PackBoundNodes() {
    SchedNodeList bound;
    for (SchedNode* node : blockNodes_) {
        for (const SchedEdge* edge : *node->inEdges) {
            node->topDownDepth = std::max(node->topDownDepth, edge->from->topDownDepth + edge->latency);
        }
        if (!node->inst->HasFlag(InstFlag::ExternalDst)) {
            continue;
        }
        // The list is kept by falling depth, and a node goes behind those of equal depth. Depths
        // arriving as 3, 5, 3 end up as 5, 3, 3, with the two equal nodes in their order of
        // arrival.
        SchedNode* at = bound.First();
        while (at && at->topDownDepth >= node->topDownDepth) {
            at = at->next;
        }
        if (!at) {
            bound.Append(node);
        } else if (at->prev) {
            bound.InsertAfter(at->prev, node);
        } else {
            bound.Prepend(node);
        }
    }
    heldCount_ = 0;
    // The deepest remaining node opens a trial group, and each later one that the checker accepts
    // joins it. If a and b fit together and c fits with neither, a and b are held, the count is 2,
    // and c is scheduled without being held.
    while (SchedNode* first = bound.PopFront()) {
        checker_->ResetGroup();
        checker_->Add(*first->inst);
        for (SchedNode* other = bound.First(); other;) {
            SchedNode* next = other->next;
            if (checker_->CanAdd(*other->inst)) {
                checker_->Add(*other->inst);
                other->held = true;
                ++heldCount_;
                first->held = true;
                bound.Remove(other);
            }
            other = next;
        }
        heldCount_ += first->held ? 1 : 0;
    }
}

// The register groups lose one member for each node that goes, and the instructions get index -1
// so that none refers to a node of a finished block. A node may have no instruction left, hence
// the test.
void VliwScheduler::ReleaseBlockNodes() {
    constantWrites_.Reset();
    groupRecords_ = nullptr;
    for (ArenaVector<SchedNode*>* nodes : {&blockNodes_, &outsideNodes_}) {
        for (SchedNode* node : *nodes) {
            if (node->inst) {
                SetNodeIndex(*node->inst, -1);
            }
            if (node->regGroup) {
                --node->regGroup->members;
            }
        }
        nodes->Clear();
    }
}

// The cycle loop.

bool VliwScheduler::ScheduleCycle() {
    // The limit follows the lowest order index among the candidates of both classes. With bases 40
    // and 52 and a window of 64, it is 104. Without a bounded window the limit is the largest
    // integer and excludes nothing in practice.
    const int32_t limit =
        boundedWindow ? std::min(aluWindowBase_, fetchWindowBase_) + checker_->WindowSize() : 0x7FFFFFFF;
    if (!checker_->IsGroupFull()) {
        while (SchedNode* node = SelectNode(limit)) {
            PlaceNode(node);
            if (checker_->IsGroupFull()) {
                break;
            }
        }
    }
    // Nodes on the split lists fill slots that the selection left open. Once the group is full,
    // the remaining ones are set aside, and AdvanceCycle offers them again in the next cycle.
    for (int k = 1; k <= 3; ++k) {
        while (SchedNode* node = splitLists_[static_cast<size_t>(k - 1)].PopFront()) {
            if (checker_->IsGroupFull()) {
                setAside_.Append(node);
                continue;
            }
            SchedNode* part = SplitToFillSlots(node, k);
            // The original node remains to be scheduled for the rest of its work, so it is set
            // aside whether or not a part could be split off, provided it has no unplaced
            // predecessors. The part itself goes into the current group.
            if (node->unplacedPreds <= 0) {
                setAside_.Append(node);
            }
            if (part) {
                PlaceNode(part);
            }
        }
    }
    // The record has to be taken between the two calls: EmitGroup yields the last instruction,
    // while AdvanceCycle closes the checker's group and clears the slots that the record is read
    // from. An empty group yields null and leaves no record.
    ScInst* last = EmitGroup();
    if (last && compiler_->IsFlagOn(Option::RecordFreeSlots)) {
        auto* record = PassArena().New<GroupRecord>();
        record->cycle = currentCycle;
        record->last = last;
        if (KeepGroupRecord(*record)) {
            record->next = groupRecords_;
            groupRecords_ = record;
        }
    }
    AdvanceCycle();
    // AdvanceCycle has already emptied the set-aside list into the ready lists, and it hands the
    // held nodes on once the other lists are empty, so the ready and waiting lists decide whether
    // the block is done.
    if (!aluReady_.Empty() || !fetchReady_.Empty()) {
        return false;
    }
    if (waiting_.Empty()) {
        return true;
    }
    // Only waiting nodes remain. A further advance moves the clock towards the earliest of them,
    // so no selection is tried with nothing to select.
    EmitGroup();
    AdvanceCycle();
    return false;
}

// The record is filled in completely even when it is then refused. It is worth keeping only if a
// vector slot or the scalar slot is free. It is movable when each occupied vector slot holds an
// instruction that could also issue in the scalar slot; empty slots do not count against it.
bool VliwScheduler::KeepGroupRecord(GroupRecord& record) const {
    bool anyFree = false;
    bool movable = true;
    for (int c = 0; c < 4; ++c) {
        const SchedNode* node = group_->slots[static_cast<size_t>(c)];
        record.vectorFree[c] = node == nullptr;
        anyFree = anyFree || !node;
        movable = movable && (!node || checker_->CanIssueInScalarSlot(*node->inst));
    }
    record.scalarFree = group_->slots[VliwAluGroupChecker::kScalarSlot] == nullptr;
    record.movable = movable;
    record.constants = checker_->Constants();
    for (int slot = 0; slot < kVliwSlotCount; ++slot) {
        record.slots[static_cast<size_t>(slot)] = checker_->Slot(slot);
    }
    for (int c = 0; c < kVliwVectorSlots; ++c) {
        record.previous.vector[static_cast<size_t>(c)] = checker_->PreviousVector(c);
    }
    record.previous.scalar = checker_->PreviousScalar();
    return anyFree || record.scalarFree;
}

// Registers are bound before the instructions enter the list, as binding rewrites their
// destinations. Returns the last instruction of the group, or null for an empty one, which callers
// use to tell whether anything was emitted.
ScInst* VliwScheduler::EmitGroup() {
    SchedGroup& group = *group_;
    BindGroupRegisters(group);
    ScBlock* block = block_;
    // This is the last instruction in front of the group. It marks where the group begins, both
    // for the writes inserted at its head and for the reordering of definitions.
    ScInst* const before = block->tailMarker->prev;
    ScInst* at = before;
    ScInst* result = nullptr;
    bool opensClause = false;
    for (SchedNode* node : group.slots) {
        if (!node) {
            continue;
        }
        ScInst* inst = node->inst;
        opensClause = opensClause || inst->HasFlag(InstFlag::GroupStart);
        block->AppendInst(inst);
        inst->SetFlag(InstFlag::ChainedToNext);
        result = inst;
    }
    for (SchedNode* node : group.others) {
        ScInst* inst = node->inst;
        opensClause = opensClause || inst->HasFlag(InstFlag::GroupStart);
        // Writes of a constant bank or a constant index go to the head of the group, in their own
        // order. With A and B in the slots and I1, N, I2 among the others, I1 and I2 being such
        // writes, the list becomes I1 I2 A B N.
        const bool bankFirst = inst->DstKind() == OperandKind::ConstCacheBank || WritesConstantIndex(*inst);
        if (bankFirst) {
            block->InsertInstAfter(at, inst);
            inst->SetFlag(InstFlag::ChainedToNext);
            // An instruction inserted at the head is the last of the group only while nothing but
            // such instructions has been emitted; otherwise the last one stays where it was.
            if (!result || result == at) {
                result = inst;
            }
            at = inst;
        } else {
            block->AppendInst(inst);
            inst->SetFlag(InstFlag::ChainedToNext);
            result = inst;
        }
    }
    if (result) {
        result = PutDefinitionsFirst(*block, before);
    }
    const bool gradients = compiler_->IsFlagOn(Option::KeepGradientFetchesTogether);
    const bool memory = compiler_->IsFlagOn(Option::KeepMemoryFetchesTogether);
    // A clause has ended when this group starts a new one or when there is no group. Only a clause
    // of fetches is of interest, so nothing is done if the instruction before the group is an ALU
    // instruction or the head of the block.
    if ((opensClause || !result) && (gradients || memory) && !before->HasOpFlag(OpFlag::Alu, OpFlag::BlockHead)) {
        MarkFetchesKeptTogether(before, gradients, memory);
    }
    if (result) {
        result->ClearFlag(InstFlag::ChainedToNext);
    }
    return result;
}

// Walks back over the clause that the group ends: a fetch of the kinds kept together is marked when the nearest fetch
// after it that is not of those kinds is an image fetch, or, with none after it, the nearest one before it is; with
// neither, it is marked.
void VliwScheduler::MarkFetchesKeptTogether(ScInst* last, bool gradients, bool memory) {
    // State 0 means that no fetch of another kind has been met yet, 1 that the nearest one after
    // the current position is an image fetch, 2 that it is a buffer load. With only extended loads
    // E kept together and the order E1 T E2 B E3, the walk leaves E3 and E2 unmarked because of B,
    // and marks E1 because of T.
    ArenaVector<ScInst*> pending(PassArena());
    int state = 0;
    const auto mark = [](ScInst* inst) {
        if (inst->HasOpFlag(OpFlag::ExtendedLoad)) {
            inst->followMarkByte = 1;
        } else {
            inst->followMark = true;
        }
    };
    for (ScInst* inst = last; inst && inst->prev; inst = inst->prev) {
        if (inst->IsLinked() && inst->HasOpFlag(OpFlag::TextureUnit, OpFlag::BufferLoad, OpFlag::ExtendedLoad)) {
            const bool special =
                (gradients && inst->IsBufferLoad()) || (memory && inst->HasOpFlag(OpFlag::ExtendedLoad));
            if (special) {
                if (state == 0) {
                    pending.PushBack(inst);
                } else if (state == 1) {
                    mark(inst);
                }
            } else {
                // A fetch of neither kind leaves the state as it was, so it does not settle the
                // pending ones.
                state = inst->HasOpFlag(OpFlag::TextureUnit) ? 1 : inst->HasOpFlag(OpFlag::BufferLoad) ? 2 : state;
                if (state != 0) {
                    if (state == 1) {
                        for (ScInst* waiting : pending) {
                            mark(waiting);
                        }
                    }
                    pending.Clear();
                }
            }
        }
        // The instruction with the start flag still belongs to the clause, so it is handled before
        // the walk stops.
        if (inst->HasFlag(InstFlag::GroupStart)) {
            break;
        }
    }
    for (ScInst* waiting : pending) {
        mark(waiting);
    }
}

// Fixed destinations are entered in the writer table in a pass of their own, before any register
// is chosen, so that the choice for one member already sees the fixed writes of the entire group,
// whatever the slot order.
void VliwScheduler::BindGroupRegisters(SchedGroup& group) {
    SchedNode* x = group.slots[0];
    SchedNode* y = group.slots[1];
    // When exactly one of the first two slots is filled, its clause temporary becomes an ordinary
    // temporary with the same number. Members of a register group are left out, since the change
    // would separate them from the other writers of their register.
    if ((x != nullptr) != (y != nullptr)) {
        SchedNode* lone = x ? x : y;
        ScInst& inst = *lone->inst;
        if (!lone->portRelief && !lone->regGroup && inst.DstKind() == OperandKind::ClauseTemp) {
            inst.SetOperandNumKind(0, inst.DstNumber(), OperandKind::Temp);
        }
    }
    auto forEachMember = [&](auto visit) {
        for (SchedNode* node : group.slots) {
            if (node) {
                visit(node);
            }
        }
        for (SchedNode* node : group.others) {
            visit(node);
        }
    };
    forEachMember([&](SchedNode* node) {
        const ScInst& inst = *node->inst;
        const int32_t r = inst.DstNumber();
        if (WritesSchedRegister(inst) && inst.HasFlag(InstFlag::FixedRegister) && r >= 0 && r < lastWriterLength_) {
            for (int c : inst.writeMask.Written()) {
                lastWriters_[c][r] = node;
            }
        }
    });
    const bool keepsRegisters = compiler_->AttemptRow().schedulerAssignsRegisters;
    forEachMember([&](SchedNode* node) {
        ScInst& inst = *node->inst;
        if (!WritesSchedRegister(inst)) {
            return;
        }
        const ChannelFlags written = inst.writeMask.Written();
        SchedRegGroup* group = node->regGroup;
        if (keepsRegisters && !inst.flags.HasAny({InstFlag::FixedRegister, InstFlag::CrossesBlocks})) {
            // A result without readers needs no register. It gets a virtual number instead, and
            // the flag keeps it out of the register choice.
            if (node->outEdges->Empty() && inst.HasOpFlag(OpFlag::Alu) &&
                !inst.flags.HasAny({InstFlag::Immovable, InstFlag::Root})) {
                inst.SetFlag(InstFlag::CrossesBlocks);
                inst.SetOperandNumKind(0, compiler_->NextNegativeId(), inst.DstKind());
                return;
            }
            // The first placed member chooses for the group, and the later ones take over its
            // number. The search asks for the channels of all members, so that those still to come
            // fit as well; where the write mask may not change, it asks for all four.
            int32_t r = group ? group->reg : -1;
            if (r < 0) {
                const ChannelFlags wanted =
                    compiler_->Target().AllowsMaskChange(inst) ? (group ? group->channels : written) : kAllChannels;
                r = FindFreeClauseTemp(inst.DstKind(), wanted);
                if (r < 0) {
                    // With no free register, a new number is opened past the end of the table. If
                    // the length is 8, the new number is 8 and the length becomes 9. The arrays
                    // must grow before the new column is cleared.
                    r = lastWriterLength_++;
                    if (lastWriterLength_ > lastWriterCapacity_) {
                        GrowLastWriters();
                    }
                    for (int c = 0; c < 4; ++c) {
                        lastWriters_[c][r] = nullptr;
                    }
                }
                if (group) {
                    group->reg = r;
                }
            }
            // The write takes the register's channels from this cycle on, even where nothing reads it: a value
            // given a register only when its last reader is placed must not be live in them across this write.
            for (int c : written) {
                lastWriters_[c][r] = node;
                // Numbers opened past the register count have no reservation entry. For the others
                // the maximum keeps a reservation that already reaches further.
                if (r < regCount_) {
                    reservations_[c][r] = std::max(reservations_[c][r], currentCycle);
                }
            }
            inst.SetOperandNumKind(0, r, inst.DstKind());
            inst.SetFlag(InstFlag::FixedRegister);
            return;
        }
        if (inst.HasFlag(InstFlag::FixedRegister)) {
            // A fixed member passes its number to the group, so members placed after it write the
            // same register.
            if (group) {
                group->reg = inst.DstNumber();
            }
        } else {
            // The number is virtual; the allocation gives it a register later.
            inst.SetOperandNumKind(0, compiler_->NextNegativeId(), inst.DstKind());
        }
    });
}

// Closes the current group and moves to the next cycle in which something can be placed. The queue
// is settled first, then the depths and bounds are recomputed, then the clock jumps, and only then
// are the waiting nodes tested, as readiness depends on the new cycle. The result is the distance
// from the last closed group, which may be one emitted while draining the queue.
int32_t VliwScheduler::AdvanceCycle() {
    secondCycle_ = currentCycle;
    checker_->CloseGroup();
    ++currentCycle;
    ++clauseLength_;
    // The counter starts at 1 and has just been raised, so the difference is 0 after the first
    // group. For a block of 10 nodes the flag is set when the cycle reaches 53.
    if (currentCycle - 2 > 5 * static_cast<int32_t>(blockNodes_.Size())) {
        cfg_->flags.Set(CfgFlag::SparseSchedule);
    }
    group_->Clear();

    if (!ldsOrder_.Empty()) {
        SchedNode* oldest = ldsOrder_[0];
        const ScInst& inst = *oldest->inst;
        bool popped = false;
        if (inst.HasOpFlag(OpFlag::LdsRead) ||
            (inst.HasOpFlag(OpFlag::Project) && inst.srcCount >= 1 &&
             (inst.GetOperandDef(1) ? inst.GetOperandDef(1)->DstKind() : inst.Src(1).kind) == OperandKind::Lds)) {
            // The oldest entry leaves the queue only when both of its reader counts have dropped
            // to zero.
            if (oldest->readers[0] == 0 && oldest->readers[1] == 0) {
                RemoveLdsEntry(0);
                popped = true;
            }
        }
        for (int k = 0; k < 2; ++k) {
            SchedNode*& slot = ldsConsumers_[static_cast<size_t>(k)];
            if (!slot || !slot->IsPlaced()) {
                continue;
            }
            // If the oldest entry was not removed, its value is still needed, so the consumer just
            // placed loses its queue marks for channel k. They stay only when the entry went in
            // this same step.
            if (!popped) {
                ScInst& consumer = *slot->inst;
                for (int s = 1; s <= consumer.srcCount; ++s) {
                    if (SrcQueueMark(consumer, s) && SwizzleReplicatedChannel(consumer.GetSrcSwizzle(s)) == k) {
                        ClearSrcQueueMark(consumer, s);
                    }
                }
            }
            slot = nullptr;
        }
    }
    // A write has no readers to wait for, but it keeps its place in the order until it is at the
    // front; several in a row go together.
    while (!ldsOrder_.Empty() && ldsOrder_[0]->inst->HasOpFlag(OpFlag::LdsWrite)) {
        RemoveLdsEntry(0);
    }

    // The ready nodes are set aside so that each one is entered anew under the state of the coming
    // cycle, together with those the last cycle could not place.
    for (SchedNodeList* list : {&aluReady_, &fetchReady_}) {
        while (SchedNode* node = list->PopFront()) {
            setAside_.Append(node);
        }
    }
    longestPath_ = 0;
    aluDepth_ = fetchDepth_ = -1;
    aluWindowBase_ = fetchWindowBase_ = 0x10000000;
    int32_t aluCycle = -1;
    int32_t fetchCycle = -1;
    for (SchedNode* node = setAside_.First(); node; node = node->next) {
        longestPath_ = std::max(longestPath_, node->height);
        if (IsFetchClassNode(*node)) {
            fetchCycle = currentCycle;
            fetchDepth_ = std::max(fetchDepth_, node->depth);
            fetchWindowBase_ = std::min(fetchWindowBase_, node->orderIndex);
        } else {
            aluCycle = currentCycle;
            aluDepth_ = std::max(aluDepth_, node->depth);
            aluWindowBase_ = std::min(aluWindowBase_, node->orderIndex);
        }
    }
    for (SchedNode* node = waiting_.First(); node; node = node->next) {
        longestPath_ = std::max(longestPath_, node->height);
        int32_t& cycle = IsFetchClassNode(*node) ? fetchCycle : aluCycle;
        if (cycle < 0 || node->earliestCycle < cycle) {
            cycle = node->earliestCycle;
        }
        if (IsFetchClassNode(*node)) {
            fetchDepth_ = std::max(fetchDepth_, node->depth);
            fetchWindowBase_ = std::min(fetchWindowBase_, node->orderIndex);
        } else {
            aluDepth_ = std::max(aluDepth_, node->depth);
            aluWindowBase_ = std::min(aluWindowBase_, node->orderIndex);
        }
    }
    // Held nodes count for the path length, the depths and the cycles, but not for the window
    // bases, so one with a low order index does not pull the selection limit down.
    for (SchedNode* node = heldList_.First(); node; node = node->next) {
        longestPath_ = std::max(longestPath_, node->height);
        const bool second = IsSchedSecondClass(*node->inst);
        int32_t& cycle = second ? fetchCycle : aluCycle;
        if (cycle < 0 || node->earliestCycle < cycle) {
            cycle = node->earliestCycle;
        }
        int32_t& depth = second ? fetchDepth_ : aluDepth_;
        depth = std::max(depth, node->depth);
    }
    resourceBound_ = checker_->EstimateCycles();
    // True when the estimate of the checker is at least as long as the longest remaining path,
    // that is, when resources and not dependences set the length.
    criticalPath = resourceBound_ >= longestPath_;
    // The ALU cycle is followed when there is no fetch, when the clause is of kind 0, or when it
    // is no later than the fetch cycle. From cycle 7, with ALU work at 9 and a fetch at 8, kind 0
    // goes to 9 and kind 1 to 8. The maximum keeps the clock from going back.
    if (aluCycle >= 0 && (fetchCycle < 0 || clauseKind_ == 0 || aluCycle <= fetchCycle)) {
        currentCycle = std::max(currentCycle, aluCycle);
    } else if (fetchCycle >= 0) {
        currentCycle = std::max(currentCycle, fetchCycle);
    }

    int32_t work = 0;
    int32_t channels = 0;
    int32_t height = 0;
    // Raising the round number invalidates the marks of the previous round without visiting the
    // nodes. The height is taken over all fetches made ready here, but the work is counted only
    // from those at the greatest fetch depth.
    ++fetchCountRound_;
    auto countFetch = [&](SchedNode* node) {
        if (IsFetchClassNode(*node)) {
            height = std::max(height, node->height);
            if (node->depth == fetchDepth_) {
                CountFetchWork(node, work, channels);
            }
        }
    };
    while (SchedNode* node = setAside_.PopFront()) {
        AddToReadyList(node);
        countFetch(node);
    }
    // Moving a node to a ready list relinks it, so its successor in the waiting list is read
    // first.
    for (SchedNode* node = waiting_.First(); node;) {
        SchedNode* next = node->next;
        if (IsReady(node)) {
            waiting_.Remove(node);
            AddToReadyList(node);
            if (node == pendingForced_) {
                forcedNext_ = node;
                pendingForced_ = nullptr;
            }
            countFetch(node);
        }
        node = next;
    }
    // This has to follow the two loops above, as it decides by whether the ready, waiting and
    // set-aside lists are empty.
    ReleaseHeldNodesWhenIdle();
    if (checker_->WantsFetchClause()) {
        DrainLdsQueue();
        ResetClauseBindings();
    }
    ChooseClauseKind(work, channels, height);
    return currentCycle - secondCycle_;
}

// Each node counts once in a round, however many nodes or edges of the round reach it.
void VliwScheduler::CountFetchWork(SchedNode* node, int32_t& work, int32_t& channels) {
    node->fetchCountRound = fetchCountRound_;
    ++work;
    const ScInst& inst = *node->inst;
    if (inst.Is(IrOp::UavStore) && inst.srcCount >= 1) {
        channels += SwizzleChannelsRead(inst.GetSrcSwizzle(1)).Count();
    }
    const uint32_t edges = node->outEdges->Size();
    for (uint32_t e = 0; e < edges; ++e) {
        SchedNode* succ = (*node->outEdges)[e]->to;
        if (succ->fetchCountRound != fetchCountRound_ && succ->unplacedPreds <= 1 && IsSchedSecondClass(*succ->inst)) {
            CountFetchWork(succ, work, channels);
        }
    }
}

// Places the remaining consumers of each queue entry at once, oldest entry first, in groups that
// are emitted here and not by the cycle loop. On return the queue is empty and the current cycle
// lies past the last group emitted.
void VliwScheduler::DrainLdsQueue() {
    while (!ldsOrder_.Empty()) {
        SchedNode* read = ldsOrder_[0];
        if (read->inst->HasOpFlag(OpFlag::LdsWrite)) {
            RemoveLdsEntry(0);
            continue;
        }
        // The consumers go no earlier than five cycles after the read. For a read placed in cycle
        // 12 and a clock at 14, the clock moves to 17.
        currentCycle = std::max(currentCycle, read->placedCycle + 5);
        ChannelFlags taken;
        // The number of edges is taken once and each edge is fetched by index, so edges added
        // while consumers are redirected or folded are not visited.
        const uint32_t edges = read->outEdges->Size();
        for (uint32_t e = 0; e < edges; ++e) {
            const SchedEdge* edge = (*read->outEdges)[e];
            SchedNode* consumer = edge->to;
            if (edge->kind != SchedEdgeKind::Data || consumer->IsPlaced() || consumer->inst->FirstLdsQSrc() <= 0) {
                continue;
            }
            if (!DestRegisterFree(consumer)) {
                RedirectThroughMove(consumer);
            }
            // Folding may return a different node, and everything below works on the returned one.
            consumer = FoldLdsQueueMove(consumer, currentCycle);
            // The consumer is placed right here, so it has to leave whichever list it is on, and
            // the consumer slots too, or it could be picked a second time.
            for (SchedNodeList* list : {&aluReady_, &fetchReady_, &waiting_, &setAside_}) {
                list->RemoveIfPresent(consumer);
            }
            for (SchedNode*& slot : ldsConsumers_) {
                slot = slot == consumer ? nullptr : slot;
            }
            ChannelFlags written = consumer->inst->writeMask.Written();
            // A reader whose channel may move takes a channel of the group that is still free, where its readers
            // and the group's operands allow it.
            if (taken.Meets(written) && !consumer->regGroup && compiler_->IsFlagOn(Option::SameCycleReads) &&
                checker_->IsFlexibleUnit(*consumer->inst)) {
                for (int c = 0; c < 4; ++c) {
                    if (!taken.Has(c) && checker_->TryPlaceInChannel(*consumer, c)) {
                        written = consumer->inst->writeMask.Written();
                        break;
                    }
                }
            }
            // A channel already taken, or a refusal by the checker, closes the group. The entry is
            // still to be read by this consumer, so the members of the closed group lose their
            // queue marks, while the last group for the entry keeps its own.
            if (taken.Meets(written) || !checker_->CanAdd(*consumer->inst)) {
                for (SchedNode* member : group_->slots) {
                    if (member) {
                        for (int s = 1; s <= member->inst->srcCount; ++s) {
                            ClearSrcQueueMark(*member->inst, s);
                        }
                    }
                }
                EmitGroup();
                checker_->CloseGroup();
                secondCycle_ = currentCycle++;
                checker_->ResetGroup();
                group_->Clear();
                taken = {};
                // A consumer that does not fit a group of its own is refused by the legalisation already.
                checker_->CanAdd(*consumer->inst);
            }
            // These steps do by hand what placing a selected node needs. The node is committed
            // before its successors are released, so that they see it as placed.
            consumer->placedCycle = consumer->earliestCycle = currentCycle;
            taken |= consumer->inst->writeMask.Written();
            checker_->InsertIntoGroupList(*consumer, *group_);
            checker_->Add(*consumer->inst);
            consumer->inst->ClearFlag(InstFlag::GroupStart);
            checker_->CountInst(*consumer->inst, -1);
            CommitNode(consumer);
            ReleaseSuccessors(consumer);
        }
        RemoveLdsEntry(0);
        // An entry whose consumers were all placed before leaves nothing to emit. Otherwise the
        // group is closed here, so consumers of different entries do not share one.
        if (!taken.Empty()) {
            EmitGroup();
            checker_->CloseGroup();
            checker_->ResetGroup();
            secondCycle_ = currentCycle++;
            group_->Clear();
        }
    }
}

// Shifting the later entries down keeps their order, so entry 0 remains the oldest. The queue must
// not be empty, as the size is unsigned and would wrap; the callers test this first.
void VliwScheduler::RemoveLdsEntry(uint32_t index) {
    for (uint32_t i = index + 1; i < ldsOrder_.Size(); ++i) {
        ldsOrder_[i - 1] = ldsOrder_[i];
    }
    ldsOrder_.Resize(ldsOrder_.Size() - 1);
}

}  // namespace yub::sc
