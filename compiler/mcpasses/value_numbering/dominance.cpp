// Dominance-aware reuse: in the valid pass an instruction whose number an earlier one already has is replaced by it
// when the earlier one's block (or the block it can be hoisted to) dominates it; every movable instruction gets the
// earliest block it may be placed in.

#include "compiler/core/compiler.h"
#include "compiler/mc/inst_kinds.h"
#include "compiler/mcpasses/value_numbering/engine.h"

namespace yub::sc {
namespace {

bool IsValueKind(McOperandKind kind) {
    using enum McOperandKind;
    return kind == VirtualVector || kind == VirtualScalar || kind == VirtualLaneMask;
}

bool AllDstsValues(const McInst& inst) {
    for (const McOperand* dst : inst.Dsts()) {
        if (!dst || !IsValueKind(dst->kind)) {
            return false;
        }
    }
    return inst.NumDsts() > 0;
}

}  // namespace

bool McVnIsPinned(const McInst& inst) {
    if (inst.Has(McFlag::Volatile) || inst.Has(McFlag::Required)) {
        return true;
    }
    if (!inst.IsScalarUnit() && (inst.Has(McFlag::Ballot) || inst.Has(McFlag::CrossLane))) {
        return true;
    }
    const McFunc& func = inst.Block()->Func();
    if (&inst == func.ReservedVgpr() || &inst == func.ScratchOffsetInst() || &inst == func.ScratchRsrcInst() ||
        &inst == func.TerminalOperand()) {
        return true;
    }
    if (!IsValueKind(inst.GetDstKind(0))) {
        return true;
    }
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        const McOperand* src = inst.GetSrc(i);
        if (src && !McVnIsVirtualKind(src) && !src->Is(McOperandKind::ChannelRef)) {
            return true;
        }
    }
    if (inst.Kind() == McKind::Fence || inst.IsAtomic() || inst.IsStore() || inst.IsExport()) {
        return true;
    }
    const McBlock& block = *inst.Block();
    if (block.region && block.region->IsSwitch() && block.IsRegionHead()) {
        return true;
    }
    if (block.flags.Has(McBlockFlag::WholeQuad)) {
        for (const McOperand* dst : inst.Dsts()) {
            if (dst && !(dst->Is(McOperandKind::ScalarReg) || dst->Is(McOperandKind::VirtualScalar) ||
                         dst->Is(McOperandKind::VirtualLaneMask))) {
                return true;
            }
        }
    }
    if (inst.Is(McOp::Call, McOp::InitArgs, McOp::RetValues, McOp::InitRetAddr, McOp::Phi, McOp::Callrtn,
                McOp::SysInput, McOp::InitOpnd)) {
        return true;
    }
    if (inst.Is(McOp::SMovB32) && inst.SrcDef(0) && inst.SrcDef(0)->GetDst(0) != inst.GetSrc(0)) {
        return true;
    }
    if (inst.IsDs() || inst.IsInterp() || inst.IsKill() || inst.IsGws()) {
        return true;
    }
    // Memory that a store of the program may change is read only where the program reads it.
    if (McVnIsMemoryLoad(inst) && !inst.Is(McOp::SLoadDwordx)) {
        return true;
    }
    if (inst.IsFlatFamily() || inst.IsPseudo() || inst.IsExitOp()) {
        return !inst.Is(McOp::Merge);
    }
    return false;
}

bool McVnReusesAcrossBlocks(const McInst& inst) {
    // Computing a vector value again costs less than the register that would hold it from one block into others.
    return !inst.IsVectorAlu();
}

bool McVnIsMovable(const McInst& inst) {
    return inst.Block() && !McVnIsPinned(inst) && AllDstsValues(inst) && !inst.Block()->Func().IsMarked(&inst);
}

McVnDominance::McVnDominance(McFunc& func, McSccVnEngine& engine)
    : func(func),
      engine(engine),
      table_(1024, NumberHash{}, std::equal_to<int32_t>{}, func.Compiler().GetPassArena()) {}

McVnPlaceInfo* McVnDominance::PlaceOf(const McInst& inst) const {
    const auto* info = inst.Info<McVnInstInfo>();
    return info ? info->place : nullptr;
}

McBlock* McVnDominance::HomeOrBlock(const McInst& inst) const {
    const McVnPlaceInfo* place = PlaceOf(inst);
    return place && place->home ? place->home : inst.Block();
}

bool McVnMayReuse(const McVnDominance& dominance, const McInst& earlier, const McInst& later) {
    const bool dominates = dominance.tree->Dominates(earlier.Block(), later.Block());
    if (McVnDefinesToken(later)) {
        return false;
    }
    if (dominance.engine.Settings().sameChainStores) {
        return dominates;
    }
    return dominates || McVnIsMovable(earlier);
}

bool McVnDominance::Process(McInst& inst) {
    McVnInstInfo* instInfo = inst.Info<McVnInstInfo>();
    if (!instInfo) {
        instInfo = engine.AttachInstInfo(inst);
    }
    if (!instInfo->place) {
        instInfo->place = engine.arena.New<McVnPlaceInfo>(engine.arena);
        instInfo->place->id = placeCounter++;
    }
    const McOperand* dst0 = inst.GetDst(0);
    McVnOperandInfo* info = McVnInfoOf(engine, dst0);
    if (!dst0 || !IsValueKind(dst0->kind) || McVnIsPinned(inst) || !info || !info->entry ||
        info->entry->number == kVnOpen) {
        McVnResolveSrcCopies(engine, inst);
        return false;
    }
    McVnEntry* e = info->entry;
    auto found = table_.find(e->number);
    if (found == table_.end()) {
        table_.emplace(e->number, e);
        McVnResolveSrcCopies(engine, inst);
        McVnEarliestBlock(*this, inst);
        return false;
    }
    McInst& earlier = *found->second->Inst();
    if (!earlier.Block()) {
        found->second = e;
        McVnResolveSrcCopies(engine, inst);
        McVnEarliestBlock(*this, inst);
        return false;
    }
    McBlock* home = HomeOrBlock(earlier);
    const bool replaceable = earlier.Block() && &earlier != &inst && inst.NumDsts() == 1 && earlier.NumDsts() == 1 &&
                             McVnIsMovable(inst) && earlier.GetDst(0)->size == dst0->size &&
                             earlier.GetDst(0)->kind == dst0->kind && !func.IsMarked(&inst);
    if (!McVnReusesAcrossBlocks(inst) && earlier.Block() != inst.Block()) {
        found->second = e;
        McVnResolveSrcCopies(engine, inst);
        McVnEarliestBlock(*this, inst);
        return false;
    }
    if (replaceable && tree->Dominates(home, inst.Block()) && McVnMayReuse(*this, earlier, inst) &&
        (tree->Dominates(earlier.Block(), inst.Block()) || McVnIsMovable(earlier))) {
        McBlock* block = inst.Block();
        McVnReplaceByCopy(engine, inst.GetDst(0), earlier.GetDst(0), 0, dst0->size, McExtension::None);
        if (!tree->Dominates(earlier.Block(), block)) {
            McVnPlaceInfo* place = PlaceOf(earlier);
            if (place) {
                place->target = tree->NearestCommonDominator(place->target ? place->target : earlier.Block(), block);
            }
        }
        return true;
    }
    // The newest one stands for the number from here on, unless the earlier one dominates it.
    if (!earlier.Block() || !tree->Dominates(earlier.Block(), inst.Block())) {
        found->second = e;
    }
    McVnResolveSrcCopies(engine, inst);
    McVnEarliestBlock(*this, inst);
    return false;
}

void McVnEarliestBlock(McVnDominance& dominance, McInst& inst) {
    const DomTree* tree = dominance.tree;
    McVnPlaceInfo* place = dominance.PlaceOf(inst);
    if (!place || place->home || !McVnIsMovable(inst)) {
        return;
    }
    McBlock* block = inst.Block();
    McRoutine* routine = block->Routine();
    if (!routine || block == routine->head) {
        place->home = block;
        return;
    }
    McBlock* best = routine->head;
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        const McOperand* src = inst.GetSrc(i);
        if (!src || src->IsImmediateKind()) {
            continue;
        }
        const McInst* def = src->def;
        if (!def || !def->Block()) {
            best = block;
            break;
        }
        McBlock* b = dominance.HomeOrBlock(*def);
        if (!tree->Dominates(b, block)) {
            best = block;
            break;
        }
        if (tree->Depth(b) > tree->Depth(best)) {
            best = b;
        }
    }
    // A block that takes no moved code cannot be the home: the instruction then moves only downwards.
    place->home = best->flags.Has(McBlockFlag::WholeQuad) || best->Callee() ? nullptr : best;
}

}  // namespace yub::sc
