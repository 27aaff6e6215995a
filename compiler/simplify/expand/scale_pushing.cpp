// Output scales (multiplication by a power of two) move from adds and multiplies to the instructions that compute
// their operands, where they cost nothing: (a + b) * 2 is a * 2 + b * 2, and (x * 2) * y is x * (y * 2). A scale
// moves only into an instruction that nothing else reads, and only where the instruction may be computed inexactly:
// scaling before an add can overflow or flush where scaling after it does not.

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/mc/target/target.h"
#include "compiler/simplify/expand/expand.h"

namespace yub::sc {
namespace {

bool IsSharedRegisterKind(OperandKind kind) {
    return kind == OperandKind::SharedReg || kind == OperandKind::SharedRegIndexed;
}

// Steps over single-use moves that copy the value unchanged.
ScInst* SkipPlainMoves(ScInst* value) {
    while (value && value->HasOpFlag(OpFlag::Move) && value->SrcHasNoModifiers(1) &&
           !value->HasFlag(InstFlag::ExternalDst) && !value->HasTiedSrc() && !IsSharedRegisterKind(value->DstKind()) &&
           !IsSharedRegisterKind(value->SrcKind(1)) && value->UseCount() == 1 && value->GetOperandDef(1)) {
        value = value->GetOperandDef(1);
    }
    return value;
}

bool AbsorbsScale(const ScInst& inst, int scale, ScCfg& cfg) {
    return inst.HasOpFlag(OpFlag::Alu) && inst.HasOpFlag(OpFlag::FloatResult) && inst.UseCount() == 1 &&
           !inst.Saturates() && !inst.HasFlag(InstFlag::FeedsOutput) &&
           cfg.Target().AcceptsOutShift(inst.outShift + scale, inst.Opcode());
}

// The instructions whose scales change: the computation behind `value`, and the partial writes it is tied to that
// supply a channel of `channels`. Empty when one of them cannot take the scale.
template <typename Visit>
bool ForEachScaled(ScInst& value, int scale, ChannelFlags channels, ScCfg& cfg, Visit&& visit) {
    ScInst* inst = SkipPlainMoves(&value);
    if (!inst || !AbsorbsScale(*inst, scale, cfg)) {
        return false;
    }
    visit(*inst);
    for (ScInst* tied = inst->GetTiedDef(); tied && tied->writeMask.Written().Meets(channels);
         tied = tied->GetTiedDef()) {
        if (!AbsorbsScale(*tied, scale, cfg)) {
            return false;
        }
        visit(*tied);
    }
    return true;
}

// The channels of the source's definition that the instruction reads.
ChannelFlags ChannelsRead(const ScInst& inst, int index) {
    return inst.GetSrcChannelsUsed(index, inst.writeMask.Written());
}

bool HasFreeDefs(const ScInst& inst) {
    for (int i : {1, 2}) {
        const ScInst* def = inst.GetOperandDef(i);
        if (!def || def->UseCount() != 1 || def->HasFlag(InstFlag::FeedsOutput)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool ScExpand::CanPushOutputScale(ScInst& value, int scale, ChannelFlags channels, ScCfg& cfg) {
    return ForEachScaled(value, scale, channels, cfg, [](ScInst&) {});
}

void ScExpand::PushOutputScale(ScInst& value, int scale, ChannelFlags channels, ScCfg& cfg) {
    ++cfg.expandStatistics.scalesPushed;
    ForEachScaled(value, scale, channels, cfg,
                  [scale](ScInst& inst) { inst.outShift = static_cast<int16_t>(inst.outShift + scale); });
}

void ScExpand::MoveScaleToOtherFactor(ScInst& product, int index, int other, ScCfg& cfg) {
    ScInst* scaled = product.GetOperandDef(index);
    ScInst* factor = product.GetOperandDef(other);
    if (!scaled || !factor || scaled == factor || !scaled->HasOpFlag(OpFlag::Move) || scaled->Saturates() ||
        scaled->HasTiedSrc() || scaled->outShift == 0 || scaled->UseCount() != 1) {
        return;
    }
    const int scale = scaled->outShift;
    const ChannelFlags channels = ChannelsRead(product, other);
    if (CanPushOutputScale(*factor, scale, channels, cfg)) {
        PushOutputScale(*factor, scale, channels, cfg);
        scaled->outShift = 0;
    }
}

bool ScExpand::PushScalesDown(ScInst& root, ScCfg& cfg) {
    ScCompiler& compiler = cfg.compiler;
    ArenaVector<ScInst*> stack(compiler.GetPassArena());
    const uint32_t epoch = cfg.NewMarkEpoch();
    bool rootChanged = false;
    stack.PushBack(&root);
    while (!stack.Empty()) {
        ScInst& inst = *stack.Back();
        stack.PopBack();
        if (inst.mark == epoch || !inst.IsLinked() || compiler.RequiresIeeeFor(inst)) {
            continue;
        }
        inst.mark = epoch;
        const auto push = [&](int index) {
            if (ScInst* def = inst.GetOperandDef(index)) {
                stack.PushBack(def);
            }
        };
        const int scale = inst.outShift;
        if (inst.Is(IrOp::AddF32) && inst.NumUntiedSrcs() == 2) {
            ScInst* a = inst.GetOperandDef(1);
            ScInst* b = inst.GetOperandDef(2);
            if (scale != 0 && a && b && a != b && CanPushOutputScale(*a, scale, ChannelsRead(inst, 1), cfg) &&
                CanPushOutputScale(*b, scale, ChannelsRead(inst, 2), cfg)) {
                PushOutputScale(*a, scale, ChannelsRead(inst, 1), cfg);
                PushOutputScale(*b, scale, ChannelsRead(inst, 2), cfg);
                inst.outShift = 0;
                rootChanged = rootChanged || &inst == &root;
            }
            push(1);
            push(2);
        } else if (inst.Is(IrOp::MulLegacyF32) && inst.NumUntiedSrcs() == 2) {
            if (HasFreeDefs(inst)) {
                MoveScaleToOtherFactor(inst, 1, 2, cfg);
                MoveScaleToOtherFactor(inst, 2, 1, cfg);
            }
            for (int k : {1, 2}) {
                ScInst* factor = inst.GetOperandDef(k);
                if (scale != 0 && factor && CanPushOutputScale(*factor, scale, ChannelsRead(inst, k), cfg)) {
                    PushOutputScale(*factor, scale, ChannelsRead(inst, k), cfg);
                    inst.outShift = 0;
                    rootChanged = rootChanged || &inst == &root;
                    stack.PushBack(factor);
                    break;
                }
            }
        } else if (inst.Is(IrOp::MadLegacyF32)) {
            if (HasFreeDefs(inst)) {
                MoveScaleToOtherFactor(inst, 1, 2, cfg);
                MoveScaleToOtherFactor(inst, 2, 1, cfg);
            }
            for (int k : {1, 2}) {
                ScInst* copy = inst.GetOperandDef(k);
                if (copy && copy->IsPlainMove() && !copy->HasOutputModifiers() && copy->GetOperandDef(1)) {
                    // A bypassed copy is a forwarded one: it counts against the budget of forwards.
                    ++cfg.expandStatistics.movesForwarded;
                    OperandRecord& src = inst.Src(k);
                    const OperandRecord through = copy->Src(1);
                    ScInst* value = through.def;
                    value->AddUse();
                    if (cfg.KeepsUseLists()) {
                        value->users.PushBack(&inst);
                        copy->users.Remove(&inst);
                    }
                    copy->DropUse();
                    src.def = value;
                    src.value = through.value;
                    src.kind = through.kind;
                    src.number = through.number;
                    src.swizzle = SwizzleCompose(through.swizzle, src.swizzle);
                    copy->RemoveIfUnused();
                }
            }
            push(1);
            push(2);
            push(3);
        }
    }
    return rootChanged;
}

}  // namespace yub::sc
