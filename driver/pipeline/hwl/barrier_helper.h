#pragma once

#include <cstdint>

#include "driver/core/heap.h"

namespace yub {

class HwlCmdList;
class HwlGpuDevice;
struct HwlAllocation;
struct HwlSurfaceObject;

// The actions of a barrier, which the emitter turns into packets in this order: partial flushes, one cache
// synchronisation of all cache actions, the parser synchronisation, the metadata flushes, the wait for idle.
enum HwlBarrierFlag : uint32_t {
    ParserSync = 1u << 0,
    PixelPartialFlush = 1u << 1,
    VertexPartialFlush = 1u << 2,
    ComputePartialFlush = 1u << 3,
    ShaderCacheA = 1u << 4,
    ShaderCacheB = 1u << 5,
    ShaderCacheC = 1u << 6,
    ColorDestinations = 1u << 7,
    DepthDestination = 1u << 8,
    ColorAction = 1u << 9,
    DepthAction = 1u << 10,
    WaitForIdle = 1u << 11,
    ColorMetadataFlush = 1u << 12,
    DepthMetadataFlush = 1u << 13,
};

// The flushes that `EmitFlush` writes, with numbers of their own.
enum HwlFlushFlag : uint32_t {
    // The vertex and pixel partial flushes, on the draw stream only.
    FlushGraphicsStages = 1u << 0,
    FlushCompute = 1u << 1,
    // One cache synchronisation for caches A and B, and for cache C.
    FlushCachesAB = 1u << 2,
    FlushCacheC = 1u << 3,
};
// What an internal operation asks for between its dispatches and before it starts.
constexpr uint32_t kFlushBeforeInternalOp = FlushCompute | FlushCacheC;

// The flush and invalidate actions that a transition of a resource between two sets of Direct3D 12 states needs. A
// null resource is not a buffer.
uint32_t ComputeBarrierFlags(const HwlSurfaceObject* resource, uint32_t before, uint32_t after);

// Writes the packets of barriers into the command lists of one GPU. It owns a GPU word into which the end-of-pipe
// writes of its waits for idle go.
class HwlBarrierHelper {
public:
    // Null when the helper or its GPU word cannot be had.
    static UniquePtr<HwlBarrierHelper> Create(HwlGpuDevice& device);

    explicit HwlBarrierHelper(HwlGpuDevice& device) : device_(device) {}
    ~HwlBarrierHelper();
    HwlBarrierHelper(const HwlBarrierHelper&) = delete;
    HwlBarrierHelper& operator=(const HwlBarrierHelper&) = delete;

    // The barrier's packets over the address range; `engine` is that of the cache synchronisation. Returns the
    // dwords written.
    uint32_t EmitBarrier(HwlCmdList& list, uint64_t base, uint64_t size, uint32_t engine, uint32_t flags);
    // Flags 1 the vertex and pixel partial flushes on the draw stream, 2 the compute partial flush, 4 and 8 the
    // shader caches.
    void EmitFlush(HwlCmdList& list, uint32_t flags);
    // Over the whole resource; without one, the full flush of the list's stream.
    void BarrierResource(HwlCmdList& list, const HwlSurfaceObject* resource);
    // The transition of one level of the resource.
    void ResourceBarrier(HwlCmdList& list, const HwlSurfaceObject& resource, uint32_t level, uint32_t before,
                         uint32_t after);
    void WaitIdle(HwlCmdList& list);

    uint32_t FenceCounter() const { return fenceCounter_; }
    uint64_t FenceAddress() const;

private:
    uint32_t EmitComputeBarrier(HwlCmdList& list, uint32_t flags);
    uint32_t FenceWait(HwlCmdList& list, uint32_t* out);

    uint32_t fenceCounter_ = 0;
    HwlAllocation* fenceWord_ = nullptr;
    HwlGpuDevice& device_;
};

}  // namespace yub
