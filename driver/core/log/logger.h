#pragma once

#include <cstdint>
#include <span>

#include "driver/core/containers/handle_table.h"
#include "driver/core/containers/node_list.h"
#include "driver/core/lock.h"
#include "driver/core/log/debug_log.h"
#include "driver/core/log/trace_provider.h"

namespace yub {

// An adapter whose GPU memory objects are reported through a trace registration of its own.
struct TrackedOwner {
    using ObjectList = NodeList<const void*>;

    ObjectList objects;
    bool enabled = false;
    // Creations are reported as a run-down of what exists rather than as they happen.
    bool isRundown = false;
    platform::TraceHandle registration = 0;
};

// The process's one logger, which exists while the driver is loaded. Code reports through DbgLog and DbgLogObject.
class Logger {
public:
    using ObjectNode = TrackedOwner::ObjectList::Node;

    // kFail when there is a logger already. It comes up even when tracing is not available.
    static HResult Create();
    static void Destroy();
    // Null when there is none.
    static Logger* Get();

    void WriteEvent(LogEvent event, std::span<const uint64_t> values) const;
    void WriteObjectEvent(const ObjectEvent& event);

    // TrackedOwner records by the address of their adapter. The driver itself adds none.
    HandleTable& Owners() { return *owners_; }
    void RemoveOwner(const void* owner);

    // Null when the owner is not tracked.
    ObjectNode* AddObject(const void* object, const void* owner);
    const void* RemoveObject(ObjectNode* node, const void* owner);

private:
    HResult Init();
    TrackedOwner* FindOwner(const void* owner);

    LockCs lock_;
    UniquePtr<HandleTable> owners_;
    TraceProvider provider_;
};

}  // namespace yub
