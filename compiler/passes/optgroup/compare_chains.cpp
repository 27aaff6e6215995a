// A float compare (>= or !=) of a value that is itself the 1.0/0.0 answer of a compare or select, against 0.0, asks
// the inner question again, or its opposite: it becomes one compare of the inner values. A compare of a sum of a value
// and a negated literal with 0.0 becomes a compare of the value with the literal. The rewritten instruction keeps its
// place and its readers; the inner instructions go when nothing else reads them.
//
// Where the inner answer for a NaN value differs from what the folded compare gives it (a compare that fails for NaN
// under a test that then holds), the fold waits for an instruction that need not be exact.

#include <optional>

#include "compiler/core/compiler.h"
#include "compiler/ir/block.h"
#include "compiler/ir/cfg.h"
#include "compiler/passes/optgroup/optimization_group.h"

namespace yub::sc {
namespace {

// The source reads the float `value` in every channel that the instruction writes; -0.0 counts as 0.0.
bool SrcIsFloat(const ScInst& inst, int index, float value) {
    LiteralComponent constant;
    return inst.GetSrcScalarConstant(index, inst.writeMask, constant) && constant.type == LiteralType::Float &&
           constant.AsFloat() == value;
}

bool IsPlainSrc(const ScInst& inst, int index) {
    return !inst.SrcHasModifier(index);
}

bool HasTiedSrc(const ScInst& inst) {
    return inst.HasTiedSrc();
}

struct ChainMatch {
    ScInst* inner;  // What the compare reads now.
    IrOp opcode;    // The compare that it becomes.
    int valueSrc;   // The source of `inner` that holds the compared value.
    bool swap;      // The value goes second.
};

// The rows of the folding, for a compare of `inner` with 0.0, the first that matches. `strict`: only the rows that give
// a NaN value the answer it had.
std::optional<ChainMatch> MatchRow(IrOp outer, ScInst* inner, bool strict) {
    if (!inner || HasTiedSrc(*inner)) {
        return std::nullopt;
    }
    const ScInst& d = *inner;
    using enum IrOp;
    if (outer == SetNeF32) {
        // NaN >= 0 fails, so the select gives 1.0 and the compare holds; 0 > NaN fails.
        if (!strict && d.Is(SelectGeF32) && SrcIsFloat(d, 2, 0) && SrcIsFloat(d, 3, 1) && IsPlainSrc(d, 1)) {
            return ChainMatch{inner, SetGtF32, 1, true};
        }
        return std::nullopt;
    }
    const bool zeroOne = SrcIsFloat(d, 2, 0) && SrcIsFloat(d, 3, 1);
    const bool oneZero = SrcIsFloat(d, 2, 1) && SrcIsFloat(d, 3, 0);
    if (d.Is(SelectEqF32) && zeroOne && IsPlainSrc(d, 1)) {
        return ChainMatch{inner, SetEqF32, 1, false};
    }
    if (d.Is(SelectEqF32) && oneZero && IsPlainSrc(d, 1)) {
        return ChainMatch{inner, SetNeF32, 1, false};
    }
    // |a| > 0 fails exactly where a == 0, or a is NaN.
    if (!strict && d.Is(SetGtF32) && SrcIsFloat(d, 2, 0) && !d.SrcNegate(1) && d.SrcAbs(1)) {
        return ChainMatch{inner, SetEqF32, 1, false};
    }
    if (!strict && d.Is(SetGtF32) && SrcIsFloat(d, 1, 0) && IsPlainSrc(d, 2)) {
        return ChainMatch{inner, SetGeF32, 2, false};
    }
    if (d.Is(SelectGeF32) && zeroOne && IsPlainSrc(d, 1)) {
        return ChainMatch{inner, SetGeF32, 1, false};
    }
    if (!strict && d.Is(SetGtF32) && SrcIsFloat(d, 2, 0) && IsPlainSrc(d, 1)) {
        return ChainMatch{inner, SetGeF32, 1, true};
    }
    if (!strict && d.Is(SelectGtF32) && oneZero && IsPlainSrc(d, 1)) {
        return ChainMatch{inner, SetGeF32, 1, true};
    }
    return std::nullopt;
}

class CompareChainFold {
public:
    CompareChainFold(ScInst& compare, ScCfg& cfg) : x_(compare), cfg_(cfg) {}

    void Run() {
        if (x_.Is(IrOp::SetNeF32)) {
            if (SrcIsFloat(x_, 2, 0) && IsPlainSrc(x_, 1)) {
                if (const auto match = MatchRow(IrOp::SetNeF32, x_.GetOperandDef(1), Strict())) {
                    Apply(*match, 1);
                }
            }
            return;
        }
        if (!x_.Is(IrOp::SetGeF32) || !SrcIsFloat(x_, 1, 0)) {
            return;
        }
        FoldMoveIntoSrc2();
        if (!IsPlainSrc(x_, 2)) {
            return;
        }
        if (const auto match = MatchRow(IrOp::SetGeF32, x_.GetOperandDef(2), Strict())) {
            Apply(*match, 2);
        } else {
            FoldOneMinusCompare();
        }
    }

private:
    bool Strict() const { return cfg_.compiler.RequiresIeeeFor(x_); }

    // The compare reads what a plain move of its second source reads.
    void FoldMoveIntoSrc2() {
        ScInst* move = x_.GetOperandDef(2);
        if (!move || !move->IsPlainMove() || !move->GetOperandDef(1)) {
            return;
        }
        const Swizzle swizzle = SwizzleCompose(move->GetSrcSwizzle(1), x_.GetSrcSwizzle(2));
        x_.RedirectSrcRemovingOld(2, move->GetOperandDef(1));
        x_.SetSrcSwizzle(2, swizzle);
    }

    // 0 >= 1 - (a > b) holds exactly where a > b.
    void FoldOneMinusCompare() {
        ScInst* sum = x_.GetOperandDef(2);
        if (!sum || !sum->Is(IrOp::AddF32) || sum->HasTiedSrc() || sum->HasOutputModifiers()) {
            return;
        }
        int compareSrc = 0;
        if (SrcIsFloat(*sum, 2, 1) && sum->SrcNegate(1)) {
            compareSrc = 1;
        } else if (SrcIsFloat(*sum, 1, 1) && sum->SrcNegate(2)) {
            compareSrc = 2;
        } else {
            return;
        }
        ScInst* inner = sum->GetOperandDef(compareSrc);
        if (!inner || !inner->Is(IrOp::SetGtF32) || inner->HasTiedSrc() || inner->HasOutputModifiers() ||
            !IsPlainSrc(*inner, 1) || !IsPlainSrc(*inner, 2)) {
            return;
        }
        int first = -1;
        int second = -1;
        for (int c : inner->writeMask.Written()) {
            const int a = inner->GetSrcSwizzleComp(1, c);
            const int b = inner->GetSrcSwizzleComp(2, c);
            if ((first >= 0 && (a != first || b != second)) || a >= kNumChannels || b >= kNumChannels) {
                return;
            }
            first = a;
            second = b;
        }
        if (first < 0) {
            return;
        }
        x_.SetOpcode(IrOp::SetGtF32);
        x_.RedirectSrcRemovingOld(1, inner->GetOperandDef(1));
        x_.RedirectSrcRemovingOld(2, inner->GetOperandDef(2));
        x_.SetSrcSwizzle(1, OnWritten(first));
        x_.SetSrcSwizzle(2, OnWritten(second));
    }

    void Apply(const ChainMatch& match, int innerSrc) {
        ScInst& d = *match.inner;
        ScInst* value = d.GetOperandDef(match.valueSrc);
        if (!value) {
            return;
        }
        const Swizzle throughInner = SwizzleCompose(d.GetSrcSwizzle(match.valueSrc), x_.GetSrcSwizzle(innerSrc));
        const int valuePos = match.swap ? 2 : 1;
        const int otherPos = 3 - valuePos;
        // The inner instruction stays alive while both sources are rewired.
        d.AddUse();
        if (value->Is(IrOp::AddF32) && !value->HasTiedSrc() && IsPlainSrc(*value, 1) && NegatedLiteral(*value)) {
            const Swizzle a = SwizzleCompose(value->GetSrcSwizzle(1), throughInner);
            const Swizzle literal = SwizzleCompose(value->GetSrcSwizzle(2), throughInner);
            x_.RedirectSrcRemovingOld(valuePos, value->GetOperandDef(1));
            x_.RedirectSrcRemovingOld(otherPos, value->GetOperandDef(2));
            x_.SetSrcSwizzle(valuePos, a);
            x_.SetSrcSwizzle(otherPos, literal);
        } else {
            x_.RedirectSrcRemovingOld(valuePos, value);
            x_.SetSrcSwizzle(valuePos, throughInner);
            x_.RedirectSrcRemovingOld(otherPos, nullptr);
            x_.SetSrcSwizzle(otherPos, kIdentitySwizzle);
            x_.SetSrcFloatLiteral(otherPos, 0.0f);
        }
        x_.SetSrcNegate(1, false);
        x_.SetSrcAbs(1, false);
        x_.SetSrcNegate(2, false);
        x_.SetSrcAbs(2, false);
        x_.SetOpcode(match.opcode);
        d.DropUse();
        d.RemoveIfUnused();
    }

    // Whether the sum's second source is a negated literal, making it one when it is a plain literal that the literal
    // pool can hold negated. The sum's value does not change.
    bool NegatedLiteral(ScInst& sum) {
        if (sum.SrcNegate(2) && !sum.SrcAbs(2)) {
            return sum.GetOperandDef(2) && sum.GetOperandDef(2)->IsLiteralDef();
        }
        ScInst* literal = sum.GetOperandDef(2);
        if (sum.SrcHasModifier(2) || !literal || !literal->IsLiteralDef()) {
            return false;
        }
        const Swizzle swizzle = sum.GetSrcSwizzle(2);
        LiteralVec4 negated;
        for (int c = 0; c < kNumChannels; ++c) {
            if (swizzle.Uses(c)) {
                if (!literal->IsLiteralChannel(c)) {
                    return false;
                }
                negated.Set(c, literal->LiteralBits(c) ^ 0x80000000u);
            }
        }
        ScInst* found = cfg_.FindLiteralInst(negated, swizzle);
        if (!found) {
            return false;
        }
        sum.RedirectSrcRemovingOld(2, found);
        sum.SetSrcNegate(2, true);
        sum.SetSrcAbs(2, false);
        return true;
    }

    // Component `c` in every channel that the compare writes.
    Swizzle OnWritten(int c) const {
        Swizzle swizzle = kUnusedSwizzle;
        for (int channel : x_.writeMask.Written()) {
            swizzle[channel] = static_cast<uint8_t>(c);
        }
        return swizzle;
    }

    ScInst& x_;
    ScCfg& cfg_;
};

}  // namespace

bool FoldCompareChain(ScInst& inst, ScCfg& cfg) {
    if (inst.IsLinked()) {
        CompareChainFold(inst, cfg).Run();
    }
    return false;
}

}  // namespace yub::sc
