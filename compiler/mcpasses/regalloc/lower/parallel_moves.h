#pragma once

// The moves of one parallel copy, in an order in which none overwrites a register before every move that reads it
// has read it.

#include <span>

#include "compiler/mcpasses/regalloc/allocator.h"

namespace yub::sc {

// For each physical register of both files, how many moves that are not placed yet read it.
class RaMoveReaders {
public:
    RaMoveReaders(Arena& arena, const PerFile<uint32_t>& registerCounts);

    void Clear();
    uint32_t Count(RegFile file, int32_t reg) const;
    void Add(RegFile file, int32_t reg);
    // Never below 0.
    void Drop(RegFile file, int32_t reg);
    // The register dword that a move reads, in its file; nothing for a constant.
    void AddSourceOf(const McInst& move);
    void DropSourceOf(const McInst& move);

private:
    uint32_t* Entry(RegFile file, int32_t reg);

    std::span<uint32_t> counts_;
    PerFile<uint32_t> bases_;
    PerFile<uint32_t> sizes_;
};

// Where the moves go: right before `before` when there is one, else before the terminator of `block`, or at its end.
struct RaMovePlace {
    McBlock* block = nullptr;
    McInst* before = nullptr;

    void Put(McInst* inst) const;
};

// The register dword that source 0 of a move reads; -1 for a constant or a register of no file.
int32_t MoveSourceDword(const McInst& move);

// Places every move of `moves`, which are in no block and each write one dword. `readers` counts their sources on
// entry. A cycle is broken through the file's copy scratch register, through a free vector register for scalars,
// by reading the constant that defines a source, or by exchanging vector registers; a cycle of scalars with neither
// spare register fails the compile, since the scalar exchange destroys the condition code.
void SequenceMoves(McRegAllocator& ra, const RaMovePlace& place, ArenaVector<McInst*>& moves, RaMoveReaders& readers);

// Places every move whose destination no pending move reads, until none is left that may go. Returns the rest.
ArenaVector<McInst*> PlaceReadyMoves(McRegAllocator& ra, const RaMovePlace& place, ArenaVector<McInst*> moves,
                                     RaMoveReaders& readers);

}  // namespace yub::sc
