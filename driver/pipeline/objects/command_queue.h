#pragma once

#include <cstdint>

#include "driver/core/heap.h"
#include "platform/ddi/handles.h"
#include "platform/ddi/hresult.h"

namespace yub {

class HwlContextServices;
class HwlQueueSubmitter;

// A queue of the runtime: the submit queue of one engine of one GPU.
class CommandQueue {
public:
    // E_FAIL when no engine is free or the submit queue cannot be made; E_INVALIDARG for a GPU the adapter lacks.
    static HResult Create(HwlContextServices& context, uint32_t queueFlags, uint32_t priority, uint32_t nodeMask,
                          ddi::RuntimeQueueHandle runtimeQueue, UniquePtr<CommandQueue>& out);

    CommandQueue(HwlContextServices& context, uint32_t queueFlags, uint32_t priority, uint32_t gpu)
        : context_(context), priority_(priority), queueFlags_(queueFlags), gpu_(gpu) {}
    ~CommandQueue();
    CommandQueue(const CommandQueue&) = delete;
    CommandQueue& operator=(const CommandQueue&) = delete;

    HwlContextServices& Context() const { return context_; }
    HwlQueueSubmitter& SubmitQueue() const { return *submitQueue_; }
    uint32_t Gpu() const { return gpu_; }
    uint32_t Engine() const { return engine_; }

private:
    HwlContextServices& context_;
    HwlQueueSubmitter* submitQueue_ = nullptr;
    uint32_t priority_;
    uint32_t queueFlags_;
    uint32_t gpu_;
    uint32_t engine_ = 0;
};

}  // namespace yub
