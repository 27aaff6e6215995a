// The DMA engine's tiled copies, sub-window copies, predicates and fills, in the narrow chips' form and the wide
// chips' form. Like the other writers, each reports its references first and then fills exactly its reservation;
// the caller has checked the room for the packet and its references.

#include <algorithm>
#include <bit>

#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"
#include "driver/hwl/packets/copy_engine_table.h"
#include "support/align.h"

namespace yub::iop {
namespace {

using namespace copy_engine;

// The reference codes of the host's patching scheme.
namespace ref {
// Codes mostly come in low and high pairs, one for each word of a split address. Read and write
// are seen from the engine: a copy's source takes a read code and its destination a write code.
// kTiledRead and kTiledWrite have no high partner because a narrow packet holds a tiled address in
// one word.
constexpr uint32_t kReadLow = 84;
constexpr uint32_t kWriteLow = 85;
constexpr uint32_t kReadHigh = 115;
constexpr uint32_t kWriteHigh = 116;
constexpr uint32_t kTiledRead = 86;
constexpr uint32_t kTiledWrite = 83;
constexpr uint32_t kPredicateLow = 184;
constexpr uint32_t kPredicateHigh = 185;
constexpr uint32_t kFillLow = 120;
constexpr uint32_t kFillHigh = 121;
// The wide fill reports under its own pair of codes, although it splits its address into words
// just as the other wide packets do.
constexpr uint32_t kWideFillLow = 136;
constexpr uint32_t kWideFillHigh = 137;
}  // namespace ref

constexpr uint32_t kSidePerSample = surface_flag::kPerSample;

// Each side's own attribute: bit 6 of its flags.
uint32_t SideAttribute(const SurfaceDesc& surface) {
    return (surface.flags & kSidePerSample) != 0 ? 1 : 0;
}

// Encodes an element size as a power of two: 4 bytes give 2, 16 bytes give 4. A size that is no
// power of two has no such code and gives 0, the same result as 1 byte, so a 12-byte element also
// ends up as 0.
uint32_t Log2Bytes(uint32_t bytes) {
    return std::has_single_bit(bytes) ? static_cast<uint32_t>(std::countr_zero(bytes)) : 0;
}

// The field holds the number of micro tiles in a slice less one, so a slice must cover at least
// one tile; a quotient of 0 would leave nothing to subtract from.
uint32_t SliceTilesField(const SurfaceDesc& surface) {
    return kSliceTiles(surface.pitch * surface.rowsPerSlice / kMicroTileElements - 1);
}

// The tiling of one side as the packets carry it.
struct SideTiling {
    // Both modes start at 0, and TilingOf leaves them there for a surface marked kNoTableEntry.
    uint32_t arrayMode = 0;
    uint32_t microMode = 0;
    TilingCodes codes;
};

}  // namespace

namespace {

// Resolves a surface's tiling from one of three places, tried in order: the explicit no-entry
// marker, the device's tile mode table when the index lies inside it, and otherwise the descriptor
// itself. The flag codesFromDesc matters just for an index inside the table, where it lets a
// narrow caller take the descriptor's codes in place of the decoded ones.
SideTiling TilingOf(const InternalOpDevice& device, const SurfaceDesc& surface, bool wide, bool codesFromDesc) {
    SideTiling out;
    const int32_t index = surface.tileModeIndex;
    // The marker must be tested before the range check. It leaves both modes at 0; a wide packet
    // still gets the descriptor's codes, while a narrow one gets a default set.
    if (index == SurfaceDesc::kNoTableEntry) {
        out.codes = wide ? surface.tilingBlock : TilingCodes{};
        return out;
    }
    // The index is signed, so both bounds are needed: a negative value or one past the table falls
    // through to the descriptor instead of reading outside tileModes.
    if (index >= 0 && index < device.tileModeCount) {
        const uint32_t word = device.tileModes[index];
        out.arrayMode = ExtractBits(word, 2, 4);
        out.microMode = device.GetMicroField(index);
        // The modes come from the table for either form, but the codes have two sources. Wide
        // packets take them from the descriptor, and narrow ones decode the table's word unless
        // the caller asked for the descriptor.
        out.codes = wide || codesFromDesc ? surface.tilingBlock : device.DecodeModeWord(index);
        return out;
    }
    // No table entry: the descriptor says it all.
    out.arrayMode = TilingModeToArrayMode(surface.tilingMode);
    // The descriptor's tile class is translated for the wide field alone; a narrow packet without
    // a table entry sends micro mode 0.
    out.microMode = wide ? MicroClassToWideField(surface.tileClass) : 0;
    out.codes = surface.tilingBlock;
    return out;
}

// Packs a side's whole tiling into a single word, with lg as the log2 of the element size. The
// narrow packets spread the same facts over three words, built by NarrowTilingWord, NarrowRowWord
// and NarrowSliceWord, so a new tiling field has to be placed separately in each form.
uint32_t WideTilingWord(const SideTiling& tiling, uint32_t lg) {
    const TilingCodes& c = tiling.codes;
    return kTilingElementSize(lg) | kTilingMode(tiling.arrayMode) | kTilingMicroMode(tiling.microMode) |
           kTilingSplit(c.tileSplit) | kTilingBankWidth(c.bankWidth) | kTilingBankHeight(c.bankHeight) |
           kTilingBanks(c.banks) | kTilingMacroAspect(c.macroAspect) | kTilingPipes(c.pipeConfig);
}

// Any nonzero direction sets the direction bit here, whereas the writers choose their reference
// codes by testing for exactly 1. The bit and the references therefore agree for the values 0 and
// 1, and callers have to keep to those two.
uint32_t NarrowTilingWord(const SideTiling& tiling, uint32_t lg, uint32_t direction) {
    const TilingCodes& c = tiling.codes;
    return kOldRowsDirection(direction != 0) | kOldRowsArrayMode(tiling.arrayMode) | kOldRowsElementSize(lg) |
           kOldRowsBankHeight(c.bankHeight) | kOldRowsBankWidth(c.bankWidth) | kOldRowsMacroAspect(c.macroAspect);
}

// Shares its word between the row position and the tiling fields that have no place in the narrow
// tiling word: split, banks and micro mode.
uint32_t NarrowRowWord(const SideTiling& tiling, uint32_t row) {
    const TilingCodes& c = tiling.codes;
    return kOldRowPosition(row) | kOldRowSplit(c.tileSplit) | kOldRowBanks(c.banks) |
           kOldRowMicroMode(tiling.microMode);
}

// The two halves use different units: the pitch is counted in micro tiles and the height in rows,
// each less one. A pitch has to span at least one tile, and a slice has to have at least one row.
uint32_t NarrowPitchWord(const SurfaceDesc& surface) {
    return kOldPitchTiles(surface.pitch / kMicroTileEdge - 1) | kOldHeightRows(surface.rowsPerSlice - 1);
}

// Pairs the slice's tile count, less one, with the pipe configuration, which the narrow form
// carries here and not in its tiling word.
uint32_t NarrowSliceWord(const SurfaceDesc& surface, const SideTiling& tiling) {
    return kOldSliceTiles(surface.pitch * surface.rowsPerSlice / kMicroTileElements - 1) |
           kOldSlicePipes(tiling.codes.pipeConfig);
}

// The wide form of a tiled side's address carries the swizzle in the low word; the narrow form is one word.
uint32_t WideTiledLow(const SurfaceDesc& surface) {
    // The key is shifted up by 8 and merged with OR, not added, so the offset's bits beneath the
    // key must be zero; a set bit there would blend with the key and give a different address.
    return Low32(surface.offset) | surface.addressKey << 8;
}

// The single word counts in units of 256 bytes, joining bits 8 to 39 of the offset. Offset
// 0x123456700 has low word 0x23456700 and high word 1, giving 0x234567 | 0x1000000 = 0x1234567.
// The low 8 bits are lost, so the surface must start on a 256-byte boundary. The key needs no
// shift here, since the word is already in those units.
uint32_t NarrowTiledAddress(const SurfaceDesc& surface) {
    return Low32(surface.offset) >> 8 | High32(surface.offset) << 24 | surface.addressKey;
}

// Some chips read the extent as a last index and others as a count. With lessOne set, 64 by 32 is
// sent as 63 by 31, so neither dimension may be 0.
uint32_t WideExtent(uint32_t width, uint32_t height, bool lessOne) {
    const uint32_t less = lessOne ? 1 : 0;
    return kExtentWidth(width - less) | kExtentHeight(height - less);
}

}  // namespace

// Reports an address that a packet holds in two words. The words come in as already encoded in the
// packet, because narrow packets may share the high one with other fields; the indices are dword
// positions inside the packet. Allocation 0 means there is nothing to patch, and the packet's own
// value stands.
void InternalOpState::DmaFixup(uint32_t allocation, uint32_t lowWord, uint32_t lowType, uint32_t lowIndex,
                               uint32_t highWord, uint32_t highType, uint32_t highIndex, uint32_t attribute) const {
    if (allocation == 0) {
        return;
    }
    device->AddAddressFixups(dmaStream, {.allocation = allocation,
                                         .lowValue = lowWord,
                                         .lowType = lowType,
                                         .extra = 0,
                                         .lowIndex = lowIndex,
                                         .highValue = highWord,
                                         .highType = highType,
                                         .highIndex = highIndex,
                                         .flags = attribute});
}

// The counterpart of DmaFixup for an address that fits in one word, as the narrow tiled sides
// have. It skips allocation 0 in the same way.
void InternalOpState::DmaSingleFixup(uint32_t allocation, uint32_t word, uint32_t type, uint32_t index,
                                     uint32_t attribute) const {
    if (allocation != 0) {
        device->AddFixup(dmaStream, {allocation, word, type, 0, index, attribute});
    }
}

// Serves both wide packets that join a linear and a tiled side, since their bodies use the same
// four address field names. Field positions are taken from the body type, so each packet reports
// its own indices even where the layouts differ.
template <Kind kKind>
void InternalOpState::DmaSideFixups(const Body<kKind>& packet, const SurfaceDesc& linear, const SurfaceDesc& tiled,
                                    bool toLinear) const {
    using Fields = Body<kKind>;
    // The two sides take opposite roles: when the copy goes to linear, the linear side gets the
    // write codes and the tiled side below gets the read codes. Each carries the attribute from
    // its own flags, whichever way the data moves.
    DmaFixup(linear.allocation, packet.linearLow, toLinear ? ref::kWriteLow : ref::kReadLow,
             DwordOf(&Fields::linearLow), packet.linearHigh, toLinear ? ref::kWriteHigh : ref::kReadHigh,
             DwordOf(&Fields::linearHigh), SideAttribute(linear));
    DmaFixup(tiled.allocation, packet.tiledLow, toLinear ? ref::kReadLow : ref::kWriteLow, DwordOf(&Fields::tiledLow),
             packet.tiledHigh, toLinear ? ref::kReadHigh : ref::kWriteHigh, DwordOf(&Fields::tiledHigh),
             SideAttribute(tiled));
}

// Copies a run of dwords between a tiled surface, starting at startRow, and linear memory;
// direction 1 means from tiled to linear. The linear position comes from linearAddress. In the
// narrow form the linear descriptor supplies just the allocation and the attribute, so its pitch
// and offset have no effect there.
void InternalOpState::WriteDmaTiledCopy(const SurfaceDesc& tiled, uint32_t startRow, const SurfaceDesc& linear,
                                        uint32_t dwords, uint32_t direction, uint64_t linearAddress) {
    if (device->IsWideChip()) {
        WriteWideDmaTiledCopy(tiled, startRow, linear, dwords, direction, linearAddress);
        return;
    }
    // Narrow row copies decode their codes from the tile mode table whenever the index lies inside
    // it.
    const SideTiling tiling = TilingOf(*device, tiled, false, false);
    const uint32_t lg = Log2Bytes(device->BytesOf(tiled.format));
    const bool toLinear = direction == 1;
    using Fields = Body<Kind::OldTiledRows>;
    // The dword count sits in the header, as this form has no count word of its own. The element
    // size is that of the tiled format, while the linear side is treated as plain dwords.
    const Fields packet{.header = kOldTiledRows | kOldCount(dwords),
                        .tiledAddress = NarrowTiledAddress(tiled),
                        .tiling = NarrowTilingWord(tiling, lg, direction),
                        .pitch = NarrowPitchWord(tiled),
                        .slice = NarrowSliceWord(tiled, tiling),
                        .sliceIndex = kOldSliceIndex(tiled.slice),
                        .row = NarrowRowWord(tiling, startRow),
                        .linearLow = OldDwordAddress(linearAddress),
                        .linearHigh = OldAddressHigh(linearAddress)};
    DmaFixup(linear.allocation, packet.linearLow, toLinear ? ref::kWriteLow : ref::kReadLow,
             DwordOf(&Fields::linearLow), packet.linearHigh, toLinear ? ref::kWriteHigh : ref::kReadHigh,
             DwordOf(&Fields::linearHigh), SideAttribute(linear));
    // The tiled address occupies one word, so it needs the single-word report and the tiled codes,
    // not a low and high pair.
    DmaSingleFixup(tiled.allocation, packet.tiledAddress, toLinear ? ref::kTiledRead : ref::kTiledWrite,
                   DwordOf(&Fields::tiledAddress), SideAttribute(tiled));
    PutDma(packet);
}

// Does the same job as the narrow form, but sends full 64-bit addresses, a separate count word and
// a linear pitch.
void InternalOpState::WriteWideDmaTiledCopy(const SurfaceDesc& tiled, uint32_t startRow, const SurfaceDesc& linear,
                                            uint32_t dwords, uint32_t direction, uint64_t linearAddress) {
    const SideTiling tiling = TilingOf(*device, tiled, true, true);
    const uint32_t tiledLg = Log2Bytes(device->BytesOf(tiled.format));
    // The linear pitch goes out in bytes less one, so it is scaled by the linear format's own
    // element size: a pitch of 256 elements of 4 bytes is sent as 1023.
    const uint32_t linearBytes = device->BytesOf(linear.format);
    const bool toLinear = direction == 1;
    using Fields = Body<Kind::TiledRows>;
    const Fields packet{
        .header = kTiledRows | kDirection(toLinear),
        .tiledLow = WideTiledLow(tiled),
        .tiledHigh = High32(tiled.offset),
        .pitchAndHeight = kRowsPitchTiles(tiled.pitch / kMicroTileEdge - 1) | kRowsHeight(tiled.rowsPerSlice - 1),
        .sliceTiles = SliceTilesField(tiled),
        .tiling = WideTilingWord(tiling, tiledLg),
        .startRow = kPointY(startRow),
        .sliceIndex = kSliceIndex(tiled.slice),
        .linearLow = Low32(linearAddress),
        .linearHigh = High32(linearAddress),
        .linearPitch = kLinearPitchBytes(linear.pitch * linearBytes - 1),
        .count = kTiledRowsCount(dwords)};
    DmaSideFixups(packet, linear, tiled, toLinear);
    PutDma(packet);
}

// Copies a rectangle between a tiled and a linear surface, each with its own corner. In the narrow
// form the caller's attribute goes with whichever side is written, and the side being read reports
// 0.
void InternalOpState::WriteDmaTiledSubWindow(const SurfaceDesc& tiled, DmaPoint tiledCorner, const SurfaceDesc& linear,
                                             DmaPoint linearCorner, uint32_t width, uint32_t height, uint32_t direction,
                                             uint32_t attribute) {
    if (device->IsWideChip()) {
        WriteWideDmaTiledSubWindow(tiled, tiledCorner, linear, linearCorner, width, height, direction, attribute);
        return;
    }
    const bool noEntry = tiled.tileModeIndex == addr::kNoTileIndex;
    const SideTiling tiling = TilingOf(*device, tiled, false, noEntry);
    const uint32_t lg = Log2Bytes(device->BytesOf(tiled.format));
    const uint32_t bytes = device->BytesOf(linear.format);
    // The narrow packet has no field for a linear corner, so the corner is folded into the start
    // address. For corner (16, 2), a pitch of 256 and 4-byte elements this adds (2 * 256 + 16) * 4
    // = 2112 bytes. The 64-bit casts keep large surfaces from overflowing.
    const uint64_t start = linear.offset + (uint64_t{linearCorner.y} * linear.pitch + linearCorner.x) * uint64_t{bytes};
    const bool toLinear = direction == 1;
    using Fields = Body<Kind::OldTiledSubWindow>;
    // Several words do double duty: the tiled corner's x rides with the slice index and its y with
    // the row word, and the linear pitch shares a word with the high part of the address. Linear
    // pitch and slice size are in bytes here, without the subtraction of one that the tiled fields
    // need.
    const Fields packet{.header = kOldTiledSubWindow,
                        .tiledAddress = NarrowTiledAddress(tiled),
                        .tiling = NarrowTilingWord(tiling, lg, direction),
                        .pitch = NarrowPitchWord(tiled),
                        .slice = NarrowSliceWord(tiled, tiling),
                        .sliceIndex = kOldSliceIndex(tiled.slice) | kOldRowPosition(tiledCorner.x),
                        .row = NarrowRowWord(tiling, tiledCorner.y),
                        .linearLow = OldDwordAddress(start),
                        .linearPitch = kOldPitch(linear.pitch * bytes) | OldAddressHigh(start),
                        .linearSlice = linear.rowsPerSlice * linear.pitch * bytes,
                        .extent = kExtentWidth(width) | kExtentHeight(height),
                        .depth = kDepthOne};
    DmaSingleFixup(tiled.allocation, packet.tiledAddress, toLinear ? ref::kTiledRead : ref::kTiledWrite,
                   DwordOf(&Fields::tiledAddress), toLinear ? 0 : attribute);
    // The high reference points at linearPitch, because that is where the upper address bits live.
    // It passes the whole combined word, pitch included.
    DmaFixup(linear.allocation, packet.linearLow, toLinear ? ref::kWriteLow : ref::kReadLow,
             DwordOf(&Fields::linearLow), packet.linearPitch, toLinear ? ref::kWriteHigh : ref::kReadHigh,
             DwordOf(&Fields::linearPitch), toLinear ? attribute : 0);
    PutDma(packet);
}

// The wide packet has point fields for both corners, so the linear offset goes in unchanged and
// the engine applies the corner. The caller's attribute is left unnamed because DmaSideFixups
// reads each side's attribute from its surface flags.
void InternalOpState::WriteWideDmaTiledSubWindow(const SurfaceDesc& tiled, DmaPoint tiledCorner,
                                                 const SurfaceDesc& linear, DmaPoint linearCorner, uint32_t width,
                                                 uint32_t height, uint32_t direction, uint32_t) {
    // On chips with this flag, extent and depth are written as the count less one, so a depth of
    // one slice becomes 0.
    const bool lessOne = device->HasChipFlag(chip_flag::kPacketFiller);
    const SideTiling tiling = TilingOf(*device, tiled, true, true);
    const uint32_t lg = Log2Bytes(device->BytesOf(tiled.format));
    const bool toLinear = direction == 1;
    using Fields = Body<Kind::TiledSubWindow>;
    // Pitches differ in unit between the sides: the tiled one counts micro tiles and the linear
    // one counts elements, both less one.
    const Fields packet{.header = kTiledSubWindow | kDirection(toLinear),
                        .tiledLow = WideTiledLow(tiled),
                        .tiledHigh = High32(tiled.offset),
                        .tiledPoint = kPointX(tiledCorner.x) | kPointY(tiledCorner.y),
                        .tiledPitch = kSliceIndex(tiled.slice) | kTiledPitchField(tiled.pitch / kMicroTileEdge - 1),
                        .tiledSlice = SliceTilesField(tiled),
                        .tiling = WideTilingWord(tiling, lg),
                        .linearLow = Low32(linear.offset),
                        .linearHigh = High32(linear.offset),
                        .linearPoint = kPointX(linearCorner.x) | kPointY(linearCorner.y),
                        .linearPitch = kLinearPitchField(linear.pitch - 1),
                        .linearSlice = kSliceField(linear.pitch * linear.rowsPerSlice - 1),
                        .extent = WideExtent(width, height, lessOne),
                        .depth = lessOne ? 0 : kDepthOne};
    DmaSideFixups(packet, linear, tiled, toLinear);
    PutDma(packet);
}

// Copies a rectangle between two linear surfaces. The source always reports attribute 0, and the
// caller's attribute goes with the destination in both forms.
void InternalOpState::WriteDmaLinearSubWindow(const SurfaceDesc& source, DmaPoint sourceCorner,
                                              const SurfaceDesc& destination, DmaPoint destinationCorner,
                                              uint32_t width, uint32_t height, uint32_t attribute) {
    if (device->IsWideChip()) {
        WriteWideDmaLinearSubWindow(source, sourceCorner, destination, destinationCorner, width, height, attribute);
        return;
    }
    const uint32_t sourceBytes = device->BytesOf(source.format);
    const uint32_t destinationBytes = device->BytesOf(destination.format);
    // As in the tiled sub-window, the narrow form has no corner fields, so each side's corner
    // becomes a byte address. Each side is scaled by its own format's element size.
    auto start = [](const SurfaceDesc& surface, DmaPoint corner, uint32_t bytes) {
        return surface.offset + (uint64_t{corner.y} * surface.pitch + corner.x) * uint64_t{bytes};
    };
    const uint64_t from = start(source, sourceCorner, sourceBytes);
    const uint64_t to = start(destination, destinationCorner, destinationBytes);
    using Fields = Body<Kind::OldLinearSubWindow>;
    // Pitches and slice sizes are handed over in bytes, but width and height stay in elements,
    // which is why the log2 of the source's element size goes along with them.
    const Fields packet =
        OldLinearSubWindow({.corner = from,
                            .pitchBytes = source.pitch * sourceBytes,
                            .sliceBytes = source.rowsPerSlice * source.pitch * sourceBytes},
                           {.corner = to,
                            .pitchBytes = destination.pitch * destinationBytes,
                            .sliceBytes = destination.rowsPerSlice * destination.pitch * destinationBytes},
                           width, height, Log2Bytes(sourceBytes));
    // Both sides keep their high address bits in the pitch word, so the high references point
    // there.
    DmaFixup(source.allocation, packet.sourceLow, ref::kReadLow, DwordOf(&Fields::sourceLow), packet.sourcePitch,
             ref::kReadHigh, DwordOf(&Fields::sourcePitch), 0);
    DmaFixup(destination.allocation, packet.destinationLow, ref::kWriteLow, DwordOf(&Fields::destinationLow),
             packet.destinationPitch, ref::kWriteHigh, DwordOf(&Fields::destinationPitch), attribute);
    PutDma(packet);
}

void InternalOpState::WriteWideDmaLinearSubWindow(const SurfaceDesc& source, DmaPoint sourceCorner,
                                                  const SurfaceDesc& destination, DmaPoint destinationCorner,
                                                  uint32_t width, uint32_t height, uint32_t attribute) {
    const bool lessOne = device->HasChipFlag(chip_flag::kPacketFiller);
    // The header has room for one element size, taken from the source, and it covers both sides.
    // Points and pitches are in elements, so the two formats need elements of equal size.
    const uint32_t lg = Log2Bytes(device->BytesOf(source.format));
    using Fields = Body<Kind::LinearSubWindow>;
    const Fields packet{.header = kLinearSubWindow | kSubWindowElementSize(lg),
                        .sourceLow = Low32(source.offset),
                        .sourceHigh = High32(source.offset),
                        .sourcePoint = kPointX(sourceCorner.x) | kPointY(sourceCorner.y),
                        .sourcePitch = kSliceIndex(source.slice) | kLinearPitchField(source.pitch - 1),
                        .sourceSlice = kSliceField(source.pitch * source.rowsPerSlice - 1),
                        .destinationLow = Low32(destination.offset),
                        .destinationHigh = High32(destination.offset),
                        .destinationPoint = kPointX(destinationCorner.x) | kPointY(destinationCorner.y),
                        .destinationPitch = kSliceIndex(destination.slice) | kLinearPitchField(destination.pitch - 1),
                        .destinationSlice = kSliceField(destination.pitch * destination.rowsPerSlice - 1),
                        .extent = WideExtent(width, height, lessOne),
                        .depth = lessOne ? 0 : kDepthOne};
    // Here the high address bits have a word to themselves, so the reference covers nothing but
    // address.
    DmaFixup(source.allocation, packet.sourceLow, ref::kReadLow, DwordOf(&Fields::sourceLow), packet.sourceHigh,
             ref::kReadHigh, DwordOf(&Fields::sourceHigh), 0);
    DmaFixup(destination.allocation, packet.destinationLow, ref::kWriteLow, DwordOf(&Fields::destinationLow),
             packet.destinationHigh, ref::kWriteHigh, DwordOf(&Fields::destinationHigh), attribute);
    PutDma(packet);
}

// Copies a rectangle between two tiled surfaces without passing through linear memory.
void InternalOpState::WriteDmaTiledToTiled(const SurfaceDesc& source, DmaPoint sourceCorner,
                                           const SurfaceDesc& destination, DmaPoint destinationCorner, uint32_t width,
                                           uint32_t height, uint32_t attribute) {
    if (device->IsWideChip()) {
        WriteWideDmaTiledToTiled(source, sourceCorner, destination, destinationCorner, width, height, attribute);
        return;
    }
    const SideTiling from = TilingOf(*device, source, false, false);
    const SideTiling to = TilingOf(*device, destination, false, false);
    // The narrow packet has a single tiling word, filled from the source. The destination
    // contributes its address, pitch, slice size and pipe configuration, so its other tiling
    // properties have to match the source's.
    const TilingCodes& c = from.codes;
    const uint32_t lg = Log2Bytes(device->BytesOf(source.format));
    using Fields = Body<Kind::OldTiledToTiled>;
    // Corners are sent in whole micro tiles and the extent is rounded down to whole tiles,
    // although it stays in elements. With an edge of 8, a width of 30 goes out as 24 and a corner
    // at x = 17 starts at tile 2. Callers must handle partial tiles at the edges some other way.
    const Fields packet{
        .header = kOldTiledToTiled,
        .sourceAddress = NarrowTiledAddress(source),
        .sourcePitch = NarrowPitchWord(source),
        .sourceSlice = NarrowSliceWord(source, from),
        .destinationAddress = NarrowTiledAddress(destination),
        .destinationPitch = NarrowPitchWord(destination),
        .destinationSlice = NarrowSliceWord(destination, to),
        .sourceTiling = kOldPairSplit(c.tileSplit) | kOldPairBanks(c.banks) | kOldPairMicroMode(from.microMode) |
                        kOldPairMacroAspect(c.macroAspect) | kOldPairBankWidth(c.bankWidth) |
                        kOldPairBankHeight(c.bankHeight) | kOldPairElementSize(lg) | kOldPairArrayMode(from.arrayMode),
        .corners = kOldPairDestinationTile(destinationCorner.x / kMicroTileEdge) |
                   kOldPairSourceTile(sourceCorner.x / kMicroTileEdge),
        .cornerRows = kOldPairDestinationTile(destinationCorner.y / kMicroTileEdge) |
                      kOldPairSourceTile(sourceCorner.y / kMicroTileEdge),
        .slices = kOldPairDestinationSlice(destination.slice) | kOldPairSourceSlice(source.slice),
        .extent = kExtentWidth(AlignDown(width, kMicroTileEdge)) | kExtentHeight(AlignDown(height, kMicroTileEdge)),
        .depth = kDepthOne};
    DmaSingleFixup(source.allocation, packet.sourceAddress, ref::kTiledRead, DwordOf(&Fields::sourceAddress), 0);
    DmaSingleFixup(destination.allocation, packet.destinationAddress, ref::kTiledWrite,
                   DwordOf(&Fields::destinationAddress), attribute);
    PutDma(packet);
}

// Unlike the narrow form, this packet describes the tiling of both sides and takes its corners in
// elements.
void InternalOpState::WriteWideDmaTiledToTiled(const SurfaceDesc& source, DmaPoint sourceCorner,
                                               const SurfaceDesc& destination, DmaPoint destinationCorner,
                                               uint32_t width, uint32_t height, uint32_t attribute) {
    const bool inTiles = device->HasChipFlag(chip_flag::kPacketFiller);
    const SideTiling from = TilingOf(*device, source, true, true);
    SideTiling to = TilingOf(*device, destination, true, true);
    // The destination's word goes out with micro mode 0, and with element size 0 below; the
    // source's word carries both values for the copy.
    to.microMode = 0;
    const uint32_t lg = Log2Bytes(device->BytesOf(source.format));
    // Chips with the flag take the extent in micro tiles less one: with an edge of 8, a width of
    // 64 becomes 7. Both dimensions must then reach at least one full tile. Other chips take plain
    // elements.
    const uint32_t extent =
        inTiles ? kTileExtentWidth(width / kMicroTileEdge - 1) | kTileExtentHeight(height / kMicroTileEdge - 1)
                : kExtentWidth(width) | kExtentHeight(height);
    using Fields = Body<Kind::TiledToTiled>;
    const Fields packet{
        .header = kTiledToTiled,
        .sourceLow = WideTiledLow(source),
        .sourceHigh = High32(source.offset),
        .sourcePoint = kPointX(sourceCorner.x) | kPointY(sourceCorner.y),
        .sourcePitch = kSliceIndex(source.slice) | kTiledPitchField(source.pitch / kMicroTileEdge - 1),
        .sourceSlice = SliceTilesField(source),
        .sourceTiling = WideTilingWord(from, lg),
        .destinationLow = WideTiledLow(destination),
        .destinationHigh = High32(destination.offset),
        .destinationPoint = kPointX(destinationCorner.x) | kPointY(destinationCorner.y),
        .destinationPitch = kSliceIndex(destination.slice) | kTiledPitchField(destination.pitch / kMicroTileEdge - 1),
        .destinationSlice = SliceTilesField(destination),
        .destinationTiling = WideTilingWord(to, 0),
        .extent = extent,
        .depth = inTiles ? 0 : kDepthOne};
    DmaFixup(source.allocation, packet.sourceLow, ref::kReadLow, DwordOf(&Fields::sourceLow), packet.sourceHigh,
             ref::kReadHigh, DwordOf(&Fields::sourceHigh), 0);
    DmaFixup(destination.allocation, packet.destinationLow, ref::kWriteLow, DwordOf(&Fields::destinationLow),
             packet.destinationHigh, ref::kWriteHigh, DwordOf(&Fields::destinationHigh), attribute);
    PutDma(packet);
}

// Makes the next dwords of the stream depend on the value at the address. The count covers the
// packets that follow, so it must equal their exact total size, or the engine would resume in the
// middle of a packet.
void InternalOpState::WriteDmaPredicate(uint32_t allocation, uint32_t dwords, uint64_t address) {
    if (device->IsWideChip()) {
        WriteWideDmaPredicate(allocation, dwords, address);
        return;
    }
    using Fields = Body<Kind::OldCondition>;
    // The narrow form keeps the count in its header, whereas the wide one gives it a word of its
    // own.
    const Fields packet{.header = kOldCondition | kConditionCount(dwords),
                        .addressLow = OldDwordAddress(address),
                        .addressHigh = OldAddressHigh(address)};
    DmaFixup(allocation, packet.addressLow, ref::kPredicateLow, DwordOf(&Fields::addressLow), packet.addressHigh,
             ref::kPredicateHigh, DwordOf(&Fields::addressHigh), 0);
    PutDma(packet);
}

// Takes both address halves whole and reports them under the same predicate codes as the narrow
// form.
void InternalOpState::WriteWideDmaPredicate(uint32_t allocation, uint32_t dwords, uint64_t address) {
    using Fields = Body<Kind::Condition>;
    const Fields packet{.header = kCondition,
                        .addressLow = Low32(address),
                        .addressHigh = High32(address),
                        .count = kConditionCount(dwords)};
    DmaFixup(allocation, packet.addressLow, ref::kPredicateLow, DwordOf(&Fields::addressLow), packet.addressHigh,
             ref::kPredicateHigh, DwordOf(&Fields::addressHigh), 0);
    PutDma(packet);
}

// Writes the narrow fill without looking at the chip, so the caller must choose between this and
// WriteDmaFill2.
void InternalOpState::WriteDmaFill(uint32_t allocation, uint32_t bytes, uint32_t value, uint32_t attribute,
                                   uint64_t address) {
    using Fields = Body<Kind::OldFill>;
    // The count is in dwords and the division drops a remainder: 10 bytes fill 2 dwords. The high
    // address bits pass through kOldFillHigh to reach their place in the last word, and the
    // reference below reports that shifted word.
    const Fields packet{.header = kOldFill | kOldCount(bytes / 4),
                        .addressLow = OldDwordAddress(address),
                        .value = value,
                        .addressHigh = kOldFillHigh(OldAddressHigh(address))};
    DmaFixup(allocation, packet.addressLow, ref::kFillLow, DwordOf(&Fields::addressLow), packet.addressHigh,
             ref::kFillHigh, DwordOf(&Fields::addressHigh), attribute);
    PutDma(packet);
}

// The wide fill, which can work in bytes or in dwords. The reference codes are the wide fill's own
// pair.
void InternalOpState::WriteDmaFill2(uint32_t allocation, uint32_t bytes, uint32_t value, bool byteMode,
                                    uint32_t attribute, uint64_t address) {
    using Fields = Body<Kind::Fill>;
    // The count stays in bytes in both modes. Without byteMode it is rounded down to a multiple of
    // 4, so 10 bytes become 8; with byteMode it is sent as given.
    const Fields packet{.header = kFill | FillDwords(!byteMode),
                        .addressLow = Low32(address),
                        .addressHigh = High32(address),
                        .value = value,
                        .count = kFillCount(byteMode ? bytes : bytes & ~3u)};
    DmaFixup(allocation, packet.addressLow, ref::kWideFillLow, DwordOf(&Fields::addressLow), packet.addressHigh,
             ref::kWideFillHigh, DwordOf(&Fields::addressHigh), attribute);
    PutDma(packet);
}

// Takes up space in the stream with a no-op; it holds no address, so there is nothing to report
// first.
void InternalOpState::WriteZeroDword() {
    PutDma(Body<Kind::Nop>{.header = kNop});
}

}  // namespace yub::iop
