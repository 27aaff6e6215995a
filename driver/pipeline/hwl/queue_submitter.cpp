#include "driver/pipeline/hwl/queue_submitter.h"

#include "driver/core/heap.h"
#include "support/not_built.h"

namespace yub {

HResult HwlQueueSubmitter::Init() {
    return NOT_BUILT("the GPU context, fence and ring of a submit queue");
}

void HwlQueueSubmitter::Release() {
    Delete(this);
}

HResult HwlQueueSubmitter::Submit(HwlListRecorder&) {
    return NOT_BUILT("submitting hardware command lists");
}

void HwlQueueSubmitter::ReserveSlot(HwlSlotRecord&) {
    NOT_BUILT("reserving fence-ring slots");
}

}  // namespace yub
