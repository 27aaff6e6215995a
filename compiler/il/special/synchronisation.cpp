/*
 * Builds memory fences, barriers for thread groups and dispatches, and the wave control
 * instructions. A sync chooses its memories by matching its token against kMemories, then ties
 * them to the fence as sources and projections. On machine targets its fences on global memory are
 * also gathered in t.globalFences, which OrderViewsAtFences later walks to add the views. Whatever
 * waits goes into a barrier block, and a simple block is started after it.
 */
#include "compiler/il/special/synchronisation.h"

#include "compiler/il/declarations/thread_groups.h"
#include "compiler/il/translator.h"

namespace yub::sc {
namespace {

// One memory that a fence can order: the token bits that ask for it, any one of which is enough,
// its operand kind, and the flag that records it in the fence.
struct OrderedMemory {
    uint32_t tokenBits;
    OperandKind kind;
    SyncFlag flag;
};

constexpr OrderedMemory kMemories[] = {
    {il::sync::kLds.kMask, OperandKind::Lds, SyncFlag::Lds},
    {il::sync::kGds.kMask, OperandKind::Gds, SyncFlag::Gds},
    {il::sync::kAnyMemory, OperandKind::GlobalMemory, SyncFlag::GlobalMemory},
    {il::sync::kSharedTemps.kMask, OperandKind::SharedReg, SyncFlag::SharedRegs},
};

// `fence` is in its block, and not yet bound.
template <typename Predicate>
void OrderMemories(IrBuilder b, ScInst& fence, Predicate wanted) {
    // All sources must be stored before the fence is bound, and the projections follow because
    // they read the fence. One loop could not do both.
    for (const OrderedMemory& memory : kMemories) {
        if (wanted(memory)) {
            IrSrc(IrReg(memory.kind)).StoreIn(fence, ++fence.srcCount);
            fence.EditPayload().sync.Set(memory.flag);
        }
    }
    fence.BindOperands();
    for (const OrderedMemory& memory : kMemories) {
        if (wanted(memory)) {
            b.Project(IrReg(memory.kind), IrReg(OperandKind::Fence));
        }
    }
}

ScInst* AppendPlainFence(IrBuilder b, ScBlock* block) {
    ScInst* fence = b.Make(IrOp::Fence, IrReg(OperandKind::Fence));
    block->AppendInst(fence);
    return fence;
}

bool GroupIsOneWave(const IlTranslator& t) {
    // A group of 64 threads fits in one wave of 64, so its sync orders memory without waiting.
    // Declared patch constants rule this shortcut out.
    return static_cast<uint32_t>(t.cfg.threadGroup.groupSize) <= static_cast<uint32_t>(t.target.WaveSize()) &&
           !t.cfg.tessellation.declaresPatchConstants;
}

ScInst* StartGroupBarrier(IlTranslator& t) {
    // The temp must exist before the fence is made from it.
    EnsureThreadIdTemp(t);
    ScInst* fence = t.MakeFenceInst(t.threadIdTemp);
    t.StartBarrierBlock(fence);
    return fence;
}

// Waits for the declared number of threads, or else for as many waves as the chip can hold.
void EmitDispatchBarrier(IlTranslator& t) {
    // With 256 declared threads and waves of 64, the barrier waits for 4 waves; the workaround
    // option lowers the stored value to 3.
    const int32_t waves = t.dispatchThreadCount > 0 ? t.dispatchThreadCount / t.target.WaveSize()
                                                    : t.target.IntConstantB() * t.target.ShaderEngineCount();
    const IrReg gds(OperandKind::Gds);
    t.Here().Emit(IrOp::GwsBarrier, gds, {gds})->EditPayload().counter.value =
        waves - t.compiler.IsFlagOn(Option::GwsValueWorkaround);
    t.gdsUses.Set(GdsUse::Barrier);
}

// The records after those of the declared views only count when an access goes by their number.
bool IsOrderedView(const IlTranslator& t, int32_t number) {
    const ResourceDecl decl = t.cfg.uavDecls.ValueAt(number);
    const bool declared = number < t.target.Limits().uavCount && decl.layout != ResourceLayout::Undeclared;
    // A private view is never ordered. An undeclared number counts only if the value table already
    // has an entry for it.
    return decl.accessMode != kPrivateUav && (declared || t.cfg.valueTable->Find(OperandKind::Uav, number));
}

void OrderView(IlTranslator& t, ScInst& fence, ScOperand* view) {
    fence.AppendSrc(view);
    // The fence was bound when it was made, so its new source has to be registered by hand.
    view->AddUser(fence.srcCount, &fence);
    ScInst* projection = t.Here().Make(IrOp::Project, view, {IrReg(OperandKind::Fence)});
    projection->srcPos = fence.srcPos;
    // The projection goes right behind the fence, which may lie in a much earlier block than the
    // current one.
    fence.block->InsertInstAfter(&fence, projection);
    projection->BindOperands();
}

}  // namespace

void EmitMemoryFence(ScBlock* block, OperandKind memory) {
    const IrBuilder b(*block->cfg, block);
    OrderMemories(b, *AppendPlainFence(b, block), [=](const OrderedMemory& row) { return row.kind == memory; });
}

void TranslateSync(IlTranslator& t) {
    const IlInst& inst = t.Inst();
    const bool waitsForGroup = inst.Get(il::sync::kThreads) && !GroupIsOneWave(t);
    // No store moves past a fence: one before it must not merge into one after it.
    t.vliwPendingStore = {};
    // The barrier starts a block of its own, so the builder is fetched again below to place the
    // projections in the fence's block.
    ScInst* fence = waitsForGroup ? StartGroupBarrier(t) : AppendPlainFence(t.Here(), t.curBlock);
    fence->SetFlag(InstFlag::Precise, !t.preciseChannels.Empty());
    fence->EditPayload().sync.Set(SyncFlag::Timer, inst.Get(il::sync::kDeviceScope));
    OrderMemories(t.Here(), *fence, [&](const OrderedMemory& row) { return (inst.Token() & row.tokenBits) != 0; });

    const bool ordersGlobalMemory = fence->Payload().sync.Has(SyncFlag::GlobalMemory);
    // These fences are kept because the views that they must order are not all known yet.
    if (ordersGlobalMemory && t.IsMachine()) {
        t.globalFences.PushBack(fence);
    }
    if (inst.Get(il::sync::kOrderedCount)) {
        EmitDispatchBarrier(t);
    }
    if (waitsForGroup) {
        t.StartSimpleBlock();
    } else if (!ordersGlobalMemory) {
        // A fence that neither waits nor orders global memory only restrains the order of
        // instructions in the compiler, so it is marked as a pseudo instruction.
        fence->SetFlag(kPseudoInstFlags);
    }
}

void OrderViewsAtFences(IlTranslator& t) {
    if (t.globalFences.Empty()) {
        return;
    }
    // Each ordered view is added to each gathered fence: 3 views and 2 fences make 6 sources and 6
    // projections.
    for (int32_t number = 0; number < static_cast<int32_t>(t.cfg.uavDecls.Size()); ++number) {
        if (IsOrderedView(t, number)) {
            for (ScInst* fence : t.globalFences) {
                OrderView(t, *fence, t.cfg.valueTable->GetOrCreate(OperandKind::Uav, number));
            }
        }
    }
}

void TranslateWaveControl(IlTranslator& t) {
    const IlInst& inst = t.Inst();
    // Sleep and Trap carry their trailing word as a source, while Wakeup has none.
    ScInst* control = inst.Op() == IlOp::Wakeup ? t.Here().Make(IrOp::Wakeup)
                                                : t.Here().Make(inst.Op() == IlOp::Sleep ? IrOp::Sleep : IrOp::Trap, {},
                                                                {inst.TrailingWord(0)});
    t.StartBarrierBlock(control);
    control->BindOperands();
    // Code that follows goes into a new block, which keeps it behind the control instruction.
    t.StartSimpleBlock();
}

}  // namespace yub::sc
