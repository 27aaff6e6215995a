#pragma once

#include "compiler/mc/isa/mc_op_table.h"

// The notation in which the rows of the machine opcode table are written.
namespace yub::sc::rows {

using enum McOp;
using enum McDataType;
using enum McOpFlag;

enum Property { Commutative, ThreeWay, FloatMinMax, Rounding, Denorm };

inline constexpr McGenerationRange kAll{McGeneration::Gen13, McGeneration::Gen16};
inline constexpr McGenerationRange kUpTo14{McGeneration::Gen13, McGeneration::Gen14};
inline constexpr McGenerationRange kOnly14{McGeneration::Gen14, McGeneration::Gen14};
inline constexpr McGenerationRange kFrom14{McGeneration::Gen14, McGeneration::Gen16};
inline constexpr McGenerationRange kFrom15{McGeneration::Gen15, McGeneration::Gen16};
inline constexpr McGenerationRange kOnly16{McGeneration::Gen16, McGeneration::Gen16};

// Starts as a one-cycle hardware instruction of every generation with an untyped 4-byte result.
struct Row {
private:
    // Ahead of its users, so that every compiler can evaluate them as constants.
    template <typename T>
    constexpr Row& Set(T& field, T value) {
        field = value;
        return *this;
    }

public:
    McOpInfo info;

    constexpr Row(McOp opcode, const char* mnemonic, McKind kind) {
        info.opcode = opcode;
        info.mnemonic = mnemonic;
        info.kind = kind;
        On(kAll);
    }

    constexpr Row& Dst(McDataType type, uint8_t size) { return Set(info.dstType, type).Set(info.dstSize, size); }
    constexpr Row& Srcs(McDataType type, std::array<uint8_t, 8> widths) {
        return Set(info.srcType, type).Set(info.srcWidths, widths);
    }
    constexpr Row& Is(auto... properties) {
        (Add(properties), ...);
        return *this;
    }
    constexpr Row& Loads(uint8_t bytes) { return Set(info.loadBytes, bytes); }
    constexpr Row& Stores(uint8_t bytes) { return Set(info.storeBytes, bytes); }
    constexpr Row& Updates(uint8_t bytes) { return Loads(bytes).Stores(bytes); }
    constexpr Row& Twin(McOp scalar) { return Set(info.scalarTwin, scalar); }
    constexpr Row& Cost(uint16_t cycles) { return Set(info.cost, cycles); }
    constexpr Row& Expands(uint16_t length) { return Cost(length).Set(info.expansionLength, length); }

    // A hardware instruction of these generations only.
    constexpr Row& On(McGenerationRange range) { return Set(info.nativeOn, range).Set(info.availableOn, range); }
    // The compiler replaces it on the generations that lack it.
    constexpr Row& EmulatedElsewhere() { return Set(info.availableOn, kAll); }
    // Has no hardware opcode: the compiler replaces it, or its attributes select one of a family.
    constexpr Row& Synthetic(McGenerationRange range = kAll) { return Unavailable().Set(info.availableOn, range); }
    constexpr Row& Unavailable() { return On({}); }

private:
    constexpr void Add(McOpFlag flag) { info.flags.Set(flag); }
    constexpr void Add(Property property) {
        info.commutative |= property == Commutative;
        info.threeWayCommutative |= property == ThreeWay;
        info.isFloatMinMax |= property == FloatMinMax;
        info.roundingSensitive |= property == Rounding;
        info.denormSensitive |= property == Denorm;
    }
};

}  // namespace yub::sc::rows
