/*
 * Lays out a stack frame as a tree in which each object is placed relative to its parent. Both
 * placing functions fix an object's offset and grow the area before AddChild sorts the object in
 * by GapBelow, a key computed from the parent's size and the object's own fields. Offsets within
 * the whole frame are not stored but summed up the parents.
 */
#include "compiler/mc/stack_object.h"

#include <algorithm>

#include "compiler/mc/func.h"
#include "support/align.h"

namespace yub::sc {

void McStackObject::AddChild(McStackObject* child) {
    // Set before the insertion, as the sort key is 0 without a parent.
    child->parent = this;
    children.InsertEqual(*child, LowerThan);
}

uint64_t StackChildKey(const McStackObject& object) {
    return object.GapBelow();
}

bool McStackObject::LowerThan(const McStackObject& a, const McStackObject& b) {
    return b.parent && a.GapBelow() < b.GapBelow();
}

void McStackObject::PlaceUpward(McStackObject& area, std::span<McStackObject* const> objects) {
    uint64_t bottom = 0;
    for (McStackObject* object : objects) {
        // Sizes 4 and 8 with alignments 4 and 8 get offsets 0 and 8, and the area grows to 16.
        bottom = AlignUp(bottom, uint64_t{object->alignment});
        object->offset = bottom;
        object->downward = false;
        bottom += object->size;
        area.size = std::max(area.size, bottom);
        area.alignment = std::max(area.alignment, object->alignment);
        area.AddChild(object);
    }
}

void McStackObject::PlaceDownward(uint64_t start, McStackObject& area, std::span<McStackObject* const> objects) {
    uint64_t bottom = start;
    for (McStackObject* object : objects) {
        // Here `bottom` counts down from the top. From start 0, size 12 with alignment 16 ends at
        // 16, so its top is at 4.
        bottom = AlignUp(bottom + object->size, uint64_t{object->alignment});
        object->offset = bottom - object->size;
        object->downward = true;
        area.size = std::max(area.size, bottom);
        area.alignment = std::max(area.alignment, object->alignment);
        area.AddChild(object);
    }
}

McStackObject* McStackObject::Clone(McFunc& func, McStackObject* newParent, McStackObjectMap* copies) const {
    McStackObject* copy = func.NewStackObject();
    copy->kind = kind;
    // The size must be known before the children are cloned, since a downward child's key is
    // measured from it.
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
    // Linked after the loop because either sibling may come first.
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
