// Counted loops: the counter starts at the loop constant's count and runs down to 0 in the latch, and the index that
// loop-indexed accesses read starts at its initial value and goes up by its step.

#include "compiler/include/compile_output.h"
#include "compiler/ir/structured_blocks.h"
#include "compiler/lower/hwstage/alu/indexed_registers.h"
#include "compiler/lower/hwstage/descriptors/resource_descriptors.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/mc/target/mc_target.h"

namespace yub::sc {
namespace {

constexpr int kCountChannel = kChannelX;
constexpr int kStartChannel = kChannelY;
constexpr int kStepChannel = kChannelZ;
constexpr uint32_t kRowBytes = 16;

void LowerLoopIndexReads(HwStageLowering& lowering, const ScBlock& header) {
    for (const ScInst* inst : header.Insts()) {
        if (inst->Is(IrOp::LoopIndex)) {
            LowerLoopIndexedRead(lowering, *inst);
        }
    }
}

// The buffer that the loop constants which the program does not give come from. Its descriptor is loaded once, at the
// end of the entry block, where it is there for every loop.
McInst* LoopConstantDescriptor(HwStageLowering& lowering) {
    McInst*& descriptor = lowering.descriptors.loopConstantFile;
    if (descriptor) {
        return descriptor;
    }
    const auto buffer = static_cast<uint32_t>(lowering.target.LoopConstBuffer());
    lowering.compiler.Usage().constantBuffers |= 1u << (buffer % 32);
    McBlock* entry = lowering.Func().EntryBlock();
    McInst* exit = entry->FirstExitOp();
    descriptor = LoadConstantBufferDescriptor(lowering, buffer, exit ? exit->Prev() : entry->LastInst());
    if (!descriptor) {
        lowering.compiler.Abort(ScStatus::UserDataDoesNotFit);
    }
    return descriptor;
}

// The number of the loop constant, which is its row in the buffer.
uint32_t LoopConstantSlot(const ScLoopHeader& header) {
    const ScInst* constant = header.control->GetOperandDef(1);
    return static_cast<uint32_t>(constant ? constant->DstNumber() : header.control->Src(1).number);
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
    McBuilder entering = McBuilder::BeforeExitOps(currentBlock->GetPred(0));
    McValue count;
    McValue start;
    McValue step;
    if (isLiteral(kCountChannel) && (!hasIndex || (isLiteral(kStartChannel) && isLiteral(kStepChannel)))) {
        count = entering.ScalarMove(constant->LiteralBits(kCountChannel));
        start = hasIndex ? entering.ScalarMove(constant->LiteralBits(kStartChannel)) : McValue();
        step = hasIndex ? McValue(constant->LiteralBits(kStepChannel)) : McValue();
    } else {
        // The count, the start and the step of the constant lie side by side in its row of the buffer.
        const McValue row = entering.EmitTo(McDst::Scalar(hasIndex ? kRowBytes : 4), McOp::SBufferLoadDwordx,
                                            LoopConstantDescriptor(*this), kRowBytes * LoopConstantSlot(header), 0u);
        count = row.Dword(kCountChannel);
        start = hasIndex ? row.Dword(kStartChannel) : McValue();
        step = hasIndex ? row.Dword(kStepChannel) : McValue();
    }

    McBuilder b = Builder();
    McBlock* latch = loop.latch;
    if (latch->NumSuccs() == 0) {
        // The body runs once at most.
        if (hasIndex) {
            // The accesses read the counter as a register of its own.
            loop.counter = (start.IsWhole() ? start : entering.ScalarMove(start)).Def();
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
        index->AssignSrc(1, atLatch.EmitTo(McDst::Scalar(4), McOp::SAddI32, index, step));
    }
    RecordUnrollHint(loop, header.requestedUnroll);
}

}  // namespace yub::sc
