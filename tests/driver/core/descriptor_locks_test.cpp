#include <gtest/gtest.h>

#include <thread>

#include "driver/core/descriptor_locks.h"

namespace yub {
namespace {

using ddi::DescriptorHeapType;

// Whether another thread could take the lock of `type` just now.
bool FreeElsewhere(DescriptorHeapType type) {
    bool free = false;
    std::thread([&] {
        LockCs& lock = DescriptorLock(type);
        free = lock.TryEnter();
        if (free) {
            lock.Leave();
        }
    }).join();
    return free;
}

// Each heap type has one lock for the whole process: holding one keeps other threads out of it alone.
TEST(DescriptorLocks, OneProcessWideLockPerHeapType) {
    constexpr DescriptorHeapType kTypes[] = {DescriptorHeapType::View, DescriptorHeapType::Sampler,
                                             DescriptorHeapType::RenderTarget, DescriptorHeapType::DepthStencil};
    for (DescriptorHeapType held : kTypes) {
        SCOPED_TRACE(static_cast<int>(held));
        EXPECT_EQ(&DescriptorLock(held), &DescriptorLock(held));
        DescriptorLock(held).Enter();
        for (DescriptorHeapType other : kTypes) {
            EXPECT_EQ(FreeElsewhere(other), other != held) << static_cast<int>(other);
        }
        DescriptorLock(held).Leave();
        EXPECT_TRUE(FreeElsewhere(held));
    }
}

}  // namespace
}  // namespace yub
