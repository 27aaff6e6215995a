#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace yub {

// A pixel shader of the driver's own, as shader assembly and as the tokens that assembly gives.
struct BuiltinShader {
    std::string_view assembly;
    std::span<const uint32_t> tokens;
};

// For pipelines without a pixel shader: it writes nothing, so that only depth and stencil are drawn.
extern const BuiltinShader kNullPixelShader;
// Takes the place of every pixel shader when the settings ask for it: opaque white in target 0.
extern const BuiltinShader kReplacementPixelShader;

}  // namespace yub
