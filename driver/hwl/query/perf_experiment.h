#pragma once

#include <cstdint>
#include <vector>

#include "driver/core/heap.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/query/perf_block_table.h"
#include "driver/hwl/query/perf_counter.h"
#include "driver/hwl/query/perf_streaming.h"
#include "driver/hwl/query/perf_trace.h"
#include "driver/memory/memory_object.h"

namespace yub {

class HwlCmdBuf;
class HwlDevice;

// A set of hardware counters that a profiling client reads around a stretch of GPU work: the counters take slots
// of their blocks, each sample of them all lies in one record, and a result is the sum over the counter's instances
// of what it counted between the begin and the end sample.
class HwlPerfExperiment {
public:
    enum Answer : uint32_t { Ok = 0, NoSlot = 1, BadArgument = 2, NotSupported = 4, OutOfMemory = 6 };
    // Of `Options`.
    static constexpr uint32_t kReplaceResults = 1u << 0;
    static constexpr uint32_t kNoDeviceBracket = 1u << 1;
    static constexpr uint32_t kTracesDone = 0xCAFEF00D;
    // What the trace marker holds from the begin until the GPU writes kTracesDone.
    static constexpr uint32_t kTracesPending = ~0u;
    // Of `Flags`.
    enum Flag : uint32_t {
        HasFirstEnabledBlock = 1u << 0,
        HasSecondEnabledBlock = 1u << 1,
        HasPackedSelectBlock = 1u << 2,
        HasStageSelectedBlock = 1u << 3,
        HasCounters = 1u << 4,
        // Bit 0 of the profiling client's query mode: the counters count without counters of their own.
        QueryMode = 1u << 5,
        HasStreaming = 1u << 6,
        FlushAroundExperiment = 1u << 14,
    };
    // The counter stage mask, in the order of SetCounterStageMask's flags.
    static constexpr BitField<7, 7> kStageMaskFlags{};
    // Slot states.
    static constexpr uint8_t kFree = HwlPerfBlockTable::kFreeSlot;
    static constexpr uint8_t kTaken = 1;
    static constexpr uint8_t kUnavailable = HwlPerfBlockTable::kUnavailableSlot;
    static constexpr uint32_t kMaxInstances = HwlPerfBlockTable::kMaxInstances;

    HwlPerfExperiment(HwlDevice& device, const HwlPerfBlockTable& table);

    uint32_t SetOption(uint32_t kind, uint32_t value);
    uint32_t SetCounterStageMask(uint32_t engine, uint32_t reserved, uint32_t mask);
    uint32_t CreateTrace(uint32_t engine, uint32_t kind, void** out);
    uint32_t AddCounter(uint32_t block, uint32_t instance, uint32_t event, HwlPerfCounter** out);
    // Lays the samples out and makes their memory.
    uint32_t Finalize();
    uint32_t Begin();
    uint32_t End();
    uint32_t SetTraceRegister(uint32_t mode, uint32_t value);
    // 1 when the GPU has written the end sample and, with traces, the end marker.
    uint32_t IsComplete();
    // Gives up the traces' buffers and the trace control word.
    void Release();
    // The counters' results from the begin and end samples; E_FAIL without them.
    HResult Resolve();
    uint32_t GetShaderEngineCount() const { return engines_; }
    // The profiling client's query mode: unless it is 1, an experiment without counters records no counter
    // sequences, only its traces and its streaming monitor.
    uint32_t ProfileQueryMode() const { return queryMode_; }
    // The bit of the query mode that the flags keep as QueryMode, and the mode in which the begin and the end
    // record the counter sequences.
    static constexpr BitFlag<0> kQueryModeBit{};
    static constexpr uint32_t kRecordingQueryMode = 1;
    void SetProfileQueryMode(uint32_t mode) { queryMode_ = mode; }
    // The trace of an engine, or null.
    HwlPerfTrace* TraceOf(uint32_t engine) const { return engine < traces_.size() ? traces_[engine].get() : nullptr; }
    HwlPerfStreaming* Streaming() const { return streaming_.get(); }
    const HwlPerfBlockTable& Table() const { return table_; }
    HwlDevice& Device() const { return device_; }

    // The slot of a counter of the block in the selected instances (all for kAllInstances); a streaming counter's
    // sub-slot too. False when none is free.
    bool ReserveSlot(uint32_t block, uint32_t instance, bool streaming, uint32_t& slot, uint32_t& subSlot);
    uint8_t SlotState(uint32_t block, uint32_t instance, uint32_t slot) const {
        return slotMap_[block][instance][slot];
    }

    uint32_t Options() const { return options_; }
    uint32_t& OptionsWord() { return options_; }
    uint32_t Flags() const { return flags_; }
    uint32_t SampleBytes() const { return sampleBytes_; }
    const std::vector<UniquePtr<HwlPerfCounter>>& Counters() const { return counters_; }
    GpuMemoryObject* BeginSamples() const { return beginSamples_.get(); }
    GpuMemoryObject* EndSamples() const { return endSamples_.get(); }
    GpuMemoryObject* BeginReadback() const { return beginReadback_.get(); }
    GpuMemoryObject* EndReadback() const { return endReadback_.get(); }

    // The dwords and allocations that the begin and the end of the experiment record.
    struct Budget {
        uint32_t dwords = 0;
        uint32_t allocations = 0;
    };
    const Budget& BeginBudget() const { return beginBudget_; }
    const Budget& EndBudget() const { return endBudget_; }

private:
    friend class HwlPerfStreaming;

    // The instances that a counter of the block with `instance` reads.
    uint32_t InstancesOf(uint32_t block, uint32_t instance) const;
    // Finalize's steps: each counter's place in the samples and the command space of the begin and the end; the
    // traces and the streaming monitor with theirs; the memory of the samples.
    void LayOutCounters();
    uint32_t PrepareTraces();
    uint32_t CreateSampleMemory();
    const packets::PerfControlRegisters& ControlRegisters() const;
    // A register of a block: through the register-write helper in the ranges it serves, else as a register packet.
    void WriteBlockRegister(HwlCmdBuf& buffer, uint32_t reg, uint32_t value) const;
    void WriteControl(HwlCmdBuf& buffer, uint32_t value);
    void WriteEnables(HwlCmdBuf& buffer, uint32_t value) const;
    void StartCounters(HwlCmdBuf& buffer);
    void WriteStageMask(HwlCmdBuf& buffer) const;
    void SampleAndStop(HwlCmdBuf& buffer);
    // Stops the counters; `sampled` keeps their counts for a sample that follows, `reset` resets the streaming
    // counters too. A stop without a sample also clears the stage mask and resets the packed-select block.
    void Stop(HwlCmdBuf& buffer, bool sampled, bool reset);
    void ProgramSelects(HwlCmdBuf& buffer) const;
    // Copies every counter's count, instance by instance, into a sample record.
    void Sample(HwlCmdBuf& buffer, GpuMemoryObject& samples);
    // Which engine, array and instance of a block the n-th instance of a counter is.
    HwlPerfBlockTable::Place InstanceAt(const HwlPerfCounter& counter, uint32_t n) const;
    void ReturnBudgets();
    // The steps of Begin.
    uint32_t CheckBegin(bool traced) const;
    void ReserveBudgets(HwlCmdBuf& buffer);
    void WriteBeginSetup(HwlCmdBuf& buffer) const;
    bool StartTraces(HwlCmdBuf& buffer);
    bool HasTraces() const;
    bool RecordsCounterSequences() const;
    // Every counter has its place in the sample records: none was added after Finalize.
    bool SamplesLaidOut() const { return laidOutCounters_ == counters_.size(); }

    HwlDevice& device_;
    const HwlPerfBlockTable& table_;
    uint32_t engines_ = 1;
    uint32_t options_ = kNoDeviceBracket;
    uint32_t flags_ = kStageMaskFlags.kMask;
    uint32_t sampleBytes_ = 0;
    // The counters that Finalize laid out.
    size_t laidOutCounters_ = 0;
    uint32_t stageSelectedCounters_ = 0;
    uint32_t queryMode_ = 1;
    std::vector<UniquePtr<HwlPerfCounter>> counters_;
    std::vector<UniquePtr<HwlPerfTrace>> traces_;
    UniquePtr<HwlPerfStreaming> streaming_;
    // Set to all ones by the CPU at the begin; the GPU writes kTracesDone there at the end.
    GpuMemoryPtr traceControl_;
    HwlPerfBlockTable::SlotMap slotMap_{};
    GpuMemoryPtr beginSamples_;
    GpuMemoryPtr endSamples_;
    // The CPU's copies of the samples, which Resolve reads.
    GpuMemoryPtr beginReadback_;
    GpuMemoryPtr endReadback_;
    Budget beginBudget_;
    Budget endBudget_;
    // The control word last written.
    uint32_t control_ = 0;
    uint32_t endSubmission_ = 0;
    bool begun_ = false;
    bool ended_ = false;
};

}  // namespace yub
