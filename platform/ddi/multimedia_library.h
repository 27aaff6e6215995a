#pragma once

#include <array>
#include <cstdint>

#include "platform/ddi/adapter_info.h"
#include "platform/ddi/entry.h"
#include "platform/ddi/layout.h"

// What the driver and the sibling multimedia library "vostrima.dll" hand each other. The library's export
// "KwoYubCreateDevice" takes a KwoCreateArgs and fills a KwoCreateOutput. Every record starts with its own size in
// bytes; the callbacks do not read that word.
namespace yub::ddi {

// The record of the multimedia callback of the same name.
struct KwoEscapeRecord {
    uint32_t size;
    void* data;
    uint32_t dataSize;
    uint32_t hardwareAccess;
};
YUB_DDI_SIZE(KwoEscapeRecord, 16);

struct KwoFlagsRecord {
    uint32_t size;
    uint32_t flags;
};

struct KwoAllocRecord {
    // Of `flags`.
    static constexpr uint32_t kZeroed = 1 << 0;

    uint32_t size;
    uint32_t flags;
    uint32_t bytes;
};

// The engine that a library command buffer feeds, with four words for the new buffer.
struct KwoCmdBufRequest {
    uint32_t size;
    uint32_t engine;
    std::array<uint32_t, 4> words;
};

struct KwoCmdBufOut {
    uint32_t size;
    void* buffer;
};

// A reference from the library's packets to GPU memory, for the buffer's next submission: the packet's dword and
// kind, and those of the high half of the address when the record says so.
struct KwoAllocationRecord {
    // Of `flags`.
    static constexpr uint32_t kHighHalf = 1 << 0;

    uint32_t size;
    void* buffer;
    void* memory;
    uint32_t addressLow;
    uint32_t addressHigh;
    uint32_t kind;
    uint32_t dwordIndex;
    uint32_t highKind;
    uint32_t highDwordIndex;
    uint32_t referenceFlags;
    uint32_t flags;
};

// Where a command buffer's commands lie: the allocation of its current commands and their GPU address.
struct KwoCmdBufQuery {
    uint32_t size;
    void* buffer;
};

struct KwoCmdBufQueryOut {
    uint32_t size;
    uint32_t allocation;
    uint32_t addressLow;
    uint32_t addressHigh;
};

// GPU memory that the library has the driver make, and its mapping.
struct KwoMemoryRecord {
    static constexpr uint32_t kMaxItems = 5;
    // Of `flags`.
    static constexpr uint32_t kFirstOption = 1 << 0;
    static constexpr uint32_t kCpuAccess = 1 << 1;

    uint32_t size;
    uint32_t flags;
    uint32_t bytes;
    uint32_t alignment;
    uint32_t itemCount;
    std::array<uint32_t, kMaxItems> items;
};

struct KwoMemoryOut {
    uint32_t size;
    void* memory;
    uint32_t addressLow;
    uint32_t addressHigh;
};

struct KwoMemoryMapRecord {
    uint32_t size;
    void* memory;
    // Bit 0 no overwrite, bit 1 discard.
    uint32_t flags;
};

struct KwoMemoryMapOut {
    uint32_t size;
    void* address;
    uint32_t gpuAddressLow;
    uint32_t gpuAddressHigh;
};

// A resource that the library has the driver make.
struct KwoCreateResourceRecord {
    static constexpr uint32_t kMaxItems = 5;
    // Of `flags`.
    static constexpr uint32_t kRenderTarget = 1 << 0;
    static constexpr uint32_t kShaderResource = 1 << 1;
    static constexpr uint32_t kTargetLike = 1 << 2;
    static constexpr uint32_t kTakesExtraWord = 1 << 3;
    static constexpr uint32_t kShared = 1 << 4;

    uint32_t size;
    uint32_t format;
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    uint32_t levels;
    uint32_t dimension;
    // 0 to 3.
    uint32_t usage;
    uint32_t flags;
    uint32_t itemCount;
    std::array<uint32_t, kMaxItems> items;
    uint32_t reserved15[10];
    uint32_t keptWord;
    uint32_t extraWord;
};
static_assert(offsetof(KwoCreateResourceRecord, keptWord) == 25 * 4);

struct KwoResourceOut {
    uint32_t size;
    void* resource;
};

struct KwoMapRecord {
    // Of `flags`.
    static constexpr uint32_t kNoOverwrite = 1 << 0;
    static constexpr uint32_t kDiscard = 1 << 1;
    static constexpr uint32_t kDoNotWait = 1 << 2;

    uint32_t size;
    void* resource;
    uint32_t subresource;
    uint32_t flags;
};

struct KwoMapOut {
    uint32_t size;
    void* address;
    uint32_t rowPitch;
    uint32_t depthPitch;
};

struct KwoBox {
    uint32_t left, top, front, right, bottom, back;
};

// A copy between two subresources; a box left out stands for the whole subresource.
struct KwoCopyRegionArgs {
    uint32_t size;
    void* first;
    uint32_t firstSubresource;
    const KwoBox* firstBox;
    void* second;
    uint32_t secondSubresource;
    const KwoBox* secondBox;
};

// A copy between a box of a resource's first subresource and memory of the library's own, which lies at the GPU
// address and holds the rows and slices of the box at the pitches given (0: one right after the other). A box left
// out stands for the whole subresource.
struct KwoCopyBufferArgs {
    // Of `flags`: the resource's box goes into the memory; otherwise the memory goes into the box.
    static constexpr uint32_t kToMemory = 1 << 0;

    uint32_t size;
    void* resource;
    uint32_t subresource;  // Not read: the copy is of the first subresource.
    const KwoBox* box;
    uint32_t addressLow;
    uint32_t addressHigh;
    uint32_t rowPitch;
    uint32_t slicePitch;
    uint32_t flags;
};
YUB_DDI_SIZE(KwoCopyBufferArgs, 36);

struct KwoTileIndexRecord {
    uint32_t size;
    uint32_t tileWord;
    uint32_t tileMode;
};

struct KwoTileIndexOut {
    uint32_t size;
    int32_t tileIndex;
};

struct KwoTileWordRecord {
    uint32_t size;
    int32_t tileIndex;
};

struct KwoTileWordOut {
    uint32_t size;
    uint32_t tileWord;
    uint32_t found;
};

// The context of each callback is the first argument, which the driver chose. A callback that takes a record and an
// out record reads the first as the record of its name.
using KwoEscapeFn = Entry<HResult, void*, const KwoEscapeRecord*>;
using KwoFlagsFn = Entry<HResult, void*, KwoFlagsRecord*>;
using KwoAllocFn = Entry<void*, void*, const KwoAllocRecord*>;
using KwoFreeFn = Entry<void, void*, void*>;
using KwoRecordFn = Entry<HResult, void*, const void*>;
using KwoRecordOutFn = Entry<HResult, void*, const void*, void*>;
using KwoObjectFn = Entry<HResult, void*, void*>;
using KwoAcquireFn = Entry<HResult, void*, const KwoCmdBufRequest*, KwoCmdBufOut*>;
using KwoReserveFn = Entry<uint32_t, void*, void*, uint32_t, uint32_t>;
using KwoSpaceFn = Entry<uint32_t*, void*, void*, uint32_t>;
using KwoCommitFn = Entry<void, void*, void*, uint32_t>;

// The driver's callbacks, in their order in the create arguments. Entries 20 to 24 are not offered.
struct KwoCallbacks {
    KwoEscapeFn escape;
    KwoFlagsFn setDeviceFlags;
    KwoFlagsFn getDeviceFlags;
    KwoAllocFn alloc;
    KwoFreeFn free;
    KwoRecordOutFn createMemory;
    KwoRecordFn releaseMemory;
    KwoRecordOutFn mapMemory;
    KwoRecordFn unmapMemory;
    KwoRecordOutFn createResource;
    KwoObjectFn destroyResource;
    KwoRecordOutFn map;
    KwoRecordFn unmap;
    KwoAcquireFn acquireCommandBuffer;
    KwoObjectFn releaseCommandBuffer;
    KwoObjectFn submitCommandBuffer;
    KwoReserveFn reserve;
    KwoSpaceFn getSpace;
    KwoCommitFn commit;
    KwoRecordFn addAllocation;
    std::array<UnusedEntry, 5> notOffered;
    KwoRecordFn copyRegion;
    KwoRecordFn copyBuffer;
    KwoRecordOutFn queryCommandBuffer;
    KwoRecordOutFn tileIndex;
    KwoRecordOutFn tileWord;
    KwoRecordFn resourceListA;
    KwoRecordFn resourceListB;
};
YUB_DDI_SLOT(KwoCallbacks, notOffered, 20);
YUB_DDI_SLOT(KwoCallbacks, copyRegion, 25);
YUB_DDI_SLOT_COUNT(KwoCallbacks, 32);

struct KwoCreateArgs {
    static constexpr uint32_t kVersion = 1;
    static constexpr uint32_t kCallbackCount = 27;
    static constexpr uint32_t kCallbackTableWord = 236;

    uint32_t size = sizeof(KwoCreateArgs);
    uint32_t version = kVersion;
    uint32_t callbackCount = kCallbackCount;
    void* context = nullptr;
    void* commandBuffer = nullptr;
    uint32_t callbackTableWord = kCallbackTableWord;
    KwoCallbacks callbacks{};
    uint32_t reserved38[26] = {};
    // Filled by the adapter on the way to the library.
    const GpuInfo* gpuInfo = nullptr;
    const GpuCaps* gpuCaps = nullptr;
    uint32_t reserved66[22] = {};
};
YUB_DDI_OFFSET(KwoCreateArgs, callbacks, 6 * 4);
YUB_DDI_OFFSET(KwoCreateArgs, gpuInfo, 64 * 4);
YUB_DDI_SIZE(KwoCreateArgs, 88 * 4);

// The library's item lists: at most 14 items toward it, 5 back.
struct KwoItemList {
    static constexpr uint32_t kCapacity = 14;

    uint32_t size = sizeof(KwoItemList);
    uint32_t count = 0;
    std::array<uint32_t, kCapacity> items{};
};
static_assert(sizeof(KwoItemList) == 64);

// The identifiers that the library wants reports about.
struct KwoIdentifierQuery {
    uint32_t size = sizeof(KwoIdentifierQuery);
    uint32_t reserved[8] = {};
};
static_assert(sizeof(KwoIdentifierQuery) == 36);

struct KwoIdentifierList {
    static constexpr uint32_t kCapacity = 13;

    uint32_t size = sizeof(KwoIdentifierList);
    uint32_t count = 0;
    std::array<uint32_t, kCapacity> identifiers{};
};
static_assert(sizeof(KwoIdentifierList) == 60);

// One report of the kernel-mode driver about an identifier.
struct KwoReportInput {
    static constexpr uint32_t kReportBytes = 536;

    uint32_t size = sizeof(KwoReportInput);
    uint32_t identifier = 0;
    const void* report = nullptr;
    uint32_t reserved[8] = {};
};
YUB_DDI_SIZE(KwoReportInput, 44);

struct KwoReportOutput {
    uint32_t size = sizeof(KwoReportOutput);
    uint32_t reserved[8] = {};
};
static_assert(sizeof(KwoReportOutput) == 36);

// A driver resource as the library learns of it. The words that are copied from the resource's description follow
// the description's order.
struct KwoResourceRecord {
    uint32_t size = sizeof(KwoResourceRecord);
    const void* resource = nullptr;
    // The caller's word: the runtime's handle of the resource, or a format for a resource that the runtime never saw.
    uintptr_t argument = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t format = 0;
    uint32_t mipLevels = 0;
    // 1, 2 or 3 for the first of the kind bits 1, 2 and 3 that is set, else 0.
    uint32_t kind = 0;
    uint32_t flags = 0;
    uint32_t cpuAccess = 0;
    // The resource's flag bits 0 to 6, and 7 moved to 8; bit 7 marks a resource new to the library.
    uint32_t resourceFlags = 0;
    uint32_t arraySize = 0;
    uint32_t sampleCount = 0;
    uint32_t sampleQuality = 0;
    uint32_t bind = 0;
    uint32_t placement = 0;
    KwoItemList items;
    uint32_t tileWord = 0;
    uint32_t reserved34[10] = {};
};
YUB_DDI_OFFSET(KwoResourceRecord, items, 17 * 4);
YUB_DDI_OFFSET(KwoResourceRecord, tileWord, 33 * 4);
YUB_DDI_SIZE(KwoResourceRecord, 176);

struct KwoResourceOutput {
    static constexpr uint32_t kMaxItems = 5;
    // Of `flags`.
    static constexpr uint32_t kCpuAccess = 1 << 0;

    uint32_t size = sizeof(KwoResourceOutput);
    uint32_t handle = 0;
    uint32_t reserved2 = 0;
    uint32_t itemCount = 0;
    std::array<uint32_t, 14> items{};
    uint32_t flags = 0;
    uint32_t reserved19[16] = {};
};
static_assert(sizeof(KwoResourceOutput) == 140 && offsetof(KwoResourceOutput, flags) == 18 * 4);

// A subresource of a resource that the library already knows.
struct KwoOpenRecord {
    uint32_t size = sizeof(KwoOpenRecord);
    uint32_t handle = 0;
    uint32_t argument = 0;
    std::array<uint32_t, 5> request{};
    uint32_t reserved8 = 0;
    uint32_t flags = 0;
    uint32_t compressionMask = 0;  // The layout request's compression mask.
    uint32_t reserved11[20] = {};
};
static_assert(sizeof(KwoOpenRecord) == 124);

struct KwoOpenOutput {
    uint32_t size = sizeof(KwoOpenOutput);
    uint32_t word = 0;
    uint32_t reserved[6] = {};
};
static_assert(sizeof(KwoOpenOutput) == 32);

struct KwoSubresourceRecord {
    uint32_t size = sizeof(KwoSubresourceRecord);
    uint32_t handle = 0;
    uint32_t index = 0;
    std::array<uint32_t, 3> subresource{};
    std::array<uint32_t, 9> layout{};
    uint32_t usage = 0;
    uint32_t reserved16[12] = {};
};
static_assert(sizeof(KwoSubresourceRecord) == 112);

struct KwoQueryRecord {
    uint32_t size = sizeof(KwoQueryRecord);
    uint32_t handle = 0;
    uint32_t argument = 0;
    uint32_t mode = 0;
    uint32_t reserved[3] = {};
};
static_assert(sizeof(KwoQueryRecord) == 28);

struct KwoCopyRecord {
    uint32_t size = sizeof(KwoCopyRecord);
    uint32_t source = 0;
    uint32_t destination = 0;
    uint32_t reserved[12] = {};
};
static_assert(sizeof(KwoCopyRecord) == 60);

struct KwoCopyRegionRecord {
    uint32_t size = sizeof(KwoCopyRegionRecord);
    uint32_t source = 0;
    std::array<uint32_t, 4> words{};
    uint32_t destination = 0;
    uint32_t word = 0;
    const void* pointer = nullptr;
    uint32_t reserved[6] = {};
};
YUB_DDI_SIZE(KwoCopyRegionRecord, 60);

struct KwoAccessRecord {
    static constexpr uint32_t kBegin = 1 << 0;
    static constexpr uint32_t kEnd = 1 << 1;

    uint32_t size = sizeof(KwoAccessRecord);
    uint32_t handle = 0;
    uint32_t flags = 0;
    uint32_t reserved[14] = {};
};
static_assert(sizeof(KwoAccessRecord) == 68);

struct KwoAccessOutput {
    uint32_t size = sizeof(KwoAccessOutput);
    uint32_t reserved[8] = {};
};
static_assert(sizeof(KwoAccessOutput) == 36);

// What the library makes the object of a multimedia view from: the viewed resource's handle in the library and the
// view's words (first mip, 1, first slice, slice count).
struct KwoViewCreateRecord {
    uint32_t size = sizeof(KwoViewCreateRecord);
    uint32_t resource = 0;
    std::array<uint32_t, 4> words{};
};
static_assert(sizeof(KwoViewCreateRecord) == 24);

// One input of the library's processing call. Lists 0, 2 and 4 hold `firstCount` views each, lists 1, 3 and 5
// `secondCount`; a null list holds none. The caller names its views; the library is given its own objects of them.
struct KwoStreamRecord {
    static constexpr uint32_t kListCount = 6;
    static constexpr uint32_t kMaxListViews = 3;

    uint32_t firstCount;
    uint32_t secondCount;
    const void* view;
    // Only the views of active inputs count towards the device's policy on flagged resources.
    uint32_t active;
    const void* secondView;
    std::array<const void* const*, kListCount> lists;
};
YUB_DDI_OFFSET(KwoStreamRecord, active, 3 * 4);
YUB_DDI_SIZE(KwoStreamRecord, 44);

// The library's functions that the driver calls by their meaning; the rest serve the device's multimedia interface
// one by one.
using KwoCreateResourceFn = Entry<HResult, void*, const KwoResourceRecord*, KwoResourceOutput*>;
using KwoHandleFn = Entry<void, void*, uint32_t>;
using KwoOpenResourceFn = Entry<HResult, void*, const KwoOpenRecord*, KwoOpenOutput*>;
using KwoHandleIndexFn = Entry<void, void*, uint32_t, uint32_t>;
using KwoSubresourceFn = Entry<HResult, void*, const KwoSubresourceRecord*>;
using KwoCopyFn = Entry<HResult, void*, const KwoCopyRecord*>;
using KwoCopyRegionFn = Entry<HResult, void*, const KwoCopyRegionRecord*>;
using KwoQueryFn = Entry<HResult, void*, const KwoQueryRecord*, void*>;
using KwoNotifyFn = Entry<HResult, void*, const KwoQueryRecord*>;
using KwoAccessFn = Entry<HResult, void*, const KwoAccessRecord*, KwoAccessOutput*>;
using KwoIdentifiersFn = Entry<HResult, void*, const KwoIdentifierQuery*, KwoIdentifierList*>;
using KwoReportFn = Entry<HResult, void*, const KwoReportInput*, KwoReportOutput*>;
using KwoDestroyFn = Entry<void, void*>;

struct KwoFunctions {
    KwoCreateResourceFn createResource;
    KwoHandleFn destroyResource;
    KwoOpenResourceFn openResource;
    KwoHandleIndexFn destroySubresourceView;
    KwoSubresourceFn createSubresourceView;
    KwoCopyFn copy;
    KwoCopyRegionFn copyRegion;
    UnusedEntry unused7;
    KwoQueryFn queryResource;
    KwoNotifyFn notifyResource;
    KwoIdentifiersFn queryIdentifiers;
    KwoReportFn deliverReport;
    KwoAccessFn access;
    std::array<UnusedEntry, 96> interfaceFunctions;
};
YUB_DDI_SLOT(KwoFunctions, queryIdentifiers, 10);
YUB_DDI_SLOT(KwoFunctions, access, 12);
YUB_DDI_SLOT_COUNT(KwoFunctions, 109);

struct KwoCreateOutput {
    uint32_t size = sizeof(KwoCreateOutput);
    void* handle = nullptr;
    uint32_t word = 0;
    KwoDestroyFn destroy = nullptr;
    KwoFunctions functions{};
    uint32_t reserved113[40] = {};
};
YUB_DDI_OFFSET(KwoCreateOutput, functions, 4 * 4);
YUB_DDI_SIZE(KwoCreateOutput, 612);

// The export "KwoYubCreateDevice".
using KwoCreateDeviceFn = Entry<HResult, const KwoCreateArgs*, KwoCreateOutput*>;

}  // namespace yub::ddi
