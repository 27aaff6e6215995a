/*
 * Owns the service and internal-operation objects of up to four GPUs on behalf of a device, taken
 * over by AdoptGpu and deleted with the context, and answers which GPU a node mask means.
 */
#include "driver/pipeline/context_services.h"

#include <algorithm>
#include <bit>

#include "driver/device/adapter/adapter.h"
#include "driver/device/adapter/ddi_adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/pipeline/hwl/gpu_services.h"
#include "driver/pipeline/hwl/internal_ops.h"
#include "driver/pipeline/hwl/surface.h"
#include "driver/pipeline/resource_layout.h"
#include "platform/ddi/records/command_lists.h"
#include "support/bits.h"

namespace yub {

HwlContextServices::HwlContextServices(DeviceBase& owner, const DdiAdapter& adapter)
    : owner_(owner), adapter_(adapter) {}

HwlContextServices::~HwlContextServices() {
    for (uint32_t gpu = 0; gpu < kMaxGpus; ++gpu) {
        Delete(internalOps_[gpu]);
        Delete(gpuDevices_[gpu]);
    }
}

const HwlDeviceSettings& HwlContextServices::Settings() const {
    return adapter_.Settings();
}

uint32_t HwlContextServices::GpuCount() const {
    // The per-GPU arrays have kMaxGpus places, so an adapter with more GPUs counts as four.
    return std::min(adapter_.GpuCount(), kMaxGpus);
}

void HwlContextServices::AdoptGpu(uint32_t gpu, HwlGpuServices* device, HwlInternalOps* ops) {
    Delete(std::exchange(gpuDevices_[gpu], device));
    Delete(std::exchange(internalOps_[gpu], ops));
}

// Mask 6 gives GPU 1, its lowest set bit. The output is written even when the result is false,
// which also happens when no device was adopted for that GPU.
bool HwlContextServices::GpuOfNodeMask(uint32_t nodeMask, uint32_t& gpu) const {
    gpu = nodeMask == 0 ? 0 : static_cast<uint32_t>(std::countr_zero(nodeMask));
    return gpu < GpuCount() && gpuDevices_[gpu] != nullptr;
}

HwlStatus HwlContextServices::ComputeLayout(uint32_t gpu, HwlResourceLayout& layout) {
    return HwlComputeResourceLayout(adapter_.LayoutService(gpu), layout);
}

}  // namespace yub
