// The variables of a stage's interface, as they are reported to the client.

#include <algorithm>

#include "compiler/core/compiler.h"
#include "compiler/mc/target/mc_target.h"
#include "compiler/mc/target/stage/setup_steps.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

// Both colours report under the number of Semantic::Color, cast straight to a usage, so those two
// enums must stay aligned there as well as in the default case.
IlUsage UsageOf(Semantic semantic) {
    switch (semantic) {
    case Semantic::PrimaryColor:
    case Semantic::SecondaryColor: return static_cast<IlUsage>(Semantic::Color);
    case Semantic::RenderTargetIndex: return IlUsage::RenderTargetArrayIndex;
    case Semantic::ViewportIndex: return IlUsage::ViewportArrayIndex;
    case Semantic::ClipDistance: return IlUsage::ClipDistance;
    case Semantic::CullDistance: return IlUsage::CullDistance;
    case Semantic::PrimitiveId: return IlUsage::PrimitiveId;
    case Semantic::IsFrontFace: return IlUsage::IsFrontFace;
    case Semantic::SampleIndex: return IlUsage::SampleIndex;
    case Semantic::StreamId: return IlUsage::StreamId;
    // The semantics before Generic are numbered as their usages.
    default: return semantic < Semantic::Generic ? static_cast<IlUsage>(semantic) : IlUsage::Generic;
    }
}

// Takes the declaration by value so that the channel map is filled in on a copy, and returns the
// stored entry so that a caller can still adjust it. A full table aborts with TooManyInputs, for
// outputs as well as inputs.
InterfaceDecl& Append(ScCompiler& compiler, std::span<InterfaceDecl> table, uint32_t& count, InterfaceDecl decl) {
    if (count == table.size()) {
        compiler.Abort(ScStatus::TooManyInputs);
    }
    // Each channel in the mask maps to itself and the rest to kNoChannel: a mask of 0b0101 keeps
    // channels 0 and 2 and leaves 1 and 3 unmapped.
    for (uint8_t c = 0; c < kNumChannels; ++c) {
        decl.channelMap[c] = (decl.mask >> c) & 1 ? c : InterfaceDecl::kNoChannel;
    }
    return table[count++] = decl;
}

}  // namespace

uint32_t InterfaceUsageOf(Semantic semantic) {
    return ToUnderlying(UsageOf(semantic));
}

void McTarget::DeclareInterfaceVar(const InterfaceDecl& decl) {
    const ShaderStage stage = compiler_.Stage();
    if (stage == ShaderStage::Pixel) {
        Append(compiler_, pixelInputs_, pixelInputCount_, decl);
        return;
    }
    InterfaceDecl& output = Append(compiler_, outputs_, outputCount_, decl);
    // Append has just built the map from the mask, so this override has to follow it. Every
    // channel of fog then reads x.
    if (decl.usage == InterfaceUsageOf(Semantic::Fog)) {
        output.channelMap.fill(kChannelX);
    }
    if (stage == ShaderStage::Geometry || stage == ShaderStage::Compute || FeedsGeometry()) {
        shader.maxOutputReg = std::max(shader.maxOutputReg, static_cast<int32_t>(decl.slot));
    }
}

bool McTarget::IsStreamSelected(uint32_t stream) const {
    // The same field is a bit mask or a stream number, depending on the mode: 2 selects stream 1
    // as a mask but stream 2 as a number. The test for -1 comes first because, as a mask, -1 would
    // select every stream.
    const int32_t selected = shader.selectedStreams;
    return selected != -1 && (IsStreamMaskMode() ? (selected >> stream) & 1 : selected == static_cast<int32_t>(stream));
}

// A stream that is not rasterised keeps only the registers that the client streams out.
void McTarget::DeclareStreamOutput(uint32_t stream, const InterfaceDecl& decl) {
    OutputStream& outputs = shader.streams[stream];
    if (IsStreamSelected(stream)) {
        outputs.AddReg(decl.slot);
    } else if (!outputs.HasReg(decl.slot)) {
        return;
    }
    // Usage and slot must both match, so two usages that share a slot keep separate entries. Masks
    // 0b0011 and 0b0100 for the same pair leave one entry with 0b0111.
    for (InterfaceDecl& known : std::span(outputs.decls).first(outputs.declCount)) {
        if (known.usage == decl.usage && known.slot == decl.slot) {
            known.mask |= decl.mask;
            return;
        }
    }
    Append(compiler_, outputs.decls, outputs.declCount, decl);
}

void McTarget::SelectStreams() {
    if (IsStreamOutEnabled()) {
        // A mask is taken as it is, while a single number counts only if one was given and that
        // stream is used. Otherwise -1 selects nothing. Without stream-out the field keeps the
        // value it had.
        const bool stands = IsStreamMaskMode() || (HasStreamSelect() && IsStreamUsed(StreamSelect()));
        shader.selectedStreams = stands ? static_cast<int32_t>(StreamSelect()) : -1;
    }
}

// Reads selectedStreams through IsStreamSelected, so the selection has to be settled before this
// runs. In mask mode several streams can add to the same table, in ascending order of stream.
void McTarget::DeclareSelectedStreams() {
    for (uint32_t stream = 0; stream < kStreamCount; ++stream) {
        if (IsStreamSelected(stream)) {
            for (const InterfaceDecl& decl : StreamDecls(stream)) {
                DeclareInterfaceVar(decl);
            }
        }
    }
}

}  // namespace yub::sc
