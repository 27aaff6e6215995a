#include "driver/formats/yuv_layouts.h"

namespace yub::iop {
namespace {

constexpr YuvLayout Layout(uint32_t factor, bool identity, bool flag, float fullScale) {
    return {factor, identity, flag, fullScale, 1.0f / fullScale};
}

constexpr std::array<YuvLayout, 10> kLayouts = {
    Layout(1, true, false, 255),   Layout(2, false, true, 1023),  Layout(2, false, true, 1023),
    Layout(2, false, false, 1023), Layout(2, false, false, 1023), Layout(2, false, false, 4095),
    Layout(3, false, false, 255),  Layout(1, false, false, 1023), Layout(1, false, false, 1023),
    Layout(1, true, false, 1023),
};

}  // namespace

const YuvLayout* YuvLayoutOf(uint32_t index) {
    return index < kLayouts.size() ? &kLayouts[index] : nullptr;
}

}  // namespace yub::iop
