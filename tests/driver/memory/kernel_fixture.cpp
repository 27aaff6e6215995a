#include "tests/driver/memory/kernel_fixture.h"

#include "tests/support/driver/kernel_callbacks.h"

namespace yub::test {

KernelMemoryFixture::KernelMemoryFixture() : gpu(kernel.Gpus()[0]) {
    using enum sim::Callback;
    using K = sim::KernelDriver;
    ForwardMemoryCallbacks<KernelMemoryFixture>(callbacks);
    callbacks.reserveGpuAddress = ForwardToKernel<KernelMemoryFixture, ReserveGpuAddress, &K::ReserveGpuAddress>;
    callbacks.freeGpuAddress = ForwardToKernel<KernelMemoryFixture, FreeGpuAddress, &K::FreeGpuAddress>;
    callbacks.waitFromCpu = [](ddi::RuntimeDeviceHandle device, const ddi::WaitFromCpuArgs* args) {
        auto& fixture = *static_cast<KernelMemoryFixture*>(device.pointer);
        ++fixture.cpuWaits;
        return fixture.kernel.WaitFromCpu(*args);
    };
    callbacks.escape = [](ddi::RuntimeAdapterHandle, const ddi::EscapeArgs*) { return kOk; };

    settings.deferRelease = settings.releaseCache = settings.batchDeallocations = false;
    settings.trimIntervalMs = 0;
    settings.gpuVirtualAddresses = true;
    gpu.caps.supportsVirtualAddresses = 1;
    Restart();
}

KernelMemoryFixture::~KernelMemoryFixture() {
    manager_->Stop();
    manager_.reset();
    EXPECT_EQ(kernel.LiveAllocations(), 0u);
    EXPECT_EQ(kernel.Fault(), std::nullopt);
}

void KernelMemoryFixture::Restart() {
    if (manager_) {
        manager_->Stop();
    }
    manager_ = New<GpuMemoryManager>(MemoryEnvironment{*this, callbacks, {this}, settings, gpu.info, gpu.caps});
    ASSERT_EQ(manager_->Init(), kOk);
    manager_->Start();
}

void KernelMemoryFixture::WaitSubmissions(const SubmissionIds& ids) {
    FlushIfRecording(ids, true);
    finished = std::max(finished, ids[0]);
}

bool KernelMemoryFixture::FlushIfRecording(const SubmissionIds& ids, bool flush) {
    const bool isRecording = ids[0] == recording;
    if (isRecording && flush) {
        ++recording;
    }
    return isRecording;
}

HResult KernelMemoryFixture::Escape(std::span<std::byte> request, bool) {
    escapes.emplace_back(request.begin(), request.end());
    ddi::RequestHeader header;
    std::memcpy(&header, request.data(), sizeof header);
    if (header.code == ddi::EscapeCode::AddressWindow && escapeResult == kOk) {
        ddi::AddressWindowRequest window;
        std::memcpy(&window, request.data(), sizeof window);
        window.first = {Low32(windowFirst), High32(windowFirst)};
        window.end = {Low32(windowEnd), High32(windowEnd)};
        std::memcpy(request.data(), &window, sizeof window);
    }
    if (header.code == ddi::EscapeCode::AuxiliarySupport && escapeResult == kOk) {
        ddi::ResourceBudgetRequest budget;
        std::memcpy(&budget, request.data(), sizeof budget);
        budget.budgetMiB = budgetMiB;
        std::memcpy(request.data(), &budget, sizeof budget);
    }
    if (header.code == ddi::EscapeCode::Placement && escapeResult == kOk) {
        ddi::PlacementRequest placement;
        std::memcpy(&placement, request.data(), sizeof placement);
        const uint64_t first = placement.byValue ? placement.input.Value() + kPlacementShift : placement.input.low;
        const uint64_t second = placement.byValue ? first + 1 : placement.resourceSize.Value();
        placement.first = {Low32(first), High32(first)};
        placement.second = {Low32(second), High32(second)};
        std::memcpy(request.data(), &placement, sizeof placement);
    }
    return escapeResult;
}

}  // namespace yub::test
