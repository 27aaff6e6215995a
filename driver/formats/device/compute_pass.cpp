// The compute path of internal operations: one dispatch of a built-in compute program over the destination
// rectangle, for buffer-style copies, fills and clears.

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"
#include "driver/formats/shader_library.h"

namespace yub::iop {
namespace {

// Room asked for once, before the pass writes anything. A pass that grows past these numbers needs
// them raised, since a reservation refused later makes RunComputeOp report NoRoom.
constexpr uint32_t kComputeDwords = 125;
constexpr uint32_t kComputeReferences = 12;
constexpr uint32_t kUsageOutput = 4;
constexpr uint32_t kUsageResource = 3;
// A bit of the record's flags, looked at for copies alone: their linear surfaces are then seen as
// one long row.
constexpr uint32_t kBufferForm = 1u << 18;
constexpr uint32_t kComputePassNotice = 1;
// The last word of a depth clear's constants: one value for a depth target, another for any other.
constexpr uint32_t kDepthClearLastWordOfDepth = 0xFFF;
constexpr uint32_t kDepthClearLastWordOtherwise = 0xF;
// The programs' constants take a switch that is on as a word of all ones.
constexpr uint32_t kConstantSwitchOn = 0xFFFFFFFF;

// The key travels in the cpuAddressHigh field; 0 keeps a surface out of the usage notices.
uint32_t ClientKeyOf(const SurfaceDesc& surface) {
    return surface.cpuAddressHigh;
}

}  // namespace

// Brackets a depth between two 14-bit codes, lo and hi. For 0.5 the scaled value is 65536, so lo
// is 65533 >> 3 = 8191 and hi is 65539 >> 3 = 8192. For 1.0 both are 16383, hi by the clamp from
// 16384. A depthStencil of 0 packs both ends, any other value the upper end and the distance.
uint32_t PackDepthRange(uint32_t depthStencil, float depth) {
    // depth x 2^17, truncated, from the float's fields.
    const auto bits = std::bit_cast<uint32_t>(depth);
    const auto exponent = static_cast<int32_t>((bits >> 23) & 0xFF);
    int32_t value = 0;
    // Exponents up to 107 mean magnitudes below 2^-19, which truncate to 0 after scaling; zero and
    // denormals keep the 0 as well.
    if (exponent > 107) {
        const int64_t mantissa = (bits & 0x7FFFFF) | 0x800000;
        // The mantissa counts in units of 2^-23, hence the 23 taken off beside the bias of 127,
        // and 17 is the scale. For 1.0 the shift is -6, and 0x800000 >> 6 is 131072, or 2^17.
        const int32_t shift = exponent - 127 + 17 - 23;
        // A left shift below 40 keeps the 24-bit mantissa within the 63 value bits of int64_t.
        const int64_t magnitude = shift >= 0 ? (shift < 40 ? mantissa << shift : 0) : mantissa >> -shift;
        const int64_t clampedMagnitude = std::min<int64_t>(magnitude, INT32_MAX);
        value = static_cast<int32_t>((bits >> 31) != 0 ? -clampedMagnitude : clampedMagnitude);
    }
    // The lower bound matters at depth 0, where (0 - 3) >> 3 is -1.
    const auto clampCode = [](int32_t code) { return static_cast<uint32_t>(std::clamp(code, 0, 16383)); };
    // One code spans 8 scaled steps. A margin of 3 on either side makes lo and hi differ by at
    // most 1, and only near a boundary between codes.
    const uint32_t lo = clampCode((value - 3) >> 3);
    const uint32_t hi = clampCode((value + 3) >> 3);
    if (depthStencil == 0) {
        // hi lands in bits 18 to 31, lo in bits 4 to 17.
        return (hi << 14 | lo) << 4;
    }
    // hi stays at bit 18, while the distance, 0 or 1, starts at bit 12.
    return (hi << 6 | (hi - lo)) << 12;
}

// Only chips with the kPacketFiller flag get a replaced format. SetComputeBindings compares the
// result with the format passed in, and a difference switches the copy to the per-channel
// constants.
PixelFormat GetBufferViewFormat(const InternalOpDevice& device, PixelFormat format) {
    if (!device.HasChipFlag(chip_flag::kPacketFiller)) {
        return format;
    }
    // The packed formats are seen as whole 16-bit or 8-bit elements.
    using enum PixelFormat;
    // The ranges follow the order of the enumerators in PixelFormat: one inserted between two
    // bounds is replaced too.
    const auto within = [format](PixelFormat first, PixelFormat last) { return format >= first && format <= last; };
    if (within(B5G6R5Unorm, R5G5B5A1Unorm) || within(R5G6B5Unorm, A1B5G5R5Uint) ||
        within(A4R4G4B4Unorm, A4B4G4R4Unorm)) {
        return R16Uint;
    }
    if (within(B2G3R3Unorm, B2G3R3Uint) || within(R4A4Unorm, R4A4Uint)) {
        return R8Uint;
    }
    return format;
}

// Touches neither stream nor record, so RunComputeOp can refuse an operation before anything is
// written.
OpStatus InternalOpDevice::ValidateComputeOp(const InternalOpRecord& record) const {
    if (record.dstCount == 0 || !record.dstSurfaces) {
        return OpStatus::InvalidRequest;
    }
    const SurfaceDesc& target = record.dstSurfaces[0];
    OpStatus result = IsModeIndexValid(target.tileModeIndex) ? OpStatus::Done : OpStatus::InvalidRequest;
    if (record.kind == OpKind::Copy) {
        if (record.srcCount > 0 && record.srcSurfaces && !IsModeIndexValid(record.srcSurfaces[0].tileModeIndex)) {
            result = OpStatus::InvalidRequest;
        }
        // A buffer-form copy needs a linear side: a LinearGeneral destination or a linear source.
        // This check comes last, so NotSupported takes the place of an earlier InvalidRequest.
        if ((record.flags & kBufferForm) != 0 && GetTilingMode(target) != addr::TileMode::LinearGeneral &&
            !IsSourceLinear(record)) {
            result = OpStatus::NotSupported;
        }
    }
    return result;
}

// Silent unless the device has the option and the host gave the callback. The last word of a
// notice is the surface's index within its own list, so destinations and sources both count from
// 0.
void InternalOpDevice::NotifyComputeUsage(const InternalOpRecord& record) const {
    if (!HasOption(option_flag::kUsageNotices) || !callbacks.noteUsage) {
        return;
    }
    std::vector<UsageNotice> notices;
    for (uint32_t i = 0; i < record.dstCount; ++i) {
        const SurfaceDesc& target = record.dstSurfaces[i];
        if (ClientKeyOf(target) != 0) {
            notices.push_back({ClientKeyOf(target), target.allocation, kUsageOutput, i});
        }
    }
    for (uint32_t i = 0; i < record.srcCount; ++i) {
        const SurfaceDesc& source = record.srcSurfaces[i];
        if (ClientKeyOf(source) == 0) {
            continue;
        }
        notices.push_back({ClientKeyOf(source), source.allocation, kUsageResource, i});
        if (const MetadataPlane* metadata = GetMetadataDesc(*this, source)) {
            // Metadata can sit in an allocation of its own, so it gets a second notice under the
            // key and index of its surface.
            notices.push_back({ClientKeyOf(source), metadata->allocation, kUsageResource, i});
        }
    }
    if (!notices.empty()) {
        callbacks.noteUsage(record.state->stream, notices.data(), static_cast<uint32_t>(notices.size()));
    }
}

// Asks for the room first, so a refusal returns before the stream is prepared. The bindings are
// emptied last, which is why SetComputeBindings must run after this and not before.
OpStatus InternalOpDevice::BeginComputePass(InternalOpRecord& record) {
    InternalOpState& state = *record.state;
    if (OpStatus status = CheckRoom(state.stream, kComputeDwords, kComputeReferences); status != OpStatus::Done) {
        return status;
    }
    state.PrepareStream(record);
    if (IsWideChip()) {
        state.WriteWideChipComputeDefaults();
    } else {
        state.WriteComputeDefaults();
    }
    if (callbacks.opStart) {
        callbacks.opStart(state.stream, kComputePassNotice);
    }
    state.bindings.Reset();
    return OpStatus::Done;
}

namespace {

// The whole of a linear surface as one row.
SurfaceDesc BufferView(const SurfaceDesc& surface) {
    SurfaceDesc view = surface;
    // The pitch counts rather than the width, so padding at the row ends keeps its place: pitch
    // 256 with 64 rows gives one row of 16384 elements.
    view.width = surface.pitch * surface.rowsPerSlice;
    view.height = 1;
    view.rowsPerSlice = 1;
    view.pitch = view.width;
    return view;
}

// The compute constants of the clears and copies: a clear's value; a copy's pitches and extent, then the corners it
// copies to and from, and for a copy through the channels each channel's mask, offset and scale.
enum ComputeSlot : uint32_t {
    // Clears and copies share slot 0; the record's kind picks one of them, so they never meet in
    // one dispatch.
    kClearValue = 0,
    kCopyExtent = 0,
    kCopyCorners = 1,
    kChannelMasks = 2,
    kChannelOffsets = 3,
    kChannelScales = 4,
};

// Takes words as they are: a float has to be passed as its bits.
ConstantVector Raw(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return {a, b, c, d};
}

uint32_t AsWord(int32_t value) {
    return static_cast<uint32_t>(value);
}

// A depth clear's depth range, metadata flags and last word; a colour clear's colour, converted where it was.
void SetClearConstants(OpBindings& bindings, const InternalOpRecord& record) {
    // Without kClearColor the clear counts as a depth clear, even when no depth surface is given;
    // the range is then packed in the form for depthStencil 0.
    if ((record.flags & op_flag::kClearColor) == 0) {
        const bool depth = record.depthSurface && IsDepthStencilFormat(record.depthSurface->format);
        bindings.SetConstant(OpBindings::kComputeStage, kClearValue,
                             Raw(PackDepthRange(depth ? 1 : 0, record.depthValue),
                                 (record.flags & op_flag::kMetadataDepthClear) != 0 ? 1u : 0u,
                                 (record.flags & op_flag::kMetadataStencilClear) != 0 ? 1u : 0u,
                                 depth ? kDepthClearLastWordOfDepth : kDepthClearLastWordOtherwise));
        return;
    }
    const uint32_t* value = (record.runState & op_run::kConvertedColor) != 0 ? record.convertedColor : record.color;
    // A record without a colour clears to four zero words.
    ConstantVector color{};
    if (value) {
        std::copy(value, value + 4, color.begin());
    }
    bindings.SetConstant(OpBindings::kComputeStage, kClearValue, color);
}

}  // namespace

// Describes where each channel sits inside a packed element. Widths 5, 6, 5 mapped to components
// 2, 1, 0 give masks 31, 63, 31 and offsets 11, 5, 0. The caller must pass the surface with its
// own format, not the 16-bit or 8-bit view, and dstRects must be set.
void InternalOpDevice::SetChannelCopyConstants(InternalOpRecord& record, const SurfaceDesc& destination) {
    OpBindings& bindings = record.state->bindings;
    const FormatRecord* format = RecordOf(destination.format);
    if (!format) {
        return;
    }
    ConstantVector masks{};
    std::array<uint32_t, 4> widthBySource{};
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t width = format->channelBits[i];
        masks[i] = LowMask(width);
        const auto select = static_cast<uint32_t>(format->channelMap[i]);
        // Selectors from 4 up name no stored component and so add no width to the offsets.
        if (select < 4) {
            widthBySource[select] = width;
        }
    }
    ConstantVector offsets{};
    for (uint32_t i = 0; i < 4; ++i) {
        switch (format->channelMap[i]) {
        case ChannelSource::Component1: offsets[i] = widthBySource[0]; break;
        case ChannelSource::Component2: offsets[i] = widthBySource[0] + widthBySource[1]; break;
        case ChannelSource::Component3: offsets[i] = widthBySource[0] + widthBySource[1] + widthBySource[2]; break;
        default: offsets[i] = 0; break;
        }
    }
    const bool unsignedNormalized = format->Has(FormatKind::Normalized) && !format->Has(FormatKind::Signed);
    ConstantVector scale{};
    if (unsignedNormalized) {
        for (uint32_t i = 0; i < 4; ++i) {
            // The largest value of the channel as a float, 31.0 for 5 bits. Other number types
            // leave the scales at 0 and the switch in the first constant off.
            scale[i] = std::bit_cast<uint32_t>(static_cast<float>(masks[i]));
        }
    }
    const InternalOpRect& rect = record.dstRects[0];
    const InternalOpRect source = record.srcRects ? record.srcRects[0] : InternalOpRect{};
    const SurfaceDesc& target = record.dstSurfaces[0];
    bindings.SetConstant(
        OpBindings::kComputeStage, kCopyExtent,
        Raw(unsignedNormalized ? kConstantSwitchOn : 0, target.pitch, AsWord(rect.Width()), AsWord(rect.Height())));
    bindings.SetConstant(OpBindings::kComputeStage, kCopyCorners,
                         Raw(AsWord(rect.left), AsWord(rect.top), AsWord(source.left), AsWord(source.top)));
    bindings.SetConstant(OpBindings::kComputeStage, kChannelMasks, masks);
    bindings.SetConstant(OpBindings::kComputeStage, kChannelOffsets, offsets);
    bindings.SetConstant(OpBindings::kComputeStage, kChannelScales, scale);
}

// Works on copies of the surface descriptions, so the views made here leave the record as it was.
// The destination is always output 0; a second output is bound only when expanding in place.
OpStatus InternalOpDevice::SetComputeBindings(InternalOpRecord& record) {
    InternalOpState& state = *record.state;
    OpBindings& bindings = state.bindings;
    const SurfaceDesc* source = record.srcCount > 0 && record.srcSurfaces ? &record.srcSurfaces[0] : nullptr;
    SurfaceDesc destination = record.dstSurfaces[0];
    SurfaceDesc read = source ? *source : SurfaceDesc{};
    bool replaced = false;
    const bool bufferCopy = record.kind == OpKind::Copy && (record.flags & kBufferForm) != 0;
    if (bufferCopy) {
        if (source && GetTilingMode(*source) == addr::TileMode::LinearGeneral) {
            read = BufferView(*source);
        }
        if (GetTilingMode(destination) == addr::TileMode::LinearGeneral) {
            destination = BufferView(destination);
            const PixelFormat viewFormat = GetBufferViewFormat(*this, destination.format);
            replaced = viewFormat != destination.format;
            destination.format = viewFormat;
        }
    }
    bindings.BindComputeOutput(state, destination, 0);
    const InternalOpRect rect = record.dstRects ? record.dstRects[0] : InternalOpRect{};
    const InternalOpRect sourceRect = record.srcRects ? record.srcRects[0] : InternalOpRect{};
    switch (record.kind) {
    case OpKind::Clear: SetClearConstants(bindings, record); break;
    case OpKind::Copy:
        if (source) {
            bindings.BindResource(state, OpBindings::kComputeStage, read, {}, 0);
        }
        if (bufferCopy) {
            if (replaced) {
                // Passes the surface from the record because the local destination already carries
                // the replaced format, whose channels say nothing of the packed layout.
                SetChannelCopyConstants(record, record.dstSurfaces[0]);
            } else {
                // Here the first two words are the destination's and the source's pitch, unlike
                // the per-channel copy, which puts its switch first and the destination's pitch
                // second.
                bindings.SetConstant(OpBindings::kComputeStage, kCopyExtent,
                                     Raw(record.dstSurfaces[0].pitch, source ? source->pitch : 0, AsWord(rect.Width()),
                                         AsWord(rect.Height())));
                bindings.SetConstant(
                    OpBindings::kComputeStage, kCopyCorners,
                    Raw(AsWord(rect.left), AsWord(rect.top), AsWord(sourceRect.left), AsWord(sourceRect.top)));
            }
        }
        break;
    case OpKind::ExpandInPlace:
        if (record.dstCount > 1) {
            bindings.BindComputeOutput(state, record.dstSurfaces[1], 1);
        }
        break;
    case OpKind::MetadataPlaneCopy:
        if (source) {
            bindings.BindResource(state, OpBindings::kComputeStage, *source, {}, 0);
        }
        break;
    default: break;
    }
    return OpStatus::Done;
}

// Expects the pass begun and the bindings set, since the inputs are emitted together with the
// program.
OpStatus InternalOpDevice::DispatchComputeProgram(InternalOpRecord& record) {
    InternalShader* program = opState ? opState->GetComputeShader(ComputeShaderForOp(record)) : nullptr;
    if (!program || !record.dstRects) {
        return OpStatus::NotSupported;
    }
    InternalOpState& state = *record.state;
    if (OpStatus status = program->EmitComputeShader(state, state.bindings.EmitInputs()); status != OpStatus::Done) {
        return status;
    }
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t z = 0;
    program->GetThreadGroupSize(&x, &y, &z);
    // Guards the divisions below against a group size of 0.
    x = std::max(x, 1u);
    y = std::max(y, 1u);
    const InternalOpRect& rect = record.dstRects[0];
    // Rounds up so that a partial group at the edge still runs: width 100 with groups of 8 gives
    // 107 / 8 = 13. A width of 0 gives 0 groups, as the unsigned wrap cancels out.
    state.WriteDispatch((AsWord(rect.Width()) - 1 + x) / x, (AsWord(rect.Height()) - 1 + y) / y);
    return OpStatus::Done;
}

// Runs everything that can refuse the operation first, then notices, pass, bindings and dispatch.
// Only rectangle 0 is handled; nextRect and remaining tell the caller how far the operation got.
OpStatus InternalOpDevice::RunComputeOp(InternalOpRecord& record) {
    if (!record.state) {
        return OpStatus::InvalidRequest;
    }
    OpStatus status = ValidateComputeOp(record);
    if (status != OpStatus::Done) {
        // A refused operation writes nothing, not even the end of a pass it never began.
        return status;
    }
    // A program whose machine code the chip's variant lacks cannot run the operation: refused before the pass
    // begins, so that nothing is written.
    const InternalShader* program = opState ? opState->GetComputeShader(ComputeShaderForOp(record)) : nullptr;
    if (!program || !program->CanEmit()) {
        return OpStatus::NotSupported;
    }
    // The dispatch covers rectangle 0: without it there is nothing to size the dispatch by.
    if (record.rectCount == 0 || !record.dstRects) {
        return OpStatus::NotSupported;
    }
    NotifyComputeUsage(record);
    // Taken before the pass begins, so that any reservation refused from here on, the closing
    // flush included, shows up as a changed count.
    const uint32_t refused = record.state->refusedReservations;
    status = BeginComputePass(record);
    if (status != OpStatus::Done) {
        return status;
    }
    status = SetComputeBindings(record);
    if (status == OpStatus::Done) {
        status = DispatchComputeProgram(record);
    }
    if (status == OpStatus::Done) {
        record.nextRect = 1;
    }
    // Also reached when binding or dispatch failed, because the pass has begun by then. With
    // kNotLast set the flush is left out.
    if ((record.runState & op_run::kNotLast) == 0) {
        record.state->FlushAndSync();
    }
    // The host refused space inside the room it had granted: the dispatch is not whole in the stream.
    if (status == OpStatus::Done && record.state->refusedReservations != refused) {
        status = OpStatus::NoRoom;
        // Takes back the progress noted above. The status is no longer Done, so remaining stays
        // untouched as well.
        record.nextRect = 0;
    }
    if (status == OpStatus::Done && IsLinearBufferOp(record) && record.rectCount > 0 && record.dstRects) {
        const InternalOpRect& rect = record.dstRects[0];
        // Uses the right and bottom edges, not width and height: a rectangle from (0, 0) to (256,
        // 4) takes off 1024.
        record.remaining -= static_cast<uint32_t>(rect.right) * static_cast<uint32_t>(rect.bottom);
    }
    return status;
}

}  // namespace yub::iop
