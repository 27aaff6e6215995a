#include "driver/device/compile_options.h"

#include "driver/device/adapter/adapter.h"

namespace yub {

void FillCompileContextOptions(CompileOptions& options, const CompilingDevice* device, uint32_t family,
                               uint32_t revision) {
    static constexpr DriverSettings kDefaults;
    const DriverSettings& s = device ? device->adapter.Settings() : kDefaults;

    options = {.family = family, .revision = revision};
    if (device) {
        options.compilingDisabled = device->isSecondary;
        options.workers = ComputeWorkerThreadConfig(s, device->allowsWorkers);
        options.usesFixedPoolSize = device->locks;
    }
    options.fixedPoolSize = s.compilerPoolSize;
    options.keepNoIdleCompiler = s.keepNoIdleCompiler;
    options.requestSwitches = {s.reserved257, s.reserved280, s.reserved281, s.reserved282, s.reserved25};
    options.anisoDegree = s.anisoDegree;
    options.optionValues = {s.reserved266, s.reserved267, s.reserved268, s.reserved269, s.reserved270};
    options.optionMasks = {s.reserved272, s.reserved273, s.reserved274, s.reserved275, s.reserved276};
}

}  // namespace yub
