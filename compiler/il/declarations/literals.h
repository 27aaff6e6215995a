#pragma once

#include <cstdint>
#include <span>

#include "compiler/include/il/register_type.h"

namespace yub::sc {

class IlTranslator;

// Gives a constant register its values. Without `create` that only happens when the program has read the register and
// has not given it other values.
void DefineLiteral(IlTranslator& translator, IlRegType type, int32_t number, std::span<const uint32_t> values,
                   bool create);

// These two translate the current instruction. A register may be declared again, with the same values.
void DeclareConstant(IlTranslator& translator);
void DeclareLiteral(IlTranslator& translator);

}  // namespace yub::sc
