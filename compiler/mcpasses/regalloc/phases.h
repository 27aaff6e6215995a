#pragma once

// The phases of the register allocation, in the order in which they run.

#include "compiler/mcpasses/regalloc/allocator.h"

namespace yub::sc {

// Before the routines are allocated.

// Makes the records of all blocks, instructions and routines.
void PrepareFunction(McRegAllocator& ra);
// Makes every reader of m0 find its value there. Runs here, or last of all in late mode.
void AllocateSpecialRegister(McRegAllocator& ra);
// Frees values from physical registers, lowers phis and records what instructions ask of their registers.
void RewriteOperands(McRegAllocator& ra);

// For each routine.

void AllocateUnits(McRegAllocator& ra);
// Fixes the registers of arguments and results, its own and those of its calls.
void PrepareUnitConvention(McRegAllocator& ra);
void InsertCalleeSaves(McRegAllocator& ra);
// Number the values of the current unit: of both files, or anew of the current one.
void ResetUnitState(McRegAllocator& ra);
void ResetFileState(McRegAllocator& ra);

// An attempt at one file.

// None only counts: a look ahead at a file before its turn.
enum class DeadCodeRemoval { All, SpillCodeOnly, None };

struct AssignOptions {
    bool replay = false;  // Takes the registers that the spiller chose.
    bool useHints = true;
    bool spreadLoads = false;
    uint32_t leftFree = 0;  // Registers at the top of the limit that the attempt keeps for values still to come.
};

struct AssignResult {
    bool ok = false;
    uint32_t pressureAtFailure = 0;
};

void ComputeLiveness(McRegAllocator& ra);
// Returns the largest number of units that are live at once.
uint32_t ScanLiveness(McRegAllocator& ra, DeadCodeRemoval removal);
// The vector pressure of the blocks with spill code, counted forwards; records the live-through sets.
uint32_t ScanForwardPressure(McRegAllocator& ra);
AssignResult AssignRegisters(McRegAllocator& ra, uint32_t pressure, AssignOptions options);
// The file's used registers start again from those of the unit and its callees.
void LoadUnitUsedRegs(McRegAllocator& ra, RegFile file);

// The remedies when it fails.

void ReduceScalarLoadPressure(McRegAllocator& ra, uint32_t pressure);
void SplitWideRegisters(McRegAllocator& ra);
// Removes the notes around the current file's memory clauses; false when there were none.
bool DropFileNotes(McRegAllocator& ra);
void SplitPhiRanges(McRegAllocator& ra);
void InsertSpillCode(McRegAllocator& ra);
// Marks the heads of the regions around a block that is whole-quad or has spill code.
void MarkEnclosingHeaders(McRegAllocator& ra, const McBlock& block);

// Once the file fits.

void CoalesceCopies(McRegAllocator& ra);
// The registers of the current file that the coalescing may place values in, by the allocator's coalescing mode.
uint32_t CoalesceBudget(const McRegAllocator& ra);
// The lanes of spilled scalars, then the slots in scratch memory.
void PackSpillSlots(McRegAllocator& ra);
// True when it has written code.
bool MaterializeCalleeSaves(McRegAllocator& ra);

// Once both do.

void DropReservedScalars(McRegAllocator& ra, bool keepFirst, bool eraseNow);
// Whether only vector spill code could read the prologue's copy of the scratch set-up.
bool ScratchSetupMayWait(const McRegAllocator& ra);
// Gives the scalars spilling into lanes the room kept for the prologue's copy of the scratch set-up; answers whether
// it did.
bool LetScratchSetupWait(McRegAllocator& ra);
void DropSubroutineInstruction(McRegAllocator& ra);
void RewriteToPhysical(McRegAllocator& ra);

// After all routines.

// The scratch set-up, the LDS spill address and the stack pointer, which all routines share.
void AssignPrologueRegisters(McRegAllocator& ra);
void AssignLiveMaskRegisters(McRegAllocator& ra);
void MoveSpillsToLds(McRegAllocator& ra);
void BuildSpillSsa(McRegAllocator& ra);
void LowerCopies(McRegAllocator& ra);
// Removes what earlier phases have only marked as dead, and marks the moves that move nothing.
void FinishMoves(McRegAllocator& ra);

}  // namespace yub::sc
