#include "driver/formats/internal_op_device.h"

namespace yub::iop {

OpStatus InternalOpDevice::AllocGpuMemory(const GpuAllocRequest& request, GpuMemRecord& out) {
    if (!callbacks.allocGpuMemory) {
        return OpStatus::Incomplete;
    }
    if (!gpuMemEnabled) {
        return OpStatus::GpuMemoryGated;
    }
    const auto status = static_cast<OpStatus>(callbacks.allocGpuMemory(clientHandle, &request, &out));
    if (status == OpStatus::Done && request.alignment != 0 &&
        static_cast<int64_t>(out.address) % static_cast<int64_t>(request.alignment) != 0) {
        FreeGpuMemory(out.handle);
        return OpStatus::Incomplete;
    }
    return status;
}

OpStatus InternalOpDevice::FreeGpuMemory(uint32_t allocation) {
    if (!callbacks.freeGpuMemory) {
        return OpStatus::Incomplete;
    }
    if (!gpuMemEnabled) {
        return OpStatus::GpuMemoryGated;
    }
    return static_cast<OpStatus>(callbacks.freeGpuMemory(clientHandle, allocation));
}

void* InternalOpDevice::MapGpuMemory(uint32_t allocation, uint64_t offset) const {
    if (!callbacks.map) {
        return nullptr;
    }
    const MapRequest request{0, allocation, offset};
    return callbacks.map(clientHandle, &request);
}

void InternalOpDevice::UnmapGpuMemory(uint32_t allocation) const {
    if (callbacks.unmap) {
        callbacks.unmap(clientHandle, allocation);
    }
}

}  // namespace yub::iop
