#pragma once

// When a file does not fit, one forward walk over the unit gives every value of the file a register, and makes room
// where the registers run out: a value that loses its register is stored after its definition the first time it has
// to come back, and is reloaded before the use. Reloads on different paths meet in new phis; values that the walk
// cannot keep consistent over a loop's back edge are repaired after it. The next attempt at the file takes the
// registers chosen here.

#include <array>

#include "compiler/containers/u32_set.h"
#include "compiler/mcpasses/regalloc/spill/spill_writer.h"

namespace yub::sc {

// The word in which a record keeps a location: the register in the low half, the lane and one in the high half.
inline int32_t EncodeLocation(RegLocation location) {
    return location.reg < 0 ? -1 : static_cast<int32_t>(location.lane) << 16 | static_cast<uint16_t>(location.reg);
}

// A reserved register's code, or no register at all, gives no location.
inline RegLocation DecodeLocation(int32_t word) {
    if (word < 0) {
        return {};
    }
    return {static_cast<int16_t>(word & 0xffff), static_cast<uint16_t>(static_cast<uint32_t>(word) >> 16)};
}

// What the walk knows of each unit of the file.
struct RaValueSlot {
    RegLocation location;
    McInst* def = nullptr;
    uint32_t dst = 0;
    // While pinned, the value is not evicted, and its dwords are not parted.
    uint32_t pins = 0;
};

// Which instruction stands for a value in a block: a reload, a merge of reloads, or a phi made here.
struct RaReplacement {
    McInst* inst = nullptr;
    // It came over the only edge walked so far into a block whose other predecessors come later.
    bool provisional = false;
};

// A register to be given back around the destinations of an instruction.
struct RaRelease {
    uint32_t reg;
    bool afterDsts;  // The source keeps its register while the destinations are placed.
};

// A destination constraint in the terms of the walk.
struct RaDecodedConstraint {
    bool valid = false;
    bool binding = false;  // A fixed register, or a tie to a source.
    RegFile file = RegFile::None;
    int32_t reg = 0;      // The fixed register, or where the tied source is.
    uint32_t dwords = 0;  // Of the tied source.
    int32_t sourceUnit = -1;
};

class McRaSpiller {
public:
    // The pin sets.
    enum PinSet : uint8_t { InstructionPins, EntryConflicts, GroupPins, KeptSources };

    McRaSpiller(McRegAllocator& ra, RegFile file);

    // The walk, and what follows it.
    void SpillAndAssign();

    McRegAllocator& ra;
    ScCompiler& compiler;
    McFunc& func;
    McRaUnitInfo& unit;
    RegFile file;
    uint32_t allocatable;    // The registers from here up are never handed out.
    uint32_t numbers;        // Units of the file when the walk began.
    uint32_t bound;          // Those below it cross blocks and existed before the walk.
    uint32_t registerCount;  // Of the hardware.
    std::span<RaValueSlot> slots;
    McRaSpillWriter* writer;
    std::array<U32Set, 4> pinSets;
    std::span<int32_t> owners;                                           // The unit that each register holds, or -1.
    ArenaMap<std::pair<uint32_t, uint32_t>, RaReplacement> currentDefs;  // By block number and first unit.
    ArenaMap<std::pair<uint32_t, uint32_t>, RaReplacement> entryDefs;
    BitVector* conflicts;    // Scratch of ChooseRegister and EvictCallClobbered.
    BitVector* unavailable;  // Scratch of ChooseRegister.
    ArenaVector<McInst*> madePhis;
    // While a whole-quad block is walked: what lanes that wait elsewhere hold, which no choice of registers takes.
    const BitVector* heldByWaitingLanes = nullptr;

    // Register state.

    McOperandKind NewValueKind() const { return VirtualKind(file); }
    McOperandKind FixedKind() const { return PhysicalKind(file); }
    bool InFile(McOperandKind kind) const;
    // The first unit that a source reads, when it reads the file and lies below `numbers`; else -1.
    int32_t SrcNumber(const McInst& inst, uint32_t src) const;
    // The first unit and the dwords of the value that a unit belongs to.
    uint32_t FirstOf(uint32_t v) const;
    uint32_t DwordsOf(uint32_t v) const;
    int32_t ReservedTemp(int32_t code) const;

    void ReserveRegisters(BitVector& target, bool withTemps) const;
    void ReleasePending(std::span<const RaRelease> releases, BitVector& busy, const BitVector& tied, bool afterDsts);
    // False when part of a value that a source reads is out of registers and the rest is pinned.
    bool ReleaseBrokenTuples(const McInst& inst, BitVector& busy, SparseBitSet& live);
    void EvictCallClobbered(const McInst& call, BitVector& busy, SparseBitSet& live);
    RegLocation ExpectedEntryLocation(uint32_t v, const McBlock& block) const;
    bool PhiSourceInRegisters(const McInst& phi, uint32_t src) const;
    bool NewPhiBlocked(const McBlock& block, uint32_t v) const;
    RaDecodedConstraint DestinationConstraint(const McInst& inst, uint32_t dst, bool withLocation) const;

    const RaReplacement* CurrentDef(const McBlock& block, uint32_t v) const;
    const RaReplacement* EntryDef(const McBlock& block, uint32_t v) const;
    void SetCurrentDef(const McBlock& block, uint32_t v, McInst* inst, bool provisional);
    void SetEntryDef(const McBlock& block, uint32_t v, McInst* inst, bool provisional);

    void Pin(PinSet set, uint32_t v);
    bool InPinSet(PinSet set, uint32_t v) const { return pinSets[set].Contains(v); }
    void DrainPinSet(PinSet set);
    void DeferInstructionPins();

    bool IsRematerialisable(const McInst& inst, uint32_t depth) const;
    void MarkRematerialisable();

    // Register choice.

    // The first of `n` registers aligned to `alignment`, freed by eviction when needed; -1 only when allowed.
    int32_t ChooseRegister(uint32_t v, uint32_t n, uint32_t alignment, SparseBitSet* live, BitVector* taken,
                           bool mayEvict, bool ignoreConflicts, bool mayFail);
    bool CanTakeRange(int32_t r, uint32_t n, const BitVector& taken) const;
    bool HeldByWaitingLanes(int32_t r, uint32_t n) const {
        return heldByWaitingLanes && heldByWaitingLanes->AnyInRange(static_cast<size_t>(r), n);
    }
    void EvictRange(int32_t r, uint32_t n, BitVector& taken, SparseBitSet& live);

    // Values brought back.

    // A clone of a definition that can be computed again, in front of `use`, and of the clones it needs.
    McInst* MaterialiseCopy(McInst& def, McInst& use, SparseBitSet* live, BitVector* taken, bool mayFail);
    void StoreWhatHasNoHome(McInst& def, uint32_t dst);
    McInst* ReloadValue(McInst& def, uint32_t dst, McInst* before, McBlock* block, SparseBitSet& live, BitVector& busy,
                        int32_t reg, bool mayFail);
    // Null when no register is free at the end of the block.
    McInst* ReloadEdgeDword(McInst& def, uint32_t dword, McBlock& block, SparseBitSet& live, BitVector& busy);

    // Loop edges and the repair after the walk.

    void ReconcileSuccessorEdges(McBlock& block, BitVector& spillSet);
    bool ReconcileVectorEdge(McBlock& block, McBlock& successor, BitVector& spillSet, bool second);
    void ReloadForScalarEdge(McBlock& block, const McBlock& successor, uint32_t first);
    void GiveUpExitRegisters(McBlock& block, uint32_t r, uint32_t n);
    bool ReconcileEdgePhiInput(bool secondPhase, bool second, McBlock& block, McInst& phi, uint32_t edge,
                               SparseBitSet& values, BitVector& registers);
    bool ReloadEdgePhiInput(bool notInRegisters, McBlock& block, McInst& copy, McInst* value, uint32_t v,
                            SparseBitSet& values, BitVector& registers);
    void RepairReloadedValues(const BitVector& spillSet);

    // The blocks of the walk's edges: the scalar file also follows the edges that only the wave takes.
    uint32_t NumPreds(const McBlock& block) const;
    McBlock* Pred(const McBlock& block, uint32_t i) const;
    uint32_t NumSuccs(const McBlock& block) const;
    McBlock* Succ(const McBlock& block, uint32_t i) const;
    bool IsProcessed(const McBlock& block) const { return block.IsMarkCurrent(); }
    // The block of the routine that holds `block` where the routine begins.
    static McBlock* FunctionEntryBlock(const McBlock& block);

private:
    void Location(uint32_t v, RegLocation location) { slots[v].location = location; }
    uint32_t ValueDwordsOfDst(const McInst& inst, uint32_t dst) const { return inst.GetDst(dst)->Dwords(); }
    uint32_t AlignmentOf(const McInst& inst, uint32_t dst) const;
    // For a source's edge copy on a phi: the value that it copies, the unit of its first dword read and the dword.
    struct EdgeInput {
        McInst* copy;
        McInst* value;
        uint32_t v;
        uint32_t offset;
    };
    EdgeInput EdgeInputOf(const McInst& phi, uint32_t src) const;

    friend class RaSpillWalk;
    BitVector* edgeRegisters_ = nullptr;
    SparseBitSet* edgeValues_ = nullptr;
    ArenaVector<RaValueSlot*> edgeList_;
};

// Where code for a use goes: before it, or at its block's copy point when the use is one of the block's phi copies.
McInst* CopyInsertPoint(const McBlock& block, McInst& use);

}  // namespace yub::sc
