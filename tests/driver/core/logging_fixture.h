/*
 * Gives each test a live logger and a way to change its switches. SetSwitch writes to the override
 * key and then has the switches read again from a freshly opened store, since the registry write
 * alone changes nothing in the logger. The destructor resets both switches before destroying the
 * logger.
 */
#pragma once

#include "driver/core/log/logger.h"
#include "platform/trace_session.h"
#include "tests/driver/core/registry_fixture.h"

namespace yub::test {

// A logger with event logging switched on.
class LoggingFixture : public RegistryFixture {
protected:
    LoggingFixture() {
        EXPECT_EQ(Logger::Create(), kOk);
        SetSwitch("LogEvent", "0x3");
    }
    ~LoggingFixture() override {
        SetSwitch("LogEvent", "0");
        SetSwitch("VidMemLog", "3");
        Logger::Destroy();
    }

    void SetSwitch(const char* name, const char* value) {
        platform::SetRegistryString(overrideKey, name, value);
        ReadLogSwitches(OpenStore());
    }

    static std::vector<int> TakeIds(platform::TraceSession& session) {
        std::vector<int> ids;
        for (const platform::RecordedEvent& event : session.TakeEvents()) {
            ids.push_back(event.descriptor.id);
        }
        return ids;
    }
};

}  // namespace yub::test
