/*
 * Recycles memory objects and cuts small ranges out of them. A range comes from the current
 * object; when that is full it is retired to the in-flight queue, and Acquire supplies the next
 * from the free queue, from finished objects or by creating one.
 */
#include "driver/memory/pools/object_pool.h"

#include "support/align.h"

namespace yub {

HResult MemObjectPool::Init(const GpuCreateDesc& desc, uint32_t initialCount, uint32_t maxCount) {
    desc_ = desc;
    desc_.options.Set(MemoryOption::NoSubAllocation);
    maxCount_ = maxCount;
    while (count_ < initialCount) {
        if (!AddObject()) {
            return kOutOfMemory;
        }
    }
    return kOk;
}

bool MemObjectPool::AddObject() {
    GpuMemoryPtr object = CreateObjectByType(manager_, desc_);
    bool added = object && free_.Append(std::move(object));
    count_ += added;
    return added;
}

GpuMemoryPtr MemObjectPool::Acquire() {
    if (free_.Empty() && !Recycle() && count_ < maxCount_) {
        AddObject();
    }
    return free_.Pop();
}

void MemObjectPool::Retire(GpuMemoryPtr object) {
    // An object that the queue could not take no longer counts towards the maximum.
    count_ -= !inFlight_.Append(std::move(object));
}

bool MemObjectPool::Recycle() {
    size_t before = free_.Count();
    // Stops at the first busy object, as retirement order is taken as completion order.
    while (!inFlight_.Empty() && !inFlight_.Front()->IsBusy()) {
        count_ -= !free_.Append(inFlight_.Pop());
    }
    return free_.Count() > before;
}

void MemObjectPool::ReleaseIdle() {
    Recycle();
    count_ -= free_.Count();
    free_ = {};
}

std::optional<MemSubAllocator::Range> MemSubAllocator::Allocate(uint32_t size, uint32_t alignment) {
    auto fits = [&] { return current_ && AlignUp(used_, alignment) + size <= current_->GetSize(); };
    if (!fits()) {
        if (current_) {
            pool_.Retire(std::move(current_));
        }
        current_ = pool_.Acquire();
        used_ = 0;
    }
    // Still fails without an object or when the request exceeds a whole one.
    if (!fits()) {
        return std::nullopt;
    }
    Range range{current_.get(), Low32(AlignUp(used_, alignment)), size};
    used_ = range.offset + size;
    return range;
}

}  // namespace yub
