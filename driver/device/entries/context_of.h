#pragma once

#include "driver/device/base/device_base.h"
#include "driver/device/ddi_device.h"
#include "driver/pipeline/device_context.h"
#include "platform/ddi/handles.h"

namespace yub {

// The hardware-layer context of the device behind a handle of the runtime's; null before it is made.
inline HwlDeviceContext* ContextOf(ddi::DeviceHandle device) {
    DeviceBase* hardware = DdiDevice::From(device).Hardware();
    return hardware ? hardware->Context() : nullptr;
}

}  // namespace yub
