/*
 * Supports replacing vector instructions by scalar ones where their inputs are not vector
 * registers. The checks look at the operands, and for a merge also at the readers of its result;
 * the applies then carry over constants, sizes and descriptor fields that the replacement needs.
 */
#include "compiler/patterns/uniform_vector_ops.h"

#include "compiler/mc/inst/memory.h"
#include "compiler/patterns/match.h"

namespace yub::sc {

bool UniformAddendCheck(PatternMatch& match) {
    const McOperand* b = match.SrcInst(0)->GetSrc(match.MapOperand(0, 1));
    return b && !b->IsVectorKind();
}

bool ScalarizableBfeCheck(PatternMatch& match) {
    return HasNoVectorRegSrc(*match.SrcInst(0));
}

// The scalar form takes both numbers in one constant, with the width from bit 16 up: offset 8 and
// width 4 give 0x40008.
void BfeOperandPackApply(PatternMatch& match) {
    const McInst& extract = *match.SrcInst(0);
    const uint32_t offset = extract.SrcImm(match.MapOperand(0, 1)) & 31;
    const uint32_t width = extract.SrcImm(match.MapOperand(0, 2)) & 31;
    match.DstInst(0)->SetSrcImm(1, offset | width << 16);
}

// One unsuitable reader refuses the whole merge, because they all share its result.
bool ScalarizableMergeCheck(PatternMatch& match) {
    const McInst& merge = *match.SrcInst(0);
    if (!HasNoVectorRegSrc(merge)) {
        return false;
    }
    // A scalar value serves where a descriptor is read, and where a uniform integer operation reads it.
    for (const McUse& use : match.UsesOf(merge.GetDst(0))) {
        const McInst& user = *use.inst;
        const int slot = static_cast<int>(use.slot);
        if (slot == user.ResourceSrcIndex() || slot == user.SamplerSrcIndex()) {
            continue;
        }
        if (!user.IsVectorAlu() || !match.IsUniformInst(user) || user.Row().dstType == McDataType::Float) {
            return false;
        }
    }
    return true;
}

// The copy's destination sets the size for the scalar result and for the copy's read of it, so the
// three agree.
void MergeResultSizeApply(PatternMatch& match) {
    McInst& scalar = *match.DstInst(0);
    McInst& copy = *match.DstInst(1);
    const uint16_t size = copy.GetDst(0)->size;
    scalar.GetDst(0)->size = size;
    copy.SetSrcAccessSize(0, size);
}

void DescriptorBfeFieldsApply(PatternMatch& match) {
    match.DstInst(0)->As<McDescriptorBfeInst>()->field = match.SrcInst(0)->As<McDescriptorBfeInst>()->field;
}

}  // namespace yub::sc
