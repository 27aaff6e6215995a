// Additions of zero, the identities of and, or and exclusive or, shifts by and of zero, x + (-x) and x + x.

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/opcodes/folding/gpu_float.h"
#include "compiler/mc/target/target.h"
#include "compiler/simplify/channel_splitting.h"
#include "compiler/simplify/keyed_sources.h"
#include "compiler/simplify/rules/rule_support.h"

namespace yub::sc {
namespace {

using namespace rules;

constexpr uint32_t kAllOnes = 0xFFFFFFFF;

bool WritesSharedReg(const ScInst& inst) {
    return inst.DstKind() == OperandKind::SharedReg;
}

// The read of an add's carry that follows it: once the add is a move, the carry is known to be 0.
void ZeroTheCarryRead(ScInst& add) {
    ScInst* read = add.next;
    if (!add.Is(IrOp::AddI32) || !read || !read->HasOpFlag(OpFlag::Project) || read->DstKind() != OperandKind::Temp ||
        (read->GetOperandDef(1) != &add && read->SrcValue(1) != add.GetDst())) {
        return;
    }
    read->TrimVarSrcs();
    read->ClearOperand(1);
    read->ChangeOpcode(IrOp::Mov);
    read->ClearPayload();
    SetSrcIntLiteralKeyed(*read, 1, LiteralVec4::Splat(0));
}

bool AcceptsDoubledOutput(const ScInst& inst) {
    return inst.compiler->Target().AcceptsOutShift(inst.outShift + 1, inst.Opcode());
}

}  // namespace

bool ScSimplifier::ShiftByZero(ScVnKey& key, SimplifyState&) {
    if (!HoldsEverywhere(key, 2, 0)) {
        return false;
    }
    PlainKeep(key, 1);
    return Rebuilt(key);
}

bool ScSimplifier::AddOrXorZero(ScVnKey& key, SimplifyState&) {
    if (WritesSharedReg(*key.inst)) {
        return false;
    }
    for (int s : {1, 2}) {
        if (HoldsEverywhere(key, s, 0)) {
            PlainKeep(key, 3 - s);
            Rebuilt(key);
            ZeroTheCarryRead(*key.inst);
            return true;
        }
    }
    return false;
}

bool ScSimplifier::AndConstant(ScVnKey& key, SimplifyState&) {
    if (WritesSharedReg(*key.inst)) {
        return false;
    }
    for (int s : {1, 2}) {
        if (HoldsEverywhere(key, s, kAllOnes)) {
            PlainKeep(key, 3 - s);
            return Rebuilt(key);
        }
        if (HoldsEverywhere(key, s, 0)) {
            return MoveLiteral(key, LiteralVec4::Splat(0)) && Rebuilt(key);
        }
    }
    return false;
}

bool ScSimplifier::FloatAddZero(ScVnKey& key, SimplifyState&) {
    for (int s : {1, 2}) {
        if (HoldsEverywhere(key, s, f32::kPositiveZero) || HoldsEverywhere(key, s, f32::kNegativeZero)) {
            return GuardedKeep(key, 3 - s) && Rebuilt(key);
        }
    }
    return false;
}

bool ScSimplifier::AddNegated(ScVnKey& key, SimplifyState&) {
    return NegatedOperands(key, 1, 2) && MoveLiteral(key, LiteralVec4::Splat(0)) && Rebuilt(key);
}

bool ScSimplifier::AddSelf(ScVnKey& key, SimplifyState&) {
    if (!SameOperands(key, 1, 2) || !AcceptsDoubledOutput(*key.inst)) {
        return false;
    }
    ReplaceBySourceScaled(key, 2, static_cast<int16_t>(key.inst->outShift + 1));
    return Rebuilt(key);
}

bool ScSimplifier::ShiftZeroChannel(ScVnKey& key, SimplifyState&, int c) {
    if (!HoldsIn(key, 1, c, 0) && !HoldsIn(key, 2, c, 0)) {
        return false;
    }
    if (InSplittingMode(*key.inst->compiler)) {
        SplitChannel(key, c);
        ReplaceBySource(key, 1);
        return Rebuilt(key);
    }
    RecordSrc(key, c, 1);
    return true;
}

bool ScSimplifier::AddZeroChannel(ScVnKey& key, SimplifyState&, int c) {
    const bool isFloat = !key.inst->Is(IrOp::AddI32);
    for (int s : {1, 2}) {
        if (!HoldsIn(key, s, c, 0) && !(isFloat && HoldsIn(key, s, c, f32::kNegativeZero))) {
            continue;
        }
        if (InSplittingMode(*key.inst->compiler)) {
            SplitChannel(key, c);
            return ForwardSource(key, 3 - s) && Rebuilt(key);
        }
        RecordSrc(key, c, 3 - s);
        return true;
    }
    return false;
}

bool ScSimplifier::AndConstantChannel(ScVnKey& key, SimplifyState&, int c) {
    for (int s : {1, 2}) {
        const bool allOnes = HoldsIn(key, s, c, kAllOnes);
        if (!allOnes && !HoldsIn(key, s, c, 0)) {
            continue;
        }
        if (InSplittingMode(*key.inst->compiler)) {
            SplitChannel(key, c);
            const bool rewritten =
                allOnes ? ForwardSource(key, 3 - s) : MoveLiteral(key, LiteralVec4::Splat(0)) != nullptr;
            return rewritten && Rebuilt(key);
        }
        if (key.inst->SrcHasNoModifiers(3 - s)) {
            RecordNumber(key, c, key.SrcNumber(allOnes ? 3 - s : s, c));
        }
        return true;
    }
    return false;
}

bool ScSimplifier::AddNegatedChannel(ScVnKey& key, SimplifyState&, int c) {
    if (!NegatedOperandsIn(key, c, 1, 2)) {
        return false;
    }
    if (InSplittingMode(*key.inst->compiler)) {
        SplitChannel(key, c);
        return MoveLiteral(key, LiteralVec4::Splat(0)) && Rebuilt(key);
    }
    RecordNumber(key, c, ConstantNumber(key, 0));
    return true;
}

bool ScSimplifier::AddSelfChannel(ScVnKey& key, SimplifyState&, int c) {
    if (!InSplittingMode(*key.inst->compiler) || !SameOperandsIn(key, c, 1, 2) || !AcceptsDoubledOutput(*key.inst)) {
        return false;
    }
    SplitChannel(key, c);
    ReplaceBySourceScaled(key, 2, static_cast<int16_t>(key.inst->outShift + 1));
    return Rebuilt(key);
}

}  // namespace yub::sc
