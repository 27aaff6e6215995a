// Unsigned division without a divider: an estimate of 2^32 / divisor is refined once, its product with the numerator
// gives a quotient that is off by one at most, and the remainder tells in which direction.

#include "compiler/il/udiv_expansion.h"

#include "compiler/core/compiler.h"
#include "compiler/il/ir_builder.h"
#include "compiler/ir/cfg.h"

namespace yub::sc {
namespace {

constexpr float kTwoToThe32 = 4294967296.0f;

class DivisionExpansion {
public:
    DivisionExpansion(IrBuilder builder, const IrSrc& numerator, const IrSrc& divisor)
        : b_(builder), compiler_(builder.Cfg().compiler), numerator_(numerator), divisor_(divisor) {}

    // The instructions come in a fixed order, which the words of the shaders that divide follow.
    void Emit(const IrDst& dst, bool wantsQuotient) const {
        const IrReg estimate = EachChannel(IrOp::MulHiU32, Refine(EstimateReciprocal()), numerator_);
        const IrReg product = EachChannel(IrOp::MulLoU32, estimate, divisor_);
        const IrReg rest = All(IrOp::SubI32, {numerator_, product});
        const IrReg notTooLarge = All(IrOp::CmpGeU32, {numerator_, product});
        const IrReg exact =
            wantsQuotient ? CorrectQuotient(estimate, rest, notTooLarge) : CorrectRemainder(rest, notTooLarge);
        const IrSrc divides = AsTest(divisor_);
        Deliver(dst, wantsQuotient ? IrOp::ExpandedDivU32 : IrOp::ExpandedModU32, IfZero(divides, -1, exact));
    }

private:
    IrReg All(IrOp opcode, IrBuilder::Srcs srcs) const {
        const IrReg result = b_.NewTemp();
        b_.Emit(opcode, result, srcs);
        return result;
    }

    // For the opcodes that compute one channel at a time.
    template <typename... Srcs>
    IrReg EachChannel(IrOp opcode, const Srcs&... srcs) const {
        const IrReg result = b_.NewTemp();
        for (int c : kAllChannels) {
            b_.Emit(opcode, result.At(c), {srcs.At(c)...});
        }
        return result;
    }

    IrReg IfZero(const IrSrc& test, const IrSrc& then, const IrSrc& otherwise) const {
        return All(IrOp::SelectEqI32, {test, then, otherwise});
    }

    // The machine targets select on the result of a compare.
    IrSrc AsTest(const IrSrc& value) const {
        return compiler_.UsesMachineBackEnd() ? IrSrc(All(IrOp::CmpNeI32, {value, 0})) : value;
    }

    IrReg EstimateReciprocal() const {
        if (!compiler_.IsFlagOn(Option::DivideThroughFloatReciprocal)) {
            return EachChannel(IrOp::RcpU32, divisor_);
        }
        const IrReg reciprocal = EachChannel(IrOp::RcpF32, EachChannel(IrOp::CvtU32ToF32, divisor_));
        return EachChannel(IrOp::CvtF32ToU32, All(IrOp::MulF32, {reciprocal, kTwoToThe32}));
    }

    // One step of Newton's method. The product with the divisor misses 2^32 from below when its high word is zero.
    IrReg Refine(IrReg reciprocal) const {
        const IrReg low = EachChannel(IrOp::MulLoU32, divisor_, reciprocal);
        const IrReg high = EachChannel(IrOp::MulHiU32, divisor_, reciprocal);
        const IrReg negated = All(IrOp::SubI32, {0, low});
        const IrSrc overshoots = AsTest(high);
        const IrReg step = EachChannel(IrOp::MulHiU32, IfZero(overshoots, negated, low), reciprocal);
        const IrReg smaller = All(IrOp::SubI32, {reciprocal, step});
        const IrReg larger = All(IrOp::AddI32, {step, reciprocal});
        return IfZero(overshoots, larger, smaller);
    }

    // The estimate is one too small where the rest reaches the divisor, and one too large where the product passed
    // the numerator.
    IrReg CorrectQuotient(IrReg estimate, IrReg rest, IrReg notTooLarge) const {
        const IrReg raised = All(IrOp::AddI32, {estimate, 1});
        const IrReg reaches = All(IrOp::CmpGeU32, {rest, divisor_});
        const IrReg tooSmall = All(IrOp::And, {notTooLarge, reaches});
        const IrReg kept = IfZero(tooSmall, estimate, raised);
        const IrReg lowered = All(IrOp::AddI32, {estimate, -1});
        return IfZero(notTooLarge, lowered, kept);
    }

    // Where the product passed the numerator the rest is kept as it is first and then given the divisor back.
    IrReg CorrectRemainder(IrReg rest, IrReg notTooLarge) const {
        const IrReg reduced = All(IrOp::SubI32, {rest, divisor_});
        const IrReg reaches = All(IrOp::CmpGeU32, {rest, divisor_});
        const IrReg tooSmall = All(IrOp::And, {reaches, notTooLarge});
        const IrReg kept = IfZero(tooSmall, rest, reduced);
        const IrReg restored = All(IrOp::AddI32, {kept, divisor_});
        return IfZero(notTooLarge, restored, kept);
    }

    // With the operands at hand, the simplifier can do better once it knows the divisor.
    void Deliver(const IrDst& dst, IrOp wholeDivision, IrReg result) const {
        const IrReg numerator = All(IrOp::Mov, {numerator_});
        if (compiler_.IsFlagOn(Option::SimplifyAlgebra)) {
            b_.Emit(wholeDivision, dst, {numerator, All(IrOp::Mov, {divisor_}), result});
        } else {
            b_.Mov(dst, result);
        }
    }

    const IrBuilder b_;
    const ScCompiler& compiler_;
    const IrSrc numerator_;
    const IrSrc divisor_;
};

}  // namespace

void IlEmitUDivRuntime(ScCfg& cfg, ScOperand* dst, WriteMask mask, ScOperand* numerator, Swizzle numeratorSwizzle,
                       ScOperand* divisor, Swizzle divisorSwizzle, bool quotient, ScBlock* block) {
    const DivisionExpansion expansion({cfg, block}, {numerator, numeratorSwizzle}, {divisor, divisorSwizzle});
    expansion.Emit({dst, mask}, quotient);
}

IrReg IlEmitUDiv(const IrBuilder& builder, const IrSrc& numerator, const IrSrc& divisor, bool quotient) {
    const IrReg result = builder.NewTemp();
    DivisionExpansion(builder, numerator, divisor).Emit(result, quotient);
    return result;
}

}  // namespace yub::sc
