#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "driver/hwl/packets/registers.h"
#include "driver/hwl/query/perf_block_table.h"
#include "driver/memory/memory_object.h"

namespace yub {

class HwlCmdBuf;
class HwlDevice;
class HwlPerfExperiment;

// One hardware counter of an experiment: a block's event, counted in one instance of the block or in all of them.
class HwlPerfCounter {
public:
    static constexpr uint32_t kAllInstances = 0xFFFFFFFF;
    // Of SetOption: the stage field of a stage-selected block's counter.
    static constexpr uint32_t kStageOption = 1000;

    HwlPerfCounter(uint32_t block, uint32_t instance, uint32_t event, uint32_t slot, uint32_t sampleBytes);

    // 0, or 2 for an option the counter does not take.
    uint32_t SetOption(uint32_t kind, uint32_t value);

    uint32_t Block() const { return block_; }
    uint32_t Instance() const { return instance_; }
    uint32_t Event() const { return event_; }
    uint32_t Slot() const { return slot_; }
    uint32_t SelectWord() const { return select_; }
    uint32_t SampleBytes() const { return sampleBytes_; }
    uint32_t Offset() const { return offset_; }
    uint64_t Result() const { return result_; }

private:
    friend class HwlPerfExperiment;

    uint32_t block_;
    uint32_t instance_;
    uint32_t event_;
    uint32_t slot_;
    uint32_t select_;
    uint32_t sampleBytes_;
    // Where its samples begin in a sample record, one for each instance it counts.
    uint32_t offset_ = 0;
    uint64_t result_ = 0;
};

// A ring of GPU buffers that a unit of the GPU writes records into while an experiment runs, with a control record
// for each buffer into which the GPU copies where the unit stopped; the client maps the finished buffers to read
// them.
class HwlPerfBufferRing {
public:
    static constexpr uint32_t kBufferBytesLimit = 0x8000000;
    static constexpr uint32_t kMaxBuffers = 32;
    // One record of the control memory for each buffer: write pointer, status and size as the unit left them.
    struct ControlRecord {
        uint32_t writePointer;
        uint32_t status;
        uint32_t size;
    };
    static constexpr uint32_t kControlBytes = kMaxBuffers * sizeof(ControlRecord);
    // What SetOption sets: the bytes of each buffer (whole granules), the number of buffers, and the option word,
    // which a trace writes to its option register.
    enum Option : uint32_t { kBufferBytesOption = 0, kBufferCountOption = 1, kOptionWordOption = 2 };
    // Buffer states.
    enum class BufferState : uint8_t { Free = 0, Recording = 1, Finished = 2, FinishedMovedOn = 3 };
    // What Map gives of a finished buffer.
    struct Mapping {
        const std::byte* data = nullptr;
        uint32_t writeOffset = 0;
        bool wrapped = false;
        uint32_t size = 0;
    };

    // 0 the buffer size, 1 the buffer count, 2 the whole option word; 2 for anything else or a value out of range.
    uint32_t SetOption(uint32_t kind, uint32_t value);
    uint32_t Map(uint32_t index, Mapping& out);
    void Unmap(uint32_t index);
    // The finished buffers not yet mapped.
    uint32_t ReadyCount() const;
    bool HasFreeBuffer() const;
    void Release();

    uint32_t BufferBytes() const { return bufferBytes_; }
    uint32_t BufferCount() const { return bufferCount_; }
    uint32_t Current() const { return current_; }
    BufferState StateOf(uint32_t index) const { return states_[index]; }
    uint32_t OptionWord() const { return optionWord_; }
    GpuMemoryObject* Buffer(uint32_t index) const { return index < kMaxBuffers ? buffers_[index].get() : nullptr; }

protected:
    // Sizes are whole granules; the unit counts its write pointer and size in records.
    HwlPerfBufferRing(HwlPerfExperiment& experiment, uint32_t granule, uint32_t defaultBytes, uint32_t recordBytes,
                      uint32_t optionWord);
    // Makes the control memory and the buffers.
    uint32_t PrepareBuffers();
    // Makes the first free buffer the current one, recording, and lists it for the submission; null when none is free.
    GpuMemoryObject* TakeFreeBuffer(HwlCmdBuf& buffer);
    // Copies the unit's write pointer, status and size registers into the current buffer's control record.
    void FinishCurrent(HwlCmdBuf& buffer, const std::array<uint32_t, 3>& sources, bool movingOn);

    HwlPerfExperiment& experiment_;
    uint32_t optionWord_;

private:
    uint32_t granule_;
    uint32_t recordBytes_;
    uint32_t bufferBytes_;
    uint32_t bufferCount_ = 1;
    std::array<GpuMemoryPtr, kMaxBuffers> buffers_;
    std::array<BufferState, kMaxBuffers> states_{};
    std::array<bool, kMaxBuffers> mapped_{};
    GpuMemoryPtr control_;
    uint32_t current_ = 0;
};

// The trace of one shader engine: the engine's trace unit writes records of the work it sees into a ring of
// buffers while the experiment runs, and the client maps the finished buffers to read them.
class HwlPerfTrace : public HwlPerfBufferRing {
public:
    static constexpr uint32_t kDefaultBufferBytes = 0x100000;
    static constexpr uint32_t kBufferGranule = 4096;

    HwlPerfTrace(HwlPerfExperiment& experiment, uint32_t engine);

    // The fields of the mode, mask, option and control words.
    uint32_t SetMode(uint32_t kind, uint32_t value);
    // Makes the control memory and the buffers.
    uint32_t Prepare() { return PrepareBuffers(); }
    // Points the unit at the next free buffer and starts it; false when no buffer is free.
    bool Start(HwlCmdBuf& buffer);
    void Stop(HwlCmdBuf& buffer);
    // Copies what the unit wrote of the current buffer into its control record.
    void Finish(HwlCmdBuf& buffer, bool movingOn);
    // Finishes the current buffer and points the unit at the next free one; false when none is free.
    bool NextBuffer(HwlCmdBuf& buffer);

    uint32_t Engine() const { return engine_; }
    uint32_t ModeWord() const { return modeWord_; }
    uint32_t MaskWord() const { return maskWord_; }
    uint32_t ControlWord() const { return controlWord_; }
    // Of the budgets: the dwords of a start and of a stop with its finish.
    static uint32_t StartDwords();
    static uint32_t EndDwords();

private:
    void WriteRegister(HwlCmdBuf& buffer, uint32_t reg, uint32_t value) const;
    void SelectEngine(HwlCmdBuf& buffer) const;
    void SelectAll(HwlCmdBuf& buffer) const;

    uint32_t engine_;
    // The register image, with the option word of the ring.
    uint32_t modeWord_ = 0xFFFF1F00;
    uint32_t maskWord_ = 0xFFFFFF;
    uint32_t controlWord_ = 0x2049249;
};

// One counter of the streaming monitor: a block's event in a sub-slot of one of its streaming slots.
struct HwlPerfStreamingCounter {
    uint32_t block = 0;
    uint32_t event = 0;
    uint32_t instance = 0;
    uint32_t slot = 0;
    uint32_t subSlot = 0;
};

// The streaming counter monitor: it writes the counts of its counters into a ring of buffers at a fixed interval
// while the experiment runs. A sample holds one record for each streamed slot of each instance, in the order of
// RecordOf, with the 64-bit count of each of the slot's sub-slots.
class HwlPerfStreaming : public HwlPerfBufferRing {
public:
    static constexpr uint32_t kKind = 1;
    static constexpr uint32_t kDefaultInterval = 4096;
    static constexpr uint32_t kIntervalGranule = 32;
    static constexpr uint32_t kDefaultBufferBytes = 0x100000;
    static constexpr uint32_t kBufferGranule = 32;
    static constexpr uint32_t kNoRecord = 0xFFFFFFFF;
    // The events of one streaming slot of one instance, laid out as its two select registers take them.
    struct SelectEntry {
        uint32_t select = 0;
        uint32_t secondSelect = 0;
        bool used = false;
    };

    explicit HwlPerfStreaming(HwlPerfExperiment& experiment);

    // Below 32 becomes 32; rounded down to 32; 2 above the largest.
    uint32_t SetInterval(uint32_t cycles);
    // 0, 1 without a free streaming slot, 2 for a block, instance or event the monitor cannot count.
    uint32_t AddCounter(uint32_t block, uint32_t instance, uint32_t event, HwlPerfStreamingCounter** out);
    // Fills the select list and makes the buffers.
    uint32_t Prepare();
    // The select registers of every block with streaming counters, then the monitor's registers; false when no
    // buffer is free.
    bool Start(HwlCmdBuf& buffer);
    // Stops the monitor and copies where it stopped into the buffer's control record.
    void Stop(HwlCmdBuf& buffer);
    // The dwords that Start and Stop record.
    uint32_t StartDwords() const;
    static uint32_t StopDwords();
    static constexpr uint32_t kStopCopies = 3;

    // The records of one sample, and which of them holds a slot of an instance of a block (kNoRecord for none).
    uint32_t RecordsPerSample() const { return UsedEntries(); }
    uint32_t RecordOf(uint32_t block, uint32_t instance, uint32_t slot) const;

    uint32_t Interval() const { return interval_; }
    const std::vector<UniquePtr<HwlPerfStreamingCounter>>& Counters() const { return counters_; }
    const SelectEntry& Entry(uint32_t block, uint32_t instance, uint32_t slot) const {
        return selects_[(block * HwlPerfBlockTable::kMaxInstances + instance) * HwlPerfBlockTable::kCountersPerBlock +
                        slot];
    }

private:
    SelectEntry& EntryAt(uint32_t block, uint32_t instance, uint32_t slot) {
        return selects_[(block * HwlPerfBlockTable::kMaxInstances + instance) * HwlPerfBlockTable::kCountersPerBlock +
                        slot];
    }
    uint32_t UsedEntries() const;

    uint16_t interval_ = kDefaultInterval;
    std::vector<UniquePtr<HwlPerfStreamingCounter>> counters_;
    // 28 blocks x 48 instances x 16 slots.
    std::vector<SelectEntry> selects_;
};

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
    const packets::PerfControlRegisters& ControlRegisters() const;
    // A register of a block: through the register-write helper in the ranges it serves, else as a register packet.
    void WriteBlockRegister(HwlCmdBuf& buffer, uint32_t reg, uint32_t value) const;
    void WriteControl(HwlCmdBuf& buffer, uint32_t value);
    void WriteEnables(HwlCmdBuf& buffer, uint32_t value) const;
    void StartCounters(HwlCmdBuf& buffer);
    void WriteStageMask(HwlCmdBuf& buffer) const;
    void SampleAndStop(HwlCmdBuf& buffer);
    void StopAndReset(HwlCmdBuf& buffer);
    void ProgramSelects(HwlCmdBuf& buffer) const;
    // Copies every counter's count, instance by instance, into a sample record.
    void Sample(HwlCmdBuf& buffer, GpuMemoryObject& samples);
    // Which engine, array and instance of a block the n-th instance of a counter is.
    HwlPerfBlockTable::Place InstanceAt(const HwlPerfCounter& counter, uint32_t n) const;
    void ReturnBudgets();
    bool HasTraces() const;
    bool RecordsCounterSequences() const;

    HwlDevice& device_;
    const HwlPerfBlockTable& table_;
    uint32_t engines_ = 1;
    uint32_t options_ = kNoDeviceBracket;
    uint32_t flags_ = kStageMaskFlags.kMask;
    uint32_t sampleBytes_ = 0;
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
    Budget beginBudget_;
    Budget endBudget_;
    // The control word last written.
    uint32_t control_ = 0;
    uint32_t endSubmission_ = 0;
    bool begun_ = false;
    bool ended_ = false;
};

}  // namespace yub
