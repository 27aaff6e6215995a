// From an element's coordinates to its address, and back.

#include <algorithm>
#include <utility>

#include "driver/memory/address/library.h"
#include "driver/memory/address/macro_tile.h"

namespace yub::addr {
namespace {

// Takes the lowest digit off a number whose digits have different bases.
uint32_t TakeDigit(uint64_t& number, uint64_t base) {
    // Returns number % base and leaves number / base behind: 23 in base 8 gives 7 and leaves 2.
    // The base must not be zero.
    return Low32(std::exchange(number, number / base) % base);
}

uint64_t LinearOffset(const AddressedSurface& surface, Coord coord) {
    // Samples are outermost, then slices, rows and columns. With a pitch of 16 and 32-bit
    // elements, x 3 of row 2 lies at bit (2 * 16 + 3) * 32 = 1120. Widening the sample keeps the
    // sum in 64 bits.
    uint64_t row = (uint64_t{coord.sample} * surface.slices + coord.slice) * surface.height + coord.y;
    return (row * surface.pitch + coord.x) * surface.bitsPerElement;
}

Coord LinearCoord(const AddressedSurface& surface, uint64_t offset) {
    uint64_t element = offset / surface.bitsPerElement;
    // The digits must come off in the order x, y, slice. A braced list is evaluated left to right,
    // which guarantees it; the sample is what remains.
    return {TakeDigit(element, surface.pitch), TakeDigit(element, surface.height), TakeDigit(element, surface.slices),
            Low32(element)};
}

// A surface of micro tiles, one after the other. Offsets are in bits.
class MicroTiling {
public:
    explicit MicroTiling(const AddressedSurface& surface)
        : surface_(surface),
          order_(surface.bitsPerElement, surface.tiling.mode, surface.tiling.type),
          thickness_(Thickness(surface.tiling.mode)) {}

    // The first bit and the element size of the one plane of a depth-order tile that an address is taken to lie in.
    void SelectPlane(uint32_t base, uint32_t bitsPerElement) {
        // Only CoordOf is affected, as Offset does not read the plane. If the choice does not
        // apply, whole elements are counted from bit 0.
        bool applies = surface_.isDepthOrder && bitsPerElement != 0 && bitsPerElement != surface_.bitsPerElement;
        planeBase_ = applies ? base : 0;
        planeBits_ = applies ? bitsPerElement : surface_.bitsPerElement;
    }

    uint64_t Offset(Coord coord) const {
        // Numbers the micro tiles by layer, row and column. With four tiles to a row, the tile in
        // column 1 of row 2 in the first layer is number 2 * 4 + 1 = 9.
        uint64_t row =
            uint64_t{coord.slice / thickness_} * (surface_.height / kMicroTileSide) + coord.y / kMicroTileSide;
        return (row * (surface_.pitch / kMicroTileSide) + coord.x / kMicroTileSide) * TileBits() + OffsetInTile(coord);
    }

    Coord CoordOf(uint64_t offset) const {
        // Undoes Offset from the lowest digit up. Each call consumes part of the offset, so these
        // lines cannot be reordered.
        Coord coord = MicroCoordFromOffset(TakeDigit(offset, TileBits()));
        coord.x += TakeDigit(offset, surface_.pitch / kMicroTileSide) * kMicroTileSide;
        coord.y += TakeDigit(offset, surface_.height / kMicroTileSide) * kMicroTileSide;
        coord.slice += Low32(offset) * thickness_;
        return coord;
    }

protected:
    uint32_t TileElements() const { return kMicroTileElements * thickness_; }
    uint32_t TileBits() const { return TileElements() * surface_.bitsPerElement * surface_.samples; }

    uint32_t OffsetInTile(Coord coord) const {
        uint32_t index = order_.MicroPixelIndex(coord);
        // Depth order keeps the samples of an element together; otherwise each sample fills a
        // whole tile's worth of elements. With four samples, index 5 and sample 2 give element 22
        // in depth order.
        uint32_t element =
            surface_.isDepthOrder ? index * surface_.samples + coord.sample : coord.sample * TileElements() + index;
        return element * surface_.bitsPerElement;
    }

    Coord MicroCoordFromOffset(uint32_t offset) const {
        // For a plane at bit 4096 with 8-bit elements and four samples in depth order, offset 4136
        // is element 5, so index 1 and sample 1.
        uint32_t element = (offset - planeBase_) / planeBits_;
        Coord coord =
            order_.CoordOfIndex(surface_.isDepthOrder ? element / surface_.samples : element % TileElements());
        coord.sample = surface_.isDepthOrder ? element % surface_.samples : element / TileElements();
        return coord;
    }

    // Held by reference, so the surface must outlive this object. It is declared first because
    // order_ and planeBits_ are initialised from it.
    const AddressedSurface& surface_;
    MicroOrder order_;
    uint32_t thickness_;
    uint32_t planeBase_ = 0;
    uint32_t planeBits_ = surface_.bitsPerElement;
};

// Each pair of a pipe and a bank holds its share of every macro tile in order; the address interleaves the pairs.
// A micro tile larger than the tile split is cut into pieces that are stored like further slices.
class MacroTiling : public MicroTiling {
public:
    // Only tiles one slice thick are cut: 16384 bits with a 1024-byte split make two pieces of
    // 8192 bits. shape_ must stay declared before pieceBits_, which reads it.
    MacroTiling(const AddressedSurface& surface, const MacroTile& tile, uint32_t interleaveBytes)
        : MicroTiling(surface),
          tile_(tile),
          shape_(tile.shape),
          interleaveBits_(interleaveBytes * 8),
          pieceBits_(thickness_ == 1 ? std::min(TileBits(), shape_.tileSplitBytes * 8) : TileBits()) {}

    uint64_t Offset(Coord coord) const {
        uint32_t inTile = OffsetInTile(coord);
        uint32_t piece = inTile / pieceBits_;
        // From here to the bit in the piece, the offset counts only what one pipe and bank holds.
        // The position among pipes and banks is left out and comes back through BankAndPipe.
        uint64_t offset = uint64_t{coord.slice / thickness_} * Pieces() + piece;
        offset = offset * Rows() + coord.y / tile_.Height();
        offset = offset * Columns() + coord.x / tile_.Width();
        offset = offset * shape_.bankHeight + coord.y / kMicroTileSide % shape_.bankHeight;
        offset = offset * shape_.bankWidth + coord.x / kMicroTileSide / tile_.pipes % shape_.bankWidth;
        offset = offset * pieceBits_ + inTile % pieceBits_;

        // With a 256-byte interleave (2048 bits), 4 banks and 2 pipes, offset 5000 in pair 3
        // splits into 2 and 904, giving (2 * 8 + 3) * 2048 + 904 = 39816.
        uint32_t inInterleave = TakeDigit(offset, interleaveBits_);
        return (offset * shape_.banks * tile_.pipes + BankAndPipe(coord, piece)) * interleaveBits_ + inInterleave;
    }

    Coord CoordOf(uint64_t offset) const {
        uint32_t inInterleave = TakeDigit(offset, interleaveBits_);
        uint32_t bankAndPipe = TakeDigit(offset, shape_.banks * tile_.pipes);
        // Closes the gaps left for the other pairs: bit 39816 of the example in Offset yields 904,
        // pair 3 and 2, rejoined as 5000.
        offset = offset * interleaveBits_ + inInterleave;

        uint32_t inPiece = TakeDigit(offset, pieceBits_);
        // This x and y name only the first of the micro tiles that share the offset;
        // CoordFromBankPipe picks among them.
        uint32_t x = TakeDigit(offset, shape_.bankWidth) * tile_.pipes * kMicroTileSide;
        uint32_t y = TakeDigit(offset, shape_.bankHeight) * kMicroTileSide;
        x += TakeDigit(offset, Columns()) * tile_.Width();
        y += TakeDigit(offset, Rows()) * tile_.Height();
        uint32_t piece = TakeDigit(offset, Pieces());

        Coord coord = MicroCoordFromOffset(piece * pieceBits_ + inPiece);
        return CoordFromBankPipe({coord.x + x, coord.y + y, coord.slice + Low32(offset) * thickness_, coord.sample},
                                 piece, bankAndPipe);
    }

private:
    uint32_t Pieces() const { return TileBits() / pieceBits_; }
    uint32_t Rows() const { return surface_.height / tile_.Height(); }
    uint32_t Columns() const { return surface_.pitch / tile_.Width(); }

    uint32_t BankAndPipe(Coord coord, uint32_t piece) const {
        // In these modes the pattern restarts with each macro tile, so only the position inside
        // the tile counts.
        if (RepeatsEveryMacroTile(tile_.mode)) {
            coord.x %= tile_.Width();
            coord.y %= tile_.Height();
        }
        return tile_.BankFromCoord(coord, surface_.swizzles.bank, piece) * tile_.pipes +
               tile_.PipeFromCoord(coord, surface_.swizzles.pipe);
    }

    // Of the micro tiles that share an offset, finds the one in the given bank and pipe.
    Coord CoordFromBankPipe(Coord first, uint32_t piece, uint32_t bankAndPipe) const {
        // Tests candidates with the same BankAndPipe that Offset uses, so both directions agree.
        // With two pipes and a macro aspect of 2, candidate 5 splits into 1, 0 and 1: one micro
        // tile across and one bank height down.
        for (uint64_t candidate = 0; candidate < shape_.banks * tile_.pipes; ++candidate) {
            uint64_t digits = candidate;
            Coord coord = first;
            coord.x += TakeDigit(digits, tile_.pipes) * kMicroTileSide;
            coord.x += TakeDigit(digits, shape_.macroAspect) * shape_.bankWidth * tile_.pipes * kMicroTileSide;
            coord.y += Low32(digits) * shape_.bankHeight * kMicroTileSide;
            if (BankAndPipe(coord, piece) == bankAndPipe) {
                return coord;
            }
        }
        return first;
    }

    MacroTile tile_;
    TileDescriptor shape_;
    uint32_t interleaveBits_;
    uint32_t pieceBits_;
};

}  // namespace

Status SurfaceAddressLibrary::PrepareAddressing(AddressedSurface& surface) const {
    surface.slices = std::max(surface.slices, 1u);
    if (surface.samples > maxSamples_) {
        return Status::InvalidParameter;
    }
    // The limit was checked against the samples, but the layout uses the fragments when given: 8
    // samples with 4 fragments continue as 4.
    surface.samples = std::max(surface.fragments ? surface.fragments : surface.samples, 1u);
    if (Status status = ResolveForElement(surface.tiling, {}, surface.bitsPerElement, surface.samples);
        status != Status::Ok) {
        return status;
    }
    // A mode that cannot be laid out has every element at address 0, whatever the surface's size.
    if (!TraitsOf(surface.tiling.mode).hasLayout) {
        return Status::Ok;
    }
    // The element size is a divisor when an address is turned back into coordinates.
    if (surface.bitsPerElement == 0) {
        return Status::InvalidParameter;
    }
    surface.isDepthOrder |= surface.tiling.type == TileType::Depth;

    uint32_t tileWidth = IsLinear(surface.tiling.mode) ? 1 : kMicroTileSide;
    uint32_t tileHeight = tileWidth;
    if (IsMacroTiled(surface.tiling.mode)) {
        MacroTile tile = MacroTileOf(surface.tiling);
        if (!tile.IsValid()) {
            return Status::InvalidParameter;
        }
        tileWidth = tile.Width();
        tileHeight = tile.Height();
        if (flags_.Has(CreateFlag::CombinedSwizzle)) {
            surface.swizzles = SplitSwizzle(surface.combinedSwizzle, tile.shape);
        }
    }
    // At least one whole tile must fit each way, or the row and column counts that TakeDigit
    // divides by would be 0.
    return surface.pitch < tileWidth || surface.height < tileHeight ? Status::InvalidParameter : Status::Ok;
}

Status SurfaceAddressLibrary::ComputeAddrFromCoord(const AddrFromCoordInput& input, AddressOutput& output) const {
    return SizesMatch(input, output) ? AddrFromCoord(input, output) : Status::WrongRecordSize;
}

Status SurfaceAddressLibrary::ComputeCoordFromAddr(const CoordFromAddrInput& input, CoordOutput& output) const {
    return SizesMatch(input, output) ? CoordFromAddr(input, output) : Status::WrongRecordSize;
}

Status SurfaceAddressLibrary::AddrFromCoord(const AddrFromCoordInput& input, AddressOutput& output) const {
    // A copy, since PrepareAddressing fills in defaults and swizzles. Its failures all reach the
    // caller as InvalidParameter.
    AddressedSurface surface = input.surface;
    if (PrepareAddressing(surface) != Status::Ok || input.coord.x > surface.pitch || input.coord.y > surface.height) {
        return Status::InvalidParameter;
    }
    TileMode mode = surface.tiling.mode;
    output.address = BitAddress::FromBits(
        !TraitsOf(mode).hasLayout ? 0
        : IsLinear(mode)          ? LinearOffset(surface, input.coord)
        : IsMicroTiled(mode)
            ? MicroTiling(surface).Offset(input.coord)
            : MacroTiling(surface, MacroTileOf(surface.tiling), pipeInterleaveBytes_).Offset(input.coord));
    output.pageIndex = Low32(output.address.byte / kPageBytes);
    return Status::Ok;
}

Status SurfaceAddressLibrary::CoordFromAddr(const CoordFromAddrInput& input, CoordOutput& output) const {
    AddressedSurface surface = input.surface;
    if (PrepareAddressing(surface) != Status::Ok || input.address.bit >= 8) {
        return Status::InvalidParameter;
    }
    // The parameter keeps the tiling's own type, which matters because CoordOf is not virtual. The
    // plane must be selected before the address is decoded.
    auto coordIn = [&](auto tiling) {
        tiling.SelectPlane(input.planeBase, input.planeBits);
        return tiling.CoordOf(input.address.Bits());
    };
    TileMode mode = surface.tiling.mode;
    // A mode without a layout gives the zero coordinate, matching address 0 in AddrFromCoord.
    // Linear surfaces ignore the plane fields.
    output.coord = !TraitsOf(mode).hasLayout ? Coord{}
                   : IsLinear(mode)          ? LinearCoord(surface, input.address.Bits())
                   : IsMicroTiled(mode)
                       ? coordIn(MicroTiling(surface))
                       : coordIn(MacroTiling(surface, MacroTileOf(surface.tiling), pipeInterleaveBytes_));
    return Status::Ok;
}

}  // namespace yub::addr
