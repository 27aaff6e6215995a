#pragma once

#include <array>
#include <cstdint>

#include "platform/ddi/handles.h"
#include "platform/ddi/layout.h"
#include "support/bits.h"
#include "support/flag_set.h"

// The arguments of the callbacks for contexts and for the work that is given to them.
namespace yub::ddi {

// Goes to the kernel-mode driver with every new context.
struct ContextPrivateData {
    enum class Flag : uint32_t {
        UserModeDriver = 1 << 1,
        // The context kinds that skip work set these.
        FirstKindBit = 1 << 2,
        SecondKindBit = 1 << 3,
        Debug = 1 << 4,
        ShaderDebugging = 1 << 6,
        VirtualAddresses = 1 << 13,
    };

    uint32_t size = 64;
    FlagSet<Flag> flags;
    uint32_t commandBufferBytes;
    uint32_t allocationListSize;
    uint32_t patchListSize;
    uint32_t clientWord;
    uint32_t reserved[10];
};
static_assert(sizeof(ContextPrivateData) == 64);

// All there is to a context that is given commands by their GPU address.
struct CreateVirtualContextArgs {
    // Of `flags`: the work is accepted but not run.
    static constexpr uint32_t kNullRendering = 1;

    uint32_t nodeOrdinal;
    uint32_t gpuMask;
    uint32_t flags;
    const void* privateData;
    uint32_t privateDataSize;
    ContextHandle context;  // Out.
};
YUB_DDI_SIZE(CreateVirtualContextArgs, 24);

struct AllocationListEntry {
    static constexpr uint32_t kWritten = 1;

    AllocationHandle allocation;
    uint32_t flags;
};
static_assert(sizeof(AllocationListEntry) == 8);

// A place in the commands where the kernel-mode driver puts an allocation's address.
struct PatchLocation {
    // Of `slot`.
    static constexpr BitField<0, 10> kSlotId{};
    static constexpr BitField<10, 8> kKind{};
    // Of `driverFlags`: the next entry is for the high half of the address.
    static constexpr uint32_t kHasHighPart = 0x800;

    uint32_t allocationIndex;
    uint32_t slot;
    uint32_t driverFlags;
    uint32_t allocationOffset;
    uint32_t patchOffset;
    uint32_t splitOffset;
};
static_assert(sizeof(PatchLocation) == 24);

// What the runtime lends a legacy context for its next submission. The lists' sizes count entries.
struct CommandSpace {
    void* commands;
    uint32_t commandBytes;
    AllocationListEntry* allocationList;
    uint32_t allocationListSize;
    PatchLocation* patchList;
    uint32_t patchListSize;
};

struct CreateContextArgs {
    CreateVirtualContextArgs common;
    CommandSpace space;  // Out.
};

struct DestroyContextArgs {
    ContextHandle context;
};

// Submits the command space of a legacy context.
struct RenderArgs {
    enum class Flag : uint32_t {
        ResizeCommands = 1 << 0,
        ResizeAllocationList = 1 << 1,
        ResizePatchList = 1 << 2,
    };

    uint32_t commandBytes;
    uint32_t allocationCount;
    uint32_t patchCount;
    // Out; the sizes that the flags name also say what is wanted.
    CommandSpace nextSpace;
    FlagSet<Flag> flags;
    ContextHandle context;
    // Set by the buffers of the engines that are neither the upload engines nor the client engines.
    bool submissionFlag = false;
};

// Submits to virtual contexts.
struct SubmitCommandArgs {
    GpuAddress commands;
    uint32_t commandBytes;
    uint32_t flags;
    uint32_t contextCount;
    std::array<ContextHandle, 64> contexts;
    // Describes each stream of the submission to the kernel-mode driver.
    const void* privateData;
    uint32_t privateDataSize;
    // Allocations that may be on display and that the commands write.
    uint32_t primaryCount;
    std::array<AllocationHandle, 16> primaries;

    // The rest counts only with this.
    uint32_t hasMarkerSlots;
    uint32_t submissionNumber;
    uint32_t reserved360;
    uint32_t markerSlotCount;
    uint32_t reserved368[3];
    const uint32_t* markerSlots;
    uint32_t reserved384[4];
    uint32_t markerChunkCount;
    const AllocationHandle* markerChunks;
};
YUB_DDI_OFFSET(SubmitCommandArgs, contexts, 20);
YUB_DDI_OFFSET(SubmitCommandArgs, privateData, 276);
YUB_DDI_OFFSET(SubmitCommandArgs, primaries, 288);
YUB_DDI_OFFSET(SubmitCommandArgs, hasMarkerSlots, 352);
YUB_DDI_OFFSET(SubmitCommandArgs, markerSlotCount, 364);
YUB_DDI_OFFSET(SubmitCommandArgs, markerSlots, 380);
YUB_DDI_OFFSET(SubmitCommandArgs, markerChunks, 404);
YUB_DDI_SIZE(SubmitCommandArgs, 408);

struct PresentArgs {
    AllocationHandle source;
    AllocationHandle destination;
    // As the runtime gave it with the request.
    void* presentContext;
    ContextHandle context;
    uint32_t reserved[70];
};
YUB_DDI_SIZE(PresentArgs, 74 * 4);

struct PresentListArgs {
    struct Item {
        AllocationHandle source;
        uint32_t subresource;
    };

    void* presentContext;
    ContextHandle context;
    uint32_t count;
    const Item* items;
};

struct SetDisplayModeArgs {
    AllocationHandle primary;
    uint32_t reserved;
};

}  // namespace yub::ddi
