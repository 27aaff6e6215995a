/*
 * Measures two ways of getting a compute pipeline from the driver, both through the device table.
 * One benchmark creates and destroys the shader and pipeline in each iteration; the other compiles
 * once, saves the result as a blob, and loads that blob over and over. The second also times a few
 * compiles with a clock of its own and reports an error when the ratio falls short. Driver objects
 * sit in storage that the caller owns and that must outlast them.
 */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "driver/hwl/hwl_factory.h"
#include "platform/ddi/pipeline.h"
#include "platform/ddi/tables/device_table.h"
#include "tests/driver/device/adapter_fixture.h"
#include "tests/driver/hwl/hwl_device_fixture.h"
#include "tools/dxbc/assembler.h"

// Creating a compute pipeline from its shader translates and compiles it; loading one from a saved blob copies its
// code and images into place. Loading must be at least five times as fast.
namespace yub {
namespace {

using ddi::DeviceTable;

constexpr double kRequiredSpeedUp = 5.0;
constexpr int kReferenceCompiles = 5;

// A small shader of the usual kinds of work: a loop, integer and float arithmetic, constants from root constants and
// a root buffer, and stores through a spilled table.
constexpr char kShader[] = R"(cs_5_1
    dcl_constantbuffer CB0[0:0][1], immediateIndexed, space=0
    dcl_constantbuffer CB1[1:1][2], immediateIndexed, space=0
    dcl_uav_raw U0[0:0], space=0
    dcl_input vThreadID.x
    dcl_temps 4
    dcl_thread_group 64, 1, 1
    ishl r0.x, vThreadID.x, l(2)
    mov r1.x, l(0)
    mov r1.y, l(0)
    loop
        ige r1.z, r1.y, CB0[0][0].w
        breakc_nz r1.z
        imad r1.x, r1.x, CB0[0][0].x, r1.y
        xor r1.x, r1.x, vThreadID.x
        iadd r1.y, r1.y, l(1)
    endloop
    utof r2.x, r1.x
    mul r2.y, r2.x, CB1[1][1].x
    mad r2.z, r2.y, CB1[1][1].y, CB1[1][1].z
    ftou r3.x, r2.z
    iadd r3.x, r3.x, CB1[1][0].y
    ushr r3.y, r3.x, l(3)
    and r3.z, r3.y, l(255)
    store_raw U0[0].x, r0.x, r3.x
    iadd r0.y, r0.x, l(256)
    store_raw U0[0].x, r0.y, r3.z
    ret)";

// Storage that the runtime would allocate for an object of the driver's.
struct Storage {
    // The handle only points at the bytes and does not own them, so the Storage must stay alive
    // until the object behind the handle has been destroyed.
    template <typename Handle>
    Handle As() {
        return Handle{bytes.get()};
    }
    // Zeroed by make_unique. The size is fixed, so an object that the driver places here has to
    // fit in 64 bytes.
    std::unique_ptr<std::byte[]> bytes = std::make_unique<std::byte[]>(64);
};

// For steps after which nothing can go on. The loops over the benchmark state test Failed
// themselves, so that they end with SkipWithError and not with an exception.
void Check(HResult result, const char* what) {
    if (Failed(result)) {
        throw std::runtime_error(what);
    }
}

// A device of the default adapter driven through its tables, with a root signature, made outside a test.
class Device final : public test::AdapterFixture {
public:
    // The order matters: the setting is in place before the adapter opens, and the factory is
    // replaced before the device is created.
    Device() {
        SetSetting("NUV", test::kConstantStreamSetting, "0");
        Adapter& adapter = Open();
        InterfaceOffer offer;
        adapter.ReplaceFactory(New<test::HwlFactoryWithStandInOps>(HwlFactory::Create(offer)));
        device = std::make_unique<sim::RuntimeDevice>(*runtimeAdapter);
        Check(device->Create(), "createDevice");
        code = dxbc::Assemble(kShader);

        // The table parameter below holds this range's address; being static, the range stays
        // valid after the constructor returns.
        static const ddi::DescriptorRange uav = {ddi::DescriptorRangeType::Uav, 1, 0, 0, 0};
        std::vector<ddi::RootParameter> parameters(5);
        // Parameter 0 gives the shader's CB0 its four root constants, parameter 1 is the root
        // buffer CB1, and parameter 4 is the table with U0. The shader declares nothing for
        // parameters 2 and 3.
        parameters[0].type = ddi::RootParameterType::Constants;
        parameters[0].constants = {0, 0, 4};
        parameters[1].type = ddi::RootParameterType::Cbv;
        parameters[1].descriptor = {1, 0};
        parameters[2].type = ddi::RootParameterType::Srv;
        parameters[2].descriptor = {0, 0};
        parameters[3].type = ddi::RootParameterType::Cbv;
        parameters[3].descriptor = {9, 0};
        parameters[4].type = ddi::RootParameterType::DescriptorTable;
        parameters[4].table = {1, &uav};
        const ddi::RootSignatureDesc desc = {.parameterCount = 5, .parameters = parameters.data()};
        const ddi::CreateRootSignatureArgs args = {.desc = &desc};
        Check(device->Call(&DeviceTable::createRootSignature, &args, signature.As<ddi::RootSignatureHandle>()),
              "createRootSignature");
    }
    // Teardown runs against the order of creation: the root signature is destroyed through the
    // device, and the device was made from the runtime adapter.
    ~Device() override {
        device->Call(&DeviceTable::destroyRootSignature, signature.As<ddi::RootSignatureHandle>());
        device.reset();
        runtimeAdapter.reset();
    }
    // The test base class declares this pure virtual; the empty body lets a Device be made without
    // a test.
    void TestBody() override {}

    // Translates and compiles the shader.
    HResult Compile(Storage& shader, Storage& pipeline) {
        // The shader comes first because the pipeline's arguments carry its handle.
        YUB_RETURN_IF_FAILED(device->Call(&DeviceTable::createComputeShader, code.data(),
                                          signature.As<ddi::RootSignatureHandle>(), shader.As<ddi::ShaderHandle>()));
        const ddi::CreatePipelineArgs args = {.pipeline = pipeline.As<ddi::PipelineHandle>(),
                                              .computeShader = shader.As<ddi::ShaderHandle>(),
                                              .rootSignature = signature.As<ddi::RootSignatureHandle>(),
                                              .nodeMask = 1};
        return device->Call(&DeviceTable::createPipeline, &args);
    }
    void DestroyCompiled(Storage& shader, Storage& pipeline) {
        device->Call(&DeviceTable::destroyPipeline, pipeline.As<ddi::PipelineHandle>());
        device->Call(&DeviceTable::destroyShader, shader.As<ddi::ShaderHandle>());
    }

    // The call gives the address and size of memory that must be handed back. The bytes are copied
    // out first, so the result outlives both the blob and the pipeline.
    std::vector<uint8_t> Save(Storage& pipeline) {
        size_t size = 0;
        void* blob = nullptr;
        Check(device->Call(&DeviceTable::savePipeline, 0u, pipeline.As<ddi::PipelineHandle>(), &size, &blob),
              "savePipeline");
        std::vector<uint8_t> bytes(static_cast<uint8_t*>(blob), static_cast<uint8_t*>(blob) + size);
        device->Call(&DeviceTable::freePipelineBlob, 0u, size, blob);
        return bytes;
    }
    HResult Load(const std::vector<uint8_t>& blob, Storage& pipeline) {
        return device->Call(&DeviceTable::loadPipeline, 0u, blob.size(), blob.data(),
                            pipeline.As<ddi::PipelineHandle>(), 0u);
    }
    void Destroy(Storage& pipeline) { device->Call(&DeviceTable::destroyPipeline, pipeline.As<ddi::PipelineHandle>()); }

    std::unique_ptr<sim::RuntimeDevice> device;
    std::vector<uint32_t> code;
    Storage signature;
};

// Seconds per compile, from a few compiles.
double TimeCompiles(Device& device) {
    // The clock covers allocating the storage and destroying the objects as well as the compile.
    // The load loop's clock does the same, so the two times can be compared.
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kReferenceCompiles; ++i) {
        Storage shader, pipeline;
        Check(device.Compile(shader, pipeline), "createPipeline");
        device.DestroyCompiled(shader, pipeline);
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / kReferenceCompiles;
}

void CompileComputePipeline(benchmark::State& state) {
    Device device;
    for (auto _ : state) {
        Storage shader, pipeline;
        if (Failed(device.Compile(shader, pipeline))) {
            state.SkipWithError("the pipeline did not compile");
            break;
        }
        device.DestroyCompiled(shader, pipeline);
    }
}

// Reports how many times as fast as a compile a load is, and fails below the required factor.
void LoadComputePipelineFromBlob(benchmark::State& state) {
    Device device;
    Storage shader, original;
    // This compile lies outside both clocks. It makes the blob, and it means that TimeCompiles
    // measures a device that has compiled before.
    Check(device.Compile(shader, original), "createPipeline");
    const std::vector<uint8_t> blob = device.Save(original);
    device.DestroyCompiled(shader, original);
    const double compileSeconds = TimeCompiles(device);

    int64_t loads = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        Storage pipeline;
        if (Failed(device.Load(blob, pipeline))) {
            state.SkipWithError("the blob did not load");
            break;
        }
        device.Destroy(pipeline);
        ++loads;
    }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    // No load succeeded, so there is nothing to divide by; the loop has already set the error.
    if (loads == 0) {
        return;
    }
    // A compile of 2,000 us against 100 loads in 0.02 s, or 200 us a load, gives a factor of 10. A
    // factor of exactly 5 still passes.
    const double speedUp = compileSeconds / (spent.count() / static_cast<double>(loads));
    state.counters["compile_us"] = compileSeconds * 1e6;
    state.counters["times_as_fast_as_compiling"] = speedUp;
    if (speedUp < kRequiredSpeedUp) {
        std::fprintf(stderr, "compile %.1f us, load %.1f us\n", compileSeconds * 1e6, spent.count() / loads * 1e6);
        state.SkipWithError("loading from a blob is less than five times as fast as compiling");
    }
}

BENCHMARK(CompileComputePipeline)->Unit(benchmark::kMicrosecond);
BENCHMARK(LoadComputePipelineFromBlob)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace yub
