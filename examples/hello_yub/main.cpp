// An introduction to the driver. It plays the part of the Direct3D 12 runtime: it loads the driver, opens the
// simulated adapter through OpenAdapter12 and from then on speaks to the driver only through the tables that the driver
// gives back. It compiles a compute shader that draws a picture, runs it on the simulated GPU, checks the picture
// against the same sums done here on the CPU and writes it as a PNG. Then it saves the pipeline to a blob, loads the
// blob as a new pipeline and runs that one too, as an application would from its pipeline cache.
//
//     hello_yub [picture.png]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "examples/hello_yub/png.h"
#include "platform/ddi/callbacks/sync.h"
#include "platform/ddi/pipeline.h"
#include "platform/ddi/records/command_lists.h"
#include "platform/ddi/records/objects.h"
#include "platform/ddi/records/resources.h"
#include "platform/ddi/records/views.h"
#include "platform/posix/heap_control.h"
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

// The picture lives in a committed buffer: a heap and a resource made together. A shader-visible descriptor heap
// holds the UAV that describes it to the shader, and the root signature's table points at that descriptor.
HResult CreatePicture(Example& example) {
    ddi::ResourceDesc desc{};
    desc.dimension = ddi::ResourceDimension::Buffer;
    desc.width = kWidth * kHeight * 4;
    desc.height = desc.depthOrArraySize = desc.mipLevels = desc.sampleCount = 1;
    desc.layout = 1;  // row major
    desc.flags = ddi::ResourceDesc::UnorderedAccess;
    // A heap of size ~0 takes the size and the alignment of its resource.
    const ddi::HeapDesc heapDesc = {
        .size = ~uint64_t{0}, .pool = ddi::MemoryPool::Local, .creationNodeMask = 1, .visibleNodeMask = 1};
    const ddi::HeapAndResourceSizes sizes =
        example.device.Call(&DeviceTable::calcHeapAndResourceSizes, &heapDesc, &desc);
    example.heap.Resize(Low32(sizes));
    example.picture.Resize(High32(sizes));
    YUB_RETURN_IF_FAILED(example.device.Call(&DeviceTable::createHeapAndResource, &heapDesc,
                                             example.heap.As<ddi::HeapHandle>(), ddi::RuntimeResourceHandle{}, &desc,
                                             example.picture.As<ddi::ResourceHandle>()));

    const ddi::DescriptorHeapDesc descriptorsDesc = {.type = ddi::DescriptorHeapType::View,
                                                     .count = 1,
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

// Records a dispatch of the pipeline, submits it and waits until the GPU has run it. The picture is then read
// through the heap's mapping.
HResult Draw(Example& example, const Storage& pipeline, std::vector<uint32_t>& pixels) {
    sim::KernelDriver& kernel = example.adapter.Kernel();
    // The context that the queue submits on is the one that the driver made last on the queue's engine.
    const std::optional<ddi::ContextHandle> context = kernel.NewestContext(example.queueNode);
    if (!context) {
        return kFail;
    }

    sim::RuntimeCommandList list(example.device);
    YUB_RETURN_IF_FAILED(list.Create(example.allocator.As<ddi::CommandAllocatorHandle>(), ddi::CommandListType::Direct,
                                     example.queueFlags));
    const ddi::DescriptorHeapHandle heaps[] = {example.descriptors.As<ddi::DescriptorHeapHandle>()};
    list.Call(&CommandListTable::setDescriptorHeaps, 1u, heaps);
    list.Call(&CommandListTable::setComputeRootSignature, example.rootSignature.As<ddi::RootSignatureHandle>());
    list.Call(&CommandListTable::setPipelineState, pipeline.As<ddi::PipelineHandle>());
    list.Call(&CommandListTable::setComputeRootTable, 0u, example.table);
    list.Call(&CommandListTable::dispatch, kWidth / kGroupSize, kHeight / kGroupSize, 1u);
    list.Call(&CommandListTable::close);
    if (!list.TakeErrors().empty()) {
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

    void* data = nullptr;
    const auto heap = example.heap.As<ddi::HeapHandle>();
    YUB_RETURN_IF_FAILED(example.device.Call(&DeviceTable::mapHeap, heap, &data));
    pixels.assign(kWidth * kHeight, 0);
    std::memcpy(pixels.data(), data, pixels.size() * 4);
    // Clears the picture, so that the next run has to draw all of it again.
    std::memset(data, 0, pixels.size() * 4);
    example.device.Call(&DeviceTable::unmapHeap, heap);
    return kOk;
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

// Counts the pixels that differ from the CPU's picture, and says so.
bool Matches(const char* run, const std::vector<uint32_t>& pixels, const std::vector<uint32_t>& expected) {
    size_t wrong = 0;
    for (size_t i = 0; i < expected.size(); ++i) {
        wrong += pixels[i] != expected[i];
    }
    if (wrong == 0) {
        std::printf("The %s picture matches the CPU's, all %zu pixels.\n", run, expected.size());
    } else {
        std::fprintf(stderr, "The %s picture has %zu of %zu pixels wrong.\n", run, wrong, expected.size());
    }
    return wrong == 0;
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

    const std::vector<uint32_t> expected = DrawOnTheCpu();
    std::vector<uint32_t> pixels;
    start = std::chrono::steady_clock::now();
    YUB_RETURN_IF_FAILED(Step("draw the picture", Draw(example, example.pipeline, pixels)));
    std::printf("Dispatched %u x %u groups of %u x %u threads and waited for the fence: %.2f ms.\n",
                kWidth / kGroupSize, kHeight / kGroupSize, kGroupSize, kGroupSize, MillisecondsSince(start));
    HResult result = Matches("first", pixels, expected) ? kOk : kFail;
    if (Succeeded(result) && !example::WritePng(path, pixels, kWidth, kHeight)) {
        std::fprintf(stderr, "Could not write %s.\n", path.c_str());
        result = kFail;
    }
    if (Succeeded(result)) {
        std::printf("Wrote %s (%u x %u).\n", path.c_str(), kWidth, kHeight);
    }

    Storage loaded;
    if (Succeeded(result)) {
        result = Step("save and load the pipeline", SaveAndLoad(example, loaded));
    }
    if (Succeeded(result)) {
        start = std::chrono::steady_clock::now();
        result = Step("draw with the loaded pipeline", Draw(example, loaded, pixels));
    }
    if (Succeeded(result)) {
        std::printf("Dispatched the loaded pipeline: %.2f ms.\n", MillisecondsSince(start));
        result = Matches("loaded pipeline's", pixels, expected) ? kOk : kFail;
    }

    // Each object goes before those it was made from.
    if (loaded.bytes) {
        device.Call(&DeviceTable::destroyPipeline, loaded.As<ddi::PipelineHandle>());
    }
    if (example.queue.bytes) {
        device.Call(&DeviceTable::destroyQueue, example.queue.As<ddi::QueueHandle>());
    }
    if (example.allocator.bytes) {
        device.Call(&DeviceTable::destroyCommandAllocator, example.allocator.As<ddi::CommandAllocatorHandle>());
    }
    if (example.descriptors.bytes) {
        device.Call(&DeviceTable::destroyDescriptorHeap, example.descriptors.As<ddi::DescriptorHeapHandle>());
    }
    if (example.picture.bytes) {
        device.Call(&DeviceTable::destroyHeapAndResource, example.heap.As<ddi::HeapHandle>(),
                    example.picture.As<ddi::ResourceHandle>());
    }
    if (example.pipeline.bytes) {
        device.Call(&DeviceTable::destroyPipeline, example.pipeline.As<ddi::PipelineHandle>());
    }
    if (example.shader.bytes) {
        device.Call(&DeviceTable::destroyShader, example.shader.As<ddi::ShaderHandle>());
    }
    if (example.rootSignature.bytes) {
        device.Call(&DeviceTable::destroyRootSignature, example.rootSignature.As<ddi::RootSignatureHandle>());
    }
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
