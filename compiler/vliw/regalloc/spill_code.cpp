// Spill code of the VLIW road. Every value whose number the colouring left without a register is stored into a slot
// of the spill array right after the group that defines it, and every read of it is given a reload from that slot
// right before the reading group, so that the value only occupies a register around its definition and its reads.
// A value that carries the keep-in-register mark is computed again in front of the reading group instead, and the
// original goes when nothing reads it any more. Slots stay with their values from one attempt to the next; phis are
// stored where their sources are defined. When slots are shared through copies, a value whose channels are free in
// the store that follows its definition joins that store and its slot.
//
// A read close to the definition (in the group that forwards its results to the reader's group, or the one before
// that, within the block) goes on taking the value from its register while no spill code lies in between or in front
// of the reader's group. Kept across spill code, the value would hold a register where the spill code needs one, and
// colourings would fail with nothing left to spill; so once spill code comes there, in this attempt or a later one,
// the read is reloaded after all.

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/core/option.h"
#include "compiler/core/status.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/operand_kind.h"
#include "compiler/mc/target/target.h"
#include "compiler/vliw/regalloc/inst_ranges.h"
#include "compiler/vliw/regalloc/ra_graph.h"
#include "compiler/vliw/regalloc/register_allocation.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {

int32_t VliwNewRegNumber(RaGraph* graph, ScCfg& cfg, ScCompiler& compiler) {
    if (compiler.AllocationMode() != kNumbersNameRegistersMode) {
        return cfg.NewExtraRegNumber(graph);
    }
    const int32_t number = cfg.extraBase + ++compiler.ir.extraRegNumbers;
    ++cfg.numberCount;
    ++cfg.tempBase;
    // Both tables index every number handed out, and count no fewer entries than there are numbers.
    cfg.EnsureRegNumberCapacity(std::max(number, cfg.numberCount - 1));
    return number;
}

namespace {

constexpr Swizzle kSwizzleXOnly{0, 4, 4, 4};

ScInst* LastOfGroup(ScInst* inst) {
    while (inst->HasFlag(InstFlag::ChainedToNext) && inst->next && inst->next != inst->block->tailMarker) {
        inst = inst->next;
    }
    return inst;
}

void SetSrc(ScInst& inst, int index, ScInst* def, Swizzle swizzle) {
    inst.SetOperandDef(index, def);
    inst.Src(index).kind = def->DstKind();
    inst.Src(index).number = def->DstNumber();
    inst.SetSrcSwizzle(index, swizzle);
}

// Code in front of a group becomes groups of its own, and the group opens a run. A reload opens one too; values
// computed again and the copies that gather channels join the run before them.
void InsertBeforeGroup(ScInst* first, ScInst* inst, bool opensRun = true) {
    first->block->InsertInstBefore(first, inst);
    inst->SetFlag(InstFlag::GroupStart, opensRun);
    first->SetFlag(InstFlag::GroupStart);
}

ScInst* NewRegisterWrite(IrOp opcode, ScCfg& cfg, WriteMask mask) {
    ScInst* inst = ScInst::Create(opcode, &cfg.compiler);
    inst->SetFlag(InstFlag::HasDst);
    inst->SetOperandNumKind(0, VliwNewRegNumber(nullptr, cfg, cfg.compiler), OperandKind::Temp);
    inst->writeMask = mask;
    inst->srcPos = kSyntheticPos;
    inst->SetFlag(InstFlag::NoSpill);
    return inst;
}

// The number is one of those that the colouring chose to spill, directly or as a member of one.
bool IsSpilled(RaGraph& graph, const ScInst& def) {
    if (!HasAllocatableDst(def) || !def.IsLinked()) {
        return false;
    }
    const int32_t number = def.DstNumber();
    if (number < 0 || number >= graph.NodeCount()) {
        return false;
    }
    return graph.IsMarkedForSpill(static_cast<uint32_t>(number)) ||
           graph.IsMarkedForSpill(graph.Find(static_cast<uint32_t>(number), false));
}

bool IsSpillCopy(const ScInst& inst) {
    return inst.Is(IrOp::Mov) && inst.HasFlag(InstFlag::StoreCopy);
}

// A copy that a spill store of shared slots reads, made right before the store, maybe among the copies of other
// values that the store takes too.
bool IsStoreCopy(const ScInst& inst, const ScInst& base) {
    if (!IsSpillCopy(inst)) {
        return false;
    }
    const ScInst* at = inst.next;
    while (at && at != at->block->tailMarker && IsSpillCopy(*at)) {
        at = at->next;
    }
    if (!at || at == at->block->tailMarker || !at->Is(IrOp::StoreIndexed) || at->DstKind() != OperandKind::Scratch ||
        at->DstNumber() != base.DstNumber()) {
        return false;
    }
    // The store reads the last of its copies, and each continues the one before it; a move that only sits before
    // the store, such as another value's copy that the next group reads, is none of them.
    for (const ScInst* copy = at->GetOperandDef(1); copy && IsSpillCopy(*copy); copy = copy->GetTiedDef()) {
        if (copy == &inst) {
            return true;
        }
    }
    return false;
}

// A spill store reads its value right after the definition, whatever becomes of it later; so does its copy.
bool Qualifies(const ScInst& inst, const ScInst& base) {
    const bool store = inst.Is(IrOp::StoreIndexed) && inst.DstKind() == OperandKind::Scratch;
    return inst.IsLinked() && !inst.IsPhi() && !inst.HasFlag(InstFlag::Pseudo) && !store && !IsStoreCopy(inst, base);
}

bool IsOutsideAluGroup(const ScInst& inst) {
    return !inst.HasOpFlag(OpFlag::Alu) && !inst.HasOpFlag(OpFlag::BlockHead);
}

// Groups that write no register and leave the forwarded results as they were: output and array writes, the copies
// that make forwarded reads explicit, and phis.
bool PassesForwardedResults(const ScInst& first) {
    return first.HasFlag(InstFlag::ForwardCopyGroup) ||
           first.HasOpFlag(OpFlag::Export, OpFlag::GeometryOutput, OpFlag::IndexedStore) || first.IsPhi();
}

bool IsReload(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::IndexedLoad) && !inst.Is(IrOp::LoadConstant) && inst.HasFlag(InstFlag::Reload);
}

// Whether `reader` must read `def` from a register of its own: false when `def` is a member of the group that
// forwards its results to the reader's group, or of the one that forwards to that group, within the block. Groups
// that write no register are looked past; spill code on the way (reloads, the copies that stores read) ends the walk,
// as the value would stay in its register across the registers that the spill code takes.
bool VliwNeedsRegisterRead(ScInst& reader, const ScInst& def, const ScInst& base) {
    int count = 0;
    ScInst* group = &reader;
    while (true) {
        group = group->GroupFirst();
        if (!group->HasOpFlag(OpFlag::BlockHead)) {
            group = group->prev->GroupFirst();
        }
        // The walk ends at the block's head: a value from another block is always in a register.
        if (group->HasOpFlag(OpFlag::BlockHead)) {
            return true;
        }
        if (PassesForwardedResults(*group)) {
            continue;
        }
        if (IsReload(*group) || IsStoreCopy(*group, base) ||
            (IsOutsideAluGroup(*group) && IsOutsideAluGroup(*group->prev))) {
            return true;
        }
        ++count;
        if (group->FindSameInstInGroup(def, kNumChannels)) {
            return false;
        }
        if (count > 1) {
            return true;
        }
    }
}

// Where one channel that a source reads comes from. A spilled value that the reader still finds in its register is
// kept there for this read.
struct ChannelSource {
    ScInst* def = nullptr;
    int channel = 0;
    bool spilled = false;
    bool kept = false;
};

// The spill decisions of an allocator that splits live ranges by channel, to which the records of what spill code
// makes are added.
struct ChannelIntervals {
    ArenaVector<uint32_t>& map;
    ArenaVector<VliwChannelInterval*>& records;
};

// Channel `i` (4 * number + channel) is spilled at `reader`: its record says so, from a position not after it.
bool VliwChannelIsSpilled(uint32_t i, const ArenaVector<uint32_t>& map,
                          const ArenaVector<VliwChannelInterval*>& records, const ScInst& reader) {
    if (i >= map.Size() || map[i] >= records.Size() || !records[map[i]]) {
        return false;
    }
    const VliwChannelInterval& record = *records[map[i]];
    return record.spill && record.splitPosition <= reader.sequence;
}

class SpillWriter {
public:
    SpillWriter(ScCfg& cfg, RaGraph& graph, const VliwTarget& target)
        : cfg_(cfg), graph_(&graph), target_(target), base_(cfg.GetSpillBase()) {}
    SpillWriter(ScCfg& cfg, ChannelIntervals& intervals, const VliwTarget& target)
        : cfg_(cfg), intervals_(&intervals), target_(target), base_(cfg.GetSpillBase()) {}

    bool Run() {
        for (ScBlock* block : cfg_.Blocks()) {
            ScInst* inst = block->FirstInst();
            while (inst && inst != block->tailMarker) {
                ScInst* last = LastOfGroup(inst);
                ScInst* after = last->next;
                RewriteGroup(inst, last);
                inst = after;
            }
        }
        for (size_t i = stores_.size(); i-- > 0;) {
            Store(*stores_[i]);
        }
        MarkSpilledDefinitions();
        RemoveRecomputed();
        const std::optional<size_t> highest = cfg_.freeSpillSlots->FindLastClear();
        cfg_.spillSlotsUsed = highest ? static_cast<int32_t>(*highest) + 1 : 0;
        // Slots that moved into lower ones leave the array shorter.
        cfg_.SetScratchDeclSize(*base_, cfg_.spillSlotsUsed);
        return changed_;
    }

private:
    // Whether channel `channel` of `origin` is spilled where `reader` reads it.
    bool Spilled(const ScInst& origin, int channel, const ScInst& reader) const {
        if (graph_) {
            return IsSpilled(*graph_, origin);
        }
        return HasAllocatableDst(origin) && origin.IsLinked() && origin.DstNumber() >= 0 &&
               VliwChannelIsSpilled(static_cast<uint32_t>(origin.DstNumber()) * 4 + static_cast<uint32_t>(channel),
                                    intervals_->map, intervals_->records, reader);
    }

    // With channel intervals: an instruction made here takes the position `at`, and each channel it writes a record
    // of one stretch from there to `end` (at least one position long).
    void NoteMade(ScInst& made, int32_t at, int32_t end) {
        if (!intervals_) {
            return;
        }
        made.sequence = at;
        if (!HasAllocatableDst(made)) {
            return;
        }
        Arena& arena = cfg_.compiler.GetPassArena();
        const auto first = static_cast<uint32_t>(at);
        const auto last = static_cast<uint32_t>(std::max(end, at + 1));
        for (int c : made.writeMask.Written()) {
            auto* ranges = arena.New<InstRangeList>(cfg_.compiler, nullptr);
            ranges->members.PushBack(&made);
            ranges->ranges.PushBack(arena.New<InstRange>(InstRange{first, last, &made}));
            auto* record = arena.New<VliwChannelInterval>(VliwChannelInterval{.ranges = ranges});
            if (record->collapse) {
                ranges->Collapse();
            } else {
                ranges->MergeAdjacent();
            }
            intervals_->records.PushBack(record);
            intervals_->map.At(static_cast<uint32_t>(made.DstNumber()) * 4 + static_cast<uint32_t>(c)) =
                intervals_->records.Size() - 1;
        }
    }

    void RewriteGroup(ScInst* first, ScInst* last) {
        std::unordered_map<ScInst*, ScInst*> reloads;  // Of this group, by spilled definition.
        remats_.clear();
        gathers_.clear();
        ScInst* before = first->prev;
        getsCode_ = false;
        ForEachSource(first, last,
                      [&](ScInst& member, int s) { getsCode_ = getsCode_ || NeedsSpillCode(member, s, first, last); });
        if (getsCode_) {
            // The group's reads of the group before are marked while that group still comes right before it.
            target_.MarkForwardedSources(*first, cfg_);
        }
        ForEachSource(first, last, [&](ScInst& member, int s) { RewriteSource(member, s, first, last, reloads); });
        if (intervals_) {
            // What was made for the group sits in front of it: it follows the instruction before the group.
            const int32_t at = before == first->block->headMarker ? first->sequence : before->sequence;
            for (ScInst* made = before->next; made && made != first; made = made->next) {
                NoteMade(*made, at, first->sequence);
            }
        }
    }

    // A spilled value that only phis read keeps its register up to the end of its block whatever the colouring
    // says, since no read of a phi is rewritten; one whose reads were rewritten lives from its definition to its
    // store. Choosing either again would change nothing, and the attempts would run out on it.
    void MarkSpilledDefinitions() {
        if (!graph_) {
            return;
        }
        for (ScBlock* block : cfg_.Blocks()) {
            for (ScInst* inst : block->Insts()) {
                if (!inst->IsPhi() && IsSpilled(*graph_, *inst)) {
                    inst->SetFlag(InstFlag::NoSpill);
                }
            }
        }
    }

    // Each source of the group's members that spill code rewrites.
    template <typename Visit>
    void ForEachSource(ScInst* first, ScInst* last, Visit visit) {
        for (ScInst* member = first;; member = member->next) {
            if (Qualifies(*member, *base_)) {
                for (int s = 1; s <= std::min(member->NumSrcs(), member->NumUntiedSrcs()); ++s) {
                    visit(*member, s);
                }
            }
            if (member == last) {
                break;
            }
        }
    }

    // Whether channel `channel` of `origin`, read by `reader` of the group from `first` to `last`, takes spill code
    // unless the reader finds it in its register: a value chosen for spilling now, or one chosen before whose read
    // was left to its register.
    bool SpilledHere(const ScInst& origin, int channel, const ScInst& reader, ScInst* first, ScInst* last) const {
        return !InGroup(&origin, first, last) &&
               (Spilled(origin, channel, reader) || origin.HasFlag(InstFlag::Spilled));
    }

    // Whether source `s` of `reader` needs spill code in front of its group: a channel whose spilled value the reader
    // cannot find in its register.
    bool NeedsSpillCode(ScInst& reader, int s, ScInst* first, ScInst* last) const {
        ScInst* def = reader.GetOperandDef(s);
        if (!def || !HasAllocatableDst(*def)) {
            return false;
        }
        for (int c : SwizzleChannelsRead(reader.GetSrcSwizzle(s))) {
            int channel = c;
            const ScInst* origin = ScInst::FindDefThroughCopies(def, channel);
            if (origin && channel < kNumChannels && SpilledHere(*origin, channel, reader, first, last) &&
                VliwNeedsRegisterRead(reader, *origin, *base_)) {
                return true;
            }
        }
        return false;
    }

    static bool InGroup(const ScInst* inst, ScInst* first, ScInst* last) {
        for (ScInst* member = first;; member = member->next) {
            if (member == inst) {
                return true;
            }
            if (member == last) {
                return false;
            }
        }
    }

    void RewriteSource(ScInst& inst, int s, ScInst* first, ScInst* last,
                       std::unordered_map<ScInst*, ScInst*>& reloads) {
        ScInst* def = inst.GetOperandDef(s);
        if (!def) {
            return;
        }
        if (!HasAllocatableDst(*def)) {
            return;
        }
        const Swizzle swizzle = inst.GetSrcSwizzle(s);
        // A channel that nothing defines (a phi's channel that no edge writes) holds nothing to keep; the others are
        // still reloaded.
        std::array<ChannelSource, kNumChannels> sources{};
        ChannelFlags defined;
        bool any = false;
        bool leftOut = false;  // Channels that the source goes on reading from `def`.
        for (int c : SwizzleChannelsRead(swizzle)) {
            int channel = c;
            ScInst* origin = ScInst::FindDefThroughCopies(def, channel);
            if (!origin || channel >= kNumChannels) {
                continue;
            }
            // Split by channels, a phi within a loop is left to the allocator, and so are the channels after it.
            if (intervals_ && origin->IsPhi() && !origin->block->IsIfFooter() && !origin->block->IsPostLoopFooter()) {
                leftOut = true;
                break;
            }
            defined.Add(c);
            // A value chosen before, whose read here was left to its register, is reloaded once spill code comes in
            // between or in front of the group.
            const bool inGroup = InGroup(origin, first, last);
            const bool again = !inGroup && origin->HasFlag(InstFlag::Spilled) && !Spilled(*origin, channel, inst);
            const bool spilled = Spilled(*origin, channel, inst) || again;
            // Read within its own group, or from a group that forwards its results here with no spill code in
            // between or in front of the reader's group, the value keeps its register for this read.
            const bool kept = spilled && (inGroup || (!getsCode_ && !VliwNeedsRegisterRead(inst, *origin, *base_)));
            if (again && kept) {
                sources[static_cast<size_t>(c)] = {origin, channel};
                continue;
            }
            sources[static_cast<size_t>(c)] = {origin, channel, spilled, kept};
            if (spilled) {
                // Once its reads are rewritten, or found to need no register of their own, spilling the value again
                // would change nothing.
                origin->SetFlag({InstFlag::NoSpill, InstFlag::Spilled});
            }
            if (kept && IsRematerializable(*origin)) {
                origin->SetFlag(InstFlag::KeptAfterSpill);
            }
            any = any || (spilled && !kept);
        }
        if (!any) {
            return;
        }
        // The reloads the source needs, one per spilled definition in the group.
        ScInst* single = nullptr;
        bool made = false;  // A reload or a recomputed copy made for this source, not one the group had already.
        ChannelFlags unspilled;
        for (int c : defined) {
            if (!sources[static_cast<size_t>(c)].spilled) {
                unspilled.Add(c);
            }
        }
        bool foldable = defined == SwizzleChannelsRead(swizzle);
        for (int c : defined) {
            ChannelSource& from = sources[static_cast<size_t>(c)];
            if (!from.spilled || from.kept) {
                foldable = false;
                continue;
            }
            if (IsRematerializable(*from.def) && Recomputable(*from.def, from.channel, 1)) {
                ScInst*& remat = remats_[{from.def, from.channel}];
                if (!remat) {
                    remat = ComputedPerChannel(*from.def) ? VliwRematerializeChannel(*from.def, from.channel, first, 1)
                                                          : VliwRematerialize(*from.def, first);
                    if (removable_.insert(from.def).second) {
                        removals_.push_back(from.def);
                    }
                    changed_ = true;
                    made = true;
                }
                from = {remat, from.channel};
                foldable = foldable && (!single || single == remat);
                single = remat;
                continue;
            }
            // Reloaded after all, the value is spilled like any other from now on.
            from.def->ClearFlag(InstFlag::Rematerializable);
            ScInst*& reload = reloads[from.def];
            if (!reload) {
                reload = VliwMakeReload(*from.def, first);
                made = true;
            }
            if (target_.HasFlag(TargetFlag::ScratchMasks)) {
                reload->writeMask.Write(from.channel);
            }
            from = {reload, from.channel};
            foldable = foldable && (!single || single == reload);
            single = reload;
        }
        if (made) {
            ReplaceKeptChannels(inst, s, sources, unspilled, first, last);
        }
        if (foldable) {
            // The whole source comes from one reload: it reads it directly.
            Swizzle read = swizzle;
            for (int k = 0; k < kNumChannels; ++k) {
                if (read[k] < kNumChannels) {
                    read[k] = static_cast<uint8_t>(sources[read[k]].channel);
                }
            }
            inst.ReplaceOperandDef(s, single);
            inst.SetSrcSwizzle(s, read);
            return;
        }
        // Otherwise the channels are gathered into one new value, one copy per channel; where channels were left
        // out, the copies continue `def`, which holds them. Another source of the group that reads `def` takes the
        // copies made for an earlier one when they hold every channel it reads, from the same places.
        if (ScInst* gathered = FindGathered(def, leftOut, sources, defined)) {
            inst.ReplaceOperandDef(s, gathered);
            return;
        }
        ScInst* gathered = leftOut ? def : nullptr;
        for (int c : defined) {
            gathered = VliwMakeChannelCopy(sources[static_cast<size_t>(c)], c, gathered, first);
        }
        gathers_.push_back({def, leftOut, sources, defined, gathered});
        inst.ReplaceOperandDef(s, gathered);
        changed_ = true;
    }

    // Copies that gathered the channels of a source of the current group.
    struct Gathered {
        ScInst* def;
        bool leftOut;
        std::array<ChannelSource, kNumChannels> sources;
        ChannelFlags defined;
        ScInst* gathered;
    };

    ScInst* FindGathered(const ScInst* def, bool leftOut, const std::array<ChannelSource, kNumChannels>& sources,
                         ChannelFlags defined) const {
        for (const Gathered& earlier : gathers_) {
            // Channels left out are read from `def` through the copies only where the earlier ones continue it.
            bool same = earlier.def == def && (earlier.leftOut || !leftOut);
            for (int c : defined) {
                const ChannelSource& mine = sources[static_cast<size_t>(c)];
                const ChannelSource& theirs = earlier.sources[static_cast<size_t>(c)];
                same = same && earlier.defined.Has(c) && mine.def == theirs.def && mine.channel == theirs.channel;
            }
            if (same) {
                return earlier.gathered;
            }
        }
        return nullptr;
    }

    // A fetch or an export takes its source from a register, which the copies in front of its group now gather. Of
    // the channels that were not spilled, one whose value can be computed again is computed there too, or read from
    // the constant that its move copies, rather than copied from the register that holds it, which then need not
    // last up to the reader. The original stays, as the reads that remain may need it.
    void ReplaceKeptChannels(ScInst& inst, int s, std::array<ChannelSource, kNumChannels>& sources,
                             ChannelFlags unspilled, ScInst* first, ScInst* last) {
        if (!inst.HasOpFlag(OpFlag::Fetch, OpFlag::Export, OpFlag::GeometryOutput)) {
            return;
        }
        for (int c : unspilled) {
            ChannelSource& from = sources[static_cast<size_t>(c)];
            ScInst* origin = from.def;
            if (!origin || InGroup(origin, first, last) || !HasAllocatableDst(*origin) ||
                Spilled(*origin, from.channel, inst) || !VliwNeedsRegisterRead(inst, *origin, *base_) ||
                !IsRematerializable(*origin)) {
                continue;
            }
            origin->SetFlag(InstFlag::KeptAfterSpill);
            if (VliwCanReadThrough(inst, s, *origin) && origin->GetSrcSwizzleComp(1, from.channel) < kNumChannels) {
                from = {origin->GetOperandDef(1), origin->GetSrcSwizzleComp(1, from.channel)};
                ++cfg_.keptChannelsReadThrough;
                continue;
            }
            if (!Recomputable(*origin, from.channel, 1)) {
                continue;
            }
            ScInst*& remat = remats_[{origin, from.channel}];
            if (!remat) {
                remat = ComputedPerChannel(*origin) ? VliwRematerializeChannel(*origin, from.channel, first, 1)
                                                    : VliwRematerialize(*origin, first);
                changed_ = true;
            }
            ++cfg_.keptChannelsRecomputed;
            from = {remat, from.channel};
        }
    }

    // Whether the read of `origin`, a move, by source `s` of `reader` may read what the move copies instead: a value
    // that is the same in every thread, copied without modifiers into every channel that the source reads.
    static bool VliwCanReadThrough(const ScInst& reader, int s, const ScInst& origin) {
        const ScInst* value = origin.GetOperandDef(1);
        if (!origin.HasOpFlag(OpFlag::Move) || !value || !HasKindFlag(value->DstKind(), KindFlag::Uniform) ||
            !origin.SrcHasNoModifiers(1) || origin.Saturates()) {
            return false;
        }
        for (int c : reader.GetSrcChannelsUsed(s)) {
            if (!origin.writeMask.Writes(c)) {
                return false;
            }
        }
        return true;
    }

    // A copy of one channel in front of the group at `first`, into channel `c`; it continues `gathered`, the copies
    // of the channels before it, when there are any.
    ScInst* VliwMakeChannelCopy(const ChannelSource& from, int c, ScInst* gathered, ScInst* first) {
        WriteMask mask = kWriteNone;
        mask.Write(c);
        ScInst* copy = NewRegisterWrite(IrOp::Mov, cfg_, mask);
        copy->srcCount = 1;
        Swizzle one = kUnusedSwizzle;
        one[c] = static_cast<uint8_t>(from.channel);
        SetSrc(*copy, 1, from.def, one);
        copy->SetFlag(InstFlag::KeepCopy);
        if (gathered) {
            copy->SetOperandNumKind(0, gathered->DstNumber(), OperandKind::Temp);
            copy->SetTiedDef(gathered, false);
        }
        InsertBeforeGroup(first, copy, false);
        return copy;
    }

    ScInst* VliwMakeReload(ScInst& spilled, ScInst* first) {
        ScInst* slot = cfg_.SpillSlotFor(spilled, *base_);
        if (!spilled.spillSlotLink) {
            spilled.spillSlotLink = slot;
            stores_.push_back(&spilled);
        }
        // Where a scratch read cannot narrow its mask, the reload writes the whole register; elsewhere it writes
        // the channels that its readers take, one by one as they are met.
        ScInst* reload = NewRegisterWrite(IrOp::LoadIndexed, cfg_,
                                          target_.HasFlag(TargetFlag::ScratchMasks) ? kWriteNone : kWriteAll);
        reload->srcCount = 2;
        SetSrc(*reload, 1, base_, kIdentitySwizzle);
        SetSrc(*reload, 2, slot, kSwizzleXOnly);
        reload->SetFlag(InstFlag::Reload);
        // What a fetch address or a loop of the killed pixels depends on must be read on those pixels too.
        if (spilled.HasFlag(InstFlag::FeedsFetch)) {
            reload->SetFlag(InstFlag::FeedsFetch);
        }
        InsertBeforeGroup(first, reload);
        changed_ = true;
        return reload;
    }

    // A phi is stored where each of its sources is defined; anything else right after its group.
    void Store(ScInst& spilled) {
        if (!spilled.IsPhi()) {
            VliwMakeSpillStore(spilled, spilled, spilled.writeMask);
            return;
        }
        for (int s = 1; s <= spilled.srcCount; ++s) {
            ScInst* def = spilled.GetOperandDef(s);
            if (def && def != &spilled && !def->HasOpFlag(OpFlag::Undefined) && def->HasDst()) {
                VliwMakeSpillStore(*def, spilled, spilled.writeMask);
                if (ScInst* twin = TwinExitCopy(*def, spilled)) {
                    VliwMakeSpillStore(*twin, spilled, spilled.writeMask);
                }
            }
        }
    }

    // A loop exit's value is copied in both predecessors of the loop header, and the phi reads only one of the
    // copies; on the path through the other the slot must receive that copy's value.
    static ScInst* TwinExitCopy(const ScInst& copy, const ScInst& phi) {
        if (!copy.HasFlag(InstFlag::PhiCopy)) {
            return nullptr;
        }
        for (int i = 0; i < copy.block->NumSuccs(); ++i) {
            const ScBlock* header = copy.block->GetSucc(i);
            if (!header || !header->IsLoopHeader() || header == phi.block) {
                continue;
            }
            for (const ScBlock* pred : header->preds) {
                if (!pred || pred == copy.block) {
                    continue;
                }
                for (ScInst* inst : pred->Insts()) {
                    if (inst->IsLinked() && inst->HasFlag(InstFlag::PhiCopy) && inst->HasDst() &&
                        inst->DstNumber() == copy.DstNumber() && inst->DstKind() == copy.DstKind() &&
                        inst->writeMask == copy.writeMask) {
                        return inst;
                    }
                }
            }
        }
        return nullptr;
    }

    void VliwMakeSpillStore(ScInst& def, ScInst& spilled, WriteMask mask) {
        // A phi is stored at each of its sources' definitions, all into one slot: it moves into no other.
        if (cfg_.compiler.IsFlagOn(Option::ShareSpillSlotsThroughCopies) && !def.IsPhi() && !spilled.IsPhi() &&
            VliwMakeStoreThroughCopy(def, spilled, mask)) {
            ++cfg_.spillStores;
            cfg_.spilledChannels += mask.Written().Count();
            return;
        }
        if (!cfg_.compiler.IsFlagOn(Option::ShareSpillSlotsThroughCopies)) {
            MoveIntoLowerSlot(spilled);
        }
        // A stored move is kept by coalescing, like the copies that spill code makes.
        if (def.HasOpFlag(OpFlag::Move)) {
            def.SetFlag(InstFlag::KeepCopy);
        }
        ScInst* slot = spilled.spillSlotLink;
        ScInst* store = ScInst::Create(IrOp::StoreIndexed, &cfg_.compiler);
        store->SetOperandNumKind(0, base_->DstNumber(), OperandKind::Scratch);
        store->SetFlag({InstFlag::ExternalDst, InstFlag::NoSpill});
        store->srcCount = 3;
        Swizzle values = kUnusedSwizzle;
        WriteMask written = kWriteNone;
        for (int c : mask.Written()) {
            values[c] = static_cast<uint8_t>(c);
            written.Write(c);
        }
        store->writeMask = written;
        SetSrc(*store, 1, &def, values);
        SetSrc(*store, 2, slot, kSwizzleXOnly);
        SetSrc(*store, 3, base_, kIdentitySwizzle);
        store->srcPos = kSyntheticPos;
        store->SetFlag(InstFlag::GroupStart);
        NoteMade(*store, def.sequence, def.sequence);
        ScInst* copy = nullptr;
        if (cfg_.compiler.IsFlagOn(Option::ShareSpillSlotsThroughCopies) && !def.IsPhi()) {
            // The store reads a copy, into which a later value with other channels can be merged.
            copy = NewStoreCopy(def, values, nullptr);
            SetSrc(*store, 1, copy, values);
            NoteMade(*copy, def.sequence, def.sequence);
        }
        if (def.IsPhi()) {
            ScInst* at = def.block->FirstInst();
            while (at != def.block->tailMarker && at->IsPhi()) {
                at = at->next;
            }
            def.block->InsertInstBefore(at, store);
        } else {
            ScInst* end = LastOfGroup(&def);
            if (end->next && end->next != end->block->tailMarker) {
                target_.MarkForwardedSources(*end->next, cfg_);
            }
            def.block->InsertInstAfter(end, store);
        }
        if (copy) {
            store->block->InsertInstBefore(store, copy);
        }
        if (store->next && store->next != store->block->tailMarker) {
            store->next->SetFlag(InstFlag::GroupStart);
        }
        ++cfg_.spillStores;
        cfg_.spilledChannels += mask.Written().Count();
    }

    static bool IsRematerializable(const ScInst& def) {
        return def.HasFlag(InstFlag::Rematerializable) && !def.HasFlag(InstFlag::Rematerialized);
    }

    // Opcodes whose result is not one word per written channel are computed again whole.
    bool ComputedPerChannel(const ScInst& def) const {
        return def.HasOpFlag(OpFlag::Alu) && !def.HasTiedSrc() &&
               target_.OpcodeRow(def.Opcode()).unitClass == VliwUnitClass::Ordinary;
    }

    // A value is computed again only where every register value it reads can be computed again too, so that the
    // copy lengthens the life of no register; otherwise it is reloaded.
    bool Recomputable(const ScInst& def, int channel, int depth) const {
        const bool perChannel = ComputedPerChannel(def);
        for (int s = 1; s <= def.NumUntiedSrcs(); ++s) {
            ScInst* source = def.GetOperandDef(s);
            if (!source || !HasAllocatableDst(*source)) {
                continue;
            }
            const Swizzle swizzle = def.GetSrcSwizzle(s);
            int read = perChannel ? swizzle[channel] : kNumChannels;
            if (read >= kNumChannels || depth >= cfg_.compiler.Limits().rematerialisationDepth) {
                return false;
            }
            ScInst* origin = ScInst::FindDefThroughCopies(source, read);
            if (!origin || read >= kNumChannels || !IsRematerializable(*origin) ||
                !Recomputable(*origin, read, depth + 1)) {
                return false;
            }
        }
        return true;
    }

    // A clone of `def` under a number of its own, out of any group, marked as computed again by spill code. It opens no
    // run, takes no slot of its own and reads nothing forwarded: its group is placed anew.
    ScInst* CloneForRead(ScInst& def) {
        ScInst* copy = def.Clone();
        copy->spillSlotLink = nullptr;
        copy->ClearFlag(InstFlag::Root);
        copy->SetOperandNumKind(0, VliwNewRegNumber(nullptr, cfg_, cfg_.compiler), OperandKind::Temp);
        copy->ClearFlag({InstFlag::ChainedToNext, InstFlag::JoinedToGroup, InstFlag::FixedRegister,
                         InstFlag::KeptAfterSpill, InstFlag::GroupStart, InstFlag::ScalarSlot,
                         InstFlag::ForwardedReads});
        copy->SetFlag({InstFlag::Rematerialized, InstFlag::NoSpill});
        copy->ClearFlag(InstFlag::Spilled);
        return copy;
    }

    // The whole of `def` computed again in front of the group at `first`, as a group of its own: a value that is not
    // computed one word per channel, and reads no register (Recomputable).
    ScInst* VliwRematerialize(ScInst& def, ScInst* first) {
        ScInst* copy = CloneForRead(def);
        InsertBeforeGroup(first, copy, false);
        return copy;
    }

    // A copy of `def` in front of the group at `first` that holds its `channel` under a number of its own, with the
    // values it reads computed again too while the depth allows it. Each copy is a group of its own, and coalescing
    // keeps it: its number stands for one channel of one read.
    ScInst* VliwRematerializeChannel(ScInst& def, int channel, ScInst* first, int depth) {
        ScInst* copy = CloneForRead(def);
        copy->SetFlag(InstFlag::KeepCopy);
        if (ComputedPerChannel(def)) {
            WriteMask mask = kWriteNone;
            mask.Write(channel);
            copy->writeMask = mask;
            for (int s = 1; s <= copy->NumUntiedSrcs(); ++s) {
                copy->NarrowSrcSwizzle(s);
            }
        }
        if (depth < cfg_.compiler.Limits().rematerialisationDepth) {
            for (int s = 1; s <= copy->NumUntiedSrcs(); ++s) {
                VliwCloneSourceTree(*copy, s, first, depth);
            }
        }
        InsertBeforeGroup(first, copy, false);
        return copy;
    }

    // A source of a recomputed value that reads one channel of a value that may be recomputed itself reads a new
    // copy of it, so that the old value's register need not last up to here.
    void VliwCloneSourceTree(ScInst& copy, int s, ScInst* first, int depth) {
        ScInst* def = copy.GetOperandDef(s);
        const ChannelFlags read = SwizzleChannelsRead(copy.GetSrcSwizzle(s));
        if (!def || !HasAllocatableDst(*def) || read.Count() != 1) {
            return;
        }
        const int wanted = *read.begin();
        int channel = wanted;
        ScInst* origin = ScInst::FindDefThroughCopies(def, channel);
        if (!origin || channel >= kNumChannels || !IsRematerializable(*origin)) {
            return;
        }
        ScInst* inner = VliwRematerializeChannel(*origin, channel, first, depth + 1);
        Swizzle swizzle = copy.GetSrcSwizzle(s);
        for (int k = 0; k < kNumChannels; ++k) {
            if (swizzle[k] == wanted) {
                swizzle[k] = static_cast<uint8_t>(channel);
            }
        }
        copy.SetOperandDef(s, inner);
        copy.Src(s).kind = inner->DstKind();
        copy.Src(s).number = inner->DstNumber();
        copy.SetSrcSwizzle(s, swizzle);
        if (removable_.insert(origin).second) {
            removals_.push_back(origin);
        }
    }

    // Recomputed values that nothing reads any more leave the code, unless they are kept.
    void RemoveRecomputed() {
        // The candidates that go: those that no instruction that stays reads, repeated until none is read, as a
        // value that stays keeps the values it reads.
        std::unordered_set<const ScInst*> going;
        for (ScInst* def : removals_) {
            if (def->IsLinked() && !def->HasFlag(InstFlag::KeptAfterSpill) && !def->IsRoot()) {
                going.insert(def);
            }
        }
        for (bool dropped = true; dropped && !going.empty();) {
            dropped = false;
            for (ScBlock* block : cfg_.Blocks()) {
                for (ScInst* inst : block->Insts()) {
                    if (!inst->IsLinked() || going.contains(inst)) {
                        continue;
                    }
                    for (int s = 1; s <= inst->srcCount; ++s) {
                        // Copies that coalescing took out are looked through by their readers.
                        for (ScInst* def = inst->GetOperandDef(s); def; def = def->GetOperandDef(1)) {
                            dropped = going.erase(def) > 0 || dropped;
                            if (def->IsLinked() || def->srcCount < 1) {
                                break;
                            }
                        }
                    }
                }
            }
        }
        for (size_t i = removals_.size(); i-- > 0;) {
            ScInst* def = removals_[i];
            if (!going.contains(def)) {
                continue;
            }
            if (def->HasFlag(InstFlag::GroupStart) && def->HasFlag(InstFlag::ChainedToNext)) {
                def->next->SetFlag(InstFlag::GroupStart);
            }
            def->DetachFromGroup();
            def->Unlink(cfg_.KeepsUseLists(), false);
            ForgetIntervals(*def);
        }
    }

    // A removed definition holds a register nowhere any more.
    void ForgetIntervals(const ScInst& def) {
        for (int c : intervals_&& def.DstNumber() >= 0 ? def.writeMask.Written() : ChannelFlags{}) {
            const uint32_t i = static_cast<uint32_t>(def.DstNumber()) * 4 + static_cast<uint32_t>(c);
            if (i < intervals_->map.Size() && intervals_->map[i] < intervals_->records.Size()) {
                if (VliwChannelInterval* record = intervals_->records[intervals_->map[i]]; record && record->ranges) {
                    record->ranges->ranges.Clear();
                }
            }
        }
    }

    // A copy of the channels of `def` that `values` names, which a spill store reads; it continues `tied` when given.
    ScInst* NewStoreCopy(ScInst& def, Swizzle values, ScInst* tied) {
        ScInst* copy = NewRegisterWrite(IrOp::Mov, cfg_, def.writeMask);
        copy->srcCount = 1;
        SetSrc(*copy, 1, &def, values);
        copy->SetFlag({InstFlag::KeepCopy, InstFlag::StoreCopy});
        if (tied) {
            copy->SetOperandNumKind(0, tied->DstNumber(), OperandKind::Temp);
            copy->SetTiedDef(tied, false);
        }
        return copy;
    }

    // With shared slots: a spill store among the moves and stores right after the definition whose value leaves the
    // channels of `def` free takes them too, through a copy that continues the one it reads, and `spilled` moves
    // into that store's slot.
    bool VliwMakeStoreThroughCopy(ScInst& def, ScInst& spilled, WriteMask mask) {
        Swizzle values = kUnusedSwizzle;
        for (int c : mask.Written()) {
            values[c] = static_cast<uint8_t>(c);
        }
        ScInst* last = LastOfGroup(&def);
        for (ScInst* at = last->next; at && at != at->block->tailMarker; at = at->next) {
            const bool store = at->Is(IrOp::StoreIndexed);
            if (!store && !at->HasOpFlag(OpFlag::Move)) {
                return false;
            }
            if (!store || at->srcCount < 3 || at->GetOperandDef(3) != base_ || at->DstKind() != OperandKind::Scratch) {
                continue;
            }
            ScInst* held = at->GetOperandDef(1);
            ScInst* slot = at->GetOperandDef(2);
            Swizzle stored = at->GetSrcSwizzle(1);
            bool free = held && held->Is(IrOp::Mov) && slot && slot != spilled.spillSlotLink;
            // The channels must be free in this store and in the slot, which other stores may fill.
            for (int c : mask.Written()) {
                free = free && stored[c] >= kNumChannels &&
                       !cfg_.SpillSlotOwnersOf(slot->DstNumber())[static_cast<size_t>(c)];
            }
            if (!free) {
                continue;
            }
            ScInst* copy = NewStoreCopy(def, values, held);
            at->block->InsertInstBefore(at, copy);
            copy->SetFlag(InstFlag::GroupStart);
            NoteMade(*copy, def.sequence, def.sequence);
            for (int c : mask.Written()) {
                stored[c] = static_cast<uint8_t>(c);
            }
            SetSrc(*at, 1, copy, stored);
            WriteMask written = kWriteNone;
            for (int c = 0; c < kNumChannels; ++c) {
                if (stored[c] < kNumChannels) {
                    written.Write(c);
                }
            }
            at->writeMask = written;
            MoveIntoSlot(spilled, *slot, mask);
            return true;
        }
        return false;
    }

    // A store writes only its value's channels, so values whose channels differ can share a slot: the value's slot,
    // and whatever else owns channels of it, moves into the lowest slot in use below it that owns none of them. The
    // stores and reloads that read the slot instructions follow their numbers.
    void MoveIntoLowerSlot(ScInst& spilled) {
        const int32_t from = spilled.spillSlotLink->DstNumber();
        std::array<ScInst*, 4>& mine = cfg_.SpillSlotOwnersOf(from);
        for (int32_t j = 0; j < std::min(cfg_.spillBaseSlots, from); ++j) {
            if (cfg_.freeSpillSlots->TestBit(static_cast<size_t>(j))) {
                continue;
            }
            std::array<ScInst*, 4>& theirs = cfg_.SpillSlotOwnersOf(j);
            bool apart = true;
            for (size_t c = 0; c < mine.size(); ++c) {
                apart = apart && !(mine[c] && theirs[c]);
            }
            if (!apart) {
                continue;
            }
            for (size_t c = 0; c < mine.size(); ++c) {
                if (ScInst* owner = std::exchange(mine[c], nullptr)) {
                    theirs[c] = owner;
                    owner->SetOperandNumKind(0, j, OperandKind::ScratchSlot);
                }
            }
            cfg_.freeSpillSlots->SetBit(static_cast<size_t>(from));
            return;
        }
    }

    // The value's slot becomes free and its channels are owned in `into`'s slot; its reloads follow the slot number.
    void MoveIntoSlot(ScInst& spilled, ScInst& into, WriteMask mask) {
        ScInst* own = spilled.spillSlotLink;
        std::array<ScInst*, 4>& owners = cfg_.SpillSlotOwnersOf(own->DstNumber());
        const auto from = static_cast<size_t>(own->DstNumber());
        const int32_t to = into.DstNumber();
        for (int c : mask.Written()) {
            cfg_.SpillSlotOwnersOf(to)[static_cast<size_t>(c)] = own;
        }
        bool emptied = true;
        for (int c = 0; c < kNumChannels; ++c) {
            auto& owner = owners[static_cast<size_t>(c)];
            if (owner == own && mask.Writes(c)) {
                owner = nullptr;
            }
            emptied = emptied && !owner;
        }
        if (emptied) {
            cfg_.freeSpillSlots->SetBit(from);
        }
        own->SetOperandNumKind(0, to, OperandKind::ScratchSlot);
    }

    ScCfg& cfg_;
    RaGraph* graph_ = nullptr;
    ChannelIntervals* intervals_ = nullptr;
    const VliwTarget& target_;
    ScInst* base_;
    std::vector<ScInst*> stores_;
    std::map<std::pair<ScInst*, int>, ScInst*> remats_;  // Of the current group, by value and channel.
    std::vector<Gathered> gathers_;                      // Of the current group.
    std::vector<ScInst*> removals_;                      // Values recomputed for some read, in the order met.
    std::unordered_set<ScInst*> removable_;
    bool changed_ = false;
    bool getsCode_ = false;  // The current group gets spill code in front of it.
};

}  // namespace

ScInst* ScCfg::GetSpillBase() {
    if (!spillBase) {
        spillBase = ScInst::Create(IrOp::DeclareResource, &compiler, true);
        spillBase->MakeDeclaration(OperandKind::Scratch, scratchBuffers.Count());
        spillBase->srcPos = kSyntheticPos;
        entryBlock->InsertDeclaration(spillBase);
    }
    return spillBase;
}

ScInst* ScCfg::SpillSlotFor(ScInst& inst, ScInst& decl) {
    if (HasAllocatableDst(inst)) {
        if (inst.spillSlotLink) {
            return inst.spillSlotLink;
        }
        const int free = freeSpillSlots->FindFirstSet();
        if (free < 0) {
            compiler.Abort(ScStatus::OutOfSpillSlots);
        }
        ScInst* slot = NewSpillSlotInst(decl, free);
        if (free >= ScratchDeclSize(decl)) {
            SetScratchDeclSize(decl, free + 1);
        }
        if (&decl == spillBase) {
            for (int c : inst.writeMask.Written()) {
                SpillSlotOwnersOf(free)[static_cast<size_t>(c)] = slot;
            }
        }
        return slot;
    }
    if (inst.IsLiteralDef() && inst.IsLiteralChannel(0)) {
        return NewSpillSlotInst(decl, static_cast<int32_t>(inst.LiteralBits(0)));
    }
    return nullptr;
}

std::array<ScInst*, 4>& ScCfg::SpillSlotOwnersOf(int32_t slot) {
    if (slot < 0 || static_cast<size_t>(slot) >= spillSlotOwners.size()) {
        compiler.Abort(ScStatus::OutOfRegisters);
    }
    return spillSlotOwners[static_cast<size_t>(slot)];
}

ScInst* ScCfg::NewSpillSlotInst(const ScInst& decl, int32_t slot) {
    ScInst* inst = ScInst::Create(IrOp::SpillSlot, &compiler, true);
    inst->MakeDeclaration(OperandKind::ScratchSlot, slot);
    inst->srcPos = kSyntheticPos;
    entryBlock->InsertDeclaration(inst);
    if (&decl == spillBase && slot >= 0 && static_cast<size_t>(slot) < freeSpillSlots->BitCount()) {
        freeSpillSlots->ClearBit(static_cast<size_t>(slot));
    }
    return inst;
}

int32_t ScCfg::ScratchDeclSize(const ScInst& decl) const {
    return &decl == spillBase ? spillBaseSlots : scratchBuffers.Get(static_cast<uint32_t>(decl.DstNumber())).size;
}

// The spill array is numbered past the buffers that the program declares, so its size is kept apart from theirs.
void ScCfg::SetScratchDeclSize(const ScInst& decl, int32_t size) {
    if (&decl == spillBase) {
        spillBaseSlots = size;
    } else {
        scratchBuffers.At(static_cast<uint32_t>(decl.DstNumber())).size = size;
    }
}

namespace {

// A phi kept out of spilling that found no register holds one the loop cannot spare: from the next attempt on, such
// phis are spilled like other values, stored where their sources are defined.
void LetPhisSpillWhereOneFoundNoRegister(ScCfg& cfg) {
    if (cfg.phisMaySpill) {
        return;
    }
    std::vector<ScInst*> kept;
    for (ScBlock* block : cfg.Blocks()) {
        for (ScInst* inst : block->Insts()) {
            if (!inst->IsLinked() || !KeepsRegisterAsPhi(*inst) || !inst->HasFlag(InstFlag::NoSpill)) {
                continue;
            }
            kept.push_back(inst);
            const auto number = static_cast<size_t>(inst->DstNumber());
            cfg.phisMaySpill |= HasAllocatableDst(*inst) && number < cfg.numberReg.size() && cfg.numberReg[number] < 0;
        }
    }
    for (ScInst* phi : cfg.phisMaySpill ? kept : std::vector<ScInst*>{}) {
        phi->ClearFlag(InstFlag::NoSpill);
    }
}

}  // namespace

bool VliwTarget::InsertSpillCode(ScCfg& cfg, RaGraph& graph) {
    LetPhisSpillWhereOneFoundNoRegister(cfg);
    return SpillWriter(cfg, graph, *this).Run();
}

bool VliwTarget::InsertSpillCodeForIntervals(ScCfg& cfg, ArenaVector<uint32_t>& channelMap, const void* /*unused*/,
                                             ArenaVector<VliwChannelInterval*>& records) {
    ChannelIntervals intervals{channelMap, records};
    return SpillWriter(cfg, intervals, *this).Run();
}

}  // namespace yub::sc
