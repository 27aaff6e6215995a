#pragma once

#include <optional>

#include "compiler/mcpasses/regalloc/phases.h"
#include "tests/support/compiler/mc_fixture.h"

namespace yub::test {

// The scratch descriptor of the program, loaded from a table whose address comes in s0; the wave's offset comes in
// s1.
inline void SetUpScratchTable(McProgram& p) {
    const sc::McValue table = p.Input(sc::McDst::Fixed(sc::McOperandKind::ScalarReg, 0));
    table.Def()->As<sc::McInitInst>()->inputKind = sc::UserDataKind::InternalTable;
    p.func.SetScratchOffsetInst(p.Input(sc::McDst::Fixed(sc::McOperandKind::ScalarReg, 1)).Def());
    sc::McBuilder top = sc::McBuilder::AtEnd(p.entry);
    p.func.SetScratchRsrcInst(top.EmitTo(sc::McDst::Scalar(16), sc::McOp::SLoadDwordx, top.Merge({table, 0}), 0).Def());
}

// An allocator of the function through the phases before its first attempt: the preparation, the special register
// where the mode has one, and the operands rewritten.
inline sc::McRegAllocator& StartAllocation(std::optional<sc::McRegAllocator>& allocator, sc::McFunc& func) {
    allocator.emplace(func);
    sc::McRegAllocator& ra = *allocator;
    sc::PrepareFunction(ra);
    if (!ra.IsLateMode()) {
        sc::AllocateSpecialRegister(ra);
    }
    sc::RewriteOperands(ra);
    return ra;
}

}  // namespace yub::test
