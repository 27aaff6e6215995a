// A swizzle turns a surface's pipes and banks, so that surfaces used together do not queue at the same ones. In
// combined form it is the bank and pipe bits of an address, in units of 256 bytes.

#include <algorithm>

#include "driver/memory/address/library.h"
#include "driver/memory/address/macro_tile.h"

namespace yub::addr {
namespace {

constexpr uint32_t kSwizzleUnit = 256;

}  // namespace

Swizzles SurfaceAddressLibrary::SplitSwizzle(uint32_t combined, const TileDescriptor& descriptor) const {
    uint32_t bankAndPipe = combined / (pipeInterleaveBytes_ / kSwizzleUnit);
    uint32_t pipes = PipeCountOf(descriptor);
    return {bankAndPipe / pipes % std::max(descriptor.banks, 1u), bankAndPipe % pipes};
}

uint32_t SurfaceAddressLibrary::CombineSwizzle(Swizzles swizzles, const TileDescriptor& descriptor,
                                               uint64_t baseAddress) const {
    uint32_t bankAndPipe = swizzles.bank * PipeCountOf(descriptor) + swizzles.pipe;
    return bankAndPipe * (pipeInterleaveBytes_ / kSwizzleUnit) ^ Low32(baseAddress / kSwizzleUnit);
}

Status SurfaceAddressLibrary::ExtractSwizzles(const ExtractSwizzlesInput& input, ExtractSwizzlesOutput& output) const {
    Tiling tiling = input.tiling;
    Status status = Enter(input, output, tiling);
    if (status == Status::Ok) {
        output.swizzles = SplitSwizzle(input.combinedSwizzle, tiling.descriptor);
    }
    return status;
}

Status SurfaceAddressLibrary::ComputeSliceSwizzle(const SliceSwizzleInput& input, SwizzleOutput& output) const {
    Tiling tiling = input.tiling;
    if (Status status = Enter(input, output, tiling); status != Status::Ok) {
        return status;
    }
    if (tiling.descriptor.banks == 0) {
        return Status::InvalidParameter;
    }
    output.swizzle = SliceSwizzle(tiling, input.baseSwizzle, input.slice, input.baseAddress);
    return Status::Ok;
}

uint32_t SurfaceAddressLibrary::SliceSwizzle(const Tiling& tiling, uint32_t baseSwizzle, uint32_t slice,
                                             uint64_t baseAddress) const {
    if (!IsMacroTiled(tiling.mode)) {
        return 0;
    }
    MacroTile tile = MacroTileOf(tiling);
    Swizzles base = SplitSwizzle(baseSwizzle, tile.shape);
    Swizzles turned{(base.bank + tile.BankRotation(slice)) % tile.shape.banks,
                    (base.pipe + tile.PipeRotation(slice)) % tile.pipes};
    return CombineSwizzle(turned, tile.shape, baseAddress);
}

Status SurfaceAddressLibrary::ComputeBaseSwizzle(const BaseSwizzleInput& input, SwizzleOutput& output) const {
    Tiling tiling = input.tiling;
    if (Status status = Enter(input, output, tiling); status != Status::Ok) {
        return status;
    }
    output.swizzle = BaseSwizzle(tiling, input);
    return Status::Ok;
}

uint32_t SurfaceAddressLibrary::BaseSwizzle(const Tiling& tiling, const BaseSwizzleInput& input) const {
    if (!IsMacroTiled(tiling.mode)) {
        return 0;
    }
    uint32_t banks = std::max(tiling.descriptor.banks / (input.halveBanks ? 2 : 1), 2u);
    uint32_t index = input.surfaceIndex % banks;
    bool turnsPipes = TraitsOf(tiling.mode).rotation == TileModeTraits::Rotation::Pipes;
    Swizzles swizzles{input.indexIsBank ? index : index * (banks / 2 - 1) % banks,
                      turnsPipes ? input.surfaceIndex % PipeCountOf(tiling.descriptor) : 0};
    return CombineSwizzle(swizzles, tiling.descriptor, 0);
}

}  // namespace yub::addr
