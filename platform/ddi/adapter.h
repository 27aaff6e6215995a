#pragma once

#include <cstdint>

#include "platform/ddi/entry.h"
#include "platform/ddi/handles.h"
#include "platform/ddi/layout.h"
#include "support/bits.h"

// Opening an adapter, and what can be done with one.
namespace yub::ddi {

struct CapsQuery;
struct CoreCallbacks;
struct StateRefreshCallbacks;
struct DeviceCallbacks;

// The interface version of Direct3D 12, and the build of it that the driver is written to.
constexpr uint32_t kInterfaceVersion12 = 0xC0002;
constexpr uint32_t kInterfaceBuild = 0x80000;

struct QueryAdapterInfoArgs {
    void* data;
    uint32_t size;
};

struct AdapterCallbacks {
    Entry<HResult, RuntimeAdapterHandle, const QueryAdapterInfoArgs*> queryAdapterInfo;
};

struct CreateDeviceArgs {
    // Of `flags`. Older interface versions name their feature tier in two pieces.
    static constexpr BitField<1, 3> kTierLow{};
    static constexpr BitFlag<4> kSingleThreaded{};
    static constexpr BitField<6, 2> kTierHigh{};
    static constexpr BitFlag<31> kNoDriverThreads{};

    RuntimeDeviceHandle runtimeDevice;
    uint32_t interfaceVersion;
    uint32_t interfaceBuild;
    const DeviceCallbacks* deviceCallbacks;
    DeviceHandle device;
    const CoreCallbacks* coreCallbacks;
    uint32_t flags;
    // The core layer's handle and its re-issue of the device's state; none for a runtime that does not offer it.
    RuntimeDeviceHandle coreLayer;
    const StateRefreshCallbacks* stateRefresh;
};
YUB_DDI_OFFSET(CreateDeviceArgs, deviceCallbacks, 12);
YUB_DDI_OFFSET(CreateDeviceArgs, device, 16);
YUB_DDI_OFFSET(CreateDeviceArgs, flags, 24);

enum class TableKind : uint32_t { Device, CommandList, Queue, Presentation };

// The runtime asks for a command-list table for each.
enum class CommandListType : uint32_t { Direct, Bundle };
constexpr uint32_t kCommandListTypeCount = 2;

struct AdapterTable {
    Entry<size_t, AdapterHandle, const CreateDeviceArgs*> calcPrivateDeviceSize;
    Entry<HResult, AdapterHandle, const CreateDeviceArgs*> createDevice;
    Entry<HResult, AdapterHandle> close;
    // Without an array it gives the count. A version has the interface version above the build.
    Entry<HResult, AdapterHandle, uint32_t* /*count*/, uint64_t* /*versions*/> getSupportedVersions;
    Entry<HResult, AdapterHandle, const CapsQuery*> getCaps;
    Entry<HResult, AdapterHandle, uint32_t* /*count*/, void* /*requests*/> getOptionalTables;
    Entry<HResult, AdapterHandle, TableKind, void* /*table*/, size_t /*size*/, CommandListType, RuntimeTableHandle>
        fillTable;
    Entry<void, DeviceHandle> destroyDevice;
};
YUB_DDI_SLOT_COUNT(AdapterTable, 8);

struct OpenAdapterArgs {
    RuntimeAdapterHandle runtimeAdapter;
    AdapterHandle adapter;  // Out.
    const AdapterCallbacks* callbacks;
    AdapterTable* table;  // The driver fills it.
};
YUB_DDI_OFFSET(OpenAdapterArgs, table, 12);

// The driver's one export, "OpenAdapter12".
using OpenAdapterEntry = Entry<HResult, OpenAdapterArgs*>;

}  // namespace yub::ddi
