/*
 * Passes a Direct3D 12 queue's work on to the GPU device's submit queue for one engine. Init must
 * succeed before Submit or ReserveSlot, which need the queue to exist; SubmitAddressUpdates
 * answers kFail without one.
 */
#include "driver/pipeline/hwl/services/submit_queue_submitter.h"

#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/services/cmd_list_recorder.h"

namespace yub {

HResult HwlSubmitQueueSubmitter::Init() {
    queue_ = device_.CreateSubmitQueue(request_);
    return queue_ ? kOk : kFail;
}

void HwlSubmitQueueSubmitter::Release() {
    Delete(this);
}

HResult HwlSubmitQueueSubmitter::Submit(HwlListRecorder& list) {
    return ToHresult(queue_->Submit(HwlCmdListRecorder::ListOf(list)));
}

void HwlSubmitQueueSubmitter::ReserveSlot(HwlSlotRecord& record) {
    record.fence = queue_->ReserveSlot();
    // The slot is the fence value cut to 32 bits.
    record.slot = static_cast<uint32_t>(record.fence.value);
}

HResult HwlSubmitQueueSubmitter::SubmitAddressUpdates(std::span<const ddi::AddressUpdate> updates, bool doNotWait) {
    return queue_ ? queue_->SubmitCommand(updates, doNotWait) : kFail;
}

}  // namespace yub
