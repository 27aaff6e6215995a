/*
 * Gives tests a hardware-layer GPU device whose memory is ordinary host memory. The device calls
 * back into HostGpuMemory, which counts what it hands out, and GpuFixture checks at teardown that
 * the counts return to where they began. The callbacks hold a pointer to the memory object, so it
 * must stay in place while the device lives.
 */
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "driver/pipeline/hwl/adapter/device_settings.h"
#include "driver/pipeline/hwl/client_callbacks.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "platform/heap_control.h"
#include "tests/driver/device/adapter_fixture.h"

namespace yub::test {

// Hands out host memory for GPU memory, at addresses the host chose; can refuse one allocation, and every map.
struct HostGpuMemory {
    static HostGpuMemory& Of(void* context) { return *static_cast<HostGpuMemory*>(context); }

    HwlClientCallbacks Callbacks() {
        return {.alloc = [](void* context, const HwlAllocRequest& request) -> HwlAllocation* {
                    HostGpuMemory& self = Of(context);
                    // The count is compared before it grows, so refuseAllocation is a zero-based
                    // index: 2 refuses the third request. A refused request counts here but is not
                    // recorded.
                    if (self.allocations++ == self.refuseAllocation) {
                        return nullptr;
                    }
                    self.requests.push_back(request);
                    auto* allocation = new HwlAllocation{};
                    // The GPU address is the host pointer itself, which lets map return it
                    // directly. The bytes start zeroed.
                    allocation->gpuAddress = reinterpret_cast<uintptr_t>(new std::byte[request.size]{});
                    ++self.live;
                    return allocation;
                },
                .free =
                    [](void* context, HwlAllocation* allocation) {
                        // The bytes go first, since their address is stored in the allocation.
                        delete[] reinterpret_cast<std::byte*>(allocation->gpuAddress);
                        delete allocation;
                        --Of(context).live;
                    },
                .map = [](void* context, HwlAllocation* allocation) -> void* {
                    HostGpuMemory& self = Of(context);
                    ++self.maps;
                    return self.refuseMaps ? nullptr : reinterpret_cast<void*>(allocation->gpuAddress);
                },
                .unmap = [](void*, HwlAllocation*) {},
                .context = this};
    }

    uint64_t allocations = 0;
    uint64_t refuseAllocation = UINT64_MAX;
    bool refuseMaps = false;
    int live = 0;
    uint32_t maps = 0;
    std::vector<HwlAllocRequest> requests;
};

// A hardware-layer device of the default adapter's first GPU over host memory; checks that nothing leaks.
class GpuFixture : public AdapterFixture {
protected:
    GpuFixture() {
        Open();
        gpu = HwlGpuDevice::Create(&DdiAdapter::From(runtimeAdapter->Handle()).ChipCaps(0), memory.Callbacks());
    }
    ~GpuFixture() override {
        // The device has to release its memory before the live count is read, and the adapter has
        // to go before the heap census.
        gpu.reset();
        EXPECT_EQ(memory.live, 0);
        runtimeAdapter.reset();
        EXPECT_EQ(platform::TakeHeapCensus().liveBlocks, blocksBefore_);
    }

    // Initialised before the constructor's body opens the adapter, so the adapter's blocks are not
    // in the baseline.
    size_t blocksBefore_ = platform::TakeHeapCensus().liveBlocks;
    HostGpuMemory memory;
    UniquePtr<HwlGpuDevice> gpu;
    HwlDeviceSettings settings;
};

}  // namespace yub::test
