// The inputs of a geometry shader lie in a ring in memory. The hardware tells the shader where each vertex starts.

#include "compiler/il/operands/input_operands.h"

#include "compiler/il/hull/patch_bases.h"
#include "compiler/il/translator.h"

namespace yub::sc {
namespace {

constexpr uint32_t kMaxVertices = 6;
constexpr uint32_t kRingLanesShift = 6;

IrChannel SystemInput(RegChannel location) {
    return IrReg(OperandKind::SystemInput, location.reg).At(static_cast<int>(location.channel));
}

IrChannel VertexOffset(IlTranslator& t, uint32_t vertex) {
    if (vertex >= kMaxVertices) {
        t.compiler.Abort(ScStatus::InvalidProgram);
    }
    return SystemInput(TargetRoot::LocateVertexOffset(vertex));
}

int32_t VertexCount(IlTranslator& t) {
    switch (t.cfg.geometry.inputPrimitive) {
    case IlInputPrimitive::Point: return 1;
    case IlInputPrimitive::Line: return 2;
    case IlInputPrimitive::Triangle: return 3;
    case IlInputPrimitive::LineAdjacency: return 4;
    case IlInputPrimitive::TriangleAdjacency: return kMaxVertices;
    default: t.compiler.Abort(ScStatus::InvalidProgram);
    }
}

IrReg StoreVertexOffsets(IlTranslator& t) {
    const int32_t count = VertexCount(t);
    const int32_t number = t.cfg.scratchBuffers.AllocScratchBuffer();
    t.cfg.scratchBuffers.At(number).size = count;
    const IrReg array = IndexedTempBuffer(t, number, true);
    const IrBuilder b = t.InFirstBlock();
    for (int32_t vertex = 0; vertex < count; ++vertex) {
        b.Emit(IrOp::StoreIndexed, array, {VertexOffset(t, vertex), vertex});
    }
    return array;
}

IrReg ReadRegisterAt(IlTranslator& t, const IrSrc& index) {
    const IrBuilder b = t.Before();
    const IrReg element = NewIndexedValue(t, OperandKind::TempIndexed);
    b.Project(element, b.Compute(IrOp::Mov, {index}))->EditPayload().keepsIndexBits = true;
    const IrReg result = b.NewTemp();
    b.Mov(result, element);
    return result;
}

// A vertex picked at run time reads its offset from an array that the first block fills, on both roads: registers of
// their own for the offsets would overlap those that deliver the later vertices' offsets, which the copies would
// overwrite before reading them.
IrChannel VertexOffsetFromIndex(IlTranslator& t, const IlIndexValue& vertex) {
    if (!vertex.reg) {
        return VertexOffset(t, vertex.offset);
    }
    if (!t.vertexOffsets) {
        t.vertexOffsets = StoreVertexOffsets(t);
    }
    const IrBuilder b = t.Before();
    const IrChannel index = b.Compute(IrOp::AddI32, {*vertex.reg, vertex.offset});
    return b.Compute(IrOp::LoadIndexed, {t.vertexOffsets, index});
}

ScInst* LoadFromRing(IrBuilder b, IrReg result, IrChannel address, int32_t reg) {
    ScInst* load = b.Emit(IrOp::LoadStageInput, result, {address});
    load->SetResourceNumber(reg);
    return load;
}

// The control points follow each other, and so do the registers of each. In dwords.
IrChannel PackedPointOffset(IrBuilder b, IrChannel first, const IrSrc& point, IrChannel strideBytes) {
    const IrChannel offset = b.Compute(IrOp::MulLoI32, {point, b.Compute(IrOp::ShrU32, {strideBytes, 2})});
    return b.Compute(IrOp::AddI32, {offset, first});
}

// The control points are the lanes of the wavefronts that wrote them, and a patch can reach into a second wavefront,
// whose data follows all the other channels of the first.
IrChannel InterleavedPointOffset(IrBuilder b, IrChannel first, const IrSrc& point, IrChannel strideBytes) {
    const IrChannel otherChannels = b.Compute(IrOp::Shl, {b.Compute(IrOp::AddI32, {strideBytes, -4}), 4});
    const IrChannel offset = b.Compute(IrOp::AddI32, {point, first});
    const IrChannel firstWave = b.Compute(IrOp::ShrU32, {first, kRingLanesShift});
    const IrChannel wave = b.Compute(IrOp::ShrU32, {offset, kRingLanesShift});
    const IrChannel sameWave = b.Compute(IrOp::CmpEqI32, {firstWave, wave});
    return b.Compute(IrOp::SelectEqI32, {sameWave, b.Compute(IrOp::AddI32, {offset, otherChannels}), offset});
}

}  // namespace

IrReg ResolveVertexInputOperand(IlTranslator& t, IlToken token) {
    const auto [first, second] = token.DecodeAddress();
    const IlIndexValue vertex = IndexOf(t, first);
    const IlIndexValue reg = IndexOf(t, second);
    const IrBuilder b = t.Before();
    auto record = [&](const ScInst* inst) {
        RecordInputUse(*inst, InputUse::GeometryVertex, vertex.NumberOrDynamic(), reg.NumberOrDynamic(),
                       token.ReadComponents());
    };

    IrChannel address = VertexOffsetFromIndex(t, vertex);
    if (reg.reg) {
        address = b.Compute(IrOp::AddI32, {reg.Evaluate(b, t.target.RingIndexShift()), address});
    }
    const IrReg result = b.NewTemp();
    record(LoadFromRing(b, result, address, reg.reg ? 0 : reg.offset));
    if (!vertex.reg && !reg.reg && t.specialInputReg >= 0 && reg.offset == t.specialInputReg) {
        const RegChannel instance = t.target.LocateSystemValue(SystemValue::InstanceId);
        record(b.Mov(result.Write(t.defaultMask), SystemInput(instance)));
    }
    return result;
}

IrReg ResolvePatchInputOperand(IlTranslator& t, IlToken token) {
    const auto [first, second] = token.DecodeAddress();
    const IrBuilder b = t.Before();
    const IrSrc point = IndexOf(t, first).Evaluate(b);
    const IrChannel stride = LoadTessParam(b, TessParam::InputCpStride);
    const bool interleaved = t.IsMachine() && !t.target.GeometryRingsInLds();
    const IrChannel pointOffset = interleaved ? InterleavedPointOffset(b, VertexOffset(t, 0), point, stride)
                                              : PackedPointOffset(b, VertexOffset(t, 0), point, stride);
    const IrSrc regOffset = IndexOf(t, second).Evaluate(b, t.target.RingIndexShift());
    const IrReg result = b.NewTemp();
    LoadFromRing(b, result, b.Compute(IrOp::AddI32, {pointOffset, regOffset}), 0);
    return result;
}

IrReg LoadIndexedInput(IlTranslator& t, IlToken token) {
    const bool isVertexStage = t.Stage() == ShaderStage::Vertex;
    t.cfg.io.ioFlags.Set(isVertexStage ? IoFlag::VertexInputsIndexed : IoFlag::VaryingsIndexed);
    const IrBuilder b = t.Before();
    const IrSrc index = IndexOf(t, token.DecodeAddress()[0]).Evaluate(b);
    if (!isVertexStage || !t.IsMachine()) {
        return ReadRegisterAt(t, index);
    }

    // The inputs will be stored in a scratch buffer at the start of the shader.
    if (t.cfg.inputScratchBuffer < 0) {
        t.cfg.inputScratchBuffer = t.cfg.scratchBuffers.AllocScratchBuffer();
    }
    const IrReg result = b.NewTemp();
    PlaceWithAddress(b,
                     b.Make(IrOp::LoadIndexed, result, {IndexedTempBuffer(t, t.cfg.inputScratchBuffer, true), index}));
    return result;
}

}  // namespace yub::sc
