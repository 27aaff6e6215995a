// The interference graph of the VLIW allocation, built from the channel live-out sets one group at a time, from the
// end of each block to its start. A definition of number v interferes with a live number w only where it writes a
// channel in which w is live, so numbers whose live channels never overlap may share a register. A definition whose
// number is dead after it interferes with everything live, whatever the channels, since it still takes its channels.

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/vliw/regalloc/group_forwarding.h"
#include "compiler/vliw/regalloc/groups.h"
#include "compiler/vliw/regalloc/ra_graph.h"
#include "compiler/vliw/regalloc/register_allocation.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {
namespace {

bool ContainsAnyChannel(const SparseSet& live, uint32_t v) {
    for (uint32_t c = 0; c < 4; ++c) {
        if (live.Contains(size_t{v} * 4 + c)) {
            return true;
        }
    }
    return false;
}

// The groups of a block from the last to the first, each from its first member.
template <typename Visit>
void ForEachGroupBackwards(const ScBlock& block, Visit visit) {
    ScInst* inst = block.LastInst();
    while (inst && inst != block.headMarker) {
        ScInst* first = GroupStartOf(inst);
        ScInst* before = first->prev;
        visit(first);
        inst = before;
    }
}

}  // namespace

bool KeepsRegisterAsPhi(const ScInst& inst) {
    return inst.IsPhi() && !inst.block->IsIfFooter() && !inst.block->IsPostLoopFooter();
}

void VliwTarget::BuildInterferenceGraph(RaGraph& graph, ScCfg& cfg, bool compress) {
    cfg.markedGroups = 0;
    // The fixed numbers stand for distinct registers.
    for (uint32_t i = 1; i < graph.FirstNumber(); ++i) {
        for (uint32_t j = 0; j < i; ++j) {
            graph.AddEdge(i, j);
        }
    }
    Arena& arena = graph.GetArena();
    SparseSet& live = *arena.New<SparseSet>(arena, static_cast<size_t>(graph.NodeCount()) * 4);
    ArenaVector<uint32_t> dead(arena);
    std::span<int32_t> parent = graph.Parents();
    const auto rep = [&](uint32_t number) { return static_cast<uint32_t>(parent[number]); };
    const ScCfg::BlockOrder preorder = cfg.GetDfsPreorder();
    for (size_t i = 0; i < preorder.size(); ++i) {
        ScBlock& block = *preorder[i];
        live.Clear();
        for (uint32_t bit : *block.channelLiveOut) {
            live.Insert(compress ? size_t{graph.Find(bit / 4, true)} * 4 + bit % 4 : bit);
        }
        ForEachGroupBackwards(block, [&](ScInst* first) {
            bool anyAlu = false;
            bool anyStart = false;
            ForEachMember(first, [&](ScInst* member) {
                if (member->IsLinked()) {
                    anyAlu |= member->HasOpFlag(OpFlag::Alu);
                    anyStart |= member->HasFlag(InstFlag::GroupStart);
                }
            });
            // A group that starts a run: an ALU group with the mark, or a fetch group that leads with it.
            cfg.markedGroups +=
                (anyAlu && anyStart) || (first->HasOpFlag(OpFlag::Fetch) && first->HasFlag(InstFlag::GroupStart));
            // Definitions. A phi defines nothing here. One that joins the arms of an IF or the exits of a loop may
            // be spilled; any other (a loop header's) keeps its register, until one of them finds none.
            ForEachMember(first, [&](ScInst* member) {
                if (member->IsLinked() && KeepsRegisterAsPhi(*member) && !cfg.phisMaySpill) {
                    member->SetFlag(InstFlag::NoSpill);
                }
                if (!member->IsLinked() || member->IsPhi() || !HasAllocatableDst(*member)) {
                    return;
                }
                const uint32_t v = rep(static_cast<uint32_t>(member->DstNumber()));
                if (ContainsAnyChannel(live, v)) {
                    const ChannelFlags written = member->writeMask.Written();
                    live.ForEach([&](size_t bit) {
                        if (written.Has(static_cast<int>(bit % 4))) {
                            graph.AddEdge(v, rep(static_cast<uint32_t>(bit / 4)));
                        }
                    });
                } else {
                    dead.PushBack(v);
                }
                // A lighting result is written while its source is still being read.
                if (ScInst* source = member->Is(IrOp::Lighting) ? member->GetOperandDef(1) : nullptr;
                    source && HasAllocatableDst(*source)) {
                    graph.AddEdge(v, rep(static_cast<uint32_t>(source->DstNumber())));
                }
            });
            while (!dead.Empty()) {
                const uint32_t v = dead.Back();
                dead.RemoveAt(dead.Size() - 1);
                live.ForEach([&](size_t bit) { graph.AddEdge(v, rep(static_cast<uint32_t>(bit / 4))); });
            }
            // Two members of one group never write one channel of one register, even when nothing reads either.
            ForEachMember(first, [&](ScInst* member) {
                if (!member->IsLinked() || member->IsPhi() || !HasAllocatableDst(*member)) {
                    return;
                }
                const uint32_t v = rep(static_cast<uint32_t>(member->DstNumber()));
                for (ScInst* other = first; other != member; other = other->next) {
                    if (other->IsLinked() && !other->IsPhi() && HasAllocatableDst(*other) &&
                        other->writeMask.Written().Meets(member->writeMask.Written())) {
                        graph.AddEdge(v, rep(static_cast<uint32_t>(other->DstNumber())));
                    }
                }
            });
            // Kills.
            ForEachMember(first, [&](ScInst* member) {
                if (!member->IsLinked() || member->IsPhi() || !HasAllocatableDst(*member)) {
                    return;
                }
                const uint32_t v = rep(static_cast<uint32_t>(member->DstNumber()));
                for (int c : member->writeMask.Written()) {
                    live.Remove(size_t{v} * 4 + static_cast<size_t>(c));
                }
            });
            // Uses. An instruction that writes no channel (a store, an export, a branch) reads all the same. A move
            // whose result this group reads straight from the group before it stays a move: its register would need
            // a read port that the forwarded result does not.
            ScInst* forwarding = first->prev != block.headMarker ? ForwardingGroupOf(first) : first;
            const bool marked = first->GroupHasStartMark();
            ForEachMember(first, [&](ScInst* member) {
                if (!member->IsLinked() || member->IsPhi() || member->HasFlag(InstFlag::Pseudo)) {
                    return;
                }
                for (int s = 1; s <= member->NumUntiedSrcs(); ++s) {
                    ScInst* def = member->GetOperandDef(s);
                    if (!def || !HasAllocatableDst(*def)) {
                        continue;
                    }
                    for (int c : SwizzleChannelsRead(member->GetSrcSwizzle(s))) {
                        int channel = c;
                        const ScInst* origin = ScInst::FindDefThroughCopies(def, channel);
                        if (!origin || !HasAllocatableDst(*origin) || InSameGroup(origin, first)) {
                            continue;
                        }
                        live.Insert(size_t{rep(static_cast<uint32_t>(origin->DstNumber()))} * 4 +
                                    static_cast<size_t>(channel));
                        if (origin->HasOpFlag(OpFlag::Move) && !marked && forwarding != first &&
                            forwarding->FindSameInstInGroup(*origin, c) == origin) {
                            const_cast<ScInst*>(origin)->SetFlag(InstFlag::KeepCopy);
                        }
                    }
                }
            });
        });
        // The values of the ANY block that a MIRROR stands for are written here on the other arm's path: they take
        // their channels from whatever is live across it.
        if (const auto* mirror = block.As<MirrorBlock>(); mirror && mirror->mirrored) {
            for (ScInst* inner : mirror->mirrored->outputs) {
                if (!inner->IsLinked() || !HasAllocatableDst(*inner)) {
                    continue;
                }
                const uint32_t v = rep(static_cast<uint32_t>(inner->DstNumber()));
                const ChannelFlags written = inner->writeMask.Written();
                for (size_t k = 0; k < live.Count(); ++k) {
                    const size_t bit = live.At(k);
                    const int c = static_cast<int>(bit % 4);
                    if (written.Has(c)) {
                        graph.AddEdge(v, rep(static_cast<uint32_t>(bit / 4)));
                        live.Remove(size_t{v} * 4 + static_cast<size_t>(c));
                    }
                }
            }
        }
    }
}

}  // namespace yub::sc
