#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <type_traits>

#include "driver/core/log/log_event.h"

namespace yub {

class SettingsStore;

// A kind of logging that the registry turns on by giving its name the value 3.
struct LogSwitch {
    static constexpr uint32_t kOn = 3;

    bool IsOn() const { return value.load(std::memory_order_relaxed) == kOn; }

    const char* name;
    std::atomic<uint32_t> value;
};

extern LogSwitch eventLogSwitch;
extern LogSwitch objectLogSwitch;

// A switch that the store's override list does not name keeps its value.
void ReadLogSwitches(const SettingsStore& store);

// Writes the event if a trace controller wants it. Does nothing while there is no logger.
void EtwDispatchEvent(LogEvent event, std::span<const uint64_t> values);

// Reports an event; the values are its fields in order. With logging off this costs one comparison.
template <typename... Values>
void DbgLog(LogEvent event, Values... values) {
    if (eventLogSwitch.IsOn()) [[unlikely]] {
        auto widen = []<typename Value>(Value value) {
            if constexpr (std::is_pointer_v<Value>) {
                return uint64_t{reinterpret_cast<uintptr_t>(value)};
            } else {
                return static_cast<uint64_t>(value);
            }
        };
        EtwDispatchEvent(event, std::array{widen(values)...});
    }
}

// The creation or destruction of a GPU memory object.
struct ObjectEvent {
    const void* owner = nullptr;
    bool isCreation = false;
    // Written as they are.
    std::array<uint64_t, 4> wideValues{};
    std::array<uint32_t, 2> narrowValues{};
};

// Writes the event if its owner is tracked.
void DbgLogObject(const ObjectEvent& event);

}  // namespace yub
