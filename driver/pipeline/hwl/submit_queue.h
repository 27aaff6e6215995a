#pragma once

#include <cstdint>

#include "platform/ddi/hresult.h"

namespace yub {

class HwlCmdList;

// The one-word record of the ring slot a submission signals.
struct HwlSlotRecord {
    uint32_t slot = 0;
};

// Submits hardware command lists to one engine of a GPU, each signalling a slot of the queue's fence ring.
class HwlSubmitQueue {
public:
    virtual ~HwlSubmitQueue() = default;

    virtual HResult Init();
    // Destroys the queue.
    virtual void Release();
    virtual HResult Submit(HwlCmdList& list);
    virtual void ReserveSlot(HwlSlotRecord& record);
};

}  // namespace yub
