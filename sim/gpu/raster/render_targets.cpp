/*
 * Places the pixels of colour, depth and stencil targets in simulated memory, and converts their
 * values between 32-bit channel words and stored elements. AddressedLayout turns a texel position
 * into an address through the address library; ColourTarget and DepthTarget describe themselves as
 * a Surface, ask a layout for the place and then read or write there. Both targets may have
 * metadata that marks whole blocks as cleared: reads of such a block give the clear value without
 * looking at its elements, and writes first expand the block into real elements and update its
 * mark. The slice last chosen by SelectSlice is shared state that later address computations use.
 * Blending and stencil operations are free functions without state, so a caller reads the old
 * value, combines it and writes the result back. Input that is not simulated raises a fault.
 */
#include "sim/gpu/raster/render_targets.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "driver/memory/address/depth_metadata.h"
#include "driver/memory/address/library.h"
#include "driver/memory/address/metadata_codes.h"
#include "driver/memory/address/tile_mode.h"
#include "sim/gpu/alu/float_format.h"
#include "sim/gpu/gpu_fault.h"
#include "support/align.h"

namespace yub::sim {
namespace {

using sc::ColourExportFormat;

// Rounds to single precision before taking the bits, so arithmetic done in doubles loses precision
// once, here. FloatBits(1) is 0x3F800000. FloatOf goes the other way, and widening a float to a
// double is exact.
uint32_t FloatBits(double value) {
    return std::bit_cast<uint32_t>(static_cast<float>(value));
}

double FloatOf(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

// The channel selects by which a target's codec reads the colour from the components, and writes them from it.
uint32_t SelectsOf(uint32_t components, uint32_t swap) {
    using sc::HwChannelSelect;
    // Channels that the format has no component for read as 0, and alpha as 1.
    sc::HwChannelSelects selects = {HwChannelSelect::Zero, HwChannelSelect::Zero, HwChannelSelect::Zero,
                                    HwChannelSelect::One};
    // ComponentChannels maps a component to its channel and the selects need the inverse, so they
    // are indexed by channel and name the component. Four components with swap 3 lie in channels
    // 3, 0, 1, 2: alpha selects X, red Y, green Z and blue W. This counts on the selects X to W
    // having consecutive values.
    const std::array<uint32_t, 4> channels = ComponentChannels(components, swap);
    for (uint32_t k = 0; k < components; ++k) {
        selects[channels[k]] = static_cast<HwChannelSelect>(ToUnderlying(HwChannelSelect::X) + k);
    }
    return sc::PackChannelSelects(selects);
}

// The weight of one operand in one channel. The colour factors index by channel, so for channel 3
// they give the alpha. Blend passes the source already clamped, and the factors see that clamped
// value.
double Factor(packets::BlendFactor factor, uint32_t channel, const Texel& source, const Texel& destination) {
    using enum packets::BlendFactor;
    const double sourceAlpha = FloatOf(source[3]);
    const double destinationAlpha = FloatOf(destination[3]);
    switch (factor) {
    case Zero: return 0;
    case One: return 1;
    case SourceColour: return FloatOf(source[channel]);
    case OneMinusSourceColour: return 1 - FloatOf(source[channel]);
    case SourceAlpha: return sourceAlpha;
    case OneMinusSourceAlpha: return 1 - sourceAlpha;
    case DestinationAlpha: return destinationAlpha;
    case OneMinusDestinationAlpha: return 1 - destinationAlpha;
    case DestinationColour: return FloatOf(destination[channel]);
    case OneMinusDestinationColour: return 1 - FloatOf(destination[channel]);
    // Colour channels take the smaller of the source alpha and the room left in the destination:
    // alphas 0.75 and 0.5 give min(0.75, 0.5) = 0.5. The alpha channel itself has the factor 1.
    case SourceAlphaSaturated: return channel == 3 ? 1 : std::min(sourceAlpha, 1 - destinationAlpha);
    default: RaiseFault("blend factor ", ToUnderlying(factor), " is not simulated");
    }
}

// Takes operands that Blend has already weighted. Nothing is clamped: subtracting a destination of
// 1 from a source of 0.25 gives -0.75, which goes on to the target's codec as it is.
double Combine(packets::BlendOperation operation, double source, double destination) {
    using enum packets::BlendOperation;
    switch (operation) {
    case Add: return source + destination;
    case Subtract: return source - destination;
    case Minimum: return std::min(source, destination);
    case Maximum: return std::max(source, destination);
    case ReverseSubtract: return destination - source;
    default: RaiseFault("blend operation ", ToUnderlying(operation), " is not simulated");
    }
}

}  // namespace

// Unpacks a shader's export into four 32-bit words, float bits or integers as the format says.
// Channels that the format does not export keep the defaults 0, 0, 0 and one.
Texel DecodeColourExport(ColourExportFormat format, const std::array<uint32_t, 4>& channels, bool compressed,
                         bool integerTarget) {
    // The default alpha has to be in the representation that the target's codec will read: the
    // integer 1, or the bits of 1.0f.
    const uint32_t one = integerTarget ? 1 : FloatBits(1);
    Texel colour{0, 0, 0, one};
    // The range test needs the 16-bit formats to be consecutive enumerators from Float16 to
    // Sint16. An export packed otherwise than its format says would be split at the wrong places,
    // so a mismatch faults in either direction.
    const bool halves = format >= ColourExportFormat::Float16 && format <= ColourExportFormat::Sint16;
    if (halves != compressed) {
        RaiseFault("export format ", ToUnderlying(format), (compressed ? " with" : " without"),
                   " 16-bit channels in the export");
    }
    switch (format) {
    case ColourExportFormat::None: RaiseFault("a colour export to a target without an export format");
    case ColourExportFormat::Red32: colour[0] = channels[0]; break;
    case ColourExportFormat::RedGreen32:
        colour[0] = channels[0];
        colour[1] = channels[1];
        break;
    case ColourExportFormat::RedAlpha32:
        colour[0] = channels[0];
        colour[3] = channels[3];
        break;
    case ColourExportFormat::All32: colour = channels; break;
    default:
        for (uint32_t c = 0; c < 4; ++c) {
            // Two channels share a word, the lower-numbered one in the low half: channel 3 is bits
            // 16 to 31 of word 1.
            const uint32_t half = ExtractBits(channels[c / 2], 16 * (c % 2), 16);
            switch (format) {
            case ColourExportFormat::Float16: colour[c] = FloatBits(kHalf.Value(half)); break;
            case ColourExportFormat::Unorm16: colour[c] = FloatBits(half / 65535.0); break;
            case ColourExportFormat::Snorm16:
                // The code -32768 would give slightly less than -1, so it is clamped; -32768 and
                // -32767 both mean -1.
                colour[c] = FloatBits(std::max(-1.0, SignExtend(half, 16) / 32767.0));
                break;
            case ColourExportFormat::Uint16: colour[c] = half; break;
            // The sign fills the whole word, as a 32-bit integer channel needs: 0xFFFF becomes
            // 0xFFFFFFFF.
            case ColourExportFormat::Sint16: colour[c] = static_cast<uint32_t>(SignExtend(half, 16)); break;
            default: RaiseFault("export format ", ToUnderlying(format));
            }
        }
    }
    return colour;
}

// Entry k of the result is the colour channel that stored component k holds. Four components with
// swap 1 give 2, 1, 0, 3, so the first component in memory is blue. Entries from `components` on
// are filler zeros and must not be used.
std::array<uint32_t, 4> ComponentChannels(uint32_t components, uint32_t swap) {
    // By the number of components, then the swap code.
    static constexpr std::array<std::array<std::array<uint32_t, 4>, 4>, 4> kOrders = {{
        {{{0}, {1}, {2}, {3}}},
        {{{0, 1}, {0, 3}, {1, 0}, {3, 0}}},
        {{{0, 1, 2}, {0, 1, 3}, {2, 1, 0}, {3, 1, 0}}},
        {{{0, 1, 2, 3}, {2, 1, 0, 3}, {3, 2, 1, 0}, {3, 0, 1, 2}}},
    }};
    // Keeps both indices inside the table; a count of 0 would otherwise wrap in `components - 1`.
    if (components == 0 || components > 4 || swap > 3) {
        RaiseFault("a colour target of ", components, " components with swap code ", swap);
    }
    return kOrders[components - 1][swap];
}

// Resolves the tile index to a tiling and works out how level 0 really lies in memory. `entry`
// keeps the tiling of the index itself, from which Address lays out further levels, while
// `surface` may end up with a thinner mode and a padded size.
AddressedLayout::LevelZero AddressedLayout::LayOutLevelZero(const Surface& surface) const {
    addr::ConvertTileIndexInput tilingInput;
    tilingInput.tileIndex = tileIndex_;
    tilingInput.bitsPerElement = surface.elementBytes * 8;
    // Where the tables name the macro tile by the element's size, the index alone does not give it: it follows from
    // the element as it does when the driver lays the surface out.
    addr::Tiling entry{.tileIndex = tileIndex_};
    if (const int32_t macroMode =
            library_.ComputeMacroModeIndex(entry, {}, tilingInput.bitsPerElement, surface.samples);
        macroMode != addr::kNoMacroModeIndex) {
        tilingInput.macroModeIndex = macroMode;
    }
    addr::TilingOutput tiling;
    if (library_.ConvertTileIndex(tilingInput, tiling) != addr::Status::Ok) {
        RaiseFault("tiling index ", tileIndex_, " is not in the tables of the address library");
    }
    LevelZero level;
    level.entry = tiling.tiling;
    addr::AddressedSurface& laidOut = level.surface;
    laidOut.tiling = tiling.tiling;
    laidOut.bitsPerElement = surface.elementBytes * 8;
    laidOut.pitch = surface.pitch;
    laidOut.height = surface.height;
    laidOut.slices = surface.depth;
    laidOut.samples = surface.samples;
    // A surface smaller than the tiles of its index is laid out by the library with its pitch and height padded to
    // whole tiles, in a thinner mode where the index's is too coarse, as the driver lays it out.
    addr::LayoutInput request;
    request.tiling = tiling.tiling;
    request.tiling.tileIndex = addr::kNoTileIndex;
    request.bitsPerElement = laidOut.bitsPerElement;
    request.samples = surface.samples;
    request.fragments = surface.samples;
    // The pitch stands in for the width, so that the result shows whether the library pads beyond
    // the pitch that the surface already has.
    request.width = surface.pitch;
    request.height = surface.height;
    request.slices = surface.depth;
    addr::LayoutOutput layout;
    // If the library refuses the request, the surface keeps its own pitch and height in the
    // index's tiling, and `bytes` stays empty.
    if (library_.ComputeSurfaceLayout(request, layout) == addr::Status::Ok) {
        level.bytes = layout.surfaceBytes;
        // The library's layout replaces the surface's own where the mode changed or padding was
        // added. Taking the larger value keeps either dimension from shrinking: a pitch of 256
        // stays 256 even if only the height had to grow.
        if (layout.tiling.mode != tiling.tiling.mode || layout.pitch > surface.pitch ||
            layout.height > surface.height) {
            laidOut.tiling = layout.tiling;
            laidOut.pitch = std::max(layout.pitch, surface.pitch);
            laidOut.height = std::max(layout.height, surface.height);
        }
    }
    // The swizzle is that of level 0's own tiling: a level laid out in a thinner mode than its index's has none.
    level.base = SplitSwizzledBase(library_, laidOut.tiling, surface.descriptor.Address());
    return level;
}

// The XOR leaves the bits in which the descriptor's address differs from the base split out of it:
// 0x12300 with a base of 0x12000 gives 0x300. DepthTarget uses them to part its bases from their
// swizzle.
uint64_t AddressedLayout::SwizzleBits(const Surface& surface) const {
    return surface.descriptor.Address() ^ LayOutLevelZero(surface).base.address;
}

// Finds the layout of the level that holds the texel and the level's offset, applies the swizzle,
// has the placement checked, and then asks the library for the byte within the level. Everything
// is worked out anew on each call.
uint64_t AddressedLayout::Address(const Surface& surface, const TexelPosition& position) const {
    // Samples count from 0, so a sample equal to the count is already outside. A multisampled
    // surface has level 0 alone.
    if (position.sample >= surface.samples || (surface.samples > 1 && position.level > 0)) {
        RaiseFault("sample ", position.sample, " of level ", position.level, " of a surface of ", surface.samples,
                   " samples");
    }
    const LevelZero levelZero = LayOutLevelZero(surface);
    addr::AddrFromCoordInput input;
    input.surface = levelZero.surface;
    std::optional<uint64_t> levelBytes = levelZero.bytes;
    // The levels follow each other, each at its own alignment, and each laid out as the library lays a level of a
    // texture out: a small level may take a thinner tile mode than level 0's.
    uint64_t offset = 0;
    // Level 0 needs no walk: it starts at offset 0 with the layout found above.
    if (position.level > 0) {
        const bool volume = surface.type == sc::HwImageType::Image3D;
        // Adds up the sizes of the levels before the wanted one, and leaves `offset` at that
        // level's start. If level 0 takes 0x5000 bytes and level 1 is aligned to 0x2000, level 1
        // starts at 0x6000.
        for (uint32_t level = 0; level <= position.level; ++level) {
            const auto [width, height, depth] = surface.Extent(level);
            addr::LayoutInput request;
            // Starts from the index's own tiling, not from the possibly thinner one of level 0, so
            // the library picks the mode for every level by itself.
            request.tiling = levelZero.entry;
            request.tiling.tileIndex = addr::kNoTileIndex;
            request.bitsPerElement = surface.elementBytes * 8;
            request.samples = 1;
            request.fragments = 1;
            request.width = width;
            request.height = height;
            // A volume takes the depth that Extent gives for this level; an array has all its
            // slices in every level.
            request.slices = volume ? depth : surface.depth;
            request.mipLevel = level;
            request.baseWidth = surface.width;
            request.flags = addr::SurfaceFlag::Texture;
            request.flags.Set(addr::SurfaceFlag::Volume, volume);
            addr::LayoutOutput layout;
            if (library_.ComputeSurfaceLayout(request, layout) != addr::Status::Ok) {
                RaiseFault("level ", level, " of a surface of tiling index ", tileIndex_, " has no layout");
            }
            // Alignment comes before the size is added, so the padding lies in front of a level. A
            // reported alignment of 0 counts as 1 and changes nothing.
            offset = AlignUp<uint64_t>(offset, std::max(layout.baseAlignment, 1u));
            if (level < position.level) {
                offset += layout.surfaceBytes;
                continue;
            }
            input.surface.tiling = layout.tiling;
            input.surface.pitch = layout.pitch;
            input.surface.height = layout.height;
            input.surface.slices = request.slices;
            levelBytes = layout.surfaceBytes;
        }
    }
    // Every macro-tiled level takes the swizzle of the base.
    if (addr::IsMacroTiled(input.surface.tiling.mode)) {
        // This has to come after the walk, since the test concerns the tiling of the chosen level,
        // which may no longer be macro-tiled.
        levelZero.base.SwizzleSurface(input.surface);
    }
    placements_->Check(library_, input.surface, levelBytes, position.slice);
    input.coord = {position.x, position.y, position.slice, position.sample};
    addr::AddressOutput output;
    if (library_.ComputeAddrFromCoord(input, output) != addr::Status::Ok) {
        RaiseFault("texel (", position.x, ", ", position.y, ", ", position.slice, ") of level ", position.level,
                   " of a surface of tiling index ", tileIndex_, " has no address");
    }
    // The base is added without its swizzle bits, because those take part through `input.surface`;
    // adding the raw address would count them twice.
    return levelZero.base.address + offset + output.address.byte;
}

ImageLayouts AddressedLayouts(const addr::SurfaceAddressLibrary& library,
                              std::shared_ptr<const SurfacePlacementCheck> placements) {
    // Starts from the default layouts, so index 0 keeps its default where the chip's table has no
    // entry 0.
    ImageLayouts layouts = DefaultImageLayouts();
    // Where the chip's table has an entry 0 (family 110's, a depth tiling that the stencil plane of a multisampled
    // depth takes), index 0 is laid out by it as any other index.
    if (addr::TilingOutput entry; library.ConvertTileIndex({.tileIndex = 0}, entry) == addr::Status::Ok) {
        layouts[0] = std::make_shared<AddressedLayout>(library, 0, placements);
    }
    // These indices are not looked up here. One that the tables lack gets a layout too, and faults
    // when a surface is first laid out with it. All the layouts share one placement check.
    for (uint32_t index = 1; index < layouts.size(); ++index) {
        layouts[index] = std::make_shared<AddressedLayout>(library, static_cast<int32_t>(index), placements);
    }
    return layouts;
}

// The codec is built in two steps: a first one with empty selects serves to count the format's
// components, and the swap code can then be turned into the selects of the real one. The members
// are initialised before the checks in the body run.
ColourTarget::ColourTarget(GpuMemory& memory, const ImageLayouts& layouts, const ColourTargetShape& shape)
    : memory_(memory),
      shape_(shape),
      codec_(shape.format, shape.number,
             SelectsOf(ElementCodec(shape.format, shape.number, 0).Components(), shape.swap)),
      surface_([&] {
          using namespace sc::image_field;
          // The descriptor serves for finding addresses, not for converting colours. That is why
          // sRGB can be described as Unorm here while the codec keeps the real number format. The
          // last level carries the base-2 logarithm of the sample count: 4 samples give 2.
          sc::ImageDescriptor image;
          image.SetAddress(shape.address)
              .Set(kDataFormat, shape.format)
              .Set(kNumberFormat, shape.number == sc::HwNumberFormat::Srgb ? sc::HwNumberFormat::Unorm : shape.number)
              .Set(kWidthLessOne, shape.pitch - 1)
              .Set(kHeightLessOne, shape.height - 1)
              .Set(kPitchLessOne, shape.pitch - 1)
              .Set(kDepthLessOne, shape.slices - 1)
              .Set(kTilingIndex, shape.tilingIndex)
              .Set(kType, shape.samples > 1 ? sc::HwImageType::MultisampledArray : sc::HwImageType::Array2D)
              .Set(kLastLevel, static_cast<uint32_t>(std::countr_zero(std::max(shape.samples, 1u))));
          return Surface(image);
      }()),
      layout_(shape.tilingIndex < layouts.size() ? layouts[shape.tilingIndex].get() : nullptr),
      slice_(shape.firstSlice) {
    if (codec_.Bytes() == 0 || shape.pitch == 0 || shape.height == 0) {
        RaiseFault("a colour target of format ", +ToUnderlying(shape.format), " and ", shape.pitch, " by ",
                   shape.height, " elements");
    }
    // The pointer is null both for an index beyond the table and for an empty entry in it.
    if (!layout_) {
        RaiseFault("a colour target of tiling index ", shape.tilingIndex, ", which has no layout");
    }
    if (shape.colourMask) {
        const addr::SurfaceAddressLibrary* library = shape.colourMask->library;
        if (!library) {
            RaiseFault("a colour target with a colour mask, on a processor without an address library");
        }
        // The mask's tiling depends on the tile index and the element size, which stay fixed for
        // the life of the target, so it is resolved once here and reused by MaskNibble.
        addr::ConvertTileIndexInput input;
        input.tileIndex = static_cast<int32_t>(shape.tilingIndex);
        input.bitsPerElement = codec_.Bytes() * 8;
        addr::Tiling entry{.tileIndex = input.tileIndex};
        if (const int32_t macroMode = library->ComputeMacroModeIndex(entry, {}, input.bitsPerElement, 1);
            macroMode != addr::kNoMacroModeIndex) {
            input.macroModeIndex = macroMode;
        }
        addr::TilingOutput tiling;
        if (library->ConvertTileIndex(input, tiling) != addr::Status::Ok) {
            RaiseFault("the colour mask of a target of tiling index ", shape.tilingIndex,
                       ", which is not in the tables of the address library");
        }
        maskTiling_ = tiling.tiling;
    }
}

// Gives the byte that holds the mask code of the pixel's block, and the shift of the code within
// it. The target must have a colour mask, since the constructor sets `maskTiling_` for such
// targets only. The result follows the selected slice.
std::pair<uint64_t, uint32_t> ColourTarget::MaskNibble(uint32_t x, uint32_t y) const {
    addr::MetaAddrInput input;
    input.surface = {.tiling = *maskTiling_, .pitch = shape_.pitch, .height = shape_.height, .slices = shape_.slices};
    input.coord = {.x = x, .y = y, .slice = slice_};
    addr::AddressOutput output;
    if (shape_.colourMask->library->Meta4AddrFromCoord(input, output) != addr::Status::Ok) {
        RaiseFault("the address library places no colour-mask nibble for pixel (", x, ", ", y, ")");
    }
    return {shape_.colourMask->address + output.address.byte, output.address.bit};
}

bool ColourTarget::Cleared(uint32_t x, uint32_t y) const {
    if (!shape_.colourMask) {
        return false;
    }
    const auto [address, shift] = MaskNibble(x, y);
    // The shift binds before the mask: a byte of 0xA3 with a shift of 4 gives the code 0xA. Two
    // blocks share the byte.
    return (memory_.Read<uint8_t>(address) >> shift & 0xF) == colormeta::kBlockCleared;
}

// Stores the clear colour in every element of the pixel's block and then marks the block written.
// The code covers the whole block, so changing it without filling the block would expose whatever
// the neighbouring pixels had in memory. Does nothing for a block that is not cleared.
void ColourTarget::ExpandBlock(uint32_t x, uint32_t y) {
    if (!Cleared(x, y)) {
        return;
    }
    std::array<uint8_t, 8> element{};
    std::memcpy(element.data(), shape_.colourMask->clearWords.data(), element.size());
    const uint32_t left = x / colormeta::kBlockSize * colormeta::kBlockSize;
    const uint32_t top = y / colormeta::kBlockSize * colormeta::kBlockSize;
    // Blocks at the right and bottom edges are cut to the target, since AddressOf faults on a
    // pixel outside it.
    for (uint32_t by = top; by < std::min(top + colormeta::kBlockSize, shape_.height); ++by) {
        for (uint32_t bx = left; bx < std::min(left + colormeta::kBlockSize, shape_.pitch); ++bx) {
            for (uint32_t sample = 0; sample < std::max(shape_.samples, 1u); ++sample) {
                memory_.WriteBytes(AddressOf(bx, by, sample), element.data(), std::min<uint32_t>(codec_.Bytes(), 8));
            }
        }
    }
    const auto [address, shift] = MaskNibble(x, y);
    // The byte is read and merged because its other nibble belongs to another block.
    const auto byte = memory_.Read<uint8_t>(address);
    memory_.Write(address, static_cast<uint8_t>((byte & ~(0xFu << shift)) | colormeta::kBlockWritten << shift));
}

uint64_t ColourTarget::AddressOf(uint32_t x, uint32_t y, uint32_t sample) const {
    if (x >= shape_.pitch || y >= shape_.height) {
        RaiseFault("pixel (", x, ", ", y, ") lies outside its colour target of ", shape_.pitch, " by ", shape_.height);
    }
    return layout_->Address(surface_, {.x = x, .y = y, .slice = slice_, .sample = sample});
}

void ColourTarget::SelectSlice(uint32_t index) {
    // The index counts from the view's first slice, and one past the last slice falls back to the
    // first. With 6 slices and a view from slice 2, index 3 selects slice 5 and index 4 selects
    // slice 2. The inner minimum keeps the unsigned subtraction from wrapping when the view starts
    // beyond the end.
    slice_ = index < shape_.slices - std::min(shape_.firstSlice, shape_.slices) ? shape_.firstSlice + index
                                                                                : shape_.firstSlice;
}

Texel ColourTarget::Read(uint32_t x, uint32_t y, uint32_t sample) const {
    ElementWords element{};
    if (Cleared(x, y)) {
        // The clear words are an encoded element, not a colour, so they go through the same codec
        // as memory does. The words after the first 8 bytes stay 0.
        std::memcpy(element.data(), shape_.colourMask->clearWords.data(), 8);
        return codec_.Decode(element);
    }
    memory_.ReadBytes(AddressOf(x, y, sample), element.data(), codec_.Bytes());
    return codec_.Decode(element);
}

void ColourTarget::Write(uint32_t x, uint32_t y, const Texel& colour, uint32_t writeMask, uint32_t sample) {
    // Expansion has to come before the store: done afterwards it would overwrite the new pixel
    // with the clear colour, and left out it would leave the block marked cleared, hiding the
    // pixel from Read.
    ExpandBlock(x, y);
    Texel written = colour;
    // The mask bits name colour channels, not stored components, so the merge is done on decoded
    // texels and encoded again. A mask of 0x7 keeps the old alpha. A full mask saves the read.
    if ((writeMask & 0xF) != 0xF) {
        const Texel old = Read(x, y, sample);
        for (uint32_t c = 0; c < 4; ++c) {
            written[c] = TestBit(writeMask, c) ? colour[c] : old[c];
        }
    }
    const ElementWords element = codec_.Encode(written);
    memory_.WriteBytes(AddressOf(x, y, sample), element.data(), codec_.Bytes());
}

// Both texels must hold float bits. The source is clamped to the range that the flags name, with
// the unit range winning if both are set; the destination is used as it was read, and the result
// is not clamped here.
Texel Blend(const BlendEquation& equation, const Texel& source, const Texel& destination, bool clampsToUnit,
            bool clampsToSigned) {
    Texel clamped = source;
    for (uint32_t& channel : clamped) {
        const double value = FloatOf(channel);
        channel = clampsToUnit     ? FloatBits(std::clamp(value, 0.0, 1.0))
                  : clampsToSigned ? FloatBits(std::clamp(value, -1.0, 1.0))
                                   : channel;
    }
    Texel result;
    for (uint32_t c = 0; c < 4; ++c) {
        const bool alpha = c == 3;
        const packets::BlendFactor sourceFactor = alpha ? equation.alphaSource : equation.colourSource;
        const packets::BlendFactor destinationFactor = alpha ? equation.alphaDestination : equation.colourDestination;
        const packets::BlendOperation operation = alpha ? equation.alphaOperation : equation.colourOperation;
        // Minimum and maximum take the values without their factors.
        const bool factored =
            operation != packets::BlendOperation::Minimum && operation != packets::BlendOperation::Maximum;
        // With factors SourceAlpha and OneMinusSourceAlpha and the operation Add, a source of 0.5
        // at alpha 0.25 over a destination of 1 gives 0.5 * 0.25 + 1 * 0.75 = 0.875.
        const double s = FloatOf(clamped[c]) * (factored ? Factor(sourceFactor, c, clamped, destination) : 1);
        const double d = FloatOf(destination[c]) * (factored ? Factor(destinationFactor, c, clamped, destination) : 1);
        result[c] = FloatBits(Combine(operation, s, d));
    }
    return result;
}

namespace {

// A surface of the target's extent and samples at `address`, in the depth's tiling or in `tilingIndex`.
Surface DepthPlaneSurface(const DepthTargetShape& shape, sc::HwDataFormat format, uint64_t address = 0,
                          std::optional<uint32_t> tilingIndex = std::nullopt) {
    using namespace sc::image_field;
    // DepthTarget builds its surface before its constructor checks the shape, so a pitch or height
    // of 0 is raised to 1 here to keep the "less one" fields from wrapping.
    sc::ImageDescriptor image;
    image.SetAddress(address)
        .Set(kDataFormat, format)
        .Set(kWidthLessOne, std::max(shape.pitch, 1u) - 1)
        .Set(kHeightLessOne, std::max(shape.height, 1u) - 1)
        .Set(kPitchLessOne, std::max(shape.pitch, 1u) - 1)
        .Set(kTilingIndex, tilingIndex.value_or(shape.tilingIndex));
    const bool array = shape.slices > 1;
    if (array) {
        image.Set(kDepthLessOne, shape.slices - 1);
    }
    if (shape.samples > 1) {
        // A multisampled descriptor gives its samples' count by its last level.
        image.Set(kType, array ? sc::HwImageType::MultisampledArray : sc::HwImageType::Multisampled)
            .Set(kLastLevel, static_cast<uint32_t>(std::countr_zero(shape.samples)));
    } else {
        image.Set(kType, array ? sc::HwImageType::Array2D : sc::HwImageType::Image2D);
    }
    return Surface(image);
}

// Chosen for the size of the element, which is what addressing needs. A 24-bit depth takes 4
// bytes, the last of them free for stencil; a float depth with its stencil in the same element
// takes 8.
sc::HwDataFormat DepthElementFormat(const DepthTargetShape& shape) {
    switch (shape.store) {
    case DepthStore::Unorm16: return sc::HwDataFormat::X16;
    case DepthStore::Unorm24: return sc::HwDataFormat::X32;
    case DepthStore::Float32:
        return shape.stencil && shape.stencil->interleaved ? sc::HwDataFormat::X32Y32 : sc::HwDataFormat::X32;
    }
    return sc::HwDataFormat::Invalid;
}

// The byte of an element that holds the stencil when it shares the depth's elements.
constexpr uint32_t kStencilByteAfter24BitDepth = 3;
// The float fills bytes 0 to 3.
constexpr uint32_t kStencilByteAfterFloatDepth = 4;
// One 32-bit metadata word describes a block of 8 by 8 pixels.
constexpr uint32_t kMetadataBlock = 8;
constexpr uint32_t kUnorm24Max = (1u << 24) - 1;
// The z info's sample code has two bits.
constexpr uint32_t kMostDepthSamples = 8;

}  // namespace

// The sums are computed as int, so they can leave the byte's range before being clamped or cut.
// 250 plus a step of 10 is 260, which clamps to 255 and wraps to 4; 3 less a step of 5 is -2,
// which clamps to 0 and wraps to 254.
uint8_t ApplyStencilOperation(packets::StencilOperation operation, uint8_t value, uint8_t reference, uint8_t step) {
    using enum packets::StencilOperation;
    switch (operation) {
    case Keep: return value;
    case Zero: return 0;
    case Replace: return reference;
    case IncrementClamp: return static_cast<uint8_t>(std::min(value + step, 0xFF));
    case DecrementClamp: return static_cast<uint8_t>(std::max(value - step, 0));
    case Invert: return static_cast<uint8_t>(~value);
    case IncrementWrap: return static_cast<uint8_t>(value + step);
    case DecrementWrap: return static_cast<uint8_t>(value - step);
    }
    RaiseFault("stencil operation ", ToUnderlying(operation), " is not simulated");
}

// Separates the swizzle from the base addresses. The bases in `shape_` lose their swizzle bits and
// the surface gets those bits as its whole address, so one surface yields offsets that fit the
// read base and the write base alike.
DepthTarget::DepthTarget(GpuMemory& memory, const ImageLayouts& layouts, const DepthTargetShape& shape)
    : memory_(memory),
      shape_(shape),
      surface_(DepthPlaneSurface(shape, DepthElementFormat(shape))),
      layout_(shape.tilingIndex < layouts.size() ? layouts[shape.tilingIndex].get() : nullptr),
      slice_(shape.firstSlice) {
    if (shape.pitch == 0 || shape.height == 0) {
        RaiseFault("a depth target of ", shape.pitch, " by ", shape.height, " elements");
    }
    // SelectSlice relies on this check: it subtracts the first slice from the count without a
    // guard.
    if (shape.firstSlice >= shape.slices) {
        RaiseFault("a depth target whose view starts at slice ", shape.firstSlice, " of ", shape.slices);
    }
    // Lets 1, 2, 4 and 8 through. The descriptor stores the count as a logarithm, which is exact
    // for powers of two only.
    if (!std::has_single_bit(shape.samples) || shape.samples > kMostDepthSamples) {
        RaiseFault("a depth target of ", shape.samples, " samples");
    }
    if (!layout_) {
        RaiseFault("a depth target of tiling index ", shape.tilingIndex, ", which has no layout");
    }
    // StencilOffset knows a place for the stencil byte in 24-bit and float elements, and none in a
    // 2-byte one.
    if (shape.stencil && shape.stencil->interleaved && shape.store == DepthStore::Unorm16) {
        RaiseFault("a 16-bit depth target that keeps its stencil in its elements");
    }
    // The surfaces keep the swizzle of the bases, so that the layout gives offsets from the bases' first bytes.
    const auto takeSwizzle = [&](const ImageLayout& layout, Surface& surface, sc::HwDataFormat format,
                                 uint64_t& readBase, uint64_t& writeBase, std::optional<uint32_t> tilingIndex) {
        // Both bases must carry the same swizzle, since the same offset is later added to either
        // of them.
        const uint64_t bits = layout.SwizzleBits(DepthPlaneSurface(shape, format, readBase, tilingIndex));
        if (layout.SwizzleBits(DepthPlaneSurface(shape, format, writeBase, tilingIndex)) != bits) {
            RaiseFault("a depth target whose read and write bases ", Hex{readBase}, " and ", Hex{writeBase},
                       " carry different swizzles");
        }
        surface = DepthPlaneSurface(shape, format, bits, tilingIndex);
        // The references lead into `shape_`, the target's own copy; the caller's shape is left
        // alone.
        readBase &= ~bits;
        writeBase &= ~bits;
        return bits;
    };
    const uint64_t depthBits = takeSwizzle(*layout_, surface_, DepthElementFormat(shape), shape_.readAddress,
                                           shape_.writeAddress, std::nullopt);
    if (shape.stencil && !shape.stencil->interleaved) {
        const uint32_t index = shape.stencil->tilingIndex;
        stencilLayout_ = index < layouts.size() ? layouts[index].get() : nullptr;
        if (!stencilLayout_) {
            RaiseFault("a stencil plane of tiling index ", index, ", which has no layout");
        }
        // The optional needs a value before takeSwizzle can assign through the reference to it.
        // The address 0 is a placeholder that takeSwizzle replaces.
        stencilSurface_.emplace(DepthPlaneSurface(shape, sc::HwDataFormat::X8, 0, index));
        takeSwizzle(*stencilLayout_, *stencilSurface_, sc::HwDataFormat::X8, shape_.stencil->readAddress,
                    shape_.stencil->writeAddress, index);
    } else if (shape.stencil) {
        // The stencil shares the depth's elements and so its swizzle.
        shape_.stencil->readAddress &= ~depthBits;
        shape_.stencil->writeAddress &= ~depthBits;
    }
}

// An offset and not an address: callers add the read base or the write base. The bounds are
// checked here because the layout gets no chance to tell padding from pixels.
uint64_t DepthTarget::Offset(uint32_t x, uint32_t y, uint32_t sample) const {
    if (x >= shape_.pitch || y >= shape_.height) {
        RaiseFault("pixel (", x, ", ", y, ") lies outside its depth target of ", shape_.pitch, " by ", shape_.height);
    }
    return layout_->Address(surface_, {.x = x, .y = y, .slice = slice_, .sample = sample});
}

void DepthTarget::SelectSlice(uint32_t index) {
    // With 4 slices and a view from slice 1, index 2 selects slice 3, and index 3 falls back to
    // slice 1.
    const uint32_t slice = index < shape_.slices - shape_.firstSlice ? shape_.firstSlice + index : shape_.firstSlice;
    // The metadata's words cover the blocks of one slice.
    if (slice != 0 && shape_.metadataAddress != 0) {
        RaiseFault("a depth target with metadata drawn in slice ", slice, ", which is not simulated");
    }
    // Set after the check, so a fault leaves the earlier selection in place.
    slice_ = slice;
}

// The words lie row by row, and a partly filled block at the end of a row counts as a whole one.
// With a pitch of 100 a row has 13 blocks, so pixel (17, 9) is in block 13 + 2 = 15, at byte 60.
// Callers must have made sure that the target has metadata.
uint64_t DepthTarget::BlockWordAddress(uint32_t x, uint32_t y) const {
    const uint32_t blocksPerRow = (shape_.pitch + kMetadataBlock - 1) / kMetadataBlock;
    return shape_.metadataAddress + 4 * (uint64_t{y / kMetadataBlock} * blocksPerRow + x / kMetadataBlock);
}

// A separate plane has a surface and a layout of its own. Otherwise the stencil is a byte inside
// the depth element, so its offset is the depth's plus 3 or 4.
uint64_t DepthTarget::StencilOffset(uint32_t x, uint32_t y, uint32_t sample) const {
    if (stencilSurface_) {
        if (x >= shape_.pitch || y >= shape_.height) {
            RaiseFault("pixel (", x, ", ", y, ") lies outside its stencil of ", shape_.pitch, " by ", shape_.height);
        }
        return stencilLayout_->Address(*stencilSurface_, {.x = x, .y = y, .slice = slice_, .sample = sample});
    }
    return Offset(x, y, sample) +
           (shape_.store == DepthStore::Unorm24 ? kStencilByteAfter24BitDepth : kStencilByteAfterFloatDepth);
}

// The stencil state in a block's word counts only when the shape says that the metadata covers the
// stencil; without that flag the stencil is read from memory even where the depth is cleared.
bool DepthTarget::StencilCleared(uint32_t x, uint32_t y) const {
    if (shape_.metadataAddress == 0 || !shape_.stencilMetadata) {
        return false;
    }
    return depth_meta::StencilState(memory_.Read<uint32_t>(BlockWordAddress(x, y))) == depth_meta::kStateCleared;
}

uint8_t DepthTarget::StencilClearValue() const {
    if (!shape_.stencil->clearValue) {
        RaiseFault("a block of the depth metadata has its stencil cleared, and the stencil clear value is not written");
    }
    return *shape_.stencil->clearValue;
}

uint8_t DepthTarget::ReadStencil(uint32_t x, uint32_t y, uint32_t sample) const {
    if (!shape_.stencil) {
        RaiseFault("a stencil read of a depth target without stencil");
    }
    if (StencilCleared(x, y)) {
        return StencilClearValue();
    }
    return memory_.Read<uint8_t>(shape_.stencil->readAddress + StencilOffset(x, y, sample));
}

void DepthTarget::ExpandStencil(uint32_t x, uint32_t y) {
    if (!StencilCleared(x, y)) {
        return;
    }
    // Fetched before the loop, so that a missing clear value faults before anything is written.
    const uint8_t value = StencilClearValue();
    // Rounds down to the block's corner: x = 13 gives columns 8 to 15. With a pitch of 100 the
    // last block covers columns 96 to 99.
    const uint32_t left = x / kMetadataBlock * kMetadataBlock;
    const uint32_t top = y / kMetadataBlock * kMetadataBlock;
    for (uint32_t by = top; by < std::min(top + kMetadataBlock, shape_.height); ++by) {
        for (uint32_t bx = left; bx < std::min(left + kMetadataBlock, shape_.pitch); ++bx) {
            for (uint32_t sample = 0; sample < shape_.samples; ++sample) {
                memory_.Write(shape_.stencil->writeAddress + StencilOffset(bx, by, sample), value);
            }
        }
    }
    const uint64_t at = BlockWordAddress(x, y);
    // The stencil state starts at bit 4. The OR leaves the bits outside that state alone, so the
    // block's depth may stay cleared.
    memory_.Write(at, memory_.Read<uint32_t>(at) | depth_meta::kStateExpanded << 4);
}

void DepthTarget::WriteStencil(uint32_t x, uint32_t y, uint8_t value, uint8_t writeMask, uint32_t sample) {
    if (!shape_.stencil) {
        RaiseFault("a stencil write to a depth target without stencil");
    }
    // Returns before the expansion, so a fully masked write changes neither the elements nor the
    // metadata.
    if (writeMask == 0) {
        return;
    }
    ExpandStencil(x, y);
    const uint8_t old = ReadStencil(x, y, sample);
    // An old value of 0xAB, a new one of 0xCD and a mask of 0x0F give 0xAD.
    const auto written = static_cast<uint8_t>((old & ~writeMask) | (value & writeMask));
    memory_.Write(shape_.stencil->writeAddress + StencilOffset(x, y, sample), written);
}

bool DepthTarget::Cleared(uint32_t x, uint32_t y) const {
    if (shape_.metadataAddress == 0) {
        return false;
    }
    return depth_meta::DepthState(memory_.Read<uint32_t>(BlockWordAddress(x, y))) == depth_meta::kStateCleared;
}

float DepthTarget::ClearDepth() const {
    if (!shape_.clearDepth) {
        RaiseFault("a block of the depth metadata is cleared, and the depth clear value is not written");
    }
    // Rounded to what the store can hold, so that a pixel reads the same before its block is
    // expanded and after.
    return Quantised(*shape_.clearDepth);
}

float DepthTarget::Read(uint32_t x, uint32_t y, uint32_t sample) const {
    if (Cleared(x, y)) {
        return ClearDepth();
    }
    const uint64_t address = shape_.readAddress + Offset(x, y, sample);
    switch (shape_.store) {
    case DepthStore::Unorm16: return float(memory_.Read<uint16_t>(address) / 65535.0);
    // The top byte may be stencil and is masked off before the division.
    case DepthStore::Unorm24: return float((memory_.Read<uint32_t>(address) & kUnorm24Max) / double{kUnorm24Max});
    case DepthStore::Float32: break;
    }
    return memory_.Read<float>(address);
}

// The order does no harm to either state: ExpandStencil sets stencil bits alone, and Expand then
// reads the word again and carries the stencil state over. The guard is needed because expanding
// the stencil looks up its clear value.
void DepthTarget::ExpandPlanes(uint32_t x, uint32_t y) {
    if (HasStencil()) {
        ExpandStencil(x, y);
    }
    Expand(x, y);
}

// Fills the block through Store and not Write, because Write would call Expand again while the
// block is still marked cleared and so recurse without end.
void DepthTarget::Expand(uint32_t x, uint32_t y) {
    if (!Cleared(x, y)) {
        return;
    }
    const float depth = ClearDepth();
    const uint32_t left = x / kMetadataBlock * kMetadataBlock;
    const uint32_t top = y / kMetadataBlock * kMetadataBlock;
    for (uint32_t by = top; by < std::min(top + kMetadataBlock, shape_.height); ++by) {
        for (uint32_t bx = left; bx < std::min(left + kMetadataBlock, shape_.pitch); ++bx) {
            for (uint32_t sample = 0; sample < shape_.samples; ++sample) {
                Store(bx, by, sample, depth);
            }
        }
    }
    // The widest range; a stencil state stays.
    const uint64_t at = BlockWordAddress(x, y);
    const uint32_t word = memory_.Read<uint32_t>(at);
    // With stencil metadata the word is put together from the expanded word's bits and the block's
    // present stencil state, which may still be cleared. Without it the whole word is replaced.
    const uint32_t held = shape_.stencilMetadata ? (depth_meta::kExpandedStencilWord & ~depth_meta::kStencilStateMask) |
                                                       (word & depth_meta::kStencilStateMask)
                                                 : depth_meta::kExpandedRangeWord;
    memory_.Write(at, held);
}

void DepthTarget::Write(uint32_t x, uint32_t y, float depth, uint32_t sample) {
    // Must precede the store. A block left marked cleared would go on reading as the clear depth,
    // whatever its elements hold.
    Expand(x, y);
    Store(x, y, sample, depth);
}

// Writes the element alone and leaves the metadata to the callers. Normalised stores clamp to 0 to
// 1 first; a float is written as it is.
void DepthTarget::Store(uint32_t x, uint32_t y, uint32_t sample, float depth) {
    const uint64_t address = shape_.writeAddress + Offset(x, y, sample);
    switch (shape_.store) {
    case DepthStore::Unorm16:
        // Under the default rounding mode a depth of 0.5 is 32767.5 steps, which rounds to the
        // even 32768.
        memory_.Write(address, static_cast<uint16_t>(std::nearbyint(std::clamp(depth, 0.0f, 1.0f) * 65535.0)));
        return;
    case DepthStore::Unorm24: {
        // The fourth byte may hold the stencil.
        const auto stored = static_cast<uint32_t>(std::nearbyint(std::clamp(depth, 0.0f, 1.0f) * kUnorm24Max));
        memory_.WriteBytes(address, &stored, 3);
        return;
    }
    case DepthStore::Float32: memory_.Write(address, depth); return;
    }
}

// Gives the depth that Store followed by Read would give, without touching memory, so its formulas
// must stay in step with theirs. In 16 bits 0.5 becomes 32768 / 65535, a little above 0.5; a float
// depth comes back unchanged and unclamped.
float DepthTarget::Quantised(float depth) const {
    switch (shape_.store) {
    case DepthStore::Unorm16: return float(std::nearbyint(std::clamp(depth, 0.0f, 1.0f) * 65535.0) / 65535.0);
    case DepthStore::Unorm24:
        return float(std::nearbyint(std::clamp(depth, 0.0f, 1.0f) * kUnorm24Max) / double{kUnorm24Max});
    case DepthStore::Float32: break;
    }
    return depth;
}

}  // namespace yub::sim
