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

LoopResults EmitDivStepLoopBody(McBlock* loopHead, McBlock* body, const Aligned& aligned, const DivStep& first,
                                const McValue& firstRemainder) {
    McBuilder head = McBuilder::AtEnd(loopHead);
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

// The blocks of the division, in layout order between the block that held the instruction and the tail that starts
// with it. The comments of an if's arms say when they are taken.
struct DivisionBlocks {
    McBlock* entry;  // Moves the operands, and selects the value for a zero divisor.
    McBlock* zeroTest;
    McBlock* byZero;  // D = 0.
    McBlock* nonZero;
    McBlock* orderTest;
    McBlock* divisorAbove;  // D > N.
    McBlock* ordered;
    McBlock* stepBlock;  // Aligns the divisor and takes the first step.
    McBlock* shiftTest;
    McBlock* noShift;  // The first step was the only one.
    McBlock* shifted;
    McBlock* loopHead;
    McBlock* loopBody;
    McBlock* doneTest;
    McBlock* done;  // The shift is used up.
    McBlock* leave;
    McBlock* more;
    McBlock* rest;
    McBlock* latch;
    McBlock* loopExit;
    McBlock* shiftJoin;
    McBlock* orderJoin;
    McBlock* zeroJoin;
};

template <typename Region>
Region* Enclose(Region* region, McRegion* parent, std::initializer_list<McBlock*> blocks) {
    region->parent = parent;
    for (McBlock* block : blocks) {
        block->region = region;
    }
    return region;
}

// Three nested ifs on the zero divisor, the order of the operands and the shift, around a loop left by a conditional
// break. The blocks are a straight chain first, which then gets the edges that leave it; the dominators of the blocks
// that those reach are set again, so that the tree stays right for the rest of the walk.
DivisionBlocks BuildDivisionBlocks(McInst& inst) {
    McFunc& func = inst.Block()->Func();
    McBlock* tail = func.SplitBlock(inst.Block(), &inst);
    McRegion* enclosing = tail->IsRegionHead() ? tail->region->parent : tail->region;
    const auto next = [tail] { return tail->GetPred(0)->SplitEdge(tail, false); };
    DivisionBlocks b{next(), next(), next(), next(), next(), next(), next(), next(), next(), next(), next(), next(),
                     next(), next(), next(), next(), next(), next(), next(), next(), next(), next(), next()};
    b.entry->region = enclosing;
    Arena& arena = func.GetArena();

    McIfRegion* ifA = Enclose(arena.New<McIfRegion>(b.zeroTest, b.zeroJoin), enclosing,
                              {b.zeroTest, b.byZero, b.nonZero, b.zeroJoin});
    b.zeroTest->AddEdge(b.nonZero);
    b.byZero->RemoveEdge(b.nonZero);
    b.byZero->AddEdge(b.zeroJoin);
    b.zeroJoin->SetDomParent(b.zeroTest);
    b.nonZero->SetDomParent(b.zeroTest);

    McIfRegion* ifB = Enclose(arena.New<McIfRegion>(b.orderTest, b.orderJoin), ifA,
                              {b.orderTest, b.divisorAbove, b.ordered, b.stepBlock, b.orderJoin});
    b.orderTest->AddEdge(b.ordered);
    b.divisorAbove->RemoveEdge(b.ordered);
    b.divisorAbove->AddEdge(b.orderJoin);
    b.orderJoin->SetDomParent(b.orderTest);
    b.ordered->SetDomParent(b.orderTest);

    McIfRegion* ifC =
        Enclose(arena.New<McIfRegion>(b.shiftTest, b.shiftJoin), ifB, {b.shiftTest, b.noShift, b.shifted, b.shiftJoin});
    b.shiftTest->AddEdge(b.shifted);
    b.noShift->RemoveEdge(b.shifted);
    b.noShift->AddEdge(b.shiftJoin);
    b.shiftJoin->SetDomParent(b.shiftTest);
    b.shifted->SetDomParent(b.shiftTest);

    McLoopRegion* loop = Enclose(arena.New<McLoopRegion>(b.loopHead, b.loopExit, b.latch), ifC,
                                 {b.loopHead, b.loopBody, b.latch, b.loopExit});
    loop->depth = ifC->LoopDepth() + 1;
    b.latch->AddEdge(b.loopHead);

    Enclose(arena.New<McBreakIfRegion>(b.doneTest, b.rest), loop, {b.doneTest, b.done, b.leave, b.more, b.rest});
    b.doneTest->AddEdge(b.more);
    b.leave->RemoveEdge(b.more);
    b.leave->AddEdge(b.loopExit);
    b.latch->RemoveEdge(b.loopExit);
    b.more->SetDomParent(b.doneTest);
    // The break is the only way out of the loop.
    b.loopExit->SetDomParent(b.leave);
    return b;
}

bool ExpandScalarDivision(McInst& inst, bool remainder) {
    const DivisionBlocks blocks = BuildDivisionBlocks(inst);
    const bool plain = inst.Is(remainder ? SModU32 : SDivU32);
    const uint32_t byZero = plain ? 0xffffffff : 0x7fffffff;

    McBuilder entry = McBuilder::AtEnd(blocks.entry);
    const McValue divisor = entry.ScalarMove(inst.Src(1));
    const McValue dividend = entry.ScalarMove(inst.Src(0));
    const McValue zero = entry.ScalarSelect(SCmpselU32, Equal, 0, divisor, byZero, 0);
    McBuilder::AtEnd(blocks.zeroTest).If(IfWvU32, {0, divisor}, Equal);
    McBuilder::AtEnd(blocks.orderTest).If(IfWvU32, {divisor, dividend}, Greater);

    McBuilder stepper = McBuilder::AtEnd(blocks.stepBlock);
    Aligned aligned;
    const DivStep first = EmitDivStepHead(stepper, divisor, dividend, zero, aligned);
    const McValue firstRemainder = stepper.ScalarMove(first.remainder);
    McBuilder::AtEnd(blocks.shiftTest).If(IfWvU32, {0, aligned.shift}, Equal);

    const LoopResults looped = EmitDivStepLoopBody(blocks.loopHead, blocks.loopBody, aligned, first, firstRemainder);
    McBuilder::AtEnd(blocks.doneTest).If(IfWvU32, {looped.shiftLeft, 0}, LessEqual);

    const McValue shifted = McBuilder::AtEnd(blocks.shiftJoin)
                                .Phi(McDst::Scalar(4), {remainder ? looped.remainderCopy : looped.quotient,
                                                        remainder ? firstRemainder : first.quotient});
    const McValue ordered =
        McBuilder::AtEnd(blocks.orderJoin).Phi(McDst::Scalar(4), {shifted, remainder ? dividend : zero});
    McInst* result = McBuilder::AtEnd(blocks.zeroJoin).Phi(McDst::Scalar(4), {ordered, zero});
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
