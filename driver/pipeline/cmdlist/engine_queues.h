#pragma once

#include <array>
#include <cstdint>

#include "driver/pipeline/cmdlist/ring_sets.h"
#include "driver/pipeline/cmdlist/submit_queue.h"

namespace yub {

// The queue of the universal engine. Every list it runs starts with its preamble, which sets the context control,
// loads the shader registers kept in the device's register image block, clears predication and starts the pipeline
// statistics; the rest of the preamble holds the packets of its ring set. Before a list that needs larger rings than
// the queue has, the queue waits for the GPU to finish its work and grows them. On the chips whose setting asks for it,
// each submission returns only once the GPU has finished the list.
class HwlDirectQueue final : public HwlSubmitQueue {
public:
    static constexpr uint32_t kPreambleDwords = 69;
    static constexpr uint32_t kRingPacketsAt = 13;

    using HwlSubmitQueue::HwlSubmitQueue;

    HwlStatus Submit(HwlCmdStreams& list) override;
    const std::array<uint32_t, kPreambleDwords>& Preamble() const { return preamble_; }
    const HwlRingSizes& RingSizes() const { return ringSizes_; }
    const HwlGfxRingSet* Rings() const { return rings_.get(); }

protected:
    HResult InitDerived() override;

private:
    std::array<uint32_t, kPreambleDwords> preamble_{};
    HwlRingSizes ringSizes_{};
    UniquePtr<HwlGfxRingSet> rings_;
    // A growth failed: a ring gave up its memory, so the next list grows the rings again whatever it asks.
    bool ringsLost_ = false;
};

// The queue of a compute engine: its preamble starts the pipeline statistics, holds the packets of its ring set and
// makes the caches coherent. It grows its scratch, and waits for its submissions, as the direct queue does.
class HwlComputeQueue final : public HwlSubmitQueue {
public:
    static constexpr uint32_t kPreambleDwords = 18;
    static constexpr uint32_t kRingPacketsAt = 2;
    static constexpr uint32_t kPartialFlushAt = 9;
    static constexpr uint32_t kCacheSyncAt = 11;

    using HwlSubmitQueue::HwlSubmitQueue;

    HwlStatus Submit(HwlCmdStreams& list) override;
    const std::array<uint32_t, kPreambleDwords>& Preamble() const { return preamble_; }
    // Of the compute scratch and the sample positions.
    const std::array<uint32_t, 2>& RingSizes() const { return ringSizes_; }
    const HwlComputeRingSet* Rings() const { return rings_.get(); }

protected:
    HResult InitDerived() override;

private:
    std::array<uint32_t, kPreambleDwords> preamble_{};
    std::array<uint32_t, 2> ringSizes_{};
    UniquePtr<HwlComputeRingSet> rings_;
    bool ringsLost_ = false;
};

}  // namespace yub
