/*
 * Base versions of the submit queue's virtual methods: Init, Submit and ReserveSlot end in
 * NOT_BUILT, and Release deletes the object, which nobody may use afterwards.
 */
#include "driver/pipeline/hwl/submit_queue.h"

#include "driver/core/heap.h"
#include "support/not_built.h"

namespace yub {

HResult HwlSubmitQueue::Init() {
    return NOT_BUILT("the GPU context, fence and ring of a submit queue");
}

void HwlSubmitQueue::Release() {
    Delete(this);
}

HResult HwlSubmitQueue::Submit(HwlCmdList&) {
    return NOT_BUILT("submitting hardware command lists");
}

void HwlSubmitQueue::ReserveSlot(HwlSlotRecord&) {
    NOT_BUILT("reserving fence-ring slots");
}

}  // namespace yub
