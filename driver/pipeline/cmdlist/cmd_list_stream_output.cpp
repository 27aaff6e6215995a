// Stream output: the targets' descriptors in their table, and the sizes that the GPU filled stored back.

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

constexpr uint32_t kStreamOutDescriptorBytes = sizeof(sc::BufferDescriptor);
constexpr uint32_t kStreamOutUpdateDwords = packets::kPacketDwords<Opcode::StreamOutBuffer>;
// The update takes the buffer's filled size from memory, where StoreFilledSizes puts it, so that
// output carries on from where it stopped.
constexpr uint32_t kStreamOutUpdateFromMemory =
    packets::kStreamOutOperation(ToUnderlying(packets::StreamOutUpdate::Load));

}  // namespace

// Room for every slot is reserved in one piece when the first active slot is met, and the unused
// rest becomes filler. With no active target nothing is reserved or written.
void HwlCmdList::StoreFilledSizes() {
    constexpr uint32_t kReserved = kStreamOutTargets * hwlpackets::kStreamOutSizeStoreDwords;
    uint32_t* reserved = nullptr;
    uint32_t* out = nullptr;
    for (uint32_t slot = 0; slot < kStreamOutTargets; ++slot) {
        if (!soTargets_[slot].Active()) {
            continue;
        }
        // Runs for the first active slot alone; later ones go on writing at `out`. `reserved`
        // keeps the start, from which the filler's length is worked out.
        if (!reserved && !(out = reserved = Reserve(StreamIndex(HwlStream::Draw), kReserved))) {
            return;
        }
        out += hwlpackets::BuildStreamOutSizeStore(builder_, out, soTargets_[slot].FilledSizeAddress(), slot);
    }
    // The command processor skips what the packets left of the room.
    if (reserved) {
        hwlpackets::BuildFill(builder_, out, StreamIndex(HwlStream::Draw),
                              static_cast<uint32_t>(reserved + kReserved - out));
    }
}

// The order matters: the old targets' filled sizes are stored, the records replaced, and the sizes
// loaded for the new set. Lists that do not record to the draw stream ignore the call.
void HwlCmdList::SetStreamOutputTargets(std::span<const HwlStreamOutRecord> records, uint32_t first) {
    if (stream_ != StreamIndex(HwlStream::Draw)) {
        return;
    }
    // The first test keeps the subtraction from wrapping, and subtracting rather than adding keeps
    // a huge record count from overflowing past the check.
    if (first >= kStreamOutTargets || records.size() > kStreamOutTargets - first) {
        RecordError(HwlStatus::InvalidValue);
        return;
    }
    // Must run before soTargets_ changes, since it stores through the filled-size addresses of the
    // targets that are about to be replaced.
    StoreFilledSizes();
    const auto count = static_cast<uint32_t>(records.size());
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t slot = first + i;
        soTargets_[slot] = records[i];
        if (uint32_t* out = Reserve(StreamIndex(HwlStream::Draw), packets::kRegisterPacketDwords)) {
            // The register counts dwords, so a target of 4096 bytes is written as 1024.
            packets::WriteRegister<Opcode::SetContextReg>(
                out, packets::kStreamOutSizes[slot] - packets::kContextRegBase, records[i].sizeBytes / 4);
        }
    }
    // Covers all active slots and not just the new ones, matching StoreFilledSizes, which stored
    // the sizes of all that were active.
    WriteStreamOutUpdates();
    // The descriptors need the pipeline's strides. Without a pipeline that writes stream output
    // they are left to SetPipeline, which writes all slots when such a pipeline is bound.
    if (gfxPipeline_ && gfxPipeline_->StreamOutEnabled()) {
        WriteStreamOutDescriptors(first, count);
    }
}

void HwlCmdList::WriteStreamOutUpdates() {
    for (uint32_t slot = 0; slot < kStreamOutTargets; ++slot) {
        const HwlStreamOutRecord& target = soTargets_[slot];
        if (!target.Active()) {
            continue;
        }
        // One packet per active slot; a slot whose reservation fails is passed over and the others
        // still go ahead.
        if (uint32_t* out = Reserve(StreamIndex(HwlStream::Draw), kStreamOutUpdateDwords)) {
            const uint64_t filled = target.FilledSizeAddress();
            WritePacket(
                out, Body<Opcode::StreamOutBuffer>{
                         .control = packets::kStreamOutBuffer(slot) | kStreamOutUpdateFromMemory |
                                    packets::kStreamOutSizeInBytes(builder_.chipValue >= kFilledSizesInBytesFromChip),
                         .storeLow = 0,
                         .storeHigh = 0,
                         .loadLowOrOffset = Low32(filled),
                         .loadHigh = packets::AddressHigh(filled)});
        }
    }
}

// Tests where each active target starts, with `base` included and `end` not: for the range 0x1000
// to 0x2000 a target at 0x1000 matches and one at 0x2000 does not.
bool HwlCmdList::IsStreamOutTarget(uint64_t base, uint64_t end) const {
    return std::ranges::any_of(soTargets_, [&](const HwlStreamOutRecord& target) {
        const uint64_t address = target.descriptor.Address();
        return target.Active() && address >= base && address < end;
    });
}

// The descriptors take the bound pipeline's strides and limits. An inactive slot's descriptor stays all zeros, so that
// what a program writes through it goes nowhere.
void HwlCmdList::WriteStreamOutDescriptors(uint32_t first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t slot = first + i;
        // A reference and not a copy: the stride and limit stay in soTargets_ and are overwritten
        // when another pipeline is bound. gfxPipeline_ must be set by now, which both callers see
        // to.
        sc::BufferDescriptor& descriptor = soTargets_[slot].descriptor;
        if (soTargets_[slot].Active()) {
            descriptor.Set(sc::buffer_field::kStride, gfxPipeline_->StreamOutStrideBytes()[slot])
                .Set(sc::buffer_field::kRecords, gfxPipeline_->StreamOutLimits()[slot]);
        }
        // The offset is counted in dwords, so with descriptors of 16 bytes slot 2 starts at dword
        // 8.
        WriteSpilled(kRegionStreamOutput, StreamOutputTable, slot * kStreamOutDescriptorBytes / 4,
                     std::span(descriptor.words));
    }
    Region& table = regions_[kRegionStreamOutput];
    // DumpRegion copies usedBytes from the start of the table, so this must reach the highest slot
    // written so far. The maximum keeps a later write to low slots from cutting off higher ones.
    table.usedBytes = std::max(table.usedBytes, kStreamOutDescriptorBytes * (first + count));
}

}  // namespace yub
