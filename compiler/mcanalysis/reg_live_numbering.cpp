/*
 * Numbers registers in two walks over the routine's blocks. The first finds the highest physical
 * register and the size of the live-in range; the second hands out indices, which it can do only
 * once those bounds are fixed. The block sets are sized from the same bounds, so Build has to come
 * before MakeBlockSets, and a new Build forgets the sets made earlier. The phi cursor is separate
 * state that Build does not touch.
 */
#include "compiler/mcanalysis/reg_live_numbering.h"

#include "compiler/mc/block.h"
#include "compiler/mc/func.h"

namespace yub::sc {
namespace {

// M0 is tracked but is not physical here, so it is numbered among the virtual registers.
bool IsPhysical(const McOperand& operand) {
    return operand.Is(McOperandKind::VectorReg) || operand.Is(McOperandKind::ScalarReg);
}

}  // namespace

RegLiveNumbering::RegLiveNumbering(Arena& arena, McBlock& root, RegLiveClass liveClass)
    : compiler(root.Func().Compiler()),
      cls(liveClass),
      blocks(arena),
      blocksB(arena),
      arena_(arena),
      root_(root),
      blockSets_(arena),
      operands_(arena) {}

bool RegLiveNumbering::Tracks(const McOperand& operand) const {
    using enum McOperandKind;
    if (cls == RegLiveClass::Vector) {
        return operand.Is(VectorReg) || operand.Is(VirtualVector);
    }
    return operand.Is(ScalarReg) || operand.Is(M0) || operand.Is(VirtualScalar) || operand.Is(VirtualLaneMask) ||
           operand.Is(VirtualM0);
}

void RegLiveNumbering::Build() {
    blockSets_.clear();
    operands_.clear();
    highestPhysical = liveInDwords = universe = 0;
    hasBarrier = false;
    barrierSet = nullptr;
    blocks.Clear();
    blocksB.Clear();
    McRoutine* routine = root_.Routine();
    // A root outside any routine is itself the entry, and the walk then has no exit block to stop
    // at.
    McBlock* entry = routine ? routine->head : &root_;
    const McBlock* exit = routine ? routine->end : nullptr;
    BlockPostOrder(entry, exit, blocks, {.withAuxEdges = true});
    BlockPostOrder(entry, exit, blocksB, {.withAuxEdges = false});
    CountRegisters();
    AssignIndices();
    // Waits for both walks: AssignIndices sets `hasBarrier`, and the size of the set comes from
    // CountRegisters.
    if (hasBarrier) {
        barrierSet = SparseBitSet::Create(arena_, LiveInUniverse());
    }
}

void RegLiveNumbering::CountRegisters() {
    // A two-dword operand at register 4 reaches 4 + 2 - 1 = 5.
    auto raise = [&](const McOperand& operand) {
        highestPhysical = std::max(highestPhysical, operand.number + static_cast<int32_t>(operand.Dwords()) - 1);
    };
    for (McBlock* block : blocks) {
        for (McInst* inst : block->Insts()) {
            for (const McSrcEntry& entry : inst->Srcs()) {
                const McOperand* src = entry.operand;
                if (!src || !Tracks(*src)) {
                    continue;
                }
                if (IsPhysical(*src)) {
                    raise(*src);
                    // Not added to `liveInDwords`, since a physical register already has its place
                    // in the first range.
                    operands_[src].liveIn = true;
                    continue;
                }
                // A phi reads its sources on the incoming edges, so one defined in the phi's own
                // block comes round a loop and is live across blocks all the same.
                if (src->def && src->def->Block() == block && !inst->IsPhi()) {
                    continue;
                }
                RegLiveIndex& index = operands_[src];
                // Counts an operand's dwords once, however many blocks read it.
                if (!index.liveIn) {
                    liveInDwords += static_cast<int32_t>(src->Dwords());
                    index.liveIn = true;
                }
            }
            for (const McOperand* dst : inst->Dsts()) {
                if (dst && Tracks(*dst) && IsPhysical(*dst)) {
                    raise(*dst);
                }
            }
        }
    }
}

void RegLiveNumbering::AssignIndices() {
    // With `highestPhysical` 7 and three live-in dwords, live-in registers get 8 to 10 and local
    // ones start at 11.
    int32_t nextLiveIn = highestPhysical + 1;
    int32_t nextLocal = highestPhysical + 1 + liveInDwords;
    for (McBlock* block : blocks) {
        bool vector = cls == RegLiveClass::Vector;
        hasBarrier |= vector && block->flags.Has(McBlockFlag::WholeQuad);
        for (McInst* inst : block->Insts()) {
            hasBarrier |= vector && inst->Has(McFlag::WritesInactiveLanes);
            for (const McOperand* dst : inst->Dsts()) {
                if (!dst || !Tracks(*dst)) {
                    continue;
                }
                RegLiveIndex& index = operands_[dst];
                auto dwords = static_cast<int32_t>(dst->Dwords());
                if (IsPhysical(*dst)) {
                    // A virtual register with several definitions keeps the index from the first
                    // one met.
                    index.index = dst->number;
                } else if (index.index < 0) {
                    int32_t& next = index.liveIn ? nextLiveIn : nextLocal;
                    index.index = next;
                    next += dwords;
                }
            }
        }
    }
    universe = nextLocal;
}

// Calling it again for a block keeps the record but gives it new sets. The fourth and fifth exist
// only when Build found a barrier.
RegLiveBlockSets& RegLiveNumbering::MakeBlockSets(McBlock& block) {
    RegLiveBlockSets*& sets = blockSets_[block.Number()];
    if (!sets) {
        sets = arena_.New<RegLiveBlockSets>();
    }
    sets->count = hasBarrier ? 5 : 3;
    for (uint32_t i = 0; i < sets->count; ++i) {
        sets->sets[i] = SparseBitSet::Create(arena_, LiveInUniverse());
    }
    const McRoutine* routine = block.region && block.region->IsRoutine() ? block.region->As<McRoutine>() : nullptr;
    // The main routine's head starts with the physical registers in its first set.
    if (routine && routine->head == &block && routine->isMain) {
        sets->sets[0]->InsertRange(0, static_cast<uint32_t>(highestPhysical));
    }
    return *sets;
}

RegLiveBlockSets* RegLiveNumbering::BlockSets(const McBlock& block) {
    auto found = blockSets_.find(block.Number());
    return found == blockSets_.end() ? nullptr : found->second;
}

// Also -1 for a virtual register that no walked block defines, as only destinations are given an
// index.
int32_t RegLiveNumbering::IndexOf(const McOperand* operand) const {
    if (!operand || !Tracks(*operand)) {
        return -1;
    }
    if (IsPhysical(*operand)) {
        return operand->number;
    }
    auto found = operands_.find(operand);
    return found == operands_.end() ? -1 : found->second.index;
}

// A call for the place where the cursor already stands returns at once, so phis added to the
// successor since then are not counted.
void RegLiveNumbering::SetPhiCursor(McBlock* block, uint32_t position) {
    if (block == cursorBlock && position == cursorPosition && block) {
        return;
    }
    if (!block || block->NumSuccs() != 1) {
        // An empty cursor is told by its null block and zero count; the other fields keep their
        // last values.
        cursorBlock = nullptr;
        phiCount = 0;
        return;
    }
    McBlock* succ = block->GetSucc(0);
    cursorBlock = block;
    predPosition = succ->IndexOfPred(block);
    phiCount = 0;
    for (McInst* inst = succ->FirstInst(); inst && inst->IsPhi(); inst = inst->Next()) {
        ++phiCount;
    }
    cursorPosition = 0;
    cursorPhi = nullptr;
    // A position past the last phi leaves `cursorPhi` null, with the block and the count still
    // valid.
    if (position < phiCount) {
        McInst* phi = succ->FirstInst();
        for (uint32_t i = 0; i < position; ++i) {
            phi = phi->Next();
        }
        cursorPosition = position;
        cursorPhi = phi;
    }
}

}  // namespace yub::sc
