/*
 * Builds the tiling register values that a simulated chip reports, from its family and its number
 * of memory pipes. MakeTileTables fills the general registers and picks one of two layouts: family
 * 110 carries the macro tile shape inside each tile mode, while the others keep it in a separate
 * macro mode table. Both layouts start from a fixed table of 32 rows, whose position is the
 * register index, and share the helpers that shape macro tiles. Sizes are encoded as base-2
 * logarithms, so the helpers depend on powers of two.
 */
#include "sim/kmd/tile_tables.h"

#include <algorithm>
#include <bit>

#include "driver/memory/address/tile_registers.h"

namespace yub::sim {
namespace {

using addr::TileMode;
using addr::TileType;
using enum addr::TileMode;
using namespace addr::tile_mode_register;

constexpr TileType kDisplay = TileType::Display, kThin = TileType::Thin, kDepth = TileType::Depth,
                   kRotated = TileType::Rotated, kThick = TileType::Thick;
// Serves as the row size reported in tileConfig and as the tile split of rows that have no smaller
// one.
constexpr uint32_t kRowBytes = 4096;
constexpr uint32_t kInterleaveBytes = 256;
constexpr uint32_t kPageBytes = 65536;

// Counts trailing zero bits, which is the logarithm only for powers of two; 0 would give 32, so
// callers keep their arguments at 1 or more.
uint32_t Log2(uint32_t value) {
    return std::countr_zero(value);
}

uint32_t PipeConfigField(uint32_t pipes) {
    // The field holds the configuration number less one: 2, 4, 8 and 16 pipes give 0, 5, 12 and
    // 17.
    return kPipeConfig((pipes == 2 ? 1 : pipes == 4 ? 6 : pipes == 8 ? 13 : 18) - 1);
}

uint32_t MacroMode(uint32_t banks, uint32_t bankWidth, uint32_t bankHeight, uint32_t aspect) {
    using namespace addr::macro_mode_register;
    // The bank count is stored from 2 upwards: 2, 4, 8 and 16 banks become 0, 1, 2 and 3. The
    // aspect is held between 1 and the smaller of 8 and the bank count, which also turns an aspect
    // of 0 from a caller's division into 1.
    return kBanks(Log2(banks / 2)) | kBankWidth(Log2(bankWidth)) | kBankHeight(Log2(bankHeight)) |
           kMacroAspect(Log2(std::clamp(aspect, 1u, std::min(banks, 8u))));
}

// Each bank holds at least one pipe interleave of a macro tile.
uint32_t OrdinaryMacroMode(uint32_t tileBytes, uint32_t pipes) {
    // Tiles of 64 bytes get a bank height of 4, as 4 * 64 fills the 256-byte interleave; from 256
    // bytes on, a height of 1 is enough.
    return MacroMode(tileBytes >= 2048 ? 4 : 16, 1, std::max(kInterleaveBytes / tileBytes, 1u), pipes <= 4 ? 4 : 2);
}

// A macro tile is one page, as nearly square as its element size allows.
uint32_t PagedMacroMode(uint32_t tileBytes, uint32_t pipes) {
    // For 256-byte tiles and 8 pipes: 32 tiles per pipe, bank height 2, 16 banks, bank width 1, 16
    // tiles across and so an aspect of 2. That is 16 by 16 tiles, or 65536 bytes. The floor of 2
    // matters for 4096-byte tiles on 16 pipes, where the division gives 1: a single bank cannot be
    // encoded by MacroMode.
    uint32_t tilesPerPipe = std::max(kPageBytes / (pipes * tileBytes), 2u);
    uint32_t bankHeight = std::clamp(tilesPerPipe / 16, std::max(kInterleaveBytes / tileBytes, 1u), 8u);
    uint32_t banks = std::min(tilesPerPipe / bankHeight, 16u);
    uint32_t bankWidth = tilesPerPipe / (banks * bankHeight);
    // Half of the logarithm, rounded up, so an odd one makes the page wider than high: 128-byte
    // tiles give 512 to a page, 32 across and 16 down.
    uint32_t tilesAcross = 1u << (Log2(kPageBytes / tileBytes) + 1) / 2;
    return MacroMode(banks, bankWidth, bankHeight, tilesAcross / (bankWidth * pipes));
}

// Writes only tileModes; macroModes stays zero, since each tile mode here includes its own macro
// tile shape.
void FillEngine10(uint32_t pipes, TileTables& tables) {
    // The macro tile is shaped for micro tiles of `tileBytes`, which for depth is also the tile split.
    constexpr struct {
        TileMode mode;
        TileType type;
        uint32_t tileBytes = 256;
        bool isPaged = false;
    } kRows[32] = {
        {Thin2D, kDepth, 64},
        {Thin2D, kDepth, 128},
        {Thin2D, kDepth, 256},
        {Thin2D, kDepth, 128},
        {Thin1D, kDepth},
        {Thin2D, kDepth, 256, true},
        {Thin2D, kDepth, 256, true},
        {Thin2D, kDepth, 512, true},
        {LinearAligned, kDisplay},
        {Thin1D, kDisplay},
        {Thin2D, kDisplay, 64},
        {Thin2D, kDisplay, 128},
        {Thin2D, kDisplay, 256},
        {Thin1D, kThin},
        {Thin2D, kThin, 64},
        {Thin2D, kThin, 128},
        {Thin2D, kThin, 256},
        {Thin2D, kThin, 512},
        {Thick1D, kThin},
        {ExtraThick2D, kThin, 2048},
        {Thick2D, kThin, 1024},
        {Thin2D, kThin, 64, true},
        {Thin2D, kThin, 128, true},
        {Thin2D, kThin, 256, true},
        {Thin2D, kThin, 512, true},
        {Thin2D, kThin, 1024, true},
        {Thick2D, kThin, 256, true},
        {Thick2D, kThin, 512, true},
        {Thick2D, kThin, 1024, true},
        {Thick2D, kThin, 2048, true},
        {Thin2D, kThin, 2048, true},
        {LinearAligned, kDisplay},
    };
    // Row N becomes tileModes[N], so rows must not be reordered. The array mode is the
    // enumerator's own value except for ExtraThick2D, which is written as 8. Depth rows split at
    // their tile size, 512 bytes giving Log2(8) = 3; the others split at the row size, giving 6.
    std::ranges::transform(kRows, tables.tileModes.begin(), [&](const auto& row) {
        return kArrayMode(row.mode == ExtraThick2D ? 8 : ToUnderlying(row.mode)) | kNarrowType(row.type) |
               PipeConfigField(pipes) | kTileSplit(Log2((row.type == kDepth ? row.tileBytes : kRowBytes) / 64)) |
               kMacroMode((row.isPaged ? PagedMacroMode : OrdinaryMacroMode)(row.tileBytes, pipes));
    });
}

// Here the tile modes hold no macro tile shape; the shapes go to macroModes, indexed by tile size.
void FillEngine11(uint32_t pipes, bool hasThickOrder, TileTables& tables) {
    constexpr struct {
        TileMode mode;
        TileType type;
        uint32_t depthSplitBytes = kRowBytes;
        bool usesFewerPipes = false;
    } kRows[32] = {
        {Thin2D, kDepth, 64},
        {Thin2D, kDepth, 128},
        {Thin2D, kDepth, 256},
        {Thin2D, kDepth, 512},
        {Thin2D, kDepth},
        {Thin1D, kDepth},
        {PagedThin, kDepth},
        {PagedThin, kDepth, kRowBytes, true},
        {LinearAligned, kDisplay},
        {Thin1D, kDisplay},
        {Thin2D, kDisplay},
        {PagedThin, kDisplay},
        {PagedThin, kDisplay, kRowBytes, true},
        {Thin1D, kThin},
        {Thin2D, kThin},
        {Thin3D, kThin},
        {PagedThin, kThin},
        {PagedThin, kThin, kRowBytes, true},
        {Thick1D, kThin},
        {Thick1D, kThick},
        {Thick2D, kThick},
        {Thick3D, kThick},
        {PagedThick, kThick},
        {PagedThick, kThick, kRowBytes, true},
        {Thick2D, kThin},
        {ExtraThick2D, kThick},
        {ExtraThick3D, kThick},
        {Thin1D, kRotated},
        {Thin2D, kRotated},
        {PagedThin, kRotated},
        {PagedThin2D, kRotated},
        {LinearAligned, kDisplay},
    };
    std::ranges::transform(kRows, tables.tileModes.begin(), [&](const auto& row) {
        // Thickness is tested first, so a mode that is both thick and paged gets 1. The fields
        // become 0, 3 and 1 for 1, 8 and 2 samples.
        uint32_t samplesPerSplit = IsThick(row.mode) ? 1 : IsPaged(row.mode) ? 8 : 2;
        // The array mode is the position of the mode in kTileModeOfArrayMode, so each mode used in
        // kRows has to be listed there. Without the thick order, thick rows fall back to the thin
        // type but keep their array mode. Rows with fewer pipes differ from their neighbours only
        // on 16 pipes, where they use 8.
        return kArrayMode(std::ranges::find(addr::kTileModeOfArrayMode, row.mode) - addr::kTileModeOfArrayMode) |
               kType(row.type == kThick && !hasThickOrder ? kThin : row.type) |
               PipeConfigField(row.usesFewerPipes ? std::min(pipes, 8u) : pipes) |
               kTileSplit(Log2(row.depthSplitBytes / 64)) | kSampleSplit(Log2(samplesPerSplit));
    });
    // Index 0 to 6 stands for tiles of 64 to 4096 bytes, and 8 more for the paged shape of the
    // same size: 256-byte tiles use entries 2 and 10. Entries 7 and 15 stay zero.
    for (uint32_t index = 0; index < 7; ++index) {
        tables.macroModes[index] = OrdinaryMacroMode(64 << index, pipes);
        tables.macroModes[index + 8] = PagedMacroMode(64 << index, pipes);
    }
}

}  // namespace

// The interleave of 256 bytes is encoded as 0 and the row of 4096 bytes as 2; rankCode keeps its
// 0. Family 120 with 4 pipes is the one combination that goes without the thick order.
TileTables MakeTileTables(uint32_t chipFamily, uint32_t pipes) {
    TileTables tables{.tileConfig = addr::tile_config::kPipeInterleave(Log2(kInterleaveBytes / 256)) |
                                    addr::tile_config::kRowSize(Log2(kRowBytes / 1024)),
                      .bankCode = 2};
    if (chipFamily == 110) {
        FillEngine10(pipes, tables);
    } else {
        FillEngine11(pipes, !(chipFamily == 120 && pipes == 4), tables);
    }
    return tables;
}

}  // namespace yub::sim
