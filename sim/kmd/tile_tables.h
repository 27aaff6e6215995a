#pragma once

#include <array>
#include <cstdint>

namespace yub::sim {

// The tiling registers as the kernel-mode driver programs and reports them.
struct TileTables {
    uint32_t tileConfig = 0;
    uint32_t bankCode = 0;
    uint32_t rankCode = 0;
    std::array<uint32_t, 32> tileModes{};
    std::array<uint32_t, 16> macroModes{};
};

// For a chip family (110 to 135) with 2, 4, 8 or 16 memory pipes.
TileTables MakeTileTables(uint32_t chipFamily, uint32_t pipes);

}  // namespace yub::sim
