// The metadata that goes with a surface: bits for each 8 x 8 block, compression keys, and sample masks.

#include <algorithm>

#include "driver/memory/address/library.h"
#include "driver/memory/address/macro_tile.h"
#include "support/align.h"

namespace yub::addr {
namespace {

constexpr uint32_t kMeta32Bits = 32;
constexpr uint32_t kMeta4Bits = 4;
// The largest block number that a 4-bit layout may report, counted in areas of 128 x 128 elements.
constexpr uint32_t kMeta4MaxBlock = 16383;
constexpr uint32_t kMeta32CacheLineBytes = 2048;
constexpr uint32_t kBytesPerCompressionKey = 256;
// The side, in elements, of a group of 4 x 4 blocks.
constexpr uint32_t kGroupSide = 32;

// As many blocks as one pipe's cache line holds.
uint32_t BlocksPerCacheLine(uint32_t bitsPerBlock) {
    // At 32 bits, 512 blocks fill 2048 bytes, which is kMeta32CacheLineBytes; at 4 bits, 256
    // blocks fill 128 bytes.
    return bitsPerBlock == kMeta32Bits ? 512 : 256;
}

// A macro block has one cache line in each pipe and is about square.
void MetaMacroDims(uint32_t pipes, MetaLayoutOutput& layout) {
    // Needs bitsPerBlock to be set in the layout. Each turn halves the width and doubles the
    // height, so the block count stays at one cache line for each pipe. For 32 bits and 8 pipes,
    // 512 x 8 blocks become 64 x 64, or 512 x 512 elements.
    uint32_t across = BlocksPerCacheLine(layout.bitsPerBlock);
    uint32_t down = pipes;
    for (; 2 * down < across; across /= 2) {
        down *= 2;
    }
    layout.macroWidth = across * kMicroTileSide;
    layout.macroHeight = down * kMicroTileSide;
}

// How the blocks that a group has in one pipe are numbered. Where there are more bits than the shift leaves room for,
// neighbouring groups share their numbers and are told apart by the pipe.
struct GroupOrder {
    uint32_t pipeConfig;
    // The base-2 logarithm of how many of a group's 16 blocks fall in one pipe: 3 for 2 pipes, 0
    // for 16 pipes.
    uint32_t groupShift;
    // At least groupShift in every row; the difference decides how many groups share their
    // numbers, and MetaCoordFromAddr shifts by it.
    uint32_t bitCount;
    XorBit bits[3];  // Highest first.
};

// A pair of names stands for an exclusive or: kY3X4 is bit 3 of y against bit 4 of x. The table
// lists the same configurations as the pipe table of macro_tile.cpp, and one that is absent here
// is refused by the callers of GroupOrderOf.
constexpr XorBit kX3{1 << 3, 0}, kX4{1 << 4, 0}, kY4X4{1 << 4, 1 << 4}, kY3X4{1 << 4, 1 << 3};
constexpr GroupOrder kGroupOrders[] = {
    {1, 3, 3, {kX4, kY4X4, kY3X4}},
    {5, 2, 2, {kX4, kY4X4}},
    {6, 2, 2, {kX4, kY3X4}},
    {7, 2, 2, {kY4X4, kY3X4}},
    {8, 2, 3, {kX4, kY4X4, kY3X4}},
    {9, 1, 1, {kX4}},
    {10, 1, 1, {kX3}},
    {11, 1, 2, {kX4, kY4X4}},
    {12, 1, 1, {kX3}},
    {13, 1, 2, {kX4, kY3X4}},
    {14, 1, 2, {kY4X4, kY3X4}},
    {15, 1, 3, {kX4, kY4X4, kY3X4}},
    {17, 0, 2, {kX4, kY4X4}},
    {18, 0, 2, {kX4, kY3X4}},
};

// Callers must test for null before they construct a MetaAddressing, which dereferences the result
// at once.
const GroupOrder* GroupOrderOf(const TileDescriptor& descriptor) {
    const GroupOrder* order = std::ranges::find(kGroupOrders, descriptor.pipeConfig, &GroupOrder::pipeConfig);
    return order == std::end(kGroupOrders) ? nullptr : order;
}

// Numbers the blocks of each pipe. In the linear form a whole slice counts as one macro block.
class MetaAddressing {
public:
    // The layout must be filled already and must outlive this object, which keeps a reference to
    // it. In the linear form the width and height are those of the slice, so there is one row and
    // one column and the macro number equals the slice.
    MetaAddressing(const MetaLayoutOutput& layout, bool isLinear, const MacroTile& tile, uint32_t interleaveBytes)
        : layout_(layout),
          order_(*GroupOrderOf(tile.shape)),
          tile_(tile),
          interleaveBits_(interleaveBytes * 8),
          width_(isLinear ? layout.pitch : layout.macroWidth),
          height_(isLinear ? layout.height : layout.macroHeight),
          blocksPerMacro_(isLinear ? layout.sliceBytes * 8 / layout.bitsPerBlock / tile.pipes
                                   : BlocksPerCacheLine(layout.bitsPerBlock)) {}

    // Returns an offset in bits, because a 4-bit block can begin in the middle of a byte.
    uint64_t Offset(Coord coord) const {
        uint64_t macro = (uint64_t{coord.slice} * Rows() + coord.y / height_) * Columns() + coord.x / width_;
        uint32_t group = coord.y % height_ / kGroupSide * (width_ / kGroupSide) + coord.x % width_ / kGroupSide;
        // Drops the low group bits that sharing groups differ in, and the loop then shifts the
        // rest up again. With configuration 8, groups 4 and 5 both give 2 here and so share the
        // numbers 16 to 23.
        uint32_t block = (group << order_.groupShift) >> order_.bitCount;
        for (XorBit bit : std::span(order_.bits, order_.bitCount)) {
            block = block << 1 | bit.Of(coord.x, coord.y);
        }
        uint64_t inPipe = (macro * blocksPerMacro_ + block) * layout_.bitsPerBlock;
        // The slice is left at zero, so the metadata's pipe does not rotate from slice to slice
        // even if the surface's mode does.
        uint32_t pipe = tile_.PipeFromCoord({coord.x, coord.y}, 0);
        // Deals the pipe's bits out in interleave runs. With 4 pipes and runs of 2048 bits, bit
        // 5000 of pipe 3 lies in run 2 at 904, so its offset is (2 * 4 + 3) * 2048 + 904 = 23432.
        return (inPipe / interleaveBits_ * tile_.pipes + pipe) * interleaveBits_ + inPipe % interleaveBits_;
    }

    std::optional<Coord> MetaCoordFromAddr(uint64_t offset) const {
        // An address inside a block counts as its start, since the comparison below asks for an
        // exact match.
        offset = AlignDown(offset, layout_.bitsPerBlock);
        // Undoes the interleaving but drops the pipe: 23432 gives back 5000. The search below
        // restores the pipe by comparing whole offsets.
        uint64_t inPipe = offset / interleaveBits_ / tile_.pipes * interleaveBits_ + offset % interleaveBits_;
        uint64_t macro = inPipe / layout_.bitsPerBlock / blocksPerMacro_;
        uint32_t block = Low32(inPipe / layout_.bitsPerBlock % blocksPerMacro_);
        uint32_t sharingGroups = 1 << (order_.bitCount - order_.groupShift);
        // The block number does not give x and y directly, so the 16 blocks of each sharing group
        // are tried in turn, at most 64 in all, and Offset decides which one fits.
        for (uint32_t candidate = 0; candidate < 16 * sharingGroups; ++candidate) {
            // With configuration 8, block 20 gives 20 >> 3 = 2 and two sharing groups, so groups 4
            // and 5 are searched.
            uint32_t group = (block >> order_.bitCount) * sharingGroups + candidate / 16;
            Coord coord{Low32(macro % Columns()) * width_, Low32(macro / Columns() % Rows()) * height_,
                        Low32(macro / Columns() / Rows())};
            // The low two bits of the candidate choose the column in the group and the next two
            // the row. The result is the upper left element of a block.
            coord.x += group % (width_ / kGroupSide) * kGroupSide + candidate % 4 * kMicroTileSide;
            coord.y += group / (width_ / kGroupSide) * kGroupSide + candidate / 4 % 4 * kMicroTileSide;
            if (Offset(coord) == offset) {
                return coord;
            }
        }
        return std::nullopt;
    }

private:
    uint32_t Rows() const { return layout_.height / height_; }
    uint32_t Columns() const { return layout_.pitch / width_; }

    const MetaLayoutOutput& layout_;
    const GroupOrder& order_;
    MacroTile tile_;
    uint32_t interleaveBits_;
    uint32_t width_;
    uint32_t height_;
    uint64_t blocksPerMacro_;
};

uint64_t MetaSliceBytes(const MetaLayoutOutput& layout) {
    // 512 x 512 elements are 4096 blocks, which take 2048 bytes at 4 bits each. The product is
    // widened first so that large surfaces do not overflow 32 bits.
    return uint64_t{layout.pitch} * layout.height / kMicroTileElements * layout.bitsPerBlock / 8;
}

struct SampleMaskElement {
    uint32_t bits;
    uint32_t samples;
};

SampleMaskElement SampleMaskBitsPerElement(const SampleMaskInput& input) {
    uint32_t samples = input.samples;
    // Zero fragments means as many as there are samples.
    uint32_t fragments = input.fragments ? input.fragments : samples;
    SampleMaskElement element{fragments == 2 ? 2u : 4u, samples};
    if (fragments == samples) {
        // With equal counts, 2 samples give 1 bit and a layout of 8 samples, while 8 samples give
        // 4 bits each. Other counts than 2, 4 and 8 give zero bits, which SampleMaskLayout
        // refuses.
        element = {samples == 2 || samples == 4 || samples == 8 ? samples / 2 : 0, samples == 2 ? 8 : samples};
    } else if (fragments == 1) {
        element = {1, samples == 16 ? 16u : 8u};
    } else if (input.isResolved && fragments != 2 && fragments != 4) {
        element = {64, 1};
    }
    // A resolved mask is read as one sample that holds all the bits: 8 samples with 8 fragments
    // become 4 * 8 = 32 bits.
    return input.isResolved ? SampleMaskElement{element.bits * element.samples, 1} : element;
}

}  // namespace

uint32_t SurfaceAddressLibrary::MetaBaseAlignment(const MetaSurface& surface) const {
    const TileDescriptor& descriptor = surface.tiling.descriptor;
    // One interleave run in each pipe, and for texture-compatible metadata in each bank as well. A
    // descriptor without banks counts as having one.
    return PipeCountOf(descriptor) * pipeInterleaveBytes_ *
           (surface.isTextureCompatible ? std::max(descriptor.banks, 1u) : 1);
}

// The total is a whole number of cache lines in every pipe; with AlignMeta32Slices so is each slice.
uint64_t SurfaceAddressLibrary::Meta32Bytes(const TileDescriptor& descriptor, uint32_t slices,
                                            MetaLayoutOutput& output) const {
    uint32_t cacheLines = PipeCountOf(descriptor) * kMeta32CacheLineBytes;
    // Alignment to 1 leaves the slice as it is. The total below may then exceed the slice size
    // times the slice count, as just the sum is rounded up.
    output.sliceBytes = AlignUp(MetaSliceBytes(output), flags_.Has(CreateFlag::AlignMeta32Slices) ? cacheLines : 1);
    return AlignUp(output.sliceBytes * slices, cacheLines);
}

Status SurfaceAddressLibrary::MetaLayout(const MetaSurface& surface, uint32_t bitsPerBlock,
                                         MetaLayoutOutput& output) const {
    const TileDescriptor& descriptor = surface.tiling.descriptor;
    uint32_t pipes = PipeCountOf(descriptor);
    uint32_t slices = std::max(surface.slices, 1u);
    // Set before the helpers run, because MetaMacroDims and MetaSliceBytes read it from the
    // output.
    output.bitsPerBlock = bitsPerBlock;
    if (surface.isLinear) {
        output.macroWidth = output.macroHeight = MetaLinearBlockSize(descriptor);
    } else {
        MetaMacroDims(pipes, output);
    }
    // Zero sizes count as one, so even an empty surface gets one full macro block.
    output.pitch = AlignUp(std::max(surface.pitch, 1u), output.macroWidth);
    output.height = AlignUp(std::max(surface.height, 1u), output.macroHeight);
    output.baseAlignment = MetaBaseAlignment(surface);
    // The 32-bit kind pads bytes instead of rows, and leaves blockMax untouched.
    if (bitsPerBlock == kMeta32Bits) {
        output.totalBytes = Meta32Bytes(descriptor, slices, output);
        return Status::Ok;
    }
    // Adds rows of macro blocks until a slice ends on the base alignment. With 8 pipes and runs of
    // 256 bytes, a plain macro block of 512 x 256 elements takes 1024 bytes but the alignment is
    // 2048, so a pitch of 512 and height of 256 grow to a height of 512.
    while (!IsAligned(MetaSliceBytes(output), output.baseAlignment)) {
        output.height += output.macroHeight;
    }
    output.sliceBytes = MetaSliceBytes(output);
    output.totalBytes = output.sliceBytes * slices;
    // A surface smaller than one area of 128 x 128 elements still has that one.
    uint64_t blockMax = std::max<uint64_t>(uint64_t{output.pitch} * output.height / (128 * 128), 1) - 1;
    // A slice of 512 x 512 elements covers 16 areas and reports 15. Too large a slice is clamped
    // and refused, though the rest of the layout has been filled in.
    output.blockMax = Low32(std::min<uint64_t>(blockMax, kMeta4MaxBlock));
    return blockMax > kMeta4MaxBlock ? Status::InvalidParameter : Status::Ok;
}

Status SurfaceAddressLibrary::ComputeMeta32Layout(const MetaLayoutInput& input, MetaLayoutOutput& output) const {
    // Enter resolves the tile index in place, so it works on a copy of the const input.
    MetaSurface surface = input.surface;
    Status status = Enter(input, output, surface.tiling);
    return status == Status::Ok ? MetaLayout(surface, kMeta32Bits, output) : status;
}

Status SurfaceAddressLibrary::ComputeMeta4Layout(const MetaLayoutInput& input, MetaLayoutOutput& output) const {
    MetaSurface surface = input.surface;
    Status status = Enter(input, output, surface.tiling);
    return status == Status::Ok ? MetaLayout(surface, kMeta4Bits, output) : status;
}

Status SurfaceAddressLibrary::Meta32AddrFromCoord(const MetaAddrInput& input, AddressOutput& output) const {
    return MetaAddrFromCoord(input, kMeta32Bits, output);
}

Status SurfaceAddressLibrary::Meta4AddrFromCoord(const MetaAddrInput& input, AddressOutput& output) const {
    return MetaAddrFromCoord(input, kMeta4Bits, output);
}

Status SurfaceAddressLibrary::MetaAddrFromCoord(const MetaAddrInput& input, uint32_t bitsPerBlock,
                                                AddressOutput& output) const {
    MetaSurface surface = input.surface;
    if (Status status = Enter(input, output, surface.tiling); status != Status::Ok) {
        return status;
    }
    // This path goes by the surface address instead of the coordinate. It needs no group order, so
    // it branches off before that test.
    if (surface.isTextureCompatible) {
        return MetaAddrAligned(input, surface.tiling.descriptor, bitsPerBlock, output);
    }
    if (!GroupOrderOf(surface.tiling.descriptor)) {
        return Status::InvalidParameter;
    }
    MetaLayoutOutput layout;
    // Derived again from the same surface description, so that addresses agree with the layout
    // reported to the client.
    MetaLayout(surface, bitsPerBlock, layout);
    MetaAddressing addressing(layout, surface.isLinear, MacroTileOf(surface.tiling), pipeInterleaveBytes_);
    output.address = BitAddress::FromBits(addressing.Offset(input.coord));
    return Status::Ok;
}

// Texture-compatible metadata follows the order of the surface's own micro tiles, and stays in their pipe.
Status SurfaceAddressLibrary::MetaAddrAligned(const MetaAddrInput& input, const TileDescriptor& descriptor,
                                              uint32_t bitsPerBlock, AddressOutput& output) const {
    if (!hasCompression_) {
        return Status::NotSupported;
    }
    // Zero bits or zero banks would divide by zero below. At 1 << 26 bits an element's micro tile
    // of 64 would reach 2^32 bits.
    if (input.bitsPerElement == 0 || input.bitsPerElement >= 1 << 26 || descriptor.banks == 0) {
        return Status::InvalidParameter;
    }
    uint32_t interleave = pipeInterleaveBytes_;
    uint32_t pipes = PipeCountOf(descriptor);
    // The number of the interleave run, from which both the pipe and the bank are taken.
    uint64_t run = input.surfaceAddress / interleave;
    uint64_t inBank = run / pipes / descriptor.banks * interleave + input.surfaceAddress % interleave;
    // Micro tiles of the banks are numbered in turn. With 2 pipes, 4 banks, runs of 256 bytes and
    // 32-bit elements, address 6912 is run 27, in bank 1 at byte 768; that is micro tile 3, so the
    // block is 3 * 4 + 1 = 13.
    uint64_t block = inBank / MicroTileBytes(TileMode::Thin2D, input.bitsPerElement) * descriptor.banks +
                     run / pipes % descriptor.banks;
    uint64_t inPipe = block * bitsPerBlock;
    // Interleaves again with the run's own pipe. In the example, block 13 at 4 bits starts at bit
    // 52 of pipe 1, which gives bit 2048 + 52 = 2100.
    output.address = BitAddress::FromBits((inPipe / (8 * interleave) * pipes + run % pipes) * 8 * interleave +
                                          inPipe % (8 * interleave));
    return Status::Ok;
}

Status SurfaceAddressLibrary::Meta32CoordFromAddr(const MetaCoordInput& input, CoordOutput& output) const {
    MetaSurface surface = input.surface;
    if (Status status = Enter(input, output, surface.tiling); status != Status::Ok) {
        return status;
    }
    if (!GroupOrderOf(surface.tiling.descriptor)) {
        return Status::InvalidParameter;
    }
    MetaLayoutOutput layout;
    MetaLayout(surface, kMeta32Bits, layout);
    MetaAddressing addressing(layout, surface.isLinear, MacroTileOf(surface.tiling), pipeInterleaveBytes_);
    std::optional<Coord> coord = addressing.MetaCoordFromAddr(input.address.Bits());
    // An address that matches no block returns a zero coordinate together with the failure.
    output.coord = coord.value_or(Coord{});
    return coord ? Status::Ok : Status::InvalidParameter;
}

Status SurfaceAddressLibrary::ComputeCompressMetaLayout(const CompressMetaInput& input,
                                                        CompressMetaOutput& output) const {
    Tiling tiling = input.tiling;
    Status status = Enter(input, output, tiling, input.bitsPerElement);
    return status == Status::Ok ? CompressMetaLayout(tiling, input, output) : status;
}

Status SurfaceAddressLibrary::CompressMetaLayout(const Tiling& tiling, const CompressMetaInput& input,
                                                 CompressMetaOutput& output) const {
    if (!hasCompression_ || !IsMacroTiled(tiling.mode)) {
        return Status::NotSupported;
    }
    // IsValid also rules out a tile split or bank count of zero, and an element without bits would
    // leave the division below without a divisor.
    if (!MacroTileOf(tiling).IsValid() || input.bitsPerElement == 0) {
        return Status::InvalidParameter;
    }
    uint32_t allPipes = PipeCountOf(tiling.descriptor) * pipeInterleaveBytes_;
    uint64_t keys = input.surfaceBytes / kBytesPerCompressionKey;
    // How many samples of a micro tile fit in one split: a split of 1024 bytes holds 4 samples at
    // 32 bits per element. A split smaller than one sample still counts as holding one.
    uint32_t samplesPerSplit =
        std::max(tiling.descriptor.tileSplitBytes / MicroTileBytes(TileMode::Thin2D, input.bitsPerElement), 1u);
    output.alignment = allPipes * tiling.descriptor.banks;
    // The keys take one byte each and are rounded up to whole runs in all pipes, not to the larger
    // alignment that includes the banks; the two flags below tell which boundaries the unrounded
    // size meets.
    output.metaBytes = output.sampleGroupBytes = AlignUp(keys, allPipes);
    output.neededNoPadding = IsAligned(keys, output.alignment);
    output.isPipeAligned = IsAligned(keys, allPipes);
    if (samplesPerSplit < input.samples) {
        // Samples beyond one split form further groups: 8 samples with 4 to a split make two. With
        // 8 pipes and runs of 256 bytes, 4096 keys give groups of 2048, which are aligned, but
        // 2048 keys give 1024, and the size is reported as zero.
        uint64_t groupKeys = keys / (input.samples / samplesPerSplit);
        output.sampleGroupBytes = IsAligned(groupKeys, allPipes) ? groupKeys : 0;
    }
    return Status::Ok;
}

Status SurfaceAddressLibrary::ComputeSampleMaskLayout(const SampleMaskInput& input, SampleMaskOutput& output) const {
    // Enter is not used here because the tile index is resolved later, when the mask's own element
    // size is known.
    if (!SizesMatch(input, output)) {
        return Status::WrongRecordSize;
    }
    if (input.samples <= 1) {
        // A single-sampled surface has no mask: the whole record, its size and tile indices too, comes back zero.
        output = {.size = 0, .tiling = {.tileIndex = 0, .macroModeIndex = 0}};
        return Status::InvalidParameter;
    }
    return SampleMaskLayout(input, output);
}

Status SurfaceAddressLibrary::SampleMaskLayout(const SampleMaskInput& input, SampleMaskOutput& output) const {
    SampleMaskElement element = SampleMaskBitsPerElement(input);
    // The mask is laid out as an ordinary surface whose elements hold the mask bits, with the flag
    // to mark it.
    LayoutInput mask{.tiling = {.mode = input.mode, .tileIndex = input.tileIndex},
                     .bitsPerElement = element.bits,
                     .samples = element.samples,
                     .width = input.width,
                     .height = input.height,
                     .slices = std::max(input.slices, 1u),
                     .flags = SurfaceFlag::SampleMask};
    // The element is tested first, so an unsupported sample count stops before the tables are
    // consulted. The lookup takes the surface's own sample count, not the mask's.
    if (element.bits == 0 || ResolveForElement(mask.tiling, mask.flags, element.bits, input.samples) != Status::Ok ||
        IsThick(mask.tiling.mode)) {
        return Status::InvalidParameter;
    }
    // The engine's hook gets a copy of the request that carries the resolved mode, since the mode
    // in the input may have been replaced by a table entry.
    SampleMaskInput resolved = input;
    resolved.mode = mask.tiling.mode;
    PrepareSampleMaskTiling(resolved, mask.tiling);
    // Whatever the hook does to the tiling, the mode is put back to the resolved one and the type
    // is then set to thin.
    mask.tiling.mode = resolved.mode;
    mask.tiling.type = TileType::Thin;

    LayoutOutput layout;
    if (Status status = LayoutSurface(mask, layout); status != Status::Ok) {
        return status;
    }
    // Written after the layout has succeeded, so a failed layout leaves the caller's record alone.
    // The slice size is the total divided by the laid-out depth.
    output = {.tiling = layout.tiling,
              .pitch = layout.pitch,
              .height = layout.height,
              .slices = layout.depth,
              .surfaceBytes = layout.surfaceBytes,
              .sliceBytes = layout.surfaceBytes / layout.depth,
              .baseAlignment = layout.baseAlignment,
              .pitchAlignment = layout.pitchAlignment,
              .heightAlignment = layout.heightAlignment,
              .bitsPerElement = element.bits,
              .samples = element.samples};
    // Either engine reports a mask without a macro mode as having none set.
    output.tiling.macroModeIndex = std::max(output.tiling.macroModeIndex, kUnsetMacroModeIndex);
    return Status::Ok;
}

}  // namespace yub::addr
