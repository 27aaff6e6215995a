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
// The blocks that are read one instance at a time through the instance select.
constexpr bool PerInstanceBlock(uint32_t block) {
    return block == 4 || block == 5 || (block >= 9 && block <= 19) || block == 21;
}
constexpr uint32_t kBlock2 = 2;
// The registers that the family-110 chips write through the register-write helper.
constexpr uint32_t kFirstHelperRegister = 0x800;
constexpr uint32_t kLastHelperRegister = 0xBFF;
// Cache coherency of the surface syncs around the experiment and after a sample.
constexpr uint32_t kBeginCoherency = 0x287FC3;
constexpr uint32_t kSampleCoherency = 0x2EE87FC3;
constexpr uint32_t kLateSampleCoherency = 0x2EEC7FC3;
constexpr uint32_t kBlock22ResetValue = 0xBFFFFFFF;
constexpr uint32_t kEnableOn = 1;
// Of the control word: what a sample keeps, and the bit that runs the streaming monitor.
constexpr uint32_t kKeptControlBits = 0xF0;
constexpr uint32_t kStreamingControl = 16;
constexpr uint32_t kStageMaskFixedBits = 0x1F0000 >> 8;
// The reserve bucket and state group that hold an experiment's end between its begin and its end.
constexpr uint32_t kExperimentBucket = 0;
constexpr uint32_t kBudgetGroup = 2;
// Dwords of the packets: a register write through the helper (the larger form), an event, a surface sync, and the
// fixed parts of the sequences.
constexpr uint32_t kSelectDwords = 6;
constexpr uint32_t kCopyDwords = 6;
constexpr uint32_t kSampleAndStopDwords = 2 + 2 + 3 + 2 * 3 + 2 + 5;
constexpr uint32_t kBeginFixedDwords =
    2 + 2 + 5 + 5 + 3 + 2 * 3 + 3 + kSelectDwords + 2 + 2 * 3 + 3 * kSelectDwords + 3 + 2 + 3;
constexpr uint32_t kEndFixedDwords = 2 + 2 + 5;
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
    table_.InitSlotMap(slotMap_);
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
    // A sample reads each instance of a counter: its instance select and one copy of each result word.
    uint32_t reads = 0;
    uint32_t copies = 0;
    for (const UniquePtr<HwlPerfCounter>& counter : counters_) {
        const uint32_t instances = InstancesOf(counter->block_, counter->instance_);
        reads += instances;
        copies += instances * (counter->sampleBytes_ / 4);
    }
    const uint32_t sampleDwords = kSampleAndStopDwords + reads * kSelectDwords + copies * kCopyDwords +
                                  static_cast<uint32_t>(counters_.size()) * kSelectDwords;
    const uint32_t selectDwords = static_cast<uint32_t>(counters_.size()) * (2 * kSelectDwords + kCopyDwords);
    beginBudget_ = {.dwords = kBeginFixedDwords + selectDwords + sampleDwords, .allocations = copies};
    endBudget_ = {.dwords = kEndFixedDwords + sampleDwords + kSampleAndStopDwords, .allocations = copies};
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

// The begin: the caches flushed, the counters reset and programmed, their first sample taken and their counting
// started. The traces and the streaming monitor are not made, so none starts here.
uint32_t HwlPerfExperiment::Begin() {
    if (counters_.empty()) {
        // Nothing is measured: no counter, and no trace is made.
        return Ok;
    }
    if (!beginSamples_ || !endSamples_ || begun_) {
        return BadArgument;
    }
    HwlCmdBuf& buffer = device_.Primary();
    HwlDevice::ReserveBucket& bucket = device_.Bucket(kExperimentBucket);
    bucket.dwords += beginBudget_.dwords + endBudget_.dwords;
    bucket.allocations += beginBudget_.allocations + endBudget_.allocations;
    buffer.ReserveBudget(kBudgetGroup, endBudget_.dwords, endBudget_.allocations, 0);
    begun_ = true;
    ended_ = false;
    if (buffer.Reserve(beginBudget_.dwords, beginBudget_.allocations) != 0) {
        ReturnBudgets();
        return OutOfMemory;
    }
    if (flags_ & FlushAroundExperiment) {
        buffer.WriteEventWrite(packets::EventType::UsageSwitchFlush);
    }
    buffer.WriteEventWrite(packets::EventType::CacheFlush);
    buffer.WriteSurfaceSync(nullptr, kBeginCoherency, false, 0, 0);
    if (device_.ChipSettings().IsGen110()) {
        buffer.WriteRegPacket3(packets::kPerfSetupRegister, packets::kPerfSetupValue);
    } else if (uint32_t* data = buffer.WriteData(1, nullptr, packets::kPerfSetupRegister,
                                                 packets::DataDestination::Register, true, false)) {
        data[0] = packets::kPerfSetupValue;
    }
    StopAndReset(buffer);
    ProgramSelects(buffer);
    Sample(buffer, *beginSamples_);
    StartCounters(buffer);
    return Ok;
}

// The end: the last sample, the counters stopped and the caches flushed; IsComplete waits for its submission.
uint32_t HwlPerfExperiment::End() {
    if (counters_.empty()) {
        return Ok;
    }
    if (!begun_) {
        return BadArgument;
    }
    HwlCmdBuf& buffer = device_.Primary();
    buffer.Reserve(endBudget_.dwords, endBudget_.allocations);
    Sample(buffer, *endSamples_);
    SampleAndStop(buffer);
    if (flags_ & FlushAroundExperiment) {
        buffer.WriteEventWrite(packets::EventType::UsageSwitchFlush);
    }
    buffer.WriteEventWrite(packets::EventType::CacheFlush);
    buffer.WriteSurfaceSync(nullptr, kBeginCoherency, false, 0, 0);
    endSubmission_ = buffer.SubmissionId();
    ReturnBudgets();
    ended_ = true;
    return Ok;
}

void HwlPerfExperiment::ReturnBudgets() {
    if (!begun_) {
        return;
    }
    begun_ = false;
    HwlDevice::ReserveBucket& bucket = device_.Bucket(kExperimentBucket);
    bucket.dwords -= std::min(bucket.dwords, beginBudget_.dwords + endBudget_.dwords);
    bucket.allocations -= std::min(bucket.allocations, beginBudget_.allocations + endBudget_.allocations);
    device_.Primary().ReleaseBudget(kBudgetGroup, endBudget_.dwords, endBudget_.allocations);
}

const packets::PerfControlRegisters& HwlPerfExperiment::ControlRegisters() const {
    return device_.ChipSettings().IsGen120OrLater() ? packets::kSecondPerfControl : packets::kFirstPerfControl;
}

void HwlPerfExperiment::WriteBlockRegister(HwlCmdBuf& buffer, uint32_t reg, uint32_t value) const {
    const bool viaHelper = device_.ChipSettings().IsGen110() ? reg >= kFirstHelperRegister && reg <= kLastHelperRegister
                                                             : reg < packets::kContextRegBase;
    if (viaHelper) {
        buffer.WriteRegViaCopy(reg, value);
    } else {
        buffer.WriteRegPacket3(reg, value);
    }
}

void HwlPerfExperiment::WriteControl(HwlCmdBuf& buffer, uint32_t value) {
    buffer.WriteRegPacket3(ControlRegisters().control, value);
    control_ = value;
}

// The enable registers of blocks 2 and 8, for the blocks the experiment counts in.
void HwlPerfExperiment::WriteEnables(HwlCmdBuf& buffer, uint32_t value) const {
    if (flags_ & HasBlock2) {
        buffer.WriteRegPacket3(ControlRegisters().block2Enable, value);
    }
    if (flags_ & HasBlock8) {
        buffer.WriteRegPacket3(ControlRegisters().block8Enable, value);
    }
}

void HwlPerfExperiment::StopAndReset(HwlCmdBuf& buffer) {
    WriteControl(buffer, packets::kPerfControlState(packets::PerfControlState::Reset));
    WriteEnables(buffer, 0);
    if (flags_ & HasBlock13) {
        buffer.WriteRegPacket3(ControlRegisters().block13StageMask, 0);
    }
    if (flags_ & HasBlock22) {
        WriteBlockRegister(buffer, packets::kPerfBlock22Reset, kBlock22ResetValue);
    }
    buffer.WriteEventWrite(packets::EventType::PerfCounterStop);
}

void HwlPerfExperiment::StartCounters(HwlCmdBuf& buffer) {
    WriteEnables(buffer, kEnableOn);
    if (flags_ & HasBlock22) {
        WriteBlockRegister(buffer, packets::kPerfBlock22Reset, kBlock22ResetValue);
        WriteBlockRegister(buffer, packets::kPerfBlock22Reset, 0xFFFFFFFF);
        WriteBlockRegister(buffer, packets::kPerfBlock22Second, 0);
    }
    if (flags_ & HasBlock13) {
        WriteStageMask(buffer);
    }
    buffer.WriteEventWrite(packets::EventType::PerfCounterStart);
    const bool counting = (flags_ & HasCounters) != 0;
    WriteControl(buffer, ((flags_ & HasStreaming) ? kStreamingControl : 0) |
                             (counting ? packets::kPerfControlState(packets::PerfControlState::Counting) : 0));
}

// The stage mask's bits back in their order, with the fixed bits.
void HwlPerfExperiment::WriteStageMask(HwlCmdBuf& buffer) const {
    const uint32_t stages = flags_ >> kStageMaskShift & kStageMaskBits;
    const uint32_t mask = (stages & 1) | ((stages >> 2) & 1) << 1 | ((stages >> 1) & 1) << 2 |
                          ((stages >> 3) & 0xF) << 3 | kStageMaskFixedBits;
    buffer.WriteRegPacket3(ControlRegisters().block13StageMask, mask);
}

void HwlPerfExperiment::SampleAndStop(HwlCmdBuf& buffer) {
    buffer.WriteEventWrite(packets::EventType::PerfCounterSample);
    buffer.WriteEventWrite(packets::EventType::PerfCounterStop);
    const uint32_t stopAndSample =
        packets::kPerfControlState(packets::PerfControlState::Stopped) | packets::kPerfControlSample(true);
    WriteControl(buffer, (control_ & kKeptControlBits) | stopAndSample);
    WriteEnables(buffer, stopAndSample);
    buffer.WriteEventWrite(packets::EventType::CacheFlush);
    buffer.WriteSurfaceSync(nullptr, device_.ChipSettings().IsGen130() ? kLateSampleCoherency : kSampleCoherency, false,
                            0, 0);
}

HwlPerfExperiment::Instance HwlPerfExperiment::InstanceAt(const HwlPerfCounter& counter, uint32_t n) const {
    const HwlPerfBlockTable::Block& b = table_.BlockAt(counter.block_);
    const uint32_t instance = counter.instance_ == HwlPerfCounter::kAllInstances ? n : counter.instance_;
    const uint32_t perEngine = std::max(b.arrays * b.instances, 1u);
    return {.engine = instance / perEngine,
            .array = (instance / std::max(b.instances, 1u)) % std::max(b.arrays, 1u),
            .index = instance % std::max(b.instances, 1u)};
}

void HwlPerfExperiment::ProgramSelects(HwlCmdBuf& buffer) const {
    const uint32_t indexRegister = device_.Registers().graphicsIndex;
    for (const UniquePtr<HwlPerfCounter>& counter : counters_) {
        const HwlPerfBlockTable::Counter& registers = table_.BlockAt(counter->block_).counters[counter->slot_];
        const bool perInstance = PerInstanceBlock(counter->block_);
        if (perInstance) {
            const Instance at = InstanceAt(*counter, 0);
            const bool all = counter->instance_ == HwlPerfCounter::kAllInstances;
            table_.SelectInstance(buffer, indexRegister, all ? HwlPerfBlockTable::kAll : at.engine,
                                  all ? HwlPerfBlockTable::kAll : at.array, all ? HwlPerfBlockTable::kAll : at.index);
        }
        if (counter->block_ == kBlock2 && device_.ChipSettings().IsGen110()) {
            if (uint32_t* data =
                    buffer.WriteData(1, nullptr, registers.select, packets::DataDestination::Register, true, false)) {
                data[0] = counter->select_;
            }
        } else {
            WriteBlockRegister(buffer, registers.select, counter->select_);
        }
        if (perInstance) {
            table_.SelectInstance(buffer, indexRegister, HwlPerfBlockTable::kAll, HwlPerfBlockTable::kAll,
                                  HwlPerfBlockTable::kAll);
        }
    }
}

void HwlPerfExperiment::Sample(HwlCmdBuf& buffer, GpuMemoryObject& samples) {
    SampleAndStop(buffer);
    const uint32_t indexRegister = device_.Registers().graphicsIndex;
    for (const UniquePtr<HwlPerfCounter>& counter : counters_) {
        const HwlPerfBlockTable::Counter& registers = table_.BlockAt(counter->block_).counters[counter->slot_];
        const bool perInstance = PerInstanceBlock(counter->block_);
        const uint32_t instances = InstancesOf(counter->block_, counter->instance_);
        for (uint32_t n = 0; n < instances; ++n) {
            if (perInstance) {
                const Instance at = InstanceAt(*counter, n);
                table_.SelectInstance(buffer, indexRegister, at.engine, at.array, at.index);
            }
            const uint64_t offset = counter->offset_ + uint64_t{n} * counter->sampleBytes_;
            buffer.WriteCopyData(packets::DataSource::Register, {nullptr, registers.resultLow},
                                 packets::DataDestination::Memory, {&samples, offset}, false, false);
            if (counter->sampleBytes_ == 8) {
                buffer.WriteCopyData(packets::DataSource::Register, {nullptr, registers.resultHigh},
                                     packets::DataDestination::Memory, {&samples, offset + 4}, false, false);
            }
        }
        if (perInstance) {
            table_.SelectInstance(buffer, indexRegister, HwlPerfBlockTable::kAll, HwlPerfBlockTable::kAll,
                                  HwlPerfBlockTable::kAll);
        }
    }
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
