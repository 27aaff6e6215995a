// Fills and copies of one byte range of a buffer with the command processor's own DMA packet. Room for every
// packet is asked for first, so an operation never stops half-way.

#include <algorithm>

#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"

namespace yub::iop {
namespace {

// A multiple of four, 2,097,148 bytes, so the dword that a clear repeats stays in phase when one
// full packet ends and the next begins.
constexpr uint32_t kMaxPacketBytes = 0x1FFFFC;
// Of the record's flags: no packet is marked as the operation's last.
constexpr uint32_t kNoLastPacket = 1 << 28;
constexpr uint32_t kUsageNotices = option_flag::kUsageNotices;

// Access codes of the usage notices, on the draw engine and on the other one.
constexpr uint32_t kSourceAccess = 7;
constexpr uint32_t kOtherSourceAccess = 5;
constexpr uint32_t kDestinationAccess = 8;
constexpr uint32_t kOtherDestinationAccess = 6;

// Tests the count as well as the pointer, because srcSurfaces[0] is read on the strength of this
// answer.
bool HasSource(const InternalOpRecord& record) {
    return record.srcSurfaces && record.srcCount > 0;
}

// Done means here that the packet path may go on; nothing has been written yet. The later steps
// read dstRects[0] and dstSurfaces[0] without testing them, so these checks have to run before
// them.
OpStatus ValidateCpDma(const InternalOpDevice& device, const InternalOpRecord& record) {
    if (!record.dstRects || record.rectCount != 1 || !record.dstSurfaces || !device.IsLinearBufferOp(record)) {
        return OpStatus::NotSupported;
    }
    const uint32_t bytes = device.BytesOf(record.dstSurfaces[0].format);
    const InternalOpRect& rect = record.dstRects[0];
    if (bytes == 0 || !rect.IsValid()) {
        return OpStatus::NotSupported;
    }
    switch (record.kind) {
    case OpKind::Clear:
        if (!record.convertedColor) {
            return OpStatus::InvalidRequest;
        }
        // A clear repeats one dword, so its length must be a multiple of four: three elements of
        // two bytes make 6 and are refused, six make 12 and pass. The product is taken in 64 bits
        // so that a wide range cannot wrap.
        return uint64_t(rect.Width()) * bytes % 4 != 0 ? OpStatus::NotSupported : OpStatus::Done;
    // A copy needs something to copy from; a source without a rectangle starts where the destination does.
    case OpKind::Copy: return HasSource(record) ? OpStatus::Done : OpStatus::NotSupported;
    // Nothing else has a packet.
    default: return OpStatus::NotSupported;
    }
}

// Expects a record that ValidateCpDma has accepted and a state that is not null, since it reads
// the destination and the stream untested.
void NotifyCpDmaUsage(const InternalOpDevice& device, const InternalOpRecord& record) {
    if (!device.HasOption(kUsageNotices) || !device.callbacks.noteUsage) {
        return;
    }
    const bool other = (record.options & op_option::kOtherEngine) != 0;
    std::array<UsageNotice, 2> notices{};
    uint32_t count = 0;
    if (HasSource(record) && record.srcSurfaces[0].cpuAddressHigh != 0) {
        const SurfaceDesc& source = record.srcSurfaces[0];
        notices[count++] = {source.cpuAddressHigh, source.allocation, other ? kOtherSourceAccess : kSourceAccess, 0};
    }
    // A surface whose cpuAddressHigh is zero gets no notice, so count can stay below the size of
    // the array.
    if (const SurfaceDesc& destination = record.dstSurfaces[0]; destination.cpuAddressHigh != 0) {
        notices[count++] = {destination.cpuAddressHigh, destination.allocation,
                            other ? kOtherDestinationAccess : kDestinationAccess, 0};
    }
    device.callbacks.noteUsage(record.state->stream, notices.data(), count);
}

}  // namespace

OpStatus InternalOpDevice::RunCpDmaOp(InternalOpRecord& record) {
    if (!record.state) {
        return OpStatus::InvalidRequest;
    }
    if (OpStatus status = ValidateCpDma(*this, record); status != OpStatus::Done) {
        return status;
    }
    NotifyCpDmaUsage(*this, record);
    InternalOpState& state = *record.state;
    const SurfaceDesc& destination = record.dstSurfaces[0];
    const uint32_t bytes = BytesOf(destination.format);
    const InternalOpRect& rect = record.dstRects[0];
    const bool copy = record.kind == OpKind::Copy;

    uint64_t left = uint64_t(rect.Width()) * bytes;
    // Rounds up: 0x200000 bytes are four more than one packet holds and give two packets, of
    // 2,097,148 and 4 bytes.
    const auto packets = static_cast<uint32_t>((left + kMaxPacketBytes - 1) / kMaxPacketBytes);
    uint64_t to = destination.offset + uint64_t(rect.left) * bytes;
    uint64_t from = 0;
    uint32_t sourceAllocation = 0;
    if (copy) {
        const SurfaceDesc& source = record.srcSurfaces[0];
        const int32_t sourceLeft = record.srcRects ? record.srcRects[0].left : rect.left;
        // A negative left edge counts as zero, which keeps the cast to unsigned from wrapping. The
        // source is scaled by the destination's element size.
        from = source.offset + uint64_t(std::max(sourceLeft, 0)) * bytes;
        sourceAllocation = source.allocation;
    }
    // Has to stay ahead of the loop, which writes its packets without asking again.
    if (OpStatus status = CheckRoom(state.stream, packets * state.DmaDataDwords(), packets * (copy ? 4 : 2));
        status != OpStatus::Done) {
        return status;
    }
    for (uint32_t i = 0; i < packets; ++i) {
        const auto size = static_cast<uint32_t>(std::min<uint64_t>(left, kMaxPacketBytes));
        // With three packets the mark of the last one goes to i = 2, and to none when the record
        // carries kNoLastPacket.
        state.WriteDmaData({.dstAllocation = destination.allocation,
                            .sourceSelect = copy ? DmaDataArgs::kFromMemory : DmaDataArgs::kFromData,
                            .data = copy ? 0 : record.convertedColor[0],
                            .srcAllocation = sourceAllocation,
                            .byteCount = size,
                            .engine = (record.options & op_option::kOtherEngine) != 0,
                            .last = (record.flags & kNoLastPacket) == 0 && i + 1 == packets,
                            .dstAddress = to,
                            .srcAddress = from});
        to += size;
        // A clear takes its data from the packet itself, so its source address stays zero.
        if (copy) {
            from += size;
        }
        left -= size;
    }
    // Zero by now, since the rounded-up packet count covers the whole range. The earlier returns
    // leave the field as it was.
    record.remaining = static_cast<uint32_t>(left);
    return OpStatus::Done;
}

}  // namespace yub::iop
