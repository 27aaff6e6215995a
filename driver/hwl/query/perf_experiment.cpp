/*
 * Measures a stretch of GPU work by writing counter and trace commands into the device's primary
 * command buffer before and after it. Counters and traces are added first; Finalize then gives
 * each counter its place in a sample record, adds up the command room and makes the memories.
 * Begin and End each sample the counters, and start and stop the traces; IsComplete tells when the
 * GPU is past the end, and Resolve subtracts the first sample from the second. flags_ decides
 * which special blocks are touched, while begun_, ended_ and the two budgets tie a Begin to its
 * End.
 */
#include "driver/hwl/query/perf_experiment.h"

#include <algorithm>
#include <cstring>

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/packets/packet_table.h"
#include "driver/hwl/query/perf_packet_dwords.h"
#include "driver/memory/create_desc.h"
#include "driver/memory/memory_manager.h"
#include "platform/ddi/patch_kinds.h"

namespace yub {
namespace {

using packets::Opcode;

// The stage field of a stage-selected block's select word, and the bits that its select word always has.
constexpr BitField<24, 4> kStageField{};
constexpr BitField<0, 9> kStageSelectedEvent{};
constexpr uint32_t kStageSelectedSelectBits = kStageField.kMask;
// Of SetOption.
constexpr uint32_t kFlushOption = 1;
// Of CreateTrace.
constexpr uint32_t kEngineTrace = 0;
constexpr uint32_t kStreamingMonitor = 1;
// A streaming block of this width keeps slot 1 for three counters.
constexpr uint32_t kNarrowStreamWidth = 6;
// The registers that the family-110 chips write through the register-write helper.
constexpr uint32_t kFirstHelperRegister = 0x800;
constexpr uint32_t kLastHelperRegister = 0xBFF;
// Cache coherency of the surface syncs around the experiment and after a sample.
constexpr uint32_t kBeginCoherency = packets::kTargetsCoherency;
constexpr uint32_t kSampleCoherency = packets::kFullCoherency;
constexpr uint32_t kLateSampleCoherency = packets::kFullCoherencyLater;
// The packed-select block's reset register: the value that resets the block, and the one that follows it when the
// counters start.
constexpr uint32_t kPackedSelectResetValue = 0xBFFFFFFF;
constexpr uint32_t kPackedSelectStartValue = 0xFFFFFFFF;
constexpr uint32_t kEnableOn = 1;
// Of the control word: what a sample keeps.
constexpr uint32_t kKeptControlBits = 0xF0;
// This is 0x1F00, bits 8 to 12, clear of the stage bits 0 to 6 that WriteStageMask joins to it.
constexpr uint32_t kStageMaskFixedBits = 0x1F0000 >> 8;
// The reserve bucket and state group that hold an experiment's end between its begin and its end: those of the
// queries.
constexpr HwlDevice::ReserveFor kExperimentBucket = HwlDevice::ReserveFor::Queries;
constexpr StateGroup kBudgetGroup = StateGroup::Queries;
// Dwords of the packets that an experiment writes besides those of perf_packet_dwords.h: an event, a register in a
// packet of its own and a surface sync.
constexpr uint32_t kEventDwords = packets::kPacketDwords<Opcode::EventWrite>;
constexpr uint32_t kRegisterDwords = packets::kPacketDwords<Opcode::SetUConfigReg> + 1;
constexpr uint32_t kSyncDwords = packets::kPacketDwords<Opcode::SurfaceSync>;
// The flush around an experiment: two events and a surface sync.
constexpr uint32_t kFlushDwords = 2 * kEventDwords + kSyncDwords;
// Two events, the control and the two enables, then an event and a surface sync.
constexpr uint32_t kSampleAndStopDwords = 2 * kEventDwords + 3 * kRegisterDwords + kEventDwords + kSyncDwords;
// The control, the two enables and the stage mask, the packed-select block's reset, and an event.
constexpr uint32_t kStopDwords = 4 * kRegisterDwords + kSelectDwords + kEventDwords;
// The two enables, the packed-select block's three registers, the stage mask, an event and the control.
constexpr uint32_t kStartDwords =
    2 * kRegisterDwords + 3 * kSelectDwords + kRegisterDwords + kEventDwords + kRegisterDwords;
// Optional packets, such as the usage-switch flush and the enables, are counted whether or not
// they will be written, so the budget is an upper limit.
constexpr uint32_t kBeginFixedDwords = kFlushDwords + kWriteDataDwords + kStopDwords + kStartDwords;
constexpr uint32_t kEndFixedDwords = kFlushDwords;
// A copy of a sample record into its readback copy: one DMA packet of either form (a record stays far below the
// bytes one packet moves), which lists both memories.
constexpr uint32_t kReadbackCopyDwords =
    std::max(packets::kPacketDwords<Opcode::CpDma>, packets::kPacketDwords<Opcode::DmaData>);
constexpr uint32_t kReadbackCopyAllocations = 2;
// Streaming states: 2 to 5 hold one to four counters.
constexpr uint8_t kFirstStreamingState = 2;
constexpr uint8_t kFullStreamingState = 5;
// HwlPerfBufferRing::Map tests the trace's wrap bit for both units, which works only while the two
// masks are equal.
static_assert(packets::kTraceWrapped.kMask == packets::kStreamingWrapped.kMask);

// The counter stage mask as the register takes it and as the flags keep it: bits 1 and 2 trade places, bits 0 and 3
// to 6 stay, so each order is the other's.
constexpr BitFlag<0> kMaskStage0{};
constexpr BitFlag<1> kMaskStage1{};
constexpr BitFlag<2> kMaskStage2{};
constexpr BitField<3, 4> kMaskStagesAbove{};
// Bits above 6 are dropped. For example 0b0000101 becomes 0b0000011, and a second call gives
// 0b0000101 back.
uint32_t TradeStageBits(uint32_t mask) {
    return kMaskStage0(kMaskStage0.Get(mask)) | kMaskStage1(kMaskStage2.Get(mask)) |
           kMaskStage2(kMaskStage1.Get(mask)) | kMaskStagesAbove(kMaskStagesAbove.Get(mask));
}

}  // namespace

// For the other blocks the select word is the bare event. For the stage-selected block, event 5
// gives 0x0F000005: the event in the low 9 bits and all four stage bits, until SetOption changes
// them.
HwlPerfCounter::HwlPerfCounter(uint32_t block, uint32_t instance, uint32_t event, uint32_t slot, uint32_t sampleBytes)
    : block_(block),
      instance_(instance),
      event_(event),
      slot_(slot),
      select_(block == perf_block::kStageSelected ? kStageSelectedEvent(event) | kStageSelectedSelectBits : event),
      sampleBytes_(sampleBytes) {}

// The event bits stay as they are. ProgramSelects reads the word during Begin, so a stage set
// later than that has no effect on the run.
uint32_t HwlPerfCounter::SetOption(uint32_t kind, uint32_t value) {
    if (kind != kStageOption || block_ != perf_block::kStageSelected) {
        return HwlPerfExperiment::BadArgument;
    }
    kStageField.Set(select_, value);
    return HwlPerfExperiment::Ok;
}

HwlPerfExperiment::HwlPerfExperiment(HwlDevice& device, const HwlPerfBlockTable& table)
    : device_(device), table_(table), engines_(std::max(device.ChipSettings().engineCount, 1u)) {
    table_.InitSlotMap(slotMap_);
    traces_.resize(engines_);
}

// In the recording query mode the counter commands are written even with no counter added; Begin
// and End then skip the copying of samples, as there is no memory for them.
bool HwlPerfExperiment::RecordsCounterSequences() const {
    return !counters_.empty() || ProfileQueryMode() == kRecordingQueryMode;
}

// traces_ is sized by engine, so its length says nothing; a place must be filled.
bool HwlPerfExperiment::HasTraces() const {
    return std::any_of(traces_.begin(), traces_.end(), [](const UniquePtr<HwlPerfTrace>& t) { return t != nullptr; });
}

uint32_t HwlPerfExperiment::SetOption(uint32_t kind, uint32_t value) {
    if (kind != kFlushOption) {
        return BadArgument;
    }
    flags_ = (value & 1) ? flags_ | FlushAroundExperiment : flags_ & ~FlushAroundExperiment;
    return Ok;
}

// engine is checked but not stored: one mask serves all engines. It is kept in traded bit order,
// which WriteStageMask undoes.
uint32_t HwlPerfExperiment::SetCounterStageMask(uint32_t engine, uint32_t reserved, uint32_t mask) {
    if (engine >= engines_ || reserved != 0) {
        return BadArgument;
    }
    kStageMaskFlags.Set(flags_, TradeStageBits(mask));
    return Ok;
}

uint32_t HwlPerfExperiment::CreateTrace(uint32_t engine, uint32_t kind, void** out) {
    if (device_.ChipSettings().IsGen130()) {
        return NotSupported;
    }
    if (!out) {
        return Ok;
    }
    if (kind == kEngineTrace && engine < engines_) {
        if (traces_[engine]) {
            return BadArgument;
        }
        traces_[engine] = New<HwlPerfTrace>(*this, engine);
        if (!traces_[engine]) {
            return NoSlot;
        }
        *out = traces_[engine].get();
        return Ok;
    }
    if (kind == kStreamingMonitor) {
        if (streaming_) {
            return BadArgument;
        }
        streaming_ = New<HwlPerfStreaming>(*this);
        if (!streaming_) {
            return NoSlot;
        }
        // Stop and StartCounters read this flag to put the streaming bits into the control word.
        flags_ |= HasStreaming;
        *out = streaming_.get();
        return Ok;
    }
    return BadArgument;
}

// The trace and streaming objects themselves stay. With traceControl_ gone, CheckBegin refuses a
// traced run until Finalize has made it again.
void HwlPerfExperiment::Release() {
    for (UniquePtr<HwlPerfTrace>& trace : traces_) {
        if (trace) {
            trace->Release();
        }
    }
    if (streaming_) {
        streaming_->Release();
    }
    traceControl_.reset();
}

// LayOutCounters, Sample and Resolve all take their instance counts from here, so the record is
// written and read with the same layout.
uint32_t HwlPerfExperiment::InstancesOf(uint32_t block, uint32_t instance) const {
    const HwlPerfBlockTable::Block& b = table_.BlockAt(block);
    return instance == HwlPerfCounter::kAllInstances ? b.engines * b.arrays * b.instances : 1;
}

// Finds the lowest slot that is usable in every instance the counter covers and claims it in all
// of them. One common slot is needed because a counter keeps a single slot number and, for all
// instances, is programmed with one broadcast. subSlot is the position among the streaming
// counters that share a slot and stays 0 for normal ones.
bool HwlPerfExperiment::ReserveSlot(uint32_t block, uint32_t instance, bool streaming, uint32_t& slot,
                                    uint32_t& subSlot) {
    const HwlPerfBlockTable::Block& b = table_.BlockAt(block);
    const uint32_t total = std::min(b.engines * b.arrays * b.instances, kMaxInstances);
    const uint32_t first = instance == HwlPerfCounter::kAllInstances ? 0 : instance;
    const uint32_t last = instance == HwlPerfCounter::kAllInstances ? total : std::min(instance + 1, total);
    // Empty for a block without instances and for an instance past the end of the slot map.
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
                // A streaming counter has one sub-slot in every instance it counts in, so those instances must hold
                // as many counters in the slot: else it would take a sub-slot that one of them has given already.
                fits = state != kTaken && state != kFullStreamingState && state != kUnavailable &&
                       !(block == perf_block::kStageSelected && state != kFree) &&
                       !(state == kFirstStreamingState + 1 && s == 1 && b.streamWidth == kNarrowStreamWidth) &&
                       state == states[first][s];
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
                // A free slot gives sub-slot 0 and goes to state 2; the next counters find 2, 3
                // and 4, get sub-slots 1, 2 and 3, and the last leaves state 5, full. All
                // instances had equal states, so each pass computes the same subSlot.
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
    // A block without registers reports no counters, so any counter asked of it is a bad one.
    HwlPerfBlockTable::BlockInfo info;
    // maxEvent is an exclusive limit. An instance number counts through all engines and arrays, so
    // it is tested against the total, not the instances per array.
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
    // The flags remember which special blocks are in use, so that Stop, StartCounters and
    // WriteEnables leave the registers of the others alone.
    switch (block) {
    case perf_block::kFirstEnabled: flags_ |= HasFirstEnabledBlock; break;
    case perf_block::kSecondEnabled: flags_ |= HasSecondEnabledBlock; break;
    case perf_block::kPackedSelect: flags_ |= HasPackedSelectBlock; break;
    case perf_block::kStageSelected:
        flags_ |= HasStageSelectedBlock;
        ++stageSelectedCounters_;
        break;
    default: break;
    }
    *out = counter.get();
    // Moving the owner into the vector does not move the counter, so the pointer just given out
    // stays valid as the vector grows.
    counters_.push_back(std::move(counter));
    return Ok;
}

// Places the counters one after another in the sample record: a counter in 8 instances with 8-byte
// samples takes bytes 0 to 63, and one in a single instance after it starts at 64, for a record of
// 72 bytes. The budgets are assigned afresh, not added to, so PrepareTraces must come after this
// call.
void HwlPerfExperiment::LayOutCounters() {
    laidOutCounters_ = counters_.size();
    uint32_t offset = 0;
    for (const UniquePtr<HwlPerfCounter>& counter : counters_) {
        counter->offset_ = offset;
        offset += InstancesOf(counter->block_, counter->instance_) * counter->sampleBytes_;
    }
    sampleBytes_ = offset;
    flags_ = counters_.empty() ? flags_ & ~HasCounters : flags_ | HasCounters;
    flags_ = kQueryModeBit.Get(ProfileQueryMode()) ? flags_ | QueryMode : flags_ & ~QueryMode;
    // A sample reads each instance of a counter: its instance select and one copy of each result word.
    uint32_t reads = 0;
    uint32_t copies = 0;
    for (const UniquePtr<HwlPerfCounter>& counter : counters_) {
        const uint32_t instances = InstancesOf(counter->block_, counter->instance_);
        reads += instances;
        // An 8-byte sample needs two 4-byte copies: in the example above, 9 reads make 18 copies.
        copies += instances * (counter->sampleBytes_ / 4);
    }
    // Counts a select for each read although only some blocks need one, and one more for each
    // counter to go back to broadcast.
    const uint32_t sampleDwords = kSampleAndStopDwords + reads * kSelectDwords + copies * kCopyDwords +
                                  static_cast<uint32_t>(counters_.size()) * kSelectDwords;
    const uint32_t selectDwords = static_cast<uint32_t>(counters_.size()) * (2 * kSelectDwords + kCopyDwords);
    beginBudget_ = {.dwords = kBeginFixedDwords + selectDwords + sampleDwords, .allocations = copies};
    // End calls SampleAndStop once more after its sample, hence the second share. Each copy names
    // the sample memory, which costs one allocation entry.
    endBudget_ = {.dwords = kEndFixedDwords + sampleDwords + kSampleAndStopDwords, .allocations = copies};
}

// Adds to the budgets that LayOutCounters has just set. The first failure ends it, with the traces
// prepared so far left as they are.
uint32_t HwlPerfExperiment::PrepareTraces() {
    uint32_t traces = 0;
    for (const UniquePtr<HwlPerfTrace>& trace : traces_) {
        if (!trace) {
            continue;
        }
        ++traces;
        if (const uint32_t result = trace->Prepare(); result != Ok) {
            return result;
        }
    }
    if (streaming_) {
        if (const uint32_t result = streaming_->Prepare(); result != Ok) {
            return result;
        }
        beginBudget_.dwords += streaming_->StartDwords();
        beginBudget_.allocations += 1;
        endBudget_.dwords += HwlPerfStreaming::StopDwords();
        endBudget_.allocations += HwlPerfStreaming::kStopCopies;
    }
    if (traces != 0) {
        beginBudget_.dwords += traces * HwlPerfTrace::StartDwords();
        beginBudget_.allocations += traces;
        // Each trace has its own stop and finish, but the word that marks the traces done is
        // written once, so one data write and one allocation are added for all.
        endBudget_.dwords += traces * HwlPerfTrace::EndDwords() + kWriteDataDwords;
        endBudget_.allocations += traces * kTraceFinishCopies + 1;
        if (!traceControl_) {
            GpuCreateDesc desc{.size = sizeof kTracesPending, .alignment = 256};
            desc.options.Set(MemoryOption::CpuAccess);
            desc.segments = {Segment::SystemCached};
            traceControl_ = CreateObjectByType(device_.MemoryManager(), desc);
            if (!traceControl_) {
                return OutOfMemory;
            }
        }
    }
    return Ok;
}

// All four memories have the size of one sample record, so an offset means the same place in each.
// Making them again drops the former ones.
uint32_t HwlPerfExperiment::CreateSampleMemory() {
    // The samples are read back by the CPU where the GPU wrote them.
    GpuCreateDesc desc{.size = sampleBytes_, .alignment = 256};
    desc.options.Set(MemoryOption::CpuAccess);
    desc.segments = {Segment::SystemCached};
    beginSamples_ = CreateObjectByType(device_.MemoryManager(), desc);
    endSamples_ = CreateObjectByType(device_.MemoryManager(), desc);
    // The GPU copies both samples into memory of the CPU's own when they are resolved.
    beginReadback_ = CreateObjectByType(device_.MemoryManager(), desc);
    endReadback_ = CreateObjectByType(device_.MemoryManager(), desc);
    return beginSamples_ && endSamples_ && beginReadback_ && endReadback_ ? Ok : OutOfMemory;
}

// Runs after the last counter and trace is added. Without counters no sample memory is made, and
// CheckBegin does not ask for any.
uint32_t HwlPerfExperiment::Finalize() {
    LayOutCounters();
    if (const uint32_t result = PrepareTraces(); result != Ok) {
        return result;
    }
    return counters_.empty() ? Ok : CreateSampleMemory();
}

// Whether the experiment may begin: its records are made and laid out, it has not begun, and every trace and the
// streaming monitor has a free buffer to start into.
uint32_t HwlPerfExperiment::CheckBegin(bool traced) const {
    // begun_ refuses a second Begin until End, or a failed Begin, has returned the budgets.
    if ((!counters_.empty() && (!beginSamples_ || !endSamples_)) || (traced && !traceControl_) || begun_ ||
        !SamplesLaidOut()) {
        return BadArgument;
    }
    // Tested before anything is reserved or recorded, so a refusal for want of a buffer leaves the
    // command buffer as it was.
    for (const UniquePtr<HwlPerfTrace>& trace : traces_) {
        if (trace && !trace->HasFreeBuffer()) {
            return NoSlot;
        }
    }
    if (streaming_ && !streaming_->HasFreeBuffer()) {
        return NoSlot;
    }
    return Ok;
}

// The begin's and the end's room: the end's stays reserved in every chunk until the end is written.
void HwlPerfExperiment::ReserveBudgets(HwlCmdBuf& buffer) {
    HwlDevice::ReserveBucket& bucket = device_.Bucket(kExperimentBucket);
    // ReturnBudgets takes off the same sums, so the two methods must change together.
    bucket.dwords += beginBudget_.dwords + endBudget_.dwords;
    bucket.allocations += beginBudget_.allocations + endBudget_.allocations;
    buffer.ReserveBudget(kBudgetGroup, endBudget_.dwords, endBudget_.allocations, 0);
}

// The caches flushed and the counters' set-up register written, directly on family 110 and through a data write on
// the later chips.
void HwlPerfExperiment::WriteBeginSetup(HwlCmdBuf& buffer) const {
    if (flags_ & FlushAroundExperiment) {
        buffer.WriteEventWrite(packets::EventType::UsageSwitchFlush);
    }
    buffer.WriteEventWrite(packets::EventType::CacheFlush);
    buffer.WriteSurfaceSync(nullptr, kBeginCoherency, false, 0, 0);
    if (device_.ChipSettings().IsGen110()) {
        buffer.WriteConfigReg(packets::kPerfSetupRegister, packets::kPerfSetupValue);
    } else {
        buffer.WriteDataDword(packets::kPerfSetupValue, nullptr, packets::kPerfSetupRegister,
                              packets::DataDestination::Register);
    }
}

// Every engine trace and the streaming monitor started; false when one has no buffer to start into.
bool HwlPerfExperiment::StartTraces(HwlCmdBuf& buffer) {
    for (const UniquePtr<HwlPerfTrace>& trace : traces_) {
        if (trace && !trace->Start(buffer)) {
            return false;
        }
    }
    return !streaming_ || streaming_->Start(buffer);
}

// The begin: the caches flushed, every engine trace started, the counters reset and programmed, their first sample
// taken and their counting started.
uint32_t HwlPerfExperiment::Begin() {
    const bool traced = HasTraces();
    const bool counterSequences = RecordsCounterSequences();
    if (!counterSequences && !traced && !streaming_) {
        // Nothing is measured.
        return Ok;
    }
    if (const uint32_t status = CheckBegin(traced); status != Ok) {
        return status;
    }
    // The pending mark is set by the CPU before the commands are recorded, so IsComplete cannot
    // take the done mark of an earlier run for this one's.
    if (traced) {
        std::byte* word = traceControl_->Map(MapFlag::NoOverwrite);
        if (!word) {
            return OutOfMemory;
        }
        std::memcpy(word, &kTracesPending, sizeof kTracesPending);
        traceControl_->Unmap();
    }
    HwlCmdBuf& buffer = device_.Primary();
    ReserveBudgets(buffer);
    // Set before the first step that can fail, because ReturnBudgets does nothing while begun_ is
    // false.
    begun_ = true;
    ended_ = false;
    if (buffer.Reserve(beginBudget_.dwords, beginBudget_.allocations) != 0) {
        ReturnBudgets();
        return OutOfMemory;
    }
    WriteBeginSetup(buffer);
    if (!StartTraces(buffer)) {
        ReturnBudgets();
        return NoSlot;
    }
    if (counterSequences) {
        // The order matters: the counters are reset and held, then given their events, then
        // sampled for the starting values that Resolve subtracts, and only then let run.
        Stop(buffer, false, false);
        ProgramSelects(buffer);
        if (beginSamples_) {
            Sample(buffer, *beginSamples_);
        }
        StartCounters(buffer);
    }
    return Ok;
}

// The end: the last sample, the counters stopped and the caches flushed; IsComplete waits for its submission.
uint32_t HwlPerfExperiment::End() {
    const bool traced = HasTraces();
    const bool counterSequences = RecordsCounterSequences();
    if (!counterSequences && !traced && !streaming_) {
        return Ok;
    }
    if (!begun_) {
        return BadArgument;
    }
    HwlCmdBuf& buffer = device_.Primary();
    buffer.Reserve(endBudget_.dwords, endBudget_.allocations);
    if (counterSequences) {
        if (endSamples_) {
            // Sample stops the counters itself; the further SampleAndStop also serves a query-mode
            // run that has no sample memory.
            Sample(buffer, *endSamples_);
        }
        SampleAndStop(buffer);
    }
    if (flags_ & FlushAroundExperiment) {
        buffer.WriteEventWrite(packets::EventType::UsageSwitchFlush);
    }
    buffer.WriteEventWrite(packets::EventType::CacheFlush);
    buffer.WriteSurfaceSync(nullptr, kBeginCoherency, false, 0, 0);
    if (traced) {
        for (const UniquePtr<HwlPerfTrace>& trace : traces_) {
            if (trace) {
                trace->Stop(buffer);
                trace->Finish(buffer, false);
            }
        }
        // Written after every finish, so that it tells the CPU the control records are there.
        buffer.WriteDataDword(kTracesDone, traceControl_.get(), 0, packets::DataDestination::Memory);
    }
    if (streaming_) {
        streaming_->Stop(buffer);
    }
    // Read after the last packet is written, so that it names the submission to which that packet
    // belongs.
    endSubmission_ = buffer.SubmissionId();
    ReturnBudgets();
    ended_ = true;
    return Ok;
}

// Does nothing unless begun_ is set, so a second call cannot take the room off twice. Clearing
// begun_ also lets the next Begin through. The budgets must still be those that Begin added, so
// Finalize must not run between Begin and End.
void HwlPerfExperiment::ReturnBudgets() {
    if (!begun_) {
        return;
    }
    begun_ = false;
    HwlDevice::ReserveBucket& bucket = device_.Bucket(kExperimentBucket);
    // The clamp keeps the unsigned count from wrapping below zero.
    bucket.dwords -= std::min(bucket.dwords, beginBudget_.dwords + endBudget_.dwords);
    bucket.allocations -= std::min(bucket.allocations, beginBudget_.allocations + endBudget_.allocations);
    device_.Primary().ReleaseBudget(kBudgetGroup, endBudget_.dwords, endBudget_.allocations);
}

const packets::PerfControlRegisters& HwlPerfExperiment::ControlRegisters() const {
    return device_.ChipSettings().IsGen120OrLater() ? packets::kSecondPerfControl : packets::kFirstPerfControl;
}

void HwlPerfExperiment::WriteBlockRegister(HwlCmdBuf& buffer, uint32_t reg, uint32_t value) const {
    // On family 110 the helper covers 0x800 to 0xBFF, both included, so 0xC00 is written directly;
    // on the later chips everything below the context registers goes through it.
    const bool viaHelper = device_.ChipSettings().IsGen110() ? reg >= kFirstHelperRegister && reg <= kLastHelperRegister
                                                             : reg < packets::kContextRegBase;
    if (viaHelper) {
        buffer.WriteRegViaCopy(reg, value);
    } else {
        buffer.WriteConfigReg(reg, value);
    }
}

void HwlPerfExperiment::WriteControl(HwlCmdBuf& buffer, uint32_t value) {
    buffer.WriteConfigReg(ControlRegisters().control, value);
    // SampleAndStop builds on the last value written, so control writes must go through this
    // method to keep control_ true.
    control_ = value;
}

// The enable registers of the two enabled blocks, for those the experiment counts in.
void HwlPerfExperiment::WriteEnables(HwlCmdBuf& buffer, uint32_t value) const {
    if (flags_ & HasFirstEnabledBlock) {
        buffer.WriteConfigReg(ControlRegisters().firstEnabledBlockEnable, value);
    }
    if (flags_ & HasSecondEnabledBlock) {
        buffer.WriteConfigReg(ControlRegisters().secondEnabledBlockEnable, value);
    }
}

// With sampled false, as Begin calls it, the state is Reset, the enables are 0, and the stage mask
// and the packed-select block are cleared if in use. With sampled true the state is Stopped
// instead, provided that counters or the query mode are in use, and the mask and the packed-select
// block are left alone.
void HwlPerfExperiment::Stop(HwlCmdBuf& buffer, bool sampled, bool reset) {
    const bool counting = (flags_ & (HasCounters | QueryMode)) != 0;
    const uint32_t state = sampled && counting ? packets::kPerfControlState(packets::PerfControlState::Stopped)
                                               : packets::kPerfControlState(packets::PerfControlState::Reset);
    WriteControl(buffer, state | packets::kPerfControlStreamingReset(reset && (flags_ & HasStreaming) != 0));
    WriteEnables(buffer, sampled ? packets::kPerfControlState(packets::PerfControlState::Stopped) : 0);
    if (!sampled) {
        if (flags_ & HasStageSelectedBlock) {
            buffer.WriteConfigReg(ControlRegisters().stageMask, 0);
        }
        if (flags_ & HasPackedSelectBlock) {
            WriteBlockRegister(buffer, packets::kPerfPackedSelectReset, kPackedSelectResetValue);
        }
    }
    buffer.WriteEventWrite(packets::EventType::PerfCounterStop);
}

// Sets up the special blocks first and starts last: enables, packed-select block, stage mask, then
// the start event, and the control word at the end. The control word is built anew, so bits from
// earlier writes do not carry over.
void HwlPerfExperiment::StartCounters(HwlCmdBuf& buffer) {
    WriteEnables(buffer, kEnableOn);
    if (flags_ & HasPackedSelectBlock) {
        // The reset value must come before the start value, since both go to the same register and
        // the last one stands.
        WriteBlockRegister(buffer, packets::kPerfPackedSelectReset, kPackedSelectResetValue);
        WriteBlockRegister(buffer, packets::kPerfPackedSelectReset, kPackedSelectStartValue);
        WriteBlockRegister(buffer, packets::kPerfPackedSelectSecond, 0);
    }
    if (flags_ & HasStageSelectedBlock) {
        WriteStageMask(buffer);
    }
    buffer.WriteEventWrite(packets::EventType::PerfCounterStart);
    const bool counting = (flags_ & (HasCounters | QueryMode)) != 0;
    WriteControl(buffer, packets::kPerfControlStreaming((flags_ & HasStreaming) != 0) |
                             (counting ? packets::kPerfControlState(packets::PerfControlState::Counting) : 0));
}

// The stage mask's bits back in their order, with the fixed bits.
void HwlPerfExperiment::WriteStageMask(HwlCmdBuf& buffer) const {
    buffer.WriteConfigReg(ControlRegisters().stageMask,
                          TradeStageBits(kStageMaskFlags.Get(flags_)) | kStageMaskFixedBits);
}

// Asks for a sample and a stop by events and again through the control word. Begin and End both
// reach it through Sample, and End also calls it directly.
void HwlPerfExperiment::SampleAndStop(HwlCmdBuf& buffer) {
    buffer.WriteEventWrite(packets::EventType::PerfCounterSample);
    buffer.WriteEventWrite(packets::EventType::PerfCounterStop);
    const uint32_t stopAndSample =
        packets::kPerfControlState(packets::PerfControlState::Stopped) | packets::kPerfControlSample(true);
    // Only bits 4 to 7 of the last control word carry over, so 0x31 would contribute 0x30; the
    // state and the sample bit are set anew.
    WriteControl(buffer, (control_ & kKeptControlBits) | stopAndSample);
    WriteEnables(buffer, stopAndSample);
    buffer.WriteEventWrite(packets::EventType::CacheFlush);
    buffer.WriteSurfaceSync(nullptr, device_.ChipSettings().IsGen130() ? kLateSampleCoherency : kSampleCoherency, false,
                            0, 0);
}

// n counts through the instances of a counter that covers all of them and is ignored for a counter
// of one. With 4 engines of 2 arrays of 2 instances, instance 5 is engine 5 / 4 = 1, array (5 / 2)
// % 2 = 0, index 5 % 2 = 1.
HwlPerfBlockTable::Place HwlPerfExperiment::InstanceAt(const HwlPerfCounter& counter, uint32_t n) const {
    return table_.BlockAt(counter.block_)
        .Locate(counter.instance_ == HwlPerfCounter::kAllInstances ? n : counter.instance_);
}

// Writes each counter's select word into the register of its slot. A counter of all instances
// needs one write, because the broadcast selection carries it to every instance.
void HwlPerfExperiment::ProgramSelects(HwlCmdBuf& buffer) const {
    const uint32_t indexRegister = device_.Registers().graphicsIndex;
    for (const UniquePtr<HwlPerfCounter>& counter : counters_) {
        const HwlPerfBlockTable::Counter& registers = table_.BlockAt(counter->block_).counters[counter->slot_];
        const bool perInstance = perf_block::ReadPerInstance(counter->block_);
        if (perInstance) {
            const HwlPerfBlockTable::Place at = InstanceAt(*counter, 0);
            const bool all = counter->instance_ == HwlPerfCounter::kAllInstances;
            table_.SelectInstance(buffer, indexRegister, all ? HwlPerfBlockTable::kAll : at.engine,
                                  all ? HwlPerfBlockTable::kAll : at.array, all ? HwlPerfBlockTable::kAll : at.index);
        }
        if (counter->block_ == perf_block::kFirstEnabled && device_.ChipSettings().IsGen110()) {
            buffer.WriteDataDword(counter->select_, nullptr, registers.select, packets::DataDestination::Register);
        } else {
            WriteBlockRegister(buffer, registers.select, counter->select_);
        }
        if (perInstance) {
            // Back to broadcast, so that the register writes that follow are not confined to one
            // instance.
            table_.SelectInstance(buffer, indexRegister, HwlPerfBlockTable::kAll, HwlPerfBlockTable::kAll,
                                  HwlPerfBlockTable::kAll);
        }
    }
}

// Copies the result registers of each counter into a sample record at the offsets that
// LayOutCounters gave. The counters are stopped first, so that the two halves of a result, and the
// instances read one by one, do not move on between the copies.
void HwlPerfExperiment::Sample(HwlCmdBuf& buffer, GpuMemoryObject& samples) {
    SampleAndStop(buffer);
    const uint32_t indexRegister = device_.Registers().graphicsIndex;
    for (const UniquePtr<HwlPerfCounter>& counter : counters_) {
        const HwlPerfBlockTable::Counter& registers = table_.BlockAt(counter->block_).counters[counter->slot_];
        const bool perInstance = perf_block::ReadPerInstance(counter->block_);
        const uint32_t instances = InstancesOf(counter->block_, counter->instance_);
        for (uint32_t n = 0; n < instances; ++n) {
            if (perInstance) {
                const HwlPerfBlockTable::Place at = InstanceAt(*counter, n);
                table_.SelectInstance(buffer, indexRegister, at.engine, at.array, at.index);
            }
            // A counter at offset 64 with 8-byte samples has its instance 3 at 64 + 3 * 8 = 88.
            const uint64_t offset = counter->offset_ + uint64_t{n} * counter->sampleBytes_;
            buffer.WriteCopyData(packets::DataSource::Register, {nullptr, registers.resultLow},
                                 packets::DataDestination::Memory, {&samples, offset}, false, false);
            // The high word follows the low one, the order in which Resolve's 64-bit read expects
            // them on a little-endian CPU.
            if (counter->sampleBytes_ == sizeof(uint64_t)) {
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

// Recorded right away rather than kept for Begin, so the value lands wherever the command buffer
// stands at the call.
uint32_t HwlPerfExperiment::SetTraceRegister(uint32_t mode, uint32_t value) {
    if (!HasTraces()) {
        return NotSupported;
    }
    if (mode != 0) {
        return BadArgument;
    }
    HwlCmdBuf& buffer = device_.Primary();
    const uint32_t indexRegister = device_.Registers().graphicsIndex;
    for (const UniquePtr<HwlPerfTrace>& trace : traces_) {
        if (!trace) {
            continue;
        }
        buffer.Reserve(3 * kSelectDwords, 0);
        // Starting from 0 leaves the broadcast flags off, so the value reaches only the engine of
        // this trace; the third write restores broadcast for what follows.
        uint32_t select = 0;
        packets::kIndexEngineField.Set(select, trace->Engine());
        buffer.WriteConfigReg(indexRegister, select);
        buffer.WriteConfigReg(device_.Registers().traceRegister, value);
        buffer.WriteConfigReg(indexRegister, packets::kIndexBroadcastAll);
    }
    return Ok;
}

// Gives 1 when the results can be read, else 0. Traces need two signs: the end's submission done,
// and the mark that the GPU writes after the control records.
uint32_t HwlPerfExperiment::IsComplete() {
    const bool traced = HasTraces();
    if (!counters_.empty() || traced || streaming_) {
        // endSubmission_ means something only after End, so ended_ is asked first.
        if (!ended_) {
            return 0;
        }
        if (!device_.Primary().IsSubmissionDone(endSubmission_)) {
            return 0;
        }
    }
    if (!traced) {
        return 1;
    }
    const std::byte* word = traceControl_ ? traceControl_->Map(MapFlag::NoOverwrite) : nullptr;
    if (!word) {
        return 0;
    }
    uint32_t marker = 0;
    std::memcpy(&marker, word, 4);
    traceControl_->Unmap();
    return marker == kTracesDone ? 1 : 0;
}

// Turns the two samples into results: both records are copied to the readback memories, and for
// each counter the differences of its instances are summed.
HResult HwlPerfExperiment::Resolve() {
    if (counters_.empty()) {
        return kOk;
    }
    if (!beginSamples_ || !endSamples_ || !beginReadback_ || !endReadback_ || !SamplesLaidOut()) {
        return kFail;
    }
    HwlCmdBuf& buffer = device_.Primary();
    buffer.Reserve(2 * kReadbackCopyDwords, 2 * kReadbackCopyAllocations);
    buffer.WriteDma(packets::DmaSpace::Memory, {beginReadback_.get(), 0}, packets::DmaSpace::Memory,
                    {beginSamples_.get(), 0}, sampleBytes_, false);
    buffer.WriteDma(packets::DmaSpace::Memory, {endReadback_.get(), 0}, packets::DmaSpace::Memory,
                    {endSamples_.get(), 0}, sampleBytes_, false);
    // Mapping waits for the copies: the command buffer that records them is submitted first.
    const std::byte* begin = beginReadback_->Map({});
    const std::byte* end = endReadback_->Map({});
    // One mapping may have worked without the other, so each is undone on its own before failing.
    if (!begin || !end) {
        if (begin) {
            beginReadback_->Unmap();
        }
        if (end) {
            endReadback_->Unmap();
        }
        return kFail;
    }
    for (const UniquePtr<HwlPerfCounter>& counter : counters_) {
        uint64_t sum = 0;
        const uint32_t instances = InstancesOf(counter->block_, counter->instance_);
        for (uint32_t i = 0; i < instances; ++i) {
            const size_t at = counter->offset_ + size_t{i} * counter->sampleBytes_;
            if (counter->sampleBytes_ == sizeof(uint32_t)) {
                uint32_t before = 0, after = 0;
                std::memcpy(&before, begin + at, sizeof before);
                std::memcpy(&after, end + at, sizeof after);
                // The subtraction is cut to 32 bits so that a counter that wrapped once still
                // counts right: from 0xFFFFFFF0 to 0x10 gives 0x20.
                sum += static_cast<uint32_t>(after - before);
            } else {
                uint64_t before = 0, after = 0;
                std::memcpy(&before, begin + at, sizeof before);
                std::memcpy(&after, end + at, sizeof after);
                sum += after - before;
            }
        }
        // Without kReplaceResults each call adds its sum to the last, which gathers several runs
        // into one result but also counts the same run twice if it is resolved twice.
        counter->result_ = (options_ & kReplaceResults) ? sum : counter->result_ + sum;
    }
    beginReadback_->Unmap();
    endReadback_->Unmap();
    return kOk;
}

}  // namespace yub
