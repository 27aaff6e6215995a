// Straight-line blocks and barriers.

#include "compiler/il/declarations/thread_groups.h"
#include "compiler/il/translator.h"
#include "support/align.h"

namespace yub::sc {
namespace {

// Whether the fence must do without the index of the group.
bool FenceIgnoresGroupIndex(const IlTranslator& t) {
    constexpr uint32_t kMaxGroupSize = 512;
    constexpr uint32_t kMaxGroupDwords = 2048;
    const ThreadGroupDecls& group = t.cfg.threadGroup;
    const auto threads = static_cast<uint32_t>(group.groupSize);
    const uint32_t dwords =
        AlignUp(threads, static_cast<uint32_t>(t.target.WaveSize())) * static_cast<uint32_t>(group.localSizePerThread);
    return group.groupMode == 1 || dwords > kMaxGroupDwords || threads > kMaxGroupSize;
}

// On the VLIW targets a barrier is a loop that polls.
ScOperand* BarrierLoopConstant(IlTranslator& t) {
    int32_t& number = t.compiler.ir.barrierLoopConst;
    if (number < 0) {
        number = t.target.AllocConstantRegister(OperandKind::IntLiteral, ToUnderlying(LiteralType::Int), -1, false);
    }
    ScInst* literal = t.cfg.valueTable->GetOrCreateValueDef(OperandKind::IntLiteral, number);
    literal->EditPayload().literal.Set(kChannelX, LiteralComponent::Int(UINT32_MAX));
    return literal->GetDst();
}

}  // namespace

void IlTranslator::LinkBlock(ScBlock* block) {
    block->nestLevel = nestLevel;
    cfg.InsertBlockAfter(lastBlock, block);
    lastBlock = block;
}

void IlTranslator::AppendBlock(ScBlock* block) {
    ScBlock::AddEdge(lastBlock, block);
    LinkBlock(block);
}

void IlTranslator::StartSimpleBlock() {
    curBlock = NewBlock();
    AppendBlock(curBlock);
}

void IlTranslator::StampBlock(ScBlock* block) const {
    block->headMarker->srcPos = {cfg.position.line, cfg.position.FirstToken()};
}

ScInst* IlTranslator::MakeFenceInst(int32_t threadIdTemp) {
    const IrReg done(OperandKind::Fence);
    ScInst* fence;
    if (target.FenceHasNoOperands()) {
        fence = Here().Make(IrOp::Fence, done);
    } else {
        const IrSrc ids = IrReg::Temp(threadIdTemp).Read(FenceIgnoresGroupIndex(*this) ? Swizzle("xxzx") : "xyzx");
        fence = Here().Make(IrOp::Fence, done, {ids, IrReg(BarrierLoopConstant(*this)).X()});
    }
    fence->EditPayload().sync.Set(SyncFlag::Threads);
    return fence;
}

void IlTranslator::StartBarrierBlock(ScInst* barrier) {
    curBlock = NewBlock<BarrierBlock>(barrier);
    AppendBlock(curBlock);
    ++cfg.barrierBlockCount;
}

void IlTranslator::InsertBarrierBlock() {
    if (compiler.IsFlagOn(Option::HullBarrierWorkaround)) {
        return;
    }
    // The fence reads the LDS and defines it anew, which keeps the accesses on their sides of it. Where it counts
    // with the thread's ids, it reads those the translation makes, not what the program keeps in its first temp.
    const IrReg lds(OperandKind::Lds);
    EnsureThreadIdTemp(*this);
    ScInst* fence = MakeFenceInst(threadIdTemp);
    IrSrc(lds).StoreIn(*fence, ++fence->srcCount);
    StartBarrierBlock(fence);
    fence->BindOperands();
    Here().Project(lds, IrReg(OperandKind::Fence));
    StartSimpleBlock();
}

}  // namespace yub::sc
