/*
 * Passes memory object calls on to another object, so that code holding a GpuMemoryObject need not
 * know that a second one stands behind it. The base class asks Target() for the receiver in each
 * forwarded call and keeps no state of its own. The wrapper owns its target and adds two public
 * address pairs, which it never writes itself; code that holds the plain interface reaches them
 * through AsWrapper().
 */
#pragma once

#include "driver/memory/memory_object.h"

namespace yub {

// A memory object that stands for another.
class ForwardingMemoryObject : public GpuMemoryObject {
public:
    uint64_t GetSize() const override { return Target().GetSize(); }
    uint64_t GetGpuAddress() const override { return Target().GetGpuAddress(); }
    uint64_t GetAllocationGpuAddress() const override { return Target().GetAllocationGpuAddress(); }
    ddi::AllocationHandle GetAllocationHandle() const override { return Target().GetAllocationHandle(); }
    bool IsBusy() const override { return Target().IsBusy(); }
    void Wait() override { Target().Wait(); }
    bool FlushIfRecording(bool flush) override { return Target().FlushIfRecording(flush); }
    bool IsKeptWhenWritten() const override { return Target().IsKeptWhenWritten(); }
    uint32_t GetSlotSubmissionId(uint32_t slot) const override { return Target().GetSlotSubmissionId(slot); }
    void SetSlotSubmissionId(uint32_t slot, uint32_t id) override { Target().SetSlotSubmissionId(slot, id); }
    bool CacheSlotValue(uint32_t slot, uint32_t id, uint32_t& value) override {
        return Target().CacheSlotValue(slot, id, value);
    }
    std::byte* Map(MapFlags flags) override { return Target().Map(flags); }
    void Unmap() override { Target().Unmap(); }
    bool ReadBack(std::span<uint32_t> words, uint32_t firstWord) const override {
        return Target().ReadBack(words, firstWord);
    }
    void SetPriority(uint32_t priority) override { Target().SetPriority(priority); }
    HResult AssignGpuVirtualAddress(uint64_t& address) override { return Target().AssignGpuVirtualAddress(address); }
    void SetOwner(ddi::RuntimeResourceHandle owner) override { Target().SetOwner(owner); }
    ddi::RuntimeResourceHandle Owner() const override { return Target().Owner(); }
    void UpdatePlacement(uint32_t which, uint64_t value) override { Target().UpdatePlacement(which, value); }
    uint64_t Placement(uint32_t which) const override { return Target().Placement(which); }
    // Yields the target's allocation, so a caller that goes on with the result leaves the
    // wrapper's addresses behind.
    GpuAllocation* AsAllocation() override { return Target().AsAllocation(); }

protected:
    // Must return a live object at every call. It is const yet gives a mutable reference, so const
    // and non-const methods can share it.
    virtual GpuMemoryObject& Target() const = 0;
};

// An allocation that is shared with another device on the bus, with the addresses under which it is known there.
class GpuObjectWrapper final : public ForwardingMemoryObject {
public:
    struct AddressPair {
        uint64_t surface = 0;
        uint64_t marker = 0;
    };

    // Takes over ownership of `wrapped`, which must not be null because Target() dereferences it.
    GpuObjectWrapper(GpuMemoryPtr&& wrapped, FlagSet<MemoryOption> options)
        : isSurface(options.Has(MemoryOption::ExternalSurface)),
          isMarker(options.Has(MemoryOption::ExternalMarker)),
          wrapped_(std::move(wrapped)) {}

    GpuObjectWrapper* AsWrapper() override { return this; }
    // Looks at the surface address alone: the pair {0, 0x1000} counts as having no bus address.
    bool HasBusAddress() const { return busAddresses.surface != 0; }

    AddressPair busAddresses;
    AddressPair gpuAddresses;
    const bool isSurface;
    const bool isMarker;

private:
    GpuMemoryObject& Target() const override { return *wrapped_; }

    GpuMemoryPtr wrapped_;
};

}  // namespace yub
