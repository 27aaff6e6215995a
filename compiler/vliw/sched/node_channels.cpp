// Moving a scheduler node's result to another channel: whether it may move, which channels its readers allow, and the
// move itself with the swizzles that follow it.

#include <algorithm>
#include <limits>

#include "compiler/core/compiler.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/operand_kind.h"
#include "compiler/vliw/groups/group_checker.h"
#include "compiler/vliw/sched/scheduler.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {
namespace {

// The clause room that a read of two words of the data share needs.
constexpr int32_t kLdsPairClauseRoom = 8;

bool PinsItsSources(const ScInst& consumer) {
    return consumer.Is(IrOp::LoadIndexed, IrOp::StoreIndexed, IrOp::StoreGeometryOutput) ||
           consumer.HasOpFlag(OpFlag::UavWrite);
}

// The product of `producer` feeds `consumer` in one group through the forwarding of the chained pair: an add, the
// addend of a multiply-add, or a multiply of a multiply.
bool PairsForForwarding(const ScInst& producer, const ScInst& consumer, int srcIndex) {
    if (!producer.HasOpFlag(OpFlag::ChainProducer) || !consumer.HasOpFlag(OpFlag::ChainConsumer) ||
        producer.HasOutputModifiers() || consumer.SrcHasModifier(srcIndex)) {
        return false;
    }
    if (consumer.Is(IrOp::AddF32)) {
        return true;
    }
    if (consumer.Is(IrOp::MadLegacyF32, IrOp::MadF32)) {
        return srcIndex == 3;
    }
    return consumer.Is(IrOp::MulLegacyF32, IrOp::MulF32) && producer.Is(IrOp::MulLegacyF32, IrOp::MulF32);
}

// A partial write takes the channels it does not write from its tied value, in place: that value keeps its channels.
bool IsTiedToAReader(const SchedNode& node) {
    return std::ranges::any_of(*node.outEdges, [&](const SchedEdge* edge) {
        const ScInst& consumer = *edge->to->inst;
        return consumer.HasTiedSrc() && consumer.GetTiedDef() == node.inst;
    });
}

// Leaves the node only its own channels when a reader needs it there.
void KeepChannelsOfTiedValue(const SchedNode& node, std::array<bool, 4>& allowed) {
    if (IsTiedToAReader(node)) {
        const ChannelFlags written = node.inst->writeMask.Written();
        for (int c = 0; c < 4; ++c) {
            allowed[c] = allowed[c] && written.Has(c);
        }
    }
}

}  // namespace

// A result that is also streamed out keeps the channel that the stream-out list gives it. The scheduler runs before
// the code generator takes the list, so it asks the client's.
bool VliwAluGroupChecker::KeepsStreamOutChannel(const ScInst& consumer) const {
    return consumer.HasOpFlag(OpFlag::Export, OpFlag::GeometryOutput) &&
           !consumer.Payload().io.outputFlags.Has(OutputFlag::NoStreamOut) &&
           target_.HasRecordEntry(static_cast<uint32_t>(consumer.DstNumber()));
}

bool VliwAluGroupChecker::CanRelocateNode(const SchedNode& node) const {
    if (node.regGroup && node.regGroup->channels == kAllChannels) {
        return false;
    }
    for (const SchedEdge* edge : *node.outEdges) {
        const ScInst& consumer = *edge->to->inst;
        if (edge->kind == SchedEdgeKind::Data && (PinsItsSources(consumer) || KeepsStreamOutChannel(consumer))) {
            return false;
        }
    }
    return !IsTiedToAReader(node) && IsFlexibleUnit(*node.inst);
}

void VliwAluGroupChecker::RestrictChannels(const SchedNode& node, std::array<bool, 4>& allowed) {
    for (const SchedEdge* edge : *node.outEdges) {
        const ScInst& consumer = *edge->to->inst;
        if (edge->kind != SchedEdgeKind::Data || !consumer.Is(IrOp::Dot4SplitLegacyF32, IrOp::Dot4SplitF32)) {
            continue;
        }
        // Source i lands in the slot of its pair, (i - 1) / 2, and reads that component of its value.
        std::array<int, 4> reads{};
        for (int i = 1; i <= consumer.srcCount; ++i) {
            const int component = consumer.GetSrcSwizzleComp(i, ((i - 1) / 2) % 4);
            if (!IsConstantKind(consumer.SrcKind(i)) && component < 4) {
                ++reads[component];
            }
        }
        for (int c = 0; c < 4; ++c) {
            if (reads[c] > 2) {
                allowed[c] = false;
            }
        }
    }
}

void VliwAluGroupChecker::MoveNodeToChannel(SchedNode& node, int channel) {
    ScInst& inst = *node.inst;
    const ChannelFlags written = inst.writeMask.Written();
    const int count = written.Count();
    const int first = written.First();
    if (first == channel || count == 0 || channel + count > 4) {
        return;
    }
    node.readers = {};
    for (SchedEdge* edge : *node.outEdges) {
        if (edge->kind != SchedEdgeKind::Data) {
            continue;
        }
        edge->channels = {};
        for (int k = 0; k < count; ++k) {
            edge->channels.Add(channel + k);
            ++node.readers[channel + k];
        }
        // An edge through a definer's own source reaches a swizzle that reads the definer, not this node.
        if (edge->srcIndex > 0 && edge->secondIndex == 0) {
            ScInst& consumer = *edge->to->inst;
            std::array<bool, 4> changed{};
            for (int k = 0; k < count; ++k) {
                for (int c = 0; c < 4; ++c) {
                    if (!changed[c] && consumer.GetSrcSwizzleComp(edge->srcIndex, c) == first + k) {
                        consumer.SetSrcSwizzleComp(edge->srcIndex, c, channel + k);
                        changed[c] = true;
                    }
                }
            }
        }
    }
    const ChannelFlags placed = ChannelFlags::FirstN(count + channel).Without(ChannelFlags::FirstN(channel));
    inst.writeMask = WriteMask(placed);
    inst.placedChannels = placed;
    const OpCategory category = inst.opInfo->GetCategory();
    if (category == OpCategory::PerChannel || category == OpCategory::Float16) {
        for (int i = 1; i <= inst.NumSrcs(); ++i) {
            const Swizzle before = inst.GetSrcSwizzle(i);
            Swizzle after = before;
            for (int k = 0; k < count; ++k) {
                after[first + k] = 4;
            }
            for (int k = 0; k < count; ++k) {
                after[channel + k] = before[first + k];
            }
            inst.SetSrcSwizzle(i, after);
        }
    }
    for (int k = 0; k < count; ++k) {
        if (SchedRegGroup* group = node.regGroup) {
            if (--group->membersPerChannel[first + k] <= 0) {
                group->channels.Remove(first + k);
            }
            group->membersPerChannel[channel + k] = 1;
            group->channels.Add(channel + k);
        }
        --counts_.channel[first + k];
        ++counts_.channel[channel + k];
    }
}

int VliwAluGroupChecker::ChooseChannel(SchedNode& node, std::array<bool, 4> allowed) {
    ScInst& inst = *node.inst;
    const bool relocatable = !node.regGroup && !inst.flags.HasAny({InstFlag::CrossesBlocks, InstFlag::FixedRegister}) &&
                             inst.WrittenChannelCount() == 1 && CanRelocateNode(node) &&
                             compiler_.IsFlagOn(Option::LookAheadForLds) &&
                             !compiler_.AttemptRow().favourFewerRegisters;
    if (!relocatable) {
        return FindSlotRun(inst, allowed);
    }
    const int own = inst.writeMask.Written().First();
    if (allowed[own] && !slots_[own]) {
        return FindSlotRun(inst, allowed);
    }
    for (int c = 0; c < 4; ++c) {
        if (allowed[c] && !slots_[c] && PassesInSlots(inst, c, c)) {
            inst.ClearFlag(InstFlag::ScalarSlot);
            return c;
        }
    }
    if (!slots_[kScalarSlot] && CanIssueInScalarSlot(inst) && PassesInSlots(inst, kScalarSlot, kScalarSlot)) {
        inst.SetFlag(InstFlag::ScalarSlot);
        return own;
    }
    return -1;
}

SchedNode* VliwAluGroupChecker::PlaceNode(SchedNode& node, std::array<bool, 4> allowed) {
    RestrictChannels(node, allowed);
    KeepChannelsOfTiedValue(node, allowed);
    const int channel = ChooseChannel(node, allowed);
    if (channel < 0) {
        return nullptr;
    }
    MoveNodeToChannel(node, channel);
    return &node;
}

bool VliwAluGroupChecker::TryPlaceInChannel(SchedNode& node, int channel) {
    ScInst& inst = *node.inst;
    if ((node.regGroup || !CanRelocateNode(node)) && inst.writeMask.Written().First() != channel) {
        return false;
    }
    if (channel < 0 || channel >= 4 || !IndexRegisterCompatible(inst)) {
        return false;
    }
    std::array<bool, 4> allowed{true, true, true, true};
    RestrictChannels(node, allowed);
    if (!allowed[channel] || slots_[channel] || !PassesInSlots(inst, channel, channel)) {
        return false;
    }
    MoveNodeToChannel(node, channel);
    return true;
}

bool VliwAluGroupChecker::MayAssignChannel(const SchedNode& node) const {
    const ScInst& inst = *node.inst;
    const int written = inst.WrittenChannelCount();
    const bool pair = IsChannelPairOp(inst);
    if (!inst.HasOpFlag(OpFlag::Alu) || !inst.HasDst() || !IsRegisterKind(inst.DstKind()) ||
        inst.flags.HasAny(
            {InstFlag::ExternalDst, InstFlag::CrossesBlocks, InstFlag::FixedRegister, InstFlag::NotAllocated}) ||
        inst.HasOpFlag(OpFlag::Undefined) || written == 0 || node.regGroup || written > (pair ? 2 : 1)) {
        return false;
    }
    if (inst.HasFlag(InstFlag::TiedSrc) &&
        !(compiler_.IsFlagOn(Option::ChooseChannelsOfTiedWrites) && compiler_.AttemptRow().schedulerAssignsRegisters)) {
        return false;
    }
    if (!pair && target_.OpcodeRow(inst.Opcode()).Has(VliwRowFlag::Float64)) {
        return false;
    }
    for (const SchedEdge* edge : *node.outEdges) {
        const ScInst& consumer = *edge->to->inst;
        if (edge->kind != SchedEdgeKind::Data) {
            continue;
        }
        if (consumer.Is(IrOp::LoadIndexed, IrOp::StoreIndexed, IrOp::StoreGeometryOutput, IrOp::Dot4SplitLegacyF32,
                        IrOp::Dot4SplitF32) ||
            consumer.HasOpFlag(OpFlag::UavWrite)) {
            return false;
        }
        if (KeepsStreamOutChannel(consumer)) {
            return false;
        }
    }
    return true;
}

int VliwAluGroupChecker::PairingPosition(const SchedNode& node, const std::array<int32_t, 4>& cost) const {
    const ScInst& inst = *node.inst;
    int position = -1;
    if (inst.HasOpFlag(OpFlag::ChainProducer) && !inst.HasOutputModifiers()) {
        // The product goes to z or w beside the reader of most priority that takes it in x or y.
        int32_t best = std::numeric_limits<int32_t>::min();
        for (const SchedEdge* edge : *node.outEdges) {
            const ScInst& consumer = *edge->to->inst;
            const ChannelFlags written = consumer.writeMask.Written();
            if (edge->kind != SchedEdgeKind::Data || !PairsForForwarding(inst, consumer, edge->srcIndex) ||
                (written != ChannelFlags("x") && written != ChannelFlags("y")) || edge->to->height <= best) {
                continue;
            }
            best = edge->to->height;
            position = written == ChannelFlags("x") ? 2 : 3;
        }
        return position;
    }
    if (inst.WrittenChannelCount() != 1 || !inst.HasOpFlag(OpFlag::ChainConsumer)) {
        return -1;
    }
    bool cheaperChosen = false;
    for (const SchedEdge* edge : *node.inEdges) {
        const ScInst& producer = *edge->from->inst;
        if (edge->kind != SchedEdgeKind::Data || !PairsForForwarding(producer, inst, edge->srcIndex)) {
            continue;
        }
        const ChannelFlags written = producer.writeMask.Written();
        const bool tiedWrite =
            producer.HasDst() && IsRegisterKind(producer.DstKind()) && producer.HasFlag(InstFlag::TiedSrc) &&
            !producer.flags.HasAny({InstFlag::ExternalDst, InstFlag::CrossesBlocks, InstFlag::FixedRegister}) &&
            compiler_.IsFlagOn(Option::ChooseChannelsOfTiedWrites);
        if (tiedWrite) {
            // Its channel is fixed: the reader goes to the slot that takes the product in z or w.
            if (written == ChannelFlags("z")) {
                position = 0;
            } else if (written == ChannelFlags("w")) {
                position = 1;
            }
        } else if (!cheaperChosen) {
            cheaperChosen = true;
            position = cost[1] < cost[0] ? 1 : 0;
        }
    }
    return position;
}

void VliwAluGroupChecker::AssignChannel(SchedNode& node) {
    if (!MayAssignChannel(node)) {
        return;
    }
    ScInst& inst = *node.inst;
    const int count = inst.WrittenChannelCount();
    std::array<int32_t, 4> cost{};
    int position = 0;
    for (int p = 0; p + count <= 4; p += count) {
        for (int k = 0; k < count; ++k) {
            cost[p] += counts_.channel[p + k];
        }
        if (cost[p] < cost[position]) {
            position = p;
        }
    }
    if (compiler_.IsFlagOn(Option::ForwardWithinGroup)) {
        if (const int paired = PairingPosition(node, cost); paired >= 0 && paired + count <= 4) {
            position = paired;
        }
    }
    for (const int c : inst.writeMask.Written()) {
        ++counts_.channel[c];
    }
    MoveNodeToChannel(node, position);
}

bool VliwAluGroupChecker::PairQueueOps(SchedNode& entry, SchedNode& node) {
    // The readers of one queue entry issue in one group, where the readers of channel x have that channel: the
    // node's readers, which take channel y, must be free to move to another one.
    if (!compiler_.IsFlagOn(Option::SameCycleReads)) {
        return false;
    }
    for (const SchedEdge* edge : *node.outEdges) {
        if (edge->kind == SchedEdgeKind::Data && (edge->to->regGroup || !CanRelocateNode(*edge->to))) {
            return false;
        }
    }
    return TryFuseLdsRead(entry, node);
}

bool VliwAluGroupChecker::TryFuseLdsRead(SchedNode& first, SchedNode& second) {
    if (!HasRoomFor(kLdsPairClauseRoom)) {
        return false;
    }
    ScInst& a = *first.inst;
    const ScInst& b = *second.inst;
    // The second source of a read is the value that orders it after the writes of the data share.
    const bool ordered = a.srcCount >= 2;
    const OperandRecord order = a.Src(2);
    a.SetOpcode(IrOp::LdsReadPair);
    a.SetOperandRecord(2, b.Src(1));
    a.srcCount = 2;
    if (ordered) {
        a.SetOperandRecord(++a.srcCount, order);
    }
    const VliwGroupConstants saved = constants_;
    if (CheckOperands(a, false)) {
        a.writeMask = WriteMask(a.writeMask.Written() | ChannelFlags::Only(kChannelY));
        a.placedChannels.Add(kChannelY);
        ++ldsQueueDepth_;
        return true;
    }
    constants_.literalCount = saved.literalCount;
    constants_.readCount = saved.readCount;
    constants_.reservedLiterals = saved.reservedLiterals;
    a.SetOpcode(IrOp::LdsRead);
    a.srcCount = 1;
    if (ordered) {
        a.SetOperandRecord(++a.srcCount, order);
    }
    return false;
}

}  // namespace yub::sc

namespace yub::sc {

SchedNode* VliwAluGroupChecker::PlaceNodeSplitting(SchedNode& node, VliwScheduler& scheduler) {
    ScInst& inst = *node.inst;
    if (!IndexRegisterCompatible(inst)) {
        return nullptr;
    }
    // Without a record of its register, the node keeps out of the channels where parts of its result were placed.
    std::array<bool, 4> allowed{};
    for (int c = 0; c < 4; ++c) {
        allowed[c] = !inst.placedChannels.Has(c);
    }
    if (const SchedRegGroup* group = node.regGroup) {
        for (int c = 0; c < 4; ++c) {
            const SchedNode* writer = group->reg >= 0 && group->reg < scheduler.LastWriterLength()
                                          ? scheduler.LastWriter(c, group->reg)
                                          : nullptr;
            const bool taken = group->representative && group->representative->placedCycle == scheduler.currentCycle &&
                               !group->writtenThisCycle.Has(c);
            // The other members' channels of the register are theirs: the consumer reads each channel from one.
            const bool otherMember = group->channels.Has(c) && !inst.writeMask.Written().Has(c);
            allowed[c] = !taken && !otherMember && !(writer && writer->readers[c] != 0);
        }
    }
    RestrictChannels(node, allowed);
    KeepChannelsOfTiedValue(node, allowed);
    const ChannelFlags written = inst.writeMask.Written();
    if (!CanRelocateNode(node)) {
        // A reader takes the result where it is: neither the node nor a copy of part of it moves.
        for (int c = 0; c < 4; ++c) {
            allowed[c] = allowed[c] && written.Has(c);
        }
    }
    const bool pair = IsChannelPairOp(inst);
    if (written.Count() < 2 || (pair && !node.regGroup)) {
        const int run = FindSlotRun(inst, allowed);
        if (run < 0) {
            return nullptr;
        }
        MoveNodeToChannel(node, run);
        return &node;
    }
    if (PassesInChannels(inst, written)) {
        return &node;
    }
    if (pair) {
        return nullptr;
    }
    for (int s = 1; s <= inst.srcCount; ++s) {
        const ScInst* def = inst.GetOperandDef(s);
        if (def && def->HasOpFlag(OpFlag::Project) &&
            (def->DstKind() == OperandKind::ConstCache || def->DstKind() == OperandKind::ConstCacheLoopIndexed)) {
            return nullptr;
        }
    }
    ScInst* copy = nullptr;
    for (int c = 3; c >= 0; --c) {
        if (!written.Has(c)) {
            continue;
        }
        if (!copy) {
            copy = inst.Clone();
        } else {
            copy->CopyFrom(inst);
        }
        if (inst.DstKind() == OperandKind::Kill) {
            // A channel of a kill writes no register, as the kill's own channels do: given a register, two parts in
            // one group whose results nothing reads could be given the same one.
            copy->ClearFlag({InstFlag::CrossesBlocks, InstFlag::FixedRegister});
        } else {
            copy->SetFreshTempDst();
            copy->ClearFlag({InstFlag::CrossesBlocks, InstFlag::Root, InstFlag::FixedRegister});
        }
        copy->writeMask = WriteMask(ChannelFlags::Only(c));
        copy->placedChannels = ChannelFlags::Only(c);
        copy->ClearUnreadSrcComponents();
        // The copy takes channel c of the node's register over: the channels the node still writes stay the node's.
        std::array<bool, 4> allowedCopy = allowed;
        for (const int other : written.Without(ChannelFlags::Only(c))) {
            allowedCopy[other] = false;
        }
        const int run = FindSlotRun(*copy, allowedCopy);
        if (run < 0) {
            continue;
        }
        copy->RegisterAsUser();
        SchedNode* part = scheduler.AddNode(copy, node, node.earliestCycle);
        CountInst(inst, -1);
        scheduler.MoveChannelToSplit(&node, part, c);
        inst.placedChannels.Remove(c);
        CountInst(inst);
        MoveNodeToChannel(*part, run);
        return part;
    }
    return nullptr;
}

ChannelFlags VliwAluGroupChecker::OccupiedChannels(const SchedGroup& group) const {
    ChannelFlags occupied;
    for (int c = 0; c < kVliwVectorSlots; ++c) {
        const SchedNode* member = group.slots[static_cast<size_t>(c)];
        if (!member) {
            continue;
        }
        const ScInst& inst = *member->inst;
        if (InstUnitClass(inst) == VliwUnitUse::FourSlots) {
            return kAllChannels;
        }
        occupied |= inst.HasOpFlag(OpFlag::Lds) ? ChannelFlags::Only(kChannelX) : inst.writeMask.Written();
    }
    return occupied;
}

void VliwAluGroupChecker::InsertIntoGroupList(SchedNode& node, SchedGroup& group) const {
    ScInst& inst = *node.inst;
    // An entry that another member holds already keeps it: the newcomer joins the members without a slot, so that no
    // instruction leaves the group.
    const auto enter = [&](int slot) {
        SchedNode*& entry = group.slots[static_cast<size_t>(slot)];
        if (entry) {
            group.others.PushBack(&node);
        } else {
            entry = &node;
        }
    };
    const auto toScalarSlot = [&] {
        inst.SetFlag(InstFlag::ScalarSlot);
        enter(kScalarSlot);
    };
    const VliwUnitKind kind = UnitKind(inst);
    if (kind == VliwUnitKind::None) {
        group.others.PushBack(&node);
        return;
    }
    if (inst.HasOpFlag(OpFlag::Fetch) || kind == VliwUnitKind::Both) {
        enter(kChannelX);
        return;
    }
    if (InstUnitClass(inst) == VliwUnitUse::ScalarOnly || inst.HasFlag(InstFlag::ScalarSlot)) {
        toScalarSlot();
        return;
    }
    const ChannelFlags written = inst.writeMask.Written();
    if (written.Empty()) {
        group.others.PushBack(&node);
        return;
    }
    if (inst.HasOpFlag(OpFlag::Lds)) {
        enter(kChannelX);
        return;
    }
    if (written.Meets(OccupiedChannels(group))) {
        toScalarSlot();
        return;
    }
    enter(written.First());
}

SchedNode* VliwAluGroupChecker::ReserveSlot(SchedNode& node, ChannelFlags channels) {
    std::array<bool, 4> allowed{};
    for (int c = 0; c < 4; ++c) {
        allowed[c] = channels.Empty() || channels.Has(c);
    }
    return PlaceNode(node, allowed);
}

}  // namespace yub::sc

namespace yub::sc {

bool VliwAluGroupChecker::BlocksForwarding(const ScInst& inst) const {
    // A three-source word has no write bit: given the forwarding register, it would write a register of the file.
    const VliwHwOperation word = VliwHwOperationOf(inst.Opcode());
    return inst.HasOpFlag(OpFlag::Exclusive) || InstUnitClass(inst) == VliwUnitUse::FourSlots ||
           InstUnitClass(inst) == VliwUnitUse::WholeGroup || (word.alu && word.form == vliw::VliwAluForm::ThreeSource);
}

}  // namespace yub::sc

namespace yub::sc {

ScInst* VliwAluGroupChecker::IndexWriteTemplate(ScInst* current) {
    if (current) {
        return current;
    }
    ScInst* write = ScInst::Create(IrOp::Mov, &compiler_);
    write->SetOperandNumKind(0, 0, OperandKind::Address);
    write->SetFlag(InstFlag::HasDst);
    write->srcCount = 1;
    return write;
}

}  // namespace yub::sc

namespace yub::sc {}  // namespace yub::sc

namespace yub::sc {

// A vector-slot operation of independent channels reads the queue as a move from it does.
bool VliwAluGroupChecker::ReadsLdsQueueDirectly(const ScInst& inst) const {
    const VliwOpcodeRow& row = target_.OpcodeRow(inst.Opcode());
    return InstUnitClass(inst) == VliwUnitUse::ChannelSlots && row.Has(VliwRowFlag::TakesAluSlot) &&
           !row.Has(VliwRowFlag::CrossChannel);
}

}  // namespace yub::sc
