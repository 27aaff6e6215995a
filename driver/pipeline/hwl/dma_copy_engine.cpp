/*
 * Turns a DmaCopyRequest into packets in a command list's copy stream: fills, copies of a whole
 * subresource, and copies of regions between linear and tiled sides. Init has to run first,
 * because it fetches the packet builder and the generation that decides between the two packet
 * sets; until then Copy writes nothing. Copy puts the request through Feasible and hands it to
 * Fill, CopyWhole or CopyRegions. CopyRegions wraps both surfaces as a Side, bundles each region
 * into a RegionCopy and picks a writer by which sides are linear. The packets go out through
 * Packets, which can also just count dwords, so that a condition packet knows how much to skip.
 */
#include "driver/pipeline/hwl/dma_copy_engine.h"

#include <algorithm>
#include <array>
#include <bit>

#include "driver/hwl/packets/copy_engine_table.h"
#include "driver/hwl/surface/hwl_resource.h"
#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/cmdlist/cmd_streams.h"
#include "driver/pipeline/hwl/gpu_config.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "support/align.h"
#include "support/bits.h"

namespace yub {
namespace {

using namespace copy_engine;

// The most one fill packet covers: a multiple of 4 for dword fills.
constexpr uint32_t kMaxFillDwordBytes = kFillCount.kMax & ~3u;
// Applies when the total is not a multiple of 4. A total that is one uses the dword limit above,
// for byte fills too.
constexpr uint32_t kMaxFillBytes = kFillCount.kMax;
// The pieces of a whole-subresource copy.
constexpr uint32_t kWholePieceBytes = 0x40000;
// The format of byte fills.
constexpr uint32_t kByteFormat = 6;
// On the new generation a destination that matches both this and the format above is filled by
// bytes, and any other by dwords. The old fill packet counts dwords whatever the format.
constexpr uint32_t kByteNumberType = 3;

// The array-mode codes of the tiled sides as the copy engine numbers them: it renumbers array modes as array modes
// renumber tile modes.
uint32_t DmaTilingCode(uint32_t arrayMode) {
    // The argument has already been mapped once, from tile mode to array mode. Passing a raw tile
    // mode here would leave the result one mapping short.
    return HwlArrayModeOf(arrayMode);
}

// Rounds down, and gives 0 for an input of 0 as well as for 1, where the bare subtraction would
// give -1. Element sizes of 1, 2, 4, 8 and 16 bytes become 0 to 4; a size of 12 becomes 3, the
// same code as 8.
uint32_t Log2(uint32_t value) {
    return value ? static_cast<uint32_t>(std::bit_width(value) - 1) : 0;
}

// The fields of a resource's tile information that the tiled packets carry.
constexpr BitField<0, 2> kInfoBanks;
constexpr BitField<3, 2> kInfoBankWidth;
constexpr BitField<6, 2> kInfoBankHeight;
constexpr BitField<9, 2> kInfoMacroAspect;
constexpr BitField<12, 3> kInfoSplit;
constexpr BitField<20, 3> kInfoMicroMode;
constexpr BitField<23, 5> kInfoPipes;

// The tiling word of a tiled side on the later families, from the resource's tile information.
uint32_t NewTilingWord(const DmaResource& resource, const DmaSubresource& sub, bool withElementAndBanks) {
    // The bank, split and pipe codes belong to the resource and are moved from one bit layout to
    // another without translation. The array mode comes from the subresource instead, so two
    // levels of one resource can carry different ones.
    const uint32_t t = resource.tileInfo;
    uint32_t word = kTilingMode(DmaTilingCode(sub.arrayMode)) | kTilingSplit(kInfoSplit.Get(t)) |
                    kTilingBankWidth(kInfoBankWidth.Get(t)) | kTilingBankHeight(kInfoBankHeight.Get(t)) |
                    kTilingBanks(kInfoBanks.Get(t)) | kTilingMacroAspect(kInfoMacroAspect.Get(t)) |
                    kTilingPipes(kInfoPipes.Get(t));
    // The flag adds the element size and the micro-tile mode; the bank codes are in the word
    // either way. The destination of a tiled-to-tiled copy is the one caller that leaves them out,
    // its packet taking both from the source's word.
    if (withElementAndBanks) {
        word |= kTilingElementSize(Log2(resource.bytesPerElement)) | kTilingMicroMode(kInfoMicroMode.Get(t));
    }
    return word;
}

// Family 110's tiled packets: the tiling word (direction, array mode, element size and the bank and macro-tile
// codes), the word of the start row with the tile split, the banks and the micro-tile mode beside it, and the slice
// word with the pipe configuration on top.
uint32_t OldTilingWord(const DmaResource& resource, const DmaSubresource& sub, uint32_t direction) {
    const uint32_t t = resource.tileInfo;
    // The direction shrinks to a single bit, set when the linear side is the destination. The
    // split, bank count, micro-tile mode and pipes have no place in this word, so it must travel
    // with the words from OldRowWord and OldSliceWord.
    return kOldRowsDirection(direction != 0) | kOldRowsArrayMode(DmaTilingCode(sub.arrayMode)) |
           kOldRowsElementSize(Log2(resource.bytesPerElement)) | kOldRowsBankWidth(kInfoBankWidth.Get(t)) |
           kOldRowsBankHeight(kInfoBankHeight.Get(t)) | kOldRowsMacroAspect(kInfoMacroAspect.Get(t));
}

uint32_t OldRowWord(const DmaResource& resource, uint32_t row) {
    const uint32_t t = resource.tileInfo;
    // The row is counted in elements, not in micro tiles. Both old packets between a linear and a
    // tiled side pass the top of the tiled box.
    return kOldRowPosition(row) | kOldRowBanks(kInfoBanks.Get(t)) | kOldRowSplit(kInfoSplit.Get(t)) |
           kOldRowMicroMode(kInfoMicroMode.Get(t));
}

// One surface of a region copy. It holds references, so the resource and subresource must outlive
// it. CopyRegions points it at local copies whose pitch FitsWholeRowsCopy may already have scaled,
// and the methods here then work with the scaled values.
struct Side {
    const DmaResource& resource;
    const DmaSubresource& sub;
    uint32_t index;

    // tileBits count in units of 256 bytes and are ORed in, not added, which relies on those
    // address bits being clear. An address of 0x100000 with tileBits of 3 gives 0x100300.
    uint64_t TiledAddress() const { return sub.address | uint64_t{sub.tileBits} << 8; }
    // The pitch in micro tiles, less one. With an edge of 8, a pitch of 256 gives 31. The pitch
    // must be at least one edge, since the subtraction is unsigned.
    uint32_t PitchField() const { return sub.pitch / kMicroTileEdge - 1; }
    uint32_t SliceField() const {
        // The product is formed in 64 bits so that a large surface does not overflow before the
        // division brings it back into range. With 64 elements to a micro tile, a pitch of 256 and
        // a height of 128 give 511.
        return kSliceTiles(static_cast<uint32_t>(uint64_t{sub.pitch} * sub.height / kMicroTileElements - 1));
    }
    // Subresources are numbered with all mips of one slice together, so dividing by the mip count
    // leaves the slice: with 10 mips, subresource 23 is mip 3 of slice 2. The lower bound of 1
    // prevents a division by zero when the resource reports no mips.
    uint32_t SliceIndex() const { return kSliceIndex(index / std::max(resource.mipCount, 1u)); }
    // Family 110's words of a tiled side: its pitch beside its height, and its slice beside the pipe configuration.
    uint32_t OldPitchWord() const { return kOldPitchTiles(PitchField()) | kOldHeightRows(sub.height - 1); }
    uint32_t OldSliceWord() const {
        return kOldSliceTiles(SliceField()) | kOldSlicePipes(kInfoPipes.Get(resource.tileInfo));
    }
    uint64_t StartAddress(uint32_t x, uint32_t y) const {
        // Widening y makes the whole sum 64-bit. With a pitch of 256 and 4-byte elements, the
        // element at x 16, y 2 lies (2 × 256 + 16) × 4 = 2112 bytes past the start. This holds for
        // linear layouts; the tiled packets take their corner as coordinates instead.
        return sub.address + (uint64_t{y} * sub.pitch + x) * resource.bytesPerElement;
    }
};

uint32_t Point(uint32_t x, uint32_t y) {
    return kPointX(x) | kPointY(y);
}

// Writes packets into the list's copy stream, or, without a list, only counts their dwords.
class Packets {
public:
    explicit Packets(HwlCmdList* list) : list_(list) {}

    template <Kind kKind>
    void Put(const Body<kKind>& packet) {
        const auto words = WordsOf(packet);
        Write(words);
    }
    void Write(std::span<const uint32_t> words) {
        // Counted before the list is looked at, so a counting run and a writing run of the same
        // packets reach the same total. The count also includes a packet for which Reserve gives
        // no space.
        dwords_ += words.size();
        if (!list_) {
            return;
        }
        // Each packet reserves its own space, so it is either written whole or left out, never cut
        // in the middle.
        if (uint32_t* out = list_->Reserve(StreamIndex(HwlStream::Copy), static_cast<uint32_t>(words.size()))) {
            std::copy(words.begin(), words.end(), out);
        }
    }
    uint64_t Dwords() const { return dwords_; }

private:
    // Null makes this object a pure counter.
    HwlCmdList* list_;
    uint64_t dwords_ = 0;
};

// The count is in bytes even for a dword fill; the flag in the header changes how the value is
// repeated, not the unit. The caller keeps the count within the field, as Fill does by splitting
// at its limits.
void WriteFill(Packets& out, uint64_t address, uint32_t value, uint32_t bytes, bool dwords) {
    out.Put(Body<Kind::Fill>{.header = kFill | FillDwords(dwords),
                             .addressLow = Low32(address),
                             .addressHigh = High32(address),
                             .value = value,
                             .count = kFillCount(bytes)});
}

// Here the count is in dwords, unlike in WriteFill, so callers convert: Fill passes the bytes
// shifted right by 2 and FillPairs passes 1. The address is a dword address, which Feasible checks
// for this generation.
void WriteOldFill(Packets& out, uint64_t address, uint32_t value, uint32_t dwords) {
    out.Put(Body<Kind::OldFill>{.header = kOldFill | kOldCount(dwords),
                                .addressLow = OldDwordAddress(address),
                                .value = value,
                                .addressHigh = kOldFillHigh(OldAddressHigh(address))});
}

// The packets after it run only when the fence's value says so: `following` dwords of them.
void WriteFenceCondition(Packets& out, bool newGeneration, bool gen130OrLater, uint64_t fence, uint32_t following) {
    // There are three layouts: the later one carries an extra word before the count, the middle
    // one does without it, and the old one packs the count into the header. In each, the count
    // must match the packets that follow to the dword, or the engine would resume in the middle of
    // a packet or skip one too many.
    if (newGeneration && gen130OrLater) {
        out.Put(Body<Kind::LongCondition>{.header = kCondition,
                                          .addressLow = Low32(fence),
                                          .addressHigh = High32(fence),
                                          .beforeCount = kLaterConditionWord,
                                          .count = kConditionCount(following)});
    } else if (newGeneration) {
        out.Put(Body<Kind::Condition>{.header = kCondition,
                                      .addressLow = Low32(fence),
                                      .addressHigh = High32(fence),
                                      .count = kConditionCount(following)});
    } else {
        out.Put(Body<Kind::OldCondition>{.header = kOldCondition | kConditionCount(following),
                                         .addressLow = OldDwordAddress(fence),
                                         .addressHigh = OldAddressHigh(fence)});
    }
}

// A copy between two linear ranges, in the packet of the GPU's generation; the old one counts dwords.
void WriteLinearCopy(Packets& out, bool newGeneration, bool dwords, uint64_t source, uint64_t destination,
                     uint32_t bytes) {
    // The new packet takes its length in bytes, with or without the dword flag. The old one shifts
    // the length right by 2, so there it has to be a multiple of 4: 64 bytes are sent as 16.
    if (newGeneration) {
        out.Put(Body<Kind::LinearCopy>{.header = kLinearCopy | kLinearCopyDwords(dwords),
                                       .count = kCopyCount(bytes),
                                       .reserved = 0,
                                       .sourceLow = Low32(source),
                                       .sourceHigh = High32(source),
                                       .destinationLow = Low32(destination),
                                       .destinationHigh = High32(destination)});
    } else {
        out.Put(Body<Kind::OldLinearCopy>{.header = kOldLinearCopy | kOldCopyDwords(dwords) | kOldCount(bytes >> 2),
                                          .destinationLow = Low32(destination),
                                          .sourceLow = Low32(source),
                                          .destinationHigh = OldAddressHigh(destination),
                                          .sourceHigh = OldAddressHigh(source)});
    }
}

// The dwords of the linear copy of the GPU's generation.
constexpr uint32_t LinearCopyDwords(bool newGeneration) {
    // Has to follow the same choice as WriteLinearCopy, because CopyWhole gives this number to the
    // condition before the copy packet itself is written.
    return newGeneration ? kDwords<Kind::LinearCopy> : kDwords<Kind::OldLinearCopy>;
}

// One region of CopyRegions, with what every kind of its packets reads.
struct RegionCopy {
    // Where the packets go. CopyRegions swaps in a counting object here to measure a region before
    // writing it, so a writer must put everything through this reference.
    Packets& out;
    const Side& source;
    const Side& destination;
    // The box in the source; the next member is the box in the destination. Only the left and top
    // of the second are read, as width and height come from the source box. Feasible has already
    // refused pairs that differ in size.
    const DmaBox& box;
    const DmaBox& at;
    uint32_t width;
    uint32_t height;
    bool newGeneration;
    bool gen130OrLater;
    bool subWindow;
    // Read by the single-row linear copy alone, as the flag in its header.
    bool dwords;

    uint32_t Extent() const {
        // Later GPUs take each size less one: a region of 64 × 16 is stored as 63 and 15 there,
        // and as 64 and 16 before. A zero size would wrap in the first form, which is one reason
        // why CopyRegions skips empty regions.
        return gen130OrLater ? kExtentHeight(height - 1) | kExtentWidth(width - 1)
                             : kExtentHeight(height) | kExtentWidth(width);
    }
    // One slice, encoded like the extent: 1 less one is 0 on later GPUs, while earlier ones take
    // the plain count.
    uint32_t DepthWord() const { return gen130OrLater ? 0 : kDepthOne; }
};

void WriteFenceCondition(const RegionCopy& c, uint64_t fence, uint32_t following) {
    WriteFenceCondition(c.out, c.newGeneration, c.gen130OrLater, fence, following);
}

// A single row is a run of bytes, in as many packets as it takes.
void WriteLinearRow(const RegionCopy& c, uint64_t rowBytes) {
    uint64_t src = c.source.StartAddress(c.box.left, c.box.top);
    uint64_t dst = c.destination.StartAddress(c.at.left, c.at.top);
    // The old count field holds dwords, so its limit is multiplied by 4 to compare with bytes, in
    // 64 bits to keep the product from overflowing. It also makes each full piece a multiple of 4,
    // so that no bytes are lost when the old packet shifts the length.
    const uint64_t most = c.newGeneration ? kCopyCount.kMax : uint64_t{kOldCount.kMax} * 4;
    for (uint64_t left = rowBytes; left > 0;) {
        const auto bytes = static_cast<uint32_t>(std::min(left, most));
        WriteLinearCopy(c.out, c.newGeneration, c.dwords, src, dst, bytes);
        src += bytes;
        dst += bytes;
        left -= bytes;
    }
}

void WriteLinearToLinear(const RegionCopy& c) {
    const DmaSubresource& from = c.source.sub;
    const DmaSubresource& to = c.destination.sub;
    const uint32_t bpe = c.source.resource.bytesPerElement;
    const uint64_t rowBytes = uint64_t{c.width} * bpe;
    // The old linear packet can express whole dwords only, so there a row of three 2-byte
    // elements, 6 bytes, goes as a sub-window instead. The new one takes any byte length. Taller
    // regions need a pitch for each side and use the sub-window packets.
    if (c.height == 1 && (c.newGeneration || rowBytes % 4 == 0)) {
        WriteLinearRow(c, rowBytes);
        return;
    }
    if (c.newGeneration) {
        // The addresses are those of the surfaces' starts, and the corners travel as separate
        // points. Moving the addresses to the corners as well would apply the offset twice. Pitch
        // and slice are stored less one, in elements.
        c.out.Put(
            Body<Kind::LinearSubWindow>{.header = kLinearSubWindow | kSubWindowElementSize(Log2(bpe)),
                                        .sourceLow = Low32(from.address),
                                        .sourceHigh = High32(from.address),
                                        .sourcePoint = Point(c.box.left, c.box.top),
                                        .sourcePitch = c.source.SliceIndex() | kPitchField(from.pitch - 1),
                                        .sourceSlice = kSliceField(from.pitch * from.height - 1),
                                        .destinationLow = Low32(to.address),
                                        .destinationHigh = High32(to.address),
                                        .destinationPoint = Point(c.at.left, c.at.top),
                                        .destinationPitch = c.destination.SliceIndex() | kPitchField(to.pitch - 1),
                                        .destinationSlice = kSliceField(to.pitch * to.height - 1),
                                        .extent = c.Extent(),
                                        .depth = c.DepthWord()});
    } else {
        // The old packet takes no points: the corner is folded into each address, and pitch and
        // slice are given in bytes rather than elements.
        const uint64_t src = c.source.StartAddress(c.box.left, c.box.top);
        const uint64_t dst = c.destination.StartAddress(c.at.left, c.at.top);
        c.out.Put(OldLinearSubWindow(
            {.corner = src, .pitchBytes = from.pitch * bpe, .sliceBytes = from.height * from.pitch * bpe},
            {.corner = dst, .pitchBytes = to.pitch * bpe, .sliceBytes = to.height * to.pitch * bpe}, c.width, c.height,
            Log2(bpe)));
    }
}

// The sides of a copy between a linear and a tiled side. The direction bit says that the linear side is the
// destination.
struct LinearAndTiled {
    // Expects exactly one linear side, which WriteLinearAndTiled's caller ensures; testing the
    // destination is then enough to tell the two apart. The boxes are swapped along with the
    // sides, so tiledBox always belongs to the tiled surface whichever way the copy runs.
    explicit LinearAndTiled(const RegionCopy& c)
        : toLinear(c.destination.sub.IsLinear()),
          tiled(toLinear ? c.source : c.destination),
          linear(toLinear ? c.destination : c.source),
          tiledBox(toLinear ? c.box : c.at),
          linearBox(toLinear ? c.at : c.box),
          tiledAddress(tiled.TiledAddress()),
          linearBpe(linear.resource.bytesPerElement) {}

    // Has to stay first: members are initialised in the order of their declaration, and the four
    // after it read it. The writers also unpack this struct by position, so reordering members of
    // the same type would silently swap sides or boxes there.
    bool toLinear;
    const Side& tiled;
    const Side& linear;
    const DmaBox& tiledBox;
    const DmaBox& linearBox;
    uint64_t tiledAddress;
    uint32_t linearBpe;
};

// The rows packet describes the tiled surface by its pitch and height, and counts the dwords it moves.
void WriteTiledRows(const RegionCopy& c, const LinearAndTiled& sides) {
    const auto& [toLinear, tiled, linear, tiledBox, linearBox, tiledAddress, linearBpe] = sides;
    const uint32_t width = c.width;
    const uint32_t height = c.height;
    // The linear address is moved to the box's corner, whereas the tiled surface keeps its base
    // address and gets a start row. No start column is sent, which works because
    // WriteLinearAndTiled comes here only for boxes that begin at column 0.
    const uint64_t linearAddress = linear.StartAddress(linearBox.left, linearBox.top);
    // Multiplied in 64 bits before dividing: 256 × 16 elements of 4 bytes are 16384 bytes, or 4096
    // dwords.
    const auto dwords = static_cast<uint32_t>(uint64_t{width} * height * tiled.resource.bytesPerElement / 4);
    if (c.newGeneration) {
        c.out.Put(Body<Kind::TiledRows>{
            .header = kTiledRows | kDirection(toLinear),
            .tiledLow = Low32(tiledAddress),
            .tiledHigh = High32(tiledAddress),
            .pitchAndHeight = kRowsHeight(tiled.sub.height - 1) | kRowsPitchTiles(tiled.PitchField()),
            .sliceTiles = tiled.SliceField(),
            .tiling = NewTilingWord(tiled.resource, tiled.sub, true),
            .startRow = kPointY(tiledBox.top),
            .sliceIndex = tiled.SliceIndex(),
            .linearLow = Low32(linearAddress),
            .linearHigh = High32(linearAddress),
            .linearPitch = kLinearPitchBytes(linear.sub.pitch * linearBpe - 1),
            .count = kTiledRowsCount(dwords)});
    } else {
        // The old packet takes the tiled address in units of 256 bytes, so the address must be
        // aligned to that. The tileBits that TiledAddress ORed in survive the shift as the lowest
        // bits: 0x100300 becomes 0x1003.
        c.out.Put(Body<Kind::OldTiledRows>{.header = kOldTiledRows | kOldCount(dwords),
                                           .tiledAddress = static_cast<uint32_t>(tiledAddress >> 8),
                                           .tiling = OldTilingWord(tiled.resource, tiled.sub, toLinear),
                                           .pitch = tiled.OldPitchWord(),
                                           .slice = tiled.OldSliceWord(),
                                           .sliceIndex = kOldSliceIndex(tiled.SliceIndex()),
                                           .row = OldRowWord(tiled.resource, tiledBox.top),
                                           .linearLow = Low32(linearAddress),
                                           .linearHigh = OldAddressHigh(linearAddress)});
    }
}

void WriteTiledSubWindow(const RegionCopy& c, const LinearAndTiled& sides) {
    const auto& [toLinear, tiled, linear, tiledBox, linearBox, tiledAddress, linearBpe] = sides;
    const uint32_t width = c.width;
    const uint32_t height = c.height;
    uint32_t windowWidth = width;
    // Rounds each row up to whole dwords. Five 2-byte elements are 10 bytes, which become 12 and
    // so a window of 6 elements; three 1-byte elements become 4. Elements of 4, 8, 12 or 16 bytes
    // always pass unchanged.
    if ((windowWidth * linearBpe) % 4 != 0) {
        windowWidth = ((windowWidth * linearBpe) / 4 * 4 + 4) / linearBpe;
    }
    // Repeats the encoding of RegionCopy::Extent, which cannot be used here because it knows the
    // width before rounding.
    const uint32_t windowExtent = c.gen130OrLater ? kExtentHeight(height - 1) | kExtentWidth(windowWidth - 1)
                                                  : kExtentHeight(height) | kExtentWidth(windowWidth);
    if (c.newGeneration) {
        c.out.Put(Body<Kind::TiledSubWindow>{.header = kTiledSubWindow | kDirection(toLinear),
                                             .tiledLow = Low32(tiledAddress),
                                             .tiledHigh = High32(tiledAddress),
                                             .tiledPoint = Point(tiledBox.left, tiledBox.top),
                                             .tiledPitch = tiled.SliceIndex() | kTiledPitchField(tiled.PitchField()),
                                             .tiledSlice = tiled.SliceField(),
                                             .tiling = NewTilingWord(tiled.resource, tiled.sub, true),
                                             .linearLow = Low32(linear.sub.address),
                                             .linearHigh = High32(linear.sub.address),
                                             .linearPoint = Point(linearBox.left, linearBox.top),
                                             .linearPitch = kPitchField(linear.sub.pitch - 1),
                                             .linearSlice = kSliceField(linear.sub.pitch * linear.sub.height - 1),
                                             .extent = windowExtent,
                                             .depth = c.DepthWord()});
    } else {
        // On this path the linear corner is part of the address, while the tiled corner stays in
        // coordinates, split over two words: its left beside the slice index and its top in the
        // row word. The linear pitch, in bytes, shares its word with the high address bits.
        const uint64_t linearAddress = linear.StartAddress(linearBox.left, linearBox.top);
        c.out.Put(Body<Kind::OldTiledSubWindow>{
            .header = kOldTiledSubWindow,
            .tiledAddress = static_cast<uint32_t>(tiledAddress >> 8),
            .tiling = OldTilingWord(tiled.resource, tiled.sub, toLinear),
            .pitch = tiled.OldPitchWord(),
            .slice = tiled.OldSliceWord(),
            .sliceIndex = kOldSliceIndex(tiled.SliceIndex()) | kOldRowPosition(tiledBox.left),
            .row = OldRowWord(tiled.resource, tiledBox.top),
            .linearLow = OldDwordAddress(linearAddress),
            .linearPitch = kOldPitch(linear.sub.pitch * linearBpe) | OldAddressHigh(linearAddress),
            .linearSlice = linear.sub.pitch * linear.sub.height * linearBpe,
            .extent = kExtentHeight(height) | kExtentWidth(windowWidth),
            .depth = kDepthOne});
    }
}

void WriteLinearAndTiled(const RegionCopy& c) {
    const LinearAndTiled sides(c);
    // The rows packet moves whole rows of the tiled surface from its start row on, so a region narrower than the
    // tiled pitch goes as a sub-window.
    const bool wholeRows = sides.tiledBox.left == 0 && c.width == sides.tiled.sub.pitch;
    // With a tiled pitch of 256, a box from column 0 that is 256 wide goes as rows, and one 200
    // wide as a sub-window. A request flagged SubWindow takes the sub-window even when its box
    // spans the whole pitch.
    if (!c.subWindow && wholeRows) {
        WriteTiledRows(c, sides);
    } else {
        WriteTiledSubWindow(c, sides);
    }
}

void WriteTiledToTiled(const RegionCopy& c) {
    const Side& source = c.source;
    const Side& destination = c.destination;
    const DmaResource& sourceResource = source.resource;
    const DmaResource& destinationResource = destination.resource;
    const DmaSubresource& from = source.sub;
    const DmaSubresource& to = destination.sub;
    const DmaBox& box = c.box;
    const DmaBox& at = c.at;
    const uint64_t src = source.TiledAddress();
    const uint64_t dst = destination.TiledAddress();
    if (c.newGeneration) {
        // From this generation on the extent counts micro tiles, less one, instead of elements.
        // With an edge of 8, a region of 64 × 32 is sent as 7 and 3, so both sizes must reach at
        // least one edge.
        const uint32_t tiledExtent = c.gen130OrLater ? kTileExtentHeight(c.height / kMicroTileEdge - 1) |
                                                           kTileExtentWidth(c.width / kMicroTileEdge - 1)
                                                     : c.Extent();
        c.out.Put(Body<Kind::TiledToTiled>{
            .header = kTiledToTiled,
            .sourceLow = Low32(src),
            .sourceHigh = High32(src),
            .sourcePoint = Point(box.left, box.top),
            .sourcePitch = source.SliceIndex() | kPitchField(source.PitchField()),
            .sourceSlice = source.SliceField(),
            .sourceTiling = NewTilingWord(sourceResource, from, true),
            .destinationLow = Low32(dst),
            .destinationHigh = High32(dst),
            .destinationPoint = Point(at.left, at.top),
            .destinationPitch = destination.SliceIndex() | kPitchField(destination.PitchField()),
            .destinationSlice = destination.SliceField(),
            .destinationTiling = NewTilingWord(destinationResource, to, false),
            .extent = tiledExtent,
            .depth = c.DepthWord()});
    } else {
        // One tiling word serves both sides and is built from the source. The destination's own
        // tileInfo enters the packet just through the pipes in its slice word, so the two sides
        // have to agree in the remaining codes.
        const uint32_t t = sourceResource.tileInfo;
        const uint32_t tiling = kOldPairElementSize(Log2(sourceResource.bytesPerElement)) |
                                kOldPairArrayMode(DmaTilingCode(from.arrayMode)) | kOldPairSplit(kInfoSplit.Get(t)) |
                                kOldPairBanks(kInfoBanks.Get(t)) | kOldPairMicroMode(kInfoMicroMode.Get(t)) |
                                kOldPairMacroAspect(kInfoMacroAspect.Get(t)) |
                                kOldPairBankWidth(kInfoBankWidth.Get(t)) | kOldPairBankHeight(kInfoBankHeight.Get(t));
        // Corners are given in micro tiles and the extent is cut down to whole ones. With an edge
        // of 8, a left of 20 falls in tile 2 and a width of 30 is sent as 24, so regions should
        // lie on tile boundaries to be copied exactly.
        c.out.Put(Body<Kind::OldTiledToTiled>{
            .header = kOldTiledToTiled,
            .sourceAddress = static_cast<uint32_t>(src >> 8),
            .sourcePitch = source.OldPitchWord(),
            .sourceSlice = source.OldSliceWord(),
            .destinationAddress = static_cast<uint32_t>(dst >> 8),
            .destinationPitch = destination.OldPitchWord(),
            .destinationSlice = destination.OldSliceWord(),
            .sourceTiling = tiling,
            .corners =
                kOldPairDestinationTile(at.left / kMicroTileEdge) | kOldPairSourceTile(box.left / kMicroTileEdge),
            .cornerRows =
                kOldPairDestinationTile(at.top / kMicroTileEdge) | kOldPairSourceTile(box.top / kMicroTileEdge),
            .slices = kOldPairDestinationSlice(destination.SliceIndex()) | kOldPairSourceSlice(source.SliceIndex()),
            .extent =
                kExtentHeight(AlignDown(c.height, kMicroTileEdge)) | kExtentWidth(AlignDown(c.width, kMicroTileEdge)),
            .depth = kDepthOne});
    }
}

// Whether a whole-rows copy between two sides of one kind can be made: tiled sides alike in tiling, pitch and format,
// and for a copy in dwords, rows of 8-byte multiples and sides at dword addresses, whose pitches it turns into dwords.
bool FitsWholeRowsCopy(const DmaCopyRequest& request, const DmaResource& sourceResource,
                       const DmaResource& destinationResource, DmaSubresource& from, DmaSubresource& to) {
    // The caller gets here with both sides linear or both tiled, so asking one of them is enough.
    // Linear sides may differ in pitch and format, since their packets describe each side on its
    // own.
    if (!from.IsLinear() && (from.tileGroup != to.tileGroup || from.pitch != to.pitch ||
                             sourceResource.formatIndex != destinationResource.formatIndex ||
                             sourceResource.numberType != destinationResource.numberType)) {
        return false;
    }
    // Without the dword flag the pitches stay in elements and no alignment is asked for.
    if (!(request.flags & DmaCopyRequest::Dwords)) {
        return true;
    }
    // A copy in dwords takes rows of the first box that cover a multiple of 8 bytes.
    if (request.regionCount != 0 && request.firstRegions &&
        uint64_t{request.firstRegions[0].Height()} * from.pitch * sourceResource.bytesPerElement % 8 != 0) {
        return false;
    }
    // The pair holds pointers, so the divisions change the caller's subresources. The row test
    // above has to come first because it needs the pitch in elements.
    for (auto [resource, sub] : {std::pair{&sourceResource, &from}, std::pair{&destinationResource, &to}}) {
        // 1-byte elements scale by 4, 2-byte ones by 2, and larger ones not at all: a pitch of 256
        // 2-byte elements becomes 128 dwords. An element size of 0 must not reach this division.
        const uint32_t scale = resource->bytesPerElement < 4 ? 4 / resource->bytesPerElement : 1;
        sub->pitch /= scale;
        sub->slice /= scale;
        // A refusal here can leave one or both sides already scaled. That does no harm because
        // CopyRegions then drops its copies along with the request.
        if (sub->address % 4 != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Returns 0 on success and 1 when the owner has no packet builder. After a failure builder_ stays
// null, which is what makes Copy return without writing.
uint32_t DmaCopyEngine::Init() {
    builder_ = owner_.PacketBuilder();
    if (!builder_) {
        return 1;
    }
    // Chooses between the old and new packet sets for this object's lifetime. The finer split at
    // generation 130 is read from the owner's configuration whenever a copy is written.
    newGeneration_ = builder_->gen120OrLater;
    return 0;
}

// Reads newGeneration_, so its answers hold only after Init. Copy asks it before writing anything,
// and callers can use it to learn in advance whether a request would be refused.
bool DmaCopyEngine::Feasible(const DmaCopyRequest& request) const {
    if (request.kind == DmaCopyRequest::Fill) {
        // The new fill packet takes byte counts and byte addresses, so size and alignment put no
        // limit on it. Fill itself still returns early when the region list is missing or the
        // subresource is out of range.
        if (newGeneration_) {
            return true;
        }
        if (!request.destination || !request.secondRegions ||
            request.destinationSubresource >= request.destination->subresources.size()) {
            return false;
        }
        // The old fill packet has dword counts and dword addresses. A box of 5 × 1 elements of 2
        // bytes is 10 bytes and is refused; 6 × 1 makes 12 and passes. Just the first box counts,
        // as Fill uses no other.
        const DmaBox& box = request.secondRegions[0];
        const uint64_t bytes = uint64_t{box.Width()} * box.Height() * request.destination->bytesPerElement;
        return bytes % 4 == 0 && request.destination->subresources[request.destinationSubresource].address % 4 == 0;
    }
    if (!request.source || !request.destination || request.source->subresources.empty() ||
        request.destination->subresources.empty() || request.sourceSubresource >= request.source->subresources.size() ||
        request.destinationSubresource >= request.destination->subresources.size()) {
        return false;
    }
    // The region copies read both lists.
    const bool regions =
        (request.flags & DmaCopyRequest::SubWindow) || !(request.flags & DmaCopyRequest::WholeSubresource);
    // A region count of 0 passes even with null lists, since the loop in CopyRegions then never
    // reads them.
    if (regions && request.regionCount != 0 && (!request.firstRegions || !request.secondRegions)) {
        return false;
    }
    // A packet carries a single extent for both sides, so each pair of boxes must have the same
    // size. The check also runs for whole-subresource copies whenever both lists are given.
    if (request.firstRegions && request.secondRegions) {
        for (uint32_t r = 0; r < request.regionCount; ++r) {
            const DmaBox& a = request.firstRegions[r];
            const DmaBox& b = request.secondRegions[r];
            if (a.Width() != b.Width() || a.Height() != b.Height()) {
                return false;
            }
        }
    }
    constexpr uint32_t kTwelveBytes = 12;
    // The destination's element size decides. Such a copy passes only if the first subresource on
    // both sides is linear (array mode 0) and the request does not carry the TwelveByteCheck flag.
    if (request.destination->bytesPerElement == kTwelveBytes) {
        const bool linearFirsts =
            request.source->subresources[0].arrayMode == 0 && request.destination->subresources[0].arrayMode == 0;
        return linearFirsts && !(request.flags & DmaCopyRequest::TwelveByteCheck);
    }
    return true;
}

void DmaCopyEngine::Copy(HwlCmdList& list, const DmaCopyRequest& request) const {
    // A refused request leaves the stream untouched and reports nothing, so a caller that must
    // know has to ask Feasible itself.
    if (!builder_ || !Feasible(request)) {
        return;
    }
    // Goes in ahead of whichever kind of copy follows, once per request and not once per packet.
    if (newGeneration_ && (request.flags & DmaCopyRequest::LeadingNop)) {
        Packets(&list).Put(Body<Kind::Nop>{.header = kNop});
    }
    if (request.kind == DmaCopyRequest::Fill) {
        Fill(list, request);
    } else if (request.flags & DmaCopyRequest::SubWindow) {
        // SubWindow is tested before WholeSubresource, so a request with both flags comes here.
        // CopyRegions then takes the second flag to mean that each region runs under the fence's
        // condition.
        CopyRegions(list, request);
    } else if (request.flags & DmaCopyRequest::WholeSubresource) {
        CopyWhole(list, request);
    } else {
        CopyRegions(list, request);
    }
}

void DmaCopyEngine::Fill(HwlCmdList& list, const DmaCopyRequest& request) const {
    const DmaResource& destination = *request.destination;
    if (!request.secondRegions || request.destinationSubresource >= destination.subresources.size()) {
        return;
    }
    // The fill is one unbroken run of bytes that starts at the box's left, so the rows of a taller
    // box count as lying end to end. With 4-byte elements, a left of 8 starts 32 bytes in, and a
    // box of 16 × 2 covers 128 bytes.
    const DmaBox& box = request.secondRegions[0];
    uint64_t address = destination.subresources[request.destinationSubresource].address +
                       uint64_t{destination.bytesPerElement} * box.left;
    uint64_t total = uint64_t{box.Width()} * box.Height() * destination.bytesPerElement;
    if (request.flags & DmaCopyRequest::PairFill) {
        // A pair is made of two dwords, so the total is cut to a multiple of 4: 14 bytes become
        // 12. The format plays no part on this path.
        FillPairs(list, address, total & ~uint64_t{3}, request);
        return;
    }
    const bool bytes = destination.formatIndex == kByteFormat && destination.numberType == kByteNumberType;
    const uint32_t most = total % 4 == 0 ? kMaxFillDwordBytes : kMaxFillBytes;
    Packets out(&list);
    while (total > 0) {
        const auto count = static_cast<uint32_t>(std::min<uint64_t>(total, most));
        if (newGeneration_) {
            WriteFill(out, address, request.fillValue, bytes ? count : count & ~3u, !bytes);
        } else {
            WriteOldFill(out, address, request.fillValue, count >> 2);
        }
        address += count;
        total -= count;
    }
}

// The fill packets repeat one dword: the pair is written once by two fills of one dword each, and then doubled by
// copies of everything filled so far to just behind it, which the engine runs in order.
void DmaCopyEngine::FillPairs(HwlCmdList& list, uint64_t address, uint64_t bytes, const DmaCopyRequest& request) const {
    constexpr uint32_t kDword = 4;
    const uint32_t halves[] = {request.fillValue, request.fillValueHigh};
    // Bytes filled so far, which is also the length of the pattern that can serve as a copy
    // source.
    uint64_t done = 0;
    Packets out(&list);
    for (const uint32_t value : halves) {
        // Ends early for short ranges: 0 bytes write nothing, and 4 bytes get the low half alone.
        if (done == bytes) {
            return;
        }
        const uint64_t at = address + done;
        if (newGeneration_) {
            WriteFill(out, at, value, kDword, true);
        } else {
            WriteOldFill(out, at, value, 1);
        }
        done += kDword;
    }
    while (done < bytes) {
        // Each round doubles the filled part until the rest is smaller. For 20 bytes, done goes
        // from 8 to 16 and then to 20. It stays a multiple of 8 until the last round, so each copy
        // starts on the low half of a pair and the pattern never shifts.
        const uint64_t step = std::min(done, bytes - done);
        for (uint64_t piece = 0; piece < step; piece += kWholePieceBytes) {
            const auto count = static_cast<uint32_t>(std::min<uint64_t>(step - piece, kWholePieceBytes));
            // The source ends at or before address + done, because step never exceeds done; the
            // pieces therefore read bytes that earlier rounds filled and never overlap what they
            // write. A round of 0x100000 bytes takes four pieces.
            LinearCopy(list, address + piece, address + done + piece, count);
        }
        done += step;
    }
}

// A copy of whole dwords between two linear ranges, in the packet of the GPU's generation.
void DmaCopyEngine::LinearCopy(HwlCmdList& list, uint64_t source, uint64_t destination, uint32_t bytes) const {
    Packets out(&list);
    // Passes the dword flag unconditionally, so both addresses and the length have to be multiples
    // of 4.
    WriteLinearCopy(out, newGeneration_, true, source, destination, bytes);
}

void DmaCopyEngine::CopyWhole(HwlCmdList& list, const DmaCopyRequest& request) const {
    const DmaResource& source = *request.source;
    const DmaSubresource& from = source.subresources[request.sourceSubresource];
    const DmaSubresource& to = request.destination->subresources[request.destinationSubresource];
    // The size comes from the source alone, padding up to the pitch included, so the destination
    // must have room for as much. A pitch of 1024, a height of 512 and 4-byte elements make
    // 0x200000 bytes, or 8 pieces. The bytes move as they lie in memory: no tiling word is written
    // and tileBits are not applied.
    uint64_t remaining = uint64_t{from.height} * from.pitch * source.bytesPerElement;
    uint64_t sourceAddress = from.address;
    uint64_t destinationAddress = to.address;
    const bool dwords = request.flags & DmaCopyRequest::Dwords;
    const uint64_t fence = request.fenceAddress;
    Packets out(&list);
    while (remaining > 0) {
        const auto bytes = static_cast<uint32_t>(std::min<uint64_t>(remaining, kWholePieceBytes));
        // Each piece gets a condition of its own, which covers just the one copy packet behind it.
        // A shorter last piece changes the count inside that packet and not its size, so the
        // number of dwords to skip is the same every time.
        WriteFenceCondition(out, newGeneration_, owner_.Config().gen130OrLater, fence,
                            LinearCopyDwords(newGeneration_));
        WriteLinearCopy(out, newGeneration_, dwords, sourceAddress, destinationAddress, bytes);
        sourceAddress += bytes;
        destinationAddress += bytes;
        remaining -= bytes;
    }
}

// One packet a region: between two linear sides, a linear one or tiled one, or two tiled ones, as a whole rows
// copy or as a sub-window. With 32-bit elements the pitches count dwords.
void DmaCopyEngine::CopyRegions(HwlCmdList& list, const DmaCopyRequest& request) const {
    // Copies, because FitsWholeRowsCopy may rescale pitch and slice while the request is const and
    // belongs to the caller. The sides below refer to these locals, which therefore have to live
    // until the last region is written.
    DmaResource sourceResource = *request.source;
    DmaResource destinationResource = *request.destination;
    DmaSubresource from = sourceResource.subresources[request.sourceSubresource];
    DmaSubresource to = destinationResource.subresources[request.destinationSubresource];
    const bool subWindow = request.flags & DmaCopyRequest::SubWindow;
    const bool dwords = request.flags & DmaCopyRequest::Dwords;
    // Has to run before any packet is built, since it may change the pitches that the sides read.
    // A copy between a linear and a tiled side skips it and keeps its pitches in elements, as do
    // sub-windows. A refusal drops all regions of the request.
    if (!subWindow && from.IsLinear() == to.IsLinear() &&
        !FitsWholeRowsCopy(request, sourceResource, destinationResource, from, to)) {
        return;
    }
    const Side source{sourceResource, from, request.sourceSubresource};
    const Side destination{destinationResource, to, request.destinationSubresource};
    const bool gen130OrLater = owner_.Config().gen130OrLater;
    auto write = [&](const RegionCopy& region) {
        if (from.IsLinear() && to.IsLinear()) {
            WriteLinearToLinear(region);
        } else if (from.IsLinear() != to.IsLinear()) {
            WriteLinearAndTiled(region);
        } else {
            WriteTiledToTiled(region);
        }
    };
    Packets out(&list);
    for (uint32_t r = 0; r < request.regionCount; ++r) {
        const DmaBox& box = request.firstRegions[r];
        const DmaBox& at = request.secondRegions[r];
        // The output is the one thing that differs between two calls, so the counting pass and the
        // real pass go through the same branches and produce the same packets.
        auto regionInto = [&](Packets& packets) {
            return RegionCopy{.out = packets,
                              .source = source,
                              .destination = destination,
                              .box = box,
                              .at = at,
                              .width = box.Width(),
                              .height = box.Height(),
                              .newGeneration = newGeneration_,
                              .gen130OrLater = gen130OrLater,
                              .subWindow = subWindow,
                              .dwords = dwords};
        };
        const RegionCopy region = regionInto(out);
        // Several extent fields hold the size less one, so an empty region would turn into an
        // enormous one instead of doing nothing.
        if (region.width == 0 || region.height == 0) {
            continue;
        }
        // The condition skips exactly the packets of the region, whichever kind and however many they are.
        if (subWindow && (request.flags & DmaCopyRequest::WholeSubresource)) {
            // The condition stands in front of the packets it guards, so their length has to be
            // known before they are written; a dry run without a list measures it. The count is
            // not fixed: a single linear row can be split into several packets, and the packet
            // kinds differ in length.
            Packets counted(nullptr);
            write(regionInto(counted));
            WriteFenceCondition(region, request.fenceAddress, static_cast<uint32_t>(counted.Dwords()));
        }
        write(region);
    }
}

}  // namespace yub
