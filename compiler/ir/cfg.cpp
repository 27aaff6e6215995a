/*
 * Keeps the program's block list and the state shared across it: free registers, the root set and
 * the user lists of definitions. Initialize puts the entry and exit blocks in place, and changes
 * to the list go through InsertBlockAfter and UnlinkBlock, which also discard the cached block
 * orders. User removals can be gathered between BeginUserRemovals and EndUserRemovals to spare
 * long lists repeated walks. In the register sets, a set bit means free.
 */
#include "compiler/ir/cfg.h"

#include <algorithm>

#include "compiler/containers/keyed_multimap.h"
#include "compiler/core/compiler.h"
#include "compiler/core/debug_info_tracker.h"
#include "compiler/ir/block.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {
namespace {

constexpr uint32_t kRootSetBuckets = 4;
constexpr uint32_t kBlockShapeBuckets = 256;
constexpr uint32_t kIlLiteralBuckets = 64;
constexpr int32_t kMinRegisterBits = 32;

BitSet* AllRegistersFree(ScCfg& cfg) {
    // The set has at least 32 bits, even for a smaller register file.
    BitSet* registers = BitSet::Create(cfg.arena, std::max(cfg.Target().RegFileSize(), kMinRegisterBits));
    registers->SetAll();
    return registers;
}

}  // namespace

ScBlock* BlockListWalk::Next(ScBlock* block) {
    return block->next;
}

ScCfg::ScCfg(ScCompiler& owner)
    : compiler(owner),
      arena(owner.GetIrArena()),
      subroutines(arena),
      continueBlocks(arena),
      returnPoints(arena),
      rootSet(arena, kRootSetBuckets),
      blockShapeSet(arena, kBlockShapeBuckets),
      dependenceRoots(arena),
      opInfoCache(arena),
      valueTable(arena.New<ScValueTable>(*this)),
      literalValues(arena, kIlLiteralBuckets),
      literalInsts(arena),
      bufferLoadInsts(arena),
      pRegDecl(arena),
      uavDecls(arena, owner.HasTarget() ? static_cast<uint32_t>(owner.Target().Limits().uavCount) : 0),
      arenaUavs(arena),
      constBufferSizes(arena),
      scratchBuffers(arena),
      instRecords(KeyedMultimap::Create(arena)),
      debugInfoTracker(arena.New<ScDebugInfoTracker>(arena, owner.WantsDebugInfo())) {}

void ScCfg::Initialize() {
    freeRegs = AllRegistersFree(*this);
    secondFreeRegs = AllRegistersFree(*this);
    resourceTable = arena.NewArray<ScResourceDesc>(Target().Limits().resourceCount + 1);
    valueTable->stageZero = compiler.Stage() == ShaderStage::Vertex;
    entryBlock = ScBlock::Create<ScEntryBlock>(&compiler);
    // The list starts as entry, then exit, so other blocks have to be inserted between them.
    AppendBlock(entryBlock);
    exitBlock = ScBlock::Create(&compiler, BlockKind::Exit);
    AppendBlock(exitBlock);
}

void ScCfg::Destroy() {
    valueTable->DestroyAll();
    for (ScBlock* block = firstBlock_; block;) {
        ScBlock* next = block->next;
        // The markers are joined to each other so that no block still leads to its old
        // instructions. `next` was read beforehand because the links are cleared here.
        block->headMarker->next = block->tailMarker;
        block->tailMarker->prev = block->headMarker;
        block->prev = block->next = nullptr;
        block = next;
    }
    firstBlock_ = lastBlock_ = entryBlock = exitBlock = nullptr;
    InvalidateBlockOrders();
}

// Uses only what Equal compares, so blocks that are equal get the same hash. Operands are left
// out, and the sum ignores order, so Equal has to tell such blocks apart.
uint32_t BlockShapeHash::Hash(const ScBlock* block) {
    uint32_t sum = 0;
    for (const ScInst* inst : block->Insts()) {
        sum += static_cast<uint32_t>(inst->Opcode()) + static_cast<uint32_t>(inst->NumSrcs()) + inst->writeMask.Word();
    }
    return sum / 3;
}

bool BlockShapeHash::Equal(const ScBlock* stored, const ScBlock* key) {
    ScInst* a = stored->FirstInst();
    ScInst* b = key->FirstInst();
    for (; a && b; a = ForwardInstWalk::Next(a), b = ForwardInstWalk::Next(b)) {
        if (a->Opcode() != b->Opcode() || a->NumSrcs() != b->NumSrcs() || a->writeMask != b->writeMask) {
            return false;
        }
        // Operand 0 is the destination and may differ. The sources must have the very same
        // definitions.
        for (int i = 1; i <= a->NumSrcs(); ++i) {
            if (a->GetOperandDef(i) != b->GetOperandDef(i)) {
                return false;
            }
        }
    }
    // Both must run out together, or one block is just the beginning of the other.
    return !a && !b;
}

TargetRoot& ScCfg::Target() const {
    return compiler.Target();
}

// A null `after` puts the block first. The exchange stores the new block in the link before it and
// hands the old follower to `block->next`. Then the follower's back link, or the end of the list,
// is set.
void ScCfg::InsertBlockAfter(ScBlock* after, ScBlock* block) {
    block->cfg = this;
    block->prev = after;
    block->next = std::exchange(after ? after->next : firstBlock_, block);
    (block->next ? block->next->prev : lastBlock_) = block;
    InvalidateBlockOrders();
}

void ScCfg::InsertBlockBefore(ScBlock* before, ScBlock* block) {
    InsertBlockAfter(before->prev, block);
}

// The block keeps its own `prev` and `next`, and its edges are not touched.
void ScCfg::UnlinkBlock(ScBlock* block) {
    (block->prev ? block->prev->next : firstBlock_) = block->next;
    (block->next ? block->next->prev : lastBlock_) = block->prev;
    InvalidateBlockOrders();
}

int32_t ScCfg::CountBlocks() const {
    return static_cast<int32_t>(std::ranges::distance(Blocks()));
}

int32_t ScCfg::CountInsts() const {
    int32_t count = 0;
    for (const ScBlock* block : Blocks()) {
        count += block->CountInsts();
    }
    return count;
}

void ScCfg::AddBlockInstCounts() {
    for (ScBlock* block : Blocks()) {
        // This adds to the total, so a second call counts the same instructions again.
        block->scopeRoot->As<ScFunctionEntry>()->instTotal += block->CountInsts();
    }
}

// The arena holds the notes, so it must last until EndUserRemovals.
void ScCfg::BeginUserRemovals(Arena& arena) {
    userRemovalArena_ = &arena;
}

void ScCfg::RemoveUser(ScInst& def, ScInst* user) {
    // Removals of a reader from one list all take its first entry, so they come to the same in any order, and a list
    // that is not long may as well close up at once.
    constexpr uint32_t kLongList = 256;
    if (!userRemovalArena_ || def.users.Size() < kLongList) {
        def.users.Remove(user);
        return;
    }
    if (!pendingUserRemovals_) {
        pendingUserRemovals_ = userRemovalArena_->New<ArenaVector<UserRemoval>>(*userRemovalArena_);
    }
    // Until EndUserRemovals runs, the list still contains this reader, so its size and any walk
    // over it include the removed entry.
    pendingUserRemovals_->PushBack({def.id, &def, user});
}

void ScCfg::EndUserRemovals() {
    userRemovalArena_ = nullptr;
    if (!pendingUserRemovals_) {
        return;
    }
    ArenaVector<UserRemoval>& removals = *std::exchange(pendingUserRemovals_, nullptr);
    // One by one, k removals of a reader take its first k entries, in whatever order they come: so the notes of each
    // definition are sorted by reader, and its list is walked once. A note that has taken its entry loses its `def`.
    // The readers are told apart by address alone, which decides no order.
    const auto byUser = [](const UserRemoval& removal) { return reinterpret_cast<uintptr_t>(removal.user); };
    std::ranges::sort(removals, {},
                      [&](const UserRemoval& removal) { return std::pair(removal.defId, byUser(removal)); });
    for (uint32_t first = 0, end = 0; first < removals.Size(); first = end) {
        // Bound before the matching below, which clears the `def` of used notes. Groups are
        // therefore delimited by `defId`.
        ScInst& def = *removals[first].def;
        while (end < removals.Size() && removals[end].defId == def.id) {
            ++end;
        }
        const std::span<UserRemoval> notes(removals.Data() + first, end - first);
        // With users a, b, a, c, a and notes for a, a and c, the first two a's and the c use up
        // the notes, which leaves b, a. Survivors keep their order and are written in place, as
        // `kept` never passes the reading position.
        uint32_t kept = 0;
        for (ScInst* user : def.users) {
            auto note = std::ranges::lower_bound(notes, reinterpret_cast<uintptr_t>(user), {}, byUser);
            while (note != notes.end() && note->user == user && !note->def) {
                ++note;
            }
            if (note != notes.end() && note->user == user) {
                note->def = nullptr;
            } else {
                def.users[kept++] = user;
            }
        }
        def.users.Resize(kept);
    }
}

void ScCfg::WorkSetInsert(ScInst* inst) {
    inst->SetFlag(InstFlag::Root);
    // An instruction newer than every root cannot be one.
    if (inst->id > rootSetMaxId_ || !rootSet.Contains(inst)) {
        // Removing a root does not lower this maximum. It stays an upper bound, and costs at most
        // a needless lookup.
        rootSetMaxId_ = std::max(rootSetMaxId_, inst->id);
        rootSet.Insert(inst);
    }
}

void ScCfg::WorkSetRemove(ScInst* inst) {
    if (rootSet.Contains(inst)) {
        rootSet.Remove(inst);
        inst->ClearFlag(InstFlag::Root);
    }
}

void ScCfg::AddDependenceRoot(ScInst* inst) {
    if (!dependenceRoots.Contains(inst)) {
        dependenceRoots.PushBack(inst);
    }
}

bool ScCfg::IsSpecialInst(const ScInst* inst) {
    return std::ranges::any_of(exports.Slots(), [inst](ScInst** slot) { return *slot == inst; });
}

void ScCfg::ReserveRegNumber(int32_t reg) {
    // A negative number becomes huge as a `size_t`, so this one test catches it too.
    if (static_cast<size_t>(reg) >= freeRegs->BitCount()) {
        compiler.Abort(ScStatus::OutOfRegisters);
    }
    freeRegs->ClearBit(reg);
    flags.Set(CfgFlag::RegisterTaken);
}

// Lays the classes end to end as half-open ranges: sizes 100, 20, 0 and 8 give 0 to 100, 100 to
// 120, an empty class at 120, and 120 to 128.
void ScCfg::SetRegClasses(const std::array<int32_t, 4>& sizes) {
    int32_t end = 0;
    for (size_t c = 0; c < 4; ++c) {
        classLo[c] = end;
        end += sizes[c];
        classHi[c] = end;
    }
}

// Numbers out of range are ignored here, whereas ReserveRegNumber aborts on them.
void ScCfg::ReleaseRegNumber(int32_t reg) {
    if (reg >= 0 && static_cast<size_t>(reg) < freeRegs->BitCount()) {
        freeRegs->SetBit(static_cast<size_t>(reg));
    }
}

void ScCfg::ReleaseSecondRegNumber(int32_t reg) {
    if (reg >= 0 && static_cast<size_t>(reg) < secondFreeRegs->BitCount()) {
        secondFreeRegs->SetBit(static_cast<size_t>(reg));
    }
}

// The result counts from the start of the class: if the class begins at 100 and 105 is its highest
// taken register, it is 5. An unused or invalid class gives -1.
int32_t ScCfg::HighestUsedRegInClass(int c) const {
    if (c < 0 || c >= 4) {
        return -1;
    }
    const int32_t lo = classLo[static_cast<size_t>(c)];
    // The classes may reach past the register set, so the end is clamped before bits are tested.
    const int32_t hi = std::min<int32_t>(classHi[static_cast<size_t>(c)], static_cast<int32_t>(freeRegs->BitCount()));
    for (int32_t r = hi - 1; r >= lo; --r) {
        if (!freeRegs->TestBit(static_cast<size_t>(r))) {
            return r - lo;
        }
    }
    return -1;
}

int32_t ScCfg::CountUsedRegsInClass0() const {
    int32_t used = 0;
    const int32_t hi = std::min<int32_t>(classHi[0], static_cast<int32_t>(freeRegs->BitCount()));
    for (int32_t r = classLo[0]; r < hi; ++r) {
        used += freeRegs->TestBit(static_cast<size_t>(r)) ? 0 : 1;
    }
    return used;
}

// The end of the last class bounds all four, as they lie end to end from 0. Gaps do not count:
// with only 0 and 5 taken, the result is 2.
int32_t ScCfg::CountUsedRegNumbers() const {
    int32_t used = 0;
    const int32_t hi = std::min<int32_t>(classHi[3], static_cast<int32_t>(freeRegs->BitCount()));
    for (int32_t r = 0; r < hi; ++r) {
        used += freeRegs->TestBit(static_cast<size_t>(r)) ? 0 : 1;
    }
    return used;
}

}  // namespace yub::sc
