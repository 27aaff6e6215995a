/*
 * Ties a runtime queue to one hardware engine for its whole life. Create finds the GPU from the
 * node mask, picks an engine, makes and initializes the submit queue, and only then counts the
 * engine as used. The destructor undoes the last two steps.
 */
#include "driver/pipeline/objects/command_queue.h"

#include "driver/pipeline/context_services.h"
#include "driver/pipeline/hwl/gpu_services.h"
#include "driver/pipeline/hwl/queue_submitter.h"
#include "support/bits.h"

namespace yub {

HResult CommandQueue::Create(HwlContextServices& context, uint32_t queueFlags, uint32_t priority, uint32_t nodeMask,
                             ddi::RuntimeQueueHandle runtimeQueue, UniquePtr<CommandQueue>& out) {
    out = nullptr;
    uint32_t gpu = 0;
    if (!context.GpuOfNodeMask(nodeMask, gpu)) {
        return kInvalidArg;
    }
    const uint32_t engine = context.ChooseEngine(gpu, queueFlags);
    if (engine == kNoEngine) {
        return kFail;
    }
    UniquePtr<CommandQueue> queue = New<CommandQueue>(context, queueFlags, priority, gpu);
    if (!queue) {
        return kFail;
    }
    const HwlSubmitterDesc desc = {
        .context = &context, .engine = engine, .gpu = gpu, .priority = priority, .runtimeQueue = runtimeQueue};
    HwlQueueSubmitter* submitQueue = context.GpuDevice(gpu)->CreateSubmitQueue(desc);
    if (!submitQueue) {
        return kFail;
    }
    if (Failed(submitQueue->Init())) {
        // The queue object does not hold the submit queue yet, so its destructor would not release
        // it.
        submitQueue->Release();
        return kFail;
    }
    // Counted only after the last step that can fail, so no error path has to take the count back.
    context.AddEngineUse(gpu, engine);
    queue->submitQueue_ = submitQueue;
    queue->engine_ = engine;
    out = std::move(queue);
    return kOk;
}

CommandQueue::~CommandQueue() {
    // Null when Create gave up early; such a queue never added an engine use, so it must not
    // remove one.
    if (submitQueue_) {
        context_.RemoveEngineUse(gpu_, engine_);
        submitQueue_->Release();
    }
}

}  // namespace yub
