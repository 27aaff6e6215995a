#include "compiler/lower/hwstage/alu/packed.h"

#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/operands/destinations.h"
#include "compiler/lower/hwstage/operands/sources.h"
#include "compiler/mc/mc_hw_info.h"

namespace yub::sc {
namespace {

constexpr int kMaxUnpairedSrcs = 3;

// Has the sources of the lower channel, and then those of the upper.
bool IsPairedForm(const ScInst& inst) {
    return inst.NumSrcs() > kMaxUnpairedSrcs;
}

// Reads a half that has been shifted or masked out of a register from that register.
void ReadHalfInPlace(McInst& inst, uint32_t i) {
    const McValue half = inst.Src(i);
    const McInst* def = half.Def();
    if (!def || half.offset != 0 || !def->Is(McOp::VLshrB32, McOp::VAndB32)) {
        return;
    }
    const bool isShift = def->Is(McOp::VLshrB32);
    const McValue whole = def->Src(0);
    if (whole.operand && whole.size == 4 && !whole.HasModifiers() && def->Src(1).IsImmediate(isShift ? 16 : 0xFFFF)) {
        inst.SetSrcSlice(i, whole.operand, whole.offset + (isShift ? 2 : 0), 2);
    }
}

// The two halves of a source must lie in one register.
void JoinHalves(HwStageLowering& lowering, McInst& inst, uint32_t first) {
    McValue low = inst.Src(first);
    McValue high = inst.Src(first + 1);
    if (!low.operand || !high.operand || (low.operand == high.operand && low.offset / 4 == high.offset / 4) ||
        inst.Row().srcType != McDataType::Float || !lowering.HwInfo().IsOpcodeAvailable(McOp::VPackB32F16)) {
        return;
    }
    // A packed source can be negated, but has no absolute value.
    const bool negatesItself = !low.abs && !high.abs;
    const bool negateLow = negatesItself && std::exchange(low.negate, false);
    const bool negateHigh = negatesItself && std::exchange(high.negate, false);
    const McValue pair = lowering.Builder().EmitTo(McDst::Vector(4), McOp::VPackB32F16, low, high);
    inst.AssignSrc(first, negateLow ? pair.Half(0).Neg() : pair.Half(0));
    inst.AssignSrc(first + 1, negateHigh ? pair.Half(1).Neg() : pair.Half(1));
}

}  // namespace

bool PacksHalves(const HwStageLowering& lowering, const ScInst& inst, McOp packed) {
    const McHwInfo& hw = lowering.HwInfo();
    const ChannelFlags written = inst.writeMask.Written();
    return IsPairedForm(inst) ||
           (hw.IsOpcodeAvailable(packed) && lowering.compiler.IsFlagOn(Option::PackedMath) &&
            hw.HasFeature(McFeature::SubDword) && (written == ChannelFlags("xy") || written == ChannelFlags("zw")));
}

void LowerPackedHalves(HwStageLowering& lowering, const ScInst& inst, McOp packed) {
    McBuilder b = lowering.Builder();
    McInst& lowered = CreateLike(lowering, inst, packed);
    const int low = inst.writeMask.Written().First();
    const int high = inst.writeMask.Written().Last();
    McOperand* pair = b.Define(&lowered, 0, McDst::Vector(4));
    lowering.values.SetLoweredDst(inst, pair, high, 2, 2);
    lowering.values.SetLoweredDst(inst, pair, low, 2, 0);

    const int arity = IsPairedForm(inst) ? inst.NumSrcs() / 2 : inst.NumSrcs();
    const int toHigh = IsPairedForm(inst) ? arity : 0;
    const bool countFirst = IsOneOf(packed, McOp::VPkAshrrevI16, McOp::VPkLshlrevB16, McOp::VPkLshrrevB16);
    for (int i = 0; i < arity; ++i) {
        const int src = countFirst ? arity - i : i + 1;
        LowerSrc(lowering, inst, src, lowered, 2 * i, low);
        LowerSrc(lowering, inst, src + toHigh, lowered, 2 * i + 1, high);
        // The conversion's sources are whole floats.
        if (packed != McOp::VCvtPkrtzF16F32) {
            ReadHalfInPlace(lowered, 2 * i);
            ReadHalfInPlace(lowered, 2 * i + 1);
            JoinHalves(lowering, lowered, 2 * i);
        }
    }
    b.Insert(&lowered);
}

void LowerPackedBytes(HwStageLowering& lowering, const ScInst& inst, McOp packed) {
    McBuilder b = lowering.Builder();
    McInst& lowered = CreateLike(lowering, inst, packed);
    McOperand* bytes = b.Define(&lowered, 0, McDst::Vector(4));
    for (int c : kAllChannels) {
        lowering.values.SetLoweredDst(inst, bytes, c, 1, static_cast<uint8_t>(c));
    }
    for (int src : inst.OwnSrcIndices()) {
        for (int c : kAllChannels) {
            const uint32_t index = lowered.NumSrcs();
            if (inst.writeMask.Writes(c)) {
                LowerSrc(lowering, inst, src, lowered, index, c);
                lowered.SetSrcAccessSize(index, 1);
            } else {
                lowered.SetSrcImm(index, 0);
            }
        }
    }
    b.Insert(&lowered);
}

}  // namespace yub::sc
