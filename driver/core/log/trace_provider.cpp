/*
 * Registers the driver with event tracing and keeps the filter that a trace controller last set.
 * The enable callback stores the level and keyword masks in atomics, and Wants compares an event's
 * descriptor with them. Write does not filter, so the filter takes effect only when Wants is asked
 * first.
 */
#include "driver/core/log/trace_provider.h"

#include <utility>

namespace yub {

using platform::TraceControl;

uint32_t TraceProvider::EtwRegisterProvider() {
    return handle_ != 0 ? 0 : platform::RegisterTraceProvider(kTraceProviderGuid, listener_, handle_);
}

uint32_t TraceProvider::EtwUnregisterProvider() {
    // The handle is cleared as it is passed on, so the destructor does nothing after an explicit
    // unregistration.
    return handle_ == 0 ? 0 : platform::UnregisterTraceProvider(std::exchange(handle_, 0));
}

bool TraceProvider::Wants(const platform::TraceDescriptor& descriptor) const {
    if (handle_ == 0 || !enabled_) {
        return false;
    }
    const platform::TraceLevel level = level_;
    const uint64_t keywords = descriptor.keywords;
    // Keywords 0b110 pass with any-mask 0b010 and all-mask 0b100, but fail with all-mask 0b001.
    return (level == platform::TraceLevel::Any || descriptor.level <= level) &&
           (keywords == 0 || ((keywords & matchAnyKeywords_) != 0 && (~keywords & matchAllKeywords_) == 0));
}

void TraceProvider::Write(const platform::TraceDescriptor& descriptor,
                          std::span<const platform::TraceField> fields) const {
    platform::WriteTraceEvent(handle_, descriptor, fields);
}

void TraceProvider::EtwEnableCallback(TraceControl control, const platform::TraceFilter& filter, void* context) {
    if (!context || (control != TraceControl::Enable && control != TraceControl::Disable)) {
        return;
    }
    auto& provider = *static_cast<TraceProvider*>(context);
    const bool enable = control == TraceControl::Enable;
    const platform::TraceFilter wanted = enable ? filter : platform::TraceFilter{};
    provider.level_ = wanted.level;
    provider.matchAnyKeywords_ = wanted.matchAnyKeywords;
    provider.matchAllKeywords_ = wanted.matchAllKeywords;
    // Stored last, so that a first enable is not seen before its level and masks.
    provider.enabled_ = enable;
}

}  // namespace yub
