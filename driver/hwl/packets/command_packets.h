#pragma once

#include <cstdint>

#include "support/bits.h"

// The words of the command processor's stream, which the driver writes and the command processor reads. Type-3
// packets are a header and a body; the other forms are one-dword fillers.
namespace yub::packets {

enum class Opcode : uint8_t {
    Nop = 0x10,
    SetBase = 0x11,
    ClearState = 0x12,
    IndexBufferSize = 0x13,
    Dispatch = 0x15,
    DispatchIndirect = 0x16,
    // Adds the passed samples between the begin and end reports of every back end to a 64-bit result.
    OcclusionQuery = 0x1F,
    SetPredication = 0x20,
    // A register becomes (register & andMask) | orMask.
    RegisterAndOr = 0x21,
    CondExec = 0x22,
    PredExec = 0x23,
    DrawIndirect = 0x24,
    DrawIndexIndirect = 0x25,
    IndexBase = 0x26,
    DrawIndex = 0x27,
    ContextControl = 0x28,
    IndexType = 0x2A,
    DrawIndirectMulti = 0x2C,
    DrawAuto = 0x2D,
    NumInstances = 0x2F,
    // The constant engine's call of another buffer; the draw and compute engines use IndirectBuffer.
    ConstIndirectBuffer = 0x33,
    StreamOutBuffer = 0x34,
    DrawIndexOffset = 0x35,
    DrawPreamble = 0x36,
    WriteData = 0x37,
    DrawIndexIndirectMulti = 0x38,
    WaitRegMem = 0x3C,
    IndirectBuffer = 0x3F,
    CopyData = 0x40,
    CpDma = 0x41,
    PfpSyncMe = 0x42,
    SurfaceSync = 0x43,
    CondWrite = 0x45,
    EventWrite = 0x46,
    EventWriteEop = 0x47,
    EventWriteEos = 0x48,
    ReleaseMem = 0x49,
    DmaData = 0x50,
    // Sets the bits of a context register that a mask selects.
    RegisterReadModifyWrite = 0x51,
    AcquireMem = 0x58,
    // The command processor drops the words of its stream that it has read ahead and reads the rest of the stream
    // again: the commands that follow were written by the GPU after the stream was fetched.
    RereadStream = 0x59,
    ReloadRegisters = 0x5E,
    LoadShaderRegisters = 0x5F,
    LoadContextRegisters = 0x61,
    SetConfigReg = 0x68,
    SetContextReg = 0x69,
    SetShaderReg = 0x76,
    SetShaderRegOffset = 0x77,
    SetUConfigReg = 0x79,
    LoadConstRam = 0x80,
    WriteConstRam = 0x81,
    DumpConstRam = 0x83,
    IncrementCeCounter = 0x84,
    IncrementDeCounter = 0x85,
    WaitOnCeCounter = 0x86,
    WaitOnDeCounterDiff = 0x88,
};

// The header of a type-3 packet.
constexpr BitField<30, 2> kPacketType{};
constexpr BitField<16, 14> kBodyDwordsMinusOne{};
constexpr BitField<8, 8, Opcode> kOpcode{};
constexpr BitFlag<1> kShaderTypeCompute{};
constexpr BitFlag<0> kPredicate{};

constexpr uint32_t kType3 = 3;

// `dwords` counts the header too: a packet has at least two.
constexpr uint32_t Type3Header(Opcode opcode, uint32_t dwords, bool compute = false, bool predicate = false) {
    return kPacketType(kType3) | kBodyDwordsMinusOne(dwords - 2) | kOpcode(opcode) | kShaderTypeCompute(compute) |
           kPredicate(predicate);
}

constexpr uint32_t PacketDwords(uint32_t header) {
    return kBodyDwordsMinusOne.Get(header) + 2;
}

// One-dword fillers: the type-2 packet, and the short no-op of the later chips.
constexpr uint32_t kType2Filler = 0x80000000;
constexpr uint32_t kShortNop = 0xFFFF1000;
// What fills the streams of the copy engines.
constexpr uint32_t kCopyEngineFiller = 0xF0000000;
constexpr uint32_t kCopyEngineFillerLater = 0;

// The register spaces, by the dword offset of their first register.
constexpr uint32_t kConfigRegBase = 0x2000;
constexpr uint32_t kShaderRegBase = 0x2C00;
// The end of the shader registers' range.
constexpr uint32_t kShaderRegEnd = 0x3000;
constexpr uint32_t kContextRegBase = 0xA000;
constexpr uint32_t kUConfigRegBase = 0xC000;
constexpr uint32_t kRegSpaceEnd = 0x10000;
// The registers that the privileged copy reaches, which it writes as configuration registers: on the family-110
// chips a window of the config space, on the others everything below the context registers.
constexpr uint32_t kGen110CopyFirst = 0x800;
constexpr uint32_t kGen110CopyLast = 0xBFF;
constexpr bool IsReachedByCopy(bool gen110, uint32_t reg) {
    return gen110 ? reg >= kGen110CopyFirst && reg <= kGen110CopyLast : reg < kContextRegBase;
}

// The event types that the driver writes, named for the writers that use them.
enum class EventType : uint32_t {
    // The stream-output statistics of streams 1 to 3; stream 0 has its own number below.
    SampleStreamOutStats1 = 1,
    SampleStreamOutStats2 = 2,
    SampleStreamOutStats3 = 3,
    CacheFlush = 7,
    // Beside the draws of a pipeline that writes stream output, where the settings ask for it.
    StreamOutDraw = 8,
    // After the stream-output offsets were set to 0.
    StreamOutOffsetsReset = 10,
    DepthFlush = 15,
    ColorFlush = 16,
    BottomOfPipeFence = 20,
    // Each render back end writes its 64-bit count of passed samples, 16 bytes apart, with bit 63 set.
    SampleOcclusionCounts = 21,
    // Written by the hazard tracker between some usages of a resource's auxiliary data.
    UsageSwitchFlush = 22,
    // Of the performance counters: start, stop and sample them.
    PerfCounterStart = 23,
    PerfCounterStop = 24,
    PipelineStatsStart = 25,
    PipelineStatsStop = 26,
    PerfCounterSample = 27,
    // The eleven 64-bit pipeline statistics counters.
    SamplePipelineStats = 30,
    StreamOutFlush = 31,
    // Two 64-bit counts of stream 0: primitives that needed room, then primitives written.
    SampleStreamOutStats = 32,
    // Before a ring between the geometry stages changes size, and in some draws of the later chips.
    GeometryRingsIdle = 36,
    EndOfPipeValue = 40,
    ComputeEndOfShader = 47,
    PixelEndOfShader = 48,
    PipelineStatsControl = 56,
    // The report of SampleOcclusionCounts as the families after 110 take it, after a PipelineStatsControl event.
    SampleOcclusionCountsLater = 57,
};

// The event dword of the event packets.
constexpr BitField<0, 6> kEventType{};
constexpr BitField<8, 4> kEventIndex{};
// Every type that the type field holds; the tables of event indices have a row for each.
constexpr uint32_t kEventTypeCount = kEventType.kMax + 1;
// The index of the events that end-of-pipe packets write.
constexpr uint32_t kEndOfPipeEventIndex = 5;
constexpr uint32_t kBottomOfPipeFenceEvent =
    kEventType(ToUnderlying(EventType::BottomOfPipeFence)) | kEventIndex(kEndOfPipeEventIndex);
// The event dword of the fence that ends a submission asks for an interrupt by this flag; family 110 has it
// elsewhere.
constexpr BitFlag<17> kFenceInterrupt{};
constexpr BitFlag<20> kFenceInterruptFamily110{};

// SURFACE_SYNC's action word: the caches that it writes back and invalidates over its range, and the engine that
// waits. The eight colour destination bases follow the first.
constexpr BitFlag<31> kSyncEngine{};
constexpr uint32_t kSyncColorBase0 = 1u << 6;
constexpr uint32_t kSyncColorBases = 0xFFu << 6;
constexpr uint32_t kSyncDepthBase = 1u << 14;
// Joins kSyncCacheB on the later chips.
constexpr uint32_t kSyncCacheBLater = 1u << 18;
constexpr uint32_t kSyncCacheA = 1u << 22;
constexpr uint32_t kSyncCacheB = 1u << 23;
constexpr uint32_t kSyncColorAction = 1u << 25;
constexpr uint32_t kSyncDepthAction = 1u << 26;
constexpr uint32_t kSyncCacheC = 1u << 27;
// The shader caches, written back and invalidated together.
constexpr uint32_t kSyncShaderCaches = kSyncCacheA | kSyncCacheB | kSyncCacheC;
// The action words of the flushes: of the targets alone, and of everything, which adds the shader caches and the
// target actions; each with bits that it always carries, known by value alone. The later chips' full flush joins
// kSyncCacheBLater. The depth and colour flush writes back kSyncCacheA and kSyncCacheB.
constexpr uint32_t kSyncTargetsFixed = 0x00280003;
constexpr uint32_t kSyncFullFixed = 0x20000000;
constexpr uint32_t kTargetsCoherency = kSyncColorBases | kSyncDepthBase | kSyncTargetsFixed;
constexpr uint32_t kFullCoherency =
    kTargetsCoherency | kSyncShaderCaches | kSyncColorAction | kSyncDepthAction | kSyncFullFixed;
constexpr uint32_t kFullCoherencyLater = kFullCoherency | kSyncCacheBLater;
constexpr uint32_t kDepthColorCoherency = kSyncCacheA | kSyncCacheB;
constexpr uint32_t kDepthColorCoherencyLater = kDepthColorCoherency | kSyncCacheBLater;
// The shader caches alone, with the bits of the full flush, as a drain of the pipeline writes them back.
constexpr uint32_t kShaderCachesCoherency = kSyncShaderCaches | kSyncFullFixed;
constexpr uint32_t kShaderCachesCoherencyLater = kShaderCachesCoherency | kSyncCacheBLater;

// WRITE_DATA's control word.
constexpr BitField<8, 4> kWriteDataDestination{};
constexpr BitFlag<16> kWriteDataNoIncrement{};
constexpr BitFlag<20> kWriteDataConfirm{};
// Which engine writes.
constexpr BitField<30, 2> kWriteDataEngine{};

// Destination selects of WRITE_DATA and COPY_DATA.
enum class DataDestination : uint32_t { Register = 0, Memory = 1, ConfigRegister = 4, MemoryAsync = 5 };

// The control words of the confirmed writes into memory, by engine 0 and by engine 1.
constexpr uint32_t kConfirmedMemoryWrite =
    kWriteDataDestination(ToUnderlying(DataDestination::MemoryAsync)) | kWriteDataConfirm(true);
constexpr uint32_t kConfirmedMemoryWriteEngine1 = kConfirmedMemoryWrite | kWriteDataEngine(1);
// Source selects of COPY_DATA.
enum class DataSource : uint32_t { Register = 0, Memory = 1, Immediate = 5, GpuClock = 9 };

// COPY_DATA's control word.
constexpr BitField<0, 4> kCopySource{};
constexpr BitField<8, 4> kCopyDestination{};
constexpr BitFlag<16> kCopyCount64{};
constexpr BitFlag<20> kCopyConfirm{};

// WAIT_REG_MEM's control word.
enum class WaitFunction : uint32_t {
    Always = 0,
    Less = 1,
    LessEqual = 2,
    Equal = 3,
    NotEqual = 4,
    GreaterEqual = 5,
    Greater = 6
};
enum class WaitSpace : uint32_t { Register = 0, Memory = 1 };
constexpr BitField<0, 3, WaitFunction> kWaitFunction{};
constexpr BitField<4, 2, WaitSpace> kWaitSpace{};
constexpr BitFlag<8> kWaitEngine{};
// A wait until the value in a space equals the reference; the engine flag makes the prefetcher wait.
constexpr uint32_t WaitEqualControl(WaitSpace space, bool engine = false) {
    return kWaitFunction(WaitFunction::Equal) | kWaitSpace(space) | kWaitEngine(engine);
}
// The mask of WAIT_REG_MEM and COND_WRITE under which the whole value is compared.
constexpr uint32_t kCompareWholeValue = ~0u;

// SURFACE_SYNC's size dword for the whole address space; ACQUIRE_MEM's size and base, in 256-byte units, have their
// bits above the first dword in fields of their own, and its poll interval is 16 bits.
constexpr uint32_t kSyncWholeSize = ~0u;
// SURFACE_SYNC's size and base, in 256-byte units, carry the high dword of the byte value in their top byte too.
constexpr BitField<24, 8> kSyncHighDword{};
constexpr BitField<0, 8> kAcquireSizeHigh{};
// ACQUIRE_MEM's size over the whole address space, its high field full.
constexpr uint64_t kAcquireWholeSize = uint64_t{kAcquireSizeHigh.kMax} << 32 | kSyncWholeSize;
constexpr BitField<0, 24> kAcquireBaseHigh{};
// The internal operations' packets give the base's high field only the byte that a 40-bit address has there.
constexpr BitField<0, 8> kAcquireBaseHighByte{};
constexpr BitField<0, 16> kAcquirePollInterval{};

// A packet takes a GPU address as its low dword and, in the low half of a dword after it, the address's bits 32-47.
constexpr BitField<0, 16> kAddressHigh{};
constexpr uint32_t AddressHigh(uint64_t address) {
    return kAddressHigh(High32(address));
}

// The address dword of the end-of-pipe packet.
constexpr BitField<0, 16> kEopAddressHigh{};
constexpr BitField<24, 2> kEopInterruptSelect{};
constexpr BitField<29, 3> kEopDataSelect{};
enum class EopData : uint32_t { None = 0, Low32 = 1, Full64 = 2, Timestamp = 3 };
constexpr uint32_t EndOfPipeControl(uint64_t address, uint32_t dataSelect, uint32_t interruptSelect = 0) {
    return kEopAddressHigh(High32(address)) | kEopInterruptSelect(interruptSelect) | kEopDataSelect(dataSelect);
}

// The address dword of the end-of-shader packet, and its commands.
constexpr BitField<29, 3> kEosCommand{};
enum class EosCommand : uint32_t { None = 0, CopyGlobalData = 1, WriteData = 2 };
// The data dword of CopyGlobalData: the writer's value, and the size.
constexpr BitField<0, 16> kEosCopyValue{};
constexpr BitField<16, 16> kEosCopySize{};

// The control dword after a PipelineStatsControl event: the count, beside a bit that is always set. The short form
// that some devices ask for is the same dword shifted down.
constexpr BitField<11, 16> kPipeStatCount{};
constexpr BitFlag<10> kPipeStatAlwaysSet{};
constexpr uint32_t kPipeStatShortFormShift = 3;
constexpr uint32_t PipeStatControl(uint32_t count) {
    return kPipeStatCount(count) | kPipeStatAlwaysSet(true);
}

// The high address dword of the register loads: the writer's flag beside the address.
constexpr BitFlag<31> kReloadFlag{};

// DMA address spaces: memory, or the packet's own data word for the source.
enum class DmaSpace : uint32_t { Memory = 0, GlobalDataStore = 1, Data = 2 };
// The older DMA packet: the spaces sit beside the source's high address, the count beside its flags.
constexpr BitField<0, 16> kCpDmaSourceHigh{};
constexpr BitField<20, 2, DmaSpace> kCpDmaDestinationSpace{};
constexpr BitField<29, 2, DmaSpace> kCpDmaSourceSpace{};
constexpr BitFlag<31> kCpDmaSync{};
// Of the same dword: set on the last packet of an internal operation.
constexpr BitFlag<27> kCpDmaLastOfOperation{};
constexpr BitField<0, 21> kDmaByteCount{};
constexpr BitFlag<26> kCpDmaSourceIsDmaSpace1{};
constexpr BitFlag<27> kCpDmaDestinationIsDmaSpace1{};
constexpr BitFlag<30> kDmaRawWait{};
// The later DMA packet's control word.
constexpr BitField<20, 2, DmaSpace> kDmaDataDestinationSpace{};
constexpr BitField<29, 2, DmaSpace> kDmaDataSourceSpace{};
constexpr BitFlag<31> kDmaDataSync{};
constexpr BitFlag<0> kDmaDataLastOfOperation{};
// Of the later DMA packet's command word: the bits that a copy from the global data store sets besides kDmaRawWait,
// known by value alone.
constexpr uint32_t kDmaDataFromGlobalDataStore = 0x3C000000;
// What one DMA packet can move.
constexpr uint32_t kMaxDmaBytes = kDmaByteCount.kMax;

// The initiator dword of the dispatch packets.
constexpr BitFlag<0> kDispatchStartsWaves{};

// The initiator dword of the draw packets: where the indices come from. Those of the stream-output counter are not
// simulated.
enum class IndexSource : uint32_t { Memory = 0, Automatic = 2 };
constexpr BitField<0, 2, IndexSource> kDrawIndexSource{};
constexpr BitFlag<6> kDrawFromStreamOut{};

// INDEX_TYPE's dword.
enum class IndexType : uint32_t { Bits16 = 0, Bits32 = 1 };
constexpr BitField<0, 2, IndexType> kIndexType{};
// Of the same dword on the chips of family 130: bits that they always set, known by value alone.
constexpr uint32_t kIndexTypeLaterFixed = 0x1800;

// The indirect multi-draw packets: the flag beside the count that says the count is read from memory.
constexpr BitFlag<30> kIndirectCountEnable{};

// The first dword of the register packets: the register's offset in its space, and an index that selects among
// registers of one name.
constexpr BitField<0, 16> kRegisterOffset{};
constexpr BitField<28, 4> kRegisterIndex{};
// SET_SHADER_REG_OFFSET: the byte offset from the start of the buffer that holds the packet, and the value of the
// second register in the last dword's upper half.
constexpr BitField<0, 22> kRegisterOffsetBytes{};
constexpr BitField<16, 16> kRegisterOffsetHigh{};

// STREAM_OUT_BUFFER's control dword, bits 0-2: what becomes of the buffer's filled size. It is set from the
// packet, cleared, loaded from memory or stored to memory.
enum class StreamOutUpdate : uint32_t { FromPacket = 0, Clear = 2, Load = 4, Store = 7 };
constexpr BitField<0, 3> kStreamOutOperation{};
// The memory holds the filled size in bytes, which the buffer keeps in dwords.
constexpr BitFlag<7> kStreamOutSizeInBytes{};
constexpr BitField<8, 2> kStreamOutBuffer{};

// SET_BASE: which base its address sets. The compute bit of the header chooses between the bases of dispatches and
// draws.
constexpr uint32_t kIndirectArgumentsBase = 1;

// SET_PREDICATION's second dword. Operation 0 ends predication; the others read the value at the address. A packet
// that continues adds its value to those of the packets before it: the work runs by whether any of them is not zero.
constexpr BitField<0, 8> kPredicationAddressHigh{};
constexpr BitFlag<8> kPredicationRunsIfNonZero{};
constexpr BitFlag<12> kPredicationWaitHint{};
constexpr BitField<16, 3> kPredicationOperation{};
constexpr BitFlag<31> kPredicationContinues{};
struct Predication {
    uint32_t addressHigh = 0;
    bool runsIfNonZero = false;
    bool waitHint = false;
    uint32_t operation = 0;
    bool continues = false;
};
constexpr uint32_t PredicationControl(const Predication& p) {
    return kPredicationAddressHigh(p.addressHigh) | kPredicationRunsIfNonZero(p.runsIfNonZero) |
           kPredicationWaitHint(p.waitHint) | kPredicationOperation(p.operation) | kPredicationContinues(p.continues);
}
// What the address holds. Count: one 64-bit count. PixelsPassed: an occlusion report, a {begin, end} pair of 64-bit
// counts for each render back end, a pair counting only when the back end wrote both (kCountWrittenBit); its value
// is the sum of end - begin. StreamOutOverflow: a stream-output report, {needed, written} at begin and the same 16
// bytes on at end; its value is 1 when more primitives needed room than were written.
enum class PredicationOperation : uint32_t { Off = 0, Count = 1, PixelsPassed = 2, StreamOutOverflow = 3 };
constexpr uint32_t kOcclusionPairBytes = 16;
constexpr uint32_t kStreamOutReportEnd = 16;
// Marks a count as written; it is not part of the count.
constexpr uint64_t kCountWrittenBit = uint64_t{1} << 63;

// The dword count of COND_EXEC, whose packet skips that many dwords after it when the dword it reads is 0.
constexpr BitField<0, 14> kCondExecDwords{};
// PRED_EXEC: the dwords after it run only on the GPUs of its mask.
constexpr BitField<0, 14> kPredExecDwords{};
constexpr BitField<24, 8> kPredExecGpuMask{};

// COND_WRITE's control word: it compares like WAIT_REG_MEM (kWaitFunction, kWaitSpace) and writes its value into
// this space when the comparison holds.
constexpr BitField<8, 2, WaitSpace> kCondWriteSpace{};

// The constant engine's RAM packets: a byte offset into the RAM, and a dword count.
constexpr BitField<0, 16> kConstRamOffset{};
constexpr BitField<0, 15> kConstRamDwords{};

// REGISTER_AND_OR's register dword: the offset of a register in the config and shader spaces.
constexpr BitField<0, 14> kAndOrRegister{};

// CONTEXT_CONTROL's two dwords: the register groups that it loads, and those that it shadows, each with its enable.
constexpr BitField<0, 31> kContextControlGroups{};
constexpr BitField<31, 1> kContextControlEnable{};
// The register groups that those words name.
enum class RegisterGroup : uint32_t {
    Config = 1u << 0,
    Context = 1u << 1,
    UConfig = 1u << 15,
    GraphicsShader = 1u << 16,
    ComputeShader = 1u << 24,
};

// INDIRECT_BUFFER's size dword.
constexpr BitField<0, 20> kIndirectDwords{};
constexpr BitFlag<20> kIndirectChain{};
// Of the reread packet's control dword: the stream is read again only with it set.
constexpr BitFlag<31> kRereadStreamEnable{};
constexpr BitFlag<23> kIndirectValid{};

}  // namespace yub::packets
