#pragma once

#include <cstdint>

#include "platform/ddi/callbacks.h"
#include "platform/ddi/entry.h"
#include "platform/ddi/layout.h"

// What the driver and the sibling compute library "ferrox.dll" hand each other. The library's one export,
// "D3DFERROXCreateInterface", takes a ComputeCreateInput and fills a ComputeCreateOutput; it answers 0 on success.
namespace yub::ddi {

// The engine that the library's work goes to.
struct ComputeEngineInfo {
    static constexpr uint32_t kSeveralEngines = 0xFFFFFF;

    uint32_t engine;
    uint32_t one;
    uint32_t reserved;
    void* block;  // 64 bytes that stay valid while the library runs.
    uint32_t blockBytes;
};
YUB_DDI_SIZE(ComputeEngineInfo, 20);

// Memory that the driver lends the library: 4096 bytes, mapped.
struct ComputeMemoryBlock {
    void* memory;  // The driver's object.
    void* cpuAddress;
    uint64_t bytes;
};
YUB_DDI_SIZE(ComputeMemoryBlock, 16);

struct ComputeAllocation {
    AllocationHandle allocation;
    uint32_t adapterWord;
    ComputeMemoryBlock* block;
};
YUB_DDI_SIZE(ComputeAllocation, 12);

// One batch of allocations that the library's work uses.
struct ComputeSubmission {
    uint32_t ownerWord;
    uint32_t listCount;
    uint32_t* list;
    uint32_t count;
    const AllocationHandle* allocations;
};
YUB_DDI_SIZE(ComputeSubmission, 20);

// The context comes back as the first argument of each callback; the callbacks answer 0 on success.
using ComputeQueryEngine = Entry<uint32_t, void*, ComputeEngineInfo*>;
using ComputeAllocate = Entry<uint32_t, void*, uint32_t, ComputeAllocation*>;
using ComputeFree = Entry<void, void*, ComputeAllocation*>;

struct ComputeCreateInput {
    static constexpr uint32_t kVersion = 1;

    uint32_t version = kVersion;
    uint32_t reserved = 0;
    void* context = nullptr;
    RuntimeDeviceHandle device{};
    uint32_t chipWord = 0;
    DeviceCallback<CreateContextArgs> createContext = nullptr;
    DeviceCallback<const DestroyContextArgs> destroyContext = nullptr;
    DeviceCallback<RenderArgs> render = nullptr;
    Entry<HResult, RuntimeAdapterHandle, const EscapeArgs*> escape = nullptr;
    ComputeQueryEngine queryEngine = nullptr;
    ComputeAllocate allocate = nullptr;
    ComputeFree free = nullptr;
};
YUB_DDI_OFFSET(ComputeCreateInput, createContext, 5 * 4);
YUB_DDI_SIZE(ComputeCreateInput, 12 * 4);

struct ComputeCreateOutput {
    void* handle = nullptr;
    Entry<uint32_t, void*, const ComputeSubmission*> submit = nullptr;
    Entry<uint32_t, void*> finish = nullptr;
    Entry<void, void*> destroy = nullptr;
};
YUB_DDI_SIZE(ComputeCreateOutput, 16);

using ComputeCreateInterface = Entry<uint32_t, const ComputeCreateInput*, ComputeCreateOutput*>;

}  // namespace yub::ddi
