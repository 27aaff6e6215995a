// The compute path of internal operations: one dispatch of a built-in compute program over the destination
// rectangle, for buffer-style copies, fills and clears.

#include <bit>
#include <cstring>
#include <vector>

#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"
#include "support/not_built.h"

namespace yub::iop {
namespace {

constexpr uint32_t kComputeDwords = 125;
constexpr uint32_t kComputeReferences = 12;
constexpr uint32_t kUsageOutput = 4;
constexpr uint32_t kUsageResource = 3;
constexpr uint32_t kBufferForm = 1u << 18;
constexpr uint32_t kKeepPassOpen = 1u << 15;
constexpr uint32_t kComputePassNotice = 1;

uint32_t ClientKeyOf(const SurfaceDesc& surface) {
    return surface.cpuAddressHigh;
}

}  // namespace

uint32_t PackDepthRange(uint32_t depthStencil, float depth) {
    // depth x 2^17, truncated, from the float's fields.
    const auto bits = std::bit_cast<uint32_t>(depth);
    const auto exponent = static_cast<int32_t>((bits >> 23) & 0xFF);
    int32_t value = 0;
    if (exponent > 107) {
        const int64_t mantissa = (bits & 0x7FFFFF) | 0x800000;
        const int32_t shift = exponent - 127 + 17 - 23;
        const int64_t magnitude = shift >= 0 ? (shift < 40 ? mantissa << shift : 0) : mantissa >> -shift;
        const int64_t clampedMagnitude = std::min<int64_t>(magnitude, INT32_MAX);
        value = static_cast<int32_t>((bits >> 31) != 0 ? -clampedMagnitude : clampedMagnitude);
    }
    const auto clampCode = [](int32_t code) { return static_cast<uint32_t>(std::clamp(code, 0, 16383)); };
    const uint32_t lo = clampCode((value - 3) >> 3);
    const uint32_t hi = clampCode((value + 3) >> 3);
    if (depthStencil == 0) {
        return (hi << 14 | lo) << 4;
    }
    return (hi << 6 | (hi - lo)) << 12;
}

PixelFormat GetBufferViewFormat(const InternalOpDevice& device, PixelFormat format) {
    if (!device.HasChipFlag(chip_flag::kPacketFiller)) {
        return format;
    }
    const auto index = static_cast<uint32_t>(format);
    if ((index >= 78 && index <= 81) || (index >= 85 && index <= 90) || (index >= 93 && index <= 100)) {
        return static_cast<PixelFormat>(48);
    }
    if (index == 91 || index == 92 || index == 101 || index == 102) {
        return static_cast<PixelFormat>(52);
    }
    return format;
}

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
        if ((record.flags & kBufferForm) != 0 && GetTilingMode(target) != addr::TileMode::LinearGeneral &&
            !IsSourceLinear(record)) {
            result = OpStatus::NotSupported;
        }
    }
    return result;
}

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
            notices.push_back({ClientKeyOf(source), metadata->allocation, kUsageResource, i});
        }
    }
    if (!notices.empty()) {
        callbacks.noteUsage(record.state->stream, notices.data(), static_cast<uint32_t>(notices.size()));
    }
}

OpStatus InternalOpDevice::BeginComputePass(InternalOpRecord& record) {
    InternalOpState& state = *record.state;
    if (OpStatus status = CheckRoom(state.stream, kComputeDwords, kComputeReferences); status != OpStatus::Done) {
        return status;
    }
    state.PrepareStream(record);
    if (IsWideChip()) {
        state.WriteComputeDefaults6();
    } else {
        state.WriteComputeDefaults4();
    }
    if (callbacks.opStart) {
        callbacks.opStart(state.stream, kComputePassNotice);
    }
    return OpStatus::Done;
}

OpStatus InternalOpDevice::SetComputeBindings(InternalOpRecord&) {
    return NOT_BUILT("the compute output, resources and constants of a compute pass, and its dispatch");
}

OpStatus InternalOpDevice::RunComputeOp(InternalOpRecord& record) {
    if (!record.state) {
        return OpStatus::InvalidRequest;
    }
    OpStatus status = ValidateComputeOp(record);
    if (status != OpStatus::Done) {
        // A refused operation writes nothing, not even the end of a pass it never began.
        return status;
    }
    NotifyComputeUsage(record);
    status = BeginComputePass(record);
    if (status != OpStatus::Done) {
        return status;
    }
    status = SetComputeBindings(record);
    if (status == OpStatus::Done) {
        record.rectsDone = 1;
    }
    if ((record.flags2 & kKeepPassOpen) == 0) {
        record.state->FlushAndSync();
    }
    if (status == OpStatus::Done && IsLinearBufferOp(record) && record.rectCount > 0 && record.dstRects) {
        const InternalOpRect& rect = record.dstRects[0];
        record.elementsLeft -= static_cast<uint32_t>(rect.right) * static_cast<uint32_t>(rect.bottom);
    }
    return status;
}

}  // namespace yub::iop
