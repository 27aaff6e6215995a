/*
 * Settles which NaN a float fold gives and how denormals fare under the compile's flags.
 */
#include "compiler/ir/opcodes/folding/gpu_float.h"

#include <algorithm>

#include "compiler/core/compiler.h"

namespace yub::sc {

namespace f32 {

std::optional<uint32_t> NanResult(std::initializer_list<uint32_t> operands) {
    const auto* nan = std::ranges::find_if(operands, IsNan);
    if (nan == operands.end()) {
        return kDefaultNan;
    }
    // A NaN with other bits leaves the result open, as does a signalling one, the first included.
    const auto other = [&](uint32_t bits) { return IsNan(bits) && (bits != *nan || !(bits & kQuietBit)); };
    return std::ranges::none_of(operands, other) ? std::optional(*nan) : std::nullopt;
}

}  // namespace f32

bool KeepsF32Denormals(const ScCompiler& compiler) {
    return compiler.IsFlagOn(Option::KeepF32Denormals);
}

uint64_t FlushDoubleDenorm(uint64_t bits, const ScCompiler& compiler) {
    constexpr uint64_t kSign = uint64_t{1} << 63;
    constexpr uint64_t kExponent = uint64_t{0x7FF} << 52;
    // A zero exponent means a zero or a denormal; both keep just their sign, so -0 stays -0.
    if ((bits & kExponent) != 0 || compiler.IsFlagOn(Option::KeepF64Denormals)) {
        return bits;
    }
    return bits & kSign;
}

}  // namespace yub::sc
