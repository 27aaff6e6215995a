// The root arguments and tables that reach the shaders through user data: values written to the registers or spilled
// to a stage's region, and the regions dumped to memory whose addresses the layouts place in user data.

#include "driver/pipeline/cmdlist/cmd_list.h"

#include <algorithm>

#include "driver/hwl/packets/packet_table.h"
#include "driver/hwl/packets/registers.h"
#include "driver/pipeline/cmdlist/cmd_list_constants.h"
#include "driver/pipeline/cmdlist/cmd_streams.h"
#include "driver/pipeline/hwl/adapter/device_settings.h"
#include "driver/pipeline/hwl/barrier_helper.h"
#include "driver/pipeline/hwl/compute_pso.h"
#include "driver/pipeline/hwl/descriptor_layout.h"
#include "driver/pipeline/hwl/gfx_pso.h"
#include "driver/pipeline/hwl/gpu_config.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/list_recorder.h"
#include "driver/pipeline/hwl/packet_builders.h"
#include "driver/pipeline/hwl/query_packets.h"
#include "driver/pipeline/hwl_device_context.h"
#include "support/bits.h"
#include "support/not_built.h"

namespace yub {
namespace {

using packets::Body;
using packets::Opcode;
using packets::WritePacket;

// User data of the compute stage, as shader-register offsets.
constexpr uint32_t kComputeUserData = packets::kComputeUserData - packets::kShaderRegBase;
// The first user data that a reset clears and that the compute stage's write sends: those below it are kept.
constexpr uint32_t kFirstResetUserData = 4;
// User data 4 of the compute stage, the first register of both the reset and the write of the kept
// values.
constexpr uint32_t kResetComputeUserData = kComputeUserData + kFirstResetUserData;
// The user data 4 to 15 of the six hardware stages.
constexpr std::array<uint32_t, 6> kResetGraphicsUserData = {16, 80, 144, 208, 272, 336};
// Twelve registers, 4 to 15, the same range that MoveUserData carries.
constexpr uint32_t kClearedUserData = HwlCmdList::kUserDataRegisters - kFirstResetUserData;
constexpr std::array<uint32_t, kClearedUserData> kZeroUserData{};
constexpr uint32_t kMemoryWriteControl = packets::kConfirmedMemoryWriteEngine1;

constexpr uint32_t kDumpPacketDwords = 5;
// What the shaders may read after values were written to memory directly.
constexpr uint32_t kTableCacheAction = 0x8800000;
constexpr uint32_t kComputeTableBarrier = 96;
// The most room that the cache packet can take on the stack in SynchroniseDump; the stream gets
// just the dwords that were built.
constexpr uint32_t kTableSyncDwords = 30;

// User-data moves: 12 registers from register 4 on, kept in register image block at the register's place, or at the
// parking place for base 0.
constexpr uint32_t kMovedUserDataBytes = 48;
// Lies past the image of the graphics stages' user data: the last of those registers, at offset
// 336 + 11 = 347, ends at byte 1392.
constexpr uint32_t kParkingByte = 4096;

}  // namespace

// Binding a layout makes the stage's earlier root values void: its spill table is no longer marked
// for a dump and its shadow is forgotten, so values set afterwards are written even if they equal
// the old ones.
void HwlCmdList::SetDescriptorLayout(uint32_t stageIndex, const HwlDescriptorLayout* layout) {
    layouts_.at(stageIndex) = layout;
    const uint32_t spillBytes = layout ? layout->SpillBytes() : 0;
    Region& region = regions_.at(kStageRegions + stageIndex);
    // Held to the stage's stride so that a dump cannot run into the next stage's region; a layout
    // that wants more also records an error below.
    region.usedBytes = std::min(spillBytes, kStageRegionStride);
    dirty_ &= ~(1u << stageIndex);
    ResetShadow(stageIndex);
    if (spillBytes > kStageRegionStride) {
        RecordError(HwlStatus::InvalidValue);
    }
}

void HwlCmdList::SetComputePipeline(const HwlComputePso& pipeline) {
    const bool callsIndirect = (Flags() & CallsAllowed) != 0;
    const uint32_t dwords = pipeline.EmitDwords(callsIndirect);
    if (uint32_t* out = Reserve(stream_, dwords)) {
        pipeline.Emit(stream_, callsIndirect, std::span(out, dwords));
    }
    TakeRingSizes(pipeline.ExtraWords());
    computePipeline_ = &pipeline;
    // Makes compute the bound kind, so graphics layouts and bases are no longer looked up through
    // the old pipeline.
    gfxPipeline_ = nullptr;
}

// Puts values into a table's working copy, which is constant engine RAM or a memory block laid out
// with the same offsets. Shaders do not read this copy: the dirty bit makes the next flush dump
// the table to fresh memory and pass that address on.
void HwlCmdList::WriteSpilled(uint32_t regionIndex, uint32_t dirtyBit, uint32_t spillOffset,
                              std::span<const uint32_t> values) {
    Region& region = regions_[regionIndex];
    // In 64 bits a large dword offset cannot wrap past the limit check: 0x40000000 * 4 would
    // become 0 in 32 bits.
    const uint64_t byteOffset = uint64_t{spillOffset} * 4;
    // Each region has its own bound: the vertex buffers stop where the stream-output table begins,
    // the stream-output table has a fixed size, and each stage's region has the stride.
    const uint32_t limit = regionIndex == kRegionVertexBuffers  ? regions_[kRegionStreamOutput].offset
                           : regionIndex == kRegionStreamOutput ? kStreamOutputTableBytes
                                                                : kStageRegionStride;
    if (byteOffset + values.size_bytes() > limit) {
        RecordError(HwlStatus::InvalidValue);
        return;
    }
    const auto dwords = static_cast<uint32_t>(values.size());
    const uint32_t place = region.offset + static_cast<uint32_t>(byteOffset);
    if (useConstantEngine_) {
        uint32_t* out =
            Reserve(StreamIndex(HwlStream::Constant), packets::kPacketDwords<Opcode::WriteConstRam> + dwords);
        if (!out) {
            return;
        }
        WritePacket(out, Body<Opcode::WriteConstRam>{.ramOffset = packets::kConstRamOffset(place)}, {}, values);
    } else {
        const HwlAllocation* block = Device().ConstantRamBlock();
        uint32_t* out = block ? Reserve(stream_, packets::kPacketDwords<Opcode::WriteData> + dwords) : nullptr;
        if (!out) {
            RecordError(HwlStatus::OutOfMemory);
            return;
        }
        const uint64_t address = block->gpuAddress + place;
        WritePacket(out,
                    Body<Opcode::WriteData>{
                        .control = kMemoryWriteControl, .addressLow = Low32(address), .addressHigh = High32(address)},
                    {}, values);
    }
    // Reached only when the values went into the stream; the failure paths above return without
    // marking the table.
    dirty_ |= dirtyBit;
    region.written = true;
}

// Writes one graphics user-data register, unless the shadow shows that it holds the value already.
// `reg` is the full register address, while `offset` is its index within the stage and selects the
// shadow entry.
void HwlCmdList::WriteUserDataRegister(uint32_t stageIndex, uint32_t reg, uint32_t offset, uint32_t value,
                                       bool always) {
    // Offsets past the shadow's size have no entry to compare with, so they are written each time
    // and not remembered.
    const bool tracked = offset < kUserDataRegisters;
    if (tracked && !always && (shadowKnown_[stageIndex] >> offset & 1) && shadow_[stageIndex][offset] == value) {
        return;
    }
    uint32_t* out = Reserve(StreamIndex(HwlStream::Draw), packets::kRegisterPacketDwords);
    if (!out) {
        return;
    }
    // The shadow changes only after the room is secured; otherwise a value that never reached the
    // stream would be skipped the next time.
    if (tracked) {
        shadow_[stageIndex][offset] = value;
        shadowKnown_[stageIndex] |= 1u << offset;
    }
    const uint32_t values[] = {value};
    WritePacket(out, Body<Opcode::SetShaderReg>{.registerOffset = reg - packets::kShaderRegBase}, {}, values);
}

// A root value lives in one of two places, chosen by the layout: the stage's spill region, which
// the next flush dumps, or user-data registers, which are written at once. The compute stage is
// refused because its registers go through SetComputeRootValue.
void HwlCmdList::SetGraphicsRootValue(uint32_t stageIndex, uint32_t userDataBase, const HwlRootPlace& place,
                                      std::span<const uint32_t> values) {
    if (stageIndex >= kComputeStage) {
        RecordError(HwlStatus::InvalidValue);
        return;
    }
    if (place.spillOffset != HwlRootPlace::kNotSpilled) {
        WriteSpilled(kStageRegions + stageIndex, 1u << stageIndex, place.spillOffset, values);
        return;
    }
    // A base below the shader registers, such as the 0 of a stage that is not there, would wrap
    // around when the register base is subtracted.
    if (userDataBase < packets::kShaderRegBase) {
        RecordError(HwlStatus::InvalidValue);
        return;
    }
    for (uint32_t i = 0; i < values.size(); ++i) {
        const uint32_t offset = place.userDataOffset + i;
        // The domain stage's values bypass the shadow comparison and are written each time.
        WriteUserDataRegister(stageIndex, userDataBase + offset, offset, values[i], stageIndex == kDomainStage);
    }
}

void HwlCmdList::SetComputeRootValue(const HwlRootPlace& place, std::span<const uint32_t> values) {
    if (place.spillOffset != HwlRootPlace::kNotSpilled) {
        WriteSpilled(kStageRegions + kComputeStage, 1u << kComputeStage, place.spillOffset, values);
        return;
    }
    const auto count = static_cast<uint32_t>(values.size());
    // The sum is taken in 64 bits so that a large offset cannot wrap. Values 14 and 15 can be set
    // together, but two values from 15 on are refused.
    if (count == 0 || uint64_t{place.userDataOffset} + count > kUserDataRegisters) {
        RecordError(HwlStatus::InvalidValue);
        return;
    }
    uint32_t* out = Reserve(stream_, packets::kPacketDwords<Opcode::SetShaderReg> + count);
    if (!out) {
        return;
    }
    WritePacket(
        out,
        Body<Opcode::SetShaderReg>{.registerOffset = packets::kRegisterOffset(place.userDataOffset + kComputeUserData)},
        {.compute = true}, values);
    // The list keeps its own copy of the registers, from which WriteComputeUserData can send them
    // again.
    std::copy(values.begin(), values.end(), csUserData_.begin() + place.userDataOffset);
}

void HwlCmdList::ResetGraphicsUserData() {
    for (uint32_t reg : kResetGraphicsUserData) {
        if (uint32_t* out = Reserve(StreamIndex(HwlStream::Draw),
                                    packets::kPacketDwords<Opcode::SetShaderReg> + kClearedUserData)) {
            WritePacket(out, Body<Opcode::SetShaderReg>{.registerOffset = reg}, {}, kZeroUserData);
        }
    }
    for (uint32_t stage = 0; stage < kComputeStage; ++stage) {
        // The shadow is marked unknown rather than zero, so a following write goes out even when
        // its value is 0.
        ResetShadow(stage);
    }
}

void HwlCmdList::ResetComputeUserData() {
    if (uint32_t* out = Reserve(stream_, packets::kPacketDwords<Opcode::SetShaderReg> + kClearedUserData)) {
        WritePacket(out, Body<Opcode::SetShaderReg>{.registerOffset = kResetComputeUserData}, {}, kZeroUserData);
    }
    ResetShadow(kComputeStage);
}

// A layout bound by SetDescriptorLayout comes before the one that the pipeline holds for the
// stage. The result is null when neither exists, and callers then write nothing.
const HwlDescriptorLayout* HwlCmdList::GraphicsLayout(uint32_t stageIndex) const {
    if (const HwlDescriptorLayout* bound = layouts_.at(stageIndex)) {
        return bound;
    }
    return gfxPipeline_ && stageIndex < kGfxStageCount ? gfxPipeline_->GetStageLayout(static_cast<GfxStage>(stageIndex))
                                                       : nullptr;
}

// Copies a table to new memory in the data stream and returns its address. Draws recorded earlier
// go on reading their own copies, so the working copy can change between draws.
bool HwlCmdList::DumpRegion(uint32_t regionIndex, uint64_t& address) {
    const Region& region = regions_[regionIndex];
    // Rounds up to whole dwords and takes at least one, so 10 bytes make 3 dwords and an empty
    // table still gets an address.
    const uint32_t dwords = std::max((region.usedBytes + 3) / 4, 1u);
    if (!ReserveWithAddress(StreamIndex(HwlStream::Data), dwords, address)) {
        return false;
    }
    if (useConstantEngine_) {
        uint32_t* out = Reserve(StreamIndex(HwlStream::Constant), kDumpPacketDwords);
        if (!out) {
            return false;
        }
        hwlpackets::BuildDumpConstRam(out, Low32(address), High32(address), region.offset, dwords);
        // Tells the flush that the draw stream has to wait for the constant engine before it uses
        // the dumped copy.
        dirty_ |= ConstantEngineUsed;
        return true;
    }
    // The values are in constant RAM block already; each draw gets its own copy of them.
    const HwlAllocation* block = Device().ConstantRamBlock();
    if (!block) {
        return false;
    }
    Device().WriteDmaCopy(*this, block->gpuAddress + region.offset, address, dwords * 4, 1, true);
    return true;
}

// Kind-9 parameters, the stream-output table, are read at the vertex stage's base whatever stage holds them.
void HwlCmdList::WriteTableAddress(uint32_t stageIndex, uint32_t slot, uint64_t address) {
    const HwlDescriptorLayout* layout = GraphicsLayout(stageIndex);
    if (!layout) {
        return;
    }
    const LayoutSlot& record = layout->Slots()[slot];
    if (record.kind == LayoutKind::None || record.userDataOffset == LayoutSlot::kUnplaced) {
        return;
    }
    const uint32_t words[] = {Low32(address), High32(address)};
    const HwlRootPlace place = {.userDataOffset = record.userDataOffset};
    if (stageIndex == kComputeStage) {
        SetComputeRootValue(place, words);
        return;
    }
    // Without a graphics pipeline the base is 0, which SetGraphicsRootValue refuses with an error
    // when the value is bound for a register.
    const uint32_t base = record.kind == LayoutKind::StreamOutTable ? kApiVsUserDataBase
                          : gfxPipeline_ ? gfxPipeline_->GetUserDataBase(static_cast<GfxStage>(stageIndex))
                                         : 0;
    SetGraphicsRootValue(stageIndex, base, place, words);
}

// Makes dumped tables visible to the work that follows. Constant engine dumps are ordered by a
// counter: that engine increments it and the draw stream waits for it. Tables written straight to
// memory need a cache action or a barrier instead.
void HwlCmdList::SynchroniseDump(bool constantEngine, bool anyTable) {
    if (constantEngine) {
        uint32_t* increment =
            Reserve(StreamIndex(HwlStream::Constant), packets::kPacketDwords<Opcode::IncrementCeCounter>);
        uint32_t* wait = Reserve(StreamIndex(HwlStream::Draw), packets::kPacketDwords<Opcode::WaitOnCeCounter>);
        // Both rooms are secured before either packet is written, since a wait without its
        // increment would hold the draw stream up.
        if (!increment || !wait) {
            return;
        }
        WritePacket(increment, Body<Opcode::IncrementCeCounter>{.reserved = 1});
        WritePacket(wait, Body<Opcode::WaitOnCeCounter>{});
        // Owes one increment from the draw stream, which StepDrawCounter pays after the next draw.
        ++ceCounter_;
        dirty_ &= ~ConstantEngineUsed;
        return;
    }
    if (!anyTable) {
        return;
    }
    if (static_cast<HwlListType>(ListType()) == HwlListType::Compute) {
        if (HwlBarrierHelper* barriers = Device().Barriers()) {
            barriers->EmitBarrier(*this, 0, hwlpackets::kWholeRange, 1, kComputeTableBarrier);
        }
        return;
    }
    // Built on the stack first because its length is known only afterwards; the exact number of
    // dwords is then reserved and copied.
    uint32_t packet[kTableSyncDwords];
    const uint32_t dwords =
        hwlpackets::BuildCacheSync(builder_, packet, kTableCacheAction, 1, 0, hwlpackets::kWholeRange);
    if (uint32_t* out = Reserve(StreamIndex(HwlStream::Draw), dwords)) {
        std::copy_n(packet, dwords, out);
    }
}

// Spilled root arguments, vertex buffers and stream-output targets reach the shaders through tables whose addresses
// the layouts place in user data: each changed table is dumped to memory of its own, and its address written.
void HwlCmdList::FlushGraphics() {
    // Taken before the steps below clear the bits, as the synchronisation at the end still has to
    // know whether anything was dumped.
    const uint32_t before = dirty_;
    uint64_t address = 0;
    if (dirty_ & VertexBufferTable) {
        // The pipeline's flags hold the slot count less one, so a field of 3 means 4 descriptors
        // are dumped. Without a pipeline just the first is.
        const uint32_t slots = gfxPipeline_ ? (gfxPipeline_->Flags() & HwlGfxPso::kInputSlotBits) + 1 : 1;
        regions_[kRegionVertexBuffers].usedBytes = slots * Device().GetDescriptorSize(HwlDescriptorKind::VertexBuffer);
        if (DumpRegion(kRegionVertexBuffers, address)) {
            WriteTableAddress(0, HwlDescriptorLayout::kVertexBufferTableSlot, address);
        }
        dirty_ &= ~VertexBufferTable;
    }
    // Without a pipeline that writes stream output the bit stays set, so the table is dumped once
    // such a pipeline is bound.
    if ((dirty_ & StreamOutputTable) && gfxPipeline_ && gfxPipeline_->StreamOutEnabled()) {
        if (DumpRegion(kRegionStreamOutput, address)) {
            WriteTableAddress(gfxPipeline_->StreamOutStage(), HwlDescriptorLayout::kStreamOutTableSlot, address);
        }
        dirty_ &= ~StreamOutputTable;
    }
    for (uint32_t stage = 0; stage < kComputeStage; ++stage) {
        if ((dirty_ & 1u << stage) && DumpRegion(kStageRegions + stage, address)) {
            WriteTableAddress(stage, HwlDescriptorLayout::kSpillTableSlot, address);
        }
    }
    dirty_ &= ~GraphicsSpillTables;
    // Only tables written to memory directly need the caches made ready for them; the constant engine's dumps are
    // waited on through its counter.
    SynchroniseDump(useConstantEngine_ && (dirty_ & ConstantEngineUsed),
                    !useConstantEngine_ && (before & ~ComputeSpillTable) != 0);
}

void HwlCmdList::FlushCompute() {
    if (!(dirty_ & ComputeSpillTable)) {
        return;
    }
    uint64_t address = 0;
    // The dump comes first in the condition, so it takes place even without a bound layout; only
    // the address then has nowhere to go.
    if (DumpRegion(kStageRegions + kComputeStage, address) && layouts_[kComputeStage]) {
        const LayoutSlot& record = layouts_[kComputeStage]->Slots()[HwlDescriptorLayout::kSpillTableSlot];
        if (record.userDataOffset != LayoutSlot::kUnplaced) {
            const uint32_t words[] = {Low32(address), High32(address)};
            SetComputeRootValue({.userDataOffset = record.userDataOffset}, words);
        }
    }
    dirty_ &= ~ComputeSpillTable;
    SynchroniseDump((dirty_ & ConstantEngineUsed) != 0, true);
}

// Sends the kept copy of user data 4 to 15 in one packet. The first four registers are left as
// they stand.
void HwlCmdList::WriteComputeUserData() {
    constexpr uint32_t kDwords =
        packets::kPacketDwords<Opcode::SetShaderReg> + kUserDataRegisters - kFirstResetUserData;
    if (uint32_t* out = Reserve(stream_, kDwords)) {
        WritePacket(out, Body<Opcode::SetShaderReg>{.registerOffset = kResetComputeUserData}, {.compute = true},
                    std::span(csUserData_).subspan(kFirstResetUserData));
    }
}

// The user data 4-15 of one hardware stage go to another through their image in register image block, which the context
// keeps of the shader registers; base 0 is the parking place of values that no stage holds for the moment.
void HwlCmdList::MoveUserData(uint32_t from, uint32_t to) {
    if (from == to) {
        return;
    }
    const HwlAllocation* block = Device().RegisterImageBlock();
    if (!block) {
        RecordError(HwlStatus::Failed);
        return;
    }
    auto imageOf = [&](uint32_t base) {
        // The image holds a dword per shader register. User data 4 of a stage whose register
        // offset is 16 lies at byte 64, and the 48 bytes moved from there reach user data 15.
        return block->gpuAddress + (base == 0 ? kParkingByte : uint64_t{base + 4 - packets::kShaderRegBase} * 4);
    };
    const uint32_t copyDwords = hwlpackets::DmaDataDwords(builder_);
    constexpr uint32_t kLoadDwords = packets::kPacketDwords<Opcode::LoadShaderRegisters> + 2;
    // A move to the parking place ends with the copy, so the second load gets room only when there
    // are registers to fill.
    uint32_t* out = Reserve(StreamIndex(HwlStream::Draw), kLoadDwords + copyDwords + (to != 0 ? kLoadDwords : 0));
    if (!out) {
        return;
    }
    // The block's address with a range of no registers.
    const uint32_t noRange[] = {0, 0};
    out += WritePacket(out,
                       Body<Opcode::LoadShaderRegisters>{.addressLow = Low32(block->gpuAddress),
                                                         .addressHigh = packets::AddressHigh(block->gpuAddress)},
                       {}, noRange);
    // The copy is synchronised because the register load after it reads the bytes that it writes.
    out += hwlpackets::BuildDmaData(builder_, out,
                                    {.destination = imageOf(to),
                                     .source = imageOf(from),
                                     .bytes = kMovedUserDataBytes,
                                     .synchronise = true,
                                     .engine = 1});
    if (to == 0) {
        // From now on base 0 has values worth fetching, which SetPipeline checks before it moves
        // them back to a domain stage.
        parked_ = true;
        return;
    }
    // Loads registers 4 to 15 of the target stage from the image just written, which completes the
    // move.
    hwlpackets::BuildRegisterLoad(out, block->gpuAddress, to + 4, to + kUserDataRegisters - 1);
}

// Serves the graphics stages alone; a call for the compute stage does nothing.
void HwlCmdList::CopySpillTable(uint32_t stageIndex, uint64_t destination, uint32_t bytes) {
    if (stageIndex < kComputeStage) {
        CopyRegion(kStageRegions + stageIndex, destination, bytes);
    }
}

// The constant engine holds the tables in its RAM and writes them out; otherwise they lie in constant RAM block.
void HwlCmdList::CopyRegion(uint32_t regionIndex, uint64_t destination, uint32_t bytes) {
    const Region& region = regions_.at(regionIndex);
    // Rounds up as DumpRegion does, but here zero bytes means no copy at all, since the caller
    // already has the destination.
    const uint32_t dwords = (bytes + 3) / 4;
    if (dwords == 0) {
        return;
    }
    if (useConstantEngine_) {
        if (uint32_t* out = Reserve(StreamIndex(HwlStream::Constant), kDumpPacketDwords)) {
            hwlpackets::BuildDumpConstRam(out, Low32(destination), High32(destination), region.offset, dwords);
            // No wait is written here, so that several copies can share one; FinishTableCopies
            // writes it after the last.
            dirty_ |= ConstantEngineUsed;
        }
        return;
    }
    if (const HwlAllocation* block = Device().ConstantRamBlock()) {
        Device().WriteDmaCopy(*this, block->gpuAddress + region.offset, destination, dwords * 4, 1, true);
    }
}

// Must follow the last CopyRegion or CopySpillTable and precede the work that reads the copies. It
// raises the counter that a later StepDrawCounter matches. Without the constant engine there is
// nothing left to wait for here.
void HwlCmdList::FinishTableCopies() {
    if (useConstantEngine_ && (dirty_ & ConstantEngineUsed)) {
        SynchroniseDump(true, true);
    }
}

void HwlCmdList::SetVertexBufferDescriptor(uint32_t slot, std::span<const uint32_t, 4> descriptor) {
    if (slot >= kVertexBufferDescriptors) {
        RecordError(HwlStatus::InvalidValue);
        return;
    }
    const uint32_t dwords = Device().GetDescriptorSize(HwlDescriptorKind::VertexBuffer) / 4;
    // WriteSpilled counts in dwords, so with descriptors of 16 bytes slot 3 starts at dword 12.
    // The table reaches the shaders with the next FlushGraphics.
    WriteSpilled(kRegionVertexBuffers, VertexBufferTable, slot * dwords, descriptor);
}

}  // namespace yub
