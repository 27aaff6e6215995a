#pragma once

#include <map>
#include <optional>
#include <set>

#include "compiler/include/hw/buffer_descriptor.h"
#include "sim/gpu/shader_core.h"
#include "sim/gpu/wave_launch.h"
#include "tests/support/checker/compiled_shader.h"
#include "tests/support/checker/input_data.h"
#include "tests/support/reference/interpreter.h"
#include "tests/support/reference/texture.h"

namespace yub::test {

// The view whose counter a step of the simulated GPU stepped, if it is one of a view.
using CounterSlots = std::function<std::optional<reference::Slot>(const sim::CounterStep& step)>;

// One run of a compiled shader on one set of inputs, on both machines. A difference is thrown as a CheckResult.
class Trial {
    // Unless the trial shares the memory of another.
    std::unique_ptr<sim::GpuMemory> ownMemory_;

public:
    // The places in the internal table, by descriptor.
    enum class Ring : uint32_t {
        GraphicsScratch = 0,
        ComputeScratch = 1,
        ExportWrite = 2,
        GeometryRead = 3,   // What the geometry shader reads the ring that ExportWrite fills through.
        GeometryWrite = 4,  // One for each stream.
        ExportRead = 8,     // Also what the copy shader reads the geometry shader's ring through.
        TessFactors = 9,
        OffChip = 10,
        SamplePositions = 12,
    };

    // The samples of the render targets, which the rasteriser answers queries of its samples with.
    static constexpr uint32_t kRasterizerSamples = 4;

    // With `sharedMemory`, the trial keeps its data there, beside that of other trials.
    Trial(const CompiledShader& compiled, uint32_t generationNumber, uint32_t seed, bool withEdgeValues,
          sim::GpuMemory* sharedMemory = nullptr);

    // These run the interpreter, and end the trial if its results cannot be relied on.
    void RunReference(std::array<uint32_t, 3> groups);
    void RunReference(std::span<reference::Invocation> invocations);

    void SetRing(Ring ring, const sc::BufferDescriptor& descriptor, uint32_t stream = 0);
    void SetInternalConstants(uint32_t number, std::span<const uint32_t> words);
    // Into the descriptor table, at a word of it.
    void SetTableConstants(uint32_t word, std::span<const uint32_t> words);
    void SetUserAddress(uint32_t first, uint64_t address);
    // Gives the program scratch memory for `waves` waves, and returns the bytes of each.
    uint32_t ProvideScratch(const sc::ScProgram& program, Ring ring, uint32_t waves);
    uint64_t UploadCode(const sc::ScProgram& program);
    sim::ShaderProgram LoadProgram(const sc::ScProgram& program);

    void Expect(const reference::Value& expected, uint32_t actual, const std::function<std::string()>& where);
    // Channel `c` of lane `lane` of an export (see ExportAllows).
    void ExpectExported(const reference::Value& expected, const sim::Export& exported, uint32_t c, uint32_t lane,
                        const std::function<std::string()>& where);
    // Whether each lane of an export holds what `expected` gives for it, as ExpectExported compares them. The trying
    // leaves nothing behind (which texel a sample read stays as open as it was).
    bool ExportHolds(std::span<const reference::Vec4> expected, const sim::Export& exported);
    void CompareWrittenMemory();
    // Of the invocations of the trial's runs that alone stored some word of the UAVs, whether every such word is one
    // that the reference allows (see reference::Resource::writers).
    reference::LoneWritersJudged InvocationsWhoseWordsMatch() const;
    // What the GPU left in the unordered-access view of register `reg`, as many words as the interpreter's view has.
    std::vector<uint32_t> GpuWords(uint32_t reg) const;

    const CompiledShader& shader;
    const sc::McGeneration generation;
    // Which of the ways that the reference can go to compare with, where values that may vary decide its way, and how
    // many there are (of a trial that runs it more than once, the ways of its runs together: reference::WaysOfRuns).
    uint32_t way = 0;
    uint32_t ways = 1;
    // Where given, the reference takes the GPU's way at the comparisons and conversions whose outcome Direct3D leaves
    // open: what the GPU decided on in each run of the reference that the trial makes, in turn (a geometry trial makes
    // one for each instance).
    std::span<const reference::GpuDecisions> followed;
    // Runs no reference, and has the GPU record what it decides on, for a trial that follows it: nothing that such a
    // trial finds is a result.
    bool recordsGpuDecisions = false;
    // Compares no value that Expect is given, for a trial that only judges what each invocation alone stored (see
    // InvocationsWhoseWordsMatch): what it exports may depend on indices that it leaves open.
    bool judgesLoneWriters = false;

    using InvocationKey = std::pair<uint32_t, uint32_t>;  // As reference::GpuDecisions names an invocation.
    // Where the trial records what the GPU decides on: that the next wave that the core makes runs, in each lane that
    // `invocationOf` names one for, that invocation of the newest run of the reference; with `laneOf`, that the run's
    // invocations share the lanes so (see reference::GpuDecisions::laneOf).
    void NoteNextWave(const std::function<std::optional<InvocationKey>(uint32_t lane)>& invocationOf,
                      std::map<InvocationKey, InvocationKey> laneOf = {});
    // The same where the wave runs invocation i of the newest run in lane i, for each of `invocations`.
    void NoteNextWave(uint32_t invocations);
    // What the GPU decided on in the waves noted, by run of the reference; empty where the trial noted none.
    std::vector<reference::GpuDecisions> TakeRecordedDecisions();
    // The views of the counters that the trial keeps, by where the GPU steps them.
    CounterSlots CounterSlotsOfViews() const;
    InputData inputs;
    reference::Bindings bindings;
    sim::GpuMemory& memory;
    sim::ShaderCore core;
    std::vector<uint32_t> userData;

private:
    struct Uploaded {
        std::function<uint64_t(size_t word)> addressOf;
        uint64_t counterAddress = 0;
        // Or the byte of the global data share that holds it.
        std::optional<uint32_t> counterInTheGlobalShare;
    };

    // Takes the writers of the words of the UAVs out of the bindings, as those of run `run`.
    void KeepWriters(uint32_t run);
    void Accept(const reference::Outcome& outcome);
    // In place of the reference, where the trial only records what the GPU decides on.
    void StartRecording();
    void UploadBindings();
    void BindSamplePatterns(bool readsTheRasterizer);
    Uploaded UploadResource(const reference::Resource& resource, dxbc::OperandType type, uint64_t descriptorAddress);
    Uploaded UploadTexture(const reference::Resource& texture, uint64_t descriptorAddress);
    void UploadSampler(const reference::Sampler& sampler, uint64_t descriptorAddress);
    void UploadTableByRegister(std::optional<uint32_t> word, dxbc::OperandType type);
    void KeepCounterInTheGlobalShare(const reference::Slot& slot);

    struct NotedWave {
        size_t wave;  // Among the core's recorded ones.
        uint32_t run;
        std::array<std::optional<InvocationKey>, sim::kWaveLanes> invocations;
    };
    std::vector<NotedWave> notedWaves_;
    std::vector<reference::GpuDecisions> recorded_;  // Their sharing of lanes, by run.
    uint32_t referenceRuns_ = 0;
    reference::WaysOfRuns runWays_;

    uint64_t internalTable_;
    uint64_t internalConstantTable_;
    uint64_t descriptorTable_ = 0;
    std::map<reference::Slot, Uploaded> uavs_;
    // Those of each run, by view and word.
    std::map<reference::Slot, std::map<size_t, std::set<reference::RunInvocation>>> writers_;
    reference::TexelChoiceCheck texelChoices_;
};

// The outputs of a vertex that a vertex, domain or copy shader exports in its position vectors, and the parameters
// that carry some of them on to the pixel shader.
class VertexSystemOutputs {
public:
    // False for a declaration of anything else: an output that is a parameter alone, or an input.
    bool Declare(const dxbc::Instruction& declaration);

    std::optional<uint32_t> Position() const { return position_; }
    // Whether the clip control word enables what the shader writes, and no more.
    void CheckClipControl(uint32_t clipControlWord) const;
    // Compares the exports of one lane with the vertex that the reference wrote; `outputs` is the output table.
    void Compare(Trial& trial, uint32_t clipControlWord, std::span<const sc::ScOutputSlot> outputs,
                 const reference::Registers& expected, const sim::WaveResult& result, uint32_t lane,
                 const std::string& vertex) const;

private:
    struct Output {
        uint32_t reg = 0;
        uint32_t mask = 0;
        dxbc::SystemValue name{};
        // Of a distance: the registers that declare distances before its own.
        uint32_t vector = 0;
    };

    std::optional<uint32_t> position_;
    std::vector<Output> outputs_;
};

// The parameter export that carries an output register of a usage, or none where the output table has no row for it.
std::optional<uint32_t> ParameterExportOf(std::span<const sc::ScOutputSlot> outputs, sc::InterfaceUsage usage,
                                          uint32_t reg);

// Whether any invocation writes a component of output register `reg`. One that none writes is undefined, and the
// compiler may leave it out of its output table.
bool IsWrittenByAny(std::span<const reference::Invocation> invocations, uint32_t reg);

// Whether channel `c` of lane `lane` of an export may be what the reference has there. A lane whose register was
// never written holds stale bits: it passes only where the value is undefined, whatever those bits are.
bool ExportAllows(const reference::Value& expected, const sim::Export& exported, uint32_t c, uint32_t lane);

// Whether a pixel's conservative depth (`type` oDepthGE or oDepthLE) may reach the depth test as `actual`, where the
// shader wrote `written` and the rasterised depth is `rasterised`. On the wrong side of the rasterised depth the
// result is undefined; the compiler clamps it there, or leaves it as written when told to, and either is right.
bool ConservativeDepthAllows(dxbc::OperandType type, const reference::Value& written, float rasterised,
                             uint32_t actual);

// What a lane of the simulated GPU decided on and computed with, as the reference follows it; its counter steps by
// `counterSlots`, where given.
// Adds to `judged`, for each invocation that alone stored some of `expected`'s words (by `writers`), whether each such
// word that the GPU left (`gpuWord`) is one that the reference allows.
void JudgeLoneWriters(const reference::Resource& expected,
                      const std::map<size_t, std::set<reference::RunInvocation>>& writers,
                      const std::function<uint32_t(size_t word)>& gpuWord, reference::LoneWritersJudged& judged);

reference::GpuDecisions::Lane DecidedLane(const sim::LaneDecisions& decided, const CounterSlots& counterSlots = {});

void RunComputeTrial(Trial& trial);
void RunVertexTrial(Trial& trial);
void RunPixelTrial(Trial& trial);
void RunGeometryTrial(Trial& trial);
void RunHullTrial(Trial& trial);
void RunDomainTrial(Trial& trial);

}  // namespace yub::test
