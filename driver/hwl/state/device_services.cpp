/*
 * Packets that carry append counters and register state between the chip and memory around command
 * buffers are written here, beside small services for profiling and private-data keys. A counter
 * save copies from the global data store into the view's memory and, where there is a fence
 * buffer, writes a rising fence value that the next load or unbind waits for. The register shadow
 * lays out one zeroed buffer, and its feature bits then decide which reloads are emitted.
 * Profiling samples share one counted experiment. Init comes before the emitting calls, because it
 * sets the offsets and buffers they use.
 */
#include "driver/hwl/state/device_services.h"

#include <cstring>

#include "driver/device/adapter/adapter.h"
#include "driver/device/ddi_device.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/query/perf_experiment.h"
#include "driver/hwl/state/buffer_bindings.h"
#include "driver/memory/memory_manager.h"

namespace yub {
namespace {

// Memory that the device fills through the CPU before the GPU reads it.
bool ClearMemory(GpuMemoryObject& memory) {
    // A failed map leaves the contents undefined for the callers, so both Init methods drop the
    // buffer when this returns false.
    std::byte* bytes = memory.Map({});
    if (!bytes) {
        return false;
    }
    std::memset(bytes, 0, memory.GetSize());
    memory.Unmap();
    return true;
}

// The range register: the range's base above a low half known by value alone.
constexpr BitField<16, 16> kRangeBase{};
constexpr uint32_t kRangeWordLow = 0x100;
constexpr uint32_t kCounterBytes = 4;
constexpr uint32_t kWaitDwords = 7;
constexpr uint32_t kWaitAllocations = 2;

// The register-reload tables: pairs of a register offset and a count.
constexpr uint32_t kReloadTableA[] = {0x13F, 1, 0x232, 2, 0x262, 1, 0x26C, 1, 0x26E, 1, 0x542, 2};
// Each pair covers a run of registers: 0x080, 4 stands for 0x080 to 0x083. The pairs need not be
// in ascending order, as 0x07E after 0x08C shows.
constexpr uint32_t kReloadTableB[] = {0x000, 34, 0x080, 4, 0x08C, 74, 0x07E, 2,  0x100, 111,
                                      0x191, 53, 0x1E0, 8, 0x200, 9,  0x280, 3,  0x286, 2,
                                      0x290, 12, 0x2A1, 1, 0x2A3, 1,  0x2A5, 66, 0x2F5, 154};
constexpr uint32_t kReloadTableC[] = {0x007, 21, 0x046, 22, 0x087, 21, 0x0C7, 21, 0x107, 21, 0x147, 21};
// Tables C and D are both read from the shader region but do not overlap: C ends at 0x15B (0x147
// plus 21 registers) and D starts at 0x204, so the graphics and compute reloads leave each other's
// registers alone.
constexpr uint32_t kReloadTableD[] = {0x204, 6, 0x20C, 2, 0x212, 2, 0x215, 6, 0x240, 16};
constexpr uint32_t kReloadPatchKind = 0;

// Private-data keys: the driver's own below this, and the two ranges of the hardware layer's.
constexpr uint32_t kFirstForeignKey = 0x40000000;
constexpr uint32_t kFirstKeyA = 0x40000800;
constexpr uint32_t kLastKeyA = 0x400009FF;
constexpr uint32_t kFirstKeyB = 0x40000A00;
constexpr uint32_t kLastKeyB = 0x40000BFF;

}  // namespace

// Sums to 24 dwords and 10 allocations. The extra dword is the one LoadCounter adds when a second
// queue takes part; it is counted here in either case, so the answer is an upper bound.
HwlAppendCounters::CopySizes HwlAppendCounters::CounterCopySizes() {
    return {.secondStreamDwords = 0,
            .dwords = kSaveDwords + kLoadDwords + 1,
            .allocations = kSaveAllocations + kLoadAllocations};
}

HwlAppendCounters::~HwlAppendCounters() {
    // Init may never have run, and budget that was not reserved must not be given back.
    if (holdsBudget_) {
        device_.Primary().ReleaseBudget(StateGroup::GraphicsAllocations, kBudgetDwords, kBudgetAllocations);
    }
}

HResult HwlAppendCounters::Init(uint32_t rangeBase, uint32_t rangeBytes) {
    computeRange_ = rangeBase;
    graphicsRange_ = rangeBase + kGroupBytes;
    graphicsOffset_ = 0;
    computeOffset_ = kGroupBytes;
    HResult result = kOk;
    // A range that is too small, or a secondary device, leaves fenceBuffer_ null. Saves then write
    // no fence and waits do nothing, but the small range is reported with kFalse while the
    // secondary device gets kOk.
    if (rangeBytes < kMinRangeBytes) {
        result = kFalse;
    } else if (!device_.Device().Flags().Has(DeviceFlag::Secondary)) {
        constexpr uint32_t kFenceDomains = 0x12;
        const GpuCreateDesc desc = {.size = 4,
                                    .alignment = 4,
                                    .options = MemoryOption::NoSubAllocation,
                                    .segments = UnpackNibbleList(kFenceDomains)};
        fenceBuffer_ = CreateObjectByType(device_.MemoryManager(), desc);
        if (!fenceBuffer_ || !ClearMemory(*fenceBuffer_)) {
            fenceBuffer_.reset();
            result = kOutOfMemory;
        }
    }
    // The budget is taken even when the fence failed, and the flag set with it makes the
    // destructor return the same amounts.
    device_.Primary().ReserveBudget(StateGroup::GraphicsAllocations, kBudgetDwords, kBudgetAllocations, 0);
    holdsBudget_ = true;
    device_.AddDrawReserve(device_.Queues().queueWord ? 7 : 6, 4);
    return result;
}

bool HwlAppendCounters::ClearFence() {
    fenceValue_ = 0;
    return !fenceBuffer_ || ClearMemory(*fenceBuffer_);
}

void HwlAppendCounters::WriteRangeRegister(bool compute, uint32_t reg) {
    // The base goes into the upper half: a base of 0x200 gives 0x02000100.
    const uint32_t values[] = {kRangeBase(compute ? computeRange_ : graphicsRange_) | kRangeWordLow};
    device_.Primary().WriteRegs(packets::Opcode::SetShaderReg, packets::kShaderRegBase, reg, values,
                                {.compute = compute});
}

// The fence value rises with every save, so that a later load waits for the last of them.
void HwlAppendCounters::SaveCounter(const HwlCounterView& view, uint32_t slot, bool compute) {
    using packets::EosCommand;
    HwlCmdBuf& buffer = device_.Primary();
    // Room for both packets is reserved before the first is written, whether or not the fence
    // packet follows.
    buffer.Reserve(kSaveDwords, kSaveAllocations);
    const packets::EventType event =
        compute ? packets::EventType::ComputeEndOfShader : packets::EventType::PixelEndOfShader;
    // The store is addressed in counters here but in bytes in LoadCounter. Compute slot 3 is 256 /
    // 4 + 3 = 67 here and byte 256 + 4 * 3 = 268 there, which is the same place.
    buffer.WriteEndOfShader(event, ToUnderlying(EosCommand::CopyGlobalData),
                            GroupOffset(compute) / kCounterBytes + slot, 0, view.memory, view.offset, 1);
    // The fence write uses the same event as the copy and follows it in the stream, so the value
    // stands for the copy before it.
    if (fenceBuffer_) {
        ++fenceValue_;
        buffer.WriteEndOfShader(event, ToUnderlying(EosCommand::WriteData), 0, fenceValue_, fenceBuffer_.get(), 0, 0);
        waitPending_ = true;
    }
}

// Reserves no room itself, so callers must do so first. The flag is set only where a fence buffer
// exists, which keeps the null buffer out of the packet. One wait on the latest value covers all
// the saves before it, and clearing the flag spares later loads a second wait.
void HwlAppendCounters::WaitForSaves() {
    if (!waitPending_) {
        return;
    }
    device_.Primary().WriteWaitRegMem(packets::WaitSpace::Memory, {fenceBuffer_.get(), 0}, false, fenceValue_,
                                      packets::kCompareWholeValue);
    waitPending_ = false;
}

void HwlAppendCounters::LoadCounter(HwlCounterView& view, uint32_t slot, uint32_t value, bool compute) {
    HwlCmdBuf& buffer = device_.Primary();
    buffer.Reserve(kLoadDwords + (device_.Queues().queueWord ? 1 : 0), kLoadAllocations);
    // Lives to the end of the method, so the wait and the copy both fall within its scope.
    const HwlCmdBuf::Unpredicated unpredicated(buffer);
    // The wait has to come before the copy, or the load could read the view's memory before an
    // earlier save has reached it.
    WaitForSaves();
    const PacketAddress counter{nullptr, GroupOffset(compute) + kCounterBytes * uint64_t{slot}};
    // 0xFFFFFFFF is taken as the request to read memory, so a counter cannot be set to that value
    // directly.
    if (value == kFromMemory) {
        buffer.WriteDma(packets::DmaSpace::GlobalDataStore, counter, packets::DmaSpace::Memory,
                        {view.memory, view.offset}, kCounterBytes, compute);
    } else {
        buffer.WriteDma(packets::DmaSpace::GlobalDataStore, counter, packets::DmaSpace::Data, {nullptr, value},
                        kCounterBytes, compute);
    }
    // SaveAll and RestoreAll find the counter again through this slot.
    view.slot = slot;
    view.compute = compute;
}

void HwlAppendCounters::UnbindCounter(const HwlCounterView& view, uint32_t slot, bool compute,
                                      const HwlCounterView* bound) {
    // If another view is bound at the slot, the store holds that view's count, and saving it would
    // overwrite this view's memory with the wrong number. The wait below still covers saves made
    // earlier.
    if (bound == &view) {
        SaveCounter(view, slot, compute);
    }
    device_.Primary().Reserve(kWaitDwords, kWaitAllocations);
    WaitForSaves();
}

// Null entries and views without counter memory are skipped. The list a view comes in, not its
// compute flag, selects the counter group.
void HwlAppendCounters::SaveAll(std::span<const HwlCounterView* const> graphics,
                                std::span<const HwlCounterView* const> compute) {
    for (const HwlCounterView* view : graphics) {
        if (view && view->memory) {
            SaveCounter(*view, view->slot, false);
        }
    }
    for (const HwlCounterView* view : compute) {
        if (view && view->memory) {
            SaveCounter(*view, view->slot, true);
        }
    }
}

// Each counter goes back to the slot that SaveAll took it from: views of several slots keep counters of their own.
void HwlAppendCounters::RestoreAll(std::span<HwlCounterView* const> graphics,
                                   std::span<HwlCounterView* const> compute) {
    for (HwlCounterView* view : graphics) {
        if (view && view->memory) {
            LoadCounter(*view, view->slot, kFromMemory, false);
        }
    }
    for (HwlCounterView* view : compute) {
        if (view && view->memory) {
            LoadCounter(*view, view->slot, kFromMemory, true);
        }
    }
    ClearFence();
}

HResult HwlRegisterShadow::Init() {
    const HwlChipSettings& s = device_.ChipSettings();
    // features_ stays 0 here, so the emit methods write nothing and do not touch the null buffer.
    if (s.registerShadowMode != kShadowRegisters) {
        return kOk;
    }
    // Config and UConfig exclude each other, so at most three of the four regions take up space.
    features_ = Context | GraphicsShader | (s.IsGen110() ? Config : UConfig);
    // The compute registers are kept wherever the device runs compute shaders, on the lower tiers too.
    if (IncludesCompute(device_)) {
        features_ |= ComputeShader;
    }
    // Each region's group and bytes, in the order of the regions.
    constexpr std::pair<uint32_t, uint32_t> kRegions[kRegionCount] = {
        {Config, 20480}, {UConfig, 32768}, {Context, 16384}, {GraphicsShader | ComputeShader, 4096}};
    uint32_t size = 0;
    for (uint32_t region = 0; region < kRegionCount; ++region) {
        // A region that is left out still gets an offset, equal to that of the next one. With
        // Config, the offsets are 0, 20480, 20480 and 36864 and the size is 40960; with UConfig
        // they are 0, 0, 32768 and 49152 and the size is 53248.
        regionOffset_[region] = size;
        if (features_ & kRegions[region].first) {
            size += kRegions[region].second;
        }
    }
    GpuCreateDesc desc = {.size = size,
                          .alignment = 256,
                          .options = MemoryOption::NoSubAllocation,
                          .segments = UnpackNibbleList(s.registerShadowDomains)};
    desc.options.Set(MemoryOption::SpecialPlacement, (s.compressionRequests & kPlaceDriverMemory) != 0);
    buffer_ = CreateObjectByType(device_.MemoryManager(), desc);
    if (!buffer_ || !ClearMemory(*buffer_)) {
        buffer_.reset();
        // Clearing the features together with the buffer keeps later reloads from naming memory
        // that does not exist.
        features_ = 0;
        return kOutOfMemory;
    }
    return kOk;
}

void HwlRegisterShadow::EmitReload() {
    HwlCmdBuf& buffer = device_.Primary();
    if (features_ & Config) {
        buffer.WriteReloadConfigRegs(buffer_.get(), regionOffset_[kConfigRegion], kReloadTableA, false,
                                     kReloadPatchKind, packets::Opcode::ReloadRegisters, false);
    }
    if (features_ & UConfig) {
        buffer.WriteReloadAfterFlush(buffer_.get(), regionOffset_[kUConfigRegion]);
    }
}

void HwlRegisterShadow::EmitReloadRest() {
    HwlCmdBuf& buffer = device_.Primary();
    if (features_ & Context) {
        buffer.WriteReloadConfigRegs(buffer_.get(), regionOffset_[kContextRegion], kReloadTableB, false,
                                     kReloadPatchKind, packets::Opcode::LoadContextRegisters, false);
    }
    if (features_ & GraphicsShader) {
        buffer.WriteReloadConfigRegs(buffer_.get(), regionOffset_[kShaderRegion], kReloadTableC, false,
                                     kReloadPatchKind, packets::Opcode::LoadShaderRegisters, false);
    }
    EmitComputeReload();
}

void HwlRegisterShadow::EmitComputeReload() {
    // Tested here as well as by the callers' choice, since a chunk may ask for this reload on a
    // device that keeps no compute registers.
    if (features_ & ComputeShader) {
        device_.Primary().WriteReloadConfigRegs(buffer_.get(), regionOffset_[kShaderRegion], kReloadTableD, false,
                                                kReloadPatchKind, packets::Opcode::LoadShaderRegisters, true);
    }
}

HwlPerfExperimentPort::HwlPerfExperimentPort(HwlDevice& device) : device_(device) {}

// Defined where HwlPerfExperiment is a complete type. Members are destroyed in reverse order, so
// the experiment goes before the block table it was made with.
HwlPerfExperimentPort::~HwlPerfExperimentPort() = default;

// The table and the experiment are made once and shared by later samples. A failure leaves `out`
// null and the count unchanged, so only a call that returned 0 is to be matched by ReleaseSample.
uint32_t HwlPerfExperimentPort::CreateSample(HwlPerfExperiment*& out) {
    out = nullptr;
    if (device_.ChipSettings().IsGen130()) {
        return HwlPerfBlockTable::kNotSupported;
    }
    if (!table_) {
        const uint32_t family = device_.GetAdapter().Info().Chip().family;
        if (const uint32_t answer =
                HwlPerfBlockTable::Create(HwlPerfChipWords::FromSettings(device_.ChipSettings(), family), table_);
            answer != 0) {
            return answer;
        }
    }
    if (!experiment_) {
        experiment_ = New<HwlPerfExperiment>(device_, *table_);
        if (!experiment_) {
            return HwlPerfBlockTable::kOutOfMemory;
        }
    }
    ++useCount_;
    out = experiment_.get();
    return 0;
}

void HwlPerfExperimentPort::ReleaseSample() {
    // A release without a sample is ignored; otherwise the unsigned count would wrap around.
    if (useCount_ == 0) {
        return;
    }
    if (--useCount_ == 0) {
        // The block table stays, so the next first sample builds only a new experiment.
        experiment_->Release();
        experiment_.reset();
    }
}

HwlPerfExperimentPort::Version HwlPerfExperimentPort::GetVersion() const {
    return device_.ChipSettings().IsGen110() ? Version{1, 3} : Version{1, 7};
}

uint32_t HwlPerfExperimentPort::SetCounter(uint32_t index, const uint32_t* value) {
    const HwlChipSettings& s = device_.ChipSettings();
    // Gen110 takes indices 0 to 22, Gen120 and later 0 to 27, and other chips none, since a limit
    // of 0 refuses every index. No limit exceeds the size of counters_.
    const uint32_t limit = s.IsGen110() ? 23 : s.IsGen120OrLater() ? kMaxCounters : 0;
    if (!value || index >= limit) {
        return kRefused;
    }
    counters_[index] = *value;
    return 0;
}

// Both filters share the driver's own keys and differ in the upper range, whose ends are included:
// 0x400009FF belongs to A, 0x40000A00 to B, and 0x40000000 to neither.
bool HwlEscapeFilter::HandlesKeyA(uint32_t key) {
    return key < kFirstForeignKey || (key >= kFirstKeyA && key <= kLastKeyA);
}

bool HwlEscapeFilter::HandlesKeyB(uint32_t key) {
    return key < kFirstForeignKey || (key >= kFirstKeyB && key <= kLastKeyB);
}

}  // namespace yub
