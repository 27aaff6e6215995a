// 16-bit data is one channel to a dword in registers. Where the hardware packs it two to a dword in memory, a store's
// data is packed before it and a load's result unpacked after it.

#include <array>

#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/memory/memory_access.h"
#include "compiler/mc/mc_hw_info.h"

namespace yub::sc {
namespace {

// The low halves of two dwords: that of `low` in bits 0-15, that of `high` in bits 16-31.
constexpr uint32_t kPackLowHalves = 0x05040100;
constexpr uint32_t kHalfBits = 16;

McValue PackPair(McBuilder& b, const McValue& low, const McValue& high) {
    return b.Emit(McOp::VPermB32, high, low, kPackLowHalves);
}

bool HasStatus(const McInst& load) {
    const McImageInst* image = load.TryAs<McImageInst>();
    return image && (image->tfe || image->lwe);
}

}  // namespace

void PackD16Source(HwStageLowering& lowering, McInst& access, uint32_t src) {
    if (!lowering.HwInfo().PacksD16Data()) {
        return;
    }
    const McValue data = access.Src(src);
    const uint32_t dwords = data.operand ? data.size / 4u : 1;
    if (dwords <= 1) {
        return;
    }
    McBuilder b = lowering.Builder();
    const McValue first = PackPair(b, data.Dword(0), data.Dword(1));
    if (dwords == 2) {
        return access.AssignSrc(src, first);
    }
    const McValue second = dwords == 4 ? PackPair(b, data.Dword(2), data.Dword(3)) : data.Dword(2);
    access.AssignSrc(src, b.MergeTo(McDst::Vector(8), {first, second}));
}

void UnpackD16Result(HwStageLowering& lowering, McInst& load) {
    if (!lowering.HwInfo().PacksD16Data()) {
        return;
    }
    McBuilder b = lowering.Builder();
    McOperand* result = load.GetDst();
    const uint32_t status = HasStatus(load);
    const uint32_t channels = result->Dwords() - status;
    if (channels == 1 && status == 0) {
        McInst* extract = b.Create(McOp::VBfeU32);
        extract->SetDstOperand(0, result);
        const McValue packed = b.Define(&load, 0, McDst::Vector(4));
        extract->AppendSrc(packed);
        extract->AppendSrc(0);
        extract->AppendSrc(kHalfBits);
        b.Insert(extract);
        return;
    }
    McInst* merge = b.Create(McOp::Merge);
    merge->SetDstOperand(0, result);
    const uint32_t packedDwords = (channels + 1) / 2;
    const McValue packed = b.Define(&load, 0, McDst::Vector(4 * (packedDwords + status)));
    for (uint32_t j = 0; j < channels; ++j) {
        merge->AppendSrc(b.BfeU32(packed.Dword(j / 2), kHalfBits * (j % 2), kHalfBits));
    }
    if (status) {
        merge->AppendSrc(packed.Dword(packedDwords));
    }
    b.Insert(merge);
}

}  // namespace yub::sc
