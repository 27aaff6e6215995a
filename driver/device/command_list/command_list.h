#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "driver/pipeline/hwl/copy_records.h"
#include "driver/pipeline/hwl/descriptor_records.h"
#include "platform/ddi/adapter.h"
#include "platform/ddi/descriptor_heap_type.h"
#include "platform/ddi/geometry.h"
#include "platform/ddi/handles.h"
#include "platform/ddi/records/command_lists.h"

namespace yub {

class CommandAllocator;
class DescriptorHeap;
class HwlListRecorder;
class HwlContextServices;
class HwlGpuServices;
class HwlInternalOps;
class HwlSurface;
class QueryHeap;
class DescriptorLayout;
struct HwlDescribedView;
class PipelineRecord;

// The engine of a list's queue flags: 0, 1 or 2, or 3 for none.
uint32_t EngineForQueueFlags(const HwlContextServices& context, uint32_t queueFlags);

// The primitive maps of the runtime's topologies.
uint32_t TopologyToPrimitiveClass(uint32_t topology);
uint32_t TopologyToHwPrimitive(uint32_t topology);
uint32_t TopologyControlPoints(uint32_t topology);

class CommandList;

// Null when the list cannot be made; the runtime gets the list's function table either way.
CommandList* CreateCommandListObject(HwlContextServices& context, const ddi::CreateCommandListArgs& args);

// The driver's object behind a command list of the runtime. It records the state that the runtime sets and sends it,
// and the work, to a hardware command list of its GPU. Recording never fails: the first bad argument becomes the
// sticky error, which closing reports. One thread at a time uses a list.
class CommandList {
public:
    enum class BindPoint : uint32_t { Graphics = 0, Compute = 1 };

    static constexpr uint32_t kMaxRootParameters = 64;
    static constexpr uint32_t kSlotWords = 64;
    static constexpr uint32_t kMaxRectangles = 16;
    static constexpr uint32_t kRenderTargetSlots = 8;
    static constexpr uint32_t kMaxDescriptorBytes = 160;
    static constexpr uint32_t kVertexBufferSlots = 32;
    static constexpr uint32_t kGraphicsStageSlots = 5;

    // Dirty flags.
    static constexpr uint32_t kDirtyTopology = 1 << 0;
    static constexpr uint32_t kDirtyScissors = 1 << 1;
    static constexpr uint32_t kDirtyComputeRoot = 1 << 2;
    // An internal compute operation took the list's graphics pipeline out of the hardware list.
    static constexpr uint32_t kDirtyGraphicsPipeline = 1 << 3;

    static CommandList* From(ddi::CommandListHandle handle) {
        return handle ? *static_cast<CommandList**>(handle.pointer) : nullptr;
    }

    CommandList(HwlContextServices& context, const ddi::CreateCommandListArgs& args);
    ~CommandList();
    CommandList(const CommandList&) = delete;
    CommandList& operator=(const CommandList&) = delete;

    HResult Init();
    void Reset(CommandAllocator* allocator, uint32_t keptWord, uint32_t flags);
    void Close();
    // Destroys and frees the list.
    void Destroy();

    HwlContextServices& Context() const { return context_; }
    HwlGpuServices& GpuDevice() const { return *gpuDevice_; }
    HwlInternalOps& InternalOps() const;
    HwlListRecorder* HardwareList() const { return hwList_; }
    uint32_t Node() const { return node_; }
    ddi::CommandListType Type() const { return type_; }
    bool IsBundle() const { return type_ == ddi::CommandListType::Bundle; }
    uint32_t Flags() const { return flags_; }
    HResult StickyError() const { return stickyError_; }
    void SetError(HResult error);
    const PipelineRecord* Pipeline() const { return pipeline_; }
    bool IsPresenting() const { return presenting_; }
    // Set while the list is chained into the submission of the list before it.
    bool IsChained() const { return chained_; }
    void SetChained(bool chained) { chained_ = chained; }
    bool RecordsDrawState() const;
    bool IsCopyList() const;

    // State (recorded, and sent now or before the next draw or dispatch).
    void SetPipelineState(const PipelineRecord* pipeline);
    void SetGraphicsRootSignature(const DescriptorLayout* signature);
    void SetComputeRootSignature(const DescriptorLayout* signature);
    void SetRootTable(BindPoint bindPoint, uint32_t parameter, uint64_t handle);
    void SetRootDescriptor(BindPoint bindPoint, uint32_t parameter, const HwlShortDescriptor& descriptor);
    void SetRootConstants(BindPoint bindPoint, uint32_t parameter, std::span<const uint32_t> values, uint32_t offset);
    void SetRootBufferView(BindPoint bindPoint, uint32_t parameter, uint64_t address);
    void SetRootConstantBufferView(BindPoint bindPoint, uint32_t parameter, uint64_t address);
    void ApplyGraphicsRootArguments(uint32_t stageMask);
    void ApplyComputeRootArguments();
    void ResetRootArguments();
    void SetPrimitiveTopology(uint32_t topology);
    void SetViewports(std::span<const ddi::Viewport> viewports);
    void SetScissors(std::span<const ddi::Rect> rectangles);
    void ApplyScissors();
    void SetBlendFactor(const float* factor);
    void SetStencilReference(uint32_t reference);
    void SetRenderTargets(uint32_t count, const ddi::CpuDescriptor* views, bool singleRange);
    void SetDepthStencilView(const void* descriptor);
    void ForgetDepthStencilView();
    void SetIndexBuffer(const ddi::IndexBufferView* view);
    void SetVertexBuffers(const ddi::VertexBufferView* views, uint32_t first, uint32_t count);
    void SetStreamOutputTargets(const ddi::StreamOutputBufferView* views, uint32_t first, uint32_t count);
    void SetDescriptorHeap(ddi::DescriptorHeapType type, DescriptorHeap* heap);
    DescriptorHeap* BoundDescriptorHeap(ddi::DescriptorHeapType type) const { return heaps_[ToIndex(type)]; }
    void PrepareDraw();
    void RestoreGraphicsState();
    void RestoreComputeState();

    // Bundles.
    void PrepareBundleExecution(const CommandList& bundle);
    void AdoptBundleState(const CommandList& bundle);
    void CopyBindPointState(BindPoint bindPoint, const CommandList& source);

    // Barriers, clears, copies and queries.
    void TransitionBarrier(const HwlSurface& surface, bool allSubresources, uint32_t slice, uint32_t mip,
                           uint32_t plane, uint32_t before, uint32_t after);
    void UavBarrier();
    void EmitTransition(const HwlSurface& surface, uint32_t first, uint32_t last, uint32_t before, uint32_t after);
    void ExpandOnTransition(const HwlSurface& surface, uint32_t first, uint32_t last, uint32_t aspects, uint32_t before,
                            uint32_t after);
    void FlushBeforeInternalOp();
    void TransitionView(const HwlDescribedView& view, uint32_t before, uint32_t after);
    void ClearRenderTargetView(ddi::CpuDescriptor view, const float* color, std::span<const ddi::Rect> rectangles);
    void ClearDepthStencilView(ddi::CpuDescriptor view, uint32_t flags, float depth, uint8_t stencil,
                               std::span<const ddi::Rect> rectangles);
    void ClearUavFloat(const HwlSurface* surface, ddi::GpuDescriptor gpu, ddi::CpuDescriptor cpu, const float* values,
                       std::span<const ddi::Rect> rectangles);
    void ClearUavUint(const HwlSurface* surface, ddi::GpuDescriptor gpu, ddi::CpuDescriptor cpu, const uint32_t* values,
                      std::span<const ddi::Rect> rectangles);
    void CopyResource(const HwlSurface& destination, const HwlSurface& source, bool followUp);
    void CopyRegion(const CopyLocation& destination, const CopyPoint& point, const CopyLocation& source,
                    const CopyBox& box, bool followUp);
    void BeginQuery(const QueryHeap& heap, uint32_t index, uint32_t type);
    void EndQuery(const QueryHeap& heap, uint32_t index, uint32_t type);
    void ResolveQueryData(const QueryHeap& heap, uint32_t type, uint32_t first, uint32_t count,
                          uint64_t destinationAddress);
    void PreparePresent(uint32_t sourceWord, ddi::AllocationHandle allocation, ddi::AllocationHandle second,
                        ddi::PresentTargets& out);

private:
    struct BindPointState {
        const DescriptorLayout* signature = nullptr;
        const DescriptorLayout* bundleInitialSignature = nullptr;
        std::array<std::array<uint32_t, kSlotWords>, kMaxRootParameters> slots{};
        std::array<uint64_t, kMaxRootParameters> viewAddresses{};
    };

    static constexpr size_t ToIndex(ddi::DescriptorHeapType type) { return static_cast<size_t>(type); }
    BindPointState& State(BindPoint bindPoint) { return bindPoints_[static_cast<size_t>(bindPoint)]; }
    const BindPointState& State(BindPoint bindPoint) const { return bindPoints_[static_cast<size_t>(bindPoint)]; }

    void ClearState();
    void DetachAllocator();
    void UpdateMarkersFlag();
    void OnPipelineChange(const PipelineRecord* previous, const PipelineRecord* next);
    void SendDepthStencilWord(const PipelineRecord& pipeline);
    void SendDepthStencilView(const void* descriptor);
    // Binding targets is what writes the depth target's registers, the screen scissor among them, which every draw
    // reads: a list that draws before binding any gets those of no depth target.
    void EnsureDepthState();
    void BindGraphicsLayouts(const DescriptorLayout* signature);
    void BindComputeLayout(const DescriptorLayout* signature);
    // False when the signature is the one already set; otherwise begins it (or, for a bundle that has none yet, keeps
    // it as the one the bundle starts from) and makes it the bind point's.
    bool ChangeRootSignature(BindPoint bindPoint, const DescriptorLayout* signature);
    void BeginRootSignature(BindPoint bindPoint, const DescriptorLayout& signature);
    // False, with the sticky error set, for a parameter that cannot be stored.
    bool CheckRootParameter(BindPoint bindPoint, uint32_t parameter, uint32_t offset, uint32_t count);
    void MarkRootParameter(BindPoint bindPoint, uint32_t parameter);
    // Records the address of a root view; false, with nothing changed, for a parameter out of range or the address
    // that the parameter already has.
    bool TakeRootViewAddress(BindPoint bindPoint, uint32_t parameter, uint64_t address);
    void EnterInternalOp();
    void SendViewports();
    void SendTopology();

    HwlContextServices& context_;
    HwlGpuServices* gpuDevice_;
    HwlListRecorder* hwList_ = nullptr;
    CommandAllocator* allocator_ = nullptr;
    const PipelineRecord* pipeline_ = nullptr;
    const PipelineRecord* bundleInitialPipeline_ = nullptr;
    uint32_t node_ = 0;
    ddi::RuntimeCommandListHandle runtimeHandle_;
    ddi::CommandListType type_;
    std::array<uint32_t, 2> keptWords_{};
    uint32_t queueFlags_;
    uint32_t flags_;
    bool flushDone_ = false;
    bool chained_ = false;
    bool presenting_ = false;

    uint32_t viewportCount_ = 0;
    uint32_t scissorCount_ = 0;
    uint32_t scissorClearCount_ = 0;
    std::array<ddi::Rect, kMaxRectangles> scissors_{};
    std::array<ddi::Rect, kMaxRectangles> viewportRects_{};
    uint32_t topology_ = 0;
    uint32_t stencilReference_ = 0;
    bool viewportsSet_ = false;
    uint32_t viewportEmitCount_ = 0;
    uint32_t viewportClearCount_ = 0;
    std::array<ddi::Viewport, kMaxRectangles> viewports_{};

    std::array<std::array<std::byte, kMaxDescriptorBytes>, kRenderTargetSlots> renderTargets_{};
    const void* depthStencilView_ = nullptr;
    // Whether the hardware list has had a depth target, or none, bound since it started.
    bool depthStateSent_ = false;
    std::array<std::byte, kMaxDescriptorBytes> depthStencilCopy_{};

    HResult stickyError_ = kOk;
    uint32_t dirty_ = 0;
    std::array<uint64_t, 6> graphicsDirty_{};
    uint64_t computeDirty_ = 0;
    std::array<BindPointState, 2> bindPoints_;

    // Cleared, the record names no index type, so that the first index buffer after a reset is sent, a null one too.
    static constexpr HwlIndexBufferRecord kNoIndexBuffer = {.typeCode = 0};
    HwlIndexBufferRecord indexBuffer_ = kNoIndexBuffer;
    std::array<HwlVertexBufferRecord, kVertexBufferSlots> vertexBuffers_{};
    std::array<DescriptorHeap*, ddi::kDescriptorHeapTypeCount> heaps_{};
};

}  // namespace yub
