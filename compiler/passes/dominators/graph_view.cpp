// Dominators after Lengauer and Tarjan, in the simple form: path compression without balanced linking. Nothing here
// recurses, so a deep graph does not need a deep stack.

#include "compiler/passes/dominators/graph_view.h"

#include <numeric>

#include "compiler/passes/dominators/block_id.h"

namespace yub::sc {
namespace {

// The forest of the vertices that have been dealt with. All is by depth-first number.
class SemidominatorForest {
public:
    SemidominatorForest(Arena& arena, uint32_t count)
        : semi(arena.NewArray<uint32_t>(count)),
          label_(arena.NewArray<uint32_t>(count)),
          ancestor_(arena.NewArray<uint32_t>(count, kNone)),
          path_(arena) {
        // Semidominators and labels start as the vertex's own number, so Eval of a vertex that is
        // not linked yet gives that vertex, with its own number as `semi`.
        std::iota(semi.begin(), semi.end(), 0);
        std::iota(label_.begin(), label_.end(), 0);
    }

    void Link(uint32_t parent, uint32_t vertex) { ancestor_[vertex] = parent; }

    // The vertex with the least semidominator on the path to the root of its tree, that root left out.
    uint32_t Eval(uint32_t vertex) {
        if (ancestor_[vertex] != kNone) {
            Compress(vertex);
        }
        return label_[vertex];
    }

    std::span<uint32_t> semi;

private:
    static constexpr uint32_t kNone = UINT32_MAX;

    // Points the vertices of the path straight at the root of their tree and carries the best
    // label down. With links from 4 to 3 to 2 to 1, it stacks 4 and 3, then sets the ancestor of 3
    // and after it that of 4 to 1. `vertex` must have an ancestor, which Eval checks.
    void Compress(uint32_t vertex) {
        for (; ancestor_[ancestor_[vertex]] != kNone; vertex = ancestor_[vertex]) {
            path_.PushBack(vertex);
        }
        while (!path_.Empty()) {
            const uint32_t lower = path_.PopBack();
            const uint32_t upper = ancestor_[lower];
            if (semi[label_[upper]] < semi[label_[lower]]) {
                label_[lower] = label_[upper];
            }
            ancestor_[lower] = ancestor_[upper];
        }
    }

    std::span<uint32_t> label_;
    std::span<uint32_t> ancestor_;
    ArenaVector<uint32_t> path_;
};

}  // namespace

template <typename Block>
uint32_t GraphView<Block>::GetNumber(const Block* block) const {
    const uint32_t number = numbers_.ValueAt(BlockId(block));
    return number ? number : kNotNumbered;
}

// Number 0 stands both for an unreached block and for the null block above the roots, so either
// way the result is null. NumberBlocks alone does not renew `dominator_`.
template <typename Block>
Block* GraphView<Block>::ImmediateDominator(const Block* block) const {
    return vertex_[dominator_[numbers_.ValueAt(BlockId(block))]];
}

template <typename Block>
void GraphView<Block>::NumberBlocks() {
    numbers_.Clear();
    postorder_.Clear();
    if (const uint32_t limit = IdLimit()) {
        numbers_.Resize(limit);
        postorder_.Reserve(limit);
        // One more for the null block, added in 64 bits so that the sum cannot wrap to 0.
        vertex_.Reserve(uint64_t{limit} + 1);
        parent_.Reserve(uint64_t{limit} + 1);
    }
    vertex_.Resize(1);
    parent_.Resize(1);
    for (Block* root : roots_) {
        if (GetNumber(root) == kNotNumbered) {
            NumberFrom(root);
        }
    }
}

template <typename Block>
void GraphView<Block>::NumberFrom(Block* root) {
    struct Visit {
        uint32_t number;
        Blocks unseen;
    };
    ArenaVector<Visit> path(roots_.GetArena());
    const auto enter = [&](Block* block, uint32_t parent) {
        // The size of `vertex_` is the new number, so the block itself goes in only after both
        // reads.
        numbers_.At(BlockId(block)) = vertex_.Size();
        path.PushBack({vertex_.Size(), Out(block)});
        vertex_.PushBack(block);
        parent_.PushBack(parent);
    };

    enter(root, 0);
    while (!path.Empty()) {
        Visit& visit = path.Back();
        if (visit.unseen.empty()) {
            postorder_.PushBack(vertex_[path.PopBack().number]);
            continue;
        }
        Block* next = std::exchange(visit.unseen, visit.unseen.subspan(1)).front();
        // Entering a block grows `path` and may move its elements, so `visit` is not touched
        // afterwards and its number is passed by value.
        if (GetNumber(next) == kNotNumbered) {
            enter(next, visit.number);
        }
    }
}

template <typename Block>
void GraphView<Block>::ComputeDominators(bool noRecord) {
    // This call is virtual: what an override adds to the numbering also happens with `noRecord`.
    NumberBlocks();
    Arena& arena = roots_.GetArena();
    const uint32_t count = vertex_.Size();
    SemidominatorForest forest(arena, count);
    const std::span<uint32_t> semi = forest.semi;
    // A bucket lists the vertices that have one semidominator; 0 ends it.
    const std::span<uint32_t> bucket = arena.NewArray<uint32_t>(count);
    const std::span<uint32_t> nextInBucket = arena.NewArray<uint32_t>(count);
    dominator_ = arena.NewArray<uint32_t>(count);

    // Going down from the highest number, the descendants of `w` are linked already, while a
    // predecessor with a lower number still answers with itself.
    for (uint32_t w = count - 1; w > 0; --w) {
        const uint32_t parent = parent_[w];
        semi[w] = parent;
        for (const Block* pred : In(vertex_[w])) {
            if (const uint32_t v = GetNumber(pred); v != kNotNumbered) {
                semi[w] = std::min(semi[w], semi[forest.Eval(v)]);
            }
        }
        // `w` must be in its bucket and linked before the parent's bucket is emptied: it may be in
        // that very bucket, and Eval needs the path through it.
        nextInBucket[w] = std::exchange(bucket[semi[w]], w);
        forest.Link(parent, w);
        for (uint32_t v = std::exchange(bucket[parent], 0); v != 0; v = nextInBucket[v]) {
            const uint32_t u = forest.Eval(v);
            // When `u` has a lower semidominator, `v` shares the dominator of `u`, which may not
            // be known yet, so `u` is noted for now. With edges 1-2, 1-3, 2-3, 2-4 and 3-4, vertex
            // 4 has semidominator 2 but notes 3, whose semidominator is 1; the next loop turns
            // that into 1.
            dominator_[v] = semi[u] == semi[v] ? semi[v] : u;
        }
    }
    // Upwards, because a noted vertex has a lower number than `w` and so is final by then.
    for (uint32_t w = 1; w < count; ++w) {
        if (dominator_[w] != semi[w]) {
            dominator_[w] = dominator_[dominator_[w]];
        }
    }

    if (!noRecord) {
        // This also detaches the blocks that no root reaches, which the loop below does not visit.
        ClearTree();
        for (uint32_t w = 1; w < count; ++w) {
            SetTreeParent(vertex_[dominator_[w]], vertex_[w]);
        }
    }
}

template class GraphView<ScBlock>;
template class GraphView<McBlock>;

}  // namespace yub::sc
