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
