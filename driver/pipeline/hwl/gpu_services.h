#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "driver/pipeline/hwl/descriptor_records.h"
#include "platform/ddi/handles.h"
#include "platform/ddi/hresult.h"

namespace yub {

class HwlListRecorder;
class HwlCommandSignature;
class HwlContextServices;
class HwlQueryWriter;
class HwlQueueSubmitter;
class HwlSurface;
struct HwlRecorderDesc;
struct HwlCommandSignatureDesc;

namespace ddi {
struct Viewport;
struct Rect;
}  // namespace ddi

// What a render-target, depth-stencil or unordered-access descriptor says about the view it holds.
struct HwlDescribedView {
    // The view covers subresource 0 only.
    static constexpr uint32_t kFirstSubresourceOnly = 1 << 1;

    const HwlSurface* surface = nullptr;
    uint32_t mip = 0;
    uint32_t firstSlice = 0;
    uint32_t sliceCount = 1;
    uint32_t flags = 0;
    // The resource keeps one slice per view.
    bool singleSliceResource = false;
    uint32_t formatCode = 0;
    uint32_t numberCode = 0;
    // Of a buffer view (kBufferView): its elements, and their size in bytes.
    static constexpr uint32_t kBufferView = 1 << 2;
    uint64_t firstElement = 0;
    uint32_t elementCount = 0;
    uint32_t elementBytes = 0;
};

// The engine kinds of queues, and the request for a submit queue.
struct HwlSubmitterDesc {
    HwlContextServices* context = nullptr;
    uint32_t engine = 0;
    uint32_t gpu = 0;
    // The runtime's priority word of the queue.
    uint32_t priority = 0;
    // The runtime's own queue, through whose core-layer callbacks the GPU context is made; null for the driver's
    // own queues.
    ddi::RuntimeQueueHandle runtimeQueue{};
};

// The cache events that the lists send.
enum class HwlCacheEvent : uint32_t { AfterQueryResolve = 6, UnorderedAccess = 7, BeforeInternalOp = 10 };

// Query kinds of the query handlers.
enum class HwlQueryKind : uint32_t {
    Occlusion = 0,
    BinaryOcclusion = 1,
    Timestamp = 2,
    PipelineStatistics = 3,
    // The stream-output statistics of streams 0 to 3.
    StreamOut0 = 4,
    StreamOut1 = 5,
    StreamOut2 = 6,
    StreamOut3 = 7,
    Other = 8,
};

// The hardware-layer device of one GPU: it makes the GPU's lists, queues and signatures, packs descriptors and writes
// the state packets that a command list asks for.
class HwlGpuServices {
public:
    virtual ~HwlGpuServices() = default;

    virtual HwlListRecorder* CreateCmdList(const HwlRecorderDesc& desc) = 0;
    virtual HwlCommandSignature* CreateCommandSignature(const HwlCommandSignatureDesc& desc) = 0;
    virtual HwlQueueSubmitter* CreateSubmitQueue(const HwlSubmitterDesc& desc) = 0;
    virtual uint32_t GetDescriptorSize(HwlDescriptorKind kind) = 0;

    // Descriptor packing. A null record packs a null descriptor.
    virtual void PackRenderTargetView(const HwlViewRecord& record, void* descriptor) = 0;
    virtual void PackDepthStencilView(const HwlViewRecord& record, void* descriptor) = 0;
    virtual void PackImageView(const HwlViewRecord* record, void* descriptor) = 0;
    virtual void PackBufferView(const HwlViewRecord& record, void* descriptor) = 0;
    virtual void PackCounterView(const HwlCounterRecord& record, void* descriptor) = 0;
    virtual void PackSampler(const HwlSamplerRecord& record, void* descriptor) = 0;
    virtual void PackConstantBufferView(const HwlBufferRange& range, void* descriptor) = 0;
    virtual void BuildBufferDescriptor(const HwlBufferRange& range, uint32_t elementSize, uint32_t numberType,
                                       HwlShortDescriptor& out) = 0;
    virtual void BuildConstantBufferDescriptor(uint64_t address, HwlShortDescriptor& out) = 0;
    virtual void BuildVertexBufferDescriptor(const HwlVertexBufferRecord& record, HwlShortDescriptor& out) = 0;
    virtual void BuildStreamOutTarget(std::span<const uint32_t, 6> view, HwlStreamOutTarget& out) = 0;

    // What a descriptor that a list is given holds.
    virtual HwlDescribedView LookUpRenderTargetView(ddi::CpuDescriptor descriptor) = 0;
    virtual HwlDescribedView LookUpDepthStencilView(ddi::CpuDescriptor descriptor) = 0;
    // The view of `surface` that an unordered-access descriptor holds; the CPU descriptor is read.
    virtual HwlDescribedView DescribeUnorderedAccessView(const HwlSurface* surface, ddi::GpuDescriptor gpu,
                                                         ddi::CpuDescriptor cpu) = 0;
    virtual uint32_t RenderTargetDescriptorSize() = 0;
    virtual uint32_t DepthStencilDescriptorSize() = 0;

    // State of a list.
    virtual void SetRenderTargets(std::span<const std::byte> descriptors, uint32_t first, uint32_t count,
                                  HwlListRecorder& list) = 0;
    virtual void SetDepthStencilView(const void* descriptor, HwlListRecorder& list) = 0;
    virtual void SetViewports(std::span<const ddi::Viewport> viewports, uint32_t clearCount, HwlListRecorder& list) = 0;
    virtual void SetScissors(std::span<const ddi::Rect> rectangles, uint32_t clearCount, HwlListRecorder& list) = 0;
    virtual void WriteBlendConstants(const std::array<float, 4>& factor, HwlListRecorder& list) = 0;
    virtual void WriteStencilRefMask(uint32_t word, HwlListRecorder& list) = 0;
    virtual void SetPredication(const HwlSurface* surface, uint64_t offset, uint32_t operation,
                                HwlListRecorder& list) = 0;
    virtual void SetInternalOpMode(HwlListRecorder& list, bool entering) = 0;
    virtual void SetStreamOutTargets(std::span<const HwlStreamOutTarget> targets, uint32_t first,
                                     HwlListRecorder& list) = 0;
    virtual void SetVertexBuffer(const HwlShortDescriptor& descriptor, uint32_t slot, HwlListRecorder& list) = 0;
    virtual void SetIndexBuffer(const HwlIndexBufferRecord& record, HwlListRecorder& list) = 0;

    // Barriers.
    virtual void FullFlush(HwlListRecorder& list) = 0;
    virtual void EmitCacheEvent(HwlListRecorder& list, HwlCacheEvent event) = 0;
    virtual void AliasingBarrier(const HwlSurface* surface, HwlListRecorder& list) = 0;
    virtual void Transition(HwlListRecorder& list, const HwlSurface& surface, uint32_t first, uint32_t last,
                            uint32_t before, uint32_t after) = 0;

    virtual HwlQueryWriter* QueryHandler(HwlQueryKind kind) = 0;
};

}  // namespace yub
