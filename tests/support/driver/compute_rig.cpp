/*
 * Drives the driver through its device tables as a runtime would, so that a test can create
 * objects, record commands and read back what they did. The constructor opens the adapter and
 * makes the device, one command allocator and one queue, whose kernel context is kept for later.
 * The create methods add objects that the rig owns until it is destroyed. Run records a list,
 * submits it and blocks on a fence, so its work has finished when it returns.
 */
#include "tests/support/driver/compute_rig.h"

#include <algorithm>

#include "platform/ddi/callbacks/sync.h"
#include "tests/support/driver/buffer_desc.h"
#include "tests/support/driver/graphics_states.h"

namespace yub::test {

using ddi::DeviceTable;

// The result is printed as a signed number, so a failing HRESULT shows as negative: 0x80004005
// reads -2147467259.
RigError::RigError(const std::string& call, HResult result)
    : std::runtime_error(call + " returned " + std::to_string(static_cast<int32_t>(result))), result(result) {}

ComputeRig::ComputeRig(sim::Runtime& runtime, const sim::AdapterModel& model, ddi::QueueFlag queueFlags, uint32_t node)
    : adapter_(model), queueFlags_(ToUnderlying(queueFlags)) {
    Check("OpenAdapter12", adapter_.Open(runtime.OpenAdapterEntry()));
    // The destructor does not run for an object whose constructor throws, so the handler destroys
    // whatever was made before the failure and passes the exception on.
    try {
        device_ = std::make_unique<sim::RuntimeDevice>(adapter_);
        Check("createDevice", device_->Create());
        auto allocator = NewObject<ddi::CommandAllocatorHandle>();
        const ddi::CreateCommandAllocatorArgs allocatorArgs = {allocator, queueFlags_, 0};
        Check("createCommandAllocator", device_->Call(&DeviceTable::createCommandAllocator, &allocatorArgs));
        // A handle moves into its member only once the create call has succeeded, so
        // DestroyObjects does not hand the driver an object that it failed to create. The other
        // create methods keep to the same order.
        allocator_ = allocator;
        auto queue = NewObject<ddi::QueueHandle>();
        const ddi::CreateQueueArgs queueArgs = {.queue = queue, .queueFlags = queueFlags_};
        Check("createQueue", device_->Call(&DeviceTable::createQueue, &queueArgs));
        queue_ = queue;
        // Asked for straight after createQueue, while the newest context on the node is the one
        // made for this queue. Run signals its fence on it.
        const std::optional<ddi::ContextHandle> context = Kernel().NewestContext(node);
        if (!context) {
            // RigError adds " returned " and the number to this text, which is why it ends in
            // "it".
            throw RigError("createQueue left no context on its node; it", kFail);
        }
        queueContext_ = *context;
    } catch (...) {
        DestroyObjects();
        throw;
    }
}

ComputeRig::~ComputeRig() {
    DestroyObjects();
}

void ComputeRig::DestroyObjects() {
    // Also reached from a constructor that failed part of the way, so the device may be missing or
    // not created, and each handle below may be empty. The order goes from users to what they use:
    // the queue and allocator first, pipelines before their states and shaders, and root
    // signatures last.
    if (device_ && device_->Handle()) {
        if (queue_) {
            device_->Call(&DeviceTable::destroyQueue, queue_);
        }
        if (allocator_) {
            device_->Call(&DeviceTable::destroyCommandAllocator, allocator_);
        }
        for (const Heap* heap : {&views_, &samplers_}) {
            if (heap->handle) {
                device_->Call(&DeviceTable::destroyDescriptorHeap, heap->handle);
            }
        }
        for (const auto& [heap, resource] : buffers_) {
            device_->Call(&DeviceTable::destroyHeapAndResource, heap, resource);
        }
        for (ddi::PipelineHandle pipeline : pipelines_) {
            device_->Call(&DeviceTable::destroyPipeline, pipeline);
        }
        // These functions call through device_, so they must run before it is reset.
        for (const std::function<void()>& destroy : destroyStates_) {
            destroy();
        }
        for (ddi::DescriptorHeapHandle heap : targetHeaps_) {
            device_->Call(&DeviceTable::destroyDescriptorHeap, heap);
        }
        for (ddi::ShaderHandle shader : shaders_) {
            device_->Call(&DeviceTable::destroyShader, shader);
        }
        for (ddi::RootSignatureHandle signature : signatures_) {
            device_->Call(&DeviceTable::destroyRootSignature, signature);
        }
    }
    // The device was built on the adapter, so it goes before the adapter is closed.
    device_.reset();
    adapter_.Close();
}

void ComputeRig::Check(const char* call, HResult result) const {
    // Only kOk passes; another success code would throw as well.
    if (result != kOk) {
        throw RigError(call, result);
    }
}

ddi::RootSignatureHandle ComputeRig::CreateRootSignature(std::span<const ddi::RootParameter> parameters,
                                                         uint32_t flags) {
    const ddi::RootSignatureDesc desc = {
        .parameterCount = static_cast<uint32_t>(parameters.size()), .parameters = parameters.data(), .flags = flags};
    const ddi::CreateRootSignatureArgs args = {.desc = &desc};
    auto signature = NewObject<ddi::RootSignatureHandle>();
    Check("createRootSignature", device_->Call(&DeviceTable::createRootSignature, &args, signature));
    signatures_.push_back(signature);
    return signature;
}

ddi::PipelineHandle ComputeRig::CreateComputePipeline(std::span<const uint32_t> code,
                                                      ddi::RootSignatureHandle signature) {
    auto shader = NewObject<ddi::ShaderHandle>();
    // Only the pointer is handed over, not the span's length, so the code itself must tell where
    // it ends.
    Check("createComputeShader", device_->Call(&DeviceTable::createComputeShader, code.data(), signature, shader));
    // Recorded before the pipeline is attempted, so the shader is still destroyed if
    // createPipeline fails.
    shaders_.push_back(shader);
    auto pipeline = NewObject<ddi::PipelineHandle>();
    const ddi::CreatePipelineArgs args = {
        .pipeline = pipeline, .computeShader = shader, .rootSignature = signature, .nodeMask = 1};
    Check("createPipeline", device_->Call(&DeviceTable::createPipeline, &args));
    pipelines_.push_back(pipeline);
    return pipeline;
}

ddi::PipelineHandle ComputeRig::CreateGraphicsPipeline(std::span<const uint32_t> vertexCode,
                                                       std::span<const uint32_t> pixelCode,
                                                       ddi::RootSignatureHandle signature, ddi::DxgiFormat format,
                                                       uint32_t samples) {
    // The span covers the format parameter itself, which lives until the inner call has returned.
    return CreateGraphicsPipeline(
        {.vertexCode = vertexCode, .pixelCode = pixelCode, .targetFormats = std::span(&format, 1), .samples = samples},
        signature);
}

// Makes a shader for each stage that has code, then the fixed-function states, and joins them in
// one pipeline. A stage without code keeps an empty handle in the pipeline's arguments.
ddi::PipelineHandle ComputeRig::CreateGraphicsPipeline(const GraphicsDesc& desc, ddi::RootSignatureHandle signature) {
    constexpr uint32_t kSolidFill = 3;
    // A stream-output declaration's stream that is not rasterised.
    constexpr uint32_t kNoRasterizedStream = ~0u;
    constexpr uint32_t kCullNone = 1;
    auto vertexShader = NewObject<ddi::ShaderHandle>();
    Check("createVertexShader", device_->Call(&DeviceTable::createVertexShader, desc.vertexCode.data(), signature,
                                              vertexShader, static_cast<const ddi::StageSignatures*>(nullptr)));
    shaders_.push_back(vertexShader);
    ddi::ShaderHandle pixelShader{};
    if (!desc.pixelCode.empty()) {
        pixelShader = NewObject<ddi::ShaderHandle>();
        Check("createPixelShader", device_->Call(&DeviceTable::createPixelShader, desc.pixelCode.data(), signature,
                                                 pixelShader, static_cast<const ddi::StageSignatures*>(nullptr)));
        shaders_.push_back(pixelShader);
    }
    ddi::ShaderHandle hullShader{};
    ddi::ShaderHandle domainShader{};
    // The hull code decides for both tessellation stages, so a description that has it must bring
    // domain code too.
    if (!desc.hullCode.empty()) {
        using Tessellation = const ddi::TessellationSignatures;
        hullShader = NewObject<ddi::ShaderHandle>();
        Check("createHullShader", device_->Call(&DeviceTable::createHullShader, desc.hullCode.data(), signature,
                                                hullShader, static_cast<Tessellation*>(nullptr)));
        shaders_.push_back(hullShader);
        domainShader = NewObject<ddi::ShaderHandle>();
        Check("createDomainShader", device_->Call(&DeviceTable::createDomainShader, desc.domainCode.data(), signature,
                                                  domainShader, static_cast<Tessellation*>(nullptr)));
        shaders_.push_back(domainShader);
    }
    ddi::ShaderHandle streamOut{};
    // The stream-output shader takes the pipeline's geometry slot. The geometry code is read only
    // here, so it counts only together with stream-output entries; without it the entries go with
    // a null code pointer.
    if (!desc.streamOut.empty()) {
        streamOut = NewObject<ddi::ShaderHandle>();
        // A list of strides gives one for each buffer. Without a list the single stride is passed
        // as an array of one: strides of 16 and 32 give a count of 2, a lone 16 a count of 1.
        const bool byBuffer = !desc.streamOutStrides.empty();
        const ddi::StreamOutputShaderDesc streamOutDesc = {
            .code = desc.geometryCode.empty() ? nullptr : desc.geometryCode.data(),
            .entries = desc.streamOut.data(),
            .entryCount = static_cast<uint32_t>(desc.streamOut.size()),
            .strides = byBuffer ? desc.streamOutStrides.data() : &desc.streamOutStride,
            .strideCount = byBuffer ? static_cast<uint32_t>(desc.streamOutStrides.size()) : 1u,
            .rasterizedStream = desc.pixelCode.empty() ? kNoRasterizedStream : 0};
        Check("createStreamOutputShader",
              device_->Call(&DeviceTable::createStreamOutputShader, &streamOutDesc, signature, streamOut,
                            static_cast<const ddi::StageSignatures*>(nullptr)));
        shaders_.push_back(streamOut);
    }

    const ddi::ElementLayoutDesc layoutDesc = {desc.elements.empty() ? nullptr : desc.elements.data(),
                                               static_cast<uint32_t>(desc.elements.size())};
    auto layout = NewObject<ddi::ElementLayoutHandle>(kStateObjectBytes);
    device_->Call(&DeviceTable::createElementLayout, &layoutDesc, layout);
    // The handle is captured by value and the rig by pointer, so the function stays usable after
    // this method returns, for as long as the rig stays in place.
    destroyStates_.emplace_back([this, layout] { device_->Call(&DeviceTable::destroyElementLayout, layout); });
    const ddi::BlendDesc blendDesc = OpaqueBlend();
    auto blend = NewObject<ddi::BlendStateHandle>(kStateObjectBytes);
    device_->Call(&DeviceTable::createBlendState, &blendDesc, blend);
    destroyStates_.emplace_back([this, blend] { device_->Call(&DeviceTable::destroyBlendState, blend); });
    // With culling off, a triangle is drawn whichever way its vertices wind.
    const ddi::RasterizerDesc rasterizerDesc = {.fillMode = kSolidFill, .cullMode = kCullNone, .depthClipEnable = 1};
    auto rasterizer = NewObject<ddi::RasterizerStateHandle>(kStateObjectBytes);
    device_->Call(&DeviceTable::createRasterizerState, &rasterizerDesc, rasterizer);
    destroyStates_.emplace_back(
        [this, rasterizer] { device_->Call(&DeviceTable::destroyRasterizerState, rasterizer); });
    constexpr uint32_t kWriteAllDepth = 1;
    constexpr uint32_t kAlways = 8;
    // Starts zeroed, so depth and stencil tests are both off unless the description asks for them
    // below.
    ddi::DepthStencilDesc depthDesc{};
    if (desc.depthFormat != ddi::DxgiFormat::Unknown) {
        depthDesc.depthEnable = 1;
        depthDesc.depthWriteMask = kWriteAllDepth;
        depthDesc.depthFunc = desc.depthFunction;
    }
    if (desc.replacesStencil) {
        constexpr uint32_t kKeep = 1;
        constexpr uint32_t kReplace = 3;
        // The stencil test itself passes everywhere, so the depth test decides. With a reference
        // of 5 over a stored 2, a sample that passes depth leaves 5 and one that fails leaves 2.
        const ddi::StencilFaceDesc face = {.failOp = kKeep, .depthFailOp = kKeep, .passOp = kReplace, .func = kAlways};
        depthDesc.stencilEnable = 1;
        depthDesc.stencilReadMask = 0xFF;
        depthDesc.stencilWriteMask = 0xFF;
        depthDesc.front = face;
        depthDesc.back = face;
    }
    auto depth = NewObject<ddi::DepthStencilStateHandle>(kStateObjectBytes);
    device_->Call(&DeviceTable::createDepthStencilState, &depthDesc, depth);
    destroyStates_.emplace_back([this, depth] { device_->Call(&DeviceTable::destroyDepthStencilState, depth); });

    auto pipeline = NewObject<ddi::PipelineHandle>(kStateObjectBytes);
    ddi::CreatePipelineArgs args = {.pipeline = pipeline,
                                    .vertexShader = vertexShader,
                                    .pixelShader = pixelShader,
                                    .domainShader = domainShader,
                                    .hullShader = hullShader,
                                    .geometryShader = streamOut,
                                    .rootSignature = signature,
                                    .blendState = blend,
                                    .rasterizerState = rasterizer,
                                    .depthStencilState = depth,
                                    .elementLayout = layout,
                                    .topologyType = desc.topologyType,
                                    .renderTargetCount = static_cast<uint32_t>(desc.targetFormats.size()),
                                    .nodeMask = 1};
    // The formats are copied into the arguments' own storage, so the description may list no more
    // of them than fit there. The count set above tells how many entries are meant.
    std::ranges::copy(desc.targetFormats, args.renderTargetFormats);
    args.sampleCount = desc.samples;
    args.depthStencilFormat = desc.depthFormat;
    Check("createPipeline", device_->Call(&DeviceTable::createPipeline, &args));
    pipelines_.push_back(pipeline);
    return pipeline;
}

ddi::CpuDescriptor ComputeRig::CreateRenderTargetView(const ddi::RenderTargetViewDesc& desc) {
    // Each target view gets a heap of its own with one descriptor, so the heap's start is the
    // view's address. It stays valid until the rig is destroyed, and takes no slot in the
    // shader-visible heap.
    const ddi::DescriptorHeapDesc heapDesc = {.type = ddi::DescriptorHeapType::RenderTarget, .count = 1, .nodeMask = 1};
    auto heap = NewObject<ddi::DescriptorHeapHandle>();
    Check("createDescriptorHeap", device_->Call(&DeviceTable::createDescriptorHeap, &heapDesc, heap));
    targetHeaps_.push_back(heap);
    const ddi::CpuDescriptor view = device_->Call(&DeviceTable::getCpuDescriptorStart, heap);
    Check("createRenderTargetView", device_->Call(&DeviceTable::createRenderTargetView, &desc, view));
    return view;
}

ddi::CpuDescriptor ComputeRig::CreateDepthStencilView(const ddi::DepthStencilViewDesc& desc) {
    const ddi::DescriptorHeapDesc heapDesc = {.type = ddi::DescriptorHeapType::DepthStencil, .count = 1, .nodeMask = 1};
    auto heap = NewObject<ddi::DescriptorHeapHandle>();
    Check("createDescriptorHeap", device_->Call(&DeviceTable::createDescriptorHeap, &heapDesc, heap));
    // Recorded before the view is made, so the heap is destroyed with the rig even if the view
    // fails.
    targetHeaps_.push_back(heap);
    const ddi::CpuDescriptor view = device_->Call(&DeviceTable::getCpuDescriptorStart, heap);
    Check("createDepthStencilView", device_->Call(&DeviceTable::createDepthStencilView, &desc, view));
    return view;
}

ComputeRig::Buffer ComputeRig::CreateBuffer(uint64_t bytes) {
    // The default flags apply, so shaders may write the buffer through an unordered access view.
    return CreateResource(BufferDesc(bytes));
}

ComputeRig::Buffer ComputeRig::CreateResource(const ddi::ResourceDesc& desc) {
    // The heap of a committed resource takes the resource's size and alignment.
    const ddi::HeapDesc heapDesc = {
        .size = ~uint64_t{0}, .pool = ddi::MemoryPool::Local, .creationNodeMask = 1, .visibleNodeMask = 1};
    auto heap = NewObject<ddi::HeapHandle>();
    auto resource = NewObject<ddi::ResourceHandle>();
    Check("createHeapAndResource",
          device_->CreateHeapAndResource(&heapDesc, heap, ddi::RuntimeResourceHandle{}, &desc, resource));
    // Heap and resource are kept as a pair because one call destroys both.
    buffers_.emplace_back(heap, resource);
    return {resource, device_->Call(&DeviceTable::getResourceAddress, resource)};
}

void ComputeRig::CreateHeap(ddi::DescriptorHeapType type, uint32_t count, Heap& heap) {
    // The rig has room for one heap of each kind. A second would overwrite the first one's handle,
    // which would then not be destroyed, and would move the addresses already given out.
    if (heap.handle) {
        throw std::logic_error("the rig already has a heap of that type");
    }
    const ddi::DescriptorHeapDesc desc = {
        .type = type, .count = count, .flags = ddi::DescriptorHeapDesc::kFlagShaderVisible, .nodeMask = 1};
    auto handle = NewObject<ddi::DescriptorHeapHandle>();
    Check("createDescriptorHeap", device_->Call(&DeviceTable::createDescriptorHeap, &desc, handle));
    heap.handle = handle;
    heap.cpuStart = device_->Call(&DeviceTable::getCpuDescriptorStart, handle);
    heap.gpuStart = device_->Call(&DeviceTable::getGpuDescriptorStart, handle);
    // The step between descriptors depends on the heap type, so each heap keeps its own.
    heap.descriptorBytes = device_->Call(&DeviceTable::getDescriptorSize, type);
}

void ComputeRig::CreateViewHeap(uint32_t count) {
    CreateHeap(ddi::DescriptorHeapType::View, count, views_);
}

void ComputeRig::CreateSamplerHeap(uint32_t count) {
    CreateHeap(ddi::DescriptorHeapType::Sampler, count, samplers_);
}

ddi::CpuDescriptor ComputeRig::CpuDescriptor(uint32_t index) const {
    // The view heap must exist and the index must be below the count it was created with. With
    // 32-byte descriptors, index 3 lies 96 bytes past the start. The index is widened first so
    // that the product is not cut to 32 bits.
    return static_cast<std::byte*>(views_.cpuStart) + size_t{index} * views_.descriptorBytes;
}

ddi::GpuDescriptor ComputeRig::GpuDescriptor(uint32_t index) const {
    // The same index names the same descriptor as in CpuDescriptor: that address is for writing
    // the view, this one for pointing a descriptor table at it.
    return views_.gpuStart + uint64_t{index} * views_.descriptorBytes;
}

ddi::CpuDescriptor ComputeRig::SamplerCpuDescriptor(uint32_t index) const {
    return static_cast<std::byte*>(samplers_.cpuStart) + size_t{index} * samplers_.descriptorBytes;
}

ddi::GpuDescriptor ComputeRig::SamplerGpuDescriptor(uint32_t index) const {
    return samplers_.gpuStart + uint64_t{index} * samplers_.descriptorBytes;
}

// Returns the errors that the list reported while it was recorded, for the test to judge, whereas
// a failure to create, submit or wait throws.
std::vector<HResult> ComputeRig::Run(const std::function<void(sim::RuntimeCommandList&)>& record) {
    sim::RuntimeCommandList list(*device_);
    Check("createCommandList", list.Create(allocator_, ddi::CommandListType::Direct, queueFlags_));
    record(list);
    // Closed before the errors are taken, so that those raised by close are among them. The list
    // is submitted whether or not there were errors.
    list.Call(&ddi::CommandListTable::close);
    std::vector<HResult> errors = list.TakeErrors();
    const ddi::CommandListHandle lists[] = {list.Handle()};
    Check("executeCommandLists", adapter_.Tables().queue.executeCommandLists(queue_, 1, lists));

    // The runtime signals its fence on the queue's context after the lists, and waits for it.
    ddi::CreateMonitoredFenceArgs fence{};
    fence.gpuMask = 1;
    Check("CreateMonitoredFence", Kernel().CreateMonitoredFence(fence));
    // The fence's arguments start zeroed, so a value of 1 marks that the queue has got past the
    // lists.
    const uint64_t value = 1;
    const ddi::SignalFromGpuArgs signal = {
        .count = 1, .fences = &fence.fence, .contextCount = 1, .contexts = &queueContext_, .values = &value};
    HResult signalled = Kernel().SignalFromGpu(signal);
    const ddi::WaitFromCpuArgs wait = {.count = 1, .fences = &fence.fence, .values = &value};
    // If the signal failed, the value would not arrive, so the wait is skipped and the signal's
    // error takes its place.
    HResult waited = signalled == kOk ? Kernel().WaitFromCpu(wait) : signalled;
    // Read now because the fence's memory must not be touched once the fence is destroyed.
    bool reached = waited == kOk && *fence.cpuAddress == value;
    const ddi::DestroySyncObjectArgs destroyFence{fence.fence};
    // The fence goes before the two results are checked, since a throw there would leave it
    // behind. The signal is checked before the wait, so the error names the call that failed
    // first.
    Check("DestroySyncObject", Kernel().DestroySyncObject(destroyFence));
    Check("SignalFromGpu", signalled);
    Check("WaitFromCpu", waited);
    if (!reached) {
        throw RigError("the fence's value after WaitFromCpu", kFail);
    }
    // The list is destroyed only after the fence has shown that the GPU is done with it.
    list.Destroy();
    return errors;
}

void ComputeRig::ResetAllocator() {
    // Run waits for its own list, so between runs none is still executing from the allocator's
    // memory and it can be reused.
    device_->Call(&DeviceTable::resetCommandAllocator, allocator_);
}

}  // namespace yub::test
