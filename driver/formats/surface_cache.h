#pragma once

// The scratch surfaces that internal operations need beside the surfaces they work on, kept so that an operation
// that needs one of the same size again finds it. A cache entry is a surface descriptor and the key it was made
// for. The base finds or makes room for entries and decides when one must be rebuilt; building an entry's surface
// and releasing it belong to the derived class of the GPU family.

#include <array>
#include <cstdint>

#include "driver/formats/client_callbacks.h"
#include "driver/formats/op_record.h"

namespace yub::iop {

class InternalOpDevice;

enum class CacheKind : uint32_t {
    ColorMaskView,     // Laid over the request's fast-clear plane.
    FragmentMaskView,  // Laid over the request's fragment-mask plane.
    DepthMetaTable,
    DepthMetaScratch,
    DepthMetaAttached,  // The request itself, with scratch depth metadata.
    ByteScratchA,
    ByteScratchB,
    WideScratch,
    LinearScratch,
    DepthStencilScratch,
    ByteScratchC,
    IndexedScratch,  // Five of them, by sub-kind.
    AddressTable,
    PairedSurface,  // Keyed by a second descriptor as well.
};

constexpr uint32_t kCacheKindCount = 14;
constexpr uint32_t kIndexedScratchCount = 5;

struct CacheEntry {
    SurfaceDesc surface;
    // The pitch and rows of the request; both 0 marks an unused entry.
    std::array<uint32_t, 2> key{};
    // Of a pair: the pitch and rows of its second surface; bit 0 of each surface's fast-clear plane flags.
    std::array<uint32_t, 2> secondKey{};
    uint32_t keyFlag = 0;
    uint32_t secondKeyFlag = 0;
    // Of an address table: the layout of the surface whose metadata it maps into.
    std::array<uint32_t, 5> metadataKey{};
    uint32_t lastUse = 0;
};

// What a build is for.
struct CacheRequest {
    const SurfaceDesc* request = nullptr;
    const SurfaceDesc* second = nullptr;  // PairedSurface only.
    const SurfaceDesc* extra = nullptr;   // AddressTable only: the surface whose metadata it maps into.
    uint32_t subKind = 0;                 // IndexedScratch only.
};

class InternalSurfaceCache {
public:
    static constexpr uint32_t kEntriesPerKind = 16;

    explicit InternalSurfaceCache(InternalOpDevice& device) : device_(device) {}
    virtual ~InternalSurfaceCache();

    InternalSurfaceCache(const InternalSurfaceCache&) = delete;
    InternalSurfaceCache& operator=(const InternalSurfaceCache&) = delete;

    // Run once after construction.
    virtual void Init() {}

    // The entry of the kind for the request, rebuilt when its key differs; then the kind's memory is copied into it.
    OpStatus Acquire(CacheKind kind, const CacheRequest& request, CacheEntry*& out);

    // Releases every entry and every block of memory.
    void ReleaseAll();

    InternalOpDevice& Device() const { return device_; }
    uint32_t UseCounter() const { return useCounter_; }

protected:
    // Status 0 on success; the base builds no kind.
    virtual OpStatus Build(CacheKind, const CacheRequest&, CacheEntry&) { return OpStatus::Incomplete; }
    virtual void Release(CacheKind, CacheEntry&) {}

    // The GPU memory that a kind's entries share, made by the derived class; null for kinds that keep none.
    GpuMemRecord* MemoryOf(CacheKind kind, uint32_t subKind = 0);
    // The bytes held by that memory; 0 when it holds none. ReleaseAll clears it with the memory.
    uint32_t* CapacityOf(CacheKind kind, uint32_t subKind = 0);

    // For the counter's wrap.
    void SetUseCounter(uint32_t value) { useCounter_ = value; }

private:
    struct EntryArray {
        CacheEntry* entries = nullptr;
        uint32_t count = 0;
    };

    EntryArray& ArrayOf(CacheKind kind, uint32_t subKind);
    CacheEntry* Lookup(EntryArray& array, const SurfaceDesc& request, const SurfaceDesc* second, bool byExtent);
    static bool EntryMatches(const CacheEntry& entry, const SurfaceDesc& request, const SurfaceDesc* second,
                             bool acceptUnused, bool byExtent);
    CacheEntry* GrowEntries(EntryArray& array);
    void FreeEntries(EntryArray& array);
    void CopyKindValues(CacheKind kind, const CacheRequest& request, CacheEntry& entry);

    InternalOpDevice& device_;
    std::array<EntryArray, kCacheKindCount - 1> arrays_{};
    std::array<EntryArray, kIndexedScratchCount> indexedArrays_{};
    // One block serves DepthMetaScratch and DepthMetaAttached together.
    GpuMemRecord depthMetaMemory_;
    std::array<GpuMemRecord, 6> scratchMemory_{};  // ByteScratchA to ByteScratchC.
    std::array<GpuMemRecord, kIndexedScratchCount> indexedMemory_{};
    uint32_t depthMetaCapacity_ = 0;
    std::array<uint32_t, 6> scratchCapacity_{};
    std::array<uint32_t, kIndexedScratchCount> indexedCapacity_{};
    uint32_t useCounter_ = 0;
};

}  // namespace yub::iop
