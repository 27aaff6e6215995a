/*
 * Turns calls for draws, dispatches, copies, waits, events and register loads into GPU packets in
 * the buffer's current chunk. A typical writer works out the 64-bit address, fills the packet's
 * Body, lets EmitPacket make room and copy it in, and then hands AddAllocationRef the dword
 * indices of the address, so that they can be patched. A null pointer on the way means that there
 * was no room, and the writer then adds no reference. Predicate and compute bits come from state
 * shared by the whole buffer, and writers that must not pull in pending state clear the mode word
 * for their duration. The constant-engine writers put packets into a second stream, whose counters
 * keep it in step with the main one. The cache flushes at the end are sequences of the simpler
 * writers, and the order of their packets matters.
 */
#include <algorithm>
#include <cstring>

#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/cmdbuf/hwl_cmd_buf.h"
#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/registers.h"
#include "support/assert.h"

// The writers of the command packets. Each reserves its packet whole in the current chunk, flushing first when the
// chunk lacks room, and records the allocations that the packet addresses, at the dwords of their addresses.
namespace yub {
namespace {

using packets::Body;
using packets::DwordOf;
using packets::Opcode;

// AddAllocationRef takes patch kinds as plain numbers, because WriteReloadConfigRegs passes on a
// number that its caller chose.
constexpr uint32_t Kind(ddi::PatchKind kind) {
    return ToUnderlying(kind);
}
// Stands in for the second patch kind where one dword holds the whole address.
constexpr uint32_t kNone = Kind(ddi::PatchKind::None);

// These go into the control dword of the stream-out packet and say where the buffer's filled
// offset comes from, or that it is stored. They also decide which of the packet's two address
// pairs carries something.
constexpr uint32_t kStreamOutFromPacket = ToUnderlying(packets::StreamOutUpdate::FromPacket);
constexpr uint32_t kStreamOutReset = ToUnderlying(packets::StreamOutUpdate::Clear);
constexpr uint32_t kStreamOutLoad = ToUnderlying(packets::StreamOutUpdate::Load);
constexpr uint32_t kStreamOutStore = ToUnderlying(packets::StreamOutUpdate::Store);
// The initiator of draws without an index buffer. The indexed draws use kIndicesFromMemory and
// therefore depend on the index base, size and type set before them.
constexpr uint32_t kAutomaticIndices = packets::kDrawIndexSource(packets::IndexSource::Automatic);
constexpr uint32_t kIndicesFromMemory = packets::kDrawIndexSource(packets::IndexSource::Memory);

// The index field of the event dword, by event type; all ones where the type takes none.
constexpr uint8_t kEventIndex[packets::kEventTypeCount] = {
    15, 3, 3, 3,  5, 0,  0, 4, 0, 15, 0, 0, 0, 0, 15, 4,   // 0-15
    4,  0, 0, 15, 5, 1,  0, 0, 0, 0,  0, 0, 0, 0, 2,  0,   // 16-31
    3,  0, 0, 0,  0, 15, 0, 0, 5, 0,  0, 5, 0, 5, 0,  6,   // 32-47
    6,  0, 0, 0,  0, 0,  0, 0, 1, 1,  0, 0, 0, 0, 1,  4};  // 48-63

// The event is cut to the width of its field before it indexes the table, so the type and the
// index in the dword belong to the same event. Type 7, for instance, gives index 4, and type 20
// gives index 5.
uint32_t EventDword(packets::EventType event) {
    const uint32_t type = packets::kEventType.Get(ToUnderlying(event));
    return packets::kEventType(type) | packets::kEventIndex(kEventIndex[type]);
}

// The register reload after a cache flush: pairs of first register and count.
constexpr uint32_t kReloadPairs[] = {0x3F, 1, 0x240, 2, 0x24E, 3, 0x380, 2};

using packets::kDepthColorCoherency;
using packets::kDepthColorCoherencyLater;
using packets::kFullCoherency;
using packets::kFullCoherencyLater;

// Splits a DMA into pieces that keep the alignment of the whole.
constexpr uint64_t kDmaPieceBytes = uint64_t{1} << 20;
// The size of a piece goes into the byte count of a single packet, so a larger piece would not fit
// there. Because a piece is 1 MiB, the start of each later piece has the same low 20 address bits
// as the first.
static_assert(kDmaPieceBytes <= packets::kMaxDmaBytes);

// Clears the mode mask while a packet is written, as pending state is.
class ModeCleared {
public:
    // The mode is pushed at once, so this object must be constructed before the packet is
    // reserved: the reservation is what may emit pending state or flush. The saved words go into
    // modeStack_, which has four entries and so limits how deep such scopes can nest.
    explicit ModeCleared(HwlCmdBuf& buffer, void (HwlCmdBuf::*push)(), void (HwlCmdBuf::*pop)())
        : buffer_(buffer), pop_(pop) {
        (buffer.*push)();
    }
    // Runs on early returns too, so a writer that got no room still leaves the mode as it found
    // it.
    ~ModeCleared() { (buffer_.*pop_)(); }

private:
    HwlCmdBuf& buffer_;
    void (HwlCmdBuf::*pop_)();
};

}  // namespace

// A bit is set only when the caller asks for it and the buffer's own bit is non-zero. With
// computeBit_ at 0, a call with shaderBit true still gives a header without the compute bit.
// WriteData uses this because it builds its packet by hand.
uint32_t HwlCmdBuf::Header(Opcode opcode, uint32_t dwords, bool shaderBit, bool predicate) const {
    return packets::Type3Header(opcode, dwords, shaderBit && computeBit_, predicate && predicateBit_);
}

// Writes consecutive registers with one packet. The room is computed from the SetContextReg packet
// for every opcode passed here, so an opcode with a different head would need its own size. The
// packet holds the offset from `base`: with base 0x100 and first register 0x103, two values go to
// offsets 3 and 4. The subtraction is unsigned, so a register below the base would wrap to a huge
// offset.
void HwlCmdBuf::WriteRegs(Opcode opcode, uint32_t base, uint32_t firstRegister, std::span<const uint32_t> values,
                          packets::PacketFlags flags) {
    if (uint32_t* p = Emit(packets::kPacketDwords<Opcode::SetContextReg> + static_cast<uint32_t>(values.size()))) {
        packets::PacketWriter(p).PutRegisters(opcode, firstRegister - base, values, flags);
    }
}

// The opcode and base are members, not constants, so they must have been chosen for the chip
// before the first call. `reg` is the absolute offset, and the base is taken off in WriteRegs.
void HwlCmdBuf::WriteConfigReg(uint32_t reg, uint32_t value) {
    const uint32_t values[] = {value};
    WriteRegs(configRegOpcode_, configRegBase_, reg, values);
}

// Sets a register with a copy of an immediate value instead of a register packet. Both operands
// travel as the offset of a PacketAddress without an allocation, so Address() returns the value
// and the register number unchanged, and WriteCopyData records no memory for them. The register
// number decides which of the two register destinations the copy names.
void HwlCmdBuf::WriteRegViaCopy(uint32_t reg, uint32_t value) {
    const bool isConfig = packets::IsReachedByCopy(IsGen110(), reg);
    WriteCopyData(packets::DataSource::Immediate, {nullptr, value},
                  isConfig ? packets::DataDestination::ConfigRegister : packets::DataDestination::Register,
                  {nullptr, reg}, false, false);
}

// `reg` must not lie below kContextRegBase, since WriteRegs subtracts that base without a sign.
void HwlCmdBuf::WriteContextReg(uint32_t reg, uint32_t value) {
    const uint32_t values[] = {value};
    WriteRegs(Opcode::SetContextReg, packets::kContextRegBase, reg, values);
}

void HwlCmdBuf::WriteShaderReg(uint32_t reg, uint32_t value) {
    // The shader registers end where the context registers begin. A number outside this range
    // would turn into an offset that names some other register.
    YUB_ASSERT(reg >= packets::kShaderRegBase && reg < packets::kContextRegBase);
    const uint32_t values[] = {value};
    WriteRegs(Opcode::SetShaderReg, packets::kShaderRegBase, reg, values);
}

// Chooses which shader engine and array later register accesses reach; 255 means all of them and
// sets a broadcast bit in place of the number. Engine 1 with array 255 gives all instances, engine
// field 1 and the all-arrays bit. The register keeps its value, so a caller that narrows the
// choice has to write 255 for both afterwards, or later register writes reach only that part.
void HwlCmdBuf::WriteGfxIndex(uint32_t shaderEngine, uint32_t shaderArray, uint32_t indexRegister) {
    constexpr uint32_t kEvery = 255;
    uint32_t value = packets::kIndexAllInstances(true);
    value |= shaderEngine == kEvery ? packets::kIndexAllEngines(true) : packets::kIndexEngineField(shaderEngine);
    value |= shaderArray == kEvery ? packets::kIndexAllArrays(true) : packets::kIndexArrayField(shaderArray);
    WriteConfigReg(indexRegister, value);
}

// The load and shadow dwords are built alike, from an enable bit and a group mask. The groups are
// written even when their enable bit is false.
void HwlCmdBuf::WriteContextControl(bool load, uint32_t loadGroups, bool shadow, uint32_t shadowGroups) {
    using packets::kContextControlEnable;
    using packets::kContextControlGroups;
    EmitPacket(
        Body<Opcode::ContextControl>{.load = kContextControlEnable(load) | kContextControlGroups(loadGroups),
                                     .shadow = kContextControlEnable(shadow) | kContextControlGroups(shadowGroups)},
        Flags(false));
}

// Makes the GPU read the filled offset of a stream-out buffer back from memory, where
// WriteStreamOutSave put it. The packet has a store address and a load address; here only the load
// pair is used and patched, and the store pair stays zero.
void HwlCmdBuf::WriteStreamOutLoad(uint32_t buffer, GpuMemoryObject* allocation, uint64_t offset) {
    const uint64_t address = PacketAddress{allocation, offset}.Address();
    using Fields = Body<Opcode::StreamOutBuffer>;
    if (uint32_t* p = EmitPacket(Fields{.control = kStreamOutLoad | packets::kStreamOutBuffer(buffer),
                                        .storeLow = 0,
                                        .storeHigh = 0,
                                        .loadLowOrOffset = Low32(address),
                                        .loadHigh = packets::AddressHigh(address)},
                                 Flags(false))) {
        // The reference gets the full address, with the allocation's base already added, as it
        // does in the other writers here.
        AddAllocationRef(p, allocation, 0, address, Kind(ddi::PatchKind::StreamOutLow),
                         DwordOf(&Fields::loadLowOrOffset), Kind(ddi::PatchKind::StreamOutHigh),
                         DwordOf(&Fields::loadHigh), 0);
    }
}

// The counterpart of WriteStreamOutLoad: it uses the store pair of the same packet, and its
// reference has slot 1 where the load has slot 0.
void HwlCmdBuf::WriteStreamOutSave(uint32_t buffer, GpuMemoryObject* allocation, uint64_t offset,
                                   uint32_t flushRegister) {
    // The filled offset is final only once stream-out has drained. Stored without this flush, it
    // could miss vertices that are still on their way.
    WriteStreamOutFlush(flushRegister);
    const uint64_t address = PacketAddress{allocation, offset}.Address();
    using Fields = Body<Opcode::StreamOutBuffer>;
    if (uint32_t* p = EmitPacket(Fields{.control = kStreamOutStore | packets::kStreamOutBuffer(buffer),
                                        .storeLow = Low32(address),
                                        .storeHigh = packets::AddressHigh(address),
                                        .loadLowOrOffset = 0,
                                        .loadHigh = 0},
                                 Flags(false))) {
        AddAllocationRef(p, allocation, 1, address, Kind(ddi::PatchKind::StreamOutLow), DwordOf(&Fields::storeLow),
                         Kind(ddi::PatchKind::StreamOutHigh), DwordOf(&Fields::storeHigh), 0);
    }
}

void HwlCmdBuf::WriteStreamOutReset(uint32_t buffer) {
    EmitPacket(Body<Opcode::StreamOutBuffer>{.control = kStreamOutReset | packets::kStreamOutBuffer(buffer)},
               Flags(false));
}

// Here loadLowOrOffset holds the offset itself and not the low half of an address, so there is no
// allocation to record.
void HwlCmdBuf::WriteStreamOutSetOffset(uint32_t buffer, uint32_t offset) {
    EmitPacket(Body<Opcode::StreamOutBuffer>{.control = kStreamOutFromPacket | packets::kStreamOutBuffer(buffer),
                                             .loadLowOrOffset = offset},
               Flags(false));
}

// A handshake through one register: clear it, send the event, then hold the command processor
// until bit 0 reads 1. The clear has to come first, or the wait could be met by the bit that an
// earlier flush left behind. kStreamOutFlushDwords is the sum of these three packets and must
// change with them.
void HwlCmdBuf::WriteStreamOutFlush(uint32_t flushRegister) {
    WriteConfigReg(flushRegister, 0);
    WriteEventWrite(packets::EventType::StreamOutFlush);
    WriteWaitRegMem(packets::WaitSpace::Register, {nullptr, flushRegister}, false, 1, 1);
}

// Copies one or two dwords between memory, registers and immediate values. What the address fields
// mean depends on the selects: an immediate 5 copied to a register gives sourceLow 5, sourceHigh 0
// and the register number in destinationLow.
void HwlCmdBuf::WriteCopyData(packets::DataSource sourceSelect, PacketAddress source,
                              packets::DataDestination destinationSelect, PacketAddress destination, bool count64,
                              bool confirm) {
    ModeCleared cleared(*this, &HwlCmdBuf::PushMode, &HwlCmdBuf::PopMode);
    const uint64_t from = source.Address();
    const uint64_t to = destination.Address();
    using Fields = Body<Opcode::CopyData>;
    uint32_t* p = EmitPacket(Fields{.control = packets::kCopySource(ToUnderlying(sourceSelect)) |
                                               packets::kCopyDestination(ToUnderlying(destinationSelect)) |
                                               packets::kCopyCount64(count64) | packets::kCopyConfirm(confirm),
                                    .sourceLow = Low32(from),
                                    .sourceHigh = High32(from),
                                    .destinationLow = Low32(to),
                                    .destinationHigh = High32(to)},
                             Flags(true));
    if (!p) {
        return;
    }
    // For other sources the field holds a value or a register number, which patching as an address
    // would destroy.
    if (sourceSelect == packets::DataSource::Memory) {
        AddAllocationRef(p, source.allocation, 0, from, Kind(ddi::PatchKind::CopyDataLow), DwordOf(&Fields::sourceLow),
                         Kind(ddi::PatchKind::CopyDataHigh), DwordOf(&Fields::sourceHigh), 0);
    }
    // Both ways of writing to memory need the reference. Slot 1 keeps the destination apart from
    // the source, which may be recorded for the same packet.
    if (destinationSelect == packets::DataDestination::Memory ||
        destinationSelect == packets::DataDestination::MemoryAsync) {
        AddAllocationRef(p, destination.allocation, 1, to, Kind(ddi::PatchKind::CopyDataLow),
                         DwordOf(&Fields::destinationLow), Kind(ddi::PatchKind::CopyDataHigh),
                         DwordOf(&Fields::destinationHigh), 0);
    }
}

// Waits for and invalidates the caches named in `coherency`, over a range of memory. Without an
// allocation the packet covers the whole address space, with base 0, and `offset` and `size` have
// no effect on it; the cache flushes below use it that way.
void HwlCmdBuf::WriteSurfaceSync(GpuMemoryObject* allocation, uint32_t coherency, bool engine, uint64_t offset,
                                 uint64_t size) {
    const uint64_t address = PacketAddress{allocation, offset}.Address();
    using Fields = Body<Opcode::SurfaceSync>;
    uint32_t* p = EmitPacket(
        Fields{.control = packets::kSyncEngine.With(coherency, engine),
               .size = allocation ? packets::BaseAddressUnits(size) | packets::kSyncHighDword(High32(size))
                                  : packets::kSyncWholeSize,
               .base = allocation ? packets::BaseAddress(address) | packets::kSyncHighDword(High32(address)) : 0,
               .pollInterval = host_.ChipSettings().pollInterval},
        Flags(true));
    if (!p) {
        return;
    }
    // The base dword holds the low and the high part of the address together, so there is no
    // second dword to patch.
    AddAllocationRef(p, allocation, 0, address, Kind(ddi::PatchKind::SurfaceSyncBase), DwordOf(&Fields::base), kNone, 0,
                     0);
}

// Draws ask for the predicate bit, so the GPU can skip them while predicateBit_ is set. State
// packets such as WriteNumInstances do not ask for it and take effect whether or not the draw
// runs.
void HwlCmdBuf::WriteDrawAuto(uint32_t count) {
    EmitPacket(Body<Opcode::DrawAuto>{.vertices = count, .initiator = kAutomaticIndices}, Flags(false, true));
}

// `end` is the end of the index buffer, counted in indices, and the packet wants how many are left
// from `start`. Start 100 and end 400 leave 300. Start 500 and end 400 leave 0, where the plain
// unsigned difference would wrap to a huge count and let the GPU read past the buffer.
void HwlCmdBuf::WriteDrawIndexOffset(uint32_t start, uint32_t count, uint32_t end) {
    EmitPacket(Body<Opcode::DrawIndexOffset>{.availableIndices = end >= start ? end - start : 0,
                                             .firstIndex = start,
                                             .indices = count,
                                             .initiator = kIndicesFromMemory},
               Flags(false, true));
}

// `offset` is relative to the base that WriteSetBase set, so that call must come first, and no
// allocation is recorded here. The two registers are the ones into which the GPU loads the base
// vertex and the start instance that it reads from the arguments.
void HwlCmdBuf::WriteDrawIndirect(uint32_t offset, uint32_t baseVertexRegister, uint32_t startInstanceRegister) {
    EmitPacket(Body<Opcode::DrawIndirect>{.offset = offset,
                                          .baseVertexRegister = packets::kRegisterOffset(baseVertexRegister),
                                          .startInstanceRegister = packets::kRegisterOffset(startInstanceRegister),
                                          .initiator = kAutomaticIndices},
               Flags(false, true));
}

// Needs the argument base of WriteSetBase as WriteDrawIndirect does, and the index type, base and
// size as well, since its indices come from memory.
void HwlCmdBuf::WriteDrawIndexIndirect(uint32_t offset, uint32_t baseVertexRegister, uint32_t startInstanceRegister) {
    EmitPacket(Body<Opcode::DrawIndexIndirect>{.offset = offset,
                                               .baseVertexRegister = packets::kRegisterOffset(baseVertexRegister),
                                               .startInstanceRegister = packets::kRegisterOffset(startInstanceRegister),
                                               .initiator = kIndicesFromMemory},
               Flags(false, true));
}

// The vertex count is 0 because the initiator's stream-out bit makes the GPU derive it from how
// far the stream-out buffer was filled.
void HwlCmdBuf::WriteDrawFromStreamOut() {
    EmitPacket(
        Body<Opcode::DrawAuto>{.vertices = 0, .initiator = kAutomaticIndices | packets::kDrawFromStreamOut(true)},
        Flags(false, true));
}

// The compute bit is set outright and not through Flags, which would drop it while computeBit_ is
// 0.
void HwlCmdBuf::WriteDispatch(uint32_t x, uint32_t y, uint32_t z) {
    EmitPacket(
        Body<Opcode::Dispatch>{
            .groupsX = x, .groupsY = y, .groupsZ = z, .initiator = packets::kDispatchStartsWaves(true)},
        {.compute = true, .predicate = predicateBit_ != 0});
}

// The offset counts from the base that WriteSetBase sets for compute, that is, with a non-zero
// shaderType.
void HwlCmdBuf::WriteDispatchIndirect(uint32_t offset) {
    EmitPacket(Body<Opcode::DispatchIndirect>{.offset = offset, .initiator = packets::kDispatchStartsWaves(true)},
               {.compute = true, .predicate = predicateBit_ != 0});
}

void HwlCmdBuf::WriteNumInstances(uint32_t count) {
    EmitPacket(Body<Opcode::NumInstances>{.instances = count}, Flags(false));
}

void HwlCmdBuf::WriteDrawPreamble(uint32_t primitiveType, uint32_t primitiveGroup, uint32_t tessellationConfig) {
    EmitPacket(
        Body<Opcode::DrawPreamble>{
            .primitiveType = primitiveType, .primitiveGroup = primitiveGroup, .tessellationConfig = tessellationConfig},
        Flags(false));
}

// Bits above the width of the field are dropped without an error.
void HwlCmdBuf::WriteIndexType(uint32_t type) {
    EmitPacket(Body<Opcode::IndexType>{.type = type & packets::kIndexType.kMax}, Flags(false));
}

// Gives the start of the indices for draws that read them from memory. WriteIndexBufferSize sets
// the matching limit separately, so a change of buffer needs both.
void HwlCmdBuf::WriteIndexBase(GpuMemoryObject* allocation, uint64_t offset) {
    const uint64_t address = PacketAddress{allocation, offset}.Address();
    using Fields = Body<Opcode::IndexBase>;
    if (uint32_t* p = EmitPacket(Fields{.addressLow = Low32(address), .addressHigh = packets::AddressHigh(address)},
                                 Flags(false))) {
        AddAllocationRef(p, allocation, 0, address, Kind(ddi::PatchKind::IndexBaseLow), DwordOf(&Fields::addressLow),
                         Kind(ddi::PatchKind::IndexBaseHigh), DwordOf(&Fields::addressHigh), 0);
    }
}

// The size is a number of indices, not of bytes.
void HwlCmdBuf::WriteIndexBufferSize(uint32_t size) {
    EmitPacket(Body<Opcode::IndexBufferSize>{.indices = size}, Flags(false));
}

// Sets where the arguments of indirect draws and dispatches are counted from. A non-zero
// shaderType sets it for compute, otherwise for graphics. The base is always the start of the
// allocation; the place within it goes into the indirect packet. The packet carries the predicate
// bit like the draws that use it.
void HwlCmdBuf::WriteSetBase(uint32_t shaderType, GpuMemoryObject* allocation) {
    const uint64_t address = PacketAddress{allocation, 0}.Address();
    using Fields = Body<Opcode::SetBase>;
    if (uint32_t* p = EmitPacket(Fields{.baseIndex = packets::kIndirectArgumentsBase,
                                        .addressLow = Low32(address),
                                        .addressHigh = packets::AddressHigh(address)},
                                 {.compute = shaderType != 0, .predicate = predicateBit_ != 0})) {
        AddAllocationRef(p, allocation, 0, address, Kind(ddi::PatchKind::SetBaseLow), DwordOf(&Fields::addressLow),
                         Kind(ddi::PatchKind::SetBaseHigh), DwordOf(&Fields::addressHigh), 0);
    }
}

void HwlCmdBuf::WriteEventWrite(packets::EventType event) {
    EmitPacket(Body<Opcode::EventWrite>{.event = EventDword(event)}, Flags(true));
}

// For events that write a result to memory. EmitPacket reserves the event packet and the two
// address dwords together, so a flush cannot separate them.
void HwlCmdBuf::WriteEventWriteAddr(packets::EventType event, GpuMemoryObject* allocation, uint64_t offset) {
    const uint64_t address = PacketAddress{allocation, offset}.Address();
    // The address follows the event dword.
    const uint32_t where[] = {Low32(address), packets::AddressHigh(address)};
    if (uint32_t* p = EmitPacket(Body<Opcode::EventWrite>{.event = EventDword(event)}, Flags(false), where)) {
        // The address is not part of Body, so DwordOf cannot find it. It starts right after the
        // fixed part, whose size in dwords is therefore its index.
        constexpr uint32_t kAddressDword = packets::kPacketDwords<Opcode::EventWrite>;
        AddAllocationRef(p, allocation, 0, address, Kind(ddi::PatchKind::EventAddressLow), kAddressDword,
                         Kind(ddi::PatchKind::EventAddressHigh), kAddressDword + 1, 0);
    }
}

// Sends the event with two more dwords, the control value and a zero. The short form expects the
// same control value shifted down.
void HwlCmdBuf::WritePipeStatControl(uint32_t count, bool shortForm) {
    const uint32_t control[] = {packets::PipeStatControl(count) >> (shortForm ? packets::kPipeStatShortFormShift : 0),
                                0};
    EmitPacket(Body<Opcode::EventWrite>{.event = EventDword(packets::EventType::PipelineStatsControl)}, Flags(true),
               control);
}

// Writes `data` to memory once the work before it has left the pipe. The high half of the data is
// written only for Full64: 0x100000002 then gives low 2 and high 1, and with another select the
// high half is 0.
void HwlCmdBuf::WriteEndOfPipe(packets::EventType event, packets::EopData dataSelect, uint32_t interruptSelect,
                               uint64_t data, GpuMemoryObject* allocation, uint64_t offset) {
    ModeCleared cleared(*this, &HwlCmdBuf::PushMode, &HwlCmdBuf::PopMode);
    const uint64_t address = PacketAddress{allocation, offset}.Address();
    using Fields = Body<Opcode::EventWriteEop>;
    uint32_t* p =
        EmitPacket(Fields{.event = EventDword(event),
                          .addressLow = Low32(address),
                          .control = packets::EndOfPipeControl(address, ToUnderlying(dataSelect), interruptSelect),
                          .dataLow = Low32(data),
                          .dataHigh = dataSelect == packets::EopData::Full64 ? High32(data) : 0},
                   Flags(true));
    if (!p) {
        return;
    }
    // The high address bits share the control dword with the data and interrupt selects, so the
    // second patch goes to control.
    AddAllocationRef(p, allocation, 0, address, Kind(ddi::PatchKind::EndOfPipeLow), DwordOf(&Fields::addressLow),
                     Kind(ddi::PatchKind::EndOfPipeHigh), DwordOf(&Fields::control), 0);
}

// Like WriteEndOfPipe, but triggered by the end of a shader stage. The compute bit follows from
// the event and not from computeBit_.
void HwlCmdBuf::WriteEndOfShader(packets::EventType event, uint32_t command, uint32_t value, uint32_t data,
                                 GpuMemoryObject* allocation, uint64_t offset, uint32_t size) {
    ModeCleared cleared(*this, &HwlCmdBuf::PushMode, &HwlCmdBuf::PopMode);
    const uint64_t address = PacketAddress{allocation, offset}.Address();
    using Fields = Body<Opcode::EventWriteEos>;
    using packets::EosCommand;
    // The command decides which parameters count: a copy of global data packs `value` and `size`
    // into the payload, a data write uses `data` alone, and another command gets 0.
    const uint32_t payload = command == ToUnderlying(EosCommand::CopyGlobalData)
                                 ? packets::kEosCopyValue(value) | packets::kEosCopySize(size)
                             : command == ToUnderlying(EosCommand::WriteData) ? data
                                                                              : 0;
    uint32_t* p = EmitPacket(Fields{.event = EventDword(event),
                                    .addressLow = Low32(address),
                                    .control = packets::kEosCommand(command) | packets::AddressHigh(address),
                                    .data = payload},
                             {.compute = event == packets::EventType::ComputeEndOfShader});
    if (!p) {
        return;
    }
    AddAllocationRef(p, allocation, 0, address, Kind(ddi::PatchKind::EndOfPipeLow), DwordOf(&Fields::addressLow),
                     Kind(ddi::PatchKind::EndOfPipeHigh), DwordOf(&Fields::control), 0);
}

// Writes the header and the address and leaves the payload to the caller. The header already
// counts those dwords, so the caller must fill all `count` of them before it calls another writer,
// which might flush the chunk.
uint32_t* HwlCmdBuf::WriteData(uint32_t count, GpuMemoryObject* allocation, uint64_t offset,
                               packets::DataDestination destination, bool increment, bool confirm) {
    ModeCleared cleared(*this, &HwlCmdBuf::PushMode, &HwlCmdBuf::PopMode);
    const uint64_t address = PacketAddress{allocation, offset}.Address();
    constexpr uint32_t kHeadDwords = packets::kPacketDwords<Opcode::WriteData>;
    // A packet's length field is limited, so a count that would not fit is turned down before
    // anything is reserved. That case and a failed reservation both end in Fail and a null result.
    uint32_t* p = count < packets::kBodyDwordsMinusOne.kMax ? Emit(kHeadDwords + count) : nullptr;
    if (!p) {
        Fail(kInvalidArg);
        return nullptr;
    }
    // The caller writes the data after the named fields.
    *p = Header(Opcode::WriteData, kHeadDwords + count, true);
    const Body<Opcode::WriteData> fields = {.control = packets::kWriteDataDestination(ToUnderlying(destination)) |
                                                       packets::kWriteDataNoIncrement(!increment) |
                                                       packets::kWriteDataConfirm(confirm),
                                            .addressLow = Low32(address),
                                            .addressHigh = High32(address)};
    // The struct holds the fields that follow the header, hence p + 1.
    std::memcpy(p + 1, &fields, sizeof fields);
    return p + kHeadDwords;
}

void HwlCmdBuf::WriteDataDword(uint32_t value, GpuMemoryObject* allocation, uint64_t offset,
                               packets::DataDestination destination) {
    // On null the packet was not written and WriteData has already noted the error.
    if (uint32_t* data = WriteData(1, allocation, offset, destination, true, false)) {
        *data = value;
    }
}

// Makes the prefetch parser wait until the micro engine has caught up. It is needed where the
// parser would otherwise read something, such as indirect arguments, before an earlier packet has
// written it.
void HwlCmdBuf::WritePfpSyncMe() {
    EmitPacket(Body<Opcode::PfpSyncMe>{}, Flags(false));
}

// Holds the command processor until the polled value, masked with `mask`, equals `reference`.
// Reference 1 with mask 1 waits for bit 0. A reference with bits outside the mask can never match,
// and the wait would not end.
void HwlCmdBuf::WriteWaitRegMem(packets::WaitSpace space, PacketAddress address, bool engine, uint32_t reference,
                                uint32_t mask) {
    ModeCleared cleared(*this, &HwlCmdBuf::PushMode, &HwlCmdBuf::PopMode);
    const uint64_t where = address.Address();
    using Fields = Body<Opcode::WaitRegMem>;
    uint32_t* p = EmitPacket(Fields{.control = packets::WaitEqualControl(space, engine),
                                    .addressLow = Low32(where),
                                    .addressHigh = High32(where),
                                    .reference = reference,
                                    .mask = mask,
                                    .pollInterval = host_.ChipSettings().pollInterval},
                             Flags(false));
    if (!p) {
        return;
    }
    // For a register, the address field holds its number, which must not be patched.
    if (space == packets::WaitSpace::Memory) {
        AddAllocationRef(p, address.allocation, 0, where, Kind(ddi::PatchKind::WaitMemoryLow),
                         DwordOf(&Fields::addressLow), Kind(ddi::PatchKind::WaitMemoryHigh),
                         DwordOf(&Fields::addressHigh), 0);
    }
}

// Moves data in pieces of at most 1 MiB, one packet each: 2.5 MiB becomes two full pieces and one
// of 512 KiB. Each piece reserves its own room and records its own references, because a flush may
// fall between two pieces and the new chunk must name the memory again.
void HwlCmdBuf::WriteDma(packets::DmaSpace destinationSpace, PacketAddress destination, packets::DmaSpace sourceSpace,
                         PacketAddress source, uint64_t bytes, bool compute) {
    ModeCleared cleared(*this, &HwlCmdBuf::PushMode, &HwlCmdBuf::PopMode);
    const bool fromMemory = sourceSpace == packets::DmaSpace::Memory;
    const bool toMemory = destinationSpace == packets::DmaSpace::Memory;
    // The second condition lets a size of 0 through once, which writes a single packet with a byte
    // count of 0.
    for (uint64_t done = 0; done < bytes || (bytes == 0 && done == 0); done += kDmaPieceBytes) {
        const uint32_t piece = static_cast<uint32_t>(std::min(bytes - done, kDmaPieceBytes));
        // Only memory addresses move on with the pieces. For another space the offset is passed as
        // it stands; in a fill it is the value, which must be the same in each piece.
        const uint64_t from = fromMemory ? source.Address() + done : source.offset;
        const uint64_t to = toMemory ? destination.Address() + done : destination.offset;
        const bool fromGlobalData = sourceSpace == packets::DmaSpace::GlobalDataStore;
        const bool toGlobalData = destinationSpace == packets::DmaSpace::GlobalDataStore;
        uint32_t* p = nullptr;
        uint32_t sourceIndex = 0;
        uint32_t destinationIndex = 0;
        // The predicate bit applies to copies too, so the GPU may skip them along with the draws.
        // Copies that must happen regardless belong inside an Unpredicated scope.
        const packets::PacketFlags flags = {.compute = compute, .predicate = predicateBit_ != 0};
        // The chip decides between two packets with different layouts, so the dword indices for
        // the patches are taken from the one that was written.
        if (useDmaData_) {
            using Fields = Body<Opcode::DmaData>;
            p = EmitPacket(Fields{.control = packets::kDmaDataDestinationSpace(destinationSpace) |
                                             packets::kDmaDataSourceSpace(sourceSpace) | packets::kDmaDataSync(true),
                                  .sourceLow = Low32(from),
                                  .sourceHigh = High32(from),
                                  .destinationLow = Low32(to),
                                  .destinationHigh = High32(to),
                                  .command = packets::kDmaByteCount(piece) | packets::kDmaRawWait(true) |
                                             (fromGlobalData ? packets::kDmaDataFromGlobalDataStore : 0)},
                           flags);
            sourceIndex = DwordOf(&Fields::sourceLow);
            destinationIndex = DwordOf(&Fields::destinationLow);
        } else {
            using Fields = Body<Opcode::CpDma>;
            p = EmitPacket(
                Fields{.sourceLow = Low32(from),
                       .control = packets::kCpDmaSourceHigh(High32(from)) |
                                  packets::kCpDmaDestinationSpace(destinationSpace) |
                                  packets::kCpDmaSourceSpace(sourceSpace) | packets::kCpDmaSync(true),
                       .destinationLow = Low32(to),
                       .destinationHigh = High32(to),
                       .command = packets::kDmaByteCount(piece) | packets::kCpDmaSourceIsDmaSpace1(fromGlobalData) |
                                  packets::kCpDmaDestinationIsDmaSpace1(toGlobalData) | packets::kDmaRawWait(true)},
                flags);
            // In this packet the dword after sourceLow is the control dword, which also holds the
            // high source bits. The patch at sourceIndex + 1 below therefore fits both layouts.
            sourceIndex = DwordOf(&Fields::sourceLow);
            destinationIndex = DwordOf(&Fields::destinationLow);
        }
        if (!p) {
            // Pieces that are already written stay in the stream, so the copy may be recorded in
            // part.
            return;
        }
        if (fromMemory) {
            AddAllocationRef(p, source.allocation, 0, from, Kind(ddi::PatchKind::DmaSourceLow), sourceIndex,
                             Kind(ddi::PatchKind::DmaSourceHigh), sourceIndex + 1, 0);
        }
        if (toMemory) {
            AddAllocationRef(p, destination.allocation, 0, to, Kind(ddi::PatchKind::DmaDestinationLow),
                             destinationIndex, Kind(ddi::PatchKind::DmaDestinationHigh), destinationIndex + 1, 0);
        }
        if (bytes == 0) {
            return;
        }
    }
}

// Tells the GPU which result in memory decides about later predicated packets. The packet does not
// ask for the predicate bit itself, or a predicate already in force could skip the change. The
// high address bits share the control dword with the options, and the two patched dwords are the
// two entries of kSetPredicationAllocations.
void HwlCmdBuf::WriteSetPredication(GpuMemoryObject* allocation, uint64_t offset, bool action, uint32_t operation,
                                    bool hint, bool continuing) {
    const uint64_t address = PacketAddress{allocation, offset}.Address();
    using Fields = Body<Opcode::SetPredication>;
    const uint32_t control = packets::PredicationControl({.addressHigh = High32(address),
                                                          .runsIfNonZero = action,
                                                          .waitHint = hint,
                                                          .operation = operation,
                                                          .continues = continuing});
    if (uint32_t* p = EmitPacket(Fields{.addressLow = Low32(address), .control = control}, Flags(true))) {
        AddAllocationRef(p, allocation, 0, address, Kind(ddi::PatchKind::PredicationLow), DwordOf(&Fields::addressLow),
                         Kind(ddi::PatchKind::PredicationHigh), DwordOf(&Fields::control), 0);
    }
}

// Loads register ranges from memory; the pairs of first register and count follow the address in
// the packet. `slot` is passed on as the patch kind for both halves of the address, not as the
// reference's slot, which is 0.
void HwlCmdBuf::WriteReloadConfigRegs(GpuMemoryObject* allocation, uint64_t offset, std::span<const uint32_t> pairs,
                                      bool bit, uint32_t slot, Opcode opcode, bool compute) {
    const uint64_t address = PacketAddress{allocation, offset}.Address();
    // The three register loads have the same fields.
    using Fields = Body<Opcode::ReloadRegisters>;
    // The size and the fields are those of ReloadRegisters, so another opcode would get a
    // malformed packet.
    YUB_ASSERT(opcode == Opcode::ReloadRegisters || opcode == Opcode::LoadShaderRegisters ||
               opcode == Opcode::LoadContextRegisters);
    const uint32_t dwords = packets::kPacketDwords<Opcode::ReloadRegisters> + static_cast<uint32_t>(pairs.size());
    if (uint32_t* p = Emit(dwords)) {
        const Fields fields = {.addressLow = Low32(address),
                               .addressHigh = packets::AddressHigh(address) | packets::kReloadFlag(bit)};
        // EmitPacket ties the opcode to the type of the body. PutAs lets the three opcodes share
        // one body.
        packets::PacketWriter(p).PutAs(opcode, fields, {.compute = compute}, pairs);
        // Both halves of the address, where the kernel-mode driver places the memory: the high one would keep the
        // unplaced address's bits.
        AddAllocationRef(p, allocation, 0, address, slot, DwordOf(&Fields::addressLow), slot,
                         DwordOf(&Fields::addressHigh), 0);
    }
}

// Copies constant RAM to memory, where shaders can read it. Without a constant stream it does
// nothing and reports nothing.
void HwlCmdBuf::WriteDumpConstRam(GpuMemoryObject* allocation, uint64_t offset, uint32_t ramOffset, uint32_t dwords,
                                  uint32_t driverFlags) {
    if (!cfgFlags_.Has(CmdBufFlag::ConstantStream)) {
        return;
    }
    const uint64_t address = PacketAddress{allocation, offset}.Address();
    using Fields = Body<Opcode::DumpConstRam>;
    if (uint32_t* p = EmitPacket(Fields{.ramOffset = packets::kConstRamOffset(ramOffset),
                                        .dwords = packets::kConstRamDwords(dwords),
                                        .addressLow = Low32(address),
                                        .addressHigh = High32(address)},
                                 Flags(true), {}, kConstantStream)) {
        // The packet lies in the constant stream, so the reference has to name that stream as
        // well.
        AddAllocationRef(p, allocation, 0, address, Kind(ddi::PatchKind::ConstRamDumpLow), DwordOf(&Fields::addressLow),
                         Kind(ddi::PatchKind::ConstRamDumpHigh), DwordOf(&Fields::addressHigh), driverFlags,
                         kConstantStream);
    }
}

// The data travels inside the packet, so no allocation is recorded, and the whole span has to fit
// into one reservation.
void HwlCmdBuf::WriteConstRam(uint32_t ramOffset, std::span<const uint32_t> data) {
    if (!cfgFlags_.Has(CmdBufFlag::ConstantStream)) {
        return;
    }
    EmitPacket(Body<Opcode::WriteConstRam>{.ramOffset = packets::kConstRamOffset(ramOffset)}, Flags(false), data,
               kConstantStream);
}

// Fills constant RAM from offset 0 with the start of the allocation. The caller picks the stream;
// stream 0 is the main one, and it and numbers outside the stream arrays are ignored.
void HwlCmdBuf::WriteLoadConstRam(uint32_t stream, GpuMemoryObject* allocation, uint32_t dwords) {
    if (stream == 0 || stream >= kMaxStreams) {
        return;
    }
    const uint64_t address = PacketAddress{allocation, 0}.Address();
    using Fields = Body<Opcode::LoadConstRam>;
    if (uint32_t* p = EmitPacket(Fields{.addressLow = Low32(address),
                                        .addressHigh = High32(address),
                                        .dwords = packets::kConstRamDwords(dwords),
                                        .ramOffset = 0},
                                 Flags(true), {}, stream)) {
        AddAllocationRef(p, allocation, 0, address, Kind(ddi::PatchKind::ConstRamLoadLow), DwordOf(&Fields::addressLow),
                         Kind(ddi::PatchKind::ConstRamLoadHigh), DwordOf(&Fields::addressHigh), 0, stream);
    }
}

// The three counter writers keep the two streams in step. The constant stream raises its counter
// after the dumps for a draw, the main stream waits for that before the draw and raises its own
// counter after it. If a step is left out, a draw can read stale constants or the wait can hang.
void HwlCmdBuf::WriteIncrementCeCounter() {
    if (!cfgFlags_.Has(CmdBufFlag::ConstantStream)) {
        return;
    }
    EmitPacket(Body<Opcode::IncrementCeCounter>{.reserved = 1}, Flags(false), {}, kConstantStream);
}

void HwlCmdBuf::WriteIncrementDeCounter() {
    if (!cfgFlags_.Has(CmdBufFlag::ConstantStream)) {
        return;
    }
    // This and the wait go into the main stream, unlike the increment above, because the draw
    // engine executes them.
    EmitPacket(Body<Opcode::IncrementDeCounter>{}, Flags(false));
}

void HwlCmdBuf::WriteWaitOnCeCounter() {
    if (!cfgFlags_.Has(CmdBufFlag::ConstantStream)) {
        return;
    }
    EmitPacket(Body<Opcode::WaitOnCeCounter>{}, Flags(false));
}

// A derived buffer may replace this; here the end of a stream gets the full flush.
void HwlCmdBuf::WriteEndOfStreamSync() {
    WriteFlushCaches(true, true);
}

// The event starts the flush and the sync after it waits for its end, over all of memory because
// no allocation is given. The full mask depends on the chip generation, the one for render targets
// does not. kFlushCachesDwords counts exactly these two packets.
void HwlCmdBuf::WriteFlushCaches(bool engine, bool full) {
    WriteEventWrite(packets::EventType::CacheFlush);
    const uint32_t fullCoherency = IsGen130() ? kFullCoherencyLater : kFullCoherency;
    WriteSurfaceSync(nullptr, full ? fullCoherency : packets::kTargetsCoherency, engine, 0, 0);
}

// Flushes only what depth and color targets have written. The events come before the sync, which
// would otherwise have nothing of theirs to wait for.
void HwlCmdBuf::WriteFlushDepthAndColor(bool engine) {
    WriteEventWrite(packets::EventType::DepthFlush);
    WriteEventWrite(packets::EventType::ColorFlush);
    WriteEventWrite(packets::EventType::CacheFlush);
    Reserve(packets::kPacketDwords<Opcode::SurfaceSync>, 0);
    WriteSurfaceSync(nullptr, IsGen130() ? kDepthColorCoherencyLater : kDepthColorCoherency, engine, 0, 0);
}

// Restores the registers of kReloadPairs from memory: four pairs, or eight dwords after the
// address, covering 0x3F, 0x240 to 0x241, 0x24E to 0x250 and 0x380 to 0x381. Where the chip
// settings ask for it, the caches are flushed first, so that the load does not overtake data still
// held in them.
void HwlCmdBuf::WriteReloadAfterFlush(GpuMemoryObject* allocation, uint64_t offset) {
    if (host_.ChipSettings().flushBeforeReload) {
        WriteFlushCaches(true, true);
    }
    WriteReloadConfigRegs(allocation, offset, kReloadPairs, false, 0, Opcode::ReloadRegisters, false);
}

}  // namespace yub
