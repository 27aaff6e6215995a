#pragma once

#include <cstdint>
#include <vector>

#include "driver/core/heap.h"
#include "driver/hwl/query/perf_block_table.h"
#include "driver/hwl/query/perf_buffer_ring.h"

namespace yub {

class HwlCmdBuf;
class HwlPerfExperiment;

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

}  // namespace yub
