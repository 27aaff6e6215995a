#pragma once

#include <array>
#include <cstdint>

#include "compiler/containers/arena_vector.h"
#include "compiler/include/user_data.h"

// Where a shader finds what the driver binds: a tree of classes, of groups within a class, and of slots within a group.
// A binding that has no placed record of its own lies in the table of its class.

namespace yub::sc {

class McInst;

enum class ResourceClass : uint8_t {
    Resources = 0,
    Samplers = 1,
    Uavs = 2,
    ExtraResources = 3,  // Those beyond the client's resource count.
    ConstantBuffers = 4,
    CounterRange = 5,
    GlobalSharedRange = 6,
    FetchShader = 7,
    VertexBuffers = 8,
    StreamOutBuffers = 9,
    GlobalSyncBase = 10,
    Tables = 11,  // Those that other records name as their parents; a group's key is the table's id.
    AttributeValues = 12,
    InternalTable = 13,
    LdsRingBase = 14,
    UserValues = 15,
    InternalConstants = 16,
};

inline constexpr uint32_t kResourceClassCount = 17;

// A descriptor or a value, which the shader uses as it is.
constexpr bool IsValueKind(UserDataKind kind) {
    return kind <= UserDataKind::GlobalSyncBase || kind == UserDataKind::LdsRingBase || kind == UserDataKind::UserValue;
}

// The address of one of the client's tables, or of its fetch shader.
constexpr bool IsAddressKind(UserDataKind kind) {
    return kind >= UserDataKind::FetchShader && kind <= UserDataKind::IndirectUavTable;
}

constexpr bool IsIndirectTableKind(UserDataKind kind) {
    return kind >= UserDataKind::IndirectResourceTable && kind <= UserDataKind::IndirectUavTable;
}

class BindingRecord {
public:
    // Its own kind, or else that of the record above it.
    UserDataKind GetKind() const { return kind != UserDataKind::None || !above_ ? kind : above_->GetKind(); }
    bool IsKindSet() const { return GetKind() != UserDataKind::None; }
    bool IsRegisterClassBinding() const { return IsValueKind(GetKind()); }
    bool InRegisters() const { return parentId == 0; }

    void SetSize(uint32_t dwords) {
        size = dwords;
        viewSize = std::min(dwords, 4u);
    }
    void Place(uint32_t tableId, uint32_t where) {
        parentId = tableId;
        offset = where;
        placed = true;
    }

    const uint32_t key;
    UserDataKind kind = UserDataKind::None;
    uint32_t size = 0;      // In dwords; of a range of descriptors, that of one.
    uint32_t viewSize = 0;  // The dwords that one access reads, by which its registers are aligned.

    bool placed = false;
    uint32_t parentId = 0;        // The table that holds it; 0 for user-data registers.
    uint32_t offset = 0;          // Its first register, or dwords into that table.
    McInst* entryInst = nullptr;  // Defines a record that is in registers.

    bool isBufferDescriptor = false;      // A table that is reached through a buffer descriptor, not an address.
    bool holdsBufferDescriptors = false;  // A table of tables, which are.

    // While the compiler lays the bindings out.
    bool queued = false;
    bool processed = false;

protected:
    BindingRecord(uint32_t key, const BindingRecord* above) : key(key), above_(above) {}

private:
    const BindingRecord* above_;
};

// One row of a constant buffer.
class BindingSlot : public BindingRecord {
public:
    BindingSlot(uint32_t key, const BindingRecord& group) : BindingRecord(key, &group) { SetSize(4); }

    uint32_t startComponent = 0;
    bool marked = false;  // A row of the constant file, which may be given registers of its own.
};

// One descriptor or value, or under a descriptor layout a range of them.
class BindingGroup : public BindingRecord {
public:
    BindingGroup(uint32_t key, const BindingRecord& root, Arena& arena) : BindingRecord(key, &root), slots(arena) {}

    BindingSlot* FindSlot(uint32_t key) const;
    BindingSlot& GetOrCreateSlot(uint32_t key);

    uint32_t firstBinding = 0;        // The shader register that it begins at.
    bool whole = false;               // Not read only through its slots.
    ArenaVector<BindingSlot*> slots;  // By ascending key.
};

class BindingClass : public BindingRecord {
public:
    BindingClass(ResourceClass id, Arena& arena) : BindingRecord(0, nullptr), id(id), groups(arena) {}

    BindingGroup* FindGroup(uint32_t key) const;
    BindingGroup& GetOrCreateGroup(uint32_t key);
    // The group at a position of the key order, or null past the end. Asking past the end adds nothing: an empty
    // entry would break the order that the look-ups search.
    BindingGroup* GroupAt(uint32_t index) const { return groups.ValueAt(index); }
    // Asks for all its bindings in one table, so that they can be indexed.
    void MoveToTable() {
        movedToTable = true;
        SetSize(2);
    }

    const ResourceClass id;
    bool movedToTable = false;
    ArenaVector<BindingGroup*> groups;  // By ascending key.
};

class BindingTables {
public:
    explicit BindingTables(Arena& arena) : arena_(arena) {}

    // The look-ups give null for what was never created.
    BindingClass* FindClass(ResourceClass id) const { return roots_[static_cast<uint32_t>(id)]; }
    BindingGroup* FindClassGroup(ResourceClass id, uint32_t key) const;
    BindingClass& GetOrCreateClass(ResourceClass id);
    BindingGroup& GetOrCreateGroup(ResourceClass id, uint32_t key) {
        return GetOrCreateClass(id).GetOrCreateGroup(key);
    }
    BindingSlot& GetOrCreateBinding(ResourceClass id, uint32_t group, uint32_t slot) {
        return GetOrCreateGroup(id, group).GetOrCreateSlot(slot);
    }

    // Those that exist, in the order of their ids.
    ArenaVector<BindingClass*> Classes() const;

private:
    Arena& arena_;
    std::array<BindingClass*, kResourceClassCount> roots_{};
};

}  // namespace yub::sc
