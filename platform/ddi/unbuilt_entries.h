#pragma once

#include "platform/ddi/entry.h"
#include "support/not_built.h"

namespace yub::ddi {

template <typename Report, typename Result, typename... Args>
Result YUB_DDI_CALL UnbuiltEntry(Args...) {
    return static_cast<Result>(Report{}());
}

// Gives each slot a body that only calls `Report`, a lambda without captures that says what is missing.
template <typename Report, typename... Slots>
void SetUnbuilt(Report, Slots&... slots) {
    ((slots = UnbuiltEntry<Report>), ...);
}

}  // namespace yub::ddi
