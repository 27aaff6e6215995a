/*
 * Turns a read of patch data into address arithmetic and a load, placed before the current
 * instruction. EnsurePatchBases has to run first, because the bases in t.hull enter the address. A
 * control point adds point number times stride and the register's offset to its base, a patch
 * constant just the offset. Address and use travel in a PatchRead to Read, which fetches the
 * register from memory in one load or from the data share channel by channel.
 */
#include "compiler/il/operands/patch_operands.h"

#include "compiler/il/hull/patch_bases.h"
#include "compiler/il/translator.h"

namespace yub::sc {
namespace {

struct PatchRead {
    IrChannel address;  // In the data share, in bytes.
    InputUse use;
    // For a control point, its number and then the register's; for a patch constant, the
    // register's number and then 0.
    int32_t first;
    int32_t second;
    uint32_t channels;
};

// Whether the data is to be read from memory. The hull stage finds its own outputs there when it writes them through.
bool LiesOffChip(const IlTranslator& t, bool isHullOutput) {
    const TessOffchipMode mode = t.target.OffchipMode();
    if (t.Stage() == ShaderStage::Domain) {
        return mode != TessOffchipMode::OnChip;
    }
    return isHullOutput && mode == TessOffchipMode::Always && !t.compiler.IsFlagOn(Option::HullCopyAllAtEnd);
}

IrReg ReadFromMemory(IlTranslator& t, const PatchRead& read) {
    const IrBuilder b = t.Before();
    const IrReg address = b.NewTemp();
    b.Place(t.target.MakeOffchipAddress(read.address.reg.value, address.value));
    if (!t.IsMachine()) {
        b.Add(address.X(), address.X(), IrReg(OperandKind::SystemInput, 1).X());
    }
    const IrReg result = b.NewTemp();
    const ScInst* load = b.Emit(IrOp::LoadIndexed, result, {IrReg(OperandKind::GlobalMemory), address.X()});
    // A hull shader that reads its patch constants back from memory records no use; the domain
    // stage does, as do control-point reads.
    if (read.use != InputUse::PatchConstant || t.Stage() == ShaderStage::Domain) {
        RecordInputUse(*load, read.use, read.first, read.second, read.channels);
    }
    return result;
}

IrReg ReadFromLds(IlTranslator& t, const PatchRead& read) {
    const IrBuilder b = t.Before();
    const IrReg result = b.NewTemp();
    // One load per channel, 4 bytes apart, so Z comes from address + 8. All four are emitted
    // whatever `channels` holds, and each records its own bit alone.
    for (int c : kAllChannels) {
        const IrChannel address = b.Compute(IrOp::AddI32, {read.address, c * int32_t{sizeof(uint32_t)}});
        RecordInputUse(*b.Emit(IrOp::LdsRead, result.At(c), {address}), read.use, read.first, read.second, 1u << c);
    }
    return result;
}

IrReg Read(IlTranslator& t, const PatchRead& read, bool isHullOutput) {
    return LiesOffChip(t, isHullOutput) ? ReadFromMemory(t, read) : ReadFromLds(t, read);
}

}  // namespace

IrReg ResolveControlPointOperand(IlTranslator& t, IlToken token) {
    EnsurePatchBases(t);
    const auto [first, second] = token.DecodeAddress();
    const IlIndexValue point = IndexOf(t, first);
    const IlIndexValue reg = IndexOf(t, second);
    const IrBuilder b = t.Before();

    // Control points that pass through are read where they came in.
    const bool isHullOutput = token.GetRegType() == IlRegType::OutputControlPoint && t.hull.outCpBase;
    const TessParam strideParam =
        t.Stage() == ShaderStage::Domain ? TessParam::OutputCpStride : TessParam::InputCpStride;
    const IrChannel stride = isHullOutput ? t.hull.outCpStride.X() : LoadTessParam(b, strideParam);

    const IrChannel address = b.NewTemp().X();
    // Point 2 with a stride of 64 and a register at byte 48 gives 2 * 64 + 48 = 176, counted from
    // the base.
    b.MulSmall(address, point.Evaluate(b), stride);
    b.Add(address, address, reg.Evaluate(b, kRegisterBytesShift));
    // The base must follow the same flag as the stride, or the address would mix two layouts.
    b.Add(address, address, (isHullOutput ? t.hull.outCpBase : t.hull.ldsBase).X());

    const InputUse use =
        token.GetRegType() == IlRegType::Input ? InputUse::ControlPointPhaseInput : InputUse::ControlPoint;
    return Read(t, {address, use, point.NumberOrDynamic(), reg.NumberOrDynamic(), token.ReadComponents()},
                isHullOutput);
}

IrReg ResolvePatchDataOperand(IlTranslator& t, IlToken token) {
    return LoadPatchConstant(t, IndexOf(t, token.DecodeAddress()[0]), token.ReadComponents());
}

IrReg LoadPatchConstant(IlTranslator& t, const IlIndexValue& reg, uint32_t channels) {
    EnsurePatchBases(t);
    const IrBuilder b = t.Before();
    const IrChannel address = b.Compute(IrOp::AddI32, {reg.Evaluate(b, kRegisterBytesShift), t.hull.pcLdsBase.X()});
    return Read(t, {address, InputUse::PatchConstant, reg.NumberOrDynamic(), 0, channels}, true);
}

}  // namespace yub::sc
