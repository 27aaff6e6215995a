/*
 * Keeps the map's chain and bucket table in step. A lookup starts at the link its bucket stores
 * and stops at the first node of another bucket, so nodes of one bucket must stay adjacent.
 * Linking and unlinking both repair the bucket whose first node follows the changed spot, since
 * the link that leads to it has moved.
 */
#include "compiler/mcpasses/regalloc/operand_dword_map.h"

#include "compiler/containers/hash.h"

namespace yub::sc {
namespace {

constexpr uint32_t kGoldenRatio = 0x9e3779b9;
constexpr uint32_t kFirstEntries = 11;

}  // namespace

OperandDwordMap::OperandDwordMap(Arena& arena)
    : arena_(arena), buckets_(arena.NewArray<Node**>(NextBucketCount(kFirstEntries))) {}

uint32_t OperandDwordMap::HashOf(Key key) {
    const uint32_t kindHash = static_cast<uint32_t>(key.kind) + kGoldenRatio;
    return kindHash ^ (static_cast<uint32_t>(key.number) + kGoldenRatio + (kindHash << 6) + (kindHash >> 2));
}

OperandDwordMap::Node* OperandDwordMap::Find(uint32_t hash, Key key) const {
    if (count_ == 0) {
        return nullptr;
    }
    const uint32_t bucket = BucketOf(hash);
    Node** before = buckets_[bucket];
    for (Node* node = before ? *before : nullptr; node && BucketOf(node->hash) == bucket; node = node->next) {
        if (node->hash == hash && node->kind == static_cast<uint32_t>(key.kind) &&
            node->number == static_cast<uint32_t>(key.number)) {
            return node;
        }
    }
    return nullptr;
}

OperandDwordMap::Node& OperandDwordMap::FindOrInsert(Key key) {
    const uint32_t hash = HashOf(key);
    if (Node* found = Find(hash, key)) {
        return *found;
    }
    // Room is made before the node is linked, since growth replaces the bucket table. Nodes keep
    // their addresses through it, so references handed out earlier stay valid.
    Reserve();
    Node* node = arena_.New<Node>(Node{.kind = static_cast<uint32_t>(key.kind),
                                       .number = static_cast<uint32_t>(key.number),
                                       .mask = 0,
                                       .next = nullptr,
                                       .hash = hash});
    Link(node);
    ++count_;
    return *node;
}

void OperandDwordMap::Link(Node* node) {
    Node**& before = buckets_[BucketOf(node->hash)];
    if (before) {
        node->next = *before;
        *before = node;
        return;
    }
    // A bucket of its own: at the head of the chain, where the bucket that was first now follows this node.
    node->next = first_;
    first_ = node;
    before = &first_;
    if (node->next) {
        buckets_[BucketOf(node->next->hash)] = &node->next;
    }
}

void OperandDwordMap::UnlinkAt(Node** link) {
    Node* node = *link;
    Node* next = node->next;
    const uint32_t bucket = BucketOf(node->hash);
    *link = next;
    const bool nextInOtherBucket = next && BucketOf(next->hash) != bucket;
    // The next bucket was reached through the removed node's own link, so it has to take over
    // `link`.
    if (nextInOtherBucket) {
        buckets_[BucketOf(next->hash)] = link;
    }
    // The node was the first of its bucket and no neighbour of the same bucket follows, so the
    // bucket is empty and must read as null.
    if (buckets_[bucket] == link && (!next || nextInOtherBucket)) {
        buckets_[bucket] = nullptr;
    }
    --count_;
}

uint32_t OperandDwordMap::Erase(Key key) {
    const uint32_t hash = HashOf(key);
    if (!Find(hash, key)) {
        return 0;
    }
    Node** link = buckets_[BucketOf(hash)];
    // Needs no end test: Find has shown that the key is in this bucket.
    while ((*link)->hash != hash || (*link)->kind != static_cast<uint32_t>(key.kind) ||
           (*link)->number != static_cast<uint32_t>(key.number)) {
        link = &(*link)->next;
    }
    UnlinkAt(link);
    return 1;
}

uint32_t OperandDwordMap::EraseRun(Node** link, const Node* end) {
    uint32_t erased = 0;
    // `link` stays put, as each unlinking pulls the next node up into it.
    while (*link && *link != end) {
        UnlinkAt(link);
        ++erased;
    }
    return erased;
}

void OperandDwordMap::Reserve() {
    if (count_ + 1 <= BucketCount()) {
        return;
    }
    // With 11 buckets, the twelfth entry asks NextBucketCount for 11 + 5 = 16.
    const uint32_t grown = BucketCount() + BucketCount() / 2;
    buckets_ = arena_.NewArray<Node**>(NextBucketCount(grown));
    Node* node = first_;
    // Link rebuilds the chain from an empty head and overwrites `next`, so the loop reads the
    // successor first.
    first_ = nullptr;
    while (node) {
        Node* next = node->next;
        node->next = nullptr;
        Link(node);
        node = next;
    }
}

}  // namespace yub::sc
