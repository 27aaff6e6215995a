#pragma once

#include <vector>

#include "platform/ddi/adapter.h"
#include "platform/ddi/callbacks.h"
#include "sim/kmd/adapter_models.h"

namespace yub::sim {

// The kernel-mode driver of one adapter. Each operation serves the runtime's callback of the same name, and refuses a
// malformed request with kInvalidArg.
class KernelDriver {
public:
    explicit KernelDriver(const AdapterModel& model = kDefaultAdapter);

    // A test may change these before the adapter opens.
    std::vector<GpuRecords>& Gpus() { return gpus_; }

    HResult QueryAdapterInfo(const ddi::QueryAdapterInfoArgs& args);
    // Leaves the reply as the driver zeroed it.
    HResult Escape(const ddi::EscapeArgs& args);

private:
    std::vector<GpuRecords> gpus_;
};

}  // namespace yub::sim
