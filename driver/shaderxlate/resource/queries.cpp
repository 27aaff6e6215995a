// The instructions that ask about a resource instead of reading it.

#include "driver/shaderxlate/resource/resource_instruction.h"

namespace yub {

using dxbc::OperandType;
using dxbc::ResInfoReturnType;
using namespace il::query;

namespace {

// How many components of a resource's size count texels, as opposed to array slices.
unsigned ExtentCount(dxbc::ResourceDimension dimension) {
    using enum dxbc::ResourceDimension;
    // Cube faces count as two-dimensional, and the array forms give the same answer as the plain
    // ones. Any other dimension, such as a buffer, has no extents and yields 0.
    switch (dimension) {
    case Texture1D:
    case Texture1DArray: return 1;
    case Texture2D:
    case Texture2DMs:
    case Texture2DArray:
    case Texture2DMsArray:
    case TextureCube:
    case TextureCubeArray: return 2;
    case Texture3D: return 3;
    default: return 0;
    }
}

}  // namespace

void DxbcResourceInstruction::SelectQueriedResource(IlQueryInstruction& query, const DxbcOperand& resource) {
    using namespace il::sample::flags;
    if (owner_.UsesRangeBinding()) {
        // Under range binding the query carries the dimension and the index itself, since the
        // number alone does not pick one resource out of a range.
        const IlSrcOperand index = owner_.ResourceIndexOperand(resource);
        query.Indexed(IlDimensionOf(resource), index, index);
    } else {
        RequireStatic(resource);
    }
    // The queries accept both resources and UAVs, whose numbers overlap, so the flag has to tell
    // u0 from t0. Both flags are set in either binding mode.
    query.AddFlags(kIsUav(resource.Is(OperandType::Uav)) | kNonUniformResource(resource.nonUniform));
}

void DxbcResourceInstruction::TranslateResinfo() {
    const Outputs outputs = TranslateOutputs();
    const IlSrcOperand level = TranslateSrc(1);
    const DxbcOperand& resource = Operand(2);
    // The query writes a temp rather than the destination, so that reciprocals can be taken in
    // place and the resource operand's swizzle applied last.
    const uint32_t size = owner_.NewTemp();

    IlQueryInstruction query(IlOp::ResourceInfo, NumberOf(resource, {OperandType::Resource, OperandType::Uav}),
                             IlDstOperand::Temp(size), {level});
    SelectQueriedResource(query, resource);
    // The query itself yields either integers or floats. The reciprocal form asks for floats and
    // is finished by the loop below.
    query.Set(kReturnType, queryReturnType_ == ResInfoReturnType::Uint ? kReturnsInteger : 0);
    Emit(query.Precise(PreciseAll()));

    if (queryReturnType_ == ResInfoReturnType::RcpFloat) {
        // Only extents are inverted: a 1024 by 512 array of 6 slices gives 1/1024 and 1/512 but
        // keeps 6. The count is tested before it is lowered, so 2 visits components 1 and 0, and 0
        // skips the loop.
        for (unsigned component = ExtentCount(owner_.DeclarationOf(resource).dimension); component-- > 0;) {
            const uint32_t mask = 1u << component;
            // The source is not swizzled, so with a one-component mask each step reads and
            // rewrites the same component and leaves the others as they were.
            Emit(IlInstruction(IlOp::RcpF32, IlDstOperand::Temp(size).Masked(mask), {IlSrcOperand::Temp(size)})
                     .Precise(mask & PreciseAll()));
        }
    }
    EmitOutputs(outputs, size, resource);
}

void DxbcResourceInstruction::TranslateBufinfo() {
    const DxbcOperand& buffer = Operand(1);
    const uint32_t number = NumberOf(buffer, {OperandType::Resource, OperandType::Uav});
    IlQueryInstruction query(IlOp::BufferInfo, number, TranslateDst(0));
    SelectQueriedResource(query, buffer);
    // The answer is an integer in every case, so queryReturnType_, which is decoded for other
    // opcodes, is not consulted. The result goes straight to the destination without a temp.
    Emit(query.Set(kReturnType, kReturnsInteger).Precise(PreciseAll()));
}

void DxbcResourceInstruction::TranslateSamplePosInfo() {
    const bool wantsPosition = opcode_ == dxbc::Opcode::SamplePos;
    const DxbcOperand& resource = Operand(1);
    const bool isRasterizer = resource.Is(OperandType::Rasterizer);
    owner_.AddUsage(wantsPosition ? ShaderUsage::SamplePosition : ShaderUsage::SampleInfo);
    if (isRasterizer) {
        // The rasteriser's sample count and the row of its pattern are in its slot, which the pipeline writes only
        // for a shader that asks for the rasteriser's samples.
        owner_.AddUsage(ShaderUsage::SampleInfo);
    }
    const uint32_t result = owner_.NewTemp();
    const Outputs outputs = TranslateOutputs();
    // Three cases follow from this: the rasteriser, which has no register number and passes 0; a
    // resource known by number; and a relative one, which also passes 0 and is found through its
    // index.
    const bool isNamed = !isRasterizer && !IsRelative(resource);

    IlQueryInstruction query(wantsPosition ? IlOp::SamplePosition : IlOp::SampleInfo,
                             isNamed ? NumberOf(resource, {OperandType::Resource, OperandType::Uav}) : 0,
                             IlDstOperand::Temp(result));
    // Only the position query has a third operand, the sample index; reading operand 2 for the
    // other opcode would go beyond its operands.
    if (wantsPosition) {
        query.AddSource(TranslateSrc(2));
    }
    // A relative resource does not come this way, so the static check inside SelectQueriedResource
    // cannot fail here.
    if (isNamed) {
        SelectQueriedResource(query, resource);
    } else if (!isRasterizer) {
        // The relative index is evaluated into a temp and handed to the query directly, in both
        // binding modes.
        const IlSrcOperand index = owner_.IndexToTemp(resource, 0);
        query.Indexed(IlDimensionOf(resource), index, owner_.DeclareLiteral({}));
    }
    query.Set(kRasterizer, isRasterizer).Set(kIntegerCount, queryReturnType_ == ResInfoReturnType::Uint);
    Emit(query.Precise(PreciseAll()));
    EmitOutputs(outputs, result, resource);
}

}  // namespace yub
