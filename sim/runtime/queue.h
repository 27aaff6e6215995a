#pragma once

#include <atomic>
#include <cstdint>

#include "platform/ddi/handles.h"
#include "sim/runtime/runtime.h"

namespace yub::sim {

// A command queue of the simulated runtime. The driver makes the GPU context of such a queue through the core
// layer's queue-context callbacks, which reach the kernel-mode driver of the queue's device.
class RuntimeQueue {
public:
    static RuntimeQueue& From(ddi::RuntimeQueueHandle handle) { return *static_cast<RuntimeQueue*>(handle.pointer); }

    explicit RuntimeQueue(RuntimeDevice& device) : device_(device) {}
    RuntimeQueue(const RuntimeQueue&) = delete;
    RuntimeQueue& operator=(const RuntimeQueue&) = delete;

    ddi::RuntimeQueueHandle Handle() { return {this}; }
    RuntimeDevice& Device() const { return device_; }

    // The GPU contexts made for this queue and not yet destroyed.
    uint32_t LiveContexts() const { return liveContexts_.load(); }
    void NoteContext(int delta) { liveContexts_ += delta; }

private:
    RuntimeDevice& device_;
    std::atomic<int> liveContexts_ = 0;
};

}  // namespace yub::sim
