#pragma once

#include <cstdint>
#include <span>

#include "compiler/containers/arena_vector.h"

namespace yub::sc {

// An Euler tour of a dominator tree, which answers questions about the tree in constant time. A block that the tour
// has not met counts as lying just below the first root.
template <typename Block>
class DominatorTour {
public:
    // Every block dominates itself.
    bool Dominates(const Block* a, const Block* b) const;
    // 0 for a root.
    uint32_t Depth(const Block* block) const { return PlaceOf(block).depth; }

    // After the tour, and before NearestCommonDominator.
    void BuildLcaTable();
    // Of two blocks under one root. When one is null, the other.
    Block* NearestCommonDominator(Block* a, Block* b) const;

    // Where the tour first meets a block; 0 for one that it never meets.
    uint32_t FirstOccurrence(const Block* block) const { return PlaceOf(block).first; }
    Block* TourBlock(uint32_t position) const { return tour_[position]; }
    // The position of the shallowest block of the tour from min(x, y) up to, not including, max(x, y); the lower of
    // the two when they are less than two apart. Of two first occurrences, that of their nearest common dominator.
    uint32_t SparseTableRangeMin(uint32_t x, uint32_t y) const;
    uint32_t LcaLevelCount() const { return shallowest_.Size(); }

protected:
    explicit DominatorTour(Arena& arena) : places_(arena), tour_(arena), shallowest_(arena) {}
    ~DominatorTour() = default;

    void BuildTour(std::span<Block* const> roots);
    virtual void AppendChildren(const Block* block, ArenaVector<Block*>& children) const = 0;

private:
    // A block's subtree takes up the tour from `first` to `last`.
    struct Place {
        uint32_t first = 0;
        uint32_t last = 0;
        uint32_t depth = 0;
    };

    Place PlaceOf(const Block* block) const;

    ArenaVector<Place> places_;  // By block id.
    ArenaVector<Block*> tour_;
    ArenaVector<std::span<uint32_t>> shallowest_;  // [k][i]: of the 2^k positions from i on.
    std::span<const uint32_t> tourDepths_;         // By position, made with the table.
};

}  // namespace yub::sc
