#pragma once

#include <cstdint>

#include "driver/device/object_factory.h"

namespace yub {

class DeviceBase;
class DeviceChild;
struct ShaderCreateDesc;

// Makes and initialises the shader object of a stage through the hardware layer's factory. A program of another
// stage is refused before the object is initialised. On failure the half-made object is gone and the result is null;
// with `report` the runtime is told why: out of memory when the factory made nothing, else the initialisation's
// failure. The geometry stage has its own way, through the stream-output shader.
DeviceChild* CreateDeviceChild(DeviceBase& device, DdiStage stage, const ShaderCreateDesc& request,
                               uint32_t runtimeWord, bool report);

}  // namespace yub
