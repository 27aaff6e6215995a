#pragma once

#include <cstdint>

namespace yub::sc {

class ScCompiler;

// Whether every private-memory access of the shader is one that the promotion of private memory into vector
// registers after allocation can take. Only when, besides, the shader's other vector-memory work is small are the
// registers that the promotion and its indexing code will need set; both are 0 otherwise.
bool EstimateScratchPromotion(ScCompiler& compiler, uint32_t& sgprsNeeded, uint32_t& vgprsNeeded);

}  // namespace yub::sc
