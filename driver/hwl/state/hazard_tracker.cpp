// The hazard tracker keeps two usage masks per record: `done`, the usages whose caches were made coherent, and `want`,
// the usages bound since. Binding a view adds to `want`; before the resource is used, ResolveHazards writes the
// flushes that the step from `done` to `want` needs and folds `want` into `done`. The bits are those of `hwl_usage`.

#include "driver/hwl/state/hazard_tracker.h"

#include <bit>

#include "driver/device/adapter/adapter.h"
#include "driver/device/base/device_base.h"
#include "driver/device/resources/device_resource.h"
#include "driver/device/resources/subresource.h"
#include "driver/hwl/chip/hwl_chip.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "support/bits.h"

namespace yub {
namespace {

using Counter = HwlUsageRecord::Counter;
using Part = HwlSurfacePart;
using namespace hwl_usage;

constexpr uint32_t kFenceDomains = 0x12;

// The usage kinds are the device's; the views and the constant buffers of a stage follow its first stage's.
constexpr uint32_t Kind(UsageKind kind) {
    return ToUnderlying(kind);
}
constexpr uint32_t ViewsOf(BindStage stage) {
    return Kind(UsageKind::StageViews) + ToUnderlying(stage);
}
constexpr uint32_t ConstantsOf(BindStage stage) {
    return Kind(UsageKind::StageConstants) + ToUnderlying(stage);
}
// Pins the layout of the kinds: the compute stage's constants must be the last kind before
// DepthStencil. If the stages and the kinds drift apart, the build stops here instead of one
// stage's kinds running into the next ones.
static_assert(ConstantsOf(BindStage::Compute) + 1 == Kind(UsageKind::DepthStencil));

// Of the usage-tracker mode setting.
constexpr uint32_t kForceFlushAfterColorTarget = 1u << 0;
constexpr uint32_t kForceFlushAfterDepthTarget = 1u << 1;

// The usages that one binding adds together.
constexpr uint32_t kRendered = kColorTarget | kColorCache;
// Each set joins an access with the cache that it fills. FinishUsage treats the two differently:
// wanted accesses replace the done ones, while caches pile up until a sync takes them away.
constexpr uint32_t kColorMetaRenderedBy = kColorMetaRendered | kColorMetaRenderedCache;
constexpr uint32_t kSampleMetaRenderedBy = kSampleMetaRendered | kSampleMetaRenderedCache;

// The caches beside the destination bases and the first shader cache that the partial flush takes; stream output's
// data passes through them.
constexpr uint32_t kSyncStreamOutCaches = packets::kSyncCacheA | 0x280003;

constexpr bool IsColorMeta(Part part) {
    return part == Part::ColorMask || part == Part::Compression;
}

// The usages that a counter keeps while it is above zero: cleared when it drops to zero.
struct CounterGuard {
    uint32_t lo;
    uint32_t hi;
};

// Vertex reads have a count of their own, `readViews`, outside the counter array. Neither this
// guard nor the table below holds a shader-cache bit, since several stages add the same ones;
// those bits stay in `want` when the last binding goes.
constexpr CounterGuard kReadGuard = {kVertexRead, kDepthMetaVertexRead | kColorMetaVertexRead};
// By counter, in the order of HwlUsageRecord::Counter.
constexpr std::array<CounterGuard, HwlUsageRecord::kCounters> kCounterGuards = {{
    {kVertexWrite, 0},
    {kComputeRead, kColorMetaComputeRead | kDepthMetaComputeRead},
    {kComputeWrite, 0},
    {kPixelRead, kDepthMetaPixelRead},
    {kSampleMetaComputeRead, 0},
    {kPixelWrite, 0},
    {kSampleMetaPixelRead, kColorMetaPixelRead},
    {kStreamOutWrite, 0},
    {kRendered | kColorMetaRenderedBy, 0},
}};

// Which views of the pixel and compute stages take the multisample usages.
bool TakesSampleUsage(const HwlTrackedResource& resource, Part part, uint32_t index, uint32_t slotLimit) {
    return part == Part::Main && index < slotLimit && resource.multiSample;
}

// The metadata's usage in the high word: the depth metadata's when the resource has it, else the colour metadata's.
void AddAuxUsage(const HwlTrackedResource& resource, HwlUsageRecord& record, uint32_t forC, uint32_t forD) {
    if (!resource.auxInUse) {
        return;
    }
    // Depth metadata wins when both are present, so at most one of the two sets is added. A colour
    // mask without compression adds nothing here.
    if (resource.Has(Part::Depth)) {
        record.want.hi |= forC;
    } else if (resource.Has(Part::Compression)) {
        record.want.hi |= forD;
    }
}

// What resolving a record's hazards asks for: the surface syncs of the main surface, of the colour metadata (both of
// its surfaces), of the sample metadata and of the depth metadata, and the events and the wait that go before them.
struct HazardSyncs {
    // The resolve steps collect into these fields and ResolveHazards writes them out afterwards,
    // so several hazards on one surface share a sync. A word of 0 asks for none.
    uint32_t main = 0, colorMeta = 0, sampleMeta = 0, depthMeta = 0;
    bool depthFlush = false, colorFlush = false, cacheFlush = false, usageSwitchFlush = false, waitEndOfPipe = false;
};

bool Has(uint32_t word, uint32_t bits) {
    // True when at least one of the bits is set, not only when all are: Has(0b001, 0b011) holds.
    // Callers can pass a group of usages and ask whether one of them occurs.
    return (word & bits) != 0;
}

// `done` and `want` are the record's usages so far and those that it asks for; `syncAction` is the sync of the shader
// caches, and `forcedMask` the wanted usages after which pixel reads flush the colour caches.
void ResolveMainSurface(HwlUsageMask& d, const HwlUsageMask& w, uint32_t syncAction, uint32_t forcedMask,
                        HazardSyncs& syncs) {
    using namespace packets;
    uint32_t& m = syncs.main;
    constexpr uint32_t kFixedFunctionCaches = kColorCache | kDepthCache | kFetchRead | kFetchWrite;
    constexpr uint32_t kBesideColorCache =
        kDepthCache | kFetchRead | kFetchWrite | kShaderCacheRead | kShaderCacheWrite;
    // Rendering again after rendering needs no sync, so the colour target and the metadata usages
    // that come with it are taken out of the test. Another wanted access makes the written colour
    // surface coherent first.
    if (Has(d.lo, kColorTarget) &&
        (Has(w.lo, kAccesses & ~(kColorTarget | kColorMetaRendered | kSampleMetaRendered)) || Has(w.hi, kHiAccesses))) {
        m |= kSyncColorBases;
    }
    if (Has(d.lo, kDepthTarget) && (Has(w.lo, kAccesses & ~kDepthTarget) || Has(w.hi, kHiAccesses))) {
        m |= kSyncDepthBase;
    }
    if (Has(d.lo, kStreamOutWrite) && Has(w.lo, kMainAccesses)) {
        m |= kSyncStreamOutCaches;
    }
    // A write must be finished and its data made visible, so it takes both the event and the cache
    // bit. A read leaves no data behind: a write after it has to wait for the readers, hence the
    // event alone. The pixel and compute cases below follow the same pattern.
    if (Has(d.lo, kVertexWrite) && Has(w.lo, kMainAccesses)) {
        m |= kSyncCacheA;
        syncs.depthFlush = true;
    } else if (Has(d.lo, kVertexRead) && Has(w.lo, kWrites)) {
        syncs.depthFlush = true;
    }
    if (Has(d.lo, kPixelWrite) && Has(w.lo, kMainAccesses)) {
        m |= kSyncCacheA;
        syncs.colorFlush = true;
    } else if (Has(d.lo, kPixelRead) && Has(w.lo, forcedMask)) {
        // The mask starts as kForcedUsages and can grow with the mode setting, so with the
        // setting's first bit a colour target wanted after a pixel read comes here too.
        syncs.colorFlush = true;
    }
    if (Has(d.lo, kComputeWrite) && Has(w.lo, kMainAccesses)) {
        m |= kSyncCacheA;
        syncs.cacheFlush = true;
    } else if (Has(d.lo, kComputeRead) && Has(w.lo, kWrites | kColorTarget)) {
        // A wanted colour target counts beside the shader writes here, whatever the mode setting
        // says.
        syncs.cacheFlush = true;
    }
    if (Has(d.lo, kColorCache) && Has(w.lo, kBesideColorCache)) {
        // The colour test further up may already have put a base into the sync, and the cache
        // action then goes along with it. Without a base the action would have no colour surface
        // to work on, so an event flushes the cache instead.
        if (m & kSyncColorBase0) {
            m |= kSyncColorAction;
        } else {
            syncs.usageSwitchFlush = true;
        }
        // With the bit gone, the next resolve does not flush the same data again. FinishUsage sets
        // it once more if the colour cache is among the wanted usages.
        d.lo &= ~kColorCache;
    }
    if (Has(d.lo, kDepthCache) && (Has(w.lo, kCaches & ~kDepthCache) || Has(w.hi, kHiCaches))) {
        m |= kSyncDepthAction;
        d.lo &= ~kDepthCache;
    }
    if (Has(d.lo, kShaderCacheWrite) && Has(w.lo, kFixedFunctionCaches)) {
        // The action covers the shader caches together, so the read bit leaves with the write bit.
        d.lo &= ~(kShaderCacheRead | kShaderCacheWrite);
        m |= syncAction;
    } else if ((Has(d.lo, kShaderCacheRead) && Has(w.lo, kFetchWrite)) ||
               (Has(w.lo, kShaderCacheRead) && Has(d.lo, kFixedFunctionCaches))) {
        d.lo &= ~kShaderCacheRead;
        m |= syncAction;
    }
}

void ResolveSurfacesAD(HwlUsageMask& d, HwlUsageMask& w, uint32_t syncAction, HazardSyncs& syncs) {
    using namespace packets;
    // Both colour metadata surfaces share this word: ResolveHazards issues the same action for the
    // colour mask and for the compression data.
    uint32_t& x = syncs.colorMeta;
    constexpr uint32_t kColorMetaCaches = kColorMetaTargetCache | kColorMetaRenderedCache;
    // Metadata that was written as a target of its own is needed by rendering or by a pixel read.
    // Plain assignment is enough, as nothing has been added to the word yet.
    if (Has(d.lo, kColorMetaTarget) && (Has(w.lo, kColorTarget) || Has(w.hi, kColorMetaPixelRead))) {
        x = kSyncColorBase0;
    }
    if (Has(d.lo, kColorMetaTargetCache) && Has(w.lo, kColorMetaRenderedCache)) {
        x |= kSyncColorAction;
        d.lo &= ~kColorMetaTargetCache;
    }
    if (Has(d.lo, kColorMetaRenderedCache) && Has(w.lo, kColorMetaTargetCache)) {
        // The opposite direction, from rendering with the metadata to having it as a target, takes
        // an event instead of a sync action.
        d.lo &= ~kColorMetaRenderedCache;
        syncs.usageSwitchFlush = true;
    }
    if (Has(w.hi, kColorMetaShaderCacheRead) && Has(d.lo, kColorMetaCaches)) {
        x |= syncAction;
        // The bit leaves `want` as well, so FinishUsage does not record it in `done`. Of the four
        // resolve steps this is the one that changes `want`, which is why its `w` is not const.
        w.hi &= ~kColorMetaShaderCacheRead;
    }
    if (Has(d.lo, kColorMetaRenderedCache) &&
        (Has(w.lo, kColorMetaTargetCache) || Has(w.hi, kColorMetaShaderCacheRead))) {
        d.lo &= ~kColorMetaRenderedCache;
        syncs.waitEndOfPipe = true;
    }
}

// Sample metadata is either a target of its own or data that rendering keeps beside the main
// surface, and each role has its own access and cache bits. The shader-cache bits are split over
// the two words: reads are in `lo`, writes in `hi`, so a sync may have to clear both.
void ResolveSurfaceB(HwlUsageMask& d, const HwlUsageMask& w, uint32_t syncAction, HazardSyncs& syncs) {
    using namespace packets;
    uint32_t& y = syncs.sampleMeta;
    constexpr uint32_t kSampleMetaAccesses = kSampleMetaTarget | kSampleMetaComputeRead | kSampleMetaComputeWrite |
                                             kSampleMetaRendered | kSampleMetaPixelRead;
    constexpr uint32_t kSampleMetaTargetCaches =
        kSampleMetaTargetCache | kSampleMetaRenderedCache | kSampleMetaRenderedOnce;
    if (Has(d.lo, kSampleMetaTarget) && Has(w.lo, kSampleMetaAccesses & ~kSampleMetaTarget)) {
        y = kSyncColorBase0;
    }
    // The event follows a compute write even when the next access is another compute write,
    // because that usage is part of kSampleMetaAccesses. The target cache below is flushed for a
    // repeated target in the same way.
    if (Has(d.lo, kSampleMetaComputeWrite) && Has(w.lo, kSampleMetaAccesses)) {
        syncs.cacheFlush = true;
    }
    if (Has(d.lo, kSampleMetaTargetCache) && Has(w.lo, kSampleMetaAccesses)) {
        y |= kSyncColorAction;
        d.lo &= ~kSampleMetaTargetCache;
    }
    if (Has(d.hi, kSampleMetaShaderCacheWrite) && Has(w.lo, kSampleMetaTargetCaches)) {
        d.lo &= ~kSampleMetaShaderCacheRead;
        d.hi &= ~kSampleMetaShaderCacheWrite;
        y |= syncAction;
    } else if (Has(w.lo, kSampleMetaShaderCacheRead) && Has(d.lo, kSampleMetaTargetCaches)) {
        d.lo &= ~kSampleMetaShaderCacheRead;
        y |= syncAction;
    }
    // Handing this cache's data to another user takes a full end-of-pipe wait. Its own bit is
    // masked out, so going on rendering in the same way does not wait. kSampleMetaRenderedOnce
    // stays in the mask, so wanting it does cause the wait.
    if (Has(d.lo, kSampleMetaRenderedCache) &&
        (Has(w.lo, (kSampleMetaTargetCaches & ~kSampleMetaRenderedCache) | kSampleMetaShaderCacheRead) ||
         Has(w.hi, kSampleMetaShaderCacheWrite))) {
        d.lo &= ~kSampleMetaRenderedCache;
        syncs.waitEndOfPipe = true;
    }
}

// Depth metadata has two writers: the colour path, when it is bound as a target, and the depth
// path. When it changes hands, the base in the sync is that of the writer in `done`:
// kSyncColorBase0 for the target, kSyncDepthBase for depth.
void ResolveSurfaceC(HwlUsageMask& d, const HwlUsageMask& w, uint32_t syncAction, HazardSyncs& syncs) {
    using namespace packets;
    uint32_t& z = syncs.depthMeta;
    constexpr uint32_t kDepthMetaReads = kDepthMetaPixelRead | kDepthMetaVertexRead | kDepthMetaComputeRead;
    if (Has(d.hi, kDepthMetaTarget) && Has(w.hi, kDepthMetaDepth | kDepthMetaReads)) {
        z = kSyncColorBase0;
    }
    if (Has(d.hi, kDepthMetaDepth) && Has(w.hi, kDepthMetaTarget | kDepthMetaReads)) {
        z |= kSyncDepthBase;
    }
    if (Has(d.hi, kDepthMetaTargetCache) && Has(w.hi, kDepthMetaDepthCache | kDepthMetaShaderCacheRead)) {
        z |= kSyncColorAction;
        // Cleared along with its action, as is the depth cache's bit below, so a later resolve
        // does not write the same cache back again.
        d.hi &= ~kDepthMetaTargetCache;
    }
    if (Has(d.hi, kDepthMetaDepthCache) && Has(w.hi, kDepthMetaTargetCache | kDepthMetaShaderCacheRead)) {
        z |= kSyncDepthAction;
        d.hi &= ~kDepthMetaDepthCache;
    }
    if (Has(w.hi, kDepthMetaShaderCacheRead) && Has(d.hi, kDepthMetaTargetCache | kDepthMetaDepthCache)) {
        z |= syncAction;
        d.hi &= ~kDepthMetaShaderCacheRead;
    }
}

// The wanted usages become the done ones, with the caches that they leave filled.
void FinishUsage(HwlUsageMask& d, HwlUsageMask& w) {
    // These bits last for one resolve and are not carried into `done`. A kSampleMetaRenderedOnce
    // that is wanted again therefore looks new to the next resolve.
    w.lo &= ~(kFetchRead | kFetchWrite | kSampleMetaRenderedOnce);
    // Accesses are replaced together in both words, and only if an access is wanted; a request
    // with nothing but cache bits leaves the last access in place. If `done` holds a colour target
    // and `want` a pixel read, the pixel read takes the colour target's place.
    if (Has(w.lo, kAccesses) || Has(w.hi, kHiAccesses)) {
        d.lo = (d.lo & kCaches) | (w.lo & kAccesses);
        d.hi = (d.hi & ~kHiAccesses) | (w.hi & kHiAccesses);
    }
    // Caches are added, since filling one does not empty another. Their bits leave `done` when a
    // resolve step syncs or flushes them.
    d.lo |= w.lo & kCaches;
    d.hi |= w.hi & kHiCaches;
}

// The pixel stage's constant buffers: the main surface's read counts, and its auxiliary parts come along; a part
// read as a constant buffer of its own wants its own read.
void AddPixelConstantUsage(const HwlTrackedResource& resource, HwlUsageRecord& record, Part part) {
    HwlUsageMask& want = record.want;
    if (part == Part::Main) {
        want.lo |= kPixelRead | kShaderCacheRead;
        // Reads of the metadata parts below raise no counter, and RemoveUsage skips them to match.
        ++record.counters[Counter::PixelReads];
        AddAuxUsage(resource, record, kDepthMetaPixelRead | kDepthMetaShaderCacheRead,
                    kColorMetaPixelRead | kColorMetaShaderCacheRead);
    } else if (part == Part::Depth) {
        want.hi |= kDepthMetaPixelRead | kDepthMetaShaderCacheRead;
    } else if (IsColorMeta(part)) {
        want.hi |= kColorMetaPixelRead | kColorMetaShaderCacheRead;
    }
}

// A render target: the main surface is rendered, and its parts with it; a part bound as a target of its own is
// that part's target.
void AddRenderTargetUsage(const HwlTrackedResource& resource, HwlUsageRecord& record, Part part) {
    HwlUsageMask& want = record.want;
    if (part == Part::Main) {
        want.lo |= kRendered;
        ++record.counters[Counter::Renders];
        if (resource.Has(Part::ColorMask) || resource.Has(Part::Compression)) {
            want.lo |= kColorMetaRenderedBy;
        }
        if (resource.Has(Part::Sample)) {
            want.lo |= kSampleMetaRenderedBy;
        }
    } else if (IsColorMeta(part)) {
        want.lo |= kColorMetaTarget | kColorMetaTargetCache;
    } else if (part == Part::Sample) {
        want.lo |= kSampleMetaTarget | kSampleMetaTargetCache;
    } else {
        // Depth is the one part left here, so the depth metadata is being drawn to as a colour
        // target.
        want.hi |= kDepthMetaTarget | kDepthMetaTargetCache;
    }
}

// A compute view that is read and written: of the main surface, or of the sample metadata.
void AddComputeUavUsage(HwlUsageRecord& record, Part part) {
    HwlUsageMask& want = record.want;
    // A view of the colour or depth metadata matches neither case and adds nothing.
    if (part == Part::Main) {
        want.lo |= kComputeRead | kComputeWrite | kShaderCacheRead | kShaderCacheWrite;
        ++record.counters[Counter::ComputeReads];
        ++record.counters[Counter::ComputeWrites];
    } else if (part == Part::Sample) {
        want.lo |= kSampleMetaComputeRead | kSampleMetaComputeWrite | kSampleMetaShaderCacheRead;
        want.hi |= kSampleMetaShaderCacheWrite;
    }
}

// The batch kinds that render the resource, with the parts that it has.
void AddRenderedUsage(const HwlTrackedResource& resource, HwlUsageRecord& record, uint32_t kind) {
    using enum UsageKind;
    HwlUsageMask& want = record.want;
    if (kind == Kind(RenderEverySurface)) {
        // Set without asking which parts exist; ResolveHazards drops a sync for a part that is not
        // present.
        want.lo |= kRendered | kColorMetaRenderedBy | kSampleMetaRenderedBy | kSampleMetaRenderedOnce;
    } else if (kind == Kind(RenderAndFetch)) {
        want.lo |= kRendered | kFetchRead;
        if (resource.Has(Part::ColorMask)) {
            want.lo |= kColorMetaRenderedBy;
        }
        if (resource.Has(Part::Sample)) {
            want.lo |= kSampleMetaRenderedBy;
        }
    } else {
        // Takes the colour metadata as given and asks only about the sample metadata, unlike the
        // kind above, which asks about both.
        want.lo |= kRendered | kFetchRead | kColorMetaRenderedBy;
        if (resource.Has(Part::Sample)) {
            want.lo |= kSampleMetaRenderedBy | kSampleMetaRenderedOnce;
        }
    }
}

// A read by a stage before the pixel stage: its views and constants, and the vertex and stream inputs.
void AddVertexStageReadUsage(const HwlTrackedResource& resource, HwlUsageRecord& record) {
    record.want.lo |= kVertexRead | kShaderCacheRead;
    // Several stages and slots can read at once, so the reads are counted and the usage ends with
    // the last of them.
    ++record.readViews;
    AddAuxUsage(resource, record, kDepthMetaVertexRead | kDepthMetaShaderCacheRead,
                kColorMetaVertexRead | kColorMetaShaderCacheRead);
}

// The sample metadata read with a multisampled view of the pixel or compute stage, whose colour metadata comes along.
void AddSampleMetaReadUsage(const HwlTrackedResource& resource, HwlUsageRecord& record, uint32_t sampleRead,
                            Counter counter, uint32_t colorMetaRead) {
    record.want.lo |= sampleRead | kSampleMetaShaderCacheRead;
    ++record.counters[counter];
    AddAuxUsage(resource, record, colorMetaRead | kColorMetaShaderCacheRead, colorMetaRead | kColorMetaShaderCacheRead);
}

// A view of the output stages that is read and written.
void AddOutputUavUsage(HwlUsageRecord& record) {
    record.want.lo |= kVertexRead | kVertexWrite | kPixelRead | kPixelWrite | kShaderCacheRead | kShaderCacheWrite;
    ++record.readViews;
    // One binding stands for reads and writes on the vertex side and in the pixel stage. That
    // makes four counts, `readViews` and these three, and RemoveUsage takes off the same four.
    for (Counter counter : {Counter::VertexWrites, Counter::PixelReads, Counter::PixelWrites}) {
        ++record.counters[counter];
    }
}

// Counts one user of a counter off; the last one takes the counter's usages away.
void Release(HwlUsageRecord& record, Counter counter) {
    uint8_t& value = record.counters[counter];
    // The count is tested before it is lowered, so a release at zero changes nothing. With two
    // pixel reads bound, the first release goes from 2 to 1 and keeps the bits; the second reaches
    // 0 and clears them.
    if (value != 0 && --value == 0) {
        record.want.lo &= ~kCounterGuards[counter].lo;
        record.want.hi &= ~kCounterGuards[counter].hi;
    }
}

// Counts one reading view off; the last one takes the vertex reads away.
void ReleaseRead(HwlUsageRecord& record) {
    if (record.readViews != 0 && --record.readViews == 0) {
        record.want.lo &= ~kReadGuard.lo;
        record.want.hi &= ~kReadGuard.hi;
    }
}

}  // namespace

HwlSurfacePart HwlTrackedResource::PartOf(const GpuMemoryObject* handle) const {
    for (Part part : {Part::ColorMask, Part::Sample, Part::Depth, Part::Compression}) {
        // A null handle is kept out of the comparison, where it could match a part that has no
        // allocation. Null and unknown handles both end up as the main surface.
        if (handle && Aux(part).allocation == handle) {
            return part;
        }
    }
    return Part::Main;
}

HwlHazardTracker::~HwlHazardTracker() {
    pending_.Clear();
    dirty_.Clear();
}

bool HwlHazardTracker::Init() {
    const HwlChipSettings& chip = ChipSettingsOf(device_.GetAdapter());
    // Assigned before the setting's bits are added, so running Init again starts from the plain
    // mask.
    forcedMask_ = kForcedUsages;
    AddForcedFlushBits(chip.usageTrackerMode);
    lateDevice_ = chip.chipWorkarounds && chip.IsGen130();
    // One dword that the GPU writes at the end of the pipe and that WaitEndOfPipe's second packet
    // polls. Init fails if it cannot be created.
    fence_ = CreateObjectByType(*device_.MemoryManager(),
                                {.size = 4, .alignment = 4, .segments = UnpackNibbleList(kFenceDomains)});
    return fence_ != nullptr;
}

void HwlHazardTracker::AddForcedFlushBits(uint32_t flags) {
    // Bits are added and none is taken away. A setting of 3 puts both targets into the mask, and
    // then a colour or depth target wanted after a pixel read brings the colour flush event.
    if (flags & kForceFlushAfterColorTarget) {
        forcedMask_ |= kColorTarget;
    }
    if (flags & kForceFlushAfterDepthTarget) {
        forcedMask_ |= kDepthTarget;
    }
}

HwlCmdBuf& HwlHazardTracker::Buffer() const {
    // The cast requires the device's first command buffer to be an HwlCmdBuf.
    return *static_cast<HwlCmdBuf*>(device_.CmdBuf(0));
}

// Translates one binding into bits of `want`, and counts it for the usages that have a counter.
// RemoveUsage has to get the same kind, index and handle later, because these choose the counters
// that are touched.
void HwlHazardTracker::AddUsage(const HwlTrackedResource& resource, HwlUsageRecord& record, uint32_t kind,
                                uint32_t index, const GpuMemoryObject* handle) {
    const Part part = resource.PartOf(handle);
    const uint32_t slotLimit = ChipSettingsOf(device_.GetAdapter()).resourceTableSlots;
    HwlUsageMask& want = record.want;

    using enum UsageKind;
    switch (kind) {
    case Kind(IndexBuffer):
    case Kind(IndirectArguments):
    case Kind(CommandRead): want.lo |= kIndexFetch | kFetchRead; return;
    case Kind(VertexBuffer):
    case ViewsOf(BindStage::Vertex):
    case ViewsOf(BindStage::Hull):
    case ViewsOf(BindStage::Domain):
    case ViewsOf(BindStage::Geometry):
    case ConstantsOf(BindStage::Vertex):
    case ConstantsOf(BindStage::Hull):
    case ConstantsOf(BindStage::Domain):
    case ConstantsOf(BindStage::Geometry): AddVertexStageReadUsage(resource, record); return;
    case Kind(StreamOutput):
        want.lo |= kStreamOutWrite | kShaderCacheWrite;
        ++record.counters[Counter::StreamOutWrites];
        return;
    case ViewsOf(BindStage::Pixel):
        // A pixel view of a multisampled main surface reads the sample metadata too, and so does a
        // view of the sample metadata itself. The slot limit applies to the first case only.
        if (TakesSampleUsage(resource, part, index, slotLimit) || part == Part::Sample) {
            AddSampleMetaReadUsage(resource, record, kSampleMetaPixelRead, Counter::SampleMetaPixelReads,
                                   kColorMetaPixelRead);
        }
        // The rest of a view's reads equal those of a constant buffer in the same stage, so that
        // kind adds them. For a view of the sample metadata this second pass adds nothing, as
        // AddPixelConstantUsage has no case for it.
        return AddUsage(resource, record, ConstantsOf(BindStage::Pixel), index, handle);
    case ViewsOf(BindStage::Compute):
        if (TakesSampleUsage(resource, part, index, slotLimit)) {
            AddSampleMetaReadUsage(resource, record, kSampleMetaComputeRead, Counter::SampleMetaComputeReads,
                                   kColorMetaComputeRead);
        }
        return AddUsage(resource, record, ConstantsOf(BindStage::Compute), index, handle);
    case ConstantsOf(BindStage::Pixel): AddPixelConstantUsage(resource, record, part); return;
    case ConstantsOf(BindStage::Compute):
        // Unlike the pixel stage's case, this one does not look at the part: a compute read counts
        // the same through whichever handle it comes.
        want.lo |= kComputeRead | kShaderCacheRead;
        ++record.counters[Counter::ComputeReads];
        AddAuxUsage(resource, record, kDepthMetaComputeRead | kDepthMetaShaderCacheRead,
                    kColorMetaComputeRead | kColorMetaShaderCacheRead);
        return;
    case Kind(DepthStencil):
        // No counter stands behind the depth binding, so RemoveUsage clears these bits at once.
        want.lo |= kDepthTarget | kDepthCache;
        if (resource.Has(Part::Depth)) {
            want.hi |= kDepthMetaDepth | kDepthMetaDepthCache;
        }
        return;
    case Kind(RenderTarget): AddRenderTargetUsage(resource, record, part); return;
    case Kind(ComputeUav): AddComputeUavUsage(record, part); return;
    case Kind(OutputUav): AddOutputUavUsage(record); return;
    case Kind(CommandWrite): want.lo |= kCommandWrite | kFetchWrite; return;
    case Kind(EngineFetchRead): want.lo |= kEngineFetchRead | kFetchRead; return;
    case Kind(EngineFetchWrite): want.lo |= kEngineFetchWrite | kFetchWrite; return;
    case Kind(RenderEverySurface):
    case Kind(RenderAndFetch):
    case Kind(RenderAndFetchColorMeta): AddRenderedUsage(resource, record, kind); return;
    default: return;
    }
}

// Takes a binding back out of `want`. `done` is left alone, because what the GPU did with the
// resource stays true after the view is unbound, and the next resolve has to know it.
void HwlHazardTracker::RemoveUsage(const HwlTrackedResource& resource, HwlUsageRecord& record, uint32_t kind,
                                   uint32_t index, const GpuMemoryObject* handle) {
    const Part part = resource.PartOf(handle);
    const uint32_t slotLimit = ChipSettingsOf(device_.GetAdapter()).resourceTableSlots;
    HwlUsageMask& want = record.want;

    using enum UsageKind;
    switch (kind) {
    case Kind(IndexBuffer):
    case Kind(IndirectArguments):
    case Kind(CommandRead): want.lo &= ~kIndexFetch; return;
    case Kind(VertexBuffer):
    case ViewsOf(BindStage::Vertex):
    case ViewsOf(BindStage::Hull):
    case ViewsOf(BindStage::Domain):
    case ViewsOf(BindStage::Geometry):
    case ConstantsOf(BindStage::Vertex):
    case ConstantsOf(BindStage::Hull):
    case ConstantsOf(BindStage::Domain):
    case ConstantsOf(BindStage::Geometry): ReleaseRead(record); return;
    case Kind(StreamOutput): Release(record, Counter::StreamOutWrites); return;
    case ViewsOf(BindStage::Pixel):
        // This test has to mirror the one in AddUsage. If they differed, a count would be left
        // behind or the count of another binding would be taken off.
        if (TakesSampleUsage(resource, part, index, slotLimit) || part == Part::Sample) {
            Release(record, Counter::SampleMetaPixelReads);
        }
        return RemoveUsage(resource, record, ConstantsOf(BindStage::Pixel), index, handle);
    case ViewsOf(BindStage::Compute):
        if (TakesSampleUsage(resource, part, index, slotLimit)) {
            Release(record, Counter::SampleMetaComputeReads);
        }
        return RemoveUsage(resource, record, ConstantsOf(BindStage::Compute), index, handle);
    case ConstantsOf(BindStage::Pixel):
        // Metadata parts were not counted when they were added, so a release for them would end
        // the read of some other view.
        if (part == Part::Main) {
            Release(record, Counter::PixelReads);
        }
        return;
    case ConstantsOf(BindStage::Compute): Release(record, Counter::ComputeReads); return;
    case Kind(DepthStencil):
        want.lo &= ~(kDepthTarget | kDepthCache);
        want.hi &= ~(kDepthMetaDepth | kDepthMetaDepthCache);
        return;
    case Kind(RenderTarget):
        if (part == Part::Main) {
            Release(record, Counter::Renders);
        }
        return;
    case Kind(ComputeUav):
        if (part == Part::Main) {
            Release(record, Counter::ComputeReads);
            Release(record, Counter::ComputeWrites);
        }
        return;
    case Kind(OutputUav):
        ReleaseRead(record);
        for (Counter counter : {Counter::VertexWrites, Counter::PixelReads, Counter::PixelWrites}) {
            Release(record, counter);
        }
        return;
    case Kind(CommandWrite): want.lo &= ~kCommandWrite; return;
    case Kind(EngineFetchRead): want.lo &= ~kEngineFetchRead; return;
    case Kind(EngineFetchWrite): want.lo &= ~kEngineFetchWrite; return;
    // The batch kinds that AddRenderedUsage serves end here too: they raised no counter, so there
    // is nothing to count off.
    default: return;
    }
}

// The action bits that write back and invalidate the caches of a usage that moved between engines.
uint32_t HwlHazardTracker::SyncAction() const {
    // Init sets `lateDevice_` for Gen130 chips that have the workarounds on, and those get one
    // more cache bit.
    return packets::kSyncShaderCaches | (lateDevice_ ? packets::kSyncCacheBLater : 0);
}

void HwlHazardTracker::WaitEndOfPipe(HwlCmdBuf& buffer) {
    buffer.Reserve(
        packets::kPacketDwords<packets::Opcode::EventWriteEop> + packets::kPacketDwords<packets::Opcode::WaitRegMem>,
        4);
    // Raised before use, so the value left by an earlier wait cannot end this one: after a wait on
    // 7, the GPU is told to write 8 and the wait packet looks for 8.
    ++fenceValue_;
    buffer.WriteEndOfPipe(packets::EventType::BottomOfPipeFence, packets::EopData::Low32, 0, fenceValue_, fence_.get(),
                          0);
    buffer.WriteWaitRegMem(packets::WaitSpace::Memory, {fence_.get(), 0}, false, fenceValue_,
                           packets::kCompareWholeValue);
}

void HwlHazardTracker::SyncRange(HwlCmdBuf& buffer, const HwlTrackedResource& resource, uint32_t action, bool engine) {
    const HwlTrackedSurface& main = resource.main;
    // Parts that lie apart take two syncs, each with its own allocation and range, and the room
    // for both is reserved together.
    if (resource.hasSecondPart && resource.secondPartSeparate) {
        buffer.Reserve(2 * packets::kPacketDwords<packets::Opcode::SurfaceSync>, 2);
        buffer.WriteSurfaceSync(main.allocation, action, engine, main.offset, main.size);
        const HwlTrackedSurface& second = resource.secondPart;
        buffer.WriteSurfaceSync(second.allocation, action, engine, second.offset, second.size);
        return;
    }
    // One range from the start of the main part has to cover both, which relies on the second part
    // following it directly. A main part of 0x1000 bytes and a second of 0x200 give a sync of
    // 0x1200 bytes.
    const uint64_t size = main.size + (resource.hasSecondPart ? resource.secondPart.size : 0);
    buffer.Reserve(packets::kPacketDwords<packets::Opcode::SurfaceSync>, 1);
    buffer.WriteSurfaceSync(main.allocation, action, engine, main.offset, size);
}

// Works in three phases: the resolve steps collect syncs and clear cache bits, the packets are
// written, and FinishUsage folds `want` into `done`. The fold comes last because the steps compare
// against the old `done`. The answer is false while a usage of kBusyUsages is wanted.
bool HwlHazardTracker::ResolveHazards(const HwlTrackedResource& resource, HwlUsageRecord& record) {
    using namespace packets;
    HwlUsageMask& d = record.done;
    HwlUsageMask& w = record.want;
    const uint32_t s = SyncAction();
    HazardSyncs syncs;
    ResolveMainSurface(d, w, s, forcedMask_, syncs);
    ResolveSurfacesAD(d, w, s, syncs);
    ResolveSurfaceB(d, w, s, syncs);
    ResolveSurfaceC(d, w, s, syncs);

    HwlCmdBuf& buffer = Buffer();
    // Events and the end-of-pipe wait go out before the syncs: earlier work that still runs could
    // write more data after a sync that came too soon.
    if (syncs.depthFlush) {
        buffer.WriteEventWrite(EventType::DepthFlush);
    }
    if (syncs.colorFlush) {
        buffer.WriteEventWrite(EventType::ColorFlush);
    }
    if (syncs.cacheFlush) {
        buffer.WriteEventWrite(EventType::CacheFlush);
    }
    if (syncs.usageSwitchFlush) {
        buffer.WriteEventWrite(EventType::UsageSwitchFlush);
    }
    if (syncs.waitEndOfPipe) {
        WaitEndOfPipe(buffer);
    }
    // The command processor's own reads leave the synchronisation to the engine that makes them.
    const bool engine = !Has(w.lo, kIndexFetch | kCommandWrite);
    if (syncs.main != 0) {
        SyncRange(buffer, resource, syncs.main, engine);
    }
    auto syncAux = [&](Part part, uint32_t action) {
        const HwlTrackedSurface& surface = resource.Aux(part);
        // The batch kinds add metadata bits without looking at the resource, so a step can ask for
        // a part that is not there; such a request ends here.
        if (action != 0 && surface.Present()) {
            buffer.Reserve(packets::kPacketDwords<packets::Opcode::SurfaceSync>, 1);
            buffer.WriteSurfaceSync(surface.allocation, action, engine, surface.offset, surface.size);
        }
    };
    syncAux(Part::ColorMask, syncs.colorMeta);
    syncAux(Part::Compression, syncs.colorMeta);
    syncAux(Part::Sample, syncs.sampleMeta);
    syncAux(Part::Depth, syncs.depthMeta);
    FinishUsage(d, w);
    return (w.lo & kBusyUsages) == 0;
}

void HwlHazardTracker::Enqueue(NodeList<HwlUsageRecord*>& list, HwlUsageRecord& record) {
    // The flag keeps a record from entering a list twice, and a record that LacksWanted turns down
    // stays out. The flag is set after a successful insert only, so a later call can try again
    // after a failed one.
    if (record.queued || !record.LacksWanted()) {
        return;
    }
    if (list.Insert(&record, list.Tail())) {
        record.queued = true;
    }
}

// Trades the usage state of two resources. Records of whole resources exchange `done` and keep
// their own `want`; subresource records exchange both masks. Either kind is then offered to its
// list, `dirty_` for the first and `pending_` for the second.
void HwlHazardTracker::SwapUsage(const HwlTrackedResource& a, const HwlTrackedResource& b) {
    if (a.record && b.record) {
        std::swap(a.record->done, b.record->done);
        Enqueue(dirty_, *a.record);
        Enqueue(dirty_, *b.record);
    }
    // When the counts differ, the surplus records keep their state: 6 and 4 records make four
    // pairs.
    const size_t pairs = std::min(a.subrecords.size(), b.subrecords.size());
    for (size_t i = 0; i < pairs; ++i) {
        HwlUsageRecord* first = a.subrecords[i];
        HwlUsageRecord* second = b.subrecords[i];
        if (!first || !second) {
            continue;
        }
        std::swap(first->done, second->done);
        std::swap(first->want, second->want);
        std::swap(first->queued, second->queued);
        Enqueue(pending_, *first);
        Enqueue(pending_, *second);
    }
}

// Gathers what was done to a resource and to its subresources, and adds that union to each record
// of the target. With 0x1 on the resource and 0x2 and 0x4 on two subresources, each target record
// gains 0x7. `want` is not passed on.
void HwlHazardTracker::PropagateUsage(const HwlTrackedResource& from, const HwlTrackedResource& to) {
    HwlUsageMask held = from.record ? from.record->done : HwlUsageMask{};
    for (const HwlUsageRecord* sub : from.subrecords) {
        if (sub) {
            held.lo |= sub->done.lo;
            held.hi |= sub->done.hi;
        }
    }
    auto merge = [&held](HwlUsageRecord& record) {
        // Added and not assigned, so the target's own history stays. The union can also name a
        // usage that just one of the source's subresources had.
        record.done.lo |= held.lo;
        record.done.hi |= held.hi;
    };
    if (to.record) {
        merge(*to.record);
        Enqueue(dirty_, *to.record);
    }
    for (HwlUsageRecord* sub : to.subrecords) {
        if (sub) {
            merge(*sub);
            Enqueue(pending_, *sub);
        }
    }
}

namespace {

// The device base's record of a subresource, with the counters that the tracker keeps beside its two masks. The
// base frees its records as plain heap blocks, so nothing here needs destroying.
struct HwlBaseUsageRecord : UsageRecord {
    uint16_t readViews = 0;
    std::array<uint8_t, HwlUsageRecord::kCounters> counters{};
};

HwlUsageMask SplitMask(uint64_t mask) {
    return {.lo = Low32(mask), .hi = High32(mask)};
}

uint64_t JoinMask(const HwlUsageMask& mask) {
    return Join64(mask.lo, mask.hi);
}

HwlUsageRecord ToHardware(const HwlBaseUsageRecord& base) {
    // A working copy. The overloads that take a base record convert it, run the shared code and
    // convert it back, so the rules for bits and counters exist in one place.
    HwlUsageRecord record;
    record.done = SplitMask(base.current);
    record.want = SplitMask(base.required);
    record.queued = base.queued;
    record.readViews = base.readViews;
    record.counters = base.counters;
    return record;
}

// The wanted usages and the counters go back; the done usages change only when the subresource is resolved.
void FromHardware(const HwlUsageRecord& record, HwlBaseUsageRecord& base) {
    // `queued` does not go back either, since adding and removing usages leave it untouched.
    base.required = JoinMask(record.want);
    base.readViews = record.readViews;
    base.counters = record.counters;
}

// The device layer's subresources have one surface each, without auxiliary parts: their own range of their
// allocation.
HwlTrackedResource TrackedOf(const Subresource* subresource) {
    HwlTrackedResource tracked;
    if (!subresource) {
        // A null subresource yields the default description, so AddUsage and RemoveUsage can run
        // without one.
        return tracked;
    }
    const SurfaceDesc& surface = subresource->Surface();
    tracked.main = {.allocation = subresource->Allocation(), .offset = surface.offset, .size = surface.totalSize};
    tracked.multiSample = subresource->Resource().Description().sampleCount > 1;
    return tracked;
}

}  // namespace

// The block has the size of the derived record. AddUsage and RemoveUsage rely on that when they
// cast the base reference down, so the records passed to them must come from here. A failed
// allocation answers null.
UsageRecord* HwlHazardTracker::NewRecord() {
    void* block = DrvHeapAlloc(sizeof(HwlBaseUsageRecord));
    return block ? ::new (block) HwlBaseUsageRecord : nullptr;
}

void HwlHazardTracker::AddUsage(Subresource* subresource, UsageRecord& record, UsageKind kind, uint32_t slot,
                                uint32_t) {
    auto& base = static_cast<HwlBaseUsageRecord&>(record);
    HwlUsageRecord hardware = ToHardware(base);
    const HwlTrackedResource tracked = TrackedOf(subresource);
    // The handle is the main allocation and the description has no auxiliary parts, so PartOf
    // answers the main surface and the metadata cases do not come up.
    AddUsage(tracked, hardware, ToUnderlying(kind), slot, tracked.main.allocation);
    FromHardware(hardware, base);
}

void HwlHazardTracker::RemoveUsage(Subresource* subresource, UsageRecord& record, UsageKind kind, uint32_t slot) {
    auto& base = static_cast<HwlBaseUsageRecord&>(record);
    HwlUsageRecord hardware = ToHardware(base);
    const HwlTrackedResource tracked = TrackedOf(subresource);
    RemoveUsage(tracked, hardware, ToUnderlying(kind), slot, tracked.main.allocation);
    FromHardware(hardware, base);
}

// The state is the subresource's own done usages and what it and its resource want; resolving leaves the wanted
// usages to the records, which keep them while their bindings do.
bool HwlHazardTracker::Resolve(Subresource* subresource, UsageState& state) {
    const HwlTrackedResource tracked = TrackedOf(subresource);
    // Without a main surface present there is nothing to sync, and the subresource counts as free.
    if (!tracked.main.Present()) {
        return true;
    }
    // The counters and the queue flag stay at their defaults, as ResolveHazards works with the two
    // masks alone.
    HwlUsageRecord hardware;
    hardware.done = SplitMask(state.current);
    hardware.want = SplitMask(state.required);
    const bool free = ResolveHazards(tracked, hardware);
    // Resolving may have changed the wanted bits as well, but that change ends with the local
    // copy.
    state.current = JoinMask(hardware.done);
    return free;
}

}  // namespace yub
