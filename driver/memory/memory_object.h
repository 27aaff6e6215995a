#pragma once

#include <memory>

#include "driver/memory/create_desc.h"
#include "platform/ddi/hresult.h"

namespace yub {

class GpuMemoryManager;
class GpuMemoryObject;
class GpuObjectWrapper;

constexpr uint32_t kCmdBufSlotCount = 12;
// For each command buffer of a device, the submission that last used something.
using SubmissionIds = std::array<uint32_t, kCmdBufSlotCount>;

enum class MapFlag : uint32_t {
    // The caller does not touch what the GPU uses, so there is no wait and the mapping is kept.
    NoOverwrite = 1 << 0,
    Discard = 1 << 1,
    Transient = 1 << 2,
    FlushOnly = 1 << 3,
    DoNotWait = 1 << 5,
    EvenIfRecording = 1 << 6,
    Unsynchronized = 1 << 7,
    NeverKeep = 1 << 8,
};
using MapFlags = FlagSet<MapFlag>;
// For memory that the driver itself fills and fences.
constexpr MapFlags kMapPersistently{MapFlag::NoOverwrite, MapFlag::FlushOnly};

// The step of a ring buffer to fresh memory.
struct RingAdvance {
    enum class Option : uint32_t { MayWait = 1 << 0, MayReuse = 1 << 1, OnlyIfBusy = 1 << 2 };

    GpuMemoryObject* allocation = nullptr;  // Null when the ring stays where it is.
    uint64_t offset = 0;
};

// Gives up an object. One that a command buffer still records, or that may be reused, goes to its manager. True when
// the object was destroyed.
bool ReleaseObject(GpuMemoryObject* object);

struct GpuMemoryReleaser {
    void operator()(GpuMemoryObject* object) const { ReleaseObject(object); }
};
using GpuMemoryPtr = std::unique_ptr<GpuMemoryObject, GpuMemoryReleaser>;

// A piece of memory that the GPU can reach.
class GpuMemoryObject {
public:
    virtual ~GpuMemoryObject() = default;

    // True when the caller is to destroy the object, false when the manager has taken it.
    virtual bool Release() { return true; }

    virtual uint64_t GetSize() const = 0;
    virtual uint64_t GetGpuAddress() const = 0;
    virtual uint64_t GetAllocationGpuAddress() const { return GetGpuAddress(); }
    virtual ddi::AllocationHandle GetAllocationHandle() const = 0;

    virtual bool IsBusy() const = 0;
    virtual void Wait() = 0;
    // Whether a command buffer that has not been submitted uses the object.
    virtual bool FlushIfRecording(bool flush) = 0;
    // Whether a submission that writes the object must name it to the runtime even where the runtime keeps the
    // device's memory resident by itself: memory that may be on display, which the runtime must not show or flip
    // while the GPU writes it.
    virtual bool IsKeptWhenWritten() const { return false; }
    virtual uint32_t GetSlotSubmissionId(uint32_t slot) const = 0;
    virtual void SetSlotSubmissionId(uint32_t slot, uint32_t id) = 0;
    // Marks the object as used by submission `id` and keeps `value` with it. When it was marked so already, the result
    // is true and `value` becomes the one kept then.
    virtual bool CacheSlotValue(uint32_t slot, uint32_t id, uint32_t& value) = 0;

    // Null on failure.
    virtual std::byte* Map(MapFlags) { return nullptr; }
    virtual void Unmap() {}
    // From the current mapping; false without one.
    virtual bool ReadBack(std::span<uint32_t> /*words*/, uint32_t /*firstWord*/) const { return false; }

    virtual void SetPriority(uint32_t /*priority*/) {}
    // These tell whether the allocation has to be passed on to the runtime.
    virtual bool MarkOffered(uint32_t /*priority*/) { return false; }
    virtual bool MarkReclaimed() { return false; }
    virtual void Offer(uint32_t /*priority*/) {}
    // True when the contents were lost.
    virtual bool Reclaim() { return false; }

    virtual HResult AllocateAtOffset(uint64_t /*offset*/, uint64_t /*size*/) { return kNoInterface; }
    virtual HResult AssignGpuVirtualAddress(uint64_t& /*address*/) { return kFail; }
    // The runtime's resource that the memory now belongs to; an object that stands for no allocation keeps none.
    virtual void SetOwner(ddi::RuntimeResourceHandle /*owner*/) {}
    virtual ddi::RuntimeResourceHandle Owner() const { return {}; }
    // Where the kernel-mode driver placed the memory, in its two translations; an object that does not stand for an
    // allocation keeps nothing.
    virtual void UpdatePlacement(uint32_t /*which*/, uint64_t /*value*/) {}
    virtual uint64_t Placement(uint32_t /*which*/) const { return 0; }

    // Without `result` the step is applied at once.
    virtual bool Advance(RingAdvance* /*result*/, FlagSet<RingAdvance::Option>) { return false; }
    virtual void ApplyAdvance(const RingAdvance&) {}
    // Maps the memory that `advance` will replace the contents by.
    virtual std::byte* MapDiscarding(MapFlags flags, RingAdvance& /*advance*/) {
        return Map(flags.Without(MapFlag::Discard));
    }

    // 1 when the device's hardware operations 245 and 246 apply to a resource on this memory. They apply to none of
    // the memory objects of this driver.
    virtual uint32_t TakesResourceMemoryOp245() const { return 0; }
    virtual uint32_t TakesResourceMemoryOp246() const { return 0; }
    // The word that the device reports for the memory of its primary surface.
    uint32_t ReportedWord() const { return reportedWord_; }
    void SetReportedWord(uint32_t word) { reportedWord_ = word; }

    virtual GpuObjectWrapper* AsWrapper() { return nullptr; }
    virtual class GpuAllocation* AsAllocation() { return nullptr; }

private:
    uint32_t reportedWord_ = 0;
};

// Chooses the class from the descriptor's options. Null on failure.
GpuMemoryPtr CreateObjectByType(GpuMemoryManager& manager, const GpuCreateDesc& desc);
GpuMemoryPtr OpenAllocation(GpuMemoryManager& manager, const GpuOpenDesc& desc);

}  // namespace yub
