#pragma once

#include <array>
#include <cstdint>

namespace yub {

class HwlSurface;
struct HwlSurfaceObject;

// The record of a render-target or depth-stencil view, as the application created it: 16 words.
struct HwlTargetView {
    enum Flag : uint32_t {
        Buffer = 1u << 1,  // A render target over a buffer's elements.
        ReadOnlyDepth = 1u << 4,
        ReadOnlyStencil = 1u << 5,
        // The depth or stencil stays uncompressed whatever the settings say.
        NoDepthCompression = 1u << 16,
        NoStencilCompression = 1u << 17,
        // With depth metadata: the draws onto the view write the values of the metadata's cleared blocks into the
        // surface (kDepthExpand), or clear the stencil through the metadata (kMetadataStencilClear).
        ClearDepth = 1u << 18,
        ClearStencil = 1u << 19,
    };

    const HwlSurfaceObject* resource = nullptr;
    uint32_t formatIndex = 0;
    uint32_t numberType = 0;
    uint32_t firstLevel = 0;
    uint32_t firstSlice = 0;
    uint32_t sliceCount = 1;
    uint32_t flags = 0;
    uint64_t firstElement = 0;  // Of a buffer view.
    uint32_t elementCount = 0;
    // The surface of the resource, for the operations that take the view back from its descriptor.
    const HwlSurface* surface = nullptr;
};
static_assert(sizeof(HwlTargetView) <= 16 * 4);

// The view record and its registers, in the order the bind packets take them. The images are what descriptors of
// render-target and depth-stencil heaps hold.
struct HwlDepthStencilImage {
    HwlTargetView view;
    uint32_t depthInfo = 0, zInfo = 0, stencilInfo = 0;
    uint32_t zReadBase = 0, stencilReadBase = 0, zWriteBase = 0, stencilWriteBase = 0;
    uint32_t depthSize = 0, depthSlice = 0, depthView = 0;
    uint32_t depthOverrideSecond = 0, renderControl = 0, polygonOffsetFormat = 0;
    uint32_t screenScissorTopLeft = 0, screenScissorBottomRight = 0;
    uint32_t hiZBase = 0, hiZSurface = 0;
    std::array<uint32_t, 2> compareState{};
    uint32_t preloadControl = 0;
};
static_assert(sizeof(HwlDepthStencilImage) <= 36 * 4);

struct HwlRenderTargetImage {
    enum Flag : uint32_t { ColorMask = 1u << 0, FragmentMask = 1u << 1, Compression = 1u << 2 };

    HwlTargetView view;
    uint32_t base = 0, pitch = 0, slice = 0, viewWord = 0, info = 0, attributes = 0;
    uint32_t scissorTopLeft = 0, scissorBottomRight = 0;
    uint32_t colorMaskBase = 0, colorMaskSlice = 0, fragmentMaskBase = 0, fragmentMaskSlice = 0;
    uint32_t compressionBase = 0, compressionControl = 0;
    uint32_t flags = 0;
    uint32_t reserved = 0;
};
static_assert(sizeof(HwlRenderTargetImage) <= 32 * 4);

struct HwlViewport {
    float x = 0, y = 0, width = 0, height = 0, minDepth = 0, maxDepth = 1;
};

struct HwlRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

}  // namespace yub
