#include "compiler/emit/waits/scoreboard.h"

#include <algorithm>

#include "compiler/mc/inst_kinds.h"
#include "compiler/mc/isa/immediates.h"
#include "compiler/mc/isa/mc_isa.h"

namespace yub::sc {
namespace {

using Event = WaitScoreboard::Event;
using Kind = McOperandKind;
using enum McOp;

constexpr uint32_t kVm = ToUnderlying(McWaitCounter::VectorMemory);
constexpr uint32_t kLds = ToUnderlying(McWaitCounter::LdsAndScalar);
constexpr uint32_t kExp = ToUnderlying(McWaitCounter::Export);

uint32_t CounterOf(Event event) {
    return event == Event::VectorMemory ? kVm : event <= Event::ScalarMemory ? kLds : kExp;
}

int32_t MaxCount(uint32_t counter) {
    return McIsa::MaxWaitCount(static_cast<McWaitCounter>(counter));
}

bool IsDataShareToken(const McOperand* operand) {
    return operand && (operand->Is(Kind::LdsToken) || operand->Is(Kind::GdsToken));
}

bool MayReachBothMemories(const McInst& flat) {
    bool lds = false, other = false;
    for (uint32_t i = 0; i < flat.NumSrcs(); ++i) {
        (flat.SrcKind(i) == Kind::LdsToken ? lds : other) |= IsMemoryTokenKind(flat.SrcKind(i));
    }
    return lds && other;
}

// Whether the instruction goes on reading a source after it has been issued.
bool HoldsSource(const McInst& inst, uint32_t i) {
    if (!inst.IsDs()) {
        return inst.IsExport() || i == McBufferInst::kDataSrc;
    }
    if (inst.Is(DsAppend, DsConsume, DsOrderedCount)) {
        return false;
    }
    return i == 0 || (inst.IsStore() && i <= (inst.IsLdsPairOp() ? 2u : 1u)) || (inst.IsAtomic() && !inst.IsGws());
}

// The events whose registers other lanes may write once EXEC changes, which must wait for them.
bool ReadsAsData(Event event) {
    return event == Event::Export || event == Event::GdsData || event == Event::StoreData;
}

}  // namespace

std::pair<uint32_t, uint32_t> WaitScoreboard::SlotsOf(const McOperand* operand, uint32_t byteOffset, uint32_t size) {
    if (IsDataShareToken(operand)) {
        return {kDataShareSlot, kDataShareSlot + 1};
    }
    if (!operand || !(operand->Is(Kind::VectorReg) || operand->Is(Kind::ScalarReg))) {
        return {};
    }
    const uint32_t first = (operand->Is(Kind::ScalarReg) ? kDataShareSlot + 1 : 0) + operand->number + byteOffset / 4;
    return {first, std::min(first + (size + 3) / 4, kSlotCount)};
}

// Only the slots below the vector limit and those from the data share's to the limit have ever been scored, so they
// are all that need clearing.
void WaitScoreboard::Clear() {
    for (std::array<int32_t, kSlotCount>& scores : slotScores_) {
        std::fill_n(scores.begin(), vectorLimit_, 0);
        std::fill(scores.begin() + kDataShareSlot, scores.begin() + std::max(slotLimit_, kDataShareSlot), 0);
    }
    vectorLimit_ = 0;
    lower_ = upper_ = flatScores_ = {};
    needed_ = {};
    eventScores_ = {};
    slotLimit_ = 0;
}

void WaitScoreboard::Merge(const WaitScoreboard& other, Way way) {
    MergeFrom(other, way);
}

void WaitScoreboard::Merge(const Packed& other, Way way) {
    MergeFrom(other, way);
}

void WaitScoreboard::PackInto(Packed& packed, Arena& arena) const {
    const uint32_t shareEnd = std::max(slotLimit_, kDataShareSlot);
    const uint32_t capacity = vectorLimit_ + (shareEnd - kDataShareSlot);
    if (capacity > packed.capacity_) {
        packed.slots_ = static_cast<int32_t*>(arena.AllocUnsetArray(3 * capacity, sizeof(int32_t)));
        packed.capacity_ = capacity;
    }
    packed.lower_ = lower_;
    packed.upper_ = upper_;
    packed.flatScores_ = flatScores_;
    packed.eventScores_ = eventScores_;
    packed.slotLimit_ = slotLimit_;
    packed.vectorLimit_ = vectorLimit_;
    for (uint32_t c = 0; c < slotScores_.size(); ++c) {
        int32_t* const out = packed.slots_ + c * packed.capacity_;
        std::copy_n(slotScores_[c].begin(), vectorLimit_, out);
        std::copy(slotScores_[c].begin() + kDataShareSlot, slotScores_[c].begin() + shareEnd, out + vectorLimit_);
    }
}

// The newest events of both sides are aligned, so that each register keeps its shorter distance from the newest.
template <typename Side>
void WaitScoreboard::MergeFrom(const Side& other, Way way) {
    slotLimit_ = std::max(slotLimit_, other.slotLimit_);
    vectorLimit_ = std::max(vectorLimit_, other.vectorLimit_);
    const bool execHoldersOnly = way != Way::WithItsLanes;
    for (uint32_t c = 0; c < upper_.size(); ++c) {
        // Scalar registers belong to the wave, so a scalar load still on its way comes along such a jump too.
        const bool scalarOnly = execHoldersOnly && c == kLds;
        const bool allOfExports = way == Way::NoLaneLeft && c == kExp;
        // Every score is read against the counter's own lower and upper scores, so a counter that takes nothing from
        // the other side keeps its scores as they stand: rebasing them would change none of the waits.
        if ((execHoldersOnly && c != kExp && !scalarOnly) || other.lower_[c] == other.upper_[c]) {
            continue;
        }
        const int32_t upper = std::max(upper_[c] - lower_[c], other.upper_[c] - other.lower_[c]);
        const auto rebased = [&](const auto& side, int32_t score) {
            return score > side.lower_[c] ? score + upper - side.upper_[c] : 0;
        };
        const auto merge = [&](int32_t& score, int32_t theirs, bool counts) {
            score = std::max(rebased(*this, score), counts ? rebased(other, theirs) : 0);
        };
        MergeSlots(c, other, upper,
                   !execHoldersOnly || allOfExports ? 0
                   : scalarOnly                     ? kDataShareSlot + 1
                                                    : slotLimit_);
        for (uint32_t e = 0; e < kEventCount; ++e) {
            const auto event = static_cast<Event>(e);
            if (CounterOf(event) == c) {
                merge(eventScores_[e], other.eventScores_[e],
                      !execHoldersOnly || allOfExports ||
                          (scalarOnly ? event == Event::ScalarMemory : ReadsAsData(event)));
            }
        }
        merge(flatScores_[c], other.flatScores_[c], !scalarOnly);
        lower_[c] = 0;
        upper_[c] = upper;
    }
}

// The slots of the counter from `firstCounted` on take the other side's scores too; those before keep only their own.
// The slots between the vector limit and the data share's are 0 on both sides, and stay so; so are the other side's
// past its own limits, which leave ours as they are.
template <typename Side>
void WaitScoreboard::MergeSlots(uint32_t c, const Side& other, int32_t upper, uint32_t firstCounted) {
    int32_t* const mine = slotScores_[c].data();
    const int32_t myLower = lower_[c];
    const int32_t myShift = upper - upper_[c];
    const int32_t theirLower = other.lower_[c];
    const int32_t theirShift = upper - other.upper_[c];
    const auto mergeRange = [&](uint32_t begin, uint32_t end, uint32_t theirEnd, auto theirs) {
        const uint32_t split = std::clamp(firstCounted, begin, end);
        const uint32_t counted = std::clamp(theirEnd, split, end);
        for (uint32_t slot = begin; slot < split; ++slot) {
            mine[slot] = std::max(mine[slot] > myLower ? mine[slot] + myShift : 0, 0);
        }
        for (uint32_t slot = split; slot < counted; ++slot) {
            const int32_t score = theirs(slot);
            mine[slot] =
                std::max(mine[slot] > myLower ? mine[slot] + myShift : 0, score > theirLower ? score + theirShift : 0);
        }
        for (uint32_t slot = counted; slot < end; ++slot) {
            mine[slot] = std::max(mine[slot] > myLower ? mine[slot] + myShift : 0, 0);
        }
    };
    mergeRange(0, vectorLimit_, other.vectorLimit_, [&](uint32_t slot) { return other.VectorSlot(c, slot); });
    mergeRange(kDataShareSlot, std::max(slotLimit_, kDataShareSlot), std::max(other.slotLimit_, kDataShareSlot),
               [&](uint32_t slot) { return other.ShareSlot(c, slot); });
}

void WaitScoreboard::RecordEvents(const McInst& inst, const McIsa& isa) {
    if (const auto* ds = inst.TryAs<McDsInst>()) {
        Issue(ds->gds ? Event::Gds : Event::Lds, inst);
        if (ds->gds) {
            Issue(Event::GdsData, inst);
        }
    } else if (inst.IsFlatFamily()) {
        Issue(Event::VectorMemory, inst);
        Issue(Event::Lds, inst);
        if (MayReachBothMemories(inst)) {
            flatScores_ = {upper_[kVm], upper_[kLds], 0};
        }
    } else if (inst.IsMemoryAccess() && inst.IsVectorUnit()) {
        Issue(Event::VectorMemory, inst);
        if (isa.StoresCountOnExport() && (inst.IsStore() || inst.IsAtomic())) {
            Issue(Event::StoreData, inst);
        }
    } else if (inst.IsExport()) {
        const Kind target = inst.GetDstKind();
        Issue(target == Kind::ParameterTarget  ? Event::Parameter
              : target == Kind::PositionTarget ? Event::Position
                                               : Event::Export,
              inst);
    } else if (inst.Is(SLoadDwordx, SBufferLoadDwordx, SBufferStoreDwordx, SMemtime, SMemrealtime, SSendmsg)) {
        Issue(inst.Is(SSendmsg) ? Event::Message : Event::ScalarMemory, inst);
    }
}

void WaitScoreboard::Issue(Event event, const McInst& inst) {
    constexpr uint32_t kScalarStoreDataSrc = 3;
    const uint32_t c = CounterOf(event);
    eventScores_[ToUnderlying(event)] = ++upper_[c];
    if (c == kExp) {
        lower_[c] = std::max(lower_[c], upper_[c] - MaxCount(c));
    }
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        if (c == kExp ? inst.SrcKind(i) == Kind::VectorReg && HoldsSource(inst, i)
                      : inst.Is(SBufferStoreDwordx) && i == kScalarStoreDataSrc) {
            Score(c, inst.GetSrc(i), inst.GetSrcByteOffset(i), inst.GetSrcAccessSize(i));
        }
    }
    const auto* load = inst.TryAs<McBufferLoadInst>();
    const bool writesDataShare = inst.IsDs() || (load && load->lds);
    for (const McOperand* dst : inst.Dsts()) {
        if (dst && (c != kExp || inst.IsExport()) && (writesDataShare || !IsDataShareToken(dst))) {
            Score(c, dst, 0, dst->size);
        }
    }
}

void WaitScoreboard::Score(uint32_t counter, const McOperand* operand, uint32_t byteOffset, uint32_t size) {
    const auto [first, end] = SlotsOf(operand, byteOffset, size);
    for (uint32_t slot = first; slot < end; ++slot) {
        slotScores_[counter][slot] = upper_[counter];
    }
    slotLimit_ = std::max(slotLimit_, end);
    if (first < kDataShareSlot) {
        vectorLimit_ = std::max(vectorLimit_, std::min(end, kDataShareSlot));
    }
}

bool WaitScoreboard::IsPending(Event event) const {
    return eventScores_[ToUnderlying(event)] > lower_[CounterOf(event)];
}

bool WaitScoreboard::CompletesOutOfOrder(uint32_t counter) const {
    if (counter == kVm) {
        return flatScores_[kVm] > lower_[kVm] || flatScores_[kLds] > lower_[kLds];
    }
    uint32_t kinds = 0;
    for (uint32_t e = 0; e < kEventCount; ++e) {
        kinds += CounterOf(static_cast<Event>(e)) == counter && IsPending(static_cast<Event>(e));
    }
    return kinds > 1 || (counter == kLds && IsPending(Event::ScalarMemory));
}

void WaitScoreboard::WaitFor(uint32_t counter, int32_t score) {
    if (score > lower_[counter]) {
        lower_[counter] = CompletesOutOfOrder(counter) ? upper_[counter] : score;
        needed_[counter] = true;
    }
}

void WaitScoreboard::WaitAll(McWaitCounter counter) {
    WaitFor(ToUnderlying(counter), upper_[ToUnderlying(counter)]);
}

void WaitScoreboard::AssumeComplete(McWaitCounter counter) {
    lower_[ToUnderlying(counter)] = upper_[ToUnderlying(counter)];
}

// The data shares keep their own accesses in order, and vector loads return in theirs. No score lies above a counter's
// upper score, so once nothing is pending on it the rest of the slots need no look.
void WaitScoreboard::WaitForRegisters(const McInst& inst) {
    if (!AnyPending()) {
        return;
    }
    const auto waitFor = [&](uint32_t c, std::pair<uint32_t, uint32_t> slots) {
        for (uint32_t slot = slots.first;
             slot < slots.second && lower_[c] != upper_[c] && (c != kLds || slot != kDataShareSlot); ++slot) {
            WaitFor(c, slotScores_[c][slot]);
        }
    };
    for (const McSrcEntry& src : inst.Srcs()) {
        const auto slots = SlotsOf(src.operand, src.byteOffset, src.accessSize);
        waitFor(kVm, slots);
        waitFor(kLds, slots);
    }
    for (const McOperand* dst : inst.Dsts()) {
        // Other lanes may then write the registers that these still read.
        if (dst && dst->Is(Kind::Exec)) {
            for (const Event event : {Event::Export, Event::GdsData, Event::StoreData}) {
                WaitFor(kExp, eventScores_[ToUnderlying(event)]);
            }
        }
        const auto slots = SlotsOf(dst, 0, dst ? dst->size : 0);
        if (!(inst.IsMemoryAccess() && inst.IsLoad())) {
            waitFor(kVm, slots);
        }
        waitFor(kExp, slots);
        waitFor(kLds, slots);
    }
}

// A counter cannot exceed its maximum, so what lies that far back is complete without a wait.
WaitScoreboard::Counts WaitScoreboard::TakeCounts() {
    Counts counts{kNoWait, kNoWait, kNoWait};
    for (uint32_t c = 0; c < counts.size(); ++c) {
        if (!std::exchange(needed_[c], false)) {
            continue;
        }
        if (upper_[c] - lower_[c] < MaxCount(c)) {
            counts[c] = upper_[c] - lower_[c];
        } else {
            lower_[c] = upper_[c] - MaxCount(c);
        }
    }
    return counts;
}

}  // namespace yub::sc
