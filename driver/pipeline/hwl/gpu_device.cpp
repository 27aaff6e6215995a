/*
 * Starts the per-GPU device object, hands out the memory and tables that the pipelines share, and
 * tears them down again. Create stores the client callbacks and then runs Init, which derives the
 * configuration first because the settings, the packet builder and the default state are made from
 * it. GPU memory goes through the callback wrappers, with AllocateBlock filling in the request for
 * the device's own blocks. Init returns at the first required object that it cannot make and
 * leaves the cleanup to the destructor. After the start, the border-colour table is filled on
 * demand under a lock.
 */
#include "driver/pipeline/hwl/gpu_device.h"

#include <algorithm>
#include <cstring>

#include "driver/hwl/chip/sample_quality.h"
#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/cmdlist/engine_queues.h"
#include "driver/pipeline/cmdlist/submit_queue.h"
#include "driver/pipeline/hwl/adapter/chip_caps.h"
#include "driver/pipeline/hwl/barrier_helper.h"
#include "support/not_built.h"

namespace yub {
namespace {

// The memory classes and kinds of the device's own blocks.
constexpr uint32_t kDeviceClass = HwlGpuDevice::kDeviceBlockClass;
constexpr uint32_t kConstantKinds = 0x21;
constexpr uint32_t kDescriptorKinds = 0x341;

// A colour is four 32-bit words, so the table takes 4096 * 16 = 65536 bytes.
constexpr uint32_t kBorderTableBytes = HwlGpuDevice::kBorderColors * 16;
constexpr uint32_t kPredicationBytes = 512;
// A pair is two 32-bit words: 64 pairs of 8 bytes fill the 512 bytes exactly, so the two constants
// must change together.
constexpr uint32_t kPredicationPairs = 64;
constexpr uint32_t kRegisterImageBlockBytes = 0x1030;
constexpr uint32_t kConstantRamBlockBytes = 3088;

// The predication scratch block holds pairs that say "no result yet".
constexpr uint32_t kPredicationPending = 0x80000000;

// The configuration override of the shader settings: all bits set leaves it to the chip, and the widest value is
// kept only on the widest chips, the others taking the next.
constexpr uint32_t kOverrideOfChip = 0xFFFFFFFF;
constexpr uint32_t kWidestOverride = 3;
constexpr uint32_t kNarrowerOverride = 2;
constexpr uint32_t kNoOverride = 0;

}  // namespace

// The callbacks must be set before Init, which allocates through them. When Init fails, the
// returning unique pointer destroys the device and with it whatever Init had already made.
UniquePtr<HwlGpuDevice> HwlGpuDevice::Create(const HwlChipCaps* gpu, const HwlClientCallbacks& callbacks) {
    UniquePtr<HwlGpuDevice> device = New<HwlGpuDevice>();
    if (!device) {
        return nullptr;
    }
    device->gpu_ = gpu;
    device->SetCallbacks(callbacks);
    if (device->Init() != HwlStatus::Ok) {
        return nullptr;
    }
    return device;
}

HwlGpuDevice::HwlGpuDevice() = default;

// Also runs on a device whose Init stopped halfway: Free skips a null allocation and resetting an
// empty pointer does nothing. The blocks have to be freed by hand, as they are raw pointers that
// no member destructor releases.
HwlGpuDevice::~HwlGpuDevice() {
    barriers_.reset();
    shaderSettings_.reset();
    Free(optional_);
    packetBuilder_.reset();
    colorFormats_.reset();
    defaultState_.reset();
    Free(registerImageBlock_);
    Free(constantRamBlock_);
    Free(borderColors_);
    Free(predication_);
    Free(smallBlock_);
    for (UniquePtr<HwlQueryHandler>& handler : queries_) {
        handler.reset();
    }
    lock_.reset();
}

// Needs a GPU: unlike GpuIndex, this does not check for null. Init returns before its first call
// here when there is none.
const ChipIdentity& HwlGpuDevice::Identity() const {
    return gpu_->Identity();
}

uint32_t HwlGpuDevice::GpuIndex() const {
    return gpu_ ? gpu_->GpuIndex() : 0;
}

// A missing callback looks like a failed allocation, so callers have only null to check for.
HwlAllocation* HwlGpuDevice::Allocate(const HwlAllocRequest& request) const {
    return callbacks_.alloc ? callbacks_.alloc(callbacks_.context, request) : nullptr;
}

// Takes the pointer by reference and clears it, even without a free callback, so freeing the same
// member twice is harmless.
void HwlGpuDevice::Free(HwlAllocation*& allocation) const {
    if (allocation && callbacks_.free) {
        callbacks_.free(callbacks_.context, allocation);
    }
    allocation = nullptr;
}

void* HwlGpuDevice::Map(HwlAllocation* allocation) const {
    return callbacks_.map ? callbacks_.map(callbacks_.context, allocation) : nullptr;
}

void HwlGpuDevice::Unmap(HwlAllocation* allocation) const {
    if (callbacks_.unmap) {
        callbacks_.unmap(callbacks_.context, allocation);
    }
}

void HwlGpuDevice::AppendHandle(HwlAllocation* allocation, const HwlHandleList& list, bool again) const {
    auto* append = again ? callbacks_.appendHandleAgain : callbacks_.appendHandle;
    if (allocation && append) {
        append(callbacks_.context, allocation, list);
    }
}

// The mask names this GPU alone: index 2 gives 1 << 2 = 4.
HwlAllocation* HwlGpuDevice::AllocateBlock(uint32_t size, uint32_t alignment, uint32_t usage, bool cpuAccess,
                                           uint32_t memoryClass) const {
    return Allocate({.size = size,
                     .alignment = alignment,
                     .usage = usage,
                     .cpuAccess = cpuAccess ? 1u : 0u,
                     .memoryClass = memoryClass,
                     .gpuMask = 1u << GpuIndex()});
}

// Pair 1, for example, is words 2 and 3: the value 0, then the pending mark. Only a failed
// allocation is an error here.
HwlStatus HwlGpuDevice::FillPredicationScratch() {
    predication_ = AllocateBlock(kPredicationBytes, 256, kCpuWrittenKinds, true, kDeviceClass);
    if (!predication_) {
        return HwlStatus::OutOfMemory;
    }
    // A block that cannot be mapped stays as the GPU memory was.
    if (auto* words = static_cast<uint32_t*>(Map(predication_))) {
        for (uint32_t pair = 0; pair < kPredicationPairs; ++pair) {
            words[2 * pair] = 0;
            words[2 * pair + 1] = kPredicationPending;
        }
        Unmap(predication_);
    }
    return HwlStatus::Ok;
}

HwlStatus HwlGpuDevice::Init() {
    const ChipId chip = gpu_ ? gpu_->Identity().chip : ChipId{};
    config_ = InitGpuConfig(chip, gpu_ ? gpu_->Identity().configuration : nullptr);
    // The pool is initialised even without a GPU, with a default chip id, but its status counts
    // only once the GPU is known to be there.
    const HwlStatus poolStatus = compilerPool_.Init(this, chip.family, chip.revision);
    if (!gpu_) {
        return HwlStatus::Failed;
    }
    if (poolStatus != HwlStatus::Ok) {
        return poolStatus;
    }
    // Has to come before the default state, which takes a reference to the settings, and before
    // ApplyConfigurationOverride, which reads them.
    shaderSettings_ = HwlShaderSettings::Create(gpu_, config_);
    if (!shaderSettings_) {
        return HwlStatus::Failed;
    }
    borderColors_ = AllocateBlock(kBorderTableBytes, 256, kCpuWrittenKinds, true, kDeviceClass);
    if (!borderColors_) {
        return HwlStatus::OutOfMemory;
    }
    // Without its lock the table could not be used at all.
    lock_ = New<LockCs>(true);
    if (!lock_) {
        return HwlStatus::OutOfMemory;
    }
    if (const HwlStatus status = FillPredicationScratch(); status != HwlStatus::Ok) {
        return status;
    }
    packetBuilder_ = New<HwlPacketBuilder>(config_, Identity());
    if (!packetBuilder_) {
        return HwlStatus::OutOfMemory;
    }
    defaultState_ = New<HwlDefaultStateImage>(Identity(), config_, *shaderSettings_, *this);
    if (!defaultState_) {
        return HwlStatus::OutOfMemory;
    }
    defaultState_->BuildStateImage();
    if (kChipF120Rev40to59.Contains(chip)) {
        optional_ = nullptr;
    }
    colorFormats_ = New<HwlColorFormatTable>();
    if (!colorFormats_) {
        return HwlStatus::Failed;
    }
    smallBlock_ = AllocateBlock(4, 4, kCpuWrittenKinds, true, kDeviceClass);
    if (!smallBlock_) {
        return HwlStatus::OutOfMemory;
    }
    // The pipelines that need the register image block make do without it.
    registerImageBlock_ = AllocateBlock(kRegisterImageBlockBytes, 4, kConstantKinds, false, kDeviceClass);
    // The array index is the handler's kind, which QueryHandler relies on when it looks one up.
    for (uint32_t kind = 0; kind < HwlQueryHandler::kKinds; ++kind) {
        queries_[kind] = HwlQueryHandler::Create(*this, static_cast<HwlQueryHandler::Kind>(kind));
        if (!queries_[kind]) {
            return HwlStatus::OutOfMemory;
        }
    }
    const uint32_t vertexBufferBytes = GetDescriptorSize(HwlDescriptorKind::VertexBuffer);
    constantRamBlock_ = AllocateBlock(
        std::max(kConstantRamBlockBytes + 32 * vertexBufferBytes, HwlCmdList::ConstantRamBlockBytes(vertexBufferBytes)),
        64, kDescriptorKinds, false, kDeviceClass);
    if (!constantRamBlock_) {
        return HwlStatus::OutOfMemory;
    }
    barriers_ = HwlBarrierHelper::Create(*this);
    if (!barriers_) {
        return HwlStatus::OutOfMemory;
    }
    ApplyConfigurationOverride();
    return HwlStatus::Ok;
}

// The override stays 0 unless the chip is Gen130 or later, has at least two engines and runs
// tessellation mode 1. In the configuration table, only the two four-engine rows of family 130
// meet the first two conditions.
void HwlGpuDevice::ApplyConfigurationOverride() {
    config_.configurationOverride = kNoOverride;
    if (!config_.gen130OrLater) {
        return;
    }
    const uint32_t value = shaderSettings_->configurationOverride;
    if (config_.engineCount < 2 || shaderSettings_->tessellationMode != 1) {
        return;
    }
    const bool widest = kChipF130Rev60to79.Contains(Identity().chip);
    // A setting of 3 gives 3 on the widest chips and 2 on the others; all bits set gives 3 or 0.
    // Another value, such as 1, passes through unchanged on both.
    switch (value) {
    case kWidestOverride: config_.configurationOverride = widest ? kWidestOverride : kNarrowerOverride; break;
    case kOverrideOfChip: config_.configurationOverride = widest ? kWidestOverride : kNoOverride; break;
    default: config_.configurationOverride = value; break;
    }
}

// Kind 0 is a direct queue, kinds 3 to 10 compute queues; the others are plain queues.
UniquePtr<HwlSubmitQueue> HwlGpuDevice::CreateSubmitQueue(const HwlSubmitQueueRequest& request) {
    if (!request.context) {
        return nullptr;
    }
    UniquePtr<HwlSubmitQueue> queue;
    switch (HwlSubmitQueue::ClassOf(request.kind)) {
    case HwlSubmitQueue::QueueClass::Direct: queue = New<HwlDirectQueue>(request); break;
    case HwlSubmitQueue::QueueClass::Compute: queue = New<HwlComputeQueue>(request); break;
    case HwlSubmitQueue::QueueClass::Internal: queue = New<HwlSubmitQueue>(request); break;
    case HwlSubmitQueue::QueueClass::Unsupported: return nullptr;
    }
    // A queue is handed out only once its own Init has succeeded; one that fails is destroyed on
    // return.
    if (!queue || Failed(queue->Init())) {
        return nullptr;
    }
    return queue;
}

// Hashes the raw bytes of the record, which works because it is exactly 18 words, 72 bytes,
// without padding whose content could differ between equal records. An empty `more` leaves the
// digest of the record alone.
Md5Digest HwlGpuDevice::ComputeStateKey(const HwlStateKeyRecord& record, std::span<const std::byte> more) {
    Md5 md5;
    md5.Update(std::as_bytes(std::span(&record, 1)));
    if (!more.empty()) {
        md5.Update(more);
    }
    return md5.Final();
}

uint32_t HwlGpuDevice::GetDescriptorSize(HwlDescriptorKind kind) const {
    using enum HwlDescriptorKind;
    // Without a default case, a value outside the enumeration falls through to the 0 below.
    // Render-target and depth-stencil sizes are larger, 128 and 144 bytes, because those
    // descriptors hold whole register images.
    switch (kind) {
    case Buffer:
    case Sampler:
    case VertexBuffer:
    case Kind4:
    case RootDescriptor: return 16;
    case View:
    case UnorderedAccess:
    case Kind9: return 32;
    case RenderTarget: return kRenderTargetImageBytes;
    case DepthStencil: return kDepthStencilImageBytes;
    case Kind7: return 24;
    }
    return 0;
}

uint32_t HwlGpuDevice::SampleCountCode(uint32_t count) {
    return QualityLevelsForSampleCount(count);
}

// The lock covers both the search and the insertion, so two threads adding the same colour get one
// index. Colours compare as bit patterns: 0.0 and -0.0 as floats would take two entries.
uint32_t HwlGpuDevice::FindOrAddBorderColor(const BorderColor& color) {
    LockGuard guard(*lock_);
    for (uint32_t index = 0; index < borderColorCount_; ++index) {
        if (borderColorCopy_[index] == color) {
            return index;
        }
    }
    // Tested after the search, so a full table still finds the colours it already holds.
    if (borderColorCount_ >= kBorderColors) {
        return kNoBorderColor;
    }
    auto* table = static_cast<std::byte*>(Map(borderColors_));
    if (!table) {
        return kNoBorderColor;
    }
    // The count rises only after the mapping succeeded, so a failed one uses up no entry.
    const uint32_t index = borderColorCount_++;
    // Index 3 lands at byte 48. The CPU copy must receive the same colour at the same index, as
    // later searches read only the copy.
    std::memcpy(table + index * sizeof(BorderColor), color.data(), sizeof(BorderColor));
    borderColorCopy_[index] = color;
    Unmap(borderColors_);
    return index;
}

}  // namespace yub
