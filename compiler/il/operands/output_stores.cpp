#include "compiler/il/operands/output_stores.h"

#include "compiler/il/hull/hull_outputs.h"
#include "compiler/il/hull/patch_bases.h"
#include "compiler/il/translator.h"

namespace yub::sc {
namespace {

// Every class of floats but the positive ones: NaNs, negative numbers and zeroes.
constexpr uint32_t kNotPositiveClasses = 0x7F;

IlIndexValue OutputIndexOf(IlTranslator& t, IlToken token) {
    if (token.AddressMode() == IlAddressMode::Relative) {
        return DstIndexOf(t, token);
    }
    return {.offset = token.GetRegNumber()};
}

IrReg WriteIndexedOutput(IlTranslator& t, IlToken token, WriteMask mask) {
    t.cfg.io.ioFlags.Set(IoFlag::VaryingsIndexed);
    const IrBuilder b = t.After();
    const IrChannel number = b.Compute(IrOp::Mov, {DstIndexOf(t, token).Evaluate(b)});
    const IrReg index = NewIndexedValue(t, OperandKind::TempIndexed);
    InstPayload& payload = b.Project(index, number)->EditPayload();
    payload.keepsIndexBits = payload.indexOnly = true;

    const IrReg data = b.NewTemp();
    b.Emit(IrOp::Mov, IrReg(OperandKind::OutputIndexed).Write(mask), {data, index});
    return data;
}

IrReg StoreGeometryOutput(IlTranslator& t, IlToken token, WriteMask mask) {
    const IrBuilder b = t.After();
    const IrReg data = b.NewTemp();
    const int32_t number = token.GetRegNumber();
    ScInst* store = b.Make(IrOp::StoreGeometryOutput, IrReg(OperandKind::Memory).Write(mask), {data});
    store->EditPayload().io.declaredKind = OperandKind::Varying;
    store->EditPayload().io.declaredNumber = number;
    if (token.AddressMode() == IlAddressMode::Relative) {
        DstIndexOf(t, token).Evaluate(b).StoreIn(*store, ++store->srcCount);
        PlaceWithAddress(b, store);
        return data;
    }
    if (number == t.cfg.valueTable->positionOutputNumber) {
        store->EditPayload().io.tags.fill({.semantic = Semantic::Position});
    }
    b.Place(store);
    return data;
}

// An edge factor that is not positive culls the patch. It is stored as 1, and noted in a bit of hull.clearCond.
void DeferCulling(IlTranslator& t, const IrBuilder& b, IrChannel stored, IrChannel factor, const IrSrc& reg) {
    const IrChannel culls = b.Compute(IrOp::CmpClassF32, {factor, kNotPositiveClasses});
    b.SelectIfZero(stored, culls, factor, 1.0f);
    const IrChannel culledEdges = t.hull.clearCond.X();
    b.Emit(IrOp::BitSelect, culledEdges, {b.Compute(IrOp::BitMask, {1, reg}), culls, culledEdges});
}

// Where among the tessellation factors that of the output at `outputOffset` goes. The offset of the output that would
// hold the patch's first factor is only known at the end of the shader, and is then put into the moves of `patchList`.
void ComputeFactorAddress(IlTranslator& t, const IrBuilder& b, IrChannel address, const IrSrc& outputOffset,
                          ArenaVector<ScInst*>& patchList) {
    const TessellationDecls& patch = t.cfg.tessellation;
    patchList.PushBack(b.Mov(address, 0));
    b.Sub(address, outputOffset, address);
    b.ShrU(address, address, 2);
    if (patch.tessDomain == IlTessDomain::Isoline) {
        // The tessellator takes the density factor first, which is mostly the second of the two registers.
        t.hull.isolineOrderList.PushBack(b.Sub(address, 4, address));
    }
    if (!t.IsMachine() && patch.cpOutCount < 4) {
        b.MulSmall(address, address, t.hull.patchesPerGroup.X());
    }
    b.Add(address, address, t.hull.tfOffset.X());
}

bool StoresFactorPerInstance(const IlTranslator& t, const IlIndexValue& output) {
    const TessellationDecls& patch = t.cfg.tessellation;
    return !t.IsMachine() && output.reg && (patch.phaseInstanceCount > 1 || patch.declaresPatchConstants) &&
           patch.cpOutCount > 1 && patch.cpOutCount < 4;
}

void EmitFactorStore(IlTranslator& t, const IrBuilder& b, const GuardedFactorStore& store) {
    const IrReg addressAndValue = b.NewTemp();
    if (store.isEdge && t.compiler.IsFlagOn(Option::NullWaveWorkaround)) {
        DeferCulling(t, b, addressAndValue.Y(), store.factor, store.reg);
    } else {
        b.Mov(addressAndValue.Y(), store.factor);
    }
    ComputeFactorAddress(t, b, addressAndValue.X(), store.outputOffset,
                         store.isEdge ? t.hull.cpPatchList : t.hull.tfPatchList);
    if (store.perInstance) {
        b.Mov(addressAndValue.W(), IrReg(OperandKind::OutputControlPointId).X());
    }
    ScInst* inst = b.Emit(IrOp::StoreTessFactor, IrReg(OperandKind::TessFactorBuffer), {addressAndValue});
    inst->EditPayload().memory.writesSecondPair = store.perInstance;
    if (t.hull.gateValue) {
        b.Emit(IrOp::AddF32, t.hull.gateValue.X(), {addressAndValue.Y(), t.hull.gateValue.X()});
    }
}

// The tessellator reads the factors from a buffer of their own.
void StoreTessFactor(IlTranslator& t, const IlIndexValue& output, const IrSrc& outputOffset, IrDst data) {
    const TessellationDecls& patch = t.cfg.tessellation;
    const bool perInstance = StoresFactorPerInstance(t, output);
    const IrBuilder b = t.After();
    if (!output.reg) {
        auto isAmong = [&](const TessFactorOutputs& factors) {
            return factors.regs.Contains(output.offset) && factors.channel >= 0 && data.mask.Writes(factors.channel);
        };
        const bool isEdge = isAmong(patch.edgeFactors);
        if (!isEdge && !isAmong(patch.insideFactors)) {
            return;
        }
        EnsureTfOffset(t);
        const TessFactorOutputs& factors = isEdge ? patch.edgeFactors : patch.insideFactors;
        EmitFactorStore(t, b,
                        {.reg = output.offset,
                         .outputOffset = outputOffset,
                         .factor = data.reg.At(factors.channel),
                         .isEdge = isEdge,
                         .perInstance = perInstance});
        return;
    }

    // An indexed write can reach a factor only if an index range of the phase covers one; with no range declared any
    // register may be meant. Phases that run as one have the ranges of all of them, and the register may be known only
    // through the index, so the register that the index computes decides at run time.
    const uint64_t ranges = t.hull.phaseRangeRegs;
    auto reaches = [&](const IndexRange& regs) {
        if (ranges == 0) {
            return true;
        }
        for (int32_t reg = std::max(regs.first, 0); reg <= std::min(regs.last, 63); ++reg) {
            if (ranges & uint64_t{1} << reg) {
                return true;
            }
        }
        return false;
    };
    IrChannel reg{};
    for (const bool isEdge : {true, false}) {
        const TessFactorOutputs& factors = isEdge ? patch.edgeFactors : patch.insideFactors;
        if (factors.regs.Empty() || factors.channel < 0 || !data.mask.Writes(factors.channel) ||
            !reaches(factors.regs)) {
            continue;
        }
        EnsureTfOffset(t);
        if (!reg.reg) {
            reg = b.Compute(IrOp::Mov, {output.Evaluate(b)});
        }
        const IrChannel fromFirst = b.Compute(IrOp::SubI32, {reg, factors.regs.first});
        const auto count = static_cast<uint32_t>(factors.regs.Count());
        t.hull.guardedFactorStores.PushBack({.inRange = b.Compute(IrOp::CmpGtU32, {count, fromFirst}),
                                             .reg = reg,
                                             .outputOffset = outputOffset,
                                             .factor = data.reg.At(factors.channel),
                                             .isEdge = isEdge,
                                             .perInstance = perInstance});
    }
}

// Each thread of the control-point phase writes the control point of its own number.
IrChannel ControlPointAddress(IlTranslator& t, const IrSrc& outputOffset) {
    if (!t.hull.outCpBase) {
        t.compiler.Abort(ScStatus::InvalidProgram);
    }
    const IrBuilder b = t.After();
    const IrChannel address = b.NewTemp().X();
    b.MulSmall(address, IrReg(t.KindOf(IlRegType::OutputControlPointId)).X(), t.hull.outCpStride.X());
    b.Add(address, address, outputOffset);
    b.Add(address, address, t.hull.outCpBase.X());
    return address;
}

IrReg StoreHullOutput(IlTranslator& t, IlToken token, WriteMask mask) {
    HullState& hull = t.hull;
    const TessellationDecls& patch = t.cfg.tessellation;
    const bool namesPatchConstant = token.GetRegType() == IlRegType::PatchConstant;
    const bool toControlPoint =
        hull.phase == HullPhase::ControlPoint || (patch.declaresPatchConstants && !namesPatchConstant);
    const bool mayBeFactor = hull.phase == HullPhase::Fork || hull.phase == HullPhase::Join ||
                             (patch.declaresPatchConstants && namesPatchConstant);

    EnsurePatchBases(t);
    const IlIndexValue output = OutputIndexOf(t, token);
    // A register can choose any of the declared outputs.
    hull.maxCpOutIndex = std::max(hull.maxCpOutIndex, output.reg ? patch.cpOutRegs - 1 : output.offset);

    const IrBuilder b = t.After();
    const IrSrc offset = output.Evaluate(b, kRegisterBytesShift);
    const IrChannel address =
        toControlPoint ? ControlPointAddress(t, offset) : b.Compute(IrOp::AddI32, {offset, hull.pcLdsBase.X()});
    const IrReg data(StagingRegKindOf(t), QueueOutputStore(t, address.reg.number, mask));
    if (mayBeFactor) {
        StoreTessFactor(t, output, offset, data.Write(mask));
    }
    return data;
}

}  // namespace

void EmitGuardedFactorStores(IlTranslator& t) {
    for (const GuardedFactorStore& store : t.hull.guardedFactorStores) {
        t.OpenIf(t.BuildIfLiteralCompare(IlRelation::NotEqual, store.inRange, 0));
        EmitFactorStore(t, t.Here(), store);
        t.CloseIf();
    }
    t.hull.guardedFactorStores.Clear();
}

IrReg QueueOutputWrite(IlTranslator& t, IlToken token, WriteMask mask) {
    switch (t.Stage()) {
    case ShaderStage::Vertex:
    case ShaderStage::Domain:
        return token.AddressMode() == IlAddressMode::Relative ? WriteIndexedOutput(t, token, mask) : IrReg();
    case ShaderStage::Geometry: return StoreGeometryOutput(t, token, mask);
    case ShaderStage::Hull: return StoreHullOutput(t, token, mask);
    default: return {};
    }
}

}  // namespace yub::sc
