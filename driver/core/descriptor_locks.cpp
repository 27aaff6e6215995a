#include "driver/core/descriptor_locks.h"

#include <array>

#include "support/bits.h"

namespace yub {
namespace {

std::array<LockCs, ddi::kDescriptorHeapTypeCount> descriptorLocks;

}  // namespace

LockCs& DescriptorLock(ddi::DescriptorHeapType type) {
    return descriptorLocks[ToUnderlying(type)];
}

}  // namespace yub
