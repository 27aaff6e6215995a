#pragma once

// Where an element lies in its micro tile, and in which pipe and bank. The tables here serve the address
// computation, its inverse and the address equations alike.

#include <bit>
#include <string_view>

#include "driver/memory/address/records.h"

namespace yub::addr {

// The exclusive or of the chosen bits of x and y.
struct XorBit {
    uint32_t xBits;
    uint32_t yBits;

    uint32_t Of(uint32_t x, uint32_t y) const { return std::popcount((x & xBits) ^ (y & yBits)) & 1; }
};

// One for each bit of the pipe number; none for an unknown configuration.
std::span<const XorBit> PipeBits(uint32_t pipeConfig);

struct MacroTile {
    TileDescriptor shape;
    TileMode mode;
    uint32_t pipes;

    bool IsValid() const;
    uint32_t Width() const { return shape.bankWidth * shape.macroAspect * pipes * kMicroTileSide; }
    uint32_t Height() const { return shape.banks * shape.bankHeight * kMicroTileSide / shape.macroAspect; }

    uint32_t BankBitCount() const { return std::countr_zero(shape.banks); }
    XorBit BankBit(uint32_t bit) const;
    XorBit AdjustYForPipeConfig(XorBit lowestBankBit) const;

    // How far the pipes and the banks have turned at a slice, for a mode that turns them.
    uint32_t PipeRotation(uint32_t slice) const;
    uint32_t BankRotation(uint32_t slice) const;

    uint32_t PipeFromCoord(Coord coord, uint32_t pipeSwizzle) const;
    uint32_t BankFromCoord(Coord coord, uint32_t bankSwizzle, uint32_t splitSlice) const;
};

// The coordinate bit behind each bit of an element's index in its micro tile, lowest first.
struct MicroOrder {
    struct Bit {
        AddressEquation::Channel channel;
        uint8_t position;
    };

    MicroOrder(uint32_t bitsPerElement, TileMode mode, TileType type);

    bool IsDefined() const { return count > 0; }
    std::span<const Bit> Bits() const { return {bits.data(), count}; }
    uint32_t MicroPixelIndex(Coord coord) const;
    Coord CoordOfIndex(uint32_t index) const;

    std::array<Bit, 9> bits{};
    uint32_t count = 0;
};

}  // namespace yub::addr
