// The dispatch of the early expansion, which runs after value numbering and before the peephole pass.

#include "compiler/core/compiler.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcpasses/expand/dispatch.h"
#include "compiler/mcpasses/expand/expansion.h"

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

// A new instruction of another class, with the flags and modifiers of `inst`, takes its place.
void ReplaceBySibling(McInst& inst, McOp opcode, std::initializer_list<McValue> srcs) {
    McBuilder b = McBuilder::Before(&inst);
    McInst* sibling = b.Create(opcode);
    sibling->flags = inst.flags;
    sibling->AsVectorAlu()->CopyModifiersFrom(*inst.AsVectorAlu());
    sibling->SetDstOperand(0, inst.GetDst());
    for (const McValue& src : srcs) {
        sibling->AppendSrc(src);
    }
    b.Insert(sibling);
    CloseWith(inst, *sibling);
}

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
    } else if (inst.Is(VMulI32I24, VMulU32U24, VMadU32U24, VMadI32I24) && CannotClamp(visitor, inst)) {
        visitor.changed |= ExpandClampedMul24(visitor, inst);
    } else if (inst.Is(VAddI32, VSubI32) && !inst.clamp) {
        // Without saturation the signed sum has the bits of the unsigned one.
        ReplaceBySibling(inst, inst.Is(VAddI32) ? VAddU32 : VSubU32, {inst.Src(0), inst.Src(1)});
        visitor.changed = true;
    } else if (inst.Is(VMulLoU16) && CannotClamp(visitor, inst)) {
        // The multiply-add honours the clamp where the multiply does not.
        ReplaceBySibling(inst, VMadU16, {inst.Src(0), inst.Src(1), McValue::Imm16(0)});
        visitor.changed = true;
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

}  // namespace yub::sc
