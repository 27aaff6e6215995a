// Splitting one channel off a vector instruction that does not fit the group being built, so that the channel fills a
// free slot now and the rest of the instruction follows it.

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/operand_kind.h"
#include "compiler/vliw/groups/group_checker.h"
#include "compiler/vliw/sched/scheduler.h"
#include "support/not_built.h"

namespace yub::sc {
namespace {

// The most splits of one shader, so that a block cannot grow without end.
constexpr int32_t kSplitLimit = 1 << 16;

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

}  // namespace

SchedNode* VliwScheduler::SplitToFillSlots(SchedNode* node, int kind) {
    ScInst& inst = *node->inst;
    if (splitCount_ >= kSplitLimit) {
        return nullptr;
    }
    for (int s = 1; s <= inst.srcCount; ++s) {
        if (const ScInst* def = inst.GetOperandDef(s); def && WritesConstantIndex(*def)) {
            if (!ConstantIndexReady(node)) {
                return nullptr;
            }
            break;
        }
    }
    int part = 0;
    int channel = 0;
    ScInst* split = kind == 1 ? checker_->MakeSplitPart(inst, part, channel) : nullptr;
    if (!split) {
        return nullptr;
    }
    ++splitCount_;
    SchedNode* splitNode = AddNode(split, *node, node->earliestCycle);
    if (split->srcCount != inst.srcCount) {
        NOT_BUILT("splitting the products of dot products and multiply-adds");
    }
    checker_->CountInst(inst, -1);
    MoveChannelToSplit(node, splitNode, channel);
    node->slotClass = static_cast<int32_t>(checker_->UnitKind(inst));
    checker_->CountInst(inst);
    return splitNode;
}

void VliwScheduler::MoveChannelToSplit(SchedNode* node, SchedNode* split, int channel) {
    ScInst& inst = *node->inst;
    split->readers[channel] = node->readers[channel];
    inst.writeMask = WriteMask(inst.writeMask.Written().Without(ChannelFlags::Only(channel)));
    inst.ClearUnreadSrcComponents();
    node->readers[channel] = 0;
    for (uint32_t e = node->outEdges->Size(); e-- > 0;) {
        SchedEdge* edge = (*node->outEdges)[e];
        SchedNode* target = edge->to;
        if (edge->kind == SchedEdgeKind::Data && !edge->channels.Has(channel)) {
            continue;
        }
        if (edge->kind == SchedEdgeKind::Data && edge->channels == ChannelFlags::Only(channel)) {
            RemoveEdge(*node->outEdges, edge);
            edge->from = split;
            split->outEdges->PushBack(edge);
            if (edge->srcIndex > 0 && edge->secondIndex == 0) {
                target->inst->SetOperandDef(edge->srcIndex, split->inst);
            }
            continue;
        }
        SchedEdge* copy = NewEdge(split, target, edge->kind, edge->latency);
        copy->srcIndex = edge->srcIndex;
        copy->secondIndex = edge->secondIndex;
        copy->fromFetch = edge->fromFetch;
        copy->channels = edge->kind == SchedEdgeKind::Data ? ChannelFlags::Only(channel) : edge->channels;
        if (edge->kind == SchedEdgeKind::Data) {
            edge->channels = edge->channels.Without(ChannelFlags::Only(channel));
        }
        Link(copy);
        ++target->unplacedPreds;
    }
    if (!node->regGroup) {
        auto* group = PassArena().New<SchedRegGroup>();
        group->members = 2;
        group->channels = inst.writeMask.Written() | split->inst->writeMask.Written();
        for (int c : group->channels) {
            group->membersPerChannel[c] = 1;
        }
        node->regGroup = split->regGroup = group;
        inst.SetTiedDef(split->inst, false);
        return;
    }
    split->regGroup = node->regGroup;
    ++node->regGroup->members;
    if (ScInst* tied = inst.GetTiedDef()) {
        inst.RemoveTiedSrc(false);
        split->inst->SetTiedDef(tied, false);
    }
    inst.SetTiedDef(split->inst, false);
}

}  // namespace yub::sc
