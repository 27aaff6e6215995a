#pragma once

#include "compiler/core/compiler.h"
#include "compiler/mc/func.h"
#include "compiler/mcpasses/regalloc/budget.h"
#include "compiler/mcpasses/regalloc/copy_partners.h"
#include "compiler/mcpasses/regalloc/exclusion_table.h"
#include "compiler/mcpasses/regalloc/queries.h"

namespace yub::sc {

class McLaneSpillService;

// How hard the client wants copies to be coalesced. Only the coalescing itself chooses Escalated.
enum class CoalescingMode : uint8_t { Default = 0, WithoutPreferences = 1, Escalated = 2, Alternative = 3 };

// The state that the phases of the register allocation share; the phases themselves are in phases.h.
//
// The object lives in the function arena, so that later passes can ask it. Of its members only `used`, the flags and
// the prologue merge outlast the allocation.
class McRegAllocator {
public:
    // Of copyScratchRegister, besides a register.
    static constexpr int32_t kCopyScratchUndecided = -2;
    static constexpr int32_t kCopyScratchAfterCoalescing = -3;

    explicit McRegAllocator(McFunc& func);

    ScCompiler& compiler;
    McFunc& func;
    Arena& arena;         // The pass arena.
    Arena& scratchArena;  // Released by every liveness run.

    CoalescingMode coalescingMode = CoalescingMode::Default;
    bool prefersCopySources;
    McRegBudget budget;

    ArenaVector<McRaUnitInfo*> units;  // In the order of allocation: callees first.
    McRaUnitInfo* wholeFunction = nullptr;
    // What is being allocated.
    McRaUnitInfo* unit = nullptr;
    RegFile file = RegFile::Scalar;

    PerFile<BitVector*> used;
    PerFile<BitVector*> indexed;  // The registers that indexed moves reach, which keep their numbers.

    // Of the running attempt.
    PerFile<ArenaVector<RegLocation>> registerMap;  // By unit.
    PerFile<McRaExclusionTable*> exclusions;
    McRaCopyPartners copyPartners;
    SparseBitSet* restrictedValues = nullptr;

    // What the preparation has found.
    ArenaVector<McInst*> liveMaskWriters;  // Of a pixel shader.
    bool hasMarkedBlocks = false;          // There is spill code or a whole-quad block.
    bool scratchSetupIsRead = false;       // By the program itself.
    bool scratchTableIsShared = false;     // What the scratch descriptor is made from has other readers.
    bool hasStackFrames = false;
    bool spillsScalarsToMemory;
    bool passesM0 = false;  // As an argument.
    bool hasPhysicalDefsOutsideEntry = false;
    bool hasScratchInputs = false;  // A routine with a frame is handed the scratch set-up or a stack pointer.
    // Copies the scratch descriptor and offset into the registers that all routines find them in.
    McInst* prologueMerge = nullptr;
    // The LDS spill address when it outlives the instruction that held it, because the program reads it too. It still
    // gets its register with the prologue's.
    McInst* keptSpillAddress = nullptr;
    // No room is kept for the scratch set-up: it gets registers only if spill code comes to need it.
    bool scratchSetupWaits = false;

    // Set by the first ResetUnitState of the run.
    bool unitStateWasReset = false;

    PerFile<bool> spillCodeWritten;
    PerFile<int32_t> copyScratchRegister{kCopyScratchUndecided, kCopyScratchUndecided};
    std::optional<int32_t> spillBaseNumber;    // Of the scratch token that spill code uses.
    McLaneSpillService* spillSlots = nullptr;  // Made by the first packing of spill slots.
    uint32_t spillAreaOffset = 0;              // In dwords.

    bool IsOn(Option option) const { return compiler.IsFlagOn(option); }
    // Spill code or calls may change m0, so that it can be placed only after everything else.
    bool IsLateMode() const { return spillsScalarsToMemory || passesM0 || func.TerminalOperand(); }
    // Whether the copies of the current file will be coalesced once it fits.
    bool CoalescesCopies() const;

    // For an attempt at the current file. Unless `fresh`, what has been assigned stays.
    void ResetRegisterMap(bool fresh, bool newTable);
    // Adds unassigned entries.
    void GrowRegisterMap(RegFile mapFile, uint32_t unitCount);

    [[noreturn]] void FailOutOfRegisters() const { compiler.Abort(ScStatus::OutOfRegisters); }
};

// Gives every virtual register a physical one, and turns phis and merges into moves. Leaves its McRegAllocator in the
// compiler's back-end state.
void RunRegisterAllocator(McFunc& func);

}  // namespace yub::sc
