#pragma once

#include "driver/core/heap.h"
#include "driver/pipeline/cmdlist/submit_queue.h"
#include "driver/pipeline/hwl/gpu_services.h"
#include "driver/pipeline/hwl/queue_submitter.h"

namespace yub {

class HwlGpuDevice;

// A Direct3D 12 queue's submit queue on one engine: the GPU device's queue for the engine, made by Init.
class HwlSubmitQueueSubmitter final : public HwlQueueSubmitter {
public:
    HwlSubmitQueueSubmitter(HwlGpuDevice& device, const HwlSubmitQueueRequest& request)
        : device_(device), request_(request) {}

    HResult Init() override;
    void Release() override;
    HResult Submit(HwlListRecorder& list) override;
    void ReserveSlot(HwlSlotRecord& record) override;
    HResult SubmitAddressUpdates(std::span<const ddi::AddressUpdate> updates, bool doNotWait) override;

    HwlSubmitQueue* Queue() const { return queue_.get(); }

private:
    HwlGpuDevice& device_;
    HwlSubmitQueueRequest request_;
    UniquePtr<HwlSubmitQueue> queue_;
};

}  // namespace yub
