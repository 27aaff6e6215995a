/*
 * Works out the value that a read-modify-write stores, without touching memory itself. The
 * constructor turns the instruction into a form, an operation, a type and a size; Apply picks the
 * formula by form and leaves the one-operand cases to Arithmetic. Comparisons go through
 * Satisfies, which reads the raw bits by type.
 */
#include "sim/gpu/wave/atomic.h"

#include <bit>

#include "sim/gpu/alu/alu_lane.h"
#include "sim/gpu/alu/float_format.h"
#include "sim/gpu/gpu_fault.h"

namespace yub::sim {

using namespace sc;
using enum McOp;

Atomic::Atomic(const DecodedInst& inst) : op_(inst.atomicOp), type_(inst.Info().dstType), bytes_(inst.Info().dstSize) {
    switch (inst.op) {
    case FlatAtomicFcmpswap:
    case FlatAtomicFcmpswapX2:
    case ImageAtomicFcmpswap: type_ = McDataType::Float; [[fallthrough]];
    case BufferAtomicCmpswap:
    case BufferAtomicCmpswapX2:
    case BufferAtomicFcmpswap:
    case BufferAtomicFcmpswapX2:
    case FlatAtomicCmpswap:
    case FlatAtomicCmpswapX2:
    case ImageAtomicCmpswap: form_ = Form::SwapIfSecond; break;
    case DsCmpstB32:
    case DsCmpstB64:
    case DsCmpstF32:
    case DsCmpstF64:
    case DsCmpstRtnB32:
    case DsCmpstRtnB64:
    case DsCmpstRtnF32:
    case DsCmpstRtnF64: form_ = Form::StoreIfFirst; break;
    case DsMskorB32:
    case DsMskorB64:
    case DsMskorRtnB32:
    case DsMskorRtnB64: form_ = Form::MaskThenOr; break;
    case DsWrapRtnB32: form_ = Form::SubtractOrAdd; break;
    case DsWrxchgRtnB32:
    case DsWrxchgRtnB64: op_ = McAtomicOp::Swap; break;
    default: break;
    }
    if (inst.encoding == McEncoding::Mimg) {
        // An image atomic's size comes from its channels, divided among the operands, so form_
        // must be set by now. A compare-and-swap with mask 0xF gives 4 * 4 / 2 = 8 bytes and with
        // 0x3 gives 4; with 0x7 it gives 6 and faults.
        bytes_ = 4 * std::popcount(inst.image.dmask) / OperandCount();
        if (bytes_ != 4 && bytes_ != 8) {
            RaiseFault("the channel mask does not fit the atomic's operands");
        }
    }
}

bool Atomic::Satisfies(McCond cond, uint64_t a, uint64_t b) const {
    switch (type_) {
    case McDataType::Float:
        return Holds(cond, FloatFormat::OfSize(bytes_).Value(a), FloatFormat::OfSize(bytes_).Value(b));
    // Without the extension, a dword 0xFFFFFFFF would compare as 4294967295 and not as -1.
    case McDataType::Signed: return Holds<int64_t>(cond, Extended(a, bytes_, true), Extended(b, bytes_, true));
    default: return Holds(cond, a, b);
    }
}

uint64_t Atomic::Apply(uint64_t old, uint64_t first, uint64_t second) const {
    switch (form_) {
    // The new value comes first and the comparand second; the next form has them the other way
    // round.
    case Form::SwapIfSecond: return Satisfies(McCond::Equal, old, second) ? first : old;
    case Form::StoreIfFirst: return Satisfies(McCond::Equal, old, first) ? second : old;
    case Form::MaskThenOr: return (old & ~first) | second;
    // With operands 3 and 10, an old 5 becomes 2 and an old 1 becomes 11.
    case Form::SubtractOrAdd: return old >= first ? old - first : old + second;
    default: return Arithmetic(old, first);
    }
}

uint64_t Atomic::Arithmetic(uint64_t old, uint64_t operand) const {
    using enum McAtomicOp;
    switch (op_) {
    case Max: return Satisfies(McCond::Greater, operand, old) ? operand : old;
    case Min: return Satisfies(McCond::Less, operand, old) ? operand : old;
    case Add: return old + operand;
    case Subtract: return old - operand;
    case ReverseSubtract: return operand - old;
    // With operand 7, an old 6 gives 7 and an old 7 wraps to 0.
    case Increment: return old >= operand ? 0 : old + 1;
    // With operand 7, an old 5 gives 4, while 0 and 9 both give 7.
    case Decrement: return old == 0 || old > operand ? operand : old - 1;
    case Swap: return operand;
    case And: return old & operand;
    case Or: return old | operand;
    case Xor: return old ^ operand;
    default: RaiseFault("the instruction is not simulated");
    }
}

}  // namespace yub::sim
