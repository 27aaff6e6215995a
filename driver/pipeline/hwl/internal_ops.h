#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "driver/pipeline/hwl/copy_records.h"

namespace yub {

class HwlCmdList;
class HwlListRecorder;
class HwlSurface;
struct HwlDescribedView;

namespace ddi {
struct Rect;
}

// A clear value of an unordered-access view: floats already converted for the view's format, or integers as given.
struct HwlUavClearValue {
    enum Kind : uint32_t { Float = 0, Integer = 1 };

    Kind kind = Float;
    std::array<uint32_t, 4> values{};
};

// What FillMetadata takes for the metadata of every subresource.
constexpr uint32_t kWholeSurfaceMetadata = 0xFF;

// The hardware layer's own clears, copies, expansions and resolves of one GPU, recorded into a command list.
class HwlInternalOps {
public:
    virtual ~HwlInternalOps() = default;

    // How a clear is done: a colour clear takes one of the first three, a depth clear any of them.
    enum ClearPath : uint32_t { kComputeClear = 0, kMetadataClear = 1, kDrawClear = 2, kDrawMetadataClear = 3 };

    virtual uint32_t ChooseColorClearPath(const HwlDescribedView& view, const std::array<float, 4>& color,
                                          std::span<const ddi::Rect> rectangles) = 0;
    virtual void ClearColor(uint32_t path, const HwlDescribedView& view, const std::array<float, 4>& color,
                            std::span<const ddi::Rect> rectangles, HwlListRecorder& list) = 0;
    virtual uint32_t ChooseDepthClearPath(const HwlDescribedView& view, uint32_t flags, float depth, uint8_t stencil,
                                          std::span<const ddi::Rect> rectangles) = 0;
    virtual void ClearDepthStencil(uint32_t path, const HwlDescribedView& view, uint32_t flags, float depth,
                                   uint8_t stencil, std::span<const ddi::Rect> rectangles, HwlListRecorder& list) = 0;
    virtual std::array<uint32_t, 4> ConvertClearValue(const HwlDescribedView& view,
                                                      const std::array<float, 4>& values) = 0;
    virtual void ClearUnorderedAccess(const HwlDescribedView& view, const HwlUavClearValue& value,
                                      std::span<const ddi::Rect> rectangles, HwlListRecorder& list) = 0;

    virtual void CopyResource(const HwlSurface& source, const HwlSurface& destination, HwlListRecorder& list) = 0;
    virtual void CopyDepthStencilResource(const HwlSurface& source, const HwlSurface& destination,
                                          HwlListRecorder& list) = 0;
    virtual void CopyRegion(const CopyLocation& source, const CopyBox& box, const CopyLocation& destination,
                            const CopyPoint& point, HwlListRecorder& list) = 0;
    virtual void CopyPlane(const CopyLocation& source, const CopyBox& box, const CopyLocation& destination,
                           const CopyPoint& point, HwlListRecorder& list) = 0;
    virtual void CopyOnDma(const CopyLocation& source, const CopyBox& box, const CopyLocation& destination,
                           const CopyPoint& point, HwlListRecorder& list) = 0;
    // Fills the metadata of a surface with its clear codes: of one subresource's slices, or of all for
    // kWholeSurfaceMetadata.
    virtual void FillMetadata(const HwlSurface& surface, uint32_t subresource, uint32_t first, uint32_t count,
                              HwlListRecorder& list) = 0;

    virtual void ExpandDepth(const HwlSurface& surface, uint32_t first, uint32_t last, uint32_t aspects,
                             HwlListRecorder& list) = 0;
    // One pass of HwlExpandPass over the colour metadata; ExpandFragments then resets the fragment masks.
    virtual void ExpandSurface(uint32_t pass, const HwlSurface& surface, uint32_t first, uint32_t last,
                               HwlListRecorder& list) = 0;
    virtual void ExpandFragments(const HwlSurface& surface, uint32_t first, uint32_t last, HwlListRecorder& list) = 0;
    virtual void ResolveColor(const CopyLocation& source, const CopyLocation& destination, HwlListRecorder& list) = 0;

    // The query resolves that take a pass: 64-bit differences of `valueCount` counters of each query, taken in the
    // order `values` gives, and sums of the samples of the `units` counting units that `unitMask` selects (0 or 1
    // with `binary`).
    virtual void QueryPassA(uint32_t count, uint32_t valueCount, std::span<const uint32_t> values, uint64_t source,
                            uint64_t destination, HwlCmdList& list) = 0;
    virtual void QueryPassB(uint32_t count, uint32_t units, uint32_t unitMask, uint64_t source, uint64_t destination,
                            bool binary, HwlCmdList& list) = 0;
};

// The colour-metadata passes of ExpandSurface, by the metadata each one expands: the colour mask, the
// compression metadata, the fragment masks.
enum class HwlExpandPass : uint32_t { ColorMask = 0, Compression = 1, Fragments = 2 };

}  // namespace yub
