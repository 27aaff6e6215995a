// The packed instructions: two 16-bit lanes of one register, or four byte lanes. The early pass folds broadcasts into
// the halves that read them, emulates the packed forms that are no operations of the machine, and splits an operation
// whose low or high halves are all constants; the late pass splits into 16-bit operations whatever the generation
// cannot encode packed, or what carries an output scale.

#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcpasses/expand/expansion.h"
#include "compiler/mcpasses/expand/expansions.h"

namespace yub::sc {
namespace {

using enum McOp;

// Low half of the second source in the low half of the result, low half of the first in the high half.
constexpr uint32_t kJoinLowHalves = 0x05040100;
// The low half of the second source in both halves.
constexpr uint32_t kBroadcastLowHalf = 0x01000100;

enum class Early : uint8_t {
    None,
    Split,
    AbsI16,
    AbsI8,
    ByteOp,
    ByteOpClamped,
    MulI8,
    MulU8,
    Div,
    DivIeee,
    MulLoI16,
    MulLoU16
};
enum class Late : uint8_t { None, HighHalf, PermSplit, Median, MulLoI16 };

struct PackedRoute {
    McOp packed;
    Early early;
    McOp earlyOp;  // The 16-bit opcode of a split, or the packed one of a byte operation.
    Late late;
    McOp lateOp;
};

constexpr PackedRoute kPackedRoutes[] = {
    {VPkAbsI16, Early::AbsI16, ScOpUnknown, Late::None, ScOpUnknown},
    {VPkAbsI8, Early::AbsI8, ScOpUnknown, Late::None, ScOpUnknown},
    {VPkAddF16, Early::Split, VAddF16, Late::HighHalf, VAddF16},
    {VPkAddI16, Early::Split, VAddI16, Late::PermSplit, VAddI16},
    {VPkAddI8, Early::ByteOpClamped, VPkAddI16, Late::None, ScOpUnknown},
    {VPkAddU16, Early::Split, VAddU16, Late::HighHalf, VAddU16},
    {VPkAddU8, Early::ByteOpClamped, VPkAddU16, Late::None, ScOpUnknown},
    {VPkAshrrevI16, Early::Split, VAshrrevI16, Late::HighHalf, VAshrrevI16},
    {VPkCeilF16, Early::Split, VCeilF16, Late::HighHalf, VCeilF16},
    {VPkCosF16, Early::Split, VCosF16, Late::HighHalf, VCosF16},
    {VPkDivF16, Early::Div, VDivF16, Late::None, ScOpUnknown},
    {VPkDivIeeeF16, Early::DivIeee, VDivIeeeF16, Late::None, ScOpUnknown},
    {VPkFloorF16, Early::Split, VFloorF16, Late::HighHalf, VFloorF16},
    {VPkFmaF16, Early::Split, VFmaF16, Late::PermSplit, VFmaF16},
    {VPkFractF16, Early::Split, VFractF16, Late::HighHalf, VFractF16},
    {VPkLshlrevB16, Early::Split, VLshlrevB16, Late::HighHalf, VLshlrevB16},
    {VPkLshrrevB16, Early::Split, VLshrrevB16, Late::HighHalf, VLshrrevB16},
    {VPkMadF16, Early::Split, VMadF16, Late::PermSplit, VMadF16},
    {VPkMadI16, Early::Split, VMadI16, Late::PermSplit, VMadI16},
    {VPkMadMixF16, Early::None, ScOpUnknown, Late::HighHalf, VMadMixF16},
    {VPkMadU16, Early::Split, VMadU16, Late::PermSplit, VMadU16},
    {VPkMaxF16, Early::Split, VMaxF16, Late::HighHalf, VMaxF16},
    {VPkMaxI16, Early::Split, VMaxI16, Late::HighHalf, VMaxI16},
    {VPkMaxI8, Early::ByteOp, VPkMaxI16, Late::None, ScOpUnknown},
    {VPkMaxU16, Early::Split, VMaxU16, Late::HighHalf, VMaxU16},
    {VPkMaxU8, Early::ByteOp, VPkMaxU16, Late::None, ScOpUnknown},
    {VPkMed3I16, Early::None, ScOpUnknown, Late::Median, VMed3I32},
    {VPkMed3U16, Early::None, ScOpUnknown, Late::Median, VMed3U32},
    {VPkMinF16, Early::Split, VMinF16, Late::HighHalf, VMinF16},
    {VPkMinI16, Early::Split, VMinI16, Late::HighHalf, VMinI16},
    {VPkMinI8, Early::ByteOp, VPkMinI16, Late::None, ScOpUnknown},
    {VPkMinU16, Early::Split, VMinU16, Late::HighHalf, VMinU16},
    {VPkMinU8, Early::ByteOp, VPkMinU16, Late::None, ScOpUnknown},
    {VPkMulF16, Early::Split, VMulF16, Late::HighHalf, VMulF16},
    {VPkMulI8, Early::MulI8, ScOpUnknown, Late::None, ScOpUnknown},
    {VPkMulLoI16, Early::MulLoI16, VMulLoI16, Late::MulLoI16, VMulLoI16},
    {VPkMulLoU16, Early::MulLoU16, VMulLoU16, Late::HighHalf, VMulLoU16},
    {VPkMulU8, Early::MulU8, ScOpUnknown, Late::None, ScOpUnknown},
    {VPkRcpF16, Early::Split, VRcpF16, Late::HighHalf, VRcpF16},
    {VPkRndneF16, Early::Split, VRndneF16, Late::HighHalf, VRndneF16},
    {VPkRsqF16, Early::Split, VRsqF16, Late::HighHalf, VRsqF16},
    {VPkSinF16, Early::Split, VSinF16, Late::HighHalf, VSinF16},
    {VPkSqrtF16, Early::Split, VSqrtF16, Late::HighHalf, VSqrtF16},
    {VPkSubI16, Early::Split, VSubI16, Late::PermSplit, VSubI16},
    {VPkSubI8, Early::ByteOpClamped, VPkSubI16, Late::None, ScOpUnknown},
    {VPkSubU16, Early::Split, VSubU16, Late::HighHalf, VSubU16},
    {VPkSubU8, Early::ByteOpClamped, VPkSubU16, Late::None, ScOpUnknown},
    {VPkTruncF16, Early::Split, VTruncF16, Late::HighHalf, VTruncF16},
};

const PackedRoute* RouteOf(const McInst& inst) {
    for (const PackedRoute& route : kPackedRoutes) {
        if (inst.Is(route.packed)) {
            return &route;
        }
    }
    return nullptr;
}

McVopInst& Vop(McInst& inst) {
    return *inst.AsVectorAlu();
}

// A half of a split does what the packed instruction does to its own lanes.
void TakeHalfFields(McVopInst& half, const McVopInst& packed, bool withMinMaxMode) {
    half.denormMode = packed.denormMode;
    half.roundMode = packed.roundMode;
    half.clamp = packed.clamp;
    half.halfMode = packed.halfMode;
    half.omod = packed.omod;
    if (withMinMaxMode) {
        half.minMaxMode = packed.minMaxMode;
    }
}

// The 16-bit operation on the low halves (`high` false) or the high halves of the packed operands.
McInst* EmitHalf(McBuilder& b, McInst& packed, McOp op, uint32_t high, bool withMinMaxMode) {
    McInst* half = b.Create(op);
    b.Define(half, 0, McDst::Vector(4));
    for (uint32_t i = high; i < packed.FixedSrcCount(); i += 2) {
        half->AppendSrc(packed.Src(i));
    }
    TakeHalfFields(Vop(*half), Vop(packed), withMinMaxMode);
    return b.Insert(half);
}

// The shift count is the low byte of each half.
void NarrowShiftCount(McInst& half) {
    half.SetSrcAccessSize(0, 1);
    half.SetSrcPartialMark(0, McExtension::None);
    half.FoldSrcModifiersToConst(0);
}

// The 32-bit median reads 16-bit slices, widened as the opcode's signedness asks.
void WidenMedianSources(McInst& half, bool isSigned) {
    for (uint32_t i = 0; i < 3; ++i) {
        half.SetSrcAccessSize(i, 2);
        half.SetSrcPartialMark(i, isSigned && half.GetSrcWidth(i) > 2 ? McExtension::Sign : McExtension::None);
    }
    for (uint32_t i = 0; i < 3; ++i) {
        half.FoldSrcModifiersToConst(i);
    }
}

bool IsBroadcastSelector(const McInst& perm) {
    const McValue selector = perm.Src(2);
    if (selector.IsImmediate()) {
        return static_cast<uint32_t>(selector.bits) == kBroadcastLowHalf;
    }
    const McInst* def = selector.Def();
    return def && def->Is(SMovB32) && def->Src(0).IsImmediate() &&
           static_cast<uint32_t>(def->Src(0).bits) == kBroadcastLowHalf;
}

struct ConstantHalves {
    bool low = true;   // Every low-half source is a constant.
    bool high = true;  // Every high-half source is.
    bool Any() const { return low || high; }
};

// Both halves of an operand that read the same broadcast read its source instead.
ConstantHalves FoldBroadcasts(McExpandVisitor& visitor, McInst& inst) {
    ConstantHalves halves;
    for (uint32_t lo = 0; lo < inst.NumSrcs(); lo += 2) {
        const uint32_t hi = lo + 1;
        halves.low &= inst.SrcIsImm(lo);
        halves.high &= inst.SrcIsImm(hi);
        if (IsImmediateKind(inst.SrcKind(lo)) || IsImmediateKind(inst.SrcKind(hi)) ||
            inst.SrcKind(lo) == McOperandKind::None) {
            continue;
        }
        const McInst* perm = inst.SrcDef(lo);
        if (!perm || perm != inst.SrcDef(hi) || !perm->Is(VPermB32) || !IsBroadcastSelector(*perm)) {
            continue;
        }
        const McValue source = perm->Src(1);
        for (const uint32_t i : {lo, hi}) {
            McValue value = inst.Src(i);
            value.operand = source.operand;
            value.offset = source.offset;
            if (source.IsImmediate()) {
                value = McValue(source).Slice(0, value.size, value.extension);
                value.negate = inst.SrcNegated(i);
                value.abs = inst.SrcAbs(i);
            }
            inst.AssignSrc(i, value);
            inst.FoldSrcModifiersToConst(i);
        }
        visitor.changed = true;
    }
    return halves;
}

// The two halves of a split division are divisions in their turn.
template <bool (*kExpandHalf)(McExpandVisitor&, McInst&)>
void ExpandHalves(McExpandVisitor& visitor, McInst& join) {
    McInst* high = join.SrcDef(0);
    McInst* low = join.SrcDef(1);
    kExpandHalf(visitor, *high);
    kExpandHalf(visitor, *low);
}

}  // namespace

McInst* McExpandSplitPacked(McExpandVisitor&, McInst& inst, McOp op) {
    McBuilder b = McBuilder::Before(&inst);
    McInst* low = EmitHalf(b, inst, op, 0, false);
    McInst* high = EmitHalf(b, inst, op, 1, false);
    if (op == VMed3I32 || op == VMed3U32) {
        WidenMedianSources(*low, op == VMed3I32);
        WidenMedianSources(*high, op == VMed3I32);
    }
    McInst* join = b.EmitInto(inst.GetDst(), VPermB32, {high, low, kJoinLowHalves});
    CloseWith(inst, *join);
    return join;
}

// The high half writes the upper 16 bits of the result and keeps the lower ones from the low half.
bool SplitPackedToHighHalf(McExpandVisitor&, McInst& inst, McOp op) {
    McBuilder b = McBuilder::Before(&inst);
    McInst* low = EmitHalf(b, inst, op, 0, true);
    McInst* high = b.Create(op);
    high->SetDstOperand(0, inst.GetDst());
    for (uint32_t i = 1; i < inst.FixedSrcCount(); i += 2) {
        high->AppendSrc(inst.Src(i));
    }
    TakeHalfFields(Vop(*high), Vop(inst), true);
    Vop(*high).dstByteOffset = 2;
    Vop(*high).dstWidth = 2;
    high->AppendSrc(low);
    b.Insert(high);
    if (op == VAshrrevI16 || op == VLshlrevB16 || op == VLshrrevB16) {
        NarrowShiftCount(*low);
        NarrowShiftCount(*high);
    }
    return CloseWith(inst, *high);
}

void McEarlyExpandVisitor::VisitVop3p(McVop3pInst& inst) {
    const ConstantHalves halves = FoldBroadcasts(*this, inst);
    const PackedRoute* route = RouteOf(inst);
    if (!route) {
        return;
    }
    switch (route->early) {
    case Early::None: return;
    case Early::Split:
        if (!halves.Any()) {
            return;
        }
        McExpandSplitPacked(*this, inst, route->earlyOp);
        break;
    case Early::AbsI16: ExpandPkAbsI16(*this, inst); break;
    case Early::AbsI8: ExpandPkAbsI8(*this, inst); break;
    case Early::ByteOp: ExpandPkByteOp(*this, inst, route->earlyOp, false); break;
    case Early::ByteOpClamped: ExpandPkByteOp(*this, inst, route->earlyOp, true); break;
    case Early::MulI8: ExpandPkMulI8(*this, inst); break;
    case Early::MulU8: ExpandPkMulU8(*this, inst); break;
    case Early::Div:
        if (!halves.Any()) {
            ExpandPkDivF16(*this, inst);
        } else {
            ExpandHalves<ExpandDivF16>(*this, *McExpandSplitPacked(*this, inst, VDivF16));
        }
        break;
    case Early::DivIeee: ExpandHalves<ExpandDivIeeeF16>(*this, *McExpandSplitPacked(*this, inst, VDivIeeeF16)); break;
    case Early::MulLoI16:
        if (halves.Any()) {
            McExpandSplitPacked(*this, inst, VMulLoI16);
        } else if (!inst.clamp) {
            // The low half of a product does not depend on the signs.
            inst.SetOpcode(VPkMulLoU16);
        } else {
            return;
        }
        break;
    case Early::MulLoU16:
        if (inst.clamp && !inst.SupportsClamp(hwInfo)) {
            // The multiply-add honours the clamp.
            inst.SetOpcode(VPkMadU16);
            inst.AssignSrc(4, McValue::Imm16(0));
            inst.AssignSrc(5, McValue::Imm16(0));
        }
        if (!halves.Any()) {
            return;
        }
        McExpandSplitPacked(*this, inst, inst.Is(VPkMadU16) ? VMadU16 : VMulLoU16);
        break;
    }
    changed = true;
}

void McLateExpandVisitor::VisitVop3p(McVop3pInst& inst) {
    if (hwInfo.HasHwOpcode(inst.Opcode()) && inst.omod == 0) {
        return;
    }
    const PackedRoute* route = RouteOf(inst);
    if (!route) {
        return;
    }
    switch (route->late) {
    case Late::None: return;
    case Late::HighHalf: SplitPackedToHighHalf(*this, inst, route->lateOp); break;
    case Late::PermSplit: McExpandSplitPacked(*this, inst, route->lateOp); break;
    case Late::Median:
        if (hwInfo.HasFeature(McFeature::HalfSelect)) {
            SplitPackedToHighHalf(*this, inst, inst.Is(VPkMed3I16) ? VMed3I16 : VMed3U16);
        } else {
            McExpandSplitPacked(*this, inst, route->lateOp);
        }
        break;
    case Late::MulLoI16:
        if (hwInfo.HasHwOpcode(VPkMadI16) && inst.omod == 0) {
            McBuilder b = McBuilder::Before(&inst);
            McInst* mad = b.Create(VPkMadI16);
            mad->SetDstOperand(0, inst.GetDst());
            mad->flags = inst.flags;
            Vop(*mad).clamp = inst.clamp;
            for (uint32_t i = 0; i < 4; ++i) {
                mad->AppendSrc(inst.Src(i));
            }
            mad->AppendSrc(0u);
            mad->AppendSrc(0u);
            b.Insert(mad);
            CloseWith(inst, *mad);
        } else {
            McExpandSplitPacked(*this, inst, route->lateOp);
        }
        break;
    }
    changed = true;
}

}  // namespace yub::sc
