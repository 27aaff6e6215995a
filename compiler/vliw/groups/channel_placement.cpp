// The channel of a temporary value is free: an instruction that writes n channels may sit in any run of n free
// vector slots, with its write mask and the swizzles of its readers rewritten.

#include <bit>

#include "compiler/ir/inst.h"
#include "compiler/vliw/groups/group_checker.h"
#include "compiler/vliw/target/vliw_target.h"

namespace yub::sc {

int VliwAluGroupChecker::FindSlotRun(ScInst& inst, std::array<bool, 4> allowed) {
    const ChannelFlags written = inst.writeMask.Written();
    const int count = written.Count();
    const int first = written.First();
    if (count > 0) {
        const auto freeRun = [&](int start, bool checkAllowed) {
            for (int c = start; c < start + count; ++c) {
                if (slots_[c] || (checkAllowed && !allowed[c])) {
                    return false;
                }
            }
            return true;
        };
        int run = -1;
        if (first + count <= 4 && freeRun(first, false)) {
            run = first;
        } else {
            for (int start = 0; start + count <= 4 && run < 0; start += count) {
                run = freeRun(start, true) ? start : -1;
            }
        }
        if (run >= 0 && PassesInSlots(inst, run, run + count - 1)) {
            // In the vector slots, whatever an earlier trial found for it.
            inst.ClearFlag(InstFlag::ScalarSlot);
            return run;
        }
    }
    if (!slots_[kScalarSlot] && CanIssueInScalarSlot(inst) && PassesInSlots(inst, kScalarSlot, kScalarSlot)) {
        inst.SetFlag(InstFlag::ScalarSlot);
        return first;
    }
    return -1;
}

int VliwAluGroupChecker::ReductionExtent(const ScInst& inst) {
    const bool split = inst.Is(IrOp::Dot4SplitLegacyF32, IrOp::Dot4SplitF32);
    if (!inst.IsPhi() && (inst.SrcAbs(1) || inst.SrcAbs(2))) {
        return 0;
    }
    if (split) {
        // A modified result of the second flavour needs the three-source multiply-add, which has no modifier field.
        const bool madHasWord3 = VliwRowOf(inst).unitClass == VliwUnitClass::FourSlots &&
                                 VliwTargetOf(inst).OpcodeRow(IrOp::MadF32).Has(VliwRowFlag::ThreeSourceWord);
        if (inst.Is(IrOp::Dot4SplitF32) && inst.HasOutputModifiers() && madHasWord3) {
            return 0;
        }
        for (int pair = 4; pair >= 1; --pair) {
            const ScInst* factor = inst.GetOperandDef(2 * pair);
            const int c = pair - 1;
            if (!factor || factor->DstKind() != OperandKind::InlineConst) {
                return pair - 1;
            }
            const float value = std::bit_cast<float>(factor->Payload().literal.components[c].bits);
            if (value == 1.0f) {
                return pair - 2;
            }
            if (value != 0.0f) {
                return pair - 1;
            }
        }
        return 0;
    }
    if (inst.Is(IrOp::Dot2AddLegacyF32)) {
        return inst.SrcAbs(3) ? 0 : 1;
    }
    if (inst.Is(IrOp::Dot3LegacyF32, IrOp::Dot3AddLegacyF32)) {
        return 2;
    }
    return inst.Is(IrOp::Dot4LegacyF32) ? 3 : 0;
}

}  // namespace yub::sc
