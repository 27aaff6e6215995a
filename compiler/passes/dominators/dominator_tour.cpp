#include "compiler/passes/dominators/dominator_tour.h"

#include <bit>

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

template <typename Block>
void DominatorTour<Block>::BuildLcaTable() {
    shallowest_.Clear();
    shallowest_.PushBack(tour_);
    for (uint32_t half = 1; 2 * half <= tour_.Size(); half *= 2) {
        const std::span<Block*> halves = shallowest_.Back();
        const std::span<Block*> wholes = tour_.GetArena().template NewArray<Block*>(halves.size() - half);
        for (size_t i = 0; i < wholes.size(); ++i) {
            wholes[i] = Shallower(halves[i], halves[i + half]);
        }
        shallowest_.PushBack(wholes);
    }
}

// Between the first visits of two blocks the tour rises as far as their common dominator, and no further.
template <typename Block>
Block* DominatorTour<Block>::NearestCommonDominator(Block* a, Block* b) const {
    if (!a || !b || a == b) {
        return b ? b : a;
    }
    const auto [low, high] = std::minmax({PlaceOf(a).first, PlaceOf(b).first});
    const uint32_t level = static_cast<uint32_t>(std::bit_width(high - low + 1)) - 1;
    return Shallower(shallowest_[level][low], shallowest_[level][high + 1 - (1u << level)]);
}

template class DominatorTour<ScBlock>;
template class DominatorTour<McBlock>;

}  // namespace yub::sc
