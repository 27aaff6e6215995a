#include <gtest/gtest.h>

#include <list>
#include <random>

#include "driver/core/containers/handle_table.h"
#include "driver/core/containers/hash_bytes.h"
#include "driver/core/containers/heap_blocks.h"
#include "driver/core/containers/node_list.h"
#include "driver/core/containers/ring_queue.h"
#include "tests/support/allocation_failures.h"

namespace yub {
namespace {

using platform::TakeHeapCensus;

TEST(BlockCache, HandsOutTheNewestBlockZeroedWhenItIsLargeEnoughAndElseStartsAfresh) {
    BlockCache cache;
    HeapBlock* block = AllocateHeapBlock(64);
    ASSERT_TRUE(block);
    std::ranges::fill(block->Data(), std::byte{0xEE});
    cache.Return(block);
    HeapBlock* again = cache.Get(32);
    ASSERT_EQ(again, block);
    EXPECT_EQ(again->Capacity(), 64u);
    EXPECT_EQ(again->next, nullptr);
    EXPECT_TRUE(std::ranges::all_of(again->Data(), [](std::byte b) { return b == std::byte{0}; }));

    cache.Return(again);
    HeapBlock* larger = cache.Get(100);
    ASSERT_TRUE(larger);
    EXPECT_EQ(larger->Capacity(), 100u);
    HeapBlockLists lists{larger, nullptr};
    FreeBlockLists(lists);
    EXPECT_EQ(lists.first, nullptr);
    if constexpr (sizeof(size_t) > 4) {
        EXPECT_EQ(cache.Get(size_t{UINT32_MAX} + 1), nullptr) << "a block past 32 bits";
    }
}

TEST(NodeList, AgreesWithAStandardListInBothDirections) {
    using List = NodeList<int>;
    List list;
    std::list<int> model;
    std::mt19937 random(1);
    auto pick = [&] { return model.empty() ? 0 : *std::next(model.begin(), random() % model.size()); };
    auto after = [&](int value) { return value ? std::next(std::ranges::find(model, value)) : model.begin(); };
    for (int value = 1; value < 1000; ++value) {
        const int some = pick();
        const int anchor = random() % 4 ? pick() : 0;
        if (const unsigned action = random() % 5; action < 2 || some == 0) {
            ASSERT_TRUE(list.Insert(value, list.Find(anchor)));
            model.insert(after(anchor), value);
        } else if (action < 4) {
            ASSERT_EQ(list.Remove(list.Find(some)), some);
            model.remove(some);
        } else {
            list.MoveAfter(list.Find(some), list.Find(anchor));
            model.splice(after(anchor), model, std::ranges::find(model, some));
        }
        std::list<int> backwards;
        for (List::Node* node = list.Tail(); node; node = node->prev) {
            backwards.push_front(node->value);
        }
        ASSERT_TRUE(std::ranges::equal(list, model));
        ASSERT_EQ(backwards, model);
        ASSERT_EQ(list.Count(), model.size());
    }
}

TEST(NodeList, KeepsOneSpareNodeAndRefusesWhatItCannotHold) {
    const size_t blocks = TakeHeapCensus().liveBlocks;
    NodeList<int> list;
    EXPECT_FALSE(list.PushBack(0));
    EXPECT_EQ(list.PopFront(), 0);
    ASSERT_TRUE(list.PushBack(1) && list.PushBack(2));
    EXPECT_EQ(list.PopBack(), 2);
    EXPECT_EQ(list.PopBack(), 1);
    EXPECT_EQ(TakeHeapCensus().liveBlocks, blocks + 1);

    platform::FailedAllocation failure(0);
    EXPECT_TRUE(list.PushBack(3));
    EXPECT_FALSE(list.PushBack(4));
    EXPECT_EQ(list.Count(), 1u);
    list.Clear();
    EXPECT_EQ(TakeHeapCensus().liveBlocks, blocks);
}

// Once reserved, the room takes nothing from the heap, even when the heap refuses; the items keep their order
// across growth and wrapping.
TEST(RingQueue, AppendsIntoReservedRoomWithoutTheHeap) {
    RingQueue<int> queue;
    ASSERT_TRUE(queue.Reserve(40));
    const uint64_t requests = TakeHeapCensus().requests;
    {
        platform::FailedAllocation failure(0);
        for (int i = 0; i < 40; ++i) {
            ASSERT_TRUE(queue.Append(int{i}));
        }
        EXPECT_FALSE(queue.Append(40)) << "a full queue must grow";
    }
    EXPECT_EQ(TakeHeapCensus().requests, requests + 1);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(queue.Pop(), i);
        ASSERT_TRUE(queue.Append(i + 40));
    }
    ASSERT_TRUE(queue.Append(50));  // Grows from a wrapped state.
    for (int i = 10; i <= 50; ++i) {
        EXPECT_EQ(queue.Pop(), i);
    }
    EXPECT_TRUE(queue.Empty());
    EXPECT_TRUE(queue.Reserve(0));
}

// A queue grows to 16 entries, then 128, then by 128 at a time; a null pointer is refused and queues nothing.
TEST(RingQueue, GrowsInItsStepsAndRefusesNull) {
    RingQueue<int*> queue;
    std::vector<int> items(400);
    EXPECT_FALSE(queue.Append(nullptr));
    EXPECT_TRUE(queue.Empty());
    std::vector<size_t> growths;
    for (size_t i = 0; i < items.size(); ++i) {
        const uint64_t requests = TakeHeapCensus().requests;
        ASSERT_TRUE(queue.Append(&items[i]));
        if (TakeHeapCensus().requests != requests) {
            growths.push_back(i);
        }
    }
    EXPECT_EQ(growths, (std::vector<size_t>{0, 16, 128, 256, 384}));
    EXPECT_FALSE(queue.Append(nullptr));
    EXPECT_EQ(queue.Count(), items.size());
    for (int& item : items) {
        ASSERT_EQ(queue.Pop(), &item);
    }
    EXPECT_EQ(queue.Pop(), nullptr);
}

// A queue that grows while its entries wrap round the end of its buffer keeps them in their order.
TEST(RingQueue, GrowingAcrossTheWrapKeepsTheOrder) {
    RingQueue<int*> queue;
    std::vector<int> items(27);
    size_t next = 0;
    for (; next < 16; ++next) {
        ASSERT_TRUE(queue.Append(&items[next]));
    }
    for (size_t i = 0; i < 10; ++i) {
        ASSERT_EQ(queue.Pop(), &items[i]);
    }
    // Ten more wrap to the buffer's start and fill it; the eleventh grows it.
    for (; next < items.size(); ++next) {
        ASSERT_TRUE(queue.Append(&items[next]));
    }
    for (size_t i = 10; i < items.size(); ++i) {
        ASSERT_EQ(queue.Pop(), &items[i]) << i;
    }
    EXPECT_TRUE(queue.Empty());
}

TEST(HashBytes, DependsOnEveryByteAndOnTheLength) {
    std::set<uint32_t> hashes;
    size_t keys = 0;
    for (size_t length = 1; length <= 25; ++length) {
        for (size_t marked = 0; marked <= length; ++marked, ++keys) {
            std::array<std::byte, 26> key{};
            key[marked] = std::byte{1};
            hashes.insert(HashBytes(std::span(key).first(length)));
        }
    }
    EXPECT_EQ(hashes.size(), keys);
}

// The published byte-wise form of the hash, with its trailing bytes taken in a falling switch. The initial value is
// the seed that the first byte picks: the golden ratio times that byte.
uint32_t PublishedLookup2(const uint8_t* k, uint32_t length) {
    uint32_t a = 0x9E3779B9, b = 0x9E3779B9, c = 0x9E3779B9u * k[0];
    const auto mix = [&] {
        a -= b;
        a -= c;
        a ^= c >> 13;
        b -= c;
        b -= a;
        b ^= a << 8;
        c -= a;
        c -= b;
        c ^= b >> 13;
        a -= b;
        a -= c;
        a ^= c >> 12;
        b -= c;
        b -= a;
        b ^= a << 16;
        c -= a;
        c -= b;
        c ^= b >> 5;
        a -= b;
        a -= c;
        a ^= c >> 3;
        b -= c;
        b -= a;
        b ^= a << 10;
        c -= a;
        c -= b;
        c ^= b >> 15;
    };
    uint32_t len = length;
    for (; len >= 12; k += 12, len -= 12) {
        a += k[0] + (uint32_t{k[1]} << 8) + (uint32_t{k[2]} << 16) + (uint32_t{k[3]} << 24);
        b += k[4] + (uint32_t{k[5]} << 8) + (uint32_t{k[6]} << 16) + (uint32_t{k[7]} << 24);
        c += k[8] + (uint32_t{k[9]} << 8) + (uint32_t{k[10]} << 16) + (uint32_t{k[11]} << 24);
        mix();
    }
    c += length;
    switch (len) {
    case 11: c += uint32_t{k[10]} << 24; [[fallthrough]];
    case 10: c += uint32_t{k[9]} << 16; [[fallthrough]];
    case 9: c += uint32_t{k[8]} << 8; [[fallthrough]];
    case 8: b += uint32_t{k[7]} << 24; [[fallthrough]];
    case 7: b += uint32_t{k[6]} << 16; [[fallthrough]];
    case 6: b += uint32_t{k[5]} << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += uint32_t{k[3]} << 24; [[fallthrough]];
    case 3: a += uint32_t{k[2]} << 16; [[fallthrough]];
    case 2: a += uint32_t{k[1]} << 8; [[fallthrough]];
    case 1: a += k[0]; break;
    default: break;
    }
    mix();
    return c;
}

TEST(HashBytes, IsThePublishedHashOverEveryLength) {
    std::mt19937 random(7);
    std::array<uint8_t, 40> key;
    for (int round = 0; round < 20; ++round) {
        for (uint8_t& byte : key) {
            byte = static_cast<uint8_t>(random());
        }
        for (uint32_t length = 1; length <= key.size(); ++length) {
            EXPECT_EQ(HashBytes(std::as_bytes(std::span(key).first(length))), PublishedLookup2(key.data(), length))
                << "length " << length;
        }
    }
    // An empty key has no first byte to pick a seed with.
    EXPECT_EQ(HashBytes({}), 0u);
}

// Keys and values are small numbers.
class HandleTableTest : public testing::Test {
protected:
    using Numbers = std::vector<uintptr_t>;

    bool Create(HandleTableDesc desc) {
        desc.keySize = sizeof(uint32_t);
        desc.release = [](void* value) { released.push_back(reinterpret_cast<uintptr_t>(value)); };
        table = HandleTable::Create(desc);
        released.clear();
        return table != nullptr;
    }
    bool Insert(uint32_t key, uintptr_t value) { return table->Insert(reinterpret_cast<void*>(value), &key) == kOk; }
    uintptr_t Find(uint32_t key) { return reinterpret_cast<uintptr_t>(table->Find(&key)); }

    static inline Numbers released;
    UniquePtr<HandleTable> table;
};

TEST_F(HandleTableTest, FindsRemovesAndReleasesEachValueOnce) {
    EXPECT_FALSE(HandleTable::Create({.keySize = 4}));
    for (HashKind kind : {HashKind::WholeKey, HashKind::FirstWord}) {
        ASSERT_TRUE(Create({.hashKind = kind, .bucketBits = 3}));
        for (uint32_t key = 1; key <= 100; ++key) {
            ASSERT_TRUE(Insert(key, key));
        }
        const uint32_t seven = 7;
        table->Remove(&seven);
        table->Remove(&seven);
        table->RemoveIf([](const void* key, void*) { return *static_cast<const uint32_t*>(key) % 2 == 0; }, nullptr);
        EXPECT_EQ(table->Count(), 49u);
        for (uint32_t key = 1; key <= 100; ++key) {
            EXPECT_EQ(Find(key), key % 2 == 0 || key == seven ? 0 : key);
        }
        table.reset();
        EXPECT_EQ(released.size(), 100u);
        EXPECT_EQ(std::set(released.begin(), released.end()).size(), 100u);
    }
}

TEST_F(HandleTableTest, EvictsTheOldestFromTheTargetBucketOn) {
    using enum HandleTableFlag;
    const struct {
        FlagSet<HandleTableFlag> flags;
        uint32_t batch;
        Numbers evicted;
    } cases[] = {
        {LimitEntries, 2, {3, 4}},
        {{LimitEntries, InsertAtTail}, 2, {3, 4}},
        {{LimitEntries, MoveOnFind}, 2, {3, 8}},
        {{LimitEntries, MoveOnFind, MoveToTail, InsertAtTail}, 2, {3, 8}},
        {LimitEntries, 4, {8, 4, 1, 3}},
        {{LimitEntries, EvictAll}, 2, {8, 4, 1, 3}},
        {{}, 2, {}},
    };
    for (const auto& [flags, batch, evicted] : cases) {
        ASSERT_TRUE(Create({flags, HashKind::FirstWord, 0, batch, 2, 4}));
        ASSERT_TRUE(Insert(4, 4) && Insert(8, 8) && Insert(1, 1) && Insert(3, 3));
        EXPECT_EQ(Find(4), 4u);
        ASSERT_TRUE(Insert(7, 7));
        EXPECT_EQ(released, evicted) << "flags " << flags.Bits();
    }
}

// A key inserted twice is found nearer the head; a found entry that moves to the head stays the one found, one that
// moves to the tail gives way to its twin.
TEST_F(HandleTableTest, DuplicateKeysAreFoundInTheirBucketsOrder) {
    using enum HandleTableFlag;
    const struct {
        FlagSet<HandleTableFlag> flags;
        Numbers found;
    } cases[] = {
        {{}, {20, 20, 20}},
        {MoveOnFind, {20, 20, 20}},
        {{InsertAtTail, MoveOnFind}, {10, 10, 10}},
        {{InsertAtTail, MoveOnFind, MoveToTail}, {10, 20, 10}},
        {{MoveOnFind, MoveToTail}, {20, 10, 20}},
    };
    for (const auto& [flags, found] : cases) {
        ASSERT_TRUE(Create({.flags = flags, .hashKind = HashKind::FirstWord, .bucketBits = 9}));
        ASSERT_TRUE(Insert(5, 10) && Insert(5, 20) && Insert(517, 30));
        Numbers seen;
        for (int i = 0; i < 3; ++i) {
            seen.push_back(Find(5));
        }
        EXPECT_EQ(seen, found) << "flags " << flags.Bits();
        EXPECT_EQ(Find(517), 30u);
    }
}

TEST_F(HandleTableTest, SingleEntryKindKeepsOnlyTheLastValueAndFindsNothing) {
    ASSERT_TRUE(Create({.hashKind = HashKind::SingleEntry}));
    ASSERT_TRUE(Insert(1, 10) && Insert(2, 20));
    EXPECT_EQ(released, Numbers{10});
    EXPECT_EQ(Find(2), 0u);
}

TEST_F(HandleTableTest, AFailedInsertionEvictsNothing) {
    test::ExpectCleanAllocationFailures([&] {
        const bool succeeded =
            Create({.flags = HandleTableFlag::LimitEntries, .entryLimit = 1}) && Insert(1, 1) && Insert(2, 2);
        EXPECT_EQ(released, succeeded ? Numbers{1} : Numbers{});
        table.reset();
        return succeeded;
    });
}

}  // namespace
}  // namespace yub
