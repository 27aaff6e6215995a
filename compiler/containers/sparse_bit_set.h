#pragma once

#include <algorithm>
#include <optional>

#include "compiler/containers/arena_vector.h"
#include "compiler/containers/bit_vector.h"

namespace yub::sc {

// A set of the integers below `universe` that usually has few members: a sorted array until that would take about as
// much room as a bit vector, and a bit vector from then on. Iterates in rising order, and may be changed meanwhile.
class SparseBitSet {
public:
    SparseBitSet(Arena& arena, uint32_t universe);
    SparseBitSet(const SparseBitSet&) = delete;
    static SparseBitSet* Create(Arena& arena, uint32_t universe) { return arena.New<SparseBitSet>(arena, universe); }

    uint32_t Universe() const { return universe_; }
    bool IsDense() const { return dense_; }
    bool IsEmpty() const { return dense_ ? dense_->IsEmpty() : sparse_.Empty(); }
    uint32_t Count() const { return dense_ ? static_cast<uint32_t>(dense_->Count()) : sparse_.Size(); }
    // These three may be asked about numbers outside the universe.
    bool Contains(uint32_t member) const {
        return dense_ ? member < universe_ && dense_->TestBit(member) : std::ranges::binary_search(sparse_, member);
    }
    bool NoneInRange(uint32_t first, uint32_t count) const;
    bool TestAndClear(uint32_t member);
    // The lowest member above `previous`, or -1.
    int NextMember(int previous) const;
    using Iterator = MemberIterator<SparseBitSet, &SparseBitSet::NextMember>;

    Iterator begin() const { return Iterator(*this); }
    std::default_sentinel_t end() const { return {}; }

    // True when the member is new.
    bool Insert(uint32_t member);
    void InsertRange(uint32_t first, uint32_t count);
    void Clear();
    // Takes the source's members, as far as they fit.
    void Assign(const SparseBitSet& source);
    void ToBitVector();

    // A dense operand leaves this set dense, however few members it keeps.
    void Subtract(const SparseBitSet& other);

    // These four tell whether the set that they write has grown. A sparse set that they write turns dense as Insert
    // turns it, one member past the limit, except where a merge of sorted arrays is said to turn it dense earlier.
    //
    // As if each member of `other` were inserted.
    bool UnionWith(const SparseBitSet& other);
    // The same members; but where both sets are sparse, a result that reaches the limit turns dense.
    bool UnionSorted(const SparseBitSet& other);
    // target |= this & other. Where all three are sparse, a target that grows to the limit turns dense; where this
    // set and `other` are both dense, the target does.
    bool OrAndInto(SparseBitSet& target, const SparseBitSet& other) const;
    // target |= this & ~other. Where all three are sparse, a target that grows to the limit turns dense; where this
    // set is dense, the target does.
    bool OrAndNotInto(SparseBitSet& target, const SparseBitSet& other) const;

private:
    // When a merge of two sorted arrays turns the set that it writes dense before it would go past the limit.
    enum class DenseAtLimit : uint8_t { Never, Always, WhenGrown };

    uint32_t LowerBound(uint32_t member) const;
    bool SharesWordsWith(const SparseBitSet& other) const {
        return dense_ && other.dense_ && universe_ == other.universe_;
    }
    // Adds the members of `source` that `predicate` takes; `read` is the set that the predicate reads, if any.
    template <typename Predicate>
    bool InsertIf(const SparseBitSet& source, Predicate predicate, const SparseBitSet* read, DenseAtLimit rule);
    template <typename Predicate>
    std::optional<bool> MergeIf(const SparseBitSet& source, Predicate predicate, DenseAtLimit rule);

    ArenaVector<uint32_t> sparse_;
    BitVector* dense_ = nullptr;
    uint32_t universe_;
    uint32_t sparseLimit_;
};

}  // namespace yub::sc
