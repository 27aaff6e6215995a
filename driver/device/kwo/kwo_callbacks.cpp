#include <algorithm>
#include <array>
#include <cstring>

#include "driver/core/heap_vector.h"
#include "driver/core/lock.h"
#include "driver/device/adapter/adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"
#include "driver/device/kwo/kwo_device.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/resources/subresource.h"
#include "driver/memory/create_desc.h"
#include "driver/memory/memory_object.h"
#include "driver/memory/surface_address_client.h"
#include "support/bits.h"

// The callbacks through which the multimedia library uses the device. Each gets the device's record as its context.
namespace yub::KwoCb {
namespace {

KwoDevice* RecordOf(void* context) {
    return static_cast<KwoDevice*>(context);
}

}  // namespace

HResult YUB_DDI_CALL Escape(void* context, const ddi::KwoEscapeRecord* record) {
    KwoDevice* kwo = RecordOf(context);
    if (!kwo || !record || !record->data) {
        return kFail;
    }
    DeviceBase& device = kwo->Device();
    const std::span data(static_cast<const std::byte*>(record->data), record->dataSize);
    DeviceCmdBuf* main = device.CmdBuf(CmdBufSlot::Main);
    const ddi::ContextHandle hardwareContext =
        main && IsKwoEngineRequest(data) ? main->HardwareContext() : ddi::ContextHandle{};
    return device.Device().EscapeRaw(record->data, record->dataSize, record->hardwareAccess != 0, hardwareContext);
}

HResult YUB_DDI_CALL SetDeviceFlags(void* context, ddi::KwoFlagsRecord* record) {
    KwoDevice* kwo = RecordOf(context);
    if (!kwo || !record) {
        return kFail;
    }
    kwo->Device().SetPowerFlags(record->flags);
    return kOk;
}

HResult YUB_DDI_CALL GetDeviceFlags(void* context, ddi::KwoFlagsRecord* record) {
    KwoDevice* kwo = RecordOf(context);
    if (!kwo || !record) {
        return kFail;
    }
    const DeviceBase& device = kwo->Device();
    // The low byte of the record's flags is the device's: GPU virtual addresses are in use, and the low two bits of
    // the power flags and of the policies.
    constexpr BitField<0, 8> kDeviceFlags{};
    constexpr BitFlag<3> kGpuVirtualAddresses{};
    constexpr BitField<4, 2> kPowerFlags{};
    constexpr BitField<6, 2> kPolicies{};
    const bool addressMode = device.MemoryManager() && device.MemoryManager()->UsesGpuVa();
    record->flags = kDeviceFlags.With(record->flags, 0) | kGpuVirtualAddresses(addressMode) |
                    kPowerFlags(device.GetPowerFlags().Bits()) | kPolicies(device.Policies().Bits());
    return kOk;
}

void* YUB_DDI_CALL Alloc(void* context, const ddi::KwoAllocRecord* record) {
    if (!context || !record || record->bytes == 0) {
        return nullptr;
    }
    return DrvHeapAllocEx(record->bytes,
                          record->flags & ddi::KwoAllocRecord::kZeroed ? HeapFill::Zero : HeapFill::None);
}

void YUB_DDI_CALL Free(void*, void* block) {
    DrvHeapFree(block);
}

HResult YUB_DDI_CALL CreateMemory(void* context, const void* record, void* out) {
    KwoDevice* kwo = RecordOf(context);
    const auto* in = static_cast<const ddi::KwoMemoryRecord*>(record);
    auto* answer = static_cast<ddi::KwoMemoryOut*>(out);
    if (!kwo || !in || !answer || !kwo->Device().MemoryManager()) {
        return kFail;
    }
    answer->memory = nullptr;
    using Record = ddi::KwoMemoryRecord;
    // The library's first flag asks for an option that only the kernel-mode driver reads.
    constexpr uint32_t kLibraryOption = 1 << 4;
    FlagSet<MemoryOption> options =
        FlagSet<MemoryOption>::FromBits(in->flags & Record::kFirstOption ? kLibraryOption : 0);
    if (in->flags & Record::kCpuAccess) {
        options.Set(MemoryOption::CpuAccess);
        options.Set(MemoryOption::Ring, kwo->Device().Settings().renameBuffers);
    }
    options.Set(MemoryOption::NoSubAllocation);
    GpuCreateDesc desc{.size = in->bytes, .alignment = in->alignment, .options = options};
    for (uint32_t index = 0; index < std::min(in->itemCount, Record::kMaxItems); ++index) {
        const uint32_t code = in->items[index];
        if (code >= ToUnderlying(Segment::LocalVisible) && code <= ToUnderlying(Segment::SystemCached)) {
            desc.segments.Add(static_cast<Segment>(code));
        }
    }
    GpuMemoryPtr memory = CreateObjectByType(*kwo->Device().MemoryManager(), desc);
    if (!memory) {
        return kFail;
    }
    const uint64_t address = memory->GetGpuAddress();
    answer->addressLow = static_cast<uint32_t>(address);
    answer->addressHigh = High32(address);
    // The library holds the object until it releases it; copies may name it by its address until then.
    if (!kwo->NoteMemory(*memory)) {
        return kOutOfMemory;
    }
    answer->memory = memory.release();
    return kOk;
}

HResult YUB_DDI_CALL ReleaseMemory(void* context, const void* memory) {
    if (!context || !memory) {
        return kFail;
    }
    RecordOf(context)->ForgetMemory(*static_cast<const GpuMemoryObject*>(memory));
    ReleaseObject(const_cast<GpuMemoryObject*>(static_cast<const GpuMemoryObject*>(memory)));
    return kOk;
}

HResult YUB_DDI_CALL MapMemory(void* context, const void* record, void* out) {
    const auto* in = static_cast<const ddi::KwoMemoryMapRecord*>(record);
    auto* answer = static_cast<ddi::KwoMemoryMapOut*>(out);
    if (!context || !in || !in->memory || !answer) {
        return kFail;
    }
    auto& memory = *static_cast<GpuMemoryObject*>(in->memory);
    // The library may ask for these two of the map flags; its other bits are its own.
    constexpr MapFlags kLibraryMapFlags{MapFlag::NoOverwrite, MapFlag::Discard};
    std::byte* address = memory.Map(MapFlags::FromBits(in->flags) & kLibraryMapFlags);
    answer->address = address;
    if (!address) {
        return kFail;
    }
    const uint64_t gpuAddress = memory.GetGpuAddress();
    answer->gpuAddressLow = static_cast<uint32_t>(gpuAddress);
    answer->gpuAddressHigh = High32(gpuAddress);
    return kOk;
}

HResult YUB_DDI_CALL UnmapMemory(void* context, const void* memory) {
    if (!context || !memory) {
        return kFail;
    }
    const_cast<GpuMemoryObject*>(static_cast<const GpuMemoryObject*>(memory))->Unmap();
    return kOk;
}

HResult YUB_DDI_CALL CreateResource(void* context, const void* record, void* out) {
    KwoDevice* kwo = RecordOf(context);
    const auto* in = static_cast<const ddi::KwoCreateResourceRecord*>(record);
    auto* answer = static_cast<ddi::KwoResourceOut*>(out);
    if (!kwo || !in || !answer) {
        return kFail;
    }
    answer->resource = nullptr;
    // Up to 16 levels fit on the stack; more come from the heap.
    constexpr uint32_t kLocalLevels = 16;
    const uint32_t levels = std::max(in->levels, 1u);
    std::array<SubresourceExtent, kLocalLevels> local{};
    HeapVector<SubresourceExtent> heap;
    SubresourceExtent* extents = local.data();
    if (levels > kLocalLevels) {
        if (!heap.Resize(levels)) {
            return kOutOfMemory;
        }
        extents = heap.data();
    }
    FillSubresourceExtents(1, levels, in->width, in->height, in->depth, extents);
    SegmentList domains;
    for (uint32_t index = 0; index < std::min(in->itemCount, ddi::KwoCreateResourceRecord::kMaxItems); ++index) {
        const uint32_t code = in->items[index];
        if (code >= ToUnderlying(Segment::LocalVisible) && code <= ToUnderlying(Segment::SystemCached)) {
            domains.Add(static_cast<Segment>(code));
        }
    }
    using Record = ddi::KwoCreateResourceRecord;
    constexpr uint32_t kMultimediaMisc = 0x820;
    constexpr uint32_t kSharedMisc = 0x1000;
    // The library's usages from kFirstCpuUsage on are read and written by the CPU; each usage up to kLastPlacedUsage
    // has a placement bit of its own, and the later ones share the last.
    constexpr uint32_t kFirstCpuUsage = 2;
    constexpr uint32_t kLastPlacedUsage = 3;
    ResourceRequest request = {.extents = extents,
                               .kind = static_cast<ResourceKind>(in->dimension),
                               .placement = 1u << std::min(in->usage, kLastPlacedUsage),
                               .bind = (in->flags & Record::kRenderTarget ? bind::kRenderTarget : 0) |
                                       (in->flags & Record::kShaderResource ? bind::kShaderResource : 0) |
                                       (in->flags & Record::kTargetLike ? bind::kTargetLike : 0),
                               .cpuAccess = in->usage >= kFirstCpuUsage ? cpu_access::kRead | cpu_access::kWrite : 0,
                               .miscFlags = kMultimediaMisc | (in->flags & Record::kShared ? kSharedMisc : 0),
                               .mipLevels = levels,
                               .arraySize = 1,
                               .format = static_cast<ddi::DxgiFormat>(in->format),
                               .sampleCount = 1,
                               .passedWord = in->keptWord,
                               .ownDomains = domains.Count() != 0 ? &domains : nullptr,
                               .memoryWord = in->flags & Record::kTakesExtraWord ? in->extraWord : 0};
    DeviceResource* resource = kwo->Device().CreateResourceFromDesc(&request);
    if (!resource) {
        return kFail;
    }
    answer->resource = resource;
    return kOk;
}

HResult YUB_DDI_CALL DestroyResource(void* context, void* resource) {
    KwoDevice* kwo = RecordOf(context);
    if (!kwo || !resource) {
        return kFail;
    }
    kwo->Device().DestroyResource(static_cast<DeviceResource*>(resource));
    return kOk;
}

HResult YUB_DDI_CALL Map(void* context, const void* record, void* out) {
    KwoDevice* kwo = RecordOf(context);
    const auto* in = static_cast<const ddi::KwoMapRecord*>(record);
    auto* answer = static_cast<ddi::KwoMapOut*>(out);
    if (!kwo || !in || !in->resource || !answer) {
        return kFail;
    }
    using Record = ddi::KwoMapRecord;
    const MapType type = in->flags & Record::kDiscard       ? MapType::WriteDiscard
                         : in->flags & Record::kNoOverwrite ? MapType::WriteNoOverwrite
                                                            : MapType::Write;
    constexpr uint32_t kDoNotWait = 0x100000;
    MappedSubresource mapping{};
    kwo->Device().MapResource(*static_cast<DeviceResource*>(in->resource), in->subresource, type,
                              in->flags & Record::kDoNotWait ? kDoNotWait : 0, mapping);
    *answer = {.size = sizeof *answer,
               .address = mapping.data,
               .rowPitch = mapping.rowPitch,
               .depthPitch = mapping.depthPitch};
    return mapping.data ? kOk : kFail;
}

HResult YUB_DDI_CALL Unmap(void* context, const void* record) {
    KwoDevice* kwo = RecordOf(context);
    const auto* in = static_cast<const ddi::KwoMapRecord*>(record);
    if (!kwo || !in || !in->resource) {
        return kFail;
    }
    kwo->Device().UnmapResource(*static_cast<DeviceResource*>(in->resource), in->subresource);
    return kOk;
}

// The device's command-buffer slot of each of the library's engines, and the queue that the buffer feeds.
struct EngineSlot {
    uint32_t slot;
    uint32_t kind;
};
constexpr std::array<EngineSlot, 7> kEngineSlots = {{{5, 1}, {6, 2}, {7, 4}, {8, 5}, {0, 0}, {9, 6}, {10, 7}}};
constexpr uint32_t kFirstEngineSlot = ToUnderlying(CmdBufSlot::LibraryCopy);
constexpr uint32_t kLastEngineSlot = ToUnderlying(CmdBufSlot::LibraryFourthMultimedia);

// The buffer of an engine is made by the first acquire, shared by later ones and released by the last release. A
// buffer that this context has not used yet must have its kernel-mode context before the library may write into it.
HResult YUB_DDI_CALL AcquireCommandBuffer(void* context, const ddi::KwoCmdBufRequest* request, ddi::KwoCmdBufOut* out) {
    KwoDevice* kwo = RecordOf(context);
    if (!kwo || !request || !out || request->engine >= kEngineSlots.size() || kEngineSlots[request->engine].slot == 0) {
        return kFail;
    }
    const EngineSlot engine = kEngineSlots[request->engine];
    DeviceBase& device = kwo->Device();
    LockGuard guard(device.CmdBufLock());
    uint32_t& uses = kwo->CmdBufUses()[engine.slot];
    DeviceCmdBuf* buffer = device.CmdBuf(engine.slot);
    if (!buffer) {
        YUB_RETURN_IF_FAILED(device.CreateCmdBuf(engine.slot, engine.kind, request->words));
        buffer = device.CmdBuf(engine.slot);
    } else if (uses == 0 && !buffer->HardwareContext()) {
        return kFail;
    }
    ++uses;
    out->buffer = buffer;
    device.NoteEngineSlot(engine.slot);
    return kOk;
}

HResult YUB_DDI_CALL ReleaseCommandBuffer(void* context, void* buffer) {
    KwoDevice* kwo = RecordOf(context);
    if (!kwo || !buffer) {
        return kFail;
    }
    DeviceBase& device = kwo->Device();
    LockGuard guard(device.CmdBufLock());
    for (uint32_t slot = kFirstEngineSlot; slot <= kLastEngineSlot; ++slot) {
        DeviceCmdBuf* held = device.CmdBuf(slot);
        if (held != buffer) {
            continue;
        }
        uint32_t& uses = kwo->CmdBufUses()[slot];
        if (uses != 0 && --uses == 0) {
            if (held->HasRecordedWork()) {
                held->TrimCurrentChunk();
            }
            device.DestroyCmdBuf(slot);
        }
        return kOk;
    }
    return kFail;
}

// What nothing was recorded into is no failure to submit.
HResult YUB_DDI_CALL SubmitCommandBuffer(void* context, void* buffer) {
    KwoDevice* kwo = RecordOf(context);
    if (!kwo || !buffer) {
        return kFail;
    }
    DeviceBase& device = kwo->Device();
    for (uint32_t slot = 0; slot < DeviceBase::kSlotCount; ++slot) {
        if (DeviceCmdBuf* held = device.CmdBuf(slot); held == buffer) {
            const bool recorded = held->HasRecordedWork();
            const bool submitted = held->Flush(FlushReason::MultimediaSpace);
            return submitted || !recorded ? kOk : kFail;
        }
    }
    return kFail;
}

// The library names a buffer of the device; before it touches the first one, that buffer's mode is saved.
DeviceCmdBuf* BufferFor(KwoDevice& kwo, void* buffer) {
    DeviceCmdBuf* named = static_cast<DeviceCmdBuf*>(buffer);
    for (uint32_t slot = 0; slot < DeviceBase::kSlotCount; ++slot) {
        if (named && kwo.Device().CmdBuf(slot) == named) {
            if (slot == ToUnderlying(CmdBufSlot::Main)) {
                kwo.Context().Push();
            }
            return named;
        }
    }
    return nullptr;
}

uint32_t YUB_DDI_CALL Reserve(void* context, void* buffer, uint32_t dwords, uint32_t allocations) {
    KwoDevice* kwo = RecordOf(context);
    DeviceCmdBuf* target = kwo ? BufferFor(*kwo, buffer) : nullptr;
    if (!target) {
        return 0;
    }
    // The library numbers the shortages of the patch and allocation entries the other way round.
    constexpr uint32_t kLibraryShortOfAllocationEntries = 1 << 1;
    constexpr uint32_t kLibraryShortOfPatchEntries = 1 << 2;
    const uint32_t shortage = target->ReserveSpace(dwords, allocations);
    return (shortage & DeviceCmdBuf::kShortOfDwords) |
           (shortage & DeviceCmdBuf::kShortOfAllocationEntries ? kLibraryShortOfAllocationEntries : 0) |
           (shortage & DeviceCmdBuf::kShortOfPatchEntries ? kLibraryShortOfPatchEntries : 0);
}

uint32_t* YUB_DDI_CALL GetSpace(void* context, void* buffer, uint32_t dwords) {
    KwoDevice* kwo = RecordOf(context);
    DeviceCmdBuf* target = kwo ? BufferFor(*kwo, buffer) : nullptr;
    return target ? target->SpaceFor(dwords) : nullptr;
}

void YUB_DDI_CALL Commit(void* context, void* buffer, uint32_t dwords) {
    KwoDevice* kwo = RecordOf(context);
    if (DeviceCmdBuf* target = kwo ? BufferFor(*kwo, buffer) : nullptr) {
        target->CommitSpace(dwords);
    }
}

// Without its own words for the high half, the reference takes those of an address that fits in 32 bits.
HResult YUB_DDI_CALL AddAllocation(void* context, const void* record) {
    KwoDevice* kwo = RecordOf(context);
    const auto* in = static_cast<const ddi::KwoAllocationRecord*>(record);
    DeviceCmdBuf* target = kwo && in ? BufferFor(*kwo, in->buffer) : nullptr;
    if (!target || !in->memory) {
        return kFail;
    }
    constexpr uint32_t kNoHighKind = 0;
    constexpr uint32_t kNoHighIndex = 0x100;
    const bool high = in->flags & ddi::KwoAllocationRecord::kHighHalf;
    target->AddReference(*static_cast<GpuMemoryObject*>(in->memory), Join64(in->addressLow, in->addressHigh), in->kind,
                         in->dwordIndex, high ? in->highKind : kNoHighKind, high ? in->highDwordIndex : kNoHighIndex,
                         high ? in->referenceFlags : 0);
    return kOk;
}

// A subresource that is out of range is refused: the copy would have nothing to copy to or from.
HResult YUB_DDI_CALL CopyRegion(void* context, const void* record) {
    KwoDevice* kwo = RecordOf(context);
    const auto* in = static_cast<const ddi::KwoCopyRegionArgs*>(record);
    if (!kwo || !in || !in->first || !in->second) {
        return kInvalidArg;
    }
    Subresource* destination = static_cast<DeviceResource*>(in->first)->GetSubresource(in->firstSubresource);
    Subresource* source = static_cast<DeviceResource*>(in->second)->GetSubresource(in->secondSubresource);
    if (!destination || !source) {
        return kInvalidArg;
    }
    auto boxOf = [](const ddi::KwoBox* box, const Subresource& subresource) {
        return box ? ddi::Box{box->left, box->top, box->front, box->right, box->bottom, box->back}
                   : subresource.FullExtents();
    };
    CopyDesc copy = {.destination = destination,
                     .destinationBox = boxOf(in->firstBox, *destination),
                     .source = source,
                     .sourceBox = boxOf(in->secondBox, *source)};
    kwo->Device().CopyRegion(copy);
    return kOk;
}

// The memory on the other side must be the library's own and hold all that the copy moves; the device checks the
// box and the pitches against the subresource and that memory.
HResult YUB_DDI_CALL CopyBuffer(void* context, const void* record) {
    KwoDevice* kwo = RecordOf(context);
    const auto* in = static_cast<const ddi::KwoCopyBufferArgs*>(record);
    if (!kwo || !in || !in->resource) {
        return kInvalidArg;
    }
    Subresource* subresource = static_cast<DeviceResource*>(in->resource)->GetSubresource(0);
    if (!subresource) {
        return kInvalidArg;
    }
    const ddi::Box box =
        in->box ? ddi::Box{in->box->left, in->box->top, in->box->front, in->box->right, in->box->bottom, in->box->back}
                : subresource->FullExtents();
    uint64_t offset = 0;
    GpuMemoryObject* memory = kwo->FindMemory(Join64(in->addressLow, in->addressHigh), 0, offset);
    if (!memory) {
        return kInvalidArg;
    }
    const BufferCopyDesc copy = {
        .flags = in->flags & ddi::KwoCopyBufferArgs::kToMemory ? BufferCopyDesc::kToMemory : 0u,
        .memory = memory,
        .offset = offset,
        .rowPitch = in->rowPitch,
        .slicePitch = in->slicePitch,
        .subresource = subresource,
        .box = box};
    return Failed(kwo->Device().CopyBuffer(copy)) ? kInvalidArg : kOk;
}

HResult YUB_DDI_CALL QueryCommandBuffer(void* context, const void* record, void* out) {
    KwoDevice* kwo = RecordOf(context);
    const auto* in = static_cast<const ddi::KwoCmdBufQuery*>(record);
    auto* answer = static_cast<ddi::KwoCmdBufQueryOut*>(out);
    if (!answer) {
        return kFail;
    }
    DeviceCmdBuf* buffer = nullptr;
    for (uint32_t slot = 0; kwo && in && slot < DeviceBase::kSlotCount; ++slot) {
        if (kwo->Device().CmdBuf(slot) == in->buffer) {
            buffer = kwo->Device().CmdBuf(slot);
        }
    }
    if (!buffer) {
        answer->allocation = 0;
        return kFail;
    }
    const GpuMemoryObject* memory = buffer->CommandMemory();
    const uint64_t address = buffer->CommandAddress();
    answer->allocation = memory ? memory->GetAllocationHandle() : 0;
    answer->addressLow = Low32(address);
    answer->addressHigh = High32(address);
    return kOk;
}

// The bits of a tile word that the library's tile records hold.
constexpr uint32_t kTileWordBits = 0x0FFFFFFF;

// The answers are 1 for done and 0 for missing records, not HRESULTs.
HResult YUB_DDI_CALL TileIndex(void* context, const void* record, void* out) {
    KwoDevice* kwo = RecordOf(context);
    const auto* in = static_cast<const ddi::KwoTileIndexRecord*>(record);
    auto* answer = static_cast<ddi::KwoTileIndexOut*>(out);
    SurfaceAddressClient* client = kwo ? kwo->Device().AddressClient() : nullptr;
    if (!client || !in || !answer) {
        return 0;
    }
    answer->tileIndex = client->TileIndexOf(in->tileWord & kTileWordBits, TileModeToLibrary(in->tileMode));
    return 1;
}

HResult YUB_DDI_CALL TileWord(void* context, const void* record, void* out) {
    KwoDevice* kwo = RecordOf(context);
    const auto* in = static_cast<const ddi::KwoTileWordRecord*>(record);
    auto* answer = static_cast<ddi::KwoTileWordOut*>(out);
    SurfaceAddressClient* client = kwo ? kwo->Device().AddressClient() : nullptr;
    if (!client || !in || !answer) {
        return 0;
    }
    uint32_t tileWord = 0;
    answer->found = client->TileWordOf(in->tileIndex, tileWord) ? 1 : 0;
    answer->tileWord = tileWord & kTileWordBits;
    return 1;
}

HResult YUB_DDI_CALL ResourceListA(void* context, const void* record) {
    KwoDevice* kwo = RecordOf(context);
    return kwo ? kwo->Device().ResourceListA(record) : kFail;
}

HResult YUB_DDI_CALL ResourceListB(void* context, const void* record) {
    KwoDevice* kwo = RecordOf(context);
    return kwo ? kwo->Device().ResourceListB(record) : kFail;
}

}  // namespace yub::KwoCb

namespace yub {

bool IsKwoEngineRequest(std::span<const std::byte> data) {
    // The command block: the header, with the command code in its third word, then the input's size and the input,
    // then the output's size and the output.
    constexpr uint32_t kHeaderBytes = 128;
    constexpr uint32_t kCodeByte = 8;
    constexpr uint32_t kInputSizeByte = kHeaderBytes;
    constexpr uint32_t kInputByte = kInputSizeByte + sizeof(uint32_t);
    constexpr uint32_t kSizeWordBytes = 2 * sizeof(uint32_t);
    constexpr uint32_t kSmallestRest = 24;
    // The engine's set-up request: its input gives its own size, at least this, and then the function.
    constexpr uint32_t kEngineFamily = 0x3000000;
    constexpr uint32_t kSmallestEngineInput = 16;
    constexpr uint32_t kEngineFunctionByte = kInputByte + sizeof(uint32_t);
    constexpr uint32_t kEngineSetUp = 0x400160;
    auto word = [&](uint64_t offset) {
        uint32_t value = 0;
        std::memcpy(&value, data.data() + offset, sizeof value);
        return value;
    };
    if (data.size() < kHeaderBytes + kSmallestRest) {
        return false;
    }
    const uint64_t rest = data.size() - kHeaderBytes;
    if (word(kCodeByte) != kEngineFamily) {
        return false;
    }
    // The output's size lies after the input, and is read only once that word is known to lie inside the data; the
    // sums are taken in 64 bits, so that no size wraps them.
    const uint64_t inputSize = word(kInputSizeByte);
    if (rest < inputSize + kSizeWordBytes || rest < inputSize + kSizeWordBytes + word(kInputByte + inputSize)) {
        return false;
    }
    return word(kInputByte) >= kSmallestEngineInput && word(kEngineFunctionByte) == kEngineSetUp;
}

ddi::KwoCallbacks KwoCallbackTable() {
    using namespace KwoCb;
    return {.escape = Escape,
            .setDeviceFlags = SetDeviceFlags,
            .getDeviceFlags = GetDeviceFlags,
            .alloc = Alloc,
            .free = Free,
            .createMemory = CreateMemory,
            .releaseMemory = ReleaseMemory,
            .mapMemory = MapMemory,
            .unmapMemory = UnmapMemory,
            .createResource = CreateResource,
            .destroyResource = DestroyResource,
            .map = Map,
            .unmap = Unmap,
            .acquireCommandBuffer = AcquireCommandBuffer,
            .releaseCommandBuffer = ReleaseCommandBuffer,
            .submitCommandBuffer = SubmitCommandBuffer,
            .reserve = Reserve,
            .getSpace = GetSpace,
            .commit = Commit,
            .addAllocation = AddAllocation,
            .notOffered = {},
            .copyRegion = CopyRegion,
            .copyBuffer = CopyBuffer,
            .queryCommandBuffer = QueryCommandBuffer,
            .tileIndex = TileIndex,
            .tileWord = TileWord,
            .resourceListA = ResourceListA,
            .resourceListB = ResourceListB};
}

}  // namespace yub
