#include "driver/pipeline/hwl/packet_builders.h"

#include <algorithm>
#include <array>

#include "driver/pipeline/hwl/gpu_config.h"
#include "support/bits.h"

namespace yub::hwlpackets {
namespace {

using packets::Opcode;
using packets::Type3Header;

// The event index of each event type.
constexpr std::array<uint8_t, 64> kEventIndex = {15, 3, 3, 3, 5, 0, 0, 4, 0, 15, 0, 0, 0, 0, 15, 4,  4,  0, 0, 15, 5, 1,
                                                 0,  0, 0, 0, 0, 0, 0, 0, 2, 0,  3, 0, 0, 0, 0,  15, 0,  0, 5, 0,  0, 5,
                                                 0,  5, 0, 6, 6, 0, 0, 0, 0, 0,  0, 0, 1, 1, 0,  0,  15, 0, 3, 5};

constexpr uint32_t kCopyStream = 3;
constexpr uint32_t kComputeStream = 2;
constexpr uint32_t kIndexFormat16 = 0x2100;

// The cache control word, with bit 18 added on the chips that want it beside bit 23.
uint32_t CacheControl(const HwlPacketBuilder& b, uint32_t control) {
    return b.config.f4 && (control & 1u << 23) ? control | 1u << 18 : control;
}

// The range in 256-byte units, covering the partial units at both ends.
uint64_t SizeUnits(uint64_t base, uint64_t size) {
    return ((base & 255) + size + 255) >> 8;
}

}  // namespace

uint32_t EventWord(uint32_t type) {
    return packets::kEventType(type) | packets::kEventIndex(kEventIndex[type & 63] & 15u);
}

uint32_t BuildCacheSync(const HwlPacketBuilder& b, uint32_t* out, uint32_t control, uint32_t engine, uint64_t base,
                        uint64_t size) {
    out[0] = Type3Header(Opcode::SurfaceSync, 5);
    out[1] = CacheControl(b, control) | (engine & 1) << 31;
    out[2] = size == kWholeRange ? 0xFFFFFFFF : Low32(SizeUnits(base, size));
    out[3] = Low32(base >> 8);
    out[4] = b.pollInterval;
    return 5;
}

uint32_t BuildAcquireMem(const HwlPacketBuilder& b, uint32_t* out, uint32_t control, uint64_t base, uint64_t size) {
    const uint64_t units = SizeUnits(base, size == kWholeRange ? b.addressLimit : size);
    out[0] = Type3Header(Opcode::AcquireMem, 7, true);
    out[1] = CacheControl(b, control) & ~(1u << 31);
    out[2] = Low32(units);
    out[3] = High32(units) & 0xFF;
    out[4] = Low32(base >> 8);
    out[5] = Low32(base >> 40) & 0xFFFFFF;
    out[6] = b.pollInterval & 0xFFFF;
    return 7;
}

uint32_t BuildFullCacheFlush(const HwlPacketBuilder& b, uint32_t* out) {
    uint32_t n = 0;
    for (uint32_t event : {0x407u, 0x40Fu, 0x410u}) {
        out[n++] = Type3Header(Opcode::EventWrite, 2);
        out[n++] = event;
    }
    out[n++] = Type3Header(Opcode::PfpSyncMe, 2);
    out[n++] = 0;
    return n + BuildCacheSync(b, out + n, 0x2EE87FC3, 1, 0, kWholeRange);
}

uint32_t BuildStreamCacheFlush(const HwlPacketBuilder& b, uint32_t* out, uint32_t streamKind) {
    if (streamKind != kComputeStream) {
        return BuildFullCacheFlush(b, out);
    }
    out[0] = Type3Header(Opcode::EventWrite, 2);
    out[1] = 0x407;
    return 2 + BuildAcquireMem(b, out + 2, 0x28C00000, 0, kWholeRange);
}

uint32_t DmaDataDwords(const HwlPacketBuilder& b) {
    return b.config.f0 ? 6 : 7;
}

uint32_t BuildDmaData(const HwlPacketBuilder& b, uint32_t* out, const DmaRequest& request) {
    const bool immediate = request.sourceSelect == 2;
    const auto sourceSpace = immediate ? packets::DmaSpace::Data : packets::DmaSpace::Memory;
    const uint32_t first = immediate ? request.data : Low32(request.source);
    const uint32_t count = packets::kDmaByteCount(request.bytes);
    if (b.config.f0) {
        out[0] = Type3Header(Opcode::CpDma, 6);
        out[1] = first;
        out[2] = packets::kCpDmaSourceHigh(immediate ? 0 : High32(request.source) & 0xFFFF) |
                 packets::kCpDmaDestinationSpace(packets::DmaSpace::Memory) | packets::kCpDmaSourceSpace(sourceSpace) |
                 packets::kCpDmaSync(request.synchronise);
        out[3] = Low32(request.destination);
        out[4] = High32(request.destination) & 0xFFFF;
        out[5] = count;
        return 6;
    }
    out[0] = Type3Header(Opcode::DmaData, 7);
    out[1] = (request.engine & 1) | packets::kDmaDataDestinationSpace(packets::DmaSpace::Memory) |
             packets::kDmaDataSourceSpace(sourceSpace) | packets::kDmaDataSync(request.synchronise);
    out[2] = first;
    out[3] = immediate ? 0 : High32(request.source);
    out[4] = Low32(request.destination);
    out[5] = High32(request.destination);
    out[6] = count;
    return 7;
}

uint32_t BuildIndirectBuffer(const HwlPacketBuilder& b, uint32_t* out, uint32_t streamKind, uint64_t address,
                             uint32_t dwords, bool chain) {
    out[0] = Type3Header(streamKind == 0 ? Opcode::ConstIndirectBuffer : Opcode::IndirectBuffer, 4);
    out[1] = Low32(address);
    out[2] = High32(address) & 0xFFFF;
    out[3] = packets::kIndirectDwords(dwords) | packets::kIndirectChain(chain) | packets::kIndirectValid(!b.config.f0);
    return 4;
}

uint32_t BuildIndexType(const HwlPacketBuilder& b, uint32_t* out, uint32_t type) {
    out[0] = Type3Header(Opcode::IndexType, 2);
    out[1] = (type & 3) | (b.config.f4 ? 0x1800u : 0u);
    return 2;
}

uint32_t BuildIndexedDraw(uint32_t* out, uint32_t start, uint32_t count, uint32_t format, uint64_t bufferAddress,
                          uint32_t bufferSize, bool predicate) {
    const uint32_t elementBytes = format == kIndexFormat16 ? 2 : 4;
    const uint32_t indices = bufferAddress ? bufferSize / elementBytes : 0;
    const uint64_t start64 = bufferAddress + uint64_t{start} * elementBytes;
    out[0] = Type3Header(Opcode::DrawIndex, 6, false, predicate);
    out[1] = indices > start ? indices - start : 0;
    out[2] = Low32(start64);
    out[3] = High32(start64);
    out[4] = count;
    out[5] = 0;
    return 6;
}

uint32_t BuildIndirectDrawMulti(uint32_t* out, const IndirectDrawMulti& draw, bool predicate) {
    out[0] = Type3Header(draw.indexed ? Opcode::DrawIndexIndirectMulti : Opcode::DrawIndirectMulti,
                         kIndirectDrawMultiDwords, false, predicate);
    out[1] = draw.offset;
    out[2] = (draw.baseVertexRegister - packets::kShaderRegBase) & 0xFFFF;
    out[3] = (draw.startInstanceRegister - packets::kShaderRegBase) & 0xFFFF;
    out[4] = packets::kIndirectCountEnable(draw.countEnable);
    out[5] = draw.drawCount;
    out[6] = Low32(draw.countAddress);
    out[7] = High32(draw.countAddress);
    out[8] = draw.stride;
    out[9] = packets::kDrawIndexSource(draw.indexed ? packets::IndexSource::Memory : packets::IndexSource::Automatic);
    return kIndirectDrawMultiDwords;
}

uint32_t BuildDispatch(uint32_t* out, uint32_t x, uint32_t y, uint32_t z, bool predicate) {
    out[0] = Type3Header(Opcode::Dispatch, 5, true, predicate);
    out[1] = x;
    out[2] = y;
    out[3] = z;
    out[4] = 1;
    return 5;
}

uint32_t BuildEvent(uint32_t* out, uint32_t type) {
    out[0] = Type3Header(Opcode::EventWrite, 2);
    out[1] = EventWord(type);
    return 2;
}

uint32_t BuildEventWithShift(const HwlPacketBuilder& b, uint32_t* out, uint32_t value) {
    constexpr uint32_t kControlBit = 0x400;
    constexpr uint32_t kValueShift = 11;
    out[0] = Type3Header(Opcode::EventWrite, 4);
    out[1] = EventWord(ToUnderlying(packets::EventType::PipelineStatsControl));
    out[2] = (value << kValueShift | kControlBit) >> (b.config.item23 & 31);
    out[3] = 0;
    return 4;
}

uint32_t BuildEndOfPipeEvent(uint32_t* out, uint64_t address, uint32_t event, uint32_t dataSelect,
                             uint32_t interruptSelect, uint64_t data) {
    out[0] = Type3Header(Opcode::EventWriteEop, 6);
    out[1] = EventWord(event);
    out[2] = Low32(address);
    out[3] = packets::kEopAddressHigh(High32(address) & 0xFFFF) | packets::kEopInterruptSelect(interruptSelect) |
             packets::kEopDataSelect(dataSelect);
    out[4] = Low32(data);
    out[5] = High32(data);
    return 6;
}

uint32_t BuildRelease(uint32_t* out, uint64_t address, uint32_t event, uint32_t dataSelect, uint64_t data) {
    out[0] = Type3Header(Opcode::ReleaseMem, 7, true);
    out[1] = EventWord(event);
    out[2] = dataSelect << 29;
    out[3] = Low32(address);
    out[4] = High32(address);
    out[5] = Low32(data);
    out[6] = High32(data);
    return 7;
}

uint32_t BuildEndOfShaderEvent(uint32_t* out, uint64_t address) {
    constexpr uint32_t kPixelShadersDone = 0x62F;
    constexpr uint32_t kEndOfShaderValue = 0xD0D0D0D0;
    out[0] = Type3Header(Opcode::EventWriteEos, 5, true);
    out[1] = kPixelShadersDone;
    out[2] = Low32(address);
    out[3] = (High32(address) & 0xFFFF) | 0x40000000;
    out[4] = kEndOfShaderValue;
    return 5;
}

uint32_t BuildCopyImmediate(uint32_t* out, uint64_t address) {
    out[0] = Type3Header(Opcode::CopyData, 6);
    out[1] = 0x100505;
    out[2] = 1;
    out[3] = 0;
    out[4] = Low32(address);
    out[5] = High32(address);
    return 6;
}

uint32_t BuildWaitMemory(const HwlPacketBuilder& b, uint32_t* out, bool compute, uint32_t space, uint32_t engine,
                         uint64_t address, uint32_t reference, uint32_t mask) {
    out[0] = Type3Header(Opcode::WaitRegMem, 7, compute);
    out[1] = 3 | (space & 3) << 4 | (engine & 1) << 8;
    out[2] = Low32(address);
    out[3] = High32(address);
    out[4] = reference;
    out[5] = mask;
    out[6] = b.pollInterval;
    return 7;
}

uint32_t IdleWaitDwords(const HwlPacketBuilder& b, uint32_t streamKind) {
    return streamKind == kComputeStream && !b.config.f0 ? 19 : 18;
}

uint32_t BuildIdleWait(const HwlPacketBuilder& b, uint32_t* out, uint32_t streamKind, uint64_t address) {
    constexpr uint32_t kBefore = 0x11111111;
    constexpr uint32_t kAfter = 0x22222222;
    constexpr uint32_t kBottomOfPipe = 20;
    constexpr uint32_t kLow32 = 1;
    const bool compute = streamKind == kComputeStream;
    out[0] = Type3Header(Opcode::WriteData, 5);
    out[1] = 0x100500;
    out[2] = Low32(address);
    out[3] = High32(address);
    out[4] = kBefore;
    uint32_t n = 5;
    if (compute && !b.config.f0) {
        n += BuildRelease(out + n, address, kBottomOfPipe, kLow32, kAfter);
    } else {
        n += BuildEndOfPipeEvent(out + n, address, kBottomOfPipe, kLow32, 0, kAfter);
    }
    constexpr uint32_t kMemorySpace = 1;
    return n + BuildWaitMemory(b, out + n, compute, kMemorySpace, 0, address, kAfter, 0xFFFFFFFF);
}

uint32_t BuildRegisterLoad(uint32_t* out, uint64_t address, uint32_t firstRegister, uint32_t lastRegister) {
    out[0] = Type3Header(Opcode::LoadShaderRegisters, 5);
    out[1] = Low32(address);
    out[2] = High32(address) & 0xFFFF;
    out[3] = firstRegister - packets::kShaderRegBase;
    out[4] = lastRegister - firstRegister + 1;
    return 5;
}

uint32_t BuildPacket83(uint32_t* out, uint32_t addressLow, uint32_t addressHigh, uint32_t ramOffset, uint32_t dwords) {
    out[0] = Type3Header(Opcode::DumpConstRam, 5);
    out[1] = ramOffset & 0xFFFF;
    out[2] = dwords & 0x7FFF;
    out[3] = addressLow;
    out[4] = addressHigh;
    return 5;
}

uint32_t BuildRegisterWaitOne(const HwlPacketBuilder& b, uint32_t* out) {
    const uint32_t reg = b.registers.streamOutFlush;
    if (b.config.f0) {
        out[0] = Type3Header(Opcode::SetConfigReg, 3);
        out[1] = reg - packets::kConfigRegBase;
    } else {
        out[0] = Type3Header(Opcode::SetUConfigReg, 3);
        out[1] = (reg + 0x4000) & 0xFFFF;
    }
    out[2] = 0;
    uint32_t n = 3 + BuildEvent(out + 3, ToUnderlying(packets::EventType::StreamOutFlush));
    n += BuildWaitMemory(b, out + n, false, ToUnderlying(packets::WaitSpace::Register), 0, reg, 1, 1);
    return n;
}

uint32_t BuildRegisterWaitAndPacket34(const HwlPacketBuilder& b, uint32_t* out, uint64_t address, uint32_t slot) {
    constexpr uint32_t kStoreFilledSize = 7;
    constexpr uint32_t kLaterChipStore = 0x87;
    constexpr uint32_t kLaterChipValue = 26;
    uint32_t n = BuildRegisterWaitOne(b, out);
    out[n] = Type3Header(Opcode::StreamOutBuffer, 6);
    out[n + 1] = (slot & 3) << 8 | (b.chipValue >= kLaterChipValue ? kLaterChipStore : kStoreFilledSize);
    out[n + 2] = Low32(address);
    out[n + 3] = High32(address) & 0xFFFF;
    out[n + 4] = 0;
    out[n + 5] = 0;
    return n + 6;
}

uint32_t BuildWriteData(uint32_t* out, uint64_t address, std::span<const uint32_t> data, uint32_t engine,
                        uint32_t select) {
    constexpr uint32_t kConfirm = 0x1000;
    const auto count = static_cast<uint32_t>(data.size());
    const bool wide = select == 1 || select == 2 || select == kWriteToMemory;
    out[0] = Type3Header(Opcode::WriteData, count + 4);
    out[1] = (engine << 22 | (select & 15) | kConfirm) << 8;
    out[2] = Low32(address);
    out[3] = wide ? High32(address) : 0;
    std::copy(data.begin(), data.end(), out + 4);
    return count + 4;
}

uint32_t BuildFill(const HwlPacketBuilder& b, uint32_t* out, uint32_t streamKind, uint32_t count) {
    if (count == 0) {
        return 0;
    }
    if (streamKind == kCopyStream) {
        std::fill_n(out, count, b.f2 ? packets::kCopyEngineFillerLater : packets::kCopyEngineFiller);
    } else if (b.f2 && count >= 2) {
        out[0] = Type3Header(Opcode::Nop, count);
    } else {
        std::fill_n(out, count, b.f2 ? packets::kShortNop : packets::kType2Filler);
    }
    return count;
}

}  // namespace yub::hwlpackets
