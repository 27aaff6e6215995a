#pragma once

#include <array>
#include <cstdint>

#include "driver/pipeline/hwl/target_views.h"

namespace yub {

class HwlBlendState;
class HwlDepthStencilState;
class ElementLayout;
class HwlPipelineStage;
class HwlRasterizerState;

// The bits of the device's two dirty words that the setters raise and the draw-time validation consumes.
namespace dirty {
// First word.
constexpr uint32_t kVertexShader = 1u << 0;
constexpr uint32_t kVertexResources = 1u << 1;
constexpr uint32_t kVertexConstants = 1u << 2;
constexpr uint32_t kVertexSamplers = 1u << 3;
constexpr uint32_t kHullShader = 1u << 4;
constexpr uint32_t kDomainShader = 1u << 8;
constexpr uint32_t kGeometryShader = 1u << 12;
constexpr uint32_t kPixelShader = 1u << 16;
constexpr uint32_t kRenderTargets = 1u << 20;
constexpr uint32_t kDepthView = 1u << 21;
constexpr uint32_t kBlend = 1u << 22;
constexpr uint32_t kDepthStencil = 1u << 23;
constexpr uint32_t kRasterizer = 1u << 24;
constexpr uint32_t kScissors = 1u << 24;
constexpr uint32_t kVertexInputs = 1u << 25;
constexpr uint32_t kVertexBuffers = 1u << 26;
constexpr uint32_t kTopology = 1u << 27;
constexpr uint32_t kViewports = 1u << 29;
constexpr uint32_t kStreamOutTargets = 1u << 30;
// What the light path of the validation handles: resources and constant buffers of the graphics stages, and vertex
// buffers.
constexpr uint32_t kLightFirst = 0x4066666;
// Second word.
constexpr uint32_t kComputeShader = 1u << 2;
constexpr uint32_t kComputeResources = 1u << 3;
constexpr uint32_t kComputeConstants = 1u << 4;
constexpr uint32_t kComputeSamplers = 1u << 5;
constexpr uint32_t kComputeUavs = 1u << 6;
constexpr uint32_t kSampleState = 1u << 7;
constexpr uint32_t kLightSecond = 0x118;
}  // namespace dirty

// What the device's setters have bound: the state that the draw-time validation turns into hardware state.
struct HwlBoundState {
    static constexpr uint32_t kViewports = 16;
    static constexpr uint32_t kRenderTargets = 8;

    // By DDI stage number.
    std::array<HwlPipelineStage*, 6> stages{};
    uint32_t topology = 0;
    const ElementLayout* inputLayout = nullptr;
    HwlRasterizerState* rasterizer = nullptr;
    HwlBlendState* blend = nullptr;
    HwlDepthStencilState* depthStencil = nullptr;
    std::array<HwlViewport, kViewports> viewports{};
    uint32_t viewportCount = 0;
    std::array<HwlRect, kViewports> scissors{};
    uint32_t scissorCount = 0;
    std::array<uint32_t, 4> blendFactor{};
    uint32_t sampleMask = ~0u;
    uint32_t renderTargetCount = 0;
};

}  // namespace yub
