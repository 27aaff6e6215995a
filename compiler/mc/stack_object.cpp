#include "compiler/mc/stack_object.h"

#include <algorithm>

#include "compiler/mc/func.h"

namespace yub::sc {

void McStackObject::AddChild(McStackObject* child) {
    child->parent = this;
    auto after = std::ranges::upper_bound(children, child->GapBelow(), {}, &McStackObject::GapBelow);
    children.InsertAt(static_cast<uint32_t>(after - children.begin()), child);
}

McStackObject* McStackObject::Clone(McFunc& func, McStackObject* newParent, McStackObjectMap* copies) const {
    McStackObject* copy = func.NewStackObject();
    copy->kind = kind;
    copy->size = size;
    copy->alignment = alignment;
    if (newParent) {
        copy->offset = offset;
        copy->downward = downward;
        newParent->AddChild(copy);
    }
    if (copies) {
        copies->emplace(this, copy);
    }

    McStackObject* holder = nullptr;
    McStackObject* holdersPartner = nullptr;
    for (const McStackObject* child : children) {
        McStackObject* childCopy = child->Clone(func, copy, copies);
        if (child->kind == McStackObjectKind::AddressHolder) {
            holder = childCopy;
        } else if (child->kind == McStackObjectKind::AddressPartner) {
            holdersPartner = childCopy;
        }
    }
    if (holder) {
        holder->partner = holdersPartner;
    }
    return copy;
}

uint64_t McStackObject::LowOffset() const {
    return parent ? parent->LowOffset() + GapBelow() : 0;
}

uint64_t McStackObject::TopOffset() const {
    return parent ? parent->TopOffset() + parent->size - GapBelow() - size : 0;
}

}  // namespace yub::sc
