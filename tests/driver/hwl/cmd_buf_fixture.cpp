/*
 * Stands in for a device in command buffer tests: it owns a simulated kernel-mode driver, a memory
 * manager over it and one command buffer per engine slot. The driver code's calls go through a
 * callback table whose entries forward to the simulated driver. Settings come first, since the
 * manager is built from them and buffers are then made on top of it. Submission ids are kept per
 * slot, so the wait and flush methods walk the slots and skip empty ones.
 */
#include "tests/driver/hwl/cmd_buf_fixture.h"

#include <array>
#include <cstring>

#include "platform/ddi/callbacks/escape.h"
#include "tests/support/driver/kernel_callbacks.h"

namespace yub::test {

// `kernel` is declared before `gpu`, so it exists when its first adapter's record is copied.
CmdBufFixture::CmdBufFixture() : gpu(kernel.Gpus()[0]) {
    using enum sim::Callback;
    using K = sim::KernelDriver;
    ForwardMemoryCallbacks<CmdBufFixture>(callbacks);
    callbacks.createVirtualContext = ForwardToKernel<CmdBufFixture, CreateVirtualContext, &K::CreateVirtualContext>;
    callbacks.submitCommand = ForwardToKernel<CmdBufFixture, SubmitCommand, &K::SubmitCommand>;
    callbacks.createSemaphore = ForwardToKernel<CmdBufFixture, CreateSemaphore, &K::CreateSemaphore>;
    callbacks.createMonitoredFence = ForwardToKernel<CmdBufFixture, CreateMonitoredFence, &K::CreateMonitoredFence>;
    callbacks.destroySyncObject = ForwardToKernel<CmdBufFixture, DestroySyncObject, &K::DestroySyncObject>;
    callbacks.waitForSemaphores = ForwardToKernel<CmdBufFixture, WaitForSemaphores, &K::WaitForSemaphores>;
    callbacks.signalSemaphores = ForwardToKernel<CmdBufFixture, SignalSemaphores, &K::SignalSemaphores>;
    callbacks.waitFromCpu = ForwardToKernel<CmdBufFixture, WaitFromCpu, &K::WaitFromCpu>;
    callbacks.waitFromGpu = ForwardToKernel<CmdBufFixture, WaitFromGpu, &K::WaitFromGpu>;
    callbacks.signalFromGpu = ForwardToKernel<CmdBufFixture, SignalFromGpu, &K::SignalFromGpu>;

    chip.generation = ChipGeneration::Gen130;
    chip.highAddressPatches = true;
    chip.constantStream = false;
    chip.deferRelease = chip.releaseCache = chip.batchDeallocations = false;
    chip.trimIntervalMs = 0;
    queues.ddiLevel = 3;
    queues.countsSubmissions = true;
    Restart();
}

// The buffers go while the manager still runs; left to member destruction, they would go after
// Stop.
CmdBufFixture::~CmdBufFixture() {
    DestroyBuffers();
    manager->Stop();
}

// The block is the header followed directly by the request; `requestSize` counts the request
// alone, while the escape's size covers both.
void CmdBufFixture::NotifyEngine(uint32_t engineKind, ddi::ContextHandle context) {
    ddi::EngineNoticeRequest request{.engineKind = engineKind, .context = context};
    ddi::EscapeHeader header;
    header.requestSize = sizeof request;
    std::array<std::byte, sizeof header + sizeof request> block{};
    std::memcpy(block.data(), &header, sizeof header);
    std::memcpy(block.data() + sizeof header, &request, sizeof request);
    const ddi::EscapeArgs args{.device = RuntimeDevice(), .data = block.data(), .size = sizeof block};
    notices.push_back({engineKind, context, kernel.Escape(args)});
}

// Replaces the manager, so objects allocated from the old one must not outlive this call.
void CmdBufFixture::Restart() {
    if (manager) {
        manager->Stop();
    }
    manager = New<GpuMemoryManager>(MemoryEnvironment{*this, callbacks, RuntimeDevice(), chip, gpu.info, gpu.caps});
    manager->Start();
}

void CmdBufFixture::UseVaMode(bool on) {
    gpu.info.features.Set(ddi::GpuFeature::VirtualAddressing, on);
    Restart();
}

// `gpu` is a copy, so the simulated driver's own record must change too, or the two sides would
// disagree.
void CmdBufFixture::UseVirtualAddresses(bool on) {
    gpu.caps.supportsVirtualAddresses = on;
    kernel.Gpus()[0].caps.supportsVirtualAddresses = on;
    Restart();
}

void CmdBufFixture::UseGpuVaSubmission(bool on) {
    queues.translatesAddresses = on;
}

// With (64, 16) a stream holds 16 dwords, so a write of 100 dwords can never fit.
void CmdBufFixture::UseChunkSizes(uint32_t bytes, uint32_t entries) {
    chip.mainMaxStreamSize = chip.uploadMaxStreamSize = chip.secondUploadMaxStreamSize = bytes;
    chip.mainMaxAllocations = chip.uploadMaxAllocations = chip.secondUploadMaxAllocations = entries;
    chip.mainMaxPatches = chip.uploadMaxPatches = chip.secondUploadMaxPatches = entries;
}

// The slot owns the buffer and the caller only borrows it. A second call for the same engine
// destroys the earlier buffer, even when the new one cannot be made.
HwlCmdBuf* CmdBufFixture::MakeBuffer(uint32_t engineKind, uint32_t queueType, uint32_t contextKind) {
    CmdBufCreateRequest request;
    InitCmdBufRequest(request, *this, engineKind, queueType, 0);
    request.contextKind = contextKind;
    slots[engineKind] = HwlCmdBuf::Create(*this, request);
    return slots[engineKind].get();
}

// Counts down to slot 0 inclusive; the test precedes the decrement, so the unsigned index ends the
// loop properly.
void CmdBufFixture::DestroyBuffers() {
    for (uint32_t slot = kEngineKindCount; slot-- > 0;) {
        slots[slot].reset();
    }
}

GpuMemoryPtr CmdBufFixture::Allocate(uint64_t bytes) {
    return CreateObjectByType(
        *manager, {.size = bytes, .options = MemoryOption::CpuAccess, .segments = {Segment::SystemUncached}});
}

// The span is used after the unlock, so it relies on the simulated driver keeping the bytes at the
// locked address.
std::span<std::byte> CmdBufFixture::Bytes(GpuMemoryObject& allocation) {
    ddi::LockArgs args{allocation.GetAllocationHandle()};
    EXPECT_EQ(kernel.Lock(args), kOk);
    const ddi::UnlockArgs unlock{args.allocation};
    kernel.Unlock(unlock);
    return {static_cast<std::byte*>(args.data), static_cast<size_t>(allocation.GetSize())};
}

void CmdBufFixture::ExpectNoFault() const {
    EXPECT_EQ(kernel.Fault().value_or(""), "");
}

// Zero means failure, including a refusal by the callback.
ddi::SyncObjectHandle CmdBufFixture::CreateSyncObject(uint32_t maxCount) {
    ddi::CreateSemaphoreArgs args{.maxCount = maxCount};
    return Succeeded(callbacks.createSemaphore(RuntimeDevice(), &args)) ? args.semaphore : 0;
}

void CmdBufFixture::ReleaseSyncObject(ddi::SyncObjectHandle object) {
    const ddi::DestroySyncObjectArgs args{object};
    callbacks.destroySyncObject(RuntimeDevice(), &args);
}

bool CmdBufFixture::IsSubmissionDone(const SubmissionIds& ids) {
    for (uint32_t slot = 0; slot < kEngineKindCount; ++slot) {
        if (slots[slot] && !slots[slot]->IsSubmissionDone(ids[slot])) {
            return false;
        }
    }
    return true;
}

// Work still being recorded has to be submitted first, or there would be nothing to wait for.
void CmdBufFixture::WaitSubmissions(const SubmissionIds& ids) {
    FlushIfRecording(ids, true);
    for (uint32_t slot = 0; slot < kEngineKindCount; ++slot) {
        if (slots[slot]) {
            slots[slot]->WaitIdle(ids[slot]);
        }
    }
}

// A slot whose current id is 7 is recording for ids[slot] == 7, but 6 was flushed earlier. The
// answer describes the state found, so it stays true after the flush.
bool CmdBufFixture::FlushIfRecording(const SubmissionIds& ids, bool flush) {
    bool recording = false;
    for (uint32_t slot = 0; slot < kEngineKindCount; ++slot) {
        if (slots[slot] && slots[slot]->SubmissionId() == ids[slot]) {
            recording = true;
            if (flush) {
                slots[slot]->Flush(5);
            }
        }
    }
    return recording;
}

}  // namespace yub::test
