#pragma once

#include <cstdint>
#include <span>

#include "compiler/containers/arena.h"
#include "compiler/mc/operand.h"

namespace yub::sc {

// A dword mask for each operand, keyed by its kind and its register or value number; bit j stands for dword j.
//
// A chained hash map in an arena. All nodes hang on one chain, on which the nodes of a bucket are adjacent, and a
// bucket points at the link before its first node (the chain's head for the first bucket on the chain), so that a
// node is unlinked without a walk from the head. The map keeps at most one entry per bucket on average: the insertion
// that would pass that grows the buckets to the next prime count after one and a half times as many first. A node
// keeps its hash, so growth hashes nothing again. Nodes are arena memory and are never given back one by one.
class OperandDwordMap {
public:
    struct Key {
        McOperandKind kind;
        int32_t number;

        static Key Of(const McOperand& operand) { return {operand.kind, operand.number}; }
    };

    struct Node {
        uint32_t kind;
        uint32_t number;
        uint32_t mask;
        Node* next;
        uint32_t hash;
    };

    // Room for 11 entries.
    explicit OperandDwordMap(Arena& arena);

    static uint32_t HashOf(Key key);

    uint32_t Size() const { return count_; }
    bool Empty() const { return count_ == 0; }
    uint32_t BucketCount() const { return static_cast<uint32_t>(buckets_.size()); }
    // The link that leads to the first node; the position before every node of the chain.
    Node** Head() { return &first_; }

    // The node of the key; a new one has mask 0.
    Node& FindOrInsert(Key key);
    // Null when the key has no node. `hash` is the key's HashOf.
    Node* Find(uint32_t hash, Key key) const;
    Node* Find(Key key) const { return Find(HashOf(key), key); }
    // The number of nodes erased: 1, or 0 when the key had none.
    uint32_t Erase(Key key);
    // Unlinks the nodes from the one that `link` leads to up to `end` (null for the rest of the chain), and returns
    // how many there were. `link` is the chain's head or the next link of a node.
    uint32_t EraseRun(Node** link, const Node* end);

private:
    uint32_t BucketOf(uint32_t hash) const { return hash % BucketCount(); }
    // Links a node at the front of its bucket.
    void Link(Node* node);
    // Unlinks the node that `link` leads to.
    void UnlinkAt(Node** link);
    // Makes room for one more entry.
    void Reserve();

    Arena& arena_;
    std::span<Node**> buckets_;
    Node* first_ = nullptr;
    uint32_t count_ = 0;
};

}  // namespace yub::sc
