#pragma once

#include <cstdint>

#include "support/bits.h"

// The packets of the copy engines, which are not type-3 packets: those of the later families carry an opcode and a
// sub-opcode in their first byte pair, those of family 110 an opcode in the top nibble and a sub-opcode below it.
namespace yub::copy_engine {

// The tiled packets count pitches, extents and corners in micro tiles of kMicroTileEdge elements a side, and slices
// in micro tiles of kMicroTileElements.
constexpr uint32_t kMicroTileEdge = 8;
constexpr uint32_t kMicroTileElements = kMicroTileEdge * kMicroTileEdge;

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

// The packet in which the engine writes its clock, 64 bits, at an address. The address field of the low dword starts
// at bit 3 and counts 8-byte units, so the address must be 8-byte aligned and the dword is its low dword unchanged;
// the high dword is the address's whole high dword. The packet is the same in every form.
constexpr uint32_t kTimestamp = 0x20D;
constexpr BitField<3, 29> kTimestampAddress;
constexpr uint32_t kTimestampAlignment = 8;

// Fields of the later families' tiled and sub-window packets: the pitch of a tiled side in micro tiles less one
// beside its height less one, its slice in micro tiles less one, its slice index, and the row pitch of a linear
// side in bytes less one.
constexpr BitField<0, 11> kRowsPitchTiles;
constexpr BitField<0, 22> kSliceTiles;
constexpr BitField<0, 12> kSliceIndex;
constexpr BitField<0, 19> kLinearPitchBytes;
constexpr BitField<0, 20> kTiledRowsCount;
// Beside the slice index of a tiled side: the tiled pitch field, in 12 bits; of a linear side in the device layer's
// packets, the pitch less one in 14 bits.
constexpr BitField<16, 12> kTiledPitchField;
constexpr BitField<16, 14> kLinearPitchField;
// Of a tiled-to-tiled copy on families 130 and 135: the extent in micro tiles less one.
constexpr BitField<3, 11> kTileExtentWidth;
constexpr BitField<19, 11> kTileExtentHeight;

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
// The word that the condition of families 130 and 135 carries before its count.
constexpr uint32_t kLaterConditionWord = 1;
// The depth word of a sub-window whose extents count from 1, as family 110's always do and the later families' do
// before family 130; from family 130 on it is 0.
constexpr uint32_t kDepthOne = 1;
constexpr BitField<0, 14> kPointX;
constexpr BitField<16, 14> kPointY;
// Beside the slice index: a pitch less one.
constexpr BitField<16, 16> kPitchField;
constexpr BitField<0, 28> kSliceField;
constexpr BitField<0, 14> kExtentWidth;
constexpr BitField<16, 14> kExtentHeight;
constexpr BitField<16, 14> kRowsHeight;

// The tiling word of a tiled side: log2 of the bytes of an element, the array mode, the micro-tile mode and the
// codes of the macro tile, as the surface address library codes them.
constexpr BitField<0, 3> kTilingElementSize;
constexpr BitField<3, 4> kTilingMode;
constexpr BitField<8, 3> kTilingMicroMode;
constexpr BitField<11, 3> kTilingSplit;
constexpr BitField<15, 2> kTilingBankWidth;
constexpr BitField<18, 2> kTilingBankHeight;
constexpr BitField<21, 2> kTilingBanks;
constexpr BitField<24, 2> kTilingMacroAspect;
constexpr BitField<26, 5> kTilingPipes;

// Family 110.
constexpr BitField<28, 4> kOldOpcode;
constexpr BitField<20, 8> kOldSubOpcode;

constexpr uint32_t kOldLinearCopy = 0x30000000;
// A copy whose count is in bytes.
constexpr uint32_t kOldLinearCopyBytes = 0x34000000;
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
// The packets take an address as its low dword and, in a word of its own, its bits 32 to 39; the low dwords of
// copies between tiled and linear sides and of fills and conditions are whole dwords.
constexpr BitField<0, 8> kOldAddressHigh;
constexpr uint32_t OldAddressHigh(uint64_t address) {
    return kOldAddressHigh(High32(address));
}
constexpr uint32_t OldDwordAddress(uint64_t address) {
    return Low32(address) & ~3u;
}
constexpr BitFlag<27> kOldCopyDwords;
constexpr BitField<16, 8> kOldFillHigh;
// The linear sub-window's pitch in bytes beside the high address byte, and its element size.
constexpr BitField<13, 19> kOldPitch;
constexpr BitField<29, 3> kOldElementSize;
// The fence's address has bit 0 set and bit 1 clear; its high dword holds the address's high byte.
constexpr uint32_t kOldFenceAddressFlag = 1;
constexpr uint32_t kOldFenceAddressMask = ~2u;
constexpr BitField<0, 8> kOldFenceAddressHigh = kOldAddressHigh;

// Family 110's tiled-rows and tiled sub-window packets. The tiling word: direction, array mode, log2 of the
// element bytes and codes of the macro tile; the pitch in micro tiles less one beside the height less one; the
// slice in micro tiles less one beside the pipe configuration; the slice index; and the word of the start row (or
// y) with the rest of the codes. A tiled side's address is the address >> 8 with the high byte on top and the
// swizzle in the low bits.
constexpr BitFlag<31> kOldRowsDirection;
constexpr BitField<27, 4> kOldRowsArrayMode;
constexpr BitField<24, 3> kOldRowsElementSize;
constexpr BitField<21, 3> kOldRowsBankHeight;
constexpr BitField<18, 3> kOldRowsBankWidth;
constexpr BitField<16, 2> kOldRowsMacroAspect;
constexpr BitField<0, 11> kOldPitchTiles;
constexpr BitField<16, 14> kOldHeightRows;
constexpr BitField<0, 22> kOldSliceTiles;
constexpr BitField<26, 5> kOldSlicePipes;
constexpr BitField<18, 11> kOldSliceIndex;
constexpr BitField<0, 14> kOldRowPosition;
constexpr BitField<21, 3> kOldRowSplit;
constexpr BitField<25, 2> kOldRowBanks;
constexpr BitField<27, 3> kOldRowMicroMode;
// The source's tiling word of family 110's tiled-to-tiled packet, its corners in micro tiles, and its slices.
constexpr BitField<3, 4> kOldPairSplit;
constexpr BitField<7, 2> kOldPairBanks;
constexpr BitField<9, 3> kOldPairMicroMode;
constexpr BitField<16, 2> kOldPairMacroAspect;
constexpr BitField<18, 3> kOldPairBankWidth;
constexpr BitField<21, 3> kOldPairBankHeight;
constexpr BitField<24, 3> kOldPairElementSize;
constexpr BitField<27, 4> kOldPairArrayMode;
constexpr BitField<3, 11> kOldPairDestinationTile;
constexpr BitField<19, 11> kOldPairSourceTile;
constexpr BitField<0, 11> kOldPairDestinationSlice;
constexpr BitField<16, 11> kOldPairSourceSlice;

}  // namespace yub::copy_engine
