// The command packets of internal operations. Each writer reports the GPU addresses it embeds as fix-ups, then
// reserves exactly its packet and fills it; when the reservation fails it writes nothing. Callers check the room
// for a whole sequence first.

#include <algorithm>
#include <array>

#include "driver/formats/internal_op_device.h"
#include "driver/formats/internal_op_state.h"
#include "driver/hwl/packets/copy_engine_table.h"
#include "driver/hwl/packets/packet_table.h"
#include "driver/hwl/packets/registers.h"

namespace yub::iop {
namespace {

using packets::Body;
using packets::DwordOf;
using packets::Opcode;
using packets::Type3Header;

// These flags accompany the reference that BeginSkipRegion reports.
constexpr uint32_t kSkipRegionFixupFlags = 0x300;
// Joined to the caller's control bits in both forms of the cache sync packet.
constexpr uint32_t kCacheSyncAction = 0x80000000;
constexpr uint32_t kPollInterval = 10;
// The value of the fence at the scratch location before and after the pipeline drains.
constexpr uint32_t kFenceBefore = 0x11111111;
// Has to differ from kFenceBefore: WriteWaitMemory waits for this exact value, and equal values
// would let the wait pass before the pipeline has drained.
constexpr uint32_t kFenceAfter = 0x22222222;
constexpr uint32_t kEopEvent = packets::kBottomOfPipeFenceEvent;
// Selects a 32-bit write, so the end-of-pipe packets leave their high data word at 0.
constexpr uint32_t kEopSendLow32 = packets::kEopDataSelect(ToUnderlying(packets::EopData::Low32));
// WAIT_REG_MEM: equal, in memory.
constexpr uint32_t kWaitEqualMemory = 0x13;
// COND_WRITE: equal, memory to memory.
constexpr uint32_t kCondWriteControl = 0x114;

// The event index of an event type.
uint32_t EventIndexOf(uint32_t type) {
    using packets::EventType;
    // The two stop events take index 0, and any other type passed in gets index 4.
    return type == ToUnderlying(EventType::PerfCounterStop) || type == ToUnderlying(EventType::PipelineStatsStop) ? 0
                                                                                                                  : 4;
}

uint32_t Header(Opcode opcode, uint32_t dwords, bool compute = false, bool predicate = false) {
    return Type3Header(opcode, dwords, compute, predicate);
}

}  // namespace

// Needs both the wide chip and the option. The size queries and the packet writers share this
// test, so the room a caller reserves agrees with the packet that follows; change both sides
// together.
bool InternalOpState::WideReleasePackets() const {
    return device->IsWideChip() && device->HasOption(option_flag::kReleaseAcquirePackets);
}

bool InternalOpState::PacketFillerChip() const {
    return device->HasChipFlag(chip_flag::kPacketFiller);
}

// Builds a filler header covering n dwords, its own included. A Type 3 no-op needs at least one
// dword after its header, so a single dword takes a special form that depends on the chip. A
// request for 0 also returns the one-dword filler.
uint32_t InternalOpState::MakeFiller(uint32_t n) const {
    if (n <= 1) {
        return PacketFillerChip() ? packets::kShortNop : packets::kType2Filler;
    }
    return Header(Opcode::Nop, n);
}

// Counts a failure just when space was really asked for; a null result for 0 dwords is no refusal.
// Callers must test the pointer before writing.
uint32_t* InternalOpState::Take(StreamHandle target, uint32_t dwords) {
    uint32_t* space = device->Reserve(target, dwords);
    if (!space && dwords != 0) {
        ++refusedReservations;
    }
    return space;
}

// Reports a 64-bit address as two words, with their positions in the packet and their types.
// Allocation 0 means that the address needs no patching. It must run before the packet takes its
// space.
void InternalOpState::Fixup(StreamHandle target, const FixupSite& site) const {
    if (site.allocation == 0) {
        return;
    }
    device->AddAddressFixups(target, {.allocation = site.allocation,
                                      .lowValue = Low32(site.address),
                                      .lowType = site.lowType,
                                      .extra = 0,
                                      .lowIndex = site.lowIndex,
                                      .highValue = High32(site.address),
                                      .highType = site.highType,
                                      .highIndex = site.highIndex,
                                      .flags = site.flags});
}

// Must pick the same packet as WriteEndOfPipe, since callers use the size to check the room
// beforehand.
uint32_t InternalOpState::EndOfPipeDwords() const {
    return WideReleasePackets() ? packets::kPacketDwords<Opcode::ReleaseMem>
                                : packets::kPacketDwords<Opcode::EventWriteEop>;
}

uint32_t InternalOpState::CacheSyncDwords() const {
    return WideReleasePackets() ? packets::kPacketDwords<Opcode::AcquireMem>
                                : packets::kPacketDwords<Opcode::SurfaceSync>;
}

// Depends on the packet filler flag, not on the wide chip test, because WriteDmaData chooses its
// packet by that flag.
uint32_t InternalOpState::DmaDataDwords() const {
    return PacketFillerChip() ? packets::kPacketDwords<Opcode::DmaData> : packets::kPacketDwords<Opcode::CpDma>;
}

// One size serves both byte and dword copies; DmaLinearCopy asserts that the two narrow forms are
// equally long.
uint32_t InternalOpState::DmaCopyDwordCount() const {
    return device->IsWideChip() ? copy_engine::kDwords<copy_engine::Kind::LinearCopy>
                                : copy_engine::kDwords<copy_engine::Kind::OldLinearCopy>;
}

// Registers are addressed relative to the start of their own space, so reg must lie at or above
// the base used here. The same holds for the context and shader variants, each with its own base.
void InternalOpState::WriteConfigReg(uint32_t reg, uint32_t value) {
    const uint32_t values[] = {value};
    Put(Body<Opcode::SetConfigReg>{.registerOffset = reg - packets::kConfigRegBase}, {}, values);
}

void InternalOpState::WriteContextReg(uint32_t reg, uint32_t value) {
    const uint32_t values[] = {value};
    Put(Body<Opcode::SetContextReg>{.registerOffset = reg - packets::kContextRegBase}, {}, values);
}

// The compute flag goes into the packet header, since graphics and compute shader registers are
// set through the same opcode.
void InternalOpState::WriteShReg(uint32_t reg, uint32_t value, bool compute) {
    const uint32_t values[] = {value};
    Put(Body<Opcode::SetShaderReg>{.registerOffset = reg - packets::kShaderRegBase}, {.compute = compute}, values);
}

void InternalOpState::WriteShRegOffset(uint32_t reg, uint32_t offset, uint32_t high, bool compute) {
    Put(Body<Opcode::SetShaderRegOffset>{.registerOffset = packets::kRegisterOffset(reg - packets::kShaderRegBase),
                                         .offset = packets::kRegisterOffsetBytes(offset),
                                         .high = packets::kRegisterOffsetHigh(high)},
        {.compute = compute});
}

void InternalOpState::WriteWideSyncReg() {
    constexpr uint32_t kSyncValue = 2;
    const uint32_t values[] = {kSyncValue};
    Put(Body<Opcode::SetUConfigReg>{.registerOffset =
                                        packets::kSecondRegisterMap.syncRegister - packets::kUConfigRegBase},
        {}, values);
}

// Opens a no-op that will hide n dwords of data in the stream, and returns the data's byte offset
// from the space base. Just the header and any padding are reserved here, so the caller must
// append exactly n dwords next; otherwise the filler would swallow later packets or leave data to
// be read as commands. The alignment is in dwords, with 0 for none. A refused reservation returns
// 0.
uint32_t InternalOpState::EmbedData(uint32_t n, uint32_t alignment) {
    uint32_t* header = Take(1);
    if (!header) {
        return 0;
    }
    // Aligns the dword after the header, not the header itself, as that is where the data begins.
    const auto followingDword = (reinterpret_cast<uintptr_t>(header) + 4) / 4;
    if (alignment != 0 && followingDword % alignment != 0) {
        // Take a header at byte 0x1000 with alignment 4. The next dword is 1025, and 1025 % 4 = 1
        // asks for 3 more. The first filler then covers dwords 1024 to 1026, the new header sits
        // at 1027 and the data starts at 1028. This relies on the second reservation following
        // directly on the first.
        const auto padding = static_cast<uint32_t>(alignment - followingDword % alignment);
        uint32_t* more = Take(padding);
        // The first dword is already part of the stream, so it has to become a valid one-dword
        // filler before giving up.
        if (!more) {
            *header = MakeFiller(1);
            return 0;
        }
        *header = MakeFiller(padding);
        // The last padding dword becomes the header of the data's own no-op.
        header = more + padding - 1;
    }
    *header = MakeFiller(n + 1);
    const uint32_t* base = device->callbacks.spaceBase ? device->callbacks.spaceBase(stream) : nullptr;
    const auto offset = reinterpret_cast<uintptr_t>(header + 1) - reinterpret_cast<uintptr_t>(base);
    return static_cast<uint32_t>(offset) & ~3u;
}

// kRegisterPacketDwords already includes one value, hence the subtraction: three values take two
// dwords more than the constant.
void InternalOpState::WriteRegisters(Opcode opcode, uint32_t registerWord, std::span<const uint32_t> values,
                                     bool compute) {
    if (uint32_t* space = Take(packets::kRegisterPacketDwords - 1 + static_cast<uint32_t>(values.size()))) {
        packets::PacketWriter(space).PutRegisters(opcode, registerWord, values, {.compute = compute});
    }
}

// The header is written as given, so the caller must have encoded a total length of data.size() +
// 2 dwords in it.
void InternalOpState::WriteRawPacket(uint32_t header, uint32_t firstWord, std::span<const uint32_t> data) {
    if (uint32_t* space = Take(static_cast<uint32_t>(data.size()) + 2)) {
        space[0] = header;
        space[1] = firstWord;
        std::ranges::copy(data, space + 2);
    }
}

// Starts a stretch of commands that can be turned into one large no-op. The returned mark must go
// to EndSkipRegion; null means that the reservation was refused.
uint32_t* InternalOpState::BeginSkipRegion(uint32_t allocation) {
    device->AddFixup(stream, {allocation, 0, fixup_type::kSkipRegion, 0, 0, kSkipRegionFixupFlags});
    uint32_t* space = Take(2);
    if (!space) {
        return nullptr;
    }
    // Two separate one-dword fillers keep the stream valid while the region is open. The reference
    // reported above is for the first, and the second is the mark that EndSkipRegion widens later.
    space[0] = space[1] = MakeFiller(1);
    return space + 1;
}

// Rewrites the mark as a filler reaching from itself to the closing dword, both included: with the
// mark at dword 1 and the closing dword at 10, it covers 10 dwords. The pointer subtraction
// requires both to lie in the same contiguous block.
void InternalOpState::EndSkipRegion(uint32_t* mark) {
    uint32_t* space = Take(1);
    // When the closing dword is refused, the mark stays a one-dword filler, so the commands after
    // it remain ordinary packets.
    if (!space) {
        return;
    }
    *space = MakeFiller(1);
    // A null mark from a refused BeginSkipRegion is accepted; then just the closing filler is
    // written.
    if (mark) {
        *mark = MakeFiller(static_cast<uint32_t>(space - mark) + 1);
    }
}

void InternalOpState::WriteEvent(uint32_t type) {
    Put(Body<Opcode::EventWrite>{.event = packets::kEventType(type) | packets::kEventIndex(EventIndexOf(type))});
}

// Asks the GPU to write kFenceAfter to the address once earlier work has left the pipeline.
// WriteWaitMemory looks for that same value.
void InternalOpState::WriteEndOfPipe(uint32_t allocation, uint64_t address) {
    const uint32_t low = Low32(address);
    const uint32_t high = High32(address);
    if (WideReleasePackets()) {
        using Fields = Body<Opcode::ReleaseMem>;
        Fixup({allocation, address, DwordOf(&Fields::addressLow), fixup_type::kEopLow, DwordOf(&Fields::addressHigh),
               fixup_type::kEopLow});
        Put(Fields{.event = kEopEvent,
                   .dataControl = kEopSendLow32,
                   .addressLow = low,
                   .addressHigh = high,
                   .dataLow = kFenceAfter,
                   .dataHigh = 0});
        return;
    }
    // The older packet has no full word for the upper address, so 16 bits of it share the control
    // word with the data selection.
    const uint32_t selectsAndHigh = (high & 0xFFFF) | kEopSendLow32;
    using Fields = Body<Opcode::EventWriteEop>;
    // The joined value reports the control word as it stands in the packet, selection bits
    // included, not the bare upper address.
    Fixup({allocation, Join64(low, selectsAndHigh), DwordOf(&Fields::addressLow), fixup_type::kEopLow,
           DwordOf(&Fields::control), fixup_type::kEopHigh});
    Put(Fields{
        .event = kEopEvent, .addressLow = low, .control = selectsAndHigh, .dataLow = kFenceAfter, .dataHigh = 0});
}

// Stalls until the dword at the address equals kFenceAfter. The mask compares the whole value, so
// no partial match can end the wait. The low two address bits are cleared because a dword is read.
void InternalOpState::WriteWaitMemory(uint32_t allocation, uint64_t address) {
    using Fields = Body<Opcode::WaitRegMem>;
    Fixup({allocation, address, DwordOf(&Fields::addressLow), fixup_type::kWaitLow, DwordOf(&Fields::addressHigh),
           fixup_type::kWaitHigh});
    Put(Fields{.control = kWaitEqualMemory,
               .addressLow = Low32(address) & ~3u,
               .addressHigh = High32(address),
               .reference = kFenceAfter,
               .mask = packets::kCompareWholeValue,
               .pollInterval = kPollInterval});
}

// Flushes or invalidates the caches named in control, for one range or for all memory. Base and
// size go into the packet as given, with no change of unit.
void InternalOpState::WriteCacheSync(uint32_t allocation, uint32_t control, uint64_t base, uint64_t size) {
    const bool wide = WideReleasePackets();
    // Without an allocation there is no range to patch, so the caller's base and size are replaced
    // by the whole address space, whose size value differs between the two packets.
    if (allocation == 0) {
        base = 0;
        size = wide ? packets::kAcquireWholeSize : packets::kSyncWholeSize;
    } else {
        const uint32_t baseDword =
            wide ? DwordOf(&Body<Opcode::AcquireMem>::base) : DwordOf(&Body<Opcode::SurfaceSync>::base);
        // Just the low word of the base is reported, and its position depends on the packet chosen
        // below.
        device->AddFixup(stream, {allocation, Low32(base), fixup_type::kCacheSyncBase, 0, baseDword, 0});
    }
    if (wide) {
        Put(Body<Opcode::AcquireMem>{.control = control | kCacheSyncAction,
                                     .size = Low32(size),
                                     .sizeHigh = packets::kAcquireSizeHigh(High32(size)),
                                     .base = Low32(base),
                                     .baseHigh = packets::kAcquireBaseHighByte(High32(base)),
                                     .pollInterval = kPollInterval});
        return;
    }
    // This form has no high words, so base and size must fit in 32 bits each.
    Put(Body<Opcode::SurfaceSync>{.control = control | kCacheSyncAction,
                                  .size = Low32(size),
                                  .base = Low32(base),
                                  .pollInterval = kPollInterval});
}

// The shadow half always has its enable bit set, while the load half is enabled according to the
// argument.
void InternalOpState::WriteContextControl(uint32_t load, uint32_t shadow) {
    Put(Body<Opcode::ContextControl>{.load = packets::kContextControlEnable(load),
                                     .shadow = shadow | packets::kContextControlEnable(1)});
}

void InternalOpState::WritePfpSyncMe() {
    Put(Body<Opcode::PfpSyncMe>{});
}

void InternalOpState::WriteClearState() {
    Put(Body<Opcode::ClearState>{});
}

void InternalOpState::WriteInstanceCount() {
    Put(Body<Opcode::NumInstances>{.instances = 1});
}

// The count is the number of dwords after this packet that the selection governs, so it must end
// exactly on a packet boundary.
void InternalOpState::WritePredicatedExec(uint32_t select, uint32_t count) {
    Put(Body<Opcode::PredExec>{.control = packets::kPredExecGpuMask(select) | packets::kPredExecDwords(count)});
}

// Carries the same predicate flag as the draw that uses it, so both are skipped or executed
// together.
void InternalOpState::WritePrimitiveSetup(uint32_t primitiveType, uint32_t primitiveGroup) {
    Put(
        Body<Opcode::DrawPreamble>{
            .primitiveType = primitiveType, .primitiveGroup = primitiveGroup, .tessellationConfig = 0},
        {.predicate = predicated});
}

void InternalOpState::WriteDrawAuto(uint32_t count) {
    constexpr uint32_t kAutoIndex = packets::kDrawIndexSource(packets::IndexSource::Automatic);
    Put(Body<Opcode::DrawAuto>{.vertices = count, .initiator = kAutoIndex}, {.predicate = predicated});
}

// Starts a flat grid of x by y groups, with a depth fixed at 1. The header is marked as compute as
// well as carrying the predicate.
void InternalOpState::WriteDispatch(uint32_t x, uint32_t y) {
    Put(
        Body<Opcode::Dispatch>{
            .groupsX = x, .groupsY = y, .groupsZ = 1, .initiator = packets::kDispatchStartsWaves(true)},
        {.compute = true, .predicate = predicated});
}

// Places the data directly after the fixed body, so the packet grows with the span. The confirm
// bit makes the engine wait until the write has landed.
void InternalOpState::WriteData(uint32_t allocation, std::span<const uint32_t> data, uint32_t destinationSelect,
                                uint32_t engine, uint64_t address) {
    using Fields = Body<Opcode::WriteData>;
    Fixup({allocation, address, DwordOf(&Fields::addressLow), fixup_type::kWriteDataLow, DwordOf(&Fields::addressHigh),
           fixup_type::kWriteDataHigh});
    Put(Fields{.control = packets::kWriteDataDestination(destinationSelect) | packets::kWriteDataConfirm(true) |
                          packets::kWriteDataEngine(engine),
               .addressLow = Low32(address),
               .addressHigh = High32(address)},
        {}, data);
}

// Lets the next count dwords run only if the memory at the address is nonzero. The count must
// therefore cover whole packets.
void InternalOpState::WriteCondExec(uint32_t allocation, uint32_t count, uint64_t address) {
    const uint32_t high = packets::AddressHigh(address);
    using Fields = Body<Opcode::CondExec>;
    // The upper word passes through AddressHigh before it is reported, so the reference and the
    // packet hold the same value.
    Fixup({allocation, Join64(Low32(address), high), DwordOf(&Fields::addressLow), fixup_type::kCondLow,
           DwordOf(&Fields::addressHigh), fixup_type::kCondHigh});
    if (device->IsWideChip()) {
        // The long form has a reserved dword before the count.
        const uint32_t longForm[] = {0, packets::kCondExecDwords(count)};
        Put(Fields{.addressLow = Low32(address), .addressHigh = high}, {}, longForm);
        return;
    }
    const uint32_t shortForm[] = {packets::kCondExecDwords(count)};
    Put(Fields{.addressLow = Low32(address), .addressHigh = high}, {}, shortForm);
}

// Compares the dword at addressA with the reference and, when they are equal, writes 1 to
// addressB. Both addresses are reported, as two separate sites.
void InternalOpState::WriteCondWrite(uint32_t allocation, uint32_t reference, uint64_t addressA, uint64_t addressB) {
    using Fields = Body<Opcode::CondWrite>;
    Fixup({allocation, addressA, DwordOf(&Fields::sourceLow), fixup_type::kCondLow, DwordOf(&Fields::sourceHigh),
           fixup_type::kCondHigh});
    Fixup({allocation, addressB, DwordOf(&Fields::destinationLow), fixup_type::kCondLow,
           DwordOf(&Fields::destinationHigh), fixup_type::kCondHigh});
    Put(Fields{.control = kCondWriteControl,
               .sourceLow = Low32(addressA),
               .sourceHigh = High32(addressA),
               .reference = reference,
               .mask = packets::kCompareWholeValue,
               .destinationLow = Low32(addressB),
               .destinationHigh = High32(addressB),
               .value = 1});
}

// Copies from memory or fills from a constant, depending on sourceSelect. A fill puts args.data in
// the low source word and 0 in the high one.
void InternalOpState::WriteDmaData(const DmaDataArgs& args) {
    const bool fromMemory = args.sourceSelect == DmaDataArgs::kFromMemory;
    const uint32_t sourceLow = fromMemory ? Low32(args.srcAddress) : args.data;
    const uint32_t sourceHigh = fromMemory ? High32(args.srcAddress) : 0;
    // The count is cut to its field, so a transfer larger than the mask has to be split by the
    // caller. The raw wait bit makes the engine hold until earlier writes have finished before it
    // reads.
    const uint32_t count = (args.byteCount & packets::kDmaByteCount.kMask) | packets::kDmaRawWait.kMask;
    if (PacketFillerChip()) {
        using Fields = Body<Opcode::DmaData>;
        // In a fill the source words hold data, not an address; reporting them would let the host
        // patch over the fill value.
        if (fromMemory) {
            Fixup({args.srcAllocation, args.srcAddress, DwordOf(&Fields::sourceLow), fixup_type::kDmaSourceLow,
                   DwordOf(&Fields::sourceHigh), fixup_type::kDmaSourceHigh});
        }
        Fixup({args.dstAllocation, args.dstAddress, DwordOf(&Fields::destinationLow), fixup_type::kDmaDestinationLow,
               DwordOf(&Fields::destinationHigh), fixup_type::kDmaDestinationHigh});
        const auto space = static_cast<packets::DmaSpace>(args.sourceSelect);
        // A space beyond Data has no code in this packet and falls back to 0.
        const uint32_t select = space <= packets::DmaSpace::Data ? packets::kDmaDataSourceSpace(space) : 0;
        Put(Fields{.control = packets::kDmaDataSync(args.engine) | select | packets::kDmaDataLastOfOperation(args.last),
                   .sourceLow = sourceLow,
                   .sourceHigh = sourceHigh,
                   .destinationLow = Low32(args.dstAddress),
                   .destinationHigh = High32(args.dstAddress),
                   .command = count});
        return;
    }
    using Fields = Body<Opcode::CpDma>;
    if (fromMemory) {
        // The older packet keeps the upper source address in its control word, so the high
        // reference points there.
        Fixup({args.srcAllocation, args.srcAddress, DwordOf(&Fields::sourceLow), fixup_type::kDmaSourceLow,
               DwordOf(&Fields::control), fixup_type::kDmaSourceHigh});
    }
    Fixup({args.dstAllocation, args.dstAddress, DwordOf(&Fields::destinationLow), fixup_type::kDmaDestinationLow,
           DwordOf(&Fields::destinationHigh), fixup_type::kDmaDestinationHigh});
    const uint32_t control = packets::kCpDmaSync(args.engine) |
                             packets::kCpDmaSourceSpace(static_cast<packets::DmaSpace>(args.sourceSelect)) |
                             packets::kCpDmaLastOfOperation(args.last) | packets::kCpDmaSourceHigh(sourceHigh);
    Put(Fields{.sourceLow = sourceLow,
               .control = control,
               .destinationLow = Low32(args.dstAddress),
               .destinationHigh = High32(args.dstAddress),
               .command = count});
}

void InternalOpState::DmaCopyBytes(const DmaCopyArgs& args) {
    DmaLinearCopy(args, false);
}

void InternalOpState::DmaCopyDwords(const DmaCopyArgs& args) {
    DmaLinearCopy(args, true);
}

// The wide chips' packet is the same for bytes and dwords: the count in bytes, then source and destination. The
// narrow chips' dword form counts dwords and takes dword-aligned addresses.
void InternalOpState::DmaLinearCopy(const DmaCopyArgs& args, bool dwords) {
    // The reference types follow the caller's choice of bytes or dwords, not the chip, so the two
    // entry points report differently even where the wide packet is identical.
    const uint32_t destinationLow =
        dwords ? fixup_type::kEngineDwordsDestinationLow : fixup_type::kEngineBytesDestinationLow;
    const uint32_t destinationHigh =
        dwords ? fixup_type::kEngineDwordsDestinationHigh : fixup_type::kEngineBytesDestinationHigh;
    const uint32_t sourceLow = dwords ? fixup_type::kEngineDwordsSourceLow : fixup_type::kEngineBytesSourceLow;
    const uint32_t sourceHigh = dwords ? fixup_type::kEngineDwordsSourceHigh : fixup_type::kEngineBytesSourceHigh;
    if (device->IsWideChip()) {
        using Fields = copy_engine::Body<copy_engine::Kind::LinearCopy>;
        // The destination is reported before the source, and it alone carries the caller's flags.
        Fixup(dmaStream,
              {args.dstAllocation, args.dstAddress, copy_engine::DwordOf(&Fields::destinationLow), destinationLow,
               copy_engine::DwordOf(&Fields::destinationHigh), destinationHigh, args.dstFixupFlags});
        Fixup(dmaStream, {args.srcAllocation, args.srcAddress, copy_engine::DwordOf(&Fields::sourceLow), sourceLow,
                          copy_engine::DwordOf(&Fields::sourceHigh), sourceHigh});
        PutDma(Fields{.header = copy_engine::kLinearCopy,
                      .count = copy_engine::kCopyCount(args.count),
                      .reserved = 0,
                      .sourceLow = Low32(args.srcAddress),
                      .sourceHigh = High32(args.srcAddress),
                      .destinationLow = Low32(args.dstAddress),
                      .destinationHigh = High32(args.dstAddress)});
        return;
    }
    using Fields = copy_engine::Body<copy_engine::Kind::OldLinearCopy>;
    // The byte form is written through the dword form's body, which is valid only while both have
    // the same size.
    static_assert(sizeof(Fields) == sizeof(copy_engine::Body<copy_engine::Kind::OldLinearCopyBytes>));
    Fixup(dmaStream,
          {args.dstAllocation, args.dstAddress, copy_engine::DwordOf(&Fields::destinationLow), destinationLow,
           copy_engine::DwordOf(&Fields::destinationHigh), destinationHigh, args.dstFixupFlags});
    Fixup(dmaStream, {args.srcAllocation, args.srcAddress, copy_engine::DwordOf(&Fields::sourceLow), sourceLow,
                      copy_engine::DwordOf(&Fields::sourceHigh), sourceHigh});
    // The dword form clears the low two address bits and sends count >> 2: address 0x1003 becomes
    // 0x1000, and 64 bytes become 16 dwords. The byte form leaves both untouched.
    const uint32_t alignment = dwords ? ~3u : ~0u;
    PutDma(Fields{.header = dwords ? copy_engine::kOldLinearCopy | copy_engine::kOldCount(args.count >> 2)
                                   : copy_engine::kOldLinearCopyBytes | copy_engine::kOldCount(args.count),
                  .destinationLow = Low32(args.dstAddress) & alignment,
                  .sourceLow = Low32(args.srcAddress) & alignment,
                  .destinationHigh = copy_engine::OldAddressHigh(args.dstAddress),
                  .sourceHigh = copy_engine::OldAddressHigh(args.srcAddress)});
}

// Drains the pipeline through one scratch location in three steps whose order matters: reset the
// value, have the end of the pipe replace it, then wait for the replacement. Without the reset,
// kFenceAfter left by an earlier fence would satisfy the wait at once.
void InternalOpState::WriteFence() {
    const GpuMemRecord& scratch = device->scratch;
    constexpr uint32_t kMemory = 1;
    constexpr uint32_t kMemoryAsync = 5;
    const uint32_t value[] = {kFenceBefore};
    WriteData(scratch.handle, value, WideReleasePackets() ? kMemoryAsync : kMemory, 0, scratch.address);
    WriteEndOfPipe(scratch.handle, scratch.address);
    WriteWaitMemory(scratch.handle, scratch.address);
}

}  // namespace yub::iop
