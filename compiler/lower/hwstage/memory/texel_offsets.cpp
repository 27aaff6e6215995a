// An image instruction takes its texel offsets packed into one operand, a byte for each coordinate. The loads that
// address texels by integer coordinates have no such operand; they add the offsets to the coordinates instead.

#include <array>

#include "compiler/ir/inst.h"
#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/ir/resource_dimension.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/memory/memory_access.h"
#include "compiler/lower/hwstage/operands/sources.h"

namespace yub::sc {
namespace {

// Six bits are kept of each per-lane offset, so the sign bits of a negative one cannot spill into
// its neighbour's byte: -1 becomes 0x3f.
constexpr uint32_t kOffsetBits = 0x3f;
constexpr uint32_t kBitsPerOffset = 8;

bool AddsOffsetsToCoordinates(const ScInst& inst) {
    using enum IrOp;
    return inst.Is(ImageLoadMip, ImageLoadMipIndexed, LoadSampleMap, LoadSampleMapIndexed);
}

// The IL keeps twice each offset.
int32_t OffsetOf(uint8_t field) {
    // The cast must come before the shift so that the sign survives: 0xfe is -2 and gives -1,
    // where an unsigned shift would give 127.
    return static_cast<int8_t>(field) >> 1;
}

// The source of the per-lane offsets: the last of the opcode's own, before those that pick the resource.
int OffsetSrc(const ScInst& inst) {
    // With the resource at source 4 and the sampler at 5, the offsets are source 3. Without a
    // resource source, they are the last source.
    const int resource = inst.opInfo->ResourceSrcIndex(inst);
    const int sampler = inst.opInfo->SamplerSrcIndex(inst);
    if (resource == ScOpInfo::kNoSource) {
        return inst.NumSrcs();
    }
    return (sampler == ScOpInfo::kNoSource ? resource : std::min(resource, sampler)) - 1;
}

void AddToCoordinates(HwStageLowering& lowering, const ScInst& inst, McInst& image) {
    const uint32_t components = OffsetComponentCount(inst.ResourceDim());
    const std::optional<ScSamplerState>& controls = inst.Payload().resource.sampler;
    McBuilder b = lowering.Builder();
    std::array<McValue, kNumChannels> parts;
    uint32_t count = 0;
    // The used channels are packed without gaps, and `count` sizes the merged vector. Only a
    // channel below `components` with a nonzero field gets an addition; the others, w among them,
    // pass through unchanged.
    for (int c : SwizzleUsedComponents(inst.GetSrcSwizzle(1))) {
        const McValue coordinate = PlainSrcValue(lowering, inst, 1, c);
        const uint8_t field = controls && c < kChannelW ? controls->texelOffsets[c] : 0;
        parts[count++] =
            field != 0 && static_cast<uint32_t>(c) < components ? b.AddU32(OffsetOf(field), coordinate) : coordinate;
    }
    image.AssignSrc(0, b.MergeTo(McDst::Vector(4 * count), std::span(parts.data(), count)));
}

}  // namespace

// Constant offsets win over per-lane ones. Where the offsets are added to the coordinates,
// `position` is not used; where there are none at all, neither the operand nor the opcode's offset
// variant is set.
void LowerTexelOffset(HwStageLowering& lowering, const ScInst& inst, McInst& image, uint32_t position) {
    if (AddsOffsetsToCoordinates(inst)) {
        return AddToCoordinates(lowering, inst, image);
    }
    McImageInst& access = *image.As<McImageInst>();
    McBuilder b = lowering.Builder();
    const std::optional<ScSamplerState>& controls = inst.Payload().resource.sampler;
    if (controls && std::ranges::any_of(controls->texelOffsets, [](uint8_t field) { return field != 0; })) {
        uint32_t packed = 0;
        for (uint32_t c = 0; c < controls->texelOffsets.size(); ++c) {
            // The mask confines a negative offset to its own byte. Fields 2 and 0xfe stand for 1
            // and -1, and pack to 0xff01.
            packed |= (static_cast<uint32_t>(OffsetOf(controls->texelOffsets[c])) & 0xff) << (kBitsPerOffset * c);
        }
        access.AssignSrc(position, b.Move(packed));
        access.variant.texelOffset = true;
        return;
    }
    if (!HasOffsetSource(inst.Opcode())) {
        return;
    }
    const int src = OffsetSrc(inst);
    access.variant.texelOffset = true;
    McValue packed;
    for (int c : SwizzleUsedComponents(inst.GetSrcSwizzle(src))) {
        McValue offset = b.And(PlainSrcValue(lowering, inst, src, c), kOffsetBits);
        // The offset of x already sits in the lowest byte; y moves up by 8 bits and z by 16.
        if (c > kChannelX) {
            offset = b.Shl(offset, kBitsPerOffset * static_cast<uint32_t>(c));
        }
        packed = packed ? b.Or(packed, offset) : offset;
    }
    access.AssignSrc(position, packed);
}

}  // namespace yub::sc
