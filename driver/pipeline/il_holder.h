#pragma once

#include <cstdint>

#include "driver/shaderxlate/translate.h"

namespace yub {

// A shader translated into IL, with what the translation reported beside it.
struct IlHolder {
    IlProgram program;
    bool succeeded = false;

    uint32_t SizeBytes() const { return static_cast<uint32_t>(program.words.size() * sizeof(uint32_t)); }
    // What the pipeline must provide for the shader: sample positions, sample information, primitive ids.
    uint32_t UsageBits() const { return program.usage.Bits(); }
    bool Uses(ShaderUsage usage) const { return program.usage.Has(usage); }
};

}  // namespace yub
