#pragma once

// The memory-token pass. Lowering threads one token of each memory through every access of it in program order; the
// pass works out the bytes each access of private (scratch) memory and of LDS touches, and rebuilds the chains so that
// an access follows only the earlier ones that may touch the same bytes. On the way it folds constant parts of
// private addresses into the offset fields, forwards stored constants to loads, and keeps private locations in
// registers where their accesses allow it.

#include <cstdint>

#include "compiler/containers/arena_hash_set.h"
#include "compiler/containers/arena_vector.h"
#include "compiler/mc/block.h"
#include "compiler/mc/func.h"

namespace yub::sc {

class MemTokenPass;
class ScCompiler;
class ShaderRegLayout;

struct MemPtrTraits {
    static uint32_t Hash(const void* p) {
        const auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
        return Hash32Shift(static_cast<uint32_t>(bits ^ (bits >> 32)));
    }
    static bool Equal(const void* a, const void* b) { return a == b; }
};

// What one instruction does to one memory variable: the earlier accesses it follows, the later ones that follow it, and
// the bytes it touches once they are known.
struct MemDepNode {
    enum Flag : uint8_t {
        AnyAddress = 1u << 0,
        Covered = 1u << 1,
        InputList = 1u << 2,
        Phi = 1u << 3,
        Promoted = 1u << 4,
        ReadsMemory = 1u << 5,
        WritesMemory = 1u << 6,
        Dead = 1u << 7,
    };
    enum Flag2 : uint8_t { Visited = 1u << 0 };

    MemDepNode(Arena& arena, McInst* inst, const McOperand* key);

    McInst* inst;
    ArenaHashSet<MemDepNode*, MemPtrTraits> inputSet;
    MemDepNode* input = nullptr;                 // Without InputList.
    ArenaVector<MemDepNode*>* inputs = nullptr;  // With InputList.
    McInst* origin = nullptr;
    ArenaVector<MemDepNode*>* ranges = nullptr;
    ArenaVector<MemDepNode*>* users = nullptr;
    uint8_t flags = 0;
    uint8_t flags2 = 0;
    McOperandKind kind;
    uint32_t stamp = 0;
    McInst* valueInst = nullptr;
    McOperand* base = nullptr;
    uint32_t offset = 0;
    uint32_t size = 0;
    // Of the node of a variable's init_opnd: the descriptor and the scalar offset of the latest access.
    McValue resource;
    McValue scalarOffset;

    bool Has(Flag flag) const { return (flags & flag) != 0; }
    void Set(Flag flag, bool on = true) { flags = on ? (flags | flag) : (flags & ~flag); }
    bool Visits() const { return (flags2 & Visited) != 0; }
    bool KnownAddress() const { return !Has(AnyAddress); }

    static MemDepNode* GetOrMake(MemTokenPass& pass, McInst* inst, const McOperand* key);

    uint32_t InputCount() const;
    MemDepNode* InputAt(uint32_t i);
    bool HasInput(MemDepNode* node) const;
    void AddInput(ScCompiler& compiler, MemDepNode* node);
    void SetInput(ScCompiler& compiler, uint32_t k, MemDepNode* node);
    // The first occurrence; in single form the held input when it is `node`.
    void RemoveInput(MemDepNode* node);
    // Makes `node` the only input.
    void ResetInputs(ScCompiler& compiler, MemDepNode* node);

    void AddUser(ScCompiler& compiler, MemDepNode* node);
    void RemoveUser(MemDepNode* node);
    void RemoveAllUser(MemDepNode* node);
    int32_t UserCount() const { return users ? static_cast<int32_t>(users->Size()) : 0; }
    MemDepNode* UserAt(uint32_t i) { return users->At(i); }

    void MakeRanges(ScCompiler& compiler);
    void InsertRange(MemDepNode* range);
    uint32_t RangeCount() const { return ranges ? ranges->Size() : 0; }
    MemDepNode* FindRange(uint32_t rangeOffset, uint32_t rangeSize) const;

    MemDepNode* ChainEnd();
    void MarkCovered();
    void MarkReachable(ScCompiler& compiler);
    MemDepNode* FirstInputOutsideLoop();
    McOperand* ValueOperand();
};

// The nodes of one instruction, one for each memory variable it touches.
struct InstNodeArray : McAnnotation {
    uint16_t count = 0;
    uint16_t capacity = 0;
    MemDepNode** slots = nullptr;

    static InstNodeArray* Make(Arena& arena, uint32_t capacity);
    static InstNodeArray* Of(const McInst* inst) { return inst ? inst->Info<InstNodeArray>() : nullptr; }
    MemDepNode* Find(const McOperand* key) const;
    void Put(const McOperand* key, MemDepNode* node);
};

// The node of `inst` for the variable of `key`; null when it has none.
MemDepNode* FindNode(const McInst* inst, const McOperand* key);

// A byte range of a variable with the nodes that last wrote it.
struct MemRangeRecord {
    uint32_t offset = 0;
    uint32_t size = 0;
    McOperand* operand = nullptr;  // The LDS base register; null for a constant address and for scratch.
    bool multiWriter = false;
    MemDepNode* writer = nullptr;
    ArenaVector<MemDepNode*>* writers = nullptr;

    uint32_t WriterCount() const;
    MemDepNode* WriterAt(uint32_t i) const;
    void AddWriter(ScCompiler& compiler, MemDepNode* node);
    void ClearWriters();
};

struct MemLivePair {
    MemDepNode* node;
    McBlock* block;
};

// What the walk knows about one memory variable at its position in a block.
class MemVarState {
public:
    MemVarState(ScCompiler& compiler, MemTokenPass& pass, McInst* origin);
    virtual ~MemVarState() = default;

    virtual void OnWrite(McInst* inst) = 0;
    virtual void OnRead(McInst* inst) = 0;
    virtual void OnPhi(McInst* inst) = 0;
    virtual void OnInit(McInst* inst) = 0;
    virtual void OnBarrier(McInst* /*inst*/) {}
    MemRangeRecord* FindRecordLike(const MemRangeRecord& record) {
        return FindRecord(record.offset, record.size, record.operand);
    }
    MemRangeRecord* FindRecordOfNode(const MemDepNode& node) { return FindRecord(node.offset, node.size, node.base); }
    MemRangeRecord* FindRecord(uint32_t offset, uint32_t size, McOperand* operand);
    MemRangeRecord* AddRecordLike(const MemRangeRecord& record) {
        return AddRecord(record.offset, record.size, record.operand);
    }
    MemRangeRecord* AddRecordOfNode(const MemDepNode& node) { return AddRecord(node.offset, node.size, node.base); }
    MemRangeRecord* AddRecord(uint32_t offset, uint32_t size, McOperand* operand);
    virtual bool IsScratch() const { return false; }
    virtual bool IsLds() const { return false; }
    virtual McOperandKind TokenKind() const = 0;

    void MergePred(MemVarState& pred, McBlock* block, McBlock* predBlock);
    void Reset();
    void CopyLiveNodes(const MemVarState& other, McBlock* block);
    MemDepNode* PickAnyAddressNode() const;
    void PruneRecords();
    void SetOnlyLive(MemDepNode* node, McBlock* block);
    bool HasLive(const MemDepNode* node, const McBlock* block) const;

    ScCompiler& compiler;
    MemTokenPass& pass;
    McInst* origin;
    ArenaVector<MemLivePair> liveNodes;
    ArenaVector<MemRangeRecord*> records;
    McInst* lastMerge = nullptr;

protected:
    // Where the search by halving ends: the record with the key, or the first greater one.
    uint32_t LowerBound(uint32_t offset, uint32_t size, McOperand* operand) const;
    McOperand* Key() const { return origin->GetDst(0); }
    MemDepNode* OriginNode() const;
};

class ScratchVarState final : public MemVarState {
public:
    using MemVarState::MemVarState;

    void OnWrite(McInst* inst) override;
    void OnRead(McInst* inst) override;
    void OnPhi(McInst* inst) override;
    void OnInit(McInst* inst) override;
    void OnBarrier(McInst* inst) override;
    bool IsScratch() const override { return true; }
    McOperandKind TokenKind() const override { return McOperandKind::ScratchToken; }

    struct Folded {
        McInst* base = nullptr;  // Null for a constant address.
        uint32_t srcIndex = 0;
        int64_t offset = 0;
    };
    // Splits the address of a buffer access into a base and a constant. False when nothing folds.
    static bool FoldAddress(ScCompiler& compiler, McInst* inst, uint32_t offsetField, Folded& result);

private:
    void FoldIntoOffsetField(McInst* inst);
    bool ForwardConstant(McInst* inst, MemDepNode* node);
};

class LdsVarState final : public MemVarState {
public:
    using MemVarState::MemVarState;

    void OnWrite(McInst* inst) override;
    void OnRead(McInst* inst) override;
    void OnPhi(McInst* inst) override;
    void OnInit(McInst* inst) override;
    void OnBarrier(McInst* inst) override;
    bool IsLds() const override { return true; }
    McOperandKind TokenKind() const override { return McOperandKind::LdsToken; }
    bool HasOtherBaseWriters(const McOperand* base) const;
};

struct MemVarStateTable {
    explicit MemVarStateTable(Arena& arena) : states(arena) {}
    MemVarState* Find(const McOperand* key) const;
    ArenaVector<MemVarState*> states;
};

struct BlockMemState : McAnnotation {
    enum Flag : uint8_t { Built = 1u << 0, Rewritten = 1u << 1 };
    explicit BlockMemState(Arena& arena) : table(arena) {}
    uint8_t flags = 0;
    MemVarStateTable table;
};

// The table's state for the variable of `key`, made when absent.
MemVarState* McOperandStateFactory(MemTokenPass& pass, MemVarStateTable& table, McInst* inst, const McOperand* key);
// The init_opnd that heads the variable of `key`, whose token `inst` uses.
McInst* FindTokenOrigin(McInst* inst, const McOperand* key);

class MemTokenPass {
public:
    explicit MemTokenPass(ScCompiler& compiler);

    bool Run();
    bool RunRoutine(McRoutine& routine);
    bool HasTokenWork() const;
    static int32_t OrderBlocks(McBlock* start, McBlock* stop, ArenaVector<McBlock*>& out, Arena& arena);

    void BuildBlock(McBlock* block);
    void CloseLoop(McBlock* header, McBlock* latch);
    void PropagateBlock(McBlock* block);
    bool RewriteBlock(McBlock* block);
    void RewritePhi(McBlock* block, McInst* phi, MemDepNode* node);
    void ReplaceNode(MemDepNode* replaced, MemDepNode* replacement);
    bool PromoteBlock(McBlock* block);
    uint32_t ClassifyPromotion(ArenaVector<MemDepNode*>& group, ArenaVector<MemDepNode*>& boundary,
                               ArenaVector<McBlock*>& preheaders);
    void PromoteGroup(ArenaVector<MemDepNode*>& group, ArenaVector<MemDepNode*>& boundary,
                      ArenaVector<McBlock*>& preheaders, uint32_t result);

    MemDepNode* NewNode(McInst* inst, const McOperand* key);
    // Private-memory tokens only, or those of LDS too.
    bool AllTokenReadersHaveNodes(bool scratchOnly) const;
    void CollectReadTokens(ArenaHashSet<const McOperand*, MemPtrTraits>& read,
                           const ArenaHashSet<const McInst*, MemPtrTraits>* skipped) const;
    static BlockMemState* StateOf(const McBlock* block) { return block->Info<BlockMemState>(); }
    Arena& PassArena() const;

    ScCompiler& compiler;
    McFunc& func;
    ArenaVector<McBlock*> blockOrder;
    int32_t blockCount = 0;
    McBlock* currentBlock = nullptr;
    uint32_t stampCounter = 0;
    bool hasScratchTokens = false;
    bool hasLdsTokens = false;
    bool rewriteChanged = false;
};

// The block before the outermost loop that holds `a` but not `b`; null where there is none or no single one.
McBlock* FindLoopPreheader(const McInst& a, const McInst& b);

// When nothing reads or writes private memory any more, the shader asks for none.
void ReleasePrivateArraysIfUnused(ScCompiler& compiler);

// Token and operand searches; each gives the first match in index order.
McOperand* FindSrcByKey(const McInst& inst, const McOperand* key);
int IndexOfSrcByKey(const McInst& inst, const McOperand* key);
McOperand* FindDstByKey(const McInst& inst, const McOperand* key);
bool SameVariable(const McOperand* a, const McOperand* b);

// A total order: vector registers, scalar registers, constants from the largest, other records, null.
int CompareOperands(const McOperand* a, const McOperand* b);
// Moves constant additions and subtractions behind an LDS address into the offset.
void PeelConstantOffset(McOperand*& address, uint32_t& offset);

uint32_t SlotDwords(const ShaderRegLayout& layout, uint32_t slot);
// The first dword of the slot in private memory; 0 for a slot that the layout does not have.
uint32_t SlotFirstDword(const ShaderRegLayout& layout, uint32_t slot);
uint32_t SlotMultiplier(const ShaderRegLayout& layout, uint32_t slot);

}  // namespace yub::sc
