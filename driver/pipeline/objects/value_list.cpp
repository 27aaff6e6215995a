/*
 * Copies the values of a fence description into a list that the driver owns, so the description
 * need not outlive the call; `out` stays null unless everything succeeds.
 */
#include "driver/pipeline/objects/value_list.h"

#include "platform/ddi/records/command_lists.h"

namespace yub {

HResult ValueList::Create(const ddi::FenceDesc& desc, UniquePtr<ValueList>& out) {
    out = nullptr;
    if (desc.count == 0 || !desc.entries) {
        return kInvalidArg;
    }
    UniquePtr<ValueList> list = New<ValueList>();
    if (!list || !list->values_.Resize(desc.count)) {
        return kOutOfMemory;
    }
    for (uint32_t i = 0; i < desc.count; ++i) {
        list->values_[i] = desc.entries[i].value;
    }
    // The count is at least 1 here, so the index cannot wrap.
    list->flag_ = (desc.entries[desc.count - 1].flags & ddi::FenceEntry::kFlag) != 0;
    out = std::move(list);
    return kOk;
}

}  // namespace yub
