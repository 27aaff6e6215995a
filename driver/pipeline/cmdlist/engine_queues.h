#pragma once

#include <array>
#include <cstdint>

#include "driver/pipeline/cmdlist/ring_sets.h"
#include "driver/pipeline/cmdlist/submit_queue.h"

namespace yub {

// The queue of the universal engine. Every list it runs starts with its preamble, which sets the context control,
// loads the shader registers kept in the device's constant block 1, clears predication and starts the pipeline
// statistics; the rest of the preamble holds the packets of its ring set.
class HwlDirectQueue final : public HwlSubmitQueue {
public:
    static constexpr uint32_t kPreambleDwords = 69;
    static constexpr uint32_t kRingPacketsAt = 13;

    using HwlSubmitQueue::HwlSubmitQueue;

    HwlStatus Submit(HwlCmdStreams& list) override;
    const std::array<uint32_t, kPreambleDwords>& Preamble() const { return preamble_; }

protected:
    HResult InitDerived() override;

private:
    std::array<uint32_t, kPreambleDwords> preamble_{};
    UniquePtr<HwlRingSet> rings_;
};

// The queue of a compute engine: its preamble starts the pipeline statistics, holds the packets of its ring set and
// makes the caches coherent.
class HwlComputeQueue final : public HwlSubmitQueue {
public:
    static constexpr uint32_t kPreambleDwords = 18;
    static constexpr uint32_t kRingPacketsAt = 2;
    static constexpr uint32_t kCacheSyncAt = 11;

    using HwlSubmitQueue::HwlSubmitQueue;

    HwlStatus Submit(HwlCmdStreams& list) override;
    const std::array<uint32_t, kPreambleDwords>& Preamble() const { return preamble_; }

protected:
    HResult InitDerived() override;

private:
    std::array<uint32_t, kPreambleDwords> preamble_{};
    UniquePtr<HwlRingSet> rings_;
};

}  // namespace yub
