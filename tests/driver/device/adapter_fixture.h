#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "driver/device/adapter/adapter.h"
#include "driver/device/adapter/ddi_adapter.h"
#include "platform/registry_control.h"
#include "sim/runtime/runtime.h"

namespace yub::test {

// Opens an adapter with the driver linked in, so that a test can look inside. The registry starts empty.
class AdapterFixture : public testing::Test {
protected:
    AdapterFixture() { platform::ClearRegistry(); }

    // Closes the one before. `change` may alter the records of the first GPU.
    Adapter& Open(const sim::AdapterModel& model = sim::kDefaultAdapter, void (*change)(sim::GpuRecords&) = nullptr) {
        runtimeAdapter.emplace(model);
        if (change) {
            change(runtimeAdapter->Kernel().Gpus()[0]);
        }
        if (Failed(runtimeAdapter->Open([](ddi::OpenAdapterArgs* args) { return CreateAdapter(*args); }))) {
            throw std::runtime_error("the adapter did not open");
        }
        return DdiAdapter::From(runtimeAdapter->Handle()).Owner();
    }

    // An empty subkey stands for the GPU's own key.
    static void SetSetting(std::string_view subkey, std::string_view name, std::string_view text) {
        platform::SetRegistryString(sim::GpuRegistryKey() + (subkey.empty() ? "" : "\\") + std::string(subkey), name,
                                    text);
    }

    std::optional<sim::RuntimeAdapter> runtimeAdapter;
};

}  // namespace yub::test
