// The layout that the compiler chooses when the client gives none. Each class is passed either descriptor by descriptor
// or as the address of a table. As much as fits goes into user-data registers, and the rest into one table in memory.

#include <numeric>

#include "compiler/containers/bit_vector.h"
#include "compiler/lower/hwstage/bindings/resource_classes.h"
#include "compiler/lower/hwstage/bindings/user_data_layout.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mc/target/mc_target.h"

namespace yub::sc {
namespace {

using enum ResourceClass;
using Flag = UserDataFlag;
using Kind = UserDataKind;

// Both the group id of the table in Tables and the parent id of the records placed in it. It must
// differ from 0, which PlaceInRegisters uses as the parent of records in registers.
constexpr uint32_t kMemoryTableId = 1;
constexpr uint32_t kAddressDwords = 2;

// The classes that may be of any size, in the order in which they get registers.
constexpr ResourceClass kOpenClasses[] = {Resources,     Samplers,         Uavs,      ConstantBuffers, ExtraResources,
                                          VertexBuffers, StreamOutBuffers, UserValues};

uint32_t TotalSize(const BindingClass& root) {
    if (root.groups.Empty()) {
        return root.size;
    }
    return std::transform_reduce(root.groups.begin(), root.groups.end(), 0u, std::plus(),
                                 std::mem_fn(&BindingGroup::size));
}

// The one row of the constant file that is all that the shader reads of it; it is passed in place of the descriptor.
BindingSlot* SoleRow(const BindingGroup& group) {
    return group.slots.Size() == 1 && !group.whole && group.slots.Front()->marked ? group.slots.Front() : nullptr;
}

// Works in three steps on shared counters: it adds up what the shader needs, settles the form of
// each class, and only then gives out places. An object serves one Run, since nothing resets the
// queue and the entry counts.
class LayoutChooser {
public:
    // Member order matters: demand_ is initialized from nextRegister_, so nextRegister_ must stay
    // declared before it. Both start after the registers already taken; with userDataEnd three
    // past the first user-data register, both are 3.
    explicit LayoutChooser(HwStageLowering& lowering)
        : lowering_(lowering),
          client_(lowering.client),
          tables_(lowering.bindings),
          registerCount_(lowering.HwInfo().MaxUserDataSgprs()),
          nextRegister_(lowering.userDataEnd - McIsa::FirstUserDataSgpr()),
          demand_(nextRegister_),
          queue_(lowering.arena) {}

    uint32_t Run() {
        CountFixedBindings();
        ForEach(kOpenClasses, [&](BindingClass& root) { CountClassDemand(root); });
        if (const BindingClass* values = tables_.FindClass(AttributeValues)) {
            demand_ += values->groups.Size();
            entries_ += values->groups.Size();
        }
        if (!FitsRegisters() &&
            (MayUseMemory(Flag::DescriptorsInMemory) || MayUseMemory(Flag::TableAddressesInMemory))) {
            memoryTable_ = &tables_.GetOrCreateGroup(Tables, kMemoryTableId);
            memoryTable_->kind = Kind::Table;
            memoryTable_->SetSize(kAddressDwords);
            demand_ += kAddressDwords;
        }
        MoveLargestClassesToTables();
        std::ranges::for_each(tables_.Classes(), [&](BindingClass* root) { SettleKinds(*root); });

        // These take registers at once from nextRegister_, so they must be placed before
        // QueueForRegisters restarts its count from there.
        PlaceLeadingAddresses();
        QueueForRegisters();
        PlaceQueue();
        PlaceRestInMemory();
        return McIsa::FirstUserDataSgpr() + nextRegister_;
    }

private:
    bool Has(Flag flag) const { return client_.userDataFlags.Has(flag); }
    bool MayUseMemory(Flag flag) const { return Has(flag) && !client_.tableEntries.empty(); }
    [[noreturn]] void Fail() const { lowering_.compiler.Abort(ScStatus::UserDataDoesNotFit); }

    template <size_t N, typename Visit>
    void ForEach(const ResourceClass (&ids)[N], Visit visit) {
        for (ResourceClass id : ids) {
            if (BindingClass* root = tables_.FindClass(id)) {
                visit(*root);
            }
        }
    }

    // What is needed.

    void CountWhole(BindingClass& root, Kind kind, uint32_t size) {
        // Setting the kind also takes the class out of later choices: MoveLargestClassesToTables
        // and SettleKinds both pass over a class whose kind is set.
        root.kind = kind;
        root.SetSize(size);
        demand_ += size;
        ++entries_;
    }

    bool NeedsInternalTable() const {
        const ScCompiler& compiler = lowering_.compiler;
        const McTarget& target = lowering_.target;
        const bool usesRings = client_.stage == HwStage::Hull || client_.stage == HwStage::Export ||
                               client_.stage == HwStage::Geometry || target.ParametersInMemory() ||
                               target.OffchipMode() != TessOffchipMode::OnChip;
        return usesRings || compiler.IsFlagOn(Option::RegisterSpilling) || compiler.WantsDebugCode() ||
               lowering_.Layout().ScratchEnd() > 0 || tables_.FindClass(ExtraResources) ||
               tables_.FindClass(FetchShader);
    }

    void CountFixedBindings() {
        if (lowering_.Stage() == ShaderStage::Geometry && lowering_.target.GeometryRingsInLds()) {
            CountWhole(tables_.GetOrCreateClass(LdsRingBase), Kind::LdsRingBase, 1);
        }
        if (NeedsInternalTable()) {
            tables_.GetOrCreateClass(InternalTable);
        }
        ForEach({FetchShader, CounterRange, GlobalSharedRange, GlobalSyncBase, InternalTable},
                [&](BindingClass& root) { CountWhole(root, InfoOf(root.id).wholeKind, InfoOf(root.id).wholeSize); });
    }

    bool IsIndirect(ResourceClass id) const {
        return (id == Resources && Has(Flag::IndirectResourceTable)) || (id == Uavs && Has(Flag::IndirectUavTable)) ||
               (id == ExtraResources && Has(Flag::IndirectExtraResourceTable));
    }

    // Ends either with the class counted as one address of two dwords, or with its groups counted
    // one by one and the class's own kind left open for SettleKinds.
    void CountClassDemand(BindingClass& root) {
        const ResourceClassInfo& info = InfoOf(root.id);
        if (IsIndirect(root.id)) {
            return CountWhole(root, info.indirectKind, kAddressDwords);
        }
        const bool singly = Has(Flag::DescriptorsInRegisters) || MayUseMemory(Flag::DescriptorsInMemory);
        // VertexBuffers has no group form and always ends here; UserValues has no whole form and
        // never does.
        if (info.wholeKind != Kind::None && (info.groupKind == Kind::None || root.movedToTable || !singly)) {
            return CountWhole(root, info.wholeKind, kAddressDwords);
        }
        const bool mayBecomeTable = root.id != UserValues && (Has(Flag::TableAddressesInRegisters) ||
                                                              MayUseMemory(Flag::TableAddressesInMemory));
        for (BindingGroup* group : root.groups) {
            demand_ += group->size != 0 ? group->size : DefaultGroupSize(root.id, client_);
            ++entries_;
            if (!mayBecomeTable) {
                group->kind = info.groupKind;
            }
        }
    }

    // The count alone is not enough: a class already fixed to a form that the client does not
    // allow in registers makes the answer false even when there is room.
    bool FitsRegisters() const {
        return demand_ <= registerCount_ && std::ranges::none_of(tables_.Classes(), [&](const BindingClass* root) {
                   return (IsValueKind(root->kind) && !Has(Flag::DescriptorsInRegisters)) ||
                          (IsAddressKind(root->kind) && !Has(Flag::TableAddressesInRegisters));
               });
    }

    // Which form each class takes.

    void MoveLargestClassesToTables() {
        ArenaVector<BindingClass*> classes = tables_.Classes();
        classes.RemoveIf([](const BindingClass* root) {
            return root->IsKindSet() || root->id == Tables || InfoOf(root->id).wholeKind == Kind::None ||
                   TotalSize(*root) == 0;
        });
        // Compares dwords with dwords, hence the division: 16 registers and 256 bytes of table
        // hold 80 dwords. The number of entries is a second limit, which many small bindings can
        // reach first.
        const auto tooMuch = [&] {
            return demand_ > registerCount_ + client_.memoryTableBytes / 4 ||
                   entries_ > client_.userData.size() + client_.tableEntries.size();
        };
        while (!classes.Empty() && tooMuch()) {
            BindingClass* root = *std::ranges::max_element(classes, {}, [](auto* each) { return TotalSize(*each); });
            classes.Remove(root);
            // The old amounts come off before CountWhole overwrites the class's size. Three groups
            // of 8 dwords give up 24 dwords and 3 entries, then cost 2 dwords and 1 entry as a
            // table address.
            demand_ -= TotalSize(*root);
            entries_ -= root->groups.Size();
            root->MoveToTable();
            CountWhole(*root, InfoOf(root->id).wholeKind, kAddressDwords);
            for (BindingGroup* group : root->groups) {
                group->kind = Kind::None;
            }
        }
    }

    void SettleKinds(BindingClass& root) {
        const ResourceClassInfo& info = InfoOf(root.id);
        if (root.IsKindSet()) {
            return;
        }
        // The client's permission for memory counts only if Run has made the table. A class
        // without a table form has no other way than group by group.
        const bool singly = Has(Flag::DescriptorsInRegisters) || (Has(Flag::DescriptorsInMemory) && memoryTable_) ||
                            info.wholeKind == Kind::None;
        if (root.movedToTable || root.groups.Empty() || info.groupKind == Kind::None || !singly) {
            root.kind = info.wholeKind;
            root.SetSize(root.size != 0 ? root.size : info.wholeSize);
            return;
        }
        for (BindingGroup* group : root.groups) {
            if (!group->IsKindSet()) {
                group->kind = SoleRow(*group) ? Kind::InlineConstants : info.groupKind;
            }
            if (group->size == 0) {
                group->SetSize(DefaultGroupSize(root.id, client_));
            }
        }
        root.kind = info.groupKind;
        // The groups carry the dwords now, so the class's own record takes none.
        root.SetSize(0);
    }

    // Registers.

    void PlaceInRegisters(BindingRecord& record, uint32_t first) {
        // Registers and the client's user-data entries run out separately, so both are checked.
        // Fail does not return, so nothing past either limit is placed.
        if (++registerEntries_ > client_.userData.size() || first + record.size > registerCount_) {
            Fail();
        }
        record.Place(0, McIsa::FirstUserDataSgpr() + first);
        // The queue may fill a hole below the highest register in use: after a record in 4 to 7,
        // one of two dwords at 2 must leave this at 8.
        nextRegister_ = std::max(nextRegister_, first + record.size);
    }

    void PlaceLeadingAddresses() {
        ForEach({FetchShader, VertexBuffers, InternalTable, StreamOutBuffers},
                [&](BindingClass& root) { PlaceInRegisters(root, nextRegister_); });
    }

    void Queue(BindingRecord& record) {
        record.queued = true;
        demand_ += record.size;
        queue_.PushBack(&record);
    }

    bool TryQueue(BindingRecord& record) {
        const bool fits = demand_ + record.size <= registerCount_;
        if (fits) {
            Queue(record);
        }
        return fits;
    }

    // Stops at the first group that does not fit. With 10 registers left and three groups of 4
    // dwords, two are queued and the third stays for PlaceRestInMemory, since the class is marked
    // as processed only when all its groups got through.
    void QueueGroups(BindingClass& root) {
        for (BindingGroup* group : root.groups) {
            BindingSlot* row = SoleRow(*group);
            if (!(row ? TryQueue(*row) : TryQueue(*group))) {
                return;
            }
            // The row is queued in the group's stead. Size 0 and the processed mark keep the group
            // from being placed in memory as well.
            if (row) {
                group->kind = Kind::InlineConstants;
                group->SetSize(0);
                group->processed = true;
            }
        }
        root.processed = true;
    }

    void QueueForRegisters() {
        // From here on demand_ no longer estimates everything the shader needs, but counts
        // registers that are taken or promised.
        demand_ = nextRegister_;
        // Queued without a test for room, because whatever does not fit later is reached through
        // this address; PlaceQueue aborts if it finds no registers for it.
        if (memoryTable_) {
            Queue(*memoryTable_);
        }
        ForEach({CounterRange, GlobalSharedRange, GlobalSyncBase, LdsRingBase},
                [&](BindingClass& root) { Queue(root); });

        // Once one address does not fit, no later class is tried, so the order of kOpenClasses is
        // also the order of precedence.
        bool room = Has(Flag::TableAddressesInRegisters);
        ForEach(kOpenClasses, [&](BindingClass& root) {
            if (room && !root.placed && IsAddressKind(root.kind)) {
                room = TryQueue(root);
            }
        });
        for (BindingClass* root : tables_.Classes()) {
            // A class without a table form cannot be reached by an address, so it may take
            // registers whatever the flags say.
            const bool allowed = Has(Flag::DescriptorsInRegisters) || InfoOf(root->id).wholeKind == Kind::None;
            if (allowed && !root->queued && !root->placed && IsValueKind(root->kind)) {
                QueueGroups(*root);
            }
        }
    }

    // The most strictly aligned go first.
    void PlaceQueue() {
        BitVector taken(lowering_.arena, registerCount_);
        taken.SetRange(0, std::min(nextRegister_, registerCount_));
        // Going from wide to narrow keeps holes small: from register 0, a view of 4 gets 0 to 3
        // and one of 1 gets 4, where the reverse order would leave 1 to 3 empty. A record that
        // finds no place is tried again at the next lower alignment.
        for (uint32_t alignment : {4, 2, 1}) {
            for (BindingRecord* record : queue_) {
                if (record->placed || record->viewSize < alignment) {
                    continue;
                }
                if (const std::optional<size_t> first = AlignedRangeAlloc(taken, 0, record->size, alignment)) {
                    taken.SetRange(*first, record->size);
                    PlaceInRegisters(*record, static_cast<uint32_t>(*first));
                }
            }
        }
        if (!std::ranges::all_of(queue_, &BindingRecord::placed)) {
            Fail();
        }
    }

    // Memory.

    void PlaceInMemory(BindingRecord& record) {
        record.Place(kMemoryTableId, memoryDwords_);
        memoryDwords_ += record.size;
        if (!memoryTable_ || memoryDwords_ > client_.memoryTableBytes / 4) {
            Fail();
        }
    }

    void PlaceRestInMemory() {
        ForEach(kOpenClasses, [&](BindingClass& root) {
            if (!root.placed && IsAddressKind(root.kind) &&
                (Has(Flag::TableAddressesInMemory) || IsIndirectTableKind(root.kind))) {
                PlaceInMemory(root);
            }
        });
        // Takes what the registers left over. Tables is skipped, as it holds the memory table
        // itself, whose address is in registers.
        for (BindingClass* root : tables_.Classes()) {
            if (root->placed || root->processed || root->id == Tables) {
                continue;
            }
            if (IsAddressKind(root->kind)) {
                PlaceInMemory(*root);
                continue;
            }
            for (BindingGroup* group : root->groups) {
                if (!group->placed && !group->processed) {
                    // SettleKinds may have made this InlineConstants for a sole row. In memory the
                    // descriptor is passed instead, so the group's own kind is restored.
                    group->kind = InfoOf(root->id).groupKind;
                    PlaceInMemory(*group);
                }
            }
        }
    }

    HwStageLowering& lowering_;
    const ScClientHwInfo& client_;
    BindingTables& tables_;
    const uint32_t registerCount_;
    uint32_t nextRegister_;  // Counted from the first user-data register.
    uint32_t demand_;        // In dwords.
    uint32_t entries_ = 0;
    uint32_t registerEntries_ = 0;
    uint32_t memoryDwords_ = 0;
    BindingGroup* memoryTable_ = nullptr;
    ArenaVector<BindingRecord*> queue_;
};

}  // namespace

void ChooseLayout(HwStageLowering& lowering) {
    lowering.userDataEnd = LayoutChooser(lowering).Run();
}

}  // namespace yub::sc
