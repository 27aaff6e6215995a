#pragma once

#include <cstdint>
#include <iterator>

#include "compiler/containers/arena_hash_set.h"
#include "compiler/containers/arena_vector.h"

namespace yub::sc {

class ScInst;

struct InstIdHash {
    static uint32_t Hash(const ScInst* inst);
    static bool Equal(const ScInst* stored, const ScInst* key) { return stored == key; }
};

using InstHashSet = ArenaHashSet<ScInst*, InstIdHash>;

// The readers or the definitions of a value: a vector in order of arrival while it is short, and a hash set once it
// is so long that removing from a vector would be slow. An instruction can be listed more than once.
class InstRefList {
public:
    class Iterator {
    public:
        using value_type = ScInst*;
        using difference_type = std::ptrdiff_t;

        Iterator() = default;
        explicit Iterator(const InstRefList& list)
            : vector_(list.set_ ? nullptr : &list.vector_), inSet_(list.set_ ? list.set_->begin() : SetIterator()) {}

        ScInst* operator*() const { return vector_ ? (*vector_)[position_] : *inSet_; }
        Iterator& operator++() {
            vector_ ? void(++position_) : inSet_++;
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(std::default_sentinel_t end) const {
            return vector_ ? position_ >= vector_->Size() : inSet_ == end;
        }

    private:
        using SetIterator = InstHashSet::Iterator;

        const ArenaVector<ScInst*>* vector_ = nullptr;
        uint32_t position_ = 0;
        SetIterator inSet_;
    };

    static constexpr uint32_t kMaxVectorSize = 101;

    explicit InstRefList(Arena& arena) : vector_(arena) {}

    bool IsHashed() const { return set_ != nullptr; }
    // Whether the next addition goes into the hash set.
    bool HashesNext() const { return set_ || vector_.Size() >= kMaxVectorSize; }
    uint32_t Size() const { return set_ ? set_->Size() : vector_.Size(); }
    bool Empty() const { return Size() == 0; }
    ScInst* First() const { return Empty() ? nullptr : *begin(); }

    Iterator begin() const { return Iterator(*this); }
    std::default_sentinel_t end() const { return {}; }
    // A copy to walk while the list changes.
    ArenaVector<ScInst*> Snapshot(Arena& arena) const;

    void Add(ScInst* inst);
    void Remove(ScInst* inst);
    // In a vector the replacement keeps the position, and nothing happens when `old` is absent.
    void Replace(ScInst* old, ScInst* replacement);
    void Clear();

private:
    ArenaVector<ScInst*> vector_;
    InstHashSet* set_ = nullptr;
};

}  // namespace yub::sc
