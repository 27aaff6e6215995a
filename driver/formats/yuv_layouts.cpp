/*
 * Holds the constant tables of YUV conversion: scale parameters found by index, and channel
 * weights found by packed 4:2:2 format. Both lookups return pointers to static data, which callers
 * don't free, or null when nothing matches.
 */
#include "driver/formats/yuv_layouts.h"

namespace yub::iop {
namespace {

constexpr YuvLayout Layout(uint32_t factor, bool identity, bool flag, float fullScale) {
    return {factor, identity, flag, fullScale, 1.0f / fullScale};
}

// An entry's position is the index that YuvLayoutOf takes, so reordering entries changes what
// existing indices mean.
constexpr std::array<YuvLayout, 10> kLayouts = {
    Layout(1, true, false, 255),   Layout(2, false, true, 1023),  Layout(2, false, true, 1023),
    Layout(2, false, false, 1023), Layout(2, false, false, 1023), Layout(2, false, false, 4095),
    Layout(3, false, false, 255),  Layout(1, false, false, 1023), Layout(1, false, false, 1023),
    Layout(1, true, false, 1023),
};

// Each channel takes the value at its position in (Y0, Cb, Y1, Cr).
constexpr PackedYuvOrder Picking(std::array<uint32_t, 4> sources) {
    PackedYuvOrder rows{};
    for (uint32_t channel = 0; channel < 4; ++channel) {
        // The other weights stay 0. For kUY0VY1 channel 0 has source 1, so its row is (0, 1, 0, 0)
        // and picks Cb.
        rows[channel][sources[channel]] = 1.0f;
    }
    return rows;
}

constexpr PackedYuvOrder kY0UY1V = Picking({0, 1, 2, 3});
constexpr PackedYuvOrder kUY0VY1 = Picking({1, 0, 3, 2});
constexpr PackedYuvOrder kY0VY1U = Picking({0, 3, 2, 1});
constexpr PackedYuvOrder kVY0UY1 = Picking({3, 0, 1, 2});

}  // namespace

const PackedYuvOrder* PackedYuvOrderOf(PixelFormat format) {
    switch (format) {
    case PixelFormat::Yuv422Y0UY1V: return &kY0UY1V;
    case PixelFormat::Yuv422UY0VY1: return &kUY0VY1;
    case PixelFormat::Yuv422Y0VY1U: return &kY0VY1U;
    case PixelFormat::Yuv422VY0UY1: return &kVY0UY1;
    default: return nullptr;
    }
}

const YuvLayout* YuvLayoutOf(uint32_t index) {
    return index < kLayouts.size() ? &kLayouts[index] : nullptr;
}

}  // namespace yub::iop
