#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "driver/device/adapter/adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/device/base/element_layout.h"
#include "driver/device/base/state_objects.h"
#include "driver/device/ddi_device.h"
#include "driver/device/kwo/kwo_device.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/resources/subresource.h"
#include "driver/device/resources/view.h"
#include "driver/memory/memory_object.h"
#include "support/align.h"
#include "support/not_built.h"

namespace yub {
namespace {

struct PrimaryStateRequest {
    ddi::RequestHeader header = {.code = ddi::EscapeCode::PrimaryState};
    uint32_t unused = 0;
    uint32_t entering = 0;
    uint32_t reserved = 0;
};
static_assert(sizeof(PrimaryStateRequest) == 140 &&
              offsetof(PrimaryStateRequest, unused) == sizeof(ddi::RequestHeader) &&
              offsetof(PrimaryStateRequest, entering) == 33 * 4);

// The bits of the flag word that the multimedia library sets: two power flags and two resource policies.
enum class LibraryFlag : uint32_t {
    First = 1 << 0,
    Second = 1 << 1,
    KeepFlaggedFromDraws = 1 << 2,
    RefuseFlaggedPresents = 1 << 3
};

// The device's first two power flags change places in the request.
enum class PowerBit : uint32_t { Second = 1 << 0, First = 1 << 1, HardwareAccess = 1 << 2, RegisterListMode = 1 << 5 };

struct PowerStateRequest {
    ddi::RequestHeader header = {.code = ddi::EscapeCode::PowerState};
    FlagSet<PowerBit> bits;
    uint32_t reserved[14] = {};
};
static_assert(sizeof(PowerStateRequest) == 188 && offsetof(PowerStateRequest, bits) == 32 * 4);

// The query's own record, after the request header: its type, the sizes of its three parts, the caller's two words
// and the two that the kernel-mode driver answers.
struct DeviceQueryPart {
    static constexpr uint32_t kType = 0x160001;
    static constexpr uint32_t kPartSize = 32;

    uint32_t type = kType;
    uint32_t sizes[3] = {kPartSize, kPartSize, kPartSize};
    uint32_t input[2] = {};
    uint32_t output[2] = {};
    uint32_t reserved[4] = {};
};
static_assert(sizeof(DeviceQueryPart) == 48 && offsetof(DeviceQueryPart, sizes) == 1 * 4 &&
              offsetof(DeviceQueryPart, input) == 4 * 4 && offsetof(DeviceQueryPart, output) == 6 * 4);

struct DeviceQueryRequest {
    ddi::RequestHeader header = {.code = ddi::EscapeCode::DeviceQuery};
    DeviceQueryPart query;
    uint32_t reserved[10] = {};
};
static_assert(sizeof(DeviceQueryRequest) == 216 && offsetof(DeviceQueryRequest, query) == sizeof(ddi::RequestHeader));

template <typename Request>
std::span<std::byte> BytesOf(Request& request) {
    return {reinterpret_cast<std::byte*>(&request), sizeof request};
}

// What slot 215 answers: 4.0 and 0.25 between zeros.
constexpr uint32_t kDefaultLevels[] = {0, std::bit_cast<uint32_t>(4.0f), std::bit_cast<uint32_t>(0.25f), 0, 0};
static_assert(std::size(kDefaultLevels) == std::size(DefaultLevelsRecord{}.levels) && kDefaultLevels[1] == 0x40800000 &&
              kDefaultLevels[2] == 0x3E800000);

}  // namespace

void DeviceBase::InitPowerState() {
    const DriverSettings& settings = Settings();
    const ddi::GpuInfo& gpu = GetAdapter().Info().Gpu();
    powerFlags_.Clear(PowerFlag::First);
    powerFlags_.Set(PowerFlag::Second, settings.windowedSecondPowerFlag);
    const bool arranged = gpu.features.HasAll({ddi::GpuFeature::PlatformServices, ddi::GpuFeature::ArrangedPrimaries});
    powerFlags_.Set(PowerFlag::HardwareAccess, arranged && settings.arrangedPrimaries);
    SendPowerState();
}

void DeviceBase::EnterPrimaryState() {
    const DriverSettings& settings = Settings();
    if (!settings.skipPrimaryStateRequest) {
        PrimaryStateRequest request{};
        request.entering = settings.declinePrimaryState ? 0 : 1;
        Escape(BytesOf(request), true);
    }
    powerFlags_.Set(PowerFlag::Primary);
    powerFlags_.Set(PowerFlag::First, settings.primaryFirstPowerFlag);
    powerFlags_.Set(PowerFlag::Second, settings.primarySecondPowerFlag);
    SendPowerState();
}

void DeviceBase::LeavePrimaryState() {
    const DriverSettings& settings = Settings();
    if (!settings.skipPrimaryStateRequest) {
        PrimaryStateRequest request{};
        Escape(BytesOf(request), true);
    }
    powerFlags_.Clear({PowerFlag::First, PowerFlag::Primary});
    powerFlags_.Set(PowerFlag::Second, settings.windowedSecondPowerFlag);
    SendPowerState();
}

HResult DeviceBase::SendPowerState() {
    PowerStateRequest request{};
    request.bits.Set(PowerBit::Second, powerFlags_.Has(PowerFlag::Second));
    request.bits.Set(PowerBit::First, powerFlags_.Has(PowerFlag::First));
    request.bits.Set(PowerBit::HardwareAccess, powerFlags_.Has(PowerFlag::HardwareAccess));
    request.bits.Set(PowerBit::RegisterListMode, powerFlags_.Has(PowerFlag::RegisterListMode));
    return Escape(BytesOf(request), powerFlags_.Has(PowerFlag::HardwareAccess));
}

void DeviceBase::SetPowerFlags(uint32_t flags) {
    const auto given = FlagSet<LibraryFlag>::FromBits(flags);
    powerFlags_.Set(PowerFlag::First, given.Has(LibraryFlag::First));
    powerFlags_.Set(PowerFlag::Second, given.Has(LibraryFlag::Second));
    policies_.Set(ResourcePolicy::KeepFlaggedFromDraws, given.Has(LibraryFlag::KeepFlaggedFromDraws));
    policies_.Set(ResourcePolicy::RefuseFlaggedPresents, given.Has(LibraryFlag::RefuseFlaggedPresents));
    SendPowerState();
}

bool DeviceBase::IsKwoFormat(uint32_t format) {
    static constexpr uint32_t kNv12 = 103;
    static constexpr uint32_t kOpaque420 = 106;
    static constexpr uint32_t kYuy2 = 107;
    if (format != kNv12 && format != kOpaque420 && format != kYuy2) {
        return false;
    }
    return GetKwoDevice() != nullptr;
}

KwoDevice* DeviceBase::GetKwoDevice() {
    if (KwoDevice* ready = kwoDeviceReady_.load(std::memory_order_acquire)) {
        return ready;
    }
    LockGuard guard(multimediaLock_);
    if (!kwoDevice_) {
        kwoDevice_ = KwoDevice::Create(*this);
        kwoDeviceReady_.store(kwoDevice_.get(), std::memory_order_release);
    }
    return kwoDevice_.get();
}

HResult DeviceBase::CheckKwoSupport(uint32_t kind, const uint32_t*) {
    // The one kind of support that the multimedia device is asked for.
    constexpr uint32_t kSupportKind = 2;
    if (kind != kSupportKind) {
        return kInvalidArg;
    }
    return GetKwoDevice() ? kOk : kFail;
}

HResult DeviceBase::AllocGpuMemory(uint32_t size, bool local, GpuMemoryRecord& out) {
    out = {};
    const DriverSettings& settings = Settings();
    GpuCreateDesc desc = {.size = AlignUp(uint64_t{size}, 16),
                          .alignment = 256,
                          .options = {MemoryOption::CpuAccess, MemoryOption::ReserveAddresses},
                          .purpose = MemoryPurpose::Scratch,
                          .segments = UnpackNibbleList(settings.constantBufferDomains)};
    desc.segments.Remove(Segment::LocalInvisible);
    if (!local) {
        if (settings.renameBuffers) {
            desc.options.Set(MemoryOption::Ring);
            desc.options.Set(MemoryOption::FixedSize, desc.size <= settings.constantRingSize / 2);
        }
        desc.segments.Remove(Segment::LocalVisible);
    }
    GpuMemoryPtr memory = memoryManager_ ? CreateObjectByType(*memoryManager_, desc) : nullptr;
    if (!memory) {
        return kOutOfMemory;
    }
    out.gpuAddress = memory->GetGpuAddress();
    out.size = static_cast<uint32_t>(desc.size);
    out.memory = std::move(memory);
    return kOk;
}

ScratchRecord* DeviceBase::EnsureScratch(uint32_t count) {
    if (count > scratch_.size()) {
        scratch_.Clear();
        if (!scratch_.Resize(count)) {
            return nullptr;
        }
    }
    return scratch_.data();
}

HResult DeviceBase::QueryDeviceInfo(DeviceQueryRecord* record) {
    if (!record) {
        return kFail;
    }
    DeviceQueryRequest request{};
    std::ranges::copy(record->request, request.query.input);
    YUB_RETURN_IF_FAILED(Escape(BytesOf(request), false));
    std::ranges::copy(request.query.output, record->answer);
    return kOk;
}

uint32_t DeviceBase::DefaultPair(DefaultPairRecord& record) {
    std::ranges::fill(record.pair, 0u);
    return 0;
}

uint32_t DeviceBase::DefaultLevels(DefaultLevelsRecord& record) {
    std::ranges::copy(kDefaultLevels, record.levels);
    return 0;
}

bool DeviceBase::IsRasterizing() const {
    const BindingState& state = bindings_;
    const auto* streamShader = dynamic_cast<const StreamOutputShader*>(state.Stage(BindStage::Geometry).shader);
    if (streamShader && streamShader->Decl() &&
        streamShader->Decl()->RasterizedStream() == StreamOutputDesc::kNoRasterizedStream) {
        return false;
    }
    const DepthStencilState* depthStencil = state.depthStencilState;
    return state.Stage(BindStage::Pixel).shader ||
           (depthStencil && (depthStencil->Desc().depthEnable || depthStencil->Desc().stencilEnable));
}

bool DeviceBase::IsSubresourceBound(const Subresource& subresource) const {
    const BindingState& state = bindings_;
    const DeviceResource& resource = subresource.Resource();
    const uint32_t bindFlags = resource.Description().bind;
    const bool first = resource.GetSubresource(0) == &subresource;
    for (BindStage stage : {BindStage::Pixel, BindStage::Vertex, BindStage::Geometry}) {
        const StageBindings& block = state.Stage(stage);
        if (bindFlags & bind::kShaderResource) {
            for (uint32_t slot = 0; slot < std::min(block.viewCount, StageBindings::kViews); ++slot) {
                if (block.views[slot] && block.views[slot]->ContainsSubresource(subresource)) {
                    return true;
                }
            }
        }
        if ((bindFlags & bind::kConstantBuffer) && first) {
            for (uint32_t slot = 0; slot < std::min(block.constantBufferCount, StageBindings::kConstantBuffers);
                 ++slot) {
                if (block.constantBuffers[slot].buffer == &resource) {
                    return true;
                }
            }
        }
    }
    if ((bindFlags & bind::kIndexBuffer) && first && state.indexBuffer == &resource) {
        return true;
    }
    if ((bindFlags & bind::kVertexBuffer) && first) {
        for (uint32_t slot = 0; slot < std::min(state.vertexBufferCount, BindingState::kVertexBuffers); ++slot) {
            if (state.vertexBuffers[slot].buffer == &resource) {
                return true;
            }
        }
    }
    return false;
}

// The device has no resource tracker: no layer of its kind is ever made.
HResult DeviceBase::ResourceListA(const void*) const {
    return Settings().multimediaOwnsResources ? kFail : kOk;
}

HResult DeviceBase::ResourceListB(const void*) const {
    return Settings().multimediaOwnsResources ? kFail : kOk;
}

}  // namespace yub
