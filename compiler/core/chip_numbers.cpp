// From an adapter's family and revision to the client's chip id, and from that to the compiler's generation.

#include <iterator>

#include "compiler/include/client.h"

namespace yub::sc {
namespace {

struct ChipRange {
    uint32_t family;
    uint32_t chipId;
    uint32_t firstRevision = 0;
    uint32_t lastRevision = UINT32_MAX;
};

// The first row that matches holds.
constexpr ChipRange kChips[] = {
    {70, 1},          {71, 3, 41, 60},    {71, 2},   {72, 3, 41, 60}, {72, 2},   {75, 5},   {81, 4, 1, 20},
    {81, 6},          {82, 4, 1, 20},     {82, 6},   {85, 6},         {90, 7},   {91, 7},   {95, 7},
    {100, 7, 20, 79}, {100, 9},           {105, 10}, {110, 11},       {120, 12}, {125, 12}, {130, 13},
    {135, 13, 1, 32}, {135, 14, 33, 254},
};

constexpr uint32_t kGenerationOfChipId[] = {0, 1, 2, 4, 5, 3, 6, 7, 10, 11, 12, 13, 14, 15, 16};

}  // namespace

uint32_t ScChipFromFamily(uint32_t family, uint32_t revision) {
    for (const ChipRange& chip : kChips) {
        if (chip.family == family && revision >= chip.firstRevision && revision <= chip.lastRevision) {
            return chip.chipId;
        }
    }
    return 0;
}

uint32_t ScChipGenerationFromChipId(uint32_t chipId) {
    return chipId < std::size(kGenerationOfChipId) ? kGenerationOfChipId[chipId] : 0;
}

}  // namespace yub::sc
