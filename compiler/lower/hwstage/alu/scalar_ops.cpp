// Operations whose result is the same in all lanes: clocks, first-lane reads, scalar loads, the choice of a constant
// buffer, fences and table jumps.

#include "compiler/lower/hwstage/alu/scalar_ops.h"

#include "compiler/lower/hwstage/descriptors/resource_descriptors.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/operands/destinations.h"
#include "compiler/lower/hwstage/operands/sources.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/mc/target/mc_target.h"

namespace yub::sc {
namespace {

// Of a choice of a constant buffer: the number of the buffer, or its element in the range.
constexpr int kElementSrc = 1;
constexpr int kRangeSrc = 2;
// The two dwords of a 64-bit address, in the first two positions of its source's swizzle.
constexpr ChannelFlags kAddressPositions = ChannelFlags::FirstN(2);

}  // namespace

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

// A dword for each written channel, at the offset in that channel of the second source from the address in the
// first. Both are read in the first lane.
void LowerScalarLoad(HwStageLowering& lowering, const ScInst& inst) {
    McBuilder b = lowering.Builder();
    for (int c : inst.writeMask.Written()) {
        McInst& load = *b.Create(MachineOpcodeOf(lowering, inst));
        b.Define(&load, 0, McDst::Scalar(4));
        LowerSrcVector(lowering, inst, 1, load, 0, kAddressPositions);
        LowerSrc(lowering, inst, 2, load, 1, c);
        load.AssignSrc(2, 0);
        b.Insert(&load);
        MakeSrcUniform(lowering, load, 0);
        MakeSrcUniform(lowering, load, 1);
        lowering.values.SetLoweredDst(inst, load.GetDst(), c);
    }
}

// The descriptor of the buffer stands for the whole value, which the reads of the buffer take.
void LowerResourceIndexRead(HwStageLowering& lowering, const ScInst& inst) {
    McInst* descriptor = nullptr;
    if (lowering.target.UsesDescriptorLayout()) {
        descriptor = GetResourceDescriptor(lowering, inst, kRangeSrc, kElementSrc, nullptr);
    } else {
        const McValue number = PlainSrcValue(lowering, inst, kElementSrc, kChannelX);
        descriptor = LoadIndexedResourceDescriptor(lowering, ResourceClass::ConstantBuffers, number, 0);
    }
    // A buffer named by its number alone has no place in the client's layout.
    if (!descriptor) {
        lowering.compiler.Abort(ScStatus::Unsupported);
    }
    lowering.values.SetLoweredDst(inst, descriptor->GetDst());
}

// A fence orders the memories that are its sources, and its extra results are their states after it.
void HwStageLowering::EmitFenceOrTimer(ScInst& inst) {
    McBuilder b = Builder();
    McInst& lowered = CreateLike(*this, inst, MachineOpcodeOf(*this, inst));
    LowerDst(*this, inst, lowered, kWholeDst);
    if (auto* fence = lowered.TryAs<McFenceInst>()) {
        const FlagSet<SyncFlag> sync = inst.Payload().sync;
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
