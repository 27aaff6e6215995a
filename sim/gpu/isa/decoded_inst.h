#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "compiler/mc/isa/formats.h"
#include "compiler/mc/isa/inst_fields.h"
#include "compiler/mc/isa/mc_op_table.h"

namespace yub::sim {

// What an opcode number means: a machine opcode, and the member if that stands for a family.
struct Operation {
    sc::McOp op = sc::McOp::ScOpUnknown;
    sc::McCond cond = sc::McCond::Never;
    // With it, the opcode is the unsigned one unless the operation depends on the type. An image atomic's is always
    // the 32-bit one: its channel mask tells the width.
    sc::McAtomicOp atomicOp = sc::McAtomicOp::None;
    bool dsReturnsValue = false;  // With `atomicOp`; the other atomics return a value when glc is set.
    sc::McSampleVariant sample{};
    uint32_t smemBytes = 0;

    bool operator==(const Operation&) const = default;
};

struct InterpAttribute {
    uint32_t attribute = 0;
    uint32_t channel = 0;
    bool highHalf = false;
    sc::InterpParam param = sc::InterpParam::P10;  // Of a v_interp_mov_f32.
};

// One machine instruction. An ALU instruction looks the same whatever form it was encoded in: its implicit operands
// are filled in, and a 16-bit immediate operand has become a literal.
struct DecodedInst : Operation {
    sc::McEncoding encoding = sc::McEncoding::None;
    uint32_t wordCount = 0;

    // ALU destinations: a vector register's number, and a scalar code. A compare's result and a carry are scalar.
    std::optional<uint32_t> vdst;
    std::optional<uint32_t> sdst;
    // Source codes in the order of the opcode table, whose widths apply: the lane mask of a v_cndmask_b32 comes first.
    // Only an interpolation differs: it has its barycentric, then the result of the first step if it takes one.
    std::array<uint32_t, 4> src{};
    uint32_t srcCount = 0;
    std::optional<uint32_t> literal;
    sc::VopModifiers modifiers;  // By index into `src`.
    std::optional<sc::SubDwordControl> subDword;
    std::optional<sc::LaneShuffleControl> laneShuffle;
    // What is not an operand's value: a branch offset, wait counts, a message, a register field or an index mode.
    uint32_t imm16 = 0;

    // Only the one of the instruction's kind is filled in. A scalar access's literal offset has become an immediate.
    InterpAttribute interp;
    sc::SmemAccess smem;
    sc::DsAccess ds;
    sc::BufferAccess buffer;
    sc::ImageAccess image;
    sc::FlatAccess flat;
    sc::ExportAccess exp;

    const sc::McOpInfo& Info() const { return sc::OpInfo(op); }
    // In words, from the next instruction.
    int32_t BranchOffset() const { return static_cast<int16_t>(imm16); }
};

}  // namespace yub::sim
