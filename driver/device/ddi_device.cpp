#include "driver/device/ddi_device.h"

#include <cstring>
#include <memory>

#include "support/not_built.h"

namespace yub {

HResult DdiDevice::Init(const ddi::CreateDeviceArgs&) {
    return NOT_BUILT("device creation");
}

HResult CreateDdiDevice(Adapter& adapter, const ddi::CreateDeviceArgs& args) {
    if (!args.device) {
        return kFail;
    }
    std::memset(args.device.pointer, 0, sizeof(DdiDevice));
    DdiDevice* device = ::new (args.device.pointer) DdiDevice(adapter);
    if (Failed(device->Init(args))) {
        std::destroy_at(device);
        return kFail;
    }
    return kOk;
}

}  // namespace yub
