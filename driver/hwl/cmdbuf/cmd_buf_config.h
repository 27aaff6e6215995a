#pragma once

#include <array>
#include <cstdint>

#include "driver/core/heap.h"
#include "support/bits.h"
#include "support/flag_set.h"

namespace yub {

class CmdBufHost;

// Engine kinds are the slots of a device's command buffers.
constexpr uint32_t kEngineKindCount = 12;

// The engine types of queues, which choose a buffer's fence packet and filler.
namespace queue_type {
constexpr uint32_t kGraphics = 0;
// The two copy engines; the first pads with the copy engine's filler.
constexpr uint32_t kCopy = 1;
constexpr uint32_t kSecondCopy = 2;
}  // namespace queue_type

// The largest sizes of a command buffer's parts: streams in bytes, lists in entries.
struct CmdBufSizes {
    std::array<uint32_t, 3> streamBytes{};
    uint32_t allocationEntries = 0;
    uint32_t patchEntries = 0;

    bool operator==(const CmdBufSizes&) const = default;
};

// What the caller of HwlCmdBuf::Create asks for.
struct CmdBufCreateRequest {
    uint32_t engineKind = 0;
    uint32_t queueType = 0;
    uint32_t contextKind = 0;
    bool gpuVaSubmission = false;
    uint32_t clientWord = 0;
    CmdBufSizes sizes;
};

// The queues that a buffer may feed (CmdBufRequest::kind) that the buffer itself tells apart.
constexpr uint32_t kGraphicsQueueType = 0;
constexpr uint32_t kComputeQueueType = 3;
// The mode words that a buffer starts in: a graphics queue's buffer of a non-quiet engine, and a compute queue's.
constexpr uint32_t kGraphicsInitialMode = 15;
constexpr uint32_t kComputeInitialMode = 16;
// The bit of the mode word whose setting tells the buffer that the state's owner changed.
constexpr BitFlag<1> kOwnerChangeMode{};

// The kinds of a buffer's context, by the numbers of the device layer's CmdBufRequest::Mode. The kernel-mode driver
// makes the flagged kinds with a flag of the context and tells them apart by two bits of its private data, which hold
// the kind's distance from the first flagged kind. A buffer of the non-submitting kind records but never submits.
constexpr uint32_t kNormalContextKind = 0;
constexpr uint32_t kFirstFlaggedContextKind = 1;
constexpr uint32_t kLastFlaggedContextKind = 4;
constexpr uint32_t kNonSubmittingContextKind = 5;

constexpr bool IsFlaggedContextKind(uint32_t kind) {
    return kind >= kFirstFlaggedContextKind && kind <= kLastFlaggedContextKind;
}

// The context kind that a queue kind of the device layer asks for.
uint32_t ContextKindOfQueueKind(uint32_t queueKind);
CmdBufSizes GetCmdBufSizes(const CmdBufHost& host, uint32_t engineKind);
void InitCmdBufRequest(CmdBufCreateRequest& request, const CmdBufHost& host, uint32_t engineKind, uint32_t queueType,
                       uint32_t queueKind);

enum class CmdBufFlag : uint32_t {
    // A reference may carry a second patch entry, for the high dword of its address.
    HighAddressPatches = 1 << 0,
    // Submits by GPU address, without translating allocation addresses.
    GpuVaSubmission = 1 << 1,
    // The constant engine's stream (stream 1), and its preamble stream (stream 2) beside it.
    ConstantStream = 1 << 2,
    ConstantPreambleStream = 1 << 3,
    AdaptiveGrowth = 1 << 4,
    LockedSyncPick = 1 << 5,
    ClientWord = 1 << 6,
};

enum class ChunkFlag : uint32_t {
    ConstantStream = 1 << 0,
    ConstantPreambleStream = 1 << 1,
    GpuVaSubmission = 1 << 2,
    SubmissionFlag = 1 << 3,
    AdaptiveGrowth = 1 << 4,
};

// What a chunk is made from.
struct ChunkRequest {
    FlagSet<ChunkFlag> flags;
    uint32_t kind = 0;
    uint32_t streamCount = 1;
    CmdBufSizes maxSizes;
};

// How a submission id splits into the epoch and the index of its record in the submission ring.
struct CmdBufIdFormat {
    static constexpr uint32_t kShift = 9;
    static constexpr uint32_t kRecords = 1u << kShift;

    uint32_t highMask = ~(kRecords - 1);
    uint32_t shift = kShift;
    uint32_t lowMask = kRecords - 1;

    uint32_t Epoch(uint32_t id) const { return (id & highMask) >> shift; }
    uint32_t Index(uint32_t id) const { return id & lowMask; }
};

// Fixes a command buffer's engine, streams, sizes and the buffers it waits for. Several buffers may share one.
struct CmdBufConfig {
    FlagSet<CmdBufFlag> flags;
    uint32_t contextKind = 0;
    uint32_t engineKind = 0;
    uint32_t queueType = 0;
    // Whether this buffer waits for the buffer of each engine kind.
    std::array<bool, kEngineKindCount> waitsFor{};
    uint32_t dependencyCount = 0;
    // How many other buffers wait for this one; each of its synchronisation objects serves them all.
    uint32_t waiters = 0;
    uint32_t poolSize = 0;
    uint32_t poolIndexMask = 0;
    CmdBufIdFormat ids;
    bool withoutClearOption = false;
    uint32_t clientWord = 0;
    uint32_t initialModeMask = 0;
    ChunkRequest chunk;
};

// Null without memory.
UniquePtr<CmdBufConfig> BuildCmdBufConfig(const CmdBufHost& host, const CmdBufCreateRequest& request);

}  // namespace yub
