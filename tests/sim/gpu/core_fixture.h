/*
 * Gives simulator tests a small bench: an encoder that appends to a code buffer, a core with its
 * own memory, and the wave's state before and after a run. A test edits `start` and `program`,
 * emits instructions through `e`, calls Run and reads `result`. Only the code buffer is emptied
 * between runs.
 */
#pragma once

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <utility>

#include "compiler/mc/isa/mc_encoder.h"
#include "sim/gpu/shader_core.h"
#include "tests/support/gpu/descriptors.h"

namespace yub::sim {

using namespace sc;
using enum McOp;
using Words = std::vector<uint32_t>;

constexpr uint32_t F32(float value) {
    return std::bit_cast<uint32_t>(value);
}

constexpr uint32_t V(uint32_t reg) {
    return VgprCode(reg);
}

// Assembles a program through `e` and runs it on one wave, on every generation. v0 starts as the lane's number.
class CoreTest : public testing::TestWithParam<McGeneration> {
protected:
    CoreTest() {
        // The encoder is bound to code_ once, so UploadCode must empty that same vector and not
        // replace it with another.
        e.SetCode(code_);
        SetVgpr(0, [](uint32_t lane) { return lane; });
    }

    bool OnLayoutB() const { return LayoutOf(GetParam()) == McLayout::B; }

    void SetVgpr(uint32_t reg, const std::function<uint32_t(uint32_t)>& valueOfLane) {
        for (uint32_t lane = 0; lane < kWaveLanes; ++lane) {
            start.vgprs[reg][lane] = valueOfLane(lane);
        }
    }
    // From `reg` on, alike in all lanes.
    void SetVgprs(uint32_t reg, const Words& values) {
        for (uint32_t value : values) {
            start.vgprs[reg++].fill(value);
        }
    }
    void SetSgprs(uint32_t reg, std::span<const uint32_t> values) {
        // Grows the list when needed but never shrinks it; registers skipped by the growth are
        // zero.
        start.sgprs.resize(std::max(start.sgprs.size(), reg + values.size()));
        std::ranges::copy(values, start.sgprs.begin() + reg);
    }

    void WaitForAll() { e.EncodeSopp(SWaitcnt, WaitcntImmediate(0, 0, 0)); }

    // Ends the program and begins the next.
    uint64_t UploadCode() {
        // Tests do not end their programs themselves. An encoding error is recorded here as a
        // failure, but the upload still goes ahead.
        e.EncodeSopp(SEndpgm);
        EXPECT_EQ(e.Error(), McEncodeError::None);
        return memory.Upload(std::exchange(code_, {}));
    }

    void Run() {
        program.codeAddress = UploadCode();
        result = core.RunWave(program, start);
    }

    // After a fault `result` still holds the previous run's values, since RunWave did not return.
    // Exceptions other than GpuFault pass through.
    std::string FaultOfRun() {
        try {
            Run();
        } catch (const GpuFault& fault) {
            return fault.what();
        }
        return "";
    }

    // Reads consecutive registers in one lane, whereas FirstLanes reads one register across
    // consecutive lanes.
    Words Vgprs(uint32_t reg, uint32_t count, uint32_t lane = 0) const {
        Words values;
        while (values.size() < count) {
            values.push_back(result.vgprs[reg++][lane]);
        }
        return values;
    }
    Words FirstLanes(uint32_t reg, uint32_t count) const {
        return {result.vgprs[reg].begin(), result.vgprs[reg].begin() + count};
    }
    void ExpectLanes(uint32_t reg, const std::function<uint32_t(uint32_t)>& expected) const {
        for (uint32_t lane = 0; lane < kWaveLanes; ++lane) {
            // The assertion leaves this helper at the first wrong lane, but the calling test goes
            // on.
            ASSERT_EQ(result.vgprs[reg][lane], expected(lane)) << "v" << reg << ", lane " << lane;
        }
    }

    GpuMemory memory;
    // Declared after `memory`, which its initializer uses; members are constructed in this order.
    ShaderCore core{GetParam(), memory};
    McEncoder e{GetParam()};
    ShaderProgram program{.vgprCount = 48, .ldsBytes = 1024};
    WaveStart start;
    WaveResult result;

private:
    Words code_;
};

// Derives an empty class so that TEST_P has a suite name of its own, and runs each of its tests
// once per generation.
#define YUB_CORE_SUITE(Name)         \
    class Name : public CoreTest {}; \
    INSTANTIATE_TEST_SUITE_P(Generations, Name, testing::ValuesIn(kMcGenerations))

}  // namespace yub::sim
