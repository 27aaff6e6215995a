#pragma once

#include <functional>

// The code that keeps values of one file outside registers: a store of each dword after the definition, a load before
// each use. Scalars go into lanes of vector registers, or into scratch memory; vectors go into scratch memory.

#include "compiler/mcpasses/regalloc/allocator.h"

namespace yub::sc {

// Which store holds the home of a unit: the first unit of its group, the store, and the unit's dword in the group.
struct RaStoreRecord {
    uint32_t unit = 0;
    McInst* store = nullptr;
    uint32_t dwordOffset = 0;
};

class McRaSpillWriter {
public:
    // A group of -1 stands for none: each dword is stored on its own.
    static constexpr int32_t kNoGroup = -1;

    McRaSpillWriter(McRegAllocator& ra, RegFile file, bool alternateBase = false);
    virtual ~McRaSpillWriter() = default;

    // Records how much of the frame the spill code of the unit takes.
    virtual void Finish(McBlock&) {}
    // Stores the values that a dropped merge or phi would have joined, where their definitions are. `held` tells for
    // a source whether its value is still in registers where its edge copy stands.
    virtual void SpillIncoming(McInst&, const std::function<bool(uint32_t)>&) {}
    // Stores dwords `first` to `first + count` of a destination of `def`, the lowest first, right after `after`.
    void SpillRange(McInst& def, uint32_t dst, uint32_t first, uint32_t count, McInst* after, int32_t groupA,
                    int32_t groupB);
    // A load of each dword right before `before` (null: at the end of `block`), into registers from `reg` on, and for
    // more than one a merge that gathers them into a new value; `dst`, when given, becomes the result's destination.
    McInst* EmitReload(uint32_t unit, uint32_t dwords, McBlock& block, McInst* before, int32_t reg, McOperand* dst);

    virtual McInst* StoreDword(McOperand& value, uint32_t dword, McInst* after, int32_t groupA, int32_t groupB) = 0;
    virtual McInst* ReloadDword(const RaStoreRecord& store, uint32_t unit, McBlock& block, McInst* before,
                                int32_t location, McOperand* dst) = 0;

    const RaStoreRecord* StoredBy(uint32_t unit) const;
    // Whether a store keeps the unit: a value that was only computed again where it was used is kept by nothing
    // that a reload could read.
    bool HasHome(uint32_t unit) const;
    // Records where a unit is found; one of a group keeps the first store of the group.
    void NoteStore(uint32_t unit, int32_t group, McInst* store);
    // The reloads and merges made for a unit.
    bool WasReloaded(uint32_t unit) const { return reloads.contains(unit); }

    McRegAllocator& ra;
    RegFile file;
    bool alternateBase;
    ArenaMap<uint32_t, RaStoreRecord> storedBy;
    ArenaMultimap<uint32_t, McInst*> reloads;

protected:
    // Gives the instruction its record and puts it after `after` when there is one, else before `before` in `block`.
    McRaInstInfo& Place(McInst& inst, McBlock& block, McInst* before, McInst* after);
    McOperand* NewValueDst(McInst& inst, RegFile valueFile, uint32_t size);
};

// A scalar dword goes into a lane of a vector register; no memory is used.
class McRaLaneSpillWriter final : public McRaSpillWriter {
public:
    using McRaSpillWriter::McRaSpillWriter;

    McInst* StoreDword(McOperand& value, uint32_t dword, McInst* after, int32_t groupA, int32_t groupB) override;
    McInst* ReloadDword(const RaStoreRecord& store, uint32_t unit, McBlock& block, McInst* before, int32_t location,
                        McOperand* dst) override;
};

// What both writers to scratch memory share: the spill area and the operands that address it.
class McRaMemorySpillWriter : public McRaSpillWriter {
public:
    McRaMemorySpillWriter(McRegAllocator& ra, RegFile file, bool alternateBase = false);

    uint32_t baseRegister = 0;  // Of the scratch token that orders the spill traffic.
    uint32_t baseOffset = 0;    // Where the spill area starts, in slots.
    McInst* baseDefinition = nullptr;
    uint32_t nextSlot = 0;
    McOperand* resource = nullptr;
    McOperand* offset = nullptr;  // The wave's offset into scratch memory.
    McOperand* alternateOffsetA = nullptr;
    McOperand* alternateOffsetB = nullptr;

protected:
    // The slot of a dword: the next one, or its place in the group of the store that holds the group's first unit.
    uint32_t SlotFor(int32_t groupA);
    McOperand* StoreBase() const { return alternateBase ? alternateOffsetA : offset; }
    McOperand* ReloadBase() const { return alternateBase ? alternateOffsetB : offset; }
};

// Scalar dwords go to scratch memory through the scalar unit; the address of each access is made right before it.
class McRaScalarMemorySpillWriter final : public McRaMemorySpillWriter {
public:
    using McRaMemorySpillWriter::McRaMemorySpillWriter;

    void Finish(McBlock& block) override;
    McInst* StoreDword(McOperand& value, uint32_t dword, McInst* after, int32_t groupA, int32_t groupB) override;
    McInst* ReloadDword(const RaStoreRecord& store, uint32_t unit, McBlock& block, McInst* before, int32_t location,
                        McOperand* dst) override;

private:
    // The store's source that keeps the byte offset of the slot.
    static constexpr uint32_t kStoreByteOffsetSrc = 5;

    // Makes `base` + `byteOffset`, leaving SCC as it was when `keepScc`; answers the instruction that defines it.
    template <typename PlaceFn>
    McInst* MakeAddress(McOperand& base, uint32_t byteOffset, bool keepScc, const PlaceFn& place);
};

// Vector dwords go to each lane's scratch memory; an offset that does not fit the instruction comes from a register.
class McRaScratchSpillWriter final : public McRaMemorySpillWriter {
public:
    static constexpr uint32_t kImmediateOffsetLimit = 4096;

    using McRaMemorySpillWriter::McRaMemorySpillWriter;

    void Finish(McBlock& block) override;
    void SpillIncoming(McInst& merge, const std::function<bool(uint32_t)>& held) override;
    McInst* StoreDword(McOperand& value, uint32_t dword, McInst* after, int32_t groupA, int32_t groupB) override;
    McInst* ReloadDword(const RaStoreRecord& store, uint32_t unit, McBlock& block, McInst* before, int32_t location,
                        McOperand* dst) override;
    // Starts a new spill area before this one grows past the immediate offsets, through two adds that the caller has
    // placed; they are removed when there is room.
    void RebaseIfFull(McInst& addA, McInst& addB, uint32_t slots);

    uint32_t slotsBeforeRebase = 0;

private:
    // Copies a dword that an edge copy reads, and that has left the registers, from its home into the slot of the
    // joined value, in front of the edge's copies: through the merge-reload temporary. Answers the store.
    McInst* StoreFromHome(McInst& copy, uint32_t dword, int32_t groupA, int32_t groupB);
};

// After which code for the values of a block's phis goes; null for the very top.
McInst* SpillAnchor(const McBlock& block);

// Finds the scratch descriptor and offsets that spill code addresses memory with. `prologueMerge`, when given,
// defines the descriptor and the offset as its first two destinations.
void FindScratchOperands(McRaMemorySpillWriter& writer, McInst* prologueMerge);

}  // namespace yub::sc
