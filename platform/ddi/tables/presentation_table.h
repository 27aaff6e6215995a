#pragma once

#include <cstdint>

#include "platform/ddi/entry.h"
#include "platform/ddi/handles.h"
#include "platform/ddi/layout.h"

namespace yub::ddi {

// Each starts with the device.
struct DefaultLevelsArgs;
struct DefaultPairArgs;
struct DeviceQueryArgs;
struct GammaCapsArgs;
struct OfferResourcesArgs;
struct ReclaimResourcesArgs;
struct ResolveSharedArgs;
struct ResourcePriorityArgs;
struct ResourceResidencyArgs;
struct RotateIdentitiesArgs;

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
    UnusedEntry unused13[4];
    Entry<HResult, DeviceQueryArgs*> queryDeviceInfo;
    UnusedEntry unused18[3];
};
YUB_DDI_SLOT(PresentationTable, offerResources, 9);
YUB_DDI_SLOT(PresentationTable, queryDeviceInfo, 17);
YUB_DDI_SLOT_COUNT(PresentationTable, 21);

}  // namespace yub::ddi
