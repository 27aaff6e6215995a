#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "driver/core/heap.h"
#include "driver/core/hwl_status.h"

namespace yub {

class HwlGpuDevice;
struct HwlAllocation;

// The sizes that a command list asks of the rings of the queue that runs it, the largest that any pipeline bound to
// it wants: word k for ring kind k, words 8 to 11 the item sizes of the streams of the geometry-to-copy ring.
constexpr uint32_t kHwlRingSizeWords = 12;
using HwlRingSizes = std::array<uint32_t, kHwlRingSizeWords>;

// The ring kinds, by their word in the ring sizes.
enum class HwlRingKind : uint32_t {
    ComputeScratch = 0,
    GraphicsScratch = 1,
    ExportToGeometry = 2,
    GeometryToCopy = 3,
    TessFactors = 4,
    OffchipTess = 5,
    // A kind of the table that no ring is made for.
    NoRing = 6,
    SamplePositions = 7,
};
constexpr uint32_t kHwlRingKinds = 8;
constexpr uint32_t kHwlStreamItemSizesAt = 8;
constexpr uint32_t kHwlGeometryStreams = 4;

// Raises each word of `sizes` to the other's where that is larger.
void TakeRingMaxima(HwlRingSizes& sizes, std::span<const uint32_t> other);

// GPU memory that the shaders of a queue share, reached through buffer descriptors in the ring set's table. It only
// grows: a smaller requirement never shrinks it. The CPU never reaches it, but for the sample-position table, which
// maps its memory while it writes it.
class HwlRing {
public:
    HwlRing(HwlGpuDevice& device, std::span<uint32_t* const> descriptors, uint32_t units);
    virtual ~HwlRing();
    HwlRing(const HwlRing&) = delete;
    HwlRing& operator=(const HwlRing&) = delete;

    // The bytes that the ring wants for its requirement.
    virtual uint32_t Size() const;
    // Points the descriptors at the memory.
    virtual void UpdateDescriptors() = 0;

    // Frees the old memory and takes memory for the requirement when it is larger than any before. A ring whose
    // growth failed holds no memory, and tries again at the next growth whatever its requirement.
    HwlStatus Grow(uint32_t requirement);

    uint32_t AllocatedBytes() const { return size_; }
    uint32_t Requested() const { return requested_; }
    uint64_t GpuAddress() const;
    bool HasMemory() const { return memory_ != nullptr; }

protected:
    void WriteAddressAndSize(uint32_t* descriptor, uint64_t address, uint32_t records) const;

    HwlGpuDevice& device_;
    uint32_t size_ = 0;
    uint32_t units_ = 0;
    uint32_t requested_ = 0;
    uint32_t usage_ = 0x312;
    uint32_t cpuAccess_ = 0;
    HwlAllocation* memory_ = nullptr;
    std::array<uint32_t*, 5> descriptors_{};
    uint32_t descriptorCount_ = 0;
};

// The scratch memory and rings that the shaders of one submit queue share: a table of their buffer descriptors, whose
// address every stage finds in its user data 0 and 1, and the register packets that say where the table and the rings
// lie, which the queue copies into its preamble. A set whose table could not be mapped has no rings and is never
// grown: creation fails then.
class HwlRingSet {
public:
    static constexpr uint32_t kGraphicsPacketDwords = 56;
    static constexpr uint32_t kComputePacketDwords = 7;
    static constexpr uint32_t kTableEntryBytes = 16;

    HwlRingSet(HwlGpuDevice& device, uint32_t ringCount, uint32_t tableEntries);
    virtual ~HwlRingSet();
    HwlRingSet(const HwlRingSet&) = delete;
    HwlRingSet& operator=(const HwlRingSet&) = delete;

    // OutOfMemory when the table or a ring cannot be had.
    virtual HwlStatus CreateRings();
    // Grows the rings to the requirements, then recomputes the register values; the first failure is returned.
    virtual HwlStatus Grow(const HwlRingSizes& requirements) = 0;
    virtual void CopyPackets(std::span<uint32_t> out) const = 0;

    uint32_t TableEntries() const { return tableEntries_; }
    uint64_t TableAddress() const;
    const HwlRing* Ring(HwlRingKind kind) const;
    // The table's descriptor of an entry, as the CPU wrote it.
    std::span<const uint32_t, 4> TableEntry(uint32_t entry) const;

protected:
    uint32_t* Entry(uint32_t entry) const;
    HwlRing* RingAt(uint32_t kind) const { return kind < ringCount_ ? rings_[kind].get() : nullptr; }
    // The compute scratch word, from the compute scratch ring.
    uint32_t ComputeScratchWord() const;
    uint32_t ScratchWord(HwlRingKind kind) const;
    uint32_t ComputeUnits() const;

    HwlGpuDevice& device_;
    uint32_t ringCount_;
    uint32_t tableEntries_;
    std::array<UniquePtr<HwlRing>, kHwlRingKinds> rings_;
    HwlAllocation* table_ = nullptr;
    uint32_t* mappedTable_ = nullptr;

private:
    UniquePtr<HwlRing> MakeRing(uint32_t kind);
};

// The rings of a direct queue: scratch of both kinds, the rings between the geometry stages, the tessellation rings
// and the sample-position table.
class HwlGfxRingSet final : public HwlRingSet {
public:
    explicit HwlGfxRingSet(HwlGpuDevice& device) : HwlRingSet(device, 8, 13) {}

    HwlStatus CreateRings() override;
    HwlStatus Grow(const HwlRingSizes& requirements) override;
    void CopyPackets(std::span<uint32_t> out) const override;

private:
    void BuildPackets();

    std::array<uint32_t, kGraphicsPacketDwords> packets_{};
};

// The scratch ring of a compute queue, in table entry 1.
class HwlComputeRingSet final : public HwlRingSet {
public:
    explicit HwlComputeRingSet(HwlGpuDevice& device) : HwlRingSet(device, 1, 2) {}

    HwlStatus CreateRings() override;
    HwlStatus Grow(const HwlRingSizes& requirements) override;
    void CopyPackets(std::span<uint32_t> out) const override;

private:
    void BuildPackets();

    std::array<uint32_t, kComputePacketDwords> packets_{};
};

}  // namespace yub
