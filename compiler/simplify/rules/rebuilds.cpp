// The rewrites through which the algebraic rules change an instruction in place. The instruction keeps its id, its
// place and its destination, so that every reader goes on reading it; the key's definitions of the sources follow
// the new sources. None rebuilds the key: the rule that calls it does.

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/simplify/keyed_sources.h"
#include "compiler/simplify/rules/rule_support.h"

namespace yub::sc {
namespace {

OperandRecord EffectiveSrc(const ScInst& inst, int index) {
    OperandRecord src = inst.Src(index);
    src.negate = inst.SrcNegate(index);
    src.abs = inst.SrcAbs(index);
    return src;
}

// Empties the opcode's own sources; those in `kept` stay readers of what they read, for their records to be put back.
void ClearOwnSrcs(ScInst& inst, std::initializer_list<int> kept) {
    for (int i : inst.OwnSrcIndices()) {
        if (std::ranges::find(kept, i) != kept.end()) {
            inst.SetOperandDef(i, nullptr);
        }
        inst.ClearOperand(i);
    }
}

ScInst* PreviousValueDef(const ScVnKey& key) {
    return key.SrcDef(key.inst->NumUntiedSrcs() + 1);
}

}  // namespace

bool ScSimplifier::CancelSourceNegates(ScVnKey& key) {
    ScInst& inst = *key.inst;
    if (!inst.SrcNegate(1) || !inst.SrcNegate(2)) {
        return false;
    }
    inst.SetSrcNegate(1, false);
    inst.SetSrcNegate(2, false);
    key.Recompute();
    return true;
}

bool ScSimplifier::ForwardSource(ScVnKey& key, int index) {
    const ScInst* kept = key.SrcDef(index);
    if (kept && !ScInst::PrecisionCompatible(kept, key.inst)) {
        return false;
    }
    ReplaceBySource(key, index);
    return true;
}

void ScSimplifier::ReplaceBySourceScaled(ScVnKey& key, int index, int16_t exponent) {
    ReplaceBySource(key, index);
    key.inst->outShift = exponent;
}

void ScSimplifier::ReplaceBySourceChannel(ScVnKey& key, int index, int component, int16_t exponent) {
    const int selected = key.inst->GetSrcSwizzleComp(index, component);
    ReplaceBySource(key, index);
    key.inst->SetSrcSwizzle(1, Swizzle::Broadcast(selected));
    key.inst->outShift = exponent;
}

bool ScSimplifier::DstEqualsSrc(const ScVnKey& key, int index) {
    const ChannelFlags written = key.inst->writeMask.Written();
    return ChannelFlags::Where([&](int c) { return key.SrcNumber(0, c) == key.SrcNumber(index, c); }).Contains(written);
}

// The destination already holds what source `index` delivers, so the instruction only carries its earlier value: in
// the value form through the destination's own value, once definitions are linked through the source's definition.
void ScSimplifier::MakePassThrough(ScVnKey& key, int index) {
    ScInst& inst = *key.inst;
    inst.writeMask = kWriteNone;
    if (inst.HasTiedSrc()) {
        return;
    }
    ScInst* def = key.SrcDef(index);
    if (def && inst.Cfg()->IsDefLinked()) {
        inst.SetTiedDef(def);
        Swizzle carried = kUnusedSwizzle;
        for (int c : def->writeMask.Written()) {
            carried[c] = static_cast<uint8_t>(c);
        }
        inst.SetSrcSwizzle(inst.srcCount, carried);
    } else {
        inst.AppendSrc(inst.GetDst());
    }
}

void ScSimplifier::RebuildAsBinary(ScVnKey& key, IrOp opcode, int a, int b) {
    ScInst& inst = *key.inst;
    ScInst* const defs[] = {key.SrcDef(a), key.SrcDef(b), PreviousValueDef(key)};
    inst.TrimVarSrcs();
    const OperandRecord first = EffectiveSrc(inst, a), second = EffectiveSrc(inst, b);
    ClearOwnSrcs(inst, {a, b});
    inst.ChangeOpcode(opcode);
    inst.Src(1) = first;
    inst.Src(2) = second;
    key.srcDefs.Clear();
    key.srcDefs.Append(std::array<ScInst*, 4>{nullptr, defs[0], defs[1], defs[2]});
}

void ScSimplifier::RebuildMadAsAdd(ScVnKey& key, ScInst* literal, Swizzle swizzle, bool negated) {
    ScInst& inst = *key.inst;
    ScInst* const addendDef = key.SrcDef(3);
    ScInst* const previous = PreviousValueDef(key);
    inst.TrimVarSrcs();
    const OperandRecord addend = EffectiveSrc(inst, 3);
    ClearOwnSrcs(inst, {3});
    inst.ChangeOpcode(IrOp::AddF32);
    inst.Src(2) = addend;
    key.srcDefs.Clear();
    key.srcDefs.Append(std::array<ScInst*, 4>{nullptr, nullptr, addendDef, previous});
    SetSrcToDef(key, 1, literal, swizzle, negated);
    inst.SetSrcAbs(1, false);
}

}  // namespace yub::sc
