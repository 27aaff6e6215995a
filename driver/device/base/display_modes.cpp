#include "driver/device/base/display_modes.h"

#include <algorithm>
#include <cstring>

#include "driver/core/heap_vector.h"
#include "driver/device/adapter/adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/device/base/device_compute_host.h"
#include "driver/device/ddi_device.h"
#include "driver/device/formats/legacy_formats.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/resources/subresource.h"
#include "driver/memory/compute_library_binding.h"
#include "support/bits.h"

namespace yub {
namespace {

using ddi::kMoreData;

// The mode-list request. The kernel-mode driver's entries start at word 67, four bytes beyond a block of
// 264 + 64 x n bytes, so the block is made four bytes longer than that. The block holds the whole list, since the
// reply part that the request announces (from word 50, 64 x n + 64 bytes) must lie inside it, however few entries
// one batch asks for.
struct ModeEntry {
    uint32_t width;
    uint32_t height;
    uint32_t unused2;
    uint32_t formatCode;
    uint32_t refreshNumerator;
    uint32_t refreshDenominator;
    uint32_t scanlineOrdering;
    uint32_t unused7[9];
};
static_assert(sizeof(ModeEntry) == 64);

struct ModeRequestHead {
    static constexpr uint32_t kPartSize = 64;
    static constexpr uint32_t kRequestWord = 494;

    ddi::RequestHeader header = {.code = ddi::EscapeCode::DisplayModes};
    uint32_t inputSize = kPartSize;
    uint32_t inputSizeAgain = kPartSize;
    uint32_t wanted = 0;
    uint32_t first = 0;
    uint32_t requestWord = kRequestWord;
    uint32_t unused37[12] = {};
    uint32_t replySize = kPartSize;
    uint32_t replySizeAgain = kPartSize;
    uint32_t returned = 0;
    uint32_t unused52[15] = {};
};
static_assert(offsetof(ModeRequestHead, wanted) == 34 * 4 && offsetof(ModeRequestHead, replySize) == 49 * 4);
static_assert(offsetof(ModeRequestHead, returned) == 51 * 4 && sizeof(ModeRequestHead) == 67 * 4);

constexpr uint32_t kBatch = 256;
constexpr size_t kClearedEntryWords = 82 - sizeof(ModeRequestHead) / 4;

DisplayMode ToMode(const ModeEntry& entry) {
    const uint32_t ordering = entry.scanlineOrdering;
    return {.width = entry.width,
            .height = entry.height,
            .refreshNumerator = entry.refreshNumerator,
            .refreshDenominator = entry.refreshDenominator,
            .format = LegacyFormatToDxgi(entry.formatCode),
            .scanlineOrdering = ordering >= DisplayMode::Progressive && ordering <= DisplayMode::LowerFieldFirst
                                    ? ordering
                                    : DisplayMode::Unspecified};
}

// sRGB formats have the modes of their plain formats.
ddi::DxgiFormat MatchFormat(ddi::DxgiFormat format) {
    using enum ddi::DxgiFormat;
    switch (format) {
    case R8G8B8A8UnormSrgb: return R8G8B8A8Unorm;
    case B8G8R8A8UnormSrgb: return B8G8R8A8Unorm;
    default: return format;
    }
}

}  // namespace

HResult DeviceBase::QueryDisplayModes(uint32_t& count, DisplayMode* modes) {
    const uint32_t wanted = modes ? count : 0;
    // The sizes are 32-bit words: a list whose block does not fit one cannot be asked for.
    const uint64_t wideBytes = sizeof(ModeRequestHead) + uint64_t{wanted} * sizeof(ModeEntry);
    if (wideBytes > UINT32_MAX) {
        return kOutOfMemory;
    }
    const auto bytes = static_cast<size_t>(wideBytes);
    auto* block = static_cast<std::byte*>(DrvHeapAlloc(bytes));
    if (!block) {
        return kOutOfMemory;
    }
    auto& head = *::new (block) ModeRequestHead;
    auto* entries = reinterpret_cast<ModeEntry*>(block + sizeof head);
    // The kernel-mode driver is told the sizes of the whole list, as it expects them.
    const uint32_t replyBytes = ModeRequestHead::kPartSize * (wanted + 1);
    const std::span<std::byte> request(block, bytes);
    HResult result = kOk;
    if (!modes) {
        result = Escape(request, true);
        count = head.returned;
    } else if (wanted == 0) {
        count = 0;
        result = kFail;
    } else {
        uint32_t fetched = 0;
        for (;;) {
            const uint32_t asked = std::min(wanted - fetched, kBatch);
            head = {.wanted = asked, .first = fetched, .replySize = replyBytes, .replySizeAgain = replyBytes};
            // The reply words up to word 81 are cleared: the head and the first entry's first 15 words.
            std::memset(static_cast<void*>(entries), 0, kClearedEntryWords * sizeof(uint32_t));
            result = Escape(request, true);
            if (Failed(result)) {
                break;
            }
            // A reply never fills more than was asked.
            const uint32_t returned = std::min(head.returned, asked);
            for (uint32_t index = 0; index < returned; ++index) {
                modes[fetched + index] = ToMode(entries[index]);
            }
            fetched += returned;
            if (returned < kBatch || fetched >= wanted) {
                break;
            }
        }
        count = fetched;
    }
    DrvHeapFree(block);
    return result;
}

HResult DeviceBase::GetDisplayModeList(DisplayModeRequest* request) {
    if (!request || !request->count || (request->modes && *request->count == 0)) {
        return kInvalidArg;
    }
    uint32_t& count = *request->count;
    uint32_t total = 0;
    HResult result = QueryDisplayModes(total, nullptr);
    if (Failed(result) || total == 0) {
        count = 0;
        return result;
    }
    HeapVector<DisplayMode> all;
    if (!all.Resize(total)) {
        count = 0;
        return kOutOfMemory;
    }
    result = QueryDisplayModes(total, all.data());
    if (Failed(result)) {
        count = 0;
        return result;
    }
    const ddi::DxgiFormat match = MatchFormat(request->format);
    const bool withInterlaced = request->flags & DisplayModeRequest::kInterlaced;
    uint32_t matches = 0;
    result = kOk;
    for (const DisplayMode& mode : std::span(all.data(), total)) {
        if (mode.format != match || (!withInterlaced && mode.IsInterlaced())) {
            continue;
        }
        if (request->modes) {
            if (matches == count) {
                result = kMoreData;
                break;
            }
            request->modes[matches] = mode;
            request->modes[matches].format = request->format;
        }
        ++matches;
    }
    count = matches;
    return result;
}

HResult DeviceBase::CompleteModeRefreshRate(PrimaryModeDesc& desc) {
    uint32_t count = 0;
    DisplayModeRequest request = {.format = desc.format, .flags = desc.flags, .count = &count};
    HResult result = GetDisplayModeList(&request);
    if (Failed(result) || count == 0) {
        return result;
    }
    HeapVector<DisplayMode> modes;
    if (!modes.Resize(count)) {
        return result;
    }
    request.modes = modes.data();
    result = GetDisplayModeList(&request);
    if (Failed(result) || count == 0) {
        return result;
    }
    const DisplayMode* sameSize = nullptr;
    for (const DisplayMode& mode : std::span(modes.data(), count)) {
        if (mode.width != desc.width || mode.height != desc.height) {
            continue;
        }
        if (mode.refreshNumerator == desc.refreshNumerator && mode.refreshDenominator == desc.refreshDenominator) {
            return result;
        }
        sameSize = &mode;
    }
    if (sameSize) {
        desc.refreshNumerator = sameSize->refreshNumerator;
        desc.refreshDenominator = sameSize->refreshDenominator;
    }
    return result;
}

void DeviceBase::GetAdapterDescription(const AdapterDescriptionRequest* request) {
    if (!request || !request->record || request->gpu >= AdapterDescription::kMaxGpus) {
        return;
    }
    AdapterDescription& record = *request->record;
    const ddi::GpuInfo& info = GetAdapter().Info().Gpu();
    const ddi::GpuCaps& caps = GetAdapter().Info().Caps();
    if (request->gpu == 0) {
        // The description names the levels up to 11.1; a later one is reported as none.
        const InterfaceLevel level = Device().Level();
        record.interfaceLevel = level <= InterfaceLevel::Version11_1 ? ToUnderlying(level) : 0;
    }
    record.gpuCount = request->gpu + 1;
    GpuDescription& gpu = record.gpus[request->gpu];
    gpu.deviceId = caps.deviceId;
    gpu.revision = caps.revision;
    constexpr uint32_t kDefaultTimestampFrequency = 13500000;
    gpu.timestampFrequency = caps.timestampFrequency != 0 ? caps.timestampFrequency : kDefaultTimestampFrequency;
    gpu.zero7 = 0;
    // In Hz. Computed in 64 bits: a clock above 2147 MHz does not fit a signed word. The capabilities give the clocks
    // in MHz, the information record in units of 10 kHz.
    constexpr uint64_t kHzPerCapsUnit = 1000000;
    constexpr uint64_t kHzPerInfoUnit = 10000;
    const bool clocksInCaps = info.features.Has(ddi::GpuFeature::ClocksInCaps);
    const uint64_t firstClock =
        clocksInCaps ? uint64_t{caps.firstClock} * kHzPerCapsUnit : uint64_t{info.firstClock} * kHzPerInfoUnit;
    const uint64_t secondClock =
        clocksInCaps ? uint64_t{caps.secondClock} * kHzPerCapsUnit : uint64_t{info.secondClock} * kHzPerInfoUnit;
    gpu.firstClockLow = Low32(firstClock);
    gpu.firstClockHigh = High32(firstClock);
    gpu.secondClockLow = Low32(secondClock);
    gpu.secondClockHigh = High32(secondClock);
    uint64_t memory = caps.visibleMemoryBytes.Value() + caps.invisibleMemoryBytes.Value();
    if (memory == 0) {
        memory = info.memoryBytes;
    }
    gpu.memoryBytesLow = Low32(memory);
    gpu.memoryBytesHigh = High32(memory);
    std::fill(std::begin(gpu.zero14), std::end(gpu.zero14), 0u);
    gpu.backendCount = info.backendCount;
    gpu.packetRevision = info.packetRevision;
    gpu.reserved132 = info.reserved132;
    gpu.highAddressPatches = info.features.Has(ddi::GpuFeature::HighAddressPatches) ? 1 : 0;
    FinishAdapterDescription(*request);
}

uint32_t DeviceBase::IsComputeInteropSupported() {
    const uint32_t support = ComputeInteropSupport();
    if (support != 1) {
        return support;
    }
    return GetAdapter().Info().Caps().interopAddressing != 0 && GetComputeInteropContext() ? 1 : 0;
}

ComputeLibraryBinding* DeviceBase::GetComputeInteropContext() {
    if (ComputeLibraryBinding* ready = computeLibraryReady_.load(std::memory_order_acquire)) {
        return ready;
    }
    LockGuard guard(interopLock_);
    if (ComputeLibraryBinding* ready = computeLibraryReady_.load(std::memory_order_relaxed)) {
        return ready;
    }
    if (!MemoryManager()) {
        return nullptr;
    }
    UniquePtr<DeviceComputeHost> host = New<DeviceComputeHost>(*this);
    if (!host || !host->Start()) {
        return nullptr;
    }
    computeHost_ = std::move(host);
    computeLibraryReady_.store(computeHost_->Binding(), std::memory_order_release);
    return computeHost_->Binding();
}

bool DeviceComputeHost::Start() {
    binding_ = ComputeLibraryBinding::Create(*this);
    return binding_ != nullptr;
}

GpuMemoryManager& DeviceComputeHost::MemoryManager() {
    return *device_.MemoryManager();
}

uint32_t DeviceComputeHost::ChipWord() const {
    return device_.GetAdapter().Info().Caps().family;
}

uint32_t DeviceComputeHost::AdapterWord() const {
    return device_.GetAdapter().Info().GpuCount();
}

uint32_t DeviceComputeHost::EngineMask() const {
    constexpr ddi::NodeClass kComputeEngines[] = {
        ddi::NodeClass::Compute0, ddi::NodeClass::Compute1, ddi::NodeClass::Compute2, ddi::NodeClass::Compute3,
        ddi::NodeClass::Compute4, ddi::NodeClass::Compute5, ddi::NodeClass::Compute6, ddi::NodeClass::Compute7};
    const ddi::GpuInfo& info = device_.GetAdapter().Info().Gpu();
    // An engine whose ordinal the mask cannot hold is left out.
    constexpr uint32_t kMaskBits = 32;
    uint32_t mask = 0;
    for (ddi::NodeClass engine : kComputeEngines) {
        const uint32_t ordinal = info.NodeOrdinal(engine);
        if (ordinal < kMaskBits) {
            mask |= 1u << ordinal;
        }
    }
    return mask;
}

void DeviceComputeHost::FlushMainCmdBuf(uint32_t reason) {
    if (DeviceCmdBuf* main = device_.CmdBuf(CmdBufSlot::Main)) {
        main->Flush(static_cast<FlushReason>(reason));
    }
}

HResult DeviceBase::GetBufferGpuAddress(DeviceResource* resource, uint64_t* address) {
    if (!resource || !address || resource->Description().kind != ResourceKind::Buffer) {
        return kFail;
    }
    const ddi::GpuCaps& caps = GetAdapter().Info().Caps();
    if (caps.interopAddressing != 1) {
        *address = 0;
        return kOk;
    }
    LockGuard guard(interopLock_);
    Subresource* first = resource->GetSubresource(0);
    GpuMemoryObject* memory = first ? first->Allocation() : nullptr;
    if (!memory) {
        return kFail;
    }
    uint64_t value = memory->GetGpuAddress();
    if (!ddi::GpuCaps::kAbsoluteInteropAddresses.Get(caps.interopAddressLayout)) {
        value += ComputeAddressBase();
    }
    *address = value;
    return kOk;
}

HResult DeviceBase::SubmitToComputeLibrary(uint32_t count, RingQueue<GpuMemoryObject*>* allocations) {
    ComputeLibraryBinding* context = GetComputeInteropContext();
    return context && allocations ? context->Submit(count, *allocations) : kFail;
}

HResult DeviceBase::FinishComputeLibrary() {
    ComputeLibraryBinding* context = GetComputeInteropContext();
    return context ? context->Finish() : kFail;
}

}  // namespace yub
