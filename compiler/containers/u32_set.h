/*
 * Wraps an intrusive red-black tree so that callers see plain keys in place of nodes. Insert
 * searches first and takes a node from the arena only for a new key; the lookups pass the key to
 * the tree and wrap what comes back in the set's own iterator. The arena is held by pointer and
 * must outlive the set.
 */
#pragma once

// An ordered set of unsigned 32-bit keys whose nodes come from an arena; erased nodes are only unlinked, and their
// memory stays with the arena.

#include <cstdint>
#include <iterator>
#include <utility>

#include "compiler/containers/arena.h"
#include "compiler/containers/intrusive_rb_tree.h"

namespace yub::sc {

struct U32SetNode : RbLink<U32SetNode> {
    explicit U32SetNode(uint32_t k) : key(k) {}
    uint32_t key;
};

inline uint32_t KeyOfU32SetNode(const U32SetNode& node) {
    return node.key;
}

class U32Set {
public:
    using Node = U32SetNode;
    using Tree = IntrusiveRbTree<Node, Node, KeyOfU32SetNode>;

    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = uint32_t;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;
        explicit Iterator(Tree::Iterator at) : at_(at) {}
        // The tree's iterator yields a node pointer. The key is returned by value, so a caller
        // cannot change it here and upset the order.
        uint32_t operator*() const { return (*at_)->key; }
        Iterator& operator++() {
            ++at_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++at_;
            return before;
        }
        bool operator==(const Iterator&) const = default;
        Tree::Iterator Position() const { return at_; }

    private:
        Tree::Iterator at_;
    };

    explicit U32Set(Arena& arena) : arena_(&arena) {}
    U32Set(const U32Set&) = delete;
    U32Set& operator=(const U32Set&) = delete;

    // The node of the key and whether it is new.
    std::pair<Iterator, bool> Insert(uint32_t key) {
        // The temporary node only carries the key into the search. The result also holds the place
        // to link at, so LinkAt needs no second search, and the tree must not change between the
        // two calls.
        const Tree::InsertPos pos = tree_.FindInsertPos(Node(key));
        if (pos.found) {
            return {Iterator(Tree::Iterator(pos.position)), false};
        }
        Node* node = arena_->New<Node>(key);
        return {Iterator(Tree::Iterator(tree_.LinkAt(pos.position, pos.insertLeft, *node))), true};
    }

    Iterator Find(uint32_t key) const { return Iterator(tree_.Find(key)); }
    bool Contains(uint32_t key) const { return tree_.Find(key) != tree_.end(); }
    std::pair<Iterator, Iterator> EqualRange(uint32_t key) const {
        const auto [first, last] = tree_.EqualRange(key);
        return {Iterator(first), Iterator(last)};
    }

    // The number of keys erased: 0 or 1.
    uint32_t Erase(uint32_t key) {
        // Insert admits no duplicates, so the range holds one node or, for an absent key, none,
        // and `erased` then stays 0.
        const auto [first, last] = tree_.EqualRange(key);
        uint32_t erased = 0;
        tree_.EraseRange(first, last, erased);
        return erased;
    }
    void Clear() { tree_.Clear(); }

    uint32_t Size() const { return tree_.Size(); }
    bool Empty() const { return tree_.Empty(); }
    Iterator begin() const { return Iterator(tree_.begin()); }
    Iterator end() const { return Iterator(tree_.end()); }
    const Tree& Nodes() const { return tree_; }

private:
    Arena* arena_;
    Tree tree_;
};

}  // namespace yub::sc
