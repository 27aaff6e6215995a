#pragma once

// The copies that the register allocator makes: a move for one dword, a merge for more. Each gets its record.

#include "compiler/mcpasses/regalloc/allocator.h"

namespace yub::sc {

// A register to be written.
struct RaValue {
    McOperandKind kind;
    int32_t number;
    uint32_t dwords;
};

// With a number that no value of the function has; the unit's own numbers come from McRaUnitInfo::NewValue.
RaValue FreshValue(McRegAllocator& ra, McOperandKind kind, uint32_t dwords);

enum class CopySide { Before, After };

// Gives `inst` a new record for destination `dst`. Returns the old one, which keeps its readers and needs a definition.
McOperand* DetachDst(McInst& inst, uint32_t dst, McOperandKind kind, int32_t number, uint32_t size);

// In no block yet, and without a preference.
McInst* NewCopy(McRegAllocator& ra, const RaValue& to, const McSrcEntry& from);

// These put the copy beside `position`, or after all phis when that is one, and let it prefer its source's register.

// Copies the dwords in which `from` lies.
McInst* InsertCopy(McRegAllocator& ra, const RaValue& to, const McSrcEntry& from, McInst* position, CopySide side);
// The copy becomes the definition of `value`, which DetachDst has given up. It reads `from` from `byteOffset` on.
McInst* InsertCopyInto(McRegAllocator& ra, McOperand* value, McOperand* from, McInst* position, CopySide side,
                       uint32_t byteOffset = 0);
// Lets `inst` write `to` in place of its destination, whose readers get it through a copy right after `inst`.
McInst* SplitDst(McRegAllocator& ra, McInst& inst, uint32_t dst, const RaValue& to);
// Lets `inst` read its source through a copy into a fresh register of `kind`, made before `position`.
McInst* IsolateSrc(McRegAllocator& ra, McInst& inst, uint32_t src, McOperandKind kind, McInst* position);
McInst* CopyFirstSourceBefore(McRegAllocator& ra, McInst& inst, McInst* position);

// SplitDst with a merge, however narrow the value, that is in no block yet. `inst` gets a fresh virtual register.
McInst* SplitDstIntoMerge(McRegAllocator& ra, McInst& inst, uint32_t dst);

}  // namespace yub::sc
