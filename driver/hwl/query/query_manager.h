#pragma once

#include <cstdint>
#include <span>

#include "driver/core/heap_vector.h"

namespace yub {

class HwlCmdBuf;
class HwlDevice;
class HwlQuery;

// The device's queries between their begin and their end, which every chunk of the main buffer ends and begins
// again, and the occlusion counting that they share. A fresh chunk may start from the context's reset state, and the
// internal operations write state of their own between the main buffer's packets: in both cases the manager restarts
// the counting for the newest query before the next packet. From the end of a chunk until the begin of the next it
// is suspended, and restarts only once its queries are resumed.
class HwlQueryManager {
public:
    // Of Flags: suspended between the end of a chunk and the begin of the next.
    static constexpr uint32_t kSuspended = 1u << 1;
    // The dwords that one change of the counting takes.
    static constexpr uint32_t kCountingDwords = 3;

    explicit HwlQueryManager(HwlDevice& device) : device_(device) {}

    // False when the list cannot grow.
    [[nodiscard]] bool Add(HwlQuery* query) { return queries_.PushBack(query); }
    void Remove(HwlQuery* query);
    std::span<HwlQuery* const> Queries() const { return {queries_.begin(), queries_.size()}; }
    bool HoldsQueries() const { return !queries_.empty(); }
    // The newest query; null without one.
    HwlQuery* CurrentEntry() const { return queries_.empty() ? nullptr : queries_.Back(); }
    uint32_t Flags() const { return flags_; }

    // Before the queries' ends in a chunk that closes, and after their begins in the next.
    void Pause() { flags_ |= kSuspended; }
    void Resume() { flags_ &= ~kSuspended; }
    // At the end of a chunk.
    void Suspend() { flags_ |= kSuspended; }
    // Where the state of the main buffer is taken up again: the counting of `entry` is written, on when `enable` is
    // set, while occlusion queries are open.
    void Restart(HwlCmdBuf& buffer, const HwlQuery* entry, bool enable);

private:
    HwlDevice& device_;
    HeapVector<HwlQuery*> queries_;
    uint32_t flags_ = 0;
};

}  // namespace yub
