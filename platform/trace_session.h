#pragma once

#include <cstdint>
#include <vector>

#include "platform/api.h"
#include "platform/trace.h"

namespace yub::platform {

struct RecordedEvent {
    Guid provider;
    TraceDescriptor descriptor;
    // Each field as a number, and its size in bytes.
    std::vector<uint64_t> values;
    std::vector<size_t> sizes;
};

// Plays the trace controller. While it lives, every provider is enabled with its filter, those that register later too,
// and whatever they write is kept. One at a time.
class YUB_PLATFORM_API TraceSession {
public:
    explicit TraceSession(const TraceFilter& filter = {.matchAnyKeywords = UINT64_MAX});
    ~TraceSession();
    TraceSession(const TraceSession&) = delete;
    TraceSession& operator=(const TraceSession&) = delete;

    // The events since the last call, oldest first.
    std::vector<RecordedEvent> TakeEvents();
};

// While it lives, no provider can register. One at a time.
class YUB_PLATFORM_API FailedTraceRegistration {
public:
    FailedTraceRegistration();
    ~FailedTraceRegistration();
    FailedTraceRegistration(const FailedTraceRegistration&) = delete;
    FailedTraceRegistration& operator=(const FailedTraceRegistration&) = delete;
};

YUB_PLATFORM_API size_t CountTraceProviders();

}  // namespace yub::platform
