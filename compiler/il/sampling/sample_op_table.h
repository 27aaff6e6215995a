#pragma once

#include "compiler/include/il/opcode.h"
#include "compiler/ir/opcodes/ir_op.h"
#include "support/flag_set.h"

namespace yub::sc {

// The first five each announce IL sources, which follow the coordinates in this order.
enum class SampleFlag : uint16_t {
    Reference = 1 << 0,
    Bias = 1 << 1,
    Level = 1 << 2,
    Gradients = 1 << 3,  // Two sources.
    Offset = 1 << 4,
    Gather = 1 << 5,
    NoSampler = 1 << 6,
    Legacy = 1 << 7,  // One number names resource and sampler, and the instruction can override the sampler's state.
};

struct IlSampleOpRow {
    IlOp ilOp;
    FlagSet<SampleFlag> flags;
    IrOp direct;
    IrOp indexed;
    IrOp withSlice = IrOp::None;  // Takes the slice of a cube array as a source.

    bool Has(SampleFlag flag) const { return flags.Has(flag); }
};

// `op` must be a sampling opcode.
const IlSampleOpRow& FindSampleOp(IlOp op);

// The form that takes bias, level and reference as sources of their own; `op` itself when it has none.
IrOp SplitSampleForm(IrOp op);

// The form that names its view (and sampler) by slot, for an opcode whose trailing sources select them at run time;
// None for any other opcode.
IrOp DirectFormOpcode(IrOp op);

}  // namespace yub::sc
