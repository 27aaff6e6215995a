// Coalescing of the VLIW allocation, by rounds. Each round builds the interference anew from the unchanged channel
// live-out sets, mapped through the union-find parents, and then:
// - merges the channel definitions of every source of an instruction that reads its sources as whole registers
//   (fetches, exports and memory accesses), where they do not interfere, and else
//   notes the source for a gather copy that collects its channels into one fresh register;
// - merges the destination of every plain move with the numbers of its source channels, and takes the move out of
//   the code (the driver unlinks it for good once the colouring succeeds). A move that cannot be merged leaves its
//   source as a preferred partner of its destination; so does one whose result the next group reads directly where
//   that group's ports could not read the register in its place.

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/opcodes/target_opcode_table.h"
#include "compiler/ir/operand_kind.h"
#include "compiler/mc/target/target.h"
#include "compiler/vliw/groups/group_checker.h"
#include "compiler/vliw/regalloc/groups.h"
#include "compiler/vliw/regalloc/ra_graph.h"
#include "compiler/vliw/regalloc/register_allocation.h"
#include "compiler/vliw/target/vliw_target.h"
#include "support/not_built.h"

namespace yub::sc {
namespace {

struct GatherEntry {
    ScInst* inst;
    int index;
};

// Reads each source as one register, with no channel of it taken from elsewhere: the opcodes that name a resource
// (fetches, exports, memory accesses), some of which the opcode table also lets into ALU slots, the ring writes of a
// geometry shader's outputs, and anything else outside the ALU slots.
bool ReadsWholeRegisters(const ScInst& inst, const TargetOpcodeTable& table) {
    if (inst.IsPhi() || inst.HasFlag(InstFlag::Pseudo)) {
        return false;
    }
    return table.TestMask(inst.Opcode(), OpProperty::Resource) || inst.HasOpFlag(OpFlag::GeometryOutput) ||
           !VliwRowOf(inst).Has(VliwRowFlag::TakesAluSlot);
}

// No modifier, and each written channel reads the same channel of the source.
bool HasPlainSources(const ScInst& inst) {
    if (!inst.IsPlainMove()) {
        return false;
    }
    for (int c : inst.writeMask.Written()) {
        if (inst.GetSrcSwizzleComp(1, c) != c || !inst.writeMask.WritesResult(c)) {
            return false;
        }
    }
    return true;
}

// The register class of the previous group's results, which a group reads directly: two values there are never one.
constexpr int32_t kForwardingClass = 3;

bool IsSharedKind(OperandKind kind) {
    return kind == OperandKind::SharedReg || kind == OperandKind::SharedRegIndexed;
}

// The first instruction of the group after the one that starts at `first`; null at the block's end.
ScInst* NextGroupFirst(const ScBlock& block, ScInst* first) {
    ScInst* last = first;
    while (last->HasFlag(InstFlag::ChainedToNext) && last->next && last->next != block.tailMarker) {
        last = last->next;
    }
    return last->next && last->next != block.tailMarker ? last->next : nullptr;
}

class Coalescer {
public:
    Coalescer(RaGraph& graph, ScCfg& cfg, const VliwAluGroupChecker& checker, bool conservative)
        : graph_(graph), cfg_(cfg), checker_(checker), conservative_(conservative) {}

    uint32_t Find(uint32_t v) { return graph_.Find(v, merged_); }

    // Merges the numbers that hold the channels that source `index` of `inst` reads; the first one met stays.
    void MergeChannelDefs(ScInst& inst, int index, int64_t into = -1) {
        ScInst* def = inst.GetOperandDef(index);
        int64_t first = into;
        for (int c : SwizzleChannelsRead(inst.GetSrcSwizzle(index))) {
            int channel = c;
            const ScInst* origin = def ? ScInst::FindDefThroughCopies(def, channel) : nullptr;
            if (!origin || !HasAllocatableDst(*origin)) {
                continue;
            }
            const uint32_t v = Find(static_cast<uint32_t>(origin->DstNumber()));
            if (first < 0) {
                first = v;
            } else if (const uint32_t f = Find(static_cast<uint32_t>(first)); f != v) {
                merged_ |= graph_.Union(f, v);
            }
        }
    }

    // Whether the source reads channels of more than one definition.
    static bool ReadsSeveralDefs(ScInst& inst, int index) {
        ScInst* def = inst.GetOperandDef(index);
        int found = 0;
        for (int c : SwizzleChannelsRead(inst.GetSrcSwizzle(index))) {
            int channel = c;
            const ScInst* origin = def ? ScInst::FindDefThroughCopies(def, channel) : nullptr;
            found += origin && HasAllocatableDst(*origin);
        }
        return found >= 2;
    }

    // A move that coalescing looks at: it is merged away when it may be, and otherwise leaves its source as a
    // preferred partner of its destination.
    bool IsCandidateMove(const ScInst& inst) const {
        return cfg_.coalescingRoundLimit > 0 && cfg_.coalescedMoves < cfg_.compiler.Limits().coalescedMoves &&
               inst.HasOpFlag(OpFlag::Move) && HasPlainSources(inst) && !inst.HasFlag(InstFlag::ExternalDst) &&
               !IsSharedKind(inst.DstKind()) && !IsSharedKind(inst.SrcKind(1)) && HasAllocatableDst(inst);
    }

    // A move into or out of a previous group's result: it carries the value on to the next group, or into a
    // register that outlives that group.
    bool MovesForwardedValue(const ScInst& inst) const {
        const auto forwarded = [&](const ScInst& writer) {
            const auto number = static_cast<size_t>(writer.DstNumber());
            return number < cfg_.numberClass.size() && cfg_.numberClass[number] == kForwardingClass;
        };
        const ScInst* def = inst.GetOperandDef(1);
        return forwarded(inst) || (def && HasAllocatableDst(*def) && forwarded(*def));
    }

    // One pass over the blocks; the removed moves go to the two lists.
    void Round(std::span<ScBlock* const> order, ArenaVector<ScInst*>& phiMoves, ArenaVector<ScInst*>& otherMoves,
               ArenaVector<GatherEntry>& gathers) {
        merged_ = false;
        for (size_t b = 0; b < order.size(); ++b) {
            ScBlock& block = *order[b];
            bool pending = false;
            ForEachGroup(block, [&](ScInst* first) {
                ScInst* firstOrdinary = nullptr;
                ForEachMember(first, [&](ScInst* member) {
                    if (!member->IsLinked() || member->IsPhi()) {
                        return;
                    }
                    if (!member->HasFlag(InstFlag::Pseudo)) {
                        if (!firstOrdinary) {
                            firstOrdinary = member;
                        }
                        if (pending) {
                            member->RenormalizeGroupStart();
                            pending = false;
                        }
                    }
                    if (ReadsWholeRegisters(*member, cfg_.compiler.Target().GetOpcodeTable())) {
                        for (int s = 1; s <= member->NumUntiedSrcs(); ++s) {
                            ScInst* def = member->GetOperandDef(s);
                            if (!def || !HasAllocatableDst(*def)) {
                                continue;
                            }
                            if (graph_.CanMergeSourceChannels(*member, s, false, merged_)) {
                                MergeChannelDefs(*member, s);
                            } else if (ReadsSeveralDefs(*member, s)) {
                                gathers.PushBack({member, s});
                            }
                        }
                    }
                    if (!IsCandidateMove(*member)) {
                        return;
                    }
                    // The next group may read the move's result directly, and then has no read port to spare for
                    // the register that would hold it.
                    ScInst* next = NextGroupFirst(block, first);
                    if (!member->HasFlag(InstFlag::KeepCopy) && !MovesForwardedValue(*member) &&
                        graph_.CanCoalesceCopy(*member, conservative_, merged_) &&
                        graph_.CanMergeSourceChannels(*member, 1, conservative_, merged_) &&
                        (!next || checker_.ReadsFitWithoutForwarding(*next, *member))) {
                        MergeChannelDefs(*member, 1);
                        MergeChannelDefs(*member, 1, Find(static_cast<uint32_t>(member->DstNumber())));
                        ++cfg_.coalescedMoves;
                        if (member->HasFlag(InstFlag::GroupStart)) {
                            if (firstOrdinary && firstOrdinary != member) {
                                firstOrdinary->RenormalizeGroupStart();
                            } else {
                                pending = true;
                            }
                        }
                        if (firstOrdinary == member) {
                            firstOrdinary = nullptr;
                        }
                        (member->HasFlag(InstFlag::PhiCopy) ? phiMoves : otherMoves).PushBack(member);
                        member->ClearFlag(InstFlag::Linked);
                        return;
                    }
                    const uint32_t v = Find(static_cast<uint32_t>(member->DstNumber()));
                    ScInst* def = member->GetOperandDef(1);
                    for (int c : SwizzleChannelsRead(member->GetSrcSwizzle(1))) {
                        int channel = c;
                        const ScInst* origin = def ? ScInst::FindDefThroughCopies(def, channel) : nullptr;
                        if (!origin || !HasAllocatableDst(*origin)) {
                            continue;
                        }
                        const uint32_t w = Find(static_cast<uint32_t>(origin->DstNumber()));
                        if (v >= graph_.FirstNumber() && v != w && cfg_.numberClass[v] == cfg_.numberClass[w]) {
                            graph_.AddMember(v, w);
                        }
                    }
                });
            });
            if (pending) {
                // A loop footer passes the mark on to the loop's header, where its path goes on.
                for (ScBlock* succ : block.succs) {
                    if (succ) {
                        ScBlock* target =
                            succ->IsLoopFooter() && succ->StructureHeader() ? succ->StructureHeader() : succ;
                        target->SetFlag(BlockFlag::StartsGroup);
                    }
                }
            }
        }
    }

    bool Merged() const { return merged_; }

private:
    RaGraph& graph_;
    ScCfg& cfg_;
    const VliwAluGroupChecker& checker_;
    bool conservative_;
    bool merged_ = false;
};

// A copy before the group of `inst` that collects the channels that source `index` reads into a fresh number.
void InsertGatherCopy(RaGraph& graph, ScCfg& cfg, ScInst& inst, int index) {
    ScInst* def = inst.GetOperandDef(index);
    ScInst* copy = ScInst::Create(IrOp::Mov, &cfg.compiler);
    copy->srcCount = 1;
    copy->SetFlag(InstFlag::HasDst);
    copy->SetOperandNumKind(0, cfg.NewExtraRegNumber(&graph), OperandKind::Temp);
    WriteMask mask = kWriteNone;
    Swizzle swizzle = kUnusedSwizzle;
    for (int c : SwizzleChannelsRead(inst.GetSrcSwizzle(index))) {
        int channel = c;
        if (def && ScInst::FindDefThroughCopies(def, channel)) {
            mask.Write(c);
            swizzle[c] = static_cast<uint8_t>(c);
        }
    }
    copy->writeMask = mask;
    copy->SetOperandDef(1, def);
    copy->Src(1).kind = def->DstKind();
    copy->Src(1).number = def->DstNumber();
    copy->SetSrcSwizzle(1, swizzle);
    // It lives only up to its reader's group: spilling it would gain nothing.
    copy->SetFlag({InstFlag::CoalescerCopy, InstFlag::NoSpill});
    copy->srcPos = inst.srcPos;
    ScInst* first = GroupStartOf(&inst);
    inst.block->InsertInstBefore(first, copy);
    if (first->HasFlag(InstFlag::GroupStart)) {
        copy->SetFlag(InstFlag::GroupStart);
    }
    inst.ReplaceOperandDef(index, copy);
    ++cfg.gatherCopies;
}

}  // namespace

void VliwTarget::Coalesce(RaGraph& graph, ScCfg& cfg, bool conservative, ArenaVector<ScInst*>& phiMoves,
                          ArenaVector<ScInst*>& otherMoves, std::span<ScBlock* const> order, bool buildOnly) {
    Arena local(cfg.compiler);
    ArenaVector<GatherEntry> gathers(local);
    cfg.allocationStage = 5;
    if (buildOnly) {
        cfg.coalescingRoundLimit = 0;
    }
    Coalescer coalescer(graph, cfg, GroupChecker(), conservative);
    bool mergedBefore = false;
    while (true) {
        if (cfg.coalescingRound > 0) {
            graph.Empty();
            gathers.Clear();
        }
        BuildInterferenceGraph(graph, cfg, mergedBefore);
        if (buildOnly) {
            return;
        }
        if (cfg.coalescingRound == 0) {
            cfg.firstMarkedGroups = cfg.markedGroups;
        } else {
            cfg.markedGroupGrowth = cfg.markedGroups - cfg.firstMarkedGroups;
        }
        coalescer.Round(order, phiMoves, otherMoves, gathers);
        ++cfg.coalescingRound;
        mergedBefore = coalescer.Merged();
        if (!mergedBefore) {
            break;
        }
        graph.FlattenParents();
        if (cfg.coalescingRound >= cfg.coalescingRoundLimit) {
            break;
        }
    }
    if (!gathers.Empty()) {
        for (uint32_t i = gathers.Size(); i-- > 0;) {
            InsertGatherCopy(graph, cfg, *gathers[i].inst, gathers[i].index);
        }
        // The copies lengthen the runs; the numbers that run formation makes join the graph as it makes them.
        FormRuns(cfg, &graph);
        graph.Empty();
        ComputeLiveness(graph, cfg, true);
        BuildInterferenceGraph(graph, cfg, true);
    } else if (mergedBefore) {
        graph.Empty();
        BuildInterferenceGraph(graph, cfg, false);
    }
}

}  // namespace yub::sc
