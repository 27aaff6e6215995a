#include "driver/memory/va/range_allocator.h"

#include "support/align.h"

namespace yub {

VaStatus VaRangeAllocator::Init(VaRange span, uint32_t granule) {
    span_ = span;
    granule_ = granule;
    allocationCount_ = 0;
    freeBytes_ = span.size;
    free_.Clear();
    return free_.PushBack(span) ? VaStatus::Ok : VaStatus::Failed;
}

VaStatus VaRangeAllocator::Allocate(uint64_t size, uint64_t alignment, VaRange& allocated) {
    if (size == 0) {
        return VaStatus::InvalidArgument;
    }
    for (size_t index = 0; index < free_.size(); ++index) {
        VaRange candidate{AlignUp(free_[index].address, alignment), size};
        if (free_[index].Contains(candidate)) {
            allocated = candidate;
            return Take(index, candidate);
        }
    }
    return VaStatus::NoSpace;
}

VaStatus VaRangeAllocator::AllocateAt(VaRange wanted, VaRange& allocated) {
    if (wanted.size == 0) {
        return VaStatus::InvalidArgument;
    }
    uint64_t start = AlignDown(wanted.address, granule_);
    VaRange granules{start, AlignUp(wanted.End(), granule_) - start};
    if (!granules.Contains(wanted) || !IsFree(granules)) {
        return free_.empty() ? VaStatus::NoSpace : VaStatus::AddressTaken;
    }
    allocated = {wanted.address, granules.End() - wanted.address};
    return Take(IndexAbove(start) - 1, granules);
}

VaStatus VaRangeAllocator::Free(VaRange range) {
    if (range.size == 0 || !span_.Contains(range)) {
        return VaStatus::InvalidArgument;
    }
    range = {AlignDown(range.address, granule_), AlignUp(range.size, granule_)};
    size_t index = IndexAbove(range.address);
    VaRange* below = index > 0 ? &free_[index - 1] : nullptr;
    VaRange* above = index < free_.size() ? &free_[index] : nullptr;
    if ((below && below->Contains(range.address)) || (above && range.Contains(above->address))) {
        return VaStatus::InvalidArgument;
    }

    bool touchesAbove = above && above->address == range.End();
    if (below && below->End() == range.address) {
        below->size += range.size + (touchesAbove ? above->size : 0);
        free_.Erase(index, touchesAbove ? 1 : 0);
    } else if (touchesAbove) {
        *above = {range.address, range.size + above->size};
    } else if (!free_.Insert(index, range)) {
        return VaStatus::Failed;
    }
    freeBytes_ += range.size;
    allocationCount_ -= allocationCount_ > 0;
    return VaStatus::Ok;
}

bool VaRangeAllocator::IsFree(VaRange range) const {
    size_t index = IndexAbove(range.address);
    return index > 0 && free_[index - 1].Contains(range);
}

size_t VaRangeAllocator::IndexAbove(uint64_t address) const {
    return std::ranges::upper_bound(free_, address, {}, &VaRange::address) - free_.begin();
}

VaStatus VaRangeAllocator::Take(size_t index, VaRange taken) {
    VaRange front{free_[index].address, taken.address - free_[index].address};
    VaRange back{taken.End(), free_[index].End() - taken.End()};
    if (front.size > 0 && back.size > 0 && !free_.Insert(index + 1, back)) {
        return VaStatus::Failed;
    }
    if (front.size == 0 && back.size == 0) {
        free_.Erase(index);
    } else {
        free_[index] = front.size > 0 ? front : back;
    }
    freeBytes_ -= taken.size;
    ++allocationCount_;
    return VaStatus::Ok;
}

}  // namespace yub
