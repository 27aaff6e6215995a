#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/memory/memory_manager.h"
#include "sim/kmd/kernel_driver.h"
#include "sim/runtime/callback_faults.h"

namespace yub::test {

// A device with the command buffers that a test makes, over the simulated kernel-mode driver. Its callbacks can be
// refused like the runtime's.
class CmdBufFixture : public testing::Test, public CmdBufHost, public MemoryHost {
public:
    CmdBufFixture();
    ~CmdBufFixture() override;

    // Call before making anything: with or without the adapter's GPU-virtual-address mode and virtual addresses.
    void UseVaMode(bool on);
    void UseVirtualAddresses(bool on);
    // Whether the buffers record into memory of their own and submit it by its GPU address; needs virtual addresses.
    void UseGpuVaSubmission(bool on);
    // Streams of `bytes`, lists of `entries`.
    void UseChunkSizes(uint32_t bytes, uint32_t entries);

    // Null on failure.
    HwlCmdBuf* MakeBuffer(uint32_t engineKind = 0, uint32_t queueType = 0, uint32_t contextKind = 0);
    void DestroyBuffers();
    GpuMemoryPtr Allocate(uint64_t bytes);
    // The bytes of an allocation, through the CPU.
    std::span<std::byte> Bytes(GpuMemoryObject& allocation);
    void ExpectNoFault() const;

    const HwlChipSettings& ChipSettings() const override { return chip; }
    const ddi::GpuInfo& GpuInfo() const override { return gpu.info; }
    const DeviceQueues& Queues() const override { return queues; }
    const ddi::DeviceCallbacks& Callbacks() const override { return callbacks; }
    ddi::RuntimeDeviceHandle RuntimeDevice() const override { return {const_cast<CmdBufFixture*>(this)}; }
    GpuMemoryManager& MemoryManager() override { return *manager; }
    LockCs& SubmissionLock() override { return submissionLock; }
    LockCs& DeviceLock() override { return deviceLock; }
    HwlCmdBuf* CmdBufInSlot(uint32_t slot) const override { return slots[slot].get(); }
    HwlCmdBuf* SharedCmdBuf() const override { return shared; }
    ddi::SyncObjectHandle CreateSyncObject(uint32_t maxCount) override;
    void ReleaseSyncObject(ddi::SyncObjectHandle object) override;
    bool ChunkBegin(HwlCmdBuf&, uint32_t, const GroupSpace&) override { return true; }
    void ChunkEnd(HwlCmdBuf&, uint32_t) override {}
    void CountSubmission() override { ++submissionsCounted; }
    // Records the notice and hands it to the kernel-mode driver as the device does.
    void NotifyEngine(uint32_t engineKind, ddi::ContextHandle context) override;
    void QueueSubmitted(HwlCmdBuf& buffer) override { queuesSubmitted.push_back(&buffer); }

    bool IsSubmissionDone(const SubmissionIds& ids) override;
    void WaitSubmissions(const SubmissionIds& ids) override;
    bool FlushIfRecording(const SubmissionIds& ids, bool flush) override;
    void SetPagingFence(uint32_t, uint64_t) override {}
    HResult Escape(std::span<std::byte>, bool) override { return kFail; }

    sim::KernelDriver kernel;
    sim::CallbackFaults faults;
    sim::GpuRecords gpu;
    HwlChipSettings chip;
    DeviceQueues queues;
    ddi::DeviceCallbacks callbacks{};
    LockCs submissionLock;
    LockCs deviceLock;
    UniquePtr<GpuMemoryManager> manager;
    std::array<UniquePtr<HwlCmdBuf>, kEngineKindCount> slots;
    // The first buffer of the device whose context this one shares.
    HwlCmdBuf* shared = nullptr;
    uint32_t submissionsCounted = 0;
    struct Notice {
        uint32_t engineKind = 0;
        ddi::ContextHandle context = 0;
        HResult result = kOk;  // The kernel-mode driver's.
    };
    std::vector<Notice> notices;
    std::vector<HwlCmdBuf*> queuesSubmitted;

private:
    void Restart();
};

}  // namespace yub::test
