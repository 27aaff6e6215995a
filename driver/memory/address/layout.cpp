// Chooses a surface's final tiling and pads its dimensions to it.

#include <algorithm>
#include <bit>
#include <numeric>

#include "driver/memory/address/element_format.h"
#include "driver/memory/address/library.h"
#include "driver/memory/address/macro_tile.h"
#include "support/align.h"

namespace yub::addr {
namespace {

using enum SurfaceFlag;

constexpr uint32_t kMaxElementBits = 128;

// A power of two is returned unchanged: 5 gives 8, 8 gives 8, and 0 gives 1. The cap is needed
// because std::bit_ceil is undefined when the result does not fit the type.
uint32_t PowerOfTwoAbove(uint32_t value) {
    return std::bit_ceil(std::min(value, 1u << 31));
}

// Widening the first factor makes the whole product 64-bit. Bits are rounded up to bytes only at
// the end, so 3 elements of 1 bit take 1 byte.
uint64_t BytesOf(uint32_t pitch, uint32_t height, uint32_t bitsPerElement, uint32_t samples) {
    return DivideRoundingUp(uint64_t{pitch} * height * bitsPerElement * samples, 8);
}

// Zero samples or slices count as one. A block-compressed base level is rounded up to whole 4x4
// blocks, so a width of 5 becomes 8.
void PrepareLayoutInput(LayoutInput& input) {
    input.samples = std::max(input.samples, 1u);
    input.slices = std::max(input.slices, 1u);
    if (input.mipLevel == 0 && IsBlockCompressed(input.formatCode)) {
        input.width = AlignUp(input.width, 4);
        input.height = AlignUp(input.height, 4);
    }
    if (input.mipLevel > 0 && input.baseWidth != 0) {
        // A base width of 100 at level 3 gives 12, and the result never drops below 1. The shift
        // is capped because shifting a 32-bit value by 32 or more is undefined. Height is not
        // derived here, so the caller must pass that of the level.
        input.width = std::max(input.baseWidth >> std::min(input.mipLevel, 31u), 1u);
    }
}

// Level 0 is padded only on request. A cube's mip levels keep their slice count unless the flag is
// set, since 6 faces would otherwise become 8.
void PadMipToPowersOfTwo(LayoutInput& input) {
    bool always = input.flags.Has(PadToPowerOfTwo);
    if (always || input.mipLevel > 0) {
        input.width = PowerOfTwoAbove(input.width);
        input.height = PowerOfTwoAbove(input.height);
        input.slices = always || !input.flags.Has(Cube) ? PowerOfTwoAbove(input.slices) : input.slices;
    }
}

// The last slice also covers the slices of padding.
void ReportSliceSize(const LayoutInput& input, LayoutOutput& output) {
    // A volume reports the whole surface as its slice. Otherwise the size is divided by the padded
    // depth: with 6 slices padded to 8, slice 5 reports 8 - 6 + 1 = 3 slices' worth of bytes.
    output.sliceBytes = output.surfaceBytes;
    if (input.flags.Has(Volume)) {
        return;
    }
    output.sliceBytes /= output.depth;
    if (input.slices > 1 && input.slice == input.slices - 1) {
        output.sliceBytes *= output.depth - input.slices + 1;
    } else if (input.slices > 1) {
        // In an array, only the last slice may keep this flag.
        output.isLastMacroTiledMip = false;
    }
}

}  // namespace

// Lays out one surface whose input is in elements.
class SurfaceLayouter {
public:
    // `mode_` refers to the mode inside `output.tiling`, so assigning the tiling also sets
    // `mode_`, and a later change of `mode_` reaches the output. The input is copied and can be
    // adjusted freely. When fragments are given, they replace the sample count in all sizes: 8
    // samples with 2 fragments are laid out as 2.
    SurfaceLayouter(const SurfaceAddressLibrary& library, const LayoutInput& input, LayoutOutput& output)
        : library_(library), in_(input), out_(output), mode_(output.tiling.mode) {
        if (in_.fragments != 0 && in_.fragments != in_.samples) {
            in_.samples = out_.samples = in_.fragments;
        }
        out_.tiling = in_.tiling;
    }

    bool Run() {
        // The mode must be settled before the descriptor is set up, since SetupTileDescriptor
        // receives the output that holds it.
        mode_ = ThickModeByRowSize(mode_);
        if (!TraitsOf(mode_).hasLayout) {
            return false;
        }
        library_.SetupTileDescriptor(in_, out_);
        return IsLinear(mode_) ? LayoutLinear() : IsMicroTiled(mode_) ? LayoutMicroTiled() : LayoutMacroTiled();
    }

    // Picks a thinner mode when a micro tile exceeds a memory row. With rows of 4096 bytes, an
    // 8192-byte tile of thickness 8 goes to its half-thick twin; with rows of 2048 bytes it goes
    // straight to the thin one.
    TileMode ThickModeByRowSize(TileMode mode) const {
        uint32_t tileBytes = MicroTileBytes(mode, in_.bitsPerElement / 8 * 8);
        if (!IsMacroTiled(mode) || tileBytes <= library_.rowBytes_ ||
            library_.flags_.Has(CreateFlag::AllowLargeThickTiles)) {
            return mode;
        }
        return Thickness(mode) == 8 && tileBytes / 2 <= library_.rowBytes_ ? HalfThickTwin(mode) : ThinTwin(mode);
    }

    bool MacroTilingTooWasteful(TileMode mode) {
        // Each trial starts again from the input's tiling, because MacroAlignments grows the
        // descriptor in place. The mode must be set second, as this assignment overwrites it
        // through the reference.
        out_.tiling = in_.tiling;
        mode_ = mode;
        library_.SetupTileDescriptor(in_, out_);
        if (!MacroAlignments() || in_.width < out_.pitchAlignment || in_.height < out_.heightAlignment) {
            return true;
        }
        // Padding may add at most half of the original area. With 64x64 alignment, 240x240 pads to
        // 256x256 and passes, while 200x200 pads to the same size and fails, as 131072 exceeds
        // 120000.
        uint64_t padded = uint64_t{AlignUp(in_.width, out_.pitchAlignment)} * AlignUp(in_.height, out_.heightAlignment);
        return padded * 2 > uint64_t{in_.width} * in_.height * 3;
    }

private:
    uint32_t Interleave() const { return library_.pipeInterleaveBytes_; }
    uint32_t ElementBytes() const { return DivideRoundingUp(in_.bitsPerElement, 8); }
    uint32_t Pipes() const { return library_.PipeCountOf(out_.tiling.descriptor); }
    uint64_t SliceBytes() const { return BytesOf(out_.pitch, out_.height, in_.bitsPerElement, in_.samples); }
    // The stencil plane must come out with the same pitch as the depth plane.
    bool SharesPitchWithStencil() const { return in_.flags.Has(Depth) && !in_.flags.Has(NoStencil); }

    // Must run after the mode's own pitch alignment is set and before PadDimensions uses it.
    // Overlays and displays need a multiple of 32; the library's minimum applies to displays
    // alone.
    void AlignPitchForScanOut() {
        if (in_.flags.HasAny({Overlay, Display})) {
            out_.pitchAlignment = AlignUp(out_.pitchAlignment, 32);
        }
        if (in_.flags.Has(Display)) {
            out_.pitchAlignment = std::max(out_.pitchAlignment, library_.minPitchAlignment_);
        }
    }

    void PadDimensions() {
        out_.pitch = AlignUp(in_.width, out_.pitchAlignment);
        out_.height = AlignUp(in_.height, out_.heightAlignment);
        out_.depthAlignment = Thickness(mode_);
        // A cube's slices are padded, 6 to 8, for thick modes and mip levels. NoCubeSlicePadding
        // turns this off, except for a cube used as an array. The result is then aligned to the
        // tile thickness as well.
        bool padsCubeSlices = in_.flags.Has(Cube) && (IsThick(mode_) || in_.mipLevel > 0) &&
                              (!library_.flags_.Has(CreateFlag::NoCubeSlicePadding) || in_.flags.Has(CubeAsArray));
        out_.depth = AlignUp(padsCubeSlices ? PowerOfTwoAbove(in_.slices) : in_.slices, out_.depthAlignment);
        if (library_.hasCompression_ && in_.flags.Has(Compressible) && in_.samples > 1 && in_.mipLevel == 0 &&
            IsMacroTiled(mode_)) {
            PadPitchForCompression();
        }
    }

    // Makes the compression metadata of each group of samples start on a boundary of all pipes.
    void PadPitchForCompression() {
        // Counts the samples that fit in one tile split. If none fit, or all of them do, the pitch
        // needs no padding.
        uint32_t samplesPerSplit =
            out_.tiling.descriptor.tileSplitBytes / MicroTileBytes(TileMode::Thin2D, in_.bitsPerElement);
        uint32_t unit = Pipes() * Interleave() * 256;
        if (samplesPerSplit == 0 || samplesPerSplit >= in_.samples ||
            IsAligned(BytesOf(out_.pitch, out_.height, in_.bitsPerElement, samplesPerSplit), unit)) {
            return;
        }
        // With 8 pipes, a 256-byte interleave, 4-byte elements and 2 samples per split, the unit
        // is 524288 bytes or 65536 elements. Macro tiles of 128x64 make that 8 tiles. A height of
        // 4 tile rows already supplies a factor of 4, so the pitch is aligned to just 2 tiles, or
        // 256 elements.
        uint32_t unitElements = unit / ElementBytes() / samplesPerSplit;
        uint32_t tileElements = out_.pitchAlignment * out_.heightAlignment;
        if (IsAligned(unitElements, tileElements)) {
            uint32_t tiles = unitElements / tileElements;
            tiles >>= std::min(std::countr_zero(tiles), std::countr_zero(out_.height / out_.heightAlignment));
            out_.pitch = AlignUp(out_.pitch, tiles * out_.pitchAlignment);
        }
    }

    // The ordinary case aligns to 64 bytes but to no fewer than 8 elements: 4-byte elements give
    // 16, and 16-byte elements give 8.
    uint32_t LinearPitchAlignment() const {
        return in_.flags.Has(Interleaved) ? std::max(Interleave() / ElementBytes(), 64u)
                                          : std::max(64 / ElementBytes(), 8u);
    }

    uint64_t LinearLayoutSize() {
        if (mode_ == TileMode::LinearAligned) {
            uint32_t unit = std::max(Interleave() / ElementBytes(), 64u);
            // Widens the pitch until a slice holds a whole number of units. With a unit of 64, a
            // pitch alignment of 16 and a height of 3, a pitch of 16 grows to 64.
            while (!IsAligned(uint64_t{out_.pitch} * out_.height * in_.samples, unit)) {
                out_.pitch += out_.pitchAlignment;
            }
            // The smallest height step that keeps this pitch aligned: a pitch of 16 with a unit of
            // 64 gives 4.
            out_.heightAlignment = unit / std::gcd(out_.pitch, unit);
        }
        return SliceBytes();
    }

    bool LayoutLinear() {
        bool aligned = mode_ == TileMode::LinearAligned;
        // A general linear surface needs only element alignment, with 1 byte as the floor for
        // elements smaller than a byte. Its pitch is unaligned too, unless the scan-out flags
        // raise it.
        out_.baseAlignment = aligned ? Interleave() : std::max(in_.bitsPerElement / 8, 1u);
        out_.pitchAlignment = aligned ? LinearPitchAlignment() : 1;
        out_.heightAlignment = 1;
        AlignPitchForScanOut();
        PadDimensions();
        out_.surfaceBytes = LinearLayoutSize() * out_.depth;
        return true;
    }

    uint32_t MicroTiledPitchAlignment() const {
        if (!in_.flags.Has(Stereo)) {
            return kMicroTileSide;
        }
        // For stereo, a run of tiles must fill the pipe interleave: 64-byte tiles and a 256-byte
        // interleave need 4. A depth plane uses the 8-bit stencil size instead, because the
        // smaller tiles ask for the wider pitch.
        uint32_t tileBytes = MicroTileBytes(mode_, SharesPitchWithStencil() ? 8 : in_.bitsPerElement, in_.samples);
        return std::max(Interleave() / tileBytes, 1u) * kMicroTileSide;
    }

    uint64_t MicroTiledLayoutSize() {
        // The first loop aligns the surface's own slices, counted over the tile thickness. The
        // second does the same at one byte per element for the stencil plane. An 8x8 depth surface
        // of 4-byte elements fills 256 bytes at once, but its stencil takes 64, so the pitch grows
        // to 32.
        while (!IsAligned(SliceBytes() * Thickness(mode_), out_.baseAlignment)) {
            out_.pitch += out_.pitchAlignment;
        }
        while (SharesPitchWithStencil() && !IsAligned(uint64_t{out_.pitch} * out_.height, out_.baseAlignment)) {
            out_.pitch += out_.pitchAlignment;
        }
        return SliceBytes();
    }

    // Also reached from LayoutMacroTiled when a mip level falls back, so it sets all alignments
    // anew. A level with fewer slices than the tile is thick first takes a thinner mode.
    bool LayoutMicroTiled() {
        if (in_.mipLevel > 0 && in_.slices < Thickness(mode_)) {
            mode_ = library_.ReduceThickness(mode_, in_.slices, out_.tiling.descriptor.tileSplitBytes);
        }
        out_.baseAlignment = Interleave();
        out_.pitchAlignment = MicroTiledPitchAlignment();
        out_.heightAlignment = kMicroTileSide;
        AlignPitchForScanOut();
        if (in_.flags.Has(PageAligned) && in_.mipLevel == 0) {
            out_.baseAlignment = AlignUp(out_.baseAlignment, 4096);
            // Page alignment also makes a row of elements a multiple of 512 bytes, which is 128
            // elements of 4 bytes.
            out_.pitchAlignment = AlignUp(out_.pitchAlignment, 512 / ElementBytes());
        }
        PadDimensions();
        out_.surfaceBytes = MicroTiledLayoutSize() * out_.depth;
        return true;
    }

    uint32_t SplitTileBytes(TileMode mode, uint32_t bitsPerElement) const {
        return SplitTileBytes(mode, bitsPerElement, out_.tiling.descriptor.tileSplitBytes);
    }
    // The split caps what one tile holds with all its samples. Passing it in lets MipTileMode test
    // a split that is not yet in the descriptor.
    uint32_t SplitTileBytes(TileMode mode, uint32_t bitsPerElement, uint32_t tileSplitBytes) const {
        return std::min(MicroTileBytes(mode, bitsPerElement, in_.samples), tileSplitBytes);
    }

    // Grows the macro tile until each of its banks fills the pipe interleave.
    bool MacroAlignments() {
        // This is a reference, so the grown bank height and aspect stay in the output and shape
        // every later MacroTileOf call.
        TileDescriptor& shape = out_.tiling.descriptor;
        if (!library_.MacroTileOf(out_.tiling).IsValid()) {
            return false;
        }
        uint32_t tileBytes = SplitTileBytes(mode_, in_.bitsPerElement);
        // With a 256-byte interleave, a bank width of 1 and 64-byte tiles, 4 rows are needed, so a
        // bank height of 1 becomes 4. On 2 pipes a single-sampled surface also gets an aspect that
        // is a multiple of 4 / 2 = 2.
        uint32_t bankRowsPerInterleave = Interleave() / (shape.bankWidth * tileBytes);
        shape.bankHeight = AlignUp(shape.bankHeight, std::max(bankRowsPerInterleave, 1u));
        if (in_.samples == 1) {
            shape.macroAspect = AlignUp(shape.macroAspect, std::max(bankRowsPerInterleave / Pipes(), 1u));
        }
        // Taken again after the growth, since the earlier macro tile had the old shape.
        MacroTile tile = library_.MacroTileOf(out_.tiling);
        out_.pitchAlignment = tile.Width();
        AlignPitchForScanOut();
        out_.heightAlignment = tile.Height();
        out_.baseAlignment = shape.bankWidth * shape.banks * shape.bankHeight * tileBytes * Pipes();
        if (in_.mipLevel == 0 && in_.flags.Has(Paged)) {
            uint32_t factor = library_.PagedAlignmentFactor(
                BytesOf(out_.pitchAlignment, out_.heightAlignment, in_.bitsPerElement, in_.samples));
            // Pitch and base grow by the same factor. This applies to the base level only.
            out_.pitchAlignment *= factor;
            out_.baseAlignment *= factor;
        }
        return true;
    }

    // The mode of a mip level, and in `tileSplitBytes` the split of its tiles.
    TileMode MipTileMode(uint32_t width, uint32_t height, uint32_t slices, uint32_t& tileSplitBytes) const {
        // The caller gets the current split unless ReduceThickness changes it. The pitch and
        // height alignments must already be set, because a level smaller than either falls back to
        // micro tiling.
        tileSplitBytes = out_.tiling.descriptor.tileSplitBytes;
        TileMode mode = slices < Thickness(mode_) ? library_.ReduceThickness(mode_, slices, tileSplitBytes) : mode_;
        bool tooSmall = width < out_.pitchAlignment || height < out_.heightAlignment;
        if (IsThick(mode)) {
            return tooSmall ? TileMode::Thick1D : mode;
        }
        const TileDescriptor& shape = out_.tiling.descriptor;
        uint32_t bankRowBytes =
            shape.bankWidth * SplitTileBytes(mode, PowerOfTwoAbove(in_.bitsPerElement), tileSplitBytes);
        // A thin level also falls back when its bank rows cannot fill the interleave: 64-byte rows
        // with 2 pipes, an aspect of 1 and a bank height of 4 give 64 * 2 = 128, below 256.
        tooSmall |= bankRowBytes * std::min(Pipes() * shape.macroAspect, shape.bankHeight) < Interleave();
        return tooSmall ? TileMode::Thin1D : mode;
    }

    uint32_t StereoHeightAlignment() const {
        const TileDescriptor& shape = out_.tiling.descriptor;
        return shape.macroAspect > 2 ? shape.bankHeight * shape.banks * 4 : 1;
    }

    // Leaves the current dimensions alone and predicts whether the next level drops to micro
    // tiling. A base width of 256 at level 1 gives 64 for that level; without a base width, half
    // the current pitch is used. Only volumes halve their slices, and the split is discarded.
    void PadMipToPowerOfTwo() {
        uint32_t width = in_.baseWidth ? in_.baseWidth >> std::min(in_.mipLevel + 1, 31u) : out_.pitch / 2;
        uint32_t height = DivideRoundingUp(out_.height / 2, IsBlockCompressed(in_.formatCode) ? 4 : 1);
        uint32_t slices = in_.flags.Has(Volume) ? std::max(in_.slices / 2, 1u) : in_.slices;
        uint32_t split = 0;
        out_.isLastMacroTiledMip = IsMicroTiled(MipTileMode(width, PowerOfTwoAbove(height), slices, split));
    }

    bool LayoutMacroTiled() {
        if (!MacroAlignments()) {
            return false;
        }
        uint32_t mipSplit = out_.tiling.descriptor.tileSplitBytes;
        // A mip level that gets another mode is laid out again from the start, because its
        // alignments depend on the mode. The new split is stored only in that case. Level 0 keeps
        // its mode.
        if (TileMode mipMode = in_.mipLevel > 0 ? MipTileMode(in_.width, in_.height, in_.slices, mipSplit) : mode_;
            mipMode != mode_) {
            mode_ = mipMode;
            out_.tiling.descriptor.tileSplitBytes = mipSplit;
            return IsMacroTiled(mode_) ? LayoutMacroTiled() : LayoutMicroTiled();
        }
        PadDimensions();
        if (in_.flags.Has(Stereo) && out_.stereo) {
            out_.height = AlignUp(out_.height, StereoHeightAlignment());
        }
        if (library_.flags_.Has(CreateFlag::ReportLastMacroTiledMip) && in_.samples == 1 &&
            in_.flags.Has(PadToPowerOfTwo)) {
            PadMipToPowerOfTwo();
        }
        // Elements are counted at the next power of two, so 96 bits take the room of 128 here,
        // unlike in the linear and micro-tiled layouts.
        out_.surfaceBytes =
            BytesOf(out_.pitch, out_.height, PowerOfTwoAbove(in_.bitsPerElement), in_.samples) * out_.depth;
        return true;
    }

    const SurfaceAddressLibrary& library_;
    LayoutInput in_;
    LayoutOutput& out_;
    TileMode& mode_;
};

Status SurfaceAddressLibrary::ComputeSurfaceLayout(const LayoutInput& input, LayoutOutput& output) const {
    // A multisampled thick surface is refused before the record sizes are looked at.
    if (IsThick(input.tiling.mode) && input.samples > 1) {
        return Status::InvalidParameter;
    }
    if (!SizesMatch(input, output)) {
        return Status::WrongRecordSize;
    }
    if (input.bitsPerElement > kMaxElementBits) {
        return Status::InvalidParameter;
    }
    // The work is done on a copy, so that ReportSliceSize can later compare the padded depth with
    // the caller's own slice count.
    LayoutInput in = input;
    PrepareLayoutInput(in);
    if (flags_.Has(CreateFlag::ReportLastMacroTiledMip)) {
        output.height = input.height;
    }
    output.isLastMacroTiledMip = output.isTextureCompatible = false;
    output.samples = in.samples;
    output.pixelBits = in.bitsPerElement;

    ElementFormat format = in.formatCode ? formatter_->ElementBits(in.formatCode) : ElementFormat{in.bitsPerElement};
    if (format.bits == 0) {
        return Status::InvalidParameter;
    }
    // From here on sizes are in elements. The padding to powers of two must follow, so that it
    // rounds elements and not pixels.
    in.bitsPerElement = formatter_->ExpandElement(format, in.baseWidth, in.width, in.height);
    PadMipToPowersOfTwo(in);

    // Discards the caller's index. LayoutSurface looks one up only if the index is still unset by
    // then.
    in.tiling.macroModeIndex = kUnsetMacroModeIndex;
    Status status = ResolveForElement(in.tiling, in.flags, in.bitsPerElement, in.fragments ? in.fragments : in.samples);
    if (status == Status::Ok) {
        // Both steps may change the mode, so they must come before the layout derives alignments
        // from it.
        DegradeTileMode(in);
        ChooseLinearOrMicro(in);
        status = LayoutSurface(in, output);
    }
    if (status != Status::Ok) {
        return status;
    }

    output.bitsPerElement = in.bitsPerElement;
    output.pixelPitch = output.pitch;
    output.pixelHeight = output.height;
    if (format.packing != ElementFormat::Packing::Split || in.mipLevel == 0) {
        formatter_->ContractElement(format, output.pixelPitch, output.pixelHeight);
    }
    // The second view is added after the pixel height is known, so that it is doubled too, and
    // before the slice size and tile limits, which then cover both views.
    if (in.flags.Has(Stereo) && output.stereo) {
        AddStereoView(output);
    }
    ReportSliceSize(input, output);
    // These limits are counts less one: with tiles 8 elements wide, a pitch of 256 gives 31.
    output.pitchTileMax = output.pitch / kMicroTileSide - 1;
    output.heightTileMax = output.height / kMicroTileSide - 1;
    output.sliceTileMax = Low32(uint64_t{output.pitch} * output.height / kMicroTileElements) - 1;
    return Status::Ok;
}

void SurfaceAddressLibrary::ChooseLinearOrMicro(LayoutInput& input) const {
    TileMode mode = input.tiling.mode;
    if (!input.flags.Has(OptimizeForSpace) || input.flags.HasAny({Display, Paged}) || input.mipLevel > 0 ||
        input.samples > 1 || IsPaged(mode) || IsLinear(mode)) {
        return;
    }
    // A surface one element high gains nothing from tiles, so it becomes linear unless its flags
    // or format rule that out.
    if (input.height == 1 && !IsBlockCompressed(input.formatCode) &&
        !input.flags.HasAny({Depth, Stencil, NeverLinear})) {
        input.tiling.mode = TileMode::LinearAligned;
    } else if (IsMacroTiled(mode)) {
        // The trial output is thrown away; only the chosen mode reaches the input. If either the
        // requested mode or its thinner twin wastes too much, the surface becomes micro-tiled and
        // stays thick if it was.
        LayoutOutput trial;
        SurfaceLayouter layouter(*this, input, trial);
        TileMode thinner = layouter.ThickModeByRowSize(mode);
        bool wasteful =
            layouter.MacroTilingTooWasteful(mode) || (thinner != mode && layouter.MacroTilingTooWasteful(thinner));
        input.tiling.mode = !wasteful ? thinner : IsThick(mode) ? TileMode::Thick1D : TileMode::Thin1D;
    }
}

Status SurfaceAddressLibrary::LayoutSurface(const LayoutInput& input, LayoutOutput& output) const {
    if (input.samples < input.fragments || !SurfaceLayouter(*this, input, output).Run()) {
        return Status::InvalidParameter;
    }
    Tiling& tiling = output.tiling;
    if (!input.flags.Has(SkipIndexLookup)) {
        // The layout may have changed the mode or descriptor, so the index is searched for again
        // from the final tiling.
        tiling.tileIndex = FindTileIndex(tiling);
        if (IsMacroTiled(tiling.mode) && tiling.macroModeIndex == kUnsetMacroModeIndex && IsInTable(tiling.tileIndex)) {
            // ComputeMacroModeIndex takes its tiling by mutable reference. The copy keeps the
            // descriptor that was laid out, and only the index is taken over.
            Tiling entry = tiling;
            tiling.macroModeIndex = ComputeMacroModeIndex(entry, input.flags, input.bitsPerElement, input.samples);
        }
    }
    tiling.macroModeIndex = ReportedMacroModeIndex(tiling.macroModeIndex);

    output.thickness = Thickness(tiling.mode);
    if (!IsLinear(tiling.mode)) {
        output.blockWidth = IsMacroTiled(tiling.mode) ? MacroTileOf(tiling).Width() : kMicroTileSide;
        output.blockHeight = IsMacroTiled(tiling.mode) ? MacroTileOf(tiling).Height() : kMicroTileSide;
    }
    // Runs after the lookup, since the equation is found through the final tile index.
    // Multisampled surfaces report -1.
    bool needsEquation = input.flags.Has(NeedEquation) && input.samples < 2;
    output.equationIndex = needsEquation ? EquationIndexOf(tiling, input.bitsPerElement) : -1;
    return Status::Ok;
}

// The swizzle of the bank where the second view starts, below the first one.
uint32_t SurfaceAddressLibrary::SecondViewSwizzle(const LayoutOutput& output) const {
    if (!IsMacroTiled(output.tiling.mode)) {
        return 0;
    }
    // The height is still that of the first view, so this coordinate is the second view's top row.
    // The call must therefore come before AddStereoView doubles the height.
    uint32_t bank = MacroTileOf(output.tiling).BankFromCoord({.y = output.height}, 0, 0);
    return CombineSwizzle({.bank = bank}, output.tiling.descriptor, 0);
}

void SurfaceAddressLibrary::AddStereoView(LayoutOutput& output) const {
    *output.stereo = {.viewHeight = output.height,
                      .secondViewOffset = Low32(output.surfaceBytes),
                      .secondViewSwizzle = SecondViewSwizzle(output)};
    // The record above needs the values of a single view: a first view of 1 MiB puts the second at
    // offset 1 MiB, and only then does the size become 2 MiB.
    output.height *= 2;
    output.pixelHeight *= 2;
    output.surfaceBytes *= 2;
}

}  // namespace yub::addr
