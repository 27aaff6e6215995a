#include "compiler/patterns/scalar_loads.h"

#include "compiler/core/compiler.h"
#include "compiler/mc/inst/memory.h"
#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

const McBufferInst& Load(PatternMatch& match) {
    return *match.SrcInst(0)->As<McBufferInst>();
}

// A load that every lane makes alike, where scalar loads need not check their range.
bool Uniform(PatternMatch& match) {
    return !match.IsDivergentInst(*match.SrcInst(0)) && !match.compiler->IsFlagOn(Option::RangeCheckScalarLoads);
}

// A scalar load reads whole dwords, from its address rounded down to a multiple of 4, where the vector load reads
// from any byte: the parts of the address that are constants must keep it a multiple of 4.
bool DwordAligned(PatternMatch& match) {
    const McInst& load = *match.SrcInst(0);
    const uint32_t offsetSrc = match.MapOperand(0, 1);
    const uint32_t scalarOffset = load.SrcIsImm(offsetSrc) ? load.SrcImm(offsetSrc) : 0;
    return (Load(match).offset + scalarOffset) % 4 == 0;
}

// The scalar load reads what the vector load's result holds, which the merge copies.
void SizeScalarLoad(McInst& scalarLoad, McInst& merge) {
    const uint16_t size = merge.GetDst(0)->size;
    scalarLoad.GetDst(0)->size = size;
    merge.SetSrcAccessSize(0, size);
}

// Where the short that the load reads lies: its constant scalar offset and its immediate offset.
uint32_t ShortAddress(PatternMatch& match) {
    return static_cast<uint32_t>(match.SrcInst(0)->SrcImm64(match.MapOperand(0, 1))) + Load(match).offset;
}

// The scalar load reads memory as it is: a load that asks to bypass the caches may not become one.
bool UniformShortLoad(PatternMatch& match, uint32_t remainder) {
    return Uniform(match) && !Load(match).glc && ShortAddress(match) % 4 == remainder;
}

void SetDescriptorField(McInst& extract, uint32_t firstBit, uint32_t bitCount) {
    DescriptorBitField& field = extract.As<McDescriptorBfeInst>()->field;
    field.firstBit = firstBit;
    field.bitCount = bitCount;
}

void FillIndexed(PatternMatch& match, int32_t index, int32_t byteOffset, int32_t multiply, uint32_t add, uint32_t load,
                 uint32_t merge) {
    const auto dst = [&](int32_t i) { return i < 0 ? nullptr : match.DstInst(static_cast<uint32_t>(i)); };
    FillScalarBufferLoad(*match.SrcInst(0), dst(index), dst(byteOffset), dst(multiply), *match.DstInst(add),
                         *match.DstInst(load), *match.DstInst(merge));
}

}  // namespace

bool CheckUniformBufferLoad(PatternMatch& match) {
    return Uniform(match) && DwordAligned(match);
}

bool CheckUniformShortLoadLow(PatternMatch& match) {
    return UniformShortLoad(match, 0);
}

bool CheckUniformShortLoadHigh(PatternMatch& match) {
    return UniformShortLoad(match, 2);
}

bool CheckUniformLoadKnownStride(PatternMatch& match) {
    return Load(match).stride != 0 && Uniform(match) && DwordAligned(match);
}

bool CheckUniformLoadResourceStride(PatternMatch& match) {
    return Load(match).stride == 0 && Uniform(match) && DwordAligned(match);
}

void ApplyScalarLoadNoAddress(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm(1, Load(match).offset);
    SizeScalarLoad(*match.DstInst(1), *match.DstInst(2));
}

void ApplyScalarShortLoadLow(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm(1, ShortAddress(match));
}

void ApplyScalarShortLoadHigh(PatternMatch& match) {
    match.DstInst(0)->SetSrcImm(1, ShortAddress(match) - 2);
}

void ApplyScalarLoadIndex(PatternMatch& match) {
    FillIndexed(match, 0, -1, 1, 3, 4, 5);
}

void ApplyScalarLoadIndexResourceStride(PatternMatch& match) {
    FillIndexed(match, 0, -1, 2, 4, 5, 6);
    SetDescriptorField(*match.DstInst(1), 16, 14);
}

void ApplyScalarLoadOffset(PatternMatch& match) {
    FillIndexed(match, -1, 0, -1, 2, 3, 4);
}

void ApplyScalarLoadIndexOffset(PatternMatch& match) {
    FillIndexed(match, 0, 1, 2, 5, 6, 7);
}

void ApplyScalarLoadIndexOffsetResourceStride(PatternMatch& match) {
    FillIndexed(match, 0, 1, 3, 6, 7, 8);
    SetDescriptorField(*match.DstInst(2), 16, 14);
}

}  // namespace yub::sc
