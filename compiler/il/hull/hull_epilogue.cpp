#include "compiler/il/hull/hull_epilogue.h"

#include "compiler/il/hull/copy_out.h"
#include "compiler/il/hull/hull_outputs.h"
#include "compiler/il/hull/patch_bases.h"
#include "compiler/il/operands/addressing.h"
#include "compiler/il/special/synchronisation.h"
#include "compiler/il/translator.h"

namespace yub::sc {
namespace {

constexpr uint32_t kBankPadding = 4;
// In the word before the tessellation factors: the group's patches lie in memory.
constexpr uint32_t kOutputsInMemory = 0x80000000;

uint32_t BytesOf(int32_t registers) {
    return static_cast<uint32_t>(registers) << kRegisterBytesShift;
}

// Gives its value to a move that was emitted before that was known, or to another source of an instruction.
void Settle(ScInst* move, uint32_t value, int source = 1) {
    if (move && move->IsLinked()) {
        move->Src(source).value->RemoveUser(move);
        IrSrc(value).StoreIn(*move, source);
        move->Src(source).value->AddUser(source, move);
    }
}

// Makes 4 - offset of a factor's address into offset - 0.
void KeepOrder(ScInst* reversal) {
    if (!reversal->IsLinked()) {
        return;
    }
    reversal->SwapOperands(1, 2);
    if (ScOperand* offset = reversal->Src(1).value) {
        offset->RemoveUser(reversal);
        offset->AddUser(1, reversal);
    }
    Settle(reversal, 0, 2);
}

bool PadsControlPoints(const IlTranslator& t) {
    return t.IsMachine() && t.target.OffchipMode() != TessOffchipMode::Always &&
           t.compiler.IsFlagOn(Option::AvoidTessellationBankConflicts);
}

void PatchHullSizes(IlTranslator& t) {
    HullState& hull = t.hull;
    TessellationDecls& patch = t.cfg.tessellation;
    if (hull.maxCpOutIndex >= 0) {
        patch.cpOutRegs = std::min(patch.cpOutRegs, hull.maxCpOutIndex + 1);
    }
    const uint32_t stride = BytesOf(patch.cpOutRegs) + (patch.cpOutRegs > 0 && PadsControlPoints(t) ? kBankPadding : 0);
    patch.cpStride = static_cast<int32_t>(stride);
    Settle(hull.strideInst, stride);
    Settle(hull.patchSizeInst, patch.cpCount * stride);

    for (ScInst* move : hull.cpPatchList) {
        Settle(move, BytesOf(patch.edgeFactors.regs.first));
    }
    // Where an isoline's density factor is in the first register, the factors keep the order of their registers.
    if (patch.densityFactorReg >= 0 && patch.densityFactorReg == patch.edgeFactors.regs.first) {
        for (ScInst* reversal : hull.isolineOrderList) {
            KeepOrder(reversal);
        }
    }
    // The inside factors follow those of the edges.
    for (ScInst* move : hull.tfPatchList) {
        Settle(move, BytesOf(patch.insideFactors.regs.first - static_cast<int32_t>(CountTessFactors(t).edge)));
    }
    if (!DriverSizesPatchData(t)) {
        Settle(hull.baseInst, BytesOf(patch.pcOutRegs));
    }
}

// The edge factors that cull the patch were kept from the tessellator, so the domain stage has to: it finds the first
// one zero.
void MarkCulledPatch(IlTranslator& t) {
    const IrBuilder b = t.Here();
    t.OpenIf(CompareCondition::Zero, b.Compute(IrOp::CmpEqI32, {t.hull.clearCond.X(), 0}));
    const uint32_t firstFactor = BytesOf(t.cfg.tessellation.edgeFactors.regs.first);
    const IrChannel address = b.Compute(IrOp::AddI32, {firstFactor, t.hull.pcLdsBase.X()});
    b.Emit(IrOp::LdsWrite, IrReg(OperandKind::Lds), {address, 0.0f});
    t.CloseIf();
}

// Nonzero while the tessellation factors of the whole group add up to no more than the driver's threshold.
IrChannel TestStaysOnChip(IlTranslator& t) {
    const IrBuilder b = t.Here();
    const IrChannel own = t.hull.gateValue.X();
    b.Emit(IrOp::RoundEvenF32, own, {own});
    b.Emit(IrOp::CvtF32ToU32, own, {own});
    CombineInGate(t, t.target.MakeLdsStore(), own);

    const IrChannel sum = b.Compute(IrOp::CvtU32ToF32, {b.Compute(IrOp::LdsRead, {t.hull.gateLdsAddr.X()})});
    return b.Compute(IrOp::CmpGeF32, {LoadTessParam(b, TessParam::OffchipThreshold), sum});
}

// Decides where the domain stage finds the group's outputs, tells the tessellator, and puts them there.
void PlaceOutputs(IlTranslator& t) {
    const IrBuilder b = t.Here();
    const IrChannel guard = b.Compute(IrOp::Mov, {0.0f});
    t.hull.guard = guard.reg;
    const IrChannel staysOnChip = t.hull.gateValue ? TestStaysOnChip(t) : b.Compute(IrOp::CmpGtF32, {guard, guard});

    t.OpenIf(CompareCondition::Zero, staysOnChip);
    b.Mov(guard, kOutputsInMemory);
    if (t.target.WantsHsTfStore()) {
        EmitGuardedTfStore(t);
    }
    CopyOutputsToMemory(t);
    if (t.target.WantsHsTfStore()) {
        t.OpenElse();
        EmitGuardedTfStore(t);
    }
    t.CloseIf();
}

void EmitEpilogueBlocks(IlTranslator& t) {
    t.StartSimpleBlock();
    t.cfg.hsEpilogueBlock = t.curBlock;
    const bool offchip = t.target.OffchipMode() != TessOffchipMode::OnChip;
    EmitMemoryFence(t.cfg.exitBlock, offchip ? OperandKind::GlobalMemory : OperandKind::Lds);
    if (t.compiler.IsFlagOn(Option::NullWaveWorkaround)) {
        MarkCulledPatch(t);
    }
    if (offchip) {
        PlaceOutputs(t);
    }
}

}  // namespace

void EmitHullEpilogue(IlTranslator& t) {
    const bool usesPatch = t.hull.baseInst != nullptr;
    if (usesPatch) {
        EnsurePatchBases(t);
    }
    PatchHullSizes(t);
    if (!usesPatch) {
        return;
    }

    // Where the main program has already ended, the epilogue goes between it and the exit.
    ScBlock* exit = t.cfg.exitBlock;
    const bool mainEnded = exit->NumPreds() > 0;
    if (mainEnded) {
        t.lastBlock = exit->GetPred(0);
        ScBlock::RemoveEdge(t.lastBlock, exit);
    }
    EmitEpilogueBlocks(t);
    if (mainEnded) {
        ScBlock::AddEdge(t.curBlock, exit);
    }
}

}  // namespace yub::sc
