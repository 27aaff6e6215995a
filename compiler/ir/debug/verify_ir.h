#pragma once

#include <string>

namespace yub::sc {

class Arena;
class ScCfg;

enum class UseCountCheck {
    // While the container keeps user lists, no live reader may be missing from a list or a count.
    WhenKept,
    // Also, each count equals the number of live reads, as it does right after dead-code elimination.
    Exact,
};

// Checks that the block and instruction lists are well formed, that every edge is recorded at both ends and that the
// parts of a structure name each other; once sources name their definitions, also that those are linked and dominate
// their reads along the ways that can run (never through the untaken arm of a folded IF), and that a phi has a source
// for each way into its block. Gives one line for each fault, so an empty
// text for sound IR. The text lives on the heap: this form is for tests and tools.
std::string VerifyIr(const ScCfg& cfg, UseCountCheck useCounts = UseCountCheck::WhenKept);

// The same checks, for use inside a compile: what they keep lives in `arena`, and only the verdict is given.
bool IsSoundIr(const ScCfg& cfg, Arena& arena, UseCountCheck useCounts = UseCountCheck::WhenKept);

}  // namespace yub::sc
