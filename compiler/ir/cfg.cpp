#include "compiler/ir/cfg.h"

#include "compiler/containers/keyed_multimap.h"
#include "compiler/core/compiler.h"
#include "compiler/core/debug_info_tracker.h"
#include "compiler/ir/block.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {
namespace {

constexpr uint32_t kRootSetBuckets = 4;
constexpr uint32_t kIlLiteralBuckets = 64;
constexpr int32_t kMinRegisterBits = 32;

BitSet* AllRegistersFree(ScCfg& cfg) {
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
      dependenceRoots(arena),
      valueTable(arena.New<ScValueTable>(*this)),
      literalValues(arena, kIlLiteralBuckets),
      literalInsts(arena),
      bufferLoadInsts(arena),
      pRegDecl(arena),
      uavDecls(arena),
      arenaUavs(arena),
      constBufferSizes(arena),
      scratchBuffers(arena),
      instRecords(KeyedMultimap::Create(arena)),
      debugInfoTracker(arena.New<ScDebugInfoTracker>(arena, owner.WantsDebugInfo())) {}

void ScCfg::Initialize() {
    freeRegs = AllRegistersFree(*this);
    secondFreeRegs = AllRegistersFree(*this);
    resourceTable = arena.NewArray<ScResourceDesc>(Target().Limits().resourceCount + 1);
    entryBlock = ScBlock::Create<ScEntryBlock>(&compiler);
    AppendBlock(entryBlock);
    exitBlock = ScBlock::Create(&compiler, BlockKind::Exit);
    AppendBlock(exitBlock);
}

void ScCfg::Destroy() {
    valueTable->DestroyAll();
    firstBlock_ = lastBlock_ = entryBlock = exitBlock = nullptr;
    InvalidateBlockOrders();
}

TargetRoot& ScCfg::Target() const {
    return compiler.Target();
}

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
        block->scopeRoot->As<ScFunctionEntry>()->instTotal += block->CountInsts();
    }
}

void ScCfg::WorkSetInsert(ScInst* inst) {
    inst->SetFlag(InstFlag::Root);
    // An instruction newer than every root cannot be one.
    if (inst->id > rootSetMaxId_ || !rootSet.Contains(inst)) {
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
    if (static_cast<size_t>(reg) >= freeRegs->BitCount()) {
        compiler.Abort(ScStatus::OutOfRegisters);
    }
    freeRegs->ClearBit(reg);
    flags.Set(CfgFlag::RegisterTaken);
}

}  // namespace yub::sc
