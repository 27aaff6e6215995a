#pragma once

// The machine value-numbering engine and the records it hangs on blocks, instructions and operands.

#include <array>
#include <cstdint>

#include "compiler/containers/arena_lazy_table.h"
#include "compiler/containers/arena_std.h"
#include "compiler/containers/arena_vector.h"
#include "compiler/mc/func.h"
#include "compiler/mcanalysis/alu_emu/alu_emu.h"
#include "compiler/mcpasses/value_numbering/value_numbering.h"
#include "compiler/passes/dominators/mc_dominators.h"

namespace yub::sc {

class McSccVnEngine;
class McVnPlacementPass;
struct McVnEntry;

// Value numbers.
inline constexpr int32_t kVnNone = 0;
inline constexpr int32_t kVnRemovedDef = 2;  // The source's definition is in no block any more.
inline constexpr int32_t kVnOpen = 3;        // Matches every number.

// A source as the key sees it.
struct McVnSrc {
    uint8_t abs = 0;
    uint8_t negate = 0;
    uint8_t partialSign = 0;
    uint8_t partialZero = 0;
    uint16_t accessSize = 0;
    uint16_t byteOffset = 0;
    int32_t number = kVnNone;

    bool operator==(const McVnSrc&) const = default;
};
static_assert(sizeof(McVnSrc) == 12);

struct McVnKey {
    uint32_t opcode = 0;
    uint32_t dstKind = 0;
    uint16_t dstSize = 0;
    uint16_t zero = 0;
    McVnSrc* srcs = nullptr;       // In instruction order.
    McVnSrc* canonical = nullptr;  // In canonical order.
    uint32_t srcCount = 0;
};

struct McVnEntry {
    int32_t number = kVnNone;
    McVnKey* key = nullptr;
    McOperand* dst = nullptr;

    McInst* Inst() const { return dst->def; }
};

struct McVnConstKey {
    uint64_t value = 0;
    uint32_t type = 0;
    uint16_t size = 0;
    uint16_t zero = 0;
    int32_t number = 0;
};

// What is known of a destination's value.
struct McVnConstInfo {
    std::array<uint32_t, 4> words{};
    uint64_t lower = 0;
    uint64_t upper = 0;
    uint32_t size = 0;
    bool known = false;
    bool rangeKnown = false;
    int8_t leadingZeros = 0;

    uint64_t Value64() const { return words[0] | uint64_t{words[1]} << 32; }
};

// Destination `dst` stands for bytes [offset, offset + size) of `source`.
struct McVnCopyLink {
    McOperand* source = nullptr;
    uint16_t offset = 0;
    uint16_t size = 0;
    McExtension partial = McExtension::None;
    bool usedAsCopySource = false;
};

// On every destination. Derives from the record that the ALU model reads constants from.
struct McVnOperandInfo : McConstValueRecord {
    McVnEntry* entry = nullptr;
    McVnCopyLink* link = nullptr;
    McVnConstInfo* constInfo = nullptr;
    const McSccVnEngine* owner = nullptr;
};

// Fields of an instruction's class that the key leaves out.
class McVnInstAttrs {
public:
    virtual ~McVnInstAttrs() = default;
    // Of two records of the same class: 0 equal, 1 not.
    virtual uint32_t Differs(const McVnInstAttrs& other) const = 0;
};

McVnInstAttrs* McVnMakeAttrs(Arena& arena, const McInst& inst);

struct McVnPlaceInfo {
    explicit McVnPlaceInfo(Arena& arena) : users(arena) {}

    int32_t id = -1;
    McBlock* home = nullptr;
    McBlock* target = nullptr;
    ArenaVector<McInst*> users;
    bool moved = false;
};

struct McVnInstInfo : McAnnotation {
    McVnInstAttrs* attrs = nullptr;
    McVnPlaceInfo* place = nullptr;
};

struct McVnBlockInfo : McAnnotation {
    bool reachable = false;
};

// Operand facts.
bool McVnIsVirtualKind(const McOperand* operand);
McVnOperandInfo* McVnInfoOf(const McSccVnEngine& engine, const McOperand* operand);
bool McVnIsKnownConst(const McSccVnEngine& engine, const McOperand* operand);
uint64_t McVnConstValue(const McSccVnEngine& engine, const McOperand* operand);
bool McVnDefinesToken(const McInst& inst);
bool McVnIsMemoryLoad(const McInst& inst);

// Copies (copies.cpp).
void McVnSetCopyLink(McSccVnEngine& engine, McOperand* operand, const McVnCopyLink& link);
void McVnReplaceByCopy(McSccVnEngine& engine, McOperand* dst, McOperand* src, uint32_t offset, uint32_t size,
                       McExtension partial);
// `widens`: the reader widens a narrow read of the source with zeros, and may read past a slice that a link widens.
McOperand* McVnFollowCopies(const McSccVnEngine& engine, McOperand* operand, uint32_t& offset, uint32_t& size,
                            McExtension& partial, bool widens = false);
bool McVnResolveSrcCopies(McSccVnEngine& engine, McInst& inst);
void McVnFreshAnnotations(McSccVnEngine& engine, McInst& inst);
bool McVnFoldPhi(McSccVnEngine& engine, McInst& inst);
bool McVnFoldCndMask(McSccVnEngine& engine, McInst& inst);
bool McVnFoldMovRel(McSccVnEngine& engine, McInst& inst);
bool McVnFoldMove(McSccVnEngine& engine, McInst& inst);
bool McVnFoldMerge(McSccVnEngine& engine, McInst& inst);
bool McVnIsPlainCopy(const McInst& inst);
// A move whose readers may read its source instead; of a vector move, only where McVnMoveClampOk holds.
bool McVnIsMoveCopy(const McInst& inst);
bool McVnMoveClampOk(const McInst& move);

// Folding (folding.cpp); each reports a rewrite.
bool McVnFoldConstant(McSccVnEngine& engine, McInst& inst);
bool McVnRangeOf(McSccVnEngine& engine, McInst& inst);
bool McVnNarrowMul(McSccVnEngine& engine, McInst& inst);
bool McVnFoldMadF16(McSccVnEngine& engine, McInst& inst);
bool McVnFoldLdsOffset(McSccVnEngine& engine, McInst& inst);
// A kill of every lane in an arm of an if becomes a kill on the if's condition.
bool McVnFoldKill(McSccVnEngine& engine, McInst& inst);
bool McVnDistributeAdd(McSccVnEngine& engine, McInst& inst);
bool McVnFoldConstBufferLoad(McSccVnEngine& engine, McInst& inst);

// Dominance (dominance.cpp).
bool McVnIsPinned(const McInst& inst);
// Whether an equal instruction of a dominating block may stand for it; else only one of its own block.
bool McVnReusesAcrossBlocks(const McInst& inst);
// An equal instruction may stand for it.
bool McVnIsMergeable(const McInst& inst);
// Placement may move it: its home is set and it takes part in placement.
bool McVnIsMovable(const McInst& inst);

class McVnDominance;
// Whether `later` may read `earlier`'s result in place of its own.
bool McVnMayReuse(const McVnDominance& dominance, const McInst& earlier, const McInst& later);
// The if's block, for a kill that opens an arm of an if on the kill's own mask and kills every lane of it: there it
// kills the same lanes. Null for any other kill.
McBlock* McVnKillHome(const McInst& kill);
// The earliest block the instruction may be placed in, as its home.
void McVnEarliestBlock(McVnDominance& dominance, McInst& inst);

class McVnDominance {
public:
    McVnDominance(McFunc& func, McSccVnEngine& engine);

    bool Process(McInst& inst);
    McVnPlaceInfo* PlaceOf(const McInst& inst) const;
    McBlock* HomeOrBlock(const McInst& inst) const;

    McFunc& func;
    McSccVnEngine& engine;
    DomTree* tree = nullptr;
    McRoutine* currentRoutine = nullptr;
    int32_t placeCounter = 1;

private:
    bool MergeRepeatedStore(McInst& inst);
    bool MergeStoreOfSiblingArm(McInst& inst);
    bool MergeLoadOfSiblingArm(McInst& inst);
    bool MergePhiOfItsBlock(McInst& inst);
    void DropRepeatedStore(McInst& inst, McInst& earlier);
    bool SourcesReach(const McInst& inst, McBlock& block) const;
    void HoistSources(const McInst& inst, McBlock& block);
    McBlock* SiblingSide(const McBlock& side) const;

    struct NumberHash {
        size_t operator()(int32_t n) const;
    };
    // By number. A number 3 entry matches any, so it is never filed.
    ArenaLazyTable<int32_t, McVnEntry*, NumberHash, std::equal_to<int32_t>> table_;
    // The last load of memory with each number.
    ArenaUnorderedMap<int32_t, McInst*, NumberHash> loads_;
    // The last phi with each number.
    ArenaUnorderedMap<int32_t, McInst*, NumberHash> phis_;
};

// The engine: numbers one instruction at a time into the valid or the optimistic table.
class McVnEngine {
public:
    virtual ~McVnEngine() = default;
    bool NumberInst(McInst& inst);

protected:
    virtual bool IsOptimistic() const = 0;
    virtual bool IsValid() const = 0;
    virtual void SelectValidTable() = 0;
    virtual void SelectOptimisticTable() = 0;
    virtual McVnEntry* LookupV(McVnEntry& entry, bool insert) = 0;
    virtual bool DomEnabled() const = 0;
    virtual void ResolveCopies(McInst& inst) = 0;
    virtual void DomStep(McInst& inst) = 0;
    virtual void Simplify(McInst& inst) = 0;
    virtual bool AssignEntry(McVnEntry& entry) = 0;
    virtual bool IsLive(const McInst& inst) const = 0;
    virtual uint32_t NumDsts(const McInst& inst) const = 0;
    virtual McVnEntry* BuildEntry(McInst& inst, uint32_t j) = 0;

    // Set while an instruction numbered optimistically looks for its number in the valid table: the match lends the
    // number only, as what the valid table knows of its value holds of this one only under the loop's assumptions.
    bool borrowing_ = false;
};

class McSccVnEngine final : public McVnEngine {
public:
    McSccVnEngine(McFunc& func, const McVnSettings& settings);

    void NewValidTable();
    void NewOptimisticTable();
    void SelectValidTable() override { current_ = valid_; }
    void SelectOptimisticTable() override { current_ = optimistic_; }
    bool IsOptimistic() const override { return current_ && current_ == optimistic_; }
    bool IsValid() const override { return current_ == valid_; }
    McVnEntry* LookupV(McVnEntry& entry, bool insert) override { return Lookup(entry, insert); }
    bool DomEnabled() const override { return settings_.dominance; }
    void ResolveCopies(McInst& inst) override { McVnResolveSrcCopies(*this, inst); }
    void DomStep(McInst& inst) override { dominance_.Process(inst); }
    void Simplify(McInst& inst) override;
    bool AssignEntry(McVnEntry& entry) override;
    bool IsLive(const McInst& inst) const override { return inst.IsLive() && inst.Block(); }
    uint32_t NumDsts(const McInst& inst) const override { return inst.NumDsts(); }
    McVnEntry* BuildEntry(McInst& inst, uint32_t j) override;

    int32_t GetCounter() const { return counter_; }
    void SetCounter(int32_t value) { counter_ = value; }
    int32_t NextNumber() { return ++counter_; }
    int32_t NextConstNumber() { return --constCounter_; }
    const McVnConstKey* ConstOfNumber(int32_t number) const;

    McVnEntry* Lookup(McVnEntry& entry, bool insert);
    void InsertNew(McVnEntry& entry);
    McVnConstKey* NumberConst(McVnConstKey& key);

    // Annotations.
    McVnOperandInfo* AttachOperandInfo(McOperand* operand);
    McVnInstInfo* AttachInstInfo(McInst& inst);
    McVnConstInfo* NewConstInfo(McOperand* dst);
    void SetKnownConst(McOperand* dst, uint64_t value, uint32_t size);
    void CopyConstInfo(McOperand* to, const McOperand* from);
    void CountRemoved() { ++removed_; }
    // Whether a destination was ever made a copy of a source: until then no source has a copy to look through.
    void NoteCopyLink() {
        linked_ = true;
        ++sourceChanges_;
    }
    bool HasCopyLinks() const { return linked_; }
    // An instruction that numbering made reads sources that it may look through further than the one it came from.
    void NoteNewReader() { ++sourceChanges_; }
    // Once every source of the function has looked through its copies, looking again finds nothing until a copy
    // link or a new reader is made.
    uint32_t SourceChanges() const { return sourceChanges_; }
    void NoteAllResolved(uint32_t changes) { resolvedAt_ = changes; }
    bool AllSourcesResolved() const { return resolvedAt_ == sourceChanges_; }
    uint32_t Removed() const { return removed_; }

    McFunc& func;
    ScCompiler& compiler;
    Arena& arena;
    AluEmu alu;
    const McVnSettings& Settings() const { return settings_; }
    McVnDominance& Dominance() { return dominance_; }

private:
    // The hash of the entry that a lookup is looking for, which the insertion after it needs again.
    struct HashedEntry {
        const McVnEntry* entry = nullptr;
        size_t hash = 0;
    };
    struct KeyHash {
        const HashedEntry* known = nullptr;
        size_t operator()(const McVnEntry* entry) const;
    };
    struct KeyEqual {
        bool operator()(const McVnEntry* a, const McVnEntry* b) const;
    };
    struct ConstHash {
        size_t operator()(const McVnConstKey* key) const;
    };
    struct ConstEqual {
        bool operator()(const McVnConstKey* a, const McVnConstKey* b) const;
    };
    using Table = ArenaLazyTable<McVnEntry*, bool, KeyHash, KeyEqual>;

    McVnSettings settings_;
    HashedEntry hashed_;
    Table* current_ = nullptr;
    Table* optimistic_ = nullptr;
    Table* valid_ = nullptr;
    ArenaLazyTable<McVnConstKey*, bool, ConstHash, ConstEqual> constants_;
    ArenaVector<McVnConstKey*> constIndex_;  // By negated number.
    ArenaUnorderedMap<const McOperand*, int32_t> external_;
    McVnDominance dominance_;
    int32_t counter_ = 4;
    int32_t constCounter_ = -2;
    uint32_t removed_ = 0;
    bool linked_ = false;
    uint32_t sourceChanges_ = 0;
    uint32_t resolvedAt_ = UINT32_MAX;  // Never yet.
};

// A strongly connected component search over a block graph, by the path-based method.
class McSccWalkPass {
public:
    explicit McSccWalkPass(McFunc& func);
    virtual ~McSccWalkPass() = default;

    void Run() {
        Init();
        VisitAll();
    }

protected:
    void Visit(McBlock* start);
    virtual void OnScc() = 0;
    virtual void VisitAll() = 0;
    virtual int32_t LastNeighbour(const McBlock* block) const = 0;
    virtual McBlock* Neighbour(const McBlock* block, int32_t i) const = 0;
    virtual void Init();
    void AddMember(McBlock* block) { members_.PushBack(block); }

    McFunc& func_;
    ArenaVector<McBlock*> path_;
    ArenaVector<int32_t> boundaries_;
    ArenaVector<McBlock*> members_;
    ArenaVector<int32_t> index_;  // By block number.
    int32_t componentCounter_ = 1;
};

// Numbers the components of the reversed graph: each after all that can reach it.
class McSccVnPass final : public McSccWalkPass {
public:
    McSccVnPass(McFunc& func, McSccVnEngine& engine) : McSccWalkPass(func), engine_(engine) {}

private:
    void Init() override;
    void VisitAll() override;
    void OnScc() override;
    int32_t LastNeighbour(const McBlock* block) const override;
    McBlock* Neighbour(const McBlock* block, int32_t i) const override;

    void NumberScc();
    bool IsReachable(McBlock* block, bool& newly) const;
    bool NumberBlock(McBlock* block);
    bool NumberFrom(McBlock* block, McInst* inst);
    bool RefoldPhis(McBlock* block);

    McSccVnEngine& engine_;
};

bool McVnBlockReachable(const McBlock* block);

// Moves instructions between their earliest and latest blocks, to the one of smallest loop depth.
class McVnPlacementPass final : public McSccWalkPass {
public:
    McVnPlacementPass(McFunc& func, McSccVnEngine& engine) : McSccWalkPass(func), engine_(engine) {}

    static DomTree* BuildDominators(McFunc& func);
    uint32_t Moved() const { return moved_; }

private:
    void VisitAll() override;
    void OnScc() override;
    int32_t LastNeighbour(const McBlock* block) const override { return static_cast<int32_t>(block->NumSuccs()) - 1; }
    McBlock* Neighbour(const McBlock* block, int32_t i) const override { return block->GetSucc(i); }

    void RecordUses(McInst& inst);
    McBlock* LatestBlock(McInst& inst) const;
    void PlaceBeforeUse(McInst& inst, McBlock* block);
    void Place(McInst& inst);

    McSccVnEngine& engine_;
    uint32_t moved_ = 0;
};

// Option 19: a dominator-tree walk with scoped tables.
uint32_t McVnDomScopedCse(McSccVnEngine& engine);
void McVnResolveAll(McSccVnEngine& engine);

}  // namespace yub::sc
