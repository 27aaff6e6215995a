#pragma once

// A device on the simulated GPU that is driven through the DDI tables alone, with what a compute dispatch needs:
// root signatures, compute pipelines, committed buffers and textures, shader-visible view and sampler heaps, and a
// queue that runs recorded lists and waits for them.

#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ddi/pipeline.h"
#include "platform/ddi/records/command_lists.h"
#include "platform/ddi/records/objects.h"
#include "platform/ddi/records/resources.h"
#include "platform/ddi/records/states.h"
#include "platform/ddi/records/views.h"
#include "sim/runtime/command_list.h"
#include "sim/runtime/runtime.h"

namespace yub::test {

// A call that did not return kOk; `result` is what it returned.
struct RigError : std::runtime_error {
    RigError(const std::string& call, HResult result);
    HResult result;
};

class ComputeRig {
public:
    struct Buffer {
        ddi::ResourceHandle resource;
        ddi::GpuAddress address = 0;
    };

    // Opens an adapter of `model` and creates a device, with an allocator and a queue of `queueFlags`, whose engine is
    // the command-processor node `node`.
    ComputeRig(sim::Runtime& runtime, const sim::AdapterModel& model,
               ddi::QueueFlag queueFlags = ddi::QueueFlag::Direct, uint32_t node = 0);
    // Destroys what the rig created, then closes the adapter.
    ~ComputeRig();
    ComputeRig(const ComputeRig&) = delete;
    ComputeRig& operator=(const ComputeRig&) = delete;

    // What a graphics pipeline of the rig draws with: its stages (without pixel code, none), the elements of its
    // vertex inputs (with none it draws without), its targets, each of `samples` samples, and the topology type. With
    // stream-output entries, the vertex stage's outputs go to buffer 0, records of `streamOutStride` bytes, and
    // nothing is rasterised.
    struct GraphicsDesc {
        std::span<const uint32_t> vertexCode;
        std::span<const uint32_t> pixelCode;
        std::span<const ddi::ElementDesc> elements;
        std::span<const ddi::DxgiFormat> targetFormats;
        uint32_t samples = 1;
        uint32_t topologyType = 3;
        std::span<const ddi::StreamOutputEntry> streamOut;
        uint32_t streamOutStride = 0;
        // With a format, a depth target that each sample is tested against by `depthFunction` (Direct3D's numbering,
        // always by default) and that each sample that passes writes.
        ddi::DxgiFormat depthFormat{};
        uint32_t depthFunction = 8;
        // With a depth target that has a stencil: every pixel passes the stencil test, and one that passes the depth
        // test too writes the reference into all eight bits.
        bool replacesStencil = false;
        // The stages between the vertex stage and the rasteriser, where there are any. With them, the stream-output
        // entries take the last one's outputs, buffer by buffer of `streamOutStrides` where those are given.
        std::span<const uint32_t> hullCode;
        std::span<const uint32_t> domainCode;
        std::span<const uint32_t> geometryCode;
        std::span<const uint32_t> streamOutStrides;
    };

    ddi::RootSignatureHandle CreateRootSignature(std::span<const ddi::RootParameter> parameters, uint32_t flags = 0);
    // The shader and its pipeline; a refusal of either is thrown as a RigError.
    ddi::PipelineHandle CreateComputePipeline(std::span<const uint32_t> code, ddi::RootSignatureHandle signature);
    // A pipeline of `vertexCode` and `pixelCode` that draws without vertex inputs into one target of `format` and
    // `samples` samples, every sample kept: no blending, no culling and no depth. A refusal is thrown as a RigError.
    ddi::PipelineHandle CreateGraphicsPipeline(std::span<const uint32_t> vertexCode,
                                               std::span<const uint32_t> pixelCode, ddi::RootSignatureHandle signature,
                                               ddi::DxgiFormat format, uint32_t samples);
    // The same with vertex inputs and several targets: no blending, no culling and no depth.
    ddi::PipelineHandle CreateGraphicsPipeline(const GraphicsDesc& desc, ddi::RootSignatureHandle signature);
    // A render-target view of `desc`, in a heap of its own that goes with the rig.
    ddi::CpuDescriptor CreateRenderTargetView(const ddi::RenderTargetViewDesc& desc);
    // A depth-stencil view of `desc`, in a heap of its own that goes with the rig.
    ddi::CpuDescriptor CreateDepthStencilView(const ddi::DepthStencilViewDesc& desc);
    // A committed buffer in local memory that unordered access views can take.
    Buffer CreateBuffer(uint64_t bytes);
    // A committed resource of `desc` in local memory, in the common state; `address` is where its memory starts.
    Buffer CreateResource(const ddi::ResourceDesc& desc);
    // A shader-visible heap of `count` view descriptors. The rig has one at a time.
    void CreateViewHeap(uint32_t count);
    ddi::CpuDescriptor CpuDescriptor(uint32_t index) const;
    ddi::GpuDescriptor GpuDescriptor(uint32_t index) const;
    ddi::DescriptorHeapHandle ViewHeap() const { return views_.handle; }
    // A shader-visible heap of `count` samplers. The rig has one at a time.
    void CreateSamplerHeap(uint32_t count);
    ddi::CpuDescriptor SamplerCpuDescriptor(uint32_t index) const;
    ddi::GpuDescriptor SamplerGpuDescriptor(uint32_t index) const;
    ddi::DescriptorHeapHandle SamplerHeap() const { return samplers_.handle; }

    // Records a list with `record`, runs it on the queue, and waits for the fence that the queue signals after it.
    // Returns the errors that the list reported while it was recorded.
    std::vector<HResult> Run(const std::function<void(sim::RuntimeCommandList&)>& record);
    // Gives the allocator's memory back for the next lists; those run so far have completed.
    void ResetAllocator();

    // Destroys what the rig created, the device last, and closes the adapter, as the destructor does; the kernel stays,
    // for a test to see what the device left in it. Nothing but Kernel() may be called after.
    void Close() { DestroyObjects(); }

    sim::RuntimeAdapter& Adapter() { return adapter_; }
    sim::RuntimeDevice& Device() { return *device_; }
    sim::KernelDriver& Kernel() { return adapter_.Kernel(); }
    ddi::QueueHandle Queue() const { return queue_; }
    // The kernel context that the queue submits on.
    ddi::ContextHandle QueueContext() const { return queueContext_; }

private:
    struct Heap {
        ddi::DescriptorHeapHandle handle{};
        ddi::CpuDescriptor cpuStart = nullptr;
        ddi::GpuDescriptor gpuStart = 0;
        uint32_t descriptorBytes = 0;
    };

    void CreateHeap(ddi::DescriptorHeapType type, uint32_t count, Heap& heap);

    // Storage that the runtime allocates for an object of the driver's.
    template <typename Handle>
    Handle NewObject(size_t bytes = kObjectBytes) {
        storage_.push_back(std::make_unique<std::byte[]>(bytes));
        return Handle{storage_.back().get()};
    }
    void Check(const char* call, HResult result) const;
    void DestroyObjects();

    static constexpr size_t kObjectBytes = 256;
    // State objects and graphics pipelines take more than most.
    static constexpr size_t kStateObjectBytes = 1024;

    sim::RuntimeAdapter adapter_;
    std::unique_ptr<sim::RuntimeDevice> device_;
    uint32_t queueFlags_;
    std::vector<std::unique_ptr<std::byte[]>> storage_;
    ddi::CommandAllocatorHandle allocator_{};
    ddi::QueueHandle queue_{};
    ddi::ContextHandle queueContext_{};
    Heap views_;
    Heap samplers_;
    std::vector<ddi::RootSignatureHandle> signatures_;
    std::vector<ddi::ShaderHandle> shaders_;
    std::vector<ddi::PipelineHandle> pipelines_;
    std::vector<std::pair<ddi::HeapHandle, ddi::ResourceHandle>> buffers_;
    std::vector<ddi::DescriptorHeapHandle> targetHeaps_;
    // The blend, rasterizer and depth states and the element layouts of the graphics pipelines.
    std::vector<std::function<void()>> destroyStates_;
};

}  // namespace yub::test
