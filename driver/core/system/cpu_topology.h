#pragma once

#include <cstdint>
#include <optional>

#include "platform/cpu.h"

namespace yub {

struct DriverSettings;

// How a setting wants the processors counted. Any other value counts cores.
enum class ProcessorCounting : uint32_t { Cores = 0, LogicalProcessors = 1, LogicalProcessorsOnKez = 2 };

// The machine's processors as this process sees them. What the system does not tell gets a neutral answer.
struct CpuTopology {
    // Cores of which the process may use at least one logical processor.
    uint32_t CountProcessCores() const;
    uint32_t CountAffinityProcessors() const;
    uint32_t Count(ProcessorCounting counting) const;

    // One allowed logical processor of each core, or 0 when that would restrict nothing.
    platform::ProcessorMask PerCoreAffinityMask() const;

    std::optional<platform::ProcessorMask> affinity;
    platform::CoreMasks cores{};
    bool isVendorKez = false;
};

CpuTopology GetCpuTopology();

bool IsCpuVendorKez();
bool IsWindows8OrLater();

// Whether and how a device compiles shaders in the background.
struct WorkerThreadConfig {
    bool enabled = false;
    uint32_t threadCount = 0;
    // The pool starts with the first asynchronous compile rather than with the device.
    bool startLazily = false;
    // 1 lets a waiting caller move its job to the front of the queue.
    uint32_t reorderMode = 0;
};

WorkerThreadConfig ComputeWorkerThreadConfig(const DriverSettings& settings, bool deviceAllowsWorkers,
                                             const CpuTopology& topology = GetCpuTopology());

}  // namespace yub
