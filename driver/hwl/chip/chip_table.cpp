/*
 * Looks a chip up by family and revision in a constant table and works out limits from the row it
 * finds. The free functions take plain numbers, so a caller without a row can use the same
 * arithmetic, and the row's own members only pass its columns on to them. The table never changes,
 * so the pointer that a lookup returns stays valid for the whole run.
 */
#include "driver/hwl/chip/chip_table.h"

#include <algorithm>
#include <bit>
#include <iterator>

namespace yub {
namespace {

using enum ChipGeneration;
using enum ChipTrait;

// The first row that fits counts.
// clang-format off
constexpr ChipDescription kChips[] = {
    //                             engines   units ring  wave  prims offchip reserved
    {{110, 0, 19},         Gen110, 2, 2,     8,    32,   0,    1792, 64,     6, 12},
    {{110, 20, 39},        Gen110, 2, 2,     5,    32,   0,    1792, 64,     4, 8},
    {{110, 40, 59},        Gen110, 1, 2,     5,    32,   0,    1792, 64,     2, 4},
    {{110, 60, 69},        Gen110, 1, 1,     6,    16,   16,   768,  64,     2, 4, Reserved486},
    {kChipF110Rev70Up,     Gen110, 1, 1,     5,    16,   16,   768,  64,     1, 2, Reserved486},
    {{120, 0, 19},         Gen120, 4, 1,     7,    32,   0,    1792, 64,     4, 8},
    {kChipF120Rev20to39,   Gen120, 2, 1,     7,    32,   0,    1792, 128,    2, 4},
    {kChipF120Rev40to59,   Gen120, 4, 1,     11,   32,   0,    1792, 128,    8, 16},
    {kChipF125Rev129to254, Gen120, 1, 1,     2,    16,   16,   256,  64,     1, 2,
     {HighAddressRegisters, HullInfoOption, Reserved427}},
    {kChipF125,            Gen120, 1, 1,     8,    16,   16,   768,  64,     2, 4, {HighAddressRegisters, Reserved498}},
    {kChipF130Rev0to19,    Gen130, 1, 1,     6,    16,   16,   768,  128,    0, 2},
    {kChipF130Rev20to39,   Gen130, 4, 1,     8,    32,   32,   1792, 128,    0, 16},
    {kChipF130Rev60to79,   Gen130, 4, 1,     16,   32,   32,   1792, 128,    8, 16},
    {kChipF135Rev1to32,    Gen130, 1, 1,     8,    16,   16,   768,  64,     2, 4, HighAddressRegisters},
    {kChipF135Rev33to64,   Gen130, 1, 1,     4,    16,   16,   256,  128,    0, 2},
};
// clang-format on

}  // namespace

// For example, four engines with 128 buffers each make 512, cut to 508 on Gen120, and two engines
// with 64 each make 128, cut to 126 on Gen110.
uint32_t OffchipBufferLimit(ChipGeneration generation, uint32_t engines, uint32_t buffersPerEngine) {
    return std::min(engines * buffersPerEngine, generation >= Gen120 ? 508u : 126u);
}

uint32_t OffchipBufferLimitOfUnits(ChipGeneration generation, uint32_t engines, uint32_t arrays, uint32_t unitsPerArray,
                                   uint32_t buffersPerEngine) {
    constexpr uint32_t kPerUnit = 4;
    const uint32_t units = engines * arrays * unitsPerArray;
    // One engine with one array of two units gets 8 buffers here, even where the engine's own
    // share is 64. The 0 for Gen110 makes ConfigureForChip leave the setting at its earlier value.
    return generation >= Gen120 ? std::min(OffchipBufferLimit(generation, engines, buffersPerEngine), units * kPerUnit)
                                : 0;
}

uint32_t MostUnitsPerArray(ChipGeneration generation, uint32_t engines, uint32_t arrays,
                           std::span<const uint32_t> masks) {
    int most = 0;
    for (uint32_t engine = 0; engine < engines; ++engine) {
        for (uint32_t array = 0; array < arrays; ++array) {
            // The stride on Gen110 is two masks for each engine even if an engine has a single
            // array, so engine 1 starts at mask 2.
            const uint32_t index = generation == Gen110 ? 2 * engine + array : engine;
            if (index < masks.size()) {
                most = std::max(most, std::popcount(masks[index]));
            }
        }
    }
    return static_cast<uint32_t>(most);
}

uint32_t ChipDescription::MaxOffchipBuffers() const {
    return OffchipBufferLimit(generation, engineCount, offchipBuffersPerEngine);
}

uint32_t ChipDescription::DefaultOffchipBuffers() const {
    return OffchipBufferLimitOfUnits(generation, engineCount, arraysPerEngine, maxUnitsPerArray,
                                     offchipBuffersPerEngine);
}

uint32_t ChipDescription::CountUnitsPerArray(std::span<const uint32_t> masks) const {
    return MostUnitsPerArray(generation, engineCount, arraysPerEngine, masks);
}

const ChipDescription* FindChip(ChipId chip) {
    // Ranges overlap: family 125 revision 200 fits both the row for revisions 129 to 254 and the
    // row for the whole family. The search stops at the first match, so the narrower row has to
    // stand first.
    const auto row = std::ranges::find_if(kChips, [&](const ChipDescription& row) { return row.chips.Contains(chip); });
    return row != std::end(kChips) ? row : nullptr;
}

bool IsChipF110DeviceListed(ChipId chip, uint32_t deviceId) {
    constexpr uint32_t kListed[] = {0x6600, 0x6601, 0x6602, 0x6606, 0x6607, 0x6621, 0x6623};
    return chip.family == 110 && std::ranges::count(kListed, deviceId) != 0;
}

}  // namespace yub
