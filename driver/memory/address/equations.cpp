// Address equations give the offset of an element inside its micro or macro tile in a form that a shader can evaluate.

#include <algorithm>
#include <bit>

#include "driver/memory/address/library.h"
#include "driver/memory/address/macro_tile.h"

namespace yub::addr {
namespace {

using Channel = AddressEquation::Channel;

class EquationBuilder {
public:
    explicit EquationBuilder(uint32_t sizeClass) : sizeClass_(sizeClass) {}

    std::optional<AddressEquation> Result() const { return fits_ ? std::optional(equation_) : std::nullopt; }

    void BuildMicroEquation(const Tiling& tiling) {
        for (uint32_t bit = 0; bit < sizeClass_; ++bit) {
            Append(Channel::X, bit);
        }
        MicroOrder order(8 << sizeClass_, tiling.mode, tiling.type);
        fits_ = order.IsDefined();
        for (auto [channel, position] : order.Bits()) {
            Append(channel, channel == Channel::X ? position + sizeClass_ : position);
        }
    }

    // The pipe and bank bits go in above the pipe interleave.
    void BuildMacroEquation(const MacroTile& tile, uint32_t interleaveBytes) {
        for (uint32_t step = 1; step < tile.shape.bankWidth; step *= 2) {
            Append(Channel::X, std::countr_zero(step * tile.pipes * kMicroTileSide) + sizeClass_);
        }
        for (uint32_t step = 1; step < tile.shape.bankHeight; step *= 2) {
            Append(Channel::Y, std::countr_zero(step * kMicroTileSide));
        }
        uint32_t position = std::countr_zero(interleaveBytes);
        uint32_t offsetBits = equation_.bitCount;
        fits_ &= offsetBits >= position;
        BuildPipeEquation(tile);
        BuildBankEquation(tile);
        for (auto& plane : equation_.planes) {
            if (fits_) {
                std::rotate(&plane[position], plane.data() + offsetBits, plane.data() + equation_.bitCount);
            }
        }
    }

private:
    // One address bit for each bit of the pipe number; a pipe configuration without a table has no equation.
    void BuildPipeEquation(const MacroTile& tile) {
        std::span<const XorBit> bits = PipeBits(tile.shape.pipeConfig);
        fits_ &= !bits.empty();
        for (XorBit bit : bits) {
            Append(tile, bit);
        }
    }

    // One address bit for each bit of the bank number.
    void BuildBankEquation(const MacroTile& tile) {
        for (uint32_t bit = 0; bit < tile.BankBitCount(); ++bit) {
            Append(tile, tile.BankBit(bit));
        }
    }

    void AddSource(uint32_t plane, Channel channel, uint32_t bit) {
        fits_ &= plane < equation_.planes.size() && equation_.bitCount < AddressEquation::kMaxBits;
        if (fits_) {
            equation_.planes[plane][equation_.bitCount] = {true, channel, static_cast<uint8_t>(bit)};
        }
    }

    void Append(Channel channel, uint32_t bit) {
        AddSource(0, channel, bit);
        ++equation_.bitCount;
    }

    void Append(const MacroTile& tile, XorBit bit) {
        if (RepeatsEveryMacroTile(tile.mode)) {
            bit = {bit.xBits % tile.Width(), bit.yBits % tile.Height()};
        }
        uint32_t plane = 0;
        for (auto [channel, bits] : {std::pair{Channel::X, bit.xBits << sizeClass_}, {Channel::Y, bit.yBits}}) {
            for (; bits != 0; bits &= bits - 1) {
                AddSource(plane++, channel, std::countr_zero(bits));
            }
        }
        ++equation_.bitCount;
    }

    uint32_t sizeClass_;
    AddressEquation equation_;
    bool fits_ = true;
};

bool CanHaveEquation(const Tiling& tiling, uint32_t bitsPerElement) {
    TileMode mode = tiling.mode;
    if (IsLinear(mode) || !TraitsOf(mode).hasLayout || (tiling.type == TileType::Depth && bitsPerElement > 32)) {
        return false;
    }
    return IsMicroTiled(mode) || ((mode == TileMode::Thin2D || IsPaged(mode)) &&
                                  MicroTileBytes(mode, bitsPerElement) <= tiling.descriptor.tileSplitBytes);
}

}  // namespace

SurfaceAddressLibrary::EquationKey SurfaceAddressLibrary::EquationKeyOf(uint32_t sizeClass,
                                                                        const Tiling& tiling) const {
    EquationKey key{sizeClass, tiling.mode, tiling.type == TileType::Depth ? TileType::Thin : tiling.type,
                    MacroTileOf(tiling).shape};
    key.shape.tileSplitBytes = 0;
    return key;
}

void SurfaceAddressLibrary::BuildAddressEquations() {
    auto indexFor = [&](uint32_t sizeClass, Tiling tiling) -> int8_t {
        ComputeMacroModeIndex(tiling, {}, 8 << sizeClass, 1);
        if (!CanHaveEquation(tiling, 8 << sizeClass) || !MacroTileOf(tiling).IsValid()) {
            return -1;
        }
        EquationKey key = EquationKeyOf(sizeClass, tiling);
        uint32_t index =
            std::find(equationKeys_.begin(), equationKeys_.begin() + equationCount_, key) - equationKeys_.begin();
        if (index < equationCount_) {
            return index;
        }
        EquationBuilder builder(sizeClass);
        builder.BuildMicroEquation(tiling);
        if (IsMacroTiled(tiling.mode)) {
            builder.BuildMacroEquation(MacroTileOf(tiling), pipeInterleaveBytes_);
        }
        if (!builder.Result() || index == kMaxEquations) {
            return -1;
        }
        equationKeys_[index] = key;
        equations_[equationCount_++] = *builder.Result();
        return index;
    };
    for (uint32_t sizeClass = 0; sizeClass < kElementSizeClasses; ++sizeClass) {
        for (int32_t tileIndex = 0; IsInTable(tileIndex); ++tileIndex) {
            equationIndices_[sizeClass][tileIndex] = indexFor(sizeClass, {.tileIndex = tileIndex});
        }
    }
}

// The equation of the surface's tile index is made for that entry's own tiling. A surface whose mode was changed on
// the way keeps the descriptor of the entry it started from, so the entry it ends up with may have an equation for
// another descriptor: that one would give wrong addresses. Nor has an element of a size between the classes one: the
// equation of the class below would count its bytes as a smaller element's.
int32_t SurfaceAddressLibrary::EquationIndexOf(const Tiling& tiling, uint32_t bitsPerElement) const {
    if (!IsInTable(tiling.tileIndex) || bitsPerElement < 8 || bitsPerElement > 8u << (kElementSizeClasses - 1) ||
        !std::has_single_bit(bitsPerElement)) {
        return -1;
    }
    uint32_t sizeClass = std::bit_width(bitsPerElement / 8) - 1;
    int32_t index = equationIndices_[sizeClass][tiling.tileIndex];
    return index >= 0 && CanHaveEquation(tiling, bitsPerElement) &&
                   equationKeys_[index] == EquationKeyOf(sizeClass, tiling)
               ? index
               : -1;
}

}  // namespace yub::addr
