/*
 * Runs waves of machine code in groups and gathers their results. A single wave is run as a group
 * of one, and a dispatch is a loop over groups, all of which end in the private RunGroup. That one
 * builds the waves, gives them turns until each has ended or waits at a barrier, releases the
 * barrier and repeats. The LDS, the GDS and the instruction count outlive a group, so groups run
 * strictly one after the other.
 */
#include "sim/gpu/shader_core.h"

#include <algorithm>
#include <deque>

#include "sim/gpu/wave/wave.h"
#include "sim/gpu/wave_launch.h"

namespace yub::sim {
namespace {

// Waves take turns, so that one that polls memory cannot starve the one it waits for.
constexpr uint32_t kInstructionsPerTurn = 4096;

}  // namespace

// lds_ takes its size from isa_, so isa_ must stay declared before it.
ShaderCore::ShaderCore(sc::McGeneration generation, GpuMemory& memory)
    : isa_(generation),
      memory_(memory),
      lds_(isa_.LdsSizeBytes(), GpuMemory::kFreshByte),
      gds_(kGdsBytes, GpuMemory::kFreshByte) {}

ShadedItem::Kind ShadedKind(const WaveStart& start) {
    ShadedItem::Kind kind = ShadedItem::Kind::None;
    for (uint32_t lane = 0; lane < kWaveLanes && kind == ShadedItem::Kind::None; ++lane) {
        kind = start.shaded[lane].kind;
    }
    return kind;
}

bool MayReadUnwritten(const CoreSettings& settings, const WaveStart& start) {
    return settings.allowUnwrittenReads || (settings.unwrittenReadStages & UnwrittenReadStage(ShadedKind(start))) != 0;
}

WaveResult ShaderCore::RunWave(const ShaderProgram& program, const WaveStart& start) {
    return std::move(RunGroup(program, {&start, 1}).front());
}

std::vector<WaveResult> ShaderCore::RunGroup(const ShaderProgram& program, std::span<const WaveStart> waves) {
    // The hook may write machine code, so it runs before any wave of this call decodes. Dispatch
    // calls the private overload and so bypasses it. The check for empty guards front().
    if (settings_.beforeGroup && !waves.empty()) {
        settings_.beforeGroup(program.codeAddress, ShadedKind(waves.front()));
    }
    if (drawCode_) {
        return RunGroup(program, waves, *drawCode_);
    }
    // Outside a draw the decoded instructions last for this call only, so code may change between
    // calls.
    CodeCache code(isa_.Generation(), memory_);
    return RunGroup(program, waves, code);
}

std::vector<WaveResult> ShaderCore::RunGroup(const ShaderProgram& program, std::span<const WaveStart> starts,
                                             CodeCache& code) {
    if (program.ldsBytes > lds_.size()) {
        RaiseFault("a group asks for ", program.ldsBytes, " bytes of LDS");
    }
    unwrittenPrivateWords_.clear();
    std::deque<Wave> waves;
    for (const WaveStart& start : starts) {
        // The size before insertion is the wave's index in the group: 0, 1, 2.
        waves.emplace_back(*this, code, program, start, waves.size());
    }

    // A wave that has ended holds up no barrier.
    auto anyIs = [&](Wave::State state) { return std::ranges::count(waves, state, &Wave::CurrentState) != 0; };
    do {
        std::ranges::for_each(waves, &Wave::LeaveBarrier);
        // Ends once no wave is running, so the waves at a barrier are released together, never one
        // early.
        while (anyIs(Wave::State::Running)) {
            for (Wave& wave : waves) {
                wave.Run(kInstructionsPerTurn);
            }
        }
    } while (anyIs(Wave::State::AtBarrier));

    if (settings_.recordsSteps) {
        RecordedGroup& group = recordedGroups_.emplace_back(RecordedGroup{.codeAddress = program.codeAddress,
                                                                          .vgprCount = program.vgprCount,
                                                                          .sgprCount = program.sgprCount,
                                                                          .ldsBytes = program.ldsBytes});
        for (Wave& wave : waves) {
            group.waves.push_back(wave.TakeSteps());
        }
    }
    std::vector<WaveResult> results;
    // Reached only if no wave faulted: a faulting group adds nothing to the count.
    for (Wave& wave : waves) {
        results.push_back(wave.TakeResult());
        executedInstructions_ += results.back().instructions;
    }
    return results;
}

void ShaderCore::Dispatch(const ComputeState& state, std::array<uint32_t, 3> groupCounts) {
    ShaderProgram program = ComputeProgramOf(isa_, state);
    CodeCache code(isa_.Generation(), memory_);
    uint32_t ordinal = 0;
    for (uint32_t z = 0; z < groupCounts[2]; ++z) {
        for (uint32_t y = 0; y < groupCounts[1]; ++y) {
            for (uint32_t x = 0; x < groupCounts[0]; ++x) {
                // RunGroup checks the LDS size only later, so the minimum keeps this fill in
                // bounds.
                std::fill_n(lds_.begin(), std::min<size_t>(program.ldsBytes, lds_.size()), GpuMemory::kFreshByte);
                try {
                    // With counts {2, 3, 1}, group (1, 2, 0) gets ordinal 2 * 2 + 1 = 5.
                    RunGroup(program, ComputeGroupStart(state, {x, y, z}, ordinal++), code);
                } catch (const GpuFault& fault) {
                    RaiseFault("group (", x, ", ", y, ", ", z, "), ", fault.what());
                }
            }
        }
    }
}

}  // namespace yub::sim
