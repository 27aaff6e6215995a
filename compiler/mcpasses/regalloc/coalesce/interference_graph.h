#pragma once

// An undirected interference graph over nodes 0 to n - 1, each with a class, a colour (its first register), a size and
// perhaps a place in a register group: nodes that must take consecutive registers. Merged nodes hang in a union-find
// forest, so that merging never renumbers them; the lower number always represents.
//
// The register allocator's copy coalescing builds one over the value units of a file, the first of them standing for
// the physical registers and fixed; it merges copies with their sources and writes the colours back.

#include <cstdint>
#include <functional>
#include <span>

#include "compiler/containers/arena_std.h"
#include "compiler/containers/sparse_bit_set.h"

namespace yub::sc {

// A flag for each register.
using RaRegisterSet = ArenaStdVector<bool>;

struct RaRegGroup {
    explicit RaRegGroup(Arena& arena) : members(arena) {}

    ArenaStdVector<uint32_t> members;  // Member j takes the group's colour + j.
    int32_t alignment = 0;             // Of the first register; 0 for none.
};

struct RaGraphNode {
    explicit RaGraphNode(Arena& arena) : neighbours(arena), partners(arena) {}

    uint32_t index = 0;
    int32_t cls = 0;
    int32_t colour = -1;
    int32_t size = 1;
    ArenaStdVector<uint32_t> neighbours;  // In the order the edges were added; one-sided once nodes are merged.
    int32_t degree = 0;
    ArenaStdVector<RaGraphNode*> partners;  // Whose colour this one would rather share.
    RaRegGroup* group = nullptr;
    int32_t position = 0;
};

// What merging asks of its caller: how to merge what two registers exclude, and what a register may not take.
struct RaCoalesceContext {
    std::function<void(uint32_t, uint32_t)> mergeExclusions;
    // Sets the bits of the registers that a node may not take; nothing when it has no such set.
    std::function<void(uint32_t, RaRegisterSet&)> addExclusions;
};

class RaInterferenceGraph {
public:
    // Of TryCoalesceCopy; below 3 the copy is merged, 3 and 4 never will be, the rest may be later.
    enum Status : int32_t {
        Merged = 0,
        MergedAfterDrops = 1,
        AlreadySameColours = 2,
        NothingToMerge = 3,
        NoGain = 4,
        AlignmentMismatch = 5,
        Interferes = 6,
        BothFixed = 8,
        NoSource = 9,
        DestinationBlocked = 10,
        NoFreeBase = 11,
    };

    // The longest node list an operation builds.
    static constexpr uint32_t kMaxList = 16;

    // Everything the graph holds lives in `arena`.
    RaInterferenceGraph(Arena& arena, uint32_t n);

    uint32_t NodeCount() const { return n_; }
    RaGraphNode& Node(uint32_t i) { return nodes_[i]; }
    const RaGraphNode& Node(uint32_t i) const { return nodes_[i]; }
    bool IsFixed(uint32_t i) const { return fixed_[i]; }
    void Fix(uint32_t i) { fixed_[i] = true; }
    int32_t ColourCount() const { return colourCount_; }

    void AddEdge(uint32_t a, uint32_t b);
    bool Adjacent(uint32_t a, uint32_t b) const;
    void SetNode(uint32_t i, int32_t cls, int32_t colour);
    void MakeGroup(uint32_t first, uint32_t count, int32_t alignment);
    // Colours every node from the low half of its word, and fixes nodes below `k`.
    void Precolour(std::span<const int32_t> assignment, uint32_t k);
    uint32_t Find(uint32_t x, bool compress);
    int32_t Union(int32_t a, int32_t b);
    void AbsorbEdges(RaGraphNode& into, uint32_t x);
    // Words with a high half stay; the others take their representative's colour, which becomes used.
    void WriteBackColours(std::span<int32_t> assignment, RaRegisterSet& used);

    // The coalescing of register tuples.

    bool GroupOf(uint32_t x, int32_t* list, uint32_t& count, int32_t& position, bool compress);
    bool ExpandSources(std::span<const int32_t> values, std::span<const uint32_t> sizes, int32_t* list,
                       uint32_t& length, bool compress);
    void ExtendToWholeGroups(int32_t* list, uint32_t length, uint32_t& prefix, uint32_t& newLength);
    bool CheckTupleLayout(int32_t* list, uint32_t length, bool startsInside, int32_t dstAlign, bool fix);
    uint32_t AlignTupleLists(int32_t* dst, int32_t dstPosition, uint32_t dstLength, int32_t* src, uint32_t srcPrefix,
                             uint32_t srcLength);
    void CollectNeighbourColours(uint32_t x, RaRegisterSet& target, bool compress);
    void MergeTuples(int32_t* dst, const int32_t* src, uint32_t m, int32_t base, RaCoalesceContext& context);
    // Merges without recolouring, or pins everything involved when that is not possible.
    void CoalesceTuple(uint32_t dst, std::span<const int32_t> values, std::span<const uint32_t> sizes,
                       RaCoalesceContext& context);
    Status TryCoalesceCopy(uint32_t dst, std::span<const int32_t> values, std::span<const uint32_t> sizes,
                           RaRegisterSet& scratch, RaRegisterSet& blocked, const RaRegisterSet& base,
                           RaCoalesceContext& context, bool compress);

    // Colours every uncoloured root of each class, class 0 first, simplifying under a degree bound that grows until
    // every node is removed, so that nothing is ever spilled. A node that finds no free run of its size within its
    // class's budget gets colour -1. Then every node takes the colour of its representative.
    void Colour(const int32_t (&budgets)[2]);
    // Neighbours whose representative has this node's class; two with one representative both count.
    int32_t SameClassDegree(uint32_t x);

    int32_t registerLimit = 0;  // Registers that merging may place a value in.
    int32_t firstUncoloured = -1;

private:
    void RemoveFromDegrees(uint32_t x, ArenaStdVector<uint32_t>& work, int32_t k, int32_t cls);

    uint64_t PairBit(uint32_t a, uint32_t b) const;
    bool TestPair(uint32_t a, uint32_t b) const;
    void SetPair(uint32_t a, uint32_t b);
    uint32_t FirstMember(uint32_t node) const;
    uint32_t GroupCount(uint32_t node) const;
    int32_t AlignmentOf(int32_t node) const;
    void ClearVisited() { std::fill(visited_.begin(), visited_.end(), false); }

    Arena* arena_;
    uint32_t n_;
    // Up to this many pairs the graph keeps a bit for each; above it, where clearing and touching the whole
    // triangle would cost more than the edges themselves, row a holds the lower-numbered neighbours of a and is made
    // at a's first such edge.
    static constexpr uint64_t kMaxMatrixBits = uint64_t{1} << 25;
    ArenaStdVector<uint64_t> matrix_;
    ArenaStdVector<SparseBitSet*> rows_;
    ArenaStdVector<RaGraphNode> nodes_;
    ArenaStdVector<uint32_t> parent_;
    RaRegisterSet fixed_;
    RaRegisterSet visited_;
    ArenaDeque<RaRegGroup> groups_;  // A merge leaves old groups unused.
    int32_t colourCount_ = 0;
};

}  // namespace yub::sc
