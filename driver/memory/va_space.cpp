#include "driver/memory/va_space.h"

#include <cstring>

namespace yub {
namespace {

constexpr uint64_t k4GiB = uint64_t{1} << 32;

template <typename Request>
HResult Send(MemoryHost& host, Request& request) {
    return host.Escape(std::as_writable_bytes(std::span(&request, 1)), false);
}

}  // namespace

HResult VaSpace::Init() {
    ddi::AddressWindowRequest request;
    if (Send(memory_.Host(), request) != kOk) {
        return kFail;
    }
    window_ = {request.first.Value(), request.end.Value() - request.first.Value()};
    // The fences of the last layout go with its main heap, or the new ones could not take their places.
    for (VaHeap** heap : {&mainHeap_, &fences_[0], &fences_[1]}) {
        if (*heap) {
            DestroyHeap(std::exchange(*heap, nullptr));
        }
    }
    return memory_.Environment().caps.interopAddressing == 1 && LayOutHeaps() ? kOk : kFail;
}

bool VaSpace::LayOutHeaps() {
    auto fenceOff = [&](VaHeap*& fence, uint64_t address, uint64_t size) {
        fence = ranges_.CreateHeap({address, size});
        return fence != nullptr;
    };
    if (ddi::GpuCaps::kAbsoluteInteropAddresses.Get(memory_.Environment().caps.interopAddressLayout)) {
        mainHeap_ = ranges_.CreateHeap(window_, this);
        return mainHeap_ && (window_.address == 0 || fenceOff(fences_[0], 0, window_.address - reservedBelow_)) &&
               (window_.End() >= k4GiB || fenceOff(fences_[1], window_.End() + 1, k4GiB - 1 - window_.End()));
    }
    mainHeap_ = ranges_.CreateHeap({reservedBelow_, window_.size - reservedBelow_}, this);
    return mainHeap_ && (window_.size >= k4GiB || fenceOff(fences_[0], window_.size + 1, k4GiB - window_.size));
}

// Without a main heap the manager would hand out addresses outside the window.
HResult VaSpace::Allocate(uint64_t size, uint32_t alignment, VaRange& range) {
    range = {};
    if (!mainHeap_) {
        return kFail;
    }
    VaAllocation allocation;
    VaStatus status = ranges_.Allocate({.size = size, .alignment = alignment, .heap = mainHeap_}, allocation);
    range = allocation.range;
    return status == VaStatus::Ok ? kOk : kFail;
}

HResult VaSpace::AllocateAt(VaHeap* heap, VaRange& range) {
    VaAllocation allocation;
    VaStatus status = ranges_.Allocate({.size = range.size, .fixedAddress = range.address, .heap = heap}, allocation);
    range = allocation.range;
    return status == VaStatus::Ok ? kOk : status == VaStatus::NoBacking ? kOutOfMemory : kFail;
}

void VaSpace::Free(VaRange range) {
    if (!mainHeap_) {
        return;
    }
    VaAllocation allocation{range};
    ranges_.Free(allocation, 0, mainHeap_);
}

void VaSpace::AnnounceFree() {
    LockGuard guard(lock_);
    ++announcedFrees_;
}

VaStatus VaSpace::FreeBatch(std::span<const VaDeferredFree> batch) {
    LockGuard guard(lock_);
    if (announcedFrees_ < batch.size()) {
        return VaStatus::InvalidArgument;
    }
    announcedFrees_ -= batch.size();
    return ranges_.FreeBatch(batch);
}

HResult VaSpace::ReportAssignment(const ddi::AddressAssignment& assignment) {
    struct {
        ddi::AssignAddressesHead head;
        ddi::AddressAssignment assignment;
        ddi::AssignAddressesTail tail;
    } request{{.defaultAllocation = DefaultHandle()}, assignment};
    return Send(memory_.Host(), request);
}

bool VaReferenceMask::MarkWritten(uint32_t entry) {
    if (entry / 4 >= bits.size() && !bits.Resize(entry / 4 + 1)) {
        return false;
    }
    bits[entry / 4] |= 3 << (2 * (entry % 4));
    ++written;
    return true;
}

bool VaSpace::Bind(GpuMemoryObject& allocation, uint32_t& entry) {
    auto free = std::ranges::find(entries_, nullptr);
    entry = static_cast<uint32_t>(free - entries_.begin());
    if (free == entries_.end() && !entries_.PushBack(nullptr)) {
        return false;
    }
    entries_[entry] = &allocation;
    ++entryCount_;
    return true;
}

void VaSpace::Unbind(uint32_t entry) {
    if (entry < entries_.size() && entries_[entry]) {
        entries_[entry] = nullptr;
        --entryCount_;
    }
}

void VaSpace::ReferenceDefault(AllocationReferrer& referrer) const {
    if (defaultAllocation) {
        referrer.ReferenceAllocation(*defaultAllocation, 0);
    }
}

void VaSpace::ReferenceEntry(AllocationReferrer& referrer, uint32_t entry) const {
    if (entry < entries_.size() && entries_[entry]) {
        referrer.ReferenceAllocation(*entries_[entry], 1);
    }
}

void VaSpace::ReferenceAll(AllocationReferrer& referrer, VaReferenceMask& mask) const {
    for (size_t entry = entries_.size(); entry-- > 0 && mask.written < entryCount_;) {
        if (!entries_[entry] || mask.IsWritten(entry)) {
            continue;
        }
        // An entry marked but not listed would be missing from the submission that uses it.
        if (!referrer.ReferenceAllocation(*entries_[entry], 1)) {
            return;
        }
        // Without memory for the mark the entry is listed again later, which the list tolerates.
        mask.MarkWritten(static_cast<uint32_t>(entry));
    }
}

uint32_t VaSpace::CollectHandles(std::span<ddi::AllocationHandle> handles) const {
    uint32_t count = 0;
    for (size_t entry = 0; entry < entries_.size() && count < std::min<size_t>(entryCount_, handles.size()); ++entry) {
        if (entries_[entry]) {
            handles[count++] = entries_[entry]->GetAllocationHandle();
        }
    }
    return count;
}

// The first mapping may wait for nothing; a later one, after the views had let go, keeps the memory mapped.
std::byte* VaSpace::GetBaseAndAdvance(SharedMapping& mapping, uint64_t offset, uint64_t bytes) {
    LockGuard guard(mappingLock_);
    if (!mapping.base) {
        const MapFlags flags = mapping.wasMapped
                                   ? MapFlags{MapFlag::NoOverwrite, MapFlag::FlushOnly, MapFlag::DoNotWait}
                                   : MapFlags{MapFlag::DoNotWait, MapFlag::EvenIfRecording};
        mapping.base = mapping.memory ? mapping.memory->Map(flags) : nullptr;
        mapping.wasMapped = true;
        if (!mapping.base) {
            return nullptr;
        }
    }
    mapping.mappedBytes += bytes;
    return mapping.base + offset;
}

void VaSpace::ReleaseMapping(SharedMapping& mapping, uint64_t bytes) {
    LockGuard guard(mappingLock_);
    mapping.mappedBytes -= std::min(bytes, mapping.mappedBytes);
    if (mapping.mappedBytes == 0 && mapping.base) {
        mapping.memory->Unmap();
        mapping.base = nullptr;
    }
}

HResult EscapeBatch::Add(const ddi::AddressAssignment& assignment) {
    if (count_ == kCapacity) {
        return kFail;
    }
    std::memcpy(&packet_[sizeof(ddi::AssignAddressesHead) + count_++ * sizeof assignment], &assignment,
                sizeof assignment);
    return kOk;
}

HResult EscapeBatch::SendDriverEscape(MemoryHost& host, ddi::AllocationHandle defaultAllocation) {
    if (Empty()) {
        return kOk;
    }
    ddi::AssignAddressesHead head{.isUnmapping = isUnmapping_,
                                  .isBatch = 1,
                                  .defaultAllocation = defaultAllocation,
                                  .count = std::exchange(count_, 0)};
    head.inputSize += (head.count - 1) * sizeof(ddi::AddressAssignment);
    const ddi::AssignAddressesTail tail;
    size_t tailOffset = sizeof head + head.count * sizeof(ddi::AddressAssignment);
    std::memcpy(packet_.data(), &head, sizeof head);
    std::memcpy(&packet_[tailOffset], &tail, sizeof tail);
    return host.Escape(std::span(packet_).first(tailOffset + sizeof tail), true);
}

}  // namespace yub
