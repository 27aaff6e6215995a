/*
 * Holds the two log switches, of which only the object one starts out on, and hands events to the
 * logger while there is one. DbgLog tests its switch before it calls in here, whereas DbgLogObject
 * tests its own.
 */
#include "driver/core/log/debug_log.h"

#include "driver/core/log/logger.h"
#include "driver/core/settings/settings_store.h"

namespace yub {

constinit LogSwitch eventLogSwitch{"LogEvent", 0};
constinit LogSwitch objectLogSwitch{"VidMemLog", LogSwitch::kOn};

void ReadLogSwitches(const SettingsStore& store) {
    for (LogSwitch* logSwitch : {&eventLogSwitch, &objectLogSwitch}) {
        uint32_t value = 0;
        if (store.ReadValue(logSwitch->name, value, SettingScope::OverrideOnly)) {
            logSwitch->value = value;
        }
    }
}

void EtwDispatchEvent(LogEvent event, std::span<const uint64_t> values) {
    if (Logger* logger = Logger::Get()) {
        logger->WriteEvent(event, values);
    }
}

void DbgLogObject(const ObjectEvent& event) {
    if (Logger* logger = Logger::Get(); logger && objectLogSwitch.IsOn()) {
        logger->WriteObjectEvent(event);
    }
}

}  // namespace yub
