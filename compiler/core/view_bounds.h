#pragma once

#include "compiler/core/compiler.h"
#include "compiler/core/option.h"

namespace yub::sc {

// Whether the shader checks its accesses to global memory against the limit that the client gives, so that an access
// past the view that lies there reads 0 and writes nothing rather than reaching the views after it. A client that
// enables refactoring takes the accesses unchecked; a shader's own permission to refactor its arithmetic does not make
// an access past the end of a view any more defined.
inline bool ChecksGlobalMemoryBounds(const ScCompiler& compiler) {
    return compiler.IsFlagOn(Option::UavBoundsCheckInShader) && !compiler.IsFlagOn(Option::EnableRefactoring);
}

}  // namespace yub::sc
