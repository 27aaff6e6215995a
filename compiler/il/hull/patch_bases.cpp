// The data share holds the input control points of all patches of a group, then their output control points, then
// their patch constants. The driver says where, and how large each is, in a constant buffer.

#include "compiler/il/hull/patch_bases.h"

#include "compiler/il/hull/hull_outputs.h"
#include "compiler/il/translator.h"

namespace yub::sc {
namespace {

// Off chip, the top bit of the patch index tells where the patch lies.
constexpr uint32_t kPatchIndexMask = 0x7FFFFFFF;

// Picks a parameter out of a vector that is already loaded, without emitting a load. The vector
// must be the one that holds the parameter, as only the channel is looked up here.
IrChannel ParamIn(const IlTranslator& t, IrReg vector, TessParam param) {
    return vector.At(static_cast<int>(t.target.LocateTessParam(param).channel));
}

IrChannel PatchAreaBase(const IlTranslator& t) {
    return ParamIn(t, t.hull.patchBaseParam, TessParam::PatchAreaBase);
}

IrReg NewZero(IrBuilder b) {
    return b.Compute(IrOp::Mov, {0}).reg;
}

// The product may be a 24-bit multiplication, depending on the target, so the index and the size
// have to fit in 24 bits.
IrReg TimesPatchIndex(IrBuilder b, IrChannel index, const IrSrc& size) {
    const IrReg product = b.NewTemp();
    b.MulSmall(product.X(), index, size);
    return product;
}

IrReg Sum(IrBuilder b, const IrSrc& base, IrReg offset) {
    return b.Compute(IrOp::AddI32, {base, offset.X()}).reg;
}

void SetupPatchDataBytes(IlTranslator& t, IrBuilder b) {
    // Without the driver's size this is a move of 0, whose source is filled in through baseInst at
    // the end of the shader. Code emitted earlier reads the register and so gets the final size.
    const bool fromDriver = DriverSizesPatchData(t);
    t.hull.patchDataBytes = b.NewTemp();
    t.hull.baseInst =
        b.Mov(t.hull.patchDataBytes.X(), fromDriver ? IrSrc(LoadTessParam(b, TessParam::PatchBytes)) : IrSrc(0));
}

bool CountsPatchesInLds(const IlTranslator& t) {
    return t.target.OffchipMode() == TessOffchipMode::Always && t.cfg.tessellation.cpPassThrough &&
           t.compiler.IsFlagOn(Option::HullCopyInterleaved);
}

// The gate is the word after the patch constants of the group's last patch.
void SetupCopyGate(IlTranslator& t, IrBuilder b) {
    HullState& hull = t.hull;
    const TessOffchipMode mode = t.target.OffchipMode();
    hull.zeroValue = NewZero(b);
    const bool copiesUngated = mode == TessOffchipMode::Always && t.compiler.IsFlagOn(Option::HullCopyAllAtEnd) &&
                               t.compiler.IsFlagOn(Option::HullCopyFullWave);
    // Even an ungated copy needs the address when the patches are counted, because CountPatches
    // uses the same word.
    if (!copiesUngated || CountsPatchesInLds(t)) {
        hull.gateLdsAddr = b.NewTemp();
        ComputeOutputsEnd(t, b, hull.gateLdsAddr.X());
    }
    if (mode == TessOffchipMode::Dynamic) {
        hull.gateValue = NewZero(b);
    }
}

}  // namespace

IrChannel PatchIndex(IlTranslator& t) {
    const RegChannel location = t.target.LocateSystemValue(SystemValue::PatchIndex);
    return IrReg(OperandKind::SystemInput, location.reg).At(static_cast<int>(location.channel));
}

// The group has as many patches as the highest patch index among its threads, plus one.
IrReg CountPatches(IlTranslator& t) {
    const IrBuilder b = t.Here();
    const IrChannel counter = t.hull.gateLdsAddr.X();
    // Every thread writes the same zero, so no guard is needed. The barrier keeps a late clear
    // from wiping out another thread's update.
    b.Emit(IrOp::LdsWrite, IrReg(OperandKind::Lds), {counter, 0.0f});
    t.InsertBarrierBlock();
    CombineInGate(t, t.target.MakeLdsUpdate(), PatchIndex(t));
    // CombineInGate ends with a barrier, so the read sees the updates of the whole group. Patch
    // indices 0 to 6 leave 6 in the word, and the result is 7.
    return b.Compute(IrOp::AddI32, {b.Compute(IrOp::LdsRead, {counter}), 1}).reg;
}

void CombineInGate(IlTranslator& t, ScInst* atomic, IrChannel value) {
    IrDst(IrReg(OperandKind::Lds)).StoreIn(*atomic);
    // Operand 0 is the destination, so the sources count from 1: the address, then the value.
    IrSrc(t.hull.gateLdsAddr.X()).StoreIn(*atomic, 1);
    IrSrc(value).StoreIn(*atomic, 2);
    t.EmitInst(atomic);
    t.InsertBarrierBlock();
}

ScInst* ComputeOutputsEnd(IlTranslator& t, IrBuilder b, IrChannel end) {
    // With 32 bytes per patch, 5 patches and a base of 1000, the end is 1160. The size is read
    // from its register, so the address follows whatever baseInst finally sets.
    return b.Emit(IrOp::MadU24, end, {t.hull.patchDataBytes.X(), t.hull.patchesPerGroup.X(), PatchAreaBase(t)});
}

bool DriverSizesPatchData(const IlTranslator& t) {
    return t.compiler.IsFlagOn(Option::DualVgtPrimitiveIdWorkaround) ||
           t.compiler.IsFlagOn(Option::SingleVgtPrimitiveIdWorkaround);
}

IrChannel LoadTessParam(IrBuilder b, TessParam param) {
    const TargetRoot& target = b.Cfg().Target();
    const RegChannel location = target.LocateTessParam(param);
    // Each call emits a load into a new temporary. Callers that need the vector again keep its
    // register, as SetupHullCpBase does for ParamIn.
    const IrReg vector = b.NewTemp();
    b.LoadConstant(vector, target.TessParamBuffer(), location.reg);
    return vector.At(static_cast<int>(location.channel));
}

void SetupDomainBases(IlTranslator& t) {
    HullState& hull = t.hull;
    const IrBuilder b = t.InFirstBlock();
    const IrChannel cpBytes = LoadTessParam(b, TessParam::CpBytesPerPatch);
    // Off chip, an index of 0x80000005 becomes 5; unmasked, the top bit would spoil the products
    // below. On chip a move suffices, and either way patchId is a temporary with the value in x.
    const IrChannel patch = t.target.OffchipMode() == TessOffchipMode::OnChip
                                ? b.Compute(IrOp::Mov, {PatchIndex(t)})
                                : b.Compute(IrOp::And, {PatchIndex(t), kPatchIndexMask});
    hull.patchId = patch.reg;

    const IrReg cpOffset = TimesPatchIndex(b, patch, cpBytes);
    hull.ldsBase = Sum(b, LoadTessParam(b, TessParam::CpAreaBase), cpOffset);
    // In this stage the register holds the patch's offset, not the size of one patch as in the
    // hull stage.
    hull.patchDataBytes = TimesPatchIndex(b, patch, LoadTessParam(b, TessParam::PatchBytes));
    hull.pcLdsBase = Sum(b, LoadTessParam(b, TessParam::PatchAreaBase), hull.patchDataBytes);
}

void SetupHullCpBase(IlTranslator& t) {
    HullState& hull = t.hull;
    const TessellationDecls& patch = t.cfg.tessellation;
    const IrBuilder b = t.InFirstBlock();

    const IrChannel stride = LoadTessParam(b, TessParam::InputCpStride);
    hull.inCpStrideParam = stride.reg;
    hull.copyBytes = b.NewTemp();
    // A stride of 48 with 3 control points gives 144 bytes, so patch 2 starts at 288. No base is
    // added, since the input control points come first in the data share.
    b.MulSmall(hull.copyBytes.X(), stride, patch.cpInCount);
    hull.ldsBase = TimesPatchIndex(b, PatchIndex(t), hull.copyBytes.X());
    hull.patchesPerGroup = b.Compute(IrOp::Mov, {LoadTessParam(b, TessParam::PatchesPerGroup)}).reg;

    const IrChannel cpAreaBase = LoadTessParam(b, TessParam::CpAreaBase);
    hull.cpBaseParam = cpAreaBase.reg;
    hull.patchBaseParam = LoadTessParam(b, TessParam::PatchAreaBase).reg;
    // PatchAreaBase reads patchBaseParam, so that vector has to be loaded before this. While
    // control points pass through, the base is the start of the patch constants.
    hull.cpBase = b.Compute(IrOp::Mov, {patch.cpPassThrough ? PatchAreaBase(t) : cpAreaBase}).reg;
    SetupPatchDataBytes(t, b);

    if (t.target.OffchipMode() != TessOffchipMode::OnChip) {
        // This comes after patchesPerGroup, patchBaseParam and patchDataBytes are set, because the
        // gate's address is computed from all three.
        SetupCopyGate(t, b);
    }
    if (t.compiler.IsFlagOn(Option::NullWaveWorkaround)) {
        hull.clearCond = NewZero(b);
    }
    // Counting comes after the gate's set-up, which makes the address of the word it counts in.
    if (CountsPatchesInLds(t)) {
        hull.patchStep = CountPatches(t);
    }
}

void SetupHullPatchBase(IlTranslator& t) {
    HullState& hull = t.hull;
    // The register outPatchSize must exist, with its move already in the first block, before the
    // multiplication below reads it.
    EnsureOutputSizes(t);
    const IrBuilder b = t.InFirstBlock();
    const IrReg patchOffset = TimesPatchIndex(b, PatchIndex(t), hull.patchDataBytes.X());
    hull.pcLdsBase = Sum(b, PatchAreaBase(t), patchOffset);
    // Control points that pass through have no output area of their own, and outCpBase stays empty
    // to show that.
    if (!t.cfg.tessellation.cpPassThrough) {
        const IrReg cpOffset = TimesPatchIndex(b, PatchIndex(t), hull.outPatchSize.X());
        hull.outCpBase = Sum(b, ParamIn(t, hull.cpBaseParam, TessParam::CpAreaBase), cpOffset);
    }
}

void EnsurePatchBases(IlTranslator& t) {
    // Both the domain and the hull path set pcLdsBase, so it marks the work as done for either
    // stage.
    if (t.hull.pcLdsBase) {
        return;
    }
    switch (t.Stage()) {
    case ShaderStage::Domain: return SetupDomainBases(t);
    case ShaderStage::Hull:
        // EnsureTfOffset may already have run this set-up off chip, without the one for the
        // outputs.
        if (!t.hull.ldsBase) {
            SetupHullCpBase(t);
        }
        return SetupHullPatchBase(t);
    default: t.compiler.Abort(ScStatus::Unsupported);
    }
}

}  // namespace yub::sc
