#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "driver/core/heap.h"
#include "driver/hwl/packets/registers.h"

namespace yub {

class HwlCmdBuf;
struct HwlSettingsBlock;

// The counter blocks that the driver treats apart from the others, named for what it does with them. Blocks are known
// to the caller by number; those not named here are read alike.
namespace perf_block {
// Sampled as 4 bytes, its events packed per instance.
constexpr uint32_t kPackedPerInstance = 1;
// Counts while its enable register is on; the family-110 chips write its select as data.
constexpr uint32_t kFirstEnabled = 2;
constexpr uint32_t kSingleCounter = 3;
// One instance per render back end.
constexpr uint32_t kFirstBackEnd = 4;
constexpr uint32_t kSecondBackEnd = 5;
// Counts while its enable register is on.
constexpr uint32_t kSecondEnabled = 8;
// Selected per shader stage (the stage mask and a select option); it may be kept for the trace alone.
constexpr uint32_t kStageSelected = 13;
// Sampled as 4 bytes, its events packed into fields of one select word; reset around an experiment.
constexpr uint32_t kPackedSelect = 22;
// The blocks that are read one instance at a time through the instance select.
constexpr uint32_t kFirstPerInstanceRun = 9;
constexpr uint32_t kLastPerInstanceRun = 19;
constexpr uint32_t kLastPerInstance = 21;
constexpr bool ReadPerInstance(uint32_t block) {
    return block == kFirstBackEnd || block == kSecondBackEnd ||
           (block >= kFirstPerInstanceRun && block <= kLastPerInstanceRun) || block == kLastPerInstance;
}
}  // namespace perf_block

// What the counter block table reads of the chip.
struct HwlPerfChipWords {
    uint32_t family = 0;                  // 110 or 120.
    bool laterChip = false;               // The later chips' block set: all 28 blocks.
    bool firstChip = false;               // The family-110 block set: the first 23 blocks, without streaming geometry.
    bool streaming = false;               // The blocks have streaming geometry.
    bool unsupported = false;             // The chip has no counters that the driver can reach.
    bool exclusiveStageSelected = false;  // The stage-selected block keeps its counters for the trace.
    uint32_t engines = 1;
    uint32_t arrays = 1;
    uint32_t perArrayUnits = 1;  // The instances of blocks 4 and 5 in all engines and arrays together.

    static HwlPerfChipWords FromSettings(const HwlSettingsBlock& settings, uint32_t family);
};

// The chip's counter blocks: which registers select and read each counter and how many instances there are.
class HwlPerfBlockTable {
public:
    static constexpr uint32_t kBlocks = 28;
    static constexpr uint32_t kCountersPerBlock = 16;
    // Of Create.
    static constexpr uint32_t kNotSupported = 4;
    static constexpr uint32_t kOutOfMemory = 6;
    static constexpr uint32_t kUnknownFamily = 7;
    // Of GetBlockInfo.
    static constexpr uint32_t kBadBlock = 2;
    // Of SelectInstance: every engine, array or instance.
    static constexpr uint32_t kAll = 0xFFFFFFFF;

    using Counter = packets::PerfCounterRegisters;
    // Which engine, array and instance within its array an instance of a block is.
    struct Place {
        uint32_t engine = 0;
        uint32_t array = 0;
        uint32_t index = 0;
    };
    struct Block {
        uint32_t engines = 0;
        uint32_t arrays = 0;
        uint32_t instances = 0;  // Per array.
        uint32_t counterCount = 0;
        uint32_t maxEvent = 0;
        std::array<Counter, kCountersPerBlock> counters{};
        uint32_t streamWidth = 0;
        uint32_t streamSlots = 0;
        // The block's registers are in the table.
        bool known = false;

        // Of the instances numbered engine by engine, array by array.
        Place Locate(uint32_t instance) const {
            const uint32_t perArray = std::max(instances, 1u);
            return {.engine = instance / std::max(arrays * instances, 1u),
                    .array = (instance / perArray) % std::max(arrays, 1u),
                    .index = instance % perArray};
        }
    };
    struct BlockInfo {
        uint32_t totalInstances = 0;
        uint32_t counterCount = 0;
        uint32_t normalCounters = 0;
        uint32_t streamWidth = 0;
        uint32_t maxEvent = 0;
        uint32_t sampleBytes = 0;
        uint32_t reserved = 0;
    };

    // 0, or one of the codes above.
    static uint32_t Create(const HwlPerfChipWords& chip, UniquePtr<HwlPerfBlockTable>& out);

    uint32_t GetBlockCount() const;
    uint32_t GetBlockInfo(uint32_t block, BlockInfo& out) const;
    // The value of the instance-select register for an engine, array and instance.
    static uint32_t InstanceSelectValue(uint32_t engine, uint32_t array, uint32_t instance);
    void SelectInstance(HwlCmdBuf& buffer, uint32_t selectRegister, uint32_t engine, uint32_t array,
                        uint32_t instance) const;

    const Block& BlockAt(uint32_t block) const { return blocks_[block]; }

    // The state of each counter slot of each instance of each block in an experiment.
    static constexpr uint32_t kMaxInstances = 48;
    static constexpr uint8_t kFreeSlot = 0;
    static constexpr uint8_t kUnavailableSlot = 0xFF;
    using SlotMap = std::array<std::array<std::array<uint8_t, kCountersPerBlock>, kMaxInstances>, kBlocks>;
    // Every slot free that a block has, every other one unavailable; and so is every block whose registers are
    // unknown.
    void InitSlotMap(SlotMap& map) const;

    // Use Create, which fills the table.
    explicit HwlPerfBlockTable(const HwlPerfChipWords& chip) : chip_(chip) {}

private:
    void FillRows();
    void FillStreamingGeometry();

    HwlPerfChipWords chip_;
    std::array<Block, kBlocks> blocks_{};
};

}  // namespace yub
