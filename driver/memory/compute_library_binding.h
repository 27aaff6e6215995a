#pragma once

#include "driver/core/containers/ring_queue.h"
#include "driver/core/heap_vector.h"
#include "driver/core/lock.h"
#include "driver/memory/memory_manager.h"
#include "platform/ddi/compute_library.h"
#include "platform/dynamic_library.h"

namespace yub {

// What the binding asks of its device.
class ComputeLibraryHost {
public:
    virtual GpuMemoryManager& MemoryManager() = 0;
    // The first word of the chip record, and a word of the adapter's, which the library is told.
    virtual uint32_t ChipWord() const = 0;
    virtual uint32_t AdapterWord() const = 0;
    // The engines that the library's work may go to, one bit each.
    virtual uint32_t EngineMask() const = 0;
    virtual void FlushMainCmdBuf(uint32_t reason) = 0;

protected:
    ~ComputeLibraryHost() = default;
};

// The device's link to the sibling compute library, which is loaded when first needed. The library calls back on the
// thread that calls it.
class ComputeLibraryBinding {
public:
    static constexpr const char* kLibraryName = "ferrox.dll";
    static constexpr const char* kCreateExport = "D3DFERROXCreateInterface";
    static constexpr uint32_t kFlushReason = 34;

    // Null when the library cannot be bound.
    static UniquePtr<ComputeLibraryBinding> Create(ComputeLibraryHost& host);

    explicit ComputeLibraryBinding(ComputeLibraryHost& host) : host_(host) {}
    ~ComputeLibraryBinding();
    ComputeLibraryBinding(const ComputeLibraryBinding&) = delete;
    ComputeLibraryBinding& operator=(const ComputeLibraryBinding&) = delete;

    // Loads the library when it is not loaded and opens its interface. kFail without the library, kNoInterface when
    // it lacks the export or refuses.
    HResult Bind();
    // Hands the library the next `count` allocations of the queue, which loses them.
    HResult Submit(uint32_t count, RingQueue<GpuMemoryObject*>& allocations);
    // Lets the library finish its work; the submissions are then forgotten, whatever it answers.
    HResult Finish();

    size_t PendingSubmissions() const { return pending_.size(); }

private:
    struct Submission {
        HeapVector<uint32_t> list;
        HeapVector<ddi::AllocationHandle> allocations;
        ddi::ComputeSubmission record{};
    };

    static uint32_t YUB_DDI_CALL QueryEngine(void* context, ddi::ComputeEngineInfo* info);
    static uint32_t YUB_DDI_CALL AllocateBlock(void* context, uint32_t bytes, ddi::ComputeAllocation* allocation);
    static void YUB_DDI_CALL FreeBlock(void* context, ddi::ComputeAllocation* allocation);

    ComputeLibraryHost& host_;
    platform::DynamicLibrary library_;
    ddi::ComputeCreateOutput interface_{};
    HeapVector<UniquePtr<Submission>> pending_;
    std::array<std::byte, 64> engineBlock_{};
    LockCs lock_;
};

}  // namespace yub
