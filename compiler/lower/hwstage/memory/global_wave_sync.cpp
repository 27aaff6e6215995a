// The global wave-sync operations take the counter's resource in their offset field, the counter's value in a vector
// register, and m0 cleared, which the hardware adds to the resource.

#include "compiler/ir/inst.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/memory/memory_access.h"
#include "compiler/lower/hwstage/operands/destinations.h"
#include "compiler/lower/hwstage/operands/sources.h"

namespace yub::sc {

void LowerGwsInst(HwStageLowering& lowering, const ScInst& inst) {
    McDsInst& sync = *CreateLike(lowering, inst, MachineOpcodeOf(lowering, inst)).As<McDsInst>();
    sync.gds = true;
    sync.offset0 = static_cast<uint32_t>(inst.Payload().counter.index);
    LowerDst(lowering, inst, sync);

    McBuilder b = lowering.Builder().WithFlags(McFlag::KeepCopy);
    if (sync.Is(McOp::DsGwsInit, McOp::DsGwsBarrier, McOp::DsGwsSemaBr)) {
        sync.AppendSrc(
            b.MoveTo(McDst::Vector(sync.DefaultDstSize()), static_cast<uint32_t>(inst.Payload().counter.value)));
    }
    sync.AppendSrc(b.MoveTo(McDst::M0(), 0));
    LowerSrc(lowering, inst, 1, sync, sync.NumSrcs(), kChannelX);
    lowering.Builder().Insert(&sync);
}

}  // namespace yub::sc
