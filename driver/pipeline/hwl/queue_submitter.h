#pragma once

#include <cstdint>

#include "platform/ddi/hresult.h"

namespace yub {

class HwlListRecorder;

// The one-word record of the ring slot a submission signals.
struct HwlSlotRecord {
    uint32_t slot = 0;
};

// Submits hardware command lists to one engine of a GPU, each signalling a slot of the queue's fence ring.
class HwlQueueSubmitter {
public:
    virtual ~HwlQueueSubmitter() = default;

    virtual HResult Init();
    // Destroys the queue.
    virtual void Release();
    virtual HResult Submit(HwlListRecorder& list);
    virtual void ReserveSlot(HwlSlotRecord& record);
};

}  // namespace yub
