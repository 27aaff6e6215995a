#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/ddi/pipeline.h"
#include "platform/ddi/records/command_lists.h"
#include "platform/heap_control.h"
#include "platform/registry_control.h"
#include "sim/runtime/command_list.h"
#include "sim/runtime/runtime.h"
#include "tests/support/driver/compute_rig.h"
#include "tools/dxbc/assembler.h"

// Long runs that must end where they began. Pools and queues grow to what the work needs over the first tenth of a
// run; from there to the end the driver's heap keeps its count of blocks, and the simulated kernel's allocations stay
// within the most that the first tenth held. Whatever a pipeline or a list leaks shows over the other nine tenths.
// Neither count comes back to where it began while the device lives, and need not: the device hands its
// deallocations to the kernel in batches of a hundred, the newest kept back until it is full or the trim interval has
// passed, and each command allocator keeps its command chunks, their fences and the heap that they are carved from
// for its next lists. Both go with the device, so once it is destroyed the kernel holds none of its allocations,
// contexts or sync objects, and once the adapter is closed as well the heap is back at its count from before either
// was made. Each runs once, and is timed.
namespace yub {
namespace {

using ddi::CommandListTable;
using ddi::DeviceTable;
using platform::TakeHeapCensus;

constexpr uint32_t kPipelines = 10'000;
constexpr uint32_t kCommandLists = 100'000;

// Adds a root constant to each thread's index and stores it through a root buffer.
constexpr char kShader[] = R"(cs_5_1
    dcl_constantbuffer CB0[0:0][1], immediateIndexed, space=0
    dcl_uav_raw U0[0:0], space=0
    dcl_input vThreadID.x
    dcl_temps 2
    dcl_thread_group 64, 1, 1
    ishl r0.x, vThreadID.x, l(2)
    iadd r1.x, vThreadID.x, CB0[0][0].x
    store_raw U0[0].x, r0.x, r1.x
    ret)";

constexpr uint32_t kUavParameter = 0;
constexpr uint32_t kConstantsParameter = 1;

// Storage that the runtime would allocate for an object of the driver's.
struct Storage {
    template <typename Handle>
    Handle As() {
        return Handle{bytes.get()};
    }
    std::unique_ptr<std::byte[]> bytes = std::make_unique<std::byte[]>(256);
};

ddi::RootSignatureHandle CreateSignature(test::ComputeRig& rig) {
    std::vector<ddi::RootParameter> parameters(2);
    parameters[kUavParameter].type = ddi::RootParameterType::Uav;
    parameters[kUavParameter].descriptor = {0, 0};
    parameters[kConstantsParameter].type = ddi::RootParameterType::Constants;
    parameters[kConstantsParameter].constants = {0, 0, 1};
    return rig.CreateRootSignature(parameters);
}

// The counts over one run: blocks and the most kernel allocations during the first tenth, then during the rest.
class Census {
public:
    Census(sim::KernelDriver& kernel, uint32_t iterations) : kernel_(kernel), tenth_(iterations / 10) {}

    // Before iteration `i`.
    void Take(uint32_t i) {
        if (i == tenth_) {
            blocks_ = TakeHeapCensus().liveBlocks;
        }
        (i < tenth_ ? settledAllocations_ : runAllocations_) =
            std::max(i < tenth_ ? settledAllocations_ : runAllocations_, kernel_.LiveAllocations());
    }
    // After the last iteration.
    bool Settled(benchmark::State& state) {
        Take(tenth_ + 1);
        const auto blocks = static_cast<double>(TakeHeapCensus().liveBlocks) - static_cast<double>(blocks_);
        state.counters["blocks_gained"] = blocks;
        state.counters["most_kernel_allocations"] = static_cast<double>(runAllocations_);
        if (blocks != 0 || runAllocations_ > settledAllocations_) {
            std::fprintf(stderr,
                         "%g blocks more than after the first tenth; at most %zu kernel allocations, %zu then\n",
                         blocks, runAllocations_, settledAllocations_);
            return false;
        }
        return true;
    }
    // Once the device is destroyed: every allocation, context and sync object that the kernel holds belongs to a
    // device, so none may be left.
    bool Released(benchmark::State& state) const {
        const size_t allocations = kernel_.LiveAllocations();
        const size_t contexts = kernel_.LiveContexts();
        const size_t syncObjects = kernel_.LiveSyncObjects();
        state.counters["kernel_allocations_left"] = static_cast<double>(allocations);
        if (allocations != 0 || contexts != 0 || syncObjects != 0) {
            std::fprintf(stderr,
                         "the destroyed device left %zu kernel allocations, %zu contexts and %zu sync objects\n",
                         allocations, contexts, syncObjects);
            return false;
        }
        return true;
    }

private:
    sim::KernelDriver& kernel_;
    uint32_t tenth_;
    size_t blocks_ = 0;
    size_t settledAllocations_ = 0;
    size_t runAllocations_ = 0;
};

// Compiles a pipeline from its shader, saves it, loads it from its blob and destroys both; nullptr or what failed.
const char* CyclePipeline(sim::RuntimeDevice& device, ddi::RootSignatureHandle signature,
                          const std::vector<uint32_t>& code) {
    Storage shader, compiled, loaded;
    const ddi::CreatePipelineArgs args = {.pipeline = compiled.As<ddi::PipelineHandle>(),
                                          .computeShader = shader.As<ddi::ShaderHandle>(),
                                          .rootSignature = signature,
                                          .nodeMask = 1};
    if (Failed(
            device.Call(&DeviceTable::createComputeShader, code.data(), signature, shader.As<ddi::ShaderHandle>()))) {
        return "a shader was not created";
    }
    const char* failure = nullptr;
    size_t size = 0;
    void* blob = nullptr;
    if (Failed(device.Call(&DeviceTable::createPipeline, &args))) {
        failure = "a pipeline was not created";
    } else if (Failed(device.Call(&DeviceTable::savePipeline, 0u, compiled.As<ddi::PipelineHandle>(), &size, &blob))) {
        failure = "a pipeline was not saved";
    } else {
        const HResult load =
            device.Call(&DeviceTable::loadPipeline, 0u, size, blob, loaded.As<ddi::PipelineHandle>(), 0u);
        device.Call(&DeviceTable::freePipelineBlob, 0u, size, blob);
        if (Failed(load)) {
            failure = "a saved pipeline did not load";
        } else {
            device.Call(&DeviceTable::destroyPipeline, loaded.As<ddi::PipelineHandle>());
        }
        device.Call(&DeviceTable::destroyPipeline, compiled.As<ddi::PipelineHandle>());
    }
    device.Call(&DeviceTable::destroyShader, shader.As<ddi::ShaderHandle>());
    return failure;
}

// Pipelines created, saved, loaded and destroyed.
void PipelinesCreatedSavedLoadedAndDestroyed(benchmark::State& state) {
    platform::ClearRegistry();
    for (auto _ : state) {
        const size_t blocksBefore = TakeHeapCensus().liveBlocks;
        {
            sim::Runtime runtime;
            test::ComputeRig rig(runtime, sim::kDefaultAdapter);
            const ddi::RootSignatureHandle signature = CreateSignature(rig);
            const std::vector<uint32_t> code = dxbc::Assemble(kShader);
            Census census(rig.Kernel(), kPipelines);
            for (uint32_t i = 0; i < kPipelines; ++i) {
                census.Take(i);
                if (const char* failure = CyclePipeline(rig.Device(), signature, code)) {
                    state.SkipWithError(failure);
                    return;
                }
            }
            if (!census.Settled(state)) {
                state.SkipWithError("the pipelines left blocks or kernel allocations behind");
                return;
            }
            rig.Close();
            if (!census.Released(state)) {
                state.SkipWithError("the device left kernel objects behind");
                return;
            }
        }
        if (TakeHeapCensus().liveBlocks != blocksBefore) {
            state.SkipWithError("the device and adapter left blocks behind");
        }
    }
}

// Each list binds the pipeline and its arguments, dispatches, runs on the queue, which is waited for, and gives its
// allocator's memory back.
void CommandListsRecordedAndExecuted(benchmark::State& state) {
    platform::ClearRegistry();
    for (auto _ : state) {
        const size_t blocksBefore = TakeHeapCensus().liveBlocks;
        {
            sim::Runtime runtime;
            test::ComputeRig rig(runtime, sim::kDefaultAdapter);
            const ddi::RootSignatureHandle signature = CreateSignature(rig);
            const ddi::PipelineHandle pipeline = rig.CreateComputePipeline(dxbc::Assemble(kShader), signature);
            const test::ComputeRig::Buffer buffer = rig.CreateBuffer(64 * 4);
            Census census(rig.Kernel(), kCommandLists);
            for (uint32_t i = 0; i < kCommandLists; ++i) {
                census.Take(i);
                const std::vector<HResult> errors = rig.Run([&](sim::RuntimeCommandList& list) {
                    list.Call(&CommandListTable::setComputeRootSignature, signature);
                    list.Call(&CommandListTable::setPipelineState, pipeline);
                    list.Call(&CommandListTable::setComputeRootUnorderedAccess, kUavParameter, buffer.address);
                    list.Call(&CommandListTable::setComputeRootConstants, kConstantsParameter, &i, 1u, 0u);
                    list.Call(&CommandListTable::dispatch, 1u, 1u, 1u);
                });
                rig.ResetAllocator();
                if (!errors.empty()) {
                    state.SkipWithError("a list reported an error while it was recorded");
                    return;
                }
            }
            // The last list's waves have left their sums.
            const std::vector<uint32_t> words = rig.Kernel().Memory().ReadArray<uint32_t>(buffer.address, 64);
            for (uint32_t thread = 0; thread < words.size(); ++thread) {
                if (words[thread] != thread + kCommandLists - 1) {
                    state.SkipWithError("the last list did not leave what its shader stores");
                    return;
                }
            }
            if (!census.Settled(state)) {
                state.SkipWithError("the lists left blocks or kernel allocations behind");
                return;
            }
            rig.Close();
            if (!census.Released(state)) {
                state.SkipWithError("the device left kernel objects behind");
                return;
            }
        }
        if (TakeHeapCensus().liveBlocks != blocksBefore) {
            state.SkipWithError("the device and adapter left blocks behind");
        }
    }
}

BENCHMARK(PipelinesCreatedSavedLoadedAndDestroyed)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(CommandListsRecordedAndExecuted)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace yub
