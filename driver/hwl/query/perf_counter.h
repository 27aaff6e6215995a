#pragma once

#include <cstdint>

namespace yub {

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

}  // namespace yub
