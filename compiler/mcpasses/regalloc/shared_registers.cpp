/*
 * Gathers, for each file, the registers that the allocator, the routines' signatures and the
 * calls' signatures name, then hands out ranges outside them. The sets are read once, at
 * construction, so a signature filled in later goes unseen.
 */
#include "compiler/mcpasses/regalloc/shared_registers.h"

#include "compiler/mcanalysis/register_use.h"
#include "compiler/mcpasses/regalloc/reg_file.h"

namespace yub::sc {
namespace {

void TakeAll(BitVector& taken, const BitVector& registers) {
    for (uint32_t reg : registers) {
        if (reg < taken.BitCount()) {
            taken.SetBit(reg);
        }
    }
}

}  // namespace

SharedRegisters::SharedRegisters(McRegAllocator& ra) : ra_(ra) {
    for (RegFile file : kRegFiles) {
        taken_[file] = ra.used[file]->Clone(ra.arena);
    }
    for (McRoutine* routine : ra.func.routines) {
        if (routine->signature) {
            for (RegFile file : kRegFiles) {
                TakeAll(*taken_[file], RegistersOf(routine->signature->usedRegs, file));
            }
        }
    }
    for (const McBlock* block : ra.func.Blocks()) {
        for (const McInst* inst : block->Insts()) {
            if (McFuncSignature* callee = CalleeOf(*inst)) {
                for (RegFile file : kRegFiles) {
                    TakeAll(*taken_[file], RegistersOf(callee->givenRegs, file));
                }
            }
        }
    }
}

// With registers 0 to 4 taken, two dwords at alignment 2 get 6 and 7, since 5 is free but odd. The
// allocator's set needs its own update because `taken_` is a clone made at construction.
int32_t SharedRegisters::Take(RegFile file, uint32_t dwords, uint32_t alignment) {
    const int64_t first = TakeAlignedRange(*taken_[file], dwords, alignment);
    if (first < 0) {
        ra_.FailOutOfRegisters();
    }
    ra_.used[file]->SetRange(static_cast<size_t>(first), dwords);
    return static_cast<int32_t>(first);
}

}  // namespace yub::sc
