// Copies and fills on the DMA engine: the operation is validated, its surfaces announced, and one strategy picked
// by the record's flags and the two tile modes: rectangle by rectangle, a predicated byte copy of the whole
// surface, whole rows between a tiled and a linear side, or linear runs. The strategies that write more than one
// packet either check the room for all of them first, or stop at the first packet without room.

#include <algorithm>

#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"

namespace yub::iop {
namespace {

using addr::TileMode;

constexpr uint32_t kUsageNotices = option_flag::kUsageNotices;

// Access codes of the usage notices.
constexpr uint32_t kSourceAccess = 9;
constexpr uint32_t kDestinationAccess = 10;

// Per-packet limits of the linear copies and fills.
constexpr uint32_t kDwordCopyElements = 0xFFFC0;
constexpr uint32_t kByteCopyBytes = 0xFFF00;
constexpr uint32_t kWideByteCopyBytes = 0x3FFF00;
constexpr uint32_t kTiledRowDwords = 0xFFF00;
constexpr uint32_t kDwordFillBytes = 0x3FFFFC;
constexpr uint32_t kByteFillBytes = 0x3FFFFF;
constexpr int32_t kWideRowLimit = 16384;

constexpr uint32_t kAttributeMask = 63;

bool IsTiled(TileMode mode) {
    return mode >= TileMode::Thin1D;
}

class DmaEngineOp {
public:
    DmaEngineOp(InternalOpDevice& device, InternalOpRecord& record)
        : device_(device), record_(record), state_(*record.state), wide_(device.IsWideChip()) {}

    OpStatus Run();

private:
    OpStatus CheckShape() const;
    OpStatus ValidateDmaCopy() const;
    void NotifyDmaCopyUsage() const;
    OpStatus DmaCopyLinear();
    OpStatus ValidateDmaTiledRows() const;
    OpStatus DmaCopyTiledRows();
    OpStatus DmaCopyRects();
    OpStatus DmaCopyPredicated();
    OpStatus DmaFill();

    bool IsFill() const { return record_.kind == OpKind::Clear; }
    SurfaceDesc& Destination() const { return record_.dstSurfaces[0]; }
    SurfaceDesc& Source() const { return record_.srcSurfaces[0]; }
    bool HasSource() const { return record_.srcSurfaces && record_.srcCount > 0; }
    TileMode ModeOf(const SurfaceDesc& surface) const { return device_.GetTilingMode(surface); }
    uint32_t BytesOf(const SurfaceDesc& surface) const { return device_.BytesOf(surface.format); }
    // The attribute of the destination's references.
    uint32_t Attribute() const {
        return (record_.tailCount & kAttributeMask) * 2 + ((Destination().flags & surface_flag::kPerSample) ? 1 : 0);
    }
    OpStatus Room(uint32_t dwords, uint32_t references) const {
        return device_.CheckRoom(state_.dmaStream, dwords, references);
    }

    InternalOpDevice& device_;
    InternalOpRecord& record_;
    InternalOpState& state_;
    bool wide_;
};

// What the validation takes for granted: the arrays the strategies read and an element size to divide by.
OpStatus DmaEngineOp::CheckShape() const {
    if (!record_.dstSurfaces || record_.dstCount == 0 || !record_.dstRects || record_.rectCount == 0 ||
        BytesOf(Destination()) == 0) {
        return OpStatus::InvalidRequest;
    }
    if (IsFill()) {
        return record_.convertedColor ? OpStatus::Done : OpStatus::InvalidRequest;
    }
    if (!HasSource() || BytesOf(Source()) == 0) {
        return OpStatus::InvalidRequest;
    }
    return OpStatus::Done;
}

OpStatus DmaEngineOp::ValidateDmaCopy() const {
    if (OpStatus status = CheckShape(); status != OpStatus::Done) {
        return status;
    }
    const SurfaceDesc& destination = Destination();
    const uint32_t bytes = BytesOf(destination);
    const OpStatus base =
        device_.IsModeIndexValid(destination.tileModeIndex) ? OpStatus::Done : OpStatus::InvalidRequest;
    const InternalOpRect& rect = record_.dstRects[0];
    if (IsFill()) {
        if (wide_) {
            return base;
        }
        const uint64_t area = uint64_t(std::max(rect.Width(), 0)) * uint64_t(std::max(rect.Height(), 0)) * bytes;
        return area % 4 != 0 || destination.offset % 4 != 0 ? OpStatus::NotSupported : base;
    }

    OpStatus status = base;
    if (record_.srcRects && record_.rectCount == 1) {
        const InternalOpRect& source = record_.srcRects[0];
        if (source.Width() != rect.Width() || source.Height() != rect.Height()) {
            return OpStatus::NotSupported;
        }
    } else if (record_.path == op_path::kDmaEngine && record_.srcRects) {
        for (uint32_t i = 0; i < record_.rectCount; ++i) {
            if (record_.srcRects[i].Width() != record_.dstRects[i].Width() ||
                record_.srcRects[i].Height() != record_.dstRects[i].Height()) {
                return OpStatus::InvalidRequest;
            }
        }
    } else if (record_.path == op_path::kDmaEngine) {
        // The rectangle copies read a source rectangle for each destination one.
        if (record_.rectCount != 1 || (record_.options & op_option::kRectangleCopy)) {
            return OpStatus::InvalidRequest;
        }
    } else {
        return OpStatus::Incomplete;
    }
    if (status == OpStatus::Done && !device_.IsModeIndexValid(Source().tileModeIndex)) {
        status = OpStatus::InvalidRequest;
    }
    if (status != OpStatus::Done) {
        return status;
    }
    if (bytes == 16 && (destination.offset % 16 != 0 || Source().offset % 16 != 0)) {
        return OpStatus::NotSupported;
    }
    if (bytes == 12 && !device_.IsLinearBufferOp(record_)) {
        return OpStatus::NotSupported;
    }
    return OpStatus::Done;
}

void DmaEngineOp::NotifyDmaCopyUsage() const {
    if (!device_.HasOption(kUsageNotices) || !device_.callbacks.noteUsage) {
        return;
    }
    std::array<UsageNotice, 2> notices{};
    uint32_t count = 0;
    if (HasSource() && Source().cpuAddressHigh != 0) {
        notices[count++] = {Source().cpuAddressHigh, Source().allocation, kSourceAccess, 0};
    }
    if (Destination().cpuAddressHigh != 0) {
        notices[count++] = {Destination().cpuAddressHigh, Destination().allocation, kDestinationAccess, 0};
    }
    device_.callbacks.noteUsage(state_.dmaStream, notices.data(), count);
}

OpStatus DmaEngineOp::Run() {
    if (OpStatus status = ValidateDmaCopy(); status != OpStatus::Done) {
        return status;
    }
    NotifyDmaCopyUsage();
    if (wide_ && (record_.options & op_option::kLeadingZeroDword)) {
        if (OpStatus status = Room(1, 0); status != OpStatus::Done) {
            return status;
        }
        state_.WriteZeroDword();
    }
    if (IsFill()) {
        return DmaFill();
    }
    const bool destinationTiled = IsTiled(ModeOf(Destination()));
    const bool sourceTiled = IsTiled(ModeOf(Source()));
    if (record_.options & op_option::kRectangleCopy) {
        return DmaCopyRects();
    }
    if (record_.options & op_option::kPredicated) {
        return DmaCopyPredicated();
    }
    if (destinationTiled != sourceTiled) {
        return DmaCopyTiledRows();
    }
    return DmaCopyLinear();
}

OpStatus DmaEngineOp::DmaCopyLinear() {
    SurfaceDesc& destination = Destination();
    SurfaceDesc& source = Source();
    const bool bothLinear = !IsTiled(ModeOf(destination)) && !IsTiled(ModeOf(source));
    if (!bothLinear && (destination.tileModeIndex != source.tileModeIndex || destination.pitch != source.pitch ||
                        destination.format != source.format)) {
        return OpStatus::NotSupported;
    }
    const uint32_t bytes = BytesOf(destination);
    const bool rowMode = destination.height >= 2 && destination.pitch != source.pitch;
    const bool dwordMode = destination.offset % 4 == 0 && source.offset % 4 == 0 && bytes % 4 == 0;
    const InternalOpRect& rect = record_.dstRects[0];
    const auto rows = static_cast<uint32_t>(std::max(rect.Height(), 0));
    const uint32_t total = rows * (rowMode ? destination.width : destination.pitch);
    uint32_t perPacket = rowMode     ? destination.width
                         : dwordMode ? kDwordCopyElements / (bytes / 4)
                                     : (wide_ ? kWideByteCopyBytes : kByteCopyBytes) / bytes;
    perPacket = std::max(std::min(perPacket, total), 1u);

    uint64_t to = destination.offset + uint64_t{destination.pitch} * static_cast<uint32_t>(rect.top) * bytes;
    uint64_t from = source.offset;
    const uint32_t attribute = Attribute();
    OpStatus status = OpStatus::Done;
    record_.remaining = total;
    while (record_.remaining != 0) {
        status = Room(state_.DmaCopyDwordCount(), 4);
        if (status != OpStatus::Done) {
            break;
        }
        const uint32_t count = std::min(perPacket, record_.remaining);
        const DmaCopyArgs args{.dstAllocation = destination.allocation,
                               .srcAllocation = source.allocation,
                               .count = count * bytes,
                               .dstFixupFlags = attribute,
                               .dstAddress = to,
                               .srcAddress = from};
        if (dwordMode) {
            state_.DmaCopyDwords(args);
        } else {
            state_.DmaCopyBytes(args);
        }
        record_.remaining -= count;
        to += rowMode ? uint64_t{destination.pitch} * bytes : args.count;
        from += rowMode ? uint64_t{source.pitch} * bytes : args.count;
    }
    return record_.remaining < total ? OpStatus::Done : status;
}

OpStatus DmaEngineOp::ValidateDmaTiledRows() const {
    const SurfaceDesc& destination = Destination();
    const SurfaceDesc& source = Source();
    const bool linearDestination = !IsTiled(ModeOf(destination));
    const SurfaceDesc& tiled = linearDestination ? source : destination;
    const SurfaceDesc& linear = linearDestination ? destination : source;
    const InternalOpRect& tiledRect = linearDestination && record_.srcRects ? record_.srcRects[0] : record_.dstRects[0];
    if (tiled.offset % 256 != 0 || linear.offset % 4 != 0) {
        return OpStatus::NotSupported;
    }
    if (wide_ && tiledRect.top > 0 && (tiledRect.Width() >= kWideRowLimit || tiledRect.Height() >= kWideRowLimit)) {
        return OpStatus::NotSupported;
    }
    if (destination.slice != source.slice) {
        return OpStatus::NotSupported;
    }
    const uint32_t bytes = BytesOf(linear);
    const auto rows = static_cast<uint64_t>(std::max(record_.dstRects[0].Height(), 0));
    const uint64_t rowBytes = destination.pitch == source.pitch
                                  ? rows * destination.pitch * bytes
                                  : uint64_t{std::min(destination.pitch, source.pitch)} * bytes;
    return rowBytes % 4 != 0 ? OpStatus::NotSupported : OpStatus::Done;
}

OpStatus DmaEngineOp::DmaCopyTiledRows() {
    if (OpStatus status = ValidateDmaTiledRows(); status != OpStatus::Done) {
        return status;
    }
    SurfaceDesc& destination = Destination();
    SurfaceDesc& source = Source();
    const bool linearDestination = !IsTiled(ModeOf(destination));
    const SurfaceDesc& tiled = linearDestination ? source : destination;
    const SurfaceDesc& linear = linearDestination ? destination : source;
    const uint32_t direction = linearDestination ? 1 : 0;
    const uint32_t bytes = BytesOf(linear);
    const InternalOpRect& rect = record_.dstRects[0];
    const auto top = static_cast<uint32_t>(std::max(rect.top, 0));
    const auto rows = static_cast<uint32_t>(std::max(rect.Height(), 0));

    if (wide_ && rect.top >= 1) {
        if (OpStatus status = Room(14, 4); status != OpStatus::Done) {
            return status;
        }
        const DmaPoint tiledCorner{0, linearDestination ? 0 : top};
        const DmaPoint linearCorner{0, linearDestination ? top : 0};
        state_.WriteWideDmaTiledSubWindow(tiled, tiledCorner, linear, linearCorner, tiled.pitch, rows, direction,
                                          Attribute());
        record_.remaining = 0;
        return OpStatus::Done;
    }

    const bool samePitch = destination.pitch == source.pitch;
    const uint32_t rowDwords = (samePitch ? destination.pitch : std::min(destination.pitch, source.pitch)) * bytes / 4;
    if (rowDwords == 0) {
        record_.remaining = 0;
        return OpStatus::Done;
    }
    const uint32_t rowsPerPacket = samePitch ? std::max(kTiledRowDwords / rowDwords, 1u) : 1;
    uint32_t left = rows * rowDwords;
    uint64_t linearAddress = linear.offset;
    if (!wide_ && linearDestination) {
        linearAddress += uint64_t{top} * linear.pitch * bytes;
    }
    uint32_t row = top;
    while (left != 0) {
        if (OpStatus status = Room(wide_ ? 12 : 9, wide_ ? 4 : 3); status != OpStatus::Done) {
            record_.remaining = left * 4;
            return status;
        }
        const uint32_t dwords = std::min(rowsPerPacket * rowDwords, left);
        state_.WriteDmaTiledCopy(tiled, row, linear, dwords, direction, linearAddress);
        left -= dwords;
        row += rowsPerPacket;
        if (!wide_) {
            linearAddress += uint64_t{linear.pitch} * bytes * rowsPerPacket;
        }
    }
    record_.remaining = 0;
    return OpStatus::Done;
}

OpStatus DmaEngineOp::DmaCopyRects() {
    const SurfaceDesc& destination = Destination();
    const SurfaceDesc& source = Source();
    const bool destinationTiled = IsTiled(ModeOf(destination));
    const bool sourceTiled = IsTiled(ModeOf(source));
    const bool predicated = (record_.options & op_option::kPredicated) != 0;
    uint32_t packet = 0;
    if (!destinationTiled && !sourceTiled) {
        packet = wide_ ? 13 : 9;
    } else if (destinationTiled && sourceTiled) {
        packet = wide_ ? 15 : 13;
    } else {
        packet = wide_ ? 14 : 12;
    }
    const uint32_t predicate = predicated ? (wide_ ? 4 : 3) : 0;
    const uint32_t references = predicated ? 6 : 4;
    const uint32_t count = record_.rectCount;
    if (OpStatus status = Room(count * (packet + predicate), count * references); status != OpStatus::Done) {
        return status;
    }
    const uint32_t attribute = Attribute();
    for (uint32_t i = 0; i < count; ++i) {
        const InternalOpRect& from = record_.srcRects[i];
        const InternalOpRect& to = record_.dstRects[i];
        const auto width = static_cast<uint32_t>(std::max(from.Width(), 0));
        const auto height = static_cast<uint32_t>(std::max(from.Height(), 0));
        const DmaPoint sourceCorner{static_cast<uint32_t>(from.left), static_cast<uint32_t>(from.top)};
        const DmaPoint destinationCorner{static_cast<uint32_t>(to.left), static_cast<uint32_t>(to.top)};
        if (predicated) {
            state_.WriteDmaPredicate(record_.predicateAllocation, packet, record_.predicateAddress);
        }
        if (!destinationTiled && !sourceTiled) {
            state_.WriteDmaLinearSubWindow(source, sourceCorner, destination, destinationCorner, width, height,
                                           attribute);
        } else if (destinationTiled && sourceTiled) {
            state_.WriteDmaTiledToTiled(source, sourceCorner, destination, destinationCorner, width, height, attribute);
        } else if (sourceTiled) {
            state_.WriteDmaTiledSubWindow(source, sourceCorner, destination, destinationCorner, width, height, 1,
                                          attribute);
        } else {
            state_.WriteDmaTiledSubWindow(destination, destinationCorner, source, sourceCorner, width, height, 0,
                                          attribute);
        }
    }
    return OpStatus::Done;
}

OpStatus DmaEngineOp::DmaCopyPredicated() {
    const SurfaceDesc& destination = Destination();
    const SurfaceDesc& source = Source();
    // A surface can hold 4 GiB or more: its size is counted in 64 bits.
    const uint64_t bytes = uint64_t{source.rowsPerSlice} * source.pitch * BytesOf(source);
    const uint32_t chunk = device_.spaceSize;
    const auto chunks = static_cast<uint32_t>((bytes + chunk - 1) / chunk);
    const uint32_t copyDwords = state_.DmaCopyDwordCount();
    const uint32_t predicateDwords = wide_ ? 4 : 3;
    if (OpStatus status = Room(chunks * (predicateDwords + copyDwords), chunks * 6); status != OpStatus::Done) {
        return status;
    }
    const uint32_t attribute = Attribute();
    uint64_t to = destination.offset;
    uint64_t from = source.offset;
    for (uint64_t left = bytes; left != 0;) {
        const auto size = static_cast<uint32_t>(std::min<uint64_t>(chunk, left));
        state_.WriteDmaPredicate(record_.predicateAllocation, copyDwords, record_.predicateAddress);
        state_.DmaCopyDwords({.dstAllocation = destination.allocation,
                              .srcAllocation = source.allocation,
                              .count = size,
                              .dstFixupFlags = attribute,
                              .dstAddress = to,
                              .srcAddress = from});
        to += size;
        from += size;
        left -= size;
    }
    return OpStatus::Done;
}

OpStatus DmaEngineOp::DmaFill() {
    if (OpStatus status = ValidateDmaCopy(); status != OpStatus::Done) {
        return status;
    }
    const SurfaceDesc& destination = Destination();
    const InternalOpRect& rect = record_.dstRects[0];
    const uint64_t total =
        uint64_t(std::max(rect.Width(), 0)) * uint64_t(std::max(rect.Height(), 0)) * BytesOf(destination);
    const bool byteMode = destination.format == PixelFormat::R8Uint;
    // A dword fill of a range that is not whole dwords would leave its tail, or run past it.
    if (wide_ && !byteMode && (total % 4 != 0 || destination.offset % 4 != 0)) {
        return OpStatus::NotSupported;
    }
    const uint32_t limit = total % 4 == 0 ? kDwordFillBytes : kByteFillBytes;
    const uint32_t value = record_.convertedColor[0];
    const uint32_t attribute = Attribute();
    uint64_t address = destination.offset;
    OpStatus status = OpStatus::Done;
    for (uint64_t left = total; left != 0;) {
        status = Room(wide_ ? 5 : 4, 2);
        if (status != OpStatus::Done) {
            break;
        }
        const auto size = static_cast<uint32_t>(std::min<uint64_t>(limit, left));
        if (wide_) {
            state_.WriteDmaFill2(destination.allocation, size, value, byteMode, attribute, address);
        } else {
            state_.WriteDmaFill(destination.allocation, size, value, attribute, address);
        }
        address += size;
        left -= size;
    }
    return status;
}

}  // namespace

OpStatus InternalOpDevice::RunDmaCopyOp(InternalOpRecord& record) {
    if (!record.state) {
        return OpStatus::InvalidRequest;
    }
    return DmaEngineOp(*this, record).Run();
}

}  // namespace yub::iop
