#pragma once

#include <array>
#include <cstdint>

#include "compiler/mc/isa/generation.h"
#include "compiler/mc/isa/mc_kind.h"
#include "compiler/mc/isa/mc_op.h"
#include "support/flag_set.h"

namespace yub::sc {

enum class McDataType : uint8_t { Bits, Address, Float, LaneMask, Unsigned, Signed };

enum class McOpFlag : uint16_t {
    SecondDst = 0x1,           // Destination 1 is an 8-byte carry or lane mask.
    NoLaneModifiers = 0x10,    // Cannot take the sub-dword or lane-shuffle forms.
    IntegerArithmetic = 0x40,  // The integer add, subtract, multiply-add and absolute-difference family.
    PackedHalves = 0x200,      // The result is two elements.
    PackedBytes = 0x800,       // The result is four elements.
};

// One row of the machine opcode table.
struct McOpInfo {
    // The width of a source that is read as 24 bits.
    static constexpr uint32_t kWidth24Bits = 3;

    const char* mnemonic = "";
    McOp opcode = McOp::ScOpUnknown;
    McOp scalarTwin = McOp::ScOpUnknown;  // The scalar opcode that computes the same function, if any.
    McKind kind = McKind::None;
    McDataType dstType = McDataType::Bits;
    McDataType srcType = McDataType::Bits;
    uint8_t dstSize = 4;                 // In bytes.
    std::array<uint8_t, 8> srcWidths{};  // In bytes; 0 where the width is not fixed.
    FlagSet<McOpFlag> flags;
    bool commutative = false;          // The first two sources may be exchanged.
    bool threeWayCommutative = false;  // All three sources may be permuted.
    bool isFloatMinMax = false;
    bool roundingSensitive = false;  // The result depends on the rounding mode.
    bool denormSensitive = false;    // The result depends on the denormal mode.
    uint8_t loadBytes = 0;           // Read from memory per lane.
    uint8_t storeBytes = 0;          // Written to memory per lane.
    uint16_t cost = 1;               // Issue cycles.
    uint16_t expansionLength = 1;    // The number of hardware instructions it stands for.
    McGenerationRange availableOn;   // Where the compiler may use it.
    McGenerationRange nativeOn;      // Where it has a hardware opcode of its own.

    constexpr uint32_t SrcWidth(uint32_t index) const { return index < srcWidths.size() ? srcWidths[index] : 4; }

    // The size of one element of the result.
    constexpr uint32_t DstElementSize() const {
        return dstSize / (flags.Has(McOpFlag::PackedHalves) ? 2 : flags.Has(McOpFlag::PackedBytes) ? 4 : 1);
    }

    // The size of a source or result element if it is a float, else 0.
    constexpr uint32_t FloatSrcSize() const { return srcType == McDataType::Float ? srcWidths[0] : 0; }
    constexpr uint32_t FloatDstSize() const { return dstType == McDataType::Float ? DstElementSize() : 0; }
};

extern const std::array<McOpInfo, kMcOpCount> McOpcodeTable;

inline const McOpInfo& OpInfo(McOp op) {
    return McOpcodeTable[static_cast<uint32_t>(op)];
}

inline const char* Mnemonic(McOp op) {
    return OpInfo(op).mnemonic;
}

}  // namespace yub::sc
