#pragma once

#include "driver/memory/forwarding_object.h"
#include "driver/memory/memory_manager.h"

namespace yub {

// Memory that is renamed when the CPU discards its contents: it steps through a chunk, and from chunk to chunk, so
// that the GPU can go on reading what was there before.
//
// The step is taken on the thread that maps and applied on the one that records commands. `base_` is where the CPU
// writes; `current_` is what commands refer to.
class GpuRingBuffer final : public ForwardingMemoryObject {
public:
    explicit GpuRingBuffer(GpuMemoryManager& manager) : manager_(manager) {}

    HResult Initialize(const GpuCreateDesc& desc);

    uint64_t GetSize() const override { return step_; }
    uint64_t GetGpuAddress() const override { return Target().GetGpuAddress() + current_.offset; }
    bool IsBusy() const override;
    std::byte* Map(MapFlags flags) override;
    void Unmap() override { base_.allocation->Unmap(); }

    bool Advance(RingAdvance* result, FlagSet<RingAdvance::Option> options) override;
    void ApplyAdvance(const RingAdvance& advance) override;
    std::byte* MapDiscarding(MapFlags flags, RingAdvance& advance) override;

private:
    enum class Warning : uint32_t { OverBudget = 1, NothingRetired = 2, Waited = 4, CreationFailed = 8, GaveUp = 0x10 };

    GpuMemoryObject& Target() const override { return *current_.allocation; }
    GpuMemoryObject* CreateChunk();
    GpuMemoryObject* NextChunk(FlagSet<RingAdvance::Option> options, FlagSet<Warning>& warnings);

    GpuMemoryManager& manager_;
    GpuCreateDesc chunkDesc_;
    uint64_t step_ = 0;
    uint64_t budget_ = 0;
    HeapVector<GpuMemoryPtr> chunks_;
    RingAdvance current_;
    RingAdvance base_;
    LockCs retiredLock_;
    RingQueue<GpuMemoryObject*> retired_;
};

// Steps an object that rotates its memory to fresh memory and maps that: the step goes into `advance` (applied at
// once without one). Without DoNotWait and FlushOnly the step and the mapping wait until they succeed. Null when
// there is no fresh memory or the mapping fails.
std::byte* AdvanceAndMap(GpuMemoryObject& object, MapFlags flags, RingAdvance* advance);

}  // namespace yub
