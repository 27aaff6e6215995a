// Plain moves that the selection puts into a block's graph when registers block it: a copy that takes over a
// register whose old value is still read, a new register group for a node whose group cannot follow it, and a copy
// that relieves the read ports of an instruction that fits no group.

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/operand_kind.h"
#include "compiler/mc/target/target.h"
#include "compiler/vliw/groups/group_checker.h"
#include "compiler/vliw/sched/scheduler.h"

namespace yub::sc {
namespace {

// Only the producer's list is changed. The edge stays in the consumer's in list, and the caller
// gives it a new producer.
void RemoveOutEdge(SchedNode* node, const SchedEdge* edge) {
    ArenaVector<SchedEdge*>& edges = *node->outEdges;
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

// Counts a node into a group but does not take it out of an earlier one, so callers remove it
// there first. A node that writes channels 0 and 2 adds one member and one to each of those two
// channel counts, so its write mask must be final by then.
void Join(SchedRegGroup& group, SchedNode* node) {
    node->regGroup = &group;
    ++group.members;
    const ChannelFlags written = node->inst->writeMask.Written();
    group.channels |= written;
    for (int c : written) {
        ++group.membersPerChannel[c];
    }
}

}  // namespace

// Builds a move of def with a fresh Temp destination numbered by its own id. No edge is made here:
// the caller links the move to its producer and readers, and decides about its register group.
SchedNode* VliwScheduler::NewMoveNode(ScInst* def, WriteMask mask, int32_t earliestCycle, const SchedNode& model) {
    ScInst* move = ScInst::Create(IrOp::Mov, compiler_);
    move->SetOperandNumKind(0, static_cast<int32_t>(move->id), OperandKind::Temp);
    move->SetFlag(InstFlag::HasDst);
    move->writeMask = mask;
    move->SetOperandDef(1, def);
    move->SetOperandNumKind(1, def->DstNumber(), def->DstKind());
    move->srcCount = 1;
    move->SetFlag(InstFlag::CrossesBlocks, WritesSchedRegister(*def) && def->HasFlag(InstFlag::CrossesBlocks));
    move->ClearUnreadSrcComponents();
    return AddNode(move, model, earliestCycle);
}

// Puts a move between the node and its readers. The move inherits the register group and the tied
// source, so the node can write a register of its own while the old value of the shared one is
// still read, and the move writes the shared one later.
void VliwScheduler::RedirectThroughMove(SchedNode* node) {
    ScInst& inst = *node->inst;
    SchedNode* move = NewMoveNode(&inst, inst.writeMask, node->earliestCycle + 1, *node);
    move->regGroup = node->regGroup;
    node->regGroup = nullptr;
    // The tie has to go with the register group, since it is now the move that continues the old
    // value.
    if (ScInst* tied = inst.GetTiedDef()) {
        move->inst->SetTiedDef(tied, false);
        inst.RemoveTiedSrc(false);
    }
    // The readers' counts of unplaced producers stay as they are, because one unplaced producer is
    // exchanged for another.
    while (!node->outEdges->Empty()) {
        SchedEdge* edge = (*node->outEdges)[node->outEdges->Size() - 1];
        node->outEdges->Resize(node->outEdges->Size() - 1);
        ScInst& target = *edge->to->inst;
        for (int s = 1; s <= target.srcCount; ++s) {
            if (target.GetOperandDef(s) == &inst) {
                target.SetOperandDef(s, move->inst);
            }
        }
        edge->from = move;
        move->outEdges->PushBack(edge);
        if (edge->kind == SchedEdgeKind::Data) {
            for (int c : edge->channels) {
                --node->readers[c];
                ++move->readers[c];
            }
        }
    }
    // Made last; in the loop above this edge would be handed to the move as if the move were its
    // own reader.
    AddDataEdge(node, move, 1, 0, move->inst->writeMask.Written());
}

// True if another reader of the producer builds one and the same operand from this producer and
// from an instruction with a fixed register. Such a producer cannot follow a new group freely,
// because that operand also depends on the fixed register.
bool VliwScheduler::ConsumerSharedWithFixed(const SchedNode* producer, const SchedNode* consumer) const {
    for (const SchedEdge* out : *producer->outEdges) {
        if (out->kind != SchedEdgeKind::Data || out->to == consumer) {
            continue;
        }
        for (const SchedEdge* in : *out->to->inEdges) {
            if (in->kind == SchedEdgeKind::Data && in->from != producer && in->srcIndex == out->srcIndex &&
                in->secondIndex == out->secondIndex && in->from->inst->HasFlag(InstFlag::FixedRegister)) {
                return true;
            }
        }
    }
    return false;
}

// Picks a ready node and gives it a new register group, then pulls in the nodes that feed the same
// operands. Producers that cannot change their register are copied into the group by moves. It
// returns the chosen node, a move that has to go first, or null.
SchedNode* VliwScheduler::SplitRegisterGroup(int32_t limit) {
    SchedNodeList& list = clauseKind_ == 1 ? fetchReady_ : aluReady_;
    SchedNode* chosen = nullptr;
    for (SchedNode* node = list.First(); node && !chosen; node = node->next) {
        // In a bounded window, the first node past the limit that does not lower the pressure ends
        // the whole search, not just its own turn.
        if (clauseKind_ == 0 && boundedWindow && node->pressureGain <= 0 && node->orderIndex > limit) {
            return nullptr;
        }
        int channel = 0;
        int srcIndex = 0;
        // A node whose producer is in this very cycle is passed over, as it could be forwarded
        // within the group.
        if (compiler_->IsFlagOn(Option::ForwardWithinGroup) &&
            node->inst->Is(IrOp::MadLegacyF32, IrOp::MadF32, IrOp::MulLegacyF32, IrOp::MulF32, IrOp::AddF32) &&
            FindSameCycleProducer(node, channel, srcIndex) > 0) {
            continue;
        }
        if (checker_->CanAdd(*node->inst)) {
            chosen = node;
        } else if (checker_->IsGroupEmpty()) {
            // The group is empty and still refuses the node, so waiting for other instructions to
            // leave would not help; a copy of one source may.
            if (SchedNode* move = RelieveReadPorts(node)) {
                return move;
            }
            chosen = node;
        }
    }
    if (!chosen) {
        return nullptr;
    }
    // Read before Join overwrites it; the old group must lose this member or its channel counts
    // stay too high.
    SchedRegGroup* old = chosen->regGroup;
    auto* group = PassArena().New<SchedRegGroup>();
    Join(*group, chosen);
    if (old) {
        old->RemoveMember(chosen->inst->writeMask.Written());
    }
    ArenaVector<SchedNode*> stack(PassArena());
    stack.PushBack(chosen);
    struct MadeMove {
        SchedNode* move;
        SchedNode* producer;
    };
    ArenaVector<MadeMove> moves(PassArena());
    // A worklist, because each node that joins can bring in further producers through its own
    // readers. A node is pushed only as it joins, so the walk ends.
    while (!stack.Empty()) {
        SchedNode* producer = stack[stack.Size() - 1];
        stack.Resize(stack.Size() - 1);
        for (uint32_t e = 0; e < producer->outEdges->Size(); ++e) {
            const SchedEdge* out = (*producer->outEdges)[e];
            if (out->kind != SchedEdgeKind::Data) {
                continue;
            }
            SchedNode* consumer = out->to;
            for (uint32_t f = 0; f < consumer->inEdges->Size(); ++f) {
                SchedEdge* in = (*consumer->inEdges)[f];
                SchedNode* other = in->from;
                // Two producers belong together when they feed the same operand, as when source 2
                // takes channel 0 from one and channel 1 from the other: the operand reads one
                // register.
                if (in->kind != SchedEdgeKind::Data || other == producer || in->srcIndex != out->srcIndex ||
                    in->secondIndex != out->secondIndex) {
                    continue;
                }
                if ((!other->IsPlaced() || !other->inst->HasFlag(InstFlag::FixedRegister)) &&
                    !ConsumerSharedWithFixed(other, consumer)) {
                    if (other->regGroup != group) {
                        if (other->regGroup) {
                            other->regGroup->RemoveMember(other->inst->writeMask.Written());
                        }
                        Join(*group, other);
                        stack.PushBack(other);
                    }
                    continue;
                }
                SchedNode* move = nullptr;
                // One move per producer is enough; further readers only widen its mask.
                for (const MadeMove& made : moves) {
                    if (made.move->inst->GetOperandDef(1) == other->inst) {
                        move = made.move;
                    }
                }
                if (move) {
                    move->inst->writeMask = WriteMask(move->inst->writeMask.Written() | in->channels);
                } else {
                    move = NewMoveNode(other->inst, WriteMask(kAllChannels),
                                       other->placedCycle + checker_->ExtraLatency(), *other);
                    moves.PushBack({move, other});
                    move->inst->writeMask = WriteMask(in->channels);
                    move->inst->SetTiedDef(producer->inst, false);
                    move->regGroup = group;
                }
                if (in->srcIndex > 0 && in->secondIndex == 0 &&
                    consumer->inst->GetOperandDef(in->srcIndex) == other->inst) {
                    consumer->inst->SetOperandDef(in->srcIndex, move->inst);
                }
                for (int c : in->channels) {
                    --other->readers[c];
                    ++move->readers[c];
                }
                RemoveOutEdge(other, in);
                // A placed producer was no longer counted by the consumer, but the move is still
                // unplaced and must be. For an unplaced producer the count already fits.
                if (other->IsPlaced()) {
                    ++consumer->unplacedPreds;
                }
                in->from = move;
                in->fromFetch = false;
                move->outEdges->PushBack(in);
            }
        }
    }
    // Done after the walk because the masks may grow until then, and Join, the swizzle and the new
    // edge all depend on the final channels.
    for (const MadeMove& made : moves) {
        SchedNode* move = made.move;
        ScInst& inst = *move->inst;
        const ChannelFlags channels = inst.writeMask.Written();
        Join(*group, move);
        // Taken out of the counts before the swizzle changes and put back after it, so the same
        // instruction is not counted under two shapes.
        checker_->CountInst(inst, -1);
        Swizzle swizzle;
        for (int c = 0; c < 4; ++c) {
            // Written channels read their own component and the others get 4, which is no
            // component: channels 0 and 2 give 0, 4, 2, 4.
            swizzle[c] = static_cast<uint8_t>(channels.Has(c) ? c : 4);
        }
        inst.SetSrcSwizzle(1, swizzle);
        move->slotClass = static_cast<int32_t>(checker_->UnitKind(inst));
        AddDataEdge(made.producer, move, 1, 0, channels);
        checker_->CountInst(inst);
        // With its producer placed, the move has nothing left to wait for; otherwise it becomes
        // ready when the producer is placed.
        if (made.producer->IsPlaced()) {
            --move->unplacedPreds;
            ReleaseNode(move);
        }
    }
    list.Remove(chosen);
    return chosen;
}

// Copies one source of an instruction that does not fit even an empty group, and returns the move
// to be placed before it. Null means that no copy was made, and the caller then goes on with the
// node itself.
SchedNode* VliwScheduler::RelieveReadPorts(SchedNode* node) {
    ScInst& inst = *node->inst;
    const int n = inst.srcCount;
    const auto kindOf = [&](int s) {
        const ScInst* def = inst.GetOperandDef(s);
        return def ? def->DstKind() : OperandKind::None;
    };
    // The move writes the same channels that the source reads, so the swizzle of the node can
    // stay. The node now depends on an unplaced move and must leave the ready lists.
    const auto take = [&](int s, ScInst* def) {
        const Swizzle swizzle = inst.GetSrcSwizzle(s);
        SchedNode* move = NewMoveNode(def, SwizzleReadMask(swizzle), currentCycle, *node);
        inst.SetOperandDef(s, move->inst);
        AddDataEdge(move, node, s, 0, SwizzleChannelsRead(swizzle));
        aluReady_.RemoveIfPresent(node);
        fetchReady_.RemoveIfPresent(node);
        return move;
    };
    // Three Temp sources are cut to two: the first is read by the move and comes back as a clause
    // temporary.
    if (n > 2 && !inst.Is(IrOp::MadLegacyF32) && inst.GetOperandDef(1) && kindOf(1) == OperandKind::Temp &&
        kindOf(2) == OperandKind::Temp && kindOf(3) == OperandKind::Temp) {
        SchedNode* move = take(1, inst.GetOperandDef(1));
        move->inst->SetOperandNumKind(0, move->inst->DstNumber(), OperandKind::ClauseTemp);
        move->portRelief = true;
        return move;
    }
    const int32_t total = compiler_->Target().TotalRegisterCount();
    const auto registerOf = [&](const ScInst& def) {
        // Numbers that are not fixed yet are shifted past the real registers, so the two kinds
        // cannot compare equal: with 128 registers, fixed 5 stays 5 and unassigned 5 becomes 133.
        return def.DstNumber() + (def.HasFlag(InstFlag::FixedRegister) ? 0 : total);
    };
    const auto isLocal = [&](const ScInst& def) {
        return (!def.Is(IrOp::Phi) || def.HasFlag(InstFlag::FixedRegister)) &&
               (def.block == block_ || (def.block && def.block->visitMark == cfg_->markEpoch));
    };
    bool found = false;
    int32_t first = 0;
    for (int s = 1; s <= n; ++s) {
        const ScInst* def = inst.GetOperandDef(s);
        if (!def || def->DstKind() != OperandKind::ClauseTemp) {
            continue;
        }
        // The first clause temporary serves as the reference until a local one is found; after
        // that the last local one counts.
        if (!found || isLocal(*def)) {
            first = registerOf(*def);
            found = true;
        }
    }
    if (!found) {
        return nullptr;
    }
    for (int s = 1; s <= n; ++s) {
        ScInst* def = inst.GetOperandDef(s);
        if (!def || def->DstKind() != OperandKind::ClauseTemp || registerOf(*def) == first) {
            continue;
        }
        // Only a second, different clause temporary gets here. A local one is copied; for another,
        // the definition itself becomes a Temp, no move is needed, and the search goes on.
        if (isLocal(*def)) {
            return take(s, def);
        }
        def->SetOperandNumKind(0, def->DstNumber(), OperandKind::Temp);
    }
    return nullptr;
}

}  // namespace yub::sc
