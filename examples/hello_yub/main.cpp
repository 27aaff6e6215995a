// Loads the driver into the simulated Direct3D 12 runtime, opens each simulated adapter and prints what it offers.

#include <cstdio>
#include <cstdlib>

#include "platform/posix/heap_control.h"
#include "sim/runtime/runtime.h"

using namespace yub;

namespace {

HResult PrintAdapter(const sim::Runtime& runtime, const sim::AdapterModel& model) {
    sim::RuntimeAdapter adapter(model);
    YUB_RETURN_IF_FAILED(adapter.Open(runtime.OpenAdapterEntry()));

    ddi::PipelineLevelCaps pipeline{};
    ddi::OptionCaps options{};
    ddi::ShaderCaps shaders{};
    ddi::LayoutCaps layouts{};
    ddi::VirtualAddressCaps addresses{};
    for (HResult result : {adapter.GetCaps(pipeline), adapter.GetCaps(options), adapter.GetCaps(shaders),
                           adapter.GetCaps(layouts), adapter.GetCaps(addresses)}) {
        YUB_RETURN_IF_FAILED(result);
    }
    std::printf("%6u %8u %4u %8u %7u %6u %6s %8u %12u\n", model.family, model.revision, model.gpuCount, pipeline.level,
                options.resourceBindingTier, options.tiledResourcesTier, shaders.minPrecision ? "yes" : "no",
                layouts.swizzleCount, addresses.addressBits);
    return kOk;
}

HResult PrintAdapters() {
    const sim::Runtime runtime;
    std::puts("family revision GPUs pipeline binding tiling halves swizzles address bits");
    for (const sim::AdapterModel& model : sim::kAdapterModels) {
        YUB_RETURN_IF_FAILED(PrintAdapter(runtime, model));
    }
    return kOk;
}

}  // namespace

int main() {
    if (const HResult result = PrintAdapters(); Failed(result)) {
        std::fprintf(stderr, "The driver failed with 0x%08X.\n", result);
        return EXIT_FAILURE;
    }
    const size_t leaked = platform::TakeHeapCensus().abandonedBlocks;
    std::printf("Unloaded the driver: %zu blocks leaked.\n", leaked);
    return leaked == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
