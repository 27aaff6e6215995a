// The dispatch of the early expansion, which runs after value numbering and before the peephole pass.

#include "compiler/core/compiler.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcpasses/expand/dispatch.h"
#include "compiler/mcpasses/expand/expansion.h"
#include "support/not_built.h"

namespace yub::sc {
namespace {

using enum McOp;
using enum McGate;

constexpr McExpandRoute kDivisions[] = {
    {VDivF32, Always, ExpandDivF32},         {VDivFfF32, Always, ExpandDivF32},
    {VDivClampF32, Always, ExpandDivF32},    {VDivIeeeF32, Always, ExpandDivF32},
    {VDivRelaxedF32, Always, ExpandDivF32},  {VDivF16, Always, ExpandDivF16},
    {VDivIeeeF16, Always, ExpandDivIeeeF16},
};

bool CannotClamp(const McExpandVisitor& visitor, const McVopInst& inst) {
    return inst.clamp && !inst.SupportsClamp(visitor.hwInfo);
}

// The two- and three-source classes share one dispatch, as an opcode's class does not decide what it needs.
void ExpandVectorAlu(McExpandVisitor& visitor, McVopInst& inst) {
    if (DispatchExpansion(visitor, inst, kDivisions)) {
        return;
    }
    if (inst.Is(VMulLoI16) && !inst.clamp) {
        // The low half of a product does not depend on the signs.
        inst.SetOpcode(VMulLoU16);
        visitor.changed = true;
    } else if (inst.Is(VMulI32I24, VMulU32U24) && CannotClamp(visitor, inst)) {
        visitor.changed |= ExpandClampedMul24(visitor, inst);
    } else if ((inst.Is(VMadU32U24, VMadI32I24, VMulLoU16) && CannotClamp(visitor, inst)) ||
               (inst.Is(VAddI32, VSubI32) && !inst.clamp)) {
        NOT_BUILT("integer clamp and signedness fix-ups of three-source instructions");
    }
}

}  // namespace

McEarlyExpandVisitor* McEarlyExpandVisitor::Create(ScCompiler& compiler) {
    return compiler.GetPassArena().New<McEarlyExpandVisitor>(compiler);
}

void McEarlyExpandVisitor::VisitVop2(McVopInst& inst) {
    ExpandVectorAlu(*this, inst);
}

void McEarlyExpandVisitor::VisitVop3(McVopInst& inst) {
    ExpandVectorAlu(*this, inst);
}

void McEarlyExpandVisitor::VisitReceiveLane(McReceiveLaneInst& inst) {
    if (!inst.expanded) {
        changed |= ExpandReceiveLaneSelect(*this, inst);
    }
}

void McEarlyExpandVisitor::VisitVop3p(McVop3pInst&) {
    NOT_BUILT("early expansion of packed instructions");
}

void McEarlyExpandVisitor::VisitBufferFamily(McBufferInst& inst) {
    if (inst.addr64 && !hwInfo.HasBufferAddr64()) {
        NOT_BUILT("conversion of 64-bit-address buffer accesses into flat accesses");
    }
}

}  // namespace yub::sc
