#pragma once

#include <cstdint>
#include <span>

#include "compiler/containers/arena_std.h"
#include "compiler/containers/intrusive_rb_tree.h"

namespace yub::sc {

class McFunc;
class McStackObject;

enum class McStackObjectKind : uint8_t {
    None,
    Local,      // A routine's own.
    CallFrame,  // The frame of a call, or the caller's copy of a value that is passed on the stack.
    Incoming,   // The callee's view of such a value.
    // These three are addressed from the stack pointer as it is once the frame has been allocated.
    Addressed,
    AddressHolder,  // Receives the address of its ByAddress parent.
    AddressPartner,
    // Addressed from the stack pointer at the routine's entry, and passed by its address.
    ByAddress,
};

struct McStackChildLinks {};

uint64_t StackChildKey(const McStackObject& object);

// From objects to their copies.
using McStackObjectMap = ArenaUnorderedMap<const McStackObject*, McStackObject*>;

// An area of a stack frame, or an object inside one. Sizes and offsets are bytes per lane. Made by
// McFunc::NewStackObject.
class McStackObject : public RbLink<McStackChildLinks> {
public:
    McStackObject(Arena&, uint32_t index) : index(index) {}

    const uint32_t index;
    McStackObjectKind kind = McStackObjectKind::None;
    uint64_t size = 0;
    uint32_t alignment = 4;
    McStackObject* parent = nullptr;
    uint64_t offset = 0;  // From the parent's bottom to its own, or when `downward` from top to top.
    bool downward = false;
    IntrusiveRbTree<McStackObject, McStackChildLinks, StackChildKey> children;  // The lowest first.
    McStackObject* partner = nullptr;  // Of an AddressHolder: its AddressPartner sibling.

    // At the child's offset, after the children that start at the same place.
    void AddChild(McStackObject* child);
    // The order of children: by the distance of their bottoms from their parents' bottoms. One without a parent comes
    // first.
    static bool LowerThan(const McStackObject& a, const McStackObject& b);

    // Place the objects one after the other and make them children of `area`, which grows to hold them and takes the
    // largest of their alignments. Upwards from the bottom; downwards from `start` bytes below the top, so that each
    // object ends at a multiple of its alignment from the top.
    static void PlaceUpward(McStackObject& area, std::span<McStackObject* const> objects);
    static void PlaceDownward(uint64_t start, McStackObject& area, std::span<McStackObject* const> objects);
    // A deep copy. Without a parent it has no offset.
    McStackObject* Clone(McFunc& func, McStackObject* newParent = nullptr, McStackObjectMap* copies = nullptr) const;

    // From the bottom of the outermost object to its bottom, and from the top of that to its top.
    uint64_t LowOffset() const;
    uint64_t TopOffset() const;

    uint64_t GapBelow() const { return parent ? (downward ? parent->size - offset - size : offset) : 0; }
};

}  // namespace yub::sc
