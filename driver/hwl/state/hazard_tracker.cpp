// The hazard tracker keeps two usage masks per record: `done`, the usages whose caches were made coherent, and `want`,
// the usages bound since. Binding a view adds to `want`; before the resource is used, ResolveHazards writes the
// flushes that the step from `done` to `want` needs and folds `want` into `done`. The bit values are the hardware's
// grouping of caches and are kept as the tracker's own vocabulary.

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
static_assert(ConstantsOf(BindStage::Compute) + 1 == Kind(UsageKind::DepthStencil));

// Of the usage-tracker mode setting.
constexpr uint32_t kForceFlushAfterUsage0 = 1u << 0;
constexpr uint32_t kForceFlushAfterUsage3 = 1u << 1;

constexpr bool IsAOrD(Part part) {
    return part == Part::A || part == Part::D;
}

// The usages that a counter keeps while it is above zero: cleared when it drops to zero.
struct CounterGuard {
    uint32_t lo;
    uint32_t hi;
};

constexpr CounterGuard kReadGuard = {0x800, 0x800 | 0x100};
constexpr std::array<CounterGuard, HwlUsageRecord::kCounters> kCounterGuards = {{
    {0x1000, 0},                              // C0, with OutputUav
    {0x2, 0x200 | 0x1000},                    // C1
    {0x4, 0},                                 // C2
    {0x100, 0x8},                             // C3
    {0x1000000, 0},                           // C4
    {0x200, 0},                               // C5, with OutputUav
    {0x8000000, 0x80},                        // C6
    {0x400, 0},                               // C7
    {0x1 | 0x100000 | 0x2000 | 0x400000, 0},  // C8
}};

// Which views of the pixel and compute stages take the multisample usages.
bool TakesSampleUsage(const HwlTrackedResource& resource, Part part, uint32_t index, uint32_t slotLimit) {
    return part == Part::Main && index < slotLimit && resource.multiSample;
}

// The auxiliary surface's usage in the high word: C's when the resource has C, else D's.
void AddAuxUsage(const HwlTrackedResource& resource, HwlUsageRecord& record, uint32_t forC, uint32_t forD) {
    if (!resource.auxInUse) {
        return;
    }
    if (resource.Has(Part::C)) {
        record.want.hi |= forC;
    } else if (resource.Has(Part::D)) {
        record.want.hi |= forD;
    }
}

}  // namespace

HwlSurfacePart HwlTrackedResource::PartOf(const GpuMemoryObject* handle) const {
    for (Part part : {Part::A, Part::B, Part::C, Part::D}) {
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
    forcedMask_ = kForcedUsages;
    AddForcedFlushBits(chip.usageTrackerMode);
    lateDevice_ = chip.chipWorkarounds && chip.IsGen130();
    fence_ = CreateObjectByType(*device_.MemoryManager(),
                                {.size = 4, .alignment = 4, .segments = UnpackNibbleList(kFenceDomains)});
    return fence_ != nullptr;
}

void HwlHazardTracker::AddForcedFlushBits(uint32_t flags) {
    if (flags & kForceFlushAfterUsage0) {
        forcedMask_ |= 1u << 0;
    }
    if (flags & kForceFlushAfterUsage3) {
        forcedMask_ |= 1u << 3;
    }
}

HwlCmdBuf& HwlHazardTracker::Buffer() const {
    return *static_cast<HwlCmdBuf*>(device_.CmdBuf(0));
}

void HwlHazardTracker::AddUsage(const HwlTrackedResource& resource, HwlUsageRecord& record, uint32_t kind,
                                uint32_t index, const GpuMemoryObject* handle) {
    const Part part = resource.PartOf(handle);
    const uint32_t slotLimit = ChipSettingsOf(device_.GetAdapter()).resourceTableSlots;
    HwlUsageMask& want = record.want;
    auto count = [&record](Counter counter) { ++record.counters[counter]; };

    using enum UsageKind;
    switch (kind) {
    case Kind(IndexBuffer):
    case Kind(IndirectArguments):
    case Kind(Batch5): want.lo |= 0x40 | 0x8000; return;
    case Kind(VertexBuffer):
    case ViewsOf(BindStage::Vertex):
    case ViewsOf(BindStage::Hull):
    case ViewsOf(BindStage::Domain):
    case ViewsOf(BindStage::Geometry):
    case ConstantsOf(BindStage::Vertex):
    case ConstantsOf(BindStage::Hull):
    case ConstantsOf(BindStage::Domain):
    case ConstantsOf(BindStage::Geometry):
        want.lo |= 0x800 | 0x20000;
        ++record.readViews;
        AddAuxUsage(resource, record, 0x800 | 0x40, 0x100 | 0x400);
        return;
    case Kind(StreamOutput):
        want.lo |= 0x400 | 0x40000;
        count(Counter::C7);
        return;
    case ViewsOf(BindStage::Pixel):
        if (TakesSampleUsage(resource, part, index, slotLimit) || part == Part::B) {
            want.lo |= 0x8000000 | 0x80000000;
            count(Counter::C6);
            AddAuxUsage(resource, record, 0x80 | 0x400, 0x80 | 0x400);
        }
        return AddUsage(resource, record, ConstantsOf(BindStage::Pixel), index, handle);
    case ViewsOf(BindStage::Compute):
        if (TakesSampleUsage(resource, part, index, slotLimit)) {
            want.lo |= 0x1000000 | 0x80000000;
            count(Counter::C4);
            AddAuxUsage(resource, record, 0x200 | 0x400, 0x200 | 0x400);
        }
        return AddUsage(resource, record, ConstantsOf(BindStage::Compute), index, handle);
    case ConstantsOf(BindStage::Pixel):
        if (part == Part::Main) {
            want.lo |= 0x100 | 0x20000;
            count(Counter::C3);
            AddAuxUsage(resource, record, 0x8 | 0x40, 0x80 | 0x400);
        } else if (part == Part::C) {
            want.hi |= 0x8 | 0x40;
        } else if (IsAOrD(part)) {
            want.hi |= 0x80 | 0x400;
        }
        return;
    case ConstantsOf(BindStage::Compute):
        want.lo |= 0x2 | 0x20000;
        count(Counter::C1);
        AddAuxUsage(resource, record, 0x1000 | 0x40, 0x200 | 0x400);
        return;
    case Kind(DepthStencil):
        want.lo |= 0x8 | 0x4000;
        if (resource.Has(Part::C)) {
            want.hi |= 0x4 | 0x20;
        }
        return;
    case Kind(RenderTarget):
        if (part == Part::Main) {
            want.lo |= 0x1 | 0x2000;
            count(Counter::C8);
            if (resource.Has(Part::A) || resource.Has(Part::D)) {
                want.lo |= 0x100000 | 0x400000;
            }
            if (resource.Has(Part::B)) {
                want.lo |= 0x4000000 | 0x20000000;
            }
        } else if (IsAOrD(part)) {
            want.lo |= 0x80000 | 0x200000;
        } else if (part == Part::B) {
            want.lo |= 0x800000 | 0x10000000;
        } else {
            want.hi |= 0x2 | 0x10;
        }
        return;
    case Kind(ComputeUav):
        if (part == Part::Main) {
            want.lo |= 0x2 | 0x4 | 0x20000 | 0x40000;
            count(Counter::C1);
            count(Counter::C2);
        } else if (part == Part::B) {
            want.lo |= 0x1000000 | 0x2000000 | 0x80000000;
            want.hi |= 0x1;
        }
        return;
    case Kind(OutputUav):
        want.lo |= 0x800 | 0x1000 | 0x100 | 0x200 | 0x20000 | 0x40000;
        ++record.readViews;
        count(Counter::C0);
        count(Counter::C3);
        count(Counter::C5);
        return;
    case Kind(Batch6): want.lo |= 0x80 | 0x10000; return;
    case Kind(Batch7): want.lo |= 0x10 | 0x8000; return;
    case Kind(Batch8): want.lo |= 0x20 | 0x10000; return;
    case Kind(Batch11): want.lo |= 0x1 | 0x2000 | 0x100000 | 0x400000 | 0x4000000 | 0x20000000 | 0x40000000; return;
    case Kind(Batch12):
        want.lo |= 0x1 | 0x2000 | 0x8000;
        if (resource.Has(Part::A)) {
            want.lo |= 0x100000 | 0x400000;
        }
        if (resource.Has(Part::B)) {
            want.lo |= 0x4000000 | 0x20000000;
        }
        return;
    case Kind(Batch13):
        want.lo |= 0x1 | 0x2000 | 0x8000 | 0x100000 | 0x400000;
        if (resource.Has(Part::B)) {
            want.lo |= 0x4000000 | 0x20000000 | 0x40000000;
        }
        return;
    default: return;
    }
}

void HwlHazardTracker::RemoveUsage(const HwlTrackedResource& resource, HwlUsageRecord& record, uint32_t kind,
                                   uint32_t index, const GpuMemoryObject* handle) {
    const Part part = resource.PartOf(handle);
    const uint32_t slotLimit = ChipSettingsOf(device_.GetAdapter()).resourceTableSlots;
    HwlUsageMask& want = record.want;
    auto release = [&record, &want](Counter counter) {
        uint8_t& value = record.counters[counter];
        if (value != 0 && --value == 0) {
            want.lo &= ~kCounterGuards[counter].lo;
            want.hi &= ~kCounterGuards[counter].hi;
        }
    };
    auto releaseRead = [&record, &want] {
        if (record.readViews != 0 && --record.readViews == 0) {
            want.lo &= ~kReadGuard.lo;
            want.hi &= ~kReadGuard.hi;
        }
    };

    using enum UsageKind;
    switch (kind) {
    case Kind(IndexBuffer):
    case Kind(IndirectArguments):
    case Kind(Batch5): want.lo &= ~0x40u; return;
    case Kind(VertexBuffer):
    case ViewsOf(BindStage::Vertex):
    case ViewsOf(BindStage::Hull):
    case ViewsOf(BindStage::Domain):
    case ViewsOf(BindStage::Geometry):
    case ConstantsOf(BindStage::Vertex):
    case ConstantsOf(BindStage::Hull):
    case ConstantsOf(BindStage::Domain):
    case ConstantsOf(BindStage::Geometry): releaseRead(); return;
    case Kind(StreamOutput): release(Counter::C7); return;
    case ViewsOf(BindStage::Pixel):
        if (TakesSampleUsage(resource, part, index, slotLimit) || part == Part::B) {
            release(Counter::C6);
        }
        return RemoveUsage(resource, record, ConstantsOf(BindStage::Pixel), index, handle);
    case ViewsOf(BindStage::Compute):
        if (TakesSampleUsage(resource, part, index, slotLimit)) {
            release(Counter::C4);
        }
        return RemoveUsage(resource, record, ConstantsOf(BindStage::Compute), index, handle);
    case ConstantsOf(BindStage::Pixel):
        if (part == Part::Main) {
            release(Counter::C3);
        }
        return;
    case ConstantsOf(BindStage::Compute): release(Counter::C1); return;
    case Kind(DepthStencil):
        want.lo &= ~(0x8u | 0x4000u);
        want.hi &= ~(0x4u | 0x20u);
        return;
    case Kind(RenderTarget):
        if (part == Part::Main) {
            release(Counter::C8);
        }
        return;
    case Kind(ComputeUav):
        if (part == Part::Main) {
            release(Counter::C1);
            release(Counter::C2);
        }
        return;
    case Kind(OutputUav):
        releaseRead();
        release(Counter::C0);
        release(Counter::C3);
        release(Counter::C5);
        return;
    case Kind(Batch6): want.lo &= ~0x80u; return;
    case Kind(Batch7): want.lo &= ~0x10u; return;
    case Kind(Batch8): want.lo &= ~0x20u; return;
    default: return;
    }
}

// The action bits that write back and invalidate the caches of a usage that moved between engines.
uint32_t HwlHazardTracker::SyncAction() const {
    return ((uint32_t{lateDevice_} & 1) | 0x230) << 18;
}

void HwlHazardTracker::WaitEndOfPipe(HwlCmdBuf& buffer) {
    buffer.Reserve(13, 4);
    ++fenceValue_;
    buffer.WriteEndOfPipe(packets::EventType::BottomOfPipeFence, packets::EopData::Low32, 0, fenceValue_, fence_.get(),
                          0);
    buffer.WriteWaitRegMem(packets::WaitSpace::Memory, {fence_.get(), 0}, false, fenceValue_, ~0u);
}

void HwlHazardTracker::SyncRange(HwlCmdBuf& buffer, const HwlTrackedResource& resource, uint32_t action, bool engine) {
    const HwlTrackedSurface& main = resource.main;
    if (resource.hasSecondPart && resource.secondPartSeparate) {
        buffer.Reserve(10, 2);
        buffer.WriteSurfaceSync(main.allocation, action, engine, main.offset, main.size);
        const HwlTrackedSurface& second = resource.secondPart;
        buffer.WriteSurfaceSync(second.allocation, action, engine, second.offset, second.size);
        return;
    }
    const uint64_t size = main.size + (resource.hasSecondPart ? resource.secondPart.size : 0);
    buffer.Reserve(5, 1);
    buffer.WriteSurfaceSync(main.allocation, action, engine, main.offset, size);
}

bool HwlHazardTracker::ResolveHazards(const HwlTrackedResource& resource, HwlUsageRecord& record) {
    HwlUsageMask& d = record.done;
    HwlUsageMask& w = record.want;
    const uint32_t s = SyncAction();
    auto has = [](uint32_t word, uint32_t bit) { return (word >> bit & 1) != 0; };
    uint32_t m = 0, x = 0, y = 0, z = 0;
    bool depthFlush = false, colorFlush = false, cacheFlush = false, usageSwitchFlush = false, waitEndOfPipe = false;

    // The main surface.
    if (has(d.lo, 0) && ((w.lo & 0xB881FFE) || (w.hi & 0x1B8E))) {
        m |= 0x3FC0;
    }
    if (has(d.lo, 3) && ((w.lo & 0xF981FF7) || (w.hi & 0x1B8E))) {
        m |= 0x4000;
    }
    if (has(d.lo, 10) && (w.lo & 0x1FFF)) {
        m |= 0x680003;
    }
    if (has(d.lo, 12) && (w.lo & 0x1FFF)) {
        m |= 0x400000;
        depthFlush = true;
    } else if (has(d.lo, 11) && (w.lo & 0x16A4)) {
        depthFlush = true;
    }
    if (has(d.lo, 9) && (w.lo & 0x1FFF)) {
        m |= 0x400000;
        colorFlush = true;
    } else if (has(d.lo, 8) && (w.lo & forcedMask_)) {
        colorFlush = true;
    }
    if (has(d.lo, 2) && (w.lo & 0x1FFF)) {
        m |= 0x400000;
        cacheFlush = true;
    } else if (has(d.lo, 1) && (w.lo & 0x16A5)) {
        cacheFlush = true;
    }
    if (has(d.lo, 13) && (w.lo & 0x7C000)) {
        if (m & 0x40) {
            m |= 0x2000000;
        } else {
            usageSwitchFlush = true;
        }
        d.lo &= ~(1u << 13);
    }
    if (has(d.lo, 14) && ((w.lo & 0xF067A000) || (w.hi & 0x471))) {
        m |= 0x4000000;
        d.lo &= ~(1u << 14);
    }
    if (has(d.lo, 18) && (w.lo & 0x1E000)) {
        d.lo &= ~(1u << 17 | 1u << 18);
        m |= s;
    } else if ((has(d.lo, 17) && has(w.lo, 16)) || (has(w.lo, 17) && (d.lo & 0x1E000))) {
        d.lo &= ~(1u << 17);
        m |= s;
    }

    // Surfaces A and D.
    if (has(d.lo, 19) && (has(w.lo, 0) || has(w.hi, 7))) {
        x = 0x40;
    }
    if (has(d.lo, 21) && has(w.lo, 22)) {
        x |= 0x2000000;
        d.lo &= ~(1u << 21);
    }
    if (has(d.lo, 22) && has(w.lo, 21)) {
        d.lo &= ~(1u << 22);
        usageSwitchFlush = true;
    }
    if (has(w.hi, 10) && (d.lo & 0x600000)) {
        x |= s;
        w.hi &= ~(1u << 10);
    }
    if (has(d.lo, 22) && (has(w.lo, 21) || has(w.hi, 10))) {
        d.lo &= ~(1u << 22);
        waitEndOfPipe = true;
    }

    // Surface B.
    if (has(d.lo, 23) && (w.lo & 0xF000000)) {
        y = 0x40;
    }
    if (has(d.lo, 25) && (w.lo & 0xF800000)) {
        cacheFlush = true;
    }
    if (has(d.lo, 28) && (w.lo & 0xF800000)) {
        y |= 0x2000000;
        d.lo &= ~(1u << 28);
    }
    if (has(d.hi, 0) && (w.lo & 0x70000000)) {
        d.lo &= ~(1u << 31);
        d.hi &= ~1u;
        y |= s;
    } else if (has(w.lo, 31) && (d.lo & 0x70000000)) {
        d.lo &= ~(1u << 31);
        y |= s;
    }
    if (has(d.lo, 29) && ((w.lo & 0xD0000000) || has(w.hi, 0))) {
        d.lo &= ~(1u << 29);
        waitEndOfPipe = true;
    }

    // Surface C.
    if (has(d.hi, 1) && (w.hi & 0x180C)) {
        z = 0x40;
    }
    if (has(d.hi, 2) && (w.hi & 0x180A)) {
        z |= 0x4000;
    }
    if (has(d.hi, 4) && (w.hi & 0x60)) {
        z |= 0x2000000;
        d.hi &= ~(1u << 4);
    }
    if (has(d.hi, 5) && (w.hi & 0x50)) {
        z |= 0x4000000;
        d.hi &= ~(1u << 5);
    }
    if (has(w.hi, 6) && (d.hi & 0x30)) {
        z |= s;
        d.hi &= ~(1u << 6);
    }

    HwlCmdBuf& buffer = Buffer();
    if (depthFlush) {
        buffer.WriteEventWrite(packets::EventType::DepthFlush);
    }
    if (colorFlush) {
        buffer.WriteEventWrite(packets::EventType::ColorFlush);
    }
    if (cacheFlush) {
        buffer.WriteEventWrite(packets::EventType::CacheFlush);
    }
    if (usageSwitchFlush) {
        buffer.WriteEventWrite(packets::EventType::UsageSwitchFlush);
    }
    if (waitEndOfPipe) {
        WaitEndOfPipe(buffer);
    }
    const bool engine = !has(w.lo, 6) && !has(w.lo, 7);
    if (m != 0) {
        SyncRange(buffer, resource, m, engine);
    }
    auto syncAux = [&](Part part, uint32_t action) {
        const HwlTrackedSurface& surface = resource.Aux(part);
        if (action != 0 && surface.Present()) {
            buffer.Reserve(5, 1);
            buffer.WriteSurfaceSync(surface.allocation, action, engine, surface.offset, surface.size);
        }
    };
    syncAux(Part::A, x);
    syncAux(Part::D, x);
    syncAux(Part::B, y);
    syncAux(Part::C, z);

    w.lo &= ~(1u << 15 | 1u << 16 | 1u << 30);
    if ((w.lo & 0xF981FFF) || (w.hi & 0x1B8E)) {
        d.lo = (d.lo & 0xF067E000) | (w.lo & 0xF981FFF);
        d.hi = (d.hi & ~0x1B8Eu) | (w.hi & 0x1B8E);
    }
    d.lo |= w.lo & 0xF067E000;
    d.hi |= w.hi & 0x471;
    return (w.lo & kBusyUsages) == 0;
}

void HwlHazardTracker::Enqueue(NodeList<HwlUsageRecord*>& list, HwlUsageRecord& record) {
    if (record.queued || !record.LacksWanted()) {
        return;
    }
    if (list.Insert(&record, list.Tail())) {
        record.queued = true;
    }
}

void HwlHazardTracker::SwapUsage(const HwlTrackedResource& a, const HwlTrackedResource& b) {
    if (a.record && b.record) {
        std::swap(a.record->done, b.record->done);
        Enqueue(dirty_, *a.record);
        Enqueue(dirty_, *b.record);
    }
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

void HwlHazardTracker::PropagateUsage(const HwlTrackedResource& from, const HwlTrackedResource& to) {
    HwlUsageMask held = from.record ? from.record->done : HwlUsageMask{};
    for (const HwlUsageRecord* sub : from.subrecords) {
        if (sub) {
            held.lo |= sub->done.lo;
            held.hi |= sub->done.hi;
        }
    }
    auto merge = [&held](HwlUsageRecord& record) {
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
    return {.lo = static_cast<uint32_t>(mask), .hi = static_cast<uint32_t>(mask >> 32)};
}

uint64_t JoinMask(const HwlUsageMask& mask) {
    return uint64_t{mask.hi} << 32 | mask.lo;
}

HwlUsageRecord ToHardware(const HwlBaseUsageRecord& base) {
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
    base.required = JoinMask(record.want);
    base.readViews = record.readViews;
    base.counters = record.counters;
}

// The device layer's subresources have one surface each, without auxiliary parts: their own range of their
// allocation.
HwlTrackedResource TrackedOf(const Subresource* subresource) {
    HwlTrackedResource tracked;
    if (!subresource) {
        return tracked;
    }
    const SurfaceDesc& surface = subresource->Surface();
    tracked.main = {.allocation = subresource->Allocation(), .offset = surface.offset, .size = surface.totalSize};
    tracked.multiSample = subresource->Resource().Description().sampleCount > 1;
    return tracked;
}

}  // namespace

UsageRecord* HwlHazardTracker::NewRecord() {
    void* block = DrvHeapAlloc(sizeof(HwlBaseUsageRecord));
    return block ? ::new (block) HwlBaseUsageRecord : nullptr;
}

void HwlHazardTracker::AddUsage(Subresource* subresource, UsageRecord& record, UsageKind kind, uint32_t slot,
                                uint32_t) {
    auto& base = static_cast<HwlBaseUsageRecord&>(record);
    HwlUsageRecord hardware = ToHardware(base);
    const HwlTrackedResource tracked = TrackedOf(subresource);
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
    if (!tracked.main.Present()) {
        return true;
    }
    HwlUsageRecord hardware;
    hardware.done = SplitMask(state.current);
    hardware.want = SplitMask(state.required);
    const bool free = ResolveHazards(tracked, hardware);
    state.current = JoinMask(hardware.done);
    return free;
}

}  // namespace yub
