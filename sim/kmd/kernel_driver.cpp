/*
 * Answers adapter queries and escapes for the simulated kernel-mode driver, and gives tests a view
 * of its state. The GPU records are built once in the constructor, and queries copy them out
 * without taking the lock. An escape is checked, saved and then passed through two handlers in
 * turn. The accessors below take the mutex and return copies, apart from two that hand out
 * pointers into a context's processor.
 */
#include "sim/kmd/kernel_driver.h"

#include <cstring>

#include "support/byte_reader.h"

namespace yub::sim {

KernelDriver::KernelDriver(const AdapterModel& model) {
    for (uint32_t index = 0; index < model.gpuCount; ++index) {
        gpus_.push_back(DescribeGpu(model, index));
    }
}

KernelDriver::~KernelDriver() = default;

HResult KernelDriver::QueryAdapterInfo(const ddi::QueryAdapterInfoArgs& args) {
    const ddi::AdapterInfoHeader header = {.gpuCount = static_cast<uint32_t>(gpus_.size())};
    // The caller picks the reply by its buffer size: the header alone, or the header and one
    // record per GPU. With two GPUs, the header plus two GpuInfo records selects info. With no
    // GPUs the three sizes coincide and just the header is written.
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
    // The header is tested first because the later terms dereference it. Requiring the size to
    // equal what remains after it keeps the span below inside the caller's buffer.
    const bool wellFormed = header && header->kind == header->kKind && header->version == header->kVersion &&
                            header->requestSize == reader.Remaining();
    if (!wellFormed) {
        return kInvalidArg;
    }
    // Each handler answers its own request codes and lets the others pass.
    const std::span<std::byte> request{static_cast<std::byte*>(args.data) + sizeof *header, header->requestSize};
    {
        // Copied before the handlers run, since AnswerRequest may write its reply over the request
        // in place. The block releases the lock before they are called.
        std::scoped_lock lock(mutex_);
        lastEscapeRequest_.assign(request.begin(), request.end());
    }
    if (const HResult answered = AnswerRequest(request); Failed(answered)) {
        return answered;
    }
    return AssignAddresses(request);
}

std::vector<std::byte> KernelDriver::LastEscapeRequest() const {
    std::scoped_lock lock(mutex_);
    return lastEscapeRequest_;
}

// Takes no lock, so the caller must already hold the mutex that Fault() reads under. Later faults
// are dropped, which keeps the root cause.
void KernelDriver::Note(std::string fault) {
    if (!fault_) {
        fault_ = std::move(fault);
    }
}

std::optional<std::string> KernelDriver::Fault() const {
    std::scoped_lock lock(mutex_);
    return fault_;
}

size_t KernelDriver::LiveAllocations() const {
    std::scoped_lock lock(mutex_);
    return allocations_.size();
}

size_t KernelDriver::LiveContexts() const {
    std::scoped_lock lock(mutex_);
    return contexts_.size();
}

size_t KernelDriver::LiveSyncObjects() const {
    std::scoped_lock lock(mutex_);
    return syncObjects_.size();
}

uint64_t KernelDriver::Submissions() const {
    std::scoped_lock lock(mutex_);
    return submissions_;
}

std::vector<ddi::AllocationHandle> KernelDriver::WrittenPrimaries() const {
    std::scoped_lock lock(mutex_);
    return writtenPrimaries_;
}

void KernelDriver::KeepTrace(bool keep) {
    std::scoped_lock lock(mutex_);
    keepTrace_ = keep;
    // Processors hold their own setting, so the ones that already exist must be told too.
    for (auto& [handle, context] : contexts_) {
        context.processor->KeepTrace(keep);
    }
}

void KernelDriver::RunDraws(bool run) {
    std::scoped_lock lock(mutex_);
    runsDraws_ = run;
    for (auto& [handle, context] : contexts_) {
        context.processor->RunDraws(run);
    }
}

std::vector<DecodedPacket> KernelDriver::TakeTrace() {
    std::scoped_lock lock(mutex_);
    // Leaves the trace empty, so a packet is handed out once.
    return std::exchange(trace_, {});
}

std::optional<uint32_t> KernelDriver::Register(uint32_t node, uint32_t offset) const {
    std::scoped_lock lock(mutex_);
    // Handles count upwards and the map is ordered by them, so walking backwards meets the newest
    // context first. With contexts 3 and 8 on node 0 and 5 on node 1, node 0 finds 8.
    for (auto it = contexts_.rbegin(); it != contexts_.rend(); ++it) {
        if (it->second.node == node) {
            return it->second.processor->Register(offset);
        }
    }
    return std::nullopt;
}

PipelineCounters* KernelDriver::Counters(uint32_t node) {
    std::scoped_lock lock(mutex_);
    for (auto it = contexts_.rbegin(); it != contexts_.rend(); ++it) {
        if (it->second.node == node) {
            // The pointer outlives the lock, so it is good only while that context exists.
            return &it->second.processor->Counters();
        }
    }
    return nullptr;
}

std::vector<std::vector<float>> KernelDriver::TessellatedFactors(ddi::ContextHandle context) const {
    std::scoped_lock lock(mutex_);
    const auto found = contexts_.find(context);
    return found == contexts_.end() ? std::vector<std::vector<float>>{} : found->second.processor->TessellatedFactors();
}

ShaderCore* KernelDriver::CoreOf(ddi::ContextHandle context) {
    std::scoped_lock lock(mutex_);
    const auto found = contexts_.find(context);
    return found == contexts_.end() ? nullptr : &found->second.processor->Core();
}

std::optional<ddi::ContextHandle> KernelDriver::NewestContext(uint32_t node) const {
    std::scoped_lock lock(mutex_);
    for (auto it = contexts_.rbegin(); it != contexts_.rend(); ++it) {
        if (it->second.node == node) {
            return it->first;
        }
    }
    return std::nullopt;
}

}  // namespace yub::sim
