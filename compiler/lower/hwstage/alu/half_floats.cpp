// The dot products and the trigonometry of 16-bit floats.

#include "compiler/lower/hwstage/alu/alu.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/operands/destinations.h"
#include "compiler/lower/hwstage/operands/sources.h"
#include "compiler/mc/isa/mc_isa.h"

namespace yub::sc {
namespace {

constexpr uint16_t kHalfTurnsPerRadian = 0x3118;
constexpr uint32_t kHalfSignBit = 0x8000;

// The factors of one term, added to `sum` if there is one. The paired form computes two products side by side.
McInst* EmitTerm(HwStageLowering& lowering, const ScInst& inst, int term, const McInst* sum) {
    const bool paired = inst.Is(IrOp::Dot4F16Paired, IrOp::Dot3F16Paired);
    const McOp multiply = paired ? McOp::VPkMulF16 : McOp::VMulF16;
    const McOp multiplyAdd = paired ? McOp::VPkMadF16 : McOp::VMadF16;
    McBuilder b = lowering.Builder();
    McInst* step = b.Create(sum ? multiplyAdd : multiply);
    b.Define(step, 0, McDst::Vector(4));
    for (int factor : {1, 2}) {
        LowerSrc(lowering, inst, factor, *step, step->NumSrcs(), term);
        if (paired) {
            LowerSrc(lowering, inst, factor + 2, *step, step->NumSrcs(), term);
        }
    }
    for (uint32_t half = 0; sum && half < (paired ? 2u : 1u); ++half) {
        step->AppendSrc(McValue(sum).Half(half));
    }
    return b.Insert(step);
}

// The angle of a channel in turns; of the paired form, those of both channels.
McValue AngleInTurns(HwStageLowering& lowering, const ScInst& inst, int channel, bool paired) {
    McBuilder b = lowering.Builder();
    McInst* product = b.Create(paired ? McOp::VPkMulF16 : McOp::VMulF16);
    b.Define(product, 0, McDst::Vector(4));
    product->SetSrcImm16(0, kHalfTurnsPerRadian);
    if (paired) {
        product->SetSrcImm16(1, kHalfTurnsPerRadian);
        LowerSrc(lowering, inst, 1, *product, 2, inst.writeMask.Written().First());
        LowerSrc(lowering, inst, 2, *product, 3, inst.writeMask.Written().Last());
    } else {
        LowerSrc(lowering, inst, 1, *product, 1, channel);
    }
    return b.Insert(product);
}

McValue ReduceToOneTurn(McBuilder b, const McValue& turns, bool keepSign) {
    const McDst dword = McDst::Vector(4);
    if (!keepSign) {
        return b.EmitTo(dword, McOp::VFractF16, turns);
    }
    const McValue sign = b.And(kHalfSignBit, turns);
    return b.Or(b.EmitTo(dword, McOp::VFractF16, turns.Abs()), sign);
}

}  // namespace

void LowerDotF16(HwStageLowering& lowering, const ScInst& inst) {
    if (!inst.Is(IrOp::Dot4F16, IrOp::Dot3F16, IrOp::Dot4F16Paired, IrOp::Dot3F16Paired)) {
        lowering.compiler.Abort(ScStatus::Unsupported);
    }
    McInst* sum = nullptr;
    for (int term = 0; term < (inst.Is(IrOp::Dot4F16, IrOp::Dot4F16Paired) ? 4 : 3); ++term) {
        sum = EmitTerm(lowering, inst, term, sum);
    }
    CopyInstAttributes(lowering, inst, *sum);
    if (sum->Is(McOp::VMadF16)) {
        return lowering.values.SetLoweredDst(inst, sum->GetDst());
    }
    uint8_t offset = 0;
    for (int c : inst.writeMask.Written()) {
        lowering.values.SetLoweredDst(inst, sum->GetDst(), c, 2, std::exchange(offset, uint8_t{2}));
    }
}

void LowerTrigF16(HwStageLowering& lowering, const ScInst& inst) {
    const bool reduces = McIsa::NeedsTrigRangeReduction() && !lowering.compiler.IsFlagOn(Option::SkipF16AngleReduction);
    const bool paired = inst.Is(IrOp::CosF16Paired, IrOp::SinF16Paired);
    const int first = inst.writeMask.Written().First();
    const McValue bothAngles = paired ? AngleInTurns(lowering, inst, first, true) : McValue();
    for (int c : inst.writeMask.Written()) {
        McValue angle = paired ? bothAngles.Half(c != first) : AngleInTurns(lowering, inst, c, false);
        if (reduces) {
            angle = ReduceToOneTurn(lowering.Builder(), angle, inst.Is(IrOp::CosSignedF16, IrOp::SinSignedF16));
        }
        McInst& function = CreateLike(lowering, inst, MachineOpcodeOf(lowering, inst));
        LowerDst(lowering, inst, function, c);
        function.AppendSrc(angle);
        lowering.Builder().Insert(&function);
    }
}

}  // namespace yub::sc
