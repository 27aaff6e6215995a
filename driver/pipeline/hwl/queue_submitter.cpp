/*
 * Destroys the submitter on which it is called, through Delete.
 */
#include "driver/pipeline/hwl/queue_submitter.h"

#include "driver/core/heap.h"

namespace yub {

void HwlQueueSubmitter::Release() {
    Delete(this);
}

}  // namespace yub
