#pragma once

#include <optional>
#include <span>

#include "sim/gpu/isa/decoded_inst.h"

namespace yub::sim {

struct DecodeResult {
    std::optional<DecodedInst> inst;
    const char* error = nullptr;  // Why there is no instruction.
};

// Decodes the instruction at the start of `words`. It rejects what the generation does not define: an unknown format,
// opcode or operand code, a set bit outside all fields, a literal in a two-word form, or code that ends too soon.
DecodeResult Decode(sc::McGeneration generation, std::span<const uint32_t> words);

}  // namespace yub::sim
