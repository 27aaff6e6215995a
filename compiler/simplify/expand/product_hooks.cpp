// The rewrite hooks of the legacy multiply-add and of the base-2 exponential: a unit or power-of-two factor leaves a
// multiply-add, a halved sum folds into an output shift, and exp2 of a scaled log2 becomes a product, a square root
// or a move. All but the unit factor change rounding, so they run only where the instruction is not strict.

#include <array>
#include <bit>
#include <cmath>
#include <optional>
#include <vector>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/inst.h"
#include "compiler/mc/target/target.h"
#include "compiler/simplify/expand/expand.h"
#include "compiler/simplify/expand/product_hooks.h"
#include "compiler/simplify/expand/rewrite_support.h"
#include "compiler/simplify/rules/rule_support.h"

namespace yub::sc {
namespace {

using namespace expand;
using enum IrOp;

void Count(ScInst& inst, RewriteKind kind) {
    inst.Cfg()->rewriteCounts.Count(kind);
}

// The one channel that source `index` reads of its definition; -1 when it reads more or none.
int ReadChannel(const ScInst& inst, int index) {
    const ChannelFlags read = inst.GetSrcChannelsUsed(index);
    return read.Count() == 1 ? read.First() : -1;
}

// The factor that source 2 (or, in the scalar form, its x) reads, when it is a scalar float literal.
std::optional<float> ScaleFactor(const ScInst& inst) {
    return FloatLiteralIn(inst, 2, IsScalarForm(inst) ? WriteMask::Only(kChannelX) : inst.writeMask);
}

// Whether the definition that source `index` reads may take `n` more steps of output scale: it is read once, by
// this instruction, and scales nothing after its result but what the target's scale field does.
bool CanFoldOutputShift(const ScInst& inst, int index, int n) {
    const ScInst* def = inst.GetOperandDef(index);
    return def && def->HasOneUse() && IsFree(*def) && !def->Saturates() && def->HasOpFlag(OpFlag::Alu) &&
           def->HasOpFlag(OpFlag::Float32) && !def->HasOpFlag(OpFlag::Move) &&
           inst.compiler->Target().AcceptsOutShift(def->outShift + n, def->Opcode());
}

bool PowerOfTwoScale(ScInst& inst) {
    const std::optional<float> k = ScaleFactor(inst);
    if (!k || std::isnan(*k)) {
        return false;
    }
    const std::optional<int> n = rules::PowerOfTwoStep(std::bit_cast<uint32_t>(std::fabs(*k)));
    if (!n || *n == 0 || !CanFoldOutputShift(inst, 1, *n)) {
        return false;
    }
    ScInst* def = inst.GetOperandDef(1);
    def->outShift = static_cast<int16_t>(def->outShift + *n);
    const OperandRecord addend = inst.Src(3);
    inst.SetSrcNegate(1, inst.SrcNegate(1) != std::signbit(*k));
    ChangeOpcode(inst, AddF32);
    SetSrc(inst, 2, addend);
    Count(inst, RewriteKind::ScaledProducts);
    return true;
}

// The entries of the halving rewrite by its sign bits: bit 0 applies, bit 1 puts p first, bits 2 and 3 negate the
// new first and second sources.
constexpr std::array<uint8_t, 32> kHalvingForms = {0, 9, 9, 0, 11, 0, 0, 11, 3, 0, 0, 3, 0, 15, 15, 0,
                                                   0, 3, 3, 0, 15, 0, 0, 15, 9, 0, 0, 9, 0, 11, 11, 0};

// (p + q) * 0.5 + q and the like, where the result is half of the sum or difference of p and q.
bool Halving(ScInst& inst) {
    const int newShift = inst.outShift - 1;
    if (inst.Saturates() || !inst.compiler->Target().AcceptsOutShift(newShift, AddF32) || inst.SrcAbs(3)) {
        return false;
    }
    for (int k = 1; k <= 2; ++k) {
        ScInst* a = inst.GetOperandDef(k);
        const int h = 3 - k;
        const std::optional<float> half = FloatLiteralIn(inst, h, kWriteAll);
        if (!a || !a->Is(AddF32) || !a->HasOneUse() || !IsFree(*a) || a->HasOutputModifiers() || a->SrcAbs(1) ||
            a->SrcAbs(2) || inst.SrcAbs(k) || !half || std::fabs(*half) != 0.5f ||
            inst.GetSrcChannelsUsed(k) != a->writeMask.Written()) {
            continue;
        }
        const ChannelFlags written = inst.writeMask.Written();
        int qIndex = 0;
        for (const int j : {2, 1}) {
            const Swizzle read = SwizzleApplyMask(SwizzleCompose(a->GetSrcSwizzle(j), inst.GetSrcSwizzle(k)), written);
            if (a->GetOperandDef(j) && a->GetOperandDef(j) == inst.GetOperandDef(3) &&
                a->SrcValue(j) == inst.SrcValue(3) && read == SwizzleApplyMask(inst.GetSrcSwizzle(3), written)) {
                qIndex = j;
                break;
            }
        }
        if (qIndex == 0) {
            continue;
        }
        const int pIndex = 3 - qIndex;
        const unsigned index = unsigned{a->SrcNegate(pIndex)} << 4 | unsigned{a->SrcNegate(qIndex)} << 3 |
                               unsigned{inst.SrcNegate(3)} << 2 | unsigned{inst.SrcNegate(k)} << 1 |
                               unsigned{std::signbit(*half)};
        const uint8_t form = kHalvingForms[index];
        if ((form & 1) == 0) {
            continue;
        }
        const Swizzle through = inst.GetSrcSwizzle(k);
        OperandRecord first = a->Src((form & 2) ? pIndex : qIndex);
        OperandRecord second = a->Src((form & 2) ? qIndex : pIndex);
        first.negate = (form & 4) != 0;
        second.negate = (form & 8) != 0;
        ChangeOpcode(inst, AddF32);
        SetSrcThrough(inst, 1, first, through);
        SetSrcThrough(inst, 2, second, through);
        inst.outShift = static_cast<int16_t>(newShift);
        RemoveIfDead(a);
        Count(inst, RewriteKind::HalvedSums);
        return true;
    }
    return false;
}

// a * 1.0 + c is a + c; a * -1.0 + c is -a + c but for the sign of a NaN, so not where strict.
bool UnitMultiplier(ScInst& inst) {
    const std::optional<float> k = FloatLiteral(inst, 2);
    if (!k || (*k != 1.0f && (*k != -1.0f || IsStrictFloat(inst)))) {
        return false;
    }
    const std::optional<float> half = FloatLiteral(inst, 3);
    if (inst.outShift == 1 && half == 0.5f) {
        return false;
    }
    const OperandRecord addend = inst.Src(3);
    inst.SetSrcNegate(1, inst.SrcNegate(1) != std::signbit(*k));
    ChangeOpcode(inst, AddF32);
    SetSrc(inst, 2, addend);
    Count(inst, RewriteKind::UnitProducts);
    return true;
}

// u * (v + 1) is u * v + u, and u * (v - 1) is u * v - u.
bool Distribute(ScInst& inst) {
    ScCompiler& compiler = *inst.compiler;
    for (int k = 1; k <= 2; ++k) {
        ScInst* d = inst.GetOperandDef(k);
        if (!d || !d->Is(AddF32) || d->HasOutputModifiers() || d->HasTiedSrc() || inst.SrcAbs(k)) {
            continue;
        }
        const WriteMask read(inst.GetSrcChannelsUsed(k));
        for (int j = 1; j <= 2; ++j) {
            const std::optional<float> one = FloatLiteralIn(*d, j, read);
            if (!one || std::fabs(*one) != 1.0f) {
                continue;
            }
            const int uIndex = 3 - k;
            const int vIndex = 3 - j;
            OperandRecord v = d->Src(vIndex);
            v.negate = v.negate != inst.SrcNegate(k);
            v.swizzle = SwizzleCompose(v.swizzle, inst.GetSrcSwizzle(k));
            OperandRecord u = inst.Src(uIndex);
            u.negate = (u.negate != inst.SrcNegate(k)) != (*one < 0);
            if (!v.def || !u.def || !compiler.Target().IsLegalSrc(inst, k, *v.def, v.abs, v.negate) ||
                !compiler.Target().IsLegalSrc(inst, 3, *u.def, u.abs, u.negate)) {
                continue;
            }
            inst.ChangeOpcode(MadLegacyF32);
            SetSrc(inst, k, v);
            SetSrc(inst, 3, u);
            RemoveIfDead(d);
            Count(inst, RewriteKind::DistributedProducts);
            return true;
        }
    }
    return false;
}

// s * dot(1, v) is dot(s, v): the sum of v scaled by s.
bool ScaleDot(ScInst& inst) {
    if (inst.HasOutputModifiers()) {
        return false;
    }
    for (int k = 1; k <= 2; ++k) {
        ScInst* dot = inst.GetOperandDef(k);
        const int o = 3 - k;
        if (!dot || !dot->Is(Dot3LegacyF32, Dot4LegacyF32) || dot->Saturates() || !DefWritesRead(inst, k) ||
            !SwizzleIsReplicate(inst.GetSrcSwizzle(o)) || !dot->HasSingleUse() || dot->HasTiedSrc() ||
            inst.SrcHasModifier(k)) {
            continue;
        }
        int ones = 0;
        for (const int j : {1, 2}) {
            if (ones == 0 && FloatLiteralIn(*dot, j, kWriteAll) == 1.0f && !dot->SrcHasModifier(3 - j)) {
                ones = j;
            }
        }
        if (ones == 0) {
            continue;
        }
        const OperandRecord vector = dot->Src(3 - ones);
        Swizzle scalar = SwizzleFillUnused(inst.GetSrcSwizzle(o));
        if (dot->Is(Dot3LegacyF32)) {
            scalar[kChannelW] = kSelectNone;
        }
        inst.SetOpcode(dot->Opcode());
        inst.outShift = dot->outShift;
        inst.SetSrcSwizzle(o, scalar);
        SetSrc(inst, k, vector);
        RemoveIfDead(dot);
        Count(inst, RewriteKind::ScaledDots);
        return true;
    }
    return false;
}

bool IsPlainExp2(const ScInst* def) {
    return def && def->Is(Exp2F32) && def->HasSingleUse() && !def->HasTiedSrc() && !def->Saturates() &&
           def->outShift == 0;
}

// exp2(a) * exp2(b) is exp2(a + b).
bool MergeExp2Product(ScInst& inst) {
    ScInst* first = inst.GetOperandDef(1);
    ScInst* second = inst.GetOperandDef(2);
    if (!IsPlainExp2(first) || !IsPlainExp2(second) || first == second) {
        return false;
    }
    ScCompiler& compiler = *inst.compiler;
    ScInst* sum = ScInst::Create(AddF32, &compiler);
    sum->SetFreshTempDst();
    sum->writeMask = WriteMask::Only(kChannelW);
    sum->srcPos = inst.srcPos;
    inst.block->InsertInstBefore(&inst, sum);
    SetSrc(*sum, 1, first->Src(1));
    SetSrc(*sum, 2, second->Src(1));
    const bool negate = inst.SrcNegate(1) != inst.SrcNegate(2);
    ScInst* value = sum;
    if (negate) {
        ScInst* power = ScInst::Create(Exp2F32, &compiler);
        power->SetFreshTempDst();
        power->writeMask = WriteMask::Only(kChannelW);
        power->srcPos = inst.srcPos;
        inst.block->InsertInstBefore(&inst, power);
        Repoint(*power, 1, sum);
        power->SetSrcSwizzle(1, Swizzle(kSelectNone, kSelectNone, kSelectNone, kChannelW));
        value = power;
    }
    ChangeOpcode(inst, negate ? Mov : Exp2F32);
    Repoint(inst, 1, value);
    inst.SetSrcSwizzle(1, Swizzle::Broadcast(kChannelW));
    inst.SetSrcNegate(1, negate);
    inst.SetSrcAbs(1, false);
    RemoveIfDead(first);
    RemoveIfDead(second);
    Count(inst, RewriteKind::MergedPowers);
    return true;
}

RewriteResult MulHook(ScInst* user, int srcIndex, ScInst& inst, ScCompiler& compiler) {
    constexpr RewriteResult kNone{.allowFollowUps = false};
    constexpr RewriteResult kAgain{.callAgain = true, .allowFollowUps = false};
    if (!compiler.IsFlagOn(Option::PushScalesDown) || inst.HasFlag(InstFlag::FeedsOutput)) {
        return kNone;
    }
    const bool strict = IsStrictFloat(inst);
    if (!strict && srcIndex <= inst.srcCount) {
        if ((!user || !user->Is(MulLegacyF32, MadLegacyF32)) &&
            ScExpand::ReassociateChain(*inst.opInfo, user, inst, compiler)) {
            return kNone;
        }
        for (const int k : {1, 2}) {
            const ScInst* def = inst.GetOperandDef(k);
            if (def && def->Is(MulLegacyF32)) {
                ScExpand::PairScalarOperands(inst, k, true, false, compiler);
            }
        }
    }
    if (!strict && compiler.IsFlagOn(Option::DistributeMultiplies) && Distribute(inst)) {
        return kAgain;
    }
    if (!strict && compiler.IsFlagOn(Option::ScaleDotProducts) && ScaleDot(inst)) {
        return kAgain;
    }
    if (!strict && compiler.IsFlagOn(Option::MergeExp2Products) && MergeExp2Product(inst)) {
        return kAgain;
    }
    return kNone;
}

// a * b + c: the product is reassociated as the multiply a * b would be, and c is added again after. The addend's
// definition keeps a use while the product is a multiply, so that the chain does not take it for one of its own
// nodes. True when the chain replaced the product.
bool ReassociateMadProduct(ScInst* user, ScInst& inst, ScCompiler& compiler) {
    if (inst.HasTiedSrc()) {
        return false;
    }
    const OperandRecord addend = inst.Src(3);
    const bool saturate = inst.Saturates();
    const int16_t shift = inst.outShift;
    if (addend.def) {
        addend.def->AddUse();
    }
    ChangeOpcode(inst, MulLegacyF32);
    inst.SetFlag(InstFlag::Saturate, false);
    inst.outShift = 0;
    const bool replaced = ScExpand::ReassociateChain(*inst.opInfo, user, inst, compiler);
    if (!inst.Is(MadLegacyF32)) {
        inst.SetFlag(InstFlag::Saturate, saturate);
        inst.outShift = shift;
        // A copy of the product adds the addend to what it copies.
        const bool copy = inst.HasOpFlag(OpFlag::Move);
        ChangeOpcode(inst, copy ? AddF32 : MadLegacyF32);
        SetSrc(inst, copy ? 2 : 3, addend);
    }
    if (addend.def) {
        addend.def->DropUse();
    }
    return replaced;
}

// ---- Dot products formed from multiply-adds.

// One factor of a product: what it reads, in which channel of its definition.
struct Factor {
    const OperandRecord* record = nullptr;
    int channel = -1;
};

bool SameOperand(const Factor& a, const Factor& b) {
    return a.record->def && a.record->def == b.record->def && a.record->negate == b.record->negate &&
           a.record->abs == b.record->abs;
}

// The one channel that source `index` reads for the channels that `inst` writes; -1 when it reads more or none.
int ReadChannelForWritten(const ScInst& inst, int index) {
    const ChannelFlags read = inst.GetSrcChannelsUsed(index, inst.writeMask.Written());
    return read.Count() == 1 ? read.First() : -1;
}

// The two factors of a one-channel product or multiply-add.
std::optional<std::array<Factor, 2>> FactorsOf(const ScInst& inst) {
    std::array<Factor, 2> factors;
    for (const int k : {1, 2}) {
        factors[k - 1] = {&inst.Src(k), ReadChannelForWritten(inst, k)};
        if (factors[k - 1].channel < 0 || !inst.GetOperandDef(k)) {
            return std::nullopt;
        }
    }
    return factors;
}

// The product a * b of `inst` joins the products of `partner`, each factor to the partner's factors that read its
// definition with its modifiers: the dot product's two operands read one definition each. `pairs` holds the partner's
// factors by operand, in channel order; the product's factor comes after them. Fails when no order of the factors of
// a * b fits.
std::optional<std::array<Swizzle, 2>> PackOperandPairs(const std::array<Factor, 2>& product,
                                                       const std::array<std::vector<Factor>, 2>& pairs) {
    for (const bool swapped : {false, true}) {
        std::array<Swizzle, 2> swizzles = {kUnusedSwizzle, kUnusedSwizzle};
        bool fits = true;
        for (int operand = 0; operand < 2 && fits; ++operand) {
            const Factor& own = product[swapped ? 1 - operand : operand];
            const std::vector<Factor>& theirs = pairs[operand];
            for (size_t j = 0; j < theirs.size() && fits; ++j) {
                fits = SameOperand(own, theirs[j]);
                swizzles[operand][static_cast<int>(j)] = static_cast<uint8_t>(theirs[j].channel);
            }
            swizzles[operand][static_cast<int>(theirs.size())] = static_cast<uint8_t>(own.channel);
        }
        if (fits) {
            return swizzles;
        }
    }
    return std::nullopt;
}

// a * b + d * e becomes dot2(ad, be) + -0, and a * b + (dot2(x, y) + 0) becomes dot3(xa, yb), when each operand of the
// dot product reads one definition. The addend -0 leaves every sum as it is, -0 included; a dot2 whose addend is +0
// makes -0 into +0, which the dot3 would not, so only -0 is taken there. The sums are rounded in another order and
// a multiply that is not legacy becomes one, so this runs only where the instruction is not strict.
bool FormDotFromMad(ScInst& inst) {
    ScInst* partner = inst.GetOperandDef(3);
    if (inst.WrittenChannelCount() != 1 || inst.SrcHasModifier(3) || !partner || partner->WrittenChannelCount() != 1 ||
        partner->HasOutputModifiers() || !DefWritesRead(inst, 3) || ReadChannelForWritten(inst, 3) < 0) {
        return false;
    }
    const std::optional<std::array<Factor, 2>> product = FactorsOf(inst);
    if (!product) {
        return false;
    }
    std::array<std::vector<Factor>, 2> pairs;
    const bool fromProduct = partner->Is(MulLegacyF32, VliwMulF32);
    if (fromProduct) {
        const std::optional<std::array<Factor, 2>> other = FactorsOf(*partner);
        if (!other || partner->NumUntiedSrcs() != 2) {
            return false;
        }
        pairs = {std::vector<Factor>{(*other)[0]}, std::vector<Factor>{(*other)[1]}};
    } else if (partner->Is(Dot2AddLegacyF32)) {
        const std::optional<float> addend = FloatLiteralIn(*partner, 3, WriteMask::Only(kChannelZ));
        if (!addend || *addend != 0.0f || !std::signbit(*addend)) {
            return false;
        }
        for (const int k : {1, 2}) {
            const OperandRecord& src = partner->Src(k);
            if (!src.def || !src.swizzle.Uses(kChannelX) || !src.swizzle.Uses(kChannelY)) {
                return false;
            }
            pairs[k - 1] = {{&src, src.swizzle[kChannelX]}, {&src, src.swizzle[kChannelY]}};
        }
    } else {
        return false;
    }
    const std::optional<std::array<Swizzle, 2>> swizzles = PackOperandPairs(*product, pairs);
    if (!swizzles) {
        return false;
    }
    // The operands read the partner's definitions with the modifiers that both share.
    const OperandRecord first = *pairs[0][0].record;
    const OperandRecord second = *pairs[1][0].record;
    ChangeOpcode(inst, fromProduct ? Dot2AddLegacyF32 : Dot3LegacyF32);
    SetSrc(inst, 1, first);
    inst.SetSrcSwizzle(1, (*swizzles)[0]);
    SetSrc(inst, 2, second);
    inst.SetSrcSwizzle(2, (*swizzles)[1]);
    if (fromProduct) {
        SetFloatLiteral(inst, 3, -0.0f, -0.0f, -0.0f, -0.0f);
        inst.SetSrcSwizzle(3, "__z_");
    }
    // A partial write goes with the value that it was tied to, when nothing else reads that.
    ScInst* tied = partner->GetTiedDef();
    RemoveIfDead(partner);
    if (!partner->IsLinked()) {
        RemoveIfDead(tied);
    }
    Count(inst, RewriteKind::DotsFromMads);
    return true;
}

RewriteResult MadHook(ScInst* user, int srcIndex, ScInst& inst, ScCompiler& compiler) {
    constexpr RewriteResult kNone{.allowFollowUps = false};
    constexpr RewriteResult kAgain{.callAgain = true, .allowFollowUps = false};
    if (!compiler.IsFlagOn(Option::PushScalesDown) || inst.HasFlag(InstFlag::FeedsOutput)) {
        return kNone;
    }
    if (!IsStrictFloat(inst) && srcIndex <= inst.srcCount) {
        if (PowerOfTwoScale(inst)) {
            return {.callAgain = true, .progress = true, .allowFollowUps = false};
        }
        if (!ScaleFactor(inst) && ReassociateMadProduct(user, inst, compiler)) {
            return kAgain;
        }
        for (const int k : {1, 2}) {
            const ScInst* def = inst.GetOperandDef(k);
            if (def && def->Is(MulLegacyF32)) {
                ScExpand::PairScalarOperands(inst, k, true, false, compiler);
            }
        }
        if (Halving(inst)) {
            return kAgain;
        }
    }
    (void)user;
    if (UnitMultiplier(inst)) {
        return kAgain;
    }
    if (compiler.IsFlagOn(Option::FormDotsFromMads) && !IsStrictFloat(inst) && FormDotFromMad(inst)) {
        return kAgain;
    }
    return kNone;
}

// ---- exp2(f * log2(x)).

struct PowerMatch {
    ScInst* log = nullptr;
    OperandRecord base;  // What the logarithm reads.
    int baseChannel = -1;
    float factor = 1.0f;
};

std::optional<PowerMatch> MatchPower(const ScInst& inst) {
    const int ch = ReadChannel(inst, 1);
    ScInst* x = inst.GetOperandDef(1);
    if (!inst.HasSingleChannelDst() || inst.SrcHasModifier(1) || ch < 0 || !x || x->Saturates()) {
        return std::nullopt;
    }
    const bool isLog = x->Is(Log2ClampF32, Log2F32);
    for (int i = 1; i <= x->NumSrcs() && !isLog; ++i) {
        if (x->SrcHasModifier(i)) {
            return std::nullopt;
        }
    }
    PowerMatch match;
    int shift = 0;
    ScInst* candidate = x;
    int channel = ch;
    if (x->HasOpFlag(OpFlag::Move)) {
        candidate = x->GetOperandDef(1);
        channel = x->GetSrcSwizzleComp(1, ch);
        shift = x->outShift;
    } else if (x->Is(AddF32) && x->GetOperandDef(1) == x->GetOperandDef(2) &&
               x->GetSrcSwizzle(1) == x->GetSrcSwizzle(2)) {
        candidate = x->GetOperandDef(1);
        channel = x->GetSrcSwizzleComp(1, ch);
        match.factor = 2.0f;
        shift = x->outShift;
    } else if (x->Is(MulLegacyF32)) {
        shift = x->outShift;
        candidate = nullptr;
        for (int i = 1; i <= 2; ++i) {
            const std::optional<float> f = FloatLiteralIn(*x, i, WriteMask::Only(ch));
            if (f) {
                match.factor = *f;
                candidate = x->GetOperandDef(3 - i);
                channel = x->GetSrcSwizzleComp(3 - i, ch);
                break;
            }
        }
    }
    // Through the tied sources to the instruction that writes the channel.
    while (candidate && channel < kNumChannels && !candidate->writeMask.WritesResult(channel)) {
        candidate = candidate->GetTiedDef();
    }
    if (!candidate || channel >= kNumChannels || !candidate->Is(Log2ClampF32, Log2F32) ||
        (candidate->Is(Log2F32) && IsStrictFloat(*candidate)) || !candidate->HasSingleChannelDst() ||
        candidate->SrcNegate(1) || candidate->Saturates() || !candidate->GetOperandDef(1)) {
        return std::nullopt;
    }
    match.log = candidate;
    match.base = candidate->Src(1);
    match.baseChannel = ReadChannel(*candidate, 1);
    if (match.baseChannel < 0) {
        return std::nullopt;
    }
    match.factor = std::ldexp(match.factor, shift + candidate->outShift);
    const float f = match.factor;
    if (f == 0.0f || f == 1.0f || f == 2.0f || f == 4.0f ||
        (f == 0.5f && inst.compiler->Target().SupportsOpcode(SqrtF32))) {
        return match;
    }
    return std::nullopt;
}

void ReadBase(ScInst& inst, int index, const PowerMatch& match) {
    OperandRecord base = match.base;
    base.negate = false;
    base.swizzle = Swizzle::Broadcast(match.baseChannel);
    SetSrc(inst, index, base);
}

}  // namespace

bool ExpandPower(ScInst& inst) {
    if (!inst.Is(Exp2F32) || IsStrictFloat(inst) || inst.HasOutputModifiers()) {
        return false;
    }
    const std::optional<PowerMatch> match = MatchPower(inst);
    if (!match) {
        return false;
    }
    ScInst* x = inst.GetOperandDef(1);
    const int ch = WriteMaskSingleChannel(inst.writeMask);
    if (match->factor == 0.0f) {
        ChangeOpcode(inst, Mov);
        inst.SetSrcSwizzle(1, Swizzle::Broadcast(ch));
        SetFloatLiteral(inst, 1, 1.0f, 1.0f, 1.0f, 1.0f);
    } else if (match->factor == 1.0f) {
        ChangeOpcode(inst, Mov);
        ReadBase(inst, 1, *match);
        inst.NarrowSrcSwizzle(1);
    } else if (match->factor == 2.0f) {
        ChangeOpcode(inst, MulLegacyF32);
        ReadBase(inst, 1, *match);
        ReadBase(inst, 2, *match);
    } else if (match->factor == 4.0f) {
        ScInst* square = ScInst::Create(MulLegacyF32, inst.compiler);
        square->SetFreshTempDst();
        square->writeMask = WriteMask::Only(ch);
        square->srcPos = inst.srcPos;
        inst.block->InsertInstBefore(&inst, square);
        ReadBase(*square, 1, *match);
        ReadBase(*square, 2, *match);
        ChangeOpcode(inst, MulLegacyF32);
        for (int i = 1; i <= 2; ++i) {
            Repoint(inst, i, square);
            inst.SetSrcSwizzle(i, Swizzle::Broadcast(ch));
            inst.SetSrcNegate(i, false);
            inst.SetSrcAbs(i, false);
        }
    } else {
        ChangeOpcode(inst, SqrtF32);
        ReadBase(inst, 1, *match);
    }
    RemoveIfDead(x);
    RemoveIfDead(match->log);
    Count(inst, RewriteKind::ExpandedPowers);
    return true;
}

bool MadToAdd(ScInst& inst) {
    if (!inst.Is(MadLegacyF32)) {
        return false;
    }
    return (!IsStrictFloat(inst) && (PowerOfTwoScale(inst) || Halving(inst))) || UnitMultiplier(inst);
}

bool DistributeProduct(ScInst& inst) {
    return inst.Is(MulLegacyF32) && !IsStrictFloat(inst) && Distribute(inst);
}

bool ScaleDotProduct(ScInst& inst) {
    return inst.Is(MulLegacyF32) && !IsStrictFloat(inst) && ScaleDot(inst);
}

bool MergeExp2s(ScInst& inst) {
    return inst.Is(MulLegacyF32) && !IsStrictFloat(inst) && MergeExp2Product(inst);
}

bool FormDotProduct(ScInst& inst) {
    return inst.Is(MadLegacyF32) && !IsStrictFloat(inst) && FormDotFromMad(inst);
}

bool HalvedSumToAdd(ScInst& inst) {
    return inst.Is(MadLegacyF32) && !IsStrictFloat(inst) && Halving(inst);
}

RewriteHookFn FindProductHook(IrOp op) {
    switch (op) {
    case MulLegacyF32: return MulHook;
    case MadLegacyF32: return MadHook;
    case Exp2F32:
        return [](ScInst*, int, ScInst& inst, ScCompiler& compiler) -> RewriteResult {
            if (inst.HasFlag(InstFlag::FeedsOutput) || !compiler.IsFlagOn(Option::ExpandPowers)) {
                return {.allowFollowUps = false};
            }
            return {.callAgain = ExpandPower(inst), .allowFollowUps = false};
        };
    default: return nullptr;
    }
}

}  // namespace yub::sc
