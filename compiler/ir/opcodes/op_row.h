#pragma once

#include <cstdint>

#include "compiler/ir/inst_flags.h"
#include "compiler/ir/opcodes/ir_op.h"
#include "compiler/ir/opcodes/op_flags.h"
#include "compiler/ir/opcodes/target_opcode_table.h"

namespace yub::sc {

// The class of an opcode's descriptor.
enum class OpClass : uint8_t {
    Plain,
    Transfer,
    Declaration,
    Export,
    GeometryOutput,
    Image,
    Derivative,
    BufferLoad,
    Uav,
    Indexed,
    GdsWrite,
    Descriptor,
};

// The sources at the end of an access that choose its resource at run time.
enum class IndexSources : uint8_t { None, Resource, ResourceAndSampler };

// The constants of one opcode. The modifiers return a changed copy, so that a row reads as its family and what it
// adds to that.
struct OpRow {
    IrOp op = IrOp::None;
    const char* name = nullptr;
    OpClass opClass = OpClass::Plain;
    OpCategory category = OpCategory::PerChannel;
    OpFlagSet flags;
    int8_t numSrcs = 0;  // Negative when each instruction has a count of its own.
    int8_t initialSrcs = 0;
    InstFlags initialFlags;
    IndexSources indexSources = IndexSources::None;
    uint8_t extraReadChannels = 0;
    TargetOpcode machine;  // The row of the machine-instruction targets.

private:
    // Ahead of their users, so that every compiler can evaluate them as constants.
    template <typename Field>
    constexpr OpRow Set(Field OpRow::*field, Field value) const {
        OpRow row = *this;
        row.*field = value;
        return row;
    }
    template <typename Field, typename Value>
    constexpr OpRow SetMachine(Field TargetOpcode::*field, Value value) const {
        OpRow row = *this;
        row.machine.*field = value;
        return row;
    }

public:
    // A fixed number of sources.
    constexpr OpRow operator()(int8_t count) const { return StartsWith(count).Set(&OpRow::numSrcs, count); }
    // Any number of sources, `count` at first.
    constexpr OpRow Stored(int8_t count) const { return StartsWith(count).Set(&OpRow::numSrcs, int8_t{-1}); }
    constexpr OpRow StartsWith(int8_t count) const { return Set(&OpRow::initialSrcs, count); }

    constexpr OpRow For(IrOp opcode, const char* text) const { return Set(&OpRow::op, opcode).Set(&OpRow::name, text); }
    constexpr OpRow Of(OpClass value) const { return Set(&OpRow::opClass, value); }
    constexpr OpRow In(OpCategory value) const { return Set(&OpRow::category, value); }
    constexpr OpRow Indexed(IndexSources value) const { return Set(&OpRow::indexSources, value); }
    constexpr OpRow AlsoReads(uint8_t channels) const { return Set(&OpRow::extraReadChannels, channels); }

    template <typename... Flags>
    constexpr OpRow Starts(Flags... added) const {
        return Set(&OpRow::initialFlags, initialFlags | InstFlags{added...});
    }
    template <typename... Flags>
    constexpr OpRow With(Flags... added) const {
        OpRow row = *this;
        (row.flags.Set(added), ...);
        return row;
    }

    template <typename... Properties>
    constexpr OpRow Has(Properties... added) const {
        return SetMachine(&TargetOpcode::props, machine.props | FlagSet<OpProperty>{added...});
    }
    constexpr OpRow Lowered(LowerClass value) const { return SetMachine(&TargetOpcode::lowerClass, value); }
    constexpr OpRow To(McOp opcode) const { return SetMachine(&TargetOpcode::mcOpcode, opcode); }
    constexpr OpRow Legacy(McOp opcode) const {
        return Has(OpProperty::LegacyAlternative).SetMachine(&TargetOpcode::mcOpcodeAlt, opcode);
    }
    constexpr OpRow Packed(McOp opcode) const {
        return Has(OpProperty::PackedAlternative).SetMachine(&TargetOpcode::mcOpcodeAlt, opcode);
    }
};

// Null for a number that no instruction may carry.
const OpRow* FindOpRow(IrOp op);

}  // namespace yub::sc
