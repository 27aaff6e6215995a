#include "compiler/lower/hwstage/operands/lds_limit.h"

#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/mc/mc_hw_info.h"

namespace yub::sc {

McValue LdsLimitM0(HwStageLowering& lowering) {
    if (!McIsa::LdsAccessReadsM0()) {
        return {};
    }
    McInst*& limit = lowering.shared.ldsLimitM0;
    if (!limit) {
        limit = lowering.Prologue()
                    .WithFlags(McFlag::KeepCopy)
                    .EmitInst(McOp::SMovB32, {McDst::M0()}, {lowering.HwInfo().LdsSizeBytes()});
    }
    return limit;
}

}  // namespace yub::sc
