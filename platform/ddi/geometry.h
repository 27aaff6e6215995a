/*
 * Holds 2D and 3D regions as plain edges, compared field by field, so two empty regions with
 * different edges are unequal.
 */
#pragma once

#include <cstdint>

// The far edges lie outside.
namespace yub::ddi {

struct Rect {
    bool operator==(const Rect&) const = default;

    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct Box {
    bool operator==(const Box&) const = default;

    // Unsigned, unlike the edges of Rect: right minus left wraps to a huge width if left is the
    // larger.
    uint32_t left;
    uint32_t top;
    uint32_t front;
    uint32_t right;
    uint32_t bottom;
    uint32_t back;
};

}  // namespace yub::ddi
