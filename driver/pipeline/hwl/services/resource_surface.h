#pragma once

#include <array>

#include "driver/core/heap.h"
#include "driver/core/heap_vector.h"
#include "driver/pipeline/hwl/descriptor_packing.h"
#include "driver/pipeline/hwl/surface.h"

namespace yub {

class HwlGpuDevice;
class HwlSurfaceMeta;
struct HwlResourceLayout;

// The surface of a resource together with the surface object that the GPU device packs its views from: a buffer is
// a single linear level at the resource's address, a texture has the levels and subresources of its layout.
// A colour texture whose layout has metadata gets its metadata parts, a depth texture whose layout has hierarchical
// depth its depth metadata part, both in one metadata record made on `device`; without one it goes without.
class HwlResourceSurface final : public HwlSurface {
public:
    // Null without memory.
    static HwlSurface* Create(const HwlResourceLayout& layout, const HwlGpuDevice* device = nullptr);
    ~HwlResourceSurface() override;

    const HwlSurfaceObject& Object() const { return object_; }

    // The surface object of a surface that the device layer got from CreateSurface; null for none.
    static const HwlSurfaceObject* ObjectOf(const HwlSurface* surface);
    // Of the elements of its levels; 1 for buffers and surfaces that CreateSurface did not make.
    static uint32_t BytesPerElement(const HwlSurface& surface);

    const HwlSurfaceMeta* Meta() const { return meta_.get(); }

private:
    bool InitTexture(const HwlResourceLayout& layout);
    // False only when memory runs out.
    bool InitColorMetadata(const HwlResourceLayout& layout, const HwlGpuDevice& device);
    bool InitDepthMetadata(const HwlResourceLayout& layout, const HwlGpuDevice& device);

    HeapVector<HwlSurfaceLevel> levels_;
    HeapVector<HwlSubresourceRecord> records_;
    HwlSurfaceObject object_;
    uint32_t bytesPerElement_ = 1;
    UniquePtr<HwlSurfaceMeta> meta_;
};

}  // namespace yub
