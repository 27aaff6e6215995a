#include "sim/gpu/timing/timed_simd.h"

#include <gtest/gtest.h>

#include "compiler/mc/isa/operand_codes.h"

namespace yub::sim {
namespace {

using enum StepClass;

constexpr sc::McIsa kIsa(sc::McGeneration::Gen15);

// Waits for at most `vm` vector-memory accesses to be outstanding.
WaveStep WaitVm(uint32_t vm) {
    return {.cls = Wait,
            .waitCounts = static_cast<uint16_t>(sc::waitcnt::kVectorMemory(vm) | sc::waitcnt::kExport(7) |
                                                sc::waitcnt::kLdsAndScalar(15))};
}

RecordedGroup OneWave(std::vector<WaveStep> steps, uint32_t vgprs = 256) {
    return {.codeAddress = 0x1000, .vgprCount = vgprs, .sgprCount = 16, .waves = {std::move(steps)}};
}

TEST(TimedSimd, LoadResultsArriveAfterTheLatency) {
    for (uint32_t latency : {80u, 400u}) {
        // One wave a SIMD, twenty in turn: load, wait for it, use it.
        std::vector<RecordedGroup> groups{OneWave({{VectorMemory}, WaitVm(0), {VectorAlu}})};
        DispatchTiming timing = TimeDispatch(kIsa, groups, {.vectorMemoryLatency = latency});
        EXPECT_EQ(timing.wavesPerSimd, 1u);
        EXPECT_EQ(timing.waves, 20u);
        EXPECT_EQ(timing.cycles, 20 * (latency + 1 + 4)) << latency;
        EXPECT_EQ(timing.stallCycles, 20 * (latency + 2)) << latency;
    }
}

// Two loads under one wait cost one latency; a wait after each costs two.
TEST(TimedSimd, LoadsIssuedTogetherOverlap) {
    auto time = [](std::vector<WaveStep> steps) {
        std::vector<RecordedGroup> groups{OneWave(std::move(steps))};
        return TimeDispatch(kIsa, groups, {.vectorMemoryLatency = 400}).cycles;
    };
    uint64_t apart = time({{VectorMemory}, WaitVm(0), {VectorAlu}, {VectorMemory}, WaitVm(0), {VectorAlu}});
    uint64_t together = time({{VectorMemory}, {VectorMemory}, WaitVm(1), {VectorAlu}, WaitVm(0), {VectorAlu}});
    EXPECT_GT(apart, together + 20 * 390);
}

// More waves hide the latency: with ten of them the SIMD runs its twenty waves in about the time of two.
TEST(TimedSimd, WavesPerSimdFollowTheRegisters) {
    struct Case {
        uint32_t vgprs;
        uint32_t lds;
        uint32_t waves;
    };
    for (const Case& c : {Case{256, 0, 1}, Case{64, 0, 4}, Case{24, 0, 10}, Case{24, 32768, 1}}) {
        EXPECT_EQ(ResidentWavesPerSimd(kIsa, c.vgprs, 16, c.lds, 1), c.waves) << c.vgprs << " " << c.lds;
    }
    std::vector<WaveStep> steps{{VectorMemory}, WaitVm(0), {VectorAlu}};
    std::vector<RecordedGroup> one{OneWave(steps, 256)};
    std::vector<RecordedGroup> ten{OneWave(steps, 24)};
    DispatchTiming single = TimeDispatch(kIsa, one, {.vectorMemoryLatency = 400});
    DispatchTiming many = TimeDispatch(kIsa, ten, {.vectorMemoryLatency = 400});
    EXPECT_EQ(many.wavesPerSimd, 10u);
    EXPECT_EQ(many.waves, 20u);
    EXPECT_LT(many.cycles, 2 * 405 + 100);
    EXPECT_EQ(single.cycles, 20 * 405u);
}

// The counter holds 15 accesses: the sixteenth load waits for the first to complete.
TEST(TimedSimd, AFullCounterHoldsTheNextAccess) {
    std::vector<WaveStep> steps(16, {VectorMemory});
    steps.push_back({VectorAlu});
    std::vector<RecordedGroup> groups{OneWave(steps)};
    DispatchTiming timing = TimeDispatch(kIsa, groups, {.vectorMemoryLatency = 400});
    EXPECT_EQ(timing.cycles, 20 * (400 + 4 + 4));
}

}  // namespace
}  // namespace yub::sim
