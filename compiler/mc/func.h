#pragma once

#include <cstdint>

#include "compiler/containers/arena_hash_set.h"
#include "compiler/containers/arena_vector.h"
#include "compiler/containers/bit_vector.h"
#include "compiler/containers/intrusive_list.h"
#include "compiler/mc/block.h"

namespace yub::sc {

struct McInstIdTraits {
    static uint32_t Hash(const McInst* inst) { return Hash32Shift(inst->Id()); }
    static bool Equal(const McInst* a, const McInst* b) { return a == b; }
};

using McInstSet = ArenaHashSet<McInst*, McInstIdTraits>;

// The pseudo-instructions through which a routine takes its arguments and its return address and hands back its
// results; null where the routine has none.
struct McPrologueInsts {
    McInst* initArgs = nullptr;
    McInst* retValues = nullptr;
    McInst* initRetAddr = nullptr;
};

// A shader in machine instructions: the blocks of its main program and of its subroutines, in layout order.
class McFunc {
public:
    explicit McFunc(ScCompiler& compiler);

    ArenaVector<McRoutine*> routines;
    ArenaVector<McFuncSignature*> signatures;  // The newest first.
    ArenaVector<McStackObject*> stackObjects;  // By their index.
    // Besides what is marked, these and all that they depend on are required.
    ArenaVector<McInst*> extraRoots;

    // Set by the lowering.
    bool hasCalls = false;
    bool hasSwitches = false;
    bool noStackFrame;  // Routines keep nothing in scratch memory.
    uint32_t threadGroupSize = 0;
    uint32_t userDataEntryCount = 0;  // Not 0 when the inputs are laid out before the back end runs.
    uint32_t memoryTableEntryCount = 0;
    McInst* flatThreadIndex = nullptr;
    // The part of a hull shader that all lanes run.
    McBlock* allLanesBegin = nullptr;
    McBlock* allLanesEnd = nullptr;

    // Set by the back end.
    bool inBackEnd = false;
    bool spillCodeEmitted = false;
    bool spillRegisterSetUsed = false;

    ScCompiler& Compiler() const { return compiler_; }
    Arena& GetArena() const { return routines.GetArena(); }

    // Blocks. A walk may remove the block that it stands on, and does not see what it inserts beside it.

    auto Blocks() const { return blocks_.Forward(); }
    auto BlocksReversed() const { return blocks_.Backward(); }
    McBlock* FirstBlock() const { return blocks_.First(); }
    McBlock* LastBlock() const { return blocks_.Last(); }
    // Above the number of every block.
    uint32_t BlockNumberLimit() const { return blockCounter_; }
    McBlock* AppendBlock() { return NewBlockBefore(nullptr); }
    McBlock* NewBlockBefore(McBlock* position);
    McBlock* NewBlockAfter(McBlock* position) { return NewBlockBefore(position->Next()); }
    // These two change only the layout.
    void MoveBlockAfter(McBlock* position, McBlock* block);
    void RemoveBlock(McBlock* block) { blocks_.Remove(block); }

    // Turning an instruction into control flow. The new blocks are empty, and the dominator tree stays right.

    // Returns the block in which the code goes on from `inst`, or for null after the block's end; it has one way in.
    McBlock* SplitBlock(McBlock* block, McInst* inst);
    // The same, but the block is always a new one.
    McBlock* SplitOffTail(McBlock* block, McInst* inst);
    // A head, a body and a latch before `inst`, and an exit that nothing leads to yet.
    McLoopRegion* BuildLoopSkeleton(McBlock* block, McInst* inst);
    // A head, two arms and their join before `inst`. The join's first predecessor is the else-arm.
    McIfRegion* BuildIfElseSkeleton(McBlock* block, McInst* inst);
    // After `block`, a head whose first successor leaves the loop.
    McBreakIfRegion* BuildBreakIf(McLoopRegion* loop, McBlock* block);

    // Values that must be the same in all lanes.

    // Makes source `i` of `inst` the value of the first active lane, read dword by dword. The reads go before
    // `position`, or else to the end of `block`, and into `made` when it is given. Returns the last instruction made.
    McInst* MakeSourceUniform(McInst* inst, uint32_t i, McBlock* block, McInst* position = nullptr,
                              ArenaVector<McInst*>* made = nullptr);
    // At the end of `block`, the lanes in which `dwords` dwords of the two values are equal; null for none.
    McInst* EmitLaneEqualMask(const McValue& a, const McValue& b, uint32_t dwords, McBlock* block);
    // Runs `inst` once for each value that source `i` has in the active lanes, with that value as a uniform one.
    // False, and nothing changes, when the source is no vector register.
    bool BuildWaterfallLoop(McInst* inst, uint32_t i);
    // Makes a resource or sampler source that holds an address, or a 32-bit offset in the table of its partner
    // source, the descriptor of `bytes` bytes that lies there. False when it has that size already.
    bool LoadDescriptorFromAddress(McInst* inst, uint32_t i, uint32_t bytes);

    // Unmarks all blocks.
    uint32_t NextEpoch() { return ++epoch_; }
    uint32_t Epoch() const { return epoch_; }

    // Of the main program; null while there is none.
    McRoutine* MainRoutine() const;
    McBlock* EntryBlock() const;
    McBlock* ExitBlock() const;

    McFuncSignature* NewSignature();
    // The last init_args and init_ret_addr of the routine's entry, and the last ret_values of its exit.
    static McPrologueInsts FindPrologueInsts(const McRoutine& routine);
    McStackObject* NewStackObject();

    // The marked instructions are kept whether or not anything reads their results.

    void MarkInst(McInst* inst);
    void UnmarkInst(McInst* inst) { marked_.Remove(inst); }
    bool IsMarked(const McInst* inst) const { return marked_.Contains(inst); }
    const McInstSet& MarkedInsts() const { return marked_; }

    // Gives McFlag::Required to every instruction that an output which must be invariant depends on, through its
    // sources and through the branches, loop exits and call sites that decide whether it runs, and
    // McBlockFlag::Required to the blocks in between.
    void MarkRequiredInsts();
    // The same from the instructions of `insts`, which have the flag already; the list is used up.
    void PropagateRequiredMarks(ArenaVector<McInst*>& insts);

    // Before allocation: along each straight chain of blocks, gives VCC to the lane mask that gains most from it
    // (compact encodings of its definition and readers). Returns whether some mask was given VCC or had it already.
    bool AllocateVcc();
    // Turns small if/else regions of cheap ALU code into straight code whose results the if's condition selects.
    // Returns whether any region was converted.
    bool ConvertIfsToSelects();
    // After value numbering: deletes the branches into arms that can no longer run, and the blocks that value
    // numbering found unreachable (a bit for each block number), with their edges and their phis' entries. Regions
    // whose header lost its branch dissolve into their parents. Returns whether anything changed.
    bool RemoveUnreachableBlocks(const BitVector& reachable);
    // Empties the per-pass slot of every block, instruction and operand, so that the next pass reads no record of one
    // that has ended (whose arena may since hold something else).
    void ClearInfoSlots();
    // Gives each region whose parent lost all its blocks the nearest ancestor that has some.
    bool PruneRegionTree();
    // A loop that one break leaves keeps no edge from its head to its exit, which its head never takes.
    bool RemoveLoopSkipEdges();

    // The instructions that define what spill code needs, or null. Each is marked for as long as it has its role.

    // The entry block's input of the first scalar registers, whatever the stage puts there; made with scratch memory
    // or debug code, and kept whether or not anything reads it.
    McInst* EntryInputInst() const { return entryInput_; }
    McInst* ScratchOffsetInst() const { return scratchOffset_; }
    McInst* ScratchRsrcInst() const { return scratchRsrc_; }
    // Reads the thread's base address for spills into LDS, and so keeps it alive to the end.
    McInst* TerminalOperand() const { return terminalOperand_; }
    void SetEntryInputInst(McInst* inst) { Pin(entryInput_, inst); }
    void SetScratchOffsetInst(McInst* inst) { Pin(scratchOffset_, inst); }
    void SetScratchRsrcInst(McInst* inst) { Pin(scratchRsrc_, inst); }
    void SetTerminalOperand(McInst* inst) { Pin(terminalOperand_, inst); }
    // Stage lowering sets it when the shader keeps one vector register for itself; calls then pass one fewer.
    McInst* ReservedVgpr() const { return reservedVgpr_; }
    void SetReservedVgpr(McInst* inst) { Pin(reservedVgpr_, inst); }

private:
    void Pin(McInst*& role, McInst* inst);

    ScCompiler& compiler_;
    IntrusiveList<McBlock> blocks_;
    uint32_t blockCounter_ = 0;
    uint32_t epoch_ = 1;
    McInstSet marked_;
    McInst* entryInput_ = nullptr;
    McInst* scratchOffset_ = nullptr;
    McInst* scratchRsrc_ = nullptr;
    McInst* terminalOperand_ = nullptr;
    McInst* reservedVgpr_ = nullptr;
};

// Makes the compiler's machine function the main routine that a direct translation fills: an entry block, a body
// and an exit block. Answers the body.
McBlock* BuildEmptyMachineFunction(ScCompiler& compiler);

}  // namespace yub::sc
