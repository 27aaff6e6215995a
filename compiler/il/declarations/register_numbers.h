#pragma once

#include "compiler/il/translator.h"

namespace yub::sc {

// The number of a register that is being declared. Tables are sized by these, so one beyond all reason fails the
// compile.
inline int32_t DeclaredNumber(IlTranslator& translator, IlToken token) {
    const int32_t number = token.GetRegNumber();
    if (static_cast<uint32_t>(number) > il::operand::kNumber.kMax) {
        translator.compiler.Abort(ScStatus::Unsupported);
    }
    return number;
}

}  // namespace yub::sc
