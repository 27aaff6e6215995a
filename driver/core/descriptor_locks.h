#pragma once

#include "driver/core/lock.h"
#include "platform/ddi/descriptor_heap_type.h"

namespace yub {

// The process-wide lock under which descriptors of one type are made and copied, when the settings ask for that.
LockCs& DescriptorLock(ddi::DescriptorHeapType type);

// Holds the lock of a type for its lifetime when `kLocked` is set, as the settings ask.
template <bool kLocked>
class DescriptorGuard {
public:
    explicit DescriptorGuard(ddi::DescriptorHeapType type) : type_(type) {
        if (kLocked) {
            DescriptorLock(type_).Enter();
        }
    }
    ~DescriptorGuard() {
        if (kLocked) {
            DescriptorLock(type_).Leave();
        }
    }
    DescriptorGuard(const DescriptorGuard&) = delete;
    DescriptorGuard& operator=(const DescriptorGuard&) = delete;

private:
    ddi::DescriptorHeapType type_;
};

}  // namespace yub
