#pragma once

// The stages and regions of a command list, which each part of it writes to.

#include <cstdint>

namespace yub {

constexpr uint32_t kDomainStage = 3;
constexpr uint32_t kComputeStage = 5;
// The regions: the vertex-buffer table, then the stream-output table, then a region for each stage.
constexpr uint32_t kVertexBufferDescriptors = 32;
constexpr uint32_t kStreamOutputTableBytes = 64;
constexpr uint32_t kStageRegionStride = 512;
constexpr uint32_t kRegionVertexBuffers = 0;
constexpr uint32_t kRegionStreamOutput = 1;
constexpr uint32_t kStreamOutTargets = 4;

}  // namespace yub
