#pragma once

#include "compiler/ir/opcodes/ir_op.h"

// Families of opcodes that no descriptor flag singles out.

namespace yub::sc {

// Image accesses.

// Ends with the slice of a cube array.
bool IsFetch4Op(IrOp op);
// Ends with a resource index and a sampler index.
bool IsImageOp(IrOp op);
// Ends with a resource index only.
bool IsTrailingIndexOpcode(IrOp op);
// Takes its bias, level or reference as sources, not in the spare channels of the coordinates.
bool IsCompareImageOp(IrOp op);
// Samples at an explicit level of detail.
bool IsLevelReadOpcode(IrOp op);
// Has both a reference and a level; the level comes second.
bool LevelFollowsExtraCoord(IrOp op);
// The form of an explicit-level sample that reads level 0.
IrOp ZeroLevelSampleOpcode(IrOp op);
// A sample that is given a bias of its level of detail.
bool IsBiasSample(IrOp op);
// Reads one channel of four texels.
bool IsGatherOp(IrOp op);
// A gather that compares the texels with a reference.
bool IsCompareGather(IrOp op);
bool IsBiasGather(IrOp op);
// Its texel offset is a source, and not a constant of the instruction.
bool HasOffsetSource(IrOp op);
// A load, a store or an atomic of an unordered-access view.
bool IsUavAccessOp(IrOp op);

constexpr bool IsResInfoOp(IrOp op) {
    return IsOneOf(op, IrOp::ResInfo, IrOp::ResInfoIndexed);
}

constexpr bool IsSampleInfoOp(IrOp op) {
    return IsOneOf(op, IrOp::SampleInfo, IrOp::SampleInfoIndexed);
}

constexpr bool IsBufferInfoOp(IrOp op) {
    return IsOneOf(op, IrOp::BufferInfo, IrOp::BufferInfoIndexed);
}

constexpr bool IsUavCompareExchangeOp(IrOp op) {
    return IsOneOf(op, IrOp::UavCompareExchange, IrOp::UavCompareExchangeFloat);
}

constexpr bool IsLdsCounterOp(IrOp op) {
    return IsOneOf(op, IrOp::LdsAppend, IrOp::LdsConsume);
}

// Inputs.

constexpr bool IsInterpolation(IrOp op) {
    return IsInRange(op, IrOp::InterpolateXy, IrOp::InterpolateConstant);
}

constexpr bool IsEvalOp(IrOp op) {
    return IsOneOf(op, IrOp::EvalCentroid, IrOp::EvalAtOffset);
}

// Arithmetic.

// Source 1 chooses between sources 2 and 3.
bool IsSelect(IrOp op);

// A 32-bit compare that gives all ones or 0.
constexpr bool IsMaskCompareOp(IrOp op) {
    return IsInRange(op, IrOp::CmpEqF32, IrOp::CmpNeF32) || IsInRange(op, IrOp::CmpEqI32, IrOp::CmpNeI32);
}

constexpr bool IsSetCompareOp(IrOp op) {
    return IsInRange(op, IrOp::SetEqF32, IrOp::SetNeF32) || IsInRange(op, IrOp::VliwCmpEqF32, IrOp::VliwCmpNeF32);
}

constexpr bool IsAddLike(IrOp op) {
    return IsOneOf(op, IrOp::AddF32, IrOp::VliwAddF32, IrOp::AddI32);
}

// The form of an indexed resource access that names its resource itself; IrOp::None for any other opcode.
IrOp SampleBaseOpcode(IrOp indexed);

}  // namespace yub::sc
