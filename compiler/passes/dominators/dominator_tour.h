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
    Block* Shallower(Block* a, Block* b) const { return Depth(b) < Depth(a) ? b : a; }

    ArenaVector<Place> places_;  // By block id.
    ArenaVector<Block*> tour_;
    ArenaVector<std::span<Block*>> shallowest_;  // [k][i]: of the 2^k positions from i on.
};

}  // namespace yub::sc
