#pragma once

#include "compiler/containers/bit_vector.h"

namespace yub::sc {

// A set of the integers below `universe`: a Briggs-Torczon sparse set while that is small, else a bit vector.
class SparseSet {
public:
    static constexpr size_t kBitVectorThreshold = 0x80000;

    SparseSet(Arena& arena, size_t universe) {
        if (universe < kBitVectorThreshold) {
            sparse_ = arena.NewArray<uint32_t>(universe);
            dense_ = arena.NewArray<uint32_t>(universe);
        } else {
            bits_ = BitVector::Create(arena, universe);
        }
    }

    bool Contains(size_t member) const {
        return bits_ ? bits_->TestBit(member) : sparse_[member] < count_ && dense_[sparse_[member]] == member;
    }

    // Swaps the last member into the hole, so positions change.
    bool Remove(size_t member) {
        if (bits_) {
            const bool had = bits_->TestBit(member);
            bits_->ClearBit(member);
            return had;
        }
        if (!Contains(member)) {
            return false;
        }
        const uint32_t last = dense_[--count_];
        dense_[sparse_[member]] = last;
        sparse_[last] = sparse_[member];
        return true;
    }

    void Clear() {
        if (bits_) {
            bits_->ClearAll();
        }
        count_ = 0;
    }

    size_t Count() const { return bits_ ? bits_->Count() : count_; }
    // The member at position `k`: by the dense order, or the k-th set bit; 0 past the end.
    size_t At(size_t k) const {
        if (!bits_) {
            return k < count_ ? dense_[k] : 0;
        }
        for (uint32_t member : *bits_) {
            if (k-- == 0) {
                return member;
            }
        }
        return 0;
    }
    bool IsBitVector() const { return bits_ != nullptr; }
    // Calls `visit` with every member, in position order.
    template <typename Visit>
    void ForEach(Visit visit) const {
        if (bits_) {
            for (uint32_t member : *bits_) {
                visit(member);
            }
        } else {
            for (uint32_t k = 0; k < count_; ++k) {
                visit(dense_[k]);
            }
        }
    }

    void Insert(size_t member) {
        if (bits_) {
            bits_->SetBit(member);
        } else if (!Contains(member)) {
            sparse_[member] = count_;
            dense_[count_++] = static_cast<uint32_t>(member);
        }
    }

private:
    std::span<uint32_t> sparse_;
    std::span<uint32_t> dense_;
    uint32_t count_ = 0;
    BitVector* bits_ = nullptr;
};

}  // namespace yub::sc
