#include "sim/kmd/kernel_driver.h"

#include <cstring>

#include "support/byte_reader.h"

namespace yub::sim {

KernelDriver::KernelDriver(const AdapterModel& model) {
    for (uint32_t index = 0; index < model.gpuCount; ++index) {
        gpus_.push_back(DescribeGpu(model, index));
    }
}

HResult KernelDriver::QueryAdapterInfo(const ddi::QueryAdapterInfoArgs& args) {
    const ddi::AdapterInfoHeader header = {.gpuCount = static_cast<uint32_t>(gpus_.size())};
    const bool wantsInfo = args.size == sizeof header + gpus_.size() * sizeof(ddi::GpuInfo);
    const bool wantsCaps = args.size == sizeof header + gpus_.size() * sizeof(ddi::GpuCaps);
    if (args.size != sizeof header && !wantsInfo && !wantsCaps) {
        return kInvalidArg;
    }

    auto* place = static_cast<std::byte*>(args.data);
    auto append = [&](const auto& record) {
        std::memcpy(place, &record, sizeof record);
        place += sizeof record;
    };
    append(header);
    for (const GpuRecords& gpu : gpus_) {
        if (wantsInfo) {
            append(gpu.info);
        } else if (wantsCaps) {
            append(gpu.caps);
        }
    }
    return kOk;
}

HResult KernelDriver::Escape(const ddi::EscapeArgs& args) {
    ByteReader reader(args.data, args.size);
    const auto header = reader.Read<ddi::EscapeHeader>();
    const bool wellFormed = header && header->kind == header->kKind && header->version == header->kVersion &&
                            header->requestSize == reader.Remaining();
    return wellFormed ? kOk : kInvalidArg;
}

}  // namespace yub::sim
