/*
 * Builds and describes the metadata that go with a surface's memory: colour clear, compression,
 * fragment and depth parts. Create copies the layout's subresources and runs Init, which picks the
 * parts from the surface's flags, sample count and kind code and then marks the subresources whose
 * metadata are usable. Later calls read that state: the CanFastClear tests decide whether a clear
 * may go to the metadata, the parts write clear values and codes, and the SetUp methods fill in
 * target and depth images. Clear values pass through a slot in memory, which is written by one
 * packet and loaded into context registers by another. Device settings are read through bit words
 * that are 0 when the device has none.
 */
#include "driver/pipeline/hwl/surface_meta.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "driver/hwl/packets/packet_table.h"
#include "driver/hwl/packets/registers.h"
#include "driver/memory/address/depth_metadata.h"
#include "driver/memory/address/metadata_codes.h"
#include "driver/pipeline/hwl/adapter/chip_caps.h"
#include "driver/pipeline/hwl/color_formats.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/shader_settings.h"
#include "driver/pipeline/hwl/target_views.h"
#include "support/bits.h"

namespace yub {
namespace {

using Record = HwlMetaSurfaceRecord;

using packets::Body;
using packets::Opcode;

constexpr uint32_t kWriteDataControl = packets::kConfirmedMemoryWriteEngine1;
// The clear values' writes run where predication lets them.
constexpr packets::PacketFlags kPredicated{.predicate = true};
// The clear-value registers of colour target 0 and their stride, and of the depth target, from the context base.
constexpr uint32_t kColorClearRegister = packets::kTargetClearWords - packets::kContextRegBase;
constexpr uint32_t kColorTargetStride = packets::kColourTargetStride;
constexpr uint32_t kDepthClearRegister = packets::kStencilClearValue - packets::kContextRegBase;
// A load of one range of two registers.
constexpr uint32_t kLoadContextDwords = packets::kPacketDwords<Opcode::LoadContextRegisters> + 2;
// Bounds the search through the bound targets, whatever the length of the span passed in.
constexpr uint32_t kColorTargets = 8;
// Tile-mode codes from this one on are tiled deeply enough for metadata.
constexpr uint32_t kFirstMetadataTileMode = 4;
// The family whose colour-mask words sit at bits 29-30 of the colour info.
constexpr uint32_t kFamily130 = 130;
// Format indices whose depth metadata carry stencil.
constexpr uint32_t kFirstStencilFormat = 20;
constexpr uint32_t kLastStencilFormat = 22;

using colormeta::kNoClearCode;
// A byte code repeated over a dword.
constexpr uint32_t kEveryByte = 0x01010101;

// Writes the flag in both directions, so a later call can take back what an earlier one set. Init
// relies on this where a second part decides kLoadsClearValues anew.
void SetFlag(uint32_t& word, uint32_t flag, bool on) {
    word = on ? word | flag : word & ~flag;
}

// The table is built on the first call and shared from then on. Initialisation of a function-local
// static is thread-safe, so callers need no lock.
const std::array<HwlColorFormatRow, kHwlFormats>& FormatRows() {
    static const std::array<HwlColorFormatRow, kHwlFormats> rows = BuildColorFormatRows();
    return rows;
}

// Fragment-map values by log2 of the samples (1 to 4) and of the fragments (0 to 3).
constexpr std::array<std::array<std::array<uint32_t, 2>, 4>, 4> kFragmentMaps = {{
    {{{0x2, 0}, {0x2, 0}, {0, 0}, {0, 0}}},
    {{{0xE, 0}, {0xA4, 0}, {0xE4, 0}, {0, 0}}},
    {{{0xFE, 0}, {0xAAA4, 0}, {0x44443210, 0}, {0x76543210, 0}}},
    {{{0xFFFE, 0}, {0xAAAAAAA4, 0}, {0x44443210, 0x44444444}, {0x76543210, 0x88888888}}},
}};

// The format words of a fragment part: its fragment map, then its kind word.
struct FragmentFormatWords {
    std::array<uint32_t, 2> map;
    uint32_t kind;
};
// GetFormatWords copies the struct as raw bytes into three dwords, so padding or a further member
// would break the copy.
static_assert(sizeof(FragmentFormatWords) == 12);

// The load of the 8 bytes at `slot` into two context registers from `reg` on.
uint32_t WriteLoadContext(uint64_t slot, uint32_t reg, std::span<uint32_t> out) {
    // A buffer that is too short gets nothing and the answer is 0, so callers can add the result
    // to their running count without a test.
    if (out.size() < kLoadContextDwords) {
        return 0;
    }
    // The packet takes a base address and a register range, so the base is moved back by the
    // range's own byte offset. With reg 0x10 the base is slot - 0x40, and adding 4 * 0x10 lands on
    // the slot again.
    const uint64_t address = slot - 4ull * reg;
    const uint32_t range[] = {reg, 2};
    return packets::WritePacket(
        out.data(),
        Body<Opcode::LoadContextRegisters>{.addressLow = Low32(address), .addressHigh = packets::AddressHigh(address)},
        {}, range);
}

// Compares by identity, not by content: another meta object with the same record does not match.
// An empty binding or a view without a resource counts as not showing the surface.
bool ShowsSurface(const HwlTargetView* view, const HwlSurfaceMeta& surface) {
    return view && view->resource && view->resource->meta == &surface;
}

// The part for colour surfaces that Init does not leave to compression alone. Its metadata count
// as compressed per subresource, by the usable flag that Init sets.
class ColorClearMeta final : public HwlMetaPart {
public:
    ColorClearMeta(const HwlMetaSurfaceLayout& layout, uint32_t samples) : HwlMetaPart(Kind::ColorClear, layout) {
        // The second argument is the word that the metadata are filled with, and it depends on
        // whether a pixel has one sample or several.
        SetKind(1, samples == 1 ? colormeta::kSingleSampleWrittenFill : colormeta::kMultiSampleWrittenFill);
    }

    uint32_t WriteClearValue(const HwlSurfaceMeta& surface, std::span<const HwlTargetView* const> bound,
                             std::span<uint32_t> out, std::span<const uint8_t, 8> value, uint32_t index) const override;
    bool IsCompressed(const HwlSurfaceMeta& surface, uint32_t index) const override {
        return surface.Sub(index).flags & HwlMetaSubresource::kMetadataUsable;
    }
    // Accepts every colour, since the value itself is ignored. The part's own code matters just
    // where a compression part exists beside this one; without it the code is 0.
    uint32_t GetClearCode(const HwlSurfaceMeta& surface, std::span<const float, 4>, bool& unclearable) const override {
        unclearable = false;
        return surface.CompressionPart() ? ClearCode() : 0;
    }
};

// The part for compressed colour. Unlike the colour clear part it has to express the clear colour
// as a code, so it can turn a colour down.
class CompressionMeta final : public HwlMetaPart {
public:
    explicit CompressionMeta(const HwlMetaSurfaceLayout& layout) : HwlMetaPart(Kind::Compression, layout) {
        SetKind(4, kEveryByte * colormeta::kBlockUncompressed);
    }

    uint32_t WriteClearValue(const HwlSurfaceMeta& surface, std::span<const HwlTargetView* const> bound,
                             std::span<uint32_t> out, std::span<const uint8_t, 8> value, uint32_t index) const override;
    // True even for subresources without usable metadata, so MetaAddressWord puts the tile bits
    // into each address of this part. SetUpTargetView does the same for the compression base.
    bool IsCompressed(const HwlSurfaceMeta&, uint32_t) const override { return true; }
    uint32_t GetClearCode(const HwlSurfaceMeta& surface, std::span<const float, 4> value,
                          bool& unclearable) const override;
};

// The part that maps samples to fragments. It overrides neither of the clear writers, so a clear
// sent to it gets the zero fill of the base class.
class FragmentMeta final : public HwlMetaPart {
public:
    explicit FragmentMeta(const HwlMetaSurfaceLayout& layout) : HwlMetaPart(Kind::Fragment, layout) {
        // The format row that the mask's elements are read as, by the samples of a pixel.
        constexpr uint32_t kMaskRows[] = {kHwlFormatR8, kHwlFormatR16, kHwlFormatR32, kHwlFormatR32G32};
        // The table has four rows, so the index of the fragment sample count has to lie within 0
        // to 3. The fill word is 0.
        SetKind(kMaskRows[SampleIndex(layout.surface.fragmentSamples)], 0);
    }

    void GetFormatWords(uint32_t samplesLog2, uint32_t fragmentsLog2, std::span<uint32_t, 3> out) const override {
        // Sample exponent 0 has no row in the table, hence the lower bound and the - 1 in the
        // lookup. Exponents 2 and 2 give kFragmentMaps[1][2], which is {0xE4, 0}; exponents
        // outside the table give a map of zeros, while the kind word is still written.
        const bool mapped = samplesLog2 >= 1 && samplesLog2 <= 4 && fragmentsLog2 < 4;
        const FragmentFormatWords words = {
            .map = mapped ? kFragmentMaps[samplesLog2 - 1][fragmentsLog2] : std::array<uint32_t, 2>{},
            .kind = KindWord()};
        std::memcpy(out.data(), &words, sizeof words);
    }
    // Keeps MetaAddressWord from adding tile bits to this part's address.
    bool IsCompressed(const HwlSurfaceMeta&, uint32_t) const override { return false; }
};

// The part for depth surfaces. Its kind word records whether the metadata carry stencil, and that
// choice decides both the initial fill and the form of the clear word in WriteDepthClear.
class DepthMeta final : public HwlMetaPart {
public:
    DepthMeta(const HwlMetaSurfaceLayout& layout, uint32_t metadataAndDefaultStateBits)
        : HwlMetaPart(Kind::Depth, layout) {
        const uint32_t format = layout.surface.formatIndex;
        uint32_t kind = 0;
        // Indices 20, 21 and 22 set the stencil bit; 19 and 23 do not.
        if (format >= kFirstStencilFormat && format <= kLastStencilFormat) {
            kind |= kStencilMetadata;
        }
        if (metadata_setting::kDepthTileStencil.Get(metadataAndDefaultStateBits)) {
            kind |= kDepthTileStencil;
        }
        // Filled into the metadata before the surface is first used: every block is held by the surface.
        SetKind(kind, kind & kStencilMetadata ? depth_meta::kExpandedStencilWord : depth_meta::kExpandedRangeWord);
    }

    HwlDepthClearWords WriteDepthClear(const HwlSurfaceMeta& surface, const HwlTargetView* boundDepth,
                                       std::span<uint32_t> out, float depth, uint32_t stencil, uint32_t index,
                                       uint32_t flags) const override;
    bool IsCompressed(const HwlSurfaceMeta& surface, uint32_t index) const override {
        return surface.Sub(index).flags & HwlMetaSubresource::kMetadataUsable;
    }
};

// Writes the clear value into its slot and loads it into every bound colour target that shows the surface.
uint32_t WriteColorClearValue(const HwlSurfaceMeta& surface, std::span<const HwlTargetView* const> bound,
                              std::span<uint32_t> out, std::span<const uint8_t, 8> value, uint32_t index) {
    // The space for the write is checked as a whole beforehand, so a short buffer never holds half
    // a packet.
    constexpr uint32_t kDwords = packets::kPacketDwords<Opcode::WriteData> + 2;
    if (out.size() < kDwords) {
        return 0;
    }
    const uint64_t slot = surface.ClearSlotAddress(index);
    std::array<uint8_t, 8> bytes{};
    // At most 8 bytes fit the slot, and the bytes past the element stay 0. A 16-bit element copies
    // 2 bytes and leaves 6 zeros, a 128-bit one copies just its first 8, and a format outside the
    // table copies none.
    const uint32_t count = std::min(surface.BitsPerElement() / 8, 8u);
    std::copy_n(value.begin(), count, bytes.begin());
    std::array<uint32_t, 2> words{};
    std::memcpy(words.data(), bytes.data(), bytes.size());
    uint32_t n = packets::WritePacket(
        out.data(),
        Body<Opcode::WriteData>{.control = kWriteDataControl, .addressLow = Low32(slot), .addressHigh = High32(slot)},
        kPredicated, words);
    // The loads come after the write because they read the slot back from memory. A load that no
    // longer fits adds 0 to n, so n stays a valid offset into the buffer.
    for (uint32_t target = 0; target < kColorTargets && target < bound.size(); ++target) {
        if (ShowsSurface(bound[target], surface)) {
            n += WriteLoadContext(slot, kColorClearRegister + kColorTargetStride * target, out.subspan(n));
        }
    }
    return n;
}

uint32_t ColorClearMeta::WriteClearValue(const HwlSurfaceMeta& surface, std::span<const HwlTargetView* const> bound,
                                         std::span<uint32_t> out, std::span<const uint8_t, 8> value,
                                         uint32_t index) const {
    return WriteColorClearValue(surface, bound, out, value, index);
}

uint32_t CompressionMeta::WriteClearValue(const HwlSurfaceMeta& surface, std::span<const HwlTargetView* const> bound,
                                          std::span<uint32_t> out, std::span<const uint8_t, 8> value,
                                          uint32_t index) const {
    return WriteColorClearValue(surface, bound, out, value, index);
}

// UnitValue's answer for a component that is neither 0 nor 1, and the colour of GetClearCode before it has met a
// colour channel.
constexpr int kNotAUnitValue = -1;
// Must differ from 0, 1 and kNotAUnitValue, so that the first colour channel has nothing to agree
// with and is accepted on its own.
constexpr int kNoColourChannelYet = -2;

// 0 or 1 for a component that is exactly one of them, else kNotAUnitValue.
int UnitValue(float value) {
    // Negative zero compares equal to 0 and so counts as 0, while a NaN fails both comparisons and
    // ends up as kNotAUnitValue.
    if (value == 0.0f) {
        return 0;
    }
    return value == 1.0f ? 1 : kNotAUnitValue;
}

// Turns a colour into one of four codes: the colour channels the format reads must all be 0 or all
// be 1, and alpha is 0 or 1 by itself. For a format that reads X, Y, Z and W, {1, 1, 1, 0} gives
// kCodes[1][0], while {1, 0, 0, 1} is unclearable because its second channel differs from the
// first.
uint32_t CompressionMeta::GetClearCode(const HwlSurfaceMeta& surface, std::span<const float, 4> value,
                                       bool& unclearable) const {
    unclearable = false;
    // Without usable metadata there is no code to choose, yet the colour is not reported as
    // unclearable. CanFastClearColor tests the same subresource before it asks.
    if (!(surface.Sub(0).flags & HwlMetaSubresource::kMetadataUsable)) {
        return kNoClearCode;
    }
    const uint32_t format = surface.Surface().formatIndex;
    const HwlColorFormatRow* row = format < kHwlFormats ? &FormatRows()[format] : nullptr;
    // A format without a channel reads it as 0 for colour and 1 for alpha.
    int color = kNoColourChannelYet;
    int alpha = 1;
    bool any = false;
    for (uint32_t i = 0; row && i < 4; ++i) {
        const uint32_t selector = row->selectors[i];
        // Channels are looked up through the format's selectors, so a component that the format
        // does not read cannot rule out the clear. Selectors outside X to W leave colour and alpha
        // as they are.
        if (selector >= kChannelX && selector <= kChannelZ) {
            const int v = UnitValue(value[selector - kChannelX]);
            if (v == kNotAUnitValue || (color != kNoColourChannelYet && v != color)) {
                unclearable = true;
                return kNoClearCode;
            }
            color = v;
        } else if (selector == kChannelW) {
            alpha = UnitValue(value[3]);
            if (alpha == kNotAUnitValue) {
                unclearable = true;
                return kNoClearCode;
            }
        }
        any = true;
    }
    // Reached with any unset when the format index lies outside the table, since row is then null
    // and the loop does not run.
    if (!any) {
        unclearable = true;
        return kNoClearCode;
    }
    // A format with alpha alone gets here with the marker still in place, which must not be used
    // as an index. From here on colour and alpha are each 0 or 1.
    if (color == kNoColourChannelYet) {
        color = 0;
    }
    static constexpr uint32_t kCodes[2][2] = {
        {0, kEveryByte * colormeta::kClearCodeAlphaOne},
        {kEveryByte * colormeta::kClearCodeColourOne,
         kEveryByte * (colormeta::kClearCodeColourOne | colormeta::kClearCodeAlphaOne)}};
    return kCodes[color][alpha];
}

// Does two things that do not depend on each other: it writes the clear values to the slot in
// memory, and it works out the word and mask for clearing the metadata. Bit 0 of flags asks for
// depth and bit 1 for stencil.
HwlDepthClearWords DepthMeta::WriteDepthClear(const HwlSurfaceMeta& surface, const HwlTargetView* boundDepth,
                                              std::span<uint32_t> out, float depth, uint32_t stencil, uint32_t index,
                                              uint32_t flags) const {
    HwlDepthClearWords result;
    const bool withDepth = flags & 1;
    const bool withStencil = flags & 2;
    const uint64_t slot = surface.ClearSlotAddress(index);
    const uint32_t count = (withDepth ? 1 : 0) + (withStencil ? 1 : 0);
    // With no aspect asked for, or too little room, the packet is left out and dwords keeps its
    // initial value, but the clear word and mask below are still worked out.
    if (count != 0 && out.size() >= packets::kPacketDwords<Opcode::WriteData> + count) {
        // The slot holds stencil at byte 0 and depth at byte 4. Flags 1 write one word at slot +
        // 4, flags 2 one word at slot, and flags 3 two words from slot on, so the aspect not asked
        // for keeps its stored value.
        const uint64_t address = withStencil ? slot : slot + 4;
        // The stencil's word comes before the depth's.
        std::array<uint32_t, 2> values{};
        uint32_t written = 0;
        if (withStencil) {
            values[written++] = stencil;
        }
        if (withDepth) {
            values[written++] = std::bit_cast<uint32_t>(depth);
        }
        uint32_t n = packets::WritePacket(
            out.data(),
            Body<Opcode::WriteData>{
                .control = kWriteDataControl, .addressLow = Low32(address), .addressHigh = High32(address)},
            kPredicated, std::span(values).first(written));
        result.dwords = n;
    }
    using namespace depth_meta;
    // Scales depth to the integer range, and adding 0.5 before the truncation rounds to the
    // nearest step. Depth is expected within 0 to 1, because a NaN or a clearly negative number
    // has no defined conversion to an unsigned integer.
    const auto z = static_cast<uint32_t>(depth * static_cast<float>(kRangeMax) + 0.5f);
    // Metadata without stencil have one clear form, which replaces the whole word, so a clear of
    // stencil alone leaves the result's word and mask untouched. With stencil the word is shared,
    // and the mask gathers the bits of just the aspects asked for.
    if (!(KindWord() & kStencilMetadata)) {
        if (withDepth) {
            result.clearWord = RangeClearWord(depth);
            result.clearMask = kWholeWordClearBits;
        }
    } else {
        result.clearWord = z << kHighShift;
        result.clearMask =
            (withDepth ? kStencilFormDepthClearBits : 0) | (withStencil ? kStencilFormStencilClearBits : 0);
    }
    // Follows the write, since the load reads the slot back. Both registers are loaded even when
    // one aspect was cleared, as the slot still holds the other value. The min keeps the subspan
    // within the buffer.
    if (ShowsSurface(boundDepth, surface)) {
        result.dwords +=
            WriteLoadContext(slot, kDepthClearRegister, out.subspan(std::min<size_t>(result.dwords, out.size())));
    }
    return result;
}

}  // namespace

HwlMetaPart::HwlMetaPart(Kind kind, const HwlMetaSurfaceLayout& layout)
    : kind_(kind), clearValueAddress_(layout.surface.clearValueAddress) {
    // Indexed by the numeric value of Kind, so the entries have to stay in the order of that
    // enumeration.
    static constexpr HwlMetaSurfaceLayout::Part kPartOf[] = {
        HwlMetaSurfaceLayout::ColorClear, HwlMetaSurfaceLayout::Compression, HwlMetaSurfaceLayout::Fragment,
        HwlMetaSurfaceLayout::Depth};
    const std::span<const HwlMetaLevelLayout> levels = layout.levels[kPartOf[ToUnderlying(kind)]];
    const size_t count = layout.subresources.size();
    // Leaves the part without its records, and MakePart then discards it through Ok().
    if (!records_.Resize(count) || !bytes_.Resize(count)) {
        return;
    }
    for (size_t i = 0; i < count; ++i) {
        // A layout may describe fewer levels for this part than there are subresources; the rest
        // get an empty level, whose address is the base plus the default offset.
        const HwlMetaLevelLayout level = i < levels.size() ? levels[i] : HwlMetaLevelLayout{};
        HwlMetaPartRecord& record = records_[i];
        record.values = level.values;
        record.address = layout.surface.baseAddress + level.offset;
        record.extra = level.extra;
        // The first subresource counts as compressed whatever its level bit says, the others by
        // their bit. CanFastClearColor refuses subresources without this flag.
        if (kind == Kind::Compression && (i == 0 || level.levelBit)) {
            record.flags |= HwlMetaPartRecord::kCompressed;
        }
        if (kind == Kind::Depth && level.levelBit) {
            record.flags |= HwlMetaPartRecord::kHiZBit;
        }
        bytes_[i] = level.bytes;
        totalBytes_ += level.bytes;
    }
}

// The answer of parts that have no colour clear value: up to 5 zero dwords, and the number
// written. A buffer of 3 dwords gets 3 zeros and the result 3.
uint32_t HwlMetaPart::WriteClearValue(const HwlSurfaceMeta&, std::span<const HwlTargetView* const>,
                                      std::span<uint32_t> out, std::span<const uint8_t, 8>, uint32_t) const {
    const size_t n = std::min<size_t>(out.size(), 5);
    std::fill_n(out.begin(), n, 0u);
    return static_cast<uint32_t>(n);
}

// As for colour, parts other than depth fill up to 12 dwords with zeros. The clear word and mask
// stay at their defaults.
HwlDepthClearWords HwlMetaPart::WriteDepthClear(const HwlSurfaceMeta&, const HwlTargetView*, std::span<uint32_t> out,
                                                float, uint32_t, uint32_t, uint32_t) const {
    const size_t n = std::min<size_t>(out.size(), 12);
    std::fill_n(out.begin(), n, 0u);
    return {.dwords = static_cast<uint32_t>(n)};
}

void HwlMetaPart::GetFormatWords(uint32_t, uint32_t, std::span<uint32_t, 3> out) const {
    std::ranges::fill(out, 0u);
}

uint32_t HwlMetaPart::MetaAddressWord(const HwlSurfaceMeta& surface, uint32_t index) const {
    // Addresses go into the word in units of 256 bytes, so 0x12345600 becomes 0x123456. The low 8
    // bits are lost, which is why a part has to begin on a 256-byte boundary.
    uint32_t word = Low32(Record(index).address >> 8);
    if (IsCompressed(surface, index)) {
        word |= surface.Sub(index).tileBits;
    }
    return word;
}

HwlMetaSurfaceRecord HwlSurfaceMeta::BuildSurfaceRecord(const HwlMetaSurfaceLayout& layout) {
    HwlMetaSurfaceRecord record = layout.surface;
    record.subresourceCount = static_cast<uint32_t>(layout.subresources.size());
    // The layout's subresources are of another type, so the pointer stays null until the caller
    // has an array of its own to put there, as Create does.
    record.subresources = nullptr;
    return record;
}

// Takes over the record but drops the two flags that depend on which parts exist; Init sets them
// again once it knows. The record's subresources must already be readable here, because the first
// one's tile mode decides kind_.
HwlSurfaceMeta::HwlSurfaceMeta(const HwlGpuDevice& device, const HwlMetaSurfaceRecord& record)
    : surface_(record), device_(device) {
    surface_.word14 = 0;
    surface_.flags &= ~(Record::kLoadsClearValues | Record::kReadableFragments);
    if (surface_.subresourceCount != 0 && surface_.subresources) {
        kind_ = surface_.subresources[0].tileModeCode > 1 ? 1 : 2;
    }
}

HwlSurfaceMeta::~HwlSurfaceMeta() {
    // The records first, then the parts in the order compression, colour clear, fragment, depth.
    surface_.subresources = nullptr;
    subresources_.Clear();
    compression_.reset();
    colorClear_.reset();
    fragment_.reset();
    depth_.reset();
}

// Gives null for a layout without subresources and when an allocation fails. Parts are less
// strict: one that cannot be made is just missing from the finished object.
UniquePtr<HwlSurfaceMeta> HwlSurfaceMeta::Create(const HwlGpuDevice& device, const HwlMetaSurfaceLayout& layout) {
    if (layout.subresources.empty()) {
        return nullptr;
    }
    HeapVector<HwlMetaSubresource> subresources;
    if (!subresources.Resize(layout.subresources.size())) {
        return nullptr;
    }
    for (size_t i = 0; i < layout.subresources.size(); ++i) {
        // Just these two values come from the layout. The flags of a subresource are left for
        // Init.
        subresources[i].tileBits = layout.subresources[i].tileBits;
        subresources[i].tileModeCode = layout.subresources[i].tileModeCode;
    }
    HwlMetaSurfaceRecord record = BuildSurfaceRecord(layout);
    // Points at the local array for the constructor's sake, which looks at the first entry.
    record.subresources = subresources.data();
    UniquePtr<HwlSurfaceMeta> meta = New<HwlSurfaceMeta>(device, record);
    if (!meta) {
        return nullptr;
    }
    // The object takes ownership of the array, and its pointer is taken afresh from the member
    // afterwards. Init must come later still, since it changes the flags through subresources_ and
    // everything else reads them through surface_.
    meta->subresources_ = std::move(subresources);
    meta->surface_.subresources = meta->subresources_.data();
    if (Failed(meta->Init(layout))) {
        return nullptr;
    }
    return meta;
}

// Does not run Init, so the object has no parts and keeps the usable flags found in the record.
// The subresources are not copied either: the record's array has to outlive the object.
UniquePtr<HwlSurfaceMeta> HwlSurfaceMeta::CreateFromRecord(const HwlGpuDevice& device,
                                                           const HwlMetaSurfaceRecord& record) {
    return New<HwlSurfaceMeta>(device, record);
}

namespace {

// A part that cannot be allocated, or whose records cannot, is absent.
template <typename Part, typename... Args>
UniquePtr<HwlMetaPart> MakePart(Args&&... args) {
    UniquePtr<Part> part = New<Part>(std::forward<Args>(args)...);
    // Both failures become null, so the rest of the code needs just one test for a part's
    // presence.
    if (!part || !part->Ok()) {
        return nullptr;
    }
    return part;
}

}  // namespace

// Chooses the parts in a fixed order, because the colour path depends on whether compression was
// really made. Ends with kOk even if a part is missing.
HResult HwlSurfaceMeta::Init(const HwlMetaSurfaceLayout& layout) {
    // A copy of the wishes as they came in; the calls of SetFlag below change surface_.flags but
    // not this.
    const uint32_t flags = surface_.flags;
    const bool singleSample = surface_.sampleCount <= 1;
    const uint32_t stateBits = MetadataAndDefaultStateBits();
    const uint32_t metadataBits = MetadataBits();
    if ((flags & Record::kCompressionWanted) && surface_.kindCode != 0) {
        // Clear values are loaded from a slot of 8 bytes, so elements wider than 64 bits are
        // excluded.
        SetFlag(surface_.flags, Record::kLoadsClearValues,
                BitsPerElement() < 65 && metadata_setting::kCompressedLoadsClearValues.Get(CompressionBits()));
        compression_ = MakePart<CompressionMeta>(layout);
    }
    // Single-sample colour needs no other part once it is compressed, whereas four samples with
    // compression get a colour clear part as well. As the test is on the pointer, a compression
    // part that failed to allocate sends a single-sample surface down the colour path instead.
    bool colorPath = (flags & Record::kColor) && !(compression_ && singleSample);
    if (colorPath) {
        if (!(surface_.kindCode == 0 && singleSample)) {
            colorClear_ = MakePart<ColorClearMeta>(layout, surface_.sampleCount);
        }
        // With a compression part present its decision on kLoadsClearValues stands, so the colour
        // setting is consulted only without one.
        if (colorClear_ && !compression_ && metadata_setting::kColorLoadsClearValues.Get(metadataBits)) {
            SetFlag(surface_.flags, Record::kLoadsClearValues,
                    HwlGpuDevice::FormatAtMost64Bits(surface_.formatIndex) && surface_.kindCode != 0);
        }
        if (flags & Record::kFragmentWanted) {
            fragment_ = MakePart<FragmentMeta>(layout);
            if (fragment_) {
                SetFlag(surface_.flags, Record::kReadableFragments,
                        metadata_setting::kReadableFragments.Get(metadataBits));
            }
        }
    } else if (flags & Record::kDepthWanted) {
        depth_ = MakePart<DepthMeta>(layout, stateBits);
        if (depth_) {
            SetFlag(surface_.flags, Record::kLoadsClearValues,
                    metadata_setting::kDepthLoadsClearValues.Get(stateBits) && surface_.kindCode != 0);
        }
    }
    // Rests on the wish for compression and the tile mode, not on a part being there, so depth
    // surfaces need that flag too. Tile mode 3 is not usable; 4 is, if compression is wanted.
    for (HwlMetaSubresource& sub : subresources_) {
        const bool usable = sub.tileModeCode >= kFirstMetadataTileMode && (flags & Record::kCompressionWanted);
        SetFlag(sub.flags, HwlMetaSubresource::kMetadataUsable, usable);
    }
    return kOk;
}

// Gives a valid reference in every case: an index past the end falls back to subresource 0, and a
// surface without subresources yields a shared default entry.
const HwlMetaSubresource& HwlSurfaceMeta::Sub(uint32_t index) const {
    static const HwlMetaSubresource kNone{};
    if (!surface_.subresources || surface_.subresourceCount == 0) {
        return kNone;
    }
    return surface_.subresources[index < surface_.subresourceCount ? index : 0];
}

bool HwlSurfaceMeta::FirstUsable() const {
    return Sub(0).flags & HwlMetaSubresource::kMetadataUsable;
}

// 0 for a format outside the table. Callers that divide or compare then see an element of no size,
// not a read past the rows.
uint32_t HwlSurfaceMeta::BitsPerElement() const {
    return surface_.formatIndex < kHwlFormats ? FormatRows()[surface_.formatIndex].bitsPerElement : 0;
}

// A device without settings reads as all bits off. The two methods below do the same for their
// words.
uint32_t HwlSurfaceMeta::MetadataAndDefaultStateBits() const {
    const HwlShaderSettings* s = device_.ShaderSettings();
    return s ? s->metadataAndDefaultStateBits : 0;
}

uint32_t HwlSurfaceMeta::MetadataBits() const {
    const HwlShaderSettings* s = device_.ShaderSettings();
    return s ? s->metadataBits : 0;
}

uint32_t HwlSurfaceMeta::CompressionBits() const {
    const HwlShaderSettings* s = device_.ShaderSettings();
    return s ? s->compressionBits : 0;
}

bool HwlSurfaceMeta::FourSamplesAsEightInDepth() const {
    const HwlShaderSettings* s = device_.ShaderSettings();
    return s && s->fourSamplesAsEightInDepth;
}

// Answers whether this colour can be cleared through the metadata of subresource index. It has to
// agree with CompressionMeta::GetClearCode, so it asks that method and discards the code.
bool HwlSurfaceMeta::CanFastClearColor(uint32_t index, std::span<const float, 4> value) const {
    if (!colorClear_ && !compression_) {
        return false;
    }
    if (compression_ && !(compression_->Record(index).flags & HwlMetaPartRecord::kCompressed)) {
        return false;
    }
    // The colour matters just where a compression part with usable metadata must express it as a
    // code and the setting does not allow any colour.
    if (!FirstUsable() || metadata_setting::kFastClearAnyColor.Get(CompressionBits()) || !compression_) {
        return true;
    }
    bool unclearable = false;
    compression_->GetClearCode(*this, value, unclearable);
    return !unclearable;
}

// Where the first subresource has no usable metadata, any value passes. Otherwise flags 3 with
// depth 1.0 and stencil 0 pass, and stencil 5 fails; with flags 1 the stencil is not looked at, so
// 5 passes.
bool HwlSurfaceMeta::CanFastClearDepth(uint32_t index, float depth, uint32_t stencil, uint32_t flags) const {
    if (!FirstUsable()) {
        return true;
    }
    if (!(Sub(index).flags & HwlMetaSubresource::kMetadataUsable)) {
        return false;
    }
    // A NaN depth compares unequal to both.
    if ((flags & 1) && !(depth == 0.0f || depth == 1.0f)) {
        return false;
    }
    return !((flags & 2) && stencil != 0);
}

std::array<uint32_t, 3> HwlSurfaceMeta::FormatWordsOf(uint32_t samplesLog2, uint32_t fragmentsLog2) const {
    std::array<uint32_t, 3> words{};
    if (fragment_) {
        fragment_->GetFormatWords(samplesLog2, fragmentsLog2, words);
    }
    return words;
}

// Adds the metadata fields to an image whose own attributes, pitch and slice are already filled
// in, because the branch without a fragment part copies from them. The parts are handled in order:
// compression overrides the fast-clear bit set for the colour mask, and the last branch reuses the
// colour mask's base.
void HwlSurfaceMeta::SetUpTargetView(const HwlTargetView& view, HwlRenderTargetImage& out) const {
    const uint32_t m = view.firstLevel;
    const HwlMetaSubresource& sub = Sub(m);
    const bool usable = sub.flags & HwlMetaSubresource::kMetadataUsable;
    if (colorClear_) {
        const HwlMetaPartRecord& rec = colorClear_->Record(m);
        if (device_.Identity().chip.family == kFamily130) {
            packets::kTargetColourMaskState.Set(
                out.info, ToUnderlying(usable ? packets::ColourMaskState::InUse : packets::ColourMaskState::Off));
        } else {
            packets::kTargetColourMaskEnabled.Set(out.info, false);
        }
        packets::kColourMaskSliceField.Set(out.colorMaskSlice, rec.values[1]);
        out.colorMaskBase = Low32(rec.address >> 8) | (usable ? sub.tileBits : 0);
        // Fast clear through the colour mask is for surfaces that have no compression part and
        // load their clear values.
        packets::kTargetFastClear.Set(out.info, !compression_ && (surface_.flags & Record::kLoadsClearValues));
        out.flags |= HwlRenderTargetImage::ColorMask;
    }
    if (compression_) {
        const HwlMetaPartRecord& rec = compression_->Record(m);
        out.flags |= HwlRenderTargetImage::Compression;
        packets::kTargetCompression.Set(out.info, rec.flags & HwlMetaPartRecord::kCompressed);
        packets::kTargetFastClear.Set(out.info, false);
        out.compressionBase = Low32(rec.address >> 8) | sub.tileBits;
        // The sample codes by the bits of an element: wider than 16, 16, and 8 bits with several samples.
        constexpr uint32_t kWideSamples = 2;
        constexpr uint32_t kTwoByteSamples = 1;
        constexpr uint32_t kByteSamples = 0;
        uint32_t code = kWideSamples;
        // A single sample keeps the wide code whatever its element size. With four samples, 8 bits
        // give 0, 16 bits give 1 and 32 bits stay at 2.
        if (surface_.sampleCount >= 2) {
            const uint32_t bits = BitsPerElement();
            code = bits == 8 ? kByteSamples : bits == 16 ? kTwoByteSamples : code;
        }
        uint32_t control = packets::kCompressionSampleCode(code) | packets::kCompressionInUse(usable);
        // An idle surface carries its sample code in a second field as well; the mask below then
        // drops the bits that are not to be passed on.
        if (!usable) {
            packets::kCompressionIdleSampleCode.Set(control, code);
        }
        out.compressionControl = control & packets::kCompressionControlKept;
    }
    if (fragment_) {
        const HwlMetaPartRecord& rec = fragment_->Record(m);
        packets::kFragmentMaskSliceField.Set(out.fragmentMaskSlice, rec.values[1]);
        out.fragmentMaskBase = Low32(rec.address >> 8) | rec.extra[4];
        packets::kTargetMaskTilingIndex.Set(out.attributes, rec.extra[1]);
        packets::kTargetMaskTileCode.Set(out.attributes, rec.extra[0]);
        // The field holds whole tiles less one, so a pitch of three tiles' elements is stored as
        // 2. The part's pitch has to cover at least one tile, or the subtraction goes below zero.
        packets::kTargetMaskPitchTilesLessOne.Set(out.pitch, rec.extra[2] / packets::kTargetPitchTileElements - 1);
        packets::kTargetFragmentCompression.Set(out.info, surface_.flags & Record::kReadableFragments);
        out.flags |= HwlRenderTargetImage::FragmentMask;
    } else {
        // Of the surface's attribute word: the tile code of the fragment mask.
        constexpr BitField<6, 2> kAttributeMaskTileCode{};
        // Without a fragment part the mask fields repeat the target's own tiling, pitch and slice,
        // and the base is that of the colour mask, so none of them keeps a leftover value.
        packets::kTargetMaskTilingIndex.Set(out.attributes, packets::kTargetTilingIndex.Get(out.attributes));
        packets::kTargetMaskTileCode.Set(out.attributes, kAttributeMaskTileCode.Get(surface_.attributeWord));
        packets::kTargetMaskPitchTilesLessOne.Set(out.pitch, packets::kTargetPitchTilesLessOne.Get(out.pitch));
        packets::kFragmentMaskSliceField.Set(out.fragmentMaskSlice, packets::kTargetSliceTilesLessOne.Get(out.slice));
        out.fragmentMaskBase = out.colorMaskBase;
        out.flags &= ~HwlRenderTargetImage::FragmentMask;
    }
}

// Leaves the image untouched when there is no depth part. The decompression bits are first set
// from the view and the settings and may then be forced on below, so that order matters.
void HwlSurfaceMeta::SetUpDepthView(const HwlTargetView& view, HwlDepthStencilImage& out) const {
    if (!depth_) {
        return;
    }
    const uint32_t m = view.firstLevel;
    const HwlMetaSubresource& sub = Sub(m);
    const bool usable = sub.flags & HwlMetaSubresource::kMetadataUsable;
    const HwlMetaPartRecord& rec = depth_->Record(m);
    const uint32_t stateBits = MetadataAndDefaultStateBits();
    packets::kDepthMetadataEnable.Set(out.zInfo, true);
    packets::kZInfoMetadataFlag.Set(out.zInfo, true);
    out.hiZBase = Low32(rec.address >> 8) | (usable ? sub.tileBits : 0);
    if (!(depth_->KindWord() & HwlMetaPart::kStencilMetadata)) {
        packets::kNoStencilMetadata.Set(out.stencilInfo, true);
    }
    // Either the view or the setting is enough to switch compression off. With no settings the
    // bits read as 0, which decompresses both aspects.
    packets::kDecompressDepth.Set(out.renderControl, (view.flags & HwlTargetView::NoDepthCompression) ||
                                                         !metadata_setting::kDepthCompression.Get(stateBits));
    packets::kDecompressStencil.Set(out.renderControl, (view.flags & HwlTargetView::NoStencilCompression) ||
                                                           !metadata_setting::kStencilCompression.Get(stateBits));
    packets::kDepthTileSwizzle.Set(out.depthInfo, 0);
    packets::kInfoTileStencil.Set(out.zInfo, metadata_setting::kDepthTileStencil.Get(stateBits));
    packets::kInfoTileStencil.Set(out.stencilInfo, metadata_setting::kDepthTileStencil.Get(stateBits));
    if (FirstUsable()) {
        packets::kClearedByHierarchicalDepth.Set(out.renderControl, false);
        if (usable) {
            packets::kHiZUsable.Set(out.hiZSurface, true);
            // By the sample count's exponent; four samples take the code of eight with byte 0 of settings word 35.
            constexpr uint32_t kDepthCodes[] = {5, 3, 3, 2};
            constexpr uint32_t kFourSamples = 2;
            constexpr uint32_t kEightSamples = 3;
            uint32_t code = 1;
            // 16-bit depth takes code 1 at any sample count. Otherwise 1, 2, 4 and 8 samples give
            // 5, 3, 3 and 2, and four samples give 2 when they are treated as eight. The exponent
            // must stay below 4.
            if (BitsPerElement() != 16) {
                const uint32_t exponent = SampleIndex(surface_.sampleCount);
                code = kDepthCodes[exponent == kFourSamples && FourSamplesAsEightInDepth() ? kEightSamples : exponent];
            }
            packets::kZInfoMetadataPlanes.Set(out.zInfo, code);
        } else {
            // The surface uses metadata but this level cannot, so both aspects are decompressed
            // whatever the view and the settings chose above.
            packets::kDecompressStencil.Set(out.renderControl, true);
            packets::kDecompressDepth.Set(out.renderControl, true);
        }
    }
    // Set for usable and unusable levels alike; the level flag comes from the layout's bit, which
    // the part's constructor kept in the record.
    packets::kHiZSummary.Set(out.hiZSurface, true);
    packets::kHiZClearedField.Set(out.hiZSurface, 0);
    packets::kHiZLevelFlag.Set(out.hiZSurface, (rec.flags & HwlMetaPartRecord::kHiZBit) != 0);
    out.preloadControl = 0;
}

// Loads a value that is already in the slot, without writing it. The target number is not checked
// here, so the caller keeps it below the 8 targets. The result is 0 when the packet does not fit.
uint32_t HwlSurfaceMeta::WriteTargetClearLoad(uint32_t level, uint32_t target, std::span<uint32_t> out) const {
    return WriteLoadContext(ClearSlotAddress(level), kColorClearRegister + kColorTargetStride * target, out);
}

// The counterpart for depth: loads the stencil and depth words of the level's slot into the two
// registers from kDepthClearRegister on.
uint32_t HwlSurfaceMeta::WriteDepthClearLoad(uint32_t level, std::span<uint32_t> out) const {
    return WriteLoadContext(ClearSlotAddress(level), kDepthClearRegister, out);
}

}  // namespace yub
