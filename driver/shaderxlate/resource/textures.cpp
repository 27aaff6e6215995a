// Texel loads, samples and gathers.

#include "driver/shaderxlate/resource/resource_instruction.h"

namespace yub {

using dxbc::OperandType;
using enum dxbc::Opcode;
using namespace il::sample::flags;

namespace {

constexpr uint32_t kMaskXyz = kMaskX | kMaskY | kMaskZ;

bool Compares(dxbc::Opcode base) {
    return base == SampleC || base == SampleCLz || base == Gather4C || base == Gather4PoC;
}

}  // namespace

// The operands are the address, the resource and, for a multisampled one, the sample, which goes into the address.
void DxbcResourceInstruction::TranslateLoad() {
    const Outputs outputs = TranslateOutputs();
    IlSrcOperand address = TranslateArgument(1);
    const DxbcOperand& resource = Argument(2);
    if (base_ == LdMs) {
        address = EmitSplitMove(address, kMaskXyz, TranslateArgument(3), kMaskW, kMaskXyz & PreciseAll(),
                                kMaskW & PreciseAll());
    }
    const uint32_t number = NumberOf(resource, {OperandType::Resource});
    const uint32_t result = owner_.NewTemp();

    IlResourceInstruction load(IlOp::Load, IsRelative(resource) && !owner_.UsesRangeBinding() ? 0 : number, 0,
                               IlDstOperand::Temp(result), {&address, 1});
    // The index that the relative encoding computes says nothing of whether it varies across threads.
    if (owner_.UsesRangeBinding()) {
        const IlSrcOperand index = owner_.ResourceIndexOperand(resource);
        load.Indexed(IlDimensionOf(resource), index, index).AddFlags(kNonUniformResource(resource.nonUniform));
    } else if (IsRelative(resource)) {
        const IlSrcOperand index = owner_.IndexToTemp(resource, 0);
        load.Indexed(IlDimensionOf(resource), index, owner_.DeclareLiteral({}));
    } else {
        load.AddFlags(kNonUniformResource(resource.nonUniform));
    }
    ApplyTexelOffsets(load);
    Emit(load.AddFlags(kWantsStatus(outputs.status.has_value())).Precise(PreciseAll()));
    EmitOutputs(outputs, result, resource);
}

// The operands are the address, a programmable offset, the resource, the sampler, the operation's own parameters, and a
// clamp. The IL has the offset after the parameters and the clamp in the address, or last for a cube array.
void DxbcResourceInstruction::TranslateSample() {
    const IlOp op = DxbcOpcodeInfoOf(base_).ilOp;
    const bool hasOffset = base_ == Gather4Po || base_ == Gather4PoC;
    const unsigned resourcePosition = hasOffset ? 3 : 2;
    const unsigned clampPosition = DxbcOpcodeInfoOf(base_).OperandCount();
    const bool hasClamp = clampPosition + IsStatusVariant() < OperandCount() && !Argument(clampPosition).IsNull();
    const DxbcOperand& resource = Argument(resourcePosition);
    const DxbcOperand& sampler = Argument(resourcePosition + 1);

    // A cube array's address has no component to spare, so its clamp is a source of its own. A bias is read after the
    // clamp is packed, the other parameters before it; a reference value is widened last.
    const bool clampSource = hasClamp && IlDimensionOf(resource) == sc::IlDimension::CubeArray;
    const bool packsClamp = hasClamp && !clampSource;
    const Outputs outputs = TranslateOutputs();
    boost::container::static_vector<IlSrcOperand, 3> sources{TranslateArgument(1)};
    if (packsClamp && base_ == SampleB) {
        sources.front() = PackClamp(sources.front(), Argument(clampPosition));
    }
    for (unsigned position = resourcePosition + 2; position < clampPosition; ++position) {
        sources.push_back(TranslateArgument(position));
    }
    if (hasOffset) {
        sources.push_back(TranslateArgument(2));
    }
    if (packsClamp && base_ != SampleB) {
        sources.front() = PackClamp(sources.front(), Argument(clampPosition));
    }
    if (Compares(base_) && Argument(resourcePosition + 2).IsHalf()) {
        sources[1] = WidenToTemp(sources[1]);
    }

    // The result of a comparison is one value, so no swizzle can change it.
    const bool writesResult = base_ == SampleC || base_ == SampleCLz;
    const IlDstOperand dst = writesResult ? outputs.result : IlDstOperand::Temp(owner_.NewTemp());
    const bool byIndexAlone = !owner_.UsesRangeBinding() && (IsRelative(resource) || IsRelative(sampler));
    const uint32_t resourceNumber = NumberOf(resource, {OperandType::Resource});
    const uint32_t samplerNumber = NumberOf(sampler, {OperandType::Sampler});

    IlResourceInstruction sample(op, byIndexAlone ? 0 : resourceNumber, byIndexAlone ? 0 : samplerNumber, dst,
                                 {sources.data(), sources.size()});
    SelectResourceAndSampler(sample, resource, sampler);
    if (clampSource) {
        sample.AddClampSource(TranslateArgument(clampPosition));
    }
    ApplyTexelOffsets(sample);
    sample.AddFlags(kWantsStatus(outputs.status.has_value()) | kHasClamp(hasClamp) |
                    kGatherComponent(sample.IsGather() ? sampler.Selector(0) : 0));
    Emit(sample.Precise(writesResult ? preciseMask_ : PreciseAll()));
    if (writesResult) {
        EmitStatus(outputs);
    } else {
        EmitOutputs(outputs, dst.Number(), resource);
    }
}

IlSrcOperand DxbcResourceInstruction::PackClamp(const IlSrcOperand& address, const DxbcOperand& clamp) {
    return EmitSplitMove(address, kMaskXyz, owner_.TranslateOperand(clamp), kMaskW, PreciseAll(), PreciseAll());
}

void DxbcResourceInstruction::SelectResourceAndSampler(IlResourceInstruction& sample, const DxbcOperand& resource,
                                                       const DxbcOperand& sampler) {
    const sc::IlDimension dimension = IlDimensionOf(resource);
    if (!owner_.UsesRangeBinding() && (IsRelative(resource) || IsRelative(sampler))) {
        const IlSrcOperand resourceIndex = owner_.IndexToTemp(resource, 0);
        sample.Indexed(dimension, resourceIndex, owner_.IndexToTemp(sampler, 0));
    } else if (owner_.IsStaticSampler(sampler)) {
        // Its descriptor is in a register, and an instruction takes both of its descriptors in the same way.
        const IlSrcOperand samplerDescriptor(IlRegType::SamplerDescriptor, owner_.RegisterNumber(sampler));
        sample.Indexed(dimension, EmitResourceBinding(resource), samplerDescriptor).AddFlags(kBoundDescriptors(true));
    } else if (owner_.UsesRangeBinding()) {
        const IlSrcOperand resourceIndex = owner_.ResourceIndexOperand(resource);
        sample.Indexed(dimension, resourceIndex, owner_.ResourceIndexOperand(sampler))
            .AddFlags(kNonUniformResource(resource.nonUniform) | kNonUniformSampler(sampler.nonUniform));
    }
}

// Loads the resource's descriptor into a register, and returns that.
IlSrcOperand DxbcResourceInstruction::EmitResourceBinding(const DxbcOperand& resource) {
    const uint32_t range = owner_.RegisterNumber(resource);
    const unsigned position = owner_.IsShaderModel51() ? 1 : 0;
    IlSrcOperand rangeAndIndex;
    // An operand without an index at that position takes the computed path, whose index is then 0.
    if (resource.IsIndexImmediate(position)) {
        rangeAndIndex = owner_.DeclareLiteral({range, resource.ImmediateIndex(position), 0, 0});
    } else {
        const IlSrcOperand index = owner_.ResourceIndexOperand(resource);
        rangeAndIndex = EmitSplitMove(owner_.DeclareLiteral({range, 0, 0, 0}), kMaskX, index, kMaskY, 0, 0);
    }
    Emit(IlInstruction(IlOp::BindResource, IlDstOperand(IlRegType::ImageDescriptor, range), {rangeAndIndex})
             .Set(il::bind::kNonUniform, resource.nonUniform));
    return IlSrcOperand(IlRegType::ImageDescriptor, range);
}

void DxbcResourceInstruction::ApplyTexelOffsets(IlResourceInstruction& access) const {
    if (texelOffsets_) {
        const auto [u, v, w] = *texelOffsets_;
        access.SetTexelOffsets(u, v, base_ == LdMs || base_ == Gather4C ? 0 : w);
    }
}

}  // namespace yub
