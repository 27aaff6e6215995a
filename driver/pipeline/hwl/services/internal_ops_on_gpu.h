#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "driver/pipeline/hwl/color_formats.h"
#include "driver/pipeline/hwl/internal_ops.h"
#include "driver/pipeline/hwl/surface.h"
#include "support/bits.h"

namespace yub {

class DmaCopyEngine;
class HwlInternalPipelineSet;
class HwlMetaPart;
class HwlSurface;

// One side of an internal operation: an image subresource range, a buffer, or a buffer that holds rows and slices of
// elements as an image would.
struct HwlOpView {
    enum Flag : uint32_t {
        BufferView = 1u << 1,
        BufferAsImage = 1u << 6,
        // Of the buffer view of a metadata fill: the part that it fills.
        FillsColorMask = 1u << 8,
        FillsFragments = 1u << 9,
        FillsCompression = 1u << 11,
    };
    // Of the buffer view of a metadata fill of one subresource: that subresource.
    static constexpr BitField<12, 4> kFilledSubresource{};

    const HwlSurface* surface = nullptr;
    // The hardware-layer format and number type that the operation reads the elements as.
    uint32_t format = 0;
    uint32_t numberType = 0;
    uint32_t mip = 0;
    uint32_t firstSlice = 0;
    uint32_t sliceCount = 1;
    // 0 colour or depth, 1 stencil.
    uint32_t plane = 0;
    uint32_t flags = 0;
    // Of a buffer: where its elements start, in bytes from the surface's address, and its pitches in bytes.
    uint64_t offset = 0;
    uint32_t rowPitch = 0;
    uint32_t slicePitch = 0;

    bool IsBuffer() const { return flags & BufferView; }
    bool IsBufferAsImage() const { return flags & BufferAsImage; }
};

// The image subresources of a view.
HwlOpView ImageOfView(const HwlDescribedView& view);

// The colour format that a depth format's plane is cleared and copied as, and whether it has a stencil plane.
struct HwlDepthAsColor {
    uint32_t format = 0;
    uint32_t numberType = 0;
    bool stencil = false;
};

// The internal operations of one GPU: clears, copies and query resolves by dispatches of the pipeline set's compute
// pipelines, and the copies of copy lists on the GPU's DMA copy engine. Each operation uploads its descriptors and
// constants into the set's buffers of the list's type inline, binds the pipeline, points the root arguments at the
// uploads and dispatches.
class HwlGpuInternalOps final : public HwlInternalOps {
public:
    // The number type of the raw elements that copies and clears move: unsigned integers.
    static constexpr uint32_t kRawNumberType = kHwlNumberUint;

    HwlGpuInternalOps(HwlInternalPipelineSet* set, const DmaCopyEngine* engine) : set_(set), engine_(engine) {}

    void CopyResource(const HwlSurface& source, const HwlSurface& destination, HwlListRecorder& list) override;
    void CopyRegion(const CopyLocation& source, const CopyBox& box, const CopyLocation& destination,
                    const CopyPoint& point, HwlListRecorder& list) override;
    void CopyDepthStencilResource(const HwlSurface& source, const HwlSurface& destination,
                                  HwlListRecorder& list) override;
    void CopyPlane(const CopyLocation& source, const CopyBox& box, const CopyLocation& destination,
                   const CopyPoint& point, HwlListRecorder& list) override;
    void CopyOnDma(const CopyLocation& source, const CopyBox& box, const CopyLocation& destination,
                   const CopyPoint& point, HwlListRecorder& list) override;

    uint32_t ChooseColorClearPath(const HwlDescribedView& view, const std::array<float, 4>& color,
                                  std::span<const ddi::Rect> rectangles) override;
    void ClearColor(uint32_t path, const HwlDescribedView& view, const std::array<float, 4>& color,
                    std::span<const ddi::Rect> rectangles, HwlListRecorder& list) override;
    uint32_t ChooseDepthClearPath(const HwlDescribedView& view, uint32_t flags, float depth, uint8_t stencil,
                                  std::span<const ddi::Rect> rectangles) override;
    void ClearDepthStencil(uint32_t path, const HwlDescribedView& view, uint32_t flags, float depth, uint8_t stencil,
                           std::span<const ddi::Rect> rectangles, HwlListRecorder& list) override;
    std::array<uint32_t, 4> ConvertClearValue(const HwlDescribedView& view,
                                              const std::array<float, 4>& values) override;
    void ClearUnorderedAccess(const HwlDescribedView& view, const HwlUavClearValue& value,
                              std::span<const ddi::Rect> rectangles, HwlListRecorder& list) override;
    void ResolveColor(const CopyLocation& source, const CopyLocation& destination, HwlListRecorder& list) override;

    // Takes the values of the depth metadata's blocks into the surface, for each of the subresources.
    void ExpandDepth(const HwlSurface& surface, uint32_t first, uint32_t last, uint32_t aspects,
                     HwlListRecorder& list) override;

    // Surfaces without metadata have nothing to fill.
    void FillMetadata(const HwlSurface& surface, uint32_t subresource, uint32_t first, uint32_t count,
                      HwlListRecorder& list) override;
    // Draws over every subresource from `first` to `last` whose colour metadata may hold cleared blocks, in the
    // colour mode of the pass; the blocks then read from memory alone.
    void ExpandSurface(uint32_t pass, const HwlSurface& surface, uint32_t first, uint32_t last,
                       HwlListRecorder& list) override;
    // Puts the fragment masks of the subresources from `first` to `last` back to the identity map.
    void ExpandFragments(const HwlSurface& surface, uint32_t first, uint32_t last, HwlListRecorder& list) override;
    // The dword pattern that says the memory holds a part's data: the part's clear code, or the identity map of the
    // fragment masks; two dwords for masks of 64 bits.
    static std::array<uint32_t, 2> FillPatternOf(const HwlSurface& surface, const HwlMetaPart& part);
    // The buffer view of 4-byte elements (of 8 for a pattern of two words) that fills a metadata part from `address`
    // on, marked with the part and, unless the fill takes every subresource, with the subresource.
    static HwlOpView MetadataFillView(const HwlSurface& surface, HwlSurface::Metadata part, uint32_t subresource,
                                      uint64_t address, uint32_t elementBytes);

    void QueryPassA(uint32_t count, uint32_t valueCount, std::span<const uint32_t> values, uint64_t source,
                    uint64_t destination, HwlCmdList& list) override;
    void QueryPassB(uint32_t count, uint32_t units, uint32_t unitMask, uint64_t source, uint64_t destination,
                    bool binary, HwlCmdList& list) override;

    // The dispatch of compute row `row` with `count` descriptors (of the set's dispatch size each, one after the
    // other in `descriptors`) and the row's constants.
    void WriteDispatch(uint32_t row, std::span<const uint32_t> descriptors, uint32_t count, bool predicated,
                       std::span<const uint32_t> constants, const std::array<uint32_t, 3>& groups, HwlCmdList& list);

    // The draw of graphics operation `operation` in the export variant of a target format and number type: the
    // viewport, the scissor, the constants into the small buffer and the descriptors into the constant area of the
    // list type's buffers, the pipeline, the root arguments of both stages and one rectangle. False, after the
    // viewport and scissor, when the pipeline cannot be made.
    bool WriteDraw(uint32_t operation, const ddi::Rect& viewport, const ddi::Rect& scissor,
                   std::span<const uint32_t> constants, std::span<const uint32_t> descriptors, uint32_t formatIndex,
                   uint32_t numberType, HwlCmdList& list);

    // The thread groups of a row over an extent; a row of 65536 groups or more is folded into a square.
    static std::array<uint32_t, 3> GroupsFor(uint32_t row, uint32_t width, uint32_t height, uint32_t depth);
    // Of an element of a hardware-layer format, in bytes.
    static uint32_t ElementSize(uint32_t format);
    // The format whose single element of `bytes` bytes the copies move as unsigned integers.
    static uint32_t RawFormatBySize(uint32_t bytes);
    // 0 when the copy cannot overlap itself, else the axes along which the destination lies beyond the source.
    static uint32_t CopyOverlap(const HwlOpView& source, const CopyBox& box, const HwlOpView& destination,
                                const CopyPoint& point);
    // Packs a clear value for a format: a leading 2, then the packed element in four dwords.
    static void EncodeClearValue(const std::array<uint32_t, 4>& clear, bool raw, uint32_t format, uint32_t numberType,
                                 std::array<uint32_t, 5>& out);

    // The clear colour in the order of the format's channels.
    static std::array<float, 4> SwizzleClearColor(uint32_t format, const std::array<float, 4>& color);
    // Of a depth format; format 0 for others.
    static HwlDepthAsColor DepthAsColor(uint32_t format);

    // The view word of an image view packed into `out`: the dimension in bits 0-2, block formats in bit 7.
    uint32_t MakeImageView(const HwlOpView& view, std::span<uint32_t> out) const;
    // A typed view of raw elements of a buffer.
    void MakeBufferView(uint64_t address, uint64_t bytes, uint32_t format, std::span<uint32_t> out) const;

private:
    struct CopySides;

    void CopyBuffers(const HwlOpView& source, const CopyBox& box, const HwlOpView& destination, const CopyPoint& point,
                     HwlCmdList& list);
    void CopyImages(const HwlOpView& source, const CopyBox& box, const HwlOpView& destination, const CopyPoint& point,
                    HwlCmdList& list);

    // Fills a range of a metadata part with a pattern: by the copy engine on copy lists, else by a dispatch.
    void FillMetadataRange(uint64_t address, uint64_t bytes, const std::array<uint32_t, 2>& pattern, bool copyEngine,
                           HwlCmdList& list);
    // The fast colour clear: the clear value into the surface's clear slot of the level, and every block of the
    // level's colour metadata marked cleared.
    void ClearColorMetadata(const HwlDescribedView& view, const std::array<float, 4>& color, HwlCmdList& list);
    // Fills `count` elements of `bytes` bytes at `address` with a packed element.
    void FillBuffer(uint64_t address, uint64_t count, uint32_t bytes, const std::array<uint32_t, 4>& element,
                    HwlCmdList& list);
    // Writes a packed element into the rectangles of an image view, clipped to its level; all of it without any.
    void ClearImage(const HwlOpView& view, const std::array<uint32_t, 4>& element,
                    std::span<const ddi::Rect> rectangles, HwlCmdList& list);

    void ClearDepthByCompute(const HwlDescribedView& view, uint32_t flags, float depth, uint8_t stencil,
                             std::span<const ddi::Rect> rectangles, HwlCmdList& list);
    void ClearColorByDraw(const HwlDescribedView& view, const std::array<float, 4>& color,
                          std::span<const ddi::Rect> rectangles, HwlCmdList& list);
    void ClearDepthByDraw(const HwlDescribedView& view, uint32_t flags, float depth, uint8_t stencil,
                          std::span<const ddi::Rect> rectangles, HwlCmdList& list);
    // The clear of whole levels through their depth metadata: the clear values into their slots and the clear word
    // into every block.
    void ClearDepthMetadata(const HwlDescribedView& view, uint32_t flags, float depth, uint8_t stencil,
                            HwlCmdList& list);
    // Every block of the depth metadata of a level held by the surface, or of every level for
    // kWholeSurfaceMetadata; on the copy engine for copy lists.
    void FillDepthMetadata(const HwlSurface& surface, uint32_t subresource, bool copyEngine, HwlCmdList& list);
    // Fills the words of metadata with a value, keeping the bits of each word outside `mask`.
    void FillMetadataWords(uint64_t address, uint64_t bytes, uint32_t value, uint32_t mask, HwlCmdList& list);
    // Binds one slice of a level as the only colour target.
    void BindColorTarget(const HwlSurface& surface, uint32_t format, uint32_t numberType, uint32_t mip, uint32_t slice,
                         HwlCmdList& list);

    HwlInternalPipelineSet* set_;
    const DmaCopyEngine* engine_;
};

}  // namespace yub
