// Counted loops: the counter starts at the loop constant's count and runs down to 0 in the latch, and the index that
// loop-indexed accesses read starts at its initial value and goes up by its step.

#include "compiler/ir/structured_blocks.h"
#include "compiler/lower/hwstage/alu/indexed_registers.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "support/not_built.h"

namespace yub::sc {
namespace {

constexpr int kCountChannel = kChannelX;
constexpr int kStartChannel = kChannelY;
constexpr int kStepChannel = kChannelZ;

void LowerLoopIndexReads(HwStageLowering& lowering, const ScBlock& header) {
    for (const ScInst* inst : header.Insts()) {
        if (inst->Is(IrOp::LoopIndex)) {
            LowerLoopIndexedRead(lowering, *inst);
        }
    }
}

void RecordUnrollHint(McLoopRegion& loop, int32_t hint) {
    if (hint != 0) {
        loop.unrollHint = hint == ScLoopHeader::kUnrollFully ? McLoopRegion::kUnrollFully : hint;
    }
}

}  // namespace

void HwStageLowering::EmitLoopHeader(ScLoopHeader& header) {
    EmitInsts(header);
    McLoopRegion& loop = *currentBlock->region->As<McLoopRegion>();
    if (header.noCounter) {
        return RecordUnrollHint(loop, header.requestedUnroll);
    }

    const ScInst* constant = header.control ? header.control->GetOperandDef(1) : nullptr;
    const bool hasIndex = !header.isRep;
    const auto isLiteral = [&](int c) { return constant && constant->IsLiteralChannel(c); };
    if (!isLiteral(kCountChannel) || (hasIndex && !(isLiteral(kStartChannel) && isLiteral(kStepChannel)))) {
        NOT_BUILT("loop counts from the loop-constant buffer");
    }
    McBuilder entering = McBuilder::BeforeExitOps(currentBlock->GetPred(0));
    const McValue count = entering.ScalarMove(constant->LiteralBits(kCountChannel));
    const McValue start = hasIndex ? entering.ScalarMove(constant->LiteralBits(kStartChannel)) : McValue();

    McBuilder b = Builder();
    McBlock* latch = loop.latch;
    if (latch->NumSuccs() == 0) {
        // The body runs once at most.
        if (hasIndex) {
            loop.counter = start.Def();
            LowerLoopIndexReads(*this, header);
        }
        b.If(McOp::IfWvU32, {count, 0u}, McCond::Greater);
        return;
    }

    McInst* remaining = b.Phi(McDst::Scalar(4), {count});
    McInst* index = hasIndex ? b.Phi(McDst::Scalar(4), {start}) : nullptr;
    if (index) {
        loop.counter = index;
        LowerLoopIndexReads(*this, header);
    }
    b.If(McOp::IfWvU32, {remaining, 0u}, McCond::Greater);

    McBuilder atLatch = McBuilder::AtEnd(latch);
    remaining->AssignSrc(1, atLatch.EmitTo(McDst::Scalar(4), McOp::SSubI32, remaining, 1u));
    if (index) {
        index->AssignSrc(1,
                         atLatch.EmitTo(McDst::Scalar(4), McOp::SAddI32, index, constant->LiteralBits(kStepChannel)));
    }
    RecordUnrollHint(loop, header.requestedUnroll);
}

}  // namespace yub::sc
