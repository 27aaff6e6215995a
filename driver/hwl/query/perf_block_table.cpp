/*
 * Builds the counter-block table for one chip and answers questions about it. Create checks the
 * chip words, then has the rows filled with instance counts, event limits and registers, and the
 * streaming geometry added; after that the const methods only read the rows. Two things decide
 * what a block offers: its known flag and the product of its engines, arrays and instances.
 * GetBlockInfo reports them, and InitSlotMap turns them into the slots that an experiment may
 * claim. The instance-select helpers do not use the rows and just turn an engine, array and
 * instance into a register value.
 */
#include "driver/hwl/query/perf_block_table.h"

#include <algorithm>

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/packets/registers.h"

namespace yub {
namespace {

constexpr uint32_t kFirstFamily = 110;
constexpr uint32_t kSecondFamily = 120;
// The family-110 chips reach only the first blocks.
constexpr uint32_t kBlocksOfFirstChips = 23;

// The blocks that the sampling loop reads as 4-byte samples.
constexpr bool FourByteSamples(uint32_t block) {
    return block == perf_block::kPackedPerInstance || block == perf_block::kPackedSelect;
}

}  // namespace

HwlPerfChipWords HwlPerfChipWords::FromSettings(const HwlSettingsBlock& settings, uint32_t family) {
    return {.family = family,
            .laterChip = settings.IsGen120OrLater(),
            .firstChip = settings.IsGen110(),
            // The families 120 and 125 have the streaming monitor.
            .streaming = settings.IsGen120(),
            .unsupported = settings.IsGen130(),
            .engines = settings.engineCount,
            .arrays = settings.arraysPerEngine,
            // The render back ends, which blocks 4 and 5 count one instance each.
            .perArrayUnits = settings.backendCount};
}

// out is written only on success, so a caller's earlier table survives a refusal. An unsupported
// chip is reported as such whatever its family.
uint32_t HwlPerfBlockTable::Create(const HwlPerfChipWords& chip, UniquePtr<HwlPerfBlockTable>& out) {
    if (chip.unsupported) {
        return kNotSupported;
    }
    if (chip.family != kFirstFamily && chip.family != kSecondFamily) {
        return kUnknownFamily;
    }
    UniquePtr<HwlPerfBlockTable> table = New<HwlPerfBlockTable>(chip);
    if (!table) {
        return kOutOfMemory;
    }
    table->FillRows();
    table->FillStreamingGeometry();
    out = std::move(table);
    return 0;
}

void HwlPerfBlockTable::FillRows() {
    const bool first = chip_.family == kFirstFamily;
    // A row starts with zeros, which would multiply to no instances, so blocks that exist once
    // need ones here.
    auto single = [](Block& block) { block.engines = block.arrays = block.instances = 1; };

    Block& firstEnabled = blocks_[perf_block::kFirstEnabled];
    single(firstEnabled);
    firstEnabled.counterCount = 2;
    // maxEvent is the first number refused, not the last allowed: 18 admits the events 0 to 17.
    firstEnabled.maxEvent = first ? 18 : 19;
    for (uint32_t k = 0; k < firstEnabled.counterCount; ++k) {
        firstEnabled.counters[k] = packets::kPerfFirstEnabledBlock[k];
    }

    Block& singleCounter = blocks_[perf_block::kSingleCounter];
    single(singleCounter);
    singleCounter.counterCount = 1;
    singleCounter.maxEvent = 46;
    singleCounter.counters[0] = packets::kPerfSingleCounterBlock;

    // At least one of each, so that the division below cannot be by zero.
    const uint32_t engines = std::max(chip_.engines, 1u);
    const uint32_t arrays = std::max(chip_.arrays, 1u);
    // The chip words give one total for the chip: 16 units over 4 engines of 2 arrays make 2 in
    // each array.
    const uint32_t perArray = chip_.perArrayUnits / (engines * arrays);
    Block& firstBackEnd = blocks_[perf_block::kFirstBackEnd];
    firstBackEnd.engines = engines;
    firstBackEnd.arrays = arrays;
    firstBackEnd.instances = perArray;
    firstBackEnd.counterCount = 4;
    firstBackEnd.maxEvent = first ? 215 : 226;
    for (uint32_t k = 0; k < firstBackEnd.counterCount; ++k) {
        firstBackEnd.counters[k] = packets::PerfFirstBackEnd(k, first);
    }

    if (first) {
        Block& secondBackEnd = blocks_[perf_block::kSecondBackEnd];
        secondBackEnd.engines = engines;
        secondBackEnd.arrays = arrays;
        secondBackEnd.instances = perArray;
        secondBackEnd.counterCount = 4;
        secondBackEnd.maxEvent = 249;
        for (uint32_t k = 0; k < secondBackEnd.counterCount; ++k) {
            secondBackEnd.counters[k] = packets::PerfSecondBackEnd(k);
        }
    }
    for (uint32_t block : {perf_block::kFirstEnabled, perf_block::kSingleCounter, perf_block::kFirstBackEnd}) {
        blocks_[block].known = true;
    }
    // On the other family the row's registers stay empty, so the block must not be offered.
    blocks_[perf_block::kSecondBackEnd].known = first;
}

void HwlPerfBlockTable::FillStreamingGeometry() {
    if (!chip_.streaming || chip_.firstChip) {
        return;
    }
    // Each slot set here is one that GetBlockInfo withholds from normal sampling: block 4 has 4
    // counters and 1 streaming slot, which leaves 3.
    auto set = [this](std::initializer_list<uint32_t> blocks, uint32_t width, uint32_t slots) {
        for (uint32_t block : blocks) {
            blocks_[block].streamWidth = width;
            blocks_[block].streamSlots = slots;
        }
    };
    set({3, 4, 10, 14, 15, 19, 20, 24, 25, 27}, 4, 1);
    set({5, 9, 16, 21}, 6, 2);
    set({11, 17, 18}, 8, 2);
    set({12}, 16, 4);
    // Only the width is set; with streamSlots still 0, ReserveSlot finds no streaming slot in this
    // block.
    blocks_[perf_block::kStageSelected].streamWidth = 16;
}

uint32_t HwlPerfBlockTable::GetBlockCount() const {
    if (chip_.firstChip) {
        return kBlocksOfFirstChips;
    }
    return chip_.laterChip ? kBlocks : 0;
}

uint32_t HwlPerfBlockTable::GetBlockInfo(uint32_t block, BlockInfo& out) const {
    if (block >= GetBlockCount()) {
        return kBadBlock;
    }
    const Block& b = blocks_[block];
    // Cleared before the known test, so a block without registers succeeds with zeros rather than
    // with the caller's old values.
    out = {};
    // Only blocks 2 to 5 have select and result registers; the others have no counters to offer.
    if (!b.known) {
        return 0;
    }
    out.totalInstances = b.engines * b.arrays * b.instances;
    out.counterCount = b.counterCount;
    // A block whose streaming slots take all its counters leaves none to normal sampling.
    out.normalCounters = block == perf_block::kStageSelected && chip_.exclusiveStageSelected
                             ? 0
                             : b.counterCount - std::min(b.counterCount, b.streamSlots);
    out.streamWidth = b.streamWidth;
    out.maxEvent = b.maxEvent;
    out.sampleBytes = FourByteSamples(block) ? 4 : 8;
    out.reserved = 0;
    return 0;
}

void HwlPerfBlockTable::InitSlotMap(SlotMap& map) const {
    for (uint32_t block = 0; block < kBlocks; ++block) {
        const Block& b = blocks_[block];
        const uint32_t instances = b.known ? b.engines * b.arrays * b.instances : 0;
        for (uint32_t instance = 0; instance < kMaxInstances; ++instance) {
            for (uint32_t slot = 0; slot < kCountersPerBlock; ++slot) {
                // Instances from kMaxInstances on have no place in the map, even if the row counts
                // more of them.
                const bool exists = instance < instances && slot < b.counterCount;
                map[block][instance][slot] = exists ? kFreeSlot : kUnavailableSlot;
            }
        }
    }
}

uint32_t HwlPerfBlockTable::InstanceSelectValue(uint32_t engine, uint32_t array, uint32_t instance) {
    using namespace packets;
    uint32_t value = 0;
    // Each of the three levels chooses on its own between one index and the broadcast flag, so one
    // engine can be selected with all its arrays.
    value |= instance == kAll ? kIndexAllInstances(true) : kIndexInstanceField(instance);
    value |= array == kAll ? kIndexAllArrays(true) : kIndexArrayField(array);
    value |= engine == kAll ? kIndexAllEngines(true) : kIndexEngineField(engine);
    return value;
}

void HwlPerfBlockTable::SelectInstance(HwlCmdBuf& buffer, uint32_t selectRegister, uint32_t engine, uint32_t array,
                                       uint32_t instance) const {
    // The selection holds for later register accesses until it is written again, so callers go
    // back to kAll when done.
    buffer.WriteConfigReg(selectRegister, InstanceSelectValue(engine, array, instance));
}

}  // namespace yub
