#pragma once

// The interference graph of the VLIW register allocation: a node per register number, its neighbours in a packed
// array, the interfering pairs in one set over the triangular index space, and the union-find parents of coalescing.
// The allocation result lives in the container's per-number tables (ScCfg::numberReg), not here.

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "compiler/containers/arena.h"
#include "compiler/containers/arena_vector.h"
#include "compiler/containers/bit_vector.h"
#include "compiler/containers/sparse_set.h"

namespace yub::sc {

class ScBlock;
class ScCfg;
class ScCompiler;
class ScInst;
class RaBlockPool;

// The storage blocks of the adjacency arrays, recycled by size: an array that outgrows its block hands it back to the
// free list of that block's size, where the next array to reach that size takes it. The classes are kept in
// ascending order of size; every block is a multiple of 4 bytes.
class RaBlockPool {
public:
    explicit RaBlockPool(Arena& arena) : arena_(&arena), classes_(arena) {}
    RaBlockPool(const RaBlockPool&) = delete;

    // The free list of the blocks of exactly `size` bytes, made where the ascending order puts it when absent.
    ArenaVector<std::byte*>& FindOrAddSizeClass(uint32_t size);
    // A block of `size` bytes, a recycled one when its class has one.
    std::byte* Take(uint32_t size);
    // A block of `newBytes` holding the first `oldBytes` of `data`, which goes back to its class; `data` itself
    // when it is large enough.
    std::byte* Resize(std::byte* data, uint32_t oldBytes, uint32_t newBytes);
    uint32_t ClassCount() const { return classes_.Size(); }
    uint32_t ClassSize(uint32_t index) const { return classes_[index]->size; }

private:
    struct SizeClass {
        SizeClass(Arena& arena, uint32_t size) : size(size), free(arena) {}
        uint32_t size;
        ArenaVector<std::byte*> free;  // Taken from the back, so the block given back last is used first.
    };

    Arena* arena_;
    ArenaVector<SizeClass*> classes_;
};

// Node indices, each in as few bytes as the largest index pushed so far needs (1 to 4, little-endian).
class PackedIndexArray {
public:
    void Init(RaBlockPool& pool, uint32_t maxValue);
    // -1 for a width that no array stores.
    int64_t Get(uint32_t index) const;
    void PushBack(uint32_t value);
    // The last element fills the hole.
    void RemoveAt(uint32_t index);
    void Clear() { count_ = 0; }
    uint32_t Count() const { return count_; }
    uint32_t Width() const { return width_; }

private:
    static constexpr uint32_t kFirstCapacity = 32;

    void Grow();
    void Widen();
    bool Fits(uint32_t value) const;

    RaBlockPool* pool_ = nullptr;
    std::byte* data_ = nullptr;
    uint32_t capacity_ = 0;  // In bytes: 0, then 32, doubling.
    uint32_t width_ = 1;
    uint32_t count_ = 0;
};

struct RaRegisterGroup;

struct RaNode {
    RaNode(uint32_t index, uint32_t maxValue, Arena& arena, RaBlockPool& pool);

    uint32_t index;
    uint32_t memberCount = 1;                // The consecutive registers the node needs.
    int32_t link = -1;                       // The representative, once merged into a register group.
    const RaRegisterGroup* group = nullptr;  // Of a representative: the numbers that take its registers.
    PackedIndexArray adjacency;
    int32_t degree = 0;
    ArenaVector<RaNode*> members;  // Preferred partners, whose register the colouring offers first.
    bool noSpill = false;          // Also the pin of a value that must stay in its register.
    bool spillOverride = false;
    bool active = true;
    int32_t spillCost = 0;
    float spillMetric = 0;
};

// Register numbers that must take consecutive registers, as a burst write reads them: the base first, then base + 1,
// base + 2 and so on.
struct RaRegisterGroup {
    static constexpr uint32_t kMaxMembers = 16;

    std::array<uint32_t, kMaxMembers> numbers{};
    uint32_t count = 0;
    // The moves that define the members. Each attempt numbers the registers afresh, so the numbers are taken again
    // from these before the graph reads them.
    std::array<ScInst*, kMaxMembers> defs{};

    void RenumberFromDefs();
};

RaRegisterGroup* NewRegGroupRecord(Arena& arena);

class RaGraph {
public:
    static constexpr int32_t kClassCount = 4;
    static constexpr int32_t kMaxSpillCost = 0x7FFFFFFF;
    static constexpr uint64_t kMaxPairIndex = 0x7FFFFFFF8ull;

    // A node for every register number of the container; the graph's storage comes from `arena`.
    RaGraph(ScCfg& cfg, ScCompiler& compiler, Arena& arena);
    RaGraph(const RaGraph&) = delete;

    // Growth, for numbers made during an attempt. Pairs among the old nodes keep their indices.
    void AddNode() { AddNodes(1); }
    void AddNodes(int32_t count);

    // Pairs.
    bool Interferes(uint32_t a, uint32_t b) const;
    // True when the pair is new.
    bool IntMatrixIndexTri(uint32_t a, uint32_t b) {
        const auto index = static_cast<size_t>(PairIndex(a, b));
        if (pairs_->Contains(index)) {
            return false;
        }
        pairs_->Insert(index);
        return true;
    }
    bool RemoveInterference(uint32_t a, uint32_t b);
    // A new pair also enters both adjacency arrays. Inline, as the interference build asks it for every live channel
    // at every definition.
    void AddEdge(uint32_t a, uint32_t b) {
        if (a != b && IntMatrixIndexTri(a, b)) {
            nodes_[a]->adjacency.PushBack(b);
            nodes_[b]->adjacency.PushBack(a);
        }
    }
    void ClearAdjacency();
    // ClearAdjacency and no pairs.
    void Empty();

    // Union-find: without `compress` one step of the parent array, with it the root, shortening the path.
    uint32_t Find(uint32_t x, bool compress);
    static uint32_t FindCompress(uint32_t x, std::span<int32_t> parent);
    void FlattenParents();

    // Coalescing tests and merges.
    void AddMember(uint32_t a, uint32_t b);
    bool CanCoalesceCopy(ScInst& copy, bool conservative, bool compress);
    bool CanMergeSourceChannels(ScInst& inst, int index, bool conservative, bool compress);
    bool FitsConservatively(uint32_t a, uint32_t b) const;
    bool Union(uint32_t a, uint32_t b);
    void MergeAdjacency(RaNode& into, uint32_t from);
    void RemoveNeighbour(RaNode& node, uint32_t neighbour);
    int32_t CountNeighboursInClass(const RaNode& node, uint32_t number) const;

    // After a spill: the reloads, and every other value that must stay in its register, get their nodes pinned, so
    // that the conservative merges keep pinned and free numbers apart.
    void PinMarkedNodes();

    // Makes each group one node of the base's representative that needs `count` registers: the other members' pairs
    // and neighbours move to it, and its neighbour list is repeated so that its degree weighs the registers it takes.
    void MergeMemberAdjacency(std::span<RaRegisterGroup* const> groups);

    // A copy of `def`'s value into a fresh temporary of class 0 (a new node), kept out of coalescing, for `user` to
    // read instead of `def`; pointing `user` at it is the caller's. It follows the last member of `def`'s group when
    // `user` is an undefined-value reader or selects a constant buffer and `copiesAfterDef` accepts `def`'s block;
    // otherwise it goes before the first member of `user`'s group, and opens a group of its own when `endsGroup`
    // accepts the instruction before that group.
    ScInst* InsertSplitCopy(ScInst& user, ScInst& def, ScCfg& cfg,
                            const std::function<bool(const ScBlock&)>& copiesAfterDef,
                            const std::function<bool(const ScInst&)>& endsGroup);

    // Colouring.
    void ComputeSpillCosts();
    void ComputeSpillMetrics(std::span<const uint32_t> indices);
    static int CompareSpillMetric(const RaNode& a, const RaNode& b);
    void SimplifyNeighbours(uint32_t x, ArenaVector<uint32_t>& worklist, int32_t k, int32_t cls);
    // Gives every root number of a class a register. True when some node found none and is marked for spilling.
    bool Colour(bool ordered);

    RaNode& Node(uint32_t i) { return *nodes_[i]; }
    int32_t NodeCount() const { return nodeCount_; }
    uint32_t FirstNumber() const { return firstNumber_; }
    std::span<int32_t> Parents() { return parent_; }
    const BitVector& SpillMarks() const { return *nodeBits_; }
    bool IsMarkedForSpill(uint32_t number) const {
        return number < static_cast<uint32_t>(nodeCount_) && nodeBits_->TestBit(number);
    }
    int32_t CountSpillMarks() const { return static_cast<int32_t>(nodeBits_->Count()); }
    Arena& GetArena() const { return *arena_; }
    const RaBlockPool& Pool() const { return pool_; }
    ScCfg& Cfg() const { return *cfg_; }

    std::array<int32_t, kClassCount> classFirstReg{};
    std::array<int32_t, kClassCount> classRegCount{};
    std::array<int32_t, kClassCount> classExtra{};
    // Of the numbering of the attempt: the fixed numbers and the temporaries of each class.
    std::array<int32_t, kClassCount> fixedCount{};
    std::array<int32_t, kClassCount> tempCount{};
    BitVector* allowedRegs = nullptr;  // Registers that the colouring may hand out.

private:
    uint64_t PairIndex(uint32_t a, uint32_t b) const {
        const uint64_t hi = std::max(a, b);
        const uint64_t lo = std::min(a, b);
        const uint64_t index = hi * (hi - 1) / 2 + lo;
        CheckPairRange(index);
        return index;
    }
    void CheckPairRange(uint64_t value) const {
        if ((value & ~uint64_t{7}) > kMaxPairIndex) {
            AbortOnPairOverflow();
        }
    }
    [[noreturn]] void AbortOnPairOverflow() const;
    int32_t ClassOf(uint32_t number) const;

    ScCfg* cfg_;
    ScCompiler* compiler_;
    Arena* arena_;
    RaBlockPool pool_;
    SparseSet* pairs_ = nullptr;
    ArenaVector<RaNode*> nodes_;
    uint32_t firstNumber_ = 0;
    int32_t nodeCount_ = 0;
    std::span<int32_t> parent_;
    BitVector* nodeBits_ = nullptr;
    uint64_t pairCapacity_ = 0;
};

}  // namespace yub::sc
