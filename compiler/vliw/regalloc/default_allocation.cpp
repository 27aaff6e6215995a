// The target root's own steps of the IR allocation, which a target that takes the IR road without steps of its own
// would use: channel liveness over the raw register numbers, an interference graph at channel granularity, and
// aggressive coalescing of copies and tied partial writes through the graph's union-find. Both VLIW targets replace
// the three with their group-aware versions; the machine targets allocate machine code instead.

#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/mc/target/target.h"
#include "compiler/vliw/regalloc/groups.h"
#include "compiler/vliw/regalloc/ra_graph.h"
#include "compiler/vliw/regalloc/register_allocation.h"

namespace yub::sc {
namespace {

// Four bits per number, so number 5, channel 2 is bit 22. A negative number gives no meaningful
// index, which is why the users that may see one test its sign as well.
size_t Bit(int32_t number, int channel) {
    return static_cast<size_t>(number) * 4 + static_cast<size_t>(channel);
}

// `def` is `member` itself or an earlier member of its group.
bool DefinedEarlierInGroup(const ScInst& member, const ScInst* def) {
    // Walks back from the member over the links flagged ChainedToNext, so it stops at the group's
    // first instruction. A definition by a later member is not found: such a read takes the value
    // from before the group and counts as a use.
    for (const ScInst* at = &member;; at = at->prev) {
        if (at == def) {
            return true;
        }
        if (!at->prev || !at->prev->HasFlag(InstFlag::ChainedToNext)) {
            return false;
        }
    }
}

// Whether some instruction along the chain of tied sources from `inst` writes `channel`.
bool ChannelDefinedAlongChain(const ScInst* inst, int channel) {
    // A tied source hands on the channels that its reader does not write, so a value may have been
    // built by several instructions. If A writes x and B, tied to A, writes y, then asking B for x
    // fails on B and succeeds on A. A null start gives false.
    while (inst) {
        if (inst->writeMask.Writes(channel)) {
            return true;
        }
        inst = inst->GetTiedDef();
    }
    return false;
}

// Pseudo instructions take part here, unlike in the scan of channel_liveness.cpp, which leaves
// them out.
bool CountsInScan(const ScInst& inst) {
    return inst.IsLinked() && !inst.IsPhi() && !inst.HasOpFlag(OpFlag::BlockHead, OpFlag::BlockTail);
}

bool InBounds(const BitVector& set, size_t bit) {
    return bit < set.BitCount();
}

}  // namespace

// Collects per block the channels read before the block writes them and the channels it writes,
// then leaves the flow between blocks to SolveChannelLiveness. Numbers are taken raw, without the
// union-find, so BuildInterferenceGraph has to map the resulting bits itself once numbers have
// been merged.
void TargetRoot::ComputeLiveness(RaGraph&, ScCfg& cfg, bool) {
    cfg.flags.Set(CfgFlag::ChannelLivenessDone);
    Arena& arena = cfg.compiler.GetPassArena();
    const size_t bits = static_cast<size_t>(cfg.numberCount) * 4;
    const ScCfg::BlockOrder preorder = cfg.GetDfsPreorder();
    // The sets of all blocks must exist before the first scan, because scanning one block also
    // writes into others: a MIRROR block adds to the definitions of the IF header around it, and a
    // subroutine's block to those of its entry.
    for (ScBlock* block : preorder) {
        block->channelLiveOut = BitVector::Create(arena, bits);
        block->channelLiveIn = BitVector::Create(arena, bits);
        block->channelDefs = BitVector::Create(arena, bits);
    }
    for (ScBlock* block : preorder) {
        BitVector& in = *block->channelLiveIn;
        BitVector& defs = *block->channelDefs;
        const auto use = [&](int32_t number, int channel) {
            const size_t bit = Bit(number, channel);
            // A channel that an earlier group of the block has written is not needed from outside,
            // so it stays out of the live-in set.
            if (number >= 0 && InBounds(in, bit) && !defs.TestBit(bit)) {
                in.SetBit(bit);
            }
        };
        const auto def = [&](int32_t number, int channel) {
            if (number >= 0 && InBounds(defs, Bit(number, channel))) {
                defs.SetBit(Bit(number, channel));
            }
        };
        ForEachScannedGroup(
            *block, CountsInScan,
            [&](ScInst* member, ScInst*) {
                for (int s = 1; s <= member->NumUntiedSrcs(); ++s) {
                    const ScInst* d = member->GetOperandDef(s);
                    // The group's definitions are entered only after its uses, so the test on the
                    // block's definitions cannot see a value made within the group. Without this
                    // check such a value would become live-in.
                    if (d && HasAllocatableDst(*d) && !DefinedEarlierInGroup(*member, d)) {
                        for (int c : SwizzleChannelsRead(member->GetSrcSwizzle(s))) {
                            use(d->DstNumber(), c);
                        }
                    }
                }
                const ScInst* tied = member->GetTiedDef();
                if (tied && HasAllocatableDst(*tied) && !DefinedEarlierInGroup(*member, tied)) {
                    for (int c = 0; c < kNumChannels; ++c) {
                        // A partial write also reads, through its tied source, the channels it
                        // leaves alone. If it writes x and the tied chain has written x and y,
                        // only y is a use: the old x is overwritten.
                        if (!member->writeMask.Writes(c) && ChannelDefinedAlongChain(tied, c)) {
                            use(tied->DstNumber(), c);
                        }
                    }
                }
            },
            [&](ScInst* member, ScInst*) {
                const ScInst* tied = member->GetTiedDef();
                const bool wholeRegister = tied && HasAllocatableDst(*tied);
                for (int c = 0; c < kNumChannels; ++c) {
                    // The result's number holds the carried channels too. A write of x tied to a
                    // value with y defines x and y of its own number; were y left out, a later
                    // read of it would look live above this instruction.
                    if (member->writeMask.Writes(c) || (wholeRegister && ChannelDefinedAlongChain(tied, c))) {
                        def(member->DstNumber(), c);
                    }
                }
            });
        if (auto* mirror = block->As<MirrorBlock>()) {
            mirror->AddLiveness();
        }
        // The subroutine's entry thereby sums up what the routine writes, which
        // SolveChannelLiveness then counts as written at the routine's call blocks.
        if (ScBlock* root = block->scopeRoot; root && root != block && root->IsSubrEntry() && root->channelDefs) {
            root->channelDefs->Or(defs);
        }
    }
    SolveChannelLiveness(cfg);
}

// Walks each block backwards from its live-out set, group by group. For a group the order is
// fixed: edges of the results against what is live after it, then kills, then edges of unread
// results, then uses. The live set is kept per channel while the edges join whole numbers, so two
// values meet only where their channels demand it.
void TargetRoot::BuildInterferenceGraph(RaGraph& graph, ScCfg& cfg, bool compress) {
    const auto rep = [&](int32_t number) {
        return static_cast<int32_t>(graph.Find(static_cast<uint32_t>(number), compress));
    };
    cfg.interferenceEdges = 0;
    const auto addEdge = [&](uint32_t a, uint32_t b) {
        // The test for an existing edge keeps the count to distinct pairs, however many channels
        // or blocks bring up the same pair.
        if (a != b && !graph.Interferes(a, b)) {
            graph.AddEdge(a, b);
            ++cfg.interferenceEdges;
        }
    };
    // The physical numbers are registers of their own.
    for (int32_t a = 0; a < cfg.usedAtInit && a < graph.NodeCount(); ++a) {
        // Running b only below a takes each pair once: with three physical numbers the edges are
        // 1-0, 2-0 and 2-1.
        for (int32_t b = 0; b < a; ++b) {
            addEdge(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
        }
    }
    const size_t bits = static_cast<size_t>(cfg.numberCount) * 4;
    Arena& arena = graph.GetArena();
    BitVector& live = *BitVector::Create(arena, bits);
    std::vector<int32_t> dead;
    const auto edge = [&](int32_t a, int32_t b) {
        if (a >= 0 && b >= 0 && a < graph.NodeCount() && b < graph.NodeCount()) {
            addEdge(static_cast<uint32_t>(a), static_cast<uint32_t>(b));
        }
    };
    const auto setLive = [&](int32_t number, int channel, bool on) {
        const size_t bit = Bit(number, channel);
        if (number >= 0 && bit < bits) {
            on ? live.SetBit(bit) : live.ClearBit(bit);
        }
    };
    for (ScBlock* block : cfg.GetDfsPreorder()) {
        live.ClearAll();
        if (block->channelLiveOut) {
            for (uint32_t bit : *block->channelLiveOut) {
                if (bit < bits) {
                    // The live-out sets stay in raw numbers through the coalescing. Under compress
                    // each bit moves to its representative, where the tests and kills below look
                    // for it.
                    setLive(compress ? rep(static_cast<int32_t>(bit / 4)) : static_cast<int32_t>(bit / 4),
                            static_cast<int>(bit % 4), true);
                }
            }
        }
        // The groups are gathered first because they are found front to back but needed back to
        // front.
        std::vector<ScInst*> groups;
        ForEachGroup(*block, [&](ScInst* first) { groups.push_back(first); });
        for (size_t g = groups.size(); g-- > 0;) {
            std::vector<ScInst*> members;
            ForEachMember(groups[g], [&](ScInst* member) {
                if (member->IsLinked() && !member->IsPhi()) {
                    members.push_back(member);
                }
            });
            // Definitions interfere with what is live after the group.
            for (ScInst* inst : members) {
                if (!HasAllocatableDst(*inst)) {
                    continue;
                }
                const int32_t d = rep(inst->DstNumber());
                const ScInst* source = inst->GetOperandDef(1);
                const bool copy =
                    inst->IsPlainRegisterCopy() && !inst->HasTiedSrc() && source && HasAllocatableDst(*source);
                // The copy's source is exempt from the edges below: both hold the same value, so
                // sharing a register does no harm. The -1 for "no source" and "no tied value"
                // matches no representative.
                const int32_t s = copy ? rep(source->DstNumber()) : -1;
                const ScInst* tied = inst->GetTiedDef();
                const int32_t a = tied && HasAllocatableDst(*tied) ? rep(tied->DstNumber()) : -1;
                bool anyLive = false;
                for (int c = 0; c < kNumChannels; ++c) {
                    anyLive = anyLive || (Bit(d, c) < bits && live.TestBit(Bit(d, c)));
                }
                // With none of its channels live after the group, the result is set aside: its
                // edges are drawn after the kills.
                if (!anyLive) {
                    dead.push_back(d);
                } else {
                    for (uint32_t bit : live) {
                        const int32_t x = rep(static_cast<int32_t>(bit / 4));
                        const int c = static_cast<int>(bit % 4);
                        if (x == d || x == s) {
                            continue;
                        }
                        // An untied result conflicts only on channels it writes: if it writes x
                        // and the other value lives only in y, they may share a register. A tied
                        // result occupies its carried channels too, so it conflicts with other
                        // numbers on any channel. Towards the tied value itself only the written
                        // channels count: if y is carried and x written, a tied y still live is
                        // the same value, but a tied x still live would be destroyed.
                        if (tied ? (x != a || inst->writeMask.Writes(c)) : inst->writeMask.Writes(c)) {
                            edge(d, x);
                        }
                    }
                }
                // The result may not share a register with what the instruction still reads after writing.
                if ((inst->Is(IrOp::Lighting) || inst->HasOpFlag(OpFlag::BufferLoad)) && source &&
                    HasAllocatableDst(*source)) {
                    edge(d, rep(source->DstNumber()));
                }
            }
            // Kills.
            for (ScInst* inst : members) {
                // The kills wait until the edges of the whole group are drawn, so that each member
                // meets the other members' results as still live, whatever their order.
                if (!HasAllocatableDst(*inst)) {
                    continue;
                }
                const int32_t d = rep(inst->DstNumber());
                const ScInst* tied = inst->GetTiedDef();
                for (int c = 0; c < kNumChannels; ++c) {
                    // Carried channels end here as well, matching what ComputeLiveness counts as
                    // definitions. Otherwise they would stay live under the result's number above
                    // the instruction that creates it.
                    if (inst->writeMask.Writes(c) ||
                        (tied && HasAllocatableDst(*tied) && ChannelDefinedAlongChain(tied, c))) {
                        setLive(d, c, false);
                    }
                }
            }
            // A definition that nothing reads still takes its register at the group.
            for (; !dead.empty(); dead.pop_back()) {
                for (uint32_t bit : live) {
                    // At this point the group's live results are cleared and its reads not yet
                    // added, so an unread result conflicts with the values that live on past the
                    // group, on any channel, but not with one read here for the last time.
                    edge(dead.back(), rep(static_cast<int32_t>(bit / 4)));
                }
            }
            // Uses.
            for (ScInst* inst : members) {
                if (inst->writeMask == kWriteNone || inst->HasOpFlag(OpFlag::BlockHead, OpFlag::BlockTail)) {
                    continue;
                }
                for (int s = 1; s <= inst->NumUntiedSrcs(); ++s) {
                    const ScInst* d = inst->GetOperandDef(s);
                    if (d && HasAllocatableDst(*d) && !DefinedEarlierInGroup(*inst, d)) {
                        for (int c : SwizzleChannelsRead(inst->GetSrcSwizzle(s))) {
                            // Reads are added after the kills because a group reads before it
                            // writes. If result and source have been merged into one number, the
                            // write clears x and the read sets it again, so x is live above the
                            // group.
                            setLive(rep(d->DstNumber()), c, true);
                        }
                    }
                }
                const ScInst* tied = inst->GetTiedDef();
                if (tied && HasAllocatableDst(*tied) && !DefinedEarlierInGroup(*inst, tied)) {
                    for (int c = 0; c < kNumChannels; ++c) {
                        if (!inst->writeMask.Writes(c) && ChannelDefinedAlongChain(tied, c)) {
                            setLive(rep(tied->DstNumber()), c, true);
                        }
                    }
                }
            }
        }
    }
}

// A copy of a fixed register's value into a fresh temporary, for a tied write whose register and whose tied value's
// are both fixed and differ: the write continues the copy instead, which interferes with what is live after the block.
void InsertInterferingCopy(RaGraph& graph, ScCfg& cfg, ScInst& user, ScInst& def, ScInst& before, ScBlock& block) {
    ScInst* copy = ScInst::Create(IrOp::Mov, &cfg.compiler);
    copy->srcCount = 1;
    copy->SetFlag(InstFlag::HasDst);
    const int32_t number = cfg.NewExtraRegNumber(&graph);
    copy->SetOperandNumKind(0, number, user.DstKind());
    copy->writeMask = def.writeMask;
    copy->SetOperandDef(1, &def);
    copy->Src(1).kind = def.DstKind();
    copy->Src(1).number = def.DstNumber();
    copy->SetSrcSwizzle(1, kIdentitySwizzle);
    // With the flag cleared, the pair of the tied write and this copy can pass the test in
    // Coalesce that turns away two fixed registers.
    copy->ClearFlag(InstFlag::FixedRegister);
    // Coalesce skips copies marked KeepCopy, so this one is not merged back into the fixed
    // register it was made to leave.
    copy->SetFlag(InstFlag::KeepCopy);
    copy->srcPos = before.srcPos;
    before.block->InsertInstBefore(&before, copy);
    // The tied value is the last source, hence the index srcCount.
    user.ReplaceOperandDef(user.srcCount, copy);
    ++cfg.insertedCopies;
    const size_t bits = static_cast<size_t>(cfg.numberCount) * 4;
    for (ScBlock* b : cfg.Blocks()) {
        // The fresh number may lie beyond the end of the existing sets. Bit positions depend only
        // on number and channel, so the old bits are copied over unchanged.
        if (b->channelLiveOut && b->channelLiveOut->BitCount() < bits) {
            BitVector* grown = BitVector::Create(graph.GetArena(), bits);
            for (uint32_t bit : *b->channelLiveOut) {
                grown->SetBit(bit);
            }
            b->channelLiveOut = grown;
        }
    }
    if (block.channelLiveOut) {
        for (uint32_t bit : *block.channelLiveOut) {
            const uint32_t x = graph.Find(bit / 4, false);
            // A number must not interfere with itself, even if the set already names it.
            if (x != static_cast<uint32_t>(number)) {
                graph.AddEdge(static_cast<uint32_t>(number), x);
            }
        }
    }
}

// Repeats passes of building the graph and merging over it, until a pass merges nothing or the
// round limit is reached. Tied writes are merged with the value they continue, plain copies with
// their source. A merged copy is unlinked at once instead of being handed back in the lists.
void TargetRoot::Coalesce(RaGraph& graph, ScCfg& cfg, bool conservative, ArenaVector<ScInst*>&, ArenaVector<ScInst*>&,
                          std::span<ScBlock* const> order, bool) {
    const auto rep = [&](const ScInst& inst) { return graph.Find(static_cast<uint32_t>(inst.DstNumber()), false); };
    const auto classOf = [&](uint32_t number) {
        // Numbers outside the class table share the class -1, so they match each other but no
        // number with a class of its own.
        return number < cfg.numberClass.size() ? cfg.numberClass[number] : -1;
    };
    const auto mayMerge = [&](uint32_t a, uint32_t b) {
        // Union comes last because it changes the graph: it may run only once the classes agree
        // and, in conservative mode, the merged number still fits.
        return classOf(a) == classOf(b) && (!conservative || graph.FitsConservatively(a, b)) && graph.Union(a, b);
    };
    bool merged = false;
    bool changed = true;
    for (int32_t pass = 0; changed; ++pass) {
        changed = false;
        cfg.rejectedTiedMerges = 0;
        if (pass > 0) {
            graph.Empty();
        }
        BuildInterferenceGraph(graph, cfg, merged);
        if (pass == 0) {
            cfg.firstBuildEdges = cfg.interferenceEdges;
        } else {
            // Negative when merging has removed edges: 120 edges in the first build and 95 now
            // give -25.
            cfg.laterBuildEdgeChange = cfg.interferenceEdges - cfg.firstBuildEdges;
        }
        for (ScBlock* block : order) {
            bool pendingStart = false;
            ForEachGroup(*block, [&](ScInst* groupStart) {
                ScInst* first = nullptr;
                std::vector<ScInst*> members;
                // The members are listed beforehand because the loop unlinks merged copies from
                // the chain it would otherwise be following.
                ForEachMember(groupStart, [&](ScInst* member) { members.push_back(member); });
                for (ScInst* inst : members) {
                    if (!inst->IsLinked() || inst->IsPhi()) {
                        continue;
                    }
                    // The first ordinary member still in the code serves two ends: it takes over
                    // the start mark of a removed copy, and a copy for a tied write goes in before
                    // it.
                    if (!inst->HasFlag(InstFlag::Pseudo) && !first) {
                        first = inst;
                        if (pendingStart) {
                            inst->SetFlag(InstFlag::GroupStart);
                            pendingStart = false;
                        }
                    }
                    ScInst* tied = inst->GetTiedDef();
                    if (tied && HasAllocatableDst(*tied) && HasAllocatableDst(*inst)) {
                        const uint32_t a = rep(*inst);
                        const uint32_t b = rep(*tied);
                        // Equal representatives mean that an earlier merge has already joined the
                        // two, and nothing is left to do.
                        if (a != b) {
                            if (!inst->HasFlag(InstFlag::FixedRegister) || !tied->HasFlag(InstFlag::FixedRegister)) {
                                if (mayMerge(a, b)) {
                                    ++cfg.tiedMerges;
                                    changed = true;
                                } else {
                                    ++cfg.rejectedTiedMerges;
                                }
                            } else {
                                // Two different fixed registers can never become one, so the tied
                                // value is first copied into a fresh number, ahead of the group's
                                // first ordinary member.
                                InsertInterferingCopy(graph, cfg, *inst, *tied, first ? *first : *inst, *block);
                            }
                        }
                        continue;
                    }
                    ScInst* source = inst->GetOperandDef(1);
                    if (!inst->IsPlainRegisterCopy() || inst->HasFlag(InstFlag::KeepCopy) || !source ||
                        !HasAllocatableDst(*source) || !HasAllocatableDst(*inst)) {
                        continue;
                    }
                    const uint32_t a = rep(*inst);
                    const uint32_t b = rep(*source);
                    // The limits are tested before mayMerge, since a union made there would stand
                    // even if the copy were then kept.
                    if (cfg.coalescingRoundLimit > 0 && cfg.coalescedMoves < cfg.compiler.Limits().coalescedMoves &&
                        mayMerge(a, b)) {
                        ++cfg.coalescedMoves;
                        changed = true;
                        if (inst->HasFlag(InstFlag::GroupStart)) {
                            if (first && first != inst) {
                                first->SetFlag(InstFlag::GroupStart);
                            } else {
                                // No ordinary member precedes the removed copy, so the mark waits
                                // for the next ordinary instruction, in this group or a later one
                                // of the block.
                                pendingStart = true;
                            }
                        }
                        if (first == inst) {
                            // Clearing this lets the next ordinary member become the first; the
                            // waiting mark is handed over only at that moment.
                            first = nullptr;
                        }
                        inst->Unlink(cfg.KeepsUseLists(), false);
                    } else if (static_cast<int32_t>(a) >= cfg.usedAtInit && classOf(a) == classOf(b)) {
                        // The copy stays, but its source is noted as a preferred partner, so that
                        // the colouring may still give both the same register. Physical
                        // destinations are left out, as their register is settled.
                        graph.AddMember(a, b);
                    }
                }
            });
            // A group start that no member of the block took passes to the blocks after it.
            for (ScBlock* succ : block->succs) {
                if (succ && pendingStart) {
                    // From a loop footer the path goes on at the loop's header, so the header gets
                    // the mark.
                    ScBlock* target = succ->IsLoopFooter() && succ->StructureHeader() ? succ->StructureHeader() : succ;
                    target->SetFlag(BlockFlag::StartsGroup);
                }
            }
        }
        ++cfg.coalescingRound;
        merged = merged || changed;
        // Nothing was merged, so the graph built at the start of this pass still holds and needs
        // no rebuilding.
        if (!changed) {
            break;
        }
        graph.FlattenParents();
        if (cfg.coalescingRound >= cfg.coalescingRoundLimit) {
            break;
        }
    }
    cfg.allocationStage = 5;
    // True only when the round limit ended the loop: the last pass then merged numbers after its
    // graph was built, and the graph has to be built once more.
    if (changed) {
        graph.Empty();
        BuildInterferenceGraph(graph, cfg, false);
    }
}

// After the allocation: a copy whose value already sits where it goes.
bool TargetRoot::IsRedundantCopy(const ScInst& inst, ScCfg& cfg) const {
    if (const ScInst* tied = inst.GetTiedDef(); tied && !tied->HasOpFlag(OpFlag::Undefined)) {
        // The copy must also leave the tied value's channels in its own register. If that value
        // sits elsewhere, dropping the copy would lose them. An undefined tied value has nothing
        // to keep.
        if (!HasAllocatableDst(*tied) || RaPhysReg(cfg, *tied) != RaPhysReg(cfg, inst)) {
            return false;
        }
    }
    if (!inst.IsPlainRegisterCopy() || !IsRegisterKind(inst.DstKind()) || inst.HasFlag(InstFlag::JoinedToGroup) ||
        inst.HasFlag(InstFlag::NotAllocated) || inst.HasOpFlag(OpFlag::Undefined)) {
        return false;
    }
    const ScInst* source = inst.GetOperandDef(1);
    // An undefined source has no value to move, so the copy is redundant whatever registers and
    // channels are involved.
    if (source && source->HasOpFlag(OpFlag::Undefined)) {
        return true;
    }
    // The channels must also stay where they are: a copy that swaps them moves values.
    for (int c : inst.writeMask.Written()) {
        if (inst.GetSrcSwizzleComp(1, c) != c) {
            return false;
        }
    }
    return source && HasAllocatableDst(*source) && RaPhysReg(cfg, *source) == RaPhysReg(cfg, inst);
}

}  // namespace yub::sc
