// Descriptor tables reach the shaders through rings of GPU memory: each change to a table that a stage reads copies
// the table out of the constant RAM into a block that no earlier draw reads, and points the stage's user-data
// registers at it. A ring that runs out of blocks flushes and waits for the GPU to hand one back.

#include "driver/hwl/state/table_rings.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "driver/device/object_factory.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/state/descriptor_tables.h"
#include "driver/hwl/state/device_services.h"
#include "driver/hwl/view/hwl_shader_views.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace yub {
namespace {

using sc::UserDataKind;

constexpr uint32_t kBlockAlignment = 64;
// Why a full ring flushes the command buffer.
constexpr uint32_t kTableRingFull = 17;
// How the constant engine's dump into a block and the block's listing reserve their room.
constexpr uint32_t kDumpDwords = 5;
// What a block is listed with: the constant engine writes it, the shaders read it.
constexpr uint32_t kBlockKind = 166;
constexpr uint32_t kBlockSecondKind = 167;
constexpr uint32_t kBlockDriverFlags = 1;
constexpr uint32_t kAddressDwords = 2;
// A SET_SH_REG of the one register of a stage's counter range.
constexpr uint32_t kRangeDwords = 3;
// The geometry copy stage runs as the vertex hardware stage.
constexpr uint32_t kCopyStageUserDataBase = packets::kVertexStage.userData;

constexpr std::array<TableKind, 3> kBaseKinds = {TableKind::ConstantBuffers, TableKind::Resources, TableKind::Samplers};
constexpr std::array<TableKind, 4> kVertexKinds = {TableKind::ConstantBuffers, TableKind::Resources,
                                                   TableKind::Samplers, TableKind::VertexBuffers};
constexpr std::array<TableKind, 4> kViewKinds = {TableKind::ConstantBuffers, TableKind::Resources, TableKind::Samplers,
                                                 TableKind::Uavs};

packets::PacketFlags StageFlags(bool graphics) {
    return {.compute = !graphics};
}

// The stage table that a user-data entry holds the address of, if any. A stage's kind-4 table holds the second
// descriptors of its shader resources.
std::optional<TableKind> TableOf(UserDataKind kind) {
    switch (kind) {
    case UserDataKind::ConstantBufferTable: return TableKind::ConstantBuffers;
    case UserDataKind::ResourceTable: return TableKind::Resources;
    case UserDataKind::ExtraResourceTable: return TableKind::Uavs;
    case UserDataKind::SamplerTable: return TableKind::Samplers;
    case UserDataKind::VertexBufferTable: return TableKind::VertexBuffers;
    default: return std::nullopt;
    }
}

// The kind code of the table that a user-data entry of the stage holds one descriptor of, if any. The unordered
// views are not the stage's own: the compute stage reads the global table of compute views, the others the global
// table of the other stages' views, where the bindings write them.
std::optional<uint32_t> DescriptorOf(uint32_t stage, UserDataKind kind) {
    const auto stageTable = [stage](TableKind table) {
        return HwlDescriptorTables::KindCode(stage, ToUnderlying(table));
    };
    switch (kind) {
    case UserDataKind::ConstantBuffer: return stageTable(TableKind::ConstantBuffers);
    case UserDataKind::Resource: return stageTable(TableKind::Resources);
    case UserDataKind::Sampler: return stageTable(TableKind::Samplers);
    case UserDataKind::VertexBuffer: return stageTable(TableKind::VertexBuffers);
    case UserDataKind::Uav: return UnorderedAccessTableKind(stage);
    default: return std::nullopt;
    }
}

// The global table that a user-data entry of the stage holds the address of, if any.
std::optional<GlobalTable> GlobalTableOf(uint32_t stage, UserDataKind kind) {
    switch (kind) {
    case UserDataKind::InternalTable: return GlobalTable::Internal;
    case UserDataKind::StreamOutTable: return GlobalTable::StreamOut;
    case UserDataKind::UavTable: return UnorderedViewsTableOf(stage);
    default: return std::nullopt;
    }
}

}  // namespace

HwlTableRing::~HwlTableRing() {
    if (pool_) {
        pool_->Return(record_);
    }
}

HResult HwlTableRing::Init(uint32_t index) {
    index_ = index;
    pool_ = device_.RingMemory();
    return pool_ ? kOk : kOutOfMemory;
}

bool HwlTableRing::TakeBlock(uint64_t bytes, RingPool::Block& out) {
    if (pool_->Allocate(record_, bytes, kBlockAlignment, out)) {
        return true;
    }
    HwlCmdBuf& buffer = device_.Primary();
    buffer.Flush(kTableRingFull);
    const std::optional<int64_t> start = platform::PerformanceCounter();
    const std::optional<int64_t> frequency = platform::PerformanceFrequency();
    const uint32_t limit = device_.ChipSettings().tableRingWaitMs;
    for (;;) {
        if (pool_->Allocate(record_, bytes, kBlockAlignment, out)) {
            return true;
        }
        const std::optional<int64_t> now = platform::PerformanceCounter();
        if (!start || !now || !frequency || *frequency <= 0 ||
            (*now - *start) * 1000 / *frequency >= static_cast<int64_t>(limit)) {
            break;
        }
        platform::SleepMs(0);
    }
    // The GPU has not let go of a block in time. Once it is idle no block is in use, so the copy can never go to
    // memory that an earlier draw still reads.
    buffer.WaitIdle(buffer.LastSubmittedId());
    return pool_->Allocate(record_, bytes, kBlockAlignment, out);
}

HResult HwlTableRing::Allocate(uint64_t mask) {
    HwlDescriptorTables& tables = *device_.DescriptorTables();
    const uint32_t limit = tables.EntryCount(index_);
    const uint32_t entrySize = tables.EntrySize(index_);
    if (limit == 0 || entrySize == 0) {
        return kOk;
    }
    uint32_t count = limit;
    if (device_.ChipSettings().sizeTablesByChanges) {
        const uint32_t highest = mask == 0 ? 0 : 63 - static_cast<uint32_t>(std::countl_zero(mask));
        const uint32_t kind = HwlDescriptorTables::kKindField.Get(index_);
        // A bit of these masks stands for two slots.
        const bool pairs = (index_ & HwlDescriptorTables::kGlobalBit) == 0 &&
                           (kind == ToUnderlying(TableKind::Resources) || kind == ToUnderlying(TableKind::Uavs));
        count = std::min(std::max(entryCount_, pairs ? 2 * highest + 2 : highest + 1), limit);
    }
    entryCount_ = count;
    const uint64_t bytes = uint64_t{count - 1} * entrySize + std::bit_ceil(entrySize);
    RingPool::Block block;
    if (!TakeBlock(bytes, block)) {
        // Only a table larger than a block of the pool gets here: the stage keeps its last copy.
        return kOutOfMemory;
    }
    if (block.memory != block_.memory) {
        needsReference_ = true;
    }
    block_ = block;
    HwlCmdBuf& buffer = device_.Primary();
    if (needsReference_) {
        buffer.ReserveAll(0, kDumpDwords, 0, 1);
        AddReference(buffer);
    }
    const uint64_t address = block_.memory->GetGpuAddress() + block_.offset;
    address_ = {Low32(address), High32(address)};
    tables.CopyOut(index_, 0, count, {block_.memory, block_.offset});
    return kOk;
}

HResult HwlTableRing::Commit(uint64_t mask, uint64_t& pending) {
    const uint64_t changed = mask & pending;
    if (changed != 0) {
        const HResult result = Allocate(changed);
        if (Succeeded(result)) {
            pending &= ~changed;
        }
        return result;
    }
    if (needsReference_ && mask != 0 && HasBlock()) {
        HwlCmdBuf& buffer = device_.Primary();
        buffer.Reserve(0, 1);
        AddReference(buffer);
    }
    return kOk;
}

void HwlTableRing::EmitAddress(HwlCmdBuf& buffer, bool graphics, uint32_t reg) const {
    if (!HasBlock()) {
        return;
    }
    buffer.Reserve(packets::RegisterRunDwords(kAddressDwords), 0);
    buffer.WriteRegs(packets::Opcode::SetShaderReg, 0, reg, address_, StageFlags(graphics));
}

void HwlTableRing::AddReference(HwlCmdBuf& buffer) {
    if (block_.memory) {
        buffer.AddAllocationRef(nullptr, block_.memory, 0, 0, kBlockKind, 0, kBlockSecondKind, 0, kBlockDriverFlags);
    }
    needsReference_ = false;
}

HResult HwlStageRings::Init(uint32_t stage) {
    stage_ = stage;
    for (TableKind kind : Kinds()) {
        UniquePtr<HwlTableRing>& ring = rings_[ToUnderlying(kind)];
        ring = New<HwlTableRing>(device_);
        if (!ring) {
            return kOutOfMemory;
        }
        YUB_RETURN_IF_FAILED(ring->Init(HwlDescriptorTables::KindCode(stage, ToUnderlying(kind))));
    }
    return kOk;
}

std::span<const TableKind> HwlStageRings::Kinds() const {
    return kBaseKinds;
}

std::span<const TableKind> HwlStageRingsVertex::Kinds() const {
    return kVertexKinds;
}

std::span<const TableKind> HwlStageRingsWithKind4::Kinds() const {
    return kViewKinds;
}

HResult HwlStageRings::Commit(PendingMasks& pending, const HwlStageTableUse& use, uint64_t vertexBufferMask,
                              const GlobalTableRings& globals) {
    HResult result = kOk;
    HwlTableRing* vertexBuffers = Ring(TableKind::VertexBuffers);
    if (use.readsVertexBuffers && vertexBuffers) {
        result = vertexBuffers->Commit(vertexBufferMask, pending[ToUnderlying(TableKind::VertexBuffers)]);
    }
    const bool graphics = stage_ != ToUnderlying(DdiStage::Compute);
    HwlCmdBuf& buffer = device_.Primary();
    for (const sc::UserDataEntry& entry : use.userData) {
        if (!entry.TakesRegisters()) {
            continue;
        }
        if (const std::optional<uint32_t> kindCode = DescriptorOf(stage_, entry.kind)) {
            WriteDescriptor(buffer, *kindCode, entry, use.userDataBase + entry.offset);
            continue;
        }
        const HwlTableRing* source = nullptr;
        if (const std::optional<TableKind> kind = TableOf(entry.kind)) {
            HwlTableRing* ring = Ring(*kind);
            if (!ring) {
                continue;
            }
            const uint32_t k = ToUnderlying(*kind);
            if (*kind != TableKind::VertexBuffers || !use.readsVertexBuffers) {
                const HResult committed = ring->Commit(use.masks[k], pending[k]);
                result = Failed(result) ? result : committed;
            }
            source = ring;
        } else if (const std::optional<GlobalTable> global = GlobalTableOf(stage_, entry.kind)) {
            source = globals[ToUnderlying(*global)].get();
        }
        if (!source || !source->HasBlock()) {
            continue;
        }
        const uint32_t reg = use.userDataBase + entry.offset;
        buffer.Reserve(packets::RegisterRunDwords(kAddressDwords), 0);
        buffer.WriteRegs(packets::Opcode::SetShaderReg, packets::kShaderRegBase, reg, source->Address(),
                         StageFlags(graphics));
    }
    // A stage that counts through its unordered-access views is told where its counters lie in the global data store.
    if (HwlAppendCounters* counters = device_.AppendCounters()) {
        for (const sc::UserDataEntry& entry : use.userData) {
            if (entry.kind == UserDataKind::CounterRange && entry.TakesRegisters()) {
                buffer.Reserve(kRangeDwords, 0);
                counters->WriteRangeRegister(!graphics, use.userDataBase + entry.offset);
            }
        }
    }
    return result;
}

// A descriptor that the shader takes in its user-data registers comes straight from the CPU copy of the tables,
// which holds what the constant RAM holds.
void HwlStageRings::WriteDescriptor(HwlCmdBuf& buffer, uint32_t kindCode, const sc::UserDataEntry& entry,
                                    uint32_t reg) const {
    const HwlDescriptorTables& tables = *device_.DescriptorTables();
    const std::optional<uint32_t> offset = tables.EntryOffset(kindCode, entry.Slot(), 1);
    const uint32_t dwords = std::min(entry.Size(), tables.EntrySize(kindCode) / 4);
    if (!offset || dwords == 0) {
        return;
    }
    std::array<uint32_t, 8> words{};
    std::memcpy(words.data(), tables.Shadow().data() + *offset, std::min<size_t>(dwords, words.size()) * 4);
    const std::span<const uint32_t> values(words.data(), std::min<size_t>(dwords, words.size()));
    buffer.Reserve(packets::RegisterRunDwords(static_cast<uint32_t>(values.size())), 0);
    buffer.WriteRegs(packets::Opcode::SetShaderReg, packets::kShaderRegBase, reg, values,
                     StageFlags(stage_ != ToUnderlying(DdiStage::Compute)));
}

HResult HwlStageRingsGeometry::Commit(PendingMasks& pending, const HwlStageTableUse& use, uint64_t vertexBufferMask,
                                      const GlobalTableRings& globals) {
    const HResult result = HwlStageRings::Commit(pending, use, vertexBufferMask, globals);
    HwlCmdBuf& buffer = device_.Primary();
    for (const sc::UserDataEntry& entry : use.copyUserData) {
        const std::optional<GlobalTable> global = GlobalTableOf(stage_, entry.kind);
        if (!global || !entry.TakesRegisters() || !globals[ToUnderlying(*global)]) {
            continue;
        }
        globals[ToUnderlying(*global)]->EmitAddress(buffer, true,
                                                    kCopyStageUserDataBase + entry.offset - packets::kShaderRegBase);
    }
    return result;
}

void HwlStageRings::AddReferences(HwlCmdBuf& buffer) {
    for (UniquePtr<HwlTableRing>& ring : rings_) {
        if (ring) {
            ring->AddReference(buffer);
        }
    }
}

void HwlStageRings::Invalidate() {
    for (UniquePtr<HwlTableRing>& ring : rings_) {
        if (ring) {
            ring->Invalidate();
        }
    }
}

}  // namespace yub
