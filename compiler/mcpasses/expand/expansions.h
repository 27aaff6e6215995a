#pragma once

// The expansions that the dispatchers call, by the file that holds each. Each takes the visitor and the instruction
// and answers true when the instruction has left its block; an in-place rewrite answers false. The dispatchers set
// the visitor's changed flag whatever the answer, unless their table says otherwise.

#include <cstdint>

#include "compiler/mc/isa/mc_op.h"

namespace yub::sc {

class McExpandVisitor;
class McInst;

using McExpansion = bool (*)(McExpandVisitor& visitor, McInst& inst);

// divide_u32.cpp: the vector 32-bit divisions by a register, through a reciprocal estimate.
bool ExpandVDivU32(McExpandVisitor& visitor, McInst& inst);
bool ExpandVModU32(McExpandVisitor& visitor, McInst& inst);
bool ExpandVDivI32(McExpandVisitor& visitor, McInst& inst);
bool ExpandVModI32(McExpandVisitor& visitor, McInst& inst);
// divide_u32_by_constant.cpp.
bool ExpandVDivU32ByConst(McExpandVisitor& visitor, McInst& inst, uint32_t divisor);
bool ExpandVModU32ByConst(McExpandVisitor& visitor, McInst& inst, uint32_t divisor);
bool ExpandVDivI32ByConst(McExpandVisitor& visitor, McInst& inst, int32_t divisor);
bool ExpandVModI32ByConst(McExpandVisitor& visitor, McInst& inst, int32_t divisor);

// divide_u64.cpp: the 64-bit unsigned divisions, in if-regions.
bool ExpandDivU64(McExpandVisitor& visitor, McInst& inst);
bool ExpandVModU64(McExpandVisitor& visitor, McInst& inst);
// divide_i64.cpp: the signed ones, on absolute values, and the entries of the scalar forms.
bool ExpandDivI64(McExpandVisitor& visitor, McInst& inst);
bool ExpandVModI64(McExpandVisitor& visitor, McInst& inst);
bool ExpandSDivU64(McExpandVisitor& visitor, McInst& inst);
bool ExpandSDivI64(McExpandVisitor& visitor, McInst& inst);
// divide_64_by_constant.cpp: divisors 0, 1 and powers of two; false, with nothing changed, for others.
bool ExpandVDivU64ByConst(McExpandVisitor& visitor, McInst& inst, uint64_t divisor);
bool ExpandSDivU64ByConst(McExpandVisitor& visitor, McInst& inst, uint64_t divisor);
bool ExpandDivI64ByConst(McExpandVisitor& visitor, McInst& inst, uint64_t divisor);
bool ExpandSDivI64ByConst(McExpandVisitor& visitor, McInst& inst, uint64_t divisor);

// scalar_divide_u32.cpp: a shift-and-subtract loop in scalar registers.
bool ExpandScalarDivU32(McExpandVisitor& visitor, McInst& inst);
bool ExpandScalarModU32(McExpandVisitor& visitor, McInst& inst);
// scalar_divide_i32.cpp.
bool ExpandScalarDivI32(McExpandVisitor& visitor, McInst& inst);
bool ExpandScalarModI32(McExpandVisitor& visitor, McInst& inst);
bool ExpandScalarDivI32Const(McExpandVisitor& visitor, McInst& inst, int32_t divisor);
bool ExpandScalarModI32Const(McExpandVisitor& visitor, McInst& inst, int32_t divisor);
// scalar_divide_by_constant.cpp.
bool ExpandScalarDivU32Const(McExpandVisitor& visitor, McInst& inst, uint32_t divisor);
bool ExpandScalarModU32Const(McExpandVisitor& visitor, McInst& inst, uint32_t divisor);

// bit_scan_64.cpp.
bool ExpandFfblB64(McExpandVisitor& visitor, McInst& inst);
bool ExpandFfbhU64(McExpandVisitor& visitor, McInst& inst);
bool ExpandFfbhI64(McExpandVisitor& visitor, McInst& inst);

// lane_reads.cpp: the select of a lane read whose lane may be inactive.
bool ExpandReceiveLaneSelect(McExpandVisitor& visitor, McInst& inst);

// not_built_expansions.cpp, until each has a file of its own.
bool ExpandDivF64(McExpandVisitor& visitor, McInst& inst);
bool ExpandSqrtIeeeF32(McExpandVisitor& visitor, McInst& inst);
bool ExpandSqrtIeeeF64(McExpandVisitor& visitor, McInst& inst);
bool ExpandRcpClampF32(McExpandVisitor& visitor, McInst& inst);
bool ExpandRsqClampF32(McExpandVisitor& visitor, McInst& inst);
bool ExpandRsqClampF64(McExpandVisitor& visitor, McInst& inst);
bool ExpandLogClampF32(McExpandVisitor& visitor, McInst& inst);
bool ExpandRcpLegacyF32(McExpandVisitor& visitor, McInst& inst);
bool ExpandRsqLegacyF32(McExpandVisitor& visitor, McInst& inst);
bool ExpandMullitF32(McExpandVisitor& visitor, McInst& inst);
bool ExpandVMulU64(McExpandVisitor& visitor, McInst& inst);
bool ExpandVAddSubCoU64(McExpandVisitor& visitor, McInst& inst);
bool ExpandSMulU64(McExpandVisitor& visitor, McInst& inst);
// Into the opcode that the dispatcher names.
bool RewriteMulAsMad(McExpandVisitor& visitor, McInst& inst, McOp mad);
bool RewriteToReversedShift(McExpandVisitor& visitor, McInst& inst, McOp reversed);
bool ExpandDivF32(McExpandVisitor& visitor, McInst& inst);
bool ExpandDivF16(McExpandVisitor& visitor, McInst& inst);
bool ExpandDivIeeeF16(McExpandVisitor& visitor, McInst& inst);
bool ExpandClampedMul24(McExpandVisitor& visitor, McInst& inst);
bool SplitBufferLoadX3(McExpandVisitor& visitor, McInst& inst);
bool SplitBufferStoreX3(McExpandVisitor& visitor, McInst& inst);

}  // namespace yub::sc
