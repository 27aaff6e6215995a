#include "driver/pipeline/hwl/packet_builders.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "driver/hwl/packets/packet_table.h"
#include "driver/pipeline/cmdlist/cmd_streams.h"
#include "driver/pipeline/hwl/gpu_config.h"
#include "support/bits.h"

namespace yub::hwlpackets {
namespace {

using packets::Body;
using packets::Opcode;
using packets::PacketWriter;
using packets::WritePacket;

// The event index of each event type.
constexpr std::array<uint8_t, packets::kEventTypeCount> kEventIndex = {
    15, 3, 3, 3, 5, 0,  0, 4, 0, 15, 0, 0, 0, 0, 15, 4, 4, 0, 0, 15, 5, 1, 0, 0, 0, 0, 0, 0, 0,  0, 2, 0,
    3,  0, 0, 0, 0, 15, 0, 0, 5, 0,  0, 5, 0, 5, 0,  6, 6, 0, 0, 0,  0, 0, 0, 0, 1, 1, 0, 0, 15, 0, 3, 5};

// The cache control word, with the later chips' companion of kSyncCacheB.
uint32_t CacheControl(const HwlPacketBuilder& b, uint32_t control) {
    return b.config.gen130OrLater && (control & packets::kSyncCacheB) ? control | packets::kSyncCacheBLater : control;
}

// The range in 256-byte units, covering the partial units at both ends.
uint64_t SizeUnits(uint64_t base, uint64_t size) {
    return ((base & 255) + size + 255) >> 8;
}

}  // namespace

uint32_t EventWord(uint32_t type) {
    return packets::kEventType(type) | packets::kEventIndex(kEventIndex[packets::kEventType.Get(type)]);
}

uint32_t BuildCacheSync(const HwlPacketBuilder& b, uint32_t* out, uint32_t control, uint32_t engine, uint64_t base,
                        uint64_t size) {
    return WritePacket(out, Body<Opcode::SurfaceSync>{
                                .control = CacheControl(b, control) | packets::kSyncEngine((engine & 1) != 0),
                                .size = size == kWholeRange ? packets::kSyncWholeSize : Low32(SizeUnits(base, size)),
                                .base = Low32(base >> 8),
                                .pollInterval = b.pollInterval});
}

uint32_t BuildAcquireMem(const HwlPacketBuilder& b, uint32_t* out, uint32_t control, uint64_t base, uint64_t size) {
    const uint64_t units = SizeUnits(base, size == kWholeRange ? b.addressLimit : size);
    return WritePacket(out,
                       Body<Opcode::AcquireMem>{.control = packets::kSyncEngine.With(CacheControl(b, control), false),
                                                .size = Low32(units),
                                                .sizeHigh = packets::kAcquireSizeHigh(High32(units)),
                                                .base = Low32(base >> 8),
                                                .baseHigh = packets::kAcquireBaseHigh(Low32(base >> 40)),
                                                .pollInterval = packets::kAcquirePollInterval(b.pollInterval)},
                       {.compute = true});
}

uint32_t BuildFullCacheFlush(const HwlPacketBuilder& b, uint32_t* out) {
    PacketWriter writer(out);
    for (uint32_t event : {kComputePartialFlush, kVertexPartialFlush, kPixelPartialFlush}) {
        writer.Put(Body<Opcode::EventWrite>{.event = event});
    }
    writer.Put(Body<Opcode::PfpSyncMe>{});
    const uint32_t n = writer.Dwords();
    return n + BuildCacheSync(b, out + n, packets::kFullCoherency, 1, 0, kWholeRange);
}

uint32_t BuildStreamCacheFlush(const HwlPacketBuilder& b, uint32_t* out, uint32_t streamKind) {
    if (streamKind != StreamIndex(HwlStream::Compute)) {
        return BuildFullCacheFlush(b, out);
    }
    const uint32_t n = WritePacket(out, Body<Opcode::EventWrite>{.event = kComputePartialFlush});
    return n + BuildAcquireMem(b, out + n, packets::kShaderCachesCoherency, 0, kWholeRange);
}

uint32_t DmaDataDwords(const HwlPacketBuilder& b) {
    return b.config.gen110 ? packets::kPacketDwords<Opcode::CpDma> : packets::kPacketDwords<Opcode::DmaData>;
}

uint32_t BuildDmaData(const HwlPacketBuilder& b, uint32_t* out, const DmaRequest& request) {
    const bool immediate = request.sourceSelect == kImmediateDmaSource;
    const auto sourceSpace = immediate ? packets::DmaSpace::Data : packets::DmaSpace::Memory;
    const uint32_t first = immediate ? request.data : Low32(request.source);
    const uint32_t count = packets::kDmaByteCount(request.bytes);
    if (b.config.gen110) {
        return WritePacket(
            out, Body<Opcode::CpDma>{.sourceLow = first,
                                     .control = packets::kCpDmaSourceHigh(immediate ? 0 : High32(request.source)) |
                                                packets::kCpDmaDestinationSpace(packets::DmaSpace::Memory) |
                                                packets::kCpDmaSourceSpace(sourceSpace) |
                                                packets::kCpDmaSync(request.synchronise),
                                     .destinationLow = Low32(request.destination),
                                     .destinationHigh = packets::AddressHigh(request.destination),
                                     .command = count});
    }
    return WritePacket(
        out, Body<Opcode::DmaData>{
                 .control = (request.engine & 1) | packets::kDmaDataDestinationSpace(packets::DmaSpace::Memory) |
                            packets::kDmaDataSourceSpace(sourceSpace) | packets::kDmaDataSync(request.synchronise),
                 .sourceLow = first,
                 .sourceHigh = immediate ? 0 : High32(request.source),
                 .destinationLow = Low32(request.destination),
                 .destinationHigh = High32(request.destination),
                 .command = count});
}

uint32_t BuildIndirectBuffer(const HwlPacketBuilder& b, uint32_t* out, uint32_t streamKind, uint64_t address,
                             uint32_t dwords, bool chain) {
    const uint32_t control =
        packets::kIndirectDwords(dwords) | packets::kIndirectChain(chain) | packets::kIndirectValid(!b.config.gen110);
    // The constant engine's call has the same fields.
    return PacketWriter(out)
        .PutAs(streamKind == 0 ? Opcode::ConstIndirectBuffer : Opcode::IndirectBuffer,
               Body<Opcode::IndirectBuffer>{
                   .addressLow = Low32(address), .addressHigh = packets::AddressHigh(address), .control = control})
        .Dwords();
}

uint32_t BuildIndexType(const HwlPacketBuilder& b, uint32_t* out, uint32_t type) {
    return WritePacket(out,
                       Body<Opcode::IndexType>{.type = (type & packets::kIndexType.kMax) |
                                                       (b.config.gen130OrLater ? packets::kIndexTypeLaterFixed : 0u)});
}

uint32_t BuildIndexedDraw(uint32_t* out, uint32_t start, uint32_t count, uint32_t format, uint64_t bufferAddress,
                          uint32_t bufferSize, bool predicate) {
    const uint32_t elementBytes = format == kIndexFormat16 ? 2 : 4;
    const uint32_t indices = bufferAddress ? bufferSize / elementBytes : 0;
    const uint64_t firstIndexAddress = bufferAddress + uint64_t{start} * elementBytes;
    return WritePacket(out,
                       Body<Opcode::DrawIndex>{.availableIndices = indices > start ? indices - start : 0,
                                               .addressLow = Low32(firstIndexAddress),
                                               .addressHigh = High32(firstIndexAddress),
                                               .indices = count,
                                               .initiator = packets::kDrawIndexSource(packets::IndexSource::Memory)},
                       {.predicate = predicate});
}

// Indirect draws always obey the list's predication.
uint32_t BuildIndirectDrawMulti(uint32_t* out, const IndirectDrawMulti& draw) {
    const Body<Opcode::DrawIndirectMulti> fields = {
        .offset = draw.offset,
        .baseVertexRegister = packets::kRegisterOffset(draw.baseVertexRegister - packets::kShaderRegBase),
        .startInstanceRegister = packets::kRegisterOffset(draw.startInstanceRegister - packets::kShaderRegBase),
        .countControl = packets::kIndirectCountEnable(draw.countEnable),
        .drawCount = draw.drawCount,
        .countAddressLow = Low32(draw.countAddress),
        .countAddressHigh = High32(draw.countAddress),
        .stride = draw.stride,
        .initiator =
            packets::kDrawIndexSource(draw.indexed ? packets::IndexSource::Memory : packets::IndexSource::Automatic)};
    return PacketWriter(out)
        .PutAs(draw.indexed ? Opcode::DrawIndexIndirectMulti : Opcode::DrawIndirectMulti, fields, {.predicate = true})
        .Dwords();
}

uint32_t BuildDispatch(uint32_t* out, uint32_t x, uint32_t y, uint32_t z, bool predicate) {
    return WritePacket(out,
                       Body<Opcode::Dispatch>{
                           .groupsX = x, .groupsY = y, .groupsZ = z, .initiator = packets::kDispatchStartsWaves(true)},
                       {.compute = true, .predicate = predicate});
}

uint32_t BuildEvent(uint32_t* out, uint32_t type) {
    return WritePacket(out, Body<Opcode::EventWrite>{.event = EventWord(type)});
}

uint32_t BuildEventWithShift(const HwlPacketBuilder& b, uint32_t* out, uint32_t value) {
    const uint32_t control[] = {packets::PipeStatControl(value) >> (b.config.statsControlShift & 31), 0};
    return WritePacket(
        out, Body<Opcode::EventWrite>{.event = EventWord(ToUnderlying(packets::EventType::PipelineStatsControl))}, {},
        control);
}

uint32_t BuildEndOfPipeEvent(uint32_t* out, uint64_t address, uint32_t event, uint32_t dataSelect,
                             uint32_t interruptSelect, uint64_t data) {
    return WritePacket(
        out, Body<Opcode::EventWriteEop>{.event = EventWord(event),
                                         .addressLow = Low32(address),
                                         .control = packets::EndOfPipeControl(address, dataSelect, interruptSelect),
                                         .dataLow = Low32(data),
                                         .dataHigh = High32(data)});
}

uint32_t BuildRelease(uint32_t* out, uint64_t address, uint32_t event, uint32_t dataSelect, uint64_t data) {
    return WritePacket(out,
                       Body<Opcode::ReleaseMem>{.event = EventWord(event),
                                                .dataControl = packets::kEopDataSelect(dataSelect),
                                                .addressLow = Low32(address),
                                                .addressHigh = High32(address),
                                                .dataLow = Low32(data),
                                                .dataHigh = High32(data)},
                       {.compute = true});
}

uint32_t BuildEndOfShaderEvent(uint32_t* out, uint64_t address) {
    constexpr uint32_t kEndOfShaderValue = 0xD0D0D0D0;
    return WritePacket(
        out,
        Body<Opcode::EventWriteEos>{.event = EventWord(ToUnderlying(packets::EventType::ComputeEndOfShader)),
                                    .addressLow = Low32(address),
                                    .control = packets::kEopAddressHigh(High32(address)) |
                                               packets::kEosCommand(ToUnderlying(packets::EosCommand::WriteData)),
                                    .data = kEndOfShaderValue},
        {.compute = true});
}

uint32_t BuildCopyImmediate(uint32_t* out, uint64_t address) {
    return WritePacket(out,
                       Body<Opcode::CopyData>{
                           .control = packets::kCopySource(ToUnderlying(packets::DataSource::Immediate)) |
                                      packets::kCopyDestination(ToUnderlying(packets::DataDestination::MemoryAsync)) |
                                      packets::kCopyConfirm(true),
                           .sourceLow = 1,
                           .sourceHigh = 0,
                           .destinationLow = Low32(address),
                           .destinationHigh = High32(address)});
}

uint32_t BuildWaitMemory(const HwlPacketBuilder& b, uint32_t* out, bool compute, uint32_t space, uint32_t engine,
                         uint64_t address, uint32_t reference, uint32_t mask) {
    return WritePacket(out,
                       Body<Opcode::WaitRegMem>{.control = packets::WaitEqualControl(
                                                    static_cast<packets::WaitSpace>(space), (engine & 1) != 0),
                                                .addressLow = Low32(address),
                                                .addressHigh = High32(address),
                                                .reference = reference,
                                                .mask = mask,
                                                .pollInterval = b.pollInterval},
                       {.compute = compute});
}

uint32_t IdleWaitDwords(const HwlPacketBuilder& b, uint32_t streamKind) {
    const uint32_t endOfPipe = streamKind == StreamIndex(HwlStream::Compute) && !b.config.gen110
                                   ? packets::kPacketDwords<Opcode::ReleaseMem>
                                   : packets::kPacketDwords<Opcode::EventWriteEop>;
    return packets::kPacketDwords<Opcode::WriteData> + 1 + endOfPipe + packets::kPacketDwords<Opcode::WaitRegMem>;
}

uint32_t BuildIdleWait(const HwlPacketBuilder& b, uint32_t* out, uint32_t streamKind, uint64_t address) {
    constexpr uint32_t kBefore = 0x11111111;
    constexpr uint32_t kAfter = 0x22222222;
    constexpr uint32_t kBottomOfPipe = 20;
    constexpr uint32_t kLow32 = 1;
    const bool compute = streamKind == StreamIndex(HwlStream::Compute);
    const uint32_t before[] = {kBefore};
    uint32_t n =
        WritePacket(out,
                    Body<Opcode::WriteData>{
                        .control = packets::kWriteDataDestination(ToUnderlying(packets::DataDestination::MemoryAsync)) |
                                   packets::kWriteDataConfirm(true),
                        .addressLow = Low32(address),
                        .addressHigh = High32(address)},
                    {}, before);
    if (compute && !b.config.gen110) {
        n += BuildRelease(out + n, address, kBottomOfPipe, kLow32, kAfter);
    } else {
        n += BuildEndOfPipeEvent(out + n, address, kBottomOfPipe, kLow32, 0, kAfter);
    }
    constexpr uint32_t kMemorySpace = 1;
    return n + BuildWaitMemory(b, out + n, compute, kMemorySpace, 0, address, kAfter, packets::kCompareWholeValue);
}

uint32_t BuildRegisterLoad(uint32_t* out, uint64_t address, uint32_t firstRegister, uint32_t lastRegister) {
    const uint32_t range[] = {firstRegister - packets::kShaderRegBase, lastRegister - firstRegister + 1};
    return WritePacket(
        out,
        Body<Opcode::LoadShaderRegisters>{.addressLow = Low32(address), .addressHigh = packets::AddressHigh(address)},
        {}, range);
}

uint32_t BuildDumpConstRam(uint32_t* out, uint32_t addressLow, uint32_t addressHigh, uint32_t ramOffset,
                           uint32_t dwords) {
    return WritePacket(out, Body<Opcode::DumpConstRam>{.ramOffset = packets::kConstRamOffset(ramOffset),
                                                       .dwords = packets::kConstRamDwords(dwords),
                                                       .addressLow = addressLow,
                                                       .addressHigh = addressHigh});
}

uint32_t BuildStreamOutFlushWait(const HwlPacketBuilder& b, uint32_t* out) {
    const uint32_t reg = b.registers.streamOutFlush;
    const uint32_t zero[] = {0};
    // The register lies among the configuration registers, which the later chips write in their own space.
    uint32_t n =
        b.config.gen110
            ? WritePacket(out, Body<Opcode::SetConfigReg>{.registerOffset = reg - packets::kConfigRegBase}, {}, zero)
            : WritePacket(out,
                          Body<Opcode::SetUConfigReg>{.registerOffset =
                                                          packets::kRegisterOffset(reg - packets::kUConfigRegBase)},
                          {}, zero);
    n += BuildEvent(out + n, ToUnderlying(packets::EventType::StreamOutFlush));
    n += BuildWaitMemory(b, out + n, false, ToUnderlying(packets::WaitSpace::Register), 0, reg, 1, 1);
    return n;
}

uint32_t BuildStreamOutSizeStore(const HwlPacketBuilder& b, uint32_t* out, uint64_t address, uint32_t slot) {
    constexpr uint32_t kStoreFilledSize = packets::kStreamOutOperation(ToUnderlying(packets::StreamOutUpdate::Store));
    constexpr uint32_t kLaterChipStore = kStoreFilledSize | packets::kStreamOutSizeInBytes(true);
    const uint32_t n = BuildStreamOutFlushWait(b, out);
    return n + WritePacket(out + n, Body<Opcode::StreamOutBuffer>{
                                        .control = packets::kStreamOutBuffer(slot & 3) |
                                                   (b.chipValue >= kFilledSizesInBytesFromChip ? kLaterChipStore
                                                                                               : kStoreFilledSize),
                                        .storeLow = Low32(address),
                                        .storeHigh = packets::AddressHigh(address),
                                        .loadLowOrOffset = 0,
                                        .loadHigh = 0});
}

uint32_t BuildWriteData(uint32_t* out, uint64_t address, std::span<const uint32_t> data, uint32_t engine,
                        uint32_t select) {
    const bool wide = select == 1 || select == 2 || select == kWriteToMemory;
    return WritePacket(
        out,
        Body<Opcode::WriteData>{.control = packets::kWriteDataEngine(engine) | packets::kWriteDataDestination(select) |
                                           packets::kWriteDataConfirm(true),
                                .addressLow = Low32(address),
                                .addressHigh = wide ? High32(address) : 0},
        {}, data);
}

uint32_t BuildFill(const HwlPacketBuilder& b, uint32_t* out, uint32_t streamKind, uint32_t count) {
    if (count == 0) {
        return 0;
    }
    if (streamKind == StreamIndex(HwlStream::Copy)) {
        std::fill_n(out, count, b.gen120OrLater ? packets::kCopyEngineFillerLater : packets::kCopyEngineFiller);
    } else if (b.gen120OrLater && count >= 2) {
        PacketWriter(out).PutNop(count);
    } else {
        std::fill_n(out, count, b.gen120OrLater ? packets::kShortNop : packets::kType2Filler);
    }
    return count;
}

}  // namespace yub::hwlpackets
