#pragma once

#include <cstdint>
#include <span>

#include "driver/pipeline/cmdlist/submit_fence_record.h"
#include "platform/ddi/callbacks/memory.h"
#include "platform/ddi/hresult.h"

namespace yub {

class HwlListRecorder;

// The record of the ring slot a submission signals: its number, and where and what the GPU writes into it.
struct HwlSlotRecord {
    uint32_t slot = 0;
    HwlSubmitFenceRecord fence;
};

// Submits hardware command lists to one engine of a GPU, each signalling a slot of the queue's fence ring.
class HwlQueueSubmitter {
public:
    virtual ~HwlQueueSubmitter() = default;

    virtual HResult Init() = 0;
    // Destroys the queue.
    virtual void Release() = 0;
    virtual HResult Submit(HwlListRecorder& list) = 0;
    virtual void ReserveSlot(HwlSlotRecord& record) = 0;
    // Changes mappings of reserved addresses after the queue's earlier submissions and before its later ones.
    virtual HResult SubmitAddressUpdates(std::span<const ddi::AddressUpdate> updates, bool doNotWait) = 0;
};

}  // namespace yub
