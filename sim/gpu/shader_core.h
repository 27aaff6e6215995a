#pragma once

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

#include "compiler/mc/isa/mc_op.h"
#include "sim/gpu/gpu_fault.h"
#include "sim/gpu/gpu_memory.h"
#include "sim/gpu/image/image_layout.h"
#include "sim/gpu/timing/wave_steps.h"
#include "sim/gpu/wave/code_cache.h"
#include "sim/gpu/wave_io.h"

namespace yub::sim {

class CodeCache;

struct CoreSettings {
    // For each wave; beyond it the program is taken to loop for ever.
    uint64_t instructionLimit = 1'000'000;
    // For programs that compute with undefined values on purpose. They then read a fixed pattern.
    bool allowUnwrittenReads = false;
    // The same for the waves of some stages only, by what their lanes shade: bit k for ShadedItem::Kind k (see
    // UnwrittenReadStage), so that a checker lets one stage of a draw read what it never wrote and not the others.
    uint32_t unwrittenReadStages = 0;
    // Lanes of each wave whose vector registers that were never written a quad swizzle or shuffle may read (the
    // pattern): lanes whose values a derivative takes along where Direct3D leaves them undefined.
    LaneMask unwrittenExchangeLanes = 0;
    // The chip's scalar-memory accesses read a scalar register that a lane read wrote only 4 wait states after it, as
    // where the compile pads for it (option 227).
    bool scalarMemoryWaitsForVectorWrites = false;
    // The chip's lane reads read a vector register that an interpolation wrote only 1 wait state after it, as where the
    // compile pads for it (option 245).
    bool laneReadsWaitForInterpolation = false;
    // The address of the samplers' palette, four floats to a colour.
    uint64_t borderColorTable = 0;
    ImageLayouts imageLayouts = DefaultImageLayouts();
    // Keeps the steps of every wave for the timing model (timing/timed_simd.h).
    bool recordsSteps = false;
    // Keeps what each lane compared and converted to an integer (LaneDecisions), so that a checker can see what a
    // branch or an index was decided on.
    bool recordsDecisions = false;
    // Where set, called before the waves of a draw run (each wave, or each group of a stage that runs its waves
    // together), with their program's code address and the kind of item that their lanes shade: a test writes there
    // machine code that no compiler made.
    std::function<void(uint64_t codeAddress, ShadedItem::Kind kind)> beforeGroup;
};

// The bit of CoreSettings::unwrittenReadStages for the waves whose lanes shade items of `kind`: of a wave that shades
// none (a compute wave), Kind::None's.
constexpr uint32_t UnwrittenReadStage(ShadedItem::Kind kind) {
    return 1u << static_cast<uint32_t>(kind);
}

// What the lanes of a wave that starts so shade: the kind of its first lane that shades an item.
ShadedItem::Kind ShadedKind(const WaveStart& start);

// Whether a wave that starts so may read registers that it never wrote.
bool MayReadUnwritten(const CoreSettings& settings, const WaveStart& start);

// One vector arithmetic instruction of 32-bit sources that a lane ran, other than a float comparison or a conversion
// of a float to an integer: its opcode, whether it computes on floats, and its sources after their modifiers.
struct RecordedOperation {
    sc::McOp op{};
    bool isFloat = false;
    uint8_t count = 0;
    std::array<uint32_t, 3> sources{};

    bool operator==(const RecordedOperation&) const = default;
};

// A step of a UAV's counter that a lane took part in: the counter, by its address in memory or its byte in the global
// data share, and the index that the step gives the lane's invocation, the count before an increment or after a
// decrement. A step of the whole wave gives its lanes the counts of its run in the order of the lanes: the wave's
// program ranks them, which no GPU sees, so the step also says how many lanes took it and the lane's rank among them.
struct CounterStep {
    uint64_t place = 0;
    bool inGlobalShare = false;
    uint32_t index = 0;
    uint32_t waveLanes = 0;  // Of a step of the whole wave; 0 for the lane's own.
    uint32_t rank = 0;
    bool up = true;  // An increment, or a decrement.

    bool operator==(const CounterStep&) const = default;
};

// What one lane of a wave compared and converted, in the order it ran them: the two sources of each 32-bit float
// comparison after their modifiers, the float of each conversion to a signed and to an unsigned integer, the
// sources of every other arithmetic instruction, and its counter steps.
struct LaneDecisions {
    std::vector<std::array<uint32_t, 2>> compared;
    std::array<std::vector<uint32_t>, 2> converted;
    std::vector<RecordedOperation> operated;
    std::vector<CounterStep> counted;
};
struct WaveDecisions {
    uint64_t codeAddress = 0;  // Of the wave's program.
    // Of a wave of a draw: the draw, by how many the core had begun by then (ShaderCore::BeginDraw), and what each of
    // its lanes that ran shades (WaveStart::shaded).
    uint64_t draw = 0;
    ShadedItems shaded{};
    // What each lane of the wave was launched to shade, run or not: of a pixel wave, its helpers too; and the lanes
    // that it started with in EXEC, of a pixel wave those that the rasteriser covered.
    ShadedItems launched{};
    LaneMask live = 0;
    std::array<LaneDecisions, kWaveLanes> lanes;
};

// The values of the state registers that a dispatch reads; see program_words.h.
struct ComputeState {
    uint64_t codeAddress = 0;
    uint32_t resourceWord = 0;
    uint32_t programWord = 0;
    uint32_t scratchRingWord = 0;
    std::array<uint32_t, 3> groupSize{1, 1, 1};
    std::vector<uint32_t> userData;  // As many of them are loaded as the program word says.
};

// Runs machine code from GPU memory, in waves of 64 lanes.
//
// It is stricter than hardware. These throw a GpuFault that names the position and the instruction: a word that does
// not decode, a register beyond the program's count, the use of a register lane that was never written or whose load
// has not been waited for, an access outside mapped memory or the group's LDS, a program that does not end, too few
// wait states between a write and an instruction that the hardware does not hold back for it (wave/wait_states.h),
// and a write of a register that an export or store still reads before the export counter has been waited for. A
// plain copy or select may move an unwritten value; its destination then counts as unwritten. So may a clamped copy,
// whether a move carries the clamp or a maximum of the register with itself stands in for it. So may an export, which
// names the lanes of each channel that were unwritten (an output that the shader writes on some paths only), and a
// store of whole dwords to private memory (a buffer that adds the thread id), as a routine saves a register its
// caller may never have written: a load of those dwords in the same group gives them back unwritten.
class ShaderCore {
public:
    static constexpr uint32_t kGdsBytes = 0x10000;

    ShaderCore(sc::McGeneration generation, GpuMemory& memory);

    WaveResult RunWave(const ShaderProgram& program, const WaveStart& start);
    // The waves share the LDS and meet at barriers.
    std::vector<WaveResult> RunGroup(const ShaderProgram& program, std::span<const WaveStart> waves);
    // Runs the groups one after the other, x fastest.
    void Dispatch(const ComputeState& state, std::array<uint32_t, 3> groupCounts);

    const sc::McIsa& Isa() const { return isa_; }
    GpuMemory& Memory() const { return memory_; }
    CoreSettings& Settings() { return settings_; }
    // Both keep their contents from run to run, so that one stage can leave data for the next. Only a dispatch
    // spoils the LDS before each group.
    std::span<std::byte> Lds() { return lds_; }
    std::span<std::byte> Gds() { return gds_; }
    // By all the waves that have ended, since the core was made. An s_nop counts once, however long it waits.
    uint64_t ExecutedInstructions() const { return executedInstructions_; }
    // Of every group since the core was made, while CoreSettings::recordsSteps was set.
    const std::vector<RecordedGroup>& RecordedGroups() const { return recordedGroups_; }
    // Of every wave since the core was made, in the order the waves were made, while CoreSettings::recordsDecisions
    // was set: a compute dispatch makes the waves of each group in turn.
    std::vector<WaveDecisions>& RecordedDecisions() { return recordedDecisions_; }
    // A graphics pipe begins each draw so, which numbers the draw's waves in their WaveDecisions.
    // From the start of a draw to its end the code of its stages does not change, so its waves decode each
    // instruction once.
    void BeginDraw() {
        ++draws_;
        drawCode_.emplace(isa_.Generation(), memory_);
    }
    void EndDraw() { drawCode_.reset(); }
    uint64_t Draws() const { return draws_; }
    // The dwords of private memory that hold an unwritten value, by address; emptied before each group.
    std::unordered_set<uint64_t>& UnwrittenPrivateWords() { return unwrittenPrivateWords_; }

private:
    std::vector<WaveResult> RunGroup(const ShaderProgram& program, std::span<const WaveStart> waves, CodeCache& code);

    sc::McIsa isa_;
    GpuMemory& memory_;
    CoreSettings settings_;
    std::vector<std::byte> lds_;
    std::vector<std::byte> gds_;
    uint64_t executedInstructions_ = 0;
    std::vector<RecordedGroup> recordedGroups_;
    std::vector<WaveDecisions> recordedDecisions_;
    uint64_t draws_ = 0;
    std::optional<CodeCache> drawCode_;
    std::unordered_set<uint64_t> unwrittenPrivateWords_;
};

}  // namespace yub::sim
