#pragma once

#include "driver/device/ddi_device.h"
#include "driver/hwl/device/hwl_device.h"
#include "platform/ddi/handles.h"

namespace yub {

class HwlDeviceContext;

// The hardware-layer context of the device behind the runtime's handle; null while there is none.
inline HwlDeviceContext* PipelineContextOf(ddi::DeviceHandle device) {
    auto* hardware = dynamic_cast<HwlDevice*>(DdiDevice::From(device).Hardware());
    return hardware ? hardware->Context() : nullptr;
}

}  // namespace yub
