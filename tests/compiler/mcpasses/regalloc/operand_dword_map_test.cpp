/*
 * Exercises the map that keys a dword mask by operand kind and number, using googletest. The
 * fixture is both the test case and the owner that supplies memory to the arena from which each
 * map is built. Two tests pin exact results for hashing, bucket counts and single operations. The
 * third applies the same pseudo-random operations to the map and to a std::map model, then
 * compares them through one helper that walks the whole chain.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <utility>

#include "compiler/containers/hash.h"
#include "compiler/mcpasses/regalloc/operand_dword_map.h"

namespace yub::sc {
namespace {

class OperandDwordMapTest : public testing::Test, public ArenaOwner {
protected:
    using Key = OperandDwordMap::Key;
    using Node = OperandDwordMap::Node;
    using Model = std::map<std::pair<uint32_t, uint32_t>, uint32_t>;

    // The 0xCD fill makes fresh memory visibly non-zero, so a node field that the map forgot to
    // initialise would not pass as 0.
    void* AllocChunk(size_t size) override { return std::memset(std::malloc(size), 0xCD, size); }
    void FreeChunk(void* chunk) override { std::free(chunk); }
    [[noreturn]] void OutOfMemory() override { std::abort(); }

    // The chain holds each entry of the model once, with its mask, and the nodes of a bucket one after the other.
    static void ExpectHolds(OperandDwordMap& map, const Model& model) {
        // A failed ASSERT returns from this helper only; the calling test carries on.
        ASSERT_EQ(map.Size(), model.size());
        EXPECT_LE(map.Size(), map.BucketCount());
        Model seen;
        std::set<uint32_t> finishedBuckets;
        uint32_t bucket = ~0u;
        for (const Node* node = *map.Head(); node; node = node->next) {
            const uint32_t nodeBucket = node->hash % map.BucketCount();
            // A remainder is always below the bucket count, so the initial ~0u matches no bucket
            // and the first node starts a new one. Nodes in buckets 3, 3, 5, 3 would insert 3,
            // then 5, then fail on the second 3.
            if (nodeBucket != bucket) {
                EXPECT_TRUE(finishedBuckets.insert(nodeBucket).second) << "bucket " << nodeBucket << " is split";
                bucket = nodeBucket;
            }
            EXPECT_TRUE(seen.emplace(std::pair(node->kind, node->number), node->mask).second);
        }
        EXPECT_EQ(seen, model);
        for (const auto& [key, mask] : model) {
            const Key k = {static_cast<McOperandKind>(key.first), static_cast<int32_t>(key.second)};
            const Node* found = map.Find(k);
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->mask, mask);
        }
    }

    Arena arena{*this};
};

TEST_F(OperandDwordMapTest, KeysHashAsTheirKindAndNumberSay) {
    // h0 = kind + 0x9e3779b9; h = h0 ^ (number + 0x9e3779b9 + (h0 << 6) + (h0 >> 2)).
    const uint32_t h0 = static_cast<uint32_t>(McOperandKind::VirtualScalar) + 0x9e3779b9u;
    EXPECT_EQ(OperandDwordMap::HashOf({McOperandKind::VirtualScalar, 7}),
              h0 ^ (7 + 0x9e3779b9u + (h0 << 6) + (h0 >> 2)));
    // Requests round up to the next available count and one that is itself a count is kept. A
    // request above the largest count gets that largest one, which is smaller than what was asked
    // for.
    EXPECT_EQ(NextBucketCount(11), 17u);
    EXPECT_EQ(NextBucketCount(17), 17u);
    EXPECT_EQ(NextBucketCount(18), 29u);
    EXPECT_EQ(NextBucketCount(~0u), 4294967291u);
}

TEST_F(OperandDwordMapTest, AnEmptyMapFindsNothingAndEraseReportsWhatItErased) {
    OperandDwordMap map(arena);
    EXPECT_EQ(map.BucketCount(), 17u);
    EXPECT_EQ(map.Find({McOperandKind::VirtualVector, 3}), nullptr);
    EXPECT_EQ(map.Erase({McOperandKind::VirtualVector, 3}), 0u);
    Node& node = map.FindOrInsert({McOperandKind::VirtualVector, 3});
    EXPECT_EQ(node.mask, 0u);
    node.mask = 5;
    // Inserting a present key must return the same node, not a second one with a cleared mask.
    EXPECT_EQ(&map.FindOrInsert({McOperandKind::VirtualVector, 3}), &node);
    EXPECT_EQ(map.Find({McOperandKind::VirtualScalar, 3}), nullptr);
    EXPECT_EQ(map.Erase({McOperandKind::VirtualVector, 3}), 1u);
    EXPECT_EQ(map.Erase({McOperandKind::VirtualVector, 3}), 0u);
    EXPECT_TRUE(map.Empty());
    EXPECT_EQ(*map.Head(), nullptr);
}

// Inserts, erases, growth and runs against a plain map; the chain and its buckets must stay consistent throughout.
TEST_F(OperandDwordMapTest, AgreesWithAPlainMapThroughInsertsErasesAndGrowth) {
    for (const uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        OperandDwordMap map(arena);
        Model model;
        const McOperandKind kinds[] = {McOperandKind::VirtualScalar, McOperandKind::VirtualVector,
                                       McOperandKind::ScalarReg, McOperandKind::VectorReg};
        for (int step = 0; step < 3000; ++step) {
            const McOperandKind kind = kinds[random() % 4];
            // Four kinds times 97 numbers give only 388 keys, so over 3000 steps inserts and
            // erases meet both present and absent keys.
            const auto number = static_cast<int32_t>(random() % 97);
            const std::pair modelKey(static_cast<uint32_t>(kind), static_cast<uint32_t>(number));
            if (random() % 3 != 0) {
                const uint32_t bit = 1u << (random() % 32);
                map.FindOrInsert({kind, number}).mask |= bit;
                model[modelKey] |= bit;
            } else {
                EXPECT_EQ(map.Erase({kind, number}), model.erase(modelKey));
            }
            if (step % 100 == 0) {
                ExpectHolds(map, model);
            }
        }
        // The last check inside the loop is at step 2900, so this one covers the 99 steps after
        // it.
        ExpectHolds(map, model);
        EXPECT_GT(map.BucketCount(), 17u);

        // A run from the middle of the chain, then everything left.
        Node** link = map.Head();
        // The link is the address of the pointer that leads to the run's first node, which lets
        // the erase join the chain around the gap.
        for (int i = 0; i < 5 && *link; ++i) {
            link = &(*link)->next;
        }
        const Node* end = *link;
        for (int i = 0; i < 20 && end; ++i) {
            end = end->next;
        }
        uint32_t inRun = 0;
        // The model is updated first, while the nodes of the run can still be read. The end node
        // is excluded and stays in both.
        for (const Node* node = *link; node != end; node = node->next) {
            model.erase(std::pair(node->kind, node->number));
            ++inRun;
        }
        EXPECT_EQ(map.EraseRun(link, end), inRun);
        ExpectHolds(map, model);
        EXPECT_EQ(map.EraseRun(map.Head(), nullptr), model.size());
        model.clear();
        ExpectHolds(map, model);
    }
}

}  // namespace
}  // namespace yub::sc
