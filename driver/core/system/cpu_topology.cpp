#include "driver/core/system/cpu_topology.h"

#include <algorithm>
#include <bit>
#include <string_view>

#include "driver/core/settings/driver_settings.h"
#include "platform/process.h"

namespace yub {

using platform::ProcessorMask;

uint32_t CpuTopology::CountProcessCores() const {
    const auto count = std::ranges::count_if(cores, [&](ProcessorMask core) { return core & affinity.value_or(0); });
    return count > 0 ? static_cast<uint32_t>(count) : CountAffinityProcessors();
}

uint32_t CpuTopology::CountAffinityProcessors() const {
    return affinity ? std::popcount(*affinity) : 1;
}

uint32_t CpuTopology::Count(ProcessorCounting counting) const {
    const bool logical = counting == ProcessorCounting::LogicalProcessors ||
                         (counting == ProcessorCounting::LogicalProcessorsOnKez && isVendorKez);
    return logical ? CountAffinityProcessors() : CountProcessCores();
}

ProcessorMask CpuTopology::PerCoreAffinityMask() const {
    ProcessorMask onePerCore = 0;
    bool isOnePerCoreAlready = true;
    for (ProcessorMask core : cores) {
        if (core != 0) {
            const ProcessorMask allowed = core & affinity.value_or(0);
            isOnePerCoreAlready &= std::has_single_bit(allowed);
            onePerCore |= allowed & -allowed;
        }
    }
    return isOnePerCoreAlready ? 0 : onePerCore;
}

CpuTopology GetCpuTopology() {
    return {platform::ProcessAffinityMask(), platform::QueryCoreMasks(), IsCpuVendorKez()};
}

bool IsCpuVendorKez() {
    return std::ranges::equal(platform::CpuVendor(), std::string_view("KezProcessor"));
}

bool IsWindows8OrLater() {
    return platform::IsWindowsVersionAtLeast(6, 2);
}

WorkerThreadConfig ComputeWorkerThreadConfig(const DriverSettings& settings, bool deviceAllowsWorkers,
                                             const CpuTopology& topology) {
    WorkerThreadConfig config = {.threadCount = settings.compileThreadCount,
                                 .startLazily = settings.startCompileThreadsLazily,
                                 .reorderMode = settings.compileReorderMode};
    const uint32_t processors = topology.Count(static_cast<ProcessorCounting>(settings.compileProcessorCounting));
    config.enabled = settings.asyncCompile && deviceAllowsWorkers && processors > 1;
    if (config.enabled && config.threadCount == 0) {
        // Two processors are left to the application.
        config.threadCount = std::max(processors - 2, 1u);
    }
    return config;
}

}  // namespace yub
