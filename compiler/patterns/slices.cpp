#include "compiler/patterns/slices.h"

#include <bit>

#include "compiler/patterns/match.h"

namespace yub::sc {

uint64_t PatternConst64(const PatternMatch& match, uint32_t node, uint32_t k) {
    return match.SrcInst(node)->SrcImm64(match.MapOperand(node, k));
}

uint32_t PatternConst(const PatternMatch& match, uint32_t node, uint32_t k) {
    return static_cast<uint32_t>(PatternConst64(match, node, k));
}

void AdvanceSrcBytes(McInst& inst, uint32_t i, uint32_t n) {
    const McOperand* operand = inst.GetSrc(i);
    if (operand->IsImmediateKind() && inst.GetSrcAccessSize(i) > 4) {
        const uint64_t bits = inst.SrcImm64(i);
        inst.SetSrcImm(i, static_cast<uint32_t>(n >= 8 ? 0 : bits >> (8 * n)));
        return;
    }
    inst.SetSrcByteOffset(i, inst.GetSrcByteOffset(i) + n);
    inst.SetSrcAccessSize(i, 4);
}

bool SrcContinuesSrc0(const McInst& a, const McInst& b, uint32_t k) {
    return b.GetSrc(k) == a.GetSrc(0) && b.GetSrcByteOffset(k) == a.GetSrcByteOffset(0) + a.GetSrcAccessSize(0);
}

bool IsContiguousMask64(uint32_t low, uint32_t high, uint32_t* shift, uint32_t* width) {
    const uint64_t value = low | uint64_t{high} << 32;
    if (value == 0) {
        return false;
    }
    const uint32_t s = static_cast<uint32_t>(std::countr_zero(value));
    const uint32_t w = static_cast<uint32_t>(std::countr_one(value >> s));
    const uint64_t run = w == 64 ? ~uint64_t{0} : ((uint64_t{1} << w) - 1) << s;
    *shift = s;
    *width = w;
    return run == value;
}

uint32_t PermSelectorForMasks(uint32_t shiftA, uint32_t widthA, uint32_t shiftB, uint32_t widthB) {
    uint32_t selector = 0;
    for (uint32_t p = 0; p < 32; p += 8) {
        const uint32_t byte = p / 8;
        if (p == shiftA || p == shiftB) {
            const uint32_t base = p == shiftA ? 4 : 0;
            const bool half = (p == shiftA ? widthA : widthB) == 16;
            selector |= (byte + base) << p;
            if (half && byte < 3) {
                selector |= (byte + 1 + base) << (p + 8);
                p += 8;
            }
            continue;
        }
        selector |= 12u << p;
    }
    return selector;
}

}  // namespace yub::sc
