#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/cmdlist/submit_queue.h"
#include "driver/pipeline/hwl/dma_copy_engine.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl_device_context.h"
#include "tests/driver/hwl/hwl_device_fixture.h"

namespace yub::test {

// The list types of the hardware layer, and the queue kind that runs each.
inline constexpr uint32_t kDirectList = 0;
inline constexpr uint32_t kComputeList = 1;
inline constexpr uint32_t kCopyList = 2;
inline constexpr uint32_t kQueueOfList[] = {0, 3, 1};

// A device of the hardware layer on an adapter of the model: its context, its first GPU device and a pool of command
// chunks, with CPU-visible blocks that the test writes and the GPU reads.
class HwlGpuTest : public HwlDeviceTest {
protected:
    void OpenGpu(const sim::AdapterModel& model = sim::kDefaultAdapter) {
        OpenHwl(model);
        context_ = HardwareOf(CreateDevice(kOk)).Context();
        ASSERT_NE(context_, nullptr);
        gpu_ = context_->GpuDevice(0);
        pool_ = New<HwlChunkPool>(*context_, 0x10000, 0, 0, 0);
        ASSERT_EQ(pool_->CreateSubAllocators(), kOk);
    }
    void TearDown() override { blocks_.FreeAll(); }

    // A CPU-visible block, and its address.
    uint64_t Allocate(uint32_t bytes) { return blocks_.Allocate(*gpu_, bytes); }
    sim::GpuMemory& Memory() { return runtimeAdapter->Kernel().Memory(); }

    UniquePtr<HwlCmdList> MakeList(uint32_t type) { return HwlCmdList::Create(*gpu_, pool_.get(), type, 0); }

    // Closes the list, runs it on a queue of the list's type and returns the packets that ran.
    std::vector<sim::DecodedPacket> RunTraced(HwlCmdList& list, uint32_t type) {
        EXPECT_EQ(list.Close(), HwlStatus::Ok);
        UniquePtr<HwlSubmitQueue> queue =
            New<HwlSubmitQueue>(HwlSubmitQueueRequest{context_, kQueueOfList[type], 0, {}});
        EXPECT_EQ(queue->Init(), kOk);
        runtimeAdapter->Kernel().KeepTrace(true);
        EXPECT_EQ(queue->Submit(list), HwlStatus::Ok);
        EXPECT_EQ(runtimeAdapter->Kernel().Fault().value_or(""), "");
        std::vector<sim::DecodedPacket> trace = runtimeAdapter->Kernel().TakeTrace();
        runtimeAdapter->Kernel().KeepTrace(false);
        return trace;
    }

    HwlDeviceContext* context_ = nullptr;
    HwlGpuDevice* gpu_ = nullptr;
    UniquePtr<HwlChunkPool> pool_;
    CpuVisibleBlocks blocks_;
};

// The same with the device's first copy engine, a copy list and the copy queue that runs it.
class CopyListTest : public HwlGpuTest {
protected:
    void OpenCopyList(const sim::AdapterModel& model) {
        ASSERT_NO_FATAL_FAILURE(OpenGpu(model));
        engine_ = context_->DmaEngine(0);
        ASSERT_NE(engine_, nullptr);
        list_ = MakeList(kCopyList);
        ASSERT_NE(list_, nullptr);
        queue_ = New<HwlSubmitQueue>(HwlSubmitQueueRequest{context_, kQueueOfList[kCopyList], 0, {}});
        ASSERT_EQ(queue_->Init(), kOk);
    }

    DmaCopyEngine* engine_ = nullptr;
    UniquePtr<HwlCmdList> list_;
    UniquePtr<HwlSubmitQueue> queue_;
};

}  // namespace yub::test
