// All strategies move one register, a unit of 16 bytes, at a time. They differ in which thread moves which units.

#include "compiler/il/hull/copy_out.h"

#include <algorithm>

#include "compiler/il/hull/hull_outputs.h"
#include "compiler/il/hull/patch_bases.h"
#include "compiler/il/operands/addressing.h"
#include "compiler/il/special/synchronisation.h"
#include "compiler/il/translator.h"

namespace yub::sc {
namespace {

constexpr int32_t kWordBytes = 4;
constexpr int32_t kUnitBytes = 1 << kRegisterBytesShift;

IrChannel ControlPointId() {
    return IrReg(OperandKind::OutputControlPointId).X();
}

// Units.

IrChannel AddressInMemory(IlTranslator& t, IrChannel ldsAddress) {
    const IrReg address = t.NewTemp();
    t.EmitInst(t.target.MakeOffchipAddress(ldsAddress.reg.value, address.value));
    return address.X();
}

void StoreUnit(IlTranslator& t, IrChannel inMemory, IrReg data) {
    t.Here().Emit(IrOp::StoreIndexed, IrReg(OperandKind::GlobalMemory), {data, inMemory});
}

IrReg ReadUnit(IlTranslator& t, IrChannel address) {
    const IrBuilder b = t.Here();
    const IrReg data = NewStagingReg(t);
    for (int c : kAllChannels) {
        b.Emit(IrOp::LdsRead, data.At(c), {b.Compute(IrOp::AddI32, {address, kWordBytes * c})});
    }
    return data;
}

void CopyUnit(IlTranslator& t, IrChannel address) {
    const IrChannel inMemory = AddressInMemory(t, address);
    StoreUnit(t, inMemory, ReadUnit(t, address));
}

// Leaves `address` after the last one.
void CopyUnits(IlTranslator& t, IrChannel address, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        CopyUnit(t, address);
        t.Here().Add(address, address, kUnitBytes);
    }
}

// Reads two words at a time, and leaves `address` at the next unit.
void CopyUnit64(IlTranslator& t, IrChannel address) {
    const IrBuilder b = t.Here();
    const IrChannel inMemory = AddressInMemory(t, address);
    const IrReg data = b.NewTemp();
    const IrReg secondHalf = b.NewTemp();
    for (const IrReg& half : {data, secondHalf}) {
        b.Emit(IrOp::LdsRead64, half.Write("xy"), {address});
        b.Add(address, address, 2 * kWordBytes);
    }
    b.Mov(data.Write("zw"), secondHalf.Read("xyxy"));
    StoreUnit(t, inMemory, data);
}

// Loops.

void BreakIf(IlTranslator& t, CompareCondition condition, IrChannel value) {
    t.OpenIf(condition, value);
    t.Break();
    t.CloseIf();
}

// Runs `body` for each of the units in so many bytes, from the last to the first, with the number of the unit.
template <typename Body>
void ForUnitsDownwards(IlTranslator& t, IrChannel bytes, Body body) {
    const IrBuilder b = t.Here();
    const IrChannel unit = b.Compute(IrOp::ShrU32, {bytes, kRegisterBytesShift});
    t.OpenLoop();
    b.Add(unit, unit, -1);
    BreakIf(t, CompareCondition::NonZero, b.Compute(IrOp::CmpGtI32, {0, unit}));
    body(unit);
    t.CloseLoop();
}

// Runs `body` while `address` lies below `end`, and advances that by `step`.
template <typename Body>
void ForAddressesBelow(IlTranslator& t, IrChannel address, IrChannel end, const IrSrc& step, Body body) {
    const IrBuilder b = t.Here();
    t.OpenLoop();
    BreakIf(t, CompareCondition::Zero, b.Compute(IrOp::CmpGtU32, {end, address}));
    body();
    b.Add(address, address, step);
    t.CloseLoop();
}

void WaitForDeferredOutputs(IlTranslator& t) {
    if (t.compiler.IsFlagOn(Option::HullCopyAllAtEnd)) {
        t.InsertBarrierBlock();
    }
}

// The strategies for all outputs.

// Each thread copies its own control point, and the first of each patch the patch constants.
void CopyOutByControlPoint(IlTranslator& t) {
    const TessellationDecls& patch = t.cfg.tessellation;
    const IrBuilder b = t.Here();
    WaitForDeferredOutputs(t);
    if (t.hull.outCpBase) {
        CopyUnits(t, b.Compute(IrOp::MadU24, {ControlPointId(), patch.cpStride, t.hull.outCpBase.X()}),
                  patch.cpOutRegs);
    }
    t.OpenIf(CompareCondition::Zero, b.Compute(IrOp::CmpGtU32, {ControlPointId(), 0}));
    CopyUnits(t, b.Compute(IrOp::Mov, {t.hull.pcLdsBase.X()}), patch.pcOutRegs);
    t.CloseIf();
}

// The threads of the group take turns over all its data.
void CopyOutStrided(IlTranslator& t) {
    const int32_t threadsPerPatch = t.cfg.tessellation.cpOutCount;
    const IrBuilder b = t.Here();
    EmitMemoryFence(t.curBlock, OperandKind::Lds);
    const IrChannel patches = CountPatches(t).X();
    const IrChannel step = b.NewTemp().X();
    b.MulSmall(step, patches, threadsPerPatch * kUnitBytes);

    const IrChannel address = b.Compute(IrOp::MadU24, {PatchIndex(t), threadsPerPatch, ControlPointId()});
    b.Shl(address, address, kRegisterBytesShift);
    ForAddressesBelow(t, address, t.hull.gateLdsAddr.X(), step, [&] {
        const IrReg data = ReadUnit(t, address);
        const IrChannel inMemory = AddressInMemory(t, address);
        if (!t.IsMachine()) {
            b.Add(inMemory, inMemory, IrReg(OperandKind::SystemInput, 1).X());
        }
        StoreUnit(t, inMemory, data);
    });
}

// All lanes of a wave take turns, whether or not they have a control point. The marks on the blocks tell the back end
// to enable them. Unless everything waits for the end, only the control points that pass through are left to copy.
void CopyOutFullWave(IlTranslator& t) {
    const TessellationDecls& patch = t.cfg.tessellation;
    const IrBuilder b = t.Here();
    WaitForDeferredOutputs(t);
    t.OpenIf(CompareCondition::Zero, b.Compute(IrOp::CmpGeI32, {b.Compute(IrOp::ReadEntryPointer, {}), 0}));
    t.curBlock->SetFlag(BlockFlag::HullCopyOutFirst);

    IrChannel end = t.hull.cpBase.X();
    if (t.compiler.IsFlagOn(Option::HullCopyAllAtEnd)) {
        end = b.NewTemp().X();
        ComputeOutputsEnd(t, b, end)->SetFlag(InstFlag::Immovable);
    }
    const int32_t units = t.compiler.IsFlagOn(Option::HullCopyByMultipleElements) ? std::max(patch.cpInCount, 1) : 1;
    const int32_t bytes = units * kUnitBytes;
    const IrChannel lane = b.Compute(IrOp::CountLowerLanes, {-1});
    const IrChannel start = patch.cpPassThrough ? b.Compute(IrOp::MulU24, {lane, bytes})
                                                : b.Compute(IrOp::MadU24, {lane, bytes, t.hull.cpBase.X()});
    ForAddressesBelow(t, start, end, bytes * t.target.WaveSize(), [&] {
        const IrChannel address = b.Compute(IrOp::Mov, {start});
        for (int32_t i = 0; i < units; ++i) {
            CopyUnit64(t, address);
        }
    });

    t.curBlock->SetFlag(BlockFlag::HullCopyOutLast);
    t.CloseIf();
}

// The strategies for control points that pass through, where a patch has one thread.

// The patches take turns over the control points of the whole group.
void CopyOutInterleave(IlTranslator& t) {
    const IrBuilder b = t.Here();
    const IrChannel address = b.Compute(IrOp::Shl, {PatchIndex(t), kRegisterBytesShift});
    const IrChannel step = b.Compute(IrOp::Shl, {t.hull.patchStep.X(), kRegisterBytesShift});
    ForAddressesBelow(t, address, t.hull.cpBase.X(), step, [&] { CopyUnit(t, address); });
}

// One unit of the patch in each pass.
void CopyOutByElement(IlTranslator& t) {
    const IrChannel address = t.Here().Compute(IrOp::Mov, {t.hull.ldsBase.X()});
    ForUnitsDownwards(t, t.hull.copyBytes.X(), [&](IrChannel) { CopyUnits(t, address, 1); });
}

// As many consecutive units in each pass as the patch has control points.
void CopyOutByMultiElements(IlTranslator& t) {
    const int32_t points = t.cfg.tessellation.cpInCount;
    ForUnitsDownwards(t, t.hull.inCpStrideParam.X(), [&](IrChannel pass) {
        CopyUnits(t, t.Here().Compute(IrOp::MadU24, {pass, points * kUnitBytes, t.hull.ldsBase.X()}), points);
    });
}

// The same register of every control point in each pass.
void CopyOutByRegister(IlTranslator& t) {
    const IrBuilder b = t.Here();
    const IrChannel stride = t.hull.inCpStrideParam.X();
    ForUnitsDownwards(t, stride, [&](IrChannel reg) {
        for (int32_t point = 0; point < t.cfg.tessellation.cpInCount; ++point) {
            const IrChannel address = b.NewTemp().X();
            b.MulSmall(address, stride, point);
            b.Add(address, t.hull.ldsBase.X(), address);
            b.Add(address, address, b.Compute(IrOp::Shl, {reg, kRegisterBytesShift}));
            CopyUnit(t, address);
        }
    });
}

void CopyAllOutputs(IlTranslator& t) {
    if (!t.hull.gateValue && t.compiler.IsFlagOn(Option::HullCopyFullWave)) {
        CopyOutFullWave(t);
    } else if (t.IsMachine() && !t.cfg.tessellation.cpPassThrough) {
        CopyOutByControlPoint(t);
    } else {
        CopyOutStrided(t);
    }
}

void CopyPassedControlPoints(IlTranslator& t) {
    if (t.compiler.IsFlagOn(Option::HullCopyFullWave)) {
        CopyOutFullWave(t);
    } else if (t.compiler.IsFlagOn(Option::HullCopyInterleaved)) {
        CopyOutInterleave(t);
    } else if (t.compiler.IsFlagOn(Option::HullCopyByElement)) {
        CopyOutByElement(t);
    } else if (t.compiler.IsFlagOn(Option::HullCopyByMultipleElements)) {
        CopyOutByMultiElements(t);
    } else {
        CopyOutByRegister(t);
    }
}

}  // namespace

void CopyOutputsToMemory(IlTranslator& t) {
    // Otherwise the shader has stored its own outputs straight to memory.
    if (t.hull.gateValue || t.compiler.IsFlagOn(Option::HullCopyAllAtEnd)) {
        CopyAllOutputs(t);
    } else if (t.cfg.tessellation.cpPassThrough) {
        CopyPassedControlPoints(t);
    }
}

}  // namespace yub::sc
