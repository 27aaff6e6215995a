#include "driver/hwl/query/perf_experiment.h"

#include <algorithm>
#include <cstring>

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/memory/create_desc.h"
#include "driver/memory/memory_manager.h"
#include "support/not_built.h"

namespace yub {
namespace {

constexpr uint32_t kBlock13 = 13;
// The stage field of a block-13 select word, and the bits that its select word always has.
constexpr BitField<24, 4> kStageField{};
constexpr uint32_t kBlock13EventMask = 0x1FF;
constexpr uint32_t kBlock13SelectBits = 0xF000000;
// Of SetOption.
constexpr uint32_t kFlushOption = 1;
// Of CreateTrace.
constexpr uint32_t kEngineTrace = 0;
constexpr uint32_t kStreamingMonitor = 1;
// A streaming block of this width keeps slot 1 for three counters.
constexpr uint32_t kNarrowStreamWidth = 6;
// Streaming states: 2 to 5 hold one to four counters.
constexpr uint8_t kFirstStreamingState = 2;
constexpr uint8_t kFullStreamingState = 5;

}  // namespace

HwlPerfCounter::HwlPerfCounter(uint32_t block, uint32_t instance, uint32_t event, uint32_t slot, uint32_t sampleBytes)
    : block_(block),
      instance_(instance),
      event_(event),
      slot_(slot),
      select_(block == kBlock13 ? (event & kBlock13EventMask) | kBlock13SelectBits : event),
      sampleBytes_(sampleBytes) {}

uint32_t HwlPerfCounter::SetOption(uint32_t kind, uint32_t value) {
    if (kind != kStageOption || block_ != kBlock13) {
        return HwlPerfExperiment::BadArgument;
    }
    kStageField.Set(select_, value);
    return HwlPerfExperiment::Ok;
}

HwlPerfExperiment::HwlPerfExperiment(HwlDevice& device, const HwlPerfBlockTable& table)
    : device_(device), table_(table), engines_(std::max(device.ChipSettings().engineCount, 1u)) {
    // Every slot that a block does not have is unavailable, and so is every block whose registers are unknown.
    for (uint32_t block = 0; block < HwlPerfBlockTable::kBlocks; ++block) {
        const HwlPerfBlockTable::Block& b = table_.BlockAt(block);
        const uint32_t instances = b.known ? b.engines * b.arrays * b.instances : 0;
        for (uint32_t instance = 0; instance < kMaxInstances; ++instance) {
            for (uint32_t slot = 0; slot < HwlPerfBlockTable::kCountersPerBlock; ++slot) {
                const bool exists = instance < instances && slot < b.counterCount;
                slotMap_[block][instance][slot] = exists ? kFree : kUnavailable;
            }
        }
    }
}

uint32_t HwlPerfExperiment::SetOption(uint32_t kind, uint32_t value) {
    if (kind != kFlushOption) {
        return BadArgument;
    }
    flags_ = (value & 1) ? flags_ | FlushAroundExperiment : flags_ & ~FlushAroundExperiment;
    return Ok;
}

uint32_t HwlPerfExperiment::SetCounterStageMask(uint32_t engine, uint32_t reserved, uint32_t mask) {
    if (engine >= engines_ || reserved != 0) {
        return BadArgument;
    }
    // The mask's bits 1 and 2 trade places in the flags.
    const uint32_t stages = (mask & 1) | ((mask >> 2) & 1) << 1 | ((mask >> 1) & 1) << 2 | ((mask >> 3) & 0xF) << 3;
    flags_ = (flags_ & ~(kStageMaskBits << kStageMaskShift)) | stages << kStageMaskShift;
    return Ok;
}

uint32_t HwlPerfExperiment::CreateTrace(uint32_t engine, uint32_t kind, void** out) {
    if (device_.ChipSettings().IsGen130()) {
        return NotSupported;
    }
    if (!out) {
        return Ok;
    }
    if ((kind == kEngineTrace && engine < engines_) || kind == kStreamingMonitor) {
        NOT_BUILT("the per-engine trace buffers and the streaming counter monitor");
        return NotSupported;
    }
    return BadArgument;
}

uint32_t HwlPerfExperiment::InstancesOf(uint32_t block, uint32_t instance) const {
    const HwlPerfBlockTable::Block& b = table_.BlockAt(block);
    return instance == HwlPerfCounter::kAllInstances ? b.engines * b.arrays * b.instances : 1;
}

bool HwlPerfExperiment::ReserveSlot(uint32_t block, uint32_t instance, bool streaming, uint32_t& slot,
                                    uint32_t& subSlot) {
    const HwlPerfBlockTable::Block& b = table_.BlockAt(block);
    const uint32_t total = std::min(b.engines * b.arrays * b.instances, kMaxInstances);
    const uint32_t first = instance == HwlPerfCounter::kAllInstances ? 0 : instance;
    const uint32_t last = instance == HwlPerfCounter::kAllInstances ? total : std::min(instance + 1, total);
    if (first >= last) {
        return false;
    }
    const uint32_t slots = std::min(streaming ? b.streamSlots : b.counterCount, HwlPerfBlockTable::kCountersPerBlock);
    auto& states = slotMap_[block];
    for (uint32_t s = 0; s < slots; ++s) {
        bool fits = true;
        for (uint32_t i = first; i < last && fits; ++i) {
            const uint8_t state = states[i][s];
            if (!streaming) {
                fits = state == kFree;
            } else {
                fits = state != kTaken && state != kFullStreamingState && state != kUnavailable &&
                       !(block == kBlock13 && state != kFree) &&
                       !(state == kFirstStreamingState + 1 && s == 1 && b.streamWidth == kNarrowStreamWidth);
            }
        }
        if (!fits) {
            continue;
        }
        slot = s;
        subSlot = 0;
        for (uint32_t i = first; i < last; ++i) {
            uint8_t& state = states[i][s];
            if (!streaming) {
                state = kTaken;
            } else {
                subSlot = state == kFree ? 0 : state - kFirstStreamingState + 1;
                state = state == kFree ? kFirstStreamingState : state + 1;
            }
        }
        return true;
    }
    return false;
}

uint32_t HwlPerfExperiment::AddCounter(uint32_t block, uint32_t instance, uint32_t event, HwlPerfCounter** out) {
    const uint32_t blocks = table_.GetBlockCount();
    if (blocks == 0 || block >= blocks || !out) {
        return BadArgument;
    }
    const HwlPerfBlockTable::Block& b = table_.BlockAt(block);
    if (!b.known) {
        NOT_BUILT("the select and result registers of counter blocks other than 2 to 5");
        return BadArgument;
    }
    HwlPerfBlockTable::BlockInfo info;
    if (table_.GetBlockInfo(block, info) != 0 || event >= info.maxEvent || info.counterCount == 0 ||
        (instance != HwlPerfCounter::kAllInstances && instance >= info.totalInstances)) {
        return BadArgument;
    }
    uint32_t slot = 0, subSlot = 0;
    if (!ReserveSlot(block, instance, false, slot, subSlot)) {
        return NoSlot;
    }
    UniquePtr<HwlPerfCounter> counter = New<HwlPerfCounter>(block, instance, event, slot, info.sampleBytes);
    if (!counter) {
        return BadArgument;
    }
    switch (block) {
    case 2: flags_ |= HasBlock2; break;
    case 8: flags_ |= HasBlock8; break;
    case 22: flags_ |= HasBlock22; break;
    case kBlock13:
        flags_ |= HasBlock13;
        ++block13Count_;
        break;
    default: break;
    }
    *out = counter.get();
    counters_.push_back(std::move(counter));
    return Ok;
}

uint32_t HwlPerfExperiment::Finalize() {
    uint32_t offset = 0;
    for (const UniquePtr<HwlPerfCounter>& counter : counters_) {
        counter->offset_ = offset;
        offset += InstancesOf(counter->block_, counter->instance_) * counter->sampleBytes_;
    }
    sampleBytes_ = offset;
    flags_ = counters_.empty() ? flags_ & ~HasCounters : flags_ | HasCounters;
    if (counters_.empty()) {
        return Ok;
    }
    // The samples are read back by the CPU where the GPU wrote them.
    GpuCreateDesc desc{.size = sampleBytes_, .alignment = 256};
    desc.options.Set(MemoryOption::CpuAccess);
    desc.segments = {Segment::SystemCached};
    beginSamples_ = CreateObjectByType(device_.MemoryManager(), desc);
    endSamples_ = CreateObjectByType(device_.MemoryManager(), desc);
    return beginSamples_ && endSamples_ ? Ok : OutOfMemory;
}

uint32_t HwlPerfExperiment::Begin() {
    NOT_BUILT("recording an experiment's begin: the counter control and enable registers are not known here");
    return NotSupported;
}

uint32_t HwlPerfExperiment::End() {
    NOT_BUILT("recording an experiment's end: the counter control and enable registers are not known here");
    return NotSupported;
}

uint32_t HwlPerfExperiment::SetTraceRegister(uint32_t mode, uint32_t) {
    // No engine has a trace object.
    return mode == 0 ? NotSupported : BadArgument;
}

uint32_t HwlPerfExperiment::IsComplete() {
    if (!counters_.empty()) {
        if (!ended_) {
            return 0;
        }
        if (!device_.Primary().IsSubmissionDone(endSubmission_)) {
            return 0;
        }
    }
    return 1;
}

HResult HwlPerfExperiment::Resolve() {
    if (counters_.empty()) {
        return kOk;
    }
    if (!beginSamples_ || !endSamples_) {
        return kFail;
    }
    const std::byte* begin = beginSamples_->Map(MapFlag::NoOverwrite);
    const std::byte* end = endSamples_->Map(MapFlag::NoOverwrite);
    if (!begin || !end) {
        if (begin) {
            beginSamples_->Unmap();
        }
        if (end) {
            endSamples_->Unmap();
        }
        return kFail;
    }
    for (const UniquePtr<HwlPerfCounter>& counter : counters_) {
        uint64_t sum = 0;
        const uint32_t instances = InstancesOf(counter->block_, counter->instance_);
        for (uint32_t i = 0; i < instances; ++i) {
            const size_t at = counter->offset_ + size_t{i} * counter->sampleBytes_;
            if (counter->sampleBytes_ == 4) {
                uint32_t before = 0, after = 0;
                std::memcpy(&before, begin + at, 4);
                std::memcpy(&after, end + at, 4);
                sum += static_cast<uint32_t>(after - before);
            } else {
                uint64_t before = 0, after = 0;
                std::memcpy(&before, begin + at, 8);
                std::memcpy(&after, end + at, 8);
                sum += after - before;
            }
        }
        counter->result_ = (options_ & kReplaceResults) ? sum : counter->result_ + sum;
    }
    beginSamples_->Unmap();
    endSamples_->Unmap();
    return kOk;
}

}  // namespace yub
