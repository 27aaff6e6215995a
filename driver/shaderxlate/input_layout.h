/*
 * Describes how the input registers of a vertex shader are fed: an element ties a register to a
 * slot, a byte offset and a format, and says whether it advances by vertex or by instance. The
 * layout is a span over such elements, so it owns nothing and their storage must outlive it.
 */
#pragma once

#include <cstdint>
#include <span>

namespace yub {

enum class VertexFormat : uint32_t {
    R32G32B32A32Float,
    R32G32B32A32Uint,
    R32G32B32A32Sint,
    R32G32B32Float,
    R32G32B32Uint,
    R32G32B32Sint,
    R16G16B16A16Float,
    R16G16B16A16Unorm,
    R16G16B16A16Uint,
    R16G16B16A16Snorm,
    R16G16B16A16Sint,
    R32G32Float,
    R32G32Uint,
    R32G32Sint,
    R10G10B10A2Unorm,
    R10G10B10A2Uint,
    R11G11B10Float,
    R8G8B8A8Unorm,
    R8G8B8A8Uint,
    R8G8B8A8Snorm,
    R8G8B8A8Sint,
    R16G16Float,
    R16G16Unorm,
    R16G16Uint,
    R16G16Snorm,
    R16G16Sint,
    R32Float,
    R32Uint,
    R32Sint,
    R8G8Unorm,
    R8G8Uint,
    R8G8Snorm,
    R8G8Sint,
    R16Float,
    R16Unorm,
    R16Uint,
    R16Snorm,
    R16Sint,
    R8Unorm,
    R8Uint,
    R8Snorm,
    R8Sint,
    B8G8R8A8Unorm,
    B8G8R8X8Unorm,
    Unknown,  // has no components
};

enum class InputClassification : uint32_t { PerVertex, PerInstance };

// Where an input register of a vertex shader comes from.
struct InputElement {
    uint32_t inputRegister = 0;
    uint32_t slot = 0;
    uint32_t offset = 0;  // in bytes, within a vertex
    VertexFormat format = VertexFormat::Unknown;
    InputClassification classification = InputClassification::PerVertex;
    // Together with PerInstance, a rate of 2 lets two instances in a row share one element.
    uint32_t stepRate = 0;  // instances per element
};

using InputLayout = std::span<const InputElement>;

}  // namespace yub
