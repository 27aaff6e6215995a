/*
 * Decides, from one instruction or block at a time and without changing either, what code motion
 * has to leave in place. IsPinned is one disjunction over the small predicates, so a single true
 * test pins the instruction. The tests on sources share AnySourceDef and look one definition back,
 * no further. Flags are read, not computed, so they must be up to date before the call.
 */
#include "compiler/passes/ir_numbering/motion_exclusions.h"

#include "compiler/ir/block.h"
#include "compiler/ir/inst.h"

namespace yub::sc {
namespace {

// Stops at the first definition that satisfies the test; an instruction without sources gives
// false.
template <typename Test>
bool AnySourceDef(const ScInst& inst, Test test) {
    for (int i : inst.SrcIndices()) {
        if (const ScInst* def = inst.GetOperandDef(i); def && test(*def)) {
            return true;
        }
    }
    return false;
}

bool HasSideEffectFlags(const ScInst& inst) {
    return inst.flags.HasAny({InstFlag::Immovable, InstFlag::FeedsOutput, InstFlag::Root}) ||
           inst.HasFlag(InstFlag::PinnedByLocalUses);
}

// An instruction that is in no block is not pinned by this test.
bool IsInPinningBlock(const ScInst& inst) {
    return inst.block && (inst.block->IsBarrier() || inst.block->IsAny() || inst.block->IsEntry());
}

// Only the direct source counts: after a = literal and b = a, the copy into a matches and the copy
// into b does not.
bool IsCopyOfLiteral(const ScInst& inst) {
    const ScInst* def = inst.srcCount > 0 ? inst.GetOperandDef(1) : nullptr;
    return inst.HasOpFlag(OpFlag::Move) && def && def->IsLiteralDef();
}

bool IsMemoryOrOrderingOp(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::Export, OpFlag::GeometryOutput, OpFlag::FenceOrTimer, OpFlag::UavLoadRaw,
                          OpFlag::LdsWrite, OpFlag::Gds, OpFlag::VliwLocalRead, OpFlag::VliwLocalWrite) ||
           inst.Is(IrOp::UavCompareExchange, IrOp::UavCompareExchangeFloat, IrOp::UavReturnOnly) ||
           inst.IsGKindLoad() || inst.IsGKindStore();
}

// The last term goes by destination, so even a plain move into a loop-indexed output is pinned.
bool IsInputOrStageOp(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::SystemValue, OpFlag::VertexInput, OpFlag::UnaryKill, OpFlag::CompareKill,
                          OpFlag::Input) ||
           inst.Is(IrOp::InterpolateXy, IrOp::InterpolateZw, IrOp::InterpolateConstant, IrOp::EmitVertex,
                   IrOp::CutStrip, IrOp::CallReturn, IrOp::DeclareResource) ||
           inst.DstKind() == OperandKind::OutputLoopIndexed;
}

}  // namespace

bool HasComplexSourceDef(const ScInst& inst) {
    return AnySourceDef(inst, [](const ScInst& def) {
        return !def.HasRenamableDst() && !def.IsLiteralDef() && def.DstKind() != OperandKind::ConstBuffer;
    });
}

bool HasKcSourceDef(const ScInst& inst) {
    return AnySourceDef(inst, [](const ScInst& def) { return def.WritesKcKind(); });
}

// The opcode alone decides: an And of ordinary integers matches too, whether or not a branch reads
// it.
bool IsPinnedOpcode(const ScInst& inst) {
    using enum IrOp;
    return inst.Is(SetEqF32, SetGtF32, SetGeF32, SetNeF32, CmpEqF32, CmpGtF32, CmpGeF32, CmpNeF32, And, Or, Not,
                   CmpEqI32, CmpGtI32, CmpGeI32, CmpGtU32, CmpGeU32, CmpNeI32);
}

bool IsPinned(const ScInst& inst) {
    using enum IrOp;
    // UavLoad and UavStore are excused only from the complex-source term; a UavLoad in the entry
    // block, or one with a constant-cache source, is still pinned.
    return HasSideEffectFlags(inst) || (!inst.HasRenamableDst() && !inst.HasMemoryDst()) ||
           (HasComplexSourceDef(inst) && !inst.HasOpFlag(OpFlag::UavLoad) && !inst.Is(UavStore)) ||
           IsInPinningBlock(inst) || inst.HasOpFlag(OpFlag::Undefined) || inst.IsPhi() ||
           inst.Is(SelectEqF32, SelectGeF32, SelectGtF32, SelectEqI32, SelectGtI32, SelectGeI32) ||
           IsCopyOfLiteral(inst) || inst.WritesKcKind() || HasKcSourceDef(inst) || IsPinnedOpcode(inst) ||
           IsMemoryOrOrderingOp(inst) || IsInputOrStageOp(inst);
}

// Barrier and ANY blocks are also in IsInPinningBlock; the entry block is named only there.
bool IsStructural(const ScBlock& block) {
    return block.IsIfHeader() || block.IsIfFooter() || block.IsLoopHeader() || block.IsLoopFooter() ||
           block.IsPostLoopFooter() || block.IsBreak() || block.IsContinue() || block.IsAny() || block.IsBarrier() ||
           block.IsMirror() || block.IsInlineFuncEnd() || block.IsJumpTableFooter() || block.IsJumpTable();
}

}  // namespace yub::sc
