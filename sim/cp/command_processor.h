#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/registers.h"
#include "sim/cp/copy_engine.h"
#include "sim/cp/graphics_pipe.h"
#include "sim/cp/stream_output.h"
#include "sim/gpu/gpu_memory.h"
#include "sim/gpu/raster/render_targets.h"
#include "sim/gpu/shader_core.h"

namespace yub::sim {

// One packet as the command processor met it: the header's opcode and the body as written. Fillers are not kept.
struct DecodedPacket {
    packets::Opcode opcode;
    std::vector<uint32_t> body;
    bool compute = false;
    bool predicate = false;

    bool operator==(const DecodedPacket&) const = default;
};

// What the processor of one queue is.
struct ProcessorConfig {
    // Of the shader core that runs the waves of dispatches.
    sc::McGeneration generation = sc::McGeneration::Gen15;
    // Zero for a queue without a constant engine.
    uint32_t constantRamBytes = 0;
    // The GPUs of a linked adapter that this processor stands for, as PRED_EXEC names them.
    uint32_t gpuMask = 1;
    // The render back ends that report their sample counts.
    uint32_t backendMask = 1;
    // A copy engine runs its own packets, not type-3 ones.
    CopyEngineForm copyEngine = CopyEngineForm::None;
    // Places the texels of the tiled surfaces, of targets, textures and copies alike; it outlives the processor.
    // Without one only the linear tiling index has a layout, and a tiled copy-engine packet faults.
    const addr::SurfaceAddressLibrary* addressLibrary = nullptr;
    // Checks the library's placements for every surface that the processor reaches through it; without one the
    // processor checks by itself.
    std::shared_ptr<const SurfacePlacementCheck> placements;
};

// The counters that event writes with a report store to memory. A test sets them between submissions and reads what
// the driver's queries make of them; each draw advances them by the steps that the test gives.
struct PipelineCounters {
    static constexpr uint32_t kBackEnds = 16;
    static constexpr uint32_t kPipelineStatistics = 11;
    static constexpr uint32_t kStreams = 4;

    // Of each render back end.
    std::array<uint64_t, kBackEnds> passedSamples{};
    // Added by every draw, shaded or not.
    std::array<uint64_t, kBackEnds> samplesPerDraw{};
    std::array<uint64_t, kPipelineStatistics> pipelineStatistics{};
    // Of each stream: the primitives that needed room, then those written; the draws' stream output adds to them.
    std::array<std::array<uint64_t, 2>, kStreams> streamOut{};
    // Added by every draw.
    std::array<uint64_t, kPipelineStatistics> statisticsPerDraw{};
    std::array<std::array<uint64_t, 2>, kStreams> streamOutPerDraw{};
};

// Runs the type-3 command stream of one queue. It keeps the register state, performs memory writes, copies, fills,
// end-of-pipe writes and waits, follows indirect buffers and chains, and starts the waves of every dispatch on its
// shader core, one group after the other, from the compute registers that the stream set. Work ends before the next
// packet is read, so an end-of-pipe write follows everything before it.
//
// A queue with a constant engine runs the buffers that the stream hands to it on that engine, with its own RAM and
// counters; the constant engine runs only while the draw engine waits for it or has nothing left, so that what it
// writes reaches the draw engine through the counters alone. Predication skips the packets that carry the predicate
// bit, conditional execution the dwords it covers.
//
// The performance counters of packets/registers.h count the packets, draws, dispatches, groups and pixel waves that
// their select registers name, every instance of a block alike; a sample of a counter that selects another event
// stops the processor. The streaming monitor counts the same events in the sub-slots of the slots it streams, and
// writes one sample after every draw and dispatch packet while it runs.
//
// Draws run on the graphics pipe (graphics_pipe.h) from the graphics registers, the index buffer and the instance
// count that the stream set, the indirect ones with their arguments from memory, and write their stream output into the
// buffers whose offsets the buffer-update packet keeps (stream_output.h). A draw before any vertex program is
// bound, or any draw while draws are off, is counted and runs nothing: streams that only set state may draw. Whatever
// the processor cannot take for certain stops it: an unknown word, a malformed or truncated packet, an address outside
// a live allocation, a read of a register never written, a wait that would never end, a wave that faults.
class CommandProcessor {
public:
    explicit CommandProcessor(GpuMemory& memory, const ProcessorConfig& config = {});
    ~CommandProcessor();

    // False when the stream faulted; then this processor runs nothing more.
    bool Execute(std::span<const uint32_t> stream);
    bool ExecuteAt(uint64_t address, uint32_t dwords);

    const std::optional<std::string>& Fault() const { return fault_; }

    // Null for a register never written.
    std::optional<uint32_t> Register(uint32_t offset) const;
    uint32_t DrawCount() const { return drawCount_; }
    // The draws that ran nothing, since draws were off or no vertex program was bound.
    uint32_t UnshadedDrawCount() const { return unshadedDrawCount_; }
    // Of all draws; a draw that predication skipped runs none.
    uint64_t PixelWaveCount() const { return graphics_.PixelWaves(); }
    // Of the newest tessellated draw, the factors of each patch that the tessellator divided.
    const std::vector<std::vector<float>>& TessellatedFactors() const { return graphics_.TessellatedFactors(); }
    uint32_t DispatchCount() const { return dispatchCount_; }
    // The groups that dispatches ran; a dispatch that predication skipped runs none.
    uint64_t GroupCount() const { return groupCount_; }
    ShaderCore& Core() { return core_; }
    PipelineCounters& Counters() { return counters_; }

    // While off, draws are only counted. On at the start.
    void RunDraws(bool run) { runsDraws_ = run; }

    // While on, every packet is kept, those of indirect buffers in the order they ran.
    void KeepTrace(bool keep) { keepTrace_ = keep; }
    std::vector<DecodedPacket> TakeTrace() { return std::exchange(trace_, {}); }

private:
    // The words that an engine is reading, and where it is.
    class Stream {
    public:
        explicit Stream(std::span<const uint32_t> words) : words_(words) {}
        // Reads the words from GPU memory first, as the hardware fetches them.
        Stream(const GpuMemory& memory, uint64_t address, uint32_t dwords);
        // A moved vector keeps its buffer, so the words stay where they were.
        Stream(Stream&&) = default;
        Stream& operator=(Stream&&) = default;

        bool AtEnd() const { return position_ == words_.size(); }
        size_t Remaining() const { return words_.size() - position_; }
        uint32_t Peek() const { return words_[position_]; }
        std::span<const uint32_t> Rest() const { return words_.subspan(position_); }
        std::span<const uint32_t> Take(size_t count);
        size_t Position() const { return position_; }
        void Rewind(size_t count) { position_ -= count; }
        // Reads the words from GPU memory again, keeping the position: what the GPU wrote since counts.
        void Refetch(const GpuMemory& memory);
        // Where the words lie in GPU memory; none for words handed over from the host.
        std::optional<uint64_t> Address() const { return address_; }

    private:
        std::vector<uint32_t> owned_;
        std::optional<uint64_t> address_;
        std::span<const uint32_t> words_;
        size_t position_ = 0;
    };

    enum class Progress { Ran, Waiting, Idle };
    struct Engine {
        bool constant = false;
        // The buffer being read last, the ones that called it before it.
        std::vector<Stream> calls;
        // The constant engine's buffers that the draw engine handed over, in order.
        std::deque<Stream> handedOver;
        uint64_t counter = 0;
    };

    void Run(Stream stream);
    Progress Step(Engine& engine);
    // Whether the packet ran; false when it waits for the other engine.
    bool RunPacket(Engine& engine, uint32_t header, std::span<const uint32_t> body);
    bool RunConstantPacket(Engine& engine, packets::Opcode opcode, std::span<const uint32_t> body);
    void CallBuffer(Engine& engine, std::span<const uint32_t> body);
    void Skip(Engine& engine, uint32_t dwords);

    void SetRegisters(uint32_t base, uint32_t end, std::span<const uint32_t> body);
    // Two shader registers from a place in the buffer being read: its address, and the high word's bits.
    void SetRegistersFromOffset(const Stream& stream, std::span<const uint32_t> body);
    // What a register write starts besides storing the value.
    void AfterRegisterWrite(uint32_t offset);
    void ControlPerfCounters(uint32_t value);
    void CountPerfEvent(packets::PerfEvent event, uint64_t amount);
    // The streaming monitor: the slots whose selects are written before it starts, its start and stop, its samples.
    void NoteStreamingSelect(uint32_t offset, uint32_t value);
    void ControlStreaming(uint32_t value);
    void WriteStreamingSample();
    void LoadStreamingRegisters();
    // The trace units: started and stopped through their registers, for the engine that the graphics index selects.
    void ControlTrace(uint32_t offset, uint32_t value);
    uint32_t SelectedTraceEngine(const char* what) const;
    // What the unit of the engine left in its write pointer, status and size registers.
    void LoadTraceRegisters(uint32_t engine);
    void WriteTraceRecords(packets::TraceRecordKind kind, uint64_t amount);
    // A register load of a group that the context shadows, in the stream that named the groups, takes its memory
    // as the place where the group's registers are kept between submissions.
    void ContextControl(std::span<const uint32_t> body);
    void LoadRegisters(uint32_t space, uint32_t spaceSize, packets::RegisterGroup group,
                       std::span<const uint32_t> body);
    // At the end of a submission: the shadowed registers into their memory.
    void SaveShadowedRegisters();
    uint32_t ReadRegister(uint32_t offset) const;
    void WriteData(std::span<const uint32_t> body);
    void CopyData(std::span<const uint32_t> body);
    uint32_t ReadPolled(packets::WaitSpace space, uint32_t low, uint32_t high) const;
    void WaitRegMem(std::span<const uint32_t> body);
    void CondWrite(std::span<const uint32_t> body);
    void EndOfPipe(uint32_t event, uint32_t addressHigh, uint64_t address, uint64_t data);
    void EndOfShader(std::span<const uint32_t> body);
    // Bytes of the shader core's global data store; an access outside it stops the run.
    std::span<std::byte> GlobalData(uint64_t offset, uint64_t bytes);
    void EventWrite(std::span<const uint32_t> body);
    void WriteCounterReport(packets::EventType event, uint64_t address);
    void SumOcclusionCounts(std::span<const uint32_t> body);
    void CpDma(std::span<const uint32_t> body);
    void DmaData(std::span<const uint32_t> body);
    void Dma(packets::DmaSpace sourceSpace, uint64_t source, packets::DmaSpace destinationSpace, uint64_t destination,
             uint32_t bytes);
    void SetBase(std::span<const uint32_t> body, bool compute);
    void SetPredication(std::span<const uint32_t> body);
    bool PredicationPasses() const;
    void Dispatch(std::array<uint32_t, 3> groups, uint32_t initiator);
    void DispatchIndirect(std::span<const uint32_t> body);

    void RunDrawPacket(packets::Opcode opcode, std::span<const uint32_t> body);
    bool CountsUnshadedDraw();
    // What one draw adds to the counters.
    void CountDrawSamples();
    void RunDraw(DrawIndices indices, uint32_t initiator, std::optional<uint32_t> instances = {});
    void DrawIndex(std::span<const uint32_t> body);
    void DrawIndexOffset(std::span<const uint32_t> body);
    void DrawIndirect(std::span<const uint32_t> body, bool indexed);
    void DrawIndirectMulti(std::span<const uint32_t> body, bool indexed);
    void DrawFromArguments(uint64_t arguments, uint32_t baseVertexRegister, uint32_t startInstanceRegister,
                           uint32_t initiator, bool indexed);
    DrawIndices IndexedFromBase(uint32_t first, uint32_t count) const;

    void WriteConstRam(std::span<const uint32_t> body);
    void LoadConstRam(std::span<const uint32_t> body);
    void DumpConstRam(std::span<const uint32_t> body);
    void CheckRamRange(uint32_t offset, uint64_t bytes) const;

    GpuMemory& memory_;
    ProcessorConfig config_;
    ShaderCore core_;
    std::map<uint32_t, uint32_t> registers_;
    // The groups whose registers the last CONTEXT_CONTROL shadows.
    uint32_t shadowedGroups_ = 0;
    // The loads of the stream that ran it, not of the buffers that stream calls.
    size_t shadowLevel_ = 0;
    struct ShadowRange {
        uint32_t first = 0;
        uint32_t count = 0;
        uint64_t block = 0;
    };
    std::vector<ShadowRange> shadows_;
    // The registers whose values the shadow memory holds.
    std::set<uint32_t> shadowHeld_;
    // Of draws, then of dispatches.
    std::array<std::optional<uint64_t>, 2> indirectBases_{};
    GraphicsPipe graphics_;
    std::optional<packets::IndexType> indexType_;
    std::optional<uint64_t> indexBase_;
    std::optional<uint32_t> indexBufferSize_;
    // As after a reset.
    uint32_t instanceCount_ = 1;
    // The values that predication reads, in the order of their packets; none while it is off.
    struct PredicationTerm {
        packets::PredicationOperation operation;
        uint64_t address;
    };
    bool PredicationTermIsSet(const PredicationTerm& term) const;
    std::vector<PredicationTerm> predication_;
    bool predicationRunsIfNonZero_ = false;
    Engine draw_;
    Engine constant_{.constant = true};
    std::vector<std::byte> constantRam_;
    uint64_t clock_ = 0;
    PipelineCounters counters_;
    StreamOutput streamOutput_{registers_, counters_.streamOut};
    // The performance counters' counts, by select register, and whether they count.
    std::map<uint32_t, uint64_t> perfCounts_;
    bool perfCounting_ = false;
    uint32_t perfControl_ = 0;
    struct StreamingSlot {
        // Of the slot's select word, the register that holds its sub-slots 2 and 3 (0 for none).
        uint32_t secondSelect = 0;
        std::array<uint32_t, packets::kStreamingSubSlots> events{};
        std::array<uint64_t, packets::kStreamingSubSlots> counts{};
    };
    // The slots selected since the counter control register was last written.
    std::vector<StreamingSlot> streamingSelects_;
    struct StreamingMonitor {
        uint64_t base = 0;
        uint32_t bytes = 0;
        uint32_t writeOffset = 0;
        bool wrapped = false;
        bool running = false;
        std::vector<StreamingSlot> slots;
    };
    StreamingMonitor streaming_;
    struct EngineTrace {
        uint64_t base = 0;
        uint32_t bytes = 0;
        uint32_t writeOffset = 0;
        uint32_t records = 0;
        bool wrapped = false;
        bool running = false;
    };
    std::map<uint32_t, EngineTrace> traces_;
    uint32_t graphicsIndex_ = packets::kIndexBroadcastAll;
    uint64_t packets_ = 0;
    uint32_t drawCount_ = 0;
    uint32_t unshadedDrawCount_ = 0;
    uint32_t dispatchCount_ = 0;
    uint64_t groupCount_ = 0;
    std::optional<std::string> fault_;
    bool keepTrace_ = false;
    bool runsDraws_ = true;
    std::vector<DecodedPacket> trace_;
};

}  // namespace yub::sim
