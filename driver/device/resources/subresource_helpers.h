#pragma once

#include <array>
#include <cstdint>

#include "platform/ddi/dxgi_format.h"

namespace yub {

class Subresource;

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

// What a subresource is cleared with, and where.
struct ClearRecord {
    // Of `flags`.
    static constexpr uint32_t kConditional = 1 << 0;  // Subject to the condition object; never a fast clear.
    static constexpr uint32_t kSrgb = 1 << 2;
    static constexpr uint32_t kValuesFlag = 1 << 3;
    // The boxes take the contents of a buffer rather than the values: the copy of a buffer into a texture. The
    // values then hold where the data lies (the buffer's 64-bit GPU address) and how it is laid out (the row and
    // slice pitch of the target; for depth and stencil targets which of the two parts, and 0). Such a fill
    // is never a clear: it is not compared with the last clear, nor remembered.
    static constexpr uint32_t kFromBuffer = 1 << 4;
    // Of the parts word of a depth-stencil clear.
    static constexpr uint32_t kDepth = 1 << 0;
    static constexpr uint32_t kStencil = 1 << 1;

    // The words of `values`: of a depth-stencil clear, and of a fill from a buffer.
    static constexpr uint32_t kDepthWord = 0;
    static constexpr uint32_t kStencilWord = 1;
    static constexpr uint32_t kPartsWord = 2;
    static constexpr uint32_t kAddressLowWord = 0;
    static constexpr uint32_t kAddressHighWord = 1;
    static constexpr uint32_t kRowPitchWord = 2;
    static constexpr uint32_t kSlicePitchWord = 3;

    uint32_t Parts() const { return values[kPartsWord]; }

    uint32_t flags = 0;
    // The colour as four floats; for depth and stencil the depth as a float, the stencil and the parts word.
    std::array<uint32_t, 4> values{};
    // The subresource's clear converts them to its format's units.
    ClearBox* boxes = nullptr;
    ddi::DxgiFormat format{};
    uint32_t plane = 0;
    uint32_t boxCount = 0;
    // With kFromBuffer: the buffer, read from this byte on.
    const Subresource* buffer = nullptr;
    uint32_t bufferOffset = 0;
};

// Narrows the box to the rectangle; an empty rectangle empties it. True when the box is left empty.
bool ClipClearRect(ClearBox& box, const ClearRect& rect);

// The bit of a query kind in a subresource's surface record; 0 for a kind without one.
uint32_t QueryKindToMask(uint32_t kind);

}  // namespace yub
