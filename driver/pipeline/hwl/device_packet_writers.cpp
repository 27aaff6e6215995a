#include <algorithm>

#include "driver/hwl/packets/copy_engine_table.h"
#include "driver/hwl/packets/packet_table.h"
#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/cmdlist/cmd_streams.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/packet_builders.h"
#include "driver/pipeline/hwl/query_packets.h"
#include "support/bits.h"

namespace yub {
namespace {

using packets::Opcode;

constexpr uint32_t kBottomOfPipe = ToUnderlying(packets::EventType::EndOfPipeValue);
constexpr uint32_t kFullData = ToUnderlying(packets::EopData::Full64);
constexpr uint32_t kWriteControl = packets::kConfirmedMemoryWrite;
constexpr uint32_t kConfirmedWriteControl = packets::kConfirmedMemoryWriteEngine1;
// A write of one dword into memory.
constexpr uint32_t kOneDwordWrite = packets::kPacketDwords<packets::Opcode::WriteData> + 1;

uint32_t WriteOneDword(uint32_t* out, uint64_t address, uint32_t value) {
    const uint32_t data[] = {value};
    return packets::WritePacket(
        out,
        packets::Body<packets::Opcode::WriteData>{
            .control = kWriteControl, .addressLow = Low32(address), .addressHigh = High32(address)},
        {}, data);
}
// Where the predicate that the draw engine reads lies in the predication scratch: a count whose top bit says it was
// written.
constexpr uint64_t kPredicateOffset = 8;
constexpr uint32_t kCountWritten = High32(packets::kCountWrittenBit);
// The predication operation that the application asks to skip work when the value is not zero.
constexpr uint32_t kSkipWhenNotZero = 1;

}  // namespace

void HwlGpuDevice::WriteDmaCopy(HwlCmdList& list, uint64_t source, uint64_t destination, uint32_t bytes,
                                uint32_t engine, bool synchronise) const {
    const HwlPacketBuilder& builder = *packetBuilder_;
    if (uint32_t* out = list.Reserve(list.CurrentStream(), hwlpackets::DmaDataDwords(builder))) {
        hwlpackets::BuildDmaData(builder, out,
                                 {.destination = destination,
                                  .source = source,
                                  .bytes = bytes,
                                  .synchronise = synchronise,
                                  .engine = engine});
    }
}

void HwlGpuDevice::WriteEndOfPipeValues(std::span<const EndOfPipeValue> values, HwlCmdList& list) const {
    const HwlPacketBuilder& builder = *packetBuilder_;
    const uint32_t stream = list.CurrentStream();
    for (const EndOfPipeValue& entry : values) {
        if (stream == StreamIndex(HwlStream::Copy)) {
            // The copy engine writes a dword at a time.
            if (uint32_t* out = list.Reserve(stream, 2 * copy_engine::kFenceDwords)) {
                hwlpackets::BuildDmaFence(builder, out, Low32(entry.address), High32(entry.address),
                                          Low32(entry.value));
                hwlpackets::BuildDmaFence(builder, out + copy_engine::kFenceDwords, Low32(entry.address + 4),
                                          High32(entry.address + 4), High32(entry.value));
            }
        } else if (stream == StreamIndex(HwlStream::Compute) && config_.gen120OrLater) {
            if (uint32_t* out = list.Reserve(stream, hwlpackets::EndOfPipeDwords(true))) {
                hwlpackets::BuildRelease(out, entry.address, kBottomOfPipe, kFullData, entry.value);
            }
        } else if (uint32_t* out = list.Reserve(stream, hwlpackets::EndOfPipeDwords(false))) {
            hwlpackets::BuildEndOfPipeEvent(out, entry.address, kBottomOfPipe, kFullData, 0, entry.value);
        }
    }
}

void HwlGpuDevice::WriteMemoryDword(HwlCmdList& list, uint64_t address, uint64_t value) const {
    if (uint32_t* out = list.Reserve(list.CurrentStream(), kOneDwordWrite)) {
        WriteOneDword(out, address, Low32(value >> 2));
    }
}

uint32_t HwlGpuDevice::SetPredication(HwlCmdList& list, uint64_t queryAddress, uint64_t offset,
                                      uint32_t operation) const {
    switch (list.MainStream()) {
    case HwlStream::Draw: SetPredicationFromCopy(list, queryAddress, offset, operation); return 0;
    case HwlStream::Compute: SetPredicationFromFlag(list, queryAddress, offset, operation); return 0;
    default: return list.MainStreamIndex();
    }
}

// The two words of the query's 64-bit value are copied, each as "written" when it is not zero, into the predicate
// that the draw engine reads.
void HwlGpuDevice::SetPredicationFromCopy(HwlCmdList& list, uint64_t queryAddress, uint64_t offset,
                                          uint32_t operation) const {
    using packets::PredicationOperation;
    if (queryAddress == 0 || !predication_) {
        if (uint32_t* out = list.Reserve(list.CurrentStream(), packets::kPacketDwords<Opcode::SetPredication>)) {
            hwlpackets::BuildSetPredication(out, 0, 0, ToUnderlying(PredicationOperation::Off), 0);
        }
        return;
    }
    // The predicate starts as a count of 0 that was written.
    constexpr uint32_t written[] = {0, kCountWritten};
    // The predicate's first write, a copy of each word of the query's value, and the predication from it.
    constexpr uint32_t kDwords =
        packets::kPacketDwords<Opcode::WriteData> + std::size(written) + 2 * packets::kPacketDwords<Opcode::CondWrite> +
        packets::kPacketDwords<Opcode::PfpSyncMe> + packets::kPacketDwords<Opcode::SetPredication>;
    static_assert(kDwords == 29);
    uint32_t* out = list.Reserve(list.CurrentStream(), kDwords);
    if (!out) {
        return;
    }
    const uint64_t predicate = predication_->gpuAddress + kPredicateOffset;
    const uint64_t query = queryAddress + offset;
    uint32_t n = packets::WritePacket(
        out,
        packets::Body<Opcode::WriteData>{
            .control = kConfirmedWriteControl, .addressLow = Low32(predicate), .addressHigh = High32(predicate)},
        {}, written);
    for (uint32_t word = 0; word < 2; ++word) {
        n += hwlpackets::BuildCondWrite(out + n, Low32(query + 4 * word), High32(query + 4 * word),
                                        Low32(predicate + 4 * word), High32(predicate + 4 * word));
    }
    n += packets::WritePacket(out + n, packets::Body<Opcode::PfpSyncMe>{});
    hwlpackets::BuildSetPredication(out + n, Low32(predicate), High32(predicate),
                                    ToUnderlying(PredicationOperation::Count),
                                    hwlpackets::kRunsIfNonZeroFlag(operation != kSkipWhenNotZero));
}

// The list's own word says whether predicated dispatches run. Skipping work while the value is zero, it becomes 1
// when either word of the query's value is not zero; skipping it while the value is not zero, it starts at 1 and
// either word that is not zero clears it.
void HwlGpuDevice::SetPredicationFromFlag(HwlCmdList& list, uint64_t queryAddress, uint64_t offset,
                                          uint32_t operation) const {
    const HwlAllocation* block = list.GpuBlock();
    if (queryAddress == 0 || !block) {
        list.SetPredicationActive(false);
        return;
    }
    const bool skipWhenNotZero = operation == kSkipWhenNotZero;
    // The write inside each conditional packet: a copy of 1, or a memory write of 0.
    const uint32_t writeDwords = skipWhenNotZero ? kOneDwordWrite : packets::kPacketDwords<Opcode::CopyData>;
    const HwlPacketBuilder& builder = *packetBuilder_;
    const uint32_t conditionDwords = hwlpackets::CondExecDwords(config_.gen110);
    uint32_t* out = list.Reserve(list.CurrentStream(), kOneDwordWrite + 2 * (conditionDwords + writeDwords));
    if (!out) {
        return;
    }
    auto writeWord = [&](uint32_t* at, uint32_t value) { return WriteOneDword(at, block->gpuAddress, value); };
    uint32_t n = writeWord(out, skipWhenNotZero ? 1 : 0);
    const uint64_t query = queryAddress + offset;
    for (uint32_t word = 0; word < 2; ++word) {
        n +=
            hwlpackets::BuildCondExec(builder, out + n, Low32(query + 4 * word), High32(query + 4 * word), writeDwords);
        n += skipWhenNotZero ? writeWord(out + n, 0) : hwlpackets::BuildCopyImmediate(out + n, block->gpuAddress);
    }
    list.SetPredicationActive(true);
}

}  // namespace yub
