/*
 * Clips the boxes of a clear and maps query kinds to bits through a table.
 */
#include "driver/device/resources/subresource_helpers.h"

#include <algorithm>
#include <array>

namespace yub {
namespace {

// The kinds from 2 on; the order of the bits is not that of the kinds.
constexpr std::array<uint32_t, 20> kKindMasks = {
    1, 2, 4, 8, 16, 32, 128, 256, 512, 1024, 2048, 4096, 0x4000, 0x8000, 64, 0x2000, 0x10000, 0x20000, 0x40000, 0x80000,
};
constexpr uint32_t kFirstKind = 2;

}  // namespace

bool ClipClearRect(ClearBox& box, const ClearRect& rect) {
    if (rect.left >= rect.right || rect.top >= rect.bottom) {
        box.right = box.left;
        box.bottom = box.top;
    } else {
        // Right and bottom are exclusive, so a rectangle that merely touches the box or lies
        // beside it leaves it empty too.
        box.left = std::max(box.left, rect.left);
        box.top = std::max(box.top, rect.top);
        box.right = std::min(box.right, rect.right);
        box.bottom = std::min(box.bottom, rect.bottom);
    }
    return box.IsEmpty();
}

// Kinds 2 to 21 have a bit: kind 16 reads entry 14, which is 64.
uint32_t QueryKindToMask(uint32_t kind) {
    return kind >= kFirstKind && kind - kFirstKind < kKindMasks.size() ? kKindMasks[kind - kFirstKind] : 0;
}

}  // namespace yub
