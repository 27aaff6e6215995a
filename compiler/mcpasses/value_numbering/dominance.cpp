// Dominance-aware reuse: in the valid pass an instruction whose number an earlier one already has is replaced by it
// when the earlier one's block (or the block it can be hoisted to) dominates it; every movable instruction gets the
// earliest block it may be placed in.

#include <algorithm>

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

// Whether it may change memory that a load reads, or orders accesses of other threads against the wave's own.
bool MayWriteMemory(const McInst& inst) {
    return inst.IsStore() || inst.IsAtomic() || McVnDefinesToken(inst) || inst.Kind() == McKind::Fence ||
           inst.IsBarrierFence() || inst.IsGws() || inst.Has(McFlag::Volatile) || inst.Is(McOp::Call, McOp::Callrtn);
}

bool WritesMemoryBefore(const McInst& inst) {
    for (const McInst* other : inst.Block()->Insts()) {
        if (other == &inst) {
            return false;
        }
        if (MayWriteMemory(*other)) {
            return true;
        }
    }
    return true;
}

// The same store: the sources that give the place and the data (not the token), and the fields of the class. Memory
// tokens are one register of each memory for every access, so their numbers tell stores apart no better than this.
bool StoresAlike(const McInst& a, const McInst& b) {
    if (!a.Is(b.Opcode()) || a.NumSrcs() != b.NumSrcs() || a.NumDsts() != 1 || b.NumDsts() != 1) {
        return false;
    }
    const uint32_t n = a.FixedSrcCount() != 0 ? std::min(a.FixedSrcCount(), a.NumSrcs()) : a.NumSrcs();
    for (uint32_t i = 0; i < n; ++i) {
        const McOperand* x = a.GetSrc(i);
        const McOperand* y = b.GetSrc(i);
        const bool same = x == y || (x && y && x->IsImmediate() && y->IsImmediate() && x->bits == y->bits);
        if (!same || a.GetSrcByteOffset(i) != b.GetSrcByteOffset(i) || a.GetSrcAccessSize(i) != b.GetSrcAccessSize(i)) {
            return false;
        }
    }
    const auto* ia = a.Info<McVnInstInfo>();
    const auto* ib = b.Info<McVnInstInfo>();
    return ia && ib && ia->attrs && ib->attrs && ia->attrs->Differs(*ib->attrs) == 0;
}

// Whether a lane that runs it may do what an access of memory placed before it must follow: read or write memory,
// order memory, end or leave the lane, or export. Descriptors and constants in scalar memory are never written.
bool OrdersAccessesAfterIt(const McInst& inst) {
    return MayWriteMemory(inst) || (McVnIsMemoryLoad(inst) && !inst.Is(McOp::SLoadDwordx)) || inst.IsDs() ||
           inst.IsFlatFamily() || inst.IsKill() || inst.IsExport() || inst.IsExitOp();
}

// The first instruction of the block that does what `pred` asks, when nothing before it orders accesses after it.
template <typename Pred>
McInst* FirstBeforeAnyAccess(McBlock& block, Pred pred) {
    for (McInst* other : block.Insts()) {
        if (pred(*other)) {
            return other;
        }
        if (OrdersAccessesAfterIt(*other)) {
            return nullptr;
        }
    }
    return nullptr;
}

int32_t NumberOf(const McSccVnEngine& engine, const McInst& inst) {
    const McVnOperandInfo* info = McVnInfoOf(engine, inst.GetDst(0));
    return info && info->entry ? info->entry->number : kVnNone;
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
    if (inst.IsDs() || inst.IsKill() || inst.IsGws()) {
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

bool McVnIsMergeable(const McInst& inst) {
    return inst.Block() && !McVnIsPinned(inst) && AllDstsValues(inst) && !inst.Block()->Func().IsMarked(&inst);
}

bool McVnIsMovable(const McInst& inst) {
    // An interpolation reads the attribute data that the wave was given for the block's quads: it stays where it is,
    // and only a dominating equal one stands for it.
    return McVnIsMergeable(inst) && !inst.IsInterp();
}

McVnDominance::McVnDominance(McFunc& func, McSccVnEngine& engine)
    : func(func),
      engine(engine),
      table_(1024, NumberHash{}, std::equal_to<int32_t>{}, func.Compiler().GetPassArena()),
      loads_(64, NumberHash{}, std::equal_to<int32_t>{}, func.Compiler().GetPassArena()),
      phis_(64, NumberHash{}, std::equal_to<int32_t>{}, func.Compiler().GetPassArena()) {}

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

// A store of what a store before it in the block wrote to the same place, with nothing between that writes memory,
// changes nothing. Only within a block: where two lanes store to one address, which of them is kept depends on the
// lanes that store, and a block that dominates another may run with more of them.
bool McVnDominance::MergeRepeatedStore(McInst& inst) {
    if (!inst.IsStore() || inst.IsAtomic() || !McVnDefinesToken(inst) || inst.NumDsts() != 1 ||
        inst.Has(McFlag::Volatile) || inst.Has(McFlag::Required)) {
        return false;
    }
    McInst* earlier = nullptr;
    for (McInst* other = inst.Prev(); other; other = other->Prev()) {
        if (StoresAlike(*other, inst) && !other->Has(McFlag::Volatile)) {
            earlier = other;
            break;
        }
        if (MayWriteMemory(*other)) {
            return false;
        }
    }
    if (!earlier) {
        return false;
    }
    DropRepeatedStore(inst, *earlier);
    return true;
}

void McVnDominance::DropRepeatedStore(McInst& inst, McInst& earlier) {
    func.UnmarkInst(&inst);
    McOperand* token = inst.GetDst(0);
    if (token != earlier.GetDst(0)) {
        McVnReplaceByCopy(engine, token, earlier.GetDst(0), 0, token->size, McExtension::None);
    } else {
        // The token is one register of the memory for every access: its readers read it as before.
        inst.Unlink();
        engine.CountRemoved();
    }
}

// Two equal loads that begin the two sides of a branch, with no write of memory before either on its side, become
// one load at the end of the block that branches: every lane reads what it read before, and the lanes of the other
// side read memory that no store of theirs changes first.
bool McVnDominance::MergeLoadOfSiblingArm(McInst& inst) {
    if (engine.Settings().sameChainStores || !McVnIsMemoryLoad(inst) || inst.Is(McOp::SLoadDwordx) ||
        inst.NumDsts() != 1 || !IsValueKind(inst.GetDstKind(0)) || inst.Has(McFlag::Volatile) ||
        inst.Has(McFlag::Required) || func.IsMarked(&inst)) {
        return false;
    }
    const int32_t number = NumberOf(engine, inst);
    if (number == kVnNone || number == kVnOpen) {
        return false;
    }
    auto [found, added] = loads_.try_emplace(number, &inst);
    McInst* earlier = found->second;
    if (added || !earlier->Block() || !earlier->IsLive() || earlier == &inst) {
        found->second = &inst;
        return false;
    }
    McBlock* side = inst.Block();
    McBlock* otherSide = earlier->Block();
    McBlock* branch = side->NumPreds() == 1 ? side->GetPred(0) : nullptr;
    const bool siblings = branch && otherSide != side && otherSide->NumPreds() == 1 &&
                          otherSide->GetPred(0) == branch && !branch->flags.Has(McBlockFlag::WholeQuad) &&
                          !branch->Callee() && earlier->NumDsts() == 1 &&
                          earlier->GetDst(0)->size == inst.GetDst(0)->size;
    if (!siblings || WritesMemoryBefore(inst) || WritesMemoryBefore(*earlier)) {
        found->second = &inst;
        return false;
    }
    if (!SourcesReach(*earlier, *branch)) {
        found->second = &inst;
        return false;
    }
    HoistSources(*earlier, *branch);
    earlier->Unlink();
    branch->InsertInstBeforeExitOps(earlier);
    McVnReplaceByCopy(engine, inst.GetDst(0), earlier->GetDst(0), 0, inst.GetDst(0)->size, McExtension::None);
    found->second = earlier;
    return true;
}

// A source computed on the side may go up with an access when it may be placed there: its earliest block dominates
// the branch.
bool McVnDominance::SourcesReach(const McInst& inst, McBlock& block) const {
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        const McOperand* src = inst.GetSrc(i);
        const McInst* def = src && !src->IsImmediateKind() ? src->def : nullptr;
        if (def && (!def->Block() || !(tree->Dominates(def->Block(), &block) ||
                                       (McVnIsMovable(*def) && tree->Dominates(HomeOrBlock(*def), &block))))) {
            return false;
        }
    }
    return true;
}

// Moves the definitions of the sources of an access that goes up into the block, those of their own sources first,
// to its end. Placement cannot do it later: it places the instructions of a side before it sees the readers of the
// block that branches, and a side's value that reached the access only from the side would be unwritten there.
void McVnDominance::HoistSources(const McInst& inst, McBlock& block) {
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        const McOperand* src = inst.GetSrc(i);
        McInst* def = src && !src->IsImmediateKind() ? src->def : nullptr;
        if (def && def->Block() && !tree->Dominates(def->Block(), &block)) {
            HoistSources(*def, block);
            def->Unlink();
            block.InsertInstBeforeExitOps(def);
        }
    }
}

// The two sides of a two-way branch that only the branch leads to: each lane of its block goes on into one of them.
McBlock* McVnDominance::SiblingSide(const McBlock& side) const {
    McBlock* branch = side.NumPreds() == 1 ? side.GetPred(0) : nullptr;
    if (!branch || branch->NumSuccs() != 2 || branch->flags.Has(McBlockFlag::WholeQuad) || branch->Callee() ||
        !McVnBlockReachable(branch)) {
        return nullptr;
    }
    McBlock* other = branch->GetSucc(0) == &side ? branch->GetSucc(1) : branch->GetSucc(0);
    return other != &side && branch->GetSucc(0) != branch->GetSucc(1) && other->NumPreds() == 1 ? other : nullptr;
}

// Equal stores that begin the two sides of a branch, with nothing before either on its side that accesses memory or
// ends lanes, become one store at the end of the block that branches. Every lane of that block goes on into one of
// the sides and stores there first: it now stores the same data to the same place a little earlier, with no access
// of its own between, and the lanes of both sides store in one instruction.
bool McVnDominance::MergeStoreOfSiblingArm(McInst& inst) {
    if (engine.Settings().sameChainStores || !inst.IsStore() || !inst.IsBuffer() || inst.IsAtomic() ||
        inst.NumDsts() != 1 || !inst.GetDst(0)->Is(McOperandKind::UavToken) || inst.Has(McFlag::Volatile)) {
        return false;
    }
    McBlock* otherSide = SiblingSide(*inst.Block());
    if (!otherSide ||
        FirstBeforeAnyAccess(*inst.Block(), [&](const McInst& other) { return &other == &inst; }) != &inst) {
        return false;
    }
    McVnResolveSrcCopies(engine, inst);
    McInst* earlier = FirstBeforeAnyAccess(
        *otherSide, [&](const McInst& other) { return StoresAlike(other, inst) && !other.Has(McFlag::Volatile); });
    McBlock* branch = inst.Block()->GetPred(0);
    if (!earlier || !SourcesReach(*earlier, *branch)) {
        return false;
    }
    HoistSources(*earlier, *branch);
    earlier->Unlink();
    branch->InsertInstBeforeExitOps(earlier);
    DropRepeatedStore(inst, *earlier);
    return true;
}

// A phi stands for an equal phi of its own block alone: there the same values come in along the same edges.
bool McVnDominance::MergePhiOfItsBlock(McInst& inst) {
    McOperand* dst = inst.GetDst(0);
    const McVnOperandInfo* info = McVnInfoOf(engine, dst);
    if (inst.NumDsts() != 1 || !IsValueKind(dst->kind) || !info || !info->entry || info->entry->number == kVnOpen ||
        func.IsMarked(&inst)) {
        return false;
    }
    auto [found, added] = phis_.try_emplace(info->entry->number, &inst);
    McInst* earlier = found->second;
    if (added || earlier == &inst || !earlier->IsLive() || earlier->Block() != inst.Block() ||
        earlier->GetDst(0)->size != dst->size || earlier->GetDst(0)->kind != dst->kind) {
        found->second = &inst;
        return false;
    }
    McVnReplaceByCopy(engine, dst, earlier->GetDst(0), 0, dst->size, McExtension::None);
    return true;
}

McBlock* McVnKillHome(const McInst& kill) {
    const McBlock* block = kill.Block();
    const McRegion* region = block->region;
    McBlock* head = region && region->IsIf() ? region->head : nullptr;
    const McInst* branch = head && head != block ? head->GetTerminator() : nullptr;
    const McOperand* mask = kill.NumSrcs() > 0 ? kill.GetSrc(0) : nullptr;
    if (!kill.IsKill() || kill.Has(McFlag::Volatile) || kill.Has(McFlag::Required) || !branch ||
        !branch->Is(McOp::IfThBit0, McOp::IfThBit1) || head->NumSuccs() != 2 || !mask || mask->IsImmediateKind() ||
        branch->GetSrc(0) != mask || branch->GetSrcByteOffset(0) != kill.GetSrcByteOffset(0) ||
        branch->GetSrcAccessSize(0) != kill.GetSrcAccessSize(0) || head->flags.Has(McBlockFlag::WholeQuad) ||
        head->Callee() || block == region->end || block->NumPreds() != 1) {
        return nullptr;
    }
    // An if on bit 1 sends the lanes whose condition is set to its first successor, one on bit 0 to its second; the
    // kill must be one of all the lanes of its arm, which are then the lanes that it kills in the if's block.
    const int arm = head->GetSucc(0) == block ? 0 : head->GetSucc(1) == block ? 1 : -1;
    if (arm < 0 || kill.Is(McOp::Killnz) != ((arm == 0) == branch->Is(McOp::IfThBit1))) {
        return nullptr;
    }
    // Before it the lanes of the arm would store, export or compute for their quads what they no longer do once it
    // goes up: it must open the arm.
    for (const McInst* other = kill.Prev(); other; other = other->Prev()) {
        if (!other->IsPhi()) {
            return nullptr;
        }
    }
    // Up the dominator tree to the if's block, or to the block that computes the mask if that comes first, the kill
    // goes to the block of the smallest loop depth, the highest of them where they tie. The arm's one way in is from
    // the if's block, so the way up is the kill's block and the if's, where the kill's lanes are those of the mask.
    const McBlock* maskBlock = mask->def ? mask->def->Block() : nullptr;
    const McBlock* best = nullptr;
    for (const McBlock* b = block; b; b = b->dom.parent) {
        if (!b->flags.Has(McBlockFlag::WholeQuad) && !b->Callee() && (!best || b->LoopDepth() <= best->LoopDepth())) {
            best = b;
        }
        if (b == head || b == maskBlock) {
            break;
        }
    }
    return best == head ? head : nullptr;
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
    if (inst.IsKill() && !instInfo->place->home) {
        instInfo->place->home = McVnKillHome(inst);
    }
    if (MergeRepeatedStore(inst) || MergeStoreOfSiblingArm(inst) || MergeLoadOfSiblingArm(inst) ||
        (inst.IsPhi() && MergePhiOfItsBlock(inst))) {
        return true;
    }
    const McOperand* dst0 = inst.GetDst(0);
    McVnOperandInfo* info = McVnInfoOf(engine, dst0);
    if (!dst0 || !IsValueKind(dst0->kind) || McVnIsPinned(inst) || !info || !info->entry ||
        info->entry->number == kVnOpen) {
        McVnResolveSrcCopies(engine, inst);
        return false;
    }
    McVnEntry* e = info->entry;
    auto* found = table_.Find(e->number);
    if (!found) {
        table_.TryEmplace(e->number, e);
        McVnResolveSrcCopies(engine, inst);
        McVnEarliestBlock(*this, inst);
        return false;
    }
    McInst& earlier = *found->value->Inst();
    if (!earlier.Block()) {
        found->value = e;
        McVnResolveSrcCopies(engine, inst);
        McVnEarliestBlock(*this, inst);
        return false;
    }
    McBlock* home = HomeOrBlock(earlier);
    const bool replaceable = earlier.Block() && &earlier != &inst && inst.NumDsts() == 1 && earlier.NumDsts() == 1 &&
                             McVnIsMergeable(inst) && earlier.GetDst(0)->size == dst0->size &&
                             earlier.GetDst(0)->kind == dst0->kind && !func.IsMarked(&inst);
    if (!McVnReusesAcrossBlocks(inst) && earlier.Block() != inst.Block()) {
        found->value = e;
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
        found->value = e;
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
