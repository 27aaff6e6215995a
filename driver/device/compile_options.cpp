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
    options.optionValues = {s.forcedOptionValue0, s.forcedOptionValue1, s.forcedOptionValue2, s.forcedOptionValue3,
                            s.forcedOptionValue4};
    options.optionMasks = {s.forcedOptionMask0, s.forcedOptionMask1, s.forcedOptionMask2, s.forcedOptionMask3,
                           s.forcedOptionMask4};
}

}  // namespace yub
