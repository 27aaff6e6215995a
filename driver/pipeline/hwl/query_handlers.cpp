/*
 * Records the packets that sample GPU counters at the two ends of a query, and those that turn
 * stored samples into final results. Begin and End take the address of the same result slot: Begin
 * samples to its start, and End adds an offset that depends on the kind. Both keep the list's
 * count of open occlusion queries, which decides when the count-control register is rewritten.
 * Resolve then reads a run of slots and picks a DMA copy, a shader pass or one packet per query,
 * with NeedsResolvePass making the choice for occlusion kinds. The builders in hwlpackets only
 * fill the dwords they are given and reserve no list space.
 */
#include <algorithm>
#include <cstring>

#include "driver/hwl/packets/copy_engine_table.h"
#include "driver/hwl/packets/packet_table.h"
#include "driver/pipeline/cmdlist/cmd_list.h"
#include "driver/pipeline/hwl/barrier_helper.h"
#include "driver/pipeline/hwl/gfx_pso.h"
#include "driver/pipeline/hwl/gpu_config.h"
#include "driver/pipeline/hwl/gpu_device.h"
#include "driver/pipeline/hwl/internal_ops.h"
#include "driver/pipeline/hwl/packet_builders.h"
#include "driver/pipeline/hwl/query_packets.h"

namespace yub {

namespace {

using packets::Body;
using packets::Opcode;

constexpr uint32_t SampleEvent(packets::EventType type, uint32_t index) {
    return packets::kEventType(ToUnderlying(type)) | packets::kEventIndex(index);
}
constexpr uint32_t kOcclusionEvent = SampleEvent(packets::EventType::SampleOcclusionCounts, 1);
constexpr uint32_t kLaterOcclusionEvent = SampleEvent(packets::EventType::SampleOcclusionCountsLater, 1);
constexpr uint32_t kStatisticsEvent = SampleEvent(packets::EventType::SamplePipelineStats, 2);
// An event packet that reports to an address.
constexpr uint32_t kSampleEventDwords = packets::kPacketDwords<Opcode::EventWrite> + 2;
// Eleven 8-byte counters fill the begin sample, so the end sample starts at 11 * 8 = 88. The
// eleven entries of kStatisticsOrder in Resolve rest on the same layout, so change them together.
constexpr uint32_t kStatisticsEndOffset = 88;
// Two 8-byte counters per sample, matching the two entries of kStreamOutOrder.
constexpr uint32_t kStreamOutEndOffset = 16;
constexpr uint32_t kStreamOutEventIndex = 3;
constexpr uint32_t kBottomOfPipe = ToUnderlying(packets::EventType::EndOfPipeValue);
constexpr uint32_t kGpuClock = ToUnderlying(packets::EopData::Timestamp);
constexpr uint32_t kComputeStreamIndex = 2;

uint32_t WriteSampleEvent(uint32_t* out, uint32_t event, uint32_t addressLow, uint32_t addressHigh) {
    const uint32_t address[] = {addressLow, addressHigh};
    return packets::WritePacket(out, Body<Opcode::EventWrite>{.event = event}, {}, address);
}

// Drops the event when the list cannot reserve space, so callers need no check of their own.
void WriteSampleEvent(HwlCmdList& list, uint32_t event, uint32_t addressLow, uint32_t addressHigh) {
    if (uint32_t* out = list.Reserve(list.CurrentStream(), kSampleEventDwords)) {
        WriteSampleEvent(out, event, addressLow, addressHigh);
    }
}

// A copy or fill of results, in pieces that the byte count of a DMA packet can hold.
void WriteDma(const HwlGpuDevice& device, HwlCmdList& list, hwlpackets::DmaRequest request, uint64_t bytes) {
    // Rounded down to a multiple of 8, so that no 8-byte result is split between two packets.
    constexpr uint32_t kPieceBytes = packets::kMaxDmaBytes & ~7u;
    for (uint64_t done = 0; done < bytes; done += kPieceBytes) {
        request.bytes = static_cast<uint32_t>(std::min<uint64_t>(bytes - done, kPieceBytes));
        // Built in a local array first, because the packet's length is known only once the
        // device's builder has run, and the list must reserve exactly that many dwords.
        uint32_t packet[8];
        const uint32_t dwords = hwlpackets::BuildDmaData(*device.PacketBuilder(), packet, request);
        if (uint32_t* out = list.Reserve(list.CurrentStream(), dwords)) {
            std::copy_n(packet, dwords, out);
        }
        request.destination += request.bytes;
        // An immediate source is a fill value and not an address, so only real copies move on to
        // the next piece.
        if (request.sourceSelect != hwlpackets::kImmediateDmaSource) {
            request.source += request.bytes;
        }
    }
}

// The begin or end sample of an occlusion query: every counting unit's count of passed samples.
void WriteOcclusionSample(const HwlGpuDevice& device, uint32_t unitMask, HwlCmdList& list, uint64_t address) {
    const uint32_t low = Low32(address);
    const uint32_t high = packets::AddressHigh(address);
    if (device.Config().gen110) {
        WriteSampleEvent(list, kOcclusionEvent, low, high);
        return;
    }
    // Both packets go into one reservation: either the two are recorded side by side or neither
    // is, and the sample never goes out without the event that carries the unit mask.
    constexpr uint32_t kLaterSampleDwords = packets::kPacketDwords<Opcode::EventWrite> + 2 + kSampleEventDwords;
    uint32_t* out = list.Reserve(list.CurrentStream(), kLaterSampleDwords);
    if (!out) {
        return;
    }
    out += hwlpackets::BuildEventWithShift(*device.PacketBuilder(), out, unitMask);
    WriteSampleEvent(out, kLaterOcclusionEvent, low, high);
}

// Rewrites the bound graphics pipeline's count-control register for the list's open occlusion queries.
void WriteCountControl(HwlCmdList& list) {
    // With no graphics pipeline bound nothing is written, though the list's count has already
    // changed.
    if (const HwlGfxPso* pipeline = list.GfxPipeline()) {
        pipeline->EmitCountControl(list);
    }
}

uint32_t StreamOutEvent(HwlQueryHandler::Kind kind) {
    const uint32_t stream = ToUnderlying(kind) - ToUnderlying(HwlQueryHandler::Kind::StreamOut0);
    // Streams after the first use their own number as the event type, so StreamOut0 + 2 gives
    // event 2; stream 0 has a named event instead.
    return stream == 0 ? ToUnderlying(packets::EventType::SampleStreamOutStats) : stream;
}

}  // namespace

namespace hwlpackets {

uint32_t BuildSetPredication(uint32_t* out, uint32_t addressLow, uint32_t addressHighByte, uint32_t operation,
                             uint32_t flags) {
    using namespace packets;
    return WritePacket(
        out, Body<Opcode::SetPredication>{.addressLow = addressLow,
                                          .control = PredicationControl({.addressHigh = addressHighByte,
                                                                         .runsIfNonZero = kRunsIfNonZeroFlag.Get(flags),
                                                                         .waitHint = kWaitHintFlag.Get(flags),
                                                                         .operation = operation,
                                                                         .continues = kContinuesFlag.Get(flags)})});
}

uint32_t BuildCondWrite(uint32_t* out, uint32_t pollLow, uint32_t pollHigh, uint32_t writeLow, uint32_t writeHigh) {
    using namespace packets;
    // Marked as written, and not zero.
    constexpr uint32_t kWrittenValue = High32(kCountWrittenBit) | 1;
    // The packet compares the polled dword with 0 under the full mask and writes kWrittenValue
    // only when they differ; a polled zero leaves the destination as it was.
    return WritePacket(
        out, Body<Opcode::CondWrite>{.control = kWaitFunction(WaitFunction::NotEqual) | kWaitSpace(WaitSpace::Memory) |
                                                kCondWriteSpace(WaitSpace::Memory),
                                     .sourceLow = pollLow,
                                     .sourceHigh = pollHigh,
                                     .reference = 0,
                                     .mask = kCompareWholeValue,
                                     .destinationLow = writeLow,
                                     .destinationHigh = writeHigh,
                                     .value = kWrittenValue});
}

uint32_t BuildDmaFence(const HwlPacketBuilder& b, uint32_t* out, uint32_t addressLow, uint32_t addressHigh,
                       uint32_t data) {
    std::ranges::copy(copy_engine::Fence(!b.gen120OrLater, Join64(addressLow, addressHigh), data), out);
    return copy_engine::kFenceDwords;
}

uint32_t BuildCondExec(const HwlPacketBuilder& b, uint32_t* out, uint32_t addressLow, uint32_t addressHigh,
                       uint32_t dwords) {
    using namespace packets;
    const Body<Opcode::CondExec> address = {.addressLow = addressLow, .addressHigh = kAddressHigh(addressHigh)};
    // The long form has a reserved dword before the count.
    const uint32_t longForm[] = {0, kCondExecDwords(dwords)};
    const uint32_t shortForm[] = {kCondExecDwords(dwords)};
    // The lengths must agree with CondExecDwords, by which callers can size their space: one dword
    // after the address for family 110, two for the others.
    return b.config.gen110 ? WritePacket(out, address, {}, shortForm) : WritePacket(out, address, {}, longForm);
}

}  // namespace hwlpackets

void HwlQueryHandler::Begin(HwlCmdList& list, uint32_t addressLow, uint32_t addressHigh) const {
    switch (kind_) {
    case Kind::Occlusion:
    case Kind::BinaryOcclusion:
        // Only the step from 0 to 1 open queries rewrites the register, so overlapping queries
        // cost nothing more. The count goes up first because the register is written for the
        // queries then open, and the write comes before the sample so that the new setting covers
        // the whole query.
        if (++list.ActiveOcclusionCount() == 1) {
            WriteCountControl(list);
        }
        WriteOcclusionSample(device_, unitMask_, list, Join64(addressLow, addressHigh));
        return;
    // A timestamp has no begin sample; End writes its single value.
    case Kind::Timestamp: return;
    case Kind::PipelineStatistics:
        WriteSampleEvent(list, kStatisticsEvent, addressLow, packets::kAddressHigh(addressHigh));
        return;
    default:
        // This branch takes the stream-out kinds. StreamOutEvent subtracts StreamOut0 from the
        // kind, so a new kind of another sort needs a case of its own here and in End.
        WriteSampleEvent(list, StreamOutEvent(kind_) | packets::kEventIndex(kStreamOutEventIndex), addressLow,
                         packets::kAddressHigh(addressHigh));
        return;
    }
}

void HwlQueryHandler::End(HwlCmdList& list, uint32_t addressLow, uint32_t addressHigh) const {
    const uint64_t address = Join64(addressLow, addressHigh);
    switch (kind_) {
    case Kind::Occlusion:
    case Kind::BinaryOcclusion: {
        // The end count goes 8 bytes after the begin count. It is sampled before the register can
        // be rewritten below, the reverse of the order in Begin.
        WriteOcclusionSample(device_, unitMask_, list, address + 8);
        uint32_t& active = list.ActiveOcclusionCount();
        // The test for 0 keeps an End without a matching Begin from wrapping the unsigned count.
        // With two queries open, the first End leaves 1 and writes no register; the second reaches
        // 0 and does.
        if (active != 0 && --active == 0) {
            WriteCountControl(list);
        }
        return;
    }
    case Kind::Timestamp: {
        uint32_t packet[8];
        // The compute stream takes the release packet except on family 110, which uses the
        // end-of-pipe event on every stream. Either way the clock value lands at the start of the
        // slot.
        const bool release = list.CurrentStream() == kComputeStreamIndex && !device_.Config().gen110;
        const uint32_t dwords = release
                                    ? hwlpackets::BuildRelease(packet, address, kBottomOfPipe, kGpuClock, 0)
                                    : hwlpackets::BuildEndOfPipeEvent(packet, address, kBottomOfPipe, kGpuClock, 0, 0);
        if (uint32_t* out = list.Reserve(list.CurrentStream(), dwords)) {
            std::copy_n(packet, dwords, out);
        }
        return;
    }
    case Kind::PipelineStatistics: {
        const uint64_t end = address + kStatisticsEndOffset;
        WriteSampleEvent(list, kStatisticsEvent, Low32(end), packets::AddressHigh(end));
        return;
    }
    default: {
        const uint64_t end = address + kStreamOutEndOffset;
        WriteSampleEvent(list, StreamOutEvent(kind_) | packets::kEventIndex(kStreamOutEventIndex), Low32(end),
                         packets::AddressHigh(end));
        return;
    }
    }
}

// Resolve asks this as well, both to decide on the wait and to choose the path, so the two answers
// must agree for one count.
bool HwlQueryHandler::NeedsResolvePass(uint32_t count) const {
    switch (kind_) {
    case Kind::Occlusion:
        // The threshold itself still resolves by packets: with a threshold of 16, 16 queries need
        // no pass and 17 do. Without shader settings the limit is 0, so one query is enough to
        // need the pass.
        return count > (device_.ShaderSettings() ? device_.ShaderSettings()->queryResolveThreshold : 0);
    case Kind::BinaryOcclusion: return true;
    case Kind::Timestamp: return false;
    default: return true;
    }
}

HwlStatus HwlQueryHandler::Resolve(HwlCmdList& list, uint64_t source, uint32_t count, uint64_t destination,
                                   HwlInternalOps& ops) const {
    // The order in which the sampled counters give the results.
    static constexpr uint32_t kStatisticsOrder[] = {7, 6, 5, 2, 3, 4, 1, 0, 8, 9, 10};
    static constexpr uint32_t kStreamOutOrder[] = {1, 0};
    const bool occlusion = kind_ == Kind::Occlusion || kind_ == Kind::BinaryOcclusion;
    // The DMA copy and the shader passes read samples that earlier work in the list may still be
    // writing, so the list goes idle first. Occlusion resolves that stay on packets skip this
    // wait.
    if (!occlusion || NeedsResolvePass(count)) {
        device_.Barriers()->WaitIdle(list);
    }
    switch (kind_) {
    case Kind::Timestamp:
        // The count is widened before the multiplication: 2^29 results of 8 bytes are 2^32 bytes,
        // which would wrap to 0 in 32 bits.
        WriteDma(device_, list, {.destination = destination, .source = source, .synchronise = true},
                 uint64_t{count} * 8);
        return HwlStatus::Ok;
    case Kind::PipelineStatistics:
        ops.QueryPassA(count, std::size(kStatisticsOrder), kStatisticsOrder, source, destination, list);
        return HwlStatus::Ok;
    case Kind::Occlusion:
    case Kind::BinaryOcclusion:
        // Binary occlusion always enters here, so only plain occlusion at or below the threshold
        // leaves the switch and reaches the code after it.
        if (NeedsResolvePass(count)) {
            ops.QueryPassB(count, unitCount_, unitMask_, source, destination, kind_ == Kind::BinaryOcclusion, list);
            return HwlStatus::Ok;
        }
        break;
    default:
        ops.QueryPassA(count, std::size(kStreamOutOrder), kStreamOutOrder, source, destination, list);
        return HwlStatus::Ok;
    }
    // The zeroes take both flags of the request: synchronised, on engine 1.
    WriteDma(device_, list,
             {.destination = destination,
              .sourceSelect = hwlpackets::kImmediateDmaSource,
              .data = 0,
              .synchronise = true,
              .engine = 1},
             uint64_t{count} * 8);
    // These packets must follow the fill above, which would otherwise erase their results. A count
    // of 0 records neither fill nor packets.
    for (uint32_t i = 0; i < count; ++i) {
        // Samples lie ResultSize() bytes apart while results are packed 8 bytes apart, so query 3
        // writes at destination + 24 whatever the size of its samples.
        const uint64_t from = source + uint64_t{i} * ResultSize();
        const uint64_t to = destination + uint64_t{i} * 8;
        if (uint32_t* out = list.Reserve(list.CurrentStream(), packets::kPacketDwords<Opcode::OcclusionQuery>)) {
            packets::WritePacket(out, Body<Opcode::OcclusionQuery>{.reportsLow = Low32(from),
                                                                   .reportsHigh = packets::AddressHigh(from),
                                                                   .resultLow = Low32(to),
                                                                   .resultHigh = packets::AddressHigh(to)});
        }
    }
    return HwlStatus::Ok;
}

}  // namespace yub
