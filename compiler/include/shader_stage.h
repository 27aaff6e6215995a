#pragma once

#include <cstdint>

namespace yub::sc {

// The kind of a program, numbered as in the header of its IL.
enum class ShaderStage : uint32_t { Vertex = 0, Pixel = 1, Geometry = 2, Compute = 3, Hull = 4, Domain = 5 };

constexpr uint32_t kShaderStageCount = 6;

// The hardware stage that runs a program. A vertex shader runs on Local before a hull shader, on Export before a
// geometry shader and on Vertex before the rasteriser; a domain shader on one of the last two.
enum class HwStage : uint32_t { Local = 0, Hull = 1, Export = 2, Geometry = 3, Vertex = 4, Pixel = 5, Compute = 6 };

}  // namespace yub::sc
