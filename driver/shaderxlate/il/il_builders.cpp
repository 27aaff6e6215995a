/*
 * Builds IL instructions for calls, declarations and UAV operations, so that callers need not know
 * whether a value belongs in the control field, in a named field of the opcode token or in a word
 * after the operands. The two small templates of this layout, WithCode and WithWord, serve the
 * simple cases. The functions hold no state and test no ranges. Apart from the last two, which
 * append tokens to a vector at once, they return a value and leave emitting to the caller.
 */
#include "driver/shaderxlate/il/il_builders.h"

#include <bit>

namespace yub {

using sc::IlDimension;
using sc::IlFormat;

namespace {

// For instructions whose whole payload is an enumerator in the control field, with no operands or
// further words.
template <typename Code>
IlInstruction WithCode(IlOp op, Code code) {
    return IlInstruction(op).Control(ToUnderlying(code));
}

// For instructions whose payload takes a full word of its own behind the opcode token.
IlInstruction WithWord(IlOp op, uint32_t word) {
    return IlInstruction(op).AddTrailingWords({word});
}

}  // namespace

IlInstruction IlCall(uint32_t label) {
    return WithWord(IlOp::Call, label);
}

// The condition is an operand and the label a trailing word, so the label comes last in the
// stream.
IlInstruction IlCallIf(bool nonZero, const IlSrcOperand& condition, uint32_t label) {
    return IlInstruction(nonZero ? IlOp::CallIfNonZero : IlOp::CallIfZero, {condition}).AddTrailingWords({label});
}

IlInstruction IlLabel(uint32_t label) {
    return WithWord(IlOp::Label, label);
}

IlInstruction IlCase(uint32_t value) {
    return WithWord(IlOp::Case, value);
}

// The values are stored as raw bits, with no conversion; floats have to arrive as their bit
// patterns.
IlInstruction IlLiteralDeclaration(uint32_t number, const std::array<uint32_t, 4>& values) {
    return IlInstruction(IlOp::DclLiteral, IlDstOperand(IlRegType::Literal, number))
        .AddTrailingWords({values[0], values[1], values[2], values[3]});
}

// Only x and y are floats, so one literal can mix them with integers: x = 1.0f is stored as
// 0x3F800000, while z = 1 stays 1.
IlInstruction IlFloatLiteralDeclaration(uint32_t number, float x, float y, uint32_t z, uint32_t w) {
    return IlLiteralDeclaration(number, {std::bit_cast<uint32_t>(x), std::bit_cast<uint32_t>(y), z, w});
}

IlInstruction IlDclInput(const IlDstOperand& input, sc::IlUsage usage, sc::IlInterpolation interpolation) {
    return IlInstruction(IlOp::DclInput, input)
        .Set(il::dcl_io::kUsage, usage)
        .Set(il::dcl_io::kInterpolation, interpolation);
}

IlInstruction IlDclOutput(const IlDstOperand& output, sc::IlUsage usage) {
    return IlInstruction(IlOp::DclOutput, output).Set(il::dcl_io::kUsage, usage);
}

// Both ends are operands of the same register type; the second is the last register, not a count.
IlInstruction IlDclIndexRange(IlRegType type, uint32_t first, uint32_t last) {
    return IlInstruction(IlOp::DclIndexRange, {IlSrcOperand(type, first), IlSrcOperand(type, last)});
}

// The size travels as the immediate index of the operand, so register 2 of size 16 is written like
// an access to x2[16].
IlInstruction IlDclIndexedTemp(uint32_t number, uint32_t size) {
    return IlInstruction(IlOp::DclIndexedTemp,
                         {IlSrcOperand(IlRegType::IndexedTemp, number, IlIndex::Immediate(size))});
}

IlInstruction IlDclConstBuffer(uint32_t number, uint32_t size) {
    return IlInstruction(IlOp::DclConstBuffer,
                         {IlSrcOperand(IlRegType::ConstBuffer, number, IlIndex::Immediate(size))});
}

// Shares its opcode with the single buffer; the register type and the second index tell the two
// apart. The number of buffers comes before their size.
IlInstruction IlDclConstBufferRange(uint32_t number, uint32_t bufferCount, uint32_t size) {
    const IlSrcOperand range = IlSrcOperand::InRange(IlRegType::ConstBufferRange, number,
                                                     IlIndex::Immediate(bufferCount), IlIndex::Immediate(size));
    return IlInstruction(IlOp::DclConstBuffer, {range});
}

// The flag has to be set, as it announces the extra word that holds the value to read.
IlInstructionOneWord IlReadUserData(const IlDstOperand& dst, sc::IlUserData value) {
    return {IlInstruction(IlOp::ReadUserData, dst).Set(il::inst::kHasFlagsWord, true), il::user_data::kValue(value)};
}

IlInstruction IlDclResource(uint32_t id, IlDimension dimension, const std::array<IlFormat, 4>& formats) {
    using namespace il::dcl_resource;
    // The formats of the four components share the trailing word, while the id and dimension go
    // into the opcode token.
    const uint32_t word = kFormatX(formats[0]) | kFormatY(formats[1]) | kFormatZ(formats[2]) | kFormatW(formats[3]);
    return WithWord(IlOp::DclResource, word).Set(kResource, id).Set(kDimension, dimension);
}

IlInstruction IlDclRawBuffer(uint32_t id) {
    return IlInstruction(IlOp::DclRawBuffer).Control(id);
}

IlInstruction IlDclStructuredBuffer(uint32_t id, uint32_t stride) {
    return WithWord(IlOp::DclStructuredBuffer, stride).Control(id);
}

IlInstructionOneWord IlDclTypedUav(uint32_t id, IlDimension dimension, IlFormat format) {
    using namespace il::dcl_typed_uav;
    // Unlike a resource, the dimension sits in the extra word next to the one format, and the
    // token itself carries only the id.
    return {IlInstruction(IlOp::DclTypedUav).Set(kUav, id), kDimension(dimension) | kFormat(format)};
}

IlInstruction IlDclRawUav(uint32_t id) {
    return IlInstruction(IlOp::DclRawUav).Control(id);
}

IlInstruction IlDclStructuredUav(uint32_t id, uint32_t stride) {
    return WithWord(IlOp::DclStructuredUav, stride).Control(id);
}

IlInstruction IlDclLds(uint32_t id, uint32_t size) {
    return WithWord(IlOp::DclLds, size).Control(id);
}

IlInstruction IlDclStructuredLds(uint32_t id, uint32_t stride, uint32_t count) {
    // Stride goes before count. Swapping 16 and 64 would keep the product at 1024 but change the
    // size of each element.
    return IlInstruction(IlOp::DclStructuredLds).Control(id).AddTrailingWords({stride, count});
}

IlInstruction IlDclStaticSampler(uint32_t id, const IlSrcOperand& state) {
    // Emitted as an ordinary instruction that writes a sampler descriptor register from the state
    // operand, so it has to precede the first use of that sampler.
    return IlInstruction(IlOp::MakeDescriptor, IlDstOperand(IlRegType::SamplerDescriptor, id), {state});
}

IlInstruction IlDclThreadGroup(uint32_t x, uint32_t y, uint32_t z) {
    constexpr uint32_t kDimensions = 3;
    // The control field holds the number of sizes that follow, and has to match the trailing
    // words.
    return IlInstruction(IlOp::DclThreadGroup).Control(kDimensions).AddTrailingWords({x, y, z});
}

IlInstruction IlDclInputPrimitive(sc::IlInputPrimitive primitive) {
    return WithCode(IlOp::DclInputPrimitive, primitive);
}

IlInstruction IlDclOutputTopology(sc::IlOutputTopology topology) {
    return WithCode(IlOp::DclOutputTopology, topology);
}

IlInstruction IlDclInputControlPoints(uint32_t count) {
    return WithWord(IlOp::DclInputControlPoints, count);
}

IlInstruction IlDclOutputControlPoints(uint32_t count) {
    return WithWord(IlOp::DclOutputControlPoints, count);
}

IlInstruction IlDclTessDomain(sc::IlTessDomain domain) {
    return WithCode(IlOp::DclTessDomain, domain);
}

IlInstruction IlDclTessPartitioning(sc::IlTessPartitioning partitioning) {
    return WithCode(IlOp::DclTessPartitioning, partitioning);
}

IlInstruction IlDclTessOutputPrimitive(sc::IlTessOutputPrimitive primitive) {
    return WithCode(IlOp::DclTessOutputPrimitive, primitive);
}

IlInstruction IlDclMaxTessFactor(float factor) {
    // Stored as the bits of the float, not rounded to an integer.
    return WithWord(IlOp::DclMaxTessFactor, std::bit_cast<uint32_t>(factor));
}

uint32_t TypedFormatWord(IlDimension dimension, IlFormat format) {
    return il::memory::format::kDimension(dimension) | il::memory::format::kFormat(format);
}

IlMemoryInstruction IlUavAtomicInstruction(IlOp op, uint32_t uav, const IlUavDescription& description,
                                           const std::optional<IlDstOperand>& dst, IlSources sources,
                                           const IlSrcOperand& index) {
    // This word has two meanings, told apart by the form flag set below: for a structured UAV it
    // is the stride, such as 16, and otherwise the packed dimension and format. Both have to come
    // from the same description.
    const uint32_t format = description.form == sc::IlUavForm::Structured
                                ? description.stride
                                : TypedFormatWord(description.dimension, description.format);
    return IlMemoryInstruction(op, uav, dst, sources)
        .AddFlags(il::memory::uav_flags::kForm(description.form))
        .Indexed(format, index);
}

IlInstruction IlUavCounter(IlOp op, uint32_t uav, const IlDstOperand& dst) {
    return IlInstruction(op, dst).Set(il::memory::kResource, uav);
}

IlMemoryInstruction IlIndexedUavCounter(IlOp op, uint32_t uav, const IlDstOperand& dst, const IlSrcOperand& index) {
    // A counter has no element format of its own, so the format word is fixed to an untyped
    // buffer, and the source list is empty.
    return IlMemoryInstruction(op, uav, dst, {})
        .Indexed(TypedFormatWord(IlDimension::Buffer, IlFormat::Unknown), index);
}

// Appends the conversion to out straight away, so call it before emitting the instruction that
// reads the returned operand. Whatever temp held is overwritten, so it must not be in use.
IlSrcOperand WidenToTemp(const IlSrcOperand& source, uint32_t temp, uint32_t preciseMask, IlTokenVector& out) {
    IlInstruction(IlOp::CvtF16ToF32, IlDstOperand::Temp(temp), {source}).Precise(preciseMask).EmitTokens(out);
    return IlSrcOperand::Temp(temp);
}

// The counterpart for results: call it after emitting the instruction that computes source, since
// the conversion is appended at the current end of out.
void EmitNarrowingMove(const IlSrcOperand& source, const IlDstOperand& dst, uint32_t preciseMask, IlTokenVector& out) {
    IlInstruction(IlOp::CvtF32ToF16, dst, {source}).Precise(preciseMask).EmitTokens(out);
}

}  // namespace yub
