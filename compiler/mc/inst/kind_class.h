#pragma once

#include "compiler/mc/inst.h"

namespace yub::sc {

// The class of one kind, with the fields of `Family`. A kind that has no fields of its own is just this.
template <McKind kKind, typename Family = McInst>
class McKindInst : public Family {
public:
    using Family::Family;

    static constexpr bool Covers(McKind kind) { return kind == kKind; }
};

}  // namespace yub::sc
