#include "compiler/patterns/load_inserts.h"

#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

// The insert's mask keeps the bits that the load fills and the shift leaves clear: a byte load under a shift of 8, or
// a half-word load under a shift of 16. The shift takes its amount modulo 32; the mask is read as 32 bits.
bool InsertOverZeroExtension(PatternMatch& match, McOp byteLoad, McOp halfLoad) {
    const McInst& load = *match.SrcInst(0);
    const uint64_t amount = match.SrcInst(1)->SrcImm64(match.MapOperand(1, 1)) & 31;
    const uint32_t mask = static_cast<uint32_t>(match.SrcInst(2)->SrcImm64(match.MapOperand(2, 0)));
    if (load.Is(byteLoad)) {
        return amount == 8 && mask == 0xFF;
    }
    if (load.Is(halfLoad)) {
        return amount == 16 && mask == 0xFFFF;
    }
    return false;
}

}  // namespace

bool FlatLoadInsertCheck(PatternMatch& match) {
    return InsertOverZeroExtension(match, McOp::FlatLoadUbyte, McOp::FlatLoadUshort);
}

bool BufferLoadInsertCheck(PatternMatch& match) {
    return InsertOverZeroExtension(match, McOp::BufferLoadUbyte, McOp::BufferLoadUshort);
}

bool DsReadInsertCheck(PatternMatch& match) {
    return InsertOverZeroExtension(match, McOp::DsReadU8, McOp::DsReadU16);
}

}  // namespace yub::sc
