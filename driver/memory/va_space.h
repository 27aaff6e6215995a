#pragma once

#include <array>

#include "driver/memory/memory_manager.h"
#include "driver/memory/va/va_manager.h"
#include "platform/ddi/address_escapes.h"

namespace yub {

// What a command buffer lets the space list: a reference to an allocation that the commands use, with the index
// that tells a space's own allocation (0) from one of its entries (1). False when the lists have no room for it.
class AllocationReferrer {
public:
    virtual bool ReferenceAllocation(GpuMemoryObject& allocation, uint32_t index) = 0;

protected:
    ~AllocationReferrer() = default;
};

// Which of the space's entries a recording has referenced: two bits each, four entries to a byte.
struct VaReferenceMask {
    HeapVector<uint8_t> bits;
    uint32_t written = 0;

    bool IsWritten(uint32_t entry) const {
        return entry / 4 < bits.size() && (bits[entry / 4] >> (2 * (entry % 4) + 1)) & 1;
    }
    // False without memory.
    bool MarkWritten(uint32_t entry);
    void Clear() {
        bits.Clear();
        written = 0;
    }
};

// One CPU mapping of an allocation that views of it share.
struct SharedMapping {
    GpuMemoryObject* memory = nullptr;
    std::byte* base = nullptr;
    uint64_t mappedBytes = 0;
    bool wasMapped = false;
};

// The window of GPU virtual addresses that a device assigns itself, for memory that it shares with the compute library.
class VaSpace {
public:
    VaSpace(GpuMemoryManager& memory, VaManager& ranges, uint32_t reservedBelow)
        : memory_(memory), ranges_(ranges), reservedBelow_(reservedBelow) {}

    // Asks the kernel-mode driver for the window and fences off what lies outside it.
    HResult Init();
    VaRange Window() const { return window_; }

    HResult Allocate(uint64_t size, uint32_t alignment, VaRange& range);
    HResult AllocateAt(VaHeap* heap, VaRange& range);
    void Free(VaRange range);
    VaHeap* CreateHeap(uint64_t size) { return ranges_.CreateHeap({0, size}, this); }
    void DestroyHeap(VaHeap* heap) { ranges_.DestroyHeap(heap); }

    // A batch is freed only if as many frees have been announced.
    void AnnounceFree();
    VaStatus FreeBatch(std::span<const VaDeferredFree> batch);
    bool RestoreResidency(VaPool* pool, VaRange range) { return ranges_.RestoreRange(pool, range) == VaStatus::Ok; }

    HResult ReportAssignment(const ddi::AddressAssignment& assignment);

    // The allocations that every submission which uses the space must list. Bind answers the entry, or false
    // without memory.
    bool Bind(GpuMemoryObject& allocation, uint32_t& entry);
    void Unbind(uint32_t entry);
    uint32_t EntryCount() const { return entryCount_; }
    void ReferenceDefault(AllocationReferrer& referrer) const;
    void ReferenceEntry(AllocationReferrer& referrer, uint32_t entry) const;
    // Lists the entries that the mask does not hold yet, the highest first, and marks them; stops at the first that
    // the referrer has no room for, which stays unmarked.
    void ReferenceAll(AllocationReferrer& referrer, VaReferenceMask& mask) const;
    // The handles of the entries in order, as many as fit; answers how many were written.
    uint32_t CollectHandles(std::span<ddi::AllocationHandle> handles) const;

    // The CPU address `offset` bytes into a shared mapping, which grows by `bytes`; null when it cannot be mapped.
    std::byte* GetBaseAndAdvance(SharedMapping& mapping, uint64_t offset, uint64_t bytes);
    // Unmaps the allocation when the last of its views lets go.
    void ReleaseMapping(SharedMapping& mapping, uint64_t bytes);

    ddi::AllocationHandle DefaultHandle() const {
        return defaultAllocation ? defaultAllocation->GetAllocationHandle() : 0;
    }
    GpuMemoryObject* defaultAllocation = nullptr;

private:
    bool LayOutHeaps();

    GpuMemoryManager& memory_;
    VaManager& ranges_;
    uint32_t reservedBelow_;
    VaRange window_;
    VaHeap* mainHeap_ = nullptr;
    // The heaps that keep the manager from handing out addresses below and above the window.
    std::array<VaHeap*, 2> fences_{};
    LockCs lock_;
    size_t announcedFrees_ = 0;
    HeapVector<GpuMemoryObject*> entries_;
    uint32_t entryCount_ = 0;
    LockCs mappingLock_;
};

// Collects address assignments for one escape.
class EscapeBatch {
public:
    static constexpr uint32_t kCapacity = 1024;

    explicit EscapeBatch(bool isUnmapping) : isUnmapping_(isUnmapping) {}

    bool Empty() const { return count_ == 0; }
    HResult Add(const ddi::AddressAssignment& assignment);
    // Empties the batch. The caller then orders the command stream after the change.
    HResult SendDriverEscape(MemoryHost& host, ddi::AllocationHandle defaultAllocation);

private:
    bool isUnmapping_;
    uint32_t count_ = 0;
    std::array<std::byte, sizeof(ddi::AssignAddressesHead) + kCapacity * sizeof(ddi::AddressAssignment) +
                              sizeof(ddi::AssignAddressesTail)>
        packet_;
};

}  // namespace yub
