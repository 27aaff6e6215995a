#pragma once

#include <array>
#include <cstdint>

#include "driver/shaderxlate/il/il_instruction.h"

// Builders of the IL instructions that carry more than an opcode and operands. The others are spelled
// IlInstruction(op, dst, {sources}), with Control() for an id, a count or a stream number.

namespace yub {

// Calls, labels and cases.
IlInstruction IlCall(uint32_t label);
IlInstruction IlCallIf(bool nonZero, const IlSrcOperand& condition, uint32_t label);
IlInstruction IlLabel(uint32_t label);
IlInstruction IlCase(uint32_t value);

// Registers.
IlInstruction IlLiteralDeclaration(uint32_t number, const std::array<uint32_t, 4>& values);
IlInstruction IlFloatLiteralDeclaration(uint32_t number, float x, float y, uint32_t z = 0, uint32_t w = 0);
IlInstruction IlDclInput(const IlDstOperand& input, sc::IlUsage usage = sc::IlUsage::Generic,
                         sc::IlInterpolation interpolation = sc::IlInterpolation::Undefined);
IlInstruction IlDclOutput(const IlDstOperand& output, sc::IlUsage usage = sc::IlUsage::Generic);
IlInstruction IlDclIndexRange(IlRegType type, uint32_t first, uint32_t last);
IlInstruction IlDclIndexedTemp(uint32_t number, uint32_t size);
IlInstruction IlDclConstBuffer(uint32_t number, uint32_t size);
IlInstruction IlDclConstBufferRange(uint32_t number, uint32_t bufferCount, uint32_t size);
IlInstructionOneWord IlReadUserData(const IlDstOperand& dst, sc::IlUserData value);

// Resources. Strides and sizes are in bytes.
IlInstruction IlDclResource(uint32_t id, sc::IlDimension dimension, const std::array<sc::IlFormat, 4>& formats);
IlInstruction IlDclRawBuffer(uint32_t id);
IlInstruction IlDclStructuredBuffer(uint32_t id, uint32_t stride);
IlInstructionOneWord IlDclTypedUav(uint32_t id, sc::IlDimension dimension, sc::IlFormat format);
IlInstruction IlDclRawUav(uint32_t id);
IlInstruction IlDclStructuredUav(uint32_t id, uint32_t stride);
IlInstruction IlDclLds(uint32_t id, uint32_t size);
IlInstruction IlDclStructuredLds(uint32_t id, uint32_t stride, uint32_t count);
// `state` is the literal that holds the sampler's four words.
IlInstruction IlDclStaticSampler(uint32_t id, const IlSrcOperand& state);

// The shader as a whole.
IlInstruction IlDclThreadGroup(uint32_t x, uint32_t y, uint32_t z);
IlInstruction IlDclInputPrimitive(sc::IlInputPrimitive primitive);
IlInstruction IlDclOutputTopology(sc::IlOutputTopology topology);
IlInstruction IlDclInputControlPoints(uint32_t count);
IlInstruction IlDclOutputControlPoints(uint32_t count);
IlInstruction IlDclTessDomain(sc::IlTessDomain domain);
IlInstruction IlDclTessPartitioning(sc::IlTessPartitioning partitioning);
IlInstruction IlDclTessOutputPrimitive(sc::IlTessOutputPrimitive primitive);
IlInstruction IlDclMaxTessFactor(float factor);

// The format word of an indexed access to a typed UAV.
uint32_t TypedFormatWord(sc::IlDimension dimension, sc::IlFormat format);

// What the indexed form of a UAV atomic must say about its UAV.
struct IlUavDescription {
    sc::IlUavForm form = sc::IlUavForm::Typed;
    sc::IlDimension dimension = sc::IlDimension::Unknown;
    sc::IlFormat format = sc::IlFormat::Unknown;
    uint32_t stride = 0;
};

// An atomic operation on the UAV that `index` picks from the range `uav`.
IlMemoryInstruction IlUavAtomicInstruction(IlOp op, uint32_t uav, const IlUavDescription& description,
                                           const std::optional<IlDstOperand>& dst, IlSources sources,
                                           const IlSrcOperand& index);

// `op` is AppendAlloc or AppendConsume.
IlInstruction IlUavCounter(IlOp op, uint32_t uav, const IlDstOperand& dst);
IlMemoryInstruction IlIndexedUavCounter(IlOp op, uint32_t uav, const IlDstOperand& dst, const IlSrcOperand& index);

// Converts a 16-bit float source into the temporary `temp`, and returns that.
IlSrcOperand WidenToTemp(const IlSrcOperand& source, uint32_t temp, uint32_t preciseMask, IlTokenVector& out);
void EmitNarrowingMove(const IlSrcOperand& source, const IlDstOperand& dst, uint32_t preciseMask, IlTokenVector& out);

}  // namespace yub
