/*
 * Answers what algebraic rewrite rules ask of an instruction's key and carries out the endings
 * they share. Constant tests turn a source channel's value number into bits, or bits into a
 * number, while operand comparisons join value equality with the modifier bits on the instruction.
 * After a match, a rule can note a channel's value in the key, keep one source as the result, or
 * rebuild the key. The later functions decide when a move may stand in for a float operation bit
 * for bit, walking back through definitions in search of denormals.
 */
#include "compiler/simplify/rules/rule_support.h"

#include "compiler/core/compiler.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/opcodes/folding/gpu_float.h"
#include "compiler/simplify/keyed_sources.h"
#include "compiler/simplify/numbering/vn_tables.h"

namespace yub::sc::rules {

bool IsStrict(const ScInst& inst) {
    return inst.compiler->RequiresIeeeFor(inst);
}

bool InSplittingMode(const ScCompiler& compiler) {
    return compiler.IsFlagOn(Option::SplitIntoScalars) || compiler.IsFlagOn(Option::PresplitForScheduler);
}

bool WithinRewriteLimit(const ScInst& inst) {
    // The count belongs to the Cfg, so its instructions draw on one budget. With a limit of 100, a
    // count of 99 still passes and 100 does not.
    return inst.Cfg()->rewriteCount < inst.compiler->Limits().rewrites;
}

ValueNumber ConstantNumber(const ScVnKey& key, uint32_t bits) {
    return key.Tables().NumberOf(bits);
}

bool HoldsEverywhere(const ScVnKey& key, int index, uint32_t bits) {
    return key.SrcEqualsNumber(ConstantNumber(key, bits), index);
}

std::optional<uint32_t> ConstantIn(const ScVnKey& key, int index, int c) {
    return key.Tables().BitsOf(key.SrcNumber(index, c));
}

bool HoldsIn(const ScVnKey& key, int index, int c, uint32_t bits) {
    // An empty optional equals no value, so a channel that is not a known constant answers false
    // even when `bits` is 0.
    return ConstantIn(key, index, c) == bits;
}

namespace {

bool SameModifiers(const ScInst& inst, int a, int b, bool negated) {
    // With `negated` set, exactly one of the two may carry a negate: x and -x pass, -x and -x do
    // not. The absolute-value bits must agree either way, since |x| and x differ for a negative x.
    return (inst.SrcNegate(a) != inst.SrcNegate(b)) == negated && inst.SrcAbs(a) == inst.SrcAbs(b);
}

}  // namespace

bool SameOperands(const ScVnKey& key, int a, int b) {
    return key.SrcsSame(a, b) && SameModifiers(*key.inst, a, b, false);
}

bool SameOperandsIn(const ScVnKey& key, int c, int a, int b) {
    return key.SrcsSameChannel(c, a, b) && SameModifiers(*key.inst, a, b, false);
}

bool NegatedOperands(const ScVnKey& key, int a, int b) {
    return key.SrcsSame(a, b) && SameModifiers(*key.inst, a, b, true);
}

bool NegatedOperandsIn(const ScVnKey& key, int c, int a, int b) {
    return key.SrcsSameChannel(c, a, b) && SameModifiers(*key.inst, a, b, true);
}

void RecordNumber(ScVnKey& key, int c, ValueNumber number) {
    key.constants[c] = key.Tables().FindVnValueById(number);
}

void RecordSrc(ScVnKey& key, int c, int index) {
    if (key.inst->SrcHasNoModifiers(index)) {
        RecordNumber(key, c, key.SrcNumber(index, c));
    }
}

void PlainKeep(ScVnKey& key, int index) {
    if (ScSimplifier::DstEqualsSrc(key, index)) {
        ScSimplifier::MakePassThrough(key, index);
    } else {
        ReplaceBySource(key, index);
    }
}

bool GuardedKeep(ScVnKey& key, int index) {
    if (ScSimplifier::DstEqualsSrc(key, index)) {
        ScSimplifier::MakePassThrough(key, index);
        return true;
    }
    // Unlike PlainKeep, this can fail: on false the source was not kept, and the rule must not
    // report a rewrite.
    return ScSimplifier::ForwardSource(key, index);
}

bool Rebuilt(ScVnKey& key) {
    // Belongs after the last edit of the instruction, because the key was computed from the
    // operands it had before.
    key.Recompute();
    return true;
}

}  // namespace yub::sc::rules

namespace yub::sc::rules {

namespace {

// Results that are never denormal, whatever the float mode: integers and halves made floats, and whole numbers.
bool NeverDenormal(const ScInst& def) {
    // A converted integer is 0 or at least 1 in magnitude, and the smallest nonzero half, 2^-24,
    // is far above the smallest normal float, 2^-126.
    return def.Is(IrOp::CvtI32ToF32, IrOp::CvtU32ToF32, IrOp::CvtF16ToF32, IrOp::CvtByte0ToF32, IrOp::CvtByte1ToF32,
                  IrOp::CvtByte2ToF32, IrOp::CvtByte3ToF32, IrOp::FloorF32, IrOp::CeilF32, IrOp::TruncF32,
                  IrOp::RoundEvenF32);
}

// Float arithmetic whose rounded result the machine flushes where the compile does not keep denormals.
bool FlushesItsResult(const ScInst& def) {
    return def.Is(IrOp::AddF32, IrOp::MulF32, IrOp::MulLegacyF32, IrOp::MadF32, IrOp::MadLegacyF32, IrOp::FmaF32,
                  IrOp::Dot2AddF32, IrOp::Dot2AddLegacyF32, IrOp::Dot3F32, IrOp::Dot3LegacyF32, IrOp::Dot3AddLegacyF32,
                  IrOp::Dot4F32, IrOp::Dot4LegacyF32, IrOp::DivF32, IrOp::DivIeeeF32, IrOp::DivLegacyF32, IrOp::RcpF32,
                  IrOp::RcpClampF32, IrOp::RcpLegacyF32, IrOp::RsqF32, IrOp::RsqClampF32, IrOp::RsqLegacyF32,
                  IrOp::SqrtF32, IrOp::SqrtIeeeF32, IrOp::Exp2F32, IrOp::Log2F32, IrOp::Log2ClampF32, IrOp::FractF32);
}

// The register components that source `index` of `inst` delivers to the channels it reads.
ChannelFlags ComponentsRead(const ScInst& inst, int index, ChannelFlags channels) {
    const Swizzle swizzle = inst.GetSrcSwizzle(index);
    ChannelFlags components;
    for (int c : channels) {
        // Selectors outside the register's components deliver nothing and are dropped. Swizzle
        // yyxw read in channels x and y yields just component y.
        if (swizzle[c] < kNumChannels) {
            components.Add(swizzle[c]);
        }
    }
    return components;
}

// Whether a component of `def` may hold a denormal. A move, a minimum or a maximum returns one of its operands as it
// stands, so it holds one only where an operand may; the components that a partial write leaves hold its tied source's.
bool MayBeDenormal(const ScInst* def, ChannelFlags components, bool flushed, int depth) {
    if (components.Empty()) {
        return false;
    }
    // True is the cautious answer, used wherever the walk cannot tell: it makes the caller refuse
    // a move, while a wrong false would let a denormal through.
    if (!def) {
        return true;
    }
    if (def->IsLiteralDef()) {
        for (int c : components) {
            if (!def->Payload().literal.present.Has(c) || f32::IsDenormal(def->Payload().literal.components[c].bits)) {
                return true;
            }
        }
        return false;
    }
    const ChannelFlags written = def->writeMask.Written();
    // Splits the question by who supplies each component. If `def` writes only x and the caller
    // asks about x and y, y is looked up in the tied source and x is judged by the opcode below.
    const ChannelFlags carried = components.Without(written);
    if (!carried.Empty()) {
        const ScInst* tied = def->GetTiedDef();
        if (!tied || depth == 0 || MayBeDenormal(tied, carried, flushed, depth - 1)) {
            return true;
        }
    }
    const ChannelFlags own = components.Without(carried);
    if (own.Empty() || NeverDenormal(*def) || (flushed && FlushesItsResult(*def))) {
        return false;
    }
    // A move keeps the bits it reads.
    if (depth > 0 && def->Is(IrOp::Mov, IrOp::MinF32, IrOp::MaxF32)) {
        // Sources count from 1. The bound drops by one when there is a tied source, whose
        // components were settled above.
        for (int s = 1; s <= def->srcCount - (def->HasTiedSrc() ? 1 : 0); ++s) {
            if (MayBeDenormal(def->GetOperandDef(s), ComponentsRead(*def, s, own), flushed, depth - 1)) {
                return true;
            }
        }
        return false;
    }
    return true;
}

}  // namespace

bool KeepsConstantsExactly(const ScVnKey& key, int index, bool operationFlushes) {
    const bool keepsDenormals = KeepsF32Denormals(*key.inst->compiler);
    const bool flushes = operationFlushes || !keepsDenormals;
    bool readsOther = false;
    for (int c : key.inst->writeMask.Written()) {
        // Known constants are judged by their bits alone. The NaN test applies even when nothing
        // flushes; the denormal test only when the operation or the compile does.
        const std::optional<uint32_t> bits = ConstantIn(key, index, c);
        if (bits && ((flushes && f32::IsDenormal(*bits)) || (f32::IsNan(*bits) && !(*bits & f32::kQuietBit)))) {
            return false;
        }
        readsOther |= !bits;
    }
    // A move keeps a denormal that the operation would have flushed: only a value that cannot be one may move.
    constexpr int kDepth = 6;
    const ChannelFlags read = ComponentsRead(*key.inst, index, key.readChannels.ValueAt(index));
    // The walk gets `!keepsDenormals` rather than `flushes`: `operationFlushes` describes the
    // operation being replaced and says nothing about how the instructions that feed it treat
    // their own results.
    return !flushes || !readsOther || !MayBeDenormal(key.SrcDef(index), read, !keepsDenormals, kDepth);
}

std::optional<int> PowerOfTwoStep(uint32_t magnitude) {
    constexpr float kPowersOfTwo[] = {0.125f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f, 8.0f};
    const float value = f32::Value(magnitude);
    for (int i = 0; i < std::ssize(kPowersOfTwo); ++i) {
        // Powers of two are exact in a float, so equality is reliable. 0x3E800000 is 0.25, found
        // at index 1, which gives 1 - 3 = -2. A value with its sign bit set matches no entry, so
        // the caller must pass a magnitude.
        if (value == kPowersOfTwo[i]) {
            return i - 3;
        }
    }
    return std::nullopt;
}

}  // namespace yub::sc::rules
