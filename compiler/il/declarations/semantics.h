#pragma once

#include "compiler/include/il/register_type.h"
#include "compiler/ir/inst_payload.h"

namespace yub::sc {

class IlTranslator;

// The usage that the current declaration gives; a code that is none fails the compile.
IlUsage DeclaredUsage(IlTranslator& translator);
Semantic SemanticOf(IlUsage usage);
// What a register of a fixed function holds.
Semantic SemanticOf(IlRegType type);

// One of the four two-bit modes of a declaration.
inline ChannelMode ChannelModeOf(uint32_t modes, int channel) {
    return static_cast<ChannelMode>(modes >> 2 * channel & 3);
}

}  // namespace yub::sc
