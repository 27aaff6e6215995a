// The phases that have no file of their own yet.

#include "compiler/mcpasses/regalloc/phases.h"
#include "support/not_built.h"

namespace yub::sc {

void PrepareUnitConvention(McRegAllocator&) {
    NOT_BUILT("a routine's calling convention");
}

void InsertCalleeSaves(McRegAllocator&) {
    NOT_BUILT("callee-save insertion");
}

void ComputeLiveness(McRegAllocator&) {
    NOT_BUILT("the liveness of machine blocks");
}

uint32_t ScanLiveness(McRegAllocator&, DeadCodeRemoval) {
    return NOT_BUILT("the register pressure scan");
}

AssignResult AssignRegisters(McRegAllocator&, uint32_t, AssignOptions) {
    return NOT_BUILT("register assignment");
}

void ReduceScalarLoadPressure(McRegAllocator&, uint32_t) {
    NOT_BUILT("scalar load rematerialisation");
}

void SplitWideRegisters(McRegAllocator&) {
    NOT_BUILT("wide register splitting");
}

void SplitPhiRanges(McRegAllocator&) {
    NOT_BUILT("phi range splitting");
}

void CoalesceCopies(McRegAllocator&) {
    NOT_BUILT("copy coalescing");
}

void PackSpillSlots(McRegAllocator&) {
    NOT_BUILT("spill slot packing");
}

bool MaterializeCalleeSaves(McRegAllocator&) {
    return NOT_BUILT("callee-save code");
}

void DropReservedScalars(McRegAllocator&, bool, bool) {
    NOT_BUILT("removing the scratch set-up");
}

void DropTerminalOperand(McRegAllocator&) {
    NOT_BUILT("removing the LDS spill address");
}

void RewriteToPhysical(McRegAllocator&, RegFile) {
    NOT_BUILT("the rewrite to physical registers");
}

void AssignLiveMaskRegisters(McRegAllocator&) {
    NOT_BUILT("the registers of the live mask");
}

void MoveSpillsToLds(McRegAllocator&) {
    NOT_BUILT("spills into LDS");
}

}  // namespace yub::sc
