#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/api.h"

// Event tracing: a provider writes events, and trace controllers outside the driver say which they want.
namespace yub::platform {

struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];

    bool operator==(const Guid&) const = default;
};

// Zero stands for no registration.
using TraceHandle = uint64_t;

enum class TraceLevel : uint8_t { Any = 0, Warning = 3, Informational = 4 };

struct TraceDescriptor {
    uint16_t id;
    uint8_t version;
    uint8_t channel;
    TraceLevel level;
    uint8_t opcode;
    uint16_t task;
    uint64_t keywords;
};

struct TraceField {
    const void* data;
    size_t size;
};

constexpr size_t kMaxTraceFields = 8;

enum class TraceControl : uint32_t { Disable = 0, Enable = 1, CaptureState = 2 };

struct TraceFilter {
    TraceLevel level = TraceLevel::Any;
    uint64_t matchAnyKeywords = 0;
    uint64_t matchAllKeywords = 0;
};

// Called on any thread, also during registration, when a controller changes what it wants.
struct TraceListener {
    void (*callback)(TraceControl control, const TraceFilter& filter, void* context);
    void* context;
};

// The result is a system status, 0 for success. The listener must live until the provider is unregistered.
YUB_PLATFORM_API uint32_t RegisterTraceProvider(const Guid& provider, const TraceListener& listener,
                                                TraceHandle& handle);
YUB_PLATFORM_API uint32_t UnregisterTraceProvider(TraceHandle handle);
YUB_PLATFORM_API uint32_t WriteTraceEvent(TraceHandle handle, const TraceDescriptor& descriptor,
                                          std::span<const TraceField> fields);

}  // namespace yub::platform
