// Enters the client's user-data entries into the binding tables.

#include "compiler/lower/hwstage/bindings/resource_classes.h"
#include "compiler/lower/hwstage/bindings/user_data_layout.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/target/mc_target.h"

namespace yub::sc {
namespace {

// The class of an entry that stands for one group.
std::optional<ResourceClass> GroupClassOf(UserDataKind kind) {
    // Other kinds give nullopt, which makes ApplyUserDataEntry turn to WholeClassOf.
    // ConstantSampler shares the class of Sampler; the record keeps the entry's own kind, by which
    // LayoutUserData tells the two apart.
    switch (kind) {
    case UserDataKind::Resource: return ResourceClass::Resources;
    case UserDataKind::Sampler:
    case UserDataKind::ConstantSampler: return ResourceClass::Samplers;
    case UserDataKind::ConstantBuffer: return ResourceClass::ConstantBuffers;
    case UserDataKind::VertexBuffer: return ResourceClass::VertexBuffers;
    case UserDataKind::Uav: return ResourceClass::Uavs;
    case UserDataKind::AttributeValue: return ResourceClass::AttributeValues;
    case UserDataKind::Table: return ResourceClass::Tables;
    case UserDataKind::UserValue: return ResourceClass::UserValues;
    default: return std::nullopt;
    }
}

// The class that an entry stands for as a whole.
std::optional<ResourceClass> WholeClassOf(UserDataKind kind) {
    // The class table knows LdsRingBase just as a group kind, which the loop does not compare.
    if (kind == UserDataKind::LdsRingBase) {
        return ResourceClass::LdsRingBase;
    }
    // None must not enter the comparison: it fills the unused places of the table and would match
    // the first class without an indirect form.
    for (uint8_t i = 0; i < kResourceClassCount && kind != UserDataKind::None; ++i) {
        const ResourceClassInfo& info = InfoOf(ResourceClass{i});
        if (kind == info.wholeKind || kind == info.indirectKind) {
            return ResourceClass{i};
        }
    }
    return std::nullopt;
}

// A binding may be listed twice; a place in registers wins over one in a table.
bool Place(BindingRecord& record, const UserDataEntry& entry, uint32_t size, uint32_t offset) {
    // An entry for registers, with parent 0, always goes through, also over an earlier one. False
    // tells the caller to leave its own fields alone.
    if (record.placed && entry.Parent() != 0) {
        return false;
    }
    record.kind = entry.kind;
    record.SetSize(size);
    record.Place(entry.Parent(), offset);
    return true;
}

// With a descriptor layout, the four classes of ranges are keyed by range id and take their
// element size from the entry's key, where a stored 7 means 8 dwords. Otherwise the slot is the
// key and the entry's own size counts.
void ApplyGroup(HwStageLowering& lowering, ResourceClass id, const UserDataEntry& entry) {
    const bool isRange =
        lowering.target.UsesDescriptorLayout() && (id == ResourceClass::Resources || id == ResourceClass::Samplers ||
                                                   id == ResourceClass::Uavs || id == ResourceClass::ConstantBuffers);
    BindingGroup& group = lowering.bindings.GetOrCreateGroup(id, isRange ? entry.rangeId : entry.Slot());
    const uint32_t size = isRange ? UserDataEntry::kElementDwordsMinusOne.Get(entry.key) + 1 : entry.Size();
    if (Place(group, entry, size, entry.offset)) {
        group.firstBinding = entry.Slot();
        group.isBufferDescriptor = id == ResourceClass::Tables && UserDataEntry::kIsBuffer.Get(entry.key);
    }
}

void ApplyInlineConstants(HwStageLowering& lowering, const UserDataEntry& entry) {
    const uint32_t buffer = UserDataEntry::kConstantBuffer.Get(entry.key);
    if (lowering.target.UsesDescriptorLayout()) {
        BindingGroup& group = lowering.bindings.GetOrCreateGroup(ResourceClass::ConstantBuffers, entry.rangeId);
        if (Place(group, entry, entry.Size(), entry.offset)) {
            group.firstBinding = buffer;
        }
        return;
    }

    // The first row holds the components from the first one on; its dwords are those that the entry gives of it.
    uint32_t row = UserDataEntry::kConstantRow.Get(entry.key);
    uint32_t component = UserDataEntry::kFirstComponent.Get(entry.key);
    // An entry of 6 dwords at offset 8 that starts at component 2 gives a row of 2 dwords at 8,
    // then one of 4 at 10. The exchange steps by the old component and clears it, as later rows
    // start at component 0.
    for (uint32_t done = 0; done < entry.Size(); done += 4 - std::exchange(component, 0)) {
        BindingSlot& slot = lowering.bindings.GetOrCreateBinding(ResourceClass::ConstantBuffers, buffer, row++);
        if (Place(slot, entry, std::min(entry.Size() - done, 4 - component), entry.offset + done)) {
            slot.startComponent = component;
        }
    }
}

void ApplyUserDataEntry(HwStageLowering& lowering, const UserDataEntry& entry) {
    // The offset of such an entry is a register number, so its end can be compared with
    // userDataEnd. The larger is kept because entries need not come in order.
    if (entry.TakesRegisters()) {
        lowering.Layout().RaiseScalarRegisters(entry.offset + entry.Size());
        lowering.userDataEnd = std::max(lowering.userDataEnd, entry.offset + entry.Size());
    }
    // An entry of a kind that none of the three branches knows adds no binding, but its registers
    // stay counted.
    if (entry.kind == UserDataKind::InlineConstants) {
        ApplyInlineConstants(lowering, entry);
    } else if (const std::optional<ResourceClass> id = GroupClassOf(entry.kind)) {
        ApplyGroup(lowering, *id, entry);
    } else if (const std::optional<ResourceClass> whole = WholeClassOf(entry.kind)) {
        BindingClass& root = lowering.bindings.GetOrCreateClass(*whole);
        if (Place(root, entry, entry.Size(), entry.offset)) {
            root.isBufferDescriptor = entry.Size() == 4;
            root.holdsBufferDescriptors = UserDataEntry::kIsBuffer.Get(entry.key);
        }
    }
}

// A constant buffer whose rows follow each other in one place can be indexed there. Indexing counts from the start of
// row 0, so the rows must begin with it.
void JoinRows(BindingGroup& buffer) {
    if (buffer.placed || buffer.slots.Empty()) {
        return;
    }
    const BindingSlot& first = *buffer.slots.Front();
    if (first.key != 0 || first.startComponent != 0) {
        return;
    }
    uint32_t size = 0;
    for (uint32_t i = 0; i < buffer.slots.Size(); ++i) {
        const BindingSlot* row = buffer.slots[i];
        // Only the last row may be short. Rows 0 to 2 of 4, 4 and 2 dwords at offsets 16, 20 and
        // 24 join to 10 dwords at 16; a missing row, a gap or another parent leaves the buffer as
        // it was.
        const bool complete = row->size == 4 || row == buffer.slots.Back();
        if (!row->placed || !complete || row->key != i || row->parentId != first.parentId ||
            row->offset != first.offset + size) {
            return;
        }
        size += row->size;
    }
    buffer.kind = first.kind;
    buffer.size = size;
    buffer.viewSize = first.viewSize;
    buffer.Place(first.parentId, first.offset);
}

}  // namespace

void ApplyClientLayout(HwStageLowering& lowering) {
    for (ScUserDataEntries entries : {lowering.client.userData, lowering.client.tableEntries}) {
        for (const UserDataEntry& entry : entries) {
            ApplyUserDataEntry(lowering, entry);
        }
    }
    BindingClass* buffers = lowering.bindings.FindClass(ResourceClass::ConstantBuffers);
    if (buffers && lowering.compiler.IsFlagOn(Option::DynamicConstantBuffers)) {
        // Runs after all entries are in, since the rows of one buffer may come from several of
        // them.
        for (BindingGroup* buffer : buffers->groups) {
            JoinRows(*buffer);
        }
    }
    // The entries came from the client, so both lists count as full, and LayoutUserData reports
    // none in addition.
    lowering.Func().userDataEntryCount = static_cast<uint32_t>(lowering.client.userData.size());
    lowering.Func().memoryTableEntryCount = static_cast<uint32_t>(lowering.client.tableEntries.size());
}

}  // namespace yub::sc
