#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "driver/device/ddi_device.h"
#include "platform/heap_control.h"
#include "tests/driver/device/adapter_fixture.h"
#include "tests/driver/device/device_doubles.h"

namespace yub::test {

// One device made through the runtime's tables, with stand-ins for the hardware layer's objects. Nothing may leak.
class FakeDeviceFixture : public AdapterFixture {
protected:
    static constexpr uint32_t kVersion11_2 = 0xB0010;

    ~FakeDeviceFixture() override {
        device_.reset();
        runtimeAdapter.reset();
        EXPECT_EQ(platform::TakeHeapCensus().liveBlocks, blocksBefore_);
    }

    Adapter& OpenWithFakes(void (*change)(sim::GpuRecords&) = nullptr) {
        Adapter& adapter = Open(sim::kDefaultAdapter, change);
        UniquePtr<FakeFactory> factory = New<FakeFactory>();
        EXPECT_TRUE(factory && factory->Init());
        adapter.ReplaceFactory(std::move(factory));
        return adapter;
    }

    FakeDevice& CreateDevice(uint32_t version = kVersion11_2) {
        device_.emplace(*runtimeAdapter);
        EXPECT_EQ(device_->Create(version), kOk);
        return dynamic_cast<FakeDevice&>(*DdiDevice::From(device_->Handle()).Hardware());
    }

    // The layer that an operation reaches from the top of the device's chain.
    DeviceLayer& Entry(DeviceOp op) const { return *DdiDevice::From(device_->Handle()).EntryLayer(op); }

    sim::KernelDriver& Kernel() { return runtimeAdapter->Kernel(); }

    std::optional<sim::RuntimeDevice> device_;

private:
    size_t blocksBefore_ = platform::TakeHeapCensus().liveBlocks;
};

}  // namespace yub::test
