#include <benchmark/benchmark.h>

#include <mutex>

#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/hwl_device_context.h"
#include "platform/heap_control.h"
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

// One device for all the threads of a run; each thread records into its own allocator and list, as each thread of an
// application has its own.
Device& SharedDevice() {
    static Device* device = nullptr;
    static std::once_flag once;
    std::call_once(once, [] { device = new Device; });
    return *device;
}

// A draw with a new root value each time, the chunks being recycled as they fill. Items are draws; with several
// threads their sum over the wall-clock time.
void RecordDraws(benchmark::State& state) {
    Device& device = SharedDevice();
    UniquePtr<HwlChunkPool> pool = New<HwlChunkPool>(*device.context, 0x10000, 0, 0, 0);
    if (!pool || pool->CreateSubAllocators() != kOk) {
        state.SkipWithError("no chunk pool");
        return;
    }
    UniquePtr<HwlCmdList> list = HwlCmdList::Create(*device.context->GpuDevice(0), pool.get(), 0, 0);
    if (!list) {
        state.SkipWithError("no list");
        return;
    }
    uint32_t value = 0;
    uint32_t draws = 0;
    for (auto _ : state) {
        if (++draws % 4096 == 0) {
            // Closed, its allocator reset and the list begun again, so that the chunks are reused instead of
            // piling up.
            if (list->Close() != HwlStatus::Ok) {
                state.SkipWithError("the list did not close");
                break;
            }
            pool->Recycle();
            if (list->Reset(pool.get()) != HwlStatus::Ok) {
                state.SkipWithError("the list did not begin again");
                break;
            }
        }
        ++value;
        list->SetGraphicsRootValue(0, HwlCmdList::kApiVsUserDataBase, {.userDataOffset = 4}, std::span(&value, 1));
        list->Draw(3, 1, 0, 0, false);
    }
    state.SetItemsProcessed(draws);
    list.reset();
}

BENCHMARK(RecordDraws)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
}  // namespace yub
