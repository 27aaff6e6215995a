/*
 * Replays recorded waves on a model of one SIMD and counts the cycles they take. TimeDispatch
 * queues the waves and hands them to Simd, whose Run moves a clock from event to event: a wave
 * issues when its counters and its unit allow, ended waves leave, and queued ones take their
 * slots. No values are computed, so a step matters through its class, wait counts, nop cycles and
 * load flag alone. Times are absolute cycles on one clock that never goes back.
 */
#include "sim/gpu/timing/timed_simd.h"

#include <algorithm>
#include <array>
#include <deque>
#include <limits>

#include "compiler/mc/isa/operand_codes.h"
#include "compiler/mc/isa/register_budget.h"
#include "support/bits.h"

namespace yub::sim {
namespace {

// A dispatch gives each SIMD twice as many waves as it can ever hold, so that programs of every occupancy do the same
// work and a SIMD that holds fewer waves runs more rounds of them.
constexpr uint32_t kWavesPerSimd = 2 * sc::McIsa::MaxWavesPerSimd();

// The units a SIMD issues to.
enum class Unit : uint8_t { VectorAlu, ScalarAlu, VectorMemory, Lds, ScalarMemory, Export, Count };

struct ClassCost {
    Unit unit;
    uint32_t cycles;  // That the unit, and the wave, are held.
};

// A wave of 64 lanes takes four passes of a 16-lane vector unit.
constexpr ClassCost CostOf(StepClass cls) {
    switch (cls) {
    case StepClass::VectorAlu: return {Unit::VectorAlu, 4};
    case StepClass::VectorMemory:
    case StepClass::Flat: return {Unit::VectorMemory, 4};
    case StepClass::Lds: return {Unit::Lds, 4};
    case StepClass::ScalarMemory: return {Unit::ScalarMemory, 1};
    case StepClass::Export: return {Unit::Export, 4};
    default: return {Unit::ScalarAlu, 1};
    }
}

// Counters, as s_waitcnt names them.
enum Counter { kVm, kLgkm, kExp, kCounters };

struct TimedWave {
    const std::vector<WaveStep>* steps = nullptr;
    size_t next = 0;
    uint64_t readyAt = 0;
    // The cycles at which each outstanding access of a counter completes.
    std::array<std::deque<uint64_t>, kCounters> outstanding;

    bool Ended() const { return next == steps->size(); }

    // Drops the accesses that have completed by `now` before it counts the rest, so `now` must not
    // go back between calls. An access that completes at cycle 410 still counts at 409 but not at
    // 410.
    uint32_t Outstanding(Counter counter, uint64_t now) {
        std::deque<uint64_t>& times = outstanding[counter];
        std::erase_if(times, [&](uint64_t time) { return time <= now; });
        return static_cast<uint32_t>(times.size());
    }
};

constexpr std::array<uint32_t, kCounters> kCounterMax{sc::waitcnt::kVectorMemory.kMax, sc::waitcnt::kLdsAndScalar.kMax,
                                                      sc::waitcnt::kExport.kMax};

// The counters that a step adds to, and the latency of its result.
struct CounterUse {
    std::array<bool, kCounters> counts{};
    uint32_t latency = 0;
};

// A flat access is queued under two counters and completes under both at the same cycle. Classes
// left to the default use no counter, so their latency of 0 is not read.
CounterUse CounterUseOf(StepClass cls, const TimingParams& params) {
    CounterUse use;
    switch (cls) {
    case StepClass::VectorMemory: use.counts[kVm] = true, use.latency = params.vectorMemoryLatency; break;
    case StepClass::Flat: use.counts[kVm] = use.counts[kLgkm] = true, use.latency = params.vectorMemoryLatency; break;
    case StepClass::Lds: use.counts[kLgkm] = true, use.latency = params.ldsLatency; break;
    case StepClass::ScalarMemory:
    case StepClass::Message: use.counts[kLgkm] = true, use.latency = params.scalarMemoryLatency; break;
    case StepClass::Export: use.counts[kExp] = true, use.latency = params.exportLatency; break;
    default: break;
    }
    return use;
}

// Each counter has its own limit in the s_waitcnt immediate, and all three must be met at once.
bool WaitIsMet(TimedWave& wave, uint32_t counts, uint64_t now) {
    return wave.Outstanding(kVm, now) <= sc::waitcnt::kVectorMemory.Get(counts) &&
           wave.Outstanding(kLgkm, now) <= sc::waitcnt::kLdsAndScalar.Get(counts) &&
           wave.Outstanding(kExp, now) <= sc::waitcnt::kExport.Get(counts);
}

class Simd {
public:
    Simd(const TimingParams& params, std::vector<const std::vector<WaveStep>*> queue, uint32_t slots)
        : params_(params), queue_(std::move(queue)), slots_(slots) {}

    DispatchTiming Run() {
        DispatchTiming timing{.wavesPerSimd = slots_, .waves = static_cast<uint32_t>(queue_.size())};
        uint64_t now = 0;
        Launch(now);
        size_t turn = 0;
        while (!resident_.empty()) {
            bool issued = false;
            // The search starts at `turn` and stops at the first wave that can issue. With four
            // waves and a turn of 2 it tries 2, 3, 0, 1.
            for (size_t k = 0; k < resident_.size() && !issued; ++k) {
                size_t i = (turn + k) % resident_.size();
                if (TryIssue(resident_[i], now)) {
                    issued = true;
                    turn = i + 1;
                }
            }
            // After an issue the clock moves one cycle, as another wave may issue in the next.
            // Without one, nothing changes before the next event, so the clock jumps there and the
            // whole gap counts as stall.
            uint64_t later = issued ? now + 1 : NextEvent(now);
            timing.stallCycles += issued ? 0 : later - now;
            now = later;
            // Retiring comes before launching, so that a slot freed at this cycle is filled at
            // this cycle.
            RetireEnded(now);
            Launch(now);
        }
        timing.cycles = end_;
        return timing;
    }

private:
    // Checks all that can hold the step back before it moves the wave on or takes the unit, so a
    // refused step is simply tried again later.
    bool TryIssue(TimedWave& wave, uint64_t now) {
        if (wave.Ended() || wave.readyAt > now) {
            return false;
        }
        const WaveStep& step = (*wave.steps)[wave.next];
        if (step.cls == StepClass::Wait && !WaitIsMet(wave, step.waitCounts, now)) {
            return false;
        }
        CounterUse use = CounterUseOf(step.cls, params_);
        for (int counter = 0; counter < kCounters; ++counter) {
            if (use.counts[counter] && wave.Outstanding(Counter(counter), now) >= kCounterMax[counter]) {
                return false;
            }
        }
        ClassCost cost = CostOf(step.cls);
        uint64_t& unitFree = unitFreeAt_[ToUnderlying(cost.unit)];
        if (unitFree > now) {
            return false;
        }
        // A nop holds its wave for its own count but the scalar unit for one cycle: a nop of 5
        // issued at cycle 10 frees the unit at 11 and the wave at 15.
        uint32_t cycles = step.cls == StepClass::Nop ? step.cycles : cost.cycles;
        unitFree = now + cost.cycles;
        wave.readyAt = now + cycles;
        for (int counter = 0; counter < kCounters; ++counter) {
            if (use.counts[counter]) {
                wave.outstanding[counter].push_back(now + use.latency);
            }
        }
        ++wave.next;
        // The end covers the time that waves are held, not the latency of accesses still
        // outstanding after their last step.
        end_ = std::max(end_, wave.readyAt);
        return true;
    }

    // The first cycle after `now` at which a wave's, a unit's or an access's state changes.
    uint64_t NextEvent(uint64_t now) const {
        uint64_t next = std::numeric_limits<uint64_t>::max();
        auto consider = [&](uint64_t time) {
            if (time > now) {
                next = std::min(next, time);
            }
        };
        std::ranges::for_each(unitFreeAt_, consider);
        for (const TimedWave& wave : resident_) {
            consider(wave.readyAt);
            for (const std::deque<uint64_t>& times : wave.outstanding) {
                std::ranges::for_each(times, consider);
            }
        }
        // If no time lies ahead, one cycle still passes, so that a wave without any steps can be
        // retired.
        return next == std::numeric_limits<uint64_t>::max() ? now + 1 : next;
    }

    void RetireEnded(uint64_t now) {
        // An ended wave keeps its slot until its last step releases it, but does not wait for its
        // outstanding accesses.
        std::erase_if(resident_, [&](const TimedWave& wave) { return wave.Ended() && wave.readyAt <= now; });
    }

    void Launch(uint64_t now) {
        while (resident_.size() < slots_ && launched_ < queue_.size()) {
            resident_.push_back(TimedWave{.steps = queue_[launched_++], .readyAt = now});
        }
    }

    const TimingParams& params_;
    std::vector<const std::vector<WaveStep>*> queue_;
    uint32_t slots_;
    size_t launched_ = 0;
    std::vector<TimedWave> resident_;
    std::array<uint64_t, ToUnderlying(Unit::Count)> unitFreeAt_{};
    uint64_t end_ = 0;
};

}  // namespace

DispatchTiming& DispatchTiming::operator+=(const DispatchTiming& other) {
    cycles += other.cycles;
    stallCycles += other.stallCycles;
    wavesPerSimd += other.wavesPerSimd;
    waves += other.waves;
    vectorMemoryLoads += other.vectorMemoryLoads;
    return *this;
}

uint32_t ResidentWavesPerSimd(const sc::McIsa& isa, uint32_t vgprs, uint32_t sgprs, uint32_t ldsBytes,
                              uint32_t wavesPerGroup) {
    sc::RegisterBudget budget{.isa = isa, .vgprLimit = sc::McIsa::VgprCount(), .sgprLimit = sc::McIsa::SgprCount()};
    // The scarcest resource decides. The result is at least 1, because with no slots Run would
    // launch nothing and end at once.
    return std::max(1u, std::min({budget.WavesForVgprs(vgprs), budget.WavesForSgprs(sgprs),
                                  budget.WavesForLds(ldsBytes, std::max(wavesPerGroup, 1u))}));
}

DispatchTiming TimeDispatch(const sc::McIsa& isa, std::span<const RecordedGroup> groups, const TimingParams& params) {
    if (groups.empty()) {
        return {};
    }
    const RecordedGroup& first = groups.front();
    std::vector<const std::vector<WaveStep>*> recorded;
    for (const RecordedGroup& group : groups) {
        // Groups of another program are left out, since the first group's registers and LDS set
        // the number of slots for all.
        if (group.codeAddress == first.codeAddress) {
            for (const std::vector<WaveStep>& wave : group.waves) {
                recorded.push_back(&wave);
            }
        }
    }
    uint32_t slots = ResidentWavesPerSimd(isa, first.vgprCount, first.sgprCount, first.ldsBytes,
                                          static_cast<uint32_t>(first.waves.size()));
    // The recorded waves in turn, as many as the SIMD's share of the dispatch.
    std::vector<const std::vector<WaveStep>*> queue;
    for (uint32_t i = 0; i < kWavesPerSimd; ++i) {
        // Three recorded waves are queued as 0, 1, 2, 0, 1 and so on. The entries point into
        // `groups`, so repeats share their steps.
        queue.push_back(recorded[i % recorded.size()]);
    }
    // The queue is copied, not moved, as the loop below walks it again.
    DispatchTiming timing = Simd(params, queue, slots).Run();
    for (const std::vector<WaveStep>* wave : queue) {
        // A recording that is queued twice adds its loads twice.
        timing.vectorMemoryLoads += std::ranges::count_if(*wave, &WaveStep::loads);
    }
    return timing;
}

}  // namespace yub::sim
