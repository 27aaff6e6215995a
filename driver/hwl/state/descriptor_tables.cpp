#include "driver/hwl/state/descriptor_tables.h"

#include <cstring>

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/state/table_rings.h"

namespace yub {
namespace {

// Stages of the kind codes.
enum Stage : uint32_t { Compute = 0, Vertex = 1, Geometry = 2, Pixel = 3, Hull = 4, Domain = 5 };

constexpr uint32_t KindBit(uint32_t kind) {
    return 1u << kind;
}
constexpr uint32_t KindBit(TableKind kind) {
    return KindBit(ToUnderlying(kind));
}

// The stages' regions in the order that the RAM holds them, each region the entries of one kind; the global kinds
// follow in their order. The second resource tables are of the pixel and compute stages alone, and only the vertex
// stage has vertex buffers.
struct StageRegions {
    Stage stage;
    uint32_t kinds;
};
constexpr uint32_t kCommonKinds =
    KindBit(TableKind::ConstantBuffers) | KindBit(TableKind::Resources) | KindBit(TableKind::Samplers);
constexpr StageRegions kStageRegions[] = {
    {Vertex, kCommonKinds | KindBit(TableKind::VertexBuffers)},
    {Hull, kCommonKinds},
    {Domain, kCommonKinds},
    {Geometry, kCommonKinds},
    {Pixel, kCommonKinds | KindBit(TableKind::Uavs)},
    {Compute, kCommonKinds | KindBit(TableKind::Uavs)},
};

// Image and unordered-access views take seven dwords with compact descriptors.
constexpr uint32_t kCompactViewBytes = 7 * 4;

// What the RAM's backup is listed with.
constexpr uint32_t kBackupDriverFlags = 1;
// The cache action that makes what the constant engine loaded visible to the shaders.
constexpr uint32_t kConstRamCoherency = 0x8000000;

}  // namespace

HwlDescriptorTables::HwlDescriptorTables(HwlDevice& device) : device_(device) {
    const HwlChipSettings& s = device.ChipSettings();
    stageCount_ = {20, 128, 16, 32, s.resourceTableSlots};
    entrySize_ = {16, 32, 16, 16, 32, 0, 0, 0, 16, 16, 32, 32, 0, 0, 0, 0};
}

void HwlDescriptorTables::ComputeLayout() {
    regionOffset_.fill(kAbsent);
    globalOffset_.fill(kAbsent);
    uint32_t offset = 0;
    for (const StageRegions& row : kStageRegions) {
        for (uint32_t kind = 0; kind < kKindsPerStage; ++kind) {
            if ((row.kinds & KindBit(kind)) != 0) {
                regionOffset_[row.stage * kKindsPerStage + kind] = offset;
                offset += stageCount_[kind] * EntrySize(KindCode(row.stage, kind));
            }
        }
    }
    for (uint32_t kind = 0; kind < kGlobalKinds; ++kind) {
        globalOffset_[kind] = offset;
        offset += globalCount_[kind] * EntrySize(kGlobalBit | kind);
    }
    layoutSize_ = offset;
}

HResult HwlDescriptorTables::Init(const InitArgs& args) {
    ramSize_ = args.ramSize;
    cpuOnly_ = args.cpuOnly;
    const HwlChipSettings& s = device_.ChipSettings();
    if (s.compactImageDescriptors) {
        for (uint32_t code : {KindCode(0, ToUnderlying(TableKind::Resources)),
                              KindCode(0, ToUnderlying(TableKind::Uavs)), kOtherGlobalViews, kComputeGlobalViews}) {
            entrySize_[kSizedKindField.Get(code)] = kCompactViewBytes;
        }
    }
    ComputeLayout();
    if (!cpuOnly_) {
        const GpuCreateDesc desc = {.size = ramSize_,
                                    .alignment = 64,
                                    .options = MemoryOption::NoSubAllocation,
                                    .purpose = MemoryPurpose::Descriptors,
                                    .segments = UnpackNibbleList(s.constantRamBackupDomains)};
        backup_ = CreateObjectByType(device_.MemoryManager(), desc);
        if (!backup_) {
            return kOutOfMemory;
        }
    }
    if (!shadow_.Resize(layoutSize_)) {
        return kOutOfMemory;
    }
    if (!cpuOnly_) {
        // The budget of Save's packets: the counter waits in the main stream, the dump and its counter in the
        // constant engine's.
        using packets::kPacketDwords;
        using packets::Opcode;
        HwlCmdBuf& buffer = device_.Primary();
        buffer.ReserveBudget(StateGroup::GraphicsAllocations,
                             kPacketDwords<Opcode::WaitOnCeCounter> + kPacketDwords<Opcode::IncrementDeCounter>, 0, 0);
        buffer.ReserveBudget(StateGroup::GraphicsAllocations, kPacketDwords<Opcode::IncrementCeCounter>, 0,
                             kConstantStream);
        buffer.ReserveBudget(StateGroup::GraphicsAllocations, kPacketDwords<Opcode::DumpConstRam>, 2, kConstantStream);
    }
    return kOk;
}

uint32_t HwlDescriptorTables::EntryCount(uint32_t kindCode) const {
    const uint32_t kind = kKindField.Get(kindCode);
    if (kindCode & kGlobalBit) {
        return kind < kGlobalKinds ? globalCount_[kind] : 0;
    }
    return kind < kKindsPerStage ? stageCount_[kind] : 0;
}

std::optional<uint32_t> HwlDescriptorTables::EntryOffset(uint32_t kindCode, uint32_t firstSlot, uint32_t count) const {
    uint32_t region = kAbsent;
    if (kindCode & kGlobalBit) {
        const uint32_t kind = kKindField.Get(kindCode);
        region = kind < kGlobalKinds ? globalOffset_[kind] : kAbsent;
    } else {
        const uint32_t stage = kStageField.Get(kindCode);
        const uint32_t kind = kKindField.Get(kindCode);
        region = stage < kStageCount && kind < kKindsPerStage ? RegionOffset(stage, kind) : kAbsent;
    }
    const uint64_t size = EntrySize(kindCode);
    if (region == kAbsent || size == 0) {
        return std::nullopt;
    }
    const uint64_t offset = region + uint64_t{firstSlot} * size;
    if (offset + uint64_t{count} * size > layoutSize_) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(offset);
}

void HwlDescriptorTables::Write(uint32_t kindCode, uint32_t firstSlot, uint32_t count,
                                std::span<const std::byte> data) {
    const uint32_t bytes = count * EntrySize(kindCode);
    const std::optional<uint32_t> offset = EntryOffset(kindCode, firstSlot, count);
    if (!offset || data.size() < bytes) {
        return;
    }
    if (cpuOnly_) {
        std::memcpy(shadow_.data() + *offset, data.data(), bytes);
        return;
    }
    // One packet carries the whole range. Its words are copied out of the caller's bytes, which need not be aligned;
    // a range too large for the local words that cannot have memory is written nowhere, so that the copy and the RAM
    // stay alike.
    std::array<uint32_t, 64> local;
    HeapVector<uint32_t> large;
    std::span<uint32_t> words(local.data(), bytes / 4);
    if (bytes > sizeof(local)) {
        if (!large.Resize(bytes / 4)) {
            return;
        }
        words = std::span(large.data(), bytes / 4);
    }
    std::memcpy(words.data(), data.data(), words.size_bytes());
    std::memcpy(shadow_.data() + *offset, data.data(), bytes);
    device_.Primary().WriteConstRam(*offset, words);
}

void HwlDescriptorTables::CopyOut(uint32_t kindCode, uint32_t firstSlot, uint32_t count, const Target& target) {
    const uint32_t bytes = count * EntrySize(kindCode);
    const std::optional<uint32_t> offset = EntryOffset(kindCode, firstSlot, count);
    if (!offset || !target.allocation) {
        return;
    }
    if (!cpuOnly_) {
        device_.Primary().WriteDumpConstRam(target.allocation, target.offset, *offset, bytes / 4);
        return;
    }
    if (target.offset + bytes > target.allocation->GetSize()) {
        return;
    }
    std::byte* mapped = target.allocation->Map(MapFlag::NoOverwrite);
    if (!mapped) {
        return;
    }
    std::memcpy(mapped + target.offset, shadow_.data() + *offset, bytes);
    target.allocation->Unmap();
}

void HwlDescriptorTables::Save() {
    if (cpuOnly_) {
        return;
    }
    HwlCmdBuf& buffer = device_.Primary();
    buffer.WriteDumpConstRam(backup_.get(), 0, 0, ramSize_ / 4, kBackupDriverFlags);
    buffer.WriteIncrementCeCounter();
    buffer.WriteWaitOnCeCounter();
    buffer.WriteIncrementDeCounter();
}

void HwlDescriptorTables::Restore() {
    HwlCmdBuf& buffer = device_.Primary();
    if (!cpuOnly_) {
        const uint32_t stream = device_.ChipSettings().constantPreambleStream ? 2 : 1;
        buffer.WriteLoadConstRam(stream, backup_.get(), ramSize_ / 4);
    }
    buffer.WriteSurfaceSync(nullptr, kConstRamCoherency, true, 0, 0);
}

}  // namespace yub
