// Scalar 32-bit unsigned division and remainder by a register, all in scalar registers: the divisor is aligned to
// the top bit of the dividend, and a loop of uniform branches takes one shift-and-subtract step per bit of the
// difference. Zero divisors and divisors above the dividend skip the loop; each way out meets the others in phis.

#include "compiler/mc/func.h"
#include "compiler/mcpasses/expand/expansion.h"
#include "compiler/mcpasses/expand/expansions.h"

namespace yub::sc {
namespace {

using enum McOp;
using enum McCond;

// The results of one step: the quotient plus the bit that it found, and the remainder less the divisor where that
// did not pass it.
struct DivStep {
    McValue quotient;
    McValue remainder;
};

DivStep EmitDivStep(McBuilder& b, const McValue& quotient, const McValue& remainder, const McValue& divisor) {
    McInst* step = b.EmitInst(DivStepU32, {McDst::Scalar(4), McDst::Scalar(4), McDst::Scalar(4), McDst::Scalar(4)},
                              {quotient, remainder, divisor});
    // Copy propagation must leave its results where they are.
    step->flags |= McFlag::KeepCopy;
    return {step->GetDst(0), step->GetDst(1)};
}

struct Aligned {
    McValue shift;    // How far the divisor was moved up.
    McValue divisor;  // There.
};

// The first step, with the divisor moved up to the dividend's top bit.
DivStep EmitDivStepHead(McBuilder& b, const McValue& divisor, const McValue& dividend, const McValue& zero,
                        Aligned& aligned) {
    const McValue divisorZeros = b.ScalarLeadingZeros(divisor);
    const McValue dividendZeros = b.ScalarLeadingZeros(dividend);
    aligned.shift = b.ScalarSubI32(divisorZeros, dividendZeros);
    aligned.divisor = b.ScalarShl(divisor, aligned.shift);
    return EmitDivStep(b, zero, dividend, aligned.divisor);
}

// The loop: each pass doubles the quotient, halves the divisor and takes a step, until the shift is used up.
struct LoopResults {
    McValue quotient;
    McValue remainderCopy;
    McValue shiftLeft;
};

LoopResults EmitDivStepLoopBody(McLoopRegion* loop, McBlock* body, const Aligned& aligned, const DivStep& first,
                                const McValue& firstRemainder) {
    McBuilder head = McBuilder::AtEnd(loop->head);
    McInst* shift = head.Phi(McDst::Scalar(4), {aligned.shift});
    McInst* divisor = head.Phi(McDst::Scalar(4), {aligned.divisor});
    McInst* quotient = head.Phi(McDst::Scalar(4), {first.quotient});
    McInst* remainder = head.Phi(McDst::Scalar(4), {firstRemainder});

    McBuilder b = McBuilder::AtEnd(body);
    const McValue doubled = b.ScalarAdd(quotient, quotient);
    const McValue halved = b.ScalarShr(divisor, 1);
    const DivStep step = EmitDivStep(b, doubled, remainder, halved);
    const McValue remainderCopy = b.ScalarMove(step.remainder);
    const McValue shiftLeft = b.ScalarAddI32(shift, 0xffffffffu);
    shift->AppendSrc(shiftLeft);
    divisor->AppendSrc(halved);
    quotient->AppendSrc(step.quotient);
    remainder->AppendSrc(remainderCopy);
    return {step.quotient, remainderCopy, shiftLeft};
}

bool ExpandScalarDivision(McInst& inst, bool remainder) {
    McFunc& func = inst.Block()->Func();
    McIfRegion* zeroTest = func.BuildIfElseSkeleton(inst.Block(), &inst);
    McIfRegion* orderTest = func.BuildIfElseSkeleton(zeroTest->head->GetSucc(1), nullptr);
    McBlock* stepBlock = orderTest->head->GetSucc(1);
    McIfRegion* shiftTest = func.BuildIfElseSkeleton(stepBlock, nullptr);
    McLoopRegion* loop = func.BuildLoopSkeleton(shiftTest->head->GetSucc(1), nullptr);
    McBlock* body = loop->head->GetSucc(0);
    McBreakIfRegion* done = func.BuildBreakIf(loop, body);

    const bool plain = inst.Is(remainder ? SModU32 : SDivU32);
    const uint32_t byZero = plain ? 0xffffffff : 0x7fffffff;

    McBuilder head = McBuilder::AtEnd(zeroTest->head);
    const McValue divisor = head.ScalarMove(inst.Src(1));
    const McValue dividend = head.ScalarMove(inst.Src(0));
    const McValue zero = head.ScalarSelect(SCmpselU32, Equal, 0, divisor, byZero, 0);
    head.If(IfWvU32, {0, divisor}, Equal);
    McBuilder::AtEnd(orderTest->head).If(IfWvU32, {divisor, dividend}, Greater);

    McBuilder stepper = McBuilder::AtEnd(stepBlock);
    Aligned aligned;
    const DivStep first = EmitDivStepHead(stepper, divisor, dividend, zero, aligned);
    const McValue firstRemainder = stepper.ScalarMove(first.remainder);
    McBuilder::AtEnd(shiftTest->head).If(IfWvU32, {0, aligned.shift}, Equal);

    const LoopResults looped = EmitDivStepLoopBody(loop, body, aligned, first, firstRemainder);
    McBuilder::AtEnd(done->head).If(IfWvU32, {looped.shiftLeft, 0}, LessEqual);

    const McValue shifted = McBuilder::AtEnd(shiftTest->end)
                                .Phi(McDst::Scalar(4), {remainder ? looped.remainderCopy : looped.quotient,
                                                        remainder ? firstRemainder : first.quotient});
    const McValue ordered =
        McBuilder::AtEnd(orderTest->end).Phi(McDst::Scalar(4), {shifted, remainder ? dividend : zero});
    McInst* result = McBuilder::AtEnd(zeroTest->end).Phi(McDst::Scalar(4), {ordered, zero});
    return CloseWith(inst, *result);
}

}  // namespace

bool ExpandScalarDivU32(McExpandVisitor& visitor, McInst& inst) {
    if (inst.SrcIsImm(1)) {
        return ExpandScalarDivU32Const(visitor, inst, inst.SrcImm(1));
    }
    return ExpandScalarDivision(inst, false);
}

bool ExpandScalarModU32(McExpandVisitor& visitor, McInst& inst) {
    if (inst.SrcIsImm(1)) {
        return ExpandScalarModU32Const(visitor, inst, inst.SrcImm(1));
    }
    return ExpandScalarDivision(inst, true);
}

}  // namespace yub::sc
