#pragma once

#include <cstdint>
#include <span>

#include "driver/pipeline/cmdlist/stream_kind.h"
#include "platform/ddi/hresult.h"

namespace yub {

class HwlListPool;
class HwlComputePso;
class HwlDescriptorLayout;
class HwlGfxPso;
struct HwlSlotRecord;

// The engine a hardware command list records for.
enum class HwlListType : uint32_t { Direct = 0, Compute = 1, Copy = 2 };
constexpr uint32_t kHwlListTypeCount = 3;

// What a hardware command list is made from.
struct HwlRecorderDesc {
    HwlListPool* pool = nullptr;
    // 1 for a bundle.
    uint32_t initMode = 0;
    HwlListType listType = HwlListType::Direct;
};

// The per-GPU recorder behind a command list: it writes the packets of what the list records into command streams
// whose chunks come from its allocator's pool.
class HwlListRecorder {
public:
    // The list may be chained into the submission of the list before it.
    static constexpr uint32_t kCapabilityChaining = 1 << 5;
    // The list ends a presentation.
    static constexpr uint32_t kFlagPresenting = 1 << 2;

    virtual ~HwlListRecorder() = default;

    virtual void Release() = 0;
    // Starts recording after creation, and after a reset into another pool.
    virtual HResult Begin() = 0;
    virtual HResult Reset(HwlListPool* pool) = 0;
    virtual HResult Close() = 0;

    virtual void SetDescriptorLayout(uint32_t stage, HwlDescriptorLayout* layout) = 0;
    virtual void SetPipeline(HwlGfxPso* pipeline) = 0;
    virtual void SetComputePipeline(HwlComputePso* pipeline) = 0;
    virtual void SetGraphicsRootValue(HwlDescriptorLayout* layout, HwlGfxPso* pipeline, uint32_t stage,
                                      uint32_t parameter, std::span<const uint32_t> values) = 0;
    virtual void SetComputeRootValue(HwlDescriptorLayout* layout, uint32_t parameter,
                                     std::span<const uint32_t> values) = 0;
    virtual void RefreshBlendOptimisation(bool force) = 0;
    virtual void SetPrimitiveState(HwlGfxPso* pipeline, uint32_t primitive, uint32_t controlPoints) = 0;
    virtual void Draw(uint32_t vertices, uint32_t instances, uint32_t firstVertex, uint32_t firstInstance,
                      bool predicated) = 0;
    virtual void DrawIndexed(uint32_t indices, uint32_t instances, uint32_t firstIndex, int32_t baseVertex,
                             uint32_t firstInstance, bool predicated) = 0;
    virtual void Dispatch(uint32_t x, uint32_t y, uint32_t z, bool predicated) = 0;
    virtual void ResetGraphicsUserData() = 0;
    virtual void ResetComputeUserData() = 0;
    virtual void ExecuteBundle(HwlListRecorder& bundle, bool markers) = 0;

    // Submission: the queue's slot record goes into the packets that need it, a list chains to the one after it in
    // one submission, and a chain is cleared again on each stream.
    virtual void PatchRecordedPackets(const HwlSlotRecord& record) = 0;
    virtual void ExecuteChained(HwlListRecorder& next) = 0;
    virtual void ClearChain(HwlStream stream) = 0;

    HwlListType ListType() const { return listType_; }
    // The stream that the list's ordinary packets go to.
    HwlStream Stream() const { return stream_; }
    uint32_t Capabilities() const { return capabilities_; }
    uint32_t Flags() const { return flags_; }
    void AddFlags(uint32_t flags) { flags_ |= flags; }

protected:
    HwlListRecorder(HwlListType listType, HwlStream stream, uint32_t capabilities)
        : listType_(listType), stream_(stream), capabilities_(capabilities) {}

private:
    HwlListType listType_;
    HwlStream stream_;
    uint32_t capabilities_;
    uint32_t flags_ = 0;
};

}  // namespace yub
