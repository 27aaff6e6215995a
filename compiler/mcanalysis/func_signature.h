#pragma once

#include <cstdint>

#include "compiler/containers/arena_vector.h"
#include "compiler/containers/bit_vector.h"

namespace yub::sc {

class McFunc;
class McRoutine;
class McStackObject;
enum class McOperandKind : uint8_t;

// Where a value is passed.
enum class McValuePlace : uint32_t { Unassigned = 1, ScalarRegisters = 2, VectorRegisters = 3, Stack = 4 };

// One value that is passed into or out of a routine.
struct McArgRecord {
    // Takes the first free run of `count` registers, aligned to its length in the scalar file. A value of the other
    // file is left alone. False only when no run is free.
    bool AssignRegisters(McOperandKind kind, uint32_t count, McValuePlace file, BitVector& occupancy);

    uint32_t tag = 0;
    McValuePlace place = McValuePlace::Unassigned;
    uint32_t firstReg = 0;
    uint32_t byteSize = 0;
    // Holds a value on the stack.
    McStackObject* stackObject = nullptr;
};

// Some registers of both files.
struct McRegisterSets {
    explicit McRegisterSets(Arena& arena);

    void Assign(const McRegisterSets& other);

    BitVector scalar;
    BitVector vector;
};

// The spill slots of a routine's frame, and those below it that its callers use.
struct McSpillCounts {
    uint32_t slotDwords = 0;
    uint32_t slotDwordsBase = 0;
    uint32_t laneSlots = 0;
    uint32_t laneSlotsBase = 0;
};

// How a routine is called: where its arguments, results and return address lie, which registers it may use, and the
// areas of its stack frame. Made by McFunc::NewSignature.
class McFuncSignature {
public:
    enum class Status : uint32_t { New = 0, TrapHandler = 2, Subroutine = 3, FilledForCallSite = 4, Main = 6 };

    McFuncSignature(McFunc& func, uint32_t id);

    // A signature for a copy of the routine, with stack objects of its own. Its values keep their registers, so that a
    // call through the copy passes them where the routine takes them.
    McFuncSignature* Clone() const;

    // Places the return address, and the arguments and results that have no place yet, in one register file. False when
    // an argument or a result found no room.
    bool AssignRegisters(const McRoutine& routine, McValuePlace file, BitVector& argOccupancy, BitVector& retOccupancy);
    // For a routine that is only known by its calls: gives it the registers of its values and some to work with, and
    // has it preserve all others.
    void FillCallRegSets();
    // One past the last register of a file that carries an argument, a result or the return address.
    uint32_t AbiRegisterEnd(McValuePlace file) const;

    McFunc& func;
    const uint32_t id;
    Status status = Status::New;
    ArenaVector<McArgRecord*> args;
    ArenaVector<McArgRecord*> rets;
    McArgRecord* retAddr = nullptr;
    // Its values have been given their places.
    bool assigned = false;

    // The registers that a caller must take as changed; with `useGivenRegs` only these may carry the routine's values.
    McRegisterSets givenRegs;
    bool useGivenRegs = false;
    McRegisterSets calleeSavedRegs;
    bool calleeSavesKnown = false;
    // Those that it and the routines it calls use.
    McRegisterSets usedRegs;
    bool clobbersFinal = false;
    McSpillCounts spills;
    // What the scheduler's register plan expects the routine to need; a call adds them to the caller's pressure.
    uint32_t plannedScalarRegs = 0;
    uint32_t plannedVectorRegs = 0;

    // Its arguments and results on the stack, the frames of the calls that it makes, and its own objects.
    McStackObject* incomingArea = nullptr;
    McStackObject* callArea = nullptr;
    McStackObject* localArea = nullptr;
};

}  // namespace yub::sc
