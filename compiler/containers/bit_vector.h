#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <span>

#include "compiler/containers/arena.h"
#include "support/assert.h"

namespace yub::sc {

// Walks the members of a set in rising order, through the set's `next(previous)`: the lowest member above
// `previous`, or -1 when there is none. The first member is `next(-1)`.
template <typename Set, int (Set::*kNext)(int) const>
class MemberIterator {
public:
    using value_type = uint32_t;
    using difference_type = std::ptrdiff_t;

    MemberIterator() = default;
    explicit MemberIterator(const Set& set) : set_(&set), member_((set.*kNext)(-1)) {}

    uint32_t operator*() const { return static_cast<uint32_t>(member_); }
    MemberIterator& operator++() {
        member_ = (set_->*kNext)(member_);
        return *this;
    }
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t) const { return member_ < 0; }

private:
    const Set* set_ = nullptr;
    int member_ = -1;
};

// A set of the integers below a size that is fixed at creation. Iterates its members in rising order.
class BitVector {
public:
    BitVector() = default;
    BitVector(Arena& arena, size_t bitCount)
        : words_(arena.NewArray<uint32_t>((bitCount + 31) / 32)), bitCount_(bitCount) {}
    // A copy would share the words: use Assign or Clone.
    BitVector(const BitVector&) = delete;
    BitVector(BitVector&&) = default;
    BitVector& operator=(BitVector&&) = default;

    static BitVector* Create(Arena& arena, size_t bitCount) { return arena.New<BitVector>(arena, bitCount); }
    BitVector* Clone(Arena& arena) const;

    size_t BitCount() const { return bitCount_; }
    std::span<const uint32_t> Words() const { return words_; }

    bool TestBit(size_t index) const { return (WordOf(index) >> (index % 32)) & 1; }
    void SetBit(size_t index) { WordOf(index) |= 1u << (index % 32); }
    void ClearBit(size_t index) { WordOf(index) &= ~(1u << (index % 32)); }

    void SetRange(size_t first, size_t count);
    void ClearRange(size_t first, size_t count);
    bool AnyInRange(size_t first, size_t count) const;
    void SetAll() { SetRange(0, bitCount_); }
    void ClearAll();

    bool IsEmpty() const;
    size_t Count() const;
    // These two give -1 when there is no such bit.
    int FindFirstSet() const { return NextSetBit(-1); }
    int NextSetBit(int previous) const;
    using Iterator = MemberIterator<BitVector, &BitVector::NextSetBit>;
    std::optional<size_t> FindLastClear() const;
    // The highest member; none for an empty set.
    std::optional<size_t> FindLastSet() const;
    // The highest member, or 0 for an empty set, so that {0} and {} answer alike: where the two must be told apart,
    // ask FindLastSet.
    size_t HighestSetBit() const { return FindLastSet().value_or(0); }

    Iterator begin() const { return Iterator(*this); }
    std::default_sentinel_t end() const { return {}; }

    // Takes the source's members, as far as they fit.
    void Assign(const BitVector& source);
    // Succeeds only while the last word has room.
    bool GrowByOne();

    // Word by word; positions past the other vector's end count as clear.
    void AndAssign(const BitVector& other);
    // These need vectors of one size, and tell whether the vector that they write has changed.
    bool Or(const BitVector& other);
    bool AndNot(const BitVector& other);
    // destination |= this & other
    bool OrAnd(BitVector& destination, const BitVector& other) const;
    // destination |= this & ~other
    bool OrAndNot(BitVector& destination, const BitVector& other) const;

    bool Intersects(const BitVector& other) const;
    bool operator==(const BitVector& other) const;

    // Bit i |= source bit (i + shift), where positions past the source's end count as set.
    void OrShiftedWithOnes(const BitVector& source, size_t shift);

private:
    uint32_t& WordOf(size_t index) const {
        YUB_ASSERT(index < bitCount_);
        return words_[index / 32];
    }
    template <typename NewWord>
    bool Update(NewWord newWord);
    uint32_t WordWithOnesPastEnd(size_t wordIndex) const;
    void ClearSpareBits();

    std::span<uint32_t> words_;
    size_t bitCount_ = 0;
};

using BitSet = BitVector;

// The first run of `length` clear bits that starts at a multiple of `alignment`, at or after `start`. It only
// searches; the caller marks the run.
std::optional<size_t> AlignedRangeAlloc(const BitVector& occupancy, size_t start, size_t length, size_t alignment);
// Takes the first such run from position 0: marks it and returns its start, or -1 when none fits.
int64_t TakeAlignedRange(BitVector& occupancy, size_t length, size_t alignment);

}  // namespace yub::sc
