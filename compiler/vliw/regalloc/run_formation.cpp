// Run formation of the VLIW allocation. Consecutive groups form runs, which the code generator turns into clauses; a
// run holds at most 128 slots, and some values live only within one run (the LDS queue entries, the constant-cache
// reads and their bank set-ups, the index registers and the clause temporaries) or one group (the forwarding
// registers). The pass cuts the runs that grow too long and then repairs every run so that what it reads is valid in
// it:
// 1. runs are cut before the group that would pass the limit, and fetches and constant loads start runs of their own;
// 2. queue entries that a run leaves unread are popped at its end, by the reads after it or by new pop moves;
// 3. each run sets up its own constant-cache banks and reads, and loads the index registers it reads;
// 4. clause temporaries read outside the run, and forwarding registers read outside the next group, get numbers of
//    their own, so that the colouring gives them general registers.

#include "compiler/vliw/regalloc/run_formation.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/operand_kind.h"
#include "compiler/ir/swizzle.h"
#include "compiler/vliw/groups/group_checker.h"
#include "compiler/vliw/regalloc/group_forwarding.h"
#include "compiler/vliw/regalloc/groups.h"
#include "compiler/vliw/regalloc/ra_graph.h"
#include "compiler/vliw/regalloc/register_allocation.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {
namespace {

constexpr int32_t kRunSlotLimit = 128;
constexpr int32_t kRunSlotMargin = 5;
constexpr int32_t kAlwaysStartRunLimit = 8;
constexpr int32_t kBankEntries = 32;
constexpr int kRunLocalClass = 2;
constexpr int kGroupLocalClass = 3;

bool SkipsBlock(const ScBlock& block) {
    return block.IsIfHeader() || block.IsLoopHeader();
}

ScInst* FirstLinkedMember(ScInst* group) {
    ScInst* found = nullptr;
    ForEachMember(group, [&](ScInst* member) {
        if (!found && member->IsLinked()) {
            found = member;
        }
    });
    return found;
}

// The linked members of a group, taken before the walk over them changes the group. Every group of every run is
// listed on each allocation attempt, and few have more members than the ALU slots, so they are kept inline.
class GroupMembers {
public:
    void PushBack(ScInst* member) {
        if (count_ < inline_.size()) {
            inline_[count_] = member;
        } else {
            if (more_.empty()) {
                more_.assign(inline_.begin(), inline_.end());
            }
            more_.push_back(member);
        }
        ++count_;
    }
    size_t size() const { return count_; }
    ScInst* operator[](size_t i) const { return data()[i]; }
    ScInst* const* begin() const { return data(); }
    ScInst* const* end() const { return data() + count_; }

private:
    ScInst* const* data() const { return more_.empty() ? inline_.data() : more_.data(); }

    std::array<ScInst*, 8> inline_{};
    std::vector<ScInst*> more_;
    size_t count_ = 0;
};

GroupMembers LinkedMembers(ScInst* group) {
    GroupMembers members;
    ForEachMember(group, [&](ScInst* member) {
        if (member->IsLinked()) {
            members.PushBack(member);
        }
    });
    return members;
}

ScInst* LastMember(ScInst* group) {
    ScInst* last = group;
    ForEachMember(group, [&](ScInst* member) { last = member; });
    return last;
}

bool HasAluMember(ScInst* group) {
    bool alu = false;
    ForEachMember(group, [&](ScInst* member) { alu = alu || (member->IsLinked() && member->HasOpFlag(OpFlag::Alu)); });
    return alu;
}

// Declarations, literals, inputs and markers take no slot and do not start runs; bank set-ups are counted.
bool SkipsGroup(const ScInst& lead) {
    if (lead.HasOpFlag(OpFlag::BlockHead) || lead.HasOpFlag(OpFlag::BlockTail)) {
        return true;
    }
    return lead.HasOpFlag(OpFlag::ResourceDeclaration, OpFlag::Literal, OpFlag::Input, OpFlag::VertexInput,
                          OpFlag::Undefined) &&
           lead.DstKind() != OperandKind::ConstCacheBank;
}

bool AlwaysStartsRun(const ScInst& lead) {
    return lead.HasOpFlag(OpFlag::Fetch) || lead.Is(IrOp::LoadConstant);
}

void MarkRunStart(ScInst* group) {
    if (ScInst* lead = FirstLinkedMember(group)) {
        lead->RenormalizeGroupStart();
    }
}

// A run start reads nothing forwarded: the previous group's results end with the run before it.
void ClearForwardedReads(ScInst* group) {
    ForEachMember(group, [](ScInst* member) {
        member->ClearFlag(InstFlag::ForwardedReads);
        for (int s = 1; s <= member->srcCount; ++s) {
            member->Src(s).forwarded = false;
        }
    });
}

int QueueEntriesOf(const ScInst& inst) {
    if (inst.HasOpFlag(OpFlag::LdsRead)) {
        return inst.HasOpFlag(OpFlag::LdsSingleRead) ? 1 : inst.HasOpFlag(OpFlag::LdsPairRead) ? 2 : 0;
    }
    if (inst.HasOpFlag(OpFlag::Project) && inst.srcCount >= 1 && inst.SrcKind(1) == OperandKind::Lds) {
        const ScInst* access = inst.GetOperandDef(1);
        return access && access->HasOpFlag(OpFlag::LdsTwoWords) ? 2 : 1;
    }
    return 0;
}

bool ReadsQueue(const ScInst& inst, int s) {
    const ScInst* def = inst.GetOperandDef(s);
    return def && def->IsQueueProducer();
}

// The channels of the register that the scheduler gave the value that source `s` of `inst` reads, as a number and
// channels; no channels where the value has no such register.
std::pair<int32_t, ChannelFlags> FixedChannelsRead(const ScInst& inst, int s) {
    const ScInst* def = inst.GetOperandDef(s);
    if (!def || !def->HasFlag(InstFlag::FixedRegister) || !IsRegisterKind(def->DstKind())) {
        return {0, ChannelFlags{}};
    }
    return {def->DstNumber(), SwizzleChannelsRead(inst.GetSrcSwizzle(s))};
}

// Whether `reader` reads a channel that `writer` writes of a register that the scheduler gave.
bool ReadsFixedChannelOf(const ScInst& reader, const ScInst& writer) {
    if (&reader == &writer || !writer.IsLinked() || !writer.HasFlag(InstFlag::FixedRegister) ||
        !HasAllocatableDst(writer)) {
        return false;
    }
    for (int s = 1; s <= reader.NumSrcs(); ++s) {
        const auto [number, channels] = FixedChannelsRead(reader, s);
        if (number == writer.DstNumber() && channels.Meets(writer.writeMask.Written())) {
            return true;
        }
    }
    return false;
}

// Takes `inst` out of its group and its list, leaving the group's chain and start mark whole.
void TakeOutOfGroup(ScInst* inst) {
    ScInst* prev = inst->prev;
    ScInst* next = inst->next;
    const bool chained = inst->HasFlag(InstFlag::ChainedToNext);
    const bool prevInGroup = prev && prev->HasFlag(InstFlag::ChainedToNext);
    const bool marked = inst->HasFlag(InstFlag::GroupStart);
    if (prevInGroup && !chained) {
        prev->ClearFlag(InstFlag::ChainedToNext);
    }
    inst->RemoveFromList();
    inst->ClearFlag({InstFlag::ChainedToNext, InstFlag::GroupStart});
    // The mark goes to the rest of the group, or to the next group when the instruction was all of it.
    if (marked && (chained || !prevInGroup) && next && next->next) {
        next->SetFlag(InstFlag::GroupStart);
        next->RenormalizeGroupStart();
    }
}

class RunFormer {
public:
    RunFormer(VliwTarget& target, ScCfg& cfg, RaGraph* graph)
        : target_(target), cfg_(cfg), compiler_(cfg.compiler), graph_(graph) {}

    int32_t Run() {
        CutRuns();
        RepairQueues();
        SetUpRuns();
        RenumberLocalValues();
        cfg_.flags.Set(CfgFlag::RunsFormed);
        return created_;
    }

private:
    int32_t NewNumber() {
        ++created_;
        return cfg_.NewExtraRegNumber(graph_);
    }

    template <typename Visit>
    void ForEachRunBlock(Visit visit) {
        for (ScBlock* block : cfg_.Blocks()) {
            if (!SkipsBlock(*block)) {
                visit(*block);
            }
        }
    }

    // Phase 1. A run that grows too long is cut before its last group whose reads find their ports without the
    // results of the group before: the schedule may have placed a group where only those direct reads let it fit.
    void CutRuns() {
        const VliwAluGroupChecker& checker = target_.GroupChecker();
        int32_t length = 0;
        bool pending = false;
        int32_t alwaysStarts = 0;
        ScInst* lastFit = nullptr;  // Of the run's groups after its first, the last that can start a run.
        int32_t lengthBeforeLastFit = 0;
        const auto cut = [&](ScInst* group) {
            MarkRunStart(group);
            ClearForwardedReads(group);
            lastFit = nullptr;
        };
        // Slots of members that a run start had to give groups of their own, which the walk passes over.
        int32_t splitSlots = 0;
        // The group before gave members groups of their own, which now come between it and the group after.
        bool afterSplit = false;
        ForEachRunBlock([&](ScBlock& block) {
            lastFit = nullptr;
            afterSplit = false;
            ForEachGroup(block, [&](ScInst* group) {
                ScInst* lead = FirstLinkedMember(group);
                if (!lead || SkipsGroup(*lead)) {
                    return;
                }
                if (AlwaysStartsRun(*lead)) {
                    if (++alwaysStarts > kAlwaysStartRunLimit) {
                        alwaysStarts = 1;
                    }
                    pending = true;
                    afterSplit = false;
                    length = 0;
                    cut(group);
                    return;
                }
                alwaysStarts = 0;
                if (lead->GroupHasStartMark()) {
                    length = 0;
                    lastFit = nullptr;
                    splitSlots = FitReadsAtRunStart(group);
                } else if (pending) {
                    cut(group);
                    length = 0;
                    splitSlots = FitReadsAtRunStart(group);
                } else if (afterSplit) {
                    // The members that the group before gave up now stand between it and this group, which so
                    // reads none of its results directly and must find a port for every register.
                    splitSlots = FitReadsAtRunStart(group);
                    if (ScInst* first = FirstLinkedMember(group);
                        length > 0 && first && checker.ReadsFitAtClauseStart(*first)) {
                        lastFit = group;
                        lengthBeforeLastFit = length;
                    }
                } else if (length > 0 && checker.ReadsFitAtClauseStart(*lead)) {
                    lastFit = group;
                    lengthBeforeLastFit = length;
                }
                const int32_t slots = VliwGroupSlotCount(compiler_, group, true) + splitSlots;
                afterSplit = splitSlots > 0;
                splitSlots = 0;
                length += slots;
                pending = false;
                if (length + kRunSlotMargin >= kRunSlotLimit) {
                    if (lastFit && lastFit != group) {
                        length -= lengthBeforeLastFit;
                        cut(CutPointBefore(lastFit));
                    } else {
                        cut(CutPointBefore(group));
                        length = slots;
                    }
                }
            });
        });
    }

    // Where a run is cut before `group`. When the allocation renumbers by representatives, the phi copies just
    // before the group go into the new run with it, so that the copies of one edge stay in one run.
    ScInst* CutPointBefore(ScInst* group) {
        if (compiler_.AllocationMode() != kRepresentativeMode) {
            return group;
        }
        ScInst* point = group;
        for (ScInst* prev = point->prev; prev && prev != point->block->headMarker && prev->HasFlag(InstFlag::PhiCopy);
             prev = point->prev) {
            point = prev->GroupFirst();
        }
        return point;
    }

    // A group that starts a run reads every register through the ports, where the schedule may have let it read
    // some results of the group before directly (as before a reload put in front of it). While its reads do not fit,
    // its last member that no other member reads moves to a group of its own after it. Returns their slots.
    int32_t FitReadsAtRunStart(ScInst* group) {
        const VliwAluGroupChecker& checker = target_.GroupChecker();
        int32_t moved = 0;
        for (;;) {
            ScInst* lead = FirstLinkedMember(group);
            if (!lead || checker.ReadsFitAtClauseStart(*lead)) {
                return moved;
            }
            const GroupMembers members = LinkedMembers(group);
            ScInst* leaving = nullptr;
            for (size_t i = members.size(); i-- > 1 && !leaving;) {
                ScInst* candidate = members[i];
                bool read = false;
                for (size_t j = 0; j < members.size() && !read; ++j) {
                    const ScInst* other = members[j];
                    read = other != candidate && other->GetTiedDef() == candidate;
                    for (int s = 1; s <= other->srcCount && !read; ++s) {
                        read = other != candidate && other->GetOperandDef(s) == candidate;
                    }
                }
                leaving = read ? nullptr : candidate;
            }
            if (!leaving) {
                return moved;
            }
            SplitOff(leaving, nullptr);
            moved += VliwGroupSlotCount(compiler_, leaving, true);
        }
    }

    // Phase 2.
    bool IsRunBoundary(ScInst* group, ScInst& lead) {
        return lead.GroupHasStartMark() && (HasAluMember(group) || lead.HasOpFlag(OpFlag::Fetch));
    }

    void RepairQueues() {
        ForEachRunBlock([&](ScBlock& block) {
            int32_t pending = 0;
            ScInst* group = block.FirstInst();
            while (group && group != block.tailMarker) {
                ScInst* after = LastMember(group)->next;
                ScInst* lead = FirstLinkedMember(group);
                if (!lead) {
                    group = after;
                    continue;
                }
                if (IsRunBoundary(group, *lead)) {
                    if (pending > 0 && group->prev && group->prev != block.headMarker) {
                        // The walk goes on at the new run's start, which the moves left where they were.
                        group = PopAtRunEnd(block, group, pending)->next;
                        pending = 0;
                        continue;
                    }
                    pending = 0;
                }
                std::array<int, 4> counters{};
                for (ScInst* member : LinkedMembers(group)) {
                    pending += QueueEntriesOf(*member);
                    for (int s = 1; s <= member->NumSrcs(); ++s) {
                        if (ReadsQueue(*member, s)) {
                            VliwCountQueueReads(pending, counters, *member, s);
                        }
                    }
                }
                group = after;
            }
        });
    }

    // The groups from `boundary` on give the finished run the reads of its pending entries. Returns the finished
    // run's last instruction.
    ScInst* PopAtRunEnd(ScBlock& block, ScInst* boundary, int32_t& pending) {
        ScInst* placeAfter = boundary->prev;
        int placed = 0;
        const auto place = [&](ScInst* inst) {
            block.InsertInstAfter(placeAfter, inst);
            inst->ClearFlag({InstFlag::ChainedToNext, InstFlag::GroupStart});
            // A group reads the head of the queue and takes it off when it has run, so the pops of one entry share
            // a group while it can issue, and the next entry's pops begin the next group.
            if (placed > 0 && placeAfter->GetOperandDef(1) == inst->GetOperandDef(1)) {
                placeAfter->SetFlag(InstFlag::ChainedToNext);
                ScInst* first = placeAfter->GroupFirst();
                const bool fits = target_.CanIssueAsOneGroup(*first);
                // The trial marks its group as a clause start, but the pops end the run before.
                first->ClearGroupStartMarks();
                if (!fits) {
                    placeAfter->ClearFlag(InstFlag::ChainedToNext);
                }
            }
            placeAfter = inst;
            ++placed;
        };
        for (ScInst* group = boundary; pending > 0 && group && group != block.tailMarker;) {
            ScInst* after = LastMember(group)->next;
            std::array<int, 4> counters{};
            const GroupMembers members = LinkedMembers(group);
            std::vector<bool> pops;
            for (ScInst* member : members) {
                pops.push_back(member->IsQueuePopMove());
            }
            for (size_t i = 0; i < members.size() && pending > 0; ++i) {
                ScInst* member = members[i];
                if (pops[i]) {
                    const bool forwarded = member->HasFlag(InstFlag::ForwardedReads);
                    if (after && after->next) {
                        target_.MarkForwardedSources(*after, cfg_);
                    }
                    if (ScInst* next = i + 1 < members.size() ? members[i + 1] : nullptr; next && forwarded) {
                        next->SetFlag(InstFlag::ForwardedReads);
                    }
                    TakeOutOfGroup(member);
                    if (member->HasFlag(InstFlag::FixedRegister)) {
                        member->SetOperandNumKind(0, NewNumber(), member->DstKind());
                        member->ClearFlag(InstFlag::FixedRegister);
                    }
                    place(member);
                    VliwCountQueueReads(pending, counters, *member, 1);
                    continue;
                }
                for (int s = 1; s <= member->NumSrcs() && pending > 0; ++s) {
                    if (!ReadsQueue(*member, s)) {
                        continue;
                    }
                    ScInst* copy = MakePopMove(*member, s);
                    if (!CanStillIssue(*member->GroupFirst())) {
                        SplitOff(member, after);
                    }
                    place(copy);
                    VliwCountQueueReads(pending, counters, *member, s);
                }
            }
            group = after;
        }
        return placeAfter;
    }

    // Whether a group of the run after can issue as it stands. The trial marks the group's first ALU member as a clause
    // start; the group keeps the marks it had, so that one inside the run does not begin a clause of its own, where
    // it would lose the results that it reads from the group before.
    bool CanStillIssue(ScInst& first) {
        std::vector<ScInst*> marked;
        std::vector<ScInst*> members;
        for (ScInst* member = &first; member;
             member = member->HasFlag(InstFlag::ChainedToNext) ? member->next : nullptr) {
            members.push_back(member);
            if (member->HasFlag(InstFlag::GroupStart)) {
                marked.push_back(member);
            }
        }
        const bool fits = target_.CanIssueAsOneGroup(first);
        for (ScInst* member : members) {
            member->SetFlag(InstFlag::GroupStart, std::ranges::find(marked, member) != marked.end());
        }
        return fits;
    }

    // A move that pops the queue entries that source `s` of `member` reads; the source reads the move.
    ScInst* MakePopMove(ScInst& member, int s) {
        ScInst* queue = member.GetOperandDef(s);
        ScInst* copy = ScInst::Create(IrOp::Mov, &compiler_);
        copy->srcCount = 1;
        copy->SetFlag(InstFlag::HasDst);
        copy->SetOperandNumKind(0, NewNumber(), OperandKind::Temp);
        WriteMask mask = kWriteNone;
        Swizzle swizzle = kUnusedSwizzle;
        for (int c : SwizzleChannelsRead(member.GetSrcSwizzle(s))) {
            mask.Write(c);
            swizzle[c] = static_cast<uint8_t>(c);
        }
        copy->writeMask = mask;
        copy->SetOperandDef(1, queue);
        copy->Src(1).kind = queue->DstKind();
        copy->Src(1).number = queue->DstNumber();
        copy->SetSrcSwizzle(1, swizzle);
        copy->Src(1).forwarded = member.Src(s).forwarded;
        member.ReplaceOperandDef(s, copy);
        member.Src(s).kind = OperandKind::Temp;
        member.Src(s).number = copy->DstNumber();
        member.Src(s).forwarded = false;
        return copy;
    }

    // Gives `member` a group of its own right after the group it was in. The group read the registers that the
    // scheduler gave before any member wrote them: a member that writes a channel that a moved one reads moves on too,
    // and each takes a group of its own, readers before writers. Where they cannot be ordered so, only `member` moves.
    void SplitOff(ScInst* member, ScInst* after) {
        ScInst* first = member->GroupFirst();
        ScInst* last = LastMember(first);
        if (first == last) {
            return;
        }
        if (after && after->next) {
            target_.MarkForwardedSources(*after, cfg_);
        }
        std::vector<ScInst*> moving = MembersMovingWith(*member);
        if (moving.size() == 1) {
            ReleaseOverwrittenReads(*member);
        }
        ScInst* placeAfter = last;
        for (ScInst* inst : moving) {
            if (inst != placeAfter) {
                TakeOutOfGroup(inst);
                placeAfter->block->InsertInstAfter(placeAfter, inst);
            } else {
                inst->prev->ClearFlag(InstFlag::ChainedToNext);
            }
            StandAlone(*inst);
            placeAfter = inst;
        }
    }

    // Where `member` moves alone although another member writes a register that the scheduler gave and that it reads
    // (the two read what the other writes, so neither order keeps both reads), that member's result takes a number of
    // its own, for the allocation to give it a register that `member` does not read.
    void ReleaseOverwrittenReads(ScInst& member) {
        for (ScInst* writer : LinkedMembers(member.GroupFirst())) {
            if (!ReadsFixedChannelOf(member, *writer)) {
                continue;
            }
            const int32_t previous = writer->DstNumber();
            const int32_t number = NewNumber();
            writer->SetOperandNumKind(0, number, writer->DstKind());
            writer->ClearFlag(InstFlag::FixedRegister);
            for (ScInst* user : writer->users) {
                for (int s = 1; s <= user->NumSrcs(); ++s) {
                    if (user->GetOperandDef(s) == writer && user->Src(s).number == previous) {
                        user->Src(s).number = number;
                    }
                }
            }
        }
    }

    // `member` and the members of its group that write a channel that one of them reads, in the order they can run in
    // groups of their own after the rest.
    static std::vector<ScInst*> MembersMovingWith(ScInst& member) {
        std::vector<ScInst*> staying;
        for (ScInst* other : LinkedMembers(member.GroupFirst())) {
            if (other != &member) {
                staying.push_back(other);
            }
        }
        std::vector<ScInst*> moving{&member};
        for (bool grew = true; grew;) {
            grew = false;
            for (size_t i = 0; i < staying.size(); ++i) {
                const bool overwrites = std::ranges::any_of(
                    moving, [&](const ScInst* reader) { return ReadsFixedChannelOf(*reader, *staying[i]); });
                if (overwrites) {
                    moving.push_back(staying[i]);
                    staying.erase(staying.begin() + static_cast<std::ptrdiff_t>(i));
                    grew = true;
                    break;
                }
            }
        }
        std::vector<ScInst*> ordered;
        while (!moving.empty()) {
            const auto next = std::ranges::find_if(moving, [&](const ScInst* writer) {
                return std::ranges::none_of(
                    moving, [&](const ScInst* reader) { return ReadsFixedChannelOf(*reader, *writer); });
            });
            if (next == moving.end()) {
                return {&member};
            }
            ordered.push_back(*next);
            moving.erase(next);
        }
        return ordered;
    }

    // The flags of an instruction that was taken out of its group into one of its own: it reads nothing forwarded.
    static void StandAlone(ScInst& inst) {
        inst.ClearFlag({InstFlag::ChainedToNext, InstFlag::ForwardedReads, InstFlag::GroupStart});
        for (int s = 1; s <= inst.srcCount; ++s) {
            inst.Src(s).forwarded = false;
        }
    }

    // Phase 3.
    // What a run has set up. A run may go on in the next block, which the blocks before it need not dominate, so the
    // tables start again in every block and what a block reads is set up at its own start.
    struct RunState {
        ScInst* start = nullptr;  // The first instruction of the run, or of its part in this block.
        std::vector<ScInst*> bankSetUp;
        std::vector<ScInst*> reads;  // kBankEntries a bank.
        std::array<bool, 4> loaded{};
        std::array<bool, 4> reloaded{};
        // The bank set-ups of the whole run, and whether a read of the run used each.
        std::vector<std::pair<ScInst*, bool>> setUps;
    };

    void SetUpRuns() {
        const auto banks = static_cast<size_t>(target_.GetConstantCacheBankCount());
        RunState run;
        std::vector<ScInst*> unused;
        const auto resetBlock = [&](ScInst* start) {
            run.start = start;
            run.bankSetUp.assign(banks, nullptr);
            run.reads.assign(banks * kBankEntries, nullptr);
            run.loaded = {};
            run.reloaded = {};
        };
        const auto resetRun = [&](ScInst* start) {
            for (const auto& [setUp, used] : run.setUps) {
                if (!used && setUp->IsLinked()) {
                    unused.push_back(setUp);
                }
            }
            run.setUps.clear();
            resetBlock(start);
        };
        resetRun(nullptr);
        ForEachRunBlock([&](ScBlock& block) {
            bool first = true;
            ScInst* group = block.FirstInst();
            while (group && group != block.tailMarker) {
                ScInst* after = LastMember(group)->next;
                ScInst* lead = FirstLinkedMember(group);
                if (lead && lead->GroupHasStartMark()) {
                    resetRun(lead);
                } else if (lead && first) {
                    resetBlock(lead);
                }
                first = first && !lead;
                for (ScInst* member : LinkedMembers(group)) {
                    Record(run, *member);
                    for (int s = 1; s <= member->NumSrcs(); ++s) {
                        ScInst* def = member->GetOperandDef(s);
                        if (def && def->WritesKcKind()) {
                            ServeConstantRead(run, *member, s, *def);
                        } else if (def && def->WritesIndexKind()) {
                            group = ServeIndexRead(run, group, *member, s, *def);
                        }
                    }
                }
                group = after;
            }
        });
        resetRun(nullptr);
        RemoveUnusedSetUps(unused);
    }

    // A bank set-up that no read of its run used goes, and so do the reads that still name it: a reader in another
    // run was given a read of its own, so that such a read is left over from an earlier forming of the runs. A set-up
    // stays while a read of it is still read.
    void RemoveUnusedSetUps(const std::vector<ScInst*>& unused) {
        if (unused.empty()) {
            return;
        }
        const std::unordered_set<const ScInst*> setUps(unused.begin(), unused.end());
        std::vector<ScInst*> reads;
        std::unordered_set<const ScInst*> stillRead;
        for (ScBlock* block : cfg_.Blocks()) {
            for (ScInst* inst : block->Insts()) {
                if (inst->IsLinked() && inst->WritesKcKind() && inst->srcCount >= 1 &&
                    setUps.contains(inst->GetOperandDef(1))) {
                    reads.push_back(inst);
                }
            }
        }
        if (!reads.empty()) {
            const std::unordered_set<const ScInst*> candidates(reads.begin(), reads.end());
            for (ScBlock* block : cfg_.Blocks()) {
                for (ScInst* inst : block->Insts()) {
                    for (int s = 1; inst->IsLinked() && s <= inst->srcCount; ++s) {
                        if (candidates.contains(inst->GetOperandDef(s))) {
                            stillRead.insert(inst->GetOperandDef(s));
                        }
                    }
                }
            }
        }
        std::unordered_set<const ScInst*> kept;
        for (ScInst* inst : reads) {
            if (stillRead.contains(inst)) {
                kept.insert(inst->GetOperandDef(1));
            } else {
                inst->Unlink(cfg_.KeepsUseLists(), false);
            }
        }
        for (ScInst* setUp : unused) {
            if (!kept.contains(setUp) && setUp->IsLinked()) {
                setUp->Unlink(cfg_.KeepsUseLists(), false);
            }
        }
    }

    void Record(RunState& run, ScInst& inst) {
        if (IsBankSetUp(inst)) {
            const int32_t bank = inst.DstNumber();
            if (bank >= 0 && static_cast<size_t>(bank) < run.bankSetUp.size() && !run.bankSetUp[bank]) {
                run.bankSetUp[static_cast<size_t>(bank)] = &inst;
                run.setUps.emplace_back(&inst, false);
            }
        } else if (inst.WritesKcKind()) {
            if (ScInst** entry = ReadEntry(run, inst)) {
                if (!*entry) {
                    *entry = &inst;
                }
            }
        }
        if (inst.HasOpFlag(OpFlag::Exclusive)) {
            if (const int c = WriteMaskSingleChannel(inst.writeMask); c >= 0) {
                run.loaded[static_cast<size_t>(c)] = true;
            }
        }
    }

    static bool IsBankSetUp(const ScInst& inst) {
        return inst.Is(IrOp::DeclareResource) && inst.DstKind() == OperandKind::ConstCacheBank;
    }

    // The table entry of a constant-cache read: its bank's, at its line minus the bank's base line.
    static ScInst** ReadEntry(RunState& run, const ScInst& read) {
        const ScInst* bank = read.srcCount >= 1 ? read.GetOperandDef(1) : nullptr;
        if (!bank || !IsBankSetUp(*bank)) {
            return nullptr;
        }
        const int32_t index = bank->DstNumber();
        const int32_t offset = read.dstIndex - bank->dstIndex;
        if (index < 0 || static_cast<size_t>(index) >= run.bankSetUp.size() || offset < 0 || offset >= kBankEntries) {
            return nullptr;
        }
        return &run.reads[static_cast<size_t>(index) * kBankEntries + static_cast<size_t>(offset)];
    }

    // Links `inst` as the run's new first group.
    void InsertAtRunStart(RunState& run, ScInst* inst) {
        ScInst* start = run.start;
        const bool marked = start->GroupHasStartMark();
        start->block->InsertInstBefore(start, inst);
        inst->ClearFlag({InstFlag::ChainedToNext, InstFlag::GroupStart});
        if (marked) {
            start->ClearGroupStartMarks();
            inst->SetFlag(InstFlag::GroupStart);
        }
        run.start = inst;
        // The old first group now follows the new one and may read its results.
        target_.MarkForwardedSources(*start, cfg_);
    }

    void ServeConstantRead(RunState& run, ScInst& member, int s, ScInst& def) {
        ScInst** entry = ReadEntry(run, def);
        if (!entry || !run.start) {
            return;
        }
        ScInst* read = *entry;
        if (!read) {
            read = def.Clone();
            read->RegisterAsUser();
            *entry = read;
            InsertAtRunStart(run, read);
        }
        if (read != &def) {
            member.ReplaceOperandDef(s, read);
        }
        ScInst* bank = read->GetOperandDef(1);
        const auto index = static_cast<size_t>(bank->DstNumber());
        ScInst* setUp = run.bankSetUp[index];
        if (!setUp) {
            setUp = bank->Clone();
            setUp->RegisterAsUser();
            InsertAtRunStart(run, setUp);
            run.bankSetUp[index] = setUp;
            run.setUps.emplace_back(setUp, true);
        }
        if (setUp != bank) {
            read->ReplaceOperandDef(1, setUp);
        }
        for (auto& [recorded, used] : run.setUps) {
            used = used || recorded == setUp;
        }
    }

    // Loads the index register that source `s` of `member` reads in the run, when the run has not loaded it. Returns
    // the group that now holds `member`.
    ScInst* ServeIndexRead(RunState& run, ScInst* group, ScInst& member, int s, ScInst& index) {
        ScInst* load = index.srcCount >= 1 ? index.GetOperandDef(1) : nullptr;
        const int c = load ? WriteMaskSingleChannel(load->writeMask) : -1;
        if (c < 0 || !run.start) {
            return group;
        }
        const auto channel = static_cast<size_t>(c);
        ScInst* first = FirstLinkedMember(group);
        ScInst* source = nullptr;
        if (!run.loaded[channel]) {
            ScInst* reload = load->Clone();
            reload->RegisterAsUser();
            reload->SetFlag(InstFlag::ChainedToNext);
            if (!first->HasOpFlag(OpFlag::Exclusive)) {
                const bool starts = first->GroupHasStartMark();
                first->ClearGroupStartMarks();
                first->block->InsertInstBefore(group, reload);
                if (starts) {
                    reload->RenormalizeGroupStart();
                }
                if (run.start == first) {
                    run.start = reload;
                }
                group = reload;
            } else {
                reload->SetFlag(InstFlag::ChainedToNext, first->HasFlag(InstFlag::ChainedToNext));
                first->SetFlag(InstFlag::ChainedToNext);
                first->block->InsertInstAfter(first, reload);
            }
            run.loaded[channel] = true;
            run.reloaded[channel] = true;
            source = reload;
        } else if (run.reloaded[channel]) {
            source = ScInst::FindLaterChannelWriter(run.start, load->DstNumber(), c);
        }
        if (!source || source == load) {
            return group;
        }
        ScInst* copy = index.Clone();
        copy->ReplaceOperandDef(1, source);
        copy->RegisterAsUser();
        ScInst* last = ScInst::LastOfTiedRun(group);
        copy->SetFlag(InstFlag::ChainedToNext, last->HasFlag(InstFlag::ChainedToNext));
        copy->ClearFlag(InstFlag::GroupStart);
        last->SetFlag(InstFlag::ChainedToNext);
        last->block->InsertInstAfter(last, copy);
        member.ReplaceOperandDef(s, copy);
        return group;
    }

    // Phase 4. Where the colouring works on representatives, the numbers stay.
    void RenumberLocalValues() {
        if (compiler_.AllocationMode() == kRepresentativeMode) {
            return;
        }
        std::vector<bool> defined;
        const auto definedBit = [&](int32_t number, int c) -> std::vector<bool>::reference {
            const size_t bit = static_cast<size_t>(number) * 4 + static_cast<size_t>(c);
            if (bit >= defined.size()) {
                defined.resize(bit + 1 + 64, false);
            }
            return defined[bit];
        };
        ForEachRunBlock([&](ScBlock& block) {
            ForEachGroup(block, [&](ScInst* group) {
                ScInst* lead = FirstLinkedMember(group);
                if (!lead) {
                    return;
                }
                const bool starts = lead->GroupHasStartMark();
                if (starts) {
                    defined.assign(defined.size(), false);
                }
                ScInst* forwarding = ForwardingGroupOf(lead);
                const GroupMembers members = LinkedMembers(group);
                for (ScInst* member : members) {
                    for (int s = 1; s <= member->NumSrcs(); ++s) {
                        ScInst* def = member->GetOperandDef(s);
                        if (!def) {
                            continue;
                        }
                        for (int c : SwizzleChannelsRead(member->GetSrcSwizzle(s))) {
                            int channel = c;
                            ScInst* value = ScInst::FindDefThroughCopies(def, channel);
                            if (!value || !HasAllocatableDst(*value) || value->HasOpFlag(OpFlag::Undefined)) {
                                continue;
                            }
                            const int32_t cls = RaAssignedRegOfValue(cfg_, *value);
                            const bool outsideRun = cls == kRunLocalClass && value->DstNumber() >= 0 &&
                                                    !definedBit(value->DstNumber(), channel);
                            const bool outsideGroup =
                                cls == kGroupLocalClass && (starts || !ScInst::GroupContains(value, forwarding));
                            if (outsideRun || outsideGroup) {
                                value->SetOperandNumKind(0, NewNumber(), value->DstKind());
                                value->ClearFlag(InstFlag::FixedRegister);
                            }
                        }
                    }
                }
                for (ScInst* member : members) {
                    if (HasAllocatableDst(*member) && member->DstNumber() >= 0) {
                        for (int c : member->writeMask.Written()) {
                            definedBit(member->DstNumber(), c) = true;
                        }
                    }
                }
            });
        });
    }

    VliwTarget& target_;
    ScCfg& cfg_;
    ScCompiler& compiler_;
    RaGraph* graph_;
    int32_t created_ = 0;
};

}  // namespace

void VliwCountQueueReads(int32_t& pending, std::array<int, 4>& counters, const ScInst& inst, int index) {
    for (int c : SwizzleChannelsRead(inst.GetSrcSwizzle(index))) {
        if (++counters[static_cast<size_t>(c)] == 1) {
            --pending;
        }
    }
}

int32_t VliwTarget::FormRuns(ScCfg& cfg, RaGraph* graph) {
    RunFormer former(*this, cfg, graph);
    return former.Run();
}

}  // namespace yub::sc
