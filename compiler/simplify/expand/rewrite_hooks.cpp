// The rewrite hooks of the dot-product, kill, select, compare, sample, bit-field extract and branch opcodes. Most are
// gates in front of a rewrite worker; the select, kill and extract hooks carry pattern rewrites of their own.

#include "compiler/simplify/expand/rewrite_hooks.h"

#include <bit>
#include <cmath>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/compare_condition.h"
#include "compiler/ir/inst.h"
#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/mc/target/target.h"
#include "compiler/simplify/expand/expand.h"
#include "compiler/simplify/expand/product_hooks.h"
#include "compiler/simplify/expand/rewrite_support.h"
#include "support/not_built.h"

namespace yub::sc {
namespace {

using namespace expand;
using enum IrOp;

constexpr RewriteResult kNone{.allowFollowUps = false};
constexpr RewriteResult kAgain{.callAgain = true, .allowFollowUps = false};
constexpr RewriteResult kProgress{.progress = true, .allowFollowUps = false};
constexpr RewriteResult kFollowUps{};

RewriteResult Again(bool done) {
    return done ? kAgain : kNone;
}

bool Flag(const ScCompiler& compiler, Option option) {
    return compiler.IsFlagOn(option);
}

void Count(ScInst& inst, RewriteKind kind) {
    inst.Cfg()->rewriteCounts.Count(kind);
}

bool IsMaskCompareDef(const ScInst* def) {
    return def && def->opInfo->IsMaskCompare();
}

bool IsPlainUntied(const ScInst* inst) {
    return inst && !inst->HasTiedSrc() && inst->IsPlain();
}

// dot(v, v * rsq(dot(v, v))) is dot(v, v) * rsq(dot(v, v)); the rounding differs, so not where strict.
bool RewriteLength(ScInst& inst) {
    if (IsStrictFloat(inst) || inst.SrcHasModifier(1) || inst.SrcHasModifier(2) || !inst.SrcSwizzleIsXyz(1) ||
        !inst.SrcSwizzleIsXyz(2)) {
        return false;
    }
    for (int k = 1; k <= 2; ++k) {
        ScInst* m = inst.GetOperandDef(k);
        ScInst* v = inst.GetOperandDef(3 - k);
        if (!v || !IsPlainUntied(m) || !m->Is(MulLegacyF32)) {
            continue;
        }
        int r = 0;
        for (int i = 1; i <= 2 && r == 0; ++i) {
            if (m->GetOperandDef(i) == v && m->SrcSwizzleIsXyz(i)) {
                r = 3 - i;
            }
        }
        ScInst* rsq = r ? m->GetOperandDef(r) : nullptr;
        if (!IsPlainUntied(rsq) || !rsq->Is(RsqClampF32) || !DefWritesRead(*m, r)) {
            continue;
        }
        ScInst* dot = rsq->GetOperandDef(1);
        if (!IsPlainUntied(dot) || !dot->Is(Dot3LegacyF32) || !DefWritesRead(*rsq, 1) || dot->GetOperandDef(1) != v ||
            dot->GetOperandDef(2) != v || !dot->SrcSwizzleIsXyz(1) || !dot->SrcSwizzleIsXyz(2)) {
            continue;
        }
        ChangeOpcode(inst, MulLegacyF32);
        Repoint(inst, 1, dot);
        inst.SetSrcSwizzle(1, Swizzle::Broadcast(dot->writeMask.Written().First()));
        Repoint(inst, 2, rsq);
        inst.SetSrcSwizzle(2, Swizzle::Broadcast(rsq->writeMask.Written().First()));
        inst.ClearUnreadSrcComponents();
        RemoveIfDead(m);
        RemoveIfDead(v);
        Count(inst, RewriteKind::LengthRewrites);
        return true;
    }
    return false;
}

// Dot products: the scalar factored out of a product source.
RewriteResult Dot3Hook(ScInst*, int, ScInst& inst, ScCompiler& compiler) {
    if (inst.HasFlag(InstFlag::FeedsOutput)) {
        return kNone;
    }
    bool done = false;
    if (Flag(compiler, Option::RewriteDotProducts)) {
        done = ScExpand::FactorScalarOutOfDot(inst, compiler);
    }
    if (inst.Is(Dot3LegacyF32) && Flag(compiler, Option::RewriteLengths) && RewriteLength(inst)) {
        return kAgain;
    }
    return Again(done);
}

RewriteResult Dot4Hook(ScInst*, int, ScInst& inst, ScCompiler& compiler) {
    if (inst.HasFlag(InstFlag::FeedsOutput) || !Flag(compiler, Option::RewriteDotProducts)) {
        return kNone;
    }
    return Again(ScExpand::FactorScalarOutOfDot(inst, compiler));
}

RewriteResult KillOfAddHook(ScInst*, int, ScInst& inst, ScCompiler& compiler) {
    return Again(Flag(compiler, Option::FuseKills) && ScExpand::FoldKillOfAdd(inst, compiler));
}

// killnz(cmp(a, b), 0): the discard tests a and b itself.
IrOp KillOfCompare(IrOp compare) {
    switch (compare) {
    case CmpEqF32: return KillEqF32;
    case CmpGtF32: return KillGtF32;
    case CmpGeF32: return KillGeF32;
    case CmpNeF32: return KillNeF32;
    case CmpEqI32: return KillEqI32;
    case CmpGtI32: return KillGtI32;
    case CmpGeI32: return KillGeI32;
    case CmpGtU32: return KillGtU32;
    case CmpGeU32: return KillGeU32;
    case CmpNeI32: return KillNeI32;
    default: return None;
    }
}

bool FuseKillOfCompare(ScInst& inst) {
    ScInst* compare = inst.GetOperandDef(1);
    const IrOp kill = compare ? KillOfCompare(compare->Opcode()) : None;
    const std::optional<uint32_t> zero =
        ScalarBits(inst, 2, IsScalarForm(inst) ? WriteMask::Only(kChannelX) : inst.writeMask);
    if (kill == None || !zero || *zero != 0 || inst.SrcHasModifier(1) || !inst.SrcReadsOnlyWrittenChannels(1) ||
        compare->HasOutputModifiers() || compare->HasTiedSrc()) {
        return false;
    }
    const Swizzle through = inst.GetSrcSwizzle(1);
    const OperandRecord a = compare->Src(1);
    const OperandRecord b = compare->Src(2);
    inst.SetOpcode(kill);
    SetSrcThrough(inst, 1, a, through);
    SetSrcThrough(inst, 2, b, through);
    RemoveIfDead(compare);
    Count(inst, RewriteKind::FusedKills);
    return true;
}

RewriteResult KillNonZeroHook(ScInst*, int, ScInst& inst, ScCompiler& compiler) {
    return Again(Flag(compiler, Option::FuseKills) && FuseKillOfCompare(inst));
}

bool FoldsConstantSelect(ScInst& inst, ScCompiler& compiler) {
    return Flag(compiler, Option::FoldConstantSelects) && ScExpand::FoldConstantSelect(inst, compiler);
}

RewriteResult SelectToGeHook(ScInst*, int, ScInst& inst, ScCompiler& compiler) {
    if (FoldsConstantSelect(inst, compiler)) {
        return kAgain;
    }
    if (!Flag(compiler, Option::FoldNestedSelects) && !Flag(compiler, Option::FoldHalfOffsetSelects)) {
        return kNone;
    }
    return Again(SelectToNonNegativeTest(inst));
}

RewriteResult SelectGeHook(ScInst*, int, ScInst& inst, ScCompiler& compiler) {
    if (FoldsConstantSelect(inst, compiler)) {
        return kAgain;
    }
    if (Flag(compiler, Option::SelectToAbsolute) && SelectToAbsolute(inst)) {
        return kAgain;
    }
    if (Flag(compiler, Option::FoldHalfOffsetSelects) && FoldHalfOffsetSelect(inst)) {
        return kAgain;
    }
    return Again(Flag(compiler, Option::FoldNestedSelects) && FoldNestedConstantSelect(inst));
}

// The integer select on zero, whose condition a compare against zero or a masked compare computes.
RewriteResult SelectEqIntHook(ScInst*, int, ScInst& inst, ScCompiler& compiler) {
    if (compiler.Target().UsesMachineBackEnd()) {
        return kNone;
    }
    ScInst* cond = inst.GetOperandDef(1);
    if (!cond || inst.SrcHasModifier(1) || inst.HasOutputModifiers()) {
        return kNone;
    }
    // select(m, 0, ~0) of a compare m is m.
    const std::optional<uint32_t> second = ScalarBits(inst, 2, inst.writeMask);
    const std::optional<uint32_t> third = ScalarBits(inst, 3, inst.writeMask);
    if (second == 0u && third == 0xFFFFFFFFu && IsMaskCompareDef(cond) && !inst.HasTiedSrc()) {
        inst.ReplaceByMoveOfSrc(1, false);
        return kAgain;
    }
    const Swizzle through = inst.GetSrcSwizzle(1);
    if (cond->Is(CmpEqI32, CmpNeI32, CmpGtI32, CmpGeI32) && !cond->HasOutputModifiers() && !cond->HasTiedSrc() &&
        !cond->SrcHasModifier(1) && !cond->SrcHasModifier(2) && inst.SrcReadsOnlyWrittenChannels(1)) {
        const auto zeroIn = [&](int index) {
            const std::optional<uint32_t> bits =
                ScalarBits(*cond, index, SwizzleReadMask(SwizzleApplyMask(through, inst.writeMask.Written())));
            return bits == 0u;
        };
        int x = 0;
        if (zeroIn(2)) {
            x = 1;
        } else if (cond->Is(CmpEqI32, CmpNeI32) && zeroIn(1)) {
            x = 2;
        }
        if (x != 0) {
            const OperandRecord value = cond->Src(x);
            if (cond->Is(CmpGtI32)) {
                inst.SetOpcode(SelectGtI32);
            } else if (cond->Is(CmpGeI32)) {
                inst.SetOpcode(SelectGeI32);
            }
            if (!cond->Is(CmpNeI32)) {
                inst.SwapOperands(2, 3);
            }
            SetSrcThrough(inst, 1, value, through);
            RemoveIfDead(cond);
            return kAgain;
        }
    }
    // select(and(m, k), ...) with k non-zero where it is read tests m.
    if (cond->Is(And) && !cond->HasOutputModifiers() && !cond->HasTiedSrc()) {
        const WriteMask read = SwizzleReadMask(SwizzleApplyMask(through, inst.writeMask.Written()));
        for (int j = 1; j <= 2; ++j) {
            const std::optional<LiteralVec4> k = ConstantVector(*cond, 3 - j, read);
            const ScInst* mask = cond->GetOperandDef(j);
            if (!k || !IsMaskCompareDef(mask) || cond->SrcHasModifier(j)) {
                continue;
            }
            bool nonZero = true;
            for (int c : read.Written()) {
                nonZero = nonZero && k->bits[c] != 0;
            }
            const ChannelFlags channels = SwizzleChannelsRead(
                SwizzleApplyMask(SwizzleCompose(cond->GetSrcSwizzle(j), through), inst.writeMask.Written()));
            if (!nonZero || !mask->writeMask.Written().Contains(channels)) {
                continue;
            }
            const OperandRecord value = cond->Src(j);
            SetSrcThrough(inst, 1, value, through);
            RemoveIfDead(cond);
            return kProgress;
        }
    }
    return kNone;
}

RewriteResult Select266Hook(ScInst*, int, ScInst& inst, ScCompiler& compiler) {
    return FoldsConstantSelect(inst, compiler) ? kAgain : kFollowUps;
}

RewriteResult FloatCompareHook(ScInst*, int, ScInst& inst, ScCompiler& compiler) {
    return Again(Flag(compiler, Option::CompareToSelect) && ScExpand::ExpandCompare(inst, compiler));
}

// ieq(m, -1) of a compare m is m.
RewriteResult IntEqualHook(ScInst*, int, ScInst& inst, ScCompiler&) {
    if (inst.HasOutputModifiers() || inst.HasTiedSrc()) {
        return kNone;
    }
    for (int i = 1; i <= 2; ++i) {
        const int j = i == 1 ? 2 : 1;
        LiteralComponent ones;
        if (!IsMaskCompareDef(inst.GetOperandDef(j)) || inst.SrcHasModifier(i) ||
            !inst.GetSrcScalarConstant(i, inst.writeMask, ones) || ones.type != LiteralType::Int ||
            ones.bits != 0xFFFFFFFF) {
            continue;
        }
        inst.ReplaceByMoveOfSrc(j, false);
        Count(inst, RewriteKind::MaskCompares);
        return kAgain;
    }
    return kNone;
}

RewriteResult SampleLevelHook(ScInst*, int, ScInst& inst, ScCompiler& compiler) {
    ScExpand::UseLodZeroSample(inst, compiler);
    return kNone;
}

// Follows source 1 back through moves that change nothing but the channel.
ScInst* SkipPlainMoves(ScInst* def, int& channel) {
    while (def && def->Is(Mov) && !def->SrcHasModifier(1) && !def->HasOutputModifiers() &&
           def->writeMask.WritesResult(channel) && def->GetOperandDef(1)) {
        const int next = def->GetSrcSwizzleComp(1, channel);
        if (next >= kNumChannels) {
            break;
        }
        channel = next;
        def = def->GetOperandDef(1);
    }
    return def;
}

// bfe(shift(y, s), o, w) is bfe(y, o + s, w) while the field stays inside the 32 bits.
bool ShiftedExtract(ScInst& inst) {
    const bool arithmetic = inst.Is(BitExtractI32);
    const std::optional<LiteralVec4> offsets = ConstantVector(inst, 2, inst.writeMask);
    const std::optional<LiteralVec4> widths = ConstantVector(inst, 3, inst.writeMask);
    if (!offsets || !widths || inst.SrcHasModifier(1) || inst.HasTiedSrc() || !inst.GetOperandDef(1)) {
        return false;
    }
    // The shift S, and per written channel the channel of S that it reads.
    ScInst* shift = nullptr;
    std::array<int, 4> read{};
    for (int c : inst.writeMask.Written()) {
        int channel = inst.GetSrcSwizzleComp(1, c);
        if (channel >= kNumChannels) {
            return false;
        }
        ScInst* def = inst.GetOperandDef(1);
        if (!arithmetic) {
            def = SkipPlainMoves(def, channel);
        }
        if (!def || (shift && def != shift) || !def->writeMask.WritesResult(channel)) {
            return false;
        }
        shift = def;
        read[c] = channel;
    }
    if (!shift || !shift->Is(arithmetic ? ShrI32 : ShrU32) || shift->HasOutputModifiers() || shift->HasTiedSrc() ||
        shift->SrcHasModifier(1)) {
        return false;
    }
    std::array<uint32_t, 4> newOffsets{};
    std::array<uint32_t, 4> newWidths{};
    Swizzle swizzle = kUnusedSwizzle;
    for (int c : inst.writeMask.Written()) {
        const std::optional<LiteralVec4> amount = ConstantVector(*shift, 2, WriteMask::Only(read[c]));
        if (!amount) {
            return false;
        }
        const uint32_t s = amount->bits[read[c]] & 31;
        const uint32_t o = offsets->bits[c] & 31;
        const uint32_t w = widths->bits[c] & 31;
        if (s + o + w > 32) {
            return false;
        }
        newOffsets[c] = s + o;
        newWidths[c] = w;
        swizzle[c] = shift->GetSrcSwizzleComp(1, read[c]);
    }
    const OperandRecord value = shift->Src(1);
    ScInst* old = inst.GetOperandDef(1);
    SetSrc(inst, 1, value);
    inst.SetSrcSwizzle(1, swizzle);
    for (int i = 2; i <= 3; ++i) {
        const std::array<uint32_t, 4>& v = i == 2 ? newOffsets : newWidths;
        inst.SetSrcSwizzle(i, SwizzleApplyMask(kIdentitySwizzle, inst.writeMask.Written()));
        SetIntLiteral(inst, i, v[0], v[1], v[2], v[3]);
    }
    RemoveIfDead(old);
    RemoveIfDead(shift);
    Count(inst, RewriteKind::ShiftedExtracts);
    return true;
}

RewriteResult ExtractHook(ScInst*, int, ScInst& inst, ScCompiler& compiler) {
    return Flag(compiler, Option::NarrowIntegerOperations) && ShiftedExtract(inst) ? kProgress : kNone;
}

// The compare that a branch on a value tests folds into a branch that compares. A branch on a non-zero value takes
// a compare that gives all ones or zero; a branch on float equality or inequality with zero takes one that gives 1.0
// or 0.0.
bool FoldCompareIntoBranch(ScInst& branch) {
    ScInst* compare = branch.GetOperandDef(1);
    const CompareCondition condition = branch.Payload().condition;
    if (!compare || !compare->HasOneUse() || branch.SrcHasModifier(1) || compare->HasOutputModifiers() ||
        compare->HasTiedSrc()) {
        return false;
    }
    // The branch may read a projected value only where it is a constant-cache read.
    for (int i = 1; i <= 2 && i <= compare->NumSrcs(); ++i) {
        const ScInst* def = compare->GetOperandDef(i);
        if (def && def->HasOpFlag(OpFlag::Project) && !def->WritesKcKind()) {
            return false;
        }
    }
    const bool maskCompare =
        compare->Is(CmpEqF32, CmpGtF32, CmpGeF32, CmpNeF32, CmpEqI32, CmpGtI32, CmpGeI32, CmpNeI32);
    const bool setCompare = compare->Is(SetEqF32, SetGtF32, SetGeF32, SetNeF32);
    CompareCondition next = CompareCondition::None;
    bool exchange = false;
    if ((condition == CompareCondition::NonZero && maskCompare) ||
        (condition == CompareCondition::FloatNotEqual && setCompare)) {
        next = GetCompareCondition(compare);
    } else if (condition == CompareCondition::FloatEqual && setCompare) {
        // Taken where the compare fails. The orderings fail for a NaN both ways: only where not strict.
        switch (compare->Opcode()) {
        case SetEqF32: next = CompareCondition::FloatNotEqual; break;
        case SetNeF32: next = CompareCondition::FloatEqual; break;
        case SetGtF32:
        case SetGeF32:
            if (IsStrictFloat(*compare)) {
                return false;
            }
            next = compare->Is(SetGtF32) ? CompareCondition::FloatGreaterEqual : CompareCondition::FloatGreater;
            exchange = true;
            break;
        default: return false;
        }
    }
    if (next == CompareCondition::None) {
        return false;
    }
    const Swizzle through = branch.GetSrcSwizzle(1);
    const OperandRecord a = compare->Src(exchange ? 2 : 1);
    const OperandRecord b = compare->Src(exchange ? 1 : 2);
    branch.ChangeOpcode(IfCompare);
    branch.EditPayload().condition = next;
    SetSrcThrough(branch, 1, a, through);
    SetSrcThrough(branch, 2, b, through);
    RemoveIfDead(compare);
    Count(branch, RewriteKind::FoldedBranchCompares);
    return true;
}

RewriteResult IfValueHook(ScInst*, int, ScInst& inst, ScCompiler& compiler) {
    if (!Flag(compiler, Option::FoldComparesIntoBranches) || Flag(compiler, Option::MarkPredicatedBlocks)) {
        return kNone;
    }
    return Again(FoldCompareIntoBranch(inst));
}

RewriteResult LaneDifferenceHook(ScInst*, int, ScInst& inst, ScCompiler&) {
    ExpandLaneDifference(inst);
    return kAgain;
}

// ---- The branch that compares two values.

bool IsFloatCondition(CompareCondition condition) {
    return static_cast<uint8_t>(condition) <= static_cast<uint8_t>(CompareCondition::FloatLessEqual);
}

// The condition that holds with the two operands exchanged.
CompareCondition ExchangedCondition(CompareCondition condition) {
    using enum CompareCondition;
    switch (condition) {
    case FloatGreater: return FloatLess;
    case FloatGreaterEqual: return FloatLessEqual;
    case FloatLess: return FloatGreater;
    case FloatLessEqual: return FloatGreaterEqual;
    default: return condition;
    }
}

// A float literal that a flushing compare sees as it stands: not a NaN, and no denormal.
std::optional<float> ComparableLiteral(const ScInst& inst, int index, WriteMask mask) {
    const std::optional<float> value = FloatLiteralIn(inst, index, mask);
    if (!value || std::isnan(*value) || (*value != 0 && !std::isnormal(*value))) {
        return std::nullopt;
    }
    return value;
}

// if (select(c, t, f) cond k) tests c itself, or nothing when t and f decide alike.
bool BranchOnConstantSelect(ScInst& branch) {
    constexpr WriteMask kX = WriteMask::Only(kChannelX);
    CompareCondition condition = branch.Payload().condition;
    if (!ComparableLiteral(branch, 2, kX) && ComparableLiteral(branch, 1, kX) && IsFloatCondition(condition)) {
        branch.EditPayload().condition = condition = ExchangedCondition(condition);
        branch.SwapOperands(1, 2);
    }
    const std::optional<float> k = ComparableLiteral(branch, 2, kX);
    ScInst* select = branch.GetOperandDef(1);
    if (!k || !select || !IsFloatCondition(condition)) {
        return false;
    }
    SelectToNonNegativeTest(*select);
    if (!select->Is(SelectGeF32) || select->HasOutputModifiers() ||
        (select->HasTiedSrc() && !branch.TiedSrcCovers(1, select))) {
        return false;
    }
    const bool scalar = IsScalarForm(*select);
    std::optional<float> t = ComparableLiteral(*select, 2, scalar ? kX : select->writeMask);
    std::optional<float> f = ComparableLiteral(*select, 3, scalar ? WriteMask::Only(kChannelY) : select->writeMask);
    if (!t || !f) {
        return false;
    }
    if (branch.SrcAbs(1)) {
        *t = std::fabs(*t);
        *f = std::fabs(*f);
    }
    if (branch.SrcNegate(1)) {
        *t = *t != 0 ? -*t : *t;
        *f = *f != 0 ? -*f : *f;
    }
    const bool rt = EvalCompareCondition(condition, std::bit_cast<uint32_t>(*t), std::bit_cast<uint32_t>(*k));
    const bool rf = EvalCompareCondition(condition, std::bit_cast<uint32_t>(*f), std::bit_cast<uint32_t>(*k));
    // Taken exactly where c < 0 would lose a NaN c, which takes f: only where not strict.
    if (rt != rf && !rt && IsStrictFloat(branch)) {
        return false;
    }
    Count(branch, RewriteKind::BranchSelects);
    branch.SetSrcNegate(1, false);
    branch.SetSrcAbs(1, false);
    if (rt == rf) {
        branch.SetSrcSwizzle(1, kIdentitySwizzle);
        SetFloatLiteral(branch, 1, *t, *t, *t, *t);
    } else {
        const Swizzle through = branch.GetSrcSwizzle(1);
        SetSrcThrough(branch, 1, select->Src(1), through);
        branch.EditPayload().condition = rt ? CompareCondition::FloatGreaterEqual : CompareCondition::FloatLess;
        if (*k != 0) {
            branch.SetSrcSwizzle(2, kIdentitySwizzle);
            SetFloatLiteral(branch, 2, 0.0f, 0.0f, 0.0f, 0.0f);
        }
    }
    RemoveIfDead(select);
    return true;
}

// The condition that tests -x against 0.0 where `condition` tests x: x <= 0 is -x >= 0 and x > 0 is -x < 0. The
// others keep theirs: they are tested on x as it is.
CompareCondition ZeroTestCondition(CompareCondition condition) {
    using enum CompareCondition;
    return condition == FloatLessEqual ? FloatGreaterEqual : condition == FloatGreater ? FloatLess : condition;
}

// Where an instruction that computes what `branch` tests goes: at the end of the block before the IF, unless what it
// reads is computed in the header itself.
void PlaceBeforeBranch(ScInst& branch, ScInst& inst, bool inHeader) {
    if (inHeader || branch.block->NumPreds() == 0) {
        branch.block->InsertInstBefore(&branch, &inst);
    } else {
        branch.block->GetPred(0)->AppendInst(&inst);
    }
}

// The instruction that computes the value a branch tests is marked with the branch's condition. It keeps its
// destination, however few its readers: the branch reads the value from a register.
void MarkBranchValue(ScInst& value, CompareCondition condition) {
    value.SetFlag(InstFlag::BranchValue);
    value.branchCond = condition;
}

// The negation of what `def` computes goes into its sources: exact for these operations, whose rounding is the same
// both ways. Only for a value that the branch alone reads, in a channel that `def` writes.
bool NegateInSources(ScInst& def) {
    using enum IrOp;
    if (!def.HasOneUse() || def.Saturates() || def.HasFlag(InstFlag::FeedsOutput) ||
        !def.Is(AddF32, MulLegacyF32, MadLegacyF32, Dot3LegacyF32, Dot4LegacyF32, Dot2AddLegacyF32, Mov)) {
        return false;
    }
    const auto flip = [&](int index) { def.SetSrcNegate(index, !def.SrcNegate(index)); };
    flip(1);
    if (def.Is(MadLegacyF32, Dot2AddLegacyF32)) {
        flip(3);
    }
    if (def.Is(AddF32)) {
        flip(2);
    }
    return true;
}

// Of a branch that compares two literals: each is read from an inline-constant register, through wwww, where the
// target has one for it; a 0.0 second stays a literal.
void ReadBranchLiteralsFromRegisters(ScInst& branch, float first, float second) {
    constexpr Swizzle kWwww = Swizzle::Broadcast(kChannelW);
    ScCfg& cfg = *branch.Cfg();
    ScInst* a = cfg.FindLiteralInst(LiteralVec4::Splat(std::bit_cast<uint32_t>(first)), kWwww);
    ScInst* b = second == 0 ? nullptr : cfg.FindLiteralInst(LiteralVec4::Splat(std::bit_cast<uint32_t>(second)), kWwww);
    if (!a || (second != 0 && !b)) {
        return;
    }
    const auto read = [&](int index, ScInst* literal) {
        Repoint(branch, index, literal);
        branch.SetSrcNegate(index, false);
        branch.SetSrcAbs(index, false);
        branch.SetSrcSwizzle(index, kWwww);
    };
    read(1, a);
    if (b) {
        read(2, b);
    }
}

// if (x cond 0.0): the branch tests x itself under a condition of the set >=, <, ==, != where x is computed just
// before it. x <= 0 becomes -x >= 0 and x > 0 becomes -x < 0, which hold for the same x, NaN included; the negation
// goes into what computes x, or into a move of x made for the branch. True only when that move was made.
bool MoveBranchValue(ScInst& branch) {
    constexpr WriteMask kX = WriteMask::Only(kChannelX);
    CompareCondition condition = branch.Payload().condition;
    if (!IsFloatCondition(condition)) {
        return false;
    }
    std::optional<float> first = FloatLiteralIn(branch, 1, kX);
    std::optional<float> second = FloatLiteralIn(branch, 2, kX);
    if (first && (!second || (*first == 0 && *second != 0))) {
        branch.EditPayload().condition = condition = ExchangedCondition(condition);
        branch.SwapOperands(1, 2);
        std::swap(first, second);
    }
    if (first && second) {
        const int a = branch.GetSrcSwizzleComp(1, kChannelX);
        const int b = branch.GetSrcSwizzleComp(2, kChannelX);
        if (!((a == kChannelX || a == kChannelW) && (a == b || *second == 0))) {
            ReadBranchLiteralsFromRegisters(branch, *first, *second);
        }
    }
    const std::optional<float> zero = FloatLiteralIn(branch, 2, kX);
    if (!zero || *zero != 0) {
        return false;
    }
    const CompareCondition next = ZeroTestCondition(condition);
    const bool changes = next != condition;
    ScInst* def = branch.GetOperandDef(1);
    const int channel = branch.GetSrcSwizzleComp(1, kChannelX);
    const bool nearBranch =
        def && (def->block == branch.block || (branch.block->NumPreds() > 0 && def->block == branch.block->GetPred(0)));
    if (nearBranch && (channel == kChannelX || channel == kChannelW) && !branch.SrcAbs(1) &&
        def->HasOpFlag(OpFlag::Alu) && def->writeMask.WritesResult(channel)) {
        // Either the test already reads the value with the sign it needs, or what computes it can take the sign.
        if (changes == branch.SrcNegate(1) || NegateInSources(*def)) {
            branch.EditPayload().condition = next;
            branch.SetSrcNegate(1, false);
            MarkBranchValue(*def, next);
            return false;
        }
    }
    ScInst* move = ScInst::Create(IrOp::Mov, branch.compiler);
    move->SetFreshTempDst();
    move->writeMask = kX;
    move->srcPos = branch.srcPos;
    move->SetFlag(InstFlag::KeepCopy);
    move->SetFlag(InstFlag::FeedsOutput, branch.HasFlag(InstFlag::FeedsOutput));
    PlaceBeforeBranch(branch, *move, def && def->block == branch.block);
    SetSrc(*move, 1, branch.Src(1));
    move->SetSrcSwizzle(1, Swizzle(channel, kSelectNone, kSelectNone, kSelectNone));
    if (changes) {
        move->SetSrcNegate(1, !move->SrcNegate(1));
    }
    MarkBranchValue(*move, next);
    branch.EditPayload().condition = next;
    Repoint(branch, 1, move);
    branch.SetSrcSwizzle(1, Swizzle::Broadcast(kChannelX));
    branch.SetSrcNegate(1, false);
    branch.SetSrcAbs(1, false);
    Count(branch, RewriteKind::BranchValueMoves);
    return true;
}

// if (a cond b) becomes if (a - b cond' 0.0), with a - b computed before the IF; not exact, so not where strict.
bool CompareWithZero(ScInst& branch) {
    const CompareCondition condition = branch.Payload().condition;
    const std::optional<float> zero = FloatLiteralIn(branch, 2, WriteMask::Only(kChannelX));
    ScBlock* before = branch.block->NumPreds() == 0 ? nullptr : branch.block->GetPred(0);
    if ((zero && *zero == 0) || !IsFloatCondition(condition) || IsStrictFloat(branch) || !before) {
        return false;
    }
    const CompareCondition next = ZeroTestCondition(condition);
    ScInst* difference = ScInst::Create(AddF32, branch.compiler);
    difference->SetFreshTempDst();
    difference->writeMask = WriteMask::Only(kChannelX);
    difference->srcPos = branch.srcPos;
    const auto inHeader = [&](int i) {
        return branch.GetOperandDef(i) && branch.GetOperandDef(i)->block == branch.block;
    };
    PlaceBeforeBranch(branch, *difference, inHeader(1) || inHeader(2));
    for (int i = 1; i <= 2; ++i) {
        SetSrc(*difference, i, branch.Src(i));
        difference->SetSrcSwizzle(
            i, Swizzle(branch.GetSrcSwizzleComp(i, kChannelX), kSelectNone, kSelectNone, kSelectNone));
    }
    const int negated = next != condition ? 1 : 2;
    difference->SetSrcNegate(negated, !difference->SrcNegate(negated));
    difference->SetFlag(InstFlag::BranchValue);
    difference->SetFlag(InstFlag::FeedsOutput, branch.HasFlag(InstFlag::FeedsOutput));
    difference->branchCond = next;
    branch.EditPayload().condition = next;
    Repoint(branch, 1, difference);
    branch.SetSrcSwizzle(1, Swizzle::Broadcast(kChannelX));
    branch.SetSrcNegate(1, false);
    branch.SetSrcAbs(1, false);
    branch.SetSrcSwizzle(2, kIdentitySwizzle);
    SetFloatLiteral(branch, 2, 0.0f, 0.0f, 0.0f, 0.0f);
    Count(branch, RewriteKind::BranchDifferences);
    return true;
}

RewriteResult IfCompareHook(ScInst*, int, ScInst& inst, ScCompiler& compiler) {
    if (Flag(compiler, Option::FoldBranchOnConstantSelect)) {
        for (int run = 0; run < 4 && BranchOnConstantSelect(inst); ++run) {
        }
    }
    RewriteResult result = kNone;
    if (Flag(compiler, Option::RewriteBranchCompares) && MoveBranchValue(inst)) {
        result = kProgress;
    }
    if (Flag(compiler, Option::RewriteBranchCompares) && CompareWithZero(inst)) {
        return kProgress;
    }
    return result;
}

}  // namespace

// A value and three addresses: each lane writes the value at the first address and the result is what the third
// holds less what the second holds, read after the write.
void ExpandLaneDifference(ScInst& inst) {
    ScCompiler& compiler = *inst.compiler;
    const int x = SwizzleReplicatedChannel(inst.GetSrcSwizzle(1));
    const int y = SwizzleReplicatedChannel(inst.GetSrcSwizzle(2));
    const auto first = [](int channel) {
        return Swizzle(channel < 0 ? kSelectNone : channel, kSelectNone, kSelectNone, kSelectNone);
    };
    ScInst* write = ScInst::Create(LdsWrite, &compiler);
    write->SetOperandNumKind(0, 0, OperandKind::Lds);
    write->srcPos = inst.srcPos;
    inst.block->InsertInstBefore(&inst, write);
    SetSrc(*write, 1, inst.Src(2));
    write->SetSrcSwizzle(1, first(y));
    SetSrc(*write, 2, inst.Src(1));
    write->SetSrcSwizzle(2, first(x));

    const auto read = [&](int index) {
        ScInst* load = ScInst::Create(LdsRead, &compiler);
        load->SetFreshTempDst();
        load->writeMask = WriteMask::Only(kChannelX);
        load->srcPos = inst.srcPos;
        inst.block->InsertInstBefore(&inst, load);
        SetSrc(*load, 1, inst.Src(index));
        load->SetSrcSwizzle(1, first(SwizzleReplicatedChannel(inst.GetSrcSwizzle(index))));
        // The read's memory state is the write, so that it follows the write.
        load->srcCount = 2;
        Repoint(*load, 2, write);
        load->SetSrcSwizzle(2, kUnusedSwizzle);
        return load;
    };
    ScInst* from = read(3);
    ScInst* to = read(4);
    const Swizzle readX = SwizzleApplyMask(Swizzle::Broadcast(kChannelX), inst.writeMask.Written());
    ChangeOpcode(inst, AddF32);
    Repoint(inst, 1, to);
    inst.SetSrcSwizzle(1, readX);
    inst.SetSrcNegate(1, false);
    inst.SetSrcAbs(1, false);
    Repoint(inst, 2, from);
    inst.SetSrcSwizzle(2, readX);
    inst.SetSrcNegate(2, true);
    inst.SetSrcAbs(2, false);
}

bool SelectToNonNegativeTest(ScInst& inst) {
    if (inst.Is(SelectEqF32)) {
        inst.SetOpcode(SelectGeF32);
        inst.SetSrcNegate(1, true);
        inst.SetSrcAbs(1, true);
        return true;
    }
    if (!inst.Is(SelectGtF32) || IsStrictFloat(inst)) {
        return false;
    }
    inst.SetOpcode(SelectGeF32);
    inst.SetSrcNegate(1, !inst.SrcNegate(1));
    inst.SwapOperands(2, 3);
    return true;
}

// A select on a select of two literals: the outer one takes the inner one's condition, with its own sources in
// order or exchanged, or becomes a move of one of them where both literals give the same answer.
bool FoldNestedConstantSelect(ScInst& inst) {
    ScCfg& cfg = *inst.Cfg();
    bool changed = false;
    while (inst.Is(SelectGeF32) &&
           cfg.rewriteCounts.Of(RewriteKind::NestedSelects) + cfg.rewriteCounts.Of(RewriteKind::HalfOffsetSelects) <
               inst.compiler->Limits().selectRewrites) {
        ScInst* inner = inst.GetOperandDef(1);
        if (!inner || !inner->Is(SelectGeF32) || !DefWritesRead(inst, 1) || inner->HasTiedSrc() ||
            inner->HasOutputModifiers()) {
            break;
        }
        const bool scalar = IsScalarForm(*inner);
        const std::optional<float> t =
            FloatLiteralIn(*inner, 2, scalar ? WriteMask::Only(kChannelX) : inner->writeMask);
        const std::optional<float> f =
            FloatLiteralIn(*inner, 3, scalar ? WriteMask::Only(kChannelY) : inner->writeMask);
        // A denormal literal is 0.0 to a compare that flushes it: its sign would decide wrongly.
        if (!t || !f || (!std::isnormal(*t) && *t != 0) || (!std::isnormal(*f) && *f != 0)) {
            break;
        }
        Count(inst, RewriteKind::NestedSelects);
        const auto apply = [&](float value) {
            value = inst.SrcAbs(1) ? std::fabs(value) : value;
            return inst.SrcNegate(1) ? -value : value;
        };
        const float tv = apply(*t);
        const float fv = apply(*f);
        changed = true;
        if (tv >= 0 && fv >= 0) {
            inst.ReplaceByMoveOfSrc(2, false);
        } else if (tv < 0 && fv < 0) {
            inst.ReplaceByMoveOfSrc(3, false);
        } else {
            // The outer select takes the inner one's choice, or the other.
            const Swizzle through = inst.GetSrcSwizzle(1);
            SetSrcThrough(inst, 1, inner->Src(1), through);
            if (!(tv >= 0 && fv < 0)) {
                inst.SwapOperands(2, 3);
            }
            RemoveIfDead(inner);
        }
    }
    return changed && !inst.Is(SelectGeF32);
}

bool FoldHalfOffsetSelect(ScInst& inst) {
    ScCfg& cfg = *inst.Cfg();
    // The sum is found through the definition that the select names, which only the def-linked form keeps.
    if (!cfg.IsDefLinked() || !inst.Is(SelectGeF32) || IsStrictFloat(inst) || inst.SrcAbs(1) ||
        inst.HasOutputModifiers() ||
        cfg.rewriteCounts.Of(RewriteKind::NestedSelects) + cfg.rewriteCounts.Of(RewriteKind::HalfOffsetSelects) >=
            inst.compiler->Limits().selectRewrites) {
        return false;
    }
    // The value is read from a register or from the float constant file, not from a literal.
    ScInst* sum = inst.GetOperandDef(1);
    if (!sum || !sum->Is(AddF32) || sum->HasTiedSrc() || sum->HasOutputModifiers() || sum->SrcAbs(1) ||
        !sum->GetOperandDef(1) || !sum->Src1IsRegisterOrFloatConst() || IsStrictFloat(*sum) ||
        !DefWritesRead(inst, 1)) {
        return false;
    }
    // The select tests 0.5 - x: the sum's negations and the select's own leave x negated and the half not. The
    // half's sign may be in its bits or in a negation.
    if (inst.SrcNegate(1) == sum->SrcNegate(1)) {
        return false;
    }
    const std::optional<LiteralVec4> half = ConstantVector(*sum, 2, sum->writeMask);
    if (!half) {
        return false;
    }
    const float expected = inst.SrcNegate(1) ? -0.5f : 0.5f;
    for (int c : sum->writeMask.Written()) {
        if (!half->known[c] || half->bits[c] != std::bit_cast<uint32_t>(expected)) {
            return false;
        }
    }
    // 0.5 - x >= 0 is x > 0.5 false: the select on x > 0.5 takes the sources the other way round. A NaN x takes the
    // other source, which only a select that is not strict may do.
    Count(inst, RewriteKind::HalfOffsetSelects);
    const Swizzle through = inst.GetSrcSwizzle(1);
    OperandRecord value = sum->Src(1);
    value.negate = false;
    inst.SetOpcode(SelectGtHalfF32);
    SetSrcThrough(inst, 1, value, through);
    inst.SwapOperands(2, 3);
    RemoveIfDead(sum);
    return true;
}

// select(x, x, -x) is |x| and select(-x, -x, x) is |x| as well; not for -0.0 or NaN, so not where strict.
bool SelectToAbsolute(ScInst& inst) {
    if (!inst.Is(SelectGeF32)) {
        return false;
    }
    const ScInst* def = inst.GetOperandDef(1);
    if (IsStrictFloat(inst) || !def || inst.HasOutputModifiers() || inst.HasTiedSrc() || inst.SrcAbs(1) ||
        inst.SrcAbs(2) || inst.SrcAbs(3)) {
        return false;
    }
    for (int i = 2; i <= 3; ++i) {
        if (inst.GetOperandDef(i) != def || inst.GetSrcSwizzle(i) != inst.GetSrcSwizzle(1)) {
            return false;
        }
    }
    if (inst.SrcNegate(2) == inst.SrcNegate(3)) {
        return false;
    }
    const bool negate = inst.SrcNegate(1) ? inst.SrcNegate(3) : inst.SrcNegate(2);
    inst.ReplaceByMoveOfSrc(1, false);
    inst.SetSrcAbs(1, true);
    inst.SetSrcNegate(1, negate);
    Count(inst, RewriteKind::AbsoluteFolds);
    return true;
}

bool FoldBranchOnConstantSelect(ScInst& branch) {
    return branch.Is(IfCompare) && BranchOnConstantSelect(branch);
}

bool FoldBranchToZeroCompare(ScInst& branch) {
    return branch.Is(IfCompare) && CompareWithZero(branch);
}

bool MoveBranchValueNearBranch(ScInst& branch) {
    return branch.Is(IfCompare) && MoveBranchValue(branch);
}

RewriteHookFn FindRewriteHook(IrOp op) {
    switch (op) {
    case Dot3LegacyF32: return Dot3Hook;
    case Dot4LegacyF32: return Dot4Hook;
    case KillGtF32:
    case KillGeF32:
    case KillNeF32:
    case KillEqI32: return KillOfAddHook;
    case KillNeI32: return KillNonZeroHook;
    case SelectEqF32:
    case SelectGtF32: return SelectToGeHook;
    case SelectGeF32: return SelectGeHook;
    case SelectEqI32: return SelectEqIntHook;
    case Reserved266: return Select266Hook;
    case SetEqF32:
    case SetGtF32:
    case SetGeF32:
    case SetNeF32:
    case VliwCmpEqF32:
    case VliwCmpGtF32:
    case VliwCmpGeF32:
    case VliwCmpNeF32: return FloatCompareHook;
    case CmpEqI32: return IntEqualHook;
    case LegacySampleLod:
    case SampleLod:
    case SampleCmpLod:
    case SampleLodSlice:
    case SampleCmpLodSlice:
    case SampleLodIndexed:
    case SampleCmpLodIndexed:
    case SampleCmpLodSplit:
    case SampleCmpLodSplitIndexed: return SampleLevelHook;
    case BitExtractI32:
    case BitExtractU32: return ExtractHook;
    case IfValue: return IfValueHook;
    case IfCompare: return IfCompareHook;
    case LdsLaneDifference: return LaneDifferenceHook;
    default: return FindProductHook(op);
    }
}

}  // namespace yub::sc
