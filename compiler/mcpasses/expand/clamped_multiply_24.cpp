// A 24-bit multiply or multiply-add whose clamp the generation does not honour, on one that has no 64-bit
// multiply-add either: the exact result in 64 bits, saturated to the 32-bit range by compares and selects. The 64-bit
// multiply and add are expanded in their turn by the late pass.

#include "compiler/mc/mc_hw_info.h"
#include "compiler/mcpasses/expand/expansion.h"
#include "compiler/mcpasses/expand/expansions.h"

namespace yub::sc {
namespace {

using enum McOp;
using enum McCond;

constexpr uint32_t kSignShift = 31;
constexpr uint32_t kUintMax = 0xffffffff;

}  // namespace

bool ExpandClampedMul24(McExpandVisitor& visitor, McInst& inst) {
    if (visitor.hwInfo.IsOpcodeAvailable(VMadU64U32)) {
        return false;
    }
    const bool isUnsigned = inst.Row().dstType == McDataType::Unsigned;
    const bool hasAddend = inst.FixedSrcCount() > 2;
    McBuilder b = McBuilder::Before(&inst);
    // The sign of a value, filling a word; each shift may itself need its reversed form.
    const auto signWord = [&](const McValue& value) {
        const McValue sign = b.Sar(value, kSignShift);
        Revisit(visitor, *b.Last());
        return sign;
    };
    const auto widen = [&](const McValue& word) {
        const McValue high = isUnsigned ? McValue(0u) : signWord(word);
        return b.MergeTo(McDst::Vector(8), {word, high});
    };
    const auto field = [&](const McValue& value) {
        return isUnsigned ? b.BfeU32(value, 0u, 24u) : b.BfeI32(value, 0u, 24u);
    };

    const McValue a = field(inst.Src(0));
    const McValue c = field(inst.Src(1));
    McValue aWide, cWide;
    if (isUnsigned) {
        aWide = widen(a);
        cWide = widen(c);
    } else {
        const McValue aSign = signWord(a);
        const McValue cSign = signWord(c);
        aWide = b.MergeTo(McDst::Vector(8), {a, aSign});
        cWide = b.MergeTo(McDst::Vector(8), {c, cSign});
    }
    McValue result = b.EmitTo(McDst::Vector(8), VMulU64, aWide, cWide);
    if (hasAddend) {
        const McValue addend = widen(inst.Src(2));
        result = b.EmitTo(McDst::Vector(8), VAddCoU64, result, addend);
    }

    if (isUnsigned) {
        const McValue fits = b.CompareU32(Equal, 0u, result.Hi());
        return Close(b, inst, b.Select(fits, result.Lo(), kUintMax));
    }
    const McValue negative = b.CompareI32(Greater, 0u, result.Hi());
    const McValue saturated = b.Select(negative, kIntMin, kIntMax);
    const McValue lowSign = signWord(result.Lo());
    const McValue fits = b.CompareU32(Equal, result.Hi(), lowSign);
    return Close(b, inst, b.Select(fits, result.Lo(), saturated));
}

}  // namespace yub::sc
