#include <algorithm>

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "support/assert.h"

// The writers of the command packets. Each reserves its packet whole in the current chunk, flushing first when the
// chunk lacks room, and records the allocations that the packet addresses, at the dwords of their addresses.
namespace yub {
namespace {

using packets::Opcode;

constexpr uint32_t kNone = ToUnderlying(ddi::PatchKind::None);

// The index field of the event dword, by event type; all ones where the type takes none.
constexpr uint8_t kEventIndex[64] = {15, 3, 3, 3,  5, 0,  0, 4, 0, 15, 0, 0, 0, 0, 15, 4,   // 0-15
                                     4,  0, 0, 15, 5, 1,  0, 0, 0, 0,  0, 0, 0, 0, 2,  0,   // 16-31
                                     3,  0, 0, 0,  0, 15, 0, 0, 5, 0,  0, 5, 0, 5, 0,  6,   // 32-47
                                     6,  0, 0, 0,  0, 0,  0, 0, 1, 1,  0, 0, 0, 0, 1,  4};  // 48-63

uint32_t EventDword(packets::EventType event) {
    const uint32_t type = ToUnderlying(event) & 63;
    return packets::kEventType(type) | packets::kEventIndex(kEventIndex[type]);
}

// The register reload after a cache flush: pairs of first register and count.
constexpr uint32_t kReloadPairs[] = {0x3F, 1, 0x240, 2, 0x24E, 3, 0x380, 2};

constexpr uint32_t kFullCoherency = 0x2EE87FC3;
constexpr uint32_t kFullCoherencyLater = 0x2EEC7FC3;
constexpr uint32_t kPartialCoherency = 0x287FC3;
constexpr uint32_t kDepthColorCoherency = 0xC00000;
constexpr uint32_t kDepthColorCoherencyLater = 0xC40000;

// Splits a DMA into pieces that keep the alignment of the whole.
constexpr uint64_t kDmaPieceBytes = uint64_t{1} << 20;
static_assert(kDmaPieceBytes <= packets::kMaxDmaBytes);

// Clears the mode mask while a packet is written, as pending state is.
class ModeCleared {
public:
    explicit ModeCleared(HwlCmdBuf& buffer, void (HwlCmdBuf::*push)(), void (HwlCmdBuf::*pop)())
        : buffer_(buffer), pop_(pop) {
        (buffer.*push)();
    }
    ~ModeCleared() { (buffer_.*pop_)(); }

private:
    HwlCmdBuf& buffer_;
    void (HwlCmdBuf::*pop_)();
};

}  // namespace

uint32_t HwlCmdBuf::Header(Opcode opcode, uint32_t dwords, bool shaderBit, bool predicate) const {
    return packets::Type3Header(opcode, dwords, shaderBit && computeBit_, predicate && predicateBit_);
}

void HwlCmdBuf::WriteRegs(uint32_t header, uint32_t base, uint32_t firstRegister, std::span<const uint32_t> values) {
    uint32_t* p = Emit(static_cast<uint32_t>(values.size()) + 2);
    if (!p) {
        return;
    }
    p[0] = header;
    p[1] = firstRegister - base;
    std::ranges::copy(values, p + 2);
}

void HwlCmdBuf::WriteRegPacket3(uint32_t reg, uint32_t value) {
    const uint32_t values[] = {value};
    WriteRegs(configRegHeader_, configRegBase_, reg, values);
}

void HwlCmdBuf::WriteRegViaCopy(uint32_t reg, uint32_t value) {
    const bool isConfig = IsGen110() ? reg >= 0x800 && reg <= 0xBFF : reg < packets::kContextRegBase;
    WriteCopyData(packets::DataSource::Immediate, {nullptr, value},
                  isConfig ? packets::DataDestination::ConfigRegister : packets::DataDestination::Register,
                  {nullptr, reg}, false, false);
}

void HwlCmdBuf::WriteContextReg(uint32_t reg, uint32_t value) {
    const uint32_t values[] = {value};
    WriteRegs(packets::Type3Header(Opcode::SetContextReg, 3), packets::kContextRegBase, reg, values);
}

void HwlCmdBuf::WriteShaderReg(uint32_t reg, uint32_t value) {
    YUB_ASSERT(reg >= packets::kShaderRegBase && reg < packets::kContextRegBase);
    const uint32_t values[] = {value};
    WriteRegs(packets::Type3Header(Opcode::SetShaderReg, 3), packets::kShaderRegBase, reg, values);
}

void HwlCmdBuf::WriteGfxIndex(uint32_t shaderEngine, uint32_t shaderArray, uint32_t indexRegister) {
    uint32_t value = shaderEngine == 255 ? (1u << 31 | 1u << 30) : ((shaderEngine & 0xFF) << 16 | 1u << 30);
    value |= shaderArray == 255 ? 1u << 29 : (shaderArray & 0xFF) << 8;
    WriteRegPacket3(indexRegister, value);
}

void HwlCmdBuf::WriteContextControl(bool a, uint32_t b, bool c, uint32_t d) {
    if (uint32_t* p = Emit(3)) {
        p[0] = Header(Opcode::ContextControl, 3, false);
        p[1] = uint32_t{a} << 31 | (b & 0x7FFFFFFF);
        p[2] = uint32_t{c} << 31 | (d & 0x7FFFFFFF);
    }
}

void HwlCmdBuf::WriteStreamOutLoad(uint32_t buffer, GpuMemoryObject* allocation, uint64_t offset) {
    const uint64_t address = PacketAddress{allocation, offset}.Address();
    if (uint32_t* p = Emit(6)) {
        p[0] = Header(Opcode::StreamOutBuffer, 6, false);
        p[1] = 4 | (buffer & 3) << 8;
        p[2] = p[3] = 0;
        p[4] = Low32(address);
        p[5] = High32(address) & 0xFFFF;
        AddAllocationRef(p, allocation, 0, address, 67, 4, 107, 5, 0);
    }
}

void HwlCmdBuf::WriteStreamOutSave(uint32_t buffer, GpuMemoryObject* allocation, uint64_t offset,
                                   uint32_t flushRegister) {
    WriteStreamOutFlush(flushRegister);
    const uint64_t address = PacketAddress{allocation, offset}.Address();
    if (uint32_t* p = Emit(6)) {
        p[0] = Header(Opcode::StreamOutBuffer, 6, false);
        p[1] = 7 | (buffer & 3) << 8;
        p[2] = Low32(address);
        p[3] = High32(address) & 0xFFFF;
        p[4] = p[5] = 0;
        AddAllocationRef(p, allocation, 1, address, 67, 2, 107, 3, 0);
    }
}

void HwlCmdBuf::WriteStreamOutReset(uint32_t buffer) {
    if (uint32_t* p = Emit(6)) {
        p[0] = Header(Opcode::StreamOutBuffer, 6, false);
        p[1] = 2 | (buffer & 3) << 8;
        std::fill_n(p + 2, 4, 0u);
    }
}

void HwlCmdBuf::WriteStreamOutSetOffset(uint32_t buffer, uint32_t offset) {
    if (uint32_t* p = Emit(6)) {
        p[0] = Header(Opcode::StreamOutBuffer, 6, false);
        p[1] = (buffer & 3) << 8;
        p[2] = p[3] = 0;
        p[4] = offset;
        p[5] = 0;
    }
}

void HwlCmdBuf::WriteStreamOutFlush(uint32_t flushRegister) {
    WriteRegPacket3(flushRegister, 0);
    WriteEventWrite(packets::EventType::StreamOutFlush);
    WriteWaitRegMem(packets::WaitSpace::Register, {nullptr, flushRegister}, false, 1, 1);
}

void HwlCmdBuf::WriteCopyData(packets::DataSource sourceSelect, PacketAddress source,
                              packets::DataDestination destinationSelect, PacketAddress destination, bool count64,
                              bool confirm) {
    ModeCleared cleared(*this, &HwlCmdBuf::PushMode, &HwlCmdBuf::PopMode);
    const uint64_t from = source.Address();
    const uint64_t to = destination.Address();
    uint32_t* p = Emit(6);
    if (!p) {
        return;
    }
    p[0] = Header(Opcode::CopyData, 6, true);
    p[1] = packets::kCopySource(ToUnderlying(sourceSelect)) |
           packets::kCopyDestination(ToUnderlying(destinationSelect)) | packets::kCopyCount64(count64) |
           packets::kCopyConfirm(confirm);
    p[2] = Low32(from);
    p[3] = High32(from);
    p[4] = Low32(to);
    p[5] = High32(to);
    if (sourceSelect == packets::DataSource::Memory) {
        AddAllocationRef(p, source.allocation, 0, from, 172, 2, 173, 3, 0);
    }
    if (destinationSelect == packets::DataDestination::Memory ||
        destinationSelect == packets::DataDestination::MemoryAsync) {
        AddAllocationRef(p, destination.allocation, 1, to, 172, 4, 173, 5, 0);
    }
}

void HwlCmdBuf::WriteSurfaceSync(GpuMemoryObject* allocation, uint32_t coherency, bool engine, uint64_t offset,
                                 uint64_t size) {
    const uint64_t address = PacketAddress{allocation, offset}.Address();
    uint32_t* p = Emit(5);
    if (!p) {
        return;
    }
    p[0] = Header(Opcode::SurfaceSync, 5, true);
    p[1] = uint32_t{engine} << 31 | (coherency & 0x7FFFFFFF);
    p[2] = allocation ? Low32((size + 255) >> 8) | High32(size) << 24 : 0xFFFFFFFF;
    p[3] = allocation ? Low32(address >> 8) | High32(address) << 24 : 0;
    p[4] = host_.ChipSettings().pollInterval;
    AddAllocationRef(p, allocation, 0, address, ToUnderlying(ddi::PatchKind::SurfaceSyncBase), 3, kNone, 0, 0);
}

void HwlCmdBuf::WriteDrawAuto(uint32_t count) {
    if (uint32_t* p = Emit(3)) {
        p[0] = Header(Opcode::DrawAuto, 3, false, true);
        p[1] = count;
        p[2] = 2;
    }
}

void HwlCmdBuf::WriteDrawIndexOffset(uint32_t start, uint32_t count, uint32_t end) {
    if (uint32_t* p = Emit(5)) {
        p[0] = Header(Opcode::DrawIndexOffset, 5, false, true);
        p[1] = end >= start ? end - start : 0;
        p[2] = start;
        p[3] = count;
        p[4] = 0;
    }
}

void HwlCmdBuf::WriteDrawIndirect(uint32_t offset, uint32_t baseVertexRegister, uint32_t startInstanceRegister) {
    if (uint32_t* p = Emit(5)) {
        p[0] = Header(Opcode::DrawIndirect, 5, false, true);
        p[1] = offset;
        p[2] = baseVertexRegister & 0xFFFF;
        p[3] = startInstanceRegister & 0xFFFF;
        p[4] = 2;
    }
}

void HwlCmdBuf::WriteDrawIndexIndirect(uint32_t offset, uint32_t baseVertexRegister, uint32_t startInstanceRegister) {
    if (uint32_t* p = Emit(5)) {
        p[0] = Header(Opcode::DrawIndexIndirect, 5, false, true);
        p[1] = offset;
        p[2] = baseVertexRegister & 0xFFFF;
        p[3] = startInstanceRegister & 0xFFFF;
        p[4] = 0;
    }
}

void HwlCmdBuf::WriteDrawFromStreamOut() {
    if (uint32_t* p = Emit(3)) {
        p[0] = Header(Opcode::DrawAuto, 3, false, true);
        p[1] = 0;
        p[2] = 0x42;
    }
}

void HwlCmdBuf::WriteDispatch(uint32_t x, uint32_t y, uint32_t z) {
    if (uint32_t* p = Emit(5)) {
        p[0] = packets::Type3Header(Opcode::Dispatch, 5, true, predicateBit_ != 0);
        p[1] = x;
        p[2] = y;
        p[3] = z;
        p[4] = 1;
    }
}

void HwlCmdBuf::WriteDispatchIndirect(uint32_t offset) {
    if (uint32_t* p = Emit(3)) {
        p[0] = packets::Type3Header(Opcode::DispatchIndirect, 3, true, predicateBit_ != 0);
        p[1] = offset;
        p[2] = 1;
    }
}

void HwlCmdBuf::WriteNumInstances(uint32_t count) {
    if (uint32_t* p = Emit(2)) {
        p[0] = Header(Opcode::NumInstances, 2, false);
        p[1] = count;
    }
}

void HwlCmdBuf::WriteDrawPreamble(uint32_t a, uint32_t b, uint32_t c) {
    if (uint32_t* p = Emit(4)) {
        p[0] = Header(Opcode::DrawPreamble, 4, false);
        p[1] = a;
        p[2] = b;
        p[3] = c;
    }
}

void HwlCmdBuf::WriteIndexType(uint32_t type) {
    if (uint32_t* p = Emit(2)) {
        p[0] = Header(Opcode::IndexType, 2, false);
        p[1] = type & 3;
    }
}

void HwlCmdBuf::WriteIndexBase(GpuMemoryObject* allocation, uint64_t offset) {
    const uint64_t address = PacketAddress{allocation, offset}.Address();
    if (uint32_t* p = Emit(3)) {
        p[0] = Header(Opcode::IndexBase, 3, false);
        p[1] = Low32(address);
        p[2] = High32(address) & 0xFFFF;
        AddAllocationRef(p, allocation, 0, address, 18, 1, 96, 2, 0);
    }
}

void HwlCmdBuf::WriteIndexBufferSize(uint32_t size) {
    if (uint32_t* p = Emit(2)) {
        p[0] = Header(Opcode::IndexBufferSize, 2, false);
        p[1] = size;
    }
}

void HwlCmdBuf::WriteSetBase(uint32_t shaderType, GpuMemoryObject* allocation) {
    const uint64_t address = PacketAddress{allocation, 0}.Address();
    if (uint32_t* p = Emit(4)) {
        p[0] = packets::Type3Header(Opcode::SetBase, 4, shaderType != 0, predicateBit_ != 0);
        p[1] = 1;
        p[2] = Low32(address);
        p[3] = High32(address) & 0xFFFF;
        AddAllocationRef(p, allocation, 0, address, ToUnderlying(ddi::PatchKind::SetBaseLow), 2,
                         ToUnderlying(ddi::PatchKind::SetBaseHigh), 3, 0);
    }
}

void HwlCmdBuf::WriteEventWrite(packets::EventType event) {
    if (uint32_t* p = Emit(2)) {
        p[0] = Header(Opcode::EventWrite, 2, true);
        p[1] = EventDword(event);
    }
}

void HwlCmdBuf::WriteEventWriteAddr(packets::EventType event, GpuMemoryObject* allocation, uint64_t offset) {
    const uint64_t address = PacketAddress{allocation, offset}.Address();
    if (uint32_t* p = Emit(4)) {
        p[0] = Header(Opcode::EventWrite, 4, false);
        p[1] = EventDword(event);
        p[2] = Low32(address);
        p[3] = High32(address) & 0xFFFF;
        AddAllocationRef(p, allocation, 0, address, ToUnderlying(ddi::PatchKind::EventAddressLow), 2,
                         ToUnderlying(ddi::PatchKind::EventAddressHigh), 3, 0);
    }
}

void HwlCmdBuf::WritePipeStatControl(uint32_t count, bool shortForm) {
    if (uint32_t* p = Emit(4)) {
        p[0] = Header(Opcode::EventWrite, 4, true);
        p[1] = EventDword(packets::EventType::PipelineStatsControl);
        p[2] = ((count & 0xFFFF) << 11 | 0x400) >> (shortForm ? 3 : 0);
        p[3] = 0;
    }
}

void HwlCmdBuf::WriteEndOfPipe(packets::EventType event, packets::EopData dataSelect, uint32_t interruptSelect,
                               uint64_t data, GpuMemoryObject* allocation, uint64_t offset) {
    ModeCleared cleared(*this, &HwlCmdBuf::PushMode, &HwlCmdBuf::PopMode);
    const uint64_t address = PacketAddress{allocation, offset}.Address();
    uint32_t* p = Emit(6);
    if (!p) {
        return;
    }
    p[0] = Header(Opcode::EventWriteEop, 6, true);
    p[1] = EventDword(event);
    p[2] = Low32(address);
    p[3] = packets::kEopDataSelect(ToUnderlying(dataSelect)) | packets::kEopInterruptSelect(interruptSelect) |
           packets::kEopAddressHigh(High32(address));
    p[4] = Low32(data);
    p[5] = dataSelect == packets::EopData::Full64 ? High32(data) : 0;
    AddAllocationRef(p, allocation, 0, address, ToUnderlying(ddi::PatchKind::EndOfPipeLow), 2,
                     ToUnderlying(ddi::PatchKind::EndOfPipeHigh), 3, 0);
}

void HwlCmdBuf::WriteEndOfShader(packets::EventType event, uint32_t command, uint32_t value, uint32_t data,
                                 GpuMemoryObject* allocation, uint64_t offset, uint32_t size) {
    ModeCleared cleared(*this, &HwlCmdBuf::PushMode, &HwlCmdBuf::PopMode);
    const uint64_t address = PacketAddress{allocation, offset}.Address();
    uint32_t* p = Emit(5);
    if (!p) {
        return;
    }
    p[0] = packets::Type3Header(Opcode::EventWriteEos, 5, event == packets::EventType::ComputeEndOfShader);
    p[1] = EventDword(event);
    p[2] = Low32(address);
    p[3] = (command << 29) ^ (High32(address) & 0xFFFF);
    p[4] = command == 1 ? (value & 0xFFFF) | size << 16 : command == 2 ? data : 0;
    AddAllocationRef(p, allocation, 0, address, ToUnderlying(ddi::PatchKind::EndOfPipeLow), 2,
                     ToUnderlying(ddi::PatchKind::EndOfPipeHigh), 3, 0);
}

uint32_t* HwlCmdBuf::WriteData(uint32_t count, GpuMemoryObject* allocation, uint64_t offset,
                               packets::DataDestination destination, bool increment, bool confirm) {
    ModeCleared cleared(*this, &HwlCmdBuf::PushMode, &HwlCmdBuf::PopMode);
    const uint64_t address = PacketAddress{allocation, offset}.Address();
    uint32_t* p = count < packets::kBodyDwordsMinusOne.kMax ? Emit(count + 4) : nullptr;
    if (!p) {
        Fail(kInvalidArg);
        return nullptr;
    }
    p[0] = Header(Opcode::WriteData, count + 4, true);
    p[1] = packets::kWriteDataDestination(ToUnderlying(destination)) | packets::kWriteDataNoIncrement(!increment) |
           packets::kWriteDataConfirm(confirm);
    p[2] = Low32(address);
    p[3] = High32(address);
    return p + 4;
}

void HwlCmdBuf::WritePfpSyncMe() {
    if (uint32_t* p = Emit(2)) {
        p[0] = Header(Opcode::PfpSyncMe, 2, false);
        p[1] = 0;
    }
}

void HwlCmdBuf::WriteWaitRegMem(packets::WaitSpace space, PacketAddress address, bool engine, uint32_t reference,
                                uint32_t mask) {
    ModeCleared cleared(*this, &HwlCmdBuf::PushMode, &HwlCmdBuf::PopMode);
    const uint64_t where = address.Address();
    uint32_t* p = Emit(7);
    if (!p) {
        return;
    }
    p[0] = Header(Opcode::WaitRegMem, 7, false);
    p[1] = packets::kWaitFunction(packets::WaitFunction::Equal) | packets::kWaitSpace(space) |
           packets::kWaitEngine(engine);
    p[2] = Low32(where);
    p[3] = High32(where);
    p[4] = reference;
    p[5] = mask;
    p[6] = host_.ChipSettings().pollInterval;
    if (space == packets::WaitSpace::Memory) {
        AddAllocationRef(p, address.allocation, 0, where, ToUnderlying(ddi::PatchKind::WaitMemoryLow), 2,
                         ToUnderlying(ddi::PatchKind::WaitMemoryHigh), 3, 0);
    }
}

void HwlCmdBuf::WriteDma(packets::DmaSpace destinationSpace, PacketAddress destination, packets::DmaSpace sourceSpace,
                         PacketAddress source, uint64_t bytes, bool compute) {
    ModeCleared cleared(*this, &HwlCmdBuf::PushMode, &HwlCmdBuf::PopMode);
    const bool fromMemory = sourceSpace == packets::DmaSpace::Memory;
    const bool toMemory = destinationSpace == packets::DmaSpace::Memory;
    for (uint64_t done = 0; done < bytes || (bytes == 0 && done == 0); done += kDmaPieceBytes) {
        const uint32_t piece = static_cast<uint32_t>(std::min(bytes - done, kDmaPieceBytes));
        const uint64_t from = fromMemory ? source.Address() + done : source.offset;
        const uint64_t to = toMemory ? destination.Address() + done : destination.offset;
        const auto sourceCode = ToUnderlying(sourceSpace) & 3;
        const auto destinationCode = ToUnderlying(destinationSpace) & 3;
        const uint32_t dwords = useDmaData_ ? 7 : 6;
        uint32_t* p = Emit(dwords);
        if (!p) {
            return;
        }
        p[0] = packets::Type3Header(useDmaData_ ? Opcode::DmaData : Opcode::CpDma, dwords, compute, predicateBit_ != 0);
        uint32_t sourceIndex = 1;
        uint32_t destinationIndex = 3;
        if (useDmaData_) {
            p[1] = packets::kDmaDataDestinationSpace(static_cast<packets::DmaSpace>(destinationCode)) |
                   packets::kDmaDataSourceSpace(static_cast<packets::DmaSpace>(sourceCode)) |
                   packets::kDmaDataSync(true);
            p[2] = Low32(from);
            p[3] = High32(from);
            p[4] = Low32(to);
            p[5] = High32(to);
            p[6] = packets::kDmaByteCount(piece) | (sourceCode == 1 ? 0x7C000000 : 0x40000000);
            sourceIndex = 2;
            destinationIndex = 4;
        } else {
            p[1] = Low32(from);
            p[2] = packets::kCpDmaSourceHigh(High32(from)) |
                   packets::kCpDmaDestinationSpace(static_cast<packets::DmaSpace>(destinationCode)) |
                   packets::kCpDmaSourceSpace(static_cast<packets::DmaSpace>(sourceCode)) | packets::kCpDmaSync(true);
            p[3] = Low32(to);
            p[4] = High32(to);
            p[5] = packets::kDmaByteCount(piece) | packets::kCpDmaSourceIsDmaSpace1(sourceCode == 1) |
                   packets::kCpDmaDestinationIsDmaSpace1(destinationCode == 1) | packets::kDmaRawWait(true);
        }
        if (fromMemory) {
            AddAllocationRef(p, source.allocation, 0, from, ToUnderlying(ddi::PatchKind::DmaSourceLow), sourceIndex,
                             ToUnderlying(ddi::PatchKind::DmaSourceHigh), sourceIndex + 1, 0);
        }
        if (toMemory) {
            AddAllocationRef(p, destination.allocation, 0, to, ToUnderlying(ddi::PatchKind::DmaDestinationLow),
                             destinationIndex, ToUnderlying(ddi::PatchKind::DmaDestinationHigh), destinationIndex + 1,
                             0);
        }
        if (bytes == 0) {
            return;
        }
    }
}

void HwlCmdBuf::WriteSetPredication(GpuMemoryObject* allocation, uint64_t offset, bool action, uint32_t operation,
                                    bool hint, bool continuing) {
    const uint64_t address = PacketAddress{allocation, offset}.Address();
    if (uint32_t* p = Emit(3)) {
        p[0] = Header(Opcode::SetPredication, 3, true);
        p[1] = Low32(address);
        p[2] = (High32(address) & 255) | uint32_t{action} << 8 | uint32_t{hint} << 12 | (operation & 7) << 16 |
               uint32_t{continuing} << 31;
        AddAllocationRef(p, allocation, 0, address, ToUnderlying(ddi::PatchKind::PredicationLow), 1,
                         ToUnderlying(ddi::PatchKind::PredicationHigh), 2, 0);
    }
}

void HwlCmdBuf::WriteReloadConfigRegs(GpuMemoryObject* allocation, uint64_t offset, std::span<const uint32_t> pairs,
                                      bool bit, uint32_t slot, Opcode opcode, bool compute) {
    const uint64_t address = PacketAddress{allocation, offset}.Address();
    const uint32_t dwords = static_cast<uint32_t>(pairs.size()) + 3;
    if (uint32_t* p = Emit(dwords)) {
        p[0] = packets::Type3Header(opcode, dwords, compute);
        p[1] = Low32(address);
        p[2] = (High32(address) & 0xFFFF) | uint32_t{bit} << 31;
        std::ranges::copy(pairs, p + 3);
        AddAllocationRef(p, allocation, 0, address, slot, 1, kNone, 0, 0);
    }
}

void HwlCmdBuf::WriteDumpConstRam(GpuMemoryObject* allocation, uint64_t offset, uint32_t ramOffset, uint32_t dwords,
                                  uint32_t driverFlags) {
    if (!cfgFlags_.Has(CmdBufFlag::Stream1)) {
        return;
    }
    const uint64_t address = PacketAddress{allocation, offset}.Address();
    if (uint32_t* p = Emit(5, 1)) {
        p[0] = Header(Opcode::DumpConstRam, 5, true);
        p[1] = ramOffset & 0xFFFF;
        p[2] = dwords & 0x7FFF;
        p[3] = Low32(address);
        p[4] = High32(address);
        AddAllocationRef(p, allocation, 0, address, ToUnderlying(ddi::PatchKind::ConstRamDumpLow), 3,
                         ToUnderlying(ddi::PatchKind::ConstRamDumpHigh), 4, driverFlags, 1);
    }
}

void HwlCmdBuf::WriteConstRam(uint32_t ramOffset, std::span<const uint32_t> data) {
    if (!cfgFlags_.Has(CmdBufFlag::Stream1)) {
        return;
    }
    const uint32_t dwords = static_cast<uint32_t>(data.size()) + 2;
    if (uint32_t* p = Emit(dwords, 1)) {
        p[0] = Header(Opcode::WriteConstRam, dwords, false);
        p[1] = ramOffset & 0xFFFF;
        std::ranges::copy(data, p + 2);
    }
}

void HwlCmdBuf::WriteLoadConstRam(uint32_t stream, GpuMemoryObject* allocation, uint32_t dwords) {
    if (stream == 0 || stream >= kMaxStreams) {
        return;
    }
    const uint64_t address = PacketAddress{allocation, 0}.Address();
    if (uint32_t* p = Emit(5, stream)) {
        p[0] = Header(Opcode::LoadConstRam, 5, true);
        p[1] = Low32(address);
        p[2] = High32(address);
        p[3] = dwords & 0x7FFF;
        p[4] = 0;
        AddAllocationRef(p, allocation, 0, address, ToUnderlying(ddi::PatchKind::ConstRamLoadLow), 1,
                         ToUnderlying(ddi::PatchKind::ConstRamLoadHigh), 2, 0, stream);
    }
}

void HwlCmdBuf::WriteIncrementCeCounter() {
    if (!cfgFlags_.Has(CmdBufFlag::Stream1)) {
        return;
    }
    if (uint32_t* p = Emit(2, 1)) {
        p[0] = Header(Opcode::IncrementCeCounter, 2, false);
        p[1] = 1;
    }
}

void HwlCmdBuf::WriteIncrementDeCounter() {
    if (!cfgFlags_.Has(CmdBufFlag::Stream1)) {
        return;
    }
    if (uint32_t* p = Emit(2)) {
        p[0] = Header(Opcode::IncrementDeCounter, 2, false);
        p[1] = 0;
    }
}

void HwlCmdBuf::WriteWaitOnCeCounter() {
    if (!cfgFlags_.Has(CmdBufFlag::Stream1)) {
        return;
    }
    if (uint32_t* p = Emit(2)) {
        p[0] = Header(Opcode::WaitOnCeCounter, 2, false);
        p[1] = 0;
    }
}

void HwlCmdBuf::WriteEndOfStreamSync() {
    WriteFlushCaches(true, true);
}

void HwlCmdBuf::WriteFlushCaches(bool engine, bool full) {
    WriteEventWrite(packets::EventType::CacheFlush);
    const uint32_t fullCoherency = IsGen130() ? kFullCoherencyLater : kFullCoherency;
    WriteSurfaceSync(nullptr, full ? fullCoherency : kPartialCoherency, engine, 0, 0);
}

void HwlCmdBuf::WriteFlushDepthAndColor(bool engine) {
    WriteEventWrite(packets::EventType::DepthFlush);
    WriteEventWrite(packets::EventType::ColorFlush);
    WriteEventWrite(packets::EventType::CacheFlush);
    Reserve(5, 0);
    WriteSurfaceSync(nullptr, IsGen130() ? kDepthColorCoherencyLater : kDepthColorCoherency, engine, 0, 0);
}

void HwlCmdBuf::WriteReloadAfterFlush(GpuMemoryObject* allocation, uint64_t offset) {
    if (host_.ChipSettings().flushBeforeReload) {
        WriteFlushCaches(true, true);
    }
    WriteReloadConfigRegs(allocation, offset, kReloadPairs, false, 0, Opcode::ReloadRegisters, false);
}

}  // namespace yub
