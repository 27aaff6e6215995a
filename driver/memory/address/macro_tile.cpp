/*
 * Computes which pipe and bank hold an element, and the element's place within its micro tile.
 * Pipe and bank numbers are built bit by bit, each bit being the parity of chosen bits of x and y,
 * after which swizzles and the rotation of the slice shift the result. MacroTile takes its masks
 * from the two tables and scales the bank masks to the tile's shape, so IsValid must hold before
 * the bank methods are used. MicroOrder parses a textual bit order once and then serves both
 * directions, coordinate to index and back.
 */
#include "driver/memory/address/macro_tile.h"

#include <algorithm>

namespace yub::addr {
namespace {

using Rotation = TileModeTraits::Rotation;

// Joins two masks into one parity. A bit that both sides hold cancels out, which
// AdjustYForPipeConfig relies on.
constexpr XorBit operator^(XorBit a, XorBit b) {
    return {a.xBits ^ b.xBits, a.yBits ^ b.yBits};
}
constexpr XorBit X(unsigned bit) {
    return {1u << bit, 0};
}
constexpr XorBit Y(unsigned bit) {
    return {0, 1u << bit};
}

// Pipe bits, lowest first. With configuration 5, x = 8 and y = 0 set the second bit alone, giving
// pipe 2. No mask uses a bit below 3, so a micro tile stays in one pipe. The count is explicit
// because configuration 9 has an empty third bit that still counts towards its 8 pipes.
constexpr struct {
    uint32_t config;
    uint32_t count;
    XorBit bits[4];
} kPipeConfigs[] = {
    {1, 1, {Y(3) ^ X(3)}},
    {5, 2, {Y(3) ^ X(4), Y(4) ^ X(3)}},
    {6, 2, {Y(3) ^ X(4) ^ X(3), Y(4) ^ X(4)}},
    {7, 2, {Y(3) ^ X(4) ^ X(3), Y(5) ^ X(4)}},
    {8, 2, {Y(3) ^ X(5) ^ X(3), Y(5) ^ X(5)}},
    {9, 3, {Y(3) ^ X(5) ^ X(4), Y(5) ^ X(3), {}}},
    {10, 3, {Y(3) ^ X(5) ^ X(4), Y(4) ^ X(3), Y(5) ^ X(4)}},
    {11, 3, {Y(3) ^ X(5) ^ X(4), Y(4) ^ X(3), Y(5) ^ X(5)}},
    {12, 3, {Y(3) ^ X(4) ^ X(3), Y(4) ^ X(5), Y(5) ^ X(4)}},
    {13, 3, {Y(3) ^ X(4) ^ X(3), Y(4) ^ X(4), Y(5) ^ X(5)}},
    {14, 3, {Y(3) ^ X(4) ^ X(3), Y(6) ^ X(4), Y(5) ^ X(5)}},
    {15, 3, {Y(3) ^ X(5) ^ X(3), Y(5) ^ X(6), Y(6) ^ X(5)}},
    {17, 4, {Y(3) ^ X(4), Y(4) ^ X(3), Y(6) ^ X(5), Y(5) ^ X(6)}},
    {18, 4, {Y(3) ^ X(4) ^ X(3), Y(4) ^ X(4), Y(6) ^ X(5), Y(5) ^ X(6)}},
};

// By the number of bank bits; x and y count a bank's blocks of micro tiles.
constexpr XorBit kBankBits[4][4] = {
    {Y(0) ^ X(0)},
    {Y(1) ^ X(0), Y(0) ^ X(1)},
    {Y(2) ^ X(0), Y(2) ^ Y(1) ^ X(1), Y(0) ^ X(2)},
    {Y(3) ^ X(0), Y(3) ^ Y(2) ^ X(1), Y(1) ^ X(2), Y(0) ^ X(3)},
};

// By element size, from one byte.
constexpr std::string_view kDisplayOrders[] = {"x0x1x2y1y0y2", "x0x1x2y0y1y2", "x0x1y0x2y1y2", "x0y0x1x2y1y2",
                                               "y0x0x1x2y1y2"};
// The empty last entry leaves a rotated order undefined for elements of 16 bytes.
constexpr std::string_view kRotatedOrders[] = {"y0y1y2x1x0x2", "y0y1y2x0x1x2", "y0y1x0y2x1x2", "y0x0y1x1x2y2", ""};
constexpr std::string_view kThickOrders[] = {"x0y0x1y1z0z1x2y2", "x0y0x1y1z0z1x2y2", "x0y0x1z0y1z1x2y2",
                                             "x0y0z0x1y1z1x2y2", "x0y0z0x1y1z1x2y2"};
constexpr std::string_view kThinOrder = "x0y0x1y1x2y2";

std::string_view OrderOf(uint32_t bitsPerElement, TileType type) {
    // These two types have one order for all element sizes, so they are answered before the size
    // is checked.
    if (type == TileType::Thin || type == TileType::Depth) {
        return kThinOrder;
    }
    if (bitsPerElement < 8 || bitsPerElement > 128 || !std::has_single_bit(bitsPerElement) || type > TileType::Thick) {
        return {};
    }
    const auto& orders = type == TileType::Display   ? kDisplayOrders
                         : type == TileType::Rotated ? kRotatedOrders
                                                     : kThickOrders;
    // Elements of 32 bits give 32 / 8 = 4 and so entry 2.
    return orders[std::countr_zero(bitsPerElement / 8)];
}

uint32_t& ChannelOf(Coord& coord, AddressEquation::Channel channel) {
    return channel == AddressEquation::Channel::X   ? coord.x
           : channel == AddressEquation::Channel::Y ? coord.y
                                                    : coord.slice;
}

}  // namespace

std::span<const XorBit> PipeBits(uint32_t pipeConfig) {
    for (const auto& row : kPipeConfigs) {
        if (row.config == pipeConfig) {
            return {row.bits, row.count};
        }
    }
    return {};
}

bool MacroTile::IsValid() const {
    auto upTo = [](uint32_t value, uint32_t most) { return std::has_single_bit(value) && value <= most; };
    // The bank limits match the four rows of kBankBits. An aspect no larger than the bank count
    // keeps the macro tile at least one micro tile high. The pipe configuration is not checked
    // here.
    return shape.banks >= 2 && upTo(shape.banks, 16) && upTo(shape.bankWidth, 8) && upTo(shape.bankHeight, 8) &&
           upTo(shape.macroAspect, std::min(shape.banks, 8u)) && shape.tileSplitBytes != 0;
}

XorBit MacroTile::BankBit(uint32_t bit) const {
    XorBit blocks = kBankBits[BankBitCount() - 1][bit];
    // All factors are powers of two, so multiplying moves the mask up. With 4 pipes and a bank
    // width of 2, bit 0 becomes 8 * 2 * 4 = 64, which is bit 6 of x.
    XorBit elements{blocks.xBits * kMicroTileSide * shape.bankWidth * pipes,
                    blocks.yBits * kMicroTileSide * shape.bankHeight};
    return bit == 0 ? AdjustYForPipeConfig(elements) : elements;
}

// The pipes of these two configurations ignore bit 4 of x, so the bank's lowest bit also takes bits 4 and 5 of x to
// tell those columns apart.
XorBit MacroTile::AdjustYForPipeConfig(XorBit lowestBankBit) const {
    bool pipesSkipAColumn = (shape.pipeConfig == 8 || shape.pipeConfig == 15) && shape.bankWidth == 1;
    // With configuration 8 and 4 pipes the lowest bank bit already holds bit 5 of x, so the
    // exclusive or cancels it and leaves bit 4. With configuration 15 and 8 pipes it holds bit 6
    // and ends up with bits 4, 5 and 6.
    return pipesSkipAColumn ? lowestBankBit ^ X(4) ^ X(5) : lowestBankBit;
}

uint32_t MacroTile::PipeRotation(uint32_t slice) const {
    // Eight pipes turn by 3 for each thickness of slices, and small pipe counts by at least 1. The
    // sum is not reduced here; PipeFromCoord masks it.
    return TraitsOf(mode).rotation == Rotation::Pipes ? (std::max(pipes / 2, 2u) - 1) * (slice / Thickness(mode)) : 0;
}

uint32_t MacroTile::BankRotation(uint32_t slice) const {
    // In a mode that turns pipes, the banks move on by one each time the pipes have gone full
    // circle: 8 pipes at tile layer 3 have turned by 9, so the banks by 1.
    return TraitsOf(mode).rotation == Rotation::Banks ? (shape.banks / 2 - 1) * (slice / Thickness(mode))
                                                      : PipeRotation(slice) / pipes;
}

uint32_t MacroTile::PipeFromCoord(Coord coord, uint32_t pipeSwizzle) const {
    std::span<const XorBit> bits = PipeBits(shape.pipeConfig);
    uint32_t pipe = (pipeSwizzle + (IsPaged(mode) ? 0 : PipeRotation(coord.slice))) & LowMask(bits.size());
    for (size_t bit = 0; bit < bits.size(); ++bit) {
        pipe ^= bits[bit].Of(coord.x, coord.y) << bit;
    }
    return pipe;
}

uint32_t MacroTile::BankFromCoord(Coord coord, uint32_t bankSwizzle, uint32_t splitSlice) const {
    uint32_t bank = bankSwizzle + (IsPaged(mode) ? 0 : BankRotation(coord.slice));
    // Each further split slice of a thin tile flips the bank by half the banks plus one: with 8
    // banks, split slice 1 applies an exclusive or with 5.
    if (!IsThick(mode) && TraitsOf(mode).rotation != Rotation::None) {
        bank ^= (shape.banks / 2 + 1) * splitSlice;
    }
    for (uint32_t bit = 0; bit < BankBitCount(); ++bit) {
        bank ^= BankBit(bit).Of(coord.x, coord.y) << bit;
    }
    // Swizzle and rotation may carry past the last bank, and the remainder brings the number back
    // into range.
    return bank % shape.banks;
}

MicroOrder::MicroOrder(uint32_t bitsPerElement, TileMode mode, TileType type) {
    // Reads pairs such as "x2", a channel and a bit position. This needs the channel values to run
    // from zero in the order x, y, z.
    auto append = [&](std::string_view order) {
        for (; !order.empty(); order.remove_prefix(2)) {
            bits[count++] = {static_cast<AddressEquation::Channel>(order[0] - 'x'),
                             static_cast<uint8_t>(order[1] - '0')};
        }
    };
    // A thick surface's small mips may be thin, and then the thick order would leave the tile.
    type = type == TileType::Thick && !IsThick(mode) ? TileType::Thin : type;
    append(OrderOf(bitsPerElement, type));
    // An undefined order must stay empty, since IsDefined goes by the count. The longest orders
    // take 9 bits, which fills the array.
    if (IsDefined() && IsThick(mode)) {
        append(type == TileType::Thick ? "" : "z0z1");
        append(Thickness(mode) == 8 ? "z2" : "");
    }
}

uint32_t MicroOrder::MicroPixelIndex(Coord coord) const {
    uint32_t index = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // In the thin order, x = 5 and y = 2 set index bits 0, 3 and 4, giving 25. Positions end
        // at bit 2, so coordinates of the whole surface may be passed.
        index |= TestBit(ChannelOf(coord, bits[i].channel), bits[i].position) << i;
    }
    return index;
}

Coord MicroOrder::CoordOfIndex(uint32_t index) const {
    Coord coord;
    for (uint32_t i = 0; i < count; ++i) {
        // The inverse of MicroPixelIndex: 25 in the thin order gives x = 5 and y = 2. The result
        // is relative to the micro tile's origin.
        ChannelOf(coord, bits[i].channel) |= TestBit(index, i) << bits[i].position;
    }
    return coord;
}

}  // namespace yub::addr
