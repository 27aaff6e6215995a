// An introduction to the driver. It plays the part of the Direct3D 12 runtime: it loads the driver, opens the
// simulated adapter through OpenAdapter12 and from then on speaks to the driver only through the tables that the driver
// gives back. It compiles a compute shader that draws a picture, runs it on the simulated GPU, checks the picture
// against the same sums done here on the CPU and writes it as a PNG. Then it saves the pipeline to a blob, loads the
// blob as a new pipeline and runs that one too, as an application would from its pipeline cache. Last, a graphics
// pipeline draws the picture again into a render target: a triangle over the whole target, whose pixel shader reads
// each pixel of the picture at its own position.
//
//     hello_yub [picture.png]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "examples/hello_yub/png.h"
#include "platform/ddi/callbacks/sync.h"
#include "platform/ddi/pipeline.h"
#include "platform/ddi/records/command_lists.h"
#include "platform/ddi/records/objects.h"
#include "platform/ddi/records/resources.h"
#include "platform/ddi/records/states.h"
#include "platform/ddi/records/views.h"
#include "platform/heap_control.h"
#include "sim/runtime/command_list.h"
#include "sim/runtime/runtime.h"
#include "support/bits.h"
#include "tools/dxbc/assembler.h"

using namespace yub;
using ddi::CommandListTable;
using ddi::DeviceTable;

namespace {

// The picture: the Mandelbrot set over [-2, 1] x [-1.2, 1.2], in 12-bit fixed point so that the GPU and the CPU agree
// to the bit. Each thread of an 8 x 8 group colours one pixel by the number of steps its point takes to escape.
constexpr uint32_t kWidth = 128;
constexpr uint32_t kHeight = 96;
constexpr uint32_t kGroupSize = 8;
constexpr int32_t kOne = 1 << 12;
constexpr int32_t kStepX = 96;  // 3 / 128 in 12-bit fixed point
constexpr int32_t kStepY = 104;
constexpr int32_t kLeft = -2 * kOne;
constexpr int32_t kTop = -4992;
constexpr uint32_t kMaxSteps = 48;
constexpr uint32_t kOpaqueBlack = 0xFF000000;

// The shader as Direct3D's assembly, which the repository's assembler turns into the bytecode that an application
// hands to the runtime. U0 is the picture: a raw buffer of RGBA8 pixels, row after row.
constexpr char kPictureShader[] = R"(cs_5_1
    dcl_uav_raw U0[0:0], space=0
    dcl_input vThreadID.xy
    dcl_temps 4
    dcl_thread_group 8, 8, 1
    // c = (x * step - 2, y * step - 1.2); z = 0; n = 0
    imad r0.x, vThreadID.x, l(96), l(-8192)
    imad r0.y, vThreadID.y, l(104), l(-4992)
    mov r1.xyz, l(0, 0, 0, 0)
    loop
        // Stop once |z|^2 > 4 or after 48 steps.
        imul null, r2.x, r1.x, r1.x
        ishr r2.x, r2.x, l(12)
        imul null, r2.y, r1.y, r1.y
        ishr r2.y, r2.y, l(12)
        iadd r2.z, r2.x, r2.y
        ilt r2.w, l(16384), r2.z
        breakc_nz r2.w
        uge r2.w, r1.z, l(48)
        breakc_nz r2.w
        // z = z^2 + c
        imul null, r3.x, r1.x, r1.y
        ishr r3.x, r3.x, l(11)
        iadd r1.y, r3.x, r0.y
        ineg r2.y, r2.y
        iadd r2.x, r2.x, r2.y
        iadd r1.x, r2.x, r0.x
        iadd r1.z, r1.z, l(1)
    endloop
    // t = 5n; red t, green t^2 / 256, blue 255 - t; the points that never escape are black.
    imul null, r2.x, r1.z, l(5)
    imul null, r2.y, r2.x, r2.x
    ushr r2.y, r2.y, l(8)
    xor r2.z, r2.x, l(255)
    ishl r2.y, r2.y, l(8)
    ishl r2.z, r2.z, l(16)
    or r2.x, r2.x, r2.y
    or r2.x, r2.x, r2.z
    or r2.x, r2.x, l(0xFF000000)
    ieq r2.w, r1.z, l(48)
    movc r2.x, r2.w, l(0xFF000000), r2.x
    // The pixel's byte address is 4 (y * 128 + x).
    imad r3.x, vThreadID.y, l(128), vThreadID.x
    ishl r3.x, r3.x, l(2)
    store_raw U0[0].x, r3.x, r2.x
    ret)";

// The graphics pipeline's shaders. The vertex shader passes the position on; the pixel shader reads the pixel of the
// picture under it, t0 being the picture as a raw buffer, and splits it into the four channels of the target.
constexpr char kVertexShader[] = R"(vs_5_0
    dcl_input v0.xyzw
    dcl_output_siv o0.xyzw, position
    mov o0, v0
    ret)";
constexpr char kPixelShader[] = R"(ps_5_0
    dcl_resource_raw t0
    dcl_input_ps_siv linear noperspective v0.xy, position
    dcl_output o0.xyzw
    dcl_temps 1
    ftou r0.xy, v0.xyxx
    imad r0.x, r0.y, l(128), r0.x
    ishl r0.x, r0.x, l(2)
    ld_raw r0.x, r0.x, t0.xxxx
    ubfe r0.xyzw, l(8, 8, 8, 8), l(0, 8, 16, 24), r0.xxxx
    utof r0.xyzw, r0.xyzw
    mul o0.xyzw, r0.xyzw, l(0.003921569, 0.003921569, 0.003921569, 0.003921569)
    ret)";
// A triangle that covers the whole target, in four floats per vertex.
constexpr float kTriangle[3][4] = {{-1, -1, 0, 1}, {-1, 3, 0, 1}, {3, -1, 0, 1}};
constexpr ddi::DxgiFormat kTargetFormat = ddi::DxgiFormat::R8G8B8A8Unorm;

// The same sums on the CPU.
std::vector<uint32_t> DrawOnTheCpu() {
    std::vector<uint32_t> pixels(kWidth * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            const int32_t cx = static_cast<int32_t>(x) * kStepX + kLeft;
            const int32_t cy = static_cast<int32_t>(y) * kStepY + kTop;
            int32_t zx = 0, zy = 0;
            uint32_t n = 0;
            for (;; ++n) {
                const int32_t xx = (zx * zx) >> 12, yy = (zy * zy) >> 12;
                if (xx + yy > 4 * kOne || n >= kMaxSteps) {
                    break;
                }
                zy = ((zx * zy) >> 11) + cy;
                zx = xx - yy + cx;
            }
            const uint32_t t = 5 * n;
            const uint32_t colour = t | (t * t >> 8) << 8 | (t ^ 255) << 16 | kOpaqueBlack;
            pixels[y * kWidth + x] = n == kMaxSteps ? kOpaqueBlack : colour;
        }
    }
    return pixels;
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Prints the step that failed; gives back its result.
HResult Step(const char* what, HResult result) {
    if (Failed(result)) {
        std::fprintf(stderr, "Could not %s: 0x%08X.\n", what, static_cast<uint32_t>(result));
    }
    return result;
}

// The runtime allocates the storage of each of the driver's objects, of the size that the driver asks for in the
// object's calc...Size entry, and names the object by the storage's address.
struct Storage {
    void Resize(size_t size) { bytes = std::make_unique<std::byte[]>(size); }
    template <typename Handle>
    Handle As() const {
        return Handle{bytes.get()};
    }
    std::unique_ptr<std::byte[]> bytes;
};

// What the example keeps of the driver between its steps.
struct Example {
    sim::RuntimeAdapter& adapter;
    sim::RuntimeDevice& device;
    Storage rootSignature, shader, pipeline, heap, picture, descriptors, allocator, queue;
    ddi::GpuDescriptor table = 0;
    // The graphics pipeline and its objects, the render target and its view, and the buffers of the redraw.
    Storage graphicsSignature, vertexShader, pixelShader, elementLayout, blend, rasterizer, depthStencil,
        graphicsPipeline;
    Storage targetHeap, target, targetViews, vertexHeap, vertices, readbackHeap, readback;
    ddi::CpuDescriptor targetView{};
    ddi::GpuDescriptor pictureTable = 0;
    uint32_t queueFlags = ToUnderlying(ddi::QueueFlag::Direct);
    // The command-processor node of the universal engine, on which a direct queue runs.
    uint32_t queueNode = 0;
};

// The root signature says where the shader's resources come from: here a descriptor table of one UAV, u0.
HResult CreateRootSignature(Example& example) {
    static const ddi::DescriptorRange range = {ddi::DescriptorRangeType::Uav, 1, 0, 0, 0};
    ddi::RootParameter parameter{};
    parameter.type = ddi::RootParameterType::DescriptorTable;
    parameter.table = {1, &range};
    const ddi::RootSignatureDesc desc = {.parameterCount = 1, .parameters = &parameter};
    const ddi::CreateRootSignatureArgs args = {.desc = &desc};
    example.rootSignature.Resize(example.device.Call(&DeviceTable::calcRootSignatureSize, &args));
    return example.device.Call(&DeviceTable::createRootSignature, &args,
                               example.rootSignature.As<ddi::RootSignatureHandle>());
}

// The driver translates the bytecode when the shader is created, and compiles it to the GPU's code when the
// pipeline is: the pipeline is what a command list binds.
HResult CompilePipeline(Example& example) {
    const std::vector<uint32_t> code = dxbc::Assemble(kPictureShader);
    const auto signature = example.rootSignature.As<ddi::RootSignatureHandle>();
    example.shader.Resize(example.device.Call(&DeviceTable::calcShaderSize, code.data(), signature, nullptr));
    YUB_RETURN_IF_FAILED(example.device.Call(&DeviceTable::createComputeShader, code.data(), signature,
                                             example.shader.As<ddi::ShaderHandle>()));
    ddi::CreatePipelineArgs args = {
        .computeShader = example.shader.As<ddi::ShaderHandle>(), .rootSignature = signature, .nodeMask = 1};
    example.pipeline.Resize(example.device.Call(&DeviceTable::calcPipelineSize, &args));
    args.pipeline = example.pipeline.As<ddi::PipelineHandle>();
    return example.device.Call(&DeviceTable::createPipeline, &args);
}

// A committed resource, with its heap.
HResult CreateCommitted(Example& example, const ddi::ResourceDesc& desc, Storage& heap, Storage& resource) {
    // A heap of size ~0 takes the size and the alignment of its resource.
    const ddi::HeapDesc heapDesc = {
        .size = ~uint64_t{0}, .pool = ddi::MemoryPool::Local, .creationNodeMask = 1, .visibleNodeMask = 1};
    const ddi::HeapAndResourceSizes sizes =
        example.device.Call(&DeviceTable::calcHeapAndResourceSizes, &heapDesc, &desc);
    heap.Resize(Low32(sizes));
    resource.Resize(High32(sizes));
    return example.device.CreateHeapAndResource(&heapDesc, heap.As<ddi::HeapHandle>(), ddi::RuntimeResourceHandle{},
                                                &desc, resource.As<ddi::ResourceHandle>());
}

ddi::ResourceDesc BufferDesc(uint64_t bytes) {
    ddi::ResourceDesc desc{};
    desc.dimension = ddi::ResourceDimension::Buffer;
    desc.width = bytes;
    desc.height = desc.depthOrArraySize = desc.mipLevels = desc.sampleCount = 1;
    desc.layout = 1;  // row major
    return desc;
}

// The picture lives in a committed buffer: a heap and a resource made together. A shader-visible descriptor heap
// holds the UAV that describes it to the shader, and the root signature's table points at that descriptor.
HResult CreatePicture(Example& example) {
    ddi::ResourceDesc desc = BufferDesc(kWidth * kHeight * 4);
    desc.flags = ddi::ResourceDesc::UnorderedAccess;
    YUB_RETURN_IF_FAILED(CreateCommitted(example, desc, example.heap, example.picture));

    // The second descriptor is the picture as the graphics pipeline reads it.
    const ddi::DescriptorHeapDesc descriptorsDesc = {.type = ddi::DescriptorHeapType::View,
                                                     .count = 2,
                                                     .flags = ddi::DescriptorHeapDesc::kFlagShaderVisible,
                                                     .nodeMask = 1};
    example.descriptors.Resize(example.device.Call(&DeviceTable::calcDescriptorHeapSize, &descriptorsDesc));
    const auto descriptors = example.descriptors.As<ddi::DescriptorHeapHandle>();
    YUB_RETURN_IF_FAILED(example.device.Call(&DeviceTable::createDescriptorHeap, &descriptorsDesc, descriptors));
    example.table = example.device.Call(&DeviceTable::getGpuDescriptorStart, descriptors);

    // A raw view: 32-bit words addressed by byte.
    ddi::UnorderedAccessViewDesc view{};
    view.format = ddi::DxgiFormat::R32Typeless;
    view.dimension = ddi::ViewDimension::Buffer;
    view.resource = example.picture.As<ddi::ResourceHandle>();
    view.buffer = {.firstElement = 0, .elementCount = kWidth * kHeight, .structureStride = 0, .flags = 1};
    return example.device.Call(&DeviceTable::createUnorderedAccessView, &view,
                               example.device.Call(&DeviceTable::getCpuDescriptorStart, descriptors));
}

// A queue feeds one of the GPU's engines; a command allocator holds the memory that command lists record into.
HResult CreateQueue(Example& example) {
    const ddi::CreateCommandAllocatorArgs allocatorArgs = {{}, example.queueFlags, 0};
    example.allocator.Resize(example.device.Call(&DeviceTable::calcCommandAllocatorSize, &allocatorArgs));
    ddi::CreateCommandAllocatorArgs allocatorWith = allocatorArgs;
    allocatorWith.allocator = example.allocator.As<ddi::CommandAllocatorHandle>();
    YUB_RETURN_IF_FAILED(example.device.Call(&DeviceTable::createCommandAllocator, &allocatorWith));
    ddi::CreateQueueArgs queueArgs = {.queueFlags = example.queueFlags};
    example.queue.Resize(example.device.Call(&DeviceTable::calcQueueSize, &queueArgs));
    queueArgs.queue = example.queue.As<ddi::QueueHandle>();
    return example.device.Call(&DeviceTable::createQueue, &queueArgs);
}

// Submits a closed list, and waits until the GPU has run it. The list goes, and its allocator is reset.
HResult SubmitAndWait(Example& example, sim::RuntimeCommandList& list) {
    sim::KernelDriver& kernel = example.adapter.Kernel();
    // The context that the queue submits on is the one that the driver made last on the queue's engine.
    const std::optional<ddi::ContextHandle> context = kernel.NewestContext(example.queueNode);
    if (!context) {
        return kFail;
    }
    const ddi::CommandListHandle lists[] = {list.Handle()};
    YUB_RETURN_IF_FAILED(
        example.adapter.Tables().queue.executeCommandLists(example.queue.As<ddi::QueueHandle>(), 1, lists));

    // The runtime, not the driver, signals a monitored fence on the queue's context after the lists and waits on it.
    ddi::CreateMonitoredFenceArgs fence{};
    fence.gpuMask = 1;
    YUB_RETURN_IF_FAILED(kernel.CreateMonitoredFence(fence));
    const uint64_t value = 1;
    const ddi::SignalFromGpuArgs signal = {
        .count = 1, .fences = &fence.fence, .contextCount = 1, .contexts = &*context, .values = &value};
    const ddi::WaitFromCpuArgs wait = {.count = 1, .fences = &fence.fence, .values = &value};
    HResult result = kernel.SignalFromGpu(signal);
    if (Succeeded(result)) {
        result = kernel.WaitFromCpu(wait);
    }
    kernel.DestroySyncObject(ddi::DestroySyncObjectArgs{fence.fence});
    YUB_RETURN_IF_FAILED(result);
    if (kernel.Fault()) {
        std::fprintf(stderr, "The GPU faulted: %s\n", kernel.Fault()->c_str());
        return kFail;
    }
    list.Destroy();
    example.device.Call(&DeviceTable::resetCommandAllocator, example.allocator.As<ddi::CommandAllocatorHandle>());
    return kOk;
}

enum class Afterwards { Keep, Clear };

// Closes a recorded list, submits it and waits until the GPU has run it; then reads the picture through the
// mapping of `heap`.
HResult RunAndRead(Example& example, sim::RuntimeCommandList& list, const Storage& heap, std::vector<uint32_t>& pixels,
                   Afterwards afterwards) {
    list.Call(&CommandListTable::close);
    if (!list.TakeErrors().empty()) {
        return kFail;
    }
    YUB_RETURN_IF_FAILED(SubmitAndWait(example, list));

    void* data = nullptr;
    YUB_RETURN_IF_FAILED(example.device.Call(&DeviceTable::mapHeap, heap.As<ddi::HeapHandle>(), &data));
    pixels.assign(kWidth * kHeight, 0);
    std::memcpy(pixels.data(), data, pixels.size() * 4);
    if (afterwards == Afterwards::Clear) {
        std::memset(data, 0, pixels.size() * 4);
    }
    example.device.Call(&DeviceTable::unmapHeap, heap.As<ddi::HeapHandle>());
    return kOk;
}

// Records a dispatch of the pipeline, submits it and waits until the GPU has run it. The picture is then read
// through the heap's mapping.
HResult Draw(Example& example, const Storage& pipeline, std::vector<uint32_t>& pixels) {
    sim::RuntimeCommandList list(example.device);
    YUB_RETURN_IF_FAILED(list.Create(example.allocator.As<ddi::CommandAllocatorHandle>(), ddi::CommandListType::Direct,
                                     example.queueFlags));
    const ddi::DescriptorHeapHandle heaps[] = {example.descriptors.As<ddi::DescriptorHeapHandle>()};
    list.Call(&CommandListTable::setDescriptorHeaps, 1u, heaps);
    list.Call(&CommandListTable::setComputeRootSignature, example.rootSignature.As<ddi::RootSignatureHandle>());
    list.Call(&CommandListTable::setPipelineState, pipeline.As<ddi::PipelineHandle>());
    list.Call(&CommandListTable::setComputeRootTable, 0u, example.table);
    list.Call(&CommandListTable::dispatch, kWidth / kGroupSize, kHeight / kGroupSize, 1u);
    // The picture is cleared once read, so that the next run has to draw all of it again.
    return RunAndRead(example, list, example.heap, pixels, Afterwards::Clear);
}

// A pipeline saves to a blob that holds its compiled code; loading the blob makes the same pipeline again without
// the shader and without compiling.
HResult SaveAndLoad(Example& example, Storage& loaded) {
    size_t size = 0;
    void* blob = nullptr;
    YUB_RETURN_IF_FAILED(
        example.device.Call(&DeviceTable::savePipeline, 0u, example.pipeline.As<ddi::PipelineHandle>(), &size, &blob));
    const std::vector<std::byte> bytes(static_cast<std::byte*>(blob), static_cast<std::byte*>(blob) + size);
    example.device.Call(&DeviceTable::freePipelineBlob, 0u, size, blob);
    std::printf("Saved the pipeline: %zu bytes.\n", bytes.size());

    // Nothing is left of the compiled pipeline or of its shader: the blob is all that the load has.
    example.device.Call(&DeviceTable::destroyPipeline, example.pipeline.As<ddi::PipelineHandle>());
    example.device.Call(&DeviceTable::destroyShader, example.shader.As<ddi::ShaderHandle>());
    example.pipeline.bytes.reset();
    example.shader.bytes.reset();

    const auto start = std::chrono::steady_clock::now();
    loaded.Resize(example.device.Call(&DeviceTable::calcLoadedPipelineSize, 0u, bytes.size(), bytes.data()));
    YUB_RETURN_IF_FAILED(example.device.Call(&DeviceTable::loadPipeline, 0u, bytes.size(), bytes.data(),
                                             loaded.As<ddi::PipelineHandle>(), 0u));
    std::printf("Loaded it from the blob alone, with no shader and no compile, in %.2f ms.\n",
                MillisecondsSince(start));
    return kOk;
}

// A graphics pipeline takes a vertex and a pixel shader and the fixed-function state around them: how vertices are
// read from their buffers, how pixels blend into the target, what the rasterizer culls, and the depth test, here
// none. Its root signature holds one table: the picture, seen as a raw buffer.
HResult CompileGraphicsPipeline(Example& example) {
    static const ddi::DescriptorRange range = {ddi::DescriptorRangeType::Srv, 1, 0, 0, 0};
    ddi::RootParameter parameter{};
    parameter.type = ddi::RootParameterType::DescriptorTable;
    parameter.table = {1, &range};
    parameter.visibility = ddi::ShaderVisibility::Pixel;
    const ddi::RootSignatureDesc signatureDesc = {
        .parameterCount = 1, .parameters = &parameter, .flags = ddi::kAllowInputLayout};
    const ddi::CreateRootSignatureArgs signatureArgs = {.desc = &signatureDesc};
    example.graphicsSignature.Resize(example.device.Call(&DeviceTable::calcRootSignatureSize, &signatureArgs));
    const auto signature = example.graphicsSignature.As<ddi::RootSignatureHandle>();
    YUB_RETURN_IF_FAILED(example.device.Call(&DeviceTable::createRootSignature, &signatureArgs, signature));

    const std::vector<uint32_t> vsCode = dxbc::Assemble(kVertexShader);
    const std::vector<uint32_t> psCode = dxbc::Assemble(kPixelShader);
    const ddi::StageSignatures* noSignatures = nullptr;
    example.vertexShader.Resize(
        example.device.Call(&DeviceTable::calcShaderSize, vsCode.data(), signature, noSignatures));
    YUB_RETURN_IF_FAILED(example.device.Call(&DeviceTable::createVertexShader, vsCode.data(), signature,
                                             example.vertexShader.As<ddi::ShaderHandle>(), noSignatures));
    example.pixelShader.Resize(
        example.device.Call(&DeviceTable::calcShaderSize, psCode.data(), signature, noSignatures));
    YUB_RETURN_IF_FAILED(example.device.Call(&DeviceTable::createPixelShader, psCode.data(), signature,
                                             example.pixelShader.As<ddi::ShaderHandle>(), noSignatures));

    // Each vertex is one element of four floats.
    const ddi::ElementDesc element = {.semanticIndex = 0, .format = ddi::DxgiFormat{2}};
    const ddi::ElementLayoutDesc layoutDesc = {&element, 1};
    example.elementLayout.Resize(example.device.Call(&DeviceTable::calcElementLayoutSize, &layoutDesc));
    example.device.Call(&DeviceTable::createElementLayout, &layoutDesc,
                        example.elementLayout.As<ddi::ElementLayoutHandle>());
    // The pixel replaces what the target held: source times one, plus destination times zero.
    ddi::BlendDesc blendDesc{};
    for (auto& target : blendDesc.targets) {
        target = {.sourceBlend = 2,
                  .destinationBlend = 1,
                  .blendOp = 1,
                  .sourceBlendAlpha = 2,
                  .destinationBlendAlpha = 1,
                  .blendOpAlpha = 1,
                  .writeMask = 0xF};
    }
    example.blend.Resize(example.device.Call(&DeviceTable::calcBlendStateSize, &blendDesc));
    example.device.Call(&DeviceTable::createBlendState, &blendDesc, example.blend.As<ddi::BlendStateHandle>());
    // Solid, nothing culled.
    const ddi::RasterizerDesc rasterizerDesc = {.fillMode = 3, .cullMode = 1, .depthClipEnable = 1};
    example.rasterizer.Resize(example.device.Call(&DeviceTable::calcRasterizerStateSize, &rasterizerDesc));
    example.device.Call(&DeviceTable::createRasterizerState, &rasterizerDesc,
                        example.rasterizer.As<ddi::RasterizerStateHandle>());
    const ddi::DepthStencilDesc depthDesc = {};
    example.depthStencil.Resize(example.device.Call(&DeviceTable::calcDepthStencilStateSize, &depthDesc));
    example.device.Call(&DeviceTable::createDepthStencilState, &depthDesc,
                        example.depthStencil.As<ddi::DepthStencilStateHandle>());

    ddi::CreatePipelineArgs args = {.vertexShader = example.vertexShader.As<ddi::ShaderHandle>(),
                                    .pixelShader = example.pixelShader.As<ddi::ShaderHandle>(),
                                    .rootSignature = signature,
                                    .blendState = example.blend.As<ddi::BlendStateHandle>(),
                                    .rasterizerState = example.rasterizer.As<ddi::RasterizerStateHandle>(),
                                    .depthStencilState = example.depthStencil.As<ddi::DepthStencilStateHandle>(),
                                    .elementLayout = example.elementLayout.As<ddi::ElementLayoutHandle>(),
                                    .topologyType = 3,  // triangles
                                    .renderTargetCount = 1,
                                    .nodeMask = 1};
    args.renderTargetFormats[0] = kTargetFormat;
    example.graphicsPipeline.Resize(example.device.Call(&DeviceTable::calcPipelineSize, &args));
    args.pipeline = example.graphicsPipeline.As<ddi::PipelineHandle>();
    return example.device.Call(&DeviceTable::createPipeline, &args);
}

// The render target is a texture that the driver lays out in tiles, and its view lives in a heap of its own. The
// picture gets a second view, for reading, next to its UAV; the triangle and the copy of the target get buffers.
HResult CreateTarget(Example& example) {
    ddi::ResourceDesc desc{};
    desc.dimension = ddi::ResourceDimension::Texture2D;
    desc.width = kWidth;
    desc.height = kHeight;
    desc.depthOrArraySize = desc.mipLevels = desc.sampleCount = 1;
    desc.format = kTargetFormat;
    desc.flags = ddi::ResourceDesc::RenderTarget;
    YUB_RETURN_IF_FAILED(CreateCommitted(example, desc, example.targetHeap, example.target));
    const ddi::DescriptorHeapDesc viewsDesc = {.type = ddi::DescriptorHeapType::RenderTarget, .count = 1};
    example.targetViews.Resize(example.device.Call(&DeviceTable::calcDescriptorHeapSize, &viewsDesc));
    const auto views = example.targetViews.As<ddi::DescriptorHeapHandle>();
    YUB_RETURN_IF_FAILED(example.device.Call(&DeviceTable::createDescriptorHeap, &viewsDesc, views));
    example.targetView = example.device.Call(&DeviceTable::getCpuDescriptorStart, views);
    const ddi::RenderTargetViewDesc targetView = {.format = kTargetFormat,
                                                  .dimension = ddi::ViewDimension::Texture2D,
                                                  .resource = example.target.As<ddi::ResourceHandle>(),
                                                  .fields = {0, 0, 1}};
    YUB_RETURN_IF_FAILED(example.device.Call(&DeviceTable::createRenderTargetView, &targetView, example.targetView));

    const auto descriptors = example.descriptors.As<ddi::DescriptorHeapHandle>();
    const uint32_t stride = example.device.Call(&DeviceTable::getDescriptorSize, ddi::DescriptorHeapType::View);
    example.pictureTable = example.table + stride;
    ddi::ShaderResourceViewDesc pictureView{};
    pictureView.format = ddi::DxgiFormat::R32Typeless;
    pictureView.dimension = ddi::ViewDimension::Buffer;
    pictureView.resource = example.picture.As<ddi::ResourceHandle>();
    pictureView.componentMapping = ddi::kDefaultComponentMapping;
    pictureView.buffer = {.firstElement = 0, .elementCount = kWidth * kHeight, .structureStride = 0, .flags = 1};
    auto* second = static_cast<std::byte*>(example.device.Call(&DeviceTable::getCpuDescriptorStart, descriptors));
    YUB_RETURN_IF_FAILED(
        example.device.Call(&DeviceTable::createShaderResourceView, &pictureView, ddi::CpuDescriptor{second + stride}));

    YUB_RETURN_IF_FAILED(CreateCommitted(example, BufferDesc(sizeof kTriangle), example.vertexHeap, example.vertices));
    void* data = nullptr;
    YUB_RETURN_IF_FAILED(example.device.Call(&DeviceTable::mapHeap, example.vertexHeap.As<ddi::HeapHandle>(), &data));
    std::memcpy(data, kTriangle, sizeof kTriangle);
    example.device.Call(&DeviceTable::unmapHeap, example.vertexHeap.As<ddi::HeapHandle>());
    return CreateCommitted(example, BufferDesc(uint64_t{kWidth} * kHeight * 4), example.readbackHeap, example.readback);
}

// Records, in one list, the dispatch that computes the picture, a barrier after which the picture is read as a
// shader resource, the draw, and a copy of the target into the readback buffer, whose rows are those of the picture;
// the target's own layout is the driver's business.
HResult Redraw(Example& example, const Storage& pipeline, std::vector<uint32_t>& pixels) {
    sim::RuntimeCommandList list(example.device);
    YUB_RETURN_IF_FAILED(list.Create(example.allocator.As<ddi::CommandAllocatorHandle>(), ddi::CommandListType::Direct,
                                     example.queueFlags));
    const ddi::DescriptorHeapHandle heaps[] = {example.descriptors.As<ddi::DescriptorHeapHandle>()};
    list.Call(&CommandListTable::setDescriptorHeaps, 1u, heaps);
    list.Call(&CommandListTable::setComputeRootSignature, example.rootSignature.As<ddi::RootSignatureHandle>());
    list.Call(&CommandListTable::setPipelineState, pipeline.As<ddi::PipelineHandle>());
    list.Call(&CommandListTable::setComputeRootTable, 0u, example.table);
    list.Call(&CommandListTable::dispatch, kWidth / kGroupSize, kHeight / kGroupSize, 1u);
    // From unordered access to pixel-shader resource.
    const ddi::ResourceBarrier toRead = {.type = ddi::BarrierType::Transition,
                                         .resource = example.picture.As<ddi::ResourceHandle>(),
                                         .subresource = ddi::kAllSubresources,
                                         .stateBefore = 0x8,
                                         .stateAfter = 0x80};
    list.Call(&CommandListTable::resourceBarriers, 1u, &toRead);

    list.Call(&CommandListTable::setGraphicsRootSignature, example.graphicsSignature.As<ddi::RootSignatureHandle>());
    list.Call(&CommandListTable::setPipelineState, example.graphicsPipeline.As<ddi::PipelineHandle>());
    list.Call(&CommandListTable::setGraphicsRootTable, 0u, example.pictureTable);
    list.Call(&CommandListTable::setPrimitiveTopology, ddi::PrimitiveTopology{4});  // a triangle list
    const ddi::Viewport viewport = {0, 0, float{kWidth}, float{kHeight}, 0, 1};
    list.Call(&CommandListTable::setViewports, 1u, &viewport);
    const ddi::Rect scissor = {0, 0, kWidth, kHeight};
    list.Call(&CommandListTable::setScissors, 1u, &scissor);
    list.Call(&CommandListTable::setRenderTargets, &example.targetView, 1u, 0u,
              static_cast<const ddi::CpuDescriptor*>(nullptr));
    const auto vertices = example.vertices.As<ddi::ResourceHandle>();
    const ddi::VertexBufferView vertexView = {example.device.Call(&DeviceTable::getResourceAddress, vertices),
                                              sizeof kTriangle, sizeof kTriangle[0]};
    list.Call(&CommandListTable::setVertexBuffers, &vertexView, 0u, 1u);
    list.Call(&CommandListTable::draw, 3u, 1u, 0u, 0u);

    // From render target to copy source, then the copy.
    const ddi::ResourceBarrier barrier = {.type = ddi::BarrierType::Transition,
                                          .resource = example.target.As<ddi::ResourceHandle>(),
                                          .subresource = ddi::kAllSubresources,
                                          .stateBefore = 0x4,
                                          .stateAfter = 0x800};
    list.Call(&CommandListTable::resourceBarriers, 1u, &barrier);
    ddi::TextureCopyLocation rows{.resource = example.readback.As<ddi::ResourceHandle>(),
                                  .type = ddi::CopyLocationType::PlacedFootprint};
    rows.footprint = {
        .offset = 0, .format = kTargetFormat, .width = kWidth, .height = kHeight, .depth = 1, .rowPitch = kWidth * 4};
    ddi::TextureCopyLocation texels{.resource = example.target.As<ddi::ResourceHandle>(),
                                    .type = ddi::CopyLocationType::SubresourceIndex};
    texels.subresource = 0;
    list.Call(&CommandListTable::copyTextureRegion, &rows, 0u, 0u, 0u, &texels, static_cast<const ddi::Box*>(nullptr));
    return RunAndRead(example, list, example.readbackHeap, pixels, Afterwards::Keep);
}

// Counts the pixels that differ from the CPU's picture, and says so; any differing pixel fails.
HResult Matches(const char* run, const std::vector<uint32_t>& pixels, const std::vector<uint32_t>& expected) {
    size_t wrong = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        wrong += pixels[i] != expected[i];
    }
    if (wrong == 0) {
        std::printf("The %s picture matches the CPU's, all %zu pixels.\n", run, expected.size());
    } else {
        std::fprintf(stderr, "The %s picture has %zu of %zu pixels wrong.\n", run, wrong, expected.size());
    }
    return wrong == 0 ? kOk : kFail;
}

// Draws the picture, saves and loads the pipeline and draws again, then redraws it with a graphics pipeline; each
// picture is checked against the CPU's.
HResult Show(Example& example, Storage& loaded, const std::string& path) {
    const std::vector<uint32_t> expected = DrawOnTheCpu();
    std::vector<uint32_t> pixels;
    auto start = std::chrono::steady_clock::now();
    YUB_RETURN_IF_FAILED(Step("draw the picture", Draw(example, example.pipeline, pixels)));
    std::printf("Dispatched %u x %u groups of %u x %u threads and waited for the fence: %.2f ms.\n",
                kWidth / kGroupSize, kHeight / kGroupSize, kGroupSize, kGroupSize, MillisecondsSince(start));
    YUB_RETURN_IF_FAILED(Matches("first", pixels, expected));
    if (!example::WritePng(path, pixels, kWidth, kHeight)) {
        std::fprintf(stderr, "Could not write %s.\n", path.c_str());
        return kFail;
    }
    std::printf("Wrote %s (%u x %u).\n", path.c_str(), kWidth, kHeight);

    YUB_RETURN_IF_FAILED(Step("save and load the pipeline", SaveAndLoad(example, loaded)));
    start = std::chrono::steady_clock::now();
    YUB_RETURN_IF_FAILED(Step("draw with the loaded pipeline", Draw(example, loaded, pixels)));
    std::printf("Dispatched the loaded pipeline: %.2f ms.\n", MillisecondsSince(start));
    YUB_RETURN_IF_FAILED(Matches("loaded pipeline's", pixels, expected));

    start = std::chrono::steady_clock::now();
    YUB_RETURN_IF_FAILED(Step("compile the graphics pipeline", CompileGraphicsPipeline(example)));
    std::printf("Compiled the graphics pipeline in %.2f ms.\n", MillisecondsSince(start));
    YUB_RETURN_IF_FAILED(Step("create the render target", CreateTarget(example)));
    start = std::chrono::steady_clock::now();
    YUB_RETURN_IF_FAILED(Step("redraw the picture", Redraw(example, loaded, pixels)));
    std::printf(
        "Dispatched again and drew a triangle over a %u x %u target that reads the picture, in one list: "
        "%.2f ms.\n",
        kWidth, kHeight, MillisecondsSince(start));
    return Matches("redrawn", pixels, expected);
}

// Destroys an object through its entry of the device's table, when it was made.
template <typename Handle>
void DestroyIfMade(const sim::RuntimeDevice& device, ddi::DeviceEntry<void, Handle> DeviceTable::*entry,
                   const Storage& object) {
    if (object.bytes) {
        device.Call(entry, object.As<Handle>());
    }
}

// Each object goes before those it was made from.
void DestroyAll(const sim::RuntimeDevice& device, Example& example, const Storage& loaded) {
    const std::pair<Storage*, Storage*> committed[] = {{&example.readbackHeap, &example.readback},
                                                       {&example.vertexHeap, &example.vertices},
                                                       {&example.targetHeap, &example.target}};
    for (const auto& [heap, resource] : committed) {
        if (resource->bytes) {
            device.Call(&DeviceTable::destroyHeapAndResource, heap->As<ddi::HeapHandle>(),
                        resource->As<ddi::ResourceHandle>());
        }
    }
    DestroyIfMade(device, &DeviceTable::destroyDescriptorHeap, example.targetViews);
    DestroyIfMade(device, &DeviceTable::destroyPipeline, example.graphicsPipeline);
    DestroyIfMade(device, &DeviceTable::destroyShader, example.vertexShader);
    DestroyIfMade(device, &DeviceTable::destroyShader, example.pixelShader);
    DestroyIfMade(device, &DeviceTable::destroyElementLayout, example.elementLayout);
    DestroyIfMade(device, &DeviceTable::destroyBlendState, example.blend);
    DestroyIfMade(device, &DeviceTable::destroyRasterizerState, example.rasterizer);
    DestroyIfMade(device, &DeviceTable::destroyDepthStencilState, example.depthStencil);
    DestroyIfMade(device, &DeviceTable::destroyRootSignature, example.graphicsSignature);
    DestroyIfMade(device, &DeviceTable::destroyPipeline, loaded);
    DestroyIfMade(device, &DeviceTable::destroyQueue, example.queue);
    DestroyIfMade(device, &DeviceTable::destroyCommandAllocator, example.allocator);
    DestroyIfMade(device, &DeviceTable::destroyDescriptorHeap, example.descriptors);
    if (example.picture.bytes) {
        device.Call(&DeviceTable::destroyHeapAndResource, example.heap.As<ddi::HeapHandle>(),
                    example.picture.As<ddi::ResourceHandle>());
    }
    DestroyIfMade(device, &DeviceTable::destroyPipeline, example.pipeline);
    DestroyIfMade(device, &DeviceTable::destroyShader, example.shader);
    DestroyIfMade(device, &DeviceTable::destroyRootSignature, example.rootSignature);
}

HResult Run(const std::string& path) {
    // Loading the driver and opening the adapter: the runtime finds the driver's one export, OpenAdapter12, which
    // fills in the adapter's table; the adapter's caps say what the GPU offers.
    const sim::Runtime runtime;
    sim::RuntimeAdapter adapter(sim::kDefaultAdapter);
    YUB_RETURN_IF_FAILED(Step("open the adapter through OpenAdapter12", adapter.Open(runtime.OpenAdapterEntry())));
    ddi::PipelineLevelCaps level{};
    ddi::OptionCaps options{};
    YUB_RETURN_IF_FAILED(Step("read the adapter's caps", adapter.GetCaps(level)));
    YUB_RETURN_IF_FAILED(Step("read the adapter's caps", adapter.GetCaps(options)));
    const sim::AdapterModel& model = sim::kDefaultAdapter;
    std::printf("Adapter: simulated %.*s, family %u revision %u, %u GPU, pipeline level 0x%X, binding tier %u.\n",
                static_cast<int>(model.name.size()), model.name.data(), model.family, model.revision, model.gpuCount,
                level.level, options.resourceBindingTier);

    // The device creates every other object; its table holds their entries.
    sim::RuntimeDevice device(adapter);
    YUB_RETURN_IF_FAILED(Step("create the device", device.Create()));
    Example example{adapter, device};

    YUB_RETURN_IF_FAILED(Step("create the root signature", CreateRootSignature(example)));
    auto start = std::chrono::steady_clock::now();
    YUB_RETURN_IF_FAILED(Step("compile the pipeline", CompilePipeline(example)));
    std::printf("Compiled the picture shader in %.2f ms.\n", MillisecondsSince(start));
    YUB_RETURN_IF_FAILED(Step("create the picture", CreatePicture(example)));
    YUB_RETURN_IF_FAILED(Step("create the queue", CreateQueue(example)));

    Storage loaded;
    HResult result = Show(example, loaded, path);
    DestroyAll(device, example, loaded);
    if (!device.TakeErrors().empty()) {
        std::fprintf(stderr, "The driver reported errors.\n");
        result = kFail;
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : "hello_yub.png";
    if (Failed(Run(path))) {
        return EXIT_FAILURE;
    }
    const size_t leaked = platform::TakeHeapCensus().abandonedBlocks;
    std::printf("Unloaded the driver: %zu blocks leaked.\n", leaked);
    return leaked == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
