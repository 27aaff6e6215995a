// The lists that a block's nodes pass through while it is scheduled, the choice of the next node for the group being
// built, and the placement of a node in that group.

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

namespace yub::sc {
namespace {

bool TakesPartInLdsQueue(const ScInst& inst) {
    if (inst.HasOpFlag(OpFlag::LdsWrite, OpFlag::LdsRead)) {
        return true;
    }
    if (!inst.HasOpFlag(OpFlag::Project) || inst.srcCount < 1) {
        return false;
    }
    const ScInst* def = inst.GetOperandDef(1);
    return (def ? def->DstKind() : inst.Src(1).kind) == OperandKind::Lds;
}

// Whether the reader may take the producer's result in the producer's own group.
bool ForwardsWithinGroup(const SchedNode& producer, const SchedNode& reader, int srcIndex) {
    const ScInst& p = *producer.inst;
    const ScInst& s = *reader.inst;
    if (producer.slotClass != 1 || p.HasOutputModifiers() || s.SrcHasModifier(srcIndex) ||
        p.HasFlag(InstFlag::ScalarSlot)) {
        return false;
    }
    const ChannelFlags written = p.writeMask.Written();
    if (written.Count() != 1 || !(written.Has(kChannelZ) || written.Has(kChannelW))) {
        return false;
    }
    if (s.Is(IrOp::MadLegacyF32, IrOp::MadF32)) {
        return srcIndex == 3;
    }
    if (s.Is(IrOp::AddF32)) {
        return srcIndex == 1 || srcIndex == 2;
    }
    if (s.Is(IrOp::MulLegacyF32, IrOp::MulF32)) {
        return (srcIndex == 1 || srcIndex == 2) && p.Is(IrOp::MulLegacyF32, IrOp::MulF32);
    }
    return false;
}

void InsertByPriority(SchedNodeList& list, SchedNode* node, const VliwScheduler& scheduler) {
    for (SchedNode* at = list.Last(); at; at = at->prev) {
        if (scheduler.ComparePriority(*node, *at) <= 0) {
            list.InsertAfter(at, node);
            return;
        }
    }
    list.Prepend(node);
}

}  // namespace

void VliwScheduler::ReleaseSuccessors(SchedNode* node) {
    const bool forward = compiler_->IsFlagOn(Option::ForwardWithinGroup);
    for (SchedEdge* edge : *node->outEdges) {
        SchedNode* succ = edge->to;
        --succ->unplacedPreds;
        if (edge->kind == SchedEdgeKind::Data && forward && ForwardsWithinGroup(*node, *succ, edge->srcIndex)) {
            succ->earliestCycle = std::max(succ->earliestCycle, node->placedCycle);
        } else {
            succ->earliestCycle = std::max(succ->earliestCycle, node->placedCycle + edge->latency);
        }
        if (succ->unplacedPreds == 0) {
            ReleaseNode(succ);
        }
    }
}

void VliwScheduler::ReleaseNode(SchedNode* node) {
    if (checker_->ReclassifiesReady()) {
        const bool sameCycleRead = compiler_->IsFlagOn(Option::SameCycleReads) && checker_->IsFlexibleUnit(*node->inst);
        const auto slotClass = static_cast<int32_t>(checker_->UnitKind(*node->inst));
        if (slotClass != node->slotClass || sameCycleRead != node->sameCycleRead) {
            checker_->CountInst(*node->inst, -1);
            node->slotClass = slotClass;
            node->sameCycleRead = sameCycleRead;
            checker_->CountInst(*node->inst);
        }
    }
    node->pressureGain = std::max(0, -PressureDelta(node));
    if (IsReady(node)) {
        AddToReadyList(node);
    } else {
        waiting_.Append(node);
    }
}

bool VliwScheduler::IsReady(const SchedNode* node) const {
    if (node->earliestCycle > currentCycle) {
        return false;
    }
    const ScInst& inst = *node->inst;
    if (const int k = inst.FirstLdsQSrc(); k > 0 && !ldsOrder_.Empty() && ldsOrder_[0]->inst != inst.GetOperandDef(k)) {
        return false;
    }
    if (!IsSchedFetchClass(inst)) {
        return true;
    }
    for (const SchedEdge* edge : *node->inEdges) {
        const SchedNode* pred = edge->from;
        if (edge->kind == SchedEdgeKind::Data && edge->fromFetch && pred->inst->block == block_ &&
            IsSchedFetchClass(*pred->inst) && pred->placedCycle >= aluClauseStart_) {
            return false;
        }
    }
    return true;
}

void VliwScheduler::AddToReadyList(SchedNode* node) {
    ScInst& inst = *node->inst;
    const bool unread = std::ranges::all_of(node->readers, [](int32_t n) { return n <= 0; });
    const bool retirable = !inst.flags.HasAny({InstFlag::CrossesBlocks, InstFlag::Root}) && WritesSchedRegister(inst);
    if (node->held) {
        heldList_.Append(node);
        return;
    }
    if (node->windowFence) {
        PlaceUnreadNode(node);
        return;
    }
    if (IsFetchClassNode(*node)) {
        if (retirable && unread) {
            PlaceUnreadNode(node);
        } else {
            InsertByPriority(fetchReady_, node, *this);
        }
        return;
    }
    const bool indexWriter = WritesSchedIndexRegister(inst);
    if (node->slotClass == 0 && !indexWriter) {
        PlaceNode(node);
        return;
    }
    if (retirable && inst.FirstLdsQSrc() == 0 && unread) {
        PlaceUnreadNode(node);
        return;
    }
    if (indexWriter && checker_->PlacesIndexEarly() && IndexWriteFits(node, true)) {
        PlaceNode(node);
        return;
    }
    if (const int k = inst.FirstLdsQSrc(); k > 0) {
        SchedNode*& slot = ldsConsumers_[SwizzleReplicatedChannel(inst.GetSrcSwizzle(k)) == 0 ? 0 : 1];
        if (!slot) {
            slot = node;
        }
    }
    InsertByPriority(aluReady_, node, *this);
}

int32_t VliwScheduler::FindSameCycleProducer(const SchedNode* node, int& channel, int& srcIndex) const {
    int32_t count = 0;
    for (const SchedEdge* edge : *node->inEdges) {
        const SchedNode* pred = edge->from;
        if (edge->kind != SchedEdgeKind::Data || pred->placedCycle != currentCycle || pred->slotClass != 1) {
            continue;
        }
        if (++count == 2) {
            return 2;
        }
        channel = pred->inst->HasFlag(InstFlag::ScalarSlot) ? 4 : pred->inst->writeMask.Written().First();
        srcIndex = edge->srcIndex;
    }
    return count;
}

bool VliwScheduler::DestRegisterFree(const SchedNode* node) const {
    // Only a schedule that keeps the register numbers can meet a register that is still read.
    if (!node->regGroup || node->regGroup->reg < 0 || !compiler_->AttemptRow().schedulerAssignsRegisters) {
        return true;
    }
    const ScInst& inst = *node->inst;
    if (inst.DstKind() == OperandKind::SharedReg ||
        (inst.DstKind() == OperandKind::SharedRegIndexed && inst.HasOpFlag(OpFlag::Move))) {
        return false;
    }
    const int32_t r = node->regGroup->reg;
    std::array<int32_t, 4> pending{};
    for (int c = 0; c < 4; ++c) {
        const SchedNode* writer = r < lastWriterLength_ ? lastWriters_[c][r] : nullptr;
        pending[c] = writer ? writer->readers[c] : 0;
    }
    for (const SchedEdge* edge : *node->inEdges) {
        const ScInst& def = *edge->from->inst;
        if (edge->kind == SchedEdgeKind::Data && WritesSchedRegister(def) && def.HasFlag(InstFlag::FixedRegister) &&
            def.DstNumber() == r) {
            for (int c : edge->channels) {
                --pending[c];
            }
        }
    }
    for (int c : inst.writeMask.Written()) {
        if (pending[c] >= 1) {
            return false;
        }
    }
    return true;
}

SchedNode* VliwScheduler::SelectNode(int32_t limit) {
    // A forced node that its release placed at once is not placed again, and one that the group cannot take waits for
    // the next group.
    if (SchedNode* forced = forcedNext_; forced && !forced->IsPlaced()) {
        if (!checker_->IsGroupEmpty() && !checker_->CanAdd(*forced->inst)) {
            return nullptr;
        }
        forcedNext_ = nullptr;
        fetchReady_.RemoveIfPresent(forced);
        aluReady_.RemoveIfPresent(forced);
        return forced;
    }
    forcedNext_ = nullptr;
    for (int k = 0; k < 2; ++k) {
        SchedNode* consumer = ldsConsumers_[k];
        if (!consumer || consumer->IsPlaced()) {
            continue;
        }
        if (!DestRegisterFree(consumer)) {
            RedirectThroughMove(consumer);
        }
        if (checker_->IsGroupEmpty() || checker_->CanAdd(*consumer->inst)) {
            aluReady_.RemoveIfPresent(consumer);
            if (!checker_->ReserveSlot(*consumer, ChannelFlags("x"))) {
                checker_->ReserveSlot(*consumer, ChannelFlags());
            }
            return consumer;
        }
        // The reader of the queue's other channel may still take free slots of other channels, or a channel of it
        // may, as a copy; the rest of it then waits.
        if (k == 1 && compiler_->IsFlagOn(Option::SameCycleReads) && checker_->IsFlexibleUnit(*consumer->inst)) {
            if (SchedNode* placed = checker_->PlaceNodeSplitting(*consumer, *this)) {
                if (placed == consumer) {
                    aluReady_.RemoveIfPresent(consumer);
                }
                return placed;
            }
        }
    }

    const bool fetchClause = clauseKind_ == 1;
    SchedNodeList& list = fetchClause ? fetchReady_ : aluReady_;
    const bool split = compiler_->IsFlagOn(Option::SplitToFillSlots);
    const bool packsChannels = compiler_->Target().HasFlag(TargetFlag::PacksChannels);
    int32_t indexWriters = 0;
    int32_t constantReaders = 0;
    int32_t hazards = 0;
    int32_t candidates = 0;
    bool fallBack = true;
    for (SchedNode* node = list.First(); node;) {
        SchedNode* next = node->next;
        ScInst& inst = *node->inst;
        if (!fetchClause && boundedWindow && node->pressureGain <= 0 && node->orderIndex > limit && next &&
            !next->inst->HasOpFlag(OpFlag::Lds)) {
            break;
        }
        if (WritesSchedIndexRegister(inst)) {
            ++indexWriters;
            list.Remove(node);
            if (IndexWriteFits(node, false)) {
                return node;
            }
            setAside_.Append(node);
            node = next;
            continue;
        }
        bool setAside = false;
        for (int s = 1; s <= inst.srcCount; ++s) {
            const ScInst* def = inst.GetOperandDef(s);
            if (def && WritesConstantIndex(*def)) {
                // The first constant-cache read decides: the reader waits until its reads fit the clause's banks.
                ++constantReaders;
                setAside = !ConstantIndexReady(node);
                break;
            }
        }
        if (!setAside && inst.HasOpFlag(OpFlag::Lds)) {
            // A read of the data share may join the read placed last in this cycle, as its second word.
            if (inst.Is(IrOp::LdsRead) && TakeLdsQueueOp(node)) {
                list.Remove(node);
                node = next;
                continue;
            }
            setAside = ldsOrder_.Size() >= 7;
        }
        if (setAside) {
            list.Remove(node);
            setAside_.Append(node);
            node = next;
            continue;
        }
        if (!DestRegisterFree(node)) {
            ++hazards;
            node = next;
            continue;
        }
        ++candidates;
        if (SchedRegGroup* group = node->regGroup; group && group->representative) {
            const SchedNode* rep = group->representative;
            if (rep->placedCycle == currentCycle && (~group->writtenThisCycle).Meets(inst.writeMask.Written())) {
                list.Remove(node);
                setAside_.Prepend(node);
                node = next;
                continue;
            }
            if (rep->inst->DstKind() != inst.DstKind()) {
                if (inst.DstKind() == OperandKind::ClauseTemp) {
                    inst.SetOperandNumKind(0, inst.DstNumber(), OperandKind::Temp);
                } else if (!inst.HasFlag(InstFlag::CrossesBlocks) && rep->inst->DstKind() == OperandKind::ClauseTemp) {
                    inst.SetOperandNumKind(0, inst.DstNumber(), OperandKind::ClauseTemp);
                } else {
                    node = next;
                    continue;
                }
            }
        }
        fallBack = false;
        if (compiler_->AttemptRow().schedulerAssignsRegisters && (!node->regGroup || node->regGroup->reg < 0) &&
            inst.DstKind() == OperandKind::ClauseTemp && !node->portRelief &&
            !inst.flags.HasAny({InstFlag::FixedRegister, InstFlag::CrossesBlocks})) {
            const ChannelFlags wanted = compiler_->Target().AllowsMaskChange(inst)
                                            ? (node->regGroup ? node->regGroup->channels : inst.writeMask.Written())
                                            : kAllChannels;
            const int32_t temp = FindFreeClauseTemp(OperandKind::ClauseTemp, wanted);
            if (temp < 0 || temp >= GeneralRegisterCount() + 4) {
                // No clause temporary is free: an ordinary register takes the value.
                inst.SetOperandNumKind(0, inst.DstNumber(), OperandKind::Temp);
            }
        }
        if (packsChannels) {
            if (SchedNode* chosen = TakeIntoFreeChannels(node, list)) {
                return chosen;
            }
        } else {
            if (checker_->CanAdd(inst)) {
                list.Remove(node);
                return node;
            }
            if (checker_->IsGroupEmpty()) {
                if (SchedNode* move = RelieveReadPorts(node)) {
                    return move;
                }
                list.Remove(node);
                return node;
            }
            // A node whose channels may move would be taken here only by a target that retries a group with the
            // reads of its results; these targets never do, and the group stays as it is.
        }
        list.RemoveIfPresent(node);
        if (split && !inst.HasFlag(InstFlag::FeedsOutput) && !fetchClause) {
            if (const int kind = VliwAluGroupChecker::ReductionExtent(inst); kind >= 1 && kind <= 3) {
                splitLists_[static_cast<size_t>(kind - 1)].Prepend(node);
            } else {
                setAside_.Prepend(node);
            }
            node = next;
            continue;
        }
        setAside_.Append(node);
        node = next;
    }

    if (fetchClause) {
        return !fetchReady_.Empty() && fallBack ? SplitRegisterGroup(limit) : nullptr;
    }
    if ((indexWriters > 0 || constantReaders > 0) && candidates == 0 && waiting_.Empty() && group_->IsEmpty()) {
        if (hazards > 0 && !aluReady_.Empty() && fallBack) {
            if (SchedNode* node = SplitRegisterGroup(limit)) {
                return node;
            }
        }
        if (indexWriters > 0) {
            return SelectIndexFallback();
        }
        if (constantReaders > 0) {
            ResolveConstantWait();
        }
        return nullptr;
    }
    return !aluReady_.Empty() && fallBack ? SplitRegisterGroup(limit) : nullptr;
}

SchedNode* VliwScheduler::TakeIntoFreeChannels(SchedNode* node, SchedNodeList& list) {
    ScInst& inst = *node->inst;
    // No word of this microcode reads a result of its own group: a reader of a product placed in this group waits
    // for the next one.
    int channel = 0;
    int srcIndex = 0;
    if (compiler_->IsFlagOn(Option::ForwardWithinGroup) &&
        inst.Is(IrOp::MadLegacyF32, IrOp::MadF32, IrOp::MulLegacyF32, IrOp::MulF32, IrOp::AddF32) &&
        FindSameCycleProducer(node, channel, srcIndex) > 0) {
        return nullptr;
    }
    if (compiler_->IsFlagOn(Option::SameCycleReads) && checker_->IsFlexibleUnit(inst)) {
        // A node whose channels may move takes free channels of the group, or a copy of part of it does; what takes
        // none waits.
        SchedNode* placed = checker_->PlaceNodeSplitting(*node, *this);
        if (placed == node) {
            list.Remove(node);
        }
        return placed;
    }
    if (checker_->CanAdd(inst)) {
        list.Remove(node);
        return node;
    }
    if (compiler_->IsFlagOn(Option::SplitToFillSlots) && !inst.HasFlag(InstFlag::FeedsOutput) &&
        VliwTargetOf(inst).OpcodeRow(inst.Opcode()).unitClass == VliwUnitClass::FourSlots &&
        VliwAluGroupChecker::ReductionExtent(inst) == 1) {
        SchedNode* part = SplitToFillSlots(node, 1);
        if (node->unplacedPreds > 0) {
            list.Remove(node);
        }
        return part;
    }
    return nullptr;
}

// Placement.

namespace {

// A plain move from the return queue of the local data share: one that takes an absolute value or negates is not,
// for the reader it would be folded into may have no bits for that.
bool IsQueueMove(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::Move) && SrcQueueMark(inst, 1) && !inst.HasOutputModifiers() &&
           !inst.SrcHasModifier(1);
}

void MarkQueueSource(ScInst& inst, int index, ScInst* queue) {
    inst.SetOperandDef(index, queue);
    inst.SetOperandNumKind(index, queue->DstNumber(), OperandKind::LdsQueue);
}

}  // namespace

SchedNode* VliwScheduler::FoldLdsQueueMove(SchedNode* node, int32_t cycle) {
    if (!compiler_->IsFlagOn(Option::FoldLdsQueueMoves)) {
        return node;
    }
    SchedNode* move = node;
    while (true) {
        ScInst& inst = *move->inst;
        SchedEdge* only = nullptr;
        int edges = 0;
        for (SchedEdge* edge : *move->outEdges) {
            if (edge->kind == SchedEdgeKind::Data || edge->kind == SchedEdgeKind::PartialWrite) {
                edges += only != edge ? 1 : 0;
                only = edge;
            }
        }
        if (!IsQueueMove(inst) || move->regGroup || inst.HasFlag(InstFlag::CrossesBlocks) || edges != 1) {
            return move;
        }
        SchedNode* consumer = only->to;
        ScInst& target = *consumer->inst;
        if (!target.HasOpFlag(OpFlag::Alu) || target.HasOpFlag(OpFlag::Lds) ||
            target.HasFlag(InstFlag::JoinedToGroup) || consumer->slotClass == 2 || consumer->regGroup ||
            !checker_->ReadsLdsQueueDirectly(target)) {
            return move;
        }
        for (const SchedEdge* edge : *consumer->inEdges) {
            const SchedNode* pred = edge->from;
            if (pred->inst == &inst) {
                continue;
            }
            const int32_t wait = IsQueueMove(*pred->inst) ? 0 : edge->latency;
            if (!pred->IsPlaced() || pred->placedCycle + wait > cycle) {
                return move;
            }
        }
        // The tied source names the value whose other channels the consumer keeps; the consumer does not read it, so
        // it never becomes a read of the queue.
        const int readSources = target.srcCount - (target.HasTiedSrc() ? 1 : 0);
        int k = 0;
        for (int s = 1; s <= readSources; ++s) {
            k = target.GetOperandDef(s) == &inst ? s : k;
        }
        if (k == 0) {
            return move;
        }
        const OperandRecord saved = target.Operand(k);
        ScInst* queue = inst.GetOperandDef(1);
        MarkQueueSource(target, k, queue);
        target.SetSrcSwizzle(k, SwizzleCompose(inst.GetSrcSwizzle(1), saved.swizzle));
        if (!checker_->CanAdd(target)) {
            target.Operand(k) = saved;
            return move;
        }
        for (int j = 1; j <= readSources; ++j) {
            ScInst* def = target.GetOperandDef(j);
            if (j == k || !def || IsUnscheduled(*def) || !IsQueueMove(*def)) {
                continue;
            }
            SchedNode* other = BlockNodeOf(*def);
            if (!other || !group_->Contains(other)) {
                continue;
            }
            const Swizzle old = target.GetSrcSwizzle(j);
            MarkQueueSource(target, j, def->GetOperandDef(1));
            target.SetSrcSwizzle(j, SwizzleCompose(def->GetSrcSwizzle(1), old));
            if (other->outEdges->Size() == 1 && !def->HasFlag(InstFlag::CrossesBlocks)) {
                for (SchedNode*& slot : group_->slots) {
                    if (slot == other) {
                        slot = nullptr;
                        checker_->Remove(*def);
                    }
                }
            }
        }
        for (SchedNode*& slot : ldsConsumers_) {
            slot = slot == move ? consumer : slot;
        }
        move->placedCycle = move->earliestCycle = cycle;
        checker_->CountInst(inst, -1);
        inst.Unlink(cfg_->KeepsUseLists(), false);
        CommitNode(move);
        ReleaseSuccessors(move);
        TakeOffList(consumer);
        SchedNode* reserved = checker_->ReserveSlot(*consumer, ChannelFlags("x"));
        if (!reserved) {
            reserved = checker_->ReserveSlot(*consumer, ChannelFlags());
        }
        if (!reserved) {
            return consumer;
        }
        if (!reserved->inst->HasOpFlag(OpFlag::Move)) {
            return reserved;
        }
        move = reserved;
    }
}

void VliwScheduler::PlaceNode(SchedNode* node) {
    node = FoldLdsQueueMove(node, currentCycle);
    ScInst& inst = *node->inst;
    if (WritesConstantIndex(inst)) {
        if (const int32_t line = ConstantLineOf(inst); line >= 0 && static_cast<size_t>(line) < constantLines_.size()) {
            ++constantLines_[static_cast<size_t>(line)];
        }
        InsertByPriority(constantWrites_, node, *this);
    } else {
        checker_->InsertIntoGroupList(*node, *group_);
    }
    node->placedCycle = node->earliestCycle = currentCycle;
    checker_->Add(inst);
    checker_->CountInst(inst, -1);
    NoteClauseStart(node);
    if (TakesPartInLdsQueue(inst)) {
        ldsOrder_.PushBack(node);
    }
    CommitNode(node);
    if (inst.HasFlag(InstFlag::GroupStart)) {
        ResetClauseBindings();
    }
    ReleaseSuccessors(node);
    if (IsFetchClassNode(*node)) {
        if (node->depth >= fetchDepthMark_) {
            ++fetchCount_;
        }
        if (inst.HasOpFlag(OpFlag::UavLoad)) {
            extraChannels_ += inst.WrittenChannelCount() - 1;
        }
    }
}

void VliwScheduler::NoteClauseStart(SchedNode* node) {
    ArenaVector<int32_t> linked(PassArena());
    if (IsSchedFetchClass(*node->inst)) {
        // The dependences are those of the producers, or of the consumers when the tracker looks that way.
        const bool producers = tracker_->TowardProducers();
        for (const SchedEdge* edge : producers ? *node->inEdges : *node->outEdges) {
            const SchedNode* other = producers ? edge->from : edge->to;
            if (edge->kind == SchedEdgeKind::Data && edge->fromFetch && other->inst->block == block_) {
                linked.PushBack(other->placedCycle);
            }
        }
    }
    tracker_->MarkClauseStart(*node->inst, currentCycle, std::span<const int32_t>(linked.begin(), linked.end()));
}

namespace {

// Ties a write of a register group behind the group's newest write. The group's writes are placed in any order of
// their channels, so that write's chain can still run through the one being tied, in the place the program's order
// gave it: the write leaves that place first, so that the chain stays one line, newest first, and never loops.
void TieBehind(ScInst& inst, ScInst* newest) {
    for (ScInst* at = newest; at && at->HasTiedSrc(); at = at->GetTiedDef()) {
        if (at->GetTiedDef() != &inst) {
            continue;
        }
        if (ScInst* older = inst.GetTiedDef()) {
            at->SetTiedDef(older, false);
        } else {
            at->RemoveTiedSrc(false);
        }
        break;
    }
    inst.SetTiedDef(newest, false);
}

}  // namespace

void VliwScheduler::CommitNode(SchedNode* node) {
    ScInst& inst = *node->inst;
    const bool keepsRegisters = compiler_->AttemptRow().schedulerAssignsRegisters;
    for (SchedEdge* edge : *node->inEdges) {
        if (edge->kind != SchedEdgeKind::Data) {
            continue;
        }
        SchedNode* pred = edge->from;
        const ScInst& def = *pred->inst;
        if (inst.IsLinked() && WritesConstantIndex(def)) {
            const ScInst* line = def.srcCount >= 1 ? def.GetOperandDef(1) : nullptr;
            if (!line || !(line->Is(IrOp::DeclareResource) && line->DstKind() == OperandKind::ConstCacheBank)) {
                BindConstantLine(pred);
            }
        }
        for (int c : edge->channels) {
            if (--pred->readers[c] == 0 && keepsRegisters && WritesSchedRegister(def) &&
                (def.HasFlag(InstFlag::FixedRegister) || !def.HasFlag(InstFlag::CrossesBlocks))) {
                AssignValueRegister(pred);
            }
        }
    }
    const bool forwardChains = compiler_->IsFlagOn(Option::ChooseChannelsOfTiedWrites) && keepsRegisters;
    if (forwardChains) {
        for (int s = 1; s <= inst.srcCount; ++s) {
            ScInst* def = inst.GetOperandDef(s);
            while (def && def->Operand(0).def) {
                def = def->Operand(0).def;
            }
            if (def && def != inst.GetOperandDef(s)) {
                inst.SetOperandDef(s, def);
            }
        }
    } else if (ScInst* tied = inst.GetTiedDef(); tied && !tied->IsLinked()) {
        ScInst* older = tied->GetTiedDef();
        inst.RemoveTiedSrc(false);
        if (older) {
            inst.SetTiedDef(older, false);
        }
    }
    SchedRegGroup* group = node->regGroup;
    const ChannelFlags written = inst.writeMask.Written();
    if (keepsRegisters && group) {
        if (const int32_t r = group->reg; r >= 0) {
            inst.SetOperandNumKind(0, r, inst.DstKind());
            inst.SetFlag(InstFlag::FixedRegister);
            for (int c : written) {
                if (r < lastWriterLength_) {
                    lastWriters_[c][r] = node;
                }
                if (r < regCount_ && group->cycle == 0) {
                    reservations_[c][r] = 0x7FFFFFFF;
                }
            }
        }
        group->cycle = std::min(group->cycle, node->placedCycle);
    }
    if (!WritesSchedRegister(inst) || inst.HasFlag(InstFlag::CrossesBlocks)) {
        return;
    }
    if (forwardChains && group && group->representative) {
        ScInst* rep = group->representative->inst;
        rep->Operand(0).def = &inst;
        TieBehind(inst, rep);
    } else if (forwardChains || (keepsRegisters && group)) {
        if (ScInst* tied = inst.GetTiedDef(); tied && !tied->HasOpFlag(OpFlag::Undefined)) {
            // The group's register is chosen for the group's writes alone, so its chain holds no other write of the
            // block. The group's first write starts the chain; where the schedule chooses the channels of tied
            // writes, the block's other writes of the chain are placed in any order, and tied to one of them it would
            // share that write's register and could overwrite it. Where the ties keep the program's order, a write of
            // the block that is no member of the group had its channels overwritten by the group's writes, and in the
            // chain it would be given the group's register while its own readers still read it. A write is tied past
            // them, to the group's write or the value from outside the block that supplies the channels it keeps.
            const auto outsideChain = [&](const ScInst& at) {
                const SchedNode* writer = BlockNodeOf(at);
                return writer && (forwardChains || writer->regGroup != group);
            };
            ScInst* kept = tied;
            while (kept && !kept->HasOpFlag(OpFlag::Undefined) && outsideChain(*kept)) {
                kept = kept->HasTiedSrc() ? kept->GetTiedDef() : nullptr;
            }
            // Writes of the group tied to one earlier write (the moves that gather a group into its register) line
            // up behind the group's newest write, so that the chain that gives the group its register reaches each.
            if (ScInst* newest = group && group->representative ? group->representative->inst : nullptr;
                newest && kept && kept != newest && BlockNodeOf(*kept)) {
                kept = newest;
            }
            if (kept != tied) {
                inst.RemoveTiedSrc(false);
                if (kept && !kept->HasOpFlag(OpFlag::Undefined)) {
                    inst.SetTiedDef(kept, false);
                }
            }
        }
    }
    if (group && !written.Empty()) {
        if (group->representative && group->representative->placedCycle == currentCycle) {
            group->writtenThisCycle = group->writtenThisCycle.Without(written);
        } else {
            group->writtenThisCycle = ~written;
        }
        group->representative = node;
    }
}

void VliwScheduler::PlaceUnreadNode(SchedNode* node) {
    node->placedCycle = node->earliestCycle = currentCycle;
    checker_->CountInst(*node->inst, -1);
    node->inst->Unlink(cfg_->KeepsUseLists(), false);
    CommitNode(node);
    ReleaseSuccessors(node);
    if (IsFetchClassNode(*node) && clauseKind_ == 1 && node->depth >= fetchDepthMark_) {
        ++fetchCount_;
    }
}

bool VliwScheduler::TakeLdsQueueOp(SchedNode* node) {
    if (ldsOrder_.Empty()) {
        return false;
    }
    SchedNode* entry = ldsOrder_[ldsOrder_.Size() - 1];
    if (!entry->inst->Is(IrOp::LdsRead) || entry->placedCycle != currentCycle ||
        !checker_->PairQueueOps(*entry, *node)) {
        return false;
    }
    node->placedCycle = node->earliestCycle = currentCycle;
    checker_->CountInst(*node->inst, -1);
    CommitNode(node);
    ReleaseSuccessors(node);
    // The entry's read delivers the node's value in channel y: every dependence of the node leaves from it.
    ScInst& pair = *entry->inst;
    while (!node->outEdges->Empty()) {
        SchedEdge* edge = node->outEdges->PopBack();
        edge->from = entry;
        entry->outEdges->PushBack(edge);
        if (edge->kind != SchedEdgeKind::Data) {
            continue;
        }
        edge->channels = edge->channels.Without(ChannelFlags::Only(kChannelX)) | ChannelFlags::Only(kChannelY);
        --node->readers[kChannelX];
        ++entry->readers[kChannelY];
        ScInst& reader = *edge->to->inst;
        if (edge->srcIndex > 0) {
            reader.SetOperandDef(edge->srcIndex, &pair);
            reader.SetOperandNumKind(edge->srcIndex, pair.DstNumber(), reader.Src(edge->srcIndex).kind);
            for (int c = 0; c < 4; ++c) {
                if (reader.GetSrcSwizzleComp(edge->srcIndex, c) != 4) {
                    reader.SetSrcSwizzleComp(edge->srcIndex, c, kChannelY);
                }
            }
        }
    }
    node->inst->Unlink(cfg_->KeepsUseLists(), false);
    return true;
}

int32_t VliwScheduler::PressureDelta(SchedNode* node) const {
    const ScInst& inst = *node->inst;
    int32_t delta = WritesSchedRegister(inst) ? inst.WrittenChannelCount() : 0;
    for (SchedEdge* edge : *node->inEdges) {
        if (edge->kind != SchedEdgeKind::Data) {
            continue;
        }
        for (int c : edge->channels) {
            if (--edge->from->readers[c] == 0 && WritesSchedRegister(*edge->from->inst)) {
                --delta;
            }
        }
    }
    for (SchedEdge* edge : *node->inEdges) {
        if (edge->kind == SchedEdgeKind::Data) {
            for (int c : edge->channels) {
                ++edge->from->readers[c];
            }
        }
    }
    return delta;
}

}  // namespace yub::sc
