#pragma once

#include <cstddef>
#include <cstdint>

#include "support/bits.h"

namespace yub::sc {

// What a user-data entry holds.
enum class UserDataKind : uint32_t {
    // One descriptor, or a range of them inside a table.
    Resource = 0,
    Sampler = 1,
    ConstantBuffer = 2,
    VertexBuffer = 3,
    Uav = 4,
    // Values.
    InlineConstants = 5,
    AttributeValue = 6,
    CounterRange = 7,
    GlobalSharedRange = 8,
    GlobalSyncBase = 9,
    // Addresses.
    FetchShader = 16,
    ResourceTable = 17,
    ExtraResourceTable = 18,
    SamplerTable = 19,
    ConstantBufferTable = 20,
    VertexBufferTable = 21,
    StreamOutTable = 22,
    UavTable = 23,
    // The descriptors of the scratch memory and the rings.
    InternalTable = 24,
    // Holds the entries that name it as their parent.
    Table = 25,
    // Tables of the addresses of a split table's chunks.
    IndirectResourceTable = 26,
    IndirectExtraResourceTable = 27,
    IndirectUavTable = 28,
    LdsRingBase = 30,
    // Read by the shader as a user-data operand, such as the first vertex of a draw.
    UserValue = 32,
    // The descriptors of the driver's own constant buffers.
    InternalConstantTable = 33,
    // A sampler taken from ScClientHwInfo::constantSamplers.
    ConstantSampler = 34,
    None = 35,
};

// Where a shader finds one binding: in user-data registers, or in a table reached from them. Pipeline blobs store
// these as they are.
struct UserDataEntry {
    // Fields of `key`.
    static constexpr BitField<0, 24> kSlot{};
    static constexpr BitField<24, 7> kElementDwordsMinusOne{};
    // Of a table: it is reached through a buffer descriptor, not an address.
    static constexpr BitFlag<31> kIsBuffer{};
    // Fields of `key` for inline constants.
    static constexpr BitField<0, 2> kFirstComponent{};
    static constexpr BitField<2, 18> kConstantRow{};
    static constexpr BitField<20, 12> kConstantBuffer{};
    // Fields of `extent`.
    static constexpr BitField<0, 24> kSize{};
    static constexpr BitField<24, 8> kParent{};

    static constexpr uint32_t kUnboundedSize = 0xFFFFFF;

    UserDataKind kind = UserDataKind::Resource;
    uint32_t key = 0;
    // The first register, or the offset in dwords inside the parent.
    uint32_t offset = 0;
    uint32_t extent = 0;
    // Takes the place of the slot as the binding's name under UserDataFlag::DescriptorLayout.
    uint32_t rangeId = 0;

    // The register number of the binding, or the id of a table.
    constexpr uint32_t Slot() const { return kSlot.Get(key); }
    // In dwords.
    constexpr uint32_t Size() const { return kSize.Get(extent); }
    // The id of the table that holds the entry; 0 for user-data registers.
    constexpr uint32_t Parent() const { return kParent.Get(extent); }

    constexpr bool TakesRegisters() const { return Parent() == 0 && kind != UserDataKind::ConstantSampler; }

    constexpr bool operator==(const UserDataEntry&) const = default;
};
static_assert(sizeof(UserDataEntry) == 20 && offsetof(UserDataEntry, extent) == 12);

}  // namespace yub::sc
