#pragma once

// The state of one running wave and the units that work on it; internal to the simulated VLIW GPU.

#include <array>
#include <deque>
#include <optional>

#include "compiler/vliw/isa/alu_ops.h"
#include "compiler/vliw/isa/cf_ops.h"
#include "sim/vliw/vliw_gpu.h"

namespace yub::sim::vliw {

using namespace yub::vliw;

enum class StackEntryKind : uint8_t { Push, Loop, Call };

struct StackEntry {
    StackEntryKind kind = StackEntryKind::Push;
    Lanes mask = 0;  // The active lanes when the entry was made.
    // Loops.
    Lanes broken = 0;
    Lanes continued = 0;
    uint32_t tripsLeft = 0;
    int32_t index = 0;
    int32_t step = 0;
    uint32_t bodyStart = 0;
    bool counts = true;      // False for a loop that ends by break only.
    bool validOnly = false;  // Entered in valid-pixel mode: the killed lanes leave it at the end of a trip.
    // Calls.
    uint32_t returnTo = 0;
};

// The previous group's results, which selects 254 and 255 read.
struct PreviousResults {
    std::array<std::array<uint32_t, kVliwMaxWaveSize>, 5> value{};
    std::array<bool, 5> valid{};
};

class WaveRunner {
public:
    WaveRunner(VliwGpu& gpu, std::span<const uint32_t> image, VliwWave& wave, uint32_t waveIndex);

    bool Ended() const { return ended_; }
    // Runs one control-flow word.
    void Step();

    // The units.
    // `extendedWord`, when not null, is the extended word before the clause word, with constant windows 2 and 3.
    void RunAluClause(const uint32_t* clauseWord, uint32_t cfIndex, const uint32_t* extendedWord);
    void RunFetchClause(const uint32_t* cfWord, uint32_t cfIndex, VliwCfOp op);
    void RunExport(const uint32_t* word, uint32_t cfIndex, VliwCfOp op);
    void RunEmit(uint32_t cfIndex, uint32_t stream, bool emit, bool cut);
    void RunBufferWrite(const uint32_t* word, uint32_t cfIndex);
    // The lanes that an export word writes for: a killed lane's outputs go nowhere, and in valid-pixel mode it writes
    // no memory either.
    Lanes ExportLanes(const uint32_t* word, bool outputs) const;
    // Pixel exports 0-7 are the colour exports; the k-th goes to the k-th target that the bindings enable.
    static constexpr uint32_t kColourExports = 8;
    uint32_t ColourTargetOf(uint32_t exported, uint32_t cfIndex) const;

    // Registers, by lane; relative addressing resolves `reg` first. `reader` is the lane that reads another's.
    uint32_t ReadGpr(uint32_t reg, uint32_t chan, uint32_t lane, const char* what,
                     std::optional<uint32_t> reader = std::nullopt) const;
    void WriteGpr(uint32_t reg, uint32_t chan, uint32_t lane, uint32_t value);
    void KeepUnwritten(uint32_t reg, uint32_t lane, const std::array<uint32_t, 4>& selects, uint64_t at);

    // The index of the innermost loop, nothing outside loops.
    std::optional<int32_t> CurrentLoopIndex() const;

    [[noreturn]] void Fault(uint32_t cfIndex, const std::string& what) const;

    const VliwFieldAccessors& acc;
    VliwGpu& gpu;
    std::span<const uint32_t> image;
    VliwWave& wave;
    uint32_t waveIndex;
    Lanes alive;  // Every lane of the wave that runs, the killed ones too.
    Lanes active;
    Lanes predicate = 0;
    std::array<std::array<int32_t, kVliwMaxWaveSize>, 4> addressRegister{};
    std::array<Lanes, 4> addressWritten{};
    PreviousResults previous;
    // What LDS reads returned, oldest first, by lane.
    std::array<std::deque<Vec4>, kVliwMaxWaveSize> ldsQueue;
    // The cube-array slice, as a float, that a slice word loaded for the lane's next fetch.
    std::array<uint32_t, kVliwMaxWaveSize> fetchSlice{};
    // The texel offsets, x and y, that a load word writing no channel set up for the lane's next gather with offsets.
    std::array<std::array<int32_t, 2>, kVliwMaxWaveSize> fetchOffsets{};

private:
    const uint32_t* CfWord(uint32_t index, uint32_t from) const;
    void PushEntry(uint32_t cfIndex, StackEntry entry);
    // Pops `count` entries and makes the oldest one's mask active again.
    void PopEntries(uint32_t cfIndex, uint32_t count);
    StackEntry* InnermostLoop();
    // Lanes that left the loops above stack depth `depth`.
    Lanes LeftLoopsBelow(size_t depth) const;
    void EndLoop(uint32_t cfIndex, uint32_t target);
    // Whether no lane of the innermost loop is left to run the rest of this trip.
    bool LoopTripDone();
    size_t LoopDepth(const StackEntry* loop) const;
    void LeaveLoop(uint32_t cfIndex, bool isBreak, Lanes lanes);
    bool Condition(uint32_t cfIndex, const uint32_t* word, bool callLike) const;
    // The lanes that a control-flow word in valid-pixel mode lets run: all but the killed ones; every lane otherwise.
    Lanes ValidPixels(const uint32_t* word) const;
    // The lanes of a loop entry that may run another trip.
    Lanes LoopLanes(const StackEntry& loop) const;

    std::vector<StackEntry> stack_;
    uint32_t pc_ = 0;
    // The extended word just run, which the ALU-clause word after it takes.
    const uint32_t* extended_ = nullptr;
    bool ended_ = false;
};

// What the ALU computes: one operation of a slot, on one lane. `sources` are the source values after negate and
// absolute value. Functions over several slots are computed by the clause.
struct AluLaneResult {
    uint32_t value = 0;
    bool predicate = false;  // For predicate-setting and kill functions.
    bool kill = false;
};
AluLaneResult ComputeAluFunction(VliwAluFunction function, VliwGeneration generation, const uint32_t* sources,
                                 bool* known);

// The value that a buffer or LDS operation leaves in a dword that held `old`, with operands x and y.
uint32_t BufferOpResult(VliwBufferOp op, uint32_t old, uint32_t x, uint32_t y);
// Whether a buffer word's operation code (without its returning bit) names an operation.
bool IsBufferOp(uint32_t code);

// Floats as the ALU sees them: denormals read and write as zero of their sign.
float FlushedFloat(uint32_t bits);
uint32_t FlushedBits(float value);

}  // namespace yub::sim::vliw
