/*
 * Computes which channels of each result the roots depend on, and which writes in a chain belong
 * to one group. Compute seeds a worklist from the roots, Propagate carries needs from readers back
 * to definitions, and two joins then link pair halves and phi parts. Needs, groups and phi write
 * masks feed one another, so the rounds repeat until the worklist stays empty. Merging phi parts
 * rewrites the masks of the instructions themselves, not only the state kept here.
 */
#include "compiler/passes/channels/needed_channels.h"

#include <numeric>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"

namespace yub::sc {

ScInst* PreviousInChain(const ScInst& inst) {
    return inst.IsPhi() ? inst.Payload().phi.splitLink : inst.GetTiedDef();
}

int NumReadSrcs(const ScInst& inst) {
    return inst.HasChannelDst() ? inst.NumUntiedSrcs() : inst.srcCount;
}

ChannelFlags NeededOfSrc(const ScInst& inst, int index) {
    return index <= inst.NumSrcs() ? inst.GetSrcChannelsUsed(index, inst.neededChannels) : kAllChannels;
}

bool AreHalvesOfPair(const ScInst& a, const ScInst& b) {
    return a.Opcode() == b.Opcode() && a.Is(IrOp::SinF16, IrOp::CosF16, IrOp::Dot4F16, IrOp::Dot3F16);
}

NeededChannels::NeededChannels(ScCfg& cfg)
    : cfg_(cfg),
      parents_(cfg.compiler.GetPassArena().NewArray<uint32_t>(cfg.compiler.ir.nextInstId)),
      work_(cfg.compiler.GetPassArena()),
      pairHalves_(cfg.compiler.GetPassArena()),
      phis_(cfg.compiler.GetPassArena()) {
    // Every id starts as a group of its own. The array ends at the ids in use now, so GroupOf
    // cannot take an instruction created later.
    std::iota(parents_.begin(), parents_.end(), 0u);
}

void NeededChannels::Note(ScInst& inst) {
    if (AreHalvesOfPair(inst, inst)) {
        pairHalves_.PushBack(&inst);
    } else if (inst.IsPhi()) {
        phis_.PushBack(&inst);
    }
}

void NeededChannels::Compute() {
    for (ScInst* root : cfg_.rootSet) {
        if (root->IsLinked()) {
            Need(*root, root->writeMask.Written());
            // A root that writes no channel still reads what it reads whatever it writes, such as a store's index.
            if (root->writeMask.Written().Empty()) {
                work_.PushBack(root);
            }
        }
    }
    while (!work_.Empty()) {
        // The order within a round matters: joining pair halves can bring two phi parts into one
        // group, which the merge after it then picks up. A merge that widens a phi's needs queues
        // that phi again, and so starts another round.
        Propagate();
        JoinPairHalves();
        MergeGroupedPhiParts();
    }
}

uint32_t NeededChannels::GroupOf(const ScInst& inst) {
    uint32_t id = inst.id;
    while (parents_[id] != id) {
        // Shortens the path on the way up: with parents 7 -> 5 -> 2, looking up 7 points it
        // straight at 2 and moves there.
        id = parents_[id] = parents_[parents_[id]];
    }
    return id;
}

void NeededChannels::Need(ScInst& inst, ChannelFlags channels) {
    // An instruction is queued only when its needs grow, so a cycle through a phi comes to rest.
    if (!inst.neededChannels.Contains(channels)) {
        inst.neededChannels |= channels;
        work_.PushBack(&inst);
    }
}

void NeededChannels::Propagate() {
    while (!work_.Empty()) {
        const ScInst& inst = *work_.PopBack();
        for (int i = 1; i <= NumReadSrcs(inst); ++i) {
            ScInst* def = inst.GetOperandDef(i);
            if (def && def->HasChannelDst()) {
                ReadThroughChain(def, NeededOfSrc(inst, i));
            } else if (def) {
                Need(*def, def->writeMask.Written());
            }
        }
    }
}

void NeededChannels::ReadThroughChain(ScInst* link, ChannelFlags channels) {
    const ScInst* group = nullptr;
    // The newest write of a channel hides the older ones, so each channel is dropped once
    // supplied. For a read of xy through links that write y, then z, then x, the first and third
    // are joined and the z link is passed over.
    for (; link && !channels.Empty(); link = link->GetTiedDef()) {
        if (link->IsPhi()) {
            return ReadPhiParts(link, channels, group);
        }
        const ChannelFlags supplied = link->writeMask.Written() & channels;
        if (supplied.Empty()) {
            continue;
        }
        group = group ? group : link;
        Join(*group, *link);
        Need(*link, supplied);
        // The write of an indexed output may have gone to another element.
        if (!link->Src1IsCounterKind()) {
            channels = channels.Without(supplied);
        }
    }
}

void NeededChannels::ReadPhiParts(ScInst* part, ChannelFlags channels, const ScInst* group) {
    ScInst* first = nullptr;
    for (; part; part = PreviousInChain(*part)) {
        if (!part->writeMask.Written().Meets(channels)) {
            continue;
        }
        group = group ? group : part;
        Join(*group, *part);
        if (first) {
            MergePhiPart(*first, *part);
        } else {
            first = part;
            Need(*first, first->writeMask.Written());
        }
    }
}

void NeededChannels::MergePhiPart(ScInst& into, ScInst& part) {
    // The emptied part stays in the chain, but with nothing written and nothing needed, later
    // walks pass over it.
    into.writeMask = WriteMaskUnion(into.writeMask, std::exchange(part.writeMask, kWriteNone));
    part.neededChannels = {};
    Need(into, into.writeMask.Written());
}

// They stay tied although nothing reads them together, so that they can be paired.
void NeededChannels::JoinPairHalves() {
    for (const ScInst* inst : pairHalves_) {
        const ScInst* tied = inst->GetTiedDef();
        if (tied && AreHalvesOfPair(*inst, *tied) && !inst->neededChannels.Empty() && !tied->neededChannels.Empty()) {
            Join(*inst, *tied);
        }
    }
}

// A partial write is tied to one part only, so that part must hold all that its group reads of the phi. The blocks are
// taken in order, and the phis of each from the last.
void NeededChannels::MergeGroupedPhiParts() {
    for (uint32_t end = 0; end < phis_.Size();) {
        uint32_t start = end;
        while (end < phis_.Size() && phis_[end]->block == phis_[start]->block) {
            ++end;
        }
        // SplitPhi places the lower parts before the higher, so going backwards lets the highest
        // part of a group take in the others.
        for (uint32_t i = end; i > start; --i) {
            ScInst* phi = phis_[i - 1];
            if (phi->neededChannels.Empty()) {
                continue;
            }
            for (ScInst* part = PreviousInChain(*phi); part; part = PreviousInChain(*part)) {
                if (!part->neededChannels.Empty() && InSameGroup(*phi, *part)) {
                    MergePhiPart(*phi, *part);
                }
            }
        }
    }
}

}  // namespace yub::sc
