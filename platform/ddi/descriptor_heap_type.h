#pragma once

#include <cstdint>

namespace yub::ddi {

enum class DescriptorHeapType : uint32_t {
    // Constant-buffer, shader-resource and unordered-access views.
    View,
    Sampler,
    RenderTarget,
    DepthStencil,
};

constexpr uint32_t kDescriptorHeapTypeCount = 4;

}  // namespace yub::ddi
