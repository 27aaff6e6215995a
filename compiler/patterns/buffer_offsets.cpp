/*
 * Folds a constant part of a buffer address into the instruction's offset, provided the total
 * stays within 0 to 4095. Each check and its apply function read the constant the same way, so the
 * offset written is the one tested. The 32-bit add and the constant address are taken as signed
 * 32-bit numbers; the 64-bit add uses the full constant.
 */
#include "compiler/patterns/buffer_offsets.h"

#include "compiler/mc/inst/memory.h"
#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

constexpr uint64_t kBufferOffsetEnd = 4096;

// The low 32 bits of a constant, as a signed number.
int64_t Signed32(uint64_t value) {
    // 0xFFFFFFF0 becomes -16, so a constant may also lower the offset.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

uint64_t RootOffset(const McInst& root) {
    return root.As<McBufferInst>()->offset;
}

// The constant added to the address by source node 0, and the root's constant address.
uint64_t AddedConstant(const PatternMatch& match) {
    return match.SrcInst(0)->SrcImm64(match.MapOperand(0, 1));
}

uint64_t ConstantAddress(const PatternMatch& match) {
    return match.SrcInst(0)->SrcImm64(match.MapOperand(0, 0));
}

bool SumFits(uint64_t offset, int64_t k) {
    // Offset 32 with k = -16 gives 16 and fits; offset 8 gives -8 and is refused.
    const int64_t sum = static_cast<int64_t>(offset) + k;
    return sum >= 0 && static_cast<uint64_t>(sum) < kBufferOffsetEnd;
}

}  // namespace

bool CheckBufferOffsetAdd32(PatternMatch& match) {
    return SumFits(RootOffset(*match.SrcInst(1)), Signed32(AddedConstant(match)));
}

void ApplyBufferOffsetAdd32(PatternMatch& match) {
    CopyBufferFieldsAddOffset(*match.SrcInst(1), *match.DstInst(0), Signed32(AddedConstant(match)));
}

bool CheckBufferOffsetAdd64(PatternMatch& match) {
    const McInst& root = *match.SrcInst(1);
    // The sum wraps modulo 2^64: 0xFFFFFFFFFFFFFFF0 with offset 32 gives 16, which agrees with the
    // -16 that the apply function passes on.
    return RootOffset(root) + AddedConstant(match) < kBufferOffsetEnd;
}

void ApplyBufferOffsetAdd64(PatternMatch& match) {
    CopyBufferFieldsAddOffset(*match.SrcInst(1), *match.DstInst(0), static_cast<int64_t>(AddedConstant(match)));
}

bool CheckBufferOffsetConst(PatternMatch& match) {
    return SumFits(RootOffset(*match.SrcInst(0)), Signed32(ConstantAddress(match)));
}

void ApplyBufferOffsetConst(PatternMatch& match) {
    CopyBufferFieldsAddOffset(*match.SrcInst(0), *match.DstInst(0), Signed32(ConstantAddress(match)));
}

}  // namespace yub::sc
