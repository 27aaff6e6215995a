#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/memory/memory_manager.h"
#include "platform/ddi/address_escapes.h"
#include "platform/ddi/resource_escapes.h"
#include "sim/kmd/kernel_driver.h"
#include "sim/runtime/callback_faults.h"

namespace yub::test {

// A memory manager over the simulated kernel-mode driver, for a device with one command buffer whose submissions
// finish when the test says so. Escapes are kept; the GPU address window, the resource budget and the placements are
// answered.
class KernelMemoryFixture : public testing::Test, public MemoryHost {
protected:
    KernelMemoryFixture();
    ~KernelMemoryFixture() override;

    GpuMemoryManager& Manager() { return *manager_; }
    // A fresh manager that reads the settings and records as they are now.
    void Restart();
    void Use(GpuMemoryObject& object) const { object.SetSlotSubmissionId(0, recording); }
    void Submit() { ++recording; }
    void Finish() { finished = recording - 1; }

    template <typename Request>
    std::vector<Request> EscapesOf(ddi::EscapeCode code) const {
        std::vector<Request> found;
        for (const std::vector<std::byte>& escape : escapes) {
            ddi::RequestHeader header;
            std::memcpy(&header, escape.data(), sizeof header);
            if (header.code == code && escape.size() >= sizeof(Request)) {
                found.emplace_back();
                std::memcpy(&found.back(), escape.data(), sizeof(Request));
            }
        }
        return found;
    }

public:
    // The callbacks reach these.
    sim::KernelDriver kernel;
    sim::CallbackFaults faults;
    sim::GpuRecords gpu;
    DriverSettings settings;
    ddi::DeviceCallbacks callbacks{};
    uint32_t cpuWaits = 0;

protected:
    uint32_t recording = 1;
    uint32_t finished = 0;
    std::vector<std::pair<uint32_t, uint64_t>> pagingFences;  // As the command buffers were told.
    std::vector<std::vector<std::byte>> escapes;
    HResult escapeResult = kOk;
    // What the kernel-mode driver answers for the window of GPU addresses that the driver assigns itself.
    uint64_t windowFirst = 0x10000000;
    uint64_t windowEnd = 0x100FFFFF;
    // The budget for resources, and the placements: a value moves by kPlacementShift, its second placement is one
    // above; a resource's placement is its handle and its size.
    uint32_t budgetMiB = 0;
    static constexpr uint64_t kPlacementShift = 0x7'0000'0000;

private:
    bool IsSubmissionDone(const SubmissionIds& ids) override { return ids[0] <= finished; }
    void WaitSubmissions(const SubmissionIds& ids) override;
    bool FlushIfRecording(const SubmissionIds& ids, bool flush) override;
    void SetPagingFence(uint32_t gpu, uint64_t value) override { pagingFences.emplace_back(gpu, value); }
    HResult Escape(std::span<std::byte> request, bool hardwareAccess) override;

    UniquePtr<GpuMemoryManager> manager_;
};

}  // namespace yub::test
