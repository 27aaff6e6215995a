#pragma once

// The simulated VLIW GPU: runs a VLIW program image, one thread group at a time, for the tests of the VLIW back end.
// It reads the words through the same field accessors and opcode tables as the compiler, and nothing else of it.
//
// The image is laid out as the back end lays it out: control-flow words from byte 0, the ALU words and the fetch
// words after them; ALU-clause and fetch-clause words hold absolute addresses in units of 8 bytes.
//
// It is strict. These stop the run with a GpuFault that names the word: a word it does not know, a group of more
// than five words or whose slots break the read-port or bank-swizzle rule, literal words that overrun their clause,
// the read of a register lane that nothing wrote, an access outside a buffer, texture, scratch or ring allocation,
// a stack that overflows or underflows, and a program that does not end within the step limit. LDS accesses
// (second generation only) go through memory-access words in vertex clauses: a read pushes its dwords onto the
// lane's LDS queue, which ALU selects 219-222 read; reading an empty queue stops too. The LDS starts each group
// filled with what fresh GPU memory holds, and an LDS dword nothing wrote reads as that: group-shared memory
// starts undefined.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "compiler/vliw/isa/microcode_words.h"
#include "sim/gpu/gpu_fault.h"
#include "sim/gpu/gpu_memory.h"

namespace yub::sim::vliw {

using yub::vliw::VliwGeneration;

inline constexpr uint32_t kVliwRegisterCount = 128;
inline constexpr uint32_t kVliwMaxWaveSize = 64;
// What an LDS dword holds until the group writes it.
inline constexpr uint32_t kVliwFreshLdsDword = 0x01010101u * std::to_integer<uint32_t>(GpuMemory::kFreshByte);

using Lanes = uint64_t;
using Vec4 = std::array<uint32_t, 4>;

// A loop constant: the trip count, the loop index's first value and its step.
struct VliwLoopConstant {
    uint32_t count = 0;
    int32_t start = 0;
    int32_t step = 1;
};

// A buffer of 32-bit elements that fetches read, `strideDwords` to a vertex. The buffer of a view lies in global
// memory instead, `globalDwords` from dword `globalBase`, so that its fetches see what buffer words wrote there.
struct VliwBuffer {
    std::vector<uint32_t> dwords;
    uint32_t strideDwords = 4;
    // The channels of an element that a fetch through the buffer's own format (the constant fields) reads, and
    // whether they are integers: the w past them reads 1 of their kind.
    uint32_t formatDwords = 4;
    bool integerFormat = false;
    std::optional<uint32_t> globalBase;
    uint32_t globalDwords = 0;
};

// A texture of 32-bit channels, one level.
struct VliwTexture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<Vec4> texels;  // Row by row, and face by face of each cube.
    // The cubes of a cube texture, each six faces of width by height texels; 0 for a 2D texture.
    uint32_t cubes = 0;
    // Whether the texture is an array of slices, or of cubes, whose size query gives its slices, six to a cube.
    bool array = false;
    // The slices of an array of 1D or 2D slices (a 1D slice is a row), or the depth of a 3D texture; the source's z
    // chooses the slice.
    uint32_t depth = 1;
    bool volume = false;  // A 3D texture, whose z is a coordinate like x and y.
    bool line = false;    // A 1D texture or array, one row a slice: its size query gives the slices in y.
    // The samples of each texel, one after the other in `texels`. A load of a multisampled texture names the sample
    // in w, where other loads name the level, and the sample-count query gives them in w.
    uint32_t samples = 1;
    // The channels of its format, from x: a read gives 0 in those it lacks, and 1 (1.0 of a float format) in w.
    uint32_t channels = 4;
    bool integerFormat = false;
};

// The counter at which a program's barriers count the waves of a group in: a register of the shared registers.
struct VliwBarrierCounter {
    uint32_t reg = 0;
    uint32_t waves = 1;  // Of a group.
};

// What the program reads besides its registers.
struct VliwBindings {
    // The constant file, selects 256-511 (when no cache window covers them).
    std::array<Vec4, 256> constantFile{};
    std::array<bool, 256> constantWritten{};
    // Constant buffers by id; the clause word's windows map their constants, 16 to a line, into selects 128-191.
    std::vector<std::vector<Vec4>> constantBuffers;
    std::array<VliwLoopConstant, 32> loopConstants{};
    uint32_t booleans = 0;  // Boolean constant n is bit n.
    std::vector<VliwBuffer> vertexBuffers;
    // The vertex buffer of each semantic that semantic fetches name.
    std::vector<uint32_t> semanticBuffers;
    std::vector<VliwTexture> textures;
    // Where each unordered-access view that buffer words name starts in global memory, in dwords.
    std::vector<uint32_t> viewBases;
    // The dwords of an element of each view that has a format (1-4); typed writes fault on a view without one.
    std::vector<uint32_t> viewElementDwords;
    // The dwords of each view that its descriptor bounds (a view past the end is unbounded): as the fetch's bounds
    // check reads zeros past a buffer, a buffer word writes no dword past its view, and an operation there leaves
    // memory as it was and returns 0.
    std::vector<uint32_t> viewDwords;
    // Loaded as a driver loads it: x 0 and y the waves as a float, in the group's shared registers when each group
    // starts, and in those of every group before the first.
    std::optional<VliwBarrierCounter> barrierCounter;
    // What the stage before left in the LDS for each group, from dword 0, as the patches that a domain wave reads:
    // those dwords start written, the rest fresh.
    std::vector<uint32_t> ldsAtStart;
    // The colour targets enabled (bit i: target i), as the driver programs them from the program's output record:
    // pixel export k (array bases 0-7) writes the k-th target enabled, and an export past the last one stops the
    // run. All eight are enabled unless a test says otherwise, so that export k writes target k.
    uint32_t colorEnableMask = 0xFF;
};

struct VliwGpuConfig {
    VliwGeneration generation = VliwGeneration::Second;
    uint32_t waveSize = 16;
    uint32_t wavesPerGroup = 1;
    // Entries of the control-flow stack of a wave. An entry holds four units on a wave of 64 lanes and eight on a
    // narrower one; each push, loop and call takes one unit.
    uint32_t stackEntries = 16;
    // Scratch and ring words of each lane, in elements of four dwords.
    uint32_t scratchElements = 64;
    uint32_t ringElements = 64;
    uint32_t streamOutElements = 256;
    // Dwords of the record that each lane streams out; a stream-out word's array base is a dword of it.
    uint32_t streamOutRecordDwords = 16;
    // Dwords of global memory that memory exports and reads address, in elements of four.
    uint32_t globalElements = 256;
    // Dwords of the LDS that the waves of a group share; the first generation has none.
    uint32_t ldsDwords = 0x2000;
    // Control-flow words one wave may run.
    uint64_t stepLimit = 100'000;
    // The order of the four texels of a gather: that of the shader language, as chip 4 gathers (x to w at
    // (i, j + 1), (i + 1, j + 1), (i + 1, j), (i, j)), or else the legacy order of the other chips: (i + 1, j),
    // (i, j + 1), (i + 1, j + 1), (i, j).
    bool gathersInShaderOrder = true;
    // Keeps the sources of every 32-bit float comparison and conversion of a float to an integer that each lane
    // runs, in each wave's `compared` and `converted`, and those of every other ALU word but a move, in `operated`.
    bool recordsDecisions = false;
    // For programs that compute with undefined values on purpose: a read of a register that nothing wrote gives what
    // the register holds, in place of a fault.
    bool allowsUnwrittenReads = false;
};

// One exported value of one lane.
struct VliwExportValue {
    Vec4 value{};
    uint8_t written = 0;  // Bit c: channel c was exported.
    // Bit c: the export named a register channel for c that the lane never wrote, so it carries no value.
    uint8_t unwritten = 0;
};

struct VliwWaveExports {
    // By array base: positions 60-63, parameters 0-31, pixel targets 0-7 and 61 (depth). A colour export is kept at
    // the target that it writes, which the enable mask gives.
    std::array<std::vector<VliwExportValue>, 64> position;
    std::array<std::vector<VliwExportValue>, 32> parameter;
    std::array<std::vector<VliwExportValue>, 64> pixel;
};

// One register that the fetch program loads: its channels in each lane.
struct VliwFetchLoad {
    uint32_t reg = 0;
    std::array<Vec4, kVliwMaxWaveSize> value{};
};

inline constexpr uint32_t kVliwStreamCount = 4;

// A vertex that a geometry wave's lane emitted: its ring as the lane had written it then, dword by dword.
struct VliwEmittedVertex {
    uint32_t stream = 0;
    std::vector<uint32_t> ring;
    bool endsStrip = false;  // A cut followed it.
};

// The state a test gives each wave before it runs, and reads after.
struct VliwWave {
    // Registers by lane; the test writes the inputs, the run the results.
    std::array<std::array<Vec4, kVliwMaxWaveSize>, kVliwRegisterCount> gpr{};
    // Bit lane of written[r][c]: the channel holds a value.
    std::array<std::array<Lanes, 4>, kVliwRegisterCount> written{};
    Lanes killed = 0;
    // What a pixel wave is given: where its parameters lie in the LDS, and which quads and pixels start a new
    // primitive (bit n: quad n, or lane n).
    uint32_t ldsParameterBase = 0;
    uint32_t newPrimitiveQuads = 0;
    Lanes newPrimitivePixels = 0;
    // Where the wave was dispatched: the shader engine and its SIMD that run it. Its wave id is its place in the group.
    uint32_t shaderEngineId = 0;
    uint32_t simdId = 0;
    // What the fetch program writes when the program calls it: the vertex inputs, each in its register.
    std::vector<VliwFetchLoad> fetchLoads;
    VliwWaveExports exports;
    // Scratch and ring memory of each lane, four dwords to an element.
    std::vector<std::vector<uint32_t>> scratch;
    // The scratch dwords of each lane last stored from a register channel that the lane never wrote, as a value
    // that only some arms of a branch define leaves it: what reads them back is unwritten in turn.
    std::vector<std::vector<uint8_t>> scratchUnwritten;
    std::vector<std::vector<uint32_t>> ring;
    // The vertices that each lane emitted, in order.
    std::vector<std::vector<VliwEmittedVertex>> emitted;
    uint64_t steps = 0;
    // The two sources of each 32-bit float comparison that each lane ran, and the float of each conversion to a
    // signed and to an unsigned integer, in the order it ran them, where the GPU records them: so that a checker can
    // see what a branch or an index was decided on.
    std::array<std::vector<std::array<uint32_t, 2>>, kVliwMaxWaveSize> compared;
    std::array<std::array<std::vector<uint32_t>, 2>, kVliwMaxWaveSize> converted;
    // The function and sources of every other ALU word but a move that each lane ran, in order, where the GPU records
    // them.
    struct Operation {
        yub::vliw::VliwAluFunction function{};
        uint8_t count = 0;
        std::array<uint32_t, 3> sources{};

        bool operator==(const Operation&) const = default;
    };
    std::array<std::vector<Operation>, kVliwMaxWaveSize> operated;
    // Each counter step that each lane took part in, where the GPU records them: the counter's number, and the index
    // that the step gives the lane's invocation, the count before an append or after a consume. A step of the whole
    // wave gives its lanes the counts of its run in the order of the lanes, and says how many lanes took it and the
    // lane's rank among them, as the wave's program ranks them.
    struct CounterStep {
        uint32_t counter = 0;
        uint32_t index = 0;
        uint32_t waveLanes = 0;  // Of a step of the whole wave; 0 for the lane's own.
        uint32_t rank = 0;
        bool up = true;  // An append, or a consume.
    };
    std::array<std::vector<CounterStep>, kVliwMaxWaveSize> counted;

    void SetRegister(uint32_t reg, uint32_t lane, Vec4 value) {
        gpr[reg][lane] = value;
        for (uint32_t c = 0; c < 4; ++c) {
            written[reg][c] |= Lanes{1} << lane;
        }
    }
};

// What the waves of a group share, and what outlives the group.
struct VliwShared {
    // Registers that index modes 5 (those of the thread group, zero when it starts) and 6 (those of every group)
    // address, by lane.
    std::array<std::array<Vec4, kVliwMaxWaveSize>, kVliwRegisterCount> groupRegisters{};
    std::array<std::array<Lanes, 4>, kVliwRegisterCount> groupWritten{};
    std::array<std::array<Vec4, kVliwMaxWaveSize>, kVliwRegisterCount> simdRegisters{};
    std::array<std::array<Lanes, 4>, kVliwRegisterCount> simdWritten{};
    std::vector<uint32_t> global;  // Global memory.
    // The group's LDS, and which of its dwords were written since the group started.
    std::vector<uint32_t> lds;
    std::vector<uint8_t> ldsWritten;
    std::array<std::vector<uint32_t>, 4> streamOut;        // Stream-out buffers.
    std::array<std::vector<uint8_t>, 4> streamOutWritten;  // By dword.
    // The counters of the global data share, by number, as the driver set them; a step of one past them stops.
    std::vector<uint32_t> counters;
    // The memory of the global data share, by dword, as the driver set it; an access outside it stops.
    std::vector<uint32_t> gds;
    // The tessellation-factor buffer, by dword, and which dwords a store wrote; a store outside it stops.
    std::vector<uint32_t> tessFactors;
    std::vector<uint8_t> tessFactorsWritten;
};

class VliwGpu {
public:
    explicit VliwGpu(const VliwGpuConfig& config);

    const VliwGpuConfig& Config() const { return config_; }
    void AllowUnwrittenReads(bool allows) { config_.allowsUnwrittenReads = allows; }
    VliwBindings& Bindings() { return bindings_; }
    VliwShared& Shared() { return shared_; }
    const yub::vliw::VliwFieldAccessors& Accessors() const { return accessors_; }

    // A wave with nothing written, its memories sized by the configuration.
    VliwWave NewWave() const;
    // Runs the waves of one thread group together, one control-flow word of each in turn, until every one has
    // ended; they share the group's registers.
    void RunGroup(std::span<const uint32_t> image, std::span<VliwWave> waves);

private:
    VliwGpuConfig config_;
    yub::vliw::VliwFieldAccessors accessors_;
    VliwBindings bindings_;
    VliwShared shared_;
};

}  // namespace yub::sim::vliw
