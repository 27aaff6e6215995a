#pragma once

#include <cstdint>

#include "support/bits.h"

// The packets of the copy engines, which are not type-3 packets: those of the later families carry an opcode and a
// sub-opcode in their first byte pair, those of family 110 an opcode in the top nibble and a sub-opcode below it.
namespace yub::copy_engine {

// The later families.
constexpr BitField<0, 8> kOpcode;
constexpr BitField<8, 8> kSubOpcode;

constexpr uint32_t kNop = 0;
constexpr uint32_t kLinearCopy = 0x001;
constexpr uint32_t kTiledRows = 0x101;
constexpr uint32_t kLinearSubWindow = 0x401;
constexpr uint32_t kTiledSubWindow = 0x501;
constexpr uint32_t kTiledToTiled = 0x601;
constexpr uint32_t kFence = 5;
constexpr uint32_t kCondition = 9;
constexpr uint32_t kFill = 11;

// The header's flags: a copy in dwords, a copy from the tiled side to the linear one, a fill of dwords.
constexpr BitFlag<30> kLinearCopyDwords;
constexpr BitFlag<31> kDirection;
constexpr BitField<30, 2> kFillMode;
constexpr uint32_t kFillModeDwords = 2;
constexpr uint32_t FillDwords(bool dwords) {
    return kFillMode(dwords ? kFillModeDwords : 0);
}
// Of the linear sub-window: log2 of the bytes of an element.
constexpr BitField<29, 3> kSubWindowElementSize;

constexpr BitField<0, 22> kCopyCount;
constexpr BitField<0, 22> kFillCount;
constexpr BitField<0, 14> kConditionCount;
constexpr BitField<0, 14> kPointX;
constexpr BitField<16, 14> kPointY;
// Beside the slice index: a pitch less one.
constexpr BitField<16, 16> kPitchField;
constexpr BitField<0, 28> kSliceField;
constexpr BitField<0, 14> kExtentWidth;
constexpr BitField<16, 14> kExtentHeight;
constexpr BitField<16, 14> kRowsHeight;

// The tiling word of a tiled side: log2 of the bytes of an element, the array mode, and fields of the resource's
// tile information, named for its bits that they take.
constexpr BitField<0, 3> kTilingElementSize;
constexpr BitField<3, 4> kTilingMode;
constexpr BitField<8, 3> kTilingGroup;         // Tile information bits 20-22.
constexpr BitField<11, 3> kTilingBankHeight;   // Bits 12-14.
constexpr BitField<15, 2> kTilingBankWidth;    // Bits 3-4.
constexpr BitField<18, 2> kTilingMacroAspect;  // Bits 6-7.
constexpr BitField<21, 2> kTilingSplit;        // Bits 0-1.
constexpr BitField<24, 2> kTilingBanks;        // Bits 9-10.
constexpr BitField<26, 5> kTilingPipes;        // Bits 23-27.

// Family 110.
constexpr BitField<28, 4> kOldOpcode;
constexpr BitField<20, 8> kOldSubOpcode;

constexpr uint32_t kOldLinearCopy = 0x30000000;
constexpr uint32_t kOldTiledRows = 0x30800000;
constexpr uint32_t kOldLinearSubWindow = 0x34100000;
constexpr uint32_t kOldTiledSubWindow = 0x34900000;
constexpr uint32_t kOldTiledToTiled = 0x34D00000;
constexpr uint32_t kOldFence = 0x60000000;
constexpr uint32_t kOldCondition = 0xC0000000;
constexpr uint32_t kOldFill = 0xD0000000;
constexpr uint32_t kOldNop = 0xF0000000;

// Dwords of a copy or a fill.
constexpr BitField<0, 20> kOldCount;
constexpr BitFlag<27> kOldCopyDwords;
constexpr BitField<16, 8> kOldFillHigh;
// The linear sub-window's pitch in bytes beside the high address byte, and its element size.
constexpr BitField<13, 19> kOldPitch;
constexpr BitField<29, 3> kOldElementSize;
// The fence's address has bit 0 set.
constexpr uint32_t kOldFenceAddressFlag = 1;

// The tiling word of family 110's tiled packets.
constexpr BitField<0, 3> kOldTilingElementSize;
constexpr BitField<3, 4> kOldTilingMode;
constexpr BitField<15, 2> kOldTilingBankWidth;
constexpr BitField<18, 2> kOldTilingMacroAspect;
constexpr BitField<24, 2> kOldTilingBanks;
constexpr BitFlag<31> kOldTilingDirection;

}  // namespace yub::copy_engine
