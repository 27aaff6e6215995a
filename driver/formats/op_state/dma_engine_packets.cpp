// The DMA engine's tiled copies, sub-window copies, predicates and fills, in the narrow chips' form and the wide
// chips' form. Like the other writers, each reports its references first and then fills exactly its reservation;
// the caller has checked the room for the packet and its references.

#include <algorithm>
#include <bit>

#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"
#include "driver/hwl/packets/copy_engine_packets.h"
#include "support/align.h"

namespace yub::iop {
namespace {

using namespace copy_engine;

// The reference codes of the host's patching scheme.
namespace ref {
constexpr uint32_t kReadLow = 84;
constexpr uint32_t kWriteLow = 85;
constexpr uint32_t kReadHigh = 115;
constexpr uint32_t kWriteHigh = 116;
constexpr uint32_t kTiledRead = 86;
constexpr uint32_t kTiledWrite = 83;
constexpr uint32_t kPredicateLow = 184;
constexpr uint32_t kPredicateHigh = 185;
constexpr uint32_t kFillLow = 120;
constexpr uint32_t kFillHigh = 121;
constexpr uint32_t kFill2Low = 136;
constexpr uint32_t kFill2High = 137;
}  // namespace ref

constexpr uint32_t kSidePerSample = surface_flag::kPerSample;

// Each side's own attribute: bit 6 of its flags.
uint32_t SideAttribute(const SurfaceDesc& surface) {
    return (surface.flags & kSidePerSample) != 0 ? 1 : 0;
}

uint32_t Log2Bytes(uint32_t bytes) {
    return std::has_single_bit(bytes) ? static_cast<uint32_t>(std::countr_zero(bytes)) : 0;
}

uint32_t SliceTilesField(const SurfaceDesc& surface) {
    return kSliceTiles(surface.pitch * surface.rowsPerSlice / 64 - 1);
}

// The tiling of one side as the packets carry it.
struct SideTiling {
    uint32_t arrayMode = 0;
    uint32_t microMode = 0;
    TilingCodes codes;
};

}  // namespace

namespace {

SideTiling TilingOf(const InternalOpDevice& device, const SurfaceDesc& surface, bool wide, bool codesFromDesc) {
    SideTiling out;
    const int32_t index = surface.tileModeIndex;
    if (index == SurfaceDesc::kNoTableEntry) {
        out.codes = wide ? surface.tilingBlock : TilingCodes{};
        return out;
    }
    if (index >= 0 && index < device.tileModeCount) {
        const uint32_t word = device.tileModes[index];
        out.arrayMode = ExtractBits(word, 2, 4);
        out.microMode = device.GetMicroField(index);
        out.codes = wide || codesFromDesc ? surface.tilingBlock : device.DecodeModeWord(index);
        return out;
    }
    // No table entry: the descriptor says it all.
    out.arrayMode = TilingModeToArrayMode(surface.tilingMode);
    out.microMode = wide ? MicroClassToWideField(surface.tileClass) : 0;
    out.codes = surface.tilingBlock;
    return out;
}

uint32_t WideTilingWord(const SideTiling& tiling, uint32_t lg) {
    const TilingCodes& c = tiling.codes;
    return kTilingElementSize(lg) | kTilingMode(tiling.arrayMode) | kTilingMicroMode(tiling.microMode) |
           kTilingSplit(c.tileSplit) | kTilingBankWidth(c.bankWidth) | kTilingBankHeight(c.bankHeight) |
           kTilingBanks(c.banks) | kTilingMacroAspect(c.macroAspect) | kTilingPipes(c.pipeConfig);
}

uint32_t NarrowTilingWord(const SideTiling& tiling, uint32_t lg, uint32_t direction) {
    const TilingCodes& c = tiling.codes;
    return kOldRowsDirection(direction != 0) | kOldRowsArrayMode(tiling.arrayMode) | kOldRowsElementSize(lg) |
           kOldRowsBankHeight(c.bankHeight) | kOldRowsBankWidth(c.bankWidth) | kOldRowsMacroAspect(c.macroAspect);
}

uint32_t NarrowRowWord(const SideTiling& tiling, uint32_t row) {
    const TilingCodes& c = tiling.codes;
    return kOldRowPosition(row) | kOldRowSplit(c.tileSplit) | kOldRowBanks(c.banks) |
           kOldRowMicroMode(tiling.microMode);
}

uint32_t NarrowPitchWord(const SurfaceDesc& surface) {
    return kOldPitchTiles(surface.pitch / 8 - 1) | kOldHeightRows(surface.rowsPerSlice - 1);
}

uint32_t NarrowSliceWord(const SurfaceDesc& surface, const SideTiling& tiling) {
    return kOldSliceTiles(surface.pitch * surface.rowsPerSlice / 64 - 1) | kOldSlicePipes(tiling.codes.pipeConfig);
}

// The wide form of a tiled side's address carries the swizzle in the low word; the narrow form is one word.
uint32_t WideTiledLow(const SurfaceDesc& surface) {
    return Low32(surface.offset) | surface.addressKey << 8;
}

uint32_t NarrowTiledAddress(const SurfaceDesc& surface) {
    return Low32(surface.offset) >> 8 | High32(surface.offset) << 24 | surface.addressKey;
}

uint32_t WideExtent(uint32_t width, uint32_t height, bool lessOne) {
    const uint32_t less = lessOne ? 1 : 0;
    return kExtentWidth(width - less) | kExtentHeight(height - less);
}

}  // namespace

void InternalOpState::DmaFixup(uint32_t allocation, uint32_t lowWord, uint32_t lowType, uint32_t lowIndex,
                               uint32_t highWord, uint32_t highType, uint32_t highIndex, uint32_t attribute) const {
    if (allocation == 0) {
        return;
    }
    device->AddAddressFixups(dmaStream, {.allocation = allocation,
                                         .lowValue = lowWord,
                                         .lowType = lowType,
                                         .extra = 0,
                                         .lowIndex = lowIndex,
                                         .highValue = highWord,
                                         .highType = highType,
                                         .highIndex = highIndex,
                                         .flags = attribute});
}

void InternalOpState::DmaSingleFixup(uint32_t allocation, uint32_t word, uint32_t type, uint32_t index,
                                     uint32_t attribute) const {
    if (allocation != 0) {
        device->AddFixup(dmaStream, {allocation, word, type, 0, index, attribute});
    }
}

void InternalOpState::WriteDmaTiledCopy(const SurfaceDesc& tiled, uint32_t startRow, const SurfaceDesc& linear,
                                        uint32_t dwords, uint32_t direction, uint64_t linearAddress) {
    if (device->IsWideChip()) {
        WriteDmaTiledCopy2(tiled, startRow, linear, dwords, direction, linearAddress);
        return;
    }
    const SideTiling tiling = TilingOf(*device, tiled, false, false);
    const uint32_t lg = Log2Bytes(device->BytesOf(tiled.format));
    const bool toLinear = direction == 1;
    const uint32_t words[] = {kOldTiledRows | kOldCount(dwords),
                              NarrowTiledAddress(tiled),
                              NarrowTilingWord(tiling, lg, direction),
                              NarrowPitchWord(tiled),
                              NarrowSliceWord(tiled, tiling),
                              kOldSliceIndex(tiled.slice),
                              NarrowRowWord(tiling, startRow),
                              OldDwordAddress(linearAddress),
                              OldAddressHigh(linearAddress)};
    DmaFixup(linear.allocation, words[7], toLinear ? ref::kWriteLow : ref::kReadLow, 7, words[8],
             toLinear ? ref::kWriteHigh : ref::kReadHigh, 8, SideAttribute(linear));
    DmaSingleFixup(tiled.allocation, words[1], toLinear ? ref::kTiledRead : ref::kTiledWrite, 1, SideAttribute(tiled));
    if (uint32_t* space = Take(dmaStream, std::size(words))) {
        std::ranges::copy(words, space);
    }
}

void InternalOpState::WriteDmaTiledCopy2(const SurfaceDesc& tiled, uint32_t startRow, const SurfaceDesc& linear,
                                         uint32_t dwords, uint32_t direction, uint64_t linearAddress) {
    const SideTiling tiling = TilingOf(*device, tiled, true, true);
    const uint32_t tiledLg = Log2Bytes(device->BytesOf(tiled.format));
    const uint32_t linearBytes = device->BytesOf(linear.format);
    const bool toLinear = direction == 1;
    const uint32_t words[] = {kTiledRows | kDirection(toLinear),
                              WideTiledLow(tiled),
                              High32(tiled.offset),
                              kRowsPitchTiles(tiled.pitch / 8 - 1) | kRowsHeight(tiled.rowsPerSlice - 1),
                              SliceTilesField(tiled),
                              WideTilingWord(tiling, tiledLg),
                              kPointY(startRow),
                              kSliceIndex(tiled.slice),
                              Low32(linearAddress),
                              High32(linearAddress),
                              kLinearPitchBytes(linear.pitch * linearBytes - 1),
                              kTiledRowsCount(dwords)};
    DmaFixup(linear.allocation, words[8], toLinear ? ref::kWriteLow : ref::kReadLow, 8, words[9],
             toLinear ? ref::kWriteHigh : ref::kReadHigh, 9, SideAttribute(linear));
    DmaFixup(tiled.allocation, words[1], toLinear ? ref::kReadLow : ref::kWriteLow, 1, words[2],
             toLinear ? ref::kReadHigh : ref::kWriteHigh, 2, SideAttribute(tiled));
    if (uint32_t* space = Take(dmaStream, std::size(words))) {
        std::ranges::copy(words, space);
    }
}

void InternalOpState::WriteDmaTiledSubWindow(const SurfaceDesc& tiled, DmaPoint tiledCorner, const SurfaceDesc& linear,
                                             DmaPoint linearCorner, uint32_t width, uint32_t height, uint32_t direction,
                                             uint32_t attribute) {
    if (device->IsWideChip()) {
        WriteDmaTiledSubWindow2(tiled, tiledCorner, linear, linearCorner, width, height, direction, attribute);
        return;
    }
    const bool noEntry = tiled.tileModeIndex == addr::kNoTileIndex;
    const SideTiling tiling = TilingOf(*device, tiled, false, noEntry);
    const uint32_t lg = Log2Bytes(device->BytesOf(tiled.format));
    const uint32_t bytes = device->BytesOf(linear.format);
    const uint64_t start = linear.offset + (uint64_t{linearCorner.y} * linear.pitch + linearCorner.x) * uint64_t{bytes};
    const bool toLinear = direction == 1;
    const uint32_t words[] = {kOldTiledSubWindow,
                              NarrowTiledAddress(tiled),
                              NarrowTilingWord(tiling, lg, direction),
                              NarrowPitchWord(tiled),
                              NarrowSliceWord(tiled, tiling),
                              kOldSliceIndex(tiled.slice) | kOldRowPosition(tiledCorner.x),
                              NarrowRowWord(tiling, tiledCorner.y),
                              OldDwordAddress(start),
                              kOldPitch(linear.pitch * bytes) | OldAddressHigh(start),
                              linear.rowsPerSlice * linear.pitch * bytes,
                              kExtentWidth(width) | kExtentHeight(height),
                              kDepthOne};
    DmaSingleFixup(tiled.allocation, words[1], toLinear ? ref::kTiledRead : ref::kTiledWrite, 1,
                   toLinear ? 0 : attribute);
    DmaFixup(linear.allocation, words[7], toLinear ? ref::kWriteLow : ref::kReadLow, 7, words[8],
             toLinear ? ref::kWriteHigh : ref::kReadHigh, 8, toLinear ? attribute : 0);
    if (uint32_t* space = Take(dmaStream, std::size(words))) {
        std::ranges::copy(words, space);
    }
}

void InternalOpState::WriteDmaTiledSubWindow2(const SurfaceDesc& tiled, DmaPoint tiledCorner, const SurfaceDesc& linear,
                                              DmaPoint linearCorner, uint32_t width, uint32_t height,
                                              uint32_t direction, uint32_t) {
    const bool lessOne = device->HasChipFlag(chip_flag::kPacketFiller);
    const SideTiling tiling = TilingOf(*device, tiled, true, true);
    const uint32_t lg = Log2Bytes(device->BytesOf(tiled.format));
    const bool toLinear = direction == 1;
    const uint32_t words[] = {kTiledSubWindow | kDirection(toLinear),
                              WideTiledLow(tiled),
                              High32(tiled.offset),
                              kPointX(tiledCorner.x) | kPointY(tiledCorner.y),
                              kSliceIndex(tiled.slice) | kTiledPitchField(tiled.pitch / 8 - 1),
                              SliceTilesField(tiled),
                              WideTilingWord(tiling, lg),
                              Low32(linear.offset),
                              High32(linear.offset),
                              kPointX(linearCorner.x) | kPointY(linearCorner.y),
                              kLinearPitchField(linear.pitch - 1),
                              kSliceField(linear.pitch * linear.rowsPerSlice - 1),
                              WideExtent(width, height, lessOne),
                              lessOne ? 0 : kDepthOne};
    DmaFixup(linear.allocation, words[7], toLinear ? ref::kWriteLow : ref::kReadLow, 7, words[8],
             toLinear ? ref::kWriteHigh : ref::kReadHigh, 8, SideAttribute(linear));
    DmaFixup(tiled.allocation, words[1], toLinear ? ref::kReadLow : ref::kWriteLow, 1, words[2],
             toLinear ? ref::kReadHigh : ref::kWriteHigh, 2, SideAttribute(tiled));
    if (uint32_t* space = Take(dmaStream, std::size(words))) {
        std::ranges::copy(words, space);
    }
}

void InternalOpState::WriteDmaLinearSubWindow(const SurfaceDesc& source, DmaPoint sourceCorner,
                                              const SurfaceDesc& destination, DmaPoint destinationCorner,
                                              uint32_t width, uint32_t height, uint32_t attribute) {
    if (device->IsWideChip()) {
        WriteDmaLinearSubWindow2(source, sourceCorner, destination, destinationCorner, width, height, attribute);
        return;
    }
    const uint32_t sourceBytes = device->BytesOf(source.format);
    const uint32_t destinationBytes = device->BytesOf(destination.format);
    auto start = [](const SurfaceDesc& surface, DmaPoint corner, uint32_t bytes) {
        return surface.offset + (uint64_t{corner.y} * surface.pitch + corner.x) * uint64_t{bytes};
    };
    const uint64_t from = start(source, sourceCorner, sourceBytes);
    const uint64_t to = start(destination, destinationCorner, destinationBytes);
    const uint32_t words[] = {kOldLinearSubWindow,
                              OldDwordAddress(from),
                              kOldPitch(source.pitch * sourceBytes) | OldAddressHigh(from),
                              source.rowsPerSlice * source.pitch * sourceBytes,
                              OldDwordAddress(to),
                              kOldPitch(destination.pitch * destinationBytes) | OldAddressHigh(to),
                              destination.rowsPerSlice * destination.pitch * destinationBytes,
                              kExtentWidth(width) | kExtentHeight(height),
                              kDepthOne | kOldElementSize(Log2Bytes(sourceBytes))};
    DmaFixup(source.allocation, words[1], ref::kReadLow, 1, words[2], ref::kReadHigh, 2, 0);
    DmaFixup(destination.allocation, words[4], ref::kWriteLow, 4, words[5], ref::kWriteHigh, 5, attribute);
    if (uint32_t* space = Take(dmaStream, std::size(words))) {
        std::ranges::copy(words, space);
    }
}

void InternalOpState::WriteDmaLinearSubWindow2(const SurfaceDesc& source, DmaPoint sourceCorner,
                                               const SurfaceDesc& destination, DmaPoint destinationCorner,
                                               uint32_t width, uint32_t height, uint32_t attribute) {
    const bool lessOne = device->HasChipFlag(chip_flag::kPacketFiller);
    const uint32_t lg = Log2Bytes(device->BytesOf(source.format));
    const uint32_t words[] = {kLinearSubWindow | kSubWindowElementSize(lg),
                              Low32(source.offset),
                              High32(source.offset),
                              kPointX(sourceCorner.x) | kPointY(sourceCorner.y),
                              kSliceIndex(source.slice) | kLinearPitchField(source.pitch - 1),
                              kSliceField(source.pitch * source.rowsPerSlice - 1),
                              Low32(destination.offset),
                              High32(destination.offset),
                              kPointX(destinationCorner.x) | kPointY(destinationCorner.y),
                              kSliceIndex(destination.slice) | kLinearPitchField(destination.pitch - 1),
                              kSliceField(destination.pitch * destination.rowsPerSlice - 1),
                              WideExtent(width, height, lessOne),
                              lessOne ? 0 : kDepthOne};
    DmaFixup(source.allocation, words[1], ref::kReadLow, 1, words[2], ref::kReadHigh, 2, 0);
    DmaFixup(destination.allocation, words[6], ref::kWriteLow, 6, words[7], ref::kWriteHigh, 7, attribute);
    if (uint32_t* space = Take(dmaStream, std::size(words))) {
        std::ranges::copy(words, space);
    }
}

void InternalOpState::WriteDmaTiledToTiled(const SurfaceDesc& source, DmaPoint sourceCorner,
                                           const SurfaceDesc& destination, DmaPoint destinationCorner, uint32_t width,
                                           uint32_t height, uint32_t attribute) {
    if (device->IsWideChip()) {
        WriteDmaTiledToTiled2(source, sourceCorner, destination, destinationCorner, width, height, attribute);
        return;
    }
    const SideTiling from = TilingOf(*device, source, false, false);
    const SideTiling to = TilingOf(*device, destination, false, false);
    const TilingCodes& c = from.codes;
    const uint32_t lg = Log2Bytes(device->BytesOf(source.format));
    const uint32_t sourceTiling = kOldPairSplit(c.tileSplit) | kOldPairBanks(c.banks) |
                                  kOldPairMicroMode(from.microMode) | kOldPairMacroAspect(c.macroAspect) |
                                  kOldPairBankWidth(c.bankWidth) | kOldPairBankHeight(c.bankHeight) |
                                  kOldPairElementSize(lg) | kOldPairArrayMode(from.arrayMode);
    const uint32_t words[] = {kOldTiledToTiled,
                              NarrowTiledAddress(source),
                              NarrowPitchWord(source),
                              NarrowSliceWord(source, from),
                              NarrowTiledAddress(destination),
                              NarrowPitchWord(destination),
                              NarrowSliceWord(destination, to),
                              sourceTiling,
                              kOldPairDestinationTile(destinationCorner.x / 8) | kOldPairSourceTile(sourceCorner.x / 8),
                              kOldPairDestinationTile(destinationCorner.y / 8) | kOldPairSourceTile(sourceCorner.y / 8),
                              kOldPairDestinationSlice(destination.slice) | kOldPairSourceSlice(source.slice),
                              kExtentWidth(AlignDown(width, 8u)) | kExtentHeight(AlignDown(height, 8u)),
                              kDepthOne};
    DmaSingleFixup(source.allocation, words[1], ref::kTiledRead, 1, 0);
    DmaSingleFixup(destination.allocation, words[4], ref::kTiledWrite, 4, attribute);
    if (uint32_t* space = Take(dmaStream, std::size(words))) {
        std::ranges::copy(words, space);
    }
}

void InternalOpState::WriteDmaTiledToTiled2(const SurfaceDesc& source, DmaPoint sourceCorner,
                                            const SurfaceDesc& destination, DmaPoint destinationCorner, uint32_t width,
                                            uint32_t height, uint32_t attribute) {
    const bool inTiles = device->HasChipFlag(chip_flag::kPacketFiller);
    const SideTiling from = TilingOf(*device, source, true, true);
    SideTiling to = TilingOf(*device, destination, true, true);
    to.microMode = 0;
    const uint32_t lg = Log2Bytes(device->BytesOf(source.format));
    const uint32_t extent = inTiles ? kTileExtentWidth(width / 8 - 1) | kTileExtentHeight(height / 8 - 1)
                                    : kExtentWidth(width) | kExtentHeight(height);
    const uint32_t words[] = {kTiledToTiled,
                              WideTiledLow(source),
                              High32(source.offset),
                              kPointX(sourceCorner.x) | kPointY(sourceCorner.y),
                              kSliceIndex(source.slice) | kTiledPitchField(source.pitch / 8 - 1),
                              SliceTilesField(source),
                              WideTilingWord(from, lg),
                              WideTiledLow(destination),
                              High32(destination.offset),
                              kPointX(destinationCorner.x) | kPointY(destinationCorner.y),
                              kSliceIndex(destination.slice) | kTiledPitchField(destination.pitch / 8 - 1),
                              SliceTilesField(destination),
                              WideTilingWord(to, 0),
                              extent,
                              inTiles ? 0 : kDepthOne};
    DmaFixup(source.allocation, words[1], ref::kReadLow, 1, words[2], ref::kReadHigh, 2, 0);
    DmaFixup(destination.allocation, words[7], ref::kWriteLow, 7, words[8], ref::kWriteHigh, 8, attribute);
    if (uint32_t* space = Take(dmaStream, std::size(words))) {
        std::ranges::copy(words, space);
    }
}

void InternalOpState::WriteDmaPredicate(uint32_t allocation, uint32_t dwords, uint64_t address) {
    if (device->IsWideChip()) {
        WriteDmaPredicate2(allocation, dwords, address);
        return;
    }
    const uint32_t words[] = {kOldCondition | kConditionCount(dwords), OldDwordAddress(address),
                              OldAddressHigh(address)};
    DmaFixup(allocation, words[1], ref::kPredicateLow, 1, words[2], ref::kPredicateHigh, 2, 0);
    if (uint32_t* space = Take(dmaStream, std::size(words))) {
        std::ranges::copy(words, space);
    }
}

void InternalOpState::WriteDmaPredicate2(uint32_t allocation, uint32_t dwords, uint64_t address) {
    const uint32_t words[] = {kCondition, Low32(address), High32(address), kConditionCount(dwords)};
    DmaFixup(allocation, words[1], ref::kPredicateLow, 1, words[2], ref::kPredicateHigh, 2, 0);
    if (uint32_t* space = Take(dmaStream, std::size(words))) {
        std::ranges::copy(words, space);
    }
}

void InternalOpState::WriteDmaFill(uint32_t allocation, uint32_t bytes, uint32_t value, uint32_t attribute,
                                   uint64_t address) {
    const uint32_t words[] = {kOldFill | kOldCount(bytes / 4), OldDwordAddress(address), value,
                              kOldFillHigh(OldAddressHigh(address))};
    DmaFixup(allocation, words[1], ref::kFillLow, 1, words[3], ref::kFillHigh, 3, attribute);
    if (uint32_t* space = Take(dmaStream, std::size(words))) {
        std::ranges::copy(words, space);
    }
}

void InternalOpState::WriteDmaFill2(uint32_t allocation, uint32_t bytes, uint32_t value, bool byteMode,
                                    uint32_t attribute, uint64_t address) {
    const uint32_t words[] = {kFill | FillDwords(!byteMode), Low32(address), High32(address), value,
                              kFillCount(byteMode ? bytes : bytes & ~3u)};
    DmaFixup(allocation, words[1], ref::kFill2Low, 1, words[2], ref::kFill2High, 2, attribute);
    if (uint32_t* space = Take(dmaStream, std::size(words))) {
        std::ranges::copy(words, space);
    }
}

void InternalOpState::WriteZeroDword() {
    if (uint32_t* space = Take(dmaStream, 1)) {
        *space = 0;
    }
}

}  // namespace yub::iop
