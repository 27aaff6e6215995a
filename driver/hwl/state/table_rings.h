#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "compiler/include/user_data.h"
#include "driver/core/heap.h"
#include "driver/hwl/state/ring_pool.h"
#include "platform/ddi/hresult.h"

namespace yub {

class HwlCmdBuf;
class HwlDevice;

// The tables of a stage that live in rings, by their kind in the constant RAM.
enum class TableKind : uint32_t { ConstantBuffers = 0, Resources = 1, Samplers = 2, VertexBuffers = 3, Uavs = 4 };
inline constexpr uint32_t kTableKinds = 5;

// Before a draw, a table whose entries changed is copied out of the constant RAM into a fresh block of ring memory,
// and the block's address goes to the user-data registers of the stages that read the table. A block is never written
// again once handed out: the GPU may still read it for earlier draws.
class HwlTableRing {
public:
    explicit HwlTableRing(HwlDevice& device) : device_(device) {}
    ~HwlTableRing();
    HwlTableRing(const HwlTableRing&) = delete;
    HwlTableRing& operator=(const HwlTableRing&) = delete;

    // `index` is the kind code of the table in the constant RAM. E_OUTOFMEMORY without ring memory.
    HResult Init(uint32_t index);
    // Copies the table out when an entry that `mask` selects is pending, and clears those entries in `pending`.
    HResult Commit(uint64_t mask, uint64_t& pending);
    // Copies the table into a fresh block, large enough for the highest entry that `mask` selects.
    HResult Allocate(uint64_t mask);
    // Writes the block's address into two user-data registers (offsets from the shader-register base).
    void EmitAddress(HwlCmdBuf& buffer, bool graphics, uint32_t reg) const;
    // The block's address as the two user-data dwords that point at it.
    std::span<const uint32_t, 2> Address() const { return address_; }
    void AddReference(HwlCmdBuf& buffer);
    // The next use lists the block again, as in a fresh chunk.
    void Invalidate() { needsReference_ = true; }

    uint32_t Index() const { return index_; }
    uint32_t EntryCount() const { return entryCount_; }
    const RingPool::Block& Block() const { return block_; }
    bool HasBlock() const { return block_.memory != nullptr; }
    bool NeedsReference() const { return needsReference_; }

private:
    // A block, waiting for the GPU to finish with one when the ring is full; false when none came.
    bool TakeBlock(uint64_t bytes, RingPool::Block& out);

    HwlDevice& device_;
    uint32_t index_ = 0;
    RingPool* pool_ = nullptr;
    RingPool::Record record_;
    RingPool::Block block_;
    uint32_t entryCount_ = 0;
    std::array<uint32_t, 2> address_{};
    bool needsReference_ = false;
};

// What a stage's hardware object reads through the tables.
struct HwlStageTableUse {
    // Its user-data entries, and the absolute register of entry offset 0.
    std::span<const sc::UserDataEntry> userData;
    uint32_t userDataBase = 0;
    // Of the copy stage of a geometry object.
    std::span<const sc::UserDataEntry> copyUserData;
    // The entries of each table kind that it reads; resources and unordered-access views one bit to two slots.
    std::array<uint64_t, kTableKinds> masks{};
    // The fetch program reads the vertex-buffer table.
    bool readsVertexBuffers = false;
};

// The stand-alone rings of the device's global tables, by their kind in the constant RAM: the shader rings, the
// stream-output targets, the unordered views of the stages other than compute (with the unordered targets of the
// pixel stage), and the compute stage's unordered views.
enum class GlobalTable : uint32_t { Internal = 0, StreamOut = 1, OtherViews = 2, ComputeViews = 3 };
// The global table of the unordered views that a stage (a DDI stage number) reads.
constexpr GlobalTable UnorderedViewsTableOf(uint32_t stage) {
    return stage != 0 ? GlobalTable::OtherViews : GlobalTable::ComputeViews;
}
inline constexpr uint32_t kGlobalTables = 4;
using GlobalTableRings = std::array<UniquePtr<HwlTableRing>, kGlobalTables>;

// The table rings of one shader stage, one per table kind that the stage has.
class HwlStageRings {
public:
    using PendingMasks = std::array<uint64_t, kTableKinds>;

    explicit HwlStageRings(HwlDevice& device) : device_(device) {}
    virtual ~HwlStageRings() = default;
    HwlStageRings(const HwlStageRings&) = delete;
    HwlStageRings& operator=(const HwlStageRings&) = delete;

    HResult Init(uint32_t stage);
    // Copies out what changed of the tables the stage reads and points its user-data registers at them.
    virtual HResult Commit(PendingMasks& pending, const HwlStageTableUse& use, uint64_t vertexBufferMask,
                           const GlobalTableRings& globals);

    void AddReferences(HwlCmdBuf& buffer);
    void Invalidate();
    HwlTableRing* Ring(TableKind kind) const { return rings_[ToUnderlying(kind)].get(); }
    uint32_t Stage() const { return stage_; }

protected:
    // The kinds that the stage's constant RAM has.
    virtual std::span<const TableKind> Kinds() const;
    // Writes one descriptor of the table of `kindCode` into the registers from `reg` on.
    void WriteDescriptor(HwlCmdBuf& buffer, uint32_t kindCode, const sc::UserDataEntry& entry, uint32_t reg) const;

    HwlDevice& device_;
    uint32_t stage_ = 0;
    std::array<UniquePtr<HwlTableRing>, kTableKinds> rings_{};
};

// The vertex stage also reads the vertex-buffer table.
class HwlStageRingsVertex : public HwlStageRings {
public:
    using HwlStageRings::HwlStageRings;

protected:
    std::span<const TableKind> Kinds() const override;
};

// Pixel and compute stages also read unordered-access views.
class HwlStageRingsWithKind4 : public HwlStageRings {
public:
    using HwlStageRings::HwlStageRings;

protected:
    std::span<const TableKind> Kinds() const override;
};

// The geometry stage's copy stage reads the global tables of the shader rings and of stream output.
class HwlStageRingsGeometry : public HwlStageRings {
public:
    using HwlStageRings::HwlStageRings;

    HResult Commit(PendingMasks& pending, const HwlStageTableUse& use, uint64_t vertexBufferMask,
                   const GlobalTableRings& globals) override;
};

}  // namespace yub
