#pragma once

#include <array>
#include <cstdint>

#include "driver/core/heap.h"
#include "driver/hwl/surface/metadata_surfaces.h"
#include "driver/hwl/surface/surface_companion.h"
#include "driver/memory/memory_object.h"
#include "platform/ddi/geometry.h"
#include "platform/ddi/hresult.h"

namespace yub {

class HwlDevice;

// What the hardware resource reads of its resource: the description, the memory, and the metadata it asks for.
struct HwlResourceDesc {
    // Of `flags`.
    static constexpr uint32_t kMayFastClear = 1 << 3;
    static constexpr uint32_t kDepth = 1 << 6;
    static constexpr uint32_t kFlushBeforeUse = 1 << 8;
    // Of `metadataRequest`.
    static constexpr uint32_t kRequestFastClear = 1 << 0;
    static constexpr uint32_t kRequestCompression = 1 << 1;
    // Of `creationFlags`: the metadata stays even on a resource that may go without it.
    static constexpr uint32_t kKeepMetadata = 1 << 0;
    // Of `descFlagByte`: the resource may go without metadata.
    static constexpr uint32_t kMetadataOptional = 1 << 2;

    HwlSurfaceDesc surface;
    uint32_t flags = 0;
    uint32_t metadataRequest = 0;
    uint32_t creationFlags = 0;
    uint32_t descFlagByte = 0;
    GpuMemoryObject* memory = nullptr;
};

// A clear of a resource that its metadata may take: the value, the elements of a buffer, the rectangle of a texture.
struct HwlMetadataInitRequest {
    // Of `flags`: the caller waits for the fill to be done.
    static constexpr uint32_t kWait = 1 << 0;

    uint32_t flags = 0;
    uint32_t clearValue = 0;
    // Of a buffer: the elements [first, last) of `stride` bytes.
    uint32_t firstElement = 0;
    uint32_t lastElement = 0;
    uint32_t stride = 0;
    ddi::Rect rect{};
    // Of a texture: the planes and values of the clear (the colour in the format it is packed in, the depth of the
    // cleared box of a volume); its rectangles are `rect` when it names none.
    HwlMetadataClear clear;
};

// The tile mode's array mode, for the hardware words that carry one.
uint32_t HwlArrayModeOf(uint32_t tileMode);

// The hardware layer's companion of a texture or buffer: whether it carries compression metadata, the metadata
// surfaces, and the work that keeps them coherent with the resource.
class HwlResource {
public:
    enum Status : uint32_t {
        MetadataEnabled = 1 << 1,
        ForcedOff = 1 << 3,
        NeedsClearA = 1 << 4,
        NeedsClearB = 1 << 5,
    };
    static constexpr uint32_t kNeedsClear = NeedsClearA | NeedsClearB;

    HwlResource(HwlDevice& device, const HwlResourceDesc& resource, const HwlMetadataLayout& layout);
    virtual ~HwlResource();
    HwlResource(const HwlResource&) = delete;
    HwlResource& operator=(const HwlResource&) = delete;

    // Whether the layout is to have metadata, and its array mode; run before CreateMetadata.
    static void DecideMetadata(HwlMetadataLayout& layout, const HwlDevice& device, const HwlResourceDesc& resource);

    // E_OUTOFMEMORY when a surface cannot be had, or a surface's own failure; the surfaces made so far stay. A resource
    // whose metadata is forced off gets none.
    virtual HResult CreateMetadata();
    // 1 when the clear went to the metadata, 0 when the resource was written or the caller is to clear it.
    virtual uint32_t InitMetadata(const HwlMetadataInitRequest& request);
    // Readies the resource for a use of another kind: clears metadata that is not in use when the chip asks for it,
    // flushes the caches of a resource that is flushed before each use, and syncs the caches over its memory.
    virtual void MakeCoherent();
    virtual void MarkMetadataValid();
    virtual void DropMetadataIfUnused();
    static void CopyMetadataState(HwlResource& destination, const HwlResource& source);
    // Puts the fragment metadata, until it is first made to agree with the resource's memory, to the map in which
    // every sample holds its own fragment, and marks it done. Fails when the fill does.
    HResult RequestMetadataClear();
    // The metadata's clear, once, and marks it done: what a resolve that reads the metadata needs first. A clear that
    // fails is asked for again the next time.
    HResult MakeMetadataCoherent();

    HwlDevice& Device() const { return device_; }
    const HwlResourceDesc& Resource() const { return resource_; }
    const HwlMetadataLayout& Layout() const { return layout_; }
    uint32_t StatusFlags() const { return status_; }
    void SetStatus(uint32_t bits) { status_ |= bits; }
    uint32_t WholeInitResult() const { return wholeInitResult_; }
    bool IsDepth() const { return resource_.flags & HwlResourceDesc::kDepth; }

    HwlDepthMetadata* SurfaceC() const { return c_; }
    HwlColorMaskMetadata* SurfaceA() const { return a_; }
    HwlSampleMetadata* SurfaceB() const { return b_; }
    HwlCompressionMetadata* SurfaceD() const { return d_; }
    // Of B: cleared once, by the first use that needs it.
    bool SurfaceBDone() const { return bDone_; }
    void SetSurfaceBDone(bool done) { bDone_ = done; }

private:
    template <typename Surface>
    HResult Make(Surface*& surface);
    void FillBuffer(const HwlMetadataInitRequest& request);
    // 1 when the compression metadata, or else the colour mask, took the clear.
    uint32_t InitColorMetadata(const HwlMetadataInitRequest& request);
    // 1 when the depth metadata took the whole clear.
    uint32_t InitDepthMetadata(const HwlMetadataInitRequest& request);

    HwlDevice& device_;
    HwlResourceDesc resource_;
    HwlMetadataLayout layout_;
    uint32_t status_ = 0;
    uint32_t wholeInitResult_ = 0;
    HwlDepthMetadata* c_ = nullptr;
    HwlColorMaskMetadata* a_ = nullptr;
    HwlSampleMetadata* b_ = nullptr;
    HwlCompressionMetadata* d_ = nullptr;
    bool bDone_ = false;
};

}  // namespace yub
