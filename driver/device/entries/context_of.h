#pragma once

#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"
#include "driver/device/entries/entries.h"
#include "driver/device/resources/ddi_resource.h"
#include "driver/pipeline/context_services.h"
#include "platform/ddi/handles.h"

namespace yub {

// The hardware-layer context of the device behind a handle of the runtime's; null before it is made.
inline HwlContextServices* ContextOf(ddi::DeviceHandle device) {
    DeviceBase* hardware = DdiDevice::From(device).Hardware();
    return hardware ? hardware->ContextServices() : nullptr;
}

// The hardware-layer surface of a resource; null for a null handle.
inline const HwlSurface* SurfaceOf(ddi::ResourceHandle handle) {
    const DdiResource* resource = ObjectOf<DdiResource>(handle);
    return resource ? resource->Surface() : nullptr;
}

}  // namespace yub
