#pragma once

#include <cstdint>
#include <span>

#include "compiler/il/decode/il_inst.h"

namespace yub::sc {

enum class IlDecodeResult {
    Ok,
    Truncated,
    UnknownOpcode,  // its length is unknown too, so nothing after it can be read
    TooManyWords,
};

// Decodes the instruction at the front of `input` into `inst` and takes its words off `input`.
IlDecodeResult DecodeInst(std::span<const uint32_t>& input, IlInst& inst);

}  // namespace yub::sc
