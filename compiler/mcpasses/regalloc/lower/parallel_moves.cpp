/*
 * Turns a set of moves that act at once into instructions that run one after another.
 * SequenceMoves lets PlaceReadyMoves emit each move whose destination no waiting move still reads;
 * if the moves write different registers, only cycles stay blocked. CycleBreaker then opens a
 * cycle so that placing can resume, or finishes them all by exchanging registers. RaMoveReaders
 * holds the shared count of waiting reads per register, so the caller must add the source of each
 * move first.
 */
#include "compiler/mcpasses/regalloc/lower/parallel_moves.h"

#include <algorithm>

namespace yub::sc {
namespace {

McOp MoveOpcode(McOperandKind kind) {
    return FileOf(kind) == RegFile::Scalar ? McOp::SMovB32 : McOp::VMovB32;
}

RegFile DstFile(const McInst& move) {
    return FileOf(move.GetDstKind());
}

RegFile SrcFile(const McInst& move) {
    return FileOf(move.SrcKind(0));
}

bool IsCommittedToFile(RegFile file) {
    return file != RegFile::None;
}

McInst* NewInst(McRegAllocator& ra, McOp opcode) {
    McInst* inst = CreateMcInst(ra.compiler, opcode);
    inst->flags.Clear(McFlag::Dead);
    return inst;
}

// Register numbers repeat across the files, so scalar 5 copied to vector 5 does not count. A move
// that does read its own destination blocks itself.
bool ReadsOwnDestination(const McInst& move) {
    return SrcFile(move) == DstFile(move) && MoveSourceDword(move) == move.GetDst()->number;
}

// Makes `move` read `from`, a whole dword.
void ReadDword(McInst& move, McOperand* from) {
    move.SetSrcSlice(0, from, 0, 4);
}

class CycleBreaker {
public:
    CycleBreaker(McRegAllocator& ra, const RaMovePlace& place, RaMoveReaders& readers)
        : ra_(ra), place_(place), readers_(readers) {}

    // Each of these changes the blocked moves so that placing can go on, and answers whether it has.
    bool ThroughScratch(ArenaVector<McInst*>& blocked);
    bool ThroughVectorLane(ArenaVector<McInst*>& blocked);
    bool ThroughConstants(ArenaVector<McInst*>& blocked);
    // Finishes every cycle.
    void BySwapping(ArenaVector<McInst*>& blocked);

private:
    void SwapVectors(ArenaVector<McInst*>& blocked, uint32_t i, std::span<bool> done);

    McRegAllocator& ra_;
    const RaMovePlace& place_;
    RaMoveReaders& readers_;
};

// A move of a file with a copy scratch register reads its source from there, saved before the cycle runs.
bool CycleBreaker::ThroughScratch(ArenaVector<McInst*>& blocked) {
    // One move is redirected per call. For v0 <- v1, v1 <- v0 and scratch v9, the save v9 <- v1
    // comes first and v0 will read v9; now nothing reads v1, so v1 <- v0 is placed, which frees
    // v0.
    for (McInst* move : blocked) {
        const RegFile file = DstFile(*move);
        const int32_t reg = ra_.copyScratchRegister[file];
        if (reg < 0) {
            continue;
        }
        ra_.used[file]->SetBit(static_cast<uint32_t>(reg));
        McInst* save = NewInst(ra_, MoveOpcode(move->GetDstKind()));
        save->SetDst(0, move->GetDstKind(), reg, 4);
        save->SetSrcSlice(0, move->GetSrc(0), move->GetSrcByteOffset(0), 4);
        place_.Put(save);
        // Must come before the redirection, since the count to lower is found from the source the
        // move still has.
        readers_.DropSourceOf(*move);
        ReadDword(*move, save->GetDst());
        return true;
    }
    return false;
}

// A scalar goes into a lane of the free vector register and comes back from there. The lane accesses ignore the
// execution mask, and neither touches the condition code.
bool CycleBreaker::ThroughVectorLane(ArenaVector<McInst*>& blocked) {
    const int32_t reg = ra_.copyScratchRegister.vector;
    const auto found =
        std::ranges::find_if(blocked, [](const McInst* move) { return DstFile(*move) == RegFile::Scalar; });
    if (reg < 0 || found == blocked.end()) {
        return false;
    }
    McInst& move = **found;
    ra_.used.vector->SetBit(static_cast<uint32_t>(reg));
    McInst* save = NewInst(ra_, McOp::VWritelaneB32);
    save->SetDst(0, McOperandKind::VectorReg, reg, 4);
    save->SetSrcSlice(0, move.GetSrc(0), move.GetSrcByteOffset(0), 4);
    save->SetSrcImm(1, 0);
    place_.Put(save);
    readers_.DropSourceOf(move);

    McInst* restore = NewInst(ra_, McOp::VReadlaneB32);
    restore->sourcePos = move.sourcePos;
    restore->flags = move.flags;
    // The restore takes over the move's destination operand because the caller uses that operand
    // as a source of its merge.
    restore->SetDstOperand(0, move.GetDst());
    ReadDword(*restore, save->GetDst());
    restore->SetSrcImm(1, 0);
    *found = restore;
    return true;
}

// A move whose source register was loaded from an immediate takes the immediate itself. It then
// reads no register, which may free the move that writes its old source.
bool CycleBreaker::ThroughConstants(ArenaVector<McInst*>& blocked) {
    bool changed = false;
    for (McInst* move : blocked) {
        const McInst* def = move->SrcDef(0);
        if (def && def->Is(MoveOpcode(move->GetDstKind())) && def->SrcIsImm(0) && SrcFile(*move) == DstFile(*move)) {
            readers_.DropSourceOf(*move);
            move->CopySrcFrom(0, *def, 0);
            move->SetSrcByteOffset(0, def->GetSrcByteOffset(0));
            move->SetSrcAccessSize(0, def->GetSrcAccessSize(0));
            changed = true;
        }
    }
    return changed;
}

// Three exclusive ors exchange the destination of move i with its source; the move then copies a register onto
// itself, and the move that read the old destination reads it where it now lies.
void CycleBreaker::SwapVectors(ArenaVector<McInst*>& blocked, uint32_t i, std::span<bool> done) {
    McInst& move = *blocked[i];
    const int32_t d = move.GetDst()->number;
    const int32_t s = MoveSourceDword(move);
    const uint32_t n = blocked.Size();

    // The move's own destination operand names the new value of d, so an operand for the old one
    // is borrowed from the move that reads it.
    McInst* reader = nullptr;
    for (uint32_t j = i + 1; j < n && !reader; ++j) {
        if (!done[j] && MoveSourceDword(*blocked[j]) == d && SrcFile(*blocked[j]) == RegFile::Vector) {
            reader = blocked[j];
        }
    }
    if (!reader) {
        // Only a move that reads its own destination blocks itself.
        move.flags.Set(McFlag::IdentityCopy);
        place_.Put(&move);
        return;
    }
    auto exclusiveOr = [&](int32_t dst, McOperand* a, uint32_t aOffset, McOperand* b, uint32_t bOffset) {
        McInst* x = NewInst(ra_, McOp::VXorB32);
        x->SetDst(0, move.GetDstKind(), dst, 4);
        x->SetSrcSlice(0, a, aOffset, 4);
        x->SetSrcSlice(1, b, bOffset, 4);
        place_.Put(x);
        return x->GetDst();
    };
    // With 5 in d and 3 in s, d becomes 5 ^ 3 = 6, s becomes 6 ^ 3 = 5, and d becomes 6 ^ 5 = 3.
    McOperand* mixed =
        exclusiveOr(d, reader->GetSrc(0), reader->GetSrcByteOffset(0), move.GetSrc(0), move.GetSrcByteOffset(0));
    McOperand* oldD = exclusiveOr(s, mixed, 0, move.GetSrc(0), move.GetSrcByteOffset(0));
    McOperand* oldS = exclusiveOr(d, mixed, 0, oldD, 0);
    ReadDword(move, oldS);
    move.flags.Set(McFlag::IdentityCopy);
    place_.Put(&move);

    // The old value of d now lies in s. For v0 <- v1, v1 <- v2, v2 <- v0, the first exchange makes
    // the last move read v1, and the second makes it read v2, its own destination, so it needs no
    // exchange.
    for (uint32_t j = i + 1; j < n; ++j) {
        McInst& later = *blocked[j];
        if (done[j] || SrcFile(later) != RegFile::Vector || MoveSourceDword(later) != d) {
            continue;
        }
        ReadDword(later, oldD);
        if (DstFile(later) == RegFile::Vector && later.GetDst()->number == s) {
            done[j] = true;
            later.flags.Set(McFlag::IdentityCopy);
            place_.Put(&later);
        }
    }
}

// Reached only when no blocked move has a scratch register in its file. The reader counts are not
// kept up to date here, so no placing may follow.
void CycleBreaker::BySwapping(ArenaVector<McInst*>& blocked) {
    const uint32_t n = blocked.Size();
    std::span<bool> done = ra_.arena.NewArray<bool>(n, false);
    for (uint32_t i = 0; i < n; ++i) {
        if (done[i]) {
            continue;
        }
        // Tested before the file checks, so a scalar that reads itself does not fail for want of a
        // register.
        if (McInst& move = *blocked[i]; ReadsOwnDestination(move)) {
            // A cycle by itself, which moves nothing.
            move.flags.Set(McFlag::IdentityCopy);
            place_.Put(&move);
            continue;
        }
        if (DstFile(*blocked[i]) != RegFile::Vector) {
            // Every exclusive or of the scalar unit writes the condition code, which may be live here.
            ra_.FailOutOfRegisters();
        }
        if (SrcFile(*blocked[i]) != RegFile::Vector) {
            // The exchange would write the scalar source's number as a vector register.
            ra_.FailOutOfRegisters();
        }
        SwapVectors(blocked, i, done);
    }
}

}  // namespace

// One flat array holds both files, scalars first: with 100 scalar registers, vector 3 is counted
// at index 103.
RaMoveReaders::RaMoveReaders(Arena& arena, const PerFile<uint32_t>& registerCounts)
    : counts_(arena.NewArray<uint32_t>(registerCounts.scalar + registerCounts.vector, 0u)),
      bases_{0, registerCounts.scalar},
      sizes_(registerCounts) {}

void RaMoveReaders::Clear() {
    std::ranges::fill(counts_, 0u);
}

// Null for a source of no file or a number outside the counts; Count then answers zero, and Add
// and Drop do nothing.
uint32_t* RaMoveReaders::Entry(RegFile file, int32_t reg) {
    if (!IsCommittedToFile(file) || reg < 0 || static_cast<uint32_t>(reg) >= sizes_[file]) {
        return nullptr;
    }
    return &counts_[bases_[file] + static_cast<uint32_t>(reg)];
}

uint32_t RaMoveReaders::Count(RegFile file, int32_t reg) const {
    const uint32_t* entry = const_cast<RaMoveReaders*>(this)->Entry(file, reg);
    return entry ? *entry : 0;
}

void RaMoveReaders::Add(RegFile file, int32_t reg) {
    if (uint32_t* entry = Entry(file, reg)) {
        ++*entry;
    }
}

void RaMoveReaders::Drop(RegFile file, int32_t reg) {
    // A source redirected to a scratch register was never added, yet PlaceReadyMoves drops it when
    // it places the move. Without the test for zero the unsigned count would wrap and the register
    // would look read from then on.
    if (uint32_t* entry = Entry(file, reg); entry && *entry > 0) {
        --*entry;
    }
}

void RaMoveReaders::AddSourceOf(const McInst& move) {
    Add(SrcFile(move), MoveSourceDword(move));
}

void RaMoveReaders::DropSourceOf(const McInst& move) {
    Drop(SrcFile(move), MoveSourceDword(move));
}

// Each instruction lands directly before the same anchor, so the order of the calls is the order
// of execution. `block` counts only when `before` is null.
void RaMovePlace::Put(McInst* inst) const {
    inst->flags.Clear(McFlag::Dead);
    if (before) {
        before->Block()->InsertBefore(before, inst);
    } else {
        block->InsertBefore(block->GetTerminator(), inst);
    }
}

// Register 8 read at byte offset 12 gives 11. A source of no file gives -1, which matches no
// register.
int32_t MoveSourceDword(const McInst& move) {
    if (!IsCommittedToFile(SrcFile(move))) {
        return -1;
    }
    return move.GetSrcReg(0) + move.GetSrcByteOffset(0) / 4;
}

// Returns the moves that cannot be placed. For v1 <- v0, v2 <- v1, the first round holds back the
// write of v1 and places v2 <- v1, and the second places v1 <- v0. Rounds end when one places
// nothing or leaves nothing blocked.
ArenaVector<McInst*> PlaceReadyMoves(McRegAllocator&, const RaMovePlace& place, ArenaVector<McInst*> moves,
                                     RaMoveReaders& readers) {
    ArenaVector<McInst*> blocked(moves.GetArena());
    for (;;) {
        blocked.Clear();
        bool placedAny = false;
        for (McInst* move : moves) {
            if (readers.Count(DstFile(*move), move->GetDst()->number) != 0) {
                blocked.PushBack(move);
                continue;
            }
            place.Put(move);
            readers.DropSourceOf(*move);
            placedAny = true;
        }
        if (!placedAny || blocked.Empty()) {
            return blocked;
        }
        moves.Swap(blocked);
    }
}

void SequenceMoves(McRegAllocator& ra, const RaMovePlace& place, ArenaVector<McInst*>& moves, RaMoveReaders& readers) {
    CycleBreaker breaker(ra, place, readers);
    ArenaVector<McInst*> blocked = PlaceReadyMoves(ra, place, moves, readers);
    // One scratch register per file serves several cycles in turn, because the placing after each
    // break runs the opened cycle to its end.
    while (!blocked.Empty()) {
        // Swapping is the last resort: each exchange costs three instructions, and a cycle with
        // scalars in it fails.
        if (!breaker.ThroughScratch(blocked) && !breaker.ThroughVectorLane(blocked) &&
            !breaker.ThroughConstants(blocked)) {
            breaker.BySwapping(blocked);
            return;
        }
        blocked = PlaceReadyMoves(ra, place, blocked, readers);
    }
}

}  // namespace yub::sc
