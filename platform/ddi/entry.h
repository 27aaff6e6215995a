#pragma once

#include "platform/ddi/hresult.h"

namespace yub::ddi {

// A slot of a function table.
template <typename Result, typename... Args>
using Entry = Result(YUB_DDI_CALL*)(Args...);

// A slot that neither side calls.
using UnusedEntry = Entry<void>;

// Bodies for slots with nothing to do. An entry removes its own arguments from the stack, so each signature needs a
// body of its own: the slot's type picks it, as in `table.destroyBlendState = NoOp`.
template <typename... Args>
void YUB_DDI_CALL NoOp(Args...) {}

template <typename Result, typename... Args>
Result YUB_DDI_CALL ReturnZero(Args...) {
    return 0;
}

template <HResult kResult, typename... Args>
HResult YUB_DDI_CALL Return(Args...) {
    return kResult;
}

}  // namespace yub::ddi
