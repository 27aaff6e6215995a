/*
 * Checks the driver's private heap and the containers built on it, using the platform's heap
 * census and forced allocation failures. The census taken before a test is the baseline, and later
 * counts are compared with it. Bodies given to ExpectCleanAllocationFailures return true when they
 * got all their memory and false when an allocation failed.
 */
#include "driver/core/heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "driver/core/heap_vector.h"
#include "tests/support/allocation_failures.h"

namespace yub {
namespace {

TEST(PrivateHeap, ZeroesBlocksAndReleasesThemWithTheHeap) {
    const platform::HeapCensus before = platform::TakeHeapCensus();
    ASSERT_TRUE(CreatePrivateHeap());
    EXPECT_FALSE(CreatePrivateHeap());
    EXPECT_EQ(DrvHeapAlloc(0), nullptr);
    EXPECT_EQ(platform::TakeHeapCensus().requests, before.requests);

    // Dirties a block of the same size and frees it, so that the next allocation may get this
    // memory back and has to clear it to pass the count of zeros.
    DrvHeapFree(std::memset(DrvHeapAllocEx(100, HeapFill::None), 0xFF, 100));
    auto* bytes = static_cast<uint8_t*>(DrvHeapAlloc(100));
    EXPECT_EQ(std::count(bytes, bytes + 100, 0), 100);
    EXPECT_EQ(platform::TakeHeapCensus().liveBytes, before.liveBytes + 100);

    // The second block is still allocated here. The heap takes it along, and the census counts it
    // as abandoned.
    DestroyPrivateHeap();
    EXPECT_EQ(platform::TakeHeapCensus().liveBlocks, before.liveBlocks);
    EXPECT_EQ(platform::TakeHeapCensus().abandonedBlocks, before.abandonedBlocks + 1);
}

TEST(PrivateHeap, DeletesThroughASecondBaseClass) {
    struct First {
        virtual ~First() = default;
    };
    // As the second base it does not lie at the start of the block, so deleting through it must
    // still hand the heap the block's own address.
    struct Second {
        virtual ~Second() = default;
    };
    struct Both : First, Second {
        UniquePtr<int> member = New<int>(7);
    };
    test::ExpectCleanAllocationFailures([] {
        UniquePtr<Second> object = New<Both>();
        return object && static_cast<Both&>(*object).member;
    });
}

TEST(HeapVector, EditsInPlaceAndCopiesItsOwnElementsWhileGrowing) {
    HeapVector<int> numbers;
    ASSERT_TRUE(numbers.Assign(std::array{1, 2}) && numbers.PushBack(numbers[0]) && numbers.Append(numbers));
    ASSERT_TRUE(numbers.Insert(1, 9) && numbers.Resize(8));
    EXPECT_EQ(std::vector(numbers.begin(), numbers.end()), (std::vector{1, 9, 2, 1, 1, 2, 1, 0}));
    numbers.Erase(2, 2);
    numbers.EraseIf([](int number) { return number == 1; });
    EXPECT_EQ(numbers.PopBack(), 0);
    EXPECT_FALSE(numbers.Resize(SIZE_MAX));
    // With four-byte integers this count times the element size wraps around to 4 bytes, so the
    // size must be checked before the multiplication.
    EXPECT_FALSE(numbers.Reserve(SIZE_MAX / sizeof(int) + 2));
    EXPECT_EQ(std::vector(numbers.begin(), numbers.end()), (std::vector{9, 2}));
}

TEST(HeapVector, KeepsItsElementsAndTheArgumentWhenItCannotGrow) {
    test::ExpectCleanAllocationFailures([] {
        HeapVector<UniquePtr<int>> owners;
        for (int i = 0; i < 10; ++i) {
            UniquePtr<int> number = New<int>(i);
            if (!number) {
                return false;
            }
            if (!owners.PushBack(std::move(number))) {
                // A failed PushBack must leave the argument unmoved, so the caller still owns the
                // number.
                EXPECT_TRUE(number);
                EXPECT_EQ(std::ssize(owners), i);
                return false;
            }
        }
        return *owners.Front() == 0 && *owners.Back() == 9;
    });
}

}  // namespace
}  // namespace yub
