/*
 * Executes a stream of copy-engine packets against the simulated memory. RunCopyEngine puts the
 * words behind a CopyStream, a cursor that also does the memory work, and passes it to one of two
 * loops, chosen by the packet form. Each loop parses the packet at the cursor, which moves the
 * cursor past it, then dispatches on the kind in its table row. The handlers decode fields into
 * addresses, pitches and extents and call back into the stream to move bytes. Handlers with a
 * tiled surface first build a TiledSide, which settles layout and placement once, and then ask it
 * for the address of each element.
 */
#include "sim/cp/copy_engine.h"

#include <vector>

#include "driver/hwl/packets/copy_engine_table.h"
#include "driver/memory/address/library.h"
#include "driver/memory/address/tile_registers.h"
#include "sim/gpu/gpu_fault.h"
#include "sim/gpu/image/surface_placement.h"
#include "sim/gpu/image/swizzled_base.h"

namespace yub::sim {
namespace {

using namespace copy_engine;

// Holds references and a view, not copies, so the memory, the clock and the packet words must
// outlive it.
class CopyStream {
public:
    // Without a caller's check, `placements_` points at this object's own member. A copy of the
    // stream would still point into the original, so the handlers take it by reference.
    CopyStream(GpuMemory& memory, std::span<const uint32_t> words, uint64_t& clock,
               const addr::SurfaceAddressLibrary* library, const SurfacePlacementCheck* placements)
        : memory_(memory),
          words_(words),
          clock_(clock),
          library_(library),
          placements_(placements ? placements : &ownPlacements_) {}

    // Null when the caller supplied no library. Linear packets never ask for it; TiledSide faults
    // on null.
    const addr::SurfaceAddressLibrary* Library() const { return library_; }
    const SurfacePlacementCheck& Placements() const { return *placements_; }
    // The bytes of the allocation that holds `address`, from it on.
    uint64_t AllocatedFrom(uint64_t address) const { return memory_.MappedFrom(address).size(); }

    bool AtEnd() const { return at_ >= words_.size(); }
    // The cursor moves before the packet runs, so a condition's skip counts from the dword after
    // the whole packet. Call it only while AtEnd() is false, because the parser reads the first
    // remaining word unconditionally.
    ParsedCopyPacket Next(Form form) {
        const ParsedCopyPacket packet = ParseCopyPacket(form, words_.subspan(at_));
        at_ += packet.words.size();
        return packet;
    }
    void Skip(size_t count) {
        // Comparing with the remainder avoids the overflow that `at_ + count` could have, and the
        // subtraction cannot wrap because `at_` never passes the size. With 10 words and the
        // cursor at 6, a skip of 4 lands on the end and finishes the stream, while a skip of 5
        // faults.
        if (words_.size() - at_ < count) {
            RaiseFault("a copy-engine condition skips past the end of the stream");
        }
        at_ += count;
    }

    // The whole source is read into a buffer before anything is written, so overlapping ranges
    // within one call copy as if they were apart.
    void Copy(uint64_t source, uint64_t destination, uint64_t bytes) {
        std::vector<std::byte> data(bytes);
        memory_.ReadBytes(source, data.data(), data.size());
        memory_.WriteBytes(destination, data.data(), data.size());
    }
    void Fill(uint64_t destination, uint64_t bytes, uint32_t value, bool dwords) {
        // The aligned destination makes `i % 4` below the byte's place in its dword in memory, and
        // the whole number of dwords keeps the last one from being cut short.
        if (dwords && (bytes % 4 != 0 || destination % 4 != 0)) {
            RaiseFault("a dword fill of ", bytes, " bytes at ", destination);
        }
        std::vector<uint8_t> data(bytes);
        for (size_t i = 0; i < data.size(); ++i) {
            // Dword mode lays the value out low byte first: 0x11223344 becomes 44 33 22 11,
            // repeated. Byte mode repeats only the low byte, 44, and ignores the rest of the
            // value.
            data[i] = dwords ? static_cast<uint8_t>(value >> (8 * (i % 4))) : static_cast<uint8_t>(value);
        }
        memory_.WriteBytes(destination, data.data(), data.size());
    }
    // Rows of a window, each element `bytes` long, between two linear surfaces.
    void CopyWindow(uint64_t source, uint32_t sourcePitch, uint64_t destination, uint32_t destinationPitch,
                    uint32_t width, uint32_t height, uint32_t elementBytes) {
        // Both pitches are in bytes here, while `width` is in elements. Rows go one at a time, so
        // when the windows overlap a later row reads what earlier rows wrote. Widening `row` first
        // keeps the offset from wrapping at 32 bits.
        for (uint32_t row = 0; row < height; ++row) {
            Copy(source + uint64_t{row} * sourcePitch, destination + uint64_t{row} * destinationPitch,
                 uint64_t{width} * elementBytes);
        }
    }
    uint32_t ReadWord(uint64_t address) const { return memory_.Read<uint32_t>(address); }
    void WriteFence(uint64_t address, uint32_t value) { memory_.WriteSignal(address, value); }
    // Steps the clock first and then writes it, so a clock at 0 stores 1. The clock belongs to the
    // caller, so its count carries on after this stream ends.
    void WriteClock(uint64_t address) { memory_.WriteSignal(address, ++clock_); }

    void CopyElement(uint64_t source, uint64_t destination, uint32_t bytes) { Copy(source, destination, bytes); }

private:
    GpuMemory& memory_;
    std::span<const uint32_t> words_;
    uint64_t& clock_;
    const addr::SurfaceAddressLibrary* library_;
    SurfacePlacementCheck ownPlacements_;
    const SurfacePlacementCheck* placements_;
    // Index of the next unread dword. Next and Skip both check the remaining length before they
    // add to it, so it is at most `words_.size()`.
    size_t at_ = 0;
};

// A tiled side of a packet: where it lies and how its elements are placed.
class TiledSide {
public:
    // The element size field is a power of two: a field of 2 gives 4 bytes, which is 32 bits per
    // element. `height` and `pitch` are in elements, and `slice` is the one slice that At can
    // reach.
    TiledSide(const CopyStream& stream, uint64_t base, uint32_t tilingWord, uint32_t pitch, uint32_t height,
              uint32_t slice)
        : library_(stream.Library()), base_(base), slice_(slice), bytes_(1u << kTilingElementSize.Get(tilingWord)) {
        if (!library_) {
            RaiseFault("a tiled copy-engine packet without an address library");
        }
        addr::ConvertDescriptorInput input;
        // The fields go in as the packet encodes them, with `fromCodes` set. Only the array mode
        // is translated first, through the table of tile modes.
        input.tiling.mode = addr::kTileModeOfArrayMode[kTilingMode.Get(tilingWord)];
        input.tiling.type = static_cast<addr::TileType>(kTilingMicroMode.Get(tilingWord));
        input.tiling.descriptor = {kTilingBanks.Get(tilingWord),      kTilingBankWidth.Get(tilingWord),
                                   kTilingBankHeight.Get(tilingWord), kTilingMacroAspect.Get(tilingWord),
                                   kTilingSplit.Get(tilingWord),      kTilingPipes.Get(tilingWord)};
        input.bitsPerElement = bytes_ * 8;
        input.fromCodes = true;
        addr::TilingOutput output;
        if (library_->ConvertTileDescriptor(input, output) != addr::Status::Ok) {
            RaiseFault("the tiling word ", Hex{tilingWord}, " of a copy-engine packet has no layout");
        }
        surface_.tiling = output.tiling;
        surface_.bitsPerElement = bytes_ * 8;
        surface_.pitch = pitch;
        surface_.height = height;
        // The packet names a slice but no depth, so the surface is made just deep enough to
        // contain it: slice 3 gives 4 slices.
        surface_.slices = slice + 1;
        surface_.samples = 1;
        // The packet's base carries the surface's swizzle, as an image descriptor's does.
        const SwizzledBase swizzled = SplitSwizzledBase(*library_, surface_.tiling, base);
        // The order matters from here on. The split needs the converted tiling, `base_` must drop
        // the swizzle before the allocation is measured from it, and the surface must carry the
        // swizzle before the check, so that the layout checked is the one At uses.
        base_ = swizzled.address;
        swizzled.SwizzleSurface(surface_);
        stream.Placements().Check(*library_, surface_, stream.AllocatedFrom(base_), slice);
    }

    uint32_t ElementBytes() const { return bytes_; }
    // Takes coordinates in elements and returns the address of the element's first byte.
    uint64_t At(uint32_t x, uint32_t y) const {
        addr::AddrFromCoordInput input;
        input.surface = surface_;
        input.coord = {x, y, slice_, 0};
        addr::AddressOutput output;
        // The bounds are tested first, so the library is not asked about a coordinate outside the
        // surface. A window that runs over the edge therefore faults at its first outside element,
        // after the earlier ones have been copied.
        if (x >= surface_.pitch || y >= surface_.height ||
            library_->ComputeAddrFromCoord(input, output) != addr::Status::Ok) {
            RaiseFault("a copy-engine packet reaches (", x, ", ", y, ") outside its tiled surface");
        }
        return base_ + output.address.byte;
    }

private:
    const addr::SurfaceAddressLibrary* library_;
    uint64_t base_;
    uint32_t slice_;
    uint32_t bytes_;
    // Complete once the constructor ends and not changed afterwards, so one placement check covers
    // every later At call.
    addr::AddressedSurface surface_;
};

// The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// Join(0x10, 0x1) is 0x100000010.
uint64_t Join(uint32_t low, uint32_t high) {
    return uint64_t{high} << 32 | low;
}

// `pitch` is in elements and the result in bytes. The point (3, 2) with a pitch of 64 and 4-byte
// elements gives (2 * 64 + 3) * 4 = 524.
uint64_t PointOffset(uint32_t point, uint32_t pitch, uint32_t elementBytes) {
    return (uint64_t{kPointY.Get(point)} * pitch + kPointX.Get(point)) * elementBytes;
}

// Micro tiles of a slice, in the packets' slice words.
uint32_t HeightOf(uint32_t sliceWord, uint32_t pitch) {
    // The field holds one less than the number of tiles, so 7 means 8 tiles. Their elements
    // divided by the pitch give the rows, and a remainder is dropped. The pitch must not be zero;
    // callers pass one built from a field plus one.
    return static_cast<uint32_t>((uint64_t{kSliceTiles.Get(sliceWord)} + 1) * kMicroTileElements / pitch);
}

// Copies one run of elements that starts at column 0 of the start row and wraps at the full tiled
// pitch. Only the Y part of the start point is used.
void RunTiledRows(CopyStream& stream, const Body<Kind::TiledRows>& p) {
    const bool toLinear = kDirection.Get(p.header);
    const uint32_t pitch = (kRowsPitchTiles.Get(p.pitchAndHeight) + 1) * kMicroTileEdge;
    const TiledSide tiled(stream, Join(p.tiledLow, p.tiledHigh), p.tiling, pitch, kRowsHeight.Get(p.pitchAndHeight) + 1,
                          kSliceIndex.Get(p.sliceIndex));
    const uint32_t bytes = tiled.ElementBytes();
    const uint32_t startRow = kPointY.Get(p.startRow);
    const uint64_t linear = Join(p.linearLow, p.linearHigh);
    // This packet gives its linear pitch in bytes; the sub-window packets of the later families
    // give theirs in elements.
    const uint32_t linearPitch = kLinearPitchBytes.Get(p.linearPitch) + 1;
    // The count is in dwords: 32 dwords are 64 elements of 2 bytes. Bytes that do not fill a last
    // element are left out, so 6 dwords of 16-byte elements copy one element.
    const uint32_t elements = kTiledRowsCount.Get(p.count) * 4 / bytes;
    for (uint32_t e = 0; e < elements; ++e) {
        // With a pitch of 64, element 70 falls at column 6 of the second row, so its linear
        // address is one linear pitch plus 6 elements past the start.
        const uint32_t x = e % pitch;
        const uint64_t tiledAt = tiled.At(x, startRow + e / pitch);
        const uint64_t linearAt = linear + uint64_t{e / pitch} * linearPitch + uint64_t{x} * bytes;
        stream.CopyElement(toLinear ? tiledAt : linearAt, toLinear ? linearAt : tiledAt, bytes);
    }
}

// The pitch of a tiled side in elements, from its slice-index word.
uint32_t TiledPitch(uint32_t pitchWord) {
    // The field counts micro tiles less one, so a field of 0 is a pitch of one tile edge and the
    // result is never zero for that field.
    return (kTiledPitchField.Get(pitchWord) + 1) * kMicroTileEdge;
}

// A set direction bit means tiled to linear. The tiled side is built and checked even when the
// window turns out empty.
void RunTiledSubWindow(CopyStream& stream, const Body<Kind::TiledSubWindow>& p, bool wide) {
    const bool toLinear = kDirection.Get(p.header);
    const uint32_t pitch = TiledPitch(p.tiledPitch);
    const TiledSide tiled(stream, Join(p.tiledLow, p.tiledHigh), p.tiling, pitch, HeightOf(p.tiledSlice, pitch),
                          kSliceIndex.Get(p.tiledPitch));
    const uint32_t bytes = tiled.ElementBytes();
    const uint64_t linear = Join(p.linearLow, p.linearHigh);
    const uint32_t linearPitch = kPitchField.Get(p.linearPitch) + 1;
    // The wide form stores each extent less one. An extent field of 0 copies nothing in the other
    // form and one element in the wide one.
    const uint32_t width = kExtentWidth.Get(p.extent) + (wide ? 1 : 0);
    const uint32_t height = kExtentHeight.Get(p.extent) + (wide ? 1 : 0);
    for (uint32_t row = 0; row < height; ++row) {
        for (uint32_t column = 0; column < width; ++column) {
            const uint64_t tiledAt = tiled.At(kPointX.Get(p.tiledPoint) + column, kPointY.Get(p.tiledPoint) + row);
            // The linear pitch is in elements, so the sum is scaled to bytes only at the end. With
            // the linear point (4, 2), a pitch of 100 and 4-byte elements, row 1, column 0 lies at
            // (3 * 100 + 4) * 4 = 1216.
            const uint64_t linearAt = linear + (uint64_t{kPointY.Get(p.linearPoint) + row} * linearPitch +
                                                kPointX.Get(p.linearPoint) + column) *
                                                   bytes;
            stream.CopyElement(toLinear ? tiledAt : linearAt, toLinear ? linearAt : tiledAt, bytes);
        }
    }
}

// Both sides are laid out and checked before the first element moves, so a tiling word or
// placement that faults on either side leaves memory as this packet found it.
void RunTiledToTiled(CopyStream& stream, const Body<Kind::TiledToTiled>& p, bool wide) {
    const uint32_t sourcePitch = TiledPitch(p.sourcePitch);
    const uint32_t destinationPitch = TiledPitch(p.destinationPitch);
    const TiledSide source(stream, Join(p.sourceLow, p.sourceHigh), p.sourceTiling, sourcePitch,
                           HeightOf(p.sourceSlice, sourcePitch), kSliceIndex.Get(p.sourcePitch));
    // The destination's word leaves out the element size and the micro-tile mode, which the source gives.
    const uint32_t destinationWord =
        p.destinationTiling | (p.sourceTiling & (kTilingElementSize.kMask | kTilingMicroMode.kMask));
    const TiledSide destination(stream, Join(p.destinationLow, p.destinationHigh), destinationWord, destinationPitch,
                                HeightOf(p.destinationSlice, destinationPitch), kSliceIndex.Get(p.destinationPitch));
    // The wide form gives the extent in micro tiles less one, so a field of 3 covers 4 tile edges.
    // The other form gives it directly in elements. The two points are in elements in both forms.
    const uint32_t width = wide ? (kTileExtentWidth.Get(p.extent) + 1) * kMicroTileEdge : kExtentWidth.Get(p.extent);
    const uint32_t height = wide ? (kTileExtentHeight.Get(p.extent) + 1) * kMicroTileEdge : kExtentHeight.Get(p.extent);
    for (uint32_t row = 0; row < height; ++row) {
        for (uint32_t column = 0; column < width; ++column) {
            // One element size serves both sides because the destination's tiling word took its
            // size bits from the source. Each element is written before the next is read, so
            // overlapping surfaces see earlier writes.
            stream.CopyElement(
                source.At(kPointX.Get(p.sourcePoint) + column, kPointY.Get(p.sourcePoint) + row),
                destination.At(kPointX.Get(p.destinationPoint) + column, kPointY.Get(p.destinationPoint) + row),
                source.ElementBytes());
        }
    }
}

// The start points are folded into the addresses, and the pitches are turned from elements into
// the bytes that CopyWindow expects: a pitch field of 255 with 4-byte elements is a row step of
// 1024 bytes.
void RunLinearSubWindow(CopyStream& stream, const Body<Kind::LinearSubWindow>& p, bool wide) {
    const uint32_t bytes = 1u << kSubWindowElementSize.Get(p.header);
    const uint32_t sourcePitch = kPitchField.Get(p.sourcePitch) + 1;
    const uint32_t destinationPitch = kPitchField.Get(p.destinationPitch) + 1;
    const uint32_t width = kExtentWidth.Get(p.extent) + (wide ? 1 : 0);
    const uint32_t height = kExtentHeight.Get(p.extent) + (wide ? 1 : 0);
    stream.CopyWindow(
        Join(p.sourceLow, p.sourceHigh) + PointOffset(p.sourcePoint, sourcePitch, bytes), sourcePitch * bytes,
        Join(p.destinationLow, p.destinationHigh) + PointOffset(p.destinationPoint, destinationPitch, bytes),
        destinationPitch * bytes, width, height, bytes);
}

// Family 110's addresses of fences and conditions: a dword address and its high byte.
uint64_t OldJoin(uint32_t low, uint32_t highWord) {
    // Only the high-address field of the second word joins the address; its other bits are
    // ignored.
    return Join(OldDwordAddress(low), kOldAddressHigh.Get(highWord));
}

// Where the clock's packet has the engine write: the address field counts 8-byte units, and the bits below it are
// no part of any field.
void RunTimestamp(CopyStream& stream, const Body<Kind::Timestamp>& p) {
    if ((p.addressLow & ~kTimestampAddress.kMask) != 0) {
        RaiseFault("the copy-engine timestamp's low address word ", Hex{p.addressLow}, " sets bits below its field");
    }
    // Scales the field back to a byte address: a field of 5 means byte 40. The check above faults
    // on stray low bits, which this scaling would otherwise drop without notice.
    stream.WriteClock(Join(kTimestampAddress.Get(p.addressLow) * kTimestampAlignment, p.addressHigh));
}

// The later families' two conditions differ only in the word before the count.
template <Kind kKind>
void RunCondition(CopyStream& stream, const Body<kKind>& p) {
    // A zero word skips the next `count` dwords; any other value lets them run. Memory is read
    // when the packet runs, so a fence earlier in the same stream can decide it.
    if (stream.ReadWord(Join(p.addressLow, p.addressHigh)) == 0) {
        stream.Skip(kConditionCount.Get(p.count));
    }
}

// The form is used twice: to find the packet's table row, and as `wide` to choose how the extents
// are read.
void RunLater(CopyStream& stream, Form form) {
    const bool wide = form == Form::LaterWide;
    while (!stream.AtEnd()) {
        const ParsedCopyPacket packet = stream.Next(form);
        switch (packet.row->kind) {
        case Kind::Nop: break;
        case Kind::Fence: {
            const auto p = packet.Read<Kind::Fence>();
            stream.WriteFence(Join(p.addressLow, p.addressHigh), p.value);
            break;
        }
        case Kind::Timestamp: RunTimestamp(stream, packet.Read<Kind::Timestamp>()); break;
        case Kind::Condition: RunCondition(stream, packet.Read<Kind::Condition>()); break;
        case Kind::LongCondition: RunCondition(stream, packet.Read<Kind::LongCondition>()); break;
        case Kind::Fill: {
            const auto p = packet.Read<Kind::Fill>();
            const bool dwords = kFillMode.Get(p.header) == kFillModeDwords;
            // The count is in bytes in both modes, so a dword fill with a count of 6 faults in
            // Fill.
            stream.Fill(Join(p.addressLow, p.addressHigh), kFillCount.Get(p.count), p.value, dwords);
            break;
        }
        case Kind::LinearCopy: {
            const auto p = packet.Read<Kind::LinearCopy>();
            stream.Copy(Join(p.sourceLow, p.sourceHigh), Join(p.destinationLow, p.destinationHigh),
                        kCopyCount.Get(p.count));
            break;
        }
        case Kind::LinearSubWindow: RunLinearSubWindow(stream, packet.Read<Kind::LinearSubWindow>(), wide); break;
        case Kind::TiledRows: RunTiledRows(stream, packet.Read<Kind::TiledRows>()); break;
        case Kind::TiledSubWindow: RunTiledSubWindow(stream, packet.Read<Kind::TiledSubWindow>(), wide); break;
        case Kind::TiledToTiled: RunTiledToTiled(stream, packet.Read<Kind::TiledToTiled>(), wide); break;
        // Reached by packets that have a table row but no case here. A header without a row has
        // already faulted in ParseCopyPacket.
        default:
            RaiseFault("the copy-engine ", packet.row->name, " packet ", Hex{packet.words[0]}, " is not simulated");
        }
    }
}

// Family 110 has packet kinds of its own, apart from the timestamp, which it shares with the later
// families. Several of them keep the count in the header.
void RunFamily110(CopyStream& stream) {
    while (!stream.AtEnd()) {
        const ParsedCopyPacket packet = stream.Next(Form::Family110);
        switch (packet.row->kind) {
        case Kind::OldNop: break;
        case Kind::OldFence: {
            const auto p = packet.Read<Kind::OldFence>();
            stream.WriteFence(OldJoin(p.addressLow, p.addressHigh), p.value);
            break;
        }
        case Kind::Timestamp: RunTimestamp(stream, packet.Read<Kind::Timestamp>()); break;
        case Kind::OldCondition: {
            const auto p = packet.Read<Kind::OldCondition>();
            if (stream.ReadWord(OldJoin(p.addressLow, p.addressHigh)) == 0) {
                stream.Skip(kConditionCount.Get(p.header));
            }
            break;
        }
        case Kind::OldFill: {
            const auto p = packet.Read<Kind::OldFill>();
            // This fill has no byte mode. Its count is in dwords, so 16 fills 64 bytes, and the
            // count is widened before the multiplication.
            stream.Fill(Join(OldDwordAddress(p.addressLow), kOldFillHigh.Get(p.addressHigh)),
                        uint64_t{kOldCount.Get(p.header)} * 4, p.value, true);
            break;
        }
        case Kind::OldLinearCopy: {
            const auto p = packet.Read<Kind::OldLinearCopy>();
            stream.Copy(Join(p.sourceLow, kOldAddressHigh.Get(p.sourceHigh)),
                        Join(p.destinationLow, kOldAddressHigh.Get(p.destinationHigh)),
                        uint64_t{kOldCount.Get(p.header)} * 4);
            break;
        }
        case Kind::OldLinearCopyBytes: {
            const auto p = packet.Read<Kind::OldLinearCopyBytes>();
            // The same address fields as the dword copy above, but this count is already in bytes
            // and must not be multiplied by 4.
            stream.Copy(Join(p.sourceLow, kOldAddressHigh.Get(p.sourceHigh)),
                        Join(p.destinationLow, kOldAddressHigh.Get(p.destinationHigh)), kOldCount.Get(p.header));
            break;
        }
        case Kind::OldLinearSubWindow: {
            const auto p = packet.Read<Kind::OldLinearSubWindow>();
            const uint32_t bytes = 1u << kOldElementSize.Get(p.depth);
            // One word holds both the pitch and the high address bits, so it is read through two
            // fields. The pitch is passed on as bytes, without the element-size scaling of the
            // later families, and the packet has no start points to add.
            stream.CopyWindow(Join(p.sourceLow, kOldAddressHigh.Get(p.sourcePitch)), kOldPitch.Get(p.sourcePitch),
                              Join(p.destinationLow, kOldAddressHigh.Get(p.destinationPitch)),
                              kOldPitch.Get(p.destinationPitch), kExtentWidth.Get(p.extent),
                              kExtentHeight.Get(p.extent), bytes);
            break;
        }
        default:
            RaiseFault("the copy-engine ", packet.row->name, " packet ", Hex{packet.words[0]}, " is not simulated");
        }
    }
}

Form FormOf(CopyEngineForm form) {
    switch (form) {
    case CopyEngineForm::Family110: return Form::Family110;
    case CopyEngineForm::Later: return Form::Later;
    case CopyEngineForm::LaterWide: return Form::LaterWide;
    // None, like a value outside the enumeration, falls through to the fault.
    case CopyEngineForm::None: break;
    }
    RaiseFault("a copy-engine stream on a queue that has none");
}

}  // namespace

// `words` must not be empty. The result points into the packet table and into the caller's words,
// so it is valid only as long as they are.
ParsedCopyPacket ParseCopyPacket(Form form, std::span<const uint32_t> words) {
    const uint32_t header = words.front();
    const CopyPacketRow* row = FindCopyPacketRow(form, header);
    if (row == nullptr) {
        RaiseFault("the copy-engine packet ", Hex{header}, " is not simulated");
    }
    // This must come before `first`, whose count may not exceed the span. A packet of 7 dwords
    // with 5 left faults here.
    if (words.size() < row->dwords) {
        RaiseFault("a copy-engine ", row->name, " packet of ", row->dwords, " dwords runs past the end of the stream");
    }
    return {row, words.first(row->dwords)};
}

void RunCopyEngine(GpuMemory& memory, CopyEngineForm form, std::span<const uint32_t> words, uint64_t& clock,
                   const addr::SurfaceAddressLibrary* library, const SurfacePlacementCheck* placements) {
    CopyStream stream(memory, words, clock, library, placements);
    // Faults for a queue without a copy engine even when the stream is empty, before any packet is
    // parsed.
    const Form engineForm = FormOf(form);
    if (engineForm == Form::Family110) {
        RunFamily110(stream);
    } else {
        RunLater(stream, engineForm);
    }
}

}  // namespace yub::sim
