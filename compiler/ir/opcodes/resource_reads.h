#pragma once

#include "compiler/ir/opcodes/op_info.h"

namespace yub::sc {

// A sample that compares the texels with a reference.
constexpr bool IsListedResourceRead(IrOp op) {
    using enum IrOp;
    return IsOneOf(op, SampleCmp, SampleCmpLodZero) || IsInRange(op, SampleCmpLod, SampleCmpBias) ||
           IsInRange(op, SampleCmpOffset, SampleCmpBiasOffset) || IsInRange(op, SampleCmpSlice, SampleCmpBiasSlice) ||
           IsInRange(op, SampleCmpIndexed, SampleCmpBiasIndexed) ||
           IsInRange(op, SampleCmpOffsetIndexed, SampleCmpBiasOffsetIndexed) ||
           IsInRange(op, SampleCmpSplit, SampleCmpBiasSplitIndexed);
}

// The sample that takes a level of detail in place of the gradients of `op`.
constexpr IrOp LevelReadOpcode(IrOp op) {
    switch (op) {
    case IrOp::SampleCmpGrad: return IrOp::SampleCmpLod;
    case IrOp::SampleGradSlice: return IrOp::SampleLodSlice;
    case IrOp::SampleCmpGradSlice: return IrOp::SampleCmpLodSlice;
    case IrOp::SampleCmpGradSplit: return IrOp::SampleCmpLodSplit;
    case IrOp::SampleGradIndexed: return IrOp::SampleLodIndexed;
    case IrOp::SampleCmpGradIndexed: return IrOp::SampleCmpLodIndexed;
    default: return IrOp::SampleLod;
    }
}

// Reads a resource, and is no plain load of a texel or of its sample map.
inline bool IsResourceReadOp(const ScOpInfo& info) {
    using enum IrOp;
    return info.Has(OpFlag::ReadsResource) &&
           !IsOneOf(info.Opcode(), ImageLoadMip, ImageLoadMipIndexed, LoadSampleMap, LoadSampleMapIndexed);
}

}  // namespace yub::sc
