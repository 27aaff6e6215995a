// The rewrites of single instructions that the opcode descriptors' hooks run on the VLIW road.

#include <bit>
#include <cmath>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/compare_condition.h"
#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/mc/target/target.h"
#include "compiler/simplify/expand/expand.h"
#include "compiler/simplify/expand/rewrite_support.h"
#include "compiler/simplify/zero_level_samples.h"

namespace yub::sc {
namespace {

using namespace expand;

constexpr uint32_t kSignBit = 0x80000000;

// The count goes to the graph that `inst` belongs to. The rewrites below call it after their last
// refusal, so an attempt that gives up is not counted.
void Count(ScInst& inst, RewriteKind kind) {
    inst.Cfg()->rewriteCounts.Count(kind);
}

bool IsNan(uint32_t bits) {
    return std::isnan(std::bit_cast<float>(bits));
}

// The amounts of a shift, modulo 32, by channel of `mask`.
std::optional<LiteralVec4> ShiftAmounts(const ScInst& inst, WriteMask mask) {
    std::optional<LiteralVec4> amounts = ConstantVector(inst, 2, mask);
    if (amounts) {
        for (int c : mask.Written()) {
            // An amount of 33 shifts by 1. The bounds that the callers compute, such as 32 -
            // amount, rely on amounts of 0 to 31.
            amounts->bits[c] %= 32;
        }
    }
    return amounts;
}

bool IsFloatAdd(const ScInst* inst) {
    return inst && inst->Is(IrOp::AddF32);
}

}  // namespace

// Regroups I = X op (Y op Z), with D = Y op Z read through source `k`: X trades places with one
// source of D, so that D combines two replicated operands in one channel. For example x.xxxx *
// (y.xxxx * z.xyzw) becomes D.x = y.x * x.x and I = z.xyzw * D.xxxx. For a multiply-add, D is the
// multiply and the pair is its two factors. Returns false with both instructions as they were.
bool ScExpand::PairScalarOperands(ScInst& inst, int k, bool allowAbs, bool distributeNegate, ScCompiler& compiler) {
    if (!compiler.IsFlagOn(Option::RebalanceChains) || IsStrictFloat(inst) || (k != 1 && k != 2)) {
        return false;
    }
    ScInst* d = inst.GetOperandDef(k);
    const int o = 3 - k;
    ScInst* x = inst.GetOperandDef(o);
    // D gets another value, so no second reader may depend on it. An output modifier on D would
    // apply to the old grouping and not to the new one.
    if (!d || !x || !d->Is(inst.Is(IrOp::MadLegacyF32) ? IrOp::MulLegacyF32 : inst.Opcode()) || !IsFree(*d) ||
        !d->HasOneUse() || d->HasOutputModifiers() || (inst.SrcAbs(k) && !allowAbs) || d->srcCount != 2) {
        return false;
    }
    const bool yReplicated = SwizzleIsReplicate(d->GetSrcSwizzle(1));
    const bool zReplicated = SwizzleIsReplicate(d->GetSrcSwizzle(2));
    if ((!yReplicated && !zReplicated) || !SwizzleIsReplicate(inst.GetSrcSwizzle(o)) || !DefWritesRead(inst, k)) {
        return false;
    }
    const auto isInput = [](const ScInst* def) { return def && def->Is(IrOp::Input); };
    const auto isLiteral = [](const ScInst* def) { return def && def->IsLiteralDef(); };
    if (!isInput(x) && !isLiteral(x)) {
        return false;
    }
    const ScInst* y = d->GetOperandDef(1);
    const ScInst* z = d->GetOperandDef(2);
    // With one replicated source in D, the other one leaves, since what stays must fit in a single
    // channel. With two, the kinds decide: an input X keeps an input in D before a literal, and a
    // literal X keeps an input. Where that gives no unique choice, the use counts of the inputs
    // decide or the rewrite is refused.
    int leaving = 0;  // The source of D that moves to I.
    if (yReplicated != zReplicated) {
        leaving = yReplicated ? 2 : 1;
    } else if (isInput(x)) {
        if (isInput(y) && isInput(z)) {
            const auto passes = [](const ScInst* def) { return def->HasSingleUse(); };
            if (!x->HasSingleUse() || passes(y) == passes(z)) {
                return false;
            }
            // Exactly one of Y and Z has a single use here, and that one stays beside X, which has
            // a single use too.
            leaving = passes(z) ? 1 : 2;
        } else if (isInput(y) != isInput(z)) {
            leaving = isInput(y) ? 2 : 1;
        } else {
            if (isLiteral(y) == isLiteral(z)) {
                return false;
            }
            leaving = isLiteral(y) ? 2 : 1;
        }
    } else {
        if (isInput(y) == isInput(z)) {
            return false;
        }
        leaving = isInput(y) ? 2 : 1;
    }
    const int staying = 3 - leaving;
    if (!SwizzleIsReplicate(d->GetSrcSwizzle(staying))) {
        return false;
    }

    // The copies are taken before the modifiers move, because the legality tests come after that
    // and a refusal has to undo the modifiers as well.
    ScInst* savedInst = inst.Clone();
    ScInst* savedDef = d->Clone();
    // |y * z| equals |y| * |z|, but a sum does not split this way: |1 + -1| is 0, not 2. Hence the
    // caller has to permit it through `allowAbs`.
    if (inst.SrcAbs(k)) {
        for (int i = 1; i <= 2; ++i) {
            d->SetSrcAbs(i, true);
            d->SetSrcNegate(i, false);
        }
        inst.SetSrcAbs(k, false);
    }
    // -(y + z) equals -y + -z, so this suits sums. In a product the two flips would cancel, and
    // -(2 * 3) would turn into 6; there the negation has to stay on I's read.
    if (distributeNegate && inst.SrcNegate(k)) {
        for (int i = 1; i <= 2; ++i) {
            d->SetSrcNegate(i, !d->SrcNegate(i));
        }
        inst.SetSrcNegate(k, false);
    }
    // Both records are copied out first, since each of the two slots is about to be overwritten
    // with the other's operand.
    const OperandRecord leaver = d->Src(leaving);
    const OperandRecord factor = inst.Src(o);
    const Swizzle throughK = inst.GetSrcSwizzle(k);
    bool legal = compiler.Target().IsLegalSrc(inst, o, *leaver.def, leaver.abs, leaver.negate) &&
                 compiler.Target().IsLegalSrc(*d, leaving, *x, factor.abs, factor.negate);
    if (legal) {
        SetSrc(inst, o, leaver);
        inst.SetSrcSwizzle(o, SwizzleApplyMask(SwizzleCompose(leaver.swizzle, throughK), inst.writeMask.Written()));
        SetSrc(*d, leaving, factor);
        for (int i = 1; i <= 2; ++i) {
            d->SetSrcSwizzle(
                i, Swizzle(SwizzleReplicatedChannel(d->GetSrcSwizzle(i)), kSelectNone, kSelectNone, kSelectNone));
        }
        d->writeMask = WriteMask::Only(kChannelX);
        inst.SetSrcSwizzle(k, SwizzleApplyMask(Swizzle::Broadcast(kChannelX), inst.writeMask.Written()));
        // The composed swizzle exists only after the exchange, so this test can fail when the
        // operands have already moved.
        legal = compiler.Target().IsLegalSrcSwizzle(inst, o, inst.GetSrcSwizzle(o));
        if (!legal) {
            // Back as they were: the sources of both take their old definitions again.
            SetSrc(*d, leaving, savedDef->Src(leaving));
            SetSrc(inst, o, savedInst->Src(o));
        }
    }
    if (!legal) {
        d->CopyFrom(*savedDef);
        inst.CopyFrom(*savedInst);
        return false;
    }
    if (d->block != inst.block || d->next != &inst) {
        d->RemoveFromList();
        inst.block->InsertInstBefore(&inst, d);
    }
    Count(inst, RewriteKind::PairedOperands);
    return true;
}

// Turns a discard on a + b against zero into a comparison of a with -b, which makes the addition
// unnecessary for this reader. The addition may be on either side of the comparison.
bool ScExpand::FoldKillOfAdd(ScInst& inst, ScCompiler&) {
    // An integer discard compares bits: +0 and -0 differ there, so a + b == 0 is not a == -b.
    if (!inst.Is(IrOp::KillGtF32, IrOp::KillGeF32, IrOp::KillNeF32) || IsStrictFloat(inst)) {
        return false;
    }
    int k = IsFloatAdd(inst.GetOperandDef(1)) ? 1 : IsFloatAdd(inst.GetOperandDef(2)) ? 2 : 0;
    if (k == 0) {
        return false;
    }
    const int m = 3 - k;
    ScInst* add = inst.GetOperandDef(k);
    LiteralComponent zero;
    // |a + b| cannot be divided between the two sides, so an absolute value on the sum ends the
    // attempt. The zero must be +0 by its bits.
    if (inst.SrcAbs(k) || !inst.GetSrcScalarConstantMasked(m, zero) || zero.bits != 0 || !DefWritesRead(inst, k) ||
        add->HasOutputModifiers() || add->HasTiedSrc()) {
        return false;
    }
    // Says which addend takes the minus sign. a + b > 0 is a > -b, so b is inverted. 0 > a + b is
    // -a > b, so a is inverted. A negation on the sum swaps the two cases, and a negated sum on
    // the right is back to a > -b.
    const bool negate = inst.SrcNegate(k) != (k == 2);
    const Swizzle through = inst.GetSrcSwizzle(k);
    const OperandRecord a = add->Src(1);
    const OperandRecord b = add->Src(2);
    // The swizzle of the sum's read was saved above, because these two calls overwrite both
    // sources, including the one that named the addition.
    SetSrcThrough(inst, 1, a, through);
    SetSrcThrough(inst, 2, b, through);
    const int inverted = negate ? 1 : 2;
    inst.SetSrcNegate(inverted, !inst.SrcNegate(inverted));
    // Other readers may still need the sum.
    RemoveIfDead(add);
    Count(inst, RewriteKind::FoldedKills);
    return true;
}

// Replaces a select whose condition is a literal by a move of the source it picks. All written
// channels must pick the same source, since one move cannot take some channels from source 2 and
// others from source 3: a greater-or-equal select on (1, 2) folds, one on (1, -1) does not.
bool ScExpand::FoldConstantSelect(ScInst& inst, ScCompiler&) {
    const CompareCondition condition = GetCompareCondition(&inst);
    const ScInst* literal = inst.GetOperandDef(1);
    if (condition == CompareCondition::None || !literal || !literal->IsLiteralDef() || inst.NumSrcs() < 3) {
        return false;
    }
    int chosen = 0;
    for (int c : inst.writeMask.Written()) {
        const int s = inst.GetSrcSwizzleComp(1, c);
        // A swizzle entry past the four channels names no channel of the literal, so there are no
        // bits to evaluate.
        if (s >= kNumChannels || !literal->IsLiteralChannel(s)) {
            return false;
        }
        uint32_t bits = literal->LiteralBits(s);
        // A denormal is 0.0 to a select that flushes it, whatever its sign.
        const float value = std::bit_cast<float>(bits);
        if (IsNan(bits) || (value != 0 && !std::isnormal(value))) {
            return false;
        }
        // The absolute value comes before the negation, so with both set 2.0 is tested as -2.0.
        if (inst.SrcAbs(1)) {
            bits &= ~kSignBit;
        }
        if (inst.SrcNegate(1)) {
            bits ^= kSignBit;
        }
        const int source = EvalCompareCondition(&inst, bits, 0) ? 2 : 3;
        if (chosen != 0 && chosen != source) {
            return false;
        }
        chosen = source;
    }
    // An empty write mask leaves no source chosen.
    if (chosen == 0) {
        return false;
    }
    inst.ReplaceByMoveOfSrc(chosen, false);
    Count(inst, RewriteKind::FoldedSelects);
    return true;
}

// Turns max(min(x, 1), 0) and min(max(x, 0), 1) into a saturating move of x. The literals are
// looked for in source 2 of each instruction, the value in source 1.
bool ScExpand::FoldClampToSaturate(ScInst& inst, ScCompiler&) {
    const bool isMax = inst.Is(IrOp::MaxLegacyF32);
    if ((!isMax && !inst.Is(IrOp::MinLegacyF32)) || IsStrictFloat(inst) || inst.HasOutputModifiers() ||
        inst.SrcHasModifier(1) || inst.SrcHasModifier(2) || !DefWritesRead(inst, 1)) {
        return false;
    }
    ScInst* m = inst.GetOperandDef(1);
    const float outer = isMax ? 0.0f : 1.0f;
    const float inner = isMax ? 1.0f : 0.0f;
    // -0.0 compares equal to 0.0, so the sign bit is tested separately to keep a clamp against
    // -0.0 out.
    const auto is = [](std::optional<float> value, float expected) {
        return value && *value == expected && !std::signbit(*value);
    };
    if (!is(FloatLiteral(inst, 2), outer) || !m->Is(isMax ? IrOp::MinLegacyF32 : IrOp::MaxLegacyF32) ||
        !is(FloatLiteral(*m, 2), inner) || m->HasOutputModifiers() || m->SrcHasModifier(1) || m->SrcHasModifier(2) ||
        m->HasTiedSrc() || inst.HasTiedSrc()) {
        return false;
    }
    ScInst* x = m->GetOperandDef(1);
    if (!x || x->HasTiedSrc()) {
        return false;
    }
    // Read before the opcode and source change, as `m` is reached through the very source that is
    // replaced.
    const OperandRecord read = m->Src(1);
    const Swizzle through = inst.GetSrcSwizzle(1);
    ChangeOpcode(inst, IrOp::Mov);
    SetSrcThrough(inst, 1, read, through);
    inst.SetFlag(InstFlag::Saturate);
    RemoveIfDead(m);
    Count(inst, RewriteKind::SaturateFolds);
    return true;
}

// max(x, -x) is |x| and min(x, -x) is -|x|: for x = -3 they give 3 and -3. The two sources must be
// the same read except for exactly one negation.
bool ScExpand::FoldMaxMinOfNegation(ScInst& inst, ScCompiler&) {
    const bool isMax = inst.Is(IrOp::MaxLegacyF32);
    if ((!isMax && !inst.Is(IrOp::MinLegacyF32)) || IsStrictFloat(inst) || !IsFree(inst) || inst.HasOutputModifiers()) {
        return false;
    }
    const ScInst* def = inst.GetOperandDef(1);
    if (!def || def != inst.GetOperandDef(2) || inst.GetSrcSwizzle(1) != inst.GetSrcSwizzle(2) ||
        inst.SrcAbs(1) != inst.SrcAbs(2) || inst.SrcNegate(1) == inst.SrcNegate(2) ||
        !ScInst::PrecisionCompatible(&inst, def)) {
        return false;
    }
    inst.ReplaceByMoveOfSrc(1, false);
    // Both modifiers are set outright, not toggled: under the absolute value, the sign that source
    // 1 carried no longer matters.
    inst.SetSrcAbs(1, true);
    inst.SetSrcNegate(1, !isMax);
    Count(inst, RewriteKind::AbsoluteFolds);
    return true;
}

// Rewrites dot(v * s, w), with s the same in all channels, as dot(v, w) * s. The two instructions
// exchange roles: the multiply M becomes the dot product and `inst` becomes the multiply, so
// readers of `inst` stay attached.
bool ScExpand::FactorScalarOutOfDot(ScInst& inst, ScCompiler&) {
    if (!inst.Is(IrOp::Dot3LegacyF32, IrOp::Dot4LegacyF32) || inst.HasFlag(InstFlag::FeedsOutput) ||
        IsStrictFloat(inst)) {
        return false;
    }
    int k = 0;
    int j = 0;
    for (int i = 1; i <= 2 && k == 0; ++i) {
        const ScInst* m = inst.GetOperandDef(i);
        if (!m || !m->Is(IrOp::MulLegacyF32) || !m->HasOneUse() || !IsFree(*m) || m->HasOutputModifiers()) {
            continue;
        }
        for (int s = 1; s <= 2; ++s) {
            // Exactly this pairing is wanted: a vector in source `s` and a replicated scalar in
            // the other. The first operand of the dot product that fits is taken.
            if (!SwizzleIsReplicate(m->GetSrcSwizzle(s)) && SwizzleIsReplicate(m->GetSrcSwizzle(3 - s))) {
                k = i;
                j = s;
                break;
            }
        }
    }
    if (k == 0 || !inst.HasSingleChannelDst()) {
        return false;
    }
    const int o = 3 - k;
    ScInst* m = inst.GetOperandDef(k);
    const OperandRecord scalar = m->Src(3 - j);
    OperandRecord other = inst.Src(o);
    if (inst.SrcAbs(k)) {
        for (int s = 1; s <= 2; ++s) {
            m->SetSrcAbs(s, true);
            m->SetSrcNegate(s, false);
        }
    }
    // dot(-p, w) equals dot(p, -w), so the sign moves to the other operand and is cleared on this
    // read below.
    if (inst.SrcNegate(k)) {
        other.negate = !other.negate;
    }
    // M reads I's other operand now: it moves to just before I, below that operand's definition.
    if (m->block != inst.block || m->next != &inst) {
        m->RemoveFromList();
        inst.block->InsertInstBefore(&inst, m);
    }
    // The dot product is now formed inside M, so its vector source must name the channels that
    // `inst` used to pick from M's result.
    m->SetSrcSwizzle(j, SwizzleCompose(m->GetSrcSwizzle(j), inst.GetSrcSwizzle(k)));
    // M takes the dot opcode from `inst`, so this has to come before `inst` becomes a multiply.
    m->ChangeOpcode(inst.Opcode());
    SetSrc(*m, 3 - j, other);
    m->writeMask = inst.writeMask;
    const int channel = WriteMaskSingleChannel(inst.writeMask);
    inst.ChangeOpcode(IrOp::MulLegacyF32);
    SetSrc(inst, o, scalar);
    // M writes just the channel that `inst` writes, and the result is read back from there.
    inst.SetSrcSwizzle(k, Swizzle::Broadcast(channel));
    inst.SetSrcNegate(k, false);
    inst.SetSrcAbs(k, false);
    inst.ClearUnreadSrcComponents();
    Count(inst, RewriteKind::FactoredDots);
    return true;
}

// Expands a comparison into a subtraction T and a select on T >= 0. a >= b selects 1 on a - b >=
// 0. a > b is the opposite of b - a >= 0, so the operands swap and the results too. Equality tests
// -|a - b| >= 0, which holds only for a zero difference; inequality swaps its results.
bool ScExpand::ExpandCompare(ScInst& inst, ScCompiler& compiler) {
    using enum IrOp;
    if (!inst.Is(SetEqF32, SetGtF32, SetGeF32, SetNeF32, VliwCmpEqF32, VliwCmpGtF32, VliwCmpGeF32, VliwCmpNeF32) ||
        IsStrictFloat(inst) || inst.HasTiedSrc() || inst.NumSrcs() != 2) {
        return false;
    }
    const bool greater = inst.Is(SetGtF32, VliwCmpGtF32);
    const bool equality = inst.Is(SetEqF32, VliwCmpEqF32, SetNeF32, VliwCmpNeF32);
    const bool trueFirst = !inst.Is(SetGtF32, SetNeF32, VliwCmpGtF32, VliwCmpNeF32);
    // The compares that give all ones keep giving all ones.
    const bool mask = inst.Is(VliwCmpEqF32, VliwCmpGtF32, VliwCmpGeF32, VliwCmpNeF32);

    ScInst* t = ScInst::Create(AddF32, &compiler);
    t->SetFreshTempDst();
    t->writeMask = inst.writeMask;
    t->SetFlag(InstFlag::FeedsOutput, inst.HasFlag(InstFlag::FeedsOutput));
    t->srcPos = inst.srcPos;
    OperandRecord first = inst.Src(greater ? 2 : 1);
    OperandRecord second = inst.Src(greater ? 1 : 2);
    // Toggled, so a second operand that was already negated is added.
    second.negate = !second.negate;
    inst.block->InsertInstBefore(&inst, t);
    SetSrc(*t, 1, first);
    SetSrc(*t, 2, second);
    t->ClearUnreadSrcComponents();

    inst.ChangeOpcode(SelectGeF32);
    Repoint(inst, 1, t);
    inst.SetSrcSwizzle(1, SwizzleApplyMask(kIdentitySwizzle, inst.writeMask.Written()));
    // Both modifiers together give -|T|, as equality needs; the ordered compares read T plain.
    inst.SetSrcNegate(1, equality);
    inst.SetSrcAbs(1, equality);
    const uint32_t one = mask ? 0xFFFFFFFF : std::bit_cast<uint32_t>(1.0f);
    const uint32_t yes = trueFirst ? one : 0;
    const uint32_t no = trueFirst ? 0 : one;
    for (int i = 2; i <= 3; ++i) {
        const uint32_t v = i == 2 ? yes : no;
        inst.SetSrcSwizzle(i, SwizzleApplyMask(kIdentitySwizzle, inst.writeMask.Written()));
        // All ones is a NaN pattern when taken as a float, so the mask form is written as
        // integers.
        if (mask) {
            SetIntLiteral(inst, i, v, v, v, v);
        } else {
            const float f = std::bit_cast<float>(v);
            SetFloatLiteral(inst, i, f, f, f, f);
        }
    }
    inst.ClearUnreadSrcComponents();
    Count(inst, RewriteKind::ExpandedCompares);
    return true;
}

// Switches a sample with an explicit level to the form that implies level zero, when the level in
// the w component of source 1 is a constant zero. Compare samples are left alone.
bool ScExpand::UseLodZeroSample(ScInst& inst, ScCompiler& compiler) {
    const IrOp op = inst.Opcode();
    const IrOp zeroLevel = ZeroLevelSampleOpcode(op);
    if (!IsLevelReadOpcode(op) || !compiler.Target().SupportsOpcode(zeroLevel) || IsCompareImageOp(op)) {
        return false;
    }
    int channel = inst.GetSrcSwizzleComp(1, kChannelW);
    if (channel >= kNumChannels || !inst.GetOperandDef(1)) {
        return false;
    }
    // The walk through copies can end in another channel than it began with, so `channel` is
    // checked again before it forms a mask.
    const ScInst* level = ScInst::FindDefThroughCopies(inst.GetOperandDef(1), channel);
    LiteralComponent constant;
    if (!level || !level->HasOpFlag(OpFlag::Move) || channel < 0 || channel >= kNumChannels ||
        !level->GetSrcScalarConstant(1, WriteMask::Only(channel), constant) || (constant.bits & ~kSignBit) != 0) {
        return false;
    }
    MakeZeroLevelSample(inst, zeroLevel);
    Count(inst, RewriteKind::LevelZeroSamples);
    return true;
}

// Merges two shifts by constants. Equal kinds add their amounts. A left and a right shift by the
// same amount cancel except for the bits pushed out, which leaves a mask, or a plain move when the
// amounts are 0. Left then arithmetic right is not accepted, because it fills the upper bits with
// copies of a sign bit, which no mask can do.
bool ScExpand::CombineShifts(ScInst& inst, ScCompiler&) {
    using enum IrOp;
    if (!inst.Is(ShrI32, ShrU32, Shl) || IsScalarForm(inst) || inst.SrcHasModifier(1) || inst.HasTiedSrc() ||
        !DefWritesRead(inst, 1)) {
        return false;
    }
    const std::optional<LiteralVec4> second = ShiftAmounts(inst, inst.writeMask);
    ScInst* s = inst.GetOperandDef(1);
    // A shift of the scalar slot reads other channels than those it writes: it is not read through.
    if (!second || s->HasOutputModifiers() || s->HasTiedSrc() || IsScalarForm(*s) || s->SrcHasModifier(1)) {
        return false;
    }
    const IrOp outer = inst.Opcode();
    const IrOp inner = s->Opcode();
    const bool same = inner == outer;
    if (!same && !(inner == Shl && outer == ShrU32) && !(inner == ShrU32 && outer == Shl) &&
        !(inner == ShrI32 && outer == Shl)) {
        return false;
    }
    // With another reader the first shift would stay alive after the merge.
    if (same && s->UseCount() > 1) {
        return false;
    }
    const std::optional<LiteralVec4> first = ShiftAmounts(*s, s->writeMask);
    if (!first) {
        return false;
    }
    std::array<uint32_t, 4> amounts{};
    for (int c : inst.writeMask.Written()) {
        const int read = inst.GetSrcSwizzleComp(1, c);
        if (read >= kNumChannels || !first->known[read]) {
            return false;
        }
        // The two amounts are indexed differently: if x of `inst` reads z of the first shift, the
        // first amount comes from z and the second from x.
        const uint32_t c1 = first->bits[read];
        const uint32_t c2 = second->bits[c];
        if (same) {
            amounts[c] = c1 + c2;
            // Past 31 an arithmetic shift has nothing but sign bits left, so 20 + 15 becomes 31. A
            // logical shift would have to give 0, but an amount of 35 would act as 3, so it is
            // refused.
            if (amounts[c] > 31) {
                if (outer != ShrI32) {
                    return false;
                }
                amounts[c] = 31;
            }
        } else {
            if (c1 != c2) {
                return false;
            }
            amounts[c] = c2;
        }
    }
    const OperandRecord value = s->Src(1);
    const Swizzle through = inst.GetSrcSwizzle(1);
    SetSrcThrough(inst, 1, value, through);
    if (same) {
        SetPerChannelInts(inst, 2, amounts);
    } else if (std::ranges::all_of(amounts, [](uint32_t a) { return a == 0; })) {
        ChangeOpcode(inst, Mov);
    } else {
        // The bits that survive the two shifts, channel by channel.
        std::array<uint32_t, 4> masks{};
        for (int c : inst.writeMask.Written()) {
            // For an amount of 8 the mask is 0x00FFFFFF after left then right, and 0xFFFFFF00
            // after right then left. An amount of 0 needs its own case, since shifting a 32-bit
            // value by 32 is undefined in C++.
            const uint32_t low = amounts[c] == 0 ? ~0u : (1u << (32 - amounts[c])) - 1;
            masks[c] = outer == ShrU32 ? low : low << amounts[c];
        }
        inst.ChangeOpcode(And);
        SetPerChannelInts(inst, 2, masks);
    }
    RemoveIfDead(s);
    Count(inst, RewriteKind::CombinedShifts);
    return true;
}

// Turns (x << c1) >> c2 into one bit field extract, signed for an arithmetic right shift and
// unsigned for a logical one. All channels are checked before `inst` is touched, so a refusal
// changes nothing.
bool ScExpand::FormBitFieldExtract(ScInst& inst, ScCompiler& compiler) {
    using enum IrOp;
    if (!inst.Is(ShrI32, ShrU32) || IsScalarForm(inst) || inst.SrcHasModifier(1) || inst.HasTiedSrc() ||
        !DefWritesRead(inst, 1)) {
        return false;
    }
    const IrOp extract = inst.Is(ShrI32) ? BitExtractI32 : BitExtractU32;
    const std::optional<LiteralVec4> second = ShiftAmounts(inst, inst.writeMask);
    ScInst* s = inst.GetOperandDef(1);
    if (!compiler.Target().SupportsOpcode(extract) || !second || !s->Is(Shl) || s->HasOutputModifiers() ||
        s->HasTiedSrc() || IsScalarForm(*s) || s->SrcHasModifier(1)) {
        return false;
    }
    const std::optional<LiteralVec4> first = ShiftAmounts(*s, s->writeMask);
    if (!first) {
        return false;
    }
    std::array<uint32_t, 4> offsets{};
    std::array<uint32_t, 4> widths{};
    for (int c : inst.writeMask.Written()) {
        const int read = inst.GetSrcSwizzleComp(1, c);
        if (read >= kNumChannels || !first->known[read]) {
            return false;
        }
        const uint32_t c1 = first->bits[read];
        const uint32_t c2 = second->bits[c];
        // With c2 below c1 the result has zeros under the field, which an extract cannot place,
        // and the offset would wrap around. A c2 of 0 would ask for a width of 32; past this test
        // widths are 1 to 31.
        if (c2 < c1 || c2 == 0) {
            return false;
        }
        // Shifting left by 8 and right by 24 keeps bits 16 to 23 of the value: offset 24 - 8 = 16,
        // width 32 - 24 = 8.
        offsets[c] = c2 - c1;
        widths[c] = 32 - c2;
    }
    const OperandRecord value = s->Src(1);
    const Swizzle through = inst.GetSrcSwizzle(1);
    inst.ChangeOpcode(extract);
    SetSrcThrough(inst, 1, value, through);
    SetPerChannelInts(inst, 2, offsets);
    SetPerChannelInts(inst, 3, widths);
    RemoveIfDead(s);
    Count(inst, RewriteKind::FormedExtracts);
    return true;
}

}  // namespace yub::sc
