/*
 * Turns a stage's parameter list into a flat array of user-data elements and a table of slot
 * records that say where arguments are written. The nested Builder decides which parameters stay
 * in user data, places them, moves the rest to a spill table, and joins the top-level and nested
 * elements. Create builds from a description, while CreateFromBlob restores what Save stored, with
 * Load checking sizes and offsets on the way. Save and Load have to agree word for word on order
 * and sizes.
 */
#include "driver/pipeline/hwl/descriptor_layout.h"

#include <algorithm>

#include "driver/pipeline/blob/elf_container.h"
#include "driver/pipeline/blob/section_bytes.h"
#include "support/bits.h"

namespace yub {
namespace {

using sc::UserDataEntry;
using sc::UserDataKind;

// The entry kind of each layout kind.
constexpr std::array<UserDataKind, kLayoutKindCount> kElementKinds = {
    UserDataKind::None,
    UserDataKind::Resource,
    UserDataKind::ConstantBuffer,
    UserDataKind::Sampler,
    UserDataKind::Uav,
    UserDataKind::ResourceTable,
    UserDataKind::ConstantBufferTable,
    UserDataKind::SamplerTable,
    UserDataKind::UavTable,
    UserDataKind::StreamOutTable,
    UserDataKind::Table,
    UserDataKind::UserValue,
    UserDataKind::UserValue,
    UserDataKind::InlineConstants,
    UserDataKind::Resource,
    UserDataKind::Table,
};

using InternalSlots = std::array<uint32_t, HwlDescriptorLayout::kInternalSlotCount>;
constexpr InternalSlots kInternalSlotsA = {250, 251, 255, 256, 252, 128};
constexpr InternalSlots kInternalSlotsB = {0, 1, 5, 6, 2, HwlDescriptorLayout::kRingSamplePositions};

// Generation A's internal table holds the descriptors of these constant buffers.
constexpr uint32_t kFirstInternalBuffer = 250;
constexpr uint32_t kInternalBuffers = 7;
constexpr uint32_t kInternalBufferDwords = 4;

// Both generations begin user data with the internal table and a second two-dword address.
constexpr uint32_t kFixedDwords = 4;
constexpr uint32_t kAddressDwords = 2;
// What may be kept in user data when the spill table's address must follow.
constexpr uint32_t kKeptDwordsBeforeSpill = HwlDescriptorLayout::kUserDataDwords - kAddressDwords;
// Five 32-bit words an element, in the order that Save writes them; the data section has four
// words of header and three for each slot. Load compares section sizes with both constants, so a
// new stored field changes all three places.
constexpr uint32_t kElementBytes = 20;
constexpr uint32_t kDataSectionBytes = 16 + HwlDescriptorLayout::kSlotCount * 12;

// Stored by stage number; the names run in another order.
constexpr std::array<std::string_view, HwlDescriptorLayout::kStageCount> kDataSections = {
    ".hwlVoDescriptorLayoutGSData", ".hwlVoDescriptorLayoutVSData", ".hwlVoDescriptorLayoutPSData",
    ".hwlVoDescriptorLayoutHSData", ".hwlVoDescriptorLayoutDSData", ".hwlVoDescriptorLayoutCSData",
};
// The names are part of the stored format, spelling included: Save and Load index the same table,
// and a renamed section would no longer be found in blobs already stored.
constexpr std::array<std::string_view, HwlDescriptorLayout::kStageCount> kElementSections = {
    ".hwlVoDescriptorLayoutGSDateElement", ".hwlVoDescriptorLayoutVSDateElement", ".hwlVoDescriptorLayoutPSDateElement",
    ".hwlVoDescriptorLayoutHSDateElement", ".hwlVoDescriptorLayoutDSDateElement", ".hwlVoDescriptorLayoutCSDateElement",
};

// Packs slot and element size into the key, total size and parent into the extent. The element
// size is stored less one, so 4 dwords go in as 3, and parent 0 means user data itself.
UserDataEntry Element(UserDataKind kind, uint32_t slot, uint32_t dwordsMinusOne, uint32_t offset, uint32_t size,
                      uint32_t parent, uint32_t extra) {
    return {kind, UserDataEntry::kSlot(slot) | UserDataEntry::kElementDwordsMinusOne(dwordsMinusOne), offset,
            UserDataEntry::kSize(size) | UserDataEntry::kParent(parent), extra};
}

bool TakesPlaceInB(LayoutKind kind) {
    switch (kind) {
    case LayoutKind::Srv:
    case LayoutKind::Cbv:
    case LayoutKind::Sampler:
    case LayoutKind::Uav:
    case LayoutKind::StreamOutTable:
    case LayoutKind::VertexBufferTable:
    case LayoutKind::FirstVertex:
    case LayoutKind::FirstInstance:
    case LayoutKind::RootConstants:
    case LayoutKind::DescriptorTable: return true;
    default: return false;
    }
}

// Relies on the layout kinds from Srv to Uav being consecutive, so a kind inserted between them
// would be accepted too. A descriptor table as a range is refused in this generation.
bool IsRangeKindOfB(LayoutKind kind) {
    return (kind >= LayoutKind::Srv && kind <= LayoutKind::Uav) || kind == LayoutKind::VertexBuffers;
}

}  // namespace

// Lays the parameters out: those that fit in user data in order, then the spill table's address and the rest of
// them inside it. The cut falls where the parameters kept and that address still fit in the stage's 16 user-data
// dwords, so that nothing ever lies past them.
class HwlDescriptorLayout::Builder {
public:
    Builder(HwlDescriptorLayout& layout, const LayoutDesc& desc)
        : layout_(layout), desc_(desc), b_(layout.generation_ == Generation::B) {}

    // Collects top-level and nested elements apart and joins them in Finish, so a failure on the
    // way leaves elements_ alone, though slots may have been written by then. Create drops such a
    // layout.
    HwlStatus Run() {
        uint32_t offset = 0;
        YUB_RETURN_STATUS(Add(top_, Element(UserDataKind::InternalTable, 0, 0, offset, kAddressDwords, 0, 0)));
        if (b_) {
            YUB_RETURN_STATUS(
                Add(top_, Element(UserDataKind::InternalConstantTable, 0, 0, offset + 2, kAddressDwords, 0, 0)));
            nextTable_ = 1;
        } else {
            // Generation A fills dwords 2 and 3 with the address of table 1, whose seven buffers
            // lie four dwords apart: 250 at 0, 256 at 24. Later tables are numbered from 2, in
            // generation B from 1.
            const uint32_t internalTable = 1;
            YUB_RETURN_STATUS(
                Add(top_, Element(UserDataKind::Table, internalTable, 0, offset + 2, kAddressDwords, 0, 0)));
            for (uint32_t i = 0; i < kInternalBuffers; ++i) {
                YUB_RETURN_STATUS(Add(
                    nested_, Element(UserDataKind::ConstantBuffer, kFirstInternalBuffer + i, kInternalBufferDwords - 1,
                                     i * kInternalBufferDwords, kInternalBufferDwords, internalTable, 0)));
            }
            nextTable_ = internalTable + 1;
        }
        offset = kFixedDwords;

        const std::span<const LayoutParam> params = desc_.params;
        const size_t cut = FindCut();
        for (size_t i = 0; i < cut; ++i) {
            // The slot has to be recorded first, because Place moves the offset on. A geometry
            // stage's stream-output table gets a slot but no element and no room.
            SetSlot(params[i], {offset, LayoutSlot::kNotSpilled, params[i].kind});
            if (!IsGeometryStreamOut(params[i])) {
                YUB_RETURN_STATUS(Place(params[i], offset, 0, top_));
            }
        }
        if (cut < params.size()) {
            // The spill table takes its number after the tables kept in user data and before those
            // inside it. FindCut has left room at `offset` for the two dwords of its address.
            const uint32_t spillTable = nextTable_++;
            const uint32_t spillAddress = offset;
            layout_.slots_[kSpillTableSlot] = {spillAddress, LayoutSlot::kNotSpilled, LayoutKind::DescriptorTable};
            YUB_RETURN_STATUS(
                Add(top_, Element(UserDataKind::Table, spillTable, b_ ? 0 : 1, spillAddress, kAddressDwords, 0, 0)));
            uint32_t spillOffset = 0;
            for (size_t i = cut; i < params.size(); ++i) {
                // A spilled parameter is reached in two steps, so its slot holds both the dword of
                // the table's address and its own offset inside the table.
                SetSlot(params[i], {spillAddress, spillOffset, params[i].kind});
                if (!IsGeometryStreamOut(params[i])) {
                    YUB_RETURN_STATUS(Place(params[i], spillOffset, spillTable, nested_));
                }
            }
            layout_.spillBytes_ = 4 * spillOffset;
        }
        return Finish();
    }

private:
    static HwlStatus Add(HeapVector<UserDataEntry>& into, const UserDataEntry& element) {
        return into.PushBack(element) ? HwlStatus::Ok : HwlStatus::OutOfMemory;
    }

    bool IsGeometryStreamOut(const LayoutParam& param) const {
        return desc_.stage == kGeometryStage && param.kind == LayoutKind::StreamOutTable;
    }

    // The first parameter that goes to the spill table, or the count when none does.
    size_t FindCut() const {
        uint32_t total = kFixedDwords;
        const std::span<const LayoutParam> params = desc_.params;
        for (size_t i = 0; i < params.size(); ++i) {
            if (IsGeometryStreamOut(params[i])) {
                continue;
            }
            // The sum goes by sizeDwords, while Place advances by `count` for generation B's root
            // constants and by two dwords for its stream-output table, so the sizes given have to
            // agree with those.
            total += params[i].sizeDwords;
            const bool last = i + 1 == params.size();
            // With sizes 4, 6 and 2 the total runs 8, 14, 16: the last parameter may use all 16
            // dwords, so nothing spills. With 4, 6 and 4 it ends at 18, and the third goes behind
            // an address at dword 14. Parameters after the cut spill too, whatever their size.
            if (total > (last ? kUserDataDwords : kKeptDwordsBeforeSpill)) {
                return i;
            }
        }
        return params.size();
    }

    // Kinds with a slot of their own do not use up a general one, so general slot 0 belongs to the
    // first parameter of another kind, whatever its index. Once the general slots are full,
    // further parameters get no record.
    void SetSlot(const LayoutParam& param, const LayoutSlot& slot) {
        std::array<LayoutSlot, kSlotCount>& slots = layout_.slots_;
        switch (param.kind) {
        case LayoutKind::StreamOutTable:
            // The geometry stage finds the stream-output table where its copy shader's extra element puts it.
            slots[kStreamOutTableSlot] =
                IsGeometryStreamOut(param) ? LayoutSlot{kAddressDwords, LayoutSlot::kNotSpilled, param.kind} : slot;
            break;
        case LayoutKind::VertexBufferTable: slots[kVertexBufferTableSlot] = slot; break;
        case LayoutKind::FirstVertex: slots[kFirstVertexSlot] = slot; break;
        case LayoutKind::FirstInstance: slots[kFirstInstanceSlot] = slot; break;
        default:
            if (generalSlots_ < kGeneralSlots) {
                slots[generalSlots_++] = slot;
            }
            break;
        }
    }

    // Appends the parameter's element at `offset`, inside the table `parent` (0 for user data), and moves the offset
    // past it.
    HwlStatus Place(const LayoutParam& param, uint32_t& offset, uint32_t parent, HeapVector<UserDataEntry>& into) {
        const uint32_t kind = ToUnderlying(param.kind);
        if (kind >= kLayoutKindCount || (b_ && !TakesPlaceInB(param.kind))) {
            return HwlStatus::Unsupported;
        }
        const UserDataKind type = kElementKinds[kind];
        const uint32_t size = param.sizeDwords;
        // Lowering a size of 0 by one would wrap to the largest number.
        const uint32_t minusOne = size == 0 ? 0 : size - 1;
        if (IsTableKind(param.kind)) {
            // The number is taken before the ranges are placed, since they name it as their parent
            // and tables among them need numbers of their own.
            const uint32_t id = nextTable_++;
            YUB_RETURN_STATUS(Add(into, Element(type, id, b_ ? 0 : minusOne, offset, size, parent, 0)));
            YUB_RETURN_STATUS(PlaceRanges(param, id));
        } else if (param.kind == LayoutKind::RootConstants) {
            // The offset moves by the same number that the element states, so the next parameter
            // follows without a gap or an overlap.
            const uint32_t dwords = b_ ? param.count : size;
            YUB_RETURN_STATUS(Add(into, {type, UserDataEntry::kConstantBuffer(param.slot), offset,
                                         UserDataEntry::kSize(dwords) | UserDataEntry::kParent(parent), Extra(param)}));
            offset += dwords;
            return HwlStatus::Ok;
        } else if (b_ && param.kind == LayoutKind::StreamOutTable) {
            YUB_RETURN_STATUS(Add(into, Element(type, 0, 0, offset, kAddressDwords, parent, 0)));
            offset += kAddressDwords;
            return HwlStatus::Ok;
        } else {
            YUB_RETURN_STATUS(Add(into, Element(type, param.slot, minusOne, offset, size, parent, Extra(param))));
        }
        offset += size;
        return HwlStatus::Ok;
    }

    // The ranges of a table, by Direct3D's rules: an offset counts descriptors from the table's start, and an
    // appended range follows the end of the range before it, whichever way that one was placed.
    HwlStatus PlaceRanges(const LayoutParam& table, uint32_t id) {
        // The dword where an appended range would begin. With descriptors of 8 dwords, a first
        // range of three leaves it at 24 and an appended range begins there, while a range with
        // offset 10 begins at dword 80.
        uint64_t next = 0;
        for (const LayoutParam& range : table.ranges) {
            const uint32_t kind = ToUnderlying(range.kind);
            if (kind >= kLayoutKindCount || (b_ && !IsRangeKindOfB(range.kind))) {
                return HwlStatus::Unsupported;
            }
            const UserDataKind type = kElementKinds[kind];
            const uint32_t size = range.sizeDwords;
            const uint32_t minusOne = size == 0 ? 0 : size - 1;
            // An explicit offset is scaled by the range's own descriptor size; 64 bits keep the
            // product from wrapping before the limit is tested.
            const uint64_t start = range.rangeOffset == kAppendedRange ? next : uint64_t{range.rangeOffset} * size;
            if (start > UserDataEntry::kUnboundedSize) {
                return HwlStatus::Unsupported;
            }
            const uint32_t at = static_cast<uint32_t>(start);
            if (IsTableKind(range.kind)) {
                // An inner table occupies just its two-dword address here; its own ranges count
                // from 0 again, under the inner number.
                const uint32_t inner = nextTable_++;
                YUB_RETURN_STATUS(Add(nested_, Element(type, inner, 1, at, kAddressDwords, id, 0)));
                YUB_RETURN_STATUS(PlaceRanges(range, inner));
                next = start + kAddressDwords;
            } else if (range.count == kUnboundedCount) {
                const uint32_t extent = type == UserDataKind::StreamOutTable ? size : UserDataEntry::kUnboundedSize;
                YUB_RETURN_STATUS(Add(nested_, Element(type, range.slot, minusOne, at, extent, id, Extra(range))));
                // An unbounded range moves `next` by one descriptor only.
                next = start + size;
            } else if (b_) {
                // Generation B describes the whole range with one element: 3 descriptors of 8
                // dwords give an extent of 24. The extent must stay below kUnboundedSize, which
                // stands for an unbounded range.
                const uint64_t extent = uint64_t{size} * range.count;
                if (extent >= UserDataEntry::kUnboundedSize) {
                    return HwlStatus::Unsupported;
                }
                YUB_RETURN_STATUS(Add(
                    nested_, Element(type, range.slot, minusOne, at, static_cast<uint32_t>(extent), id, range.extra)));
                next = start + extent;
            } else {
                // Generation A has an element for each descriptor: three of 8 dwords from slot 5,
                // at the table's start, become slots 5, 6 and 7 at dwords 0, 8 and 16. A count of
                // 0 adds none.
                for (uint32_t j = 0; j < range.count; ++j) {
                    YUB_RETURN_STATUS(
                        Add(nested_, Element(type, range.slot + j, minusOne, at + size * j, size, id, 0)));
                }
                next = start + uint64_t{size} * range.count;
            }
        }
        return HwlStatus::Ok;
    }

    uint32_t Extra(const LayoutParam& param) const { return b_ ? param.extra : 0; }

    HwlStatus Finish() {
        HeapVector<UserDataEntry>& elements = layout_.elements_;
        // Top-level elements go first, and topCount_ marks where the nested ones begin; Save
        // stores both counts from that split. If the second append fails, the first is undone.
        if (!elements.Append(top_) || !elements.Append(nested_)) {
            elements.Clear();
            return HwlStatus::OutOfMemory;
        }
        layout_.topCount_ = static_cast<uint32_t>(top_.size());
        return HwlStatus::Ok;
    }

    HwlDescriptorLayout& layout_;
    const LayoutDesc& desc_;
    bool b_;
    uint32_t nextTable_ = 1;
    uint32_t generalSlots_ = 0;
    HeapVector<UserDataEntry> top_;
    HeapVector<UserDataEntry> nested_;
};

HwlDescriptorLayout::HwlDescriptorLayout(Generation generation, HwlGpuDevice* device)
    : generation_(generation),
      internalSlots_(generation == Generation::A ? kInternalSlotsA : kInternalSlotsB),
      device_(device) {}

UniquePtr<HwlDescriptorLayout> HwlDescriptorLayout::Create(Generation generation, HwlGpuDevice* device,
                                                           const LayoutDesc& desc) {
    UniquePtr<HwlDescriptorLayout> layout = New<HwlDescriptorLayout>(generation, device);
    if (!layout || layout->Build(desc) != HwlStatus::Ok) {
        return nullptr;
    }
    return layout;
}

UniquePtr<HwlDescriptorLayout> HwlDescriptorLayout::CreateFromBlob(Generation generation, HwlGpuDevice* device,
                                                                   const ElfContainer& blob, uint32_t stage) {
    UniquePtr<HwlDescriptorLayout> layout = New<HwlDescriptorLayout>(generation, device);
    if (!layout || layout->Load(blob, stage) != HwlStatus::Ok) {
        return nullptr;
    }
    return layout;
}

HwlStatus HwlDescriptorLayout::Build(const LayoutDesc& desc) {
    const HwlStatus status = Builder(*this, desc).Run();
    // The geometry stage's copy shader gets its elements whatever became of the others.
    if (desc.stage == kGeometryStage) {
        MakeGsExtraElements();
    }
    return status;
}

// The two elements stand at dwords 0 and 2, and SetSlot gives the geometry stage's stream-output
// slot the same dword 2, so they must change together. On failure the list is left empty, not half
// filled.
HwlStatus HwlDescriptorLayout::MakeGsExtraElements() {
    gsExtra_.Clear();
    if (!gsExtra_.PushBack(Element(UserDataKind::InternalTable, 0, 0, 0, kAddressDwords, 0, 0)) ||
        !gsExtra_.PushBack(Element(UserDataKind::StreamOutTable, 0, 0, kAddressDwords, kAddressDwords, 0, 0))) {
        gsExtra_.Clear();
        return HwlStatus::OutOfMemory;
    }
    return HwlStatus::Ok;
}

HwlStatus HwlDescriptorLayout::Save(ElfContainer& blob, uint32_t stage) const {
    if (stage >= kStageCount) {
        return HwlStatus::InvalidValue;
    }
    SectionBuilder data;
    data.U32(topCount_).U32(static_cast<uint32_t>(elements_.size()) - topCount_);
    data.U32(static_cast<uint32_t>(gsExtra_.size())).U32(spillBytes_);
    for (const LayoutSlot& slot : slots_) {
        data.U32(slot.userDataOffset).U32(slot.spillOffset).U32(ToUnderlying(slot.kind));
    }
    if (!data.Ok()) {
        return HwlStatus::OutOfMemory;
    }
    YUB_RETURN_STATUS(blob.AddSection(kDataSections[stage], data.Data()));
    // Without elements no second section is written; Load looks for one only when the stored top
    // count is not 0.
    if (elements_.empty()) {
        return HwlStatus::Ok;
    }
    SectionBuilder elements;
    for (const UserDataEntry& element : elements_) {
        elements.U32(ToUnderlying(element.kind)).U32(element.key).U32(element.offset);
        elements.U32(element.extent).U32(element.rangeId);
    }
    return elements.Ok() ? blob.AddSection(kElementSections[stage], elements.Data()) : HwlStatus::OutOfMemory;
}

// Writes into the layout as it reads, so a refused blob can leave it partly filled; CreateFromBlob
// discards it then.
HwlStatus HwlDescriptorLayout::Load(const ElfContainer& blob, uint32_t stage) {
    if (stage >= kStageCount) {
        return HwlStatus::InvalidValue;
    }
    const BlobSection* dataSection = blob.FindSection(kDataSections[stage]);
    if (!dataSection || dataSection->data.size() != kDataSectionBytes) {
        return HwlStatus::MissingData;
    }
    SectionFields data(dataSection->data);
    const uint32_t topCount = data.U32();
    const uint32_t nestedCount = data.U32();
    data.U32();  // The copy shader's elements are made again.
    // Read before the slots, since IsPlausible measures their spill offsets against it.
    spillBytes_ = data.U32();
    std::array<uint32_t, 3 * kSlotCount> slotWords;
    data.U32s(slotWords);
    for (uint32_t i = 0; i < kSlotCount; ++i) {
        slots_[i] = {slotWords[3 * i], slotWords[3 * i + 1], static_cast<LayoutKind>(slotWords[3 * i + 2])};
        if (!IsPlausible(slots_[i])) {
            return HwlStatus::MissingData;
        }
    }
    const uint64_t count = uint64_t{topCount} + nestedCount;
    elements_.Clear();
    if (topCount != 0) {
        const BlobSection* elementSection = blob.FindSection(kElementSections[stage]);
        // The exact match also bounds the allocation below: the count cannot exceed what the
        // section really holds. The 64-bit sum above keeps two large counts from wrapping to a
        // small one.
        if (!elementSection || elementSection->data.size() != count * kElementBytes) {
            return HwlStatus::MissingData;
        }
        if (!elements_.Resize(count)) {
            return HwlStatus::OutOfMemory;
        }
        SectionFields fields(elementSection->data);
        for (UserDataEntry& element : elements_) {
            element.kind = static_cast<UserDataKind>(fields.U32());
            element.key = fields.U32();
            element.offset = fields.U32();
            element.extent = fields.U32();
            element.rangeId = fields.U32();
        }
    } else if (nestedCount != 0) {
        return HwlStatus::MissingData;
    }
    topCount_ = topCount;
    for (const UserDataEntry& element : TopElements()) {
        // An element at dword 14 with a size of 2 ends at 16 and passes; at dword 15 it would end
        // at 17 and the blob is refused.
        if (uint64_t{element.offset} + element.Size() > kUserDataDwords) {
            return HwlStatus::MissingData;
        }
    }
    if (stage == kGeometryStage) {
        MakeGsExtraElements();
    }
    return HwlStatus::Ok;
}

// The command list writes root arguments where a slot record says: a loaded one must lie in user data, or in the
// spill table, as a built one does.
bool HwlDescriptorLayout::IsPlausible(const LayoutSlot& slot) const {
    // An unplaced slot may not claim a spill offset; its kind is not looked at.
    if (slot.userDataOffset == LayoutSlot::kUnplaced) {
        return slot.spillOffset == LayoutSlot::kNotSpilled;
    }
    // Spill offsets count dwords and spillBytes_ counts bytes, so offset 10 is tested as 40.
    // Widening first keeps a huge offset from wrapping under the limit.
    return slot.userDataOffset < kUserDataDwords && ToUnderlying(slot.kind) < kLayoutKindCount &&
           (slot.spillOffset == LayoutSlot::kNotSpilled || uint64_t{slot.spillOffset} * 4 <= spillBytes_);
}

// Compares contents, in order, except for the device, which must be the same object. A null
// `other` is unequal.
bool HwlDescriptorLayout::IsEqual(const HwlDescriptorLayout* other) const {
    return other && generation_ == other->generation_ && internalSlots_ == other->internalSlots_ &&
           device_ == other->device_ && topCount_ == other->topCount_ && slots_ == other->slots_ &&
           spillBytes_ == other->spillBytes_ && std::ranges::equal(elements_, other->elements_) &&
           std::ranges::equal(gsExtra_, other->gsExtra_);
}

}  // namespace yub
