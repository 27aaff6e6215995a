#include "platform/trace.h"

// clang-format off
#include <windows.h>
#include <evntprov.h>
// clang-format on

#include <bit>

namespace yub::platform {
namespace {

void NTAPI ForwardControl(const GUID*, ULONG control, UCHAR level, ULONGLONG matchAny, ULONGLONG matchAll,
                          EVENT_FILTER_DESCRIPTOR*, void* context) {
    const auto& listener = *static_cast<const TraceListener*>(context);
    listener.callback(static_cast<TraceControl>(control), {static_cast<TraceLevel>(level), matchAny, matchAll},
                      listener.context);
}

}  // namespace

uint32_t RegisterTraceProvider(const Guid& provider, const TraceListener& listener, TraceHandle& handle) {
    const auto guid = std::bit_cast<GUID>(provider);
    return EventRegister(&guid, ForwardControl, const_cast<TraceListener*>(&listener), &handle);
}

uint32_t UnregisterTraceProvider(TraceHandle handle) {
    return EventUnregister(handle);
}

uint32_t WriteTraceEvent(TraceHandle handle, const TraceDescriptor& descriptor, std::span<const TraceField> fields) {
    if (fields.size() > kMaxTraceFields) {
        return ERROR_INVALID_PARAMETER;
    }
    EVENT_DATA_DESCRIPTOR data[kMaxTraceFields] = {};
    for (size_t i = 0; i < fields.size(); ++i) {
        data[i].Ptr = reinterpret_cast<uintptr_t>(fields[i].data);
        data[i].Size = fields[i].size;
    }
    const auto event = std::bit_cast<EVENT_DESCRIPTOR>(descriptor);
    return EventWrite(handle, &event, fields.size(), data);
}

}  // namespace yub::platform
