/*
 * Registers event providers with the system and, beside it, plays a trace session inside the
 * process. One section guards the providers, the session's filter and its recorded events. A write
 * goes to the session first, if there is one, and then to the system. Listeners hear from both:
 * from the system through ForwardControl, and from the session through Provider::Tell.
 */
#include "platform/trace.h"

// clang-format off
#include <windows.h>
#include <evntprov.h>
// clang-format on

#include <algorithm>
#include <bit>
#include <cstring>
#include <map>
#include <optional>
#include <utility>

#include "platform/sync.h"
#include "platform/trace_session.h"

namespace yub::platform {
namespace {

struct Provider {
    void Tell(TraceControl control, const TraceFilter& filter) const {
        listener->callback(control, filter, listener->context);
    }

    Guid guid;
    const TraceListener* listener;
    REGHANDLE system;
};

// The providers that this process registered, and the session that it plays itself beside those of the system. The
// handles are this layer's own: the system's need not differ from one registration to the next.
CriticalSection section;
std::map<TraceHandle, Provider> providers;
// Raised before use, so the first handle is 1 and 0 stays free to mean no registration.
TraceHandle lastHandle = 0;
bool refusesRegistrations = false;
std::optional<TraceFilter> sessionFilter;
std::vector<RecordedEvent> events;

// Runs on whatever thread the system picks and doesn't enter the section, so it can overlap with a
// call from the session to the same listener.
void NTAPI ForwardControl(const GUID*, ULONG control, UCHAR level, ULONGLONG matchAny, ULONGLONG matchAll,
                          EVENT_FILTER_DESCRIPTOR*, void* context) {
    const auto& listener = *static_cast<const TraceListener*>(context);
    listener.callback(static_cast<TraceControl>(control), {static_cast<TraceLevel>(level), matchAny, matchAll},
                      listener.context);
}

void ChangeSession(std::optional<TraceFilter> filter) {
    CriticalSectionHold hold(section);
    // Filter and events change before the listeners are told, so that whatever a listener writes
    // in answer to Enable is already recorded for the new session.
    sessionFilter = filter;
    events.clear();
    for (const auto& [handle, provider] : providers) {
        // Called with the section held. The listener may write events, since the same thread can
        // enter again, but must not unregister its provider, whose entry the loop stands on.
        provider.Tell(filter ? TraceControl::Enable : TraceControl::Disable, filter.value_or(TraceFilter{}));
    }
}

}  // namespace

uint32_t RegisterTraceProvider(const Guid& guid, const TraceListener& listener, TraceHandle& handle) {
    CriticalSectionHold hold(section);
    if (refusesRegistrations) {
        return ERROR_NO_SYSTEM_RESOURCES;
    }
    const auto systemGuid = std::bit_cast<GUID>(guid);
    REGHANDLE system = 0;
    // The system may call the listener before this returns, when the caller's handle has not been
    // set yet.
    const ULONG status = EventRegister(&systemGuid, ForwardControl, const_cast<TraceListener*>(&listener), &system);
    if (status != ERROR_SUCCESS) {
        return status;
    }
    handle = ++lastHandle;
    // Handle and entry are in place before the session tells the listener, which can therefore
    // write events at once.
    const Provider& provider = providers[handle] = {guid, &listener, system};
    if (sessionFilter) {
        provider.Tell(TraceControl::Enable, *sessionFilter);
    }
    return ERROR_SUCCESS;
}

uint32_t UnregisterTraceProvider(TraceHandle handle) {
    CriticalSectionHold hold(section);
    const auto provider = providers.find(handle);
    if (provider == providers.end()) {
        return ERROR_INVALID_HANDLE;
    }
    const REGHANDLE system = provider->second.system;
    // Once the entry is gone, later writes with this handle get ERROR_INVALID_HANDLE. The session
    // sends the listener no Disable.
    providers.erase(provider);
    return EventUnregister(system);
}

uint32_t WriteTraceEvent(TraceHandle handle, const TraceDescriptor& descriptor, std::span<const TraceField> fields) {
    CriticalSectionHold hold(section);
    const auto provider = providers.find(handle);
    if (provider == providers.end()) {
        return ERROR_INVALID_HANDLE;
    }
    // Protects the fixed array below, and comes before the recording so that a refused event
    // leaves nothing behind.
    if (fields.size() > kMaxTraceFields) {
        return ERROR_INVALID_PARAMETER;
    }
    // The session's filter is only passed to listeners. An event that doesn't match it is recorded
    // all the same.
    if (sessionFilter) {
        RecordedEvent& event = events.emplace_back(RecordedEvent{provider->second.guid, descriptor});
        for (const TraceField& field : fields) {
            // The new value starts as zero, so a 2-byte field holding 0x1234 reads as 0x1234 on a
            // little-endian machine. Of a 16-byte field the first 8 bytes are kept, while its
            // recorded size stays 16.
            std::memcpy(&event.values.emplace_back(), field.data, std::min(field.size, sizeof(uint64_t)));
            event.sizes.push_back(field.size);
        }
    }
    EVENT_DATA_DESCRIPTOR data[kMaxTraceFields] = {};
    for (size_t i = 0; i < fields.size(); ++i) {
        data[i].Ptr = reinterpret_cast<uintptr_t>(fields[i].data);
        data[i].Size = fields[i].size;
    }
    // The descriptor must match the system's structure field for field. A change in size stops the
    // build, but swapped fields of equal size would go unnoticed.
    const auto event = std::bit_cast<EVENT_DESCRIPTOR>(descriptor);
    // The result is the system's alone; an event it turns down stays in the session's record.
    return EventWrite(provider->second.system, &event, fields.size(), data);
}

TraceSession::TraceSession(const TraceFilter& filter) {
    ChangeSession(filter);
}

TraceSession::~TraceSession() {
    ChangeSession(std::nullopt);
}

std::vector<RecordedEvent> TraceSession::TakeEvents() {
    CriticalSectionHold hold(section);
    // Leaves an empty list behind, so each event is handed out once.
    return std::exchange(events, {});
}

FailedTraceRegistration::FailedTraceRegistration() {
    CriticalSectionHold hold(section);
    refusesRegistrations = true;
}

FailedTraceRegistration::~FailedTraceRegistration() {
    CriticalSectionHold hold(section);
    refusesRegistrations = false;
}

size_t CountTraceProviders() {
    CriticalSectionHold hold(section);
    return providers.size();
}

}  // namespace yub::platform
