// Channel liveness of the VLIW allocation: for every block, which channels of which register numbers are live on entry
// and on exit, and which the block writes. Four bits per number (bit 4v + c is channel c of number v), numbers mapped
// to their union-find representatives so that coalesced numbers share their bits.
//
// The program is already in groups, and a group reads before it writes: the uses of all its members are taken before
// any member's definitions. A read is traced through copies and partial writes to the instruction that really writes
// the channel, and the bit set is that instruction's number and channel. A value that a member of the reading group
// writes is no use of the group; tied sources are neither uses nor definitions.
//
// Subroutines: a subroutine's entry gathers the channels that any of its blocks writes, and a call block writes them
// all and has the entry's live-in live before it and after it (a channel that the routine reads and then writes, or
// only copies through, is still read at the call). A second round then makes live at the subroutine's exit whatever is
// live where any of its calls returns, so that values live across a call are live throughout the callee. A MIRROR
// block keeps live up to it the values of its ANY block that the region after the ANY block reads.

#include <algorithm>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/ir/subroutine_blocks.h"
#include "compiler/vliw/regalloc/groups.h"
#include "compiler/vliw/regalloc/ra_graph.h"
#include "compiler/vliw/regalloc/register_allocation.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {
namespace {

bool CountsInScan(const ScInst& inst) {
    return inst.IsLinked() && !inst.IsPhi() && !inst.HasOpFlag(OpFlag::BlockHead, OpFlag::BlockTail) &&
           !inst.HasFlag(InstFlag::Pseudo);
}

}  // namespace

bool InSameGroup(const ScInst* member, ScInst* first) {
    return ScInst::GroupContains(member, first);
}

ScInst* GroupStartOf(ScInst* inst) {
    while (inst->prev && inst->prev->prev && inst->prev->HasFlag(InstFlag::ChainedToNext)) {
        inst = inst->prev;
    }
    return inst;
}

void VliwTarget::ComputeLiveness(RaGraph& graph, ScCfg& cfg, bool compress) {
    cfg.flags.Set(CfgFlag::ChannelLivenessDone);
    Arena& arena = cfg.compiler.GetAnalysisArena();
    arena.ReleaseAll();
    const auto bits = static_cast<size_t>(cfg.numberCount) * 4;
    const ScCfg::BlockOrder preorder = cfg.GetDfsPreorder();
    for (ScBlock* block : preorder) {
        block->channelLiveOut = BitVector::Create(arena, bits);
        block->channelLiveIn = BitVector::Create(arena, bits);
        block->channelDefs = BitVector::Create(arena, bits);
    }
    for (size_t i = 0; i < preorder.size(); ++i) {
        ScBlock& block = *preorder[i];
        ForEachScannedGroup(
            block, CountsInScan,
            [&](ScInst* member, ScInst* first) {
                for (int s = 1; s <= member->NumUntiedSrcs(); ++s) {
                    ScInst* def = member->GetOperandDef(s);
                    if (!def || !HasAllocatableDst(*def)) {
                        continue;
                    }
                    const ChannelFlags read = SwizzleChannelsRead(member->GetSrcSwizzle(s));
                    for (int c : read) {
                        int channel = c;
                        const ScInst* origin = ScInst::FindDefThroughCopies(def, channel);
                        if (!origin || !HasAllocatableDst(*origin) || InSameGroup(origin, first)) {
                            continue;
                        }
                        const uint32_t v = graph.Find(static_cast<uint32_t>(origin->DstNumber()), compress);
                        const size_t bit = size_t{v} * 4 + static_cast<size_t>(channel);
                        if (!block.channelDefs->TestBit(bit)) {
                            block.channelLiveIn->SetBit(bit);
                        }
                    }
                }
            },
            [&](ScInst* member, ScInst*) {
                const uint32_t v = graph.Find(static_cast<uint32_t>(member->DstNumber()), compress);
                for (int c : member->writeMask.Written()) {
                    block.channelDefs->SetBit(size_t{v} * 4 + static_cast<size_t>(c));
                }
            });
        if (auto* mirror = block.As<MirrorBlock>()) {
            mirror->AddLiveness();
        }
        if (ScBlock* root = block.scopeRoot; root && root != &block && root->IsSubrEntry() && root->channelDefs) {
            root->channelDefs->Or(*block.channelDefs);
        }
    }
    SolveChannelLiveness(cfg);
}

// The fixed point, over the reverse preorder, once every block has its local sets. Live-in sets only grow, so a block
// none of whose successors' live-in grew since its last visit would get the same live-out and live-in again: the sweep
// passes over it. A visit and a growth are stamped with one clock; a self-loop's own growth counts for its next visit.
void SolveChannelLiveness(ScCfg& cfg) {
    uint32_t highestId = 0;
    for (const ScBlock* block : cfg.Blocks()) {
        highestId = std::max(highestId, block->id);
    }
    std::vector<uint64_t> grewAt(size_t{highestId} + 1, 0);
    std::vector<uint64_t> visitedAt(size_t{highestId} + 1, 0);
    uint64_t clock = 0;
    bool sawCall = false;
    for (int round = 1; round <= 2; ++round) {
        bool changed = true;
        while (changed) {
            changed = false;
            const ScCfg::BlockOrder reverse = cfg.GetReverseDfsPreorder();
            for (size_t i = 0; i < reverse.size(); ++i) {
                ScBlock& block = *reverse[i];
                if (block.IsExit()) {
                    continue;
                }
                ++clock;
                // Blocks whose live-out reads sets other than their successors' are always visited.
                bool stale = visitedAt[block.id] == 0 || block.IsSubrExit() || block.IsCallBlock();
                for (const ScBlock* succ : block.succs) {
                    stale = stale || (succ && succ->channelLiveIn && grewAt[succ->id] >= visitedAt[block.id]);
                }
                visitedAt[block.id] = clock;
                if (!stale) {
                    continue;
                }
                block.channelLiveOut->ClearAll();
                if (const auto* exit = block.As<ScSubrExitBlock>()) {
                    // Live where any call returns, once the first round has found what that is.
                    for (uint32_t k = 0; round == 2 && exit->subrEntry && k < exit->subrEntry->callers.Size(); ++k) {
                        const ScCallBlock* call = exit->subrEntry->callers[k];
                        const ScBlock* back = call ? call->GetSucc(0) : nullptr;
                        if (back && back->channelLiveIn) {
                            block.channelLiveOut->Or(*back->channelLiveIn);
                        }
                    }
                } else {
                    for (ScBlock* succ : block.succs) {
                        if (succ && succ->channelLiveIn) {
                            block.channelLiveOut->Or(*succ->channelLiveIn);
                        }
                    }
                }
                if (round == 2 && block.IsSubrEntry()) {
                    continue;
                }
                bool grew = false;
                if (const auto* call = block.As<ScCallBlock>()) {
                    sawCall = true;
                    if (const ScBlock* callee = call->subrEntry; callee && callee->channelDefs) {
                        block.channelDefs->Or(*callee->channelDefs);
                        block.channelLiveOut->Or(*callee->channelLiveIn);
                        // What the routine reads before it writes is read at the call, written there or not.
                        grew = block.channelLiveIn->Or(*callee->channelLiveIn);
                    }
                }
                if (block.channelLiveOut->OrAndNot(*block.channelLiveIn, *block.channelDefs) || grew) {
                    grewAt[block.id] = clock;
                    changed = true;
                }
            }
        }
        if (!sawCall) {
            break;
        }
    }
}

namespace {

// The IF header that the walk back from `any` over the structures before it meets first.
ScBlock* IfHeaderBefore(const ScAnyBlock& any) {
    ScBlock* block = any.GetPred(0);
    while (block && !block->IsIfHeader()) {
        if (const auto* footer = block->As<IfFooterBlock>()) {
            block = footer->header ? footer->header->GetPred(0) : nullptr;
        } else if (const auto* post = block->As<LoopFooterBlock>(); post && block->IsPostLoopFooter()) {
            block = post->header ? post->header->FirstSimplePred() : nullptr;
        } else if (block->IsLoopHeader()) {
            block = block->FirstSimplePred();
        } else {
            block = block->GetPred(0);
        }
    }
    return block;
}

bool Encloses(const ScBlock& any, const ScBlock* block) {
    for (const ScBlock* outer = any.EnclosingIfOrLoopHeader(); outer; outer = outer->EnclosingIfOrLoopHeader()) {
        if (outer == block) {
            return true;
        }
    }
    return false;
}

void MoveToEnd(ArenaVector<ScInst*>& list, ScInst* inst) {
    list.Remove(inst);
    list.PushBack(inst);
}

}  // namespace

bool ScAnyBlock::RefreshLists() {
    const auto holdsRegister = [](const ScInst* inst) { return inst->IsLinked() && HasAllocatableDst(*inst); };
    bool changed = false;
    for (uint32_t k = inputs.Size(); k-- > 0;) {
        if (!holdsRegister(inputs[k])) {
            inputs.RemoveAt(k);
            changed = true;
        }
    }
    // A partial write's tied value is written before it: it goes after it in the list, and so ahead of it when the
    // list is read from its end.
    ArenaVector<ScInst*> examined = outputs;
    for (ScInst* inst : examined) {
        if (!holdsRegister(inst)) {
            outputs.Remove(inst);
            changed = true;
        }
        if (ScInst* tied = inst->IsLinked() ? inst->GetTiedDef() : nullptr; tied && tied->block == this) {
            MoveToEnd(outputs, tied);
        }
    }
    if (!changed) {
        return false;
    }
    const auto* header = static_cast<const ScIfHeader*>(IfHeaderBefore(*this));
    for (ScBlock* block = GetSucc(0);
         block && !block->IsBreak() && !block->IsContinue() && !(header && block == header->footer);) {
        if (const auto* nested = block->As<ScIfHeader>()) {
            block = nested->footer ? nested->footer->GetSucc(0) : nullptr;
            continue;
        }
        if (const auto* loop = block->As<ScLoopHeader>()) {
            block = loop->postFooter;
            continue;
        }
        for (ScInst* inst : block->Insts()) {
            if (!inst->HasOpFlag(OpFlag::Image) && !inst->Is(IrOp::SetBufferIndex)) {
                continue;
            }
            for (int i = 1; i <= inst->NumSrcs(); ++i) {
                ScInst* def = inst->GetOperandDef(i);
                if (!def || !HasAllocatableDst(*def)) {
                    continue;
                }
                if (def->block == this) {
                    MoveToEnd(outputs, def);
                } else if (Encloses(*this, def->block)) {
                    MoveToEnd(inputs, def);
                }
            }
        }
        block = block->GetSucc(0);
    }
    return true;
}

// The values of the ANY block that the region after it reads, and those of the blocks around it, stay live up to
// the MIRROR block; the ANY block's own values are written, as far as the IF around the mirror is concerned, at its
// header.
void MirrorBlock::AddLiveness() {
    ScAnyBlock* any = mirrored;
    if (!any) {
        return;
    }
    any->RefreshLists();
    const auto live = [](const ArenaVector<ScInst*>& list, BitVector& set) {
        for (const ScInst* inst : list) {
            const auto v = static_cast<size_t>(inst->DstNumber());
            for (int c : inst->writeMask.Written()) {
                if (v * 4 + static_cast<size_t>(c) < set.BitCount()) {
                    set.SetBit(v * 4 + static_cast<size_t>(c));
                }
            }
        }
    };
    live(any->inputs, *channelLiveIn);
    live(any->outputs, *channelLiveIn);
    ScBlock* header = EnclosingIfOrLoopHeader();
    while (header && !header->IsIfHeader()) {
        header = header->EnclosingIfOrLoopHeader();
    }
    if (header && header->channelDefs) {
        live(any->outputs, *header->channelDefs);
    }
}

}  // namespace yub::sc
