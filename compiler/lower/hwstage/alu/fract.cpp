#include "compiler/lower/hwstage/alu/fract.h"

#include <utility>

#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/mc_hw_info.h"

namespace yub::sc {
namespace {

constexpr uint32_t kNanClasses = 0b11;

// Turns the instruction into a floor, and subtracts that from its source.
McVopInst& SubtractFloor(McBuilder& b, McVopInst& fract) {
    if (fract.IsF64()) {
        fract.SetOpcode(McOp::VFloorF64);
        b.AddF64(fract.Src(0), McValue(&fract).Neg());
    } else {
        fract.SetOpcode(McOp::VFloorF32);
        b.SubF32(fract.Src(0), &fract);
    }
    McVopInst& difference = *b.LastVop();
    difference.clamp = std::exchange(fract.clamp, false);
    difference.omod = std::exchange(fract.omod, int8_t{0});
    return difference;
}

McValue KeepBelowOneF32(const HwStageLowering& lowering, McBuilder& b, const McVopInst& result, bool keepNan) {
    const int32_t belowOne = 0x3F7FFFFF + result.omod * (1 << 23);
    const bool hasLegacy = lowering.HwInfo().IsOpcodeAvailable(McOp::VMinLegacyF32);
    const McValue bounded = b.Emit(hasLegacy ? McOp::VMinLegacyF32 : McOp::VMinF32, belowOne, &result);
    b.LastVop()->minMaxMode = hasLegacy ? MinMaxMode::None : MinMaxMode::Single;
    return keepNan ? b.Select(b.Emit(McOp::VCmpClassF32, &result, kNanClasses), &result, bounded) : bounded;
}

McValue KeepBelowOneF64(McBuilder& b, const McVopInst& result) {
    const McValue value(&result);
    const McValue belowOne = b.Merge({b.Move(-1), b.Move(0x3FEFFFFF + result.omod * (1 << 20))});
    const McValue bounded = b.Emit(McOp::VMinF64, belowOne, value);
    b.LastVop()->minMaxMode = MinMaxMode::HalfOrDouble;

    const McValue isNan = b.Emit(McOp::VCmpClassF64, value, kNanClasses);
    const McValue chosen =
        b.Merge({b.Select(isNan, value.Lo(), bounded.Lo()), b.Select(isNan, value.Hi(), bounded.Hi())});
    // Quietens a NaN, and gives the value the type of a double again.
    const McValue canonical = b.Emit(McOp::VMaxF64, chosen, chosen);
    b.LastVop()->minMaxMode = MinMaxMode::Single;
    return canonical;
}

}  // namespace

McValue CorrectFract(HwStageLowering& lowering, McVopInst& fract) {
    const McHwInfo& hw = lowering.HwInfo();
    const bool isDouble = fract.IsF64();
    const bool viaFloor = hw.FractRoundsTowardZero() && (isDouble || lowering.Stage() != ShaderStage::Pixel);
    const bool mayBeNegative = !fract.SrcAbs(0) || fract.SrcNegated(0);
    if (!viaFloor && !(hw.FractMayReturnOne() && mayBeNegative)) {
        return &fract;
    }
    McBuilder b = lowering.Builder();
    const bool keepNan = lowering.Layout().IsFloatRewriteBlocked(fract);
    const McVopInst& result = viaFloor ? SubtractFloor(b, fract) : fract;
    return isDouble ? KeepBelowOneF64(b, result) : KeepBelowOneF32(lowering, b, result, keepNan);
}

}  // namespace yub::sc
