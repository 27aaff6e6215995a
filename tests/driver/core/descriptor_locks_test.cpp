#include <gtest/gtest.h>

#include <thread>

#include "driver/core/descriptor_locks.h"

namespace yub {
namespace {

using ddi::DescriptorHeapType;

// Whether another thread could take the lock just now.
bool FreeElsewhere(LockCs& lock) {
    bool free = false;
    std::thread([&] {
        free = lock.TryEnter();
        if (free) {
            lock.Leave();
        }
    }).join();
    return free;
}

bool FreeElsewhere(DescriptorHeapType type) {
    return FreeElsewhere(DescriptorLock(type));
}

// The lock is recursive: it is free again once its holder has left it as often as it entered.
TEST(LockCs, IsFreeAfterAsManyLeavesAsEnters) {
    LockCs lock;
    lock.Enter();
    ASSERT_TRUE(lock.TryEnter());
    lock.Leave();
    EXPECT_FALSE(FreeElsewhere(lock));
    lock.Leave();
    EXPECT_TRUE(FreeElsewhere(lock));
}

// With locking off, a holder keeps nobody out, every attempt succeeds and no operation reaches the section: even
// an unmatched leave.
TEST(LockCs, OffExcludesNobody) {
    LockCs lock(false);
    lock.Enter();
    EXPECT_TRUE(FreeElsewhere(lock));
    lock.Leave();
    lock.Leave();
    EXPECT_TRUE(FreeElsewhere(lock));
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
