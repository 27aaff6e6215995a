#pragma once

// What more than one part of the shader state's commit reads: the stages' change bits, the patch sizes, and the
// chip's generation fields as the shader state reads them.

#include <array>
#include <cstdint>

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/packets/registers.h"
#include "support/bits.h"

namespace yub::shaderstate {

// The change-mask bit of each stage, by DDI stage number.
constexpr std::array<uint32_t, 6> kStageChangeBit = {0x20, 0x1, 0x8, 0x10, 0x2, 0x4};
constexpr uint32_t kAllStageChanges = 0x3F;

constexpr uint32_t kPatchListType = ToUnderlying(packets::PrimitiveType::Patch);
constexpr uint32_t kPatchGroupDivisor = 256;
// Bytes of a patch constant register.
constexpr uint32_t kPatchConstantBytes = 16;

// The first chips take the primitive setup as three registers (the primitive type a configuration register) and
// keep the on-chip geometry sizes out of the context; the later ones take it in a draw preamble.
inline bool WritesPrimitiveSetupByRegisters(const HwlChipSettings& s) {
    return s.IsGen110();
}
inline bool RefinesGroupWord(const HwlChipSettings& s) {
    return s.IsGen120OrLater();
}
inline bool ForcesGroupFields(const HwlChipSettings& s) {
    return s.IsGen130();
}

inline bool Has(uint32_t word, uint32_t bits) {
    return (word & bits) != 0;
}

}  // namespace yub::shaderstate
