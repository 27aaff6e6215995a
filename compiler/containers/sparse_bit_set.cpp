/*
 * Keeps a set of integers in one of two forms, told apart by whether `dense_` is null: a sorted
 * array without duplicates, or a bit vector over the whole universe. Insertion starts in the array
 * and goes over to the bit vector through ToBitVector; no method here goes back. The bulk
 * operations first settle whether the set they write must be dense, then work on whole words where
 * the operands are dense over the same universe, and otherwise go through InsertIf or member by
 * member.
 */
#include "compiler/containers/sparse_bit_set.h"

#include <algorithm>
#include <bit>

namespace yub::sc {

// The limit is one less than a power of two and at least 3. A universe of 1000 gives 1000 / 32 =
// 31, rounded down to 16, so 15 members; any universe below 256 gives 3.
SparseBitSet::SparseBitSet(Arena& arena, uint32_t universe)
    : sparse_(arena), universe_(universe), sparseLimit_(std::max<uint32_t>(std::bit_floor(universe / 32), 4) - 1) {}

uint32_t SparseBitSet::LowerBound(uint32_t member) const {
    return static_cast<uint32_t>(std::ranges::lower_bound(sparse_, member) - sparse_.begin());
}

int SparseBitSet::NextMember(int previous) const {
    if (dense_) {
        return dense_->NextSetBit(previous);
    }
    const uint32_t index = LowerBound(static_cast<uint32_t>(previous + 1));
    return index < sparse_.Size() ? static_cast<int>(sparse_[index]) : -1;
}

bool SparseBitSet::NoneInRange(uint32_t first, uint32_t count) const {
    if (first >= universe_) {
        return true;
    }
    // Clamping keeps first + count from wrapping around. In the sparse form, equal insertion
    // points for both ends mean that no member lies between: with {3, 9}, first 4 and count 5 look
    // up 4 and 9, and both give index 1.
    count = std::min(count, universe_ - first);
    return dense_ ? !dense_->AnyInRange(first, count) : LowerBound(first) == LowerBound(first + count);
}

bool SparseBitSet::TestAndClear(uint32_t member) {
    if (!Contains(member)) {
        return false;
    }
    if (dense_) {
        dense_->ClearBit(member);
    } else {
        sparse_.RemoveAt(LowerBound(member));
    }
    return true;
}

bool SparseBitSet::Insert(uint32_t member) {
    YUB_ASSERT(member < universe_);
    if (!dense_) {
        // One search finds both whether the member is there and where it goes.
        const uint32_t place = LowerBound(member);
        if (place < sparse_.Size() && sparse_[place] == member) {
            return false;
        }
        if (sparse_.Size() < sparseLimit_) {
            sparse_.InsertAt(place, member);
            return true;
        }
        // With a limit of 3, the fourth new member converts the set. It is not among those that
        // ToBitVector copies, so it goes on to SetBit below.
        ToBitVector();
    } else if (dense_->TestBit(member)) {
        return false;
    }
    dense_->SetBit(member);
    return true;
}

void SparseBitSet::InsertRange(uint32_t first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        Insert(first + i);
    }
}

void SparseBitSet::Clear() {
    sparse_.Clear();
    if (dense_) {
        dense_->ClearAll();
    }
}

void SparseBitSet::ToBitVector() {
    if (dense_) {
        return;
    }
    dense_ = BitVector::Create(sparse_.GetArena(), universe_);
    for (uint32_t member : sparse_) {
        dense_->SetBit(member);
    }
    sparse_.Clear();
}

template <typename Predicate>
bool SparseBitSet::InsertIf(const SparseBitSet& source, Predicate predicate, const SparseBitSet* read,
                            DenseAtLimit rule) {
    // The merge moves the array's members in place, so it needs a source and a predicate that do
    // not look at this set. The loop below copes with both, as its iterator finds each next member
    // by value and not by position.
    if (!dense_ && !source.dense_ && &source != this && read != this) {
        if (const std::optional<bool> grown = MergeIf(source, predicate, rule)) {
            return *grown;
        }
    }
    bool grown = false;
    for (uint32_t member : source) {
        grown |= predicate(member) && Insert(member);
    }
    return grown;
}

// Two sorted arrays: one walk counts the members to add, and a second merges them in from the back. Where they
// would take the set past its limit, nothing is done, and the caller adds them one at a time, so that the set turns
// dense as Insert turns it. Where `rule` says so, a merged set that reaches the limit turns dense first.
template <typename Predicate>
std::optional<bool> SparseBitSet::MergeIf(const SparseBitSet& source, Predicate predicate, DenseAtLimit rule) {
    const ArenaVector<uint32_t>& from = source.sparse_;
    uint32_t added = 0;
    for (uint32_t i = 0, mine = 0; i < from.Size(); ++i) {
        while (mine < sparse_.Size() && sparse_[mine] < from[i]) {
            ++mine;
        }
        // The predicate is asked here and again in the second walk, so it must give the same
        // answer both times, or the room made would not match the members written.
        added += (mine == sparse_.Size() || sparse_[mine] != from[i]) && predicate(from[i]);
    }
    const uint32_t size = sparse_.Size();
    const bool reachesLimit = uint64_t{size} + added >= sparseLimit_;
    if (reachesLimit && (rule == DenseAtLimit::Always || (rule == DenseAtLimit::WhenGrown && added > 0))) {
        ToBitVector();
        return std::nullopt;
    }
    if (added == 0) {
        return false;
    }
    if (uint64_t{size} + added > sparseLimit_) {
        return std::nullopt;
    }
    sparse_.Resize(uint64_t{size} + added);
    uint32_t* const members = sparse_.Data();
    // {2, 5} merged with {3, 5, 9} adds 2: 9 goes to index 3, the shared 5 is skipped, then the
    // old 5 moves to index 2 and 3 goes to index 1. There `place` meets `kept`, and 2 already lies
    // where it belongs. Working from the back never overwrites a member that has yet to move.
    int64_t kept = int64_t{size} - 1;
    int64_t place = int64_t{size} + added - 1;
    for (uint32_t i = from.Size(); i-- > 0 && place > kept;) {
        const uint32_t member = from[i];
        while (kept >= 0 && members[kept] > member) {
            members[place--] = members[kept--];
        }
        if ((kept < 0 || members[kept] != member) && predicate(member)) {
            members[place--] = member;
        }
    }
    return true;
}

// A sparse copy of a sparse source may hold more members than the limit: it is taken as it is.
void SparseBitSet::Assign(const SparseBitSet& source) {
    if (&source == this) {
        return;
    }
    // Clear keeps an existing bit vector, so a dense set stays dense even where the source is
    // sparse.
    Clear();
    if (source.dense_) {
        ToBitVector();
        dense_->Assign(*source.dense_);
        return;
    }
    for (uint32_t member : source.sparse_) {
        // The members are ascending, so those after it are outside as well.
        if (member >= universe_) {
            break;
        }
        if (dense_) {
            dense_->SetBit(member);
        } else {
            sparse_.PushBack(member);
        }
    }
}

void SparseBitSet::Subtract(const SparseBitSet& other) {
    if (other.dense_) {
        ToBitVector();
    }
    if (SharesWordsWith(other)) {
        dense_->AndNot(*other.dense_);
        return;
    }
    for (uint32_t member : other) {
        TestAndClear(member);
    }
}

bool SparseBitSet::UnionWith(const SparseBitSet& other) {
    if (other.dense_) {
        ToBitVector();
    }
    return SharesWordsWith(other) ? dense_->Or(*other.dense_)
                                  : InsertIf(
                                        other, [](uint32_t) { return true; }, nullptr, DenseAtLimit::Never);
}

bool SparseBitSet::UnionSorted(const SparseBitSet& other) {
    if (dense_ || other.dense_) {
        return UnionWith(other);
    }
    return InsertIf(
        other, [](uint32_t) { return true; }, nullptr, DenseAtLimit::Always);
}

bool SparseBitSet::OrAndInto(SparseBitSet& target, const SparseBitSet& other) const {
    if (dense_ && other.dense_) {
        target.ToBitVector();
    }
    // Working by words needs all three sets dense over one universe. Otherwise the members of this
    // set are tested one by one, and Contains treats those outside the universe of `other` as
    // absent.
    if (SharesWordsWith(other) && SharesWordsWith(target)) {
        return dense_->OrAnd(*target.dense_, *other.dense_);
    }
    return target.InsertIf(
        *this, [&](uint32_t member) { return other.Contains(member); }, &other,
        other.dense_ ? DenseAtLimit::Never : DenseAtLimit::WhenGrown);
}

bool SparseBitSet::OrAndNotInto(SparseBitSet& target, const SparseBitSet& other) const {
    if (dense_) {
        target.ToBitVector();
    }
    if (SharesWordsWith(other) && SharesWordsWith(target)) {
        return dense_->OrAndNot(*target.dense_, *other.dense_);
    }
    return target.InsertIf(
        *this, [&](uint32_t member) { return !other.Contains(member); }, &other,
        other.dense_ ? DenseAtLimit::Never : DenseAtLimit::WhenGrown);
}

}  // namespace yub::sc
