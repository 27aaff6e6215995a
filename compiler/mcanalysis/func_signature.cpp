/*
 * Places a routine's return address, arguments and results in registers, and works out which
 * registers a call may change. Placement is first-fit: each value takes bits in an occupancy
 * vector that the caller owns, so earlier values decide where later ones land. One call handles
 * one register file and leaves the other file's values for a call with that file. FillCallRegSets
 * turns the finished places into register sets, so it has to run after placement.
 */
#include "compiler/mcanalysis/func_signature.h"

#include <algorithm>

#include "compiler/containers/arena_std.h"
#include "compiler/core/compiler.h"
#include "compiler/mc/func.h"
#include "compiler/mc/isa/mc_isa.h"
#include "compiler/mc/stack_object.h"

namespace yub::sc {
namespace {

// A kind in neither group is refused by neither file, so the file that is tried first takes it if
// it has room.
bool BelongsToOtherFile(McOperandKind kind, McValuePlace file) {
    using enum McOperandKind;
    const bool scalar = kind == ScalarReg || kind == VirtualScalar || kind == VirtualM0;
    return file == McValuePlace::ScalarRegisters ? IsVectorKind(kind) : scalar;
}

McStackObject* NewArea(McFunc& func, McStackObjectKind kind) {
    McStackObject* area = func.NewStackObject();
    area->kind = kind;
    return area;
}

// The return address is not visited; a caller that needs it adds it separately.
template <typename Visit>
void ForEachValue(const McFuncSignature& signature, Visit visit) {
    for (const McArgRecord* arg : signature.args) {
        visit(*arg);
    }
    for (const McArgRecord* ret : signature.rets) {
        visit(*ret);
    }
}

void TakeFirstRun(BitVector& taken, size_t length, size_t alignment) {
    if (const auto first = AlignedRangeAlloc(taken, 0, length, alignment)) {
        taken.SetRange(*first, length);
    }
}

// The top-up is one unbroken run: with 12 given it looks for 8 in a row, and if there is none the
// count stays at 12. `preserved` is worked out last, so that it is the complement of the final
// set.
void PreserveAllButGiven(BitVector& given, BitVector& preserved) {
    constexpr size_t kMinGivenRegs = 20;
    if (given.Count() < kMinGivenRegs) {
        TakeFirstRun(given, kMinGivenRegs - given.Count(), 1);
    }
    preserved.SetAll();
    preserved.AndNot(given);
}

}  // namespace

bool McArgRecord::AssignRegisters(McOperandKind kind, uint32_t count, McValuePlace file, BitVector& occupancy) {
    if (BelongsToOtherFile(kind, file)) {
        // The record stays Unassigned, which lets a pass over the other file find it.
        return true;
    }
    // With only register 0 taken, two dwords go to 2 and 3 in the scalar file, but to 1 and 2 in
    // the vector file.
    const auto first = AlignedRangeAlloc(occupancy, 0, count, file == McValuePlace::ScalarRegisters ? count : 1);
    if (!first) {
        return false;
    }
    occupancy.SetRange(*first, count);
    place = file;
    firstReg = static_cast<uint32_t>(*first);
    byteSize = 4 * count;
    return true;
}

McRegisterSets::McRegisterSets(Arena& arena) : scalar(arena, McIsa::SgprCount()), vector(arena, McIsa::VgprCount()) {}

void McRegisterSets::Assign(const McRegisterSets& other) {
    scalar.Assign(other.scalar);
    vector.Assign(other.vector);
}

McFuncSignature::McFuncSignature(McFunc& func, uint32_t id)
    : func(func),
      id(id),
      args(func.GetArena()),
      rets(func.GetArena()),
      givenRegs(func.GetArena()),
      calleeSavedRegs(func.GetArena()),
      usedRegs(func.GetArena()),
      incomingArea(NewArea(func, McStackObjectKind::Incoming)),
      callArea(NewArea(func, McStackObjectKind::CallFrame)),
      localArea(NewArea(func, McStackObjectKind::Local)) {}

McFuncSignature* McFuncSignature::Clone() const {
    McFuncSignature* copy = func.NewSignature();
    McStackObjectMap copies(func.Compiler().GetPassArena());
    // The areas are cloned before the records because this fills `copies`, where each record then
    // looks up its new stack object.
    copy->incomingArea = incomingArea->Clone(func, nullptr, &copies);
    copy->callArea = callArea->Clone(func, nullptr, &copies);
    copy->localArea = localArea->Clone(func, nullptr, &copies);

    const auto cloneRecord = [&](const McArgRecord* record) {
        McArgRecord* clone = func.GetArena().New<McArgRecord>(*record);
        clone->stackObject = copies[record->stackObject];
        return clone;
    };
    copy->retAddr = retAddr ? cloneRecord(retAddr) : nullptr;
    for (const McArgRecord* arg : args) {
        copy->args.PushBack(cloneRecord(arg));
    }
    for (const McArgRecord* ret : rets) {
        copy->rets.PushBack(cloneRecord(ret));
    }

    copy->status = status;
    copy->assigned = assigned;
    copy->givenRegs.Assign(givenRegs);
    copy->useGivenRegs = useGivenRegs;
    copy->calleeSavedRegs.Assign(calleeSavedRegs);
    copy->calleeSavesKnown = calleeSavesKnown;
    copy->usedRegs.Assign(usedRegs);
    copy->spills = spills;
    return copy;
}

bool McFuncSignature::AssignRegisters(const McRoutine& routine, McValuePlace file, BitVector& argOccupancy,
                                      BitVector& retOccupancy) {
    const McPrologueInsts prologue = McFunc::FindPrologueInsts(routine);
    // A return address without room is no failure of the arguments.
    if (prologue.initRetAddr && retAddr) {
        const McOperand* address = prologue.initRetAddr->GetDst();
        retAddr->AssignRegisters(address->kind, address->Dwords(), file, argOccupancy);
    }

    bool allPlaced = true;
    // Records and formals are paired by position; a record without a formal stays unplaced and
    // does not count as a failure.
    for (uint32_t i = 0; prologue.initArgs && i < std::min(args.Size(), prologue.initArgs->NumDsts()); ++i) {
        if (args[i]->place == McValuePlace::Unassigned) {
            const McOperand* formal = prologue.initArgs->Dsts()[i];
            // `&=` does not stop at a failure, so the values after it are still tried.
            allPlaced &= args[i]->AssignRegisters(formal->kind, formal->Dwords(), file, argOccupancy);
        }
    }

    // The return address is still needed when the results are in place.
    if (retAddr && retAddr->place == file) {
        // The address was marked only in `argOccupancy`; without this a result could be put on top
        // of it.
        retOccupancy.SetRange(retAddr->firstReg, retAddr->byteSize / 4);
    }
    for (uint32_t i = 0; i < rets.Size() && prologue.retValues; ++i) {
        if (rets[i]->place == McValuePlace::Unassigned) {
            // Bytes are rounded up to whole dwords: 6 bytes make (6 + 3) / 4 = 2.
            const uint32_t dwords = (prologue.retValues->GetSrcAccessSize(i) + 3u) / 4;
            allPlaced &= rets[i]->AssignRegisters(prologue.retValues->SrcKind(i), dwords, file, retOccupancy);
        }
    }
    return allPlaced;
}

void McFuncSignature::FillCallRegSets() {
    ForEachValue(*this, [&](const McArgRecord& value) {
        if (value.place == McValuePlace::ScalarRegisters) {
            givenRegs.scalar.SetRange(value.firstReg, value.byteSize / 4);
        } else if (value.place == McValuePlace::VectorRegisters) {
            givenRegs.vector.SetRange(value.firstReg, value.byteSize / 4);
        }
    });
    if (retAddr) {
        givenRegs.scalar.SetRange(retAddr->firstReg, retAddr->byteSize / 4);
    }
    // Room for two lane masks.
    TakeFirstRun(givenRegs.scalar, 2, 2);
    // The first pair is marked by now, so this finds another: with values in 0 to 4, the pairs are
    // 6-7 and 8-9.
    TakeFirstRun(givenRegs.scalar, 2, 2);

    // Has to follow the steps above, which it counts: in that example nine are given, so 10 to 20
    // join them to make 20.
    PreserveAllButGiven(givenRegs.scalar, calleeSavedRegs.scalar);
    PreserveAllButGiven(givenRegs.vector, calleeSavedRegs.vector);
    useGivenRegs = true;
    calleeSavesKnown = true;
}

// A value at register 4 with 8 bytes ends at 4 + 8 / 4 = 6. The result is 0 when nothing lies in
// the file.
uint32_t McFuncSignature::AbiRegisterEnd(McValuePlace file) const {
    uint32_t end = 0;
    const auto cover = [&](const McArgRecord& value) {
        if (value.place == file) {
            end = std::max(end, value.firstReg + value.byteSize / 4);
        }
    };
    ForEachValue(*this, cover);
    if (retAddr) {
        cover(*retAddr);
    }
    return end;
}

}  // namespace yub::sc
