#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "compiler/ir/opcodes/ir_op.h"
#include "support/flag_set.h"

namespace yub::sc {

enum class McOp : uint16_t;

// A property that an opcode has on one family of targets.
enum class OpProperty : uint32_t {
    Commutative = 1u << 0,
    VectorAlu = 1u << 1,
    OneChannel = 1u << 2,  // Computes one value, from s1.w, s2.x and s3.z.
    Groupable = 1u << 3,   // Can share a VLIW group.
    TwoSourceWord = 1u << 4,
    DotProduct = 1u << 6,
    CrossChannel = 1u << 7,  // Its channels are not independent: memory, dot products, 64-bit values.
    ScalarResult = 1u << 8,  // Every written channel gets the same value.
    Float64 = 1u << 9,
    ThreeSourceWord = 1u << 11,
    Integer = 1u << 14,
    FloatToNonFloat = 1u << 15,
    FloatToInt32 = 1u << 16,
    Resource = 1u << 17,
    DenormalSensitive = 1u << 18,
    DataShare = 1u << 19,
    LegacyAlternative = 1u << 20,  // mcOpcodeAlt has the older arithmetic rules.
    PackedAlternative = 1u << 21,  // mcOpcodeAlt works on several channels in one register.
};

// Which routine lowers an opcode that has none of its own.
enum class LowerClass : uint8_t {
    Ordinary = 0,
    DotProduct = 3,
    Transcendental = 5,
    Message = 7,
    Interpolation = 9,
    Wide = 10,
    WideTranscendental = 11,
};

struct TargetOpcode {
    FlagSet<OpProperty> props;
    LowerClass lowerClass = LowerClass::Ordinary;
    // Empty on the VLIW targets, and where no single machine instruction stands for the opcode.
    std::optional<McOp> mcOpcode;
    std::optional<McOp> mcOpcodeAlt;

    // The 8-bit operations have no form for a single channel.
    constexpr bool IsPackedOnly() const { return !mcOpcode && mcOpcodeAlt; }
};

// What a family of targets knows about each IR opcode. A number past the table has no property.
class TargetOpcodeTable {
public:
    using Rows = std::array<TargetOpcode, kIrOpCount>;

    static const TargetOpcodeTable& Machine();
    static const TargetOpcodeTable& Vliw();
    static const TargetOpcodeTable& VliwGen5();

    constexpr explicit TargetOpcodeTable(const Rows& rows) : rows_(rows) {}

    const TargetOpcode& operator[](IrOp op) const {
        static constexpr TargetOpcode kNone;
        const auto index = static_cast<uint32_t>(op);
        return index < kIrOpCount ? rows_[index] : kNone;
    }

    // Whether the opcode has any of the properties.
    bool TestMask(IrOp op, FlagSet<OpProperty> mask) const { return (*this)[op].props.HasAny(mask); }
    bool IsCommutative(IrOp op) const { return TestMask(op, OpProperty::Commutative); }
    bool IsOneChannel(IrOp op) const { return TestMask(op, OpProperty::OneChannel); }
    bool IsCrossChannel(IrOp op) const { return TestMask(op, OpProperty::CrossChannel); }
    bool HasScalarResult(IrOp op) const { return TestMask(op, OpProperty::ScalarResult); }
    bool IsFloat64(IrOp op) const { return TestMask(op, OpProperty::Float64); }
    // A vector ALU operation each of whose channels depends only on the same channel of its sources.
    bool IsChannelwiseAlu(IrOp op) const { return TestMask(op, OpProperty::VectorAlu) && !IsCrossChannel(op); }
    LowerClass LowerClassOf(IrOp op) const { return (*this)[op].lowerClass; }

private:
    Rows rows_;
};

}  // namespace yub::sc
