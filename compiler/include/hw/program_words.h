#pragma once

#include "support/bits.h"

// The fields of the state registers that say how a shader's waves are started.

namespace yub::sc {

// A stage's first resource word, which the driver packs.
namespace resource_word {
inline constexpr uint32_t kVgprGranule = 4;
inline constexpr uint32_t kSgprGranule = 8;

inline constexpr BitField<0, 6> kVgprGranulesLessOne;
inline constexpr BitField<6, 4> kSgprGranulesLessOne;
inline constexpr BitField<12, 8> kFloatMode;  // The low byte of the mode register.
inline constexpr BitFlag<21> kClampNanToZero;
inline constexpr BitFlag<23> kIeeeMode;
// Of a vertex, export or local stage: how many vector registers the hardware loads after the vertex's index.
inline constexpr BitField<24, 2> kVertexInputComponents;

// The register counts as the word holds them. The scalar count is taken one register up and kept to its four bits.
constexpr uint32_t VgprGranulesLessOne(uint32_t registers) {
    return registers == 0 ? 0 : (registers - 1) / kVgprGranule;
}
constexpr uint32_t SgprGranulesLessOne(uint32_t registers) {
    return ((registers + 1) / kSgprGranule) & kSgprGranulesLessOne.kMax;
}
}  // namespace resource_word

// The second, which the compiler packs. A flag loads a scalar register after the user data.
namespace program_word {
inline constexpr BitFlag<0> kScratch;
inline constexpr BitField<1, 5> kUserSgprs;

inline constexpr BitFlag<7> kOffchipTessellation;  // Of a hull, export or vertex stage.
inline constexpr BitFlag<8> kHullGroupInfo;

inline constexpr BitField<8, 4> kStreamOutBuffers;
inline constexpr BitFlag<12> kStreams;
inline constexpr BitFlag<24> kVertexWaveOrder;

inline constexpr BitFlag<7> kPixelWaveOrder;
inline constexpr BitField<8, 24> kPixelLdsUnits;

inline constexpr BitFlag<7> kGroupIdX;
inline constexpr BitFlag<8> kGroupIdY;
inline constexpr BitFlag<9> kGroupIdZ;
inline constexpr BitFlag<10> kComputeGroupInfo;
inline constexpr BitField<11, 2> kLastThreadId;
inline constexpr BitField<15, 9> kComputeLdsUnits;
}  // namespace program_word

// How the scratch ring is divided among the waves.
namespace scratch_ring_word {
inline constexpr uint32_t kUnitBytes = 1024;

inline constexpr BitField<0, 12> kWaves;
inline constexpr BitField<12, 13> kUnitsPerWave;
}  // namespace scratch_ring_word

}  // namespace yub::sc
