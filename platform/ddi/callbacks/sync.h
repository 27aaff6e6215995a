#pragma once

#include <array>
#include <cstdint>

#include "platform/ddi/handles.h"
#include "platform/ddi/layout.h"

// The arguments of the callbacks for synchronisation objects.
namespace yub::ddi {

enum class SyncObjectKind : uint32_t { Semaphore = 2, MonitoredFence = 5 };

struct CreateSemaphoreArgs {
    SyncObjectKind kind = SyncObjectKind::Semaphore;
    uint32_t maxCount;
    uint32_t reserved[15];
    SyncObjectHandle semaphore;  // Out.
};
static_assert(offsetof(CreateSemaphoreArgs, semaphore) == 68);

// A 64-bit value that both the CPU and the GPU can see.
struct CreateMonitoredFenceArgs {
    SyncObjectKind kind = SyncObjectKind::MonitoredFence;
    uint32_t flags;
    uint64_t initialValue;
    const uint64_t* cpuAddress;  // Out.
    GpuAddress gpuAddress;       // Out.
    uint32_t gpuMask;
    uint32_t reserved[11];
    SyncObjectHandle fence;  // Out.
};
YUB_DDI_OFFSET(CreateMonitoredFenceArgs, cpuAddress, 16);
YUB_DDI_OFFSET(CreateMonitoredFenceArgs, gpuMask, 32);
YUB_DDI_OFFSET(CreateMonitoredFenceArgs, fence, 80);
YUB_DDI_SIZE(CreateMonitoredFenceArgs, 88);

struct DestroySyncObjectArgs {
    SyncObjectHandle object;
};

// Semaphores for a context to signal, or to wait for, after the work that it already has.
struct SemaphoreBatch {
    ContextHandle context;
    uint32_t count;
    std::array<SyncObjectHandle, 32> semaphores;
};

struct WaitFromCpuArgs {
    uint32_t count;
    const SyncObjectHandle* fences;
    const uint64_t* values;
};

struct WaitFromGpuArgs {
    ContextHandle context;
    uint32_t count;
    const SyncObjectHandle* fences;
    uint32_t reserved;
    const uint64_t* values;
    uint32_t reservedTail[15];
};
YUB_DDI_OFFSET(WaitFromGpuArgs, values, 16);
YUB_DDI_SIZE(WaitFromGpuArgs, 80);

struct SignalFromGpuArgs {
    uint32_t count;
    const SyncObjectHandle* fences;
    uint32_t flags;
    uint32_t contextCount;
    const ContextHandle* contexts;
    uint32_t reserved;
    const uint64_t* values;
    uint32_t reservedTail[15];
};
YUB_DDI_OFFSET(SignalFromGpuArgs, values, 24);
YUB_DDI_SIZE(SignalFromGpuArgs, 88);

}  // namespace yub::ddi
