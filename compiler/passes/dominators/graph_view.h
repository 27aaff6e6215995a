#pragma once

#include <cstdint>
#include <span>

#include "compiler/containers/arena_vector.h"

namespace yub::sc {

// A directed graph of IR blocks or machine blocks, with its depth-first numbering and its dominators. A view describes
// the graph as it was when it was last numbered, and lives in the pass arena.
template <typename Block>
class GraphView {
public:
    using Blocks = std::span<Block* const>;

    static constexpr uint32_t kNotNumbered = 0x7FFFFFFF;

    // Numbers the blocks that the roots reach in depth-first preorder, from 1.
    virtual void NumberBlocks();
    // Numbers the blocks and finds their dominators. Unless `noRecord`, that tree replaces the one in the blocks.
    void ComputeDominators(bool noRecord = false);

    uint32_t NumberedCount() const { return postorder_.Size(); }
    uint32_t GetNumber(const Block* block) const;
    Blocks Preorder() const { return Blocks(vertex_).subspan(1); }
    Blocks Postorder() const { return postorder_; }
    // Null for a root, and for a block that no root reaches.
    Block* ImmediateDominator(const Block* block) const;

protected:
    explicit GraphView(Arena& arena)
        : roots_(arena), numbers_(arena), vertex_(arena), postorder_(arena), parent_(arena) {}
    ~GraphView() = default;

    virtual Blocks Out(const Block* block) const = 0;
    virtual Blocks In(const Block* block) const = 0;
    virtual void ClearTree() = 0;
    // Every block id lies below it, so the tables by id and by number can be made that large at once; 0 if unknown.
    virtual uint32_t IdLimit() const { return 0; }
    // Called for the blocks in preorder; `parent` is null for a root.
    virtual void SetTreeParent(Block* parent, Block* block) = 0;

    ArenaVector<Block*> roots_;

private:
    void NumberFrom(Block* root);

    ArenaVector<uint32_t> numbers_;  // By block id; 0 when not reached.
    ArenaVector<Block*> vertex_;     // By number. Number 0 is a null block above all roots.
    ArenaVector<Block*> postorder_;
    ArenaVector<uint32_t> parent_;  // By number, in the depth-first tree.
    std::span<uint32_t> dominator_;
};

}  // namespace yub::sc
