#include "compiler/passes/dominators/dominator_tour.h"

#include <algorithm>
#include <bit>
#include <numeric>

#include "compiler/passes/dominators/block_id.h"

namespace yub::sc {

template <typename Block>
auto DominatorTour<Block>::PlaceOf(const Block* block) const -> Place {
    return places_.ValueAt(BlockId(block));
}

template <typename Block>
void DominatorTour<Block>::BuildTour(std::span<Block* const> roots) {
    struct Visit {
        Block* block;
        uint32_t siblingsEnd;  // Its children wait above this height.
    };
    places_.Clear();
    tour_.Clear();
    shallowest_.Clear();
    tourDepths_ = {};
    ArenaVector<Visit> path(tour_.GetArena());
    ArenaVector<Block*> waiting(tour_.GetArena());
    waiting.Append(roots);
    std::ranges::reverse(waiting);

    while (!waiting.Empty() || !path.Empty()) {
        if (path.Empty() || waiting.Size() > path.Back().siblingsEnd) {
            Block* block = waiting.PopBack();
            places_.At(BlockId(block)) = {.first = tour_.Size(), .depth = path.Size()};
            path.PushBack({block, waiting.Size()});
            AppendChildren(block, waiting);
        } else {
            places_[BlockId(path.PopBack().block)].last = tour_.Size() - 1;
        }
        if (!path.Empty()) {
            tour_.PushBack(path.Back().block);
        }
    }
}

template <typename Block>
bool DominatorTour<Block>::Dominates(const Block* a, const Block* b) const {
    const Place outer = PlaceOf(a);
    const uint32_t position = PlaceOf(b).first;
    return outer.first <= position && position <= outer.last;
}

// Level 0 holds every position; level k, for each 2^k < the tour's length, the shallowest of the 2^k positions from
// each one on, a tie going to the right-hand half. The depths are read from a row by position, not through each
// position's block: the levels compare every position once a level.
template <typename Block>
void DominatorTour<Block>::BuildLcaTable() {
    const uint32_t length = tour_.Size();
    shallowest_.Clear();
    const std::span<uint32_t> depths = tour_.GetArena().template NewArray<uint32_t>(length);
    for (uint32_t position = 0; position < length; ++position) {
        depths[position] = Depth(tour_[position]);
    }
    tourDepths_ = depths;
    const std::span<uint32_t> positions = tour_.GetArena().template NewArray<uint32_t>(length);
    std::iota(positions.begin(), positions.end(), 0u);
    shallowest_.PushBack(positions);
    for (uint32_t half = 1; 2 * half < length; half *= 2) {
        const std::span<uint32_t> halves = shallowest_.Back();
        const std::span<uint32_t> wholes = tour_.GetArena().template NewArray<uint32_t>(halves.size() - half);
        for (size_t i = 0; i < wholes.size(); ++i) {
            const uint32_t left = halves[i], right = halves[i + half];
            wholes[i] = depths[left] < depths[right] ? left : right;
        }
        shallowest_.PushBack(wholes);
    }
}

// A tie goes to the left-hand half.
template <typename Block>
uint32_t DominatorTour<Block>::SparseTableRangeMin(uint32_t x, uint32_t y) const {
    const auto [low, high] = std::minmax(x, y);
    const uint32_t distance = high - low;
    if (distance < 2) {
        return low;
    }
    const uint32_t level = static_cast<uint32_t>(std::bit_width(distance)) - 1;
    const uint32_t left = shallowest_[level][low], right = shallowest_[level][high - (1u << level)];
    return tourDepths_[left] > tourDepths_[right] ? right : left;
}

// Between the first visits of two blocks the tour rises as far as their common dominator, and no further; the later
// first visit is never the answer.
template <typename Block>
Block* DominatorTour<Block>::NearestCommonDominator(Block* a, Block* b) const {
    if (!a || !b || a == b) {
        return b ? b : a;
    }
    return tour_[SparseTableRangeMin(FirstOccurrence(a), FirstOccurrence(b))];
}

template class DominatorTour<ScBlock>;
template class DominatorTour<McBlock>;

}  // namespace yub::sc
