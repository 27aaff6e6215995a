#include "driver/formats/surface_cache.h"

#include <memory>

#include "driver/formats/internal_op_device.h"

namespace yub::iop {
namespace {

constexpr uint32_t kFirstScratchKind = static_cast<uint32_t>(CacheKind::ByteScratchA);

bool IsScratchKind(CacheKind kind) {
    return kind >= CacheKind::ByteScratchA && kind <= CacheKind::ByteScratchC;
}

// The flag bits that a depth-stencil scratch surface takes from the attached descriptor.
constexpr uint32_t kAttachedFlags = 0x1B;

}  // namespace

// The owner releases the entries and the memory first (ReleaseAll), while the derived class still exists.
InternalSurfaceCache::~InternalSurfaceCache() {
    for (EntryArray& array : arrays_) {
        FreeEntries(array);
    }
    for (EntryArray& array : indexedArrays_) {
        FreeEntries(array);
    }
}

InternalSurfaceCache::EntryArray& InternalSurfaceCache::ArrayOf(CacheKind kind, uint32_t subKind) {
    if (kind == CacheKind::IndexedScratch) {
        return indexedArrays_[subKind];
    }
    const auto index = static_cast<uint32_t>(kind);
    return arrays_[index > static_cast<uint32_t>(CacheKind::IndexedScratch) ? index - 1 : index];
}

GpuMemRecord* InternalSurfaceCache::MemoryOf(CacheKind kind, uint32_t subKind) {
    if (kind == CacheKind::DepthMetaScratch || kind == CacheKind::DepthMetaAttached) {
        return &depthMetaMemory_;
    }
    if (IsScratchKind(kind)) {
        return &scratchMemory_[static_cast<uint32_t>(kind) - kFirstScratchKind];
    }
    return kind == CacheKind::IndexedScratch ? &indexedMemory_[subKind] : nullptr;
}

uint32_t* InternalSurfaceCache::CapacityOf(CacheKind kind, uint32_t subKind) {
    if (kind == CacheKind::DepthMetaScratch || kind == CacheKind::DepthMetaAttached) {
        return &depthMetaCapacity_;
    }
    if (IsScratchKind(kind)) {
        return &scratchCapacity_[static_cast<uint32_t>(kind) - kFirstScratchKind];
    }
    return kind == CacheKind::IndexedScratch ? &indexedCapacity_[subKind] : nullptr;
}

namespace {

// What an address table's words depend on of the surface whose metadata they address: its extent, its tiling and
// format, and its size class.
std::array<uint32_t, 5> MetadataKeyOf(const SurfaceDesc& metadata) {
    return {metadata.width, metadata.height, static_cast<uint32_t>(metadata.tileModeIndex),
            static_cast<uint32_t>(metadata.format), metadata.metaFlags & meta_flag::kSmallSizeClass};
}

}  // namespace

bool InternalSurfaceCache::EntryMatches(const CacheEntry& entry, const SurfaceDesc& request, const SurfaceDesc* second,
                                        bool acceptUnused, bool byExtent) {
    const std::array<uint32_t, 2> wanted =
        byExtent ? std::array{request.width, request.height} : std::array{request.pitch, request.rowsPerSlice};
    const std::array<uint32_t, 2> held = byExtent ? std::array{entry.surface.width, entry.surface.height} : entry.key;
    bool matches = held == wanted;
    if (matches && second && byExtent) {
        matches = entry.metadataKey == MetadataKeyOf(*second);
    } else if (matches && second) {
        matches = entry.secondKey == std::array{second->pitch, second->rowsPerSlice} &&
                  entry.secondKeyFlag == (second->fastClearPlane.flags & 1) &&
                  entry.keyFlag == (request.fastClearPlane.flags & 1);
    }
    return matches || (acceptUnused && held[0] == 0 && held[1] == 0);
}

CacheEntry* InternalSurfaceCache::GrowEntries(EntryArray& array) {
    const uint32_t capacity = array.count == 0 ? kEntriesPerKind : std::min(2 * array.count, kEntriesPerKind);
    if (capacity <= array.count) {
        return nullptr;
    }
    auto* entries = static_cast<CacheEntry*>(InternalOpAlloc(capacity * sizeof(CacheEntry)));
    if (!entries) {
        return nullptr;
    }
    for (uint32_t i = 0; i < capacity; ++i) {
        std::construct_at(entries + i, i < array.count ? array.entries[i] : CacheEntry{});
    }
    const uint32_t first = array.count;
    FreeEntries(array);
    array = {entries, capacity};
    return entries + first;
}

void InternalSurfaceCache::FreeEntries(EntryArray& array) {
    if (array.entries) {
        std::destroy_n(array.entries, array.count);
        InternalOpFree(array.entries);
    }
    array = {};
}

CacheEntry* InternalSurfaceCache::Lookup(EntryArray& array, const SurfaceDesc& request, const SurfaceDesc* second,
                                         bool byExtent) {
    if (++useCounter_ == 0) {
        ReleaseAll();
    }
    for (uint32_t i = 0; i < array.count; ++i) {
        if (EntryMatches(array.entries[i], request, second, true, byExtent)) {
            array.entries[i].lastUse = useCounter_;
            return &array.entries[i];
        }
    }
    CacheEntry* entry = GrowEntries(array);
    if (!entry) {
        if (array.count == 0) {
            return nullptr;
        }
        entry = array.entries;
        for (uint32_t i = 1; i < array.count; ++i) {
            if (array.entries[i].lastUse < entry->lastUse) {
                entry = &array.entries[i];
            }
        }
    }
    entry->lastUse = useCounter_;
    return entry;
}

OpStatus InternalSurfaceCache::Acquire(CacheKind kind, const CacheRequest& request, CacheEntry*& out) {
    const bool attached = kind == CacheKind::DepthMetaAttached;
    const OpStatus missing = attached ? OpStatus::OutOfMemory : OpStatus::Incomplete;
    if (!request.request || (kind == CacheKind::AddressTable && !request.extra) ||
        (kind == CacheKind::PairedSurface && !request.second) ||
        (kind == CacheKind::IndexedScratch && request.subKind >= kIndexedScratchCount)) {
        return missing;
    }
    const SurfaceDesc& wanted = *request.request;
    // The depth-stencil scratch takes the metadata of the attached descriptor. It is acquired first, and what is
    // taken of it copied at once: a lookup may empty the cache when the use counter wraps.
    MetadataPlane attachedPlane;
    uint32_t attachedFlags = 0;
    auto takeAttached = [&] {
        CacheEntry* attachedEntry = nullptr;
        const OpStatus status = Acquire(CacheKind::DepthMetaAttached, {&wanted}, attachedEntry);
        if (status == OpStatus::Done) {
            attachedPlane = attachedEntry->surface.fastClearPlane;
            attachedFlags = attachedEntry->surface.flags & kAttachedFlags;
        }
        return status;
    };
    if (kind == CacheKind::DepthStencilScratch) {
        if (OpStatus status = takeAttached(); status != OpStatus::Done) {
            return status;
        }
    }
    // The paired kind is keyed by its second surface as well, an address table by the surface it maps into.
    const bool byExtent = kind == CacheKind::AddressTable;
    const SurfaceDesc* second = kind == CacheKind::PairedSurface ? request.second : byExtent ? request.extra : nullptr;
    const uint32_t counterBefore = useCounter_;
    CacheEntry* entry = Lookup(ArrayOf(kind, request.subKind), wanted, second, byExtent);
    if (!entry) {
        return OpStatus::OutOfMemory;
    }
    // A lookup that wrapped the counter released everything, the memory of the attached plane with it: the plane
    // is taken again, so that the scratch does not name freed memory. The counter cannot wrap a second time here.
    if (kind == CacheKind::DepthStencilScratch && useCounter_ < counterBefore) {
        if (OpStatus status = takeAttached(); status != OpStatus::Done) {
            return status;
        }
    }
    bool reuse = EntryMatches(*entry, wanted, second, false, byExtent);
    if (kind == CacheKind::FragmentMaskView) {
        reuse = reuse && entry->surface.fragments == wanted.fragments;
    }
    // A growth that failed let go of the memory that the kind's entries share: an entry that was given that memory
    // has nothing to point at now, so it is built again, and the memory asked for again.
    if (const GpuMemRecord* shared = MemoryOf(kind, request.subKind); reuse && shared && shared->handle == 0) {
        const SurfaceDesc& surface = entry->surface;
        const uint32_t given = attached ? surface.fastClearPlane.allocation : surface.allocation;
        reuse = given == 0;
    }
    if (!reuse) {
        Release(kind, *entry);
        if (OpStatus status = Build(kind, request, *entry); status != OpStatus::Done) {
            // Nothing of a failed build may match a later request: the kinds looked up by their extent would find
            // the extent the build wrote before it failed. The emptied entry is the next one to be reused.
            *entry = CacheEntry{};
            return attached ? OpStatus::OutOfMemory : status;
        }
        if (byExtent) {
            entry->metadataKey = MetadataKeyOf(*second);
        }
    }
    if (kind == CacheKind::DepthStencilScratch) {
        entry->surface.fastClearPlane = attachedPlane;
        entry->surface.flags = (entry->surface.flags & ~kAttachedFlags) | attachedFlags;
    }
    CopyKindValues(kind, request, *entry);
    out = entry;
    return OpStatus::Done;
}

void InternalSurfaceCache::CopyKindValues(CacheKind kind, const CacheRequest& request, CacheEntry& entry) {
    const SurfaceDesc& wanted = *request.request;
    SurfaceDesc& surface = entry.surface;
    auto placeIn = [&surface](const GpuMemRecord& memory) {
        surface.allocation = memory.handle;
        surface.offset = memory.address;
    };
    switch (kind) {
    case CacheKind::ColorMaskView:
        surface.allocation = wanted.fastClearPlane.allocation;
        surface.offset = wanted.fastClearPlane.offset;
        surface.cpuAddressHigh = wanted.cpuAddressHigh;
        break;
    case CacheKind::FragmentMaskView:
        surface.allocation = wanted.fragmentMaskPlane.allocation;
        surface.offset = wanted.fragmentMaskPlane.offset;
        surface.addressKey = wanted.fragmentMaskPlane.addressKey;
        surface.cpuAddressHigh = wanted.cpuAddressHigh;
        surface.slice = wanted.slice;
        break;
    case CacheKind::DepthMetaAttached:
        surface.allocation = wanted.allocation;
        surface.offset = wanted.offset;
        surface.stencilPlane = {wanted.allocation, wanted.offset, wanted.addressKey};
        surface.addressKey = wanted.addressKey;
        surface.width = wanted.width;
        surface.height = wanted.height;
        surface.fastClearPlane.allocation = depthMetaMemory_.handle;
        surface.fastClearPlane.offset = depthMetaMemory_.address;
        break;
    case CacheKind::DepthStencilScratch: {
        const GpuMemRecord& memory = *MemoryOf(kind);
        placeIn(memory);
        surface.stencilPlane.allocation = memory.handle;
        surface.stencilPlane.offset = memory.address;
        break;
    }
    case CacheKind::DepthMetaScratch:
    case CacheKind::ByteScratchA:
    case CacheKind::ByteScratchB:
    case CacheKind::WideScratch:
    case CacheKind::LinearScratch:
    case CacheKind::ByteScratchC:
    case CacheKind::IndexedScratch: placeIn(*MemoryOf(kind, request.subKind)); break;
    case CacheKind::DepthMetaTable:
    case CacheKind::AddressTable:
    case CacheKind::PairedSurface: break;
    }
}

void InternalSurfaceCache::ReleaseAll() {
    using enum CacheKind;
    auto releaseArray = [this](CacheKind kind, EntryArray& array) {
        for (uint32_t i = 0; i < array.count; ++i) {
            Release(kind, array.entries[i]);
        }
        FreeEntries(array);
    };
    for (CacheKind kind : {ColorMaskView, FragmentMaskView, DepthMetaTable, DepthMetaScratch, DepthMetaAttached,
                           ByteScratchB, WideScratch, LinearScratch, ByteScratchA, ByteScratchC}) {
        releaseArray(kind, ArrayOf(kind, 0));
    }
    for (uint32_t sub = 0; sub < kIndexedScratchCount; ++sub) {
        releaseArray(IndexedScratch, indexedArrays_[sub]);
    }
    for (CacheKind kind : {AddressTable, PairedSurface, DepthStencilScratch}) {
        releaseArray(kind, ArrayOf(kind, 0));
    }

    auto freeMemory = [this](GpuMemRecord& memory) {
        if (memory.handle != 0 && device_.callbacks.freeGpuMemory && device_.gpuMemEnabled) {
            device_.callbacks.freeGpuMemory(device_.clientHandle, memory.handle);
        }
        memory = {};
    };
    freeMemory(depthMetaMemory_);
    for (CacheKind kind : {ByteScratchB, WideScratch, LinearScratch, ByteScratchA, DepthStencilScratch, ByteScratchC}) {
        freeMemory(*MemoryOf(kind));
    }
    for (GpuMemRecord& memory : indexedMemory_) {
        freeMemory(memory);
    }
    depthMetaCapacity_ = 0;
    scratchCapacity_.fill(0);
    indexedCapacity_.fill(0);
}

}  // namespace yub::iop
