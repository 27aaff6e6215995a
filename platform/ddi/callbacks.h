/*
 * Declares the function tables through which the driver calls back into the runtime. An entry is
 * found by its position alone, so the order of the members is the interface, and unused members
 * hold the places of entries that the driver doesn't call. Most entries take a runtime handle and
 * a pointer to one argument structure. The slot checks after the tables stop the build when an
 * insertion or removal shifts a checked entry.
 */
#pragma once

#include <array>

#include "platform/ddi/callbacks/escape.h"
#include "platform/ddi/callbacks/memory.h"
#include "platform/ddi/callbacks/submission.h"
#include "platform/ddi/callbacks/sync.h"
#include "platform/ddi/entry.h"

// The two tables that the runtime hands to each device.
namespace yub::ddi {

// Args brings its own const: a const structure is input only, while the callee can write results
// into the others.
template <typename Args>
using DeviceCallback = Entry<HResult, RuntimeDeviceHandle, Args*>;

// The services of the kernel-mode driver.
struct DeviceCallbacks {
    DeviceCallback<const PresentArgs> present;
    DeviceCallback<const PresentListArgs> presentList;
    DeviceCallback<AllocateArgs> allocate;
    DeviceCallback<const AllocationSet> deallocate;
    DeviceCallback<SetDisplayModeArgs> setDisplayMode;
    DeviceCallback<const SetPriorityArgs> setPriority;
    DeviceCallback<RenderArgs> render;
    DeviceCallback<LockArgs> lock;
    DeviceCallback<const UnlockArgs> unlock;
    // Takes the adapter's handle, unlike its neighbours, so DeviceCallback doesn't fit here.
    Entry<HResult, RuntimeAdapterHandle, const EscapeArgs*> escape;
    DeviceCallback<const QueryResidencyArgs> queryResidency;
    // The number in an unused name is its first slot. This one fills 11 to 13, which puts
    // createContext at 14.
    UnusedEntry unused11[3];
    DeviceCallback<CreateContextArgs> createContext;
    DeviceCallback<const DestroyContextArgs> destroyContext;
    DeviceCallback<CreateSemaphoreArgs> createSemaphore;
    DeviceCallback<const DestroySyncObjectArgs> destroySyncObject;
    // This entry and the next have the same type, so swapping them would still compile and pass
    // the slot checks, yet exchange waiting and signalling.
    DeviceCallback<const SemaphoreBatch> waitForSemaphores;
    DeviceCallback<const SemaphoreBatch> signalSemaphores;
    UnusedEntry unused20[2];
    DeviceCallback<const OfferArgs> offer;
    DeviceCallback<ReclaimArgs> reclaim;
    DeviceCallback<CreateMonitoredFenceArgs> createMonitoredFence;
    UnusedEntry unused25[4];
    DeviceCallback<MakeResidentArgs> makeResident;
    UnusedEntry unused30;
    DeviceCallback<const WaitFromCpuArgs> waitFromCpu;
    UnusedEntry unused32;
    DeviceCallback<const WaitFromGpuArgs> waitFromGpu;
    UnusedEntry unused34;
    DeviceCallback<CreatePagingQueueArgs> createPagingQueue;
    DeviceCallback<const DestroyPagingQueueArgs> destroyPagingQueue;
    UnusedEntry unused37[3];
    DeviceCallback<ReserveGpuAddressArgs> reserveGpuAddress;
    DeviceCallback<MapGpuAddressArgs> mapGpuAddress;
    DeviceCallback<const FreeGpuAddressArgs> freeGpuAddress;
    DeviceCallback<const UpdateGpuAddressesArgs> updateGpuAddresses;
    DeviceCallback<CreateVirtualContextArgs> createVirtualContext;
    DeviceCallback<const SubmitCommandArgs> submitCommand;
    UnusedEntry unused46;
    DeviceCallback<const SignalFromGpuArgs> signalFromGpu;
};
// Checking one entry after a gap also guards the length of the gap: with unused25 one element
// short, makeResident would land in slot 28 and fail its check.
YUB_DDI_SLOT(DeviceCallbacks, setDisplayMode, 4);
YUB_DDI_SLOT(DeviceCallbacks, render, 6);
YUB_DDI_SLOT(DeviceCallbacks, escape, 9);
YUB_DDI_SLOT(DeviceCallbacks, createContext, 14);
YUB_DDI_SLOT(DeviceCallbacks, createSemaphore, 16);
YUB_DDI_SLOT(DeviceCallbacks, offer, 22);
YUB_DDI_SLOT(DeviceCallbacks, createMonitoredFence, 24);
YUB_DDI_SLOT(DeviceCallbacks, makeResident, 29);
YUB_DDI_SLOT(DeviceCallbacks, waitFromGpu, 33);
YUB_DDI_SLOT(DeviceCallbacks, updateGpuAddresses, 43);
YUB_DDI_SLOT(DeviceCallbacks, signalFromGpu, 47);

// The services of the runtime's core layer, which knows the application's objects.
struct CoreCallbacks {
    Entry<void, RuntimeDeviceHandle, HResult> setError;
    Entry<void, RuntimeCommandListHandle, HResult> setCommandListError;
    Entry<void, RuntimeCommandListHandle, RuntimeTableHandle> setCommandListTable;
    UnusedEntry unused3;
    // Takes the same arguments as createVirtualContext in the device table, but is called with the
    // queue's handle in place of the device's.
    Entry<HResult, RuntimeQueueHandle, CreateVirtualContextArgs*> createQueueContext;
    Entry<HResult, RuntimeQueueHandle, const DestroyContextArgs*> destroyQueueContext;
    UnusedEntry unused6[2];
    // Here and in reclaim the paging queue is a parameter of its own, which the entries of the
    // same name in the device table don't have.
    Entry<HResult, RuntimeDeviceHandle, RuntimePagingQueueHandle, MakeResidentArgs*> makeResident;
    DeviceCallback<const EvictArgs> evict;
    Entry<HResult, RuntimeDeviceHandle, RuntimePagingQueueHandle, ReclaimArgs*> reclaim;
    DeviceCallback<const OfferArgs> offer;
};
// The runtime's own re-issue of the state that it keeps for a device, one entry for each group of state. An entry is
// given the range of slots that it re-issues: (0, 0xFFFFFFFF) for all of them, (0, 0) for a group without slots.
struct StateRefreshCallbacks {
    static constexpr uint32_t kEntryCount = 40;
    static constexpr uint32_t kWholeRange = 0xFFFFFFFF;

    // All groups share one signature, so the compiler can't tell a wrong index from a right one.
    std::array<Entry<void, RuntimeDeviceHandle, uint32_t /*start*/, uint32_t /*count*/>, kEntryCount> entries;
};

YUB_DDI_SLOT(CoreCallbacks, createQueueContext, 4);
YUB_DDI_SLOT(CoreCallbacks, makeResident, 8);
// Eleven would mean a lost entry: the last one, offer, is in slot 11, counted from 0.
YUB_DDI_SLOT_COUNT(CoreCallbacks, 12);

}  // namespace yub::ddi
