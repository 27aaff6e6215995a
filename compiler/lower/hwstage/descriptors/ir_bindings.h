#pragma once

#include <cstdint>
#include <optional>

// What the IR says about the bindings that an instruction names.

namespace yub::sc {

class ScInst;

// The constant that a channel of the source reads, following the source to the literal that defines it; without
// `channel`, the first component that its swizzle uses.
std::optional<uint32_t> SrcLiteral(const ScInst& inst, int src, std::optional<int> channel = std::nullopt);

// The constant that component `position` of the source reads, through the moves without modifiers on the way.
std::optional<uint32_t> SrcConstantThroughMoves(const ScInst& inst, int src, int position);

// The range that the binding source of a descriptor load names in its x component, through the moves on the way.
std::optional<uint32_t> BindingRangeOf(const ScInst& inst, int src);

}  // namespace yub::sc
