// The device's small control slots: kernel requests sent as escapes, the special command mode, cache flushes,
// the compute shader's code, and the chip's identity.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "driver/core/heap_vector.h"
#include "driver/core/settings/driver_settings.h"
#include "driver/device/adapter/adapter.h"
#include "driver/device/ddi_device.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/resources/subresource.h"
#include "driver/device/tiles/tile_record.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/device/hwl_internal_op_client.h"
#include "driver/hwl/packets/packet_table.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/shader/hwl_stage_shaders.h"
#include "driver/hwl/state/blend_state.h"
#include "driver/hwl/state/descriptor_tables.h"
#include "driver/hwl/state/device_services.h"
#include "driver/hwl/state/sampler.h"
#include "driver/hwl/state/shader_rings.h"
#include "driver/hwl/state/shader_state.h"
#include "driver/hwl/state/table_rings.h"
#include "driver/hwl/state/target_helpers.h"
#include "driver/hwl/surface/hwl_resource.h"
#include "driver/hwl/view/hwl_device_views.h"
#include "driver/hwl/view/hwl_shader_views.h"
#include "driver/memory/address/library.h"
#include "driver/memory/surface_address_client.h"
#include "support/not_built.h"

namespace yub {
namespace {

// Every escape payload begins with these two words and its request code.
constexpr uint32_t kEscapeHeaderWord = 128;
constexpr uint32_t kEscapeVersion = 0x10000;

namespace escape_code {
constexpr uint32_t kTiledAddressList = 0x01003403;
constexpr uint32_t kPackedRequest = 0x01002C03;
constexpr uint32_t kFlushCaches = 0x01003103;
constexpr uint32_t kRegisterRingBuffer = 0x01002B03;
}  // namespace escape_code

// The three words that begin every escape payload.
struct EscapeRequestHeader {
    uint32_t headerWord = kEscapeHeaderWord;
    uint32_t version = kEscapeVersion;
    uint32_t code = 0;
};
static_assert(sizeof(EscapeRequestHeader) == 12);

// The payloads. The words whose names carry their offset hold sizes that the kernel-mode driver reads and nothing
// here does.
struct PackedRequestPayload {
    EscapeRequestHeader header{.code = escape_code::kPackedRequest};
    uint32_t reserved0[30] = {};
    uint32_t word132 = 124;
    uint32_t requestWord = 0;
    uint32_t mode = 0;
    uint32_t reserved1 = 0;
    // The low bits of request words 3 to 7, from high to low (`packed_request`).
    uint32_t packedFields = 0;
    uint32_t reserved2[58] = {};
};
static_assert(sizeof(PackedRequestPayload) == 384);
static_assert(offsetof(PackedRequestPayload, word132) == 132 && offsetof(PackedRequestPayload, requestWord) == 136 &&
              offsetof(PackedRequestPayload, mode) == 140 && offsetof(PackedRequestPayload, packedFields) == 148);

// Where the packed word of that payload carries each request word, cut to its width. Nothing here reads them, so
// they are named by the word of the request that they pass on.
namespace packed_request {
constexpr BitFlag<25> kFromWord3{};
constexpr BitFlag<24> kFromWord4{};
constexpr BitField<20, 4> kFromWord5{};
constexpr BitField<18, 2> kFromWord6{};
constexpr BitField<14, 4> kFromWord7{};
}  // namespace packed_request

struct FlushCachesPayload {
    EscapeRequestHeader header{.code = escape_code::kFlushCaches};
    uint32_t reserved0[30] = {};
    uint32_t word132 = 64;
    uint32_t flushes = 0;
    uint32_t reserved1[15] = {};
    uint32_t word200 = 64;
    uint32_t reserved2[15] = {};
};
static_assert(sizeof(FlushCachesPayload) == 264);
static_assert(offsetof(FlushCachesPayload, word132) == 132 && offsetof(FlushCachesPayload, flushes) == 136 &&
              offsetof(FlushCachesPayload, word200) == 200);

// The 64-bit fields are pairs of words: the payload's offsets leave them unaligned for a 64-bit type.
struct RingBufferPayload {
    EscapeRequestHeader header{.code = escape_code::kRegisterRingBuffer};
    uint32_t reserved0[29] = {};
    uint32_t word128 = 64;
    uint32_t adapterLow = 0;
    uint32_t adapterHigh = 0;
    uint32_t ringLow = 0;
    uint32_t ringHigh = 0;
    uint32_t word148 = 64;
    uint32_t reserved1[11] = {};
    uint32_t word196 = 64;
    uint32_t word200 = 64;
    uint32_t reserved2[15] = {};
};
static_assert(sizeof(RingBufferPayload) == 264);
static_assert(offsetof(RingBufferPayload, word128) == 128 && offsetof(RingBufferPayload, adapterLow) == 132 &&
              offsetof(RingBufferPayload, adapterHigh) == 136 && offsetof(RingBufferPayload, ringLow) == 140 &&
              offsetof(RingBufferPayload, ringHigh) == 144 && offsetof(RingBufferPayload, word148) == 148 &&
              offsetof(RingBufferPayload, word196) == 196 && offsetof(RingBufferPayload, word200) == 200);

// The tiled address list: this head, one entry per item, then a tail of zeros.
struct TiledListHead {
    EscapeRequestHeader header{.code = escape_code::kTiledAddressList};
    uint32_t reserved0[29] = {};
    uint32_t listBytes = 0;
    uint32_t listBytesAgain = 0;
    uint32_t count = 0;
    uint32_t reserved1[6] = {};
};
static_assert(sizeof(TiledListHead) == 164);
static_assert(offsetof(TiledListHead, listBytes) == 128 && offsetof(TiledListHead, listBytesAgain) == 132 &&
              offsetof(TiledListHead, count) == 136);

struct TiledListEntry {
    uint32_t allocation = 0;
    uint32_t zero = 0;
    uint32_t addressLow = 0;
    uint32_t addressHigh = 0;
    uint32_t word9 = 0;
    uint32_t kind = 0;
    uint32_t reserved[10] = {};
};
static_assert(sizeof(TiledListEntry) == 64);
static_assert(offsetof(TiledListEntry, addressLow) == 8 && offsetof(TiledListEntry, word9) == 16 &&
              offsetof(TiledListEntry, kind) == 20);

template <typename Payload>
std::span<std::byte> BytesOf(Payload& payload) {
    return std::as_writable_bytes(std::span(&payload, 1));
}

// A request record whose first word is not 0 asks for what no request here does.
bool IsUnknownRequest(const uint32_t* request) {
    return request && request[0] != 0;
}

// Flush reasons of the command mode and of the cache flush.
constexpr uint32_t kEnterModeFlush = 26;
constexpr uint32_t kLeaveModeFlush = 27;
constexpr uint32_t kExtraAllocationsFlush = 28;
constexpr uint32_t kCacheFlush = 29;

// The command mode that drains the GPU and records into the main buffer with no state groups.
constexpr uint32_t kDrainedMode = 1;

// Of FlushCaches' flags: the two that the kernel-mode driver flushes, and the sync bits of the GPU path.
constexpr uint32_t kKernelFlushes = 0x3;
constexpr uint32_t kGpuOnlyFlushes = 0xC;
constexpr std::array<uint32_t, 4> kSyncBits = {0x20000000, 0x08000000, 0x00400000, 0x00800000};

// The room that a compute command buffer made for a registered ring holds from the start.
constexpr uint32_t kRingComputeRoomDwords = 4;
constexpr uint32_t kRingComputeRoomAllocations = 2;

// The tiled address list's tail after its entries, and the base of its size words.
constexpr size_t kTiledListTailBytes = 296 - 64 - sizeof(TiledListHead);
constexpr uint32_t kTiledListSizeBase = 96 - 64;
constexpr uint32_t kTiledListMaxKind = 3;
// Subresources laid out beyond this code are tiled.
constexpr uint32_t kLinearAlignedLayout = 1;

struct IdentityRow {
    ChipRange chips;
    uint32_t variant;
};

// First match wins.
constexpr std::array<IdentityRow, 16> kVariants = {{
    {{110, 0, 19}, 28},
    {{110, 20, 39}, 29},
    {{110, 40, 59}, 30},
    {{110, 60, 69}, 31},
    {{120, 0, 19}, 32},
    {kChipF120Rev20to39, 33},
    {kChipF120Rev40to59, 38},
    {{125, 1, 64}, 34},
    {{125, 65, 128}, 35},
    {kChipF125Rev129to254, 36},
    {kChipF110Rev70Up, 37},
    {kChipF130Rev0to19, 39},
    {kChipF130Rev20to39, 40},
    {kChipF130Rev60to79, 41},
    {kChipF135Rev1to32, 42},
    {kChipF135Rev33to64, 43},
}};

struct FamilyRow {
    uint32_t family;
    uint32_t code;
};
constexpr std::array<FamilyRow, 5> kFamilyCodes = {{{110, 12}, {120, 13}, {125, 14}, {130, 15}, {135, 16}}};

}  // namespace

HResult HwlDevice::SendEscape(std::span<std::byte> payload) {
    return Escape(payload, false);
}

// The submission was rendered whatever the engine makes of the notice, so a refused one changes nothing.
void HwlDevice::NotifyEngine(uint32_t engineKind, ddi::ContextHandle context) {
    ddi::EngineNoticeRequest request{.engineKind = engineKind, .context = context};
    SendEscape(std::as_writable_bytes(std::span(&request, 1)));
}

bool HwlDevice::InDrainedMode() const {
    return commandMode_ && commandModeWord_ == kDrainedMode;
}

// In the drained mode the compute samplers with a border colour of their own, from the palette, take the opaque
// black border; leaving the mode gives them their own again.
void HwlDevice::ReapplyComputeBorderSamplers(bool drained) {
    const StageBindings& bindings = Bindings().Stage(BindStage::Compute);
    for (uint32_t slot = 0; slot < bindings.samplers.size(); ++slot) {
        const auto* sampler = dynamic_cast<const HwlSampler*>(bindings.samplers[slot]);
        if (!sampler || !sampler->HasPaletteBorder()) {
            continue;
        }
        if (drained) {
            sampler->WriteWithBlackBorder(slot);
        } else {
            OnSamplerChanged(BindStage::Compute, slot);
        }
    }
}

uint32_t HwlDevice::PushCommandMode(uint32_t value, uint32_t mode) {
    commandModeWord_ = mode;
    commandModeValue_ = value;
    commandMode_ = true;
    if (mode == kDrainedMode) {
        ReapplyComputeBorderSamplers(true);
    }
    // Where every draw reissues the saved state, the mode starts from all of it too.
    if (Settings().reapplyStateOnEveryDraw) {
        ReapplyAllState();
    }
    if (dirtyA_ != 0 || dirtyB_ != 0) {
        ValidateState();
    }
    if (mode == kDrainedMode) {
        HwlCmdBuf& primary = Primary();
        if (uint32_t* p = primary.ReserveAndEmit(1)) {
            *p = packets::kShortNop;
        }
        const uint32_t id = primary.RecordingId();
        if (primary.Flush(kEnterModeFlush)) {
            primary.WaitIdle(id);
        }
        primary.PushMode();
    } else if (HwlCmdBuf* compute = CmdBufInSlot(ToUnderlying(CmdBufSlot::Last))) {
        compute->PushMode();
    }
    return 0;
}

void HwlDevice::PopCommandMode() {
    dirtyB_ |= dirty::kComputeShader;
    commandMode_ = false;
    extra_ = {};
    if (commandModeWord_ == kDrainedMode) {
        if (HwlCmdBuf* compute = CmdBufInSlot(ToUnderlying(CmdBufSlot::Last))) {
            if (uint32_t* p = compute->ReserveAndEmit(1)) {
                *p = packets::kShortNop;
            }
            const uint32_t id = compute->RecordingId();
            if (compute->Flush(kLeaveModeFlush)) {
                compute->WaitIdle(id);
            }
        }
        Primary().PopMode();
        ReapplyComputeBorderSamplers(false);
    } else if (HwlCmdBuf* compute = CmdBufInSlot(ToUnderlying(CmdBufSlot::Last))) {
        compute->PopMode();
    }
}

// The flush reports itself (event 2) and, on chips that ask for it, waits for the submission.
uint32_t HwlDevice::SetExtraAllocations(const ExtraAllocations& allocations) {
    extra_ = allocations;
    if (allocations.objects[0]) {
        dirtyB_ |= dirty::kComputeShader;
    }
    Primary().Flush(kExtraAllocationsFlush);
    return 0;
}

HResult HwlDevice::SendPackedRequest(const std::array<uint32_t, 8>& request) {
    PackedRequestPayload payload;
    payload.requestWord = request[0];
    // The payload's mode for each mode of the request; the later ones send 0.
    constexpr uint32_t kPayloadModes[] = {0, 1, 3};
    payload.mode = request[1] < std::size(kPayloadModes) ? kPayloadModes[request[1]] : 0;
    using namespace packed_request;
    payload.packedFields = kFromWord3((request[3] & 1) != 0) | kFromWord4((request[4] & 1) != 0) |
                           kFromWord5(request[5]) | kFromWord6(request[6]) | kFromWord7(request[7]);
    return SendEscape(BytesOf(payload));
}

HResult HwlDevice::FlushCaches(uint32_t flags) {
    if ((flags & kKernelFlushes) != 0 && (flags & kGpuOnlyFlushes) == 0) {
        FlushCachesPayload payload;
        payload.flushes = flags & kKernelFlushes;
        return SendEscape(BytesOf(payload));
    }
    uint32_t sync = 0;
    for (uint32_t bit = 0; bit < kSyncBits.size(); ++bit) {
        sync |= (flags >> bit & 1) ? kSyncBits[bit] : 0;
    }
    if (sync == 0) {
        return kOk;
    }
    HwlCmdBuf* buffer =
        commandMode_ && commandModeWord_ == kDrainedMode ? &Primary() : CmdBufInSlot(ToUnderlying(CmdBufSlot::Last));
    if (!buffer) {
        buffer = &Primary();
    }
    buffer->Reserve(packets::kPacketDwords<packets::Opcode::SurfaceSync>, 1);
    buffer->WriteSurfaceSync(nullptr, sync, false, 0, 0);
    const uint32_t id = buffer->RecordingId();
    if (buffer->Flush(kCacheFlush)) {
        buffer->WaitIdle(id);
    }
    return kOk;
}

HResult HwlDevice::RegisterRingBuffer(const std::array<uint32_t, 2>& request) {
    extraValue_ = request[1];
    RingBufferPayload payload;
    // 64-bit fields: on the 32-bit machine the high words are the sign extensions.
    const auto adapter = static_cast<uint64_t>(reinterpret_cast<intptr_t>(GetAdapter().RuntimeHandle().pointer));
    payload.adapterLow = Low32(adapter);
    payload.adapterHigh = High32(adapter);
    payload.ringLow = request[0];
    payload.ringHigh = static_cast<int32_t>(request[0]) < 0 ? ~0u : 0;
    const HResult result = SendEscape(BytesOf(payload));
    if (Failed(result)) {
        return result;
    }
    dirtyB_ |= dirty::kComputeShader;
    // The debugger reads the compute scratch through the CPU from now on.
    if (HwlScratchRing* scratch = shaderState_->Rings() ? shaderState_->Rings()->ScratchCompute() : nullptr) {
        scratch->MakeCpuVisible();
    }
    if (!CmdBufInSlot(ToUnderlying(CmdBufSlot::Last))) {
        YUB_RETURN_IF_FAILED(CreateCmdBuf(ToUnderlying(CmdBufSlot::Last), kComputeQueueType));
        CmdBufInSlot(ToUnderlying(CmdBufSlot::Last))->Reserve(kRingComputeRoomDwords, kRingComputeRoomAllocations);
    }
    return result;
}

HResult HwlDevice::MapComputeCode(const uint32_t* request, ShaderDebugImage& out) {
    out = {};
    if (IsUnknownRequest(request)) {
        return kNotImpl;
    }
    HwlComputeShader* object = shaderState_->ComputeObject();
    if (!object || !object->Code()) {
        return kOk;
    }
    if (!mappedComputeCode_) {
        mappedComputeCode_ = object->Code()->Map({});
    }
    out = {.image = mappedComputeCode_, .size = static_cast<uint32_t>(object->Code()->GetSize())};
    return kOk;
}

HResult HwlDevice::UnmapComputeCode(const uint32_t* request) {
    if (IsUnknownRequest(request)) {
        return kNotImpl;
    }
    HwlComputeShader* object = shaderState_->ComputeObject();
    if (mappedComputeCode_ && object && object->Code()) {
        object->Code()->Unmap();
    }
    mappedComputeCode_ = nullptr;
    return kOk;
}

HResult HwlDevice::MapComputeScratch(const uint32_t* request, ShaderDebugImage& out) {
    out = {};
    if (IsUnknownRequest(request)) {
        return kNotImpl;
    }
    // A device without compute has no such ring to show.
    HwlScratchRing* ring = shaderState_->Rings() ? shaderState_->Rings()->ScratchCompute() : nullptr;
    if (!ring) {
        return kFail;
    }
    std::byte* mapped = nullptr;
    uint64_t size = 0;
    YUB_RETURN_IF_FAILED(HwlShaderRings::MapMemory(ring, mapped, size));
    out = {.image = mapped, .size = static_cast<uint32_t>(size)};
    return kOk;
}

HResult HwlDevice::UnmapComputeScratch(const uint32_t* request) {
    if (IsUnknownRequest(request)) {
        return kNotImpl;
    }
    HwlScratchRing* ring = shaderState_->Rings() ? shaderState_->Rings()->ScratchCompute() : nullptr;
    if (!ring || !ring->Memory()) {
        return kFail;
    }
    ring->Memory()->Unmap();
    return kOk;
}

uint32_t HwlDevice::GetDdiLevelWord() const {
    return ToUnderlying(Device().Level());
}

// The kinds that a request names: a stage's views, samplers and constant buffers, the global views, and the global
// table of the shader rings, whose entry 1 is the compute scratch.
HResult HwlDevice::ReadDescriptor(const std::array<uint32_t, 3>& request, std::span<uint32_t> out) const {
    constexpr HResult kTooLarge = static_cast<HResult>(0x80020013);
    constexpr uint32_t kMaxDwords = 63;
    // The first request word's stage; the others are the entry's kind and index.
    constexpr BitField<0, 3> kRequestStage{};
    const uint32_t stage = kRequestStage.Get(request[0]);
    uint32_t index = request[2];
    enum RequestKind : uint32_t {
        kStageViews = 0,
        kStageSamplers = 1,
        kStageConstants = 2,
        kGlobalViews = 3,
        kRings = 4
    };
    constexpr uint32_t kComputeScratchEntry = 1;
    constexpr uint32_t kComputeStage = 0;
    const bool compute = stage == kComputeStage;
    uint32_t kindCode = 0;
    switch (request[1]) {
    case kStageViews: kindCode = HwlDescriptorTables::KindCode(stage, ToUnderlying(TableKind::Uavs)); break;
    case kStageSamplers: kindCode = HwlDescriptorTables::KindCode(stage, ToUnderlying(TableKind::Samplers)); break;
    case kStageConstants:
        kindCode = HwlDescriptorTables::KindCode(stage, ToUnderlying(TableKind::ConstantBuffers));
        break;
    case kGlobalViews:
        kindCode = compute ? HwlDescriptorTables::kComputeGlobalViews : HwlDescriptorTables::kOtherGlobalViews;
        break;
    case kRings:
        kindCode = HwlDescriptorTables::kRingTable;
        index = compute ? kComputeScratchEntry : 0;
        break;
    default: return kInvalidArg;
    }
    const HwlDescriptorTables& tables = *descriptorTables_;
    const uint32_t bytes = tables.EntrySize(kindCode);
    const uint32_t dwords = (bytes + 3) / 4;
    if (dwords > kMaxDwords) {
        return kTooLarge;
    }
    const std::optional<uint32_t> offset = tables.EntryOffset(kindCode, index, 1);
    // An index past the table's region reads nothing.
    if (!offset || bytes == 0 || out.size() < 1 + size_t{dwords}) {
        return kInvalidArg;
    }
    // The reply: the entry's dword count, then the entry.
    const std::span<uint32_t> entry = out.subspan(1, dwords);
    out.front() = dwords;
    std::memcpy(entry.data(), tables.Shadow().data() + *offset, bytes);
    return kOk;
}

HResult HwlDevice::GetAdapterWord(uint32_t& out) const {
    out = GetAdapter().Info().Caps().reserved862;
    return kOk;
}

void HwlDevice::EmitScanConverterControl() {
    if (Settings().scanConverterMode != DriverSettings::kDiscardingScanConverter || !bound_.rasterizer) {
        return;
    }
    HwlCmdBuf& buffer = Primary();
    buffer.Reserve(packets::kRegisterPacketDwords, 0);
    buffer.WriteContextReg(packets::kClipperControl,
                           packets::kRasteriserDiscard.With(bound_.rasterizer->ClipWord(), true));
}

HResult HwlDevice::GetPixelSamplerSize(uint32_t slot, uint32_t& size) const {
    const auto& samplers = Bindings().Stage(BindStage::Pixel).samplers;
    if (slot >= samplers.size() || !dynamic_cast<const HwlSampler*>(samplers[slot])) {
        return kFail;
    }
    size = HwlSampler::kDescriptorBytes;
    return kOk;
}

HResult HwlDevice::GetPixelSampler(uint32_t slot, std::array<uint32_t, 4>& words) const {
    const auto& samplers = Bindings().Stage(BindStage::Pixel).samplers;
    const auto* sampler = slot < samplers.size() ? dynamic_cast<const HwlSampler*>(samplers[slot]) : nullptr;
    if (!sampler) {
        return kFail;
    }
    words = sampler->Words().words;
    return kOk;
}

HResult HwlDevice::GetPixelResourceWord(uint32_t slot, uint32_t& value) const {
    const auto& views = Bindings().Stage(BindStage::Pixel).views;
    const auto* view = slot < views.size() ? dynamic_cast<const HwlDeviceShaderResourceView*>(views[slot]) : nullptr;
    if (!view || !view->Hardware()) {
        return kFail;
    }
    value = view->Hardware()->ClientWord();
    return kOk;
}

HResult HwlDevice::SetPixelResourceWord(uint32_t slot, uint32_t value) {
    const auto& views = Bindings().Stage(BindStage::Pixel).views;
    const auto* view = slot < views.size() ? dynamic_cast<const HwlDeviceShaderResourceView*>(views[slot]) : nullptr;
    if (!view || !view->Hardware()) {
        return kFail;
    }
    view->Hardware()->SetClientWord(value);
    return kOk;
}

namespace {

// The unordered-access view bound in an output slot, if that is what the slot holds.
HwlShaderView* UnorderedTarget(const BindingState& bindings, uint32_t slot) {
    return slot < bindings.outputs.size() ? UnorderedTargetView(bindings.outputs[slot]) : nullptr;
}

}  // namespace

HResult HwlDevice::GetTargetCounter(uint32_t slot, uint32_t& value) const {
    const HwlShaderView* target = UnorderedTarget(Bindings(), slot);
    if (!target) {
        return kFail;
    }
    value = target->Counter();
    return kOk;
}

HResult HwlDevice::SetTargetCounter(uint32_t slot, uint32_t value) {
    HwlShaderView* target = UnorderedTarget(Bindings(), slot);
    if (!target) {
        return kFail;
    }
    target->SetCounter(value);
    return kOk;
}

void HwlDevice::ReserveCounterCopy(const HwlShaderView& view) {
    if (!(view.Desc().flags & HwlShaderViewDesc::kCounter)) {
        return;
    }
    const HwlAppendCounters::CopySizes sizes = HwlAppendCounters::CounterCopySizes();
    HwlCmdBuf& buffer = Primary();
    if (sizes.secondStreamDwords != 0 && HasConstantStream(kConstantStream)) {
        buffer.Reserve(sizes.secondStreamDwords, 0, 1);
    }
    buffer.Reserve(sizes.dwords, sizes.allocations, 0);
}

bool HwlDevice::TileOffsetInSurface(const DeviceResource& resource, const SurfaceDesc& surface,
                                    const TiledAddressItem& item, uint64_t& offset) const {
    // The item names the tile by its place in tiles; the library takes the element at the tile's corner.
    TileShape shape = StandardTileShape(surface.bitsPerElement);
    if (const TileRecord* tiles = resource.Tiling(); tiles && tiles->TileWidth() != 0) {
        shape = {tiles->TileWidth(), tiles->TileHeight()};
    }
    if (shape.width == 0 || shape.height == 0) {
        return false;
    }
    const uint64_t x = uint64_t{item.x} * shape.width;
    const uint64_t y = uint64_t{item.y} * shape.height;
    if (x >= std::max(surface.allocatedWidth, surface.width) ||
        y >= std::max(surface.allocatedHeight, surface.height)) {
        return false;
    }
    return ElementOffsetInSurface(surface, static_cast<uint32_t>(x), static_cast<uint32_t>(y), item.slice, offset);
}

bool HwlDevice::ElementOffsetInSurface(const SurfaceDesc& surface, uint32_t x, uint32_t y, uint32_t z,
                                       uint64_t& offset) const {
    const SurfaceAddressClient* client = AddressClient();
    const addr::SurfaceAddressLibrary* library = client ? client->Library() : nullptr;
    const uint32_t slices = std::max(surface.allocatedDepth, 1u);
    if (!library || z >= slices) {
        return false;
    }
    addr::AddrFromCoordInput input;
    input.surface.tiling.mode = TileModeToLibrary(surface.layoutCode);
    input.surface.tiling.tileIndex = surface.tileIndex;
    input.surface.bitsPerElement = surface.bitsPerElement;
    input.surface.pitch = surface.allocatedWidth;
    input.surface.height = surface.allocatedHeight;
    input.surface.slices = slices;
    input.surface.samples = 1;
    // The element lies where the subresource's swizzle moved it. The swizzle splits by the macro tile of the
    // element, which only a surface of a tile index has.
    if (surface.tileSwizzle != 0) {
        if (surface.tileIndex < 0) {
            return false;
        }
        addr::ExtractSwizzlesInput swizzle{.tiling = input.surface.tiling, .combinedSwizzle = surface.tileSwizzle};
        library->ComputeMacroModeIndex(swizzle.tiling, {}, surface.bitsPerElement, 1);
        addr::ExtractSwizzlesOutput swizzles;
        if (library->ExtractSwizzles(swizzle, swizzles) != addr::Status::Ok) {
            return false;
        }
        input.surface.swizzles = swizzles.swizzles;
    }
    input.coord = {x, y, z, 0};
    addr::AddressOutput output;
    if (library->ComputeAddrFromCoord(input, output) != addr::Status::Ok) {
        return false;
    }
    offset = output.address.byte;
    return true;
}

HResult HwlDevice::SubmitTiledAddressList(std::span<const TiledAddressItem> items) {
    if (items.empty()) {
        return kInvalidArg;
    }
    const size_t n = items.size();
    if (n > (UINT32_MAX - sizeof(TiledListHead) - kTiledListTailBytes) / sizeof(TiledListEntry)) {
        return kOutOfMemory;
    }
    HeapVector<std::byte> payload;
    if (!payload.Resize(sizeof(TiledListHead) + sizeof(TiledListEntry) * n + kTiledListTailBytes)) {
        return kOutOfMemory;
    }
    TiledListHead head;
    head.listBytes = static_cast<uint32_t>(kTiledListSizeBase + sizeof(TiledListEntry) * n);
    head.listBytesAgain = head.listBytes;
    head.count = static_cast<uint32_t>(n);
    std::memcpy(payload.data(), &head, sizeof head);
    for (size_t i = 0; i < n; ++i) {
        const TiledAddressItem& item = items[i];
        const Subresource* subresource = item.resource ? item.resource->GetSubresource(item.subresource) : nullptr;
        GpuMemoryObject* memory = subresource ? subresource->Allocation() : nullptr;
        if (!memory || item.kind > kTiledListMaxKind) {
            return kInvalidArg;
        }
        uint64_t address = memory->GetGpuAddress() + subresource->Surface().offset;
        if (subresource->Surface().layoutCode > kLinearAlignedLayout) {
            uint64_t tileOffset = 0;
            if (!TileOffsetInSurface(*item.resource, subresource->Surface(), item, tileOffset)) {
                return kInvalidArg;
            }
            address += tileOffset;
        }
        const TiledListEntry entry = {.allocation = memory->GetAllocationHandle(),
                                      .addressLow = Low32(address),
                                      .addressHigh = High32(address),
                                      .word9 = item.word9,
                                      .kind = item.kind};
        std::memcpy(payload.data() + sizeof head + sizeof entry * i, &entry, sizeof entry);
    }
    return SendEscape({payload.data(), payload.size()});
}

uint32_t HwlDevice::HasResourceMetadata(const HwlResource& resource) {
    const HwlSurfaceDesc& surface = resource.Resource().surface;
    const bool hasSubresource = surface.mipLevels * surface.arraySize != 0;
    return uint32_t{resource.IsDepth() && hasSubresource && resource.SurfaceC() != nullptr};
}

HResult HwlDevice::InitResourceMetadataViews(uint32_t kind, const HwlResource& metadata, const DeviceResource& resource,
                                             const DeviceResource& other) {
    constexpr uint32_t kViewKinds = 3;
    constexpr uint32_t kViewLevels = 3;
    if (kind >= kViewKinds) {
        return kInvalidArg;
    }
    if (!HasResourceMetadata(metadata) || other.Description().mipLevels != kViewLevels) {
        return kOk;
    }
    auto* client = dynamic_cast<HwlInternalOpClient*>(InternalOps());
    if (!client) {
        return kFail;
    }
    if (client->RequestSurfacePair({&resource, 0}, {&other, 0}, kind) != 0 ||
        client->RequestSurfaceOp({&other, 0}) != 0) {
        return kFail;
    }
    return kOk;
}

void HwlDevice::WriteRegisterSequence(uint32_t sequence) {
    const RegisterList& list = GetRegisterList(sequence);
    if (list.count == 0) {
        return;
    }
    HwlCmdBuf& buffer = Primary();
    // The mode's registers change whatever the device's condition skips.
    const HwlCmdBuf::Unpredicated unpredicated(buffer);
    // Each entry's register is written three times over.
    constexpr uint32_t kWrites = 3;
    buffer.Reserve(kWrites * packets::kPacketDwords<packets::Opcode::RegisterAndOr> * (list.count - 1) +
                       packets::kPacketDwords<packets::Opcode::WaitRegMem>,
                   0);
    const bool endsInWait = sequence == RegisterList::kWaitsForClearBits || sequence == RegisterList::kWaitsForSetBits;
    for (uint32_t i = 0; i < list.count; ++i) {
        const RegisterList::Entry& entry = list.entries[i];
        if (endsInWait && i + 1 == list.count) {
            WaitRegisterBits(buffer, entry.reg, entry.value != 0, entry.mask);
            continue;
        }
        for (uint32_t copy = 0; copy < kWrites; ++copy) {
            WriteRegisterRmw(buffer, entry.reg, entry.value, entry.mask);
        }
    }
}

void HwlDevice::ApplyWorkaroundSequence(uint32_t sequenceCase) {
    const bool applies = HasWorkaround(workaround::kNullWave);
    // Each case names what it does; all but the second act only where the workaround applies.
    enum SequenceCase : uint32_t {
        kFlushAndWriteSequences = 0,
        kWriteWithoutWorkaround = 1,
        kWriteWithWorkaround = 2,
        kResendQueueState = 3,
    };
    switch (sequenceCase) {
    case kFlushAndWriteSequences:
        if (applies) {
            Primary().WriteFlushCaches(true, true);
            for (uint32_t sequence : {6u, 0u, 5u, 1u}) {
                WriteRegisterSequence(sequence);
            }
        }
        break;
    case kWriteWithoutWorkaround:
        if (!applies) {
            WriteRegisterSequence(1);
        }
        break;
    case kWriteWithWorkaround:
        if (applies) {
            WriteRegisterSequence(0);
        }
        break;
    case kResendQueueState:
        if (applies) {
            ResendMainQueueState(sequenceCase);
        }
        break;
    default: break;
    }
}

void HwlDevice::FillChipIdentity(ChipIdentity& identity) const {
    const ChipId chip = GetAdapter().Info().Chip();
    for (const FamilyRow& row : kFamilyCodes) {
        if (row.family == chip.family) {
            identity.familyCode = row.code;
        }
    }
    for (const IdentityRow& row : kVariants) {
        if (row.chips.Contains(chip)) {
            identity.variant = row.variant;
            return;
        }
    }
}

}  // namespace yub
