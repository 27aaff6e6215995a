#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "driver/core/hwl_status.h"

// The flat description of a surface and of its subresources that the pipeline layer's surface metadata is made from.
namespace yub {

// A hardware-layer surface, as far as its export reads it.
struct SurfaceExportSource {
    // Where one mip level lies and how it is laid out.
    struct Level {
        std::array<uint32_t, 2> sizeWords{};
        uint64_t offset = 0;
        uint64_t secondPlaneOffset = 0;
        uint64_t sliceSize = 0;
        uint64_t secondPlaneSliceSize = 0;
        std::array<uint32_t, 9> layoutWords{};
        uint32_t tileMode = 0;
    };

    uint64_t baseAddress = 0;
    uint32_t format = 0;
    uint32_t kind = 0;
    uint32_t bitsPerElement = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t levelCount = 0;
    uint32_t arraySize = 0;
    bool multisampled = false;
    std::array<uint32_t, 2> descriptionWords{};
    uint32_t alignmentExponent = 0;
    uint32_t lastDescriptionWord = 0;
    uint32_t subresourceCount = 0;
    // In the order the surface keeps them.
    std::array<uint32_t, 8> tilingFields{};
    uint32_t primaryFlags = 0;
    uint32_t dimension = 0;
    uint32_t secondaryFlags = 0;
    bool hasSecondPlane = false;
    // The planes of each slice lie one after the other.
    bool interleavesPlanes = false;
    std::span<const Level> levels;
};

struct ExportedSubresource {
    std::array<uint32_t, 2> sizeWords{};
    uint64_t offset = 0;
    uint64_t secondPlaneOffset = 0;
    std::array<uint32_t, 2> unused{};
    std::array<uint32_t, 9> layoutWords{};
    uint32_t tileMode = 0;
    // Filled by the pipeline layer.
    std::array<uint32_t, 3> metadata{};
};

struct ExportedSurface {
    uint64_t address = 0;
    uint32_t format = 0;
    uint32_t kind = 0;
    uint32_t bytesPerElement = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t unused = 0;
    uint32_t levelCount = 0;
    uint32_t arraySize = 0;
    uint32_t sampleFactor = 1;
    std::array<uint32_t, 2> descriptionWords{};
    uint32_t alignment = 0;
    uint32_t lastDescriptionWord = 0;
    uint32_t subresourceCount = 0;
    // The caller's, with a record for each subresource.
    ExportedSubresource* subresources = nullptr;
    uint32_t tiling = 0;
    uint32_t flags = 0;
};

struct SurfaceFormatAndKind {
    uint32_t format = 0;
    uint32_t kind = 0;
};

// MissingData for a format above 38 or a kind above 7; the member that is valid is written all the same.
HwlStatus MapSurfaceFormatAndKind(SurfaceFormatAndKind& out, uint32_t format, uint32_t kind);

// `out.subresources` must hold a record for each subresource of the surface.
HwlStatus ExportSurfaceDesc(const SurfaceExportSource& surface, ExportedSurface& out);

}  // namespace yub
