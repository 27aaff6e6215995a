// v_perm_b32 with a constant selector. Parts of registers that it reads are widened, preferably by making the
// selector pick zeros for the bytes beyond them; a selector that copies one source makes it a move, and one that
// builds the result from two halves of floats a pack.

#include <optional>

#include "compiler/mcpasses/legalise/lowering_visitor.h"
#include "compiler/mcpasses/legalise/operand_rules.h"
#include "support/bits.h"

namespace yub::sc {
namespace {

using enum McOp;

// Source 2 holds the selector, and sources 0 and 1 hold the dwords it picks from. Each selector
// byte chooses one result byte.
constexpr uint32_t kSelectorSrc = 2;
constexpr uint32_t kZeroByte = 12;
// Picking bytes 0 to 3 in order yields source 1 unchanged, and 4 to 7 does the same for source 0.
constexpr uint32_t kCopiesSrc1 = 0x03020100;
constexpr uint32_t kCopiesSrc0 = 0x07060504;

struct HalfSource {
    uint32_t src;
    bool high;
};

// The selector's lower 16 bits decide the low half of the result. In 0x01000706 they are 0x0706,
// the high half of source 0, while 0x0100 above them puts the low half of source 1 on top.
struct PackRow {
    uint32_t selector;
    HalfSource low;
    HalfSource high;
};

// Results made of two 16-bit halves of the sources.
constexpr PackRow kPackRows[] = {
    {0x05040100, {1, false}, {0, false}}, {0x07060100, {1, false}, {0, true}},  {0x01000706, {0, true}, {1, false}},
    {0x03020706, {0, true}, {1, true}},   {0x01000100, {1, false}, {1, false}}, {0x01000302, {1, true}, {1, false}},
    {0x03020302, {1, true}, {1, true}},   {0x05040504, {0, false}, {0, false}}, {0x05040706, {0, true}, {0, false}},
    {0x07060706, {0, true}, {0, true}},
};

std::optional<PackRow> FindPackRow(uint32_t selector) {
    for (const PackRow& row : kPackRows) {
        if (row.selector == selector) {
            return row;
        }
    }
    return std::nullopt;
}

// The pack treats its inputs as floats where the permute moves raw bytes, so a source qualifies
// only if its defining instruction has a float result. Immediates and operands without a
// definition fail.
bool IsFloatDefined(const McInst& inst, uint32_t i) {
    const McOperand* src = inst.GetSrc(i);
    return src && !src->IsImmediateKind() && src->def && src->def->Row().dstType == McDataType::Float;
}

}  // namespace

// Saves an extraction by editing the selector. That works for zero extension of a slice that
// starts on a dword boundary; other slices go to ExtractSrcSlice.
void McLoweringVisitor::ZeroExtendPermSrc(McInst& inst, uint32_t i, McExtension extension) {
    if (extension != McExtension::Zero || inst.GetSrcByteOffset(i) % 4 != 0) {
        return ExtractSrcSlice(inst, i, extension);
    }
    const uint32_t read = inst.GetSrcAccessSize(i);
    // Source 0 is picked by the values 4 to 7, source 1 by 0 to 3.
    const uint32_t first = i == 0 ? 4 + read : read;
    // With 2 bytes read from source 0, first is 6 and last is 7, so selector 0x07060504 becomes
    // 0x0c0c0504.
    const uint32_t last = i == 0 ? 7 : 3;
    uint32_t selector = inst.SrcImm(kSelectorSrc);
    for (uint32_t byte = 0; byte < 4; ++byte) {
        const uint32_t value = (selector >> (8 * byte)) & 0xff;
        if (value >= first && value <= last) {
            selector = (selector & ~(0xffu << (8 * byte))) | kZeroByte << (8 * byte);
        }
    }
    inst.SetSrcImm(kSelectorSrc, selector);
    inst.SetSrcAccessSize(i, 4);
    inst.SetSrcPartialMark(i, McExtension::None);
}

// True means that inst has been replaced. On false the permute stays, though its sources may have
// been widened.
bool McLoweringVisitor::SimplifyPerm(McInst& inst) {
    if (!inst.SrcIsImm(kSelectorSrc)) {
        return false;
    }
    for (uint32_t i = 0; i < 2; ++i) {
        if (const McExtension extension = inst.SrcPartialReadKind(i); extension != McExtension::None) {
            ZeroExtendPermSrc(inst, i, extension);
        }
    }
    // Fetched after the loop, because widening may have rewritten it.
    const uint32_t selector = inst.SrcImm(kSelectorSrc);
    if (selector == kCopiesSrc1 || selector == kCopiesSrc0) {
        McInst* move = Make(VMovB32);
        move->SetDstOperand(0, inst.GetDst());
        move->CopySrcFrom(0, inst, selector == kCopiesSrc1 ? 1 : 0);
        InsertInstBefore(&inst, move);
        Replace(inst, *move);
        LegalizeConstantBus(*move, false, true);
        return true;
    }
    if (!Isa().IsOpcodeAvailable(VPackB32F16)) {
        return false;
    }
    const std::optional<PackRow> row = FindPackRow(selector);
    if (!row) {
        return false;
    }
    // A source that the row does not read may have any type: 0x07060706 asks only about source 0.
    for (uint32_t i = 0; i < 2; ++i) {
        const bool used = row->low.src == i || row->high.src == i;
        if (used && !IsFloatDefined(inst, i)) {
            return false;
        }
    }
    McInst* pack = Make(VPackB32F16);
    pack->SetDstOperand(0, inst.GetDst());
    const HalfSource halves[] = {row->low, row->high};
    for (uint32_t k = 0; k < 2; ++k) {
        pack->CopySrcFrom(k, inst, halves[k].src);
        pack->SetSrcAccessSize(k, 2);
        pack->SetSrcByteOffset(k, inst.GetSrcByteOffset(halves[k].src) + (halves[k].high ? 2 : 0));
    }
    InsertInstBefore(&inst, pack);
    Replace(inst, *pack);
    LegalizeConstantBus(*pack, false, true);
    return true;
}

}  // namespace yub::sc
