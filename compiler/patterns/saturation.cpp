#include "compiler/patterns/saturation.h"

#include <bit>

#include "compiler/patterns/match.h"

namespace yub::sc {
namespace {

// Whether the bounds of a maximum and a minimum meet or cross, so that the pair always gives the root's constant.
template <typename T>
bool BoundsMeet(const PatternMatch& match, bool maximumFirst) {
    const uint32_t first = match.SrcInst(0)->SrcImm(match.MapOperand(0, 1));
    const uint32_t second = match.SrcInst(1)->SrcImm(match.MapOperand(1, 1));
    const T lower = std::bit_cast<T>(maximumFirst ? first : second);
    const T upper = std::bit_cast<T>(maximumFirst ? second : first);
    return lower >= upper;
}

}  // namespace

bool ClampConstI32Check(PatternMatch& match) {
    return BoundsMeet<int32_t>(match, true);
}

bool ClampConstU32Check(PatternMatch& match) {
    return BoundsMeet<uint32_t>(match, true);
}

bool ClampConstF32Check(PatternMatch& match) {
    return BoundsMeet<float>(match, true);
}

bool ClampConstMinFirstI32Check(PatternMatch& match) {
    return BoundsMeet<int32_t>(match, false);
}

bool ClampConstMinFirstU32Check(PatternMatch& match) {
    return BoundsMeet<uint32_t>(match, false);
}

bool ClampConstMinFirstF32Check(PatternMatch& match) {
    return BoundsMeet<float>(match, false);
}

}  // namespace yub::sc
