#include "platform/trace.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/trace_session.h"

namespace yub::platform {
namespace {

constexpr uint32_t kSuccess = 0;
constexpr uint32_t kInvalidHandle = 6;
constexpr uint32_t kInvalidParameter = 87;
constexpr uint32_t kNoResources = 1450;

struct Provider {
    void Tell(TraceControl control, const TraceFilter& filter) const {
        listener->callback(control, filter, listener->context);
    }

    Guid guid;
    const TraceListener* listener;
};

std::mutex mutex;
std::map<TraceHandle, Provider> providers;
TraceHandle lastHandle = 0;
bool refusesRegistrations = false;
std::optional<TraceFilter> sessionFilter;
std::vector<RecordedEvent> events;

void ChangeSession(std::optional<TraceFilter> filter) {
    std::lock_guard lock(mutex);
    sessionFilter = filter;
    events.clear();
    for (const auto& [handle, provider] : providers) {
        provider.Tell(filter ? TraceControl::Enable : TraceControl::Disable, filter.value_or(TraceFilter{}));
    }
}

}  // namespace

uint32_t RegisterTraceProvider(const Guid& guid, const TraceListener& listener, TraceHandle& handle) {
    std::lock_guard lock(mutex);
    if (refusesRegistrations) {
        return kNoResources;
    }
    handle = ++lastHandle;
    const Provider& provider = providers[handle] = {guid, &listener};
    if (sessionFilter) {
        provider.Tell(TraceControl::Enable, *sessionFilter);
    }
    return kSuccess;
}

uint32_t UnregisterTraceProvider(TraceHandle handle) {
    std::lock_guard lock(mutex);
    return providers.erase(handle) ? kSuccess : kInvalidHandle;
}

uint32_t WriteTraceEvent(TraceHandle handle, const TraceDescriptor& descriptor, std::span<const TraceField> fields) {
    std::lock_guard lock(mutex);
    const auto provider = providers.find(handle);
    if (provider == providers.end()) {
        return kInvalidHandle;
    }
    if (fields.size() > kMaxTraceFields) {
        return kInvalidParameter;
    }
    if (sessionFilter) {
        RecordedEvent& event = events.emplace_back(RecordedEvent{provider->second.guid, descriptor});
        for (const TraceField& field : fields) {
            std::memcpy(&event.values.emplace_back(), field.data, std::min(field.size, sizeof(uint64_t)));
            event.sizes.push_back(field.size);
        }
    }
    return kSuccess;
}

TraceSession::TraceSession(const TraceFilter& filter) {
    ChangeSession(filter);
}

TraceSession::~TraceSession() {
    ChangeSession(std::nullopt);
}

std::vector<RecordedEvent> TraceSession::TakeEvents() {
    std::lock_guard lock(mutex);
    return std::exchange(events, {});
}

FailedTraceRegistration::FailedTraceRegistration() {
    std::lock_guard lock(mutex);
    refusesRegistrations = true;
}

FailedTraceRegistration::~FailedTraceRegistration() {
    std::lock_guard lock(mutex);
    refusesRegistrations = false;
}

size_t CountTraceProviders() {
    std::lock_guard lock(mutex);
    return providers.size();
}

}  // namespace yub::platform
