#pragma once

#include "compiler/containers/arena_hash_set.h"

namespace yub::sc {

// A hash set with nested scopes: what is pushed in a scope can be found until that scope is closed. `Traits` hashes
// and compares keys.
template <typename Key, typename Traits>
class ScVnScopeLevel {
public:
    ScVnScopeLevel(Arena& arena, uint32_t buckets) : set_(arena, buckets), pushed_(arena), scopeStarts_(arena) {}

    bool Empty() const { return set_.Empty(); }
    // The equal key that was pushed last, or null.
    Key* Find(const Key& key) const { return set_.Find(key).key; }

    void Push(Key* key) {
        const Node node{key, Traits::Hash(*key)};
        set_.Insert(node);
        pushed_.PushBack(node);
    }

    void OpenScope() { scopeStarts_.PushBack(pushed_.Size()); }
    void CloseScope() {
        for (const uint32_t start = scopeStarts_.PopBack(); pushed_.Size() > start;) {
            set_.Remove(pushed_.PopBack());
        }
    }

private:
    // Keeps the hash, so that the key can be taken out again whatever has happened to it since.
    struct Node {
        Key* key = nullptr;
        uint32_t hash = 0;
    };

    struct NodeTraits {
        static uint32_t Hash(const Node& node) { return node.hash; }
        static uint32_t Hash(const Key& key) { return Traits::Hash(key); }
        static bool Equal(const Node& stored, const Node& node) { return stored.key == node.key; }
        static bool Equal(const Node& stored, const Key& key) { return Traits::Equal(*stored.key, key); }
    };

    ArenaHashSet<Node, NodeTraits> set_;
    ArenaVector<Node> pushed_;
    ArenaVector<uint32_t> scopeStarts_;
};

}  // namespace yub::sc
