#pragma once

#include <cstdint>

#include "compiler/mc/isa/mc_attributes.h"
#include "support/bits.h"

// The values that go into the operand and immediate fields of machine words.

namespace yub::sc {

// Source and scalar-destination codes. A scalar register's code is its number.
inline constexpr uint32_t kVccCode = 106;  // The high half is one more.
inline constexpr uint32_t kM0Code = 124;
inline constexpr uint32_t kExecCode = 126;  // The high half is one more.
inline constexpr uint32_t kSubDwordCode = 249;
inline constexpr uint32_t kLaneShuffleCode = 250;
inline constexpr uint32_t kSccCode = 253;
inline constexpr uint32_t kLiteralCode = 255;
inline constexpr uint32_t kFirstVgprCode = 256;

constexpr uint32_t VgprCode(uint32_t reg) {
    return kFirstVgprCode + reg;
}

// Inline integers count up from kInlineZeroCode to the largest, then down from -1 to the smallest.
inline constexpr uint32_t kInlineZeroCode = 128;
inline constexpr int32_t kMaxInlineInteger = 64;
inline constexpr int32_t kMinInlineInteger = -16;

struct InlineFloat {
    uint16_t half;
    uint32_t single;
    uint64_t full;
};

// The inline floats from kFirstInlineFloatCode on. Layout A lacks the last.
inline constexpr uint32_t kFirstInlineFloatCode = 240;
inline constexpr InlineFloat kInlineFloats[] = {
    {0x3800, 0x3F000000, 0x3FE0000000000000},  // 0.5
    {0xB800, 0xBF000000, 0xBFE0000000000000},  // -0.5
    {0x3C00, 0x3F800000, 0x3FF0000000000000},  // 1
    {0xBC00, 0xBF800000, 0xBFF0000000000000},  // -1
    {0x4000, 0x40000000, 0x4000000000000000},  // 2
    {0xC000, 0xC0000000, 0xC000000000000000},  // -2
    {0x4400, 0x40800000, 0x4010000000000000},  // 4
    {0xC400, 0xC0800000, 0xC010000000000000},  // -4
    {0x3118, 0x3E22F983, 0x3FC45F306DC9C882},  // 1 / (2 pi)
};

constexpr bool FitsSimm16(int32_t value) {
    return value == static_cast<int16_t>(value);
}

enum class OutputModifier : uint8_t { None, Times2, Times4, Half };

// The vertex value that a v_interp_mov_f32 copies.
enum class InterpParam : uint8_t { P10, P20, P0 };

// Export targets; an index is added to all but the depth and the null target.
inline constexpr uint32_t kColourExportTarget = 0;
inline constexpr uint32_t kDepthExportTarget = 8;
inline constexpr uint32_t kNullExportTarget = 9;
inline constexpr uint32_t kPositionExportTarget = 12;
inline constexpr uint32_t kParamExportTarget = 32;

// What an s_set_gpr_idx_on makes relative.
inline constexpr uint32_t kIndexSource0 = 1;
inline constexpr uint32_t kIndexDestination = 8;

// The part of a register that a sub-dword instruction reads or writes.
enum class SubDwordSelect : uint8_t { Byte0, Byte1, Byte2, Byte3, LowHalf, HighHalf, Whole };

constexpr SubDwordSelect SelectSubDword(uint32_t accessSize, uint32_t byteOffset) {
    if (accessSize == 4) {
        return SubDwordSelect::Whole;
    }
    if (accessSize == 1) {
        return static_cast<SubDwordSelect>(byteOffset % 4);
    }
    return byteOffset % 4 < 2 ? SubDwordSelect::LowHalf : SubDwordSelect::HighHalf;
}

// What becomes of the destination bytes that a sub-dword instruction does not write.
enum class SubDwordUnused : uint8_t { Zero = 0, Preserve = 2 };

// How a lane-shuffle instruction picks the lane that supplies source 0. A row is 16 lanes.
enum class LaneShuffleMode : uint8_t {
    QuadPermute,
    WaveShift,
    RowShift,
    RowMirror,
    RowHalfMirror,
    RowBroadcast15,
    RowBroadcast31,
};

enum class LaneShift : uint8_t { Left, Right, RotateLeft, RotateRight };

// Values of the lane-shuffle control field. Below kRowShiftLeft it is a quad permutation; row shifts add their count.
namespace shuffle_control {
inline constexpr uint32_t kRowShiftLeft = 0x100, kRowShiftRight = 0x110, kRowRotateRight = 0x120;
inline constexpr uint32_t kWaveShiftLeft = 0x130, kWaveRotateLeft = 0x134;
inline constexpr uint32_t kWaveShiftRight = 0x138, kWaveRotateRight = 0x13C;
inline constexpr uint32_t kRowMirror = 0x140, kRowHalfMirror = 0x141, kRowBroadcast15 = 0x142, kRowBroadcast31 = 0x143;
}  // namespace shuffle_control

// The immediate of an s_waitcnt. A count of all ones waits for nothing.
namespace waitcnt {
inline constexpr BitField<0, 4> kVectorMemory;
inline constexpr BitField<4, 3> kExport;
inline constexpr BitField<8, 4> kLdsAndScalar;
}  // namespace waitcnt

// The immediate of an s_sendmsg.
namespace sendmsg {
enum class Id : uint32_t { Interrupt = 1, Geometry, GeometryDone };
inline constexpr BitField<0, 4, Id> kId;
inline constexpr BitFlag<4> kCut;
inline constexpr BitFlag<5> kEmit;
inline constexpr BitField<8, 2> kStream;
}  // namespace sendmsg

// The immediate of an s_getreg_b32 or s_setreg_b32.
namespace hwreg {
enum class Id : uint32_t { Mode = 1, HardwareId = 4 };
inline constexpr BitField<0, 6, Id> kId;
inline constexpr BitField<6, 5> kOffset;
inline constexpr BitField<11, 5> kSizeLessOne;

constexpr uint32_t FieldCode(Id id, uint32_t size, uint32_t offset) {
    return kId(id) | kOffset(offset) | kSizeLessOne(size - 1);
}
}  // namespace hwreg

}  // namespace yub::sc
