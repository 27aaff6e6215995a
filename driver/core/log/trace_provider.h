#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "platform/trace.h"

namespace yub {

// "KEZ-Drivers-YUB-32/Debug", as the manifest declares it.
constexpr platform::Guid kTraceProviderGuid = {
    0x7c1e5a42, 0x93d8, 0x4b6f, {0xa1, 0x57, 0x2e, 0x6d, 0x0b, 0xc4, 0x98, 0x3f}};
constexpr uint8_t kTraceChannel = 16;
constexpr uint64_t kTraceChannelKeyword = uint64_t{1} << 63;

// The driver's registration with event tracing, and what trace controllers currently ask of it.
class TraceProvider {
public:
    TraceProvider() = default;
    ~TraceProvider() { EtwUnregisterProvider(); }

    // The result is a system status, 0 for success and when there is nothing to do.
    uint32_t EtwRegisterProvider();
    uint32_t EtwUnregisterProvider();

    bool Wants(const platform::TraceDescriptor& descriptor) const;
    void Write(const platform::TraceDescriptor& descriptor, std::span<const platform::TraceField> fields) const;

private:
    static void EtwEnableCallback(platform::TraceControl control, const platform::TraceFilter& filter, void* context);

    const platform::TraceListener listener_{EtwEnableCallback, this};
    platform::TraceHandle handle_ = 0;

    // Set on the controller's thread.
    std::atomic<bool> enabled_;
    std::atomic<platform::TraceLevel> level_;
    std::atomic<uint64_t> matchAnyKeywords_;
    std::atomic<uint64_t> matchAllKeywords_;
};

}  // namespace yub
