// Streamed counters: the monitor's records of counters sampled at an interval, and the packets that start and stop
// it.

#include "driver/hwl/query/perf_streaming.h"

#include <algorithm>
#include <cstring>

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/packets/packet_table.h"
#include "driver/hwl/query/perf_experiment.h"
#include "driver/hwl/query/perf_packet_dwords.h"
#include "driver/memory/create_desc.h"
#include "driver/memory/memory_manager.h"
#include "platform/ddi/patch_kinds.h"

namespace yub {
namespace {

// The entries in the order that Start programs them, which is the order of a sample's records.
template <typename Visit>
void VisitUsedEntries(const HwlPerfBlockTable& table, Visit&& visit) {
    // The walk covers every entry the table allows, used or not, so each visitor has to test the
    // used flag itself. Start and RecordOf both go through here; a different order in either would
    // make records map to the wrong counters.
    for (uint32_t block = 0; block < HwlPerfBlockTable::kBlocks; ++block) {
        const HwlPerfBlockTable::Block& b = table.BlockAt(block);
        // The same clamp as in Prepare. It keeps the instance index inside the block's own stretch
        // of selects_, which has room for kMaxInstances per block.
        const uint32_t total = std::min(b.engines * b.arrays * b.instances, HwlPerfBlockTable::kMaxInstances);
        for (uint32_t i = 0; i < total; ++i) {
            for (uint32_t slot = 0; slot < b.streamSlots; ++slot) {
                visit(block, i, slot);
            }
        }
    }
}

}  // namespace

// The select list is sized once for every block, instance and counter slot, so the index that
// Entry and EntryAt compute stays inside it as long as each of the three parts is in range.
HwlPerfStreaming::HwlPerfStreaming(HwlPerfExperiment& experiment)
    : HwlPerfBufferRing(experiment, kBufferGranule, kDefaultBufferBytes, packets::kStreamingRecordBytes, 0),
      selects_(size_t{HwlPerfBlockTable::kBlocks} * HwlPerfBlockTable::kMaxInstances *
               HwlPerfBlockTable::kCountersPerBlock) {}

uint32_t HwlPerfStreaming::SetInterval(uint32_t cycles) {
    if (cycles > UINT16_MAX) {
        return HwlPerfExperiment::BadArgument;
    }
    // Raising to the granule comes before the rounding, since 0 to 31 would otherwise round down
    // to 0. For example 10 gives 32, 100 gives 96 and 65535 gives 65504, which still fits the
    // 16-bit field.
    interval_ = static_cast<uint16_t>(std::max(cycles, kIntervalGranule) / kIntervalGranule * kIntervalGranule);
    return HwlPerfExperiment::Ok;
}

// Only books the counter: it checks the arguments, reserves a slot and sub-slot in the experiment
// and keeps the result in counters_. The register words come later, from Prepare, so a counter
// added after Prepare is not programmed until Prepare runs again.
uint32_t HwlPerfStreaming::AddCounter(uint32_t block, uint32_t instance, uint32_t event,
                                      HwlPerfStreamingCounter** out) {
    const HwlPerfBlockTable& table = experiment_.table_;
    if (block >= table.GetBlockCount()) {
        return HwlPerfExperiment::BadArgument;
    }
    const HwlPerfBlockTable::Block& b = table.BlockAt(block);
    const uint32_t total = b.engines * b.arrays * b.instances;
    // kAllInstances has to be let through before the range test, because it names no single
    // instance.
    if (!b.known || b.streamSlots == 0 || event >= b.maxEvent ||
        (instance != HwlPerfCounter::kAllInstances && instance >= total)) {
        return HwlPerfExperiment::BadArgument;
    }
    uint32_t slot = 0;
    uint32_t subSlot = 0;
    if (!experiment_.ReserveSlot(block, instance, true, slot, subSlot)) {
        return HwlPerfExperiment::NoSlot;
    }
    UniquePtr<HwlPerfStreamingCounter> counter = New<HwlPerfStreamingCounter>(HwlPerfStreamingCounter{
        .block = block, .event = event, .instance = instance, .slot = slot, .subSlot = subSlot});
    if (!counter) {
        return HwlPerfExperiment::BadArgument;
    }
    if (out) {
        *out = counter.get();
    }
    // The vector holds pointers, so the address handed out through out stays valid when later
    // additions make the vector grow.
    counters_.push_back(std::move(counter));
    return HwlPerfExperiment::Ok;
}

uint32_t HwlPerfStreaming::Prepare() {
    // Starting from empty entries lets Prepare run again after more counters were added, without
    // leftovers of the earlier list.
    std::fill(selects_.begin(), selects_.end(), SelectEntry{});
    for (const UniquePtr<HwlPerfStreamingCounter>& c : counters_) {
        const HwlPerfBlockTable::Block& b = experiment_.table_.BlockAt(c->block);
        const uint32_t total = std::min(b.engines * b.arrays * b.instances, HwlPerfBlockTable::kMaxInstances);
        const bool all = c->instance == HwlPerfCounter::kAllInstances;
        // A counter for all instances fills entries 0 to total - 1; one for a single instance runs
        // the loop once.
        for (uint32_t i = all ? 0 : c->instance; i < (all ? total : c->instance + 1); ++i) {
            SelectEntry& entry = EntryAt(c->block, i, c->slot);
            // Sub-slots 0 and 1 are the low and high event of the first select word, 2 and 3 those
            // of the second. A counter with sub-slot 3 thus goes into the high field of
            // secondSelect, and up to four counters share one entry without touching each other's
            // fields.
            uint32_t& word = c->subSlot < 2 ? entry.select : entry.secondSelect;
            if (c->subSlot % 2 == 0) {
                packets::kStreamingLowEvent.Set(word, c->event);
            } else {
                packets::kStreamingHighEvent.Set(word, c->event);
            }
            // The words alone cannot show that an entry is taken, since event 0 leaves them at 0.
            entry.used = true;
        }
    }
    return PrepareBuffers();
}

// Counts slots, not counters: two counters in different sub-slots of one slot add one entry, and a
// counter for all instances adds one for each instance.
uint32_t HwlPerfStreaming::UsedEntries() const {
    return static_cast<uint32_t>(
        std::count_if(selects_.begin(), selects_.end(), [](const SelectEntry& e) { return e.used; }));
}

// An upper bound that needs Prepare to have run. With 2 used entries it is 2 * 3 + 5 = 11 register
// writes. Start may record fewer, as it skips the instance select for some blocks and the second
// select where a slot has none.
uint32_t HwlPerfStreaming::StartDwords() const {
    // Per slot of an instance: its select, its two select registers; then the broadcast select and four registers.
    return UsedEntries() * 3 * kSelectDwords + 5 * kSelectDwords;
}

uint32_t HwlPerfStreaming::StopDwords() {
    return kSelectDwords + kStopCopies * kCopyDwords;
}

uint32_t HwlPerfStreaming::RecordOf(uint32_t block, uint32_t instance, uint32_t slot) const {
    uint32_t record = 0;
    uint32_t found = kNoRecord;
    // Counts the used entries ahead of the wanted one. If slots 0 and 1 of the first instance are
    // the first used entries, slot 1 is record 1. An unused slot never matches and leaves
    // kNoRecord.
    VisitUsedEntries(experiment_.table_, [&](uint32_t b, uint32_t i, uint32_t s) {
        if (!Entry(b, i, s).used) {
            return;
        }
        if (b == block && i == instance && s == slot) {
            found = record;
        }
        ++record;
    });
    return found;
}

bool HwlPerfStreaming::Start(HwlCmdBuf& buffer) {
    // Tested before anything is recorded, so a false return leaves the command buffer as it was.
    // It also covers the dereference of TakeFreeBuffer below.
    if (!HasFreeBuffer()) {
        return false;
    }
    const HwlPerfBlockTable& table = experiment_.table_;
    const uint32_t indexRegister = experiment_.Device().Registers().graphicsIndex;
    VisitUsedEntries(table, [&](uint32_t block, uint32_t i, uint32_t slot) {
        const SelectEntry& entry = Entry(block, i, slot);
        if (!entry.used) {
            return;
        }
        const HwlPerfBlockTable::Block& b = table.BlockAt(block);
        if (perf_block::ReadPerInstance(block)) {
            // Turns the flat instance number into engine, array and index, so that the select
            // writes that follow reach that one instance.
            const HwlPerfBlockTable::Place at = b.Locate(i);
            table.SelectInstance(buffer, indexRegister, at.engine, at.array, at.index);
        }
        const HwlPerfBlockTable::Counter& registers = b.counters[slot];
        experiment_.WriteBlockRegister(buffer, registers.select, entry.select);
        // A register of 0 means that this slot has no second select.
        if (registers.secondSelect != 0) {
            experiment_.WriteBlockRegister(buffer, registers.secondSelect, entry.secondSelect);
        }
    });
    // Back to broadcast, or later register writes would still go to the last instance selected
    // above.
    table.SelectInstance(buffer, indexRegister, HwlPerfBlockTable::kAll, HwlPerfBlockTable::kAll,
                         HwlPerfBlockTable::kAll);
    const GpuMemoryObject& target = *TakeFreeBuffer(buffer);
    experiment_.WriteBlockRegister(buffer, packets::kStreamingBufferBase,
                                   packets::PerfBufferPage(target.GetGpuAddress()));
    // The size register counts units of 32 bytes: 0x100000 bytes are written as 32768.
    experiment_.WriteBlockRegister(buffer, packets::kStreamingBufferSize, BufferBytes() / kBufferGranule);
    experiment_.WriteBlockRegister(buffer, packets::kStreamingInterval, interval_);
    // The run bit goes last, when the buffer, its size and the interval are already in place.
    experiment_.WriteBlockRegister(buffer, packets::kStreamingControl, packets::kStreamingRun(true));
    return true;
}

void HwlPerfStreaming::Stop(HwlCmdBuf& buffer) {
    // The monitor is stopped before its registers are copied, so that the copies tell where it
    // ended. The list below has three registers, the number that kStopCopies reserves for.
    experiment_.WriteBlockRegister(buffer, packets::kStreamingControl, 0);
    FinishCurrent(buffer, {packets::kStreamingWritePointer, packets::kStreamingStatus, packets::kStreamingBufferSize},
                  false);
}

}  // namespace yub
