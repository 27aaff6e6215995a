#pragma once

#include <cstdint>

namespace yub {

// A box of a clear: left, top, front, right, bottom, back.
struct ClearBox {
    int32_t left;
    int32_t top;
    int32_t front;
    int32_t right;
    int32_t bottom;
    int32_t back;

    bool IsEmpty() const { return right <= left || bottom <= top || back <= front; }
};

struct ClearRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Narrows the box to the rectangle; an empty rectangle empties it. True when the box is left empty.
bool ClipClearRect(ClearBox& box, const ClearRect& rect);

// The bit of a query kind in a subresource's surface record; 0 for a kind without one.
uint32_t QueryKindToMask(uint32_t kind);

}  // namespace yub
