#pragma once

#include "driver/core/hwl_status.h"
#include "platform/ddi/hresult.h"

namespace yub {

class DeviceBase;

// A device's instance of the surface address library. The hardware layer derives from it, to give the chip's
// registers and to translate tile words.
class SurfaceAddressClient {
public:
    explicit SurfaceAddressClient(DeviceBase& device) : device_(device) {}
    virtual ~SurfaceAddressClient() = default;

    // Creates the library instance.
    HwlStatus Init();
    // As after the device's creation.
    virtual HResult Reset();

protected:
    DeviceBase& Device() const { return device_; }

private:
    DeviceBase& device_;
};

}  // namespace yub
