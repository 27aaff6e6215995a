// The register state of the spill walk, the choice of registers for its values, and the code that brings values back.

#include "compiler/mcpasses/regalloc/spill/spiller.h"

#include <algorithm>

#include "compiler/mc/inst_kinds.h"
#include "compiler/mcpasses/regalloc/prepare/constraints.h"
#include "compiler/mcpasses/regalloc/queries.h"
#include "compiler/mcpasses/regalloc/run_tracker.h"
#include "compiler/mcpasses/regalloc/spill/spill_services.h"

namespace yub::sc {
namespace {

// Tracks which register holds each dword of a value during the spill walk, picks registers for
// values, and emits the code that brings evicted ones back. The slots map a value dword to its
// location, owners maps a register to its value, and the caller's live set and busy bits complete
// the picture, so the four are updated together. ReloadValue and MaterialiseCopy ask
// ChooseRegister for a place, which may evict other values, then insert a reload or a clone and
// record the new location. The constructor must fill the slots from the definitions first, since
// the tuple lookups depend on them.
McRaSpillWriter* MakeWriter(McRegAllocator& ra, RegFile file) {
    McRaMemorySpillWriter* memory = nullptr;
    if (file == RegFile::Vector) {
        memory = ra.arena.New<McRaScratchSpillWriter>(ra, file);
    } else if (ra.spillsScalarsToMemory) {
        memory = ra.arena.New<McRaScalarMemorySpillWriter>(ra, file);
    } else {
        // This writer leaves early because FindScratchOperands below takes a memory spill writer,
        // which this one is not.
        return ra.arena.New<McRaLaneSpillWriter>(ra, file);
    }
    FindScratchOperands(*memory, ra.prologueMerge);
    return memory;
}

// Keeps the value number an instruction had before it was renamed. EdgeInputOf and
// PhiSourceInRegisters use it to get back from a number at or above numbers to the original one.
// An existing record is overwritten in place.
void SetOrigin(McRegAllocator& ra, McInst& inst, uint32_t unit) {
    McRaInstInfo& info = RaInfo(inst);
    if (!info.spill) {
        info.spill = ra.arena.New<McRaSpillRecord>();
    }
    *info.spill = {static_cast<int32_t>(unit), -1};
}

}  // namespace

// Each dword of a definition gets its own slot naming the same instruction and destination, so the
// whole tuple can be found from one part of it: a 4-dword destination numbered 8 fills slots 8 to
// 11. A number that no visited instruction defines keeps a slot without a definition.
McRaSpiller::McRaSpiller(McRegAllocator& ra, RegFile file)
    : ra(ra),
      compiler(ra.compiler),
      func(ra.func),
      unit(*ra.unit),
      file(file),
      allocatable(ra.budget.Limit(file)),
      numbers(unit.valueCount[file]),
      bound(unit.livenessCount[file]),
      registerCount(ra.budget.physical[file]),
      slots(ra.arena.NewArray<RaValueSlot>(numbers)),
      writer(MakeWriter(ra, file)),
      pinSets{U32Set(ra.arena), U32Set(ra.arena), U32Set(ra.arena), U32Set(ra.arena)},
      owners(ra.arena.NewArray<int32_t>(allocatable, -1)),
      currentDefs(ra.arena),
      entryDefs(ra.arena),
      conflicts(BitVector::Create(ra.arena, registerCount)),
      unavailable(BitVector::Create(ra.arena, registerCount)),
      madePhis(ra.arena),
      edgeList_(ra.arena) {
    ArenaVector<McBlock*>& order = unit.blocks[file];
    // Blocks are visited last to first, so when several blocks define one number, the slot ends up
    // with the definition from the block that comes first in the order.
    for (uint32_t i = order.Size(); i-- > 0;) {
        for (McInst* inst : order[i]->Insts()) {
            McRaInstInfo& info = RaInfo(*inst);
            if (info.Has(RaFlag::NoRegisterDst)) {
                continue;
            }
            bool defines = false;
            for (uint32_t d = 0; d < inst->NumDsts(); ++d) {
                const McOperand* dst = inst->GetDst(d);
                if (!dst || !InFile(dst->kind) || dst->number < 0) {
                    continue;
                }
                defines = true;
                for (uint32_t k = 0; k < dst->Dwords(); ++k) {
                    if (const uint32_t v = static_cast<uint32_t>(dst->number) + k; v < numbers) {
                        // A pinned value starts with a count of one that belongs to no pin set.
                        // Draining the sets therefore cannot bring it to zero, and the choice of
                        // registers keeps stepping over it.
                        slots[v] = {{}, inst, d, info.IsPinnedIn(file) ? 1u : 0u};
                    }
                }
            }
            if (defines) {
                info.ClearLocations();
                for (uint32_t d = 0; d < inst->NumDsts(); ++d) {
                    info.SetLocation(d, McRaInstInfo::kUnassigned);
                }
            }
        }
    }
}

bool McRaSpiller::InFile(McOperandKind kind) const {
    return kind == FixedKind() || kind == NewValueKind();
}

// The byte offset is turned into dwords, so a source reading value 8 at byte 4 gives 9. The result
// is -1 for an absent operand, another register file, a number out of range or a number with no
// definition, and callers test for that before indexing slots.
int32_t McRaSpiller::SrcNumber(const McInst& inst, uint32_t src) const {
    const McOperand* operand = inst.GetSrc(src);
    if (!operand || !InFile(operand->kind)) {
        return -1;
    }
    const int32_t v = operand->number + inst.GetSrcByteOffset(src) / 4;
    return v >= 0 && static_cast<uint32_t>(v) < numbers && slots[static_cast<uint32_t>(v)].def ? v : -1;
}

// A number without a definition counts as a tuple of one dword that starts at itself, which
// DwordsOf matches by returning 1.
uint32_t McRaSpiller::FirstOf(uint32_t v) const {
    const RaValueSlot& slot = slots[v];
    return slot.def ? static_cast<uint32_t>(slot.def->GetDst(slot.dst)->number) : v;
}

uint32_t McRaSpiller::DwordsOf(uint32_t v) const {
    const RaValueSlot& slot = slots[v];
    return slot.def ? slot.def->GetDst(slot.dst)->Dwords() : 1;
}

// Zero means no alignment is known. ChooseRegister raises it to 1 before dividing by it.
uint32_t McRaSpiller::AlignmentOf(const McInst& inst, uint32_t dst) const {
    return inst.Info() ? RaInfo(inst).Constraint(dst).alignment : 0;
}

int32_t McRaSpiller::ReservedTemp(int32_t code) const {
    return ra.budget.ReservedTemp(file, code, unit);
}

uint32_t McRaSpiller::NumPreds(const McBlock& block) const {
    return block.NumPreds() + (file == RegFile::Scalar ? block.auxPreds.Size() : 0);
}

// Auxiliary predecessors are numbered after the ordinary ones: with two ordinary predecessors,
// index 2 is the first auxiliary one. NumPreds counts them for the scalar file alone, so index and
// count must come from the same pair of functions.
McBlock* McRaSpiller::Pred(const McBlock& block, uint32_t i) const {
    return i < block.NumPreds() ? block.GetPred(i) : block.auxPreds.ValueAt(i - block.NumPreds());
}

uint32_t McRaSpiller::NumSuccs(const McBlock& block) const {
    return block.NumSuccs() + (file == RegFile::Scalar ? block.auxSuccs.Size() : 0);
}

McBlock* McRaSpiller::Succ(const McBlock& block, uint32_t i) const {
    return i < block.NumSuccs() ? block.GetSucc(i) : block.auxSuccs.ValueAt(i - block.NumSuccs());
}

McBlock* McRaSpiller::FunctionEntryBlock(const McBlock& block) {
    const McRoutine* routine = block.Routine();
    return routine ? routine->head : nullptr;
}

// Register state.

void McRaSpiller::ReserveRegisters(BitVector& target, bool withTemps) const {
    // Registers past the budget are marked as taken, so a search over the bits cannot return them.
    // With a limit of 100 out of 104, bits 100 to 103 are set.
    if (allocatable < registerCount) {
        target.SetRange(allocatable, registerCount - allocatable);
    }
    if (!withTemps || (file == RegFile::Scalar && !ScalarSpillClausesOn(ra))) {
        return;
    }
    for (int32_t code : {McRaInstInfo::kSpillTemp, McRaInstInfo::kMergeReloadTemp}) {
        if (const int32_t reg = ReservedTemp(code); reg >= 0) {
            target.SetBit(static_cast<uint32_t>(reg));
        }
    }
}

// Releases come in two phases, and a call handles the one named by afterDsts. The busy bit is
// cleared even for a tied value, but such a value keeps its location and owner, so a destination
// can still find the register it is tied to.
void McRaSpiller::ReleasePending(std::span<const RaRelease> releases, BitVector& busy, const BitVector& tied,
                                 bool afterDsts) {
    for (const RaRelease& release : releases) {
        if (release.afterDsts != afterDsts || release.reg >= registerCount) {
            continue;
        }
        busy.ClearBit(release.reg);
        // owners has one entry per allocatable register, so a higher register has nothing more to
        // undo.
        if (release.reg >= allocatable) {
            continue;
        }
        const int32_t v = owners[release.reg];
        // The owner is dropped only if its slot still names this register. A value that has moved
        // elsewhere since must keep its newer location.
        if (v >= 0 && slots[static_cast<uint32_t>(v)].location == RegLocation{static_cast<int16_t>(release.reg), 0} &&
            !tied.TestBit(static_cast<uint32_t>(v))) {
            slots[static_cast<uint32_t>(v)].location = {};
            owners[release.reg] = -1;
        }
    }
}

// When a source reads a dword that is no longer live, the live rest of its definition is released
// too, so the whole tuple can come back in consecutive registers. If a source reads 9 and 10 of a
// value spanning 8 to 11 and 10 is missing, then 8, 9 and 11 are released. The result is false
// when a pinned dword had to stay.
bool McRaSpiller::ReleaseBrokenTuples(const McInst& inst, BitVector& busy, SparseBitSet& live) {
    bool pinnedPart = false;
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        const int32_t v = SrcNumber(inst, i);
        if (v < 0) {
            continue;
        }
        bool missing = false;
        for (uint32_t k = 0; k < SrcDwords(inst, i); ++k) {
            missing |= static_cast<uint32_t>(v) + k >= numbers || !live.Contains(static_cast<uint32_t>(v) + k);
        }
        if (!missing) {
            continue;
        }
        const uint32_t first = FirstOf(static_cast<uint32_t>(v));
        for (uint32_t k = 0; k < DwordsOf(static_cast<uint32_t>(v)); ++k) {
            const uint32_t u = first + k;
            if (!live.Contains(u)) {
                continue;
            }
            if (slots[u].pins != 0) {
                pinnedPart = true;
                continue;
            }
            live.TestAndClear(u);
            if (slots[u].location.IsAssigned()) {
                // The entry in owners stays behind. CanTakeRange and EvictRange read it only under
                // a set busy bit, and whoever sets that bit again for an allocatable register
                // writes a new owner.
                busy.ClearBit(static_cast<uint32_t>(slots[u].location.reg));
            }
            slots[u].location = {};
        }
    }
    return !pinnedPart;
}

void McRaSpiller::EvictCallClobbered(const McInst& call, BitVector& busy, SparseBitSet& live) {
    const McOperand* callee = call.GetSrc(1);
    // This set is scratch shared with ChooseRegister, which also clears it at the start, so its
    // contents do not last across calls to either.
    conflicts->ClearAll();
    if (callee && callee->Is(McOperandKind::ObjectRef) && callee->signature) {
        for (uint32_t reg : RegistersOf(callee->signature->givenRegs, file)) {
            if (reg < registerCount) {
                conflicts->SetBit(reg);
            }
        }
    }
    // What follows takes registers out of the clobbered set again: those past the budget, the
    // reserved temporaries, and those holding the call's own sources, which must still be readable
    // at the call. These steps have to come after the set is filled.
    if (allocatable < registerCount) {
        conflicts->ClearRange(allocatable, registerCount - allocatable);
    }
    for (int32_t code : {McRaInstInfo::kSpillTemp, McRaInstInfo::kMergeReloadTemp}) {
        if (const int32_t reg = ReservedTemp(code); reg >= 0) {
            conflicts->ClearBit(static_cast<uint32_t>(reg));
        }
    }
    for (uint32_t i = 0; i < call.NumSrcs(); ++i) {
        if (!call.GetSrc(i) || !InFile(call.SrcKind(i))) {
            continue;
        }
        for (uint32_t k = 0; k < SrcDwords(call, i); ++k) {
            const int32_t v = call.GetSrcReg(i) + static_cast<int32_t>(k);
            if (v >= 0 && static_cast<uint32_t>(v) < numbers && slots[static_cast<uint32_t>(v)].location.IsAssigned()) {
                conflicts->ClearBit(static_cast<uint32_t>(slots[static_cast<uint32_t>(v)].location.reg));
            }
        }
    }
    for (uint32_t reg : *conflicts) {
        if (busy.TestBit(reg)) {
            EvictRange(static_cast<int32_t>(reg), 1, busy, live);
        }
    }
}

// Gives the register in which a block expects a dword on entry. The location is recorded for the
// first dword of a tuple and the rest follow from it: if value 8 sits in register 20, dword 10 is
// expected in 22.
RegLocation McRaSpiller::ExpectedEntryLocation(uint32_t v, const McBlock& block) const {
    const RaValueSlot& slot = slots[v];
    const uint32_t first = FirstOf(v);
    // These numbers have no recorded destination to consult, so the current slot is the only
    // source for the location.
    if (first < unit.baseCount[file] || !slot.def) {
        if (!slot.location.IsAssigned()) {
            ra.FailOutOfRegisters();
        }
        return {slot.location.reg, 0};
    }
    const auto shift = static_cast<int16_t>(v - first);
    const int32_t assigned = RaInfo(*slot.def).Location(slot.dst);
    const RegLocation own = DecodeLocation(assigned);
    const RaReplacement* replacement = CurrentDef(block, first);
    RegLocation result;
    // A lane write keeps its full decoded location, including the second field that the other
    // cases set to zero, and a replacement in the block does not override it.
    if (slot.def->Is(McOp::VWritelaneB32)) {
        result = own;
    } else if (replacement && replacement->inst->Info() && RaInfo(*replacement->inst).Location(0) >= 0) {
        result = {DecodeLocation(RaInfo(*replacement->inst).Location(0)).reg, 0};
    } else {
        result = {own.reg, 0};
    }
    if (!result.IsAssigned()) {
        // The value never got a register, so no block can expect it in one.
        ra.FailOutOfRegisters();
    }
    result.reg = static_cast<int16_t>(result.reg + shift);
    return result;
}

// A phi source is defined by a copy, and the value is what that copy reads. The number returned is
// without the slice offset, which is given separately in dwords. A value renamed past numbers is
// traced back through its spill record.
McRaSpiller::EdgeInput McRaSpiller::EdgeInputOf(const McInst& phi, uint32_t src) const {
    McInst* copy = phi.SrcDef(src);
    McInst* value = copy ? copy->SrcDef(0) : nullptr;
    const uint32_t offset = copy ? copy->GetSrcByteOffset(0) / 4 : 0;
    uint32_t v = copy && copy->GetSrc(0) ? static_cast<uint32_t>(std::max(copy->GetSrcReg(0), 0)) : 0;
    if (v >= numbers && value && value->Info() && RaInfo(*value).spill) {
        v = static_cast<uint32_t>(RaInfo(*value).spill->unit);
    }
    return {copy, value, v, offset};
}

bool McRaSpiller::PhiSourceInRegisters(const McInst& phi, uint32_t src) const {
    const McBlock* pred = Pred(*phi.Block(), src);
    // A predecessor that the walk has not reached has no exit state to compare with, so its source
    // is assumed to be in registers. Immediates need no register at all.
    if (!pred || !IsProcessed(*pred)) {
        return true;
    }
    const McInst* copy = phi.SrcDef(src);
    if (!copy || !copy->GetSrc(0) || copy->GetSrc(0)->IsImmediateKind()) {
        return true;
    }
    const McInst* value = copy->SrcDef(0);
    const uint32_t offset = copy->GetSrcByteOffset(0) / 4;
    const auto w = static_cast<uint32_t>(copy->GetSrcReg(0)) + offset;
    const SparseBitSet* exit = RaInfo(*pred).liveOut;
    for (uint32_t k = 0; k < SrcDwords(*copy, 0); ++k) {
        uint32_t u = w + k;
        if (u >= numbers) {
            const McRaSpillRecord* origin = value && value->Info() ? RaInfo(*value).spill : nullptr;
            if (!origin) {
                return false;
            }
            u = offset + static_cast<uint32_t>(origin->unit);
        }
        if (u >= numbers) {
            return false;
        }
        // Numbers from bound upwards lie outside the liveness sets, so their slot decides. Below
        // it the predecessor's exit set decides, and a missing set counts as not being in
        // registers.
        if (u >= bound) {
            if (!slots[u].location.IsAssigned()) {
                return false;
            }
        } else if (!exit || u >= exit->Universe() || !exit->Contains(u)) {
            return false;
        }
    }
    return true;
}

// A new phi needs a settled input from each predecessor, so one that is unprocessed or whose
// replacement is provisional blocks it. A predecessor with no replacement does not.
bool McRaSpiller::NewPhiBlocked(const McBlock& block, uint32_t v) const {
    for (uint32_t j = 0; j < NumPreds(block); ++j) {
        const McBlock& pred = *Pred(block, j);
        if (!IsProcessed(pred)) {
            return true;
        }
        if (const RaReplacement* replacement = CurrentDef(pred, v); replacement && replacement->provisional) {
            return true;
        }
    }
    return false;
}

RaDecodedConstraint McRaSpiller::DestinationConstraint(const McInst& inst, uint32_t dst, bool withLocation) const {
    RaDecodedConstraint decoded;
    const McRaDstConstraint& constraint = RaInfo(inst).Constraint(dst);
    using Kind = McRaDstConstraint::Kind;
    if (constraint.kind == Kind::FixedRegister) {
        decoded.valid = decoded.binding = true;
        decoded.file = constraint.file;
        decoded.reg = static_cast<int32_t>(constraint.reg);
        return decoded;
    }
    if (constraint.kind != Kind::TiedToSource && constraint.kind != Kind::PrefersSource) {
        return decoded;
    }
    // A tied destination must use the source's register, while a preference is only a hint.
    // Callers tell them apart by this flag, as both are reported as valid.
    decoded.binding = constraint.kind == Kind::TiedToSource;
    const uint32_t src = constraint.source;
    const McOperandKind kind = inst.SrcKind(src);
    if (!IsPhysicalReg(kind) && !IsVirtualReg(kind)) {
        // A source that is not a register has no location to share, so the result is empty again,
        // including the binding flag set above.
        return {};
    }
    decoded.valid = true;
    decoded.file = file;
    decoded.sourceUnit = SrcNumber(inst, src);
    if (withLocation) {
        decoded.reg = decoded.sourceUnit < 0 ? -1 : slots[static_cast<uint32_t>(decoded.sourceUnit)].location.reg;
        decoded.dwords = SrcDwords(inst, src);
    }
    return decoded;
}

const RaReplacement* McRaSpiller::CurrentDef(const McBlock& block, uint32_t v) const {
    const auto found = currentDefs.find({block.Number(), v});
    return found == currentDefs.end() ? nullptr : &found->second;
}

const RaReplacement* McRaSpiller::EntryDef(const McBlock& block, uint32_t v) const {
    const auto found = entryDefs.find({block.Number(), v});
    return found == entryDefs.end() ? nullptr : &found->second;
}

void McRaSpiller::SetCurrentDef(const McBlock& block, uint32_t v, McInst* inst, bool provisional) {
    currentDefs.insert_or_assign({block.Number(), v}, RaReplacement{inst, provisional});
}

void McRaSpiller::SetEntryDef(const McBlock& block, uint32_t v, McInst* inst, bool provisional) {
    entryDefs.insert_or_assign({block.Number(), v}, RaReplacement{inst, provisional});
}

// The count in the slot equals the number of sets that hold the value, plus one if it is pinned
// for good. Pinning twice in the same set adds one, which DrainPinSet takes back once.
void McRaSpiller::Pin(PinSet set, uint32_t v) {
    if (v < numbers && pinSets[set].Insert(v).second) {
        ++slots[v].pins;
    }
}

void McRaSpiller::DrainPinSet(PinSet set) {
    for (uint32_t v : pinSets[set]) {
        --slots[v].pins;
    }
    pinSets[set].Clear();
}

// Hands the pins of one instruction over to the group. A value new to the group set keeps its
// count. One that is already there was counted twice, so it goes from 2 to 1 and stays pinned.
void McRaSpiller::DeferInstructionPins() {
    for (uint32_t v : pinSets[InstructionPins]) {
        if (!pinSets[GroupPins].Insert(v).second) {
            --slots[v].pins;
        }
    }
    pinSets[InstructionPins].Clear();
}

// Nothing of the LDS unit is computed again where the value is wanted: a swizzle or permute reads other lanes, which
// may not be active there, and a read finds what was written to LDS since.
bool McRaSpiller::IsRematerialisable(const McInst& inst, uint32_t depth) const {
    if (static_cast<int32_t>(depth) >= compiler.Limits().rematerialisationDepth || inst.IsPhi() ||
        inst.IsTerminator() || inst.IsDs() || inst.Has(McFlag::WritesInactiveLanes) ||
        inst.Block()->flags.Has(McBlockFlag::WholeQuad) || inst.NumDsts() != 1 ||
        inst.Is(McOp::InitRetAddr, McOp::InitArgs, McOp::RetValues, McOp::InitOpnd) ||
        inst.GetDstKind() != NewValueKind() || !inst.Info()) {
        return false;
    }
    // The checks below ensure that the sources can be computed inside the destination's own
    // registers, where MaterialiseCopy lays them out one after another. Two 2-dword sources fit a
    // 4-dword result at offsets 0 and 2, while a third would exceed it.
    uint32_t alignment = AlignmentOf(inst, 0);
    uint32_t total = 0;
    for (uint32_t i = 0; i < inst.NumSrcs(); ++i) {
        const McOperandKind kind = inst.SrcKind(i);
        if (kind == McOperandKind::Immediate || kind == McOperandKind::BlockRef) {
            continue;
        }
        const McInst* def = inst.SrcDef(i);
        if (!def || !def->GetDst()) {
            return false;
        }
        const uint32_t sourceAlignment = AlignmentOf(*def, 0);
        const uint32_t sourceDwords = def->GetDst()->Dwords();
        // A source may not ask for more alignment than the place it gets can promise, and its
        // width must be a multiple of its alignment. The depth limit bounds the recursion.
        if (sourceAlignment > alignment || (sourceAlignment != 0 && sourceDwords % sourceAlignment != 0) ||
            !IsRematerialisable(*def, depth + 1)) {
            return false;
        }
        total += sourceDwords;
        // The promise weakens with each source: after one with alignment 1 the next offset may be
        // odd, so a later source with alignment 2 is refused.
        alignment = std::min(alignment, sourceAlignment);
    }
    return total <= inst.GetDst()->Dwords();
}

// The flag steers two choices later on: ChooseRegister prefers to evict such values, and
// MaterialiseCopy clones such sources instead of reading them. The test does not read the flag
// itself, so the order of marking does not matter.
void McRaSpiller::MarkRematerialisable() {
    for (McBlock* block : unit.blocks[file]) {
        for (McInst* inst : block->Insts()) {
            if (inst->IsLive() && inst->Info() && !RaInfo(*inst).Has(RaFlag::NoRegisterDst) &&
                IsRematerialisable(*inst, 0)) {
                RaInfo(*inst).flags.Set(RaFlag::Rematerialised);
            }
        }
    }
}

// Register choice.

bool McRaSpiller::CanTakeRange(int32_t r, uint32_t n, const BitVector& taken) const {
    if (r < 0 || static_cast<uint32_t>(r) + n > allocatable) {
        return false;
    }
    const auto inRange = [&](int32_t reg) { return reg >= r && reg < r + static_cast<int32_t>(n); };
    // ReservedTemp gives a negative number when there is no such register. As r is not negative
    // here, that number cannot fall in the range.
    if (file == RegFile::Vector && inRange(ReservedTemp(McRaInstInfo::kMergeReloadTemp))) {
        return false;
    }
    if ((file == RegFile::Vector || ScalarSpillClausesOn(ra)) && inRange(ReservedTemp(McRaInstInfo::kSpillTemp))) {
        return false;
    }
    for (uint32_t q = static_cast<uint32_t>(r); q < static_cast<uint32_t>(r) + n; ++q) {
        // An occupied register does not rule the range out unless its owner is pinned. The range
        // may therefore still hold values, and the caller has to evict them before using it.
        if (taken.TestBit(q) && owners[q] >= 0 && slots[static_cast<uint32_t>(owners[q])].pins != 0) {
            return false;
        }
    }
    return true;
}

// Removes the values from busy, live, slots and owners in one go. No store is emitted here, since
// StoreWhatHasNoHome sees to that when a value is reloaded. Pins are not tested either, so that is
// up to the caller.
void McRaSpiller::EvictRange(int32_t r, uint32_t n, BitVector& taken, SparseBitSet& live) {
    for (uint32_t q = static_cast<uint32_t>(r); q < static_cast<uint32_t>(r) + n && q < taken.BitCount(); ++q) {
        if (!taken.TestBit(q)) {
            continue;
        }
        taken.ClearBit(q);
        if (q < allocatable && owners[q] >= 0) {
            const auto owner = static_cast<uint32_t>(owners[q]);
            live.TestAndClear(owner);
            slots[owner].location = {};
            owners[q] = -1;
        }
    }
}

// Tries a free range first, then evicts. The result is not marked as taken: the caller must set
// busy, live, the slot and the owner itself. It is -1 when eviction is not allowed, or when
// mayFail is set and no range can be cleared. Otherwise running out is reported through
// FailOutOfRegisters.
int32_t McRaSpiller::ChooseRegister(uint32_t v, uint32_t n, uint32_t alignment, SparseBitSet* live, BitVector* taken,
                                    bool mayEvict, bool ignoreConflicts, bool mayFail) {
    YUB_ASSERT(live && taken);
    const uint32_t align = std::max(alignment, 1u);
    conflicts->ClearAll();
    if (const McRaExclusionTable* table = ra.exclusions[file]) {
        table->UnionInto(v, n, *conflicts);
    }
    auto firstFree = [&](bool withConflicts) -> int32_t {
        // The scratch set is rebuilt for each attempt, because eviction changes taken between
        // attempts. Reserved registers are avoided only if they are already set in taken.
        unavailable->Assign(*taken);
        if (withConflicts) {
            unavailable->Or(*conflicts);
        }
        if (heldByWaitingLanes) {
            unavailable->Or(*heldByWaitingLanes);
        }
        const std::optional<size_t> found = AlignedRangeAlloc(*unavailable, 0, n, align);
        return found ? static_cast<int32_t>(*found) : -1;
    };
    if (const int32_t free = firstFree(true); free >= 0) {
        return free;
    }
    if (!mayEvict) {
        return -1;
    }
    if (ignoreConflicts) {
        if (const int32_t free = firstFree(false); free >= 0) {
            return free;
        }
    }

    int32_t chosen = -1;
    const uint32_t passes = ignoreConflicts ? 5 : 4;
    // The passes go from the cheapest victim to the dearest. Pass 0 wants a recomputable value
    // that covers the request alone, and pass 1 lets a recomputable value be the start of a wider
    // range. Passes 2 and 3 do the same for values of either sort. Pass 4 repeats pass 3 but
    // accepts conflicting registers, and runs only with ignoreConflicts.
    for (uint32_t pass = 0; pass < passes && chosen < 0; ++pass) {
        uint32_t stepOverUntil = 0;
        for (uint32_t member : *live) {
            if (member < stepOverUntil || member >= numbers || slots[member].pins != 0) {
                continue;
            }
            const uint32_t first = FirstOf(member);
            const uint32_t width = DwordsOf(member);
            // A tuple is judged once per pass, at its first unpinned live member: for a value
            // spanning 8 to 11 this becomes 12, and 9 to 11 are stepped over.
            stepOverUntil = first + width;
            bool allLive = true;
            bool conflicting = false;
            for (uint32_t k = 0; k < width; ++k) {
                const uint32_t d = first + k;
                const bool isLive = d < numbers && live->Contains(d);
                allLive &= isLive;
                conflicting |= isLive && slots[d].location.IsAssigned() &&
                               conflicts->TestBit(static_cast<uint32_t>(slots[d].location.reg));
            }
            // The first dword must be live, because its register becomes the start of the range
            // that is taken.
            if ((pass != 4 && conflicting) || first >= numbers || !live->Contains(first)) {
                continue;
            }
            const int32_t reg = slots[first].location.reg;
            if (reg < 0 || reg % static_cast<int32_t>(align) != 0 || HeldByWaitingLanes(reg, n)) {
                continue;
            }
            // The victim alone frees enough: a request for 2 dwords fits a fully live value of 4,
            // but a request for 4 does not fit a value of 2 and must pass CanTakeRange, which
            // looks at the neighbours too.
            const bool fits = n <= width && allLive;
            const bool recomputable = RaInfo(*slots[first].def).Has(RaFlag::Rematerialised);
            const bool take = pass == 0   ? recomputable && fits
                              : pass == 1 ? recomputable && CanTakeRange(reg, n, *taken)
                              : pass == 2 ? fits
                                          : CanTakeRange(reg, n, *taken);
            if (take) {
                chosen = reg;
                break;
            }
        }
    }
    if (chosen < 0) {
        // No single value gave a start, so aligned positions are tried instead. The free flag asks
        // only that the first register is unoccupied, and the rest of the range may hold unpinned
        // values, which are evicted below.
        auto scan = [&](bool free, bool withConflicts) -> int32_t {
            for (uint32_t r = 0; r + n <= taken->BitCount(); r += align) {
                if ((free && taken->TestBit(r)) || (withConflicts && conflicts->AnyInRange(r, n)) ||
                    HeldByWaitingLanes(static_cast<int32_t>(r), n) ||
                    !CanTakeRange(static_cast<int32_t>(r), n, *taken)) {
                    continue;
                }
                return static_cast<int32_t>(r);
            }
            return -1;
        };
        chosen = scan(true, true);
        if (chosen < 0 && !ignoreConflicts) {
            chosen = scan(false, true);
        }
        if (chosen < 0 && !ignoreConflicts && !mayFail) {
            ra.FailOutOfRegisters();
        }
        if (chosen < 0) {
            chosen = scan(true, false);
        }
        if (chosen < 0) {
            chosen = scan(false, false);
        }
        if (chosen < 0) {
            if (mayFail) {
                return -1;
            }
            ra.FailOutOfRegisters();
        }
    }
    // The search runs again after the eviction and may settle on a different range. If 4 was free
    // and 5 and 6 were evicted for a request of 2, it can return 4. Registers that respect the
    // conflicts are again preferred.
    EvictRange(chosen, n, *taken, *live);
    if (const int32_t free = firstFree(true); free >= 0) {
        return free;
    }
    return firstFree(false);
}

// Values brought back.

McInst* CopyInsertPoint(const McBlock& block, McInst& use) {
    // A reload for a phi copy goes in front of the whole group of copies, so the group stays in
    // one piece.
    if (!use.Info() || !RaInfo(use).linkedPhi) {
        return &use;
    }
    const ArenaVector<McInst*>& group = RaInfo(block).phiCopies;
    return group.Empty() ? &use : group[0];
}

// Computes a value again in front of its use by cloning the definition and, through the work list,
// those sources that are recomputable too. Without live and taken, the clones are made but get no
// registers.
McInst* McRaSpiller::MaterialiseCopy(McInst& def, McInst& use, SparseBitSet* live, BitVector* taken, bool mayFail) {
    const uint32_t n = def.GetDst()->Dwords();
    const auto value = static_cast<uint32_t>(def.GetDst()->number);
    const bool places = live && taken;
    int32_t reg = -1;
    if (places) {
        reg = ChooseRegister(value, n, AlignmentOf(def, 0), live, taken, true, true, mayFail);
        // This is decided before anything is cloned, so a failed attempt leaves the instructions
        // as they were.
        if (mayFail && reg < 0) {
            return nullptr;
        }
    }
    McBlock& block = *use.Block();
    auto cloneBefore = [&](const McInst& original, McInst* position, int32_t location) {
        McInst* clone = original.CloneWithOperands(compiler);
        McRaInstInfo& info = NewInstInfo(compiler, *clone);
        if (places) {
            info.SetLocation(0, location);
        }
        clone->flags.Clear(McFlag::Dead);
        position->Block()->InsertBefore(position, clone);
        MarkMemorySources(ra, *clone);
        return clone;
    };
    McInst* copy = cloneBefore(def, CopyInsertPoint(block, use), reg);
    // Both records are keyed by the original number, which is how later lookups ask for the value.
    // The copy itself gets a fresh number only in the loop below.
    writer->storedBy[value] = {value, copy, 0};
    SetCurrentDef(*copy->Block(), value, copy, false);

    ArenaVector<McInst*> work(ra.arena);
    work.PushBack(copy);
    while (!work.Empty()) {
        McInst& x = *work.PopBack();
        if (x.Is(McOp::Merge)) {
            ListMerge(x);
        }
        // A clone starts with the number of its original. Without a fresh one, two definitions
        // would share it.
        RenameDstFresh(ra, x, 0, true);
        uint32_t offset = 0;
        for (uint32_t j = 0; j < x.NumSrcs(); ++j) {
            const McOperandKind kind = x.SrcKind(j);
            McInst* source = x.SrcDef(j);
            if (kind == McOperandKind::Immediate || kind == McOperandKind::BlockRef || !source || !source->Info()) {
                continue;
            }
            McRaInstInfo& sourceInfo = RaInfo(*source);
            if (!sourceInfo.Has(RaFlag::NoRegisterDst) &&
                (source->Block() != x.Block() || source->Has(McFlag::WritesInactiveLanes) ||
                 source->Block()->flags.Has(McBlockFlag::WholeQuad))) {
                // Its value now crosses blocks, so the liveness has to follow it.
                const uint32_t k = SrcDefIndex(x, j);
                if (!sourceInfo.Constraint(k).tracked) {
                    sourceInfo.Constraint(k).tracked = true;
                    RenameDstFresh(ra, *source, k, true);
                }
            }
            if (kind == NewValueKind() && sourceInfo.Has(RaFlag::Rematerialised)) {
                // Feeders are placed one after another in the destination's registers. For a copy
                // in registers 12 to 15 with two 2-dword feeders, the first gets 12 and the second
                // 14.
                McInst* feeder = cloneBefore(*source, &x, reg >= 0 ? reg + static_cast<int32_t>(offset) : -1);
                x.ReplaceSrcKeepSlice(j, feeder->GetDst());
                // The feeder's own sources are handled in a later round. The loop ends because a
                // definition is only marked if its chain of sources stays within the depth limit.
                work.PushBack(feeder);
                offset += feeder->GetDst()->Dwords();
            }
        }
        RaInfo(x).flags.Set(RaFlag::Rematerialised);
        // Only the root stands for the requested value. The feeders are intermediate results and
        // get no origin.
        if (&x == copy) {
            SetOrigin(ra, x, value);
        }
    }
    if (places) {
        for (uint32_t u = 0; u < n; ++u) {
            // A dead dword gets no location and its register is not marked: with a 2-dword value
            // at 12 whose second dword is dead, 12 is taken and 13 is left alone.
            if (RaInfo(def).IsDstDwordDead(0, u) || value + u >= numbers) {
                continue;
            }
            const auto r = static_cast<uint32_t>(reg) + u;
            taken->SetBit(r);
            live->Insert(value + u);
            slots[value + u].location = {static_cast<int16_t>(r), 0};
            if (r < allocatable) {
                owners[r] = static_cast<int32_t>(value + u);
            }
        }
    }
    return copy;
}

// A value may have been stored in part, a dword that one copy read: when any dword that a reload reads has no home,
// the whole value is stored after its definition, as when it has none at all.
void McRaSpiller::StoreWhatHasNoHome(McInst& def, uint32_t dst) {
    const McOperand& value = *def.GetDst(dst);
    for (uint32_t k = 0; k < value.Dwords(); ++k) {
        if (!writer->HasHome(static_cast<uint32_t>(value.number) + k)) {
            // One store covers every dword, so the search stops at the first one without a home. A
            // phi takes its position from SpillAnchor instead of itself, as ordinary code cannot
            // stand among the phis.
            writer->SpillRange(def, dst, 0, value.Dwords(), def.IsPhi() ? SpillAnchor(*def.Block()) : &def,
                               McRaSpillWriter::kNoGroup, McRaSpillWriter::kNoGroup);
            return;
        }
    }
}

namespace {

// Where the reloads of an edge go: at the start of the block's tail, or before the block's phi copies when spill code
// that the terminator needed stands between them and the terminator. Those copies read their sources where the edge's
// moves are made, right before the terminator, so a reload after them could take a register that they still read.
McInst* EdgeReloadPoint(const McBlock& block) {
    McInst* const tail = FirstOfBlockTail(block);
    const ArenaVector<McInst*>& group = RaInfo(block).phiCopies;
    if (group.Empty() || group[0]->Block() != &block) {
        return tail;
    }
    // Looks for the first copy from the tail onwards. If it is found, the tail already lies before
    // or at the copies and is the right place. If the walk runs off the end, the copies stand
    // ahead of the tail, so the reload has to go before them.
    for (const McInst* inst = tail; inst; inst = inst->Next()) {
        if (inst == group[0]) {
            return tail;
        }
    }
    return group[0];
}

}  // namespace

// Brings back a whole value, either before an instruction or, when before is null, at the end of
// the given block for an edge. The block is needed only in the second case. The store is seen to
// first, since the reload reads what it wrote.
McInst* McRaSpiller::ReloadValue(McInst& def, uint32_t dst, McInst* before, McBlock* block, SparseBitSet& live,
                                 BitVector& busy, int32_t reg, bool mayFail) {
    unit.spilled[file] = true;
    const uint32_t n = def.GetDst(dst)->Dwords();
    const auto value = static_cast<uint32_t>(def.GetDst(dst)->number);
    StoreWhatHasNoHome(def, dst);
    // A register passed in is used as it is, with no search and no eviction, so the caller must
    // have cleared all n registers from there on.
    if (reg < 0) {
        reg = ChooseRegister(value, n, AlignmentOf(def, dst), &live, &busy, true, true, mayFail);
        if (reg < 0) {
            return nullptr;
        }
    }
    McBlock& at = before ? *before->Block() : *block;
    McInst* point = before ? CopyInsertPoint(at, *before) : EdgeReloadPoint(at);
    McInst* reload = writer->EmitReload(value, n, at, point, reg, nullptr);
    // The replacement is filed under the first dword of the value, the key by which
    // ExpectedEntryLocation looks it up.
    SetCurrentDef(at, value, reload, false);
    for (uint32_t k = 0; k < n; ++k) {
        if (RaInfo(def).IsDstDwordDead(dst, k) || value + k >= numbers) {
            continue;
        }
        const auto r = static_cast<uint32_t>(reg) + k;
        busy.SetBit(r);
        live.Insert(value + k);
        slots[value + k].location = {static_cast<int16_t>(r), 0};
        if (r < allocatable) {
            owners[r] = static_cast<int32_t>(value + k);
        }
    }
    return reload;
}

// Brings back one dword of a value for an edge. Unlike ReloadValue it evicts nothing, and it
// records no current definition, because that record stands for the whole tuple. The caller has to
// use the returned instruction.
McInst* McRaSpiller::ReloadEdgeDword(McInst& def, uint32_t dword, McBlock& block, SparseBitSet& live, BitVector& busy) {
    // Only the busy bits are consulted here, so reserved registers must already be set in them.
    const std::optional<size_t> free = AlignedRangeAlloc(busy, 0, 1, 1);
    if (!free) {
        // The edge is tried again keeping fewer values in registers.
        return nullptr;
    }
    unit.spilled[file] = true;
    if (file == RegFile::Scalar) {
        RaInfo(block).hasSpillCode = true;
    }
    const auto value = static_cast<uint32_t>(def.GetDst()->number);
    const uint32_t w = value + dword;
    // The store works on the whole value, although the reload below reads just the one dword.
    StoreWhatHasNoHome(def, 0);
    const ArenaVector<McInst*>& group = RaInfo(block).phiCopies;
    McInst* point = group.Empty() ? FirstOfBlockTail(block) : group[0];
    const auto reg = static_cast<uint32_t>(*free);
    McInst* reload = writer->EmitReload(w, 1, block, point, static_cast<int32_t>(reg), nullptr);
    // The reload is still returned, but its register stays unmarked and no slot is written, either
    // because the dword is dead or because its number has no slot.
    if (RaInfo(def).IsDstDwordDead(0, dword) || w >= numbers) {
        return reload;
    }
    busy.SetBit(reg);
    live.Insert(w);
    slots[w].location = {static_cast<int16_t>(reg), 0};
    if (reg < allocatable) {
        owners[reg] = static_cast<int32_t>(w);
    }
    return reload;
}

}  // namespace yub::sc
