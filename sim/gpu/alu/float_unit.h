#pragma once

#include "compiler/mc/isa/mc_isa.h"
#include "sim/gpu/alu/alu_lane.h"
#include "sim/gpu/alu/float_format.h"
#include "sim/gpu/isa/decoded_inst.h"

namespace yub::sim {

// One vector instruction with a float source or result, under one value of the mode register. The host rounds as the
// instruction does for as long as the unit lives.
//
// Reciprocals, roots, logarithms, powers and sines are correctly rounded, where the hardware's tables may be a few
// last places off.
class FloatUnit {
public:
    FloatUnit(const sc::McIsa& isa, uint32_t mode, const DecodedInst& inst);

    // The result with its output modifier and clamp.
    uint64_t Evaluate(AluLane& lane) const;
    bool Compare(const AluLane& lane) const;
    // Applies the output modifier and the clamp to a float of the destination's format.
    uint64_t Finish(uint64_t bits) const;

private:
    double Source(uint64_t bits) const { return source_.Value(bits, keepsInputs_); }
    uint64_t Rounded(double value) const { return result_.Bits(value, keepsResults_); }

    double Arithmetic(AluLane& lane) const;
    uint64_t NanResult(const AluLane& lane) const;
    uint64_t NanOf(uint64_t nan) const;
    double FusedMultiplyAdd(double x, double y, double z) const;
    double Fraction(double x) const;

    uint64_t Extreme(uint64_t a, uint64_t b, bool maximum, bool firstOnTie = false) const;
    uint64_t Median(const AluLane& lane) const;
    uint32_t ClassOf(uint64_t bits) const;
    uint64_t IntegerResult(const AluLane& lane) const;

    // The steps of a division that keeps its operands clear of the exponent's limits.
    double DivisionScale(AluLane& lane) const;
    double DivisionLastStep(const AluLane& lane) const;
    double DivisionFixup(const AluLane& lane) const;
    // Whether a fused result of a single or a double was below the smallest normal before it was rounded up to it,
    // with an unbounded exponent; with denormal results flushed it is then a zero.
    bool WasTinyFusedResult(const AluLane& lane) const;

    const sc::McIsa& isa_;
    const DecodedInst& inst_;
    const sc::McOpInfo& info_;
    const FloatFormat& source_;
    const FloatFormat& result_;
    bool keepsInputs_;
    bool keepsResults_;
    bool ieee_;
    bool clampsNan_;
    HostRounding rounding_;
};

}  // namespace yub::sim
