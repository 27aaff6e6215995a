/*
 * Holds a range of GPU virtual addresses, either reserved through a runtime callback or taken as a
 * heap of the interop address space. Which of the two it was shows in heap_, and both the
 * destructor and AllocateAtOffset choose their path by it. MapPages puts memory behind parts of
 * the range.
 */
#include "driver/memory/sub_range_allocation.h"

#include "driver/memory/va_space.h"
#include "support/align.h"

namespace yub {
namespace {

constexpr uint64_t kTileBytes = 0x10000;
// Reads of a tile that is not mapped give zeros instead of a fault.
constexpr uint64_t kPartiallyResident = uint64_t{0x80000000} << 32;

}  // namespace

HResult GpuSubRangeAllocation::Initialize(const GpuCreateDesc& desc) {
    // Whole tiles only: 0x12345 bytes become 0x20000.
    uint64_t size = AlignUp(desc.size, kTileBytes);
    if (desc.options.Has(MemoryOption::ReserveAddresses)) {
        ddi::ReserveGpuAddressArgs args{.size = size, .driverProtection = kPartiallyResident};
        YUB_RETURN_IF_FAILED(manager_.Call(&ddi::DeviceCallbacks::reserveGpuAddress, args));
        range_ = {args.address, size};
        return kOk;
    }
    heap_ = manager_.InteropSpace() ? manager_.InteropSpace()->CreateHeap(size) : nullptr;
    if (!heap_) {
        return kFail;
    }
    range_ = heap_->ranges.Span();
    return kOk;
}

GpuSubRangeAllocation::~GpuSubRangeAllocation() {
    if (heap_) {
        manager_.InteropSpace()->DestroyHeap(heap_);
    } else if (const ddi::FreeGpuAddressArgs args{range_.address, range_.size}; args.size > 0) {
        // The flush has to come before the free, since recorded commands may still refer to these
        // addresses.
        FlushIfRecording(true);
        manager_.Call(&ddi::DeviceCallbacks::freeGpuAddress, args);
    }
}

bool GpuSubRangeAllocation::CacheSlotValue(uint32_t slot, uint32_t id, uint32_t& value) {
    submissions_[slot] = id;
    value = 0;
    return true;
}

HResult GpuSubRangeAllocation::AllocateAtOffset(uint64_t offset, uint64_t size) {
    if (size == 0 || offset >= range_.size) {
        return kInvalidArg;
    }
    // A part that runs past the end is shortened: in a range of 0x20000, offset 0x18000 with size
    // 0x10000 gives 0x8000.
    VaRange part{range_.address + offset, std::min(size, range_.size - offset)};
    return heap_ ? manager_.InteropSpace()->AllocateAt(heap_, part) : kFail;
}

HResult GpuSubRangeAllocation::MapPages(uint64_t offset, uint64_t size, ddi::AllocationHandle backing,
                                        uint64_t backingOffset) {
    // Here an overlong part is refused, not shortened as in AllocateAtOffset.
    if (size == 0 || offset >= range_.size || size > range_.size - offset) {
        return kInvalidArg;
    }
    ddi::MapGpuAddressArgs args{.allocation = backing,
                                .baseAddress = range_.address + offset,
                                .firstPage = backingOffset / ddi::kPageSize,
                                .pageCount = DivideRoundingUp(size, ddi::kPageSize),
                                .protection = ddi::kProtectionWritable};
    return manager_.MapGpuVirtualAddress(0, args);
}

}  // namespace yub
