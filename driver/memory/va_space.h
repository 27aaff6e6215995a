#pragma once

#include "driver/memory/memory_manager.h"
#include "driver/memory/va/va_manager.h"
#include "platform/ddi/address_escapes.h"

namespace yub {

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

    ddi::AllocationHandle defaultAllocation = 0;

private:
    bool LayOutHeaps();

    GpuMemoryManager& memory_;
    VaManager& ranges_;
    uint32_t reservedBelow_;
    VaRange window_;
    VaHeap* mainHeap_ = nullptr;
    LockCs lock_;
    size_t announcedFrees_ = 0;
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
