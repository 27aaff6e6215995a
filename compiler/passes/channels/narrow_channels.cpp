#include <algorithm>
#include <utility>

#include "compiler/core/compiler.h"
#include "compiler/core/debug_info_tracker.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/mc/target/target.h"
#include "compiler/passes/channels/channel_passes.h"
#include "compiler/passes/channels/needed_channels.h"

namespace yub::sc {
namespace {

template <typename Visit>
void ForEachInst(ScCfg& cfg, Visit visit) {
    for (ScBlock* block : cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            visit(*inst);
        }
    }
}

void ReleaseEmptyExport(ScInst& inst) {
    ScCfg& cfg = *inst.Cfg();
    if (inst.IsRoot() && inst.IsExportLike() && inst.writeMask == kWriteNone && !cfg.IsSpecialInst(&inst)) {
        inst.ClearFlag(InstFlag::Immovable);
        cfg.WorkSetRemove(&inst);
    }
}

bool LoadSuppliesConstant(const ScInst& load, int channel, const ScInst& literal, int component) {
    if (!load.writeMask.WritesResult(channel) || !literal.IsLiteralChannel(component)) {
        return false;
    }
    const LiteralComponent constant = literal.Payload().literal.components[component];
    const uint8_t select = load.Payload().resource.componentSelect[channel];
    return (select == kSelectZero && constant == LiteralComponent::Float(0.0f)) ||
           (select == kSelectOne && constant == LiteralComponent::Float(1.0f));
}

// A move that writes over a load the constants which the load puts there anyway is a copy of the load.
void FoldConstantChannelMerge(ScInst& move) {
    ScInst* load = move.HasOpFlag(OpFlag::Move) ? move.GetTiedDef() : nullptr;
    const ScInst* literal = load ? move.GetOperandDef(1) : nullptr;
    if (!literal || !load->HasOpFlag(OpFlag::BufferLoad) || !move.HasNoModifiers()) {
        return;
    }
    for (int c : move.writeMask.Written()) {
        if (!LoadSuppliesConstant(*load, c, *literal, move.GetSrcSwizzleComp(1, c))) {
            return;
        }
    }
    move.RemoveTiedSrc(false);
    move.SetOperandDef(1, load);
    move.SetSrcSwizzle(1, kIdentitySwizzle);
    move.writeMask = kWriteAll;
}

void DropUndefinedCubeCoordinate(ScInst& access) {
    // The payload is read only of an image access: the walk passes over the others without touching it.
    if (!access.HasOpFlag(OpFlag::Image)) {
        return;
    }
    const auto table = access.Cfg()->resourceTable;
    const uint32_t number = access.Payload().resource.number;
    if (number >= table.size() ||
        (table[number].dimension != IlDimension::CubeArray && table[number].dimension != IlDimension::CubeVariant)) {
        return;
    }
    int channel = access.GetSrcSwizzleComp(1, kChannelW);
    const ScInst* writer = ScInst::FindDefThroughCopies(access.GetOperandDef(1), channel);
    if (writer && writer->HasOpFlag(OpFlag::Undefined)) {
        access.SetSrcSwizzleComp(1, kChannelW, kSelectNone);
    }
}

// Also forgets what was needed of the instruction before.
void Prepare(ScInst& inst) {
    inst.neededChannels = {};
    ReleaseEmptyExport(inst);
    if (inst.IsLiteralDef()) {
        inst.writeMask = kWriteAll;
    }
    FoldConstantChannelMerge(inst);
    DropUndefinedCubeCoordinate(inst);
}

WriteMask NarrowedMask(const ScInst& inst) {
    const bool loadsWholePairs = inst.HasOpFlag(OpFlag::UavLoad) && inst.HasResourceFlag(ResourceFlag::Cached) &&
                                 inst.compiler->IsFlagOn(Option::UavExtendedCaching) &&
                                 WriteMaskExtent(inst.writeMask) % 2 == 0;
    return loadsWholePairs ? inst.writeMask : SwizzleSelectByMask(inst.writeMask, inst.neededChannels);
}

bool MayChangeMask(const ScInst& inst) {
    return inst.HasChannelDst() && inst.compiler->Target().AllowsMaskChange(inst) &&
           !(inst.compiler->UsesMachineBackEnd() && inst.Is(IrOp::Sample, IrOp::LoadSampleMap)) &&
           !(inst.HasOpFlag(OpFlag::VertexInput) && inst.Cfg()->HasFlag(CfgFlag::InputsRelocated));
}

// Every way into its block brings the same value.
bool IsTrivialPhi(const ScInst& inst) {
    return inst.IsPhi() && std::ranges::all_of(inst.Srcs(), [&](const OperandRecord& src) {
               return src.def == inst.GetOperandDef(1) && SwizzleIsXyz(src.swizzle);
           });
}

// A reader of either half of a pair reads the later one.
bool StandsForOtherHalf(const ScInst& later, const ScInst& earlier, ChannelFlags read) {
    return AreHalvesOfPair(later, earlier) && earlier.neededChannels.Meets(read) && later.neededChannels.Count() == 1 &&
           earlier.neededChannels.Count() == 1 && (later.neededChannels.First() ^ earlier.neededChannels.First()) == 1;
}

// The latest link of the chain that supplies one of the channels.
ScInst* FindSupplier(ScInst* link, ChannelFlags read) {
    for (;;) {
        ScInst* previous = PreviousInChain(*link);
        if (previous && !link->neededChannels.Meets(read) && !StandsForOtherHalf(*link, *previous, read)) {
            link = previous;
        } else if (IsTrivialPhi(*link) && !link->block->IsSubrEntry() && link->GetOperandDef(1)) {
            link = link->GetOperandDef(1);
        } else {
            return link;
        }
    }
}

void NarrowSource(ScInst& inst, int index, WriteMask computed) {
    OperandRecord& src = inst.Src(index);
    const ChannelFlags read = NeededOfSrc(inst, index);
    if (read.Empty()) {
        // Components that select a constant stay.
        src.swizzle = SwizzleApplyMask(src.swizzle, ~SwizzleUsedComponents(src.swizzle));
    }
    if (!src.def->HasChannelDst()) {
        return;
    }
    if (index <= inst.NumSrcs()) {
        src.swizzle = SwizzleApplyMask(src.swizzle, inst.SrcChannelsReadByOpcode(index, computed));
    }
    src.def = FindSupplier(src.def, read);
    if (src.def->Is(IrOp::MulLegacyF32) && !inst.Is(IrOp::AddF32)) {
        src.def->SetFlag(InstFlag::FeedsNonAdd);
    }
}

void Narrow(ScInst& inst) {
    const WriteMask mask = NarrowedMask(inst);
    if (mask != inst.writeMask && MayChangeMask(inst)) {
        inst.writeMask = mask;
        if (ScDebugInfoTracker* tracker = inst.Cfg()->debugInfoTracker) {
            tracker->DropChannels(inst.id, (~mask.Written()).Bits());
        }
    }
    if (inst.neededChannels.Empty() && !inst.IsRoot()) {
        return;
    }
    for (int i = 1; i <= NumReadSrcs(inst); ++i) {
        if (inst.GetOperandDef(i)) {
            NarrowSource(inst, i, mask);
        }
    }
}

// The members of each group with their places in their chains of partial writes. A register that no write covers
// whole keeps one chain through the program, so a search for a tie starts from the few members of the partial write's
// group rather than from every link below it.
class GroupMembers {
public:
    // Count is to see every instruction once, in the order of a walk over the blocks, and then Place gathers them in
    // that order without walking the instructions again.
    GroupMembers(ScCfg& cfg, NeededChannels& groups)
        : groups_(groups),
          firsts_(cfg.compiler.GetPassArena().NewArray<uint32_t>(cfg.compiler.ir.nextInstId + 1, 0)),
          members_(cfg.compiler.GetPassArena().NewArray<ScInst*>(cfg.compiler.ir.nextInstId)),
          depths_(cfg.compiler.GetPassArena().NewArray<uint32_t>(cfg.compiler.ir.nextInstId, 0)),
          path_(cfg.compiler.GetPassArena()),
          counted_(cfg.compiler.GetPassArena()) {
        counted_.ReserveExactly(cfg.compiler.ir.nextInstId);
    }

    void Count(ScInst& inst) {
        const uint32_t group = groups_.GroupOf(inst);
        ++firsts_[group + 1];
        counted_.PushBack({group, &inst});
    }

    void Place(ScCfg& cfg) {
        for (size_t i = 1; i < firsts_.size(); ++i) {
            firsts_[i] += firsts_[i - 1];
        }
        std::span<uint32_t> next = cfg.compiler.GetPassArena().NewArray<uint32_t>(firsts_.size());
        std::ranges::copy(firsts_, next.begin());
        for (const auto& [group, inst] : counted_) {
            members_[next[group]++] = inst;
        }
    }

    std::span<ScInst* const> Of(const ScInst& inst) {
        const uint32_t group = groups_.GroupOf(inst);
        return std::span(members_).subspan(firsts_[group], firsts_[group + 1] - firsts_[group]);
    }

    // 1 for the first link of a chain.
    uint32_t Depth(ScInst* link) {
        path_.Clear();
        uint32_t depth = 0;
        for (ScInst* at = link; at; at = PreviousInChain(*at)) {
            if (depths_[at->id] != 0) {
                depth = depths_[at->id];
                break;
            }
            path_.PushBack(at);
        }
        for (uint32_t i = path_.Size(); i > 0; --i) {
            depths_[path_[i - 1]->id] = ++depth;
        }
        return depths_[link->id];
    }

private:
    NeededChannels& groups_;
    std::span<uint32_t> firsts_;  // Where each group's members begin, by group id.
    std::span<ScInst*> members_;
    std::span<uint32_t> depths_;  // 0 while unknown.
    ArenaVector<ScInst*> path_;
    ArenaVector<std::pair<uint32_t, ScInst*>> counted_;  // Each instruction with its group, as Count saw them.
};

// The latest link that shares a register with the partial write and shows through it; null when there is none. Of the
// group's members that would do, the deepest that lies on the chain below the write is the one the walk down the chain
// meets first; the walk goes only as far as the candidates.
ScInst* FindTie(const ScInst& inst, GroupMembers& members, ArenaVector<ScInst*>& candidates) {
    ScInst* link = inst.neededChannels.Empty() ? nullptr : inst.GetTiedDef();
    if (!link) {
        return nullptr;
    }
    candidates.Clear();
    for (ScInst* member : members.Of(inst)) {
        if (member != &inst && member->WritesOutsideOf(&inst)) {
            candidates.PushBack(member);
        }
    }
    if (candidates.Empty()) {
        return nullptr;
    }
    std::ranges::sort(candidates, [&](ScInst* a, ScInst* b) {
        const uint32_t depthA = members.Depth(a);
        const uint32_t depthB = members.Depth(b);
        return depthA != depthB ? depthA > depthB : a->id < b->id;
    });
    uint32_t depth = members.Depth(link);
    for (ScInst* candidate : candidates) {
        const uint32_t wanted = members.Depth(candidate);
        for (; link && depth > wanted; --depth) {
            link = PreviousInChain(*link);
        }
        if (!link) {
            return nullptr;
        }
        if (link == candidate) {
            return link;
        }
    }
    return nullptr;
}

// The instruction becomes a move, over the tied value, of what a copy of it computes.
void SplitOffMerge(ScInst& inst) {
    ScInst* operation = inst.Clone();
    operation->SetFreshTempDst();
    operation->RemoveTiedSrc(false);
    ScInst* tied = inst.GetTiedDef();
    inst.block->InsertInstBefore(&inst, operation);

    inst.RemoveFromList();
    inst.Reconstruct(IrOp::Mov);
    inst.SetFreshTempDst();
    inst.neededChannels = operation->neededChannels;
    inst.writeMask = WriteMask(operation->neededChannels);
    inst.SetOperandDef(1, operation);
    inst.ClearUnreadSrcComponents();
    inst.SetTiedDef(tied, false);
    operation->block->InsertInstAfter(operation, &inst);
}

void Retie(ScInst& inst, ScInst* tie) {
    if (!tie) {
        return inst.RemoveTiedSrc(false);
    }
    inst.SetTiedDef(tie, false);
    inst.SetSrcSwizzle(inst.srcCount, kUnusedSwizzle);
    tie->SetFlag(InstFlag::ReadAsTied);
    if (inst.HasOutputModifiers() && !inst.compiler->Target().AllowsMaskChange(inst)) {
        SplitOffMerge(inst);
    }
}

// The new ties are all found first, as the search follows the old ones.
void ShortenChains(ScCfg& cfg, GroupMembers& members) {
    ArenaVector<std::pair<ScInst*, ScInst*>> ties(cfg.compiler.GetPassArena());
    members.Place(cfg);
    ArenaVector<ScInst*> candidates(cfg.compiler.GetPassArena());
    ForEachInst(cfg, [&](ScInst& inst) {
        if (!inst.HasChannelDst()) {
            return;
        }
        if (inst.writeMask != kWriteNone) {
            inst.CanonicalizeCommutative();
        }
        if (inst.HasTiedSrc()) {
            ties.PushBack({&inst, FindTie(inst, members, candidates)});
        }
    });
    for (const auto& [inst, tie] : ties) {
        Retie(*inst, tie);
    }
}

// A copy whose other channels come from what it copies, or from nowhere, can as well copy those too.
bool CanWidenCopy(const ScInst& inst) {
    return inst.Is(IrOp::Mov) && inst.HasRenamableDst() && inst.SrcHasNoModifiers(1) &&
           (!inst.HasTiedSrc() || inst.GetTiedDef() == inst.GetOperandDef(1));
}

// Makes the links between a read of the channel and its writer pass it on.
void PassChannelThrough(ScInst* link, int channel) {
    while (link && !HasKindFlag(link->DstKind(), KindFlag::Uniform) && !link->neededChannels.Has(channel)) {
        if (CanWidenCopy(*link)) {
            link->SetSrcSwizzleComp(1, channel, channel);
            link->writeMask.Write(channel);
            link->neededChannels.Add(channel);
            if (link->HasTiedSrc()) {
                link->RemoveTiedSrc(false);
            }
            link = link->GetOperandDef(1);
        } else if (link->HasTiedSrc() && !link->GetSrcSwizzle(link->srcCount).Uses(channel)) {
            link->SetSrcSwizzleComp(link->srcCount, channel, channel);
            link = link->GetTiedDef();
        } else {
            return;
        }
    }
}

void RepairReads(ScInst& inst) {
    if (inst.neededChannels.Empty() && !inst.IsRoot()) {
        return;
    }
    for (int i = 1; i <= NumReadSrcs(inst); ++i) {
        if (const OperandRecord& src = inst.Src(i); src.def && src.def->HasChannelDst()) {
            for (int c : SwizzleChannelsRead(src.swizzle)) {
                PassChannelThrough(src.def, c);
            }
        }
    }
}

// The repairs neither read nor keep the user lists, so the walk that makes them also empties the lists, which are
// then built again.
void RepairReadsAndRebuildUserLists(ScCfg& cfg) {
    ForEachInst(cfg, [](ScInst& inst) {
        RepairReads(inst);
        inst.users.Clear();
        inst.SetUseCount(0);
    });
    cfg.flags.Set(CfgFlag::UseListsKept);
    ForEachInst(cfg, [](ScInst& inst) { inst.RegisterAsUser(); });
}

}  // namespace

void NarrowChannels(ScCfg& cfg) {
    NeededChannels needed(cfg);
    ForEachInst(cfg, [&](ScInst& inst) {
        Prepare(inst);
        needed.Note(inst);
    });
    needed.Compute();
    GroupMembers members(cfg, needed);
    ForEachInst(cfg, [&](ScInst& inst) {
        Narrow(inst);
        members.Count(inst);
    });
    ShortenChains(cfg, members);
    RepairReadsAndRebuildUserLists(cfg);
    cfg.flags.Set(CfgFlag::ChannelsNarrowed);
}

}  // namespace yub::sc
