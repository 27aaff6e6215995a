#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <optional>
#include <random>
#include <ranges>
#include <set>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "compiler/containers/arena_hash_set.h"
#include "compiler/containers/arena_lazy_table.h"
#include "compiler/containers/arena_line.h"
#include "compiler/containers/bit_vector.h"
#include "compiler/containers/intrusive_rb_tree.h"
#include "compiler/containers/keyed_multimap.h"
#include "compiler/containers/pair_stack.h"
#include "compiler/containers/sort.h"
#include "compiler/containers/sparse_bit_set.h"
#include "compiler/containers/sparse_set.h"
#include "compiler/containers/u32_set.h"
#include "compiler/simplify/numbering/scope_level.h"
#include "support/align.h"

namespace yub::sc {
namespace {

class Containers : public testing::Test, public ArenaOwner {
protected:
    struct NoMemory {};

    void* AllocChunk(size_t size) override {
        ++liveChunks;
        void* chunk = std::memset(std::malloc(size), 0xCD, size);
        taken.push_back({static_cast<std::byte*>(chunk), size});
        return chunk;
    }
    void FreeChunk(void* chunk) override {
        --liveChunks;
        freed.push_back(static_cast<std::byte*>(chunk));
        std::free(chunk);
    }
    [[noreturn]] void OutOfMemory() override { throw NoMemory{}; }

    int liveChunks = 0;
    std::vector<std::span<std::byte>> taken;
    std::vector<std::byte*> freed;
    Arena arena{*this};
};

template <typename Range>
std::vector<int> Members(const Range& range) {
    std::vector<int> members;
    for (int member : range) {
        members.push_back(member);
    }
    return members;
}

struct IdentityHash : HashTraits<int> {
    static uint32_t Hash(int value) { return value; }
};

// The heads stay unset until a bucket is first used, over chunks full of a stale pattern: nothing stale is found, each
// key is filed once, and what was filed is found again after the buckets double, many keys to a bucket.
TEST_F(Containers, ALazyTableFindsOnlyWhatWasFiledThroughGrowth) {
    const auto fewBuckets = [](int32_t key) { return static_cast<size_t>(key % 7) * 1024; };
    ArenaLazyTable<int32_t, int32_t, decltype(fewBuckets), std::equal_to<int32_t>> table(1024, fewBuckets, {}, arena);
    for (int32_t key = 0; key < 2048; ++key) {
        EXPECT_EQ(table.Find(key), nullptr);
    }
    for (int32_t key = 0; key < 5000; ++key) {
        const auto [slot, filed] = table.TryEmplace(key, key * 3);
        ASSERT_TRUE(filed);
        EXPECT_EQ(slot->value, key * 3);
    }
    for (int32_t key = 0; key < 5000; ++key) {
        const auto [slot, filed] = table.TryEmplace(key, -1);
        EXPECT_FALSE(filed);
        EXPECT_EQ(table.Find(key), slot);
        EXPECT_EQ(slot->value, key * 3);
    }
    EXPECT_EQ(table.Find(5000), nullptr);
    EXPECT_EQ(table.Find(-7), nullptr);
}

TEST_F(Containers, ArenaGivesZeroedMemoryAndReturnsEveryChunk) {
    for (size_t size : {1, 5, 16000, 20000, 3}) {
        std::span block(static_cast<char*>(arena.Alloc(size)), size);
        EXPECT_EQ(static_cast<size_t>(std::ranges::count(block, 0)), size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block.data()) % Arena::kAlignment, 0u);
        std::ranges::fill(block, 1);
    }
    EXPECT_EQ(liveChunks, 3);
    EXPECT_THROW(arena.Alloc(SIZE_MAX), NoMemory);
    EXPECT_THROW(arena.AllocZeroed(SIZE_MAX / 2, 4), NoMemory);
    arena.ReleaseAll();
    EXPECT_EQ(liveChunks, 0);
}

// A chunk holds at least the minimum, and exactly a larger request; a request that does not fit the rest of the current
// chunk leaves that rest unused for good. Chunks go back newest first.
TEST_F(Containers, ArenaChunksFitTheirRequestsAndGoBackNewestFirst) {
    EXPECT_EQ(arena.Alloc(0), nullptr);
    arena.Alloc(100);
    arena.Alloc(20000);
    auto* small = static_cast<std::byte*>(arena.Alloc(8));
    ASSERT_EQ(taken.size(), 3u);
    const size_t header = taken[0].size() - AlignUp(Arena::kMinChunkSize, Arena::kAlignment);
    EXPECT_EQ(taken[1].size(), header + 20000);
    EXPECT_EQ(taken[2].size(), taken[0].size());
    EXPECT_GE(small, taken[2].data());
    EXPECT_LT(small, taken[2].data() + taken[2].size());
    arena.ReleaseAll();
    EXPECT_EQ(freed, (std::vector<std::byte*>{taken[2].data(), taken[1].data(), taken[0].data()}));
    EXPECT_EQ(arena.Alloc(0), nullptr);
    arena.Alloc(4);
    EXPECT_EQ(taken.size(), 4u);
}

// Memory that its taker writes first is not cleared, and the cleared memory after it still reads as zero.
TEST_F(Containers, ArenaClearsOnlyWhatIsReadBeforeItIsWritten) {
    for (size_t size : {3, 5000, 16000}) {
        std::span unset(static_cast<char*>(arena.AllocUnset(size)), size);
        std::ranges::fill(unset, 1);
        std::span zeroed(static_cast<char*>(arena.Alloc(size)), size);
        EXPECT_EQ(static_cast<size_t>(std::ranges::count(zeroed, 0)), size);
        EXPECT_GE(zeroed.data(), unset.data() + size);
    }
    std::span<uint64_t> words = arena.NewArray<uint64_t>(3000);
    EXPECT_EQ(std::ranges::count(words, 0u), 3000);
    struct Record {
        uint32_t count;
        ArenaVector<int> members;
    };
    for (const Record& record : arena.NewArray<Record>(1000)) {
        EXPECT_EQ(record.count, 0u);
        EXPECT_TRUE(record.members.Empty());
    }
    std::span<int> filled = arena.NewArray<int>(3000, 7);
    EXPECT_EQ(std::ranges::count(filled, 7), 3000);
    ArenaVector<uint32_t> vector(arena);
    vector.Resize(5000);
    EXPECT_EQ(std::ranges::count(vector, 0u), 5000);
    arena.ReleaseAll();
    EXPECT_EQ(liveChunks, 0);
}

// Blocks that start a cache line at the byte asked, also those that do not fit the rest of a chunk or any chunk of the
// minimum size, and whose new chunk starts elsewhere on a line.
TEST_F(Containers, ArenaPlacesBlocksOnCacheLines) {
    for (size_t lineOffset : {size_t{0}, size_t{8}}) {
        for (size_t size : {1, 100, 168, 16000, 9000, 20000, 40}) {
            std::span block(static_cast<char*>(AllocOnCacheLine(arena, size, lineOffset)), size);
            EXPECT_EQ((reinterpret_cast<uintptr_t>(block.data()) + lineOffset) % kCacheLine, 0u);
            EXPECT_EQ(static_cast<size_t>(std::ranges::count(block, 0)), size);
            EXPECT_TRUE(std::ranges::any_of(taken, [&](std::span<std::byte> chunk) {
                const auto* first = reinterpret_cast<const std::byte*>(block.data());
                return first >= chunk.data() && first + size <= chunk.data() + chunk.size();
            }));
            std::ranges::fill(block, 1);
        }
    }
    arena.ReleaseAll();
    EXPECT_EQ(liveChunks, 0);
}

TEST_F(Containers, OwnerReleasesArenasThatWereNeverDestroyed) {
    arena.New<Arena>(static_cast<ArenaOwner&>(*this))->Alloc(100);
    ReleaseAllChunks();
    EXPECT_EQ(liveChunks, 0);
    arena.ReleaseAll();
    EXPECT_EQ(liveChunks, 0);
}

TEST_F(Containers, VectorGrowsOnAccessAndForgetsWhatWasRemoved) {
    ArenaVector<int> vector(arena);
    vector.Append(std::array{10, 20, 30});
    EXPECT_EQ(vector.PopBack(), 30);
    vector.At(4) = 50;
    vector.InsertAt(1);
    vector.RemoveAt(0);
    vector.RemoveAt(99);
    vector.InsertAt(6, 70);
    EXPECT_EQ(Members(vector), (std::vector{0, 20, 0, 0, 50, 0, 70}));
    // A table that counts from 1 finds entry n at n - 1, and grows as At does.
    EXPECT_EQ(vector.AtOneBased(5), 50);
    vector.AtOneBased(9) = 90;
    EXPECT_EQ(Members(vector), (std::vector{0, 20, 0, 0, 50, 0, 70, 0, 90}));

    ArenaVector<int> copy = vector;
    copy[0] = 1;
    EXPECT_EQ(vector[0], 0);
    EXPECT_THROW(vector.At(UINT32_MAX), NoMemory);
}

// Growth doubles the capacity as often as the index needs, from two slots; the slots it brings into use read zero.
TEST_F(Containers, VectorDoublesItsCapacityUntilTheIndexFits) {
    ArenaVector<uint32_t> vector(arena);
    const uint32_t afterPush[] = {2, 2, 4, 4, 8};
    for (uint32_t i = 0; i < std::size(afterPush); ++i) {
        vector.PushBack(i + 1);
        EXPECT_EQ(vector.Capacity(), afterPush[i]) << i;
    }
    vector.At(7) = 8;
    EXPECT_EQ(vector.Capacity(), 8u);
    vector.At(9) = 10;
    EXPECT_EQ(vector.Capacity(), 16u);
    EXPECT_EQ(Members(vector), (std::vector{1, 2, 3, 4, 5, 0, 0, 8, 0, 10}));
    vector.At(3 * 16) = 1;
    EXPECT_EQ(vector.Capacity(), 64u);
    EXPECT_EQ(vector.Size(), 49u);
    EXPECT_EQ(std::ranges::count(vector, 0u), 49 - 8);

    // Room taken exactly keeps the elements there, and growing past it doubles as before.
    ArenaVector<uint32_t> exact(arena);
    exact.PushBack(1);
    exact.ReserveExactly(5);
    EXPECT_EQ(exact.Capacity(), 5u);
    exact.ReserveExactly(3);
    EXPECT_EQ(exact.Capacity(), 5u);
    exact.At(5) = 6;
    EXPECT_EQ(exact.Capacity(), 8u);
    EXPECT_EQ(Members(exact), (std::vector{1, 0, 0, 0, 0, 6}));

    ArenaByteVector bytes(arena);
    EXPECT_EQ(bytes.Back(), nullptr);
    bytes.PushBack(7);
    ASSERT_NE(bytes.Back(), nullptr);
    EXPECT_EQ(*bytes.Back(), 7);
}

// Removing a value takes out its first copy only; a place freed at the end reads as empty when the vector grows again.
TEST_F(Containers, VectorRemovesTheFirstCopyOfAValue) {
    ArenaVector<int> vector(arena);
    vector.Append(std::array{4, 7, 4, 9});
    EXPECT_TRUE(vector.Remove(4));
    EXPECT_EQ(Members(vector), (std::vector{7, 4, 9}));
    EXPECT_TRUE(vector.Remove(9));
    EXPECT_FALSE(vector.Remove(9));
    EXPECT_EQ(Members(vector), (std::vector{7, 4}));
    EXPECT_EQ(vector.ValueAt(2), 0);
    EXPECT_EQ(vector.At(2), 0);
    EXPECT_EQ(vector.Size(), 3u);
}

TEST_F(Containers, ByteStackPopsItsTopAndClearsItsPlace) {
    ArenaByteVector flags(arena);
    EXPECT_EQ(flags.Back(), nullptr);
    EXPECT_EQ(flags.PopBack(), 0);
    EXPECT_EQ(flags.Size(), 0u);
    for (const uint8_t flag : {1, 0, 1}) {
        flags.PushBack(flag);
    }
    ASSERT_NE(flags.Back(), nullptr);
    EXPECT_EQ(*flags.Back(), 1);
    EXPECT_EQ(flags.PopBack(), 1);
    EXPECT_EQ(flags.Size(), 2u);
    EXPECT_EQ(flags.Data()[2], 0);
    EXPECT_EQ(flags.PopBack(), 0);
    EXPECT_EQ(*flags.Back(), 1);
}

TEST_F(Containers, HashSetKeepsItsOrderAndGrowthRule) {
    ArenaHashSet<int, IdentityHash> set(arena, 3);
    for (int value : {1, 5, 4}) {
        set.Insert(value);
    }
    EXPECT_EQ(Members(set), (std::vector{4, 5, 1}));
    set.Remove(5);
    EXPECT_FALSE(set.Contains(5));
    EXPECT_EQ(set.Find(1), 1);

    for (auto [stride, insertionsToGrow] : {std::pair{1, 66}, {16, 17}}) {
        ArenaHashSet<int, IdentityHash> growing(arena, 16);
        while (growing.BucketCount() == 16) {
            growing.Insert(growing.Size() * stride);
        }
        EXPECT_EQ(static_cast<int>(Members(growing).size()), insertionsToGrow);
    }
}

// Elements that share a key and differ by tag: a search by key alone finds the newest of them.
struct TaggedKey {
    int key = 0;
    int tag = 0;
};
struct TaggedTraits {
    static uint32_t Hash(const TaggedKey& item) { return static_cast<uint32_t>(item.key % 3); }
    static uint32_t Hash(int key) { return static_cast<uint32_t>(key % 3); }
    static bool Equal(const TaggedKey& stored, const TaggedKey& key) {
        return stored.key == key.key && stored.tag == key.tag;
    }
    static bool Equal(const TaggedKey& stored, int key) { return stored.key == key; }
};

TEST_F(Containers, RenewingAnElementFindsWhatRemovingAndInsertingItFinds) {
    ArenaHashSet<TaggedKey, TaggedTraits> renewed(arena, 2);
    ArenaHashSet<TaggedKey, TaggedTraits> reinserted(arena, 2);
    std::mt19937 random(7);
    for (int step = 0; step < 2000; ++step) {
        const TaggedKey element{static_cast<int>(random() % 12), static_cast<int>(random() % 4)};
        if (random() % 3 == 0) {
            renewed.Insert(element);
            reinserted.Insert(element);
        } else {
            renewed.Renew(element);
            reinserted.Remove(element);
            reinserted.Insert(element);
        }
        for (int key = 0; key < 12; ++key) {
            ASSERT_EQ(renewed.Find(key).tag, reinserted.Find(key).tag) << "step " << step << ", key " << key;
        }
    }
    EXPECT_EQ(renewed.Size(), reinserted.Size());
}

// A doubling splits each bucket in two and keeps the order of what stays and of what moves, which a walk of the set
// shows; among equal elements a search and a removal take the newest first.
TEST_F(Containers, HashSetGrowthKeepsTheOrderWithinEachBucket) {
    ArenaHashSet<int, IdentityHash> set(arena, 4);
    for (int value : {1, 5, 9, 13}) {
        set.Insert(value);
    }
    EXPECT_EQ(set.BucketCount(), 4u);
    set.Insert(17);
    EXPECT_EQ(set.BucketCount(), 8u);
    EXPECT_EQ(Members(set), (std::vector{17, 9, 1, 13, 5}));

    ArenaHashSet<TaggedKey, TaggedTraits> equals(arena, 4);
    equals.Insert({1, 0});
    equals.Insert({1, 1});
    EXPECT_EQ(equals.Find(1).tag, 1);
    equals.Remove(1);
    EXPECT_EQ(equals.Find(1).tag, 0);
    equals.Remove(1);
    EXPECT_FALSE(equals.Contains(1));
    EXPECT_TRUE(equals.Empty());
}

// A set of many buckets, over chunks full of a stale pattern, clears each bucket where it is first reached: what it
// finds, walks, clears and carries through a doubling is what a set that cleared them all at once would give.
TEST_F(Containers, LargeHashSetShowsNothingStale) {
    ArenaHashSet<int, IdentityHash> set(arena, 1024);
    EXPECT_FALSE(std::as_const(set).Contains(77));
    EXPECT_TRUE(Members(set).empty());
    for (int value : {3, 1027, 5, 2051}) {
        set.Insert(value);
    }
    EXPECT_EQ(Members(set), (std::vector{2051, 1027, 3, 5}));
    set.Remove(1027);
    set.Clear();
    EXPECT_TRUE(Members(set).empty());
    set.Insert(9);
    set.Insert(1033);
    EXPECT_EQ(Members(set), (std::vector{1033, 9}));
    EXPECT_FALSE(set.Contains(3));

    ArenaHashSet<int, IdentityHash> growing(arena, 1024);
    growing.Insert(7);
    for (int value = 0; value <= 1024 * 1024; value += 1024) {
        growing.Insert(value);
    }
    EXPECT_EQ(growing.BucketCount(), 2048u);
    EXPECT_EQ(growing.Size(), 1026u);
    EXPECT_TRUE(growing.Contains(1024 * 1024));
    EXPECT_TRUE(growing.Contains(7));
    EXPECT_FALSE(growing.Contains(1));
    EXPECT_EQ(Members(growing).size(), 1026u);
}

TEST_F(Containers, HashMapShadowsOnInsertAndReplacesOnSet) {
    ArenaHashMap<int, int> map(arena);
    map.Insert(1, 10);
    map.Insert(1, 10);
    map.Insert(1, 11);
    EXPECT_EQ(map.Size(), 2u);
    EXPECT_EQ(map.Find(1), 11);
    EXPECT_EQ(map.Set(2, 20), 0);
    EXPECT_EQ(map.Set(2, 21), 20);
}

TEST(Hash, GivesThePublishedValues) {
    EXPECT_EQ(Hash32Shift(0), 0xCAA3CAA3);
    EXPECT_EQ(Hash32Shift(0xFFFFFFFF), 0xBD55FC18);
    auto text = std::as_bytes(std::span(std::string_view("Four score and seven years ago")));
    EXPECT_EQ(HashLittle({}, 0), 0xDEADBEEF);
    EXPECT_EQ(HashLittle(text, 0), 0x17770551u);
    EXPECT_EQ(HashLittle(text, 1), 0xCD628161);
}

// Bytes with their top bit set count as negative numbers, as the hash has always taken them, so that tables whose
// order follows the hash keep it: keys shorter than a 12-byte group, and keys of two and three groups.
TEST(Hash, TakesBytesAsSigned) {
    const auto bytes = [](auto... values) { return std::vector<std::byte>{static_cast<std::byte>(values)...}; };
    std::vector<std::byte> thirteen;
    std::vector<std::byte> twentySeven;
    for (int i = 0; i < 27; ++i) {
        if (i < 13) {
            thirteen.push_back(static_cast<std::byte>(0x80 + i));
        }
        twentySeven.push_back(static_cast<std::byte>((i * 37 + 200) & 0xFF));
    }
    EXPECT_EQ(HashLittle(bytes(0xFF), 0), 0x29B02DB3u);
    EXPECT_EQ(HashLittle(bytes(0x80, 0x7F, 0xFF, 0x01, 0xC3), 0), 0xA9B21F04u);
    EXPECT_EQ(HashLittle(thirteen, 0), 0x964A118Du);
    EXPECT_EQ(HashLittle(twentySeven, 0), 0xB978DC20u);
}

TEST_F(Containers, BitVectorAgreesWithASimpleModel) {
    std::mt19937 random(1);
    for (int round = 0; round < 500; ++round) {
        size_t size = 1 + random() % 130;
        BitVector bits(arena, size);
        std::set<int> model;
        for (int range = 0; range < 3; ++range) {
            size_t first = random() % size;
            size_t count = random() % (size - first + 1) / (range + 1);
            bits.SetRange(first, count);
            for (size_t i = first; i < first + count; ++i) {
                model.insert(i);
            }
        }
        ASSERT_EQ(Members(bits), Members(model));
        EXPECT_EQ(bits.Count(), model.size());
        const std::optional<size_t> lastSet = model.empty() ? std::nullopt : std::optional<size_t>(*model.rbegin());
        EXPECT_EQ(bits.FindLastSet(), lastSet);
        EXPECT_EQ(bits.HighestSetBit(), lastSet.value_or(0));

        auto taken = [&](size_t i) { return i >= size || model.contains(i); };
        size_t shift = random() % 70;
        size_t alignment = 1 + random() % 4;
        BitVector shifted(arena, size);
        shifted.OrShiftedWithOnes(bits, shift);
        std::optional<size_t> lastClear, firstPair;
        for (size_t i = 0; i < size; ++i) {
            EXPECT_EQ(shifted.TestBit(i), taken(i + shift));
            lastClear = taken(i) ? lastClear : i;
            if (!firstPair && i >= shift && i % alignment == 0 && !taken(i) && !taken(i + 1)) {
                firstPair = i;
            }
        }
        EXPECT_EQ(bits.FindLastClear(), lastClear);
        EXPECT_EQ(AlignedRangeAlloc(bits, shift, 2, alignment), firstPair);
    }
}

TEST_F(Containers, SingleBitSearchFindsTheFirstClearBitFromTheStart) {
    std::mt19937 random(3);
    for (size_t bitCount : {1u, 31u, 32u, 33u, 64u, 95u}) {
        BitVector bits(arena, bitCount);
        for (int round = 0; round < 50; ++round) {
            const size_t position = random() % bitCount;
            bits.TestBit(position) ? bits.ClearBit(position) : bits.SetBit(position);
            for (size_t start = 0; start <= bitCount + 1; ++start) {
                std::optional<size_t> model;
                for (size_t p = start; p < bitCount && !model; ++p) {
                    model = bits.TestBit(p) ? std::nullopt : std::optional(p);
                }
                ASSERT_EQ(AlignedRangeAlloc(bits, start, 1, 1), model) << bitCount << " bits from " << start;
            }
        }
    }
}

TEST_F(Containers, TakingAnAlignedRangeMarksItSoTheNextTakeMovesOn) {
    BitVector taken(arena, 8);
    taken.SetBit(1);
    EXPECT_EQ(TakeAlignedRange(taken, 2, 2), 2);
    EXPECT_TRUE(taken.TestBit(2) && taken.TestBit(3));
    EXPECT_EQ(TakeAlignedRange(taken, 2, 2), 4);
    EXPECT_EQ(TakeAlignedRange(taken, 1, 1), 0);
    EXPECT_EQ(TakeAlignedRange(taken, 3, 1), -1);  // Only 6 and 7 are left.
    EXPECT_EQ(taken.Count(), 6u);
}

TEST_F(Containers, AlignedRangeSearchStepsByAlignmentAndLeavesFullWordsWhole) {
    struct Case {
        std::vector<int> taken;
        size_t start, length, alignment;
        std::optional<size_t> found;
    };
    std::vector<int> firstWord(32);
    std::iota(firstWord.begin(), firstWord.end(), 0);
    std::vector<int> all(64);
    std::iota(all.begin(), all.end(), 0);
    const Case cases[] = {
        {{}, 0, 4, 4, 0},
        {{}, 1, 4, 4, 4},
        {firstWord, 0, 2, 2, 32},
        {{2}, 0, 4, 4, 4},
        {{5}, 0, 4, 4, 0},
        {{}, 60, 4, 4, 60},  // Ends exactly at the end of the map.
        {{}, 61, 4, 1, std::nullopt},
        {{0, 1}, 0, 1, 0, 2},  // Alignment 0 is alignment 1.
        {{0}, 0, 1, 3, 3},
        {all, 0, 0, 1, 64},  // Even an empty run skips full words; the end of the map has no word to read.
        {{}, 64, 0, 1, 64},
    };
    for (const Case& c : cases) {
        BitVector occupancy(arena, 64);
        for (int bit : c.taken) {
            occupancy.SetBit(bit);
        }
        EXPECT_EQ(AlignedRangeAlloc(occupancy, c.start, c.length, c.alignment), c.found)
            << c.start << " " << c.length << " " << c.alignment;
    }
}

TEST_F(Containers, HashSetBucketCountsRoundUpAndDoublingGivesAtLeastTwo) {
    for (auto [requested, plain, doubling] :
         {std::tuple{100u, 128u, 128u}, {64u, 64u, 64u}, {1u, 1u, 2u}, {0u, 1u, 2u}}) {
        EXPECT_EQ(ArenaHashSet<int>(arena, requested).BucketCount(), plain);
        EXPECT_EQ(ArenaHashSet<int>::InitDoubling(arena, requested).BucketCount(), doubling);
    }
}

struct Tagged {
    int key;
    int tag;
};

struct ByKey {
    static uint32_t Hash(const Tagged& entry) { return static_cast<uint32_t>(entry.key); }
    static bool Equal(const Tagged& a, const Tagged& b) { return a.key == b.key; }
};

TEST_F(Containers, ScopedSetForgetsWhatEachScopeAddedWhenItCloses) {
    ScVnScopeLevel<Tagged, ByKey> set(arena, 5);
    Tagged outer{1, 0}, first{2, 1}, second{3, 1}, shadow{1, 1}, inner{4, 2};
    const auto tagOf = [&](int key) {
        const Tagged* found = set.Find({key, -1});
        return found ? found->tag : -1;
    };
    set.OpenScope();
    set.Push(&outer);
    set.OpenScope();
    set.Push(&first);
    set.Push(&second);
    set.Push(&shadow);
    set.OpenScope();
    set.Push(&inner);
    EXPECT_EQ(std::vector({tagOf(1), tagOf(2), tagOf(3), tagOf(4)}), std::vector({1, 1, 1, 2}));
    set.CloseScope();
    EXPECT_EQ(std::vector({tagOf(1), tagOf(2), tagOf(3), tagOf(4)}), std::vector({1, 1, 1, -1}));
    // One close takes out every key of its scope, and the enclosing scope's key that one of them hid is back.
    set.CloseScope();
    EXPECT_EQ(std::vector({tagOf(1), tagOf(2), tagOf(3), tagOf(4)}), std::vector({0, -1, -1, -1}));
    set.CloseScope();
    EXPECT_TRUE(set.Empty());
}

TEST_F(Containers, BitVectorReportsChangesAndKeepsSpareBitsClear) {
    BitVector full(arena, 64), cut(arena, 40), none(arena, 40), live(arena, 40);
    full.SetAll();
    cut.Assign(full);
    EXPECT_EQ(cut.Count(), 40u);
    EXPECT_FALSE(cut.OrAnd(live, none));
    EXPECT_TRUE(cut.OrAndNot(live, none));
    EXPECT_FALSE(cut.OrAndNot(live, none));
    EXPECT_FALSE(full.GrowByOne());
    EXPECT_TRUE(cut.GrowByOne());
    EXPECT_FALSE(cut.TestBit(40));

    // A longer vector of as many words has bits where the shorter one has spare bits.
    BitVector longer(arena, 50), shorter(arena, 40);
    longer.SetRange(40, 10);
    EXPECT_FALSE(shorter.Or(longer));
    EXPECT_FALSE(longer.OrAnd(shorter, longer));
    EXPECT_EQ(shorter.FindFirstSet(), -1);
    EXPECT_EQ(shorter.Count(), 0u);
    EXPECT_TRUE(shorter.GrowByOne());
    EXPECT_FALSE(shorter.TestBit(40));

    // A shorter mask clears what lies past its end.
    BitVector wide(arena, 100), mask(arena, 40);
    wide.SetAll();
    mask.SetRange(30, 10);
    wide.AndAssign(mask);
    EXPECT_EQ(wide.Count(), 10u);
    EXPECT_EQ(wide.FindFirstSet(), 30);
}

TEST_F(Containers, SparseSetWorksInBothForms) {
    for (size_t universe : {size_t{10}, SparseSet::kBitVectorThreshold - 1, SparseSet::kBitVectorThreshold}) {
        SparseSet set(arena, universe);
        EXPECT_EQ(set.IsBitVector(), universe == SparseSet::kBitVectorThreshold) << universe;
        set.Insert(7);
        set.Insert(3);
        set.Insert(7);
        EXPECT_TRUE(set.Contains(7));
        EXPECT_FALSE(set.Contains(0));
        EXPECT_EQ(set.Count(), 2u);
        // The sparse form keeps the order of insertion, the bit vector that of the numbers.
        const bool sparse = !set.IsBitVector();
        EXPECT_EQ(set.At(0), sparse ? 7u : 3u);
        EXPECT_EQ(set.At(1), sparse ? 3u : 7u);
    }
}

// A set of few members is a sorted array until one more member would make it about as large as the words of its
// universe: one less than the largest power of two of whole words, and at least three.
TEST_F(Containers, SparseBitSetTurnsDenseOnTheMemberPastItsLimit) {
    for (auto [universe, limit] : {std::pair{100u, 3u}, {255u, 3u}, {256u, 7u}, {1024u, 31u}, {65536u, 2047u}}) {
        SparseBitSet set(arena, universe);
        for (uint32_t i = 0; i < limit; ++i) {
            set.Insert(universe - 1 - 2 * i);
            set.Insert(universe - 1);
        }
        EXPECT_FALSE(set.IsDense()) << universe;
        set.Insert(0);
        EXPECT_TRUE(set.IsDense()) << universe;
        EXPECT_EQ(set.Count(), limit + 1) << universe;
        EXPECT_TRUE(set.Contains(0) && set.Contains(universe - 1) && !set.Contains(1)) << universe;
    }

    SparseBitSet order(arena, 100);
    for (uint32_t member : {9u, 2u, 5u}) {
        order.Insert(member);
    }
    std::vector<uint32_t> members;
    for (uint32_t member : order) {
        members.push_back(member);
    }
    EXPECT_EQ(members, (std::vector<uint32_t>{2, 5, 9}));
    order.Insert(40);
    for (uint32_t member : {2u, 5u, 9u, 40u}) {
        EXPECT_TRUE(order.TestAndClear(member));
    }
    EXPECT_TRUE(order.IsDense() && order.IsEmpty());

    SparseBitSet none(arena, 0);
    none.ToBitVector();
    EXPECT_TRUE(none.IsDense() && none.IsEmpty());
}

// A sparse set holds about half the words of the bit vector it stands for: 3 members below a universe of 256, then
// one less than the largest power of two in universe / 32.
TEST_F(Containers, SparseBitSetTurnsDenseOnTheFirstMemberPastItsLimit) {
    for (auto [universe, limit] : {std::pair{255u, 3u}, {256u, 7u}, {1023u, 15u}, {1024u, 31u}}) {
        SparseBitSet set(arena, universe);
        for (uint32_t member = 0; member < limit; ++member) {
            set.Insert(universe - 1 - 2 * member);
        }
        set.Insert(universe - 1);
        EXPECT_FALSE(set.IsDense()) << universe;
        set.Insert(0);
        EXPECT_TRUE(set.IsDense()) << universe;
        EXPECT_EQ(set.Count(), limit + 1);
    }
}

TEST_F(Containers, SparseBitSetRangesCopiesAndIterationInBothForms) {
    for (const bool dense : {false, true}) {
        SparseBitSet set(arena, 256);
        if (dense) {
            set.ToBitVector();
        }
        set.Insert(3);
        set.Insert(14);
        EXPECT_TRUE(set.NoneInRange(10, 4));
        set.Insert(13);
        EXPECT_FALSE(set.NoneInRange(10, 4));
        EXPECT_FALSE(set.TestAndClear(12));
        EXPECT_TRUE(set.TestAndClear(13));
        EXPECT_EQ(set.Count(), 2u);

        // What the copy's universe cannot hold is left out.
        SparseBitSet wide(arena, 512);
        for (uint32_t member : {5u, 9u, 300u}) {
            wide.Insert(member);
        }
        set.Assign(wide);
        EXPECT_EQ(Members(set), (std::vector{5, 9}));

        // Each member is met once, however the set shrinks behind the walk.
        std::vector<int> met;
        for (uint32_t member : set) {
            met.push_back(static_cast<int>(member));
            set.TestAndClear(member);
        }
        EXPECT_EQ(met, (std::vector{5, 9}));
        EXPECT_TRUE(set.IsEmpty());
    }
}

// The set operations against one member added at a time, which is how a set is meant to grow and turn dense; a merge
// of sorted arrays turns its result dense where it reaches the limit, and a dense operand makes some results dense.
TEST_F(Containers, SparseBitSetOperationsAgreeWithAddingEachMember) {
    enum Operation { Union, SortedUnion, Intersecting, Subtracting, kOperations };
    std::mt19937 random(11);
    const auto fill = [&](SparseBitSet& set, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) {
            set.Insert(static_cast<uint32_t>(random() % set.Universe()));
        }
    };
    const auto copyOf = [&](const SparseBitSet& set) {
        SparseBitSet* copy = SparseBitSet::Create(arena, set.Universe());
        for (uint32_t member : set) {
            copy->Insert(member);
        }
        return copy;
    };
    for (int round = 0; round < 800; ++round) {
        const uint32_t universe = round % 2 ? 256 : 1024;  // Sparse up to 7 and 31 members.
        SparseBitSet target(arena, universe), source(arena, universe), other(arena, universe);
        fill(target, random() % 24);
        fill(source, random() % 24);
        fill(other, random() % 24);
        SparseBitSet* expected = copyOf(target);
        const bool targetSparse = !target.IsDense();
        const bool sourceDense = source.IsDense();
        const bool otherDense = other.IsDense();
        bool grown = false;
        const auto operation = static_cast<Operation>(round % kOperations);
        for (uint32_t member : source) {
            const bool taken = operation == Intersecting  ? other.Contains(member)
                               : operation == Subtracting ? !other.Contains(member)
                                                          : true;
            grown |= taken && expected->Insert(member);
        }
        bool reported = false;
        bool denseAnyway = false;
        const bool reachesLimit = expected->Count() >= (universe == 256 ? 7u : 31u);
        switch (operation) {
        case Union:
            reported = target.UnionWith(source);
            denseAnyway = sourceDense;
            break;
        case SortedUnion:
            reported = target.UnionSorted(source);
            denseAnyway = sourceDense || (targetSparse && reachesLimit);
            break;
        case Intersecting:
            reported = source.OrAndInto(target, other);
            denseAnyway = (sourceDense && otherDense) || (!sourceDense && !otherDense && grown && reachesLimit);
            break;
        default:
            reported = source.OrAndNotInto(target, other);
            denseAnyway = sourceDense || (!otherDense && grown && reachesLimit);
            break;
        }
        ASSERT_EQ(reported, grown) << "round " << round;
        ASSERT_EQ(Members(target), Members(*expected)) << "round " << round;
        ASSERT_EQ(target.IsDense(), expected->IsDense() || denseAnyway) << "round " << round;
    }

    // A limit of 3: two and one more member reach it.
    SparseBitSet two(arena, 100), one(arena, 100), sorted(arena, 100);
    two.Insert(7);
    two.Insert(2);
    sorted.Assign(two);
    one.Insert(5);
    EXPECT_TRUE(two.UnionWith(one));
    EXPECT_FALSE(two.IsDense());
    EXPECT_TRUE(sorted.UnionSorted(one));
    EXPECT_TRUE(sorted.IsDense());
    EXPECT_EQ(Members(two), (std::vector{2, 5, 7}));
    EXPECT_EQ(Members(sorted), (std::vector{2, 5, 7}));
    SparseBitSet few(arena, 100);
    few.Insert(1);
    EXPECT_FALSE(few.UnionSorted(few));
    EXPECT_FALSE(few.IsDense());

    // A sparse copy is taken as it is, past the limit; a dense operand of a subtraction leaves a dense result.
    SparseBitSet many(arena, 1024), copy(arena, 100);
    for (uint32_t member : {1u, 4u, 9u, 16u, 25u, 99u}) {
        many.Insert(member);
    }
    copy.Assign(many);
    EXPECT_FALSE(copy.IsDense());
    EXPECT_EQ(copy.Count(), 6u);
    SparseBitSet dense(arena, 100);
    dense.ToBitVector();
    dense.Insert(4);
    copy.Subtract(dense);
    EXPECT_TRUE(copy.IsDense());
    EXPECT_EQ(Members(copy), (std::vector{1, 9, 16, 25, 99}));
}

TEST_F(Containers, KeyedRecordsFollowACloneInOrder) {
    KeyedMultimap map(arena);
    map.AddRecord(1, 0, 3, 40, 100);
    map.AddRecord(1, 2, 3, 40, 200);
    map.CopyRecords(1, 2);
    map.MarkAll(1);
    ArenaVector<KeyedMultimap::Record> found(arena);
    ASSERT_EQ(map.CollectAll(2, found), 2u);
    EXPECT_FALSE(found[0].aboveLimit || found[0].marked);
    EXPECT_TRUE(found[1].aboveLimit);
}

TEST(Sort, OrdersAndBreaksTiesAsPromised) {
    std::vector values{11, 20, 12, 5, 13};
    BubbleSortPtrs(values, [](int a, int b) { return a / 10 - b / 10; });
    EXPECT_EQ(values, (std::vector{5, 13, 12, 11, 20}));

    values.resize(100);
    std::ranges::generate(values, [random = std::mt19937(1)]() mutable { return random() % 50; });
    ShellSortPtrs(values, std::minus{});
    EXPECT_TRUE(std::ranges::is_sorted(values));
}

// The exchange sort's promised orders, on (value, input position) pairs compared by value: ties reversed. A
// comparison that never says "after" moves nothing in the exchange passes, and its unequal neighbours (0 one way,
// negative the other) are no run to reverse; arrays of 0 and 1 elements are never compared.
TEST(Sort, BubbleSortReversesTiesOnly) {
    using Item = std::pair<int, int>;
    const auto byValue = [](Item a, Item b) { return a.first - b.first; };
    const auto neverAfter = [](Item a, Item b) { return a.first < b.first ? -1 : 0; };
    struct Case {
        std::vector<int> values;
        bool neverAfter;
        std::vector<int> order;
    } cases[] = {
        {{}, false, {}},
        {{7}, false, {0}},
        {{1, 2, 1}, false, {2, 0, 1}},
        {{5, 5, 5}, false, {2, 1, 0}},
        {{3, 1, 2}, false, {1, 2, 0}},
        {{2, 1, 2, 1, 3, 3}, false, {3, 1, 2, 0, 5, 4}},
        {{1, 2, 3}, true, {0, 1, 2}},
        {{2, 2, 1}, true, {1, 0, 2}},
    };
    for (const Case& c : cases) {
        std::vector<Item> items;
        for (int value : c.values) {
            items.emplace_back(value, static_cast<int>(items.size()));
        }
        int calls = 0;
        const auto counted = [&](Item a, Item b) {
            ++calls;
            return c.neverAfter ? neverAfter(a, b) : byValue(a, b);
        };
        BubbleSortPtrs(items, counted);
        std::vector<int> order;
        for (const Item& item : items) {
            order.push_back(item.second);
        }
        EXPECT_EQ(order, c.order) << c.values.size() << " values";
        if (c.values.size() < 2) {
            EXPECT_EQ(calls, 0);
        }
    }
}

// The context form sorts as the plain one does and hands every comparison the caller's context.
TEST(Sort, ShellSortCtxPassesItsContext) {
    std::vector<int> values(40);
    std::ranges::generate(values, [random = std::mt19937(3)]() mutable { return static_cast<int>(random() % 9); });
    std::vector<int> expected = values;
    ShellSortPtrs(expected, [](int a, int b) { return b - a; });
    struct Context {
        int sign = -1;
        int calls = 0;
    } context;
    int strangers = 0;
    ShellSortPtrsCtx(
        values,
        [&](int a, int b, Context& seen) {
            strangers += &seen != &context;
            ++seen.calls;
            return seen.sign * (a - b);
        },
        context);
    EXPECT_EQ(values, expected);
    EXPECT_GT(context.calls, 0);
    EXPECT_EQ(strangers, 0);
}

// Ties come out of the shell sort in an order that its gaps decide, so it must use exactly the gaps 1, 4, 13, 40...
// that stop below the count: here each gap pass is written out as an insertion sort of its own.
TEST(Sort, ShellSortTiesFollowItsGaps) {
    const auto byTens = [](int a, int b) { return a / 10 - b / 10; };
    std::mt19937 random(7);
    for (int count : {0, 1, 4, 5, 10, 13, 14, 40, 41, 100, 122}) {
        std::vector<int> values(count);
        for (int i = 0; i < count; ++i) {
            values[i] = static_cast<int>(random() % 5) * 10 + i % 10;
        }
        std::vector<int> expected = values;
        int gap = 1;
        while (gap < count) {
            gap = 3 * gap + 1;
        }
        for (gap /= 3; gap > 0; gap /= 3) {
            for (int i = gap; i < count; ++i) {
                int j = i - gap;
                const int v = expected[i];
                for (; j >= 0 && byTens(expected[j], v) > 0; j -= gap) {
                    expected[j + gap] = expected[j];
                }
                expected[j + gap] = v;
            }
        }
        ShellSortPtrs(values, byTens);
        EXPECT_EQ(values, expected) << count;
    }
}

// The arena's stable sort gives what the library's does, ties in their input order, on lengths around the widths of
// its merges; its buffer comes from the arena.
TEST_F(Containers, StableSortInArenaMatchesTheLibrarys) {
    struct Item {
        int key;
        int order;
        bool operator==(const Item&) const = default;
    };
    std::mt19937 random(7);
    for (const size_t count : {0, 1, 2, 3, 7, 8, 9, 31, 64, 100, 257}) {
        std::vector<Item> values(count);
        for (size_t i = 0; i < count; ++i) {
            values[i] = {static_cast<int>(random() % 9), static_cast<int>(i)};
        }
        std::vector<Item> expected = values;
        auto byFirst = [](const Item& a, const Item& b) { return a.key < b.key; };
        std::ranges::stable_sort(expected, byFirst);
        StableSortInArena(arena, std::span(values), byFirst);
        EXPECT_EQ(values, expected) << count << " values";
    }
    EXPECT_GT(liveChunks, 0);
}

struct FirstLinks {};
struct SecondLinks {};

// An element that sits in two sets at once, one by each key.
struct Keyed : RbLink<FirstLinks>, RbLink<SecondLinks> {
    uint32_t key = 0;
    uint32_t other = 0;
};

uint32_t KeyOfKeyed(const Keyed& element) {
    return element.key;
}
uint32_t OtherOfKeyed(const Keyed& element) {
    return element.other;
}

using FirstSet = IntrusiveRbTree<Keyed, FirstLinks, KeyOfKeyed>;
using SecondSet = IntrusiveRbTree<Keyed, SecondLinks, OtherOfKeyed>;

// The black height of a subtree, or -1 when a red element has a red child or two paths differ.
template <typename Link>
int BlackHeight(const Link* x) {
    if (!x) {
        return 1;
    }
    for (const Link* child : {x->left, x->right}) {
        if (child && (child->parent != x || (x->colour == Link::kRed && child->colour == Link::kRed))) {
            return -1;
        }
    }
    const int left = BlackHeight(x->left);
    const int right = BlackHeight(x->right);
    return left < 0 || left != right ? -1 : left + (x->colour == Link::kBlack ? 1 : 0);
}

TEST_F(Containers, IntrusiveSetsStayOrderedAndBalanced) {
    FirstSet empty;
    EXPECT_EQ(empty.FindInsertPos(Keyed{}).position, empty.end().Position());
    EXPECT_TRUE(empty.FindInsertPos(Keyed{}).insertLeft);
    EXPECT_EQ(empty.begin(), empty.end());

    std::mt19937 random(7);
    std::vector<Keyed> elements(300);
    FirstSet first;
    SecondSet second;
    std::vector<uint32_t> model;
    for (uint32_t i = 0; i < elements.size(); ++i) {
        Keyed& element = elements[i];
        element.key = random() % 200;
        element.other = i;
        const auto [position, inserted] = first.InsertUnique(element);
        const bool fresh = !std::ranges::binary_search(model, element.key);
        EXPECT_EQ(inserted, fresh);
        EXPECT_EQ(position->key, element.key);
        if (fresh) {
            model.insert(std::ranges::upper_bound(model, element.key), element.key);
            EXPECT_EQ(position, &element);
            second.InsertUnique(element);
        } else {
            EXPECT_NE(position, &element);
        }
        if (i == 0) {
            EXPECT_EQ(first.Root(), first.Leftmost());
            EXPECT_EQ(first.Root(), first.Rightmost());
        }
        ASSERT_EQ(first.Root()->colour, FirstSet::Link::kBlack);
        ASSERT_GT(BlackHeight(first.Root()), 0);
        ASSERT_GT(BlackHeight(second.Root()), 0);
    }
    EXPECT_EQ(first.Size(), model.size());
    EXPECT_EQ(second.Size(), model.size());
    std::vector<uint32_t> keys;
    for (const Keyed* element : first) {
        keys.push_back(element->key);
    }
    EXPECT_EQ(keys, model);
    EXPECT_EQ(FirstSet::Next(first.Rightmost()), first.end().Position());
    uint32_t previous = 0;
    for (const Keyed* element : second) {
        EXPECT_LE(previous, element->other);
        previous = element->other;
    }
    for (uint32_t key = 0; key < 201; ++key) {
        const auto found = first.Find(key);
        EXPECT_EQ(found != first.end(), std::ranges::binary_search(model, key));
        if (found != first.end()) {
            EXPECT_EQ((*found)->key, key);
        }
    }
}

TEST_F(Containers, EqualKeysGoAfterThoseAlreadyThere) {
    std::vector<Keyed> elements(40);
    FirstSet set;
    for (uint32_t i = 0; i < elements.size(); ++i) {
        elements[i].key = (i * 7) % 5;
        elements[i].other = i;
        set.InsertEqual(elements[i], [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
        ASSERT_GT(BlackHeight(set.Root()), 0);
    }
    EXPECT_EQ(set.Size(), 40u);
    std::vector<std::pair<uint32_t, uint32_t>> order;
    for (const Keyed* element : set) {
        order.emplace_back(element->key, element->other);
    }
    EXPECT_TRUE(std::ranges::is_sorted(order));
}

// Random inserts and erases against a model; after each the tree must be balanced, its ends right and both walks
// in order.
TEST_F(Containers, U32SetErasesAndStaysBalanced) {
    U32Set set(arena);
    std::set<uint32_t> model;
    auto check = [&] {
        ASSERT_EQ(set.Size(), model.size());
        if (model.empty()) {
            ASSERT_EQ(set.Nodes().Root(), nullptr);
            ASSERT_EQ(set.Nodes().Leftmost(), set.Nodes().end().Position());
            ASSERT_EQ(set.Nodes().Rightmost(), set.Nodes().end().Position());
            return;
        }
        ASSERT_EQ(set.Nodes().Root()->colour, U32Set::Tree::Link::kBlack);
        ASSERT_GT(BlackHeight(set.Nodes().Root()), 0);
        ASSERT_EQ(U32Set::Tree::Element(set.Nodes().Leftmost())->key, *model.begin());
        ASSERT_EQ(U32Set::Tree::Element(set.Nodes().Rightmost())->key, *model.rbegin());
        ASSERT_TRUE(std::ranges::equal(set, model));
        std::vector<uint32_t> backwards;
        for (auto* x = set.Nodes().Prev(set.Nodes().end().Position()); backwards.size() < model.size();
             x = set.Nodes().Prev(x)) {
            backwards.push_back(U32Set::Tree::Element(x)->key);
        }
        ASSERT_TRUE(std::ranges::equal(backwards, std::views::reverse(model)));
    };
    std::mt19937 random(11);
    for (int step = 0; step < 3000; ++step) {
        const uint32_t key = random() % 120;
        if (random() % 3 == 0) {
            ASSERT_EQ(set.Erase(key), model.erase(key)) << key;
        } else {
            ASSERT_EQ(set.Insert(key).second, model.insert(key).second) << key;
        }
        check();
    }
    for (const uint32_t key : {0u, 5u, 119u, 500u}) {
        const auto [first, last] = set.EqualRange(key);
        EXPECT_EQ(std::distance(first, last), static_cast<std::ptrdiff_t>(model.count(key)));
        EXPECT_EQ(first == set.end() ? ~0u : *first,
                  model.lower_bound(key) == model.end() ? ~0u : *model.lower_bound(key));
    }
    set.Clear();
    model.clear();
    check();
    // Keys order unsigned, and a cleared set takes keys again.
    set.Insert(0x80000000u);
    set.Insert(1);
    EXPECT_EQ(*set.begin(), 1u);
    EXPECT_EQ(set.Erase(1), 1u);
    EXPECT_EQ(set.Erase(1), 0u);
    EXPECT_EQ(*set.begin(), 0x80000000u);
    EXPECT_EQ(set.Erase(0x80000000u), 1u);
    check();
    // Increasing keys stay balanced with the ends at the first and last key.
    for (uint32_t key = 1; key <= 1000; ++key) {
        set.Insert(key);
        model.insert(key);
    }
    check();
    EXPECT_LE(BlackHeight(set.Nodes().Root()), 2 * 10);
}

TEST_F(Containers, PairStackGrowsByHalfItsCapacity) {
    PairStack<uint32_t, uint32_t> stack(arena);
    std::vector<uint32_t> capacities;
    for (uint32_t i = 0; i < 14; ++i) {
        stack.Push(MakePair(i, 100 + i));
        if (capacities.empty() || capacities.back() != stack.Capacity()) {
            capacities.push_back(stack.Capacity());
        }
    }
    EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 3, 4, 6, 9, 13, 19}));
    for (uint32_t i = 14; i-- > 0;) {
        EXPECT_EQ(stack.Back().first, i);
        EXPECT_EQ(*decltype(stack)::IteratorOf(stack.Back()), 100 + i);
        stack.Pop();
    }
    EXPECT_TRUE(stack.Empty());
    EXPECT_EQ(MaxU64(uint64_t{1} << 32, 5), uint64_t{1} << 32);
}

}  // namespace
}  // namespace yub::sc
