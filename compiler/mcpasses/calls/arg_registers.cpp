// Gives every subroutine's return address, arguments and results their registers: the return address first, then the
// arguments in order from one set of free registers of each file, and the results from a second copy of it that only
// lacks the return address. What finds no room is an error, except that in stack mode a vector value goes on the
// stack instead.

#include "compiler/core/compiler.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcanalysis/func_signature.h"
#include "compiler/mcanalysis/register_use.h"
#include "compiler/mcpasses/calls/call_lowering.h"

namespace yub::sc {
namespace {

// Registers left to the callee itself and to the code around a call.
constexpr int64_t kScalarRegistersKept = 20;
constexpr int64_t kVectorRegistersKept = 12;
// Narrow calls pass only so many vector registers.
constexpr int64_t kNarrowVectorRegisters = 4;

// Marks the registers that may carry values as free, and all others as taken.
void FreeFirst(BitVector& taken, int64_t count) {
    taken.SetAll();
    taken.ClearRange(0, std::min(static_cast<size_t>(std::max<int64_t>(count, 1)), taken.BitCount()));
}

void FreeGiven(BitVector& taken, const BitVector& given) {
    taken.SetAll();
    for (const size_t reg : given) {
        if (reg < taken.BitCount()) {
            taken.ClearBit(reg);
        }
    }
}

}  // namespace

void CallLowering::AssignArgRegisters() {
    const McHwInfo& hw = compiler_.GetHwInfo();
    BitVector argScalar(arena_, hw.MaxSgprs()), retScalar(arena_, hw.MaxSgprs());
    BitVector argVector(arena_, hw.MaxVgprs()), retVector(arena_, hw.MaxVgprs());
    bool allVectorsPlaced = true;
    for (McRoutine* routine : func_.routines) {
        if (routine->isMain || !routine->signature) {
            continue;
        }
        McFuncSignature& signature = *routine->signature;
        if (signature.useGivenRegs) {
            FreeGiven(argScalar, signature.givenRegs.scalar);
            FreeGiven(retScalar, signature.givenRegs.scalar);
            FreeGiven(argVector, signature.givenRegs.vector);
            FreeGiven(retVector, signature.givenRegs.vector);
        } else {
            const int64_t scalars = int64_t{hw.MaxSgprs()} - ReservedTopSgprs(compiler_) - kScalarRegistersKept;
            const int64_t vectors =
                compiler_.IsFlagOn(Option::NarrowCalls)
                    ? kNarrowVectorRegisters
                    : int64_t{hw.MaxVgprs()} - kVectorRegistersKept - (func_.ReservedVgpr() ? 1 : 0);
            FreeFirst(argScalar, scalars);
            FreeFirst(retScalar, scalars);
            FreeFirst(argVector, vectors);
            FreeFirst(retVector, vectors);
        }
        if (!signature.AssignRegisters(*routine, McValuePlace::ScalarRegisters, argScalar, retScalar)) {
            compiler_.Abort(ScStatus::OutOfRegisters);
        }
        allVectorsPlaced &= signature.AssignRegisters(*routine, McValuePlace::VectorRegisters, argVector, retVector);
        if (!allVectorsPlaced && !StackMode()) {
            compiler_.Abort(ScStatus::OutOfRegisters);
        }
        signature.assigned = true;
    }
    PassOnStack();
}

}  // namespace yub::sc
