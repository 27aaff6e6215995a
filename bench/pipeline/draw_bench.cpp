#include <benchmark/benchmark.h>

#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/hwl_device_context.h"
#include "platform/posix/heap_control.h"
#include "tests/driver/hwl/hwl_device_fixture.h"

namespace yub {
namespace {

// A device on the simulated adapter, made outside a test.
class Device final : public test::HwlDeviceTest {
public:
    Device() {
        OpenHwl();
        context = HardwareOf(CreateDevice(kOk)).Context();
    }
    void TestBody() override {}

    HwlDeviceContext* context = nullptr;
};

// A draw whose state is as before writes its packets into the current chunk and takes nothing from the heap, while
// the chunks last.
void DrawWithUnchangedState(benchmark::State& state) {
    Device device;
    UniquePtr<HwlChunkPool> pool = New<HwlChunkPool>(*device.context, 0x10000, 0, 0, 0);
    UniquePtr<HwlCmdList> list = HwlCmdList::Create(*device.context->GpuDevice(0), pool.get(), 0, 0);
    const uint32_t value = 42;
    list->SetGraphicsRootValue(0, HwlCmdList::kApiVsUserDataBase, {.userDataOffset = 4}, std::span(&value, 1));
    uint64_t allocations = 0;
    uint32_t draws = 0;
    for (auto _ : state) {
        // A fresh chunk now and then is the one allocation a draw may cause; it is not counted.
        if (list->FreeDwords(1) < 64) {
            list->AdvanceChunk(1);
        }
        const uint64_t before = platform::TakeHeapCensus().requests;
        list->SetGraphicsRootValue(0, HwlCmdList::kApiVsUserDataBase, {.userDataOffset = 4}, std::span(&value, 1));
        list->Draw(3, 1, 0, 0, false);
        allocations += platform::TakeHeapCensus().requests - before;
        ++draws;
    }
    state.counters["heap allocations per draw"] = static_cast<double>(allocations) / std::max(draws, 1u);
    if (allocations != 0) {
        state.SkipWithError("a draw with unchanged state allocated");
    }
    list.reset();
}

BENCHMARK(DrawWithUnchangedState);

}  // namespace
}  // namespace yub
