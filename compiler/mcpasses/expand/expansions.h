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

// divide_f64.cpp.
bool ExpandDivF64(McExpandVisitor& visitor, McInst& inst);
// divide_float.cpp: the f32 and f16 divisions of the early pass.
bool ExpandDivF32(McExpandVisitor& visitor, McInst& inst);
bool ExpandDivF32ByConst(McExpandVisitor& visitor, McInst& inst, uint32_t divisor);
bool ExpandDivF16(McExpandVisitor& visitor, McInst& inst);
bool ExpandDivIeeeF16(McExpandVisitor& visitor, McInst& inst);

// square_root.cpp.
bool ExpandSqrtIeeeF32(McExpandVisitor& visitor, McInst& inst);
bool ExpandSqrtIeeeF64(McExpandVisitor& visitor, McInst& inst);
// special_functions.cpp: the clamped and legacy forms.
bool ExpandRcpClampF32(McExpandVisitor& visitor, McInst& inst);
bool ExpandRsqClampF32(McExpandVisitor& visitor, McInst& inst);
bool ExpandRsqClampF64(McExpandVisitor& visitor, McInst& inst);
bool ExpandLogClampF32(McExpandVisitor& visitor, McInst& inst);
bool ExpandRcpLegacyF32(McExpandVisitor& visitor, McInst& inst);
bool ExpandRsqLegacyF32(McExpandVisitor& visitor, McInst& inst);
bool ExpandMullitF32(McExpandVisitor& visitor, McInst& inst);

// multiply_add_64.cpp. The forms by a constant factor answer false, having made nothing, for the factors that the
// general sequence takes.
bool ExpandVMulU64(McExpandVisitor& visitor, McInst& inst);
bool ExpandVMulU64ByConst(McExpandVisitor& visitor, McInst& inst, uint32_t lo, uint32_t hi);
bool ExpandVAddSubCoU64(McExpandVisitor& visitor, McInst& inst);
bool ExpandSMulU64(McExpandVisitor& visitor, McInst& inst);
bool ExpandSMulU64ByConst(McExpandVisitor& visitor, McInst& inst, uint32_t lo, uint32_t hi);
// clamped_multiply_24.cpp: false, having made nothing, where the generation has the 64-bit multiply-add.
bool ExpandClampedMul24(McExpandVisitor& visitor, McInst& inst);

// operand_forms.cpp: into the opcode that the dispatcher names. Both answer true.
bool RewriteMulAsMad(McExpandVisitor& visitor, McInst& inst, McOp mad);
bool RewriteToReversedShift(McExpandVisitor& visitor, McInst& inst, McOp reversed);

// packed.cpp: a packed instruction as two 16-bit operations on its halves. The first joins them by a permute, which
// it returns; the second writes the high half over the low one.
McInst* McExpandSplitPacked(McExpandVisitor& visitor, McInst& inst, McOp op);
bool SplitPackedToHighHalf(McExpandVisitor& visitor, McInst& inst, McOp op);
// packed_emulations.cpp. `packed` is the 16-bit packed operation that does a byte operation's work.
bool ExpandPkDivF16(McExpandVisitor& visitor, McInst& inst);
bool ExpandPkAbsI16(McExpandVisitor& visitor, McInst& inst);
bool ExpandPkAbsI8(McExpandVisitor& visitor, McInst& inst);
bool ExpandPkMulI8(McExpandVisitor& visitor, McInst& inst);
bool ExpandPkMulU8(McExpandVisitor& visitor, McInst& inst);
bool ExpandPkByteOp(McExpandVisitor& visitor, McInst& inst, McOp packed, bool copyClamp);

// buffer_access.cpp.
bool ConvertBufferToFlat(McExpandVisitor& visitor, McInst& inst, McOp flat);
bool SplitBufferLoadX3(McExpandVisitor& visitor, McInst& inst);
bool SplitBufferStoreX3(McExpandVisitor& visitor, McInst& inst);
// Makes the access reach 8 bytes further on, by its immediate offset where that fits.
void AdvanceBufferOffsetBy8(McExpandVisitor& visitor, McInst& inst);

// descriptors_and_lanes.cpp: source i gets a copy of the descriptor whose dword k has the bits of `mask` replaced by
// value << shift.
void PatchDescriptorField(McExpandVisitor& visitor, McInst& inst, uint32_t i, uint32_t k, uint32_t shift, uint32_t mask,
                          uint32_t value);

}  // namespace yub::sc
