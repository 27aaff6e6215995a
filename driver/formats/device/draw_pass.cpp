// The draw path of internal operations: an operation becomes passes, each of which reserves its command space,
// rebuilds the targets, render state and built-in programs, and draws as many rectangles as fit, slice by slice.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <vector>

#include "compiler/include/hw/buffer_descriptor.h"
#include "driver/formats/device/op_register_image.h"
#include "driver/formats/format_codes.h"
#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"
#include "driver/formats/shader_library.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/registers.h"

namespace yub::iop {
namespace {

using packets::Opcode;

// The clip rectangles that one draw can apply at once. A longer list is worked through in groups
// of this size, with the same rectangles drawn again under each group.
constexpr uint32_t kClipRectsPerGroup = OpRegisterImage::kMaxClipRects;
// The pass's own packets beside its slices and rectangles: state, programs and the end of the pass.
constexpr uint32_t kPassDwords = 1144 + 9;
constexpr uint32_t kClipDwords = 13;
constexpr uint32_t kSliceDwords = 3;
constexpr uint32_t kReferences = 51;
// The dwords of one more draw of the same rectangles, and the most dwords of one vertex-data block.
constexpr uint32_t kRedrawDwords = 18;
// Held back by RectsThatFit beside the slice cost, so that the packets around the vertex data
// still fit once the rectangles have taken the rest of the room.
constexpr uint32_t kDrawOverhead = 27;
constexpr uint32_t kMaxVertexDataDwords = 16384;
constexpr uint32_t kRectPrimitive = 0x11;
constexpr uint32_t kTrianglePrimitive = 0x4;
// Both register numbers are offsets from the base of their own register block, as WriteRegisters
// takes them, so each must go with the opcode of that block: SetConfigReg here, SetContextReg for
// the next.
constexpr uint32_t kPrimitiveRegister = packets::kFirstPrimitiveTypeRegister - packets::kConfigRegBase;
constexpr uint32_t kResetIndexRegister = packets::kPrimitiveGroup - packets::kContextRegBase;
constexpr uint32_t kResetIndex = 0xFF;

// Usage codes of the host's residency notices.
constexpr uint32_t kUsageTarget = 0;
constexpr uint32_t kUsageDepth = 1;
constexpr uint32_t kUsageSource = 2;
constexpr uint32_t kUsageCoverageTarget = 11;
constexpr uint32_t kUsageResolveSource = 12;
constexpr uint32_t kUsageMetadataTarget = 13;

constexpr uint32_t kMultisampleFlag = 1 << 2;
constexpr uint32_t kSummaryFlag = 1 << 4;

// All three fields must be set. RectDataDwords, RectHeaderDwords and EmitRectData rely on this one
// test, so the size reserved and the data written agree on whether source rectangles are present.
bool HasSourceRects(const InternalOpRecord& record) {
    return record.srcCount > 0 && record.srcSurfaces && record.srcRects;
}

bool IsTriangleKind(OpKind kind) {
    return kind == OpKind::ThreeVertexRect || kind == OpKind::ThreeVertexRectWithDepthStencilState;
}

// The host keeps its resource key for the surface in the descriptor word after the CPU address.
uint32_t ClientKeyOf(const SurfaceDesc& surface) {
    return surface.cpuAddressHigh;
}

// A depth surface whose summary plane is in use must carry its further metadata words.
bool DepthMetadataComplete(const SurfaceDesc& surface) {
    const MetadataPlane& plane = surface.fastClearPlane;
    if (plane.allocation == 0 || (plane.flags & kSummaryFlag) == 0) {
        // A surface with no plane, or with the summary flag clear, passes without its further
        // words being looked at.
        return true;
    }
    return plane.sliceSize != 0 && plane.blockWidth != 0;
}

// Hands the whole batch to the host in one call and makes no call for an empty batch. The caller
// must have checked that noteUsage is set.
void SendNotices(const InternalOpDevice& device, const InternalOpRecord& record,
                 const std::vector<UsageNotice>& notices) {
    if (!notices.empty()) {
        device.callbacks.noteUsage(record.state->stream, notices.data(), static_cast<uint32_t>(notices.size()));
    }
}

}  // namespace

// Builds a 16-bit table with one bit for each combination of clip rectangles a pixel may lie in; a
// set bit lets the pixel through. The union sets each combination that has at least one used
// rectangle. One rectangle gives 0xAAAA, the odd combinations; two give 0xEEEE, all but 0, 4, 8
// and 12.
uint32_t ClipRuleForUnion(uint32_t count) {
    // The loop would yield 0 for an empty list, a rule that lets no pixel through, so no clipping
    // needs its own value.
    if (count == 0) {
        return OpRegisterImage::kNoClipRule;
    }
    const uint32_t inside = (1u << std::min(count, OpRegisterImage::kMaxClipRects)) - 1;
    uint32_t rule = 0;
    for (uint32_t combination = 0; combination < 16; ++combination) {
        if ((combination & inside) != 0) {
            rule |= 1u << combination;
        }
    }
    return rule;
}

// Turns a rectangle within a target of the given size; an unknown rotation returns it unchanged.
// For a quarter turn at width 100, {10, 20, 30, 40} first becomes {80, 10, 60, 30} and, after the
// swap below, {60, 10, 80, 30}.
InternalOpRect RotateRect(uint32_t rotation, int32_t width, int32_t height, const InternalOpRect& rect) {
    InternalOpRect out = rect;
    switch (static_cast<ChannelRotation>(rotation)) {
    case ChannelRotation::QuarterTurn: out = {width - rect.top, rect.left, width - rect.bottom, rect.right}; break;
    case ChannelRotation::HalfTurn:
        out = {width - rect.left, height - rect.top, width - rect.right, height - rect.bottom};
        break;
    case ChannelRotation::ThreeQuarterTurn:
        out = {rect.top, height - rect.left, rect.bottom, height - rect.right};
        break;
    default: return rect;
    }
    // Subtracting from the width or height reverses the order of two edges, so they are swapped
    // back to keep left <= right and top <= bottom.
    if (out.left > out.right) {
        std::swap(out.left, out.right);
    }
    if (out.top > out.bottom) {
        std::swap(out.top, out.bottom);
    }
    return out;
}

// Writes the rule first and then the corner pairs of the used rectangles. Corners beyond count
// keep their old register values, which does no harm because the rule ignores those rectangles.
void OpRegisterImage::SetClipRects(InternalOpState& state, const InternalOpRecord& record, const InternalOpRect* rects,
                                   uint32_t count) {
    constexpr uint32_t kRotatedClip = (1u << 19) | (1u << 20);
    // More rectangles than a group holds are dropped here, which also keeps the corner array in
    // bounds. DrawRects already passes them group by group.
    count = std::min(count, kMaxClipRects);
    words_[kClipRule] = packets::kClipRuleField.With(words_[kClipRule], ClipRuleForUnion(count));
    state.WriteContextReg(packets::kClipRule, words_[kClipRule]);

    std::array<uint32_t, 2 * kMaxClipRects> corners{};
    // Both flag bits must be set, and there must be a colour target, because the turn is made
    // within the size of target 0.
    const bool rotate = (record.flags & kRotatedClip) == kRotatedClip && record.dstCount > 0;
    for (uint32_t i = 0; i < count; ++i) {
        InternalOpRect rect = rects[i];
        if (rotate) {
            rect = RotateRect(record.channelRotation, static_cast<int32_t>(record.dstSurfaces[0].width),
                              static_cast<int32_t>(record.dstSurfaces[0].height), rect);
        }
        // Packs a corner with y in the high half and x in the low half, so (100, 50) becomes
        // 0x00320064. Clamping comes before the 15-bit mask; otherwise a coordinate of -1 would
        // turn into 32767 instead of 0.
        const auto corner = [](int32_t x, int32_t y, int32_t bound) {
            const auto cx = static_cast<uint32_t>(std::clamp(x, 0, bound)) & 0x7FFF;
            const auto cy = static_cast<uint32_t>(std::clamp(y, 0, bound)) & 0x7FFF;
            return cy << 16 | cx;
        };
        corners[2 * i] = corner(rect.left, rect.top, 16383);
        corners[2 * i + 1] = corner(rect.right, rect.bottom, 16384);
    }
    // A context-register run of 2k registers: the header counts 2k + 1 dwords after it.
    state.WriteRegisters(Opcode::SetContextReg, packets::kClipRectangles - packets::kContextRegBase,
                         std::span<const uint32_t>(corners.data(), 2 * count));
}

// Narrows the view of every colour target, and of the depth target if there is one, to a single
// slice by making it both first and last. RunDrawOp calls this before each slice's draws when the
// range has more than one.
void OpRegisterImage::SelectSlice(InternalOpState& state, const InternalOpRecord& record, uint32_t slice) const {
    const uint32_t view = packets::kTargetLastSlice(slice) | packets::kTargetFirstSlice(slice);
    for (uint32_t i = 0; i < record.dstCount; ++i) {
        state.WriteContextReg(packets::kColourTarget0.view + packets::kColourTargetStride * i, view);
    }
    if (record.depthSurface) {
        state.WriteContextReg(packets::kDepthTarget.view, view);
    }
}

// Picks the metadata plane that still has pending work, with the compression plane taking
// precedence over the fast-clear plane. The result points into the surface passed in, so it lives
// no longer than that surface; null means that no plane qualifies.
const MetadataPlane* GetMetadataDesc(const InternalOpDevice& device, const SurfaceDesc& surface) {
    if (!device.HasChipFlag(chip_flag::kPacketFiller)) {
        return nullptr;
    }
    if (device.GetTilingMode(surface) == addr::TileMode::LinearGeneral && surface.rowsPerSlice == 1) {
        return nullptr;
    }
    const MetadataPlane& compression = surface.compressionPlane;
    if (compression.IsPending() && compression.allocation != 0) {
        return &compression;
    }
    const MetadataPlane& fastClear = surface.fastClearPlane;
    using enum PixelFormat;
    const PixelFormat format = surface.format;
    // The range test depends on the order of the PixelFormat enumerators: formats placed between
    // these two count as metadata formats as well.
    const bool metadataFormat = (format >= FragmentMask2S1F && format <= FragmentMask16S8F) || format == D32Float;
    if (fastClear.IsPending() && fastClear.allocation != 0 && metadataFormat) {
        return &fastClear;
    }
    return nullptr;
}

// The vertex data of the internal draws: a rectangle is four dwords (left, top, right, bottom); a draw with source
// rectangles puts them after its own and leads with a header of four dwords, the count first. A triangle draw's data
// is six vectors of four dwords, three positions and three sets of attributes.
constexpr uint32_t kRectDwords = 4;
constexpr uint32_t kRectHeaderDwords = 4;
constexpr uint32_t kTriangleDwords = 24;

// The rectangles go into the data as the record holds them.
static_assert(sizeof(InternalOpRect) == kRectDwords * 4 && offsetof(InternalOpRect, top) == 1 * 4 &&
              offsetof(InternalOpRect, right) == 2 * 4 && offsetof(InternalOpRect, bottom) == 3 * 4);

// Padded to a full vector of four dwords, so that the rectangles after it start on the 16-byte
// record boundary that EmbedVertexData sets as the stride.
struct RectDataHeader {
    uint32_t count = 0;
    uint32_t unused[3] = {};
};
static_assert(sizeof(RectDataHeader) == kRectHeaderDwords * 4);

using DataVector = std::array<float, 4>;
// Copied into the stream as one block, so the member order is the layout the program reads:
// positions in the first 48 bytes, attributes in the next 48.
struct TriangleData {
    DataVector positions[3] = {};
    DataVector attributes[3] = {};
};
static_assert(sizeof(TriangleData) == kTriangleDwords * 4 && offsetof(TriangleData, attributes) == 12 * 4);

// The vertex data for count rectangles, without the header. Three rectangles take 12 dwords, or 24
// with sources. Outside the triangle kinds a non-zero vertexMode needs none, so callers that
// divide by this must allow for 0.
uint32_t RectDataDwords(const InternalOpRecord& record, uint32_t count) {
    if (IsTriangleKind(record.kind)) {
        return kTriangleDwords * count;
    }
    if (record.vertexMode != 0) {
        return 0;
    }
    return (HasSourceRects(record) ? 2 * kRectDwords : kRectDwords) * count;
}

uint32_t RectHeaderDwords(const InternalOpRecord& record) {
    return record.vertexMode == 0 && HasSourceRects(record) ? kRectHeaderDwords : 0;
}

// The checks run on to the end instead of stopping at the first failure, so an invalid tile mode
// index is reported as InvalidRequest even where an earlier check had settled on NotSupported.
OpStatus InternalOpDevice::ValidateTarget(const SurfaceDesc& surface) const {
    OpStatus result = OpStatus::Done;
    const PixelFormat format = surface.format;
    if (format >= PixelFormat::R32G32B32Float && format <= PixelFormat::R10G11B11Unorm &&
        ColorTargetFormatOf(format, 0) == 0) {
        result = OpStatus::NotSupported;
    }
    if (surface.samples > 1) {
        // A multisampled target is neither linear nor tiled in one dimension.
        if (GetTilingMode(surface) < addr::TileMode::Thin2D) {
            result = OpStatus::NotSupported;
        }
        // With the flag set, a multisampled target needs both its fast-clear plane and its
        // fragment mask plane; one alone is not enough. A single-sampled target may not carry the
        // flag at all.
        if ((surface.flags & kMultisampleFlag) != 0 &&
            (surface.fastClearPlane.allocation == 0 || surface.fragmentMaskPlane.allocation == 0)) {
            result = OpStatus::NotSupported;
        }
    } else if ((surface.flags & kMultisampleFlag) != 0) {
        result = OpStatus::NotSupported;
    }
    return IsModeIndexValid(surface.tileModeIndex) ? result : OpStatus::InvalidRequest;
}

// Checks the record without writing to the stream. The refusal computed first is applied at both
// exits below, so a refused operation reports NotSupported even if its surfaces would have made it
// InvalidRequest.
OpStatus InternalOpDevice::ValidateDrawOp(const InternalOpRecord& record) const {
    const bool refused =
        record.routeRequest == 1 || record.routeRequest == 2 || (record.options & op_option::kPredicated) != 0;
    OpStatus result = HasOption(option_flag::kNoDrawPath) ? OpStatus::NotSupported : OpStatus::Done;
    // Clip groups and rectangle batches cannot both span passes: the loop in RunDrawOp rewinds one
    // cursor and advances the other. A clip list longer than one group is therefore accepted only
    // with fewer than two rectangles.
    if (record.clipRectCount > kClipRectsPerGroup && record.rectCount >= 2) {
        result = OpStatus::NotSupported;
    }
    for (uint32_t i = 0; result == OpStatus::Done && i < record.dstCount; ++i) {
        result = ValidateTarget(record.dstSurfaces[i]);
    }
    const SurfaceDesc* depth = record.depthSurface;
    if (record.dstCount > 0 && depth && record.samples >= 2 && record.kind == OpKind::SplitDepthStencil) {
        // A depth copy onto the metadata it reads.
        const SurfaceDesc& target = record.dstSurfaces[0];
        // The two surfaces count as sharing metadata only if both allocation and offset match;
        // different offsets within one allocation are accepted.
        if ((target.flags & kMultisampleFlag) != 0 && (depth->flags & 3) != 0 &&
            target.fastClearPlane.allocation == depth->fastClearPlane.allocation &&
            target.fastClearPlane.offset == depth->fastClearPlane.offset) {
            return refused ? OpStatus::NotSupported : OpStatus::InvalidRequest;
        }
    }
    if (result == OpStatus::Done && record.kind == OpKind::DepthDecompress && record.auxSurface &&
        (!IsModeIndexValid(record.auxSurface->tileModeIndex) || !DepthMetadataComplete(*record.auxSurface))) {
        result = OpStatus::InvalidRequest;
    }
    // The depth target is checked too when the second surface passed.
    if (result == OpStatus::Done && depth &&
        (!IsModeIndexValid(depth->tileModeIndex) ||
         (record.kind != OpKind::DepthDecompress && !DepthMetadataComplete(*depth)))) {
        result = OpStatus::InvalidRequest;
    }
    return refused ? OpStatus::NotSupported : result;
}

// Collects a notice for each surface the draws touch, targets first, then depth, then sources, and
// sends them together. RunDrawOp calls it once, after the last check that can refuse the operation
// outright and before the first pass.
void InternalOpDevice::NotifyDrawUsage(const InternalOpRecord& record) const {
    if (!HasOption(option_flag::kUsageNotices) || !callbacks.noteUsage) {
        return;
    }
    std::vector<UsageNotice> notices;
    for (uint32_t i = 0; i < record.dstCount; ++i) {
        const SurfaceDesc& target = record.dstSurfaces[i];
        // A key of zero means the host has no resource to track for this surface, so there is
        // nothing to report.
        if (ClientKeyOf(target) == 0) {
            continue;
        }
        uint32_t code = kUsageTarget;
        if (static_cast<uint32_t>(record.kind) == 21) {
            // The earlier tests win, and an operation that meets none of them keeps the plain
            // target code.
            code = kUsageCoverageTarget;
        } else if (i == 0 && record.kind == OpKind::Resolve && record.resolveMode == resolve_mode::kFixedFunction) {
            // RunResolveOp binds the surface it reads as target 0 and the one it writes as target
            // 1, so only index 0 is reported as the resolve source.
            code = kUsageResolveSource;
        } else if (record.kind == OpKind::DecompressCompressionPlane) {
            code = kUsageMetadataTarget;
        }
        notices.push_back({ClientKeyOf(target), target.allocation, code, i});
    }
    if (const SurfaceDesc* depth = record.depthSurface) {
        if (ClientKeyOf(*depth) != 0) {
            notices.push_back({ClientKeyOf(*depth), depth->allocation, kUsageDepth, 0});
        }
        if (record.auxSurface && record.auxSurface != depth) {
            notices.push_back({ClientKeyOf(*record.auxSurface), record.auxSurface->allocation, kUsageDepth, 0});
        }
    }
    for (uint32_t i = 0; i < record.srcCount; ++i) {
        const SurfaceDesc& source = record.srcSurfaces[i];
        if (ClientKeyOf(source) == 0) {
            continue;
        }
        notices.push_back({ClientKeyOf(source), source.allocation, kUsageSource, i});
        // The plane may lie in an allocation of its own, so it gets a second notice under the same
        // key and index as its surface.
        if (const MetadataPlane* metadata = GetMetadataDesc(*this, source)) {
            notices.push_back({ClientKeyOf(source), metadata->allocation, kUsageSource, i});
        }
    }
    SendNotices(*this, record, notices);
}

// The dwords that grow with the slice count: the draw itself, the view selection and, if there are
// any, the clip registers. An empty or reversed range counts as 0 instead of wrapping round as an
// unsigned difference.
uint32_t InternalOpDevice::SliceDwords(const InternalOpRecord& record) const {
    const uint32_t slices = record.endSlice > record.firstSlice ? record.endSlice - record.firstSlice : 0;
    return slices * (familyDwordCount + kSliceDwords + (record.clipRectCount > 0 ? kClipDwords : 0));
}

// Reserves room for a pass with a single rectangle, the least that makes progress; DrawRects later
// fills whatever room is really left. State is begun only after the reservation succeeds, so a
// failure leaves the operation state as it was.
OpStatus InternalOpDevice::ReserveDrawPass(InternalOpRecord& record) {
    const uint32_t dwords = SliceDwords(record) + kPassDwords + RectDataDwords(record, 1) + RectHeaderDwords(record);
    const uint32_t references = HasOption(option_flag::kFewerReferences) ? kReferences - 1 : kReferences;
    OpStatus status = OpStatus::Done;
    if ((record.runState & op_run::kHostChain) == 0) {
        status = CheckRoom(record.state->stream, dwords, references);
    } else if (!callbacks.reserveInChain) {
        status = OpStatus::Incomplete;
    } else {
        const RoomRequest request{dwords, references};
        uint32_t accepted = 0;
        status = static_cast<OpStatus>(callbacks.reserveInChain(record.state->stream, &request, &accepted));
        // Bit 0 of the host's answer ends the chain mode: the flag is cleared in the record, so
        // later passes reserve through CheckRoom.
        if (status == OpStatus::Done && (accepted & 1) != 0) {
            record.runState &= ~op_run::kHostChain;
        }
    }
    if (status != OpStatus::Done) {
        return status;
    }
    // The pass starts from the default register image and empty binding tables.
    record.state->drawStateEnd.state = record.state;
    record.state->BeginOp(record);
    return OpStatus::Done;
}

// The order matters. Surfaces are bound before the bindings are gathered for the programs, the
// colour format word is read after SetDrawState, and the pixel program is emitted last because it
// takes the vertex program it is paired with.
OpStatus InternalOpDevice::SetUpDrawPass(InternalOpRecord& record) {
    InternalOpState& state = *record.state;
    BindDrawSurfaces(record);
    if (OpStatus status = SetDrawState(record); status != OpStatus::Done) {
        return status;
    }
    InternalShader* vertex = opState ? opState->GetVertexShader(VertexClassOf(record)) : nullptr;
    InternalPixelShader* pixel = opState ? opState->GetPixelShader(PixelShaderForOp(record)) : nullptr;
    if (!vertex || !pixel) {
        return OpStatus::NotSupported;
    }
    ShaderEmitInputs inputs = state.bindings.EmitInputs();
    inputs.colourFormatWord = state.registerImage.ColourFormatWord();
    if (OpStatus status = vertex->EmitVertexShader(state, inputs); status != OpStatus::Done) {
        return status;
    }
    return pixel->EmitPixelShader(state, inputs, *vertex);
}

// With neither direct space nor a host callback the answer is 0, which makes RectsThatFit return 0
// for an ordinary record and the pass end in NoRoom.
uint32_t InternalOpDevice::RoomLeft(const InternalOpRecord& record) const {
    if (directSpace) {
        return directSpaceLeft;
    }
    return callbacks.dwordsAvailable ? callbacks.dwordsAvailable(record.state->stream) : 0;
}

// Takes the smallest of three limits: the room left, the rectangles not yet drawn, and the size of
// one vertex-data block. If the fixed part is 100 dwords and 500 are left, 100 plain rectangles of
// four dwords fit.
uint32_t InternalOpDevice::RectsThatFit(const InternalOpRecord& record, uint32_t room) const {
    // A split linear range goes one rectangle per pass, and a clip list of several groups was
    // accepted only for a single rectangle.
    if ((record.runState & op_run::kSplitLinearRange) != 0 || record.clipRectCount > kClipRectsPerGroup) {
        return 1;
    }
    // Draws without vertex data cost 0 dwords per rectangle; counting at least one keeps both
    // divisions below defined.
    const uint32_t perRect = std::max(RectDataDwords(record, 1), 1u);
    const uint32_t fixed = SliceDwords(record) + RectHeaderDwords(record) + kDrawOverhead;
    const uint32_t fit = room > fixed ? (room - fixed) / perRect : 0;
    const uint32_t left = record.rectCount > record.nextRect ? record.rectCount - record.nextRect : 0;
    // A block holds 16384 / 4 = 4096 plain rectangles, or (16384 - 4) / 8 = 2047 with sources and
    // their header.
    const uint32_t blockLimit = (kMaxVertexDataDwords - RectHeaderDwords(record)) / perRect;
    return std::min({fit, left, blockLimit});
}

// The choice of vertex program depends on how many inputs the pixel program takes, so the pixel
// program is looked up first; a missing one counts as zero inputs. Checking, setup and data
// emission all go through here and so agree on the program.
VertexProgramId InternalOpDevice::VertexClassOf(const InternalOpRecord& record) const {
    const InternalPixelShader* pixel = opState ? opState->GetPixelShader(PixelShaderForOp(record)) : nullptr;
    return VertexShaderForOp(record, pixel ? pixel->inputCount : 0);
}

void InternalOpDevice::EmitVertexData(InternalOpRecord& record, uint32_t first, uint32_t count) {
    switch (VertexClassOf(record)) {
    case VertexProgramId::Rects:
    case VertexProgramId::RectsWithSources:
    case VertexProgramId::RectsWithNormalisedSources: EmitRectData(record, first, count); break;
    case VertexProgramId::Triangle: EmitTriangleData(record); break;
    default: break;
    }
}

// Reserves total dwords inside the command stream and points the vertex program's user data at
// them as a four-word buffer descriptor. Returns where the caller must write the data, or null,
// which both callers check before writing.
uint32_t* InternalOpDevice::EmbedVertexData(InternalOpRecord& record, uint32_t total, uint32_t bufferWord) {
    InternalOpState& state = *record.state;
    const uint32_t offset = state.EmbedData(total, 0);
    uint32_t* data = state.TakeData(total);
    // The size is in bytes on chips with the packet filler and in 16-byte records on the others.
    // Two plain rectangles are 8 dwords, hence 32 or 2.
    const uint32_t size = HasChipFlag(chip_flag::kPacketFiller) ? total * 4 : total / 4;
    const InternalShader* vertex = opState ? opState->GetVertexShader(VertexClassOf(record)) : nullptr;
    // Without a slot the program reads no vertex data: the registers beyond the user data stay unwritten.
    if (const UserDataDesc* slotDesc = vertex ? vertex->RectDataDesc() : nullptr) {
        constexpr uint32_t kRecordStride = 16;
        const uint32_t reg = packets::kVertexStage.userData + slotDesc->slot;
        // The first two descriptor words, address and stride, are written from the offset of the
        // embedded data; the size and format words follow at reg + 2.
        state.WriteShRegOffset(reg, offset, kRecordStride, false);
        const uint32_t words[2] = {size, bufferWord};
        state.WriteRegisters(Opcode::SetShaderReg, reg + 2 - packets::kShaderRegBase, words);
    }
    return data;
}

// Lays out the header, then all destination rectangles, then all source rectangles. Two rectangles
// with sources take 20 dwords: header in 0 to 3, destinations in 4 to 11, sources in 12 to 19.
void InternalOpDevice::EmitRectData(InternalOpRecord& record, uint32_t first, uint32_t count) {
    const uint32_t header = RectHeaderDwords(record);
    const uint32_t total = RectDataDwords(record, count) + header;
    constexpr uint32_t kRectBufferWord = sc::kConstantBufferFormatWord;
    uint32_t* data = EmbedVertexData(record, total, kRectBufferWord);
    if (!data) {
        return;
    }
    std::fill(data, data + total, 0u);
    std::byte* at = reinterpret_cast<std::byte*>(data);
    if (header == kRectHeaderDwords) {
        const RectDataHeader head = {.count = count};
        std::memcpy(at, &head, sizeof head);
        at += sizeof head;
    }
    // Both arrays are read from the same starting index, so each source stays paired with its
    // destination when a later pass resumes part way through the list. The write position moves on
    // after every copy.
    const auto put = [&at, count](const InternalOpRect* rects, uint32_t from) {
        std::memcpy(at, rects + from, sizeof(InternalOpRect) * count);
        at += sizeof(InternalOpRect) * count;
    };
    if (record.dstRects) {
        put(record.dstRects, first);
    }
    // A header is present only when HasSourceRects holds, so srcRects is known to be non-null
    // here.
    if (header == kRectHeaderDwords) {
        put(record.srcRects, first);
    }
}

// Fills one block of three vertices, either from the record's first destination rectangle or, with
// a non-zero vertexMode, from explicit positions. Inputs the record lacks stay zero.
void InternalOpDevice::EmitTriangleData(InternalOpRecord& record) {
    const bool rectangle = record.vertexMode == 0;
    const uint32_t total = kTriangleDwords + RectHeaderDwords(record);
    constexpr uint32_t kTriangleBufferWord =
        sc::BufferFormatWord(sc::HwDataFormat::X32Y32Z32W32, sc::HwNumberFormat::Float);
    uint32_t* data = EmbedVertexData(record, total, kTriangleBufferWord);
    if (!data) {
        return;
    }
    std::fill(data, data + total, 0u);
    TriangleData triangle;
    // Vector i covers floats 4i to 4i + 3. The rectangle case asks for attribute vector 3, so that
    // array must hold at least 16 floats.
    const auto vectorAt = [](const float* vectors, uint32_t index) {
        DataVector vector;
        std::copy_n(vectors + vector.size() * index, vector.size(), vector.begin());
        return vector;
    };
    const auto attributes = [&](std::array<uint32_t, 3> from) {
        if (record.vertexAttributes) {
            for (uint32_t v = 0; v < from.size(); ++v) {
                triangle.attributes[v] = vectorAt(record.vertexAttributes, from[v]);
            }
        }
    };
    if (rectangle) {
        if (record.dstRects && record.rectCount > 0) {
            const InternalOpRect& r = record.dstRects[0];
            const auto fx = [](int32_t v) { return static_cast<float>(v); };
            // Only three corners are given, top left, top right and bottom left; the rectangle
            // primitive completes the fourth.
            triangle.positions[0] = {fx(r.left), fx(r.top), 0.0f, 1.0f};
            triangle.positions[1] = {fx(r.right), fx(r.top), 0.0f, 1.0f};
            triangle.positions[2] = {fx(r.left), fx(r.bottom), 0.0f, 1.0f};
        }
        // The fourth corner's attributes go with the third vertex.
        attributes({0, 1, 3});
    } else {
        if (record.trianglePositions) {
            for (uint32_t v = 0; v < std::size(triangle.positions); ++v) {
                triangle.positions[v] = vectorAt(record.trianglePositions, v);
            }
        }
        attributes({0, 1, 2});
    }
    std::memcpy(data, &triangle, sizeof triangle);
}

// Writes the vertex data once and then draws it under one clip group after another while room
// lasts. The record's cursors move on as it goes, which is how RunDrawOp sees progress and where
// the next pass resumes.
void InternalOpDevice::DrawRects(InternalOpRecord& record) {
    InternalOpState& state = *record.state;
    const uint32_t fixed = SliceDwords(record);
    const uint32_t count = RectsThatFit(record, RoomLeft(record));
    EmitVertexData(record, record.nextRect, count);
    // The explicit triangle is drawn as a triangle list, everything else as rectangles of three vertices.
    const uint32_t primitive = record.vertexMode == 1 ? kTrianglePrimitive : kRectPrimitive;
    for (;;) {
        if (record.clipRectCount != 0) {
            // The last group may be short: with groups of four, ten clip rectangles give draws
            // under 4, 4 and 2.
            const uint32_t group = std::min(record.clipRectCount - record.nextClipRect, kClipRectsPerGroup);
            state.registerImage.SetClipRects(state, record, record.clipRects + record.nextClipRect, group);
            record.nextClipRect += group;
        }
        if (IsWideChip()) {
            state.WritePrimitiveSetup(primitive, kResetIndex);
        } else {
            state.WriteRegisters(Opcode::SetConfigReg, kPrimitiveRegister, std::span<const uint32_t>(&primitive, 1));
            state.WriteRegisters(Opcode::SetContextReg, kResetIndexRegister,
                                 std::span<const uint32_t>(&kResetIndex, 1));
        }
        // Three vertices per rectangle, for the triangle list as well as for the rectangle
        // primitive.
        state.WriteDrawAuto(3 * count);
        ++record.drawCount;
        // Without clip rectangles both sides are 0 and the loop ends after one draw. If room runs
        // short first, nextClipRect stays at the first group not yet applied and the next pass
        // goes on from there.
        if (record.nextClipRect >= record.clipRectCount || fixed + kRedrawDwords > RoomLeft(record)) {
            break;
        }
    }
    if ((record.runState & op_run::kSplitLinearRange) != 0 && record.dstRects) {
        for (uint32_t i = 0; i < count; ++i) {
            const InternalOpRect& rect = record.dstRects[record.nextRect + i];
            // The area is taken as right times bottom, which holds for rectangles that start at
            // (0, 0): {0, 0, 256, 4} takes 1024 off the remainder.
            record.remaining -= static_cast<uint32_t>(rect.right) * static_cast<uint32_t>(rect.bottom);
        }
    }
    record.nextRect += count;
}

// Runs the operation pass by pass until both cursors reach their ends. The cursors live in the
// record, so progress made by finished passes stays there when a later pass fails.
OpStatus InternalOpDevice::RunDrawOp(InternalOpRecord& record) {
    if (!record.state) {
        return OpStatus::InvalidRequest;
    }
    if (OpStatus status = ValidateDrawOp(record); status != OpStatus::Done) {
        return status;
    }
    // A program that the chip's variant does not carry whole (its machine code, or the output-patch rows of a
    // pixel program with colour targets) cannot draw the operation: refused before anything is written, so that
    // the caller may take another way. So is a kind whose constants the record cannot give.
    const InternalShader* vertex = opState ? opState->GetVertexShader(VertexClassOf(record)) : nullptr;
    const InternalPixelShader* pixel = opState ? opState->GetPixelShader(PixelShaderForOp(record)) : nullptr;
    if (!vertex || !vertex->CanEmit() || !pixel || !pixel->CanEmit() || !HasKindConstants(record)) {
        return OpStatus::NotSupported;
    }
    NotifyDrawUsage(record);
    InternalOpState& state = *record.state;
    while (record.nextRect < record.rectCount || record.nextClipRect < record.clipRectCount) {
        // Each pass starts from fresh registers, so the cursor that is not being split goes back
        // to 0: the one rectangle is drawn again for further clip groups, or the one clip group is
        // set again for further rectangles.
        if (record.clipRectCount > kClipRectsPerGroup && record.rectCount == 1) {
            record.nextRect = 0;
        } else if (record.clipRectCount <= kClipRectsPerGroup && record.rectCount >= 1) {
            record.nextClipRect = 0;
        }
        const uint32_t firstRect = record.nextRect;
        const uint32_t firstClip = record.nextClipRect;
        // The counter is compared after the pass, which shows whether a reservation was refused at
        // any point within it.
        const uint32_t refused = state.refusedReservations;
        OpStatus status = ReserveDrawPass(record);
        if (status == OpStatus::Done) {
            status = SetUpDrawPass(record);
        }
        if (status == OpStatus::Done) {
            // Every slice draws the same rectangles under the same clip rectangles.
            const bool severalSlices = record.endSlice - record.firstSlice > 1;
            for (uint32_t slice = record.firstSlice; slice < record.endSlice; ++slice) {
                if (severalSlices) {
                    // DrawRects has moved both cursors on for the previous slice. Without the
                    // rewind the second slice would draw the next rectangles instead of the same
                    // ones.
                    record.nextRect = firstRect;
                    record.nextClipRect = firstClip;
                    state.registerImage.SelectSlice(state, record, slice);
                }
                DrawRects(record);
            }
            state.SyncForKind(record);
            // A pass that drew nothing would be repeated for ever. Clip groups count as progress only where the
            // next pass does not apply them again from the first.
            const bool clipsRewound = record.clipRectCount <= kClipRectsPerGroup && record.rectCount >= 1;
            // An empty slice range also ends here: no slice is drawn, no cursor moves, and the
            // status becomes NoRoom.
            if (record.nextRect == firstRect && (clipsRewound || record.nextClipRect == firstClip)) {
                status = OpStatus::NoRoom;
            }
            // The host refused space inside the room it had granted: the pass is not whole in the stream.
            if (state.refusedReservations != refused) {
                // The cursors return to the start of the pass, so the record does not count its
                // rectangles as drawn.
                record.nextRect = firstRect;
                record.nextClipRect = firstClip;
                status = OpStatus::NoRoom;
            }
        }
        // The report goes with the operation's stream, like every callback of the pass.
        if (HasOption(option_flag::kProgressReports) && callbacks.reportDraws) {
            callbacks.reportDraws(state.stream, record.drawCount);
        }
        // Counts are per pass. The report above is made for a failed pass as well, and the reset
        // keeps its draws out of the next one.
        record.drawCount = 0;
        if (status != OpStatus::Done) {
            return status;
        }
    }
    return OpStatus::Done;
}

// Expresses the resolve as a draw with two colour targets, the source in slot 0 and the
// destination in slot 1, covering the whole source surface, and hands it to RunDrawOp as a
// separate record.
OpStatus InternalOpDevice::RunResolveOp(InternalOpRecord& record) {
    if (record.srcCount == 0 || !record.srcSurfaces || record.dstCount == 0 || !record.dstSurfaces) {
        return OpStatus::InvalidRequest;
    }
    constexpr uint32_t kCarriedFlags = (1u << 7) | (1u << 8) | (1u << 27);
    const SurfaceDesc& source = record.srcSurfaces[0];
    if (source.slice != record.dstSurfaces[0].slice) {
        return OpStatus::NotSupported;
    }
    // The draw needs its targets side by side in one array, so both descriptors are copied. The
    // resolve record points at this array and at the rectangle below, both locals, and must not be
    // used after this function returns.
    std::array<SurfaceDesc, 2> targets = {source, record.dstSurfaces[0]};
    InternalOpRecord resolve;
    InitInternalOpRecord(*this, resolve);
    resolve.kind = OpKind::Resolve;
    resolve.resolveMode = resolve_mode::kFixedFunction;
    // Only these three flag bits pass from the caller's record to the draw; the others are masked
    // off.
    resolve.flags = record.flags & kCarriedFlags;
    resolve.state = record.state;
    resolve.samples = record.samples;
    resolve.maxSampleDistance = record.maxSampleDistance;
    resolve.dstSurfaces = targets.data();
    resolve.dstCount = 2;
    if ((source.flags & surface_flag::kPerPixelSamplePositions) != 0) {
        resolve.options |= op_option::kPerPixelPositions;
    }
    resolve.targetLayout = source.layout;
    const InternalOpRect whole{0, 0, static_cast<int32_t>(source.pitch), static_cast<int32_t>(source.rowsPerSlice)};
    resolve.rectCount = 1;
    resolve.dstRects = &whole;
    resolve.writeMask = kAllChannels;
    CopyRecordTail(record, resolve);
    if (OpStatus status = RunDrawOp(resolve); status != OpStatus::Done) {
        return status;
    }
    // The caller's cursor moves only on success. After a failure it still shows the resolve as not
    // done.
    record.nextRect = resolve.nextRect;
    return OpStatus::Done;
}

}  // namespace yub::iop
