#pragma once

#include "platform/ddi/adapter.h"

namespace yub {

class Adapter;

// The object behind the runtime's device handle, built in the runtime's memory.
class DdiDevice {
public:
    static DdiDevice& From(ddi::DeviceHandle handle) { return *static_cast<DdiDevice*>(handle.pointer); }

    explicit DdiDevice(Adapter& adapter) : adapter_(adapter) {}

    HResult Init(const ddi::CreateDeviceArgs& args);

    Adapter& GetAdapter() const { return adapter_; }

private:
    Adapter& adapter_;
};

// Whatever went wrong, the result is kFail and the memory holds no device.
HResult CreateDdiDevice(Adapter& adapter, const ddi::CreateDeviceArgs& args);

}  // namespace yub
