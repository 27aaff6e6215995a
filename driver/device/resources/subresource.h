#pragma once

#include <array>
#include <cstdint>

#include "driver/device/resources/resource_records.h"
#include "driver/device/resources/subresource_helpers.h"
#include "driver/memory/memory_object.h"

namespace yub {

class DeviceBase;
class DeviceResource;
struct FormatRecord;
struct UsageRecord;

// Where one subresource lies in its memory unit, and how it is laid out.
struct SurfaceDesc {
    // Of `flags`.
    static constexpr uint32_t kTiled = 1 << 0;
    static constexpr uint32_t kPostWriteHook = 1 << 1;
    static constexpr uint32_t kCpuAccessible = 1 << 2;

    uint64_t totalSize = 0;
    uint64_t offset = 0;
    uint32_t extraWord = 0;
    uint32_t mip = 0;
    uint32_t slice = 0;
    uint32_t flags = 0;
    ddi::DxgiFormat format{};
    uint32_t bitsPerElement = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
    uint32_t rowPitch = 0;
    uint64_t slicePitch = 0;
    uint32_t allocatedWidth = 0;
    uint32_t allocatedHeight = 0;
    uint32_t allocatedDepth = 0;
    uint32_t alignment = 0;
    uint32_t layoutCode = 0;
    int32_t tileIndex = -1;
    // The tile swizzle of the subresource's address, as the layout gave it: the bank and pipe rotation in the
    // combined form that is ORed into an address shifted right by 8.
    uint32_t tileSwizzle = 0;
    uint32_t shift = 0;
    uint64_t planeOffset = 0;
    uint64_t secondPlaneOffset = 0;
    uint32_t secondPlaneRow = 0;
    uint32_t secondPlaneCode = 0;
    // The stencil plane of a resource laid out plane by plane (a packed depth-stencil format's), which lies after
    // every level's depth at `secondPlaneOffset` from the subresource: its layout as the fields above give the
    // depth's. A size of 0 means no such plane.
    uint64_t secondPlaneSize = 0;
    uint64_t secondPlaneSlicePitch = 0;
    uint32_t secondPlaneRowPitch = 0;
    uint32_t secondPlaneAlignment = 0;
    int32_t secondPlaneTileIndex = -1;
    uint32_t secondPlaneSwizzle = 0;
    // Where the subresource lies in a placement of its own, which `Subresource::InitPlacement` fills; the tile index
    // and swizzle are all ones until then.
    uint64_t placementSize = 0;
    uint64_t placementOffset = 0;
    int32_t placementTileIndex = -1;
    uint32_t placementSwizzle = ~0u;
    uint32_t placementShift = 0;
};

// A stencil plane of its own as a surface of bytes over the depth's padded extent, at its place from the
// subresource.
inline SurfaceDesc StencilPlaneOf(const SurfaceDesc& surface) {
    SurfaceDesc plane = surface;
    plane.offset = surface.offset + surface.secondPlaneOffset;
    plane.bitsPerElement = 8;
    plane.rowPitch = surface.secondPlaneRowPitch;
    plane.slicePitch = surface.secondPlaneSlicePitch;
    plane.totalSize = surface.secondPlaneSize;
    plane.tileIndex = surface.secondPlaneTileIndex;
    plane.tileSwizzle = surface.secondPlaneSwizzle;
    return plane;
}

// The byte of an element of `bitsPerElement` bits that holds the stencil where it shares the depth's elements: after
// a 24-bit depth, or the first of the word after a float depth.
constexpr uint32_t StencilByteOfElement(uint32_t bitsPerElement) {
    constexpr uint32_t kAfter24BitDepth = 3;
    constexpr uint32_t kAfterFloatDepth = 4;
    return bitsPerElement > 32 ? kAfterFloatDepth : kAfter24BitDepth;
}

// One mip level of one array slice of a resource, with the memory it lies in. The hardware layer derives from it.
class Subresource {
public:
    // Of `Flags()`.
    static constexpr uint32_t kOwnsAllocation = 1 << 0;
    static constexpr uint32_t kPending = 1 << 1;
    static constexpr uint32_t kCpuWriteMark = 1 << 2;
    static constexpr uint32_t kZeroTailOnDiscard = 1 << 3;

    enum class ClearState : uint32_t { Untouched = 0, Written = 1, FastCleared = 2 };
    // The kinds of the deferred notifications about the resource: its first GPU use, and a write.
    static constexpr uint32_t kUseNotification = 3;
    static constexpr uint32_t kWrittenNotification = 4;

    // Lock flags.
    static constexpr uint32_t kLockNoOverwrite = 0x1;
    static constexpr uint32_t kLockDiscard = 0x2;
    static constexpr uint32_t kLockTiled = 0x4;
    static constexpr uint32_t kLockDoNotWait = 0x8;
    static constexpr uint32_t kLockRead = 0x10;

    explicit Subresource(DeviceResource& resource);
    // Gives the usage record back to the device's tracker.
    virtual ~Subresource();
    Subresource(const Subresource&) = delete;
    Subresource& operator=(const Subresource&) = delete;

    // Fills the surface description from the layout.
    void Init(const LayoutRequest& request, const SubresourceLayout& layout, uint32_t extraWord, uint64_t offset);
    // The second pass of Init: the placement's size, tile index, swizzle and shift, and the subresource's offset
    // inside it, `placementOffset` less the allocation offset rounded up to the placement's alignment.
    void InitPlacement(const SubresourceLayout& placement, uint64_t placementOffset);
    // The later plane of a resource laid out plane by plane, at `offset` in the memory unit, after the subresource.
    void InitLaterPlane(const SubresourceLayout& layout, uint64_t offset);
    HResult PostInit();
    // Gives up the allocation it owns, and the subresource.
    void Release();

    void Map(MapType type, uint32_t mapFlags, MappedSubresource& out);
    void MapForCpu(MapType type, MappedSubresource& out);
    // A discarding lock hands the new memory to `discard` when one is given, for the caller to adopt with Discard;
    // without it the subresource adopts the memory at once.
    std::byte* Lock(uint32_t lockFlags, uint32_t& rowPitch, uint32_t& depthPitch, RingAdvance* discard = nullptr);
    // Takes the memory of a discarding lock: the new address, and the bindings of the resource written again.
    void Discard(const RingAdvance& advance);
    void Unlock();
    // After a CPU write, unless the subresource keeps its allocation locked.
    void UnlockUnlessKept();
    void Update(const ddi::Box& box, const void* data, uint32_t rowPitch, uint32_t depthPitch, uint32_t conditionFlags,
                uint32_t copyFlags);
    // Copies the CPU's rows of `box` into a mapping of the subresource, or of its staging copy, laid out as `mapped`.
    void WriteBox(const MappedSubresource& mapping, const SurfaceDesc& mapped, const ddi::Box& box, const void* data,
                  uint32_t rowPitch, uint32_t depthPitch) const;
    void SetClearState(ClearState state);
    void MarkUsed();
    bool IsFullBox(const ddi::Box& box) const;
    ddi::Box FullExtents() const;

    // Hooks of the hardware layer.
    virtual bool RefusesLock() const { return false; }
    virtual bool KeepsLocked() const { return false; }
    virtual void RunPending() {}
    virtual void PostWrite() {}
    // The subresource now lies at another address.
    virtual void OnPlaced() {}

    DeviceResource& Resource() const { return *resource_; }
    void SetResource(DeviceResource& resource) { resource_ = &resource; }
    DeviceBase& Device() const;
    void AttachSurface(SurfaceDesc& surface) { surface_ = &surface; }
    const SurfaceDesc& Surface() const { return *surface_; }
    SurfaceDesc& Surface() { return *surface_; }
    GpuMemoryObject* Allocation() const { return allocation_; }
    // Borrows the allocation, or owns it.
    void SetAllocation(GpuMemoryObject* allocation);
    void TakeAllocation(GpuMemoryPtr allocation);
    uint64_t GpuAddress() const { return gpuAddress_; }
    void SetGpuAddress(uint64_t address) { gpuAddress_ = address; }
    uint32_t Flags() const { return flags_; }
    void SetFlag(uint32_t flag, bool on) { flags_ = on ? flags_ | flag : flags_ & ~flag; }
    ClearState GetClearState() const { return clearState_; }
    std::array<uint32_t, 2>& SizeWords() { return sizeWords_; }
    // The second-plane word, which `DeviceResource::SetPlaneRow` sets; the row at which the second plane starts is
    // the surface's.
    uint32_t SecondPlaneWord() const { return secondPlaneWord_; }
    void SetSecondPlaneWord(uint32_t word) { secondPlaneWord_ = word; }
    bool IsBuffer() const;
    // What the device's usage tracker knows of the subresource; null without a tracker.
    UsageRecord* Usage() const { return usage_; }
    // Tells the subresource apart from the others of its resource: its index there.
    uint32_t IdentityWord() const { return identity_; }
    void SetIdentityWord(uint32_t identity) { identity_ = identity; }
    // Of the `metadata_state` values.
    uint32_t MetadataState() const { return metadataState_; }
    void SetMetadataState(uint32_t state) { metadataState_ = state; }

    // Clears and access states.
    static constexpr uint32_t kAccessShift = 4;
    static constexpr uint32_t kAccessMask = 3 << kAccessShift;
    static constexpr uint32_t kAccessRead = 1;
    static constexpr uint32_t kAccessWritten = 2;
    static constexpr uint32_t kAccessBoth = 3;
    // Converts the record's boxes to the format's units and clears them, unless the subresource holds the values
    // already; keeps the values for the next clear to compare with.
    void Clear(ClearRecord& record);
    // The clear itself, which the hardware layer may do on the GPU; here the boxes are filled on the CPU. False when
    // the boxes could not be written, as when the subresource or the buffer that a fill reads cannot be locked; a
    // depth-stencil resource is the hardware layer's to clear, and nothing is written here.
    virtual bool CpuClear(const ClearRecord& record);
    // The bytes of one element of the record's format that its values pack to; those of an element of a
    // compressed format, which has nothing to pack, stay zero.
    static std::array<std::byte, 16> ClearElement(const FormatRecord& format, const ClearRecord& record);
    // How the next work uses the memory: read, written or both. Once both, it stays so.
    void SetAccessState(uint32_t state);
    uint32_t AccessState() const { return (flags_ & kAccessMask) >> kAccessShift; }
    ddi::DxgiFormat LastClearFormat() const { return lastClearFormat_; }
    const std::array<uint32_t, 4>& LastClearValues() const { return lastClearValues_; }

protected:
    // Told of each change of the access state.
    virtual void OnAccessState(uint32_t /*state*/) {}

private:
    bool SkipsRepeatedClear(const ClearRecord& record) const;
    // After a clear: the work that a bound subresource runs at once and any other keeps, and the values that a
    // repeat of the clear is told by.
    void TakeClearWork(uint32_t binds);
    void RememberClear(const ClearRecord& record, uint32_t binds);
    // False when the buffer cannot be locked.
    bool FillFromBuffer(const ClearRecord& record, const FormatRecord& format, std::byte* base, uint32_t rowPitch,
                        uint32_t depthPitch);
    void ZeroTailOnDiscard(std::byte* address) const;
    void RegisterDeferredWork(uint32_t stateBit, uint32_t kind);

    void NoteWritten();
    bool TakesStagedUpdate() const;

    DeviceResource* resource_;
    GpuMemoryObject* allocation_ = nullptr;
    GpuMemoryPtr ownAllocation_;
    uint64_t gpuAddress_ = 0;
    SurfaceDesc* surface_ = nullptr;
    uint32_t flags_ = 0;
    ddi::DxgiFormat lastClearFormat_{};
    std::array<uint32_t, 4> lastClearValues_{};
    std::array<uint32_t, 2> sizeWords_{};
    ClearState clearState_ = ClearState::Untouched;
    uint32_t secondPlaneWord_ = 0;
    UsageRecord* usage_ = nullptr;
    uint32_t identity_ = 0;
    uint32_t metadataState_ = 0;
};

}  // namespace yub
