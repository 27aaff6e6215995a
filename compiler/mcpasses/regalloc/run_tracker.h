#pragma once

// While an attempt places the values of a file, the runs of memory accesses of that file are bracketed by notes: the
// hardware issues such a run at once, so no result of the run may take a register that one of its accesses reads. The
// note at the end reads every source dword whose last use lay inside the run, which keeps those registers taken.

#include "compiler/mc/inst/pseudo.h"
#include "compiler/mcpasses/regalloc/allocator.h"

namespace yub::sc {

enum class RaMemCategory : uint8_t {
    None = 0,  // LDS and exports too.
    VectorAccess = 1,
    VectorAtomic = 2,
    ScalarLoad = 3,
    ScalarStore = 4,
    ScalarAtomic = 5,  // A run of its own.
};

RaMemCategory MemCategoryOf(const McInst& inst);
RegFile FileOfCategory(RaMemCategory category);

// Whether scalars are spilled to memory in runs that may be replayed. Their spill code then keeps its addresses in the
// scalar file's reserved temporary, which nothing else may take.
bool ScalarSpillClausesOn(const McRegAllocator& ra);

// Does nothing unless memory accesses may be replayed. Made for each attempt; Reset at the start of each block.
class McRaRunTracker {
public:
    explicit McRaRunTracker(McRegAllocator& ra);

    void Reset();
    // Returns the end note that it put before `inst`, if a run ended there; puts a begin note there if one starts.
    McInst* NoteInstruction(McInst& inst);
    // For code that is about to go before `inst`: ends the open run there, and gives `inst` its own last uses back.
    McInst* CloseRunEarly(McInst& inst);
    // Appends the end note of the open run to the block.
    McInst* CloseBlock(McBlock& block);

private:
    struct Pending {
        McInst* inst;
        uint32_t src;
        uint32_t dwords;  // A bit for each dword whose last use moved to the end note.
    };

    bool Tracks(RaMemCategory category) const;
    McInst* BuildEndNote(RaMemCategory category);
    McInst* NewNote(NoteKind kind);

    McRegAllocator& ra_;
    bool on_;
    RaMemCategory previous_ = RaMemCategory::None;
    RaMemCategory current_ = RaMemCategory::None;
    ArenaVector<Pending> pending_;
};

}  // namespace yub::sc
