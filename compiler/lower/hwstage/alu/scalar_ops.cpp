// Operations whose result is the same in all lanes: clocks, first-lane reads, fences and table jumps.

#include "compiler/lower/hwstage/alu/scalar_ops.h"

#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/operands/destinations.h"
#include "compiler/lower/hwstage/operands/sources.h"
#include "compiler/mc/inst/memory.h"
#include "support/not_built.h"

namespace yub::sc {

void MakeSrcUniform(HwStageLowering& lowering, McInst& inst, uint32_t i) {
    if (IsVectorKind(inst.SrcKind(i))) {
        lowering.Func().MakeSourceUniform(&inst, i, inst.Block(), &inst);
    }
}

void LowerTimerRead(HwStageLowering& lowering, const ScInst& inst) {
    McBuilder b = lowering.Builder();
    McInst& read = CreateLike(lowering, inst, MachineOpcodeOf(lowering, inst));
    // The clock is 64 bits wide, whatever the channels that are read of it.
    BindChannel(lowering, inst, kWholeDst, b.Define(&read, 0, McDst::Scalar(8)));
    b.Insert(&read);
}

void LowerScalarUnary(HwStageLowering& lowering, const ScInst& inst) {
    McBuilder b = lowering.Builder();
    for (int c : inst.writeMask.Written()) {
        McInst& read = *b.Create(MachineOpcodeOf(lowering, inst));
        b.Define(&read, 0, McDst::Scalar(4));
        LowerSrc(lowering, inst, 1, read, 0, c);
        b.Insert(&read);
        if (inst.Is(IrOp::ScalarPoisonMov)) {
            MakeSrcUniform(lowering, read, 0);
        }
        lowering.values.SetLoweredDst(inst, read.GetDst(), c);
    }
}

void LowerScalarLoad(HwStageLowering&, const ScInst&) {
    NOT_BUILT("scalar loads");
}

void LowerResourceIndexRead(HwStageLowering&, const ScInst&) {
    NOT_BUILT("indexed constant buffers");
}

// A fence orders the memories that are its sources, and its extra results are their states after it.
void HwStageLowering::EmitFenceOrTimer(ScInst& inst) {
    McBuilder b = Builder();
    McInst& lowered = CreateLike(*this, inst, MachineOpcodeOf(*this, inst));
    LowerDst(*this, inst, lowered, kWholeDst);
    if (auto* fence = lowered.TryAs<McFenceInst>()) {
        const FlagSet<SyncFlag> sync = inst.payload.sync;
        fence->barrier = sync.Has(SyncFlag::Threads);
        fence->notGlobal = !sync.Has(SyncFlag::GlobalMemory) && (sync.Has(SyncFlag::Lds) || sync.Has(SyncFlag::Gds));
    }
    for (int src : inst.SrcIndices()) {
        LowerSrc(*this, inst, src, lowered, lowered.NumSrcs(), kChannelX);
    }
    b.Insert(&lowered);
}

void HwStageLowering::EmitTableJump(ScInst& inst) {
    McBuilder b = Builder();
    McInst& jump = CreateLike(*this, inst, MachineOpcodeOf(*this, inst));
    b.Define(&jump, 0, McDst::Empty());
    LowerSrc(*this, inst, 1, jump, 0, kChannelX);
    b.Insert(&jump);
    MakeSrcUniform(*this, jump, 0);
}

}  // namespace yub::sc
