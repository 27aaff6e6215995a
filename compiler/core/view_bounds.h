#pragma once

#include "compiler/core/compiler.h"
#include "compiler/core/option.h"

namespace yub::sc {

// Whether the shader checks its accesses to global memory against the limit that the client gives, so that an access
// past the view that lies there reads 0 and writes nothing rather than reaching the views after it. Refactoring,
// whether the shader allows it or the client enables it, reorders arithmetic: it does not make an access past the end
// of a view any more defined, so the check stays.
inline bool ChecksGlobalMemoryBounds(const ScCompiler& compiler) {
    return compiler.IsFlagOn(Option::UavBoundsCheckInShader);
}

}  // namespace yub::sc
