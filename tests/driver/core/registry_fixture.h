#pragma once

#include <gtest/gtest.h>

#include <string>

#include "driver/core/settings/settings_store.h"
#include "platform/registry_control.h"

namespace yub::test {

// A GPU's registry key, empty at the start of each test.
class RegistryFixture : public testing::Test {
protected:
    RegistryFixture() { platform::ClearRegistry(); }

    SettingsStore OpenStore() const {
        SettingsStore store;
        EXPECT_EQ(store.Open(kernelPath, kDriverSettingsSubkey), kOk);
        return store;
    }

    const std::string deviceKey = "SYSTEM\\Video\\0000";
    const std::string overrideKey = deviceKey + "\\NUV";
    const std::string kernelPath = "\\REGISTRY\\MACHINE\\" + deviceKey;
};

}  // namespace yub::test
