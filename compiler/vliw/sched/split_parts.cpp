// Splitting one channel off a vector instruction that does not fit the group being built, so that the channel fills a
// free slot now and the rest of the instruction follows it.

#include <algorithm>
#include <array>
#include <optional>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/operand_kind.h"
#include "compiler/vliw/groups/group_checker.h"
#include "compiler/vliw/sched/scheduler.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {
namespace {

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

// Record `to` of `inst` reads what record `from` of `source` reads, modifiers and swizzle included.
void CopySrc(ScInst& inst, int to, const ScInst& source, int from) {
    const OperandRecord record = source.Src(from);
    inst.SetOperandDef(to, record.def);
    inst.SetOperandNumKind(to, record.number, record.kind);
    inst.Src(to).value = record.value;
    inst.SetSrcSwizzle(to, record.swizzle);
    inst.SetSrcNegate(to, record.negate);
    inst.SetSrcAbs(to, record.abs);
}

// Record `src` reads the split part's result, without modifiers.
void ReadSplitPart(ScInst& inst, int src, const ScInst& split, Swizzle swizzle) {
    inst.SetOperandDef(src, const_cast<ScInst*>(&split));
    inst.SetOperandNumKind(src, split.DstNumber(), split.DstKind());
    inst.Src(src).value = nullptr;
    inst.SetSrcSwizzle(src, swizzle);
    inst.SetSrcNegate(src, false);
    inst.SetSrcAbs(src, false);
}

// An operation of independent channels in the ALU slots: a part of it is one of its channels.
bool TargetRowSplitsByChannel(const ScInst& inst) {
    const VliwOpcodeRow& row = VliwTargetOf(inst).OpcodeRow(inst.Opcode());
    return row.Has(VliwRowFlag::TakesAluSlot) && !row.Has(VliwRowFlag::CrossChannel);
}

}  // namespace

SchedNode* VliwScheduler::SplitToFillSlots(SchedNode* node, int) {
    // The split kind is the reduction extent of the dot product, which the rewrites below find again.
    ScInst& inst = *node->inst;
    if (splitCount_ >= compiler_->Limits().schedulerSplits) {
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
    ScInst* split = checker_->ExtractDotProductTerm(inst, part, channel);
    if (!split) {
        return nullptr;
    }
    // A word of three sources has no absolute-value bits: such a multiply-add part could not be encoded.
    if (split->srcCount == 3 && (split->SrcAbs(1) || split->SrcAbs(2) || split->SrcAbs(3))) {
        return nullptr;
    }
    split->RegisterAsUser();
    ++splitCount_;
    SchedNode* splitNode = AddNode(split, *node, node->earliestCycle);
    if (inst.Is(IrOp::Dot4SplitLegacyF32, IrOp::Dot4SplitF32)) {
        SplitPairSum(node, splitNode, part, channel);
    } else if (inst.Is(IrOp::MadLegacyF32) && split->Is(IrOp::MulLegacyF32, IrOp::VliwMulF32, IrOp::Reserved100)) {
        SplitMultiplyAdd(node, splitNode, channel);
    } else if (TargetRowSplitsByChannel(inst) && split->srcCount == inst.srcCount) {
        checker_->CountInst(inst, -1);
        MoveChannelToSplit(node, splitNode, channel);
        RecountNode(node);
    } else {
        SplitDotProduct(node, splitNode, part, channel);
    }
    return splitNode;
}

void VliwScheduler::RecountNode(SchedNode* node) {
    node->slotClass = static_cast<int32_t>(checker_->UnitKind(*node->inst));
    node->sameCycleRead = compiler_->IsFlagOn(Option::SameCycleReads) && checker_->IsFlexibleUnit(*node->inst);
    checker_->CountInst(*node->inst);
}

void VliwScheduler::MoveInEdge(SchedEdge* edge, SchedNode* to) {
    RemoveEdge(*edge->to->inEdges, edge);
    edge->to = to;
    to->inEdges->PushBack(edge);
}

void VliwScheduler::JoinSplitPart(SchedNode* split, SchedNode* node, int srcIndex, int channel) {
    SchedEdge* edge = NewEdge(split, node, SchedEdgeKind::Data,
                              EdgeLatency(*split->inst, *node->inst, srcIndex, SchedEdgeKind::Data));
    edge->srcIndex = srcIndex;
    edge->channels = ChannelFlags::Only(channel);
    Link(edge);
    split->readers[channel] = 1;
    ++node->unplacedPreds;
    node->earliestCycle = std::max(node->earliestCycle, currentCycle + edge->latency);
}

void VliwScheduler::CopyFetchInEdge(const SchedNode* from, SchedNode* to) {
    for (const SchedEdge* edge : *from->inEdges) {
        if (!edge->fromFetch) {
            continue;
        }
        SchedEdge* copy = NewEdge(edge->from, to, SchedEdgeKind::Data, edge->latency);
        copy->channels = edge->channels;
        copy->fromFetch = true;
        for (int c : edge->channels) {
            ++edge->from->readers[c];
        }
        // Only the split part waits for the fetch through it: the fetch's own list of readers does not change.
        to->inEdges->PushBack(copy);
        return;
    }
}

// a * b + c becomes (a * b) + c, the product computed by the split part.
void VliwScheduler::SplitMultiplyAdd(SchedNode* node, SchedNode* split, int channel) {
    ScInst& inst = *node->inst;
    checker_->CountInst(inst, -1);
    ScInst* tied = inst.GetTiedDef();
    if (tied) {
        inst.RemoveTiedSrc(false);
    }
    CopySrc(inst, 2, inst, 3);
    inst.SetOpcode(IrOp::AddF32);
    inst.srcCount = 2;
    ReadSplitPart(inst, 1, *split->inst, Swizzle::Broadcast(channel));
    inst.ClearUnreadSrcComponents();
    if (tied) {
        inst.SetTiedDef(tied, false);
    }
    for (uint32_t e = node->inEdges->Size(); e-- > 0;) {
        SchedEdge* edge = (*node->inEdges)[e];
        if (edge->srcIndex == 1 || edge->srcIndex == 2) {
            MoveInEdge(edge, split);
        } else if (edge->srcIndex == 3) {
            edge->srcIndex = 2;
        }
    }
    RecountNode(node);
    JoinSplitPart(split, node, 1, channel);
}

// One product of a dot product of two or three pairs, or with an addend, split off: what is left is a dot product of
// one pair fewer, or a multiply-add, that adds the split part in.
void VliwScheduler::SplitDotProduct(SchedNode* node, SchedNode* split, int part, int channel) {
    ScInst& inst = *node->inst;
    const IrOp op = inst.Opcode();
    const IrOp partOp = split->inst->Opcode();
    std::optional<IrOp> result;
    int kept = 0;  // Components of the sources that remain, one place further from `part` on.
    int addendAt = 0;
    if (partOp == IrOp::MulLegacyF32 && op == IrOp::Dot3LegacyF32) {
        result = IrOp::Dot2AddLegacyF32;
        kept = 3;
        addendAt = kChannelZ;
    } else if (partOp == IrOp::MulLegacyF32 && op == IrOp::Dot4LegacyF32) {
        result = IrOp::Dot3AddLegacyF32;
        kept = 4;
        addendAt = kChannelW;
    } else if (partOp == IrOp::MadLegacyF32 && op == IrOp::Dot2AddLegacyF32) {
        result = IrOp::MadLegacyF32;
    } else if (partOp == IrOp::MadLegacyF32 && op == IrOp::Dot3AddLegacyF32) {
        result = IrOp::Dot2AddLegacyF32;
        kept = 3;
        addendAt = kChannelZ;
    } else if (partOp == IrOp::Dot3LegacyF32) {
        result = IrOp::MadLegacyF32;
    }
    if (!result) {
        return;
    }
    checker_->CountInst(inst, -1);
    const std::array<OperandRecord, 2> factors{inst.Src(1), inst.Src(2)};
    ScInst* tied = inst.GetTiedDef();
    if (tied) {
        inst.RemoveTiedSrc(false);
    }
    // Rewritten in place, so that whatever points at the instruction points at what is left.
    inst.SetOpcode(*result);
    for (int src = 1; src <= 2; ++src) {
        const OperandRecord& factor = factors[static_cast<size_t>(src - 1)];
        Swizzle swizzle = kUnusedSwizzle;
        if (kept) {
            for (int c = 0; c + 1 < kept; ++c) {
                swizzle[c] = factor.swizzle[c < part ? c : c + 1];
            }
        } else {
            swizzle = Swizzle::Broadcast(factor.swizzle[partOp == IrOp::Dot3LegacyF32 ? kChannelW : 1 - part]);
        }
        inst.Src(src) = factor;
        inst.SetSrcSwizzle(src, swizzle);
    }
    Swizzle partRead = Swizzle::Broadcast(channel);
    if (kept) {
        partRead = kUnusedSwizzle;
        partRead[addendAt] = static_cast<uint8_t>(channel);
    }
    ReadSplitPart(inst, 3, *split->inst, partRead);
    inst.srcCount = 3;
    if (tied) {
        inst.SetTiedDef(tied, false);
    }
    RecountNode(node);
    JoinSplitPart(split, node, 3, channel);
    CopyFetchInEdge(node, split);
}

// The pair `part` of a sum of eight sources goes to the split part. The last product pair takes its place when they
// differ, and that last pair then adds the split part in as a product by 1.0; the addend that a split multiply-add
// took over becomes a product of zeros. A sum of two pairs that is left becomes a multiply-add.
void VliwScheduler::SplitPairSum(SchedNode* node, SchedNode* split, int part, int channel) {
    ScInst& inst = *node->inst;
    const int last = VliwAluGroupChecker::ReductionExtent(inst);
    const int addend = split->inst->Is(IrOp::MadLegacyF32, IrOp::MadF32) ? 2 * last + 3 : 0;
    checker_->CountInst(inst, -1);
    for (uint32_t e = node->inEdges->Size(); e-- > 0;) {
        SchedEdge* edge = (*node->inEdges)[e];
        if (edge->kind != SchedEdgeKind::Data || edge->secondIndex != 0) {
            continue;
        }
        if (edge->srcIndex == 2 * part + 1 || edge->srcIndex == 2 * part + 2 || (addend && edge->srcIndex == addend)) {
            MoveInEdge(edge, split);
        } else if (edge->srcIndex == 2 * last + 1) {
            edge->srcIndex = 2 * part + 1;
        } else if (edge->srcIndex == 2 * last + 2) {
            edge->srcIndex = 2 * part + 2;
        }
    }
    const auto onlyAt = [](int position, int component) {
        Swizzle swizzle = kUnusedSwizzle;
        swizzle[position] = static_cast<uint8_t>(component);
        return swizzle;
    };
    if (part != last) {
        for (int j = 1; j <= 2; ++j) {
            CopySrc(inst, 2 * part + j, inst, 2 * last + j);
            inst.SetSrcSwizzle(2 * part + j, onlyAt(part, inst.GetSrcSwizzle(2 * last + j)[last]));
        }
    }
    ReadSplitPart(inst, 2 * last + 1, *split->inst, onlyAt(last, channel));
    inst.SetSrcSwizzle(2 * last + 2, onlyAt(last, last));
    inst.SetSrcFloatLiteral(2 * last + 2, 1.0f);
    inst.SetSrcNegate(2 * last + 2, false);
    inst.SetSrcAbs(2 * last + 2, false);
    if (addend == 7) {
        inst.SetSrcSwizzle(8, onlyAt(kChannelW, kChannelW));
        inst.SetSrcFloatLiteral(8, 0.0f);
        inst.SetSrcNegate(8, false);
        inst.SetSrcAbs(8, false);
        CopySrc(inst, 7, inst, 8);
    } else if (addend) {
        for (int src = addend; src <= addend + 1; ++src) {
            CopySrc(inst, src, inst, 8);
            inst.SetSrcSwizzle(src, onlyAt(last + 1, last + 1));
        }
    }
    JoinSplitPart(split, node, 2 * last + 1, channel);
    if (last == 1) {
        ScInst* tied = inst.GetTiedDef();
        if (tied) {
            inst.RemoveTiedSrc(false);
        }
        inst.SetOpcode(inst.Is(IrOp::Dot4SplitLegacyF32) ? IrOp::MadLegacyF32 : IrOp::MadF32);
        inst.srcCount = 3;
        inst.SetSrcSwizzle(1, Swizzle::Broadcast(inst.GetSrcSwizzle(1)[0]));
        inst.SetSrcSwizzle(2, Swizzle::Broadcast(inst.GetSrcSwizzle(2)[0]));
        inst.SetSrcSwizzle(3, Swizzle::Broadcast(inst.GetSrcSwizzle(3)[1]));
        if (tied) {
            inst.SetTiedDef(tied, false);
        }
        inst.ClearUnreadSrcComponents();
    }
    RecountNode(node);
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
            // A reader through a partial writer's tied value keeps reading that writer.
            if (edge->srcIndex > 0 && edge->secondIndex == 0 &&
                target->inst->GetOperandDef(edge->srcIndex) == node->inst) {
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
