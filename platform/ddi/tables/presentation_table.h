/*
 * Lays out the table of presentation functions and the records they take. Each function gets a
 * pointer to one record, which carries the device, the inputs and the places for answers, and
 * returns an HResult for success or failure. Both the field order of the records and the slot
 * order of the table are fixed by the runtime, so the checks hold record sizes and slot numbers to
 * known values.
 */
#pragma once

#include <cstdint>

#include "platform/ddi/entry.h"
#include "platform/ddi/handles.h"
#include "platform/ddi/layout.h"

namespace yub::ddi {

// The words of the runtime's record of gamma capabilities: four words of limits and 1,025 control points.
inline constexpr uint32_t kGammaCapsWords = 1029;

// Each starts with the device. "Out" marks what the driver writes back.
struct GammaCapsArgs {
    DeviceHandle device;
    // Points to the runtime's record of kGammaCapsWords words, 4 + 1,025 = 1,029. No size is
    // passed along, so the driver must rely on that constant.
    void* caps;
};
YUB_DDI_SIZE(GammaCapsArgs, 8);

struct ResourcePriorityArgs {
    DeviceHandle device;
    ResourceHandle resource;
    uint32_t priority;
};
// Three fields of four bytes make 12, which holds only where handles are four bytes wide. The
// other sizes here assume the same of pointers.
YUB_DDI_SIZE(ResourcePriorityArgs, 12);

struct ResourceResidencyArgs {
    DeviceHandle device;
    const ResourceHandle* resources;
    uint32_t* statuses;  // Out, one per resource.
    uint32_t count;
};
YUB_DDI_SIZE(ResourceResidencyArgs, 16);

struct RotateIdentitiesArgs {
    DeviceHandle device;
    // The order of the handles matters, since identities move from one position in this array to
    // another.
    const ResourceHandle* resources;
    uint32_t count;
};
YUB_DDI_SIZE(RotateIdentitiesArgs, 12);

struct ResolveSharedArgs {
    DeviceHandle device;
    ResourceHandle resource;
};
YUB_DDI_SIZE(ResolveSharedArgs, 8);

struct OfferResourcesArgs {
    DeviceHandle device;
    const ResourceHandle* resources;
    uint32_t count;
    uint32_t priority;
};
YUB_DDI_SIZE(OfferResourcesArgs, 16);

struct ReclaimResourcesArgs {
    DeviceHandle device;
    const ResourceHandle* resources;
    uint32_t* discarded;  // Out, one per resource; may be null.
    uint32_t count;
};
YUB_DDI_SIZE(ReclaimResourcesArgs, 16);

struct DefaultPairArgs {
    DeviceHandle device;
    uint32_t request;
    uint32_t pair[2];  // Out.
};
YUB_DDI_SIZE(DefaultPairArgs, 16);

struct DefaultLevelsArgs {
    DeviceHandle device;
    uint32_t request[2];
    // Five words after the device and two request words: 4 + 8 + 20 = 32 bytes.
    uint32_t levels[5];  // Out.
};
YUB_DDI_SIZE(DefaultLevelsArgs, 32);

struct DeviceQueryArgs {
    DeviceHandle device;
    uint32_t request[2];
    uint32_t answer[2];  // Out.
};
YUB_DDI_SIZE(DeviceQueryArgs, 20);

struct DisplayModeArgs {
    DeviceHandle device;
    ResourceHandle resource;
    uint32_t subresource;
};
YUB_DDI_SIZE(DisplayModeArgs, 12);

// The driver leaves the unused slots as the runtime passed them.
struct PresentationTable {
    UnusedEntry unused0;
    Entry<HResult, GammaCapsArgs*> getGammaCaps;
    Entry<HResult, DisplayModeArgs*> setDisplayMode;
    Entry<HResult, ResourcePriorityArgs*> setResourcePriority;
    Entry<HResult, ResourceResidencyArgs*> queryResourceResidency;
    Entry<HResult, RotateIdentitiesArgs*> rotateResourceIdentities;
    UnusedEntry unused6;
    Entry<HResult, ResolveSharedArgs*> resolveSharedResource;
    UnusedEntry unused8;
    Entry<HResult, OfferResourcesArgs*> offerResources;
    Entry<HResult, ReclaimResourcesArgs*> reclaimResources;
    Entry<HResult, DefaultPairArgs*> getDefaultPair;
    Entry<HResult, DefaultLevelsArgs*> getDefaultLevels;
    // Fills slots 13 to 16, so that queryDeviceInfo lands on 17.
    UnusedEntry unused13[4];
    Entry<HResult, DeviceQueryArgs*> queryDeviceInfo;
    UnusedEntry unused18[3];
};
YUB_DDI_SLOT(PresentationTable, offerResources, 9);
YUB_DDI_SLOT(PresentationTable, queryDeviceInfo, 17);
YUB_DDI_SLOT_COUNT(PresentationTable, 21);

}  // namespace yub::ddi
