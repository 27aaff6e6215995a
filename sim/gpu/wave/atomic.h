#pragma once

#include "sim/gpu/isa/decoded_inst.h"

namespace yub::sim {

// A read-modify-write of one value, alike in every kind of memory.
class Atomic {
public:
    explicit Atomic(const DecodedInst& inst);

    uint32_t Bytes() const { return bytes_; }
    uint32_t OperandCount() const { return form_ == Form::Arithmetic ? 1 : 2; }
    // Whether it steps a counter up or down, as a wrapping increment or decrement of a dword does.
    bool StepsCounter() const {
        return form_ == Form::Arithmetic && bytes_ == 4 &&
               (op_ == sc::McAtomicOp::Increment || op_ == sc::McAtomicOp::Decrement);
    }
    bool StepsUp() const { return op_ == sc::McAtomicOp::Increment; }
    // The value to store. The operands come in the order of their registers.
    uint64_t Apply(uint64_t old, uint64_t first, uint64_t second) const;

private:
    enum class Form : uint8_t { Arithmetic, SwapIfSecond, StoreIfFirst, MaskThenOr, SubtractOrAdd };

    bool Satisfies(sc::McCond cond, uint64_t a, uint64_t b) const;
    uint64_t Arithmetic(uint64_t old, uint64_t operand) const;

    Form form_ = Form::Arithmetic;
    sc::McAtomicOp op_;
    sc::McDataType type_;
    uint32_t bytes_;
};

}  // namespace yub::sim
