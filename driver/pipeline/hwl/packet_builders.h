#pragma once

#include <cstdint>
#include <span>

#include "driver/hwl/packets/command_packets.h"
#include "driver/hwl/packets/packet_table.h"
#include "driver/pipeline/hwl/gpu_device_objects.h"

// Each builder formats one packet into the caller's buffer and returns its length in dwords.
namespace yub::hwlpackets {

constexpr uint64_t kWholeRange = ~0ull;

// The event words of the partial flushes, after which the work of the compute, vertex or pixel shaders is done.
constexpr uint32_t kComputePartialFlush = 0x407;
constexpr uint32_t kVertexPartialFlush = 0x40F;
constexpr uint32_t kPixelPartialFlush = 0x410;

// The event dword of an event type, with the index that the type takes.
uint32_t EventWord(uint32_t type);

uint32_t BuildCacheSync(const HwlPacketBuilder& b, uint32_t* out, uint32_t control, uint32_t engine, uint64_t base,
                        uint64_t size);
uint32_t BuildAcquireMem(const HwlPacketBuilder& b, uint32_t* out, uint32_t control, uint64_t base, uint64_t size);
uint32_t BuildFullCacheFlush(const HwlPacketBuilder& b, uint32_t* out);
uint32_t BuildStreamCacheFlush(const HwlPacketBuilder& b, uint32_t* out, uint32_t streamKind);

struct DmaRequest {
    uint32_t destinationSelect = 0;
    uint64_t destination = 0;
    // Memory, or kImmediateDmaSource for the data word.
    uint32_t sourceSelect = 0;
    uint32_t data = 0;
    uint64_t source = 0;
    uint32_t bytes = 0;
    bool synchronise = false;
    uint32_t engine = 0;
};
inline constexpr uint32_t kImmediateDmaSource = ToUnderlying(packets::DmaSpace::Data);
uint32_t BuildDmaData(const HwlPacketBuilder& b, uint32_t* out, const DmaRequest& request);
uint32_t DmaDataDwords(const HwlPacketBuilder& b);

uint32_t BuildIndirectBuffer(const HwlPacketBuilder& b, uint32_t* out, uint32_t streamKind, uint64_t address,
                             uint32_t dwords, bool chain);
uint32_t BuildIndexType(const HwlPacketBuilder& b, uint32_t* out, uint32_t type);
// The index formats of BuildIndexedDraw, known by value alone: 16-bit and 32-bit indices.
inline constexpr uint32_t kIndexFormat16 = 0x2100;
inline constexpr uint32_t kIndexFormat32 = 0x2101;
uint32_t BuildIndexedDraw(uint32_t* out, uint32_t start, uint32_t count, uint32_t format, uint64_t bufferAddress,
                          uint32_t bufferSize, bool predicate);
// Up to `drawCount` draws whose arguments lie `stride` bytes apart from `offset` bytes past the argument base; with
// `countEnable`, no more than the count at `countAddress`. The first vertex and instance go to the two user-data
// registers, given by their register numbers.
struct IndirectDrawMulti {
    uint32_t offset = 0;
    uint64_t countAddress = 0;
    uint32_t baseVertexRegister = 0;
    uint32_t startInstanceRegister = 0;
    uint32_t drawCount = 0;
    uint32_t stride = 0;
    bool countEnable = false;
    bool indexed = false;
};
constexpr uint32_t kIndirectDrawMultiDwords = 10;
uint32_t BuildIndirectDrawMulti(uint32_t* out, const IndirectDrawMulti& draw);
uint32_t BuildDispatch(uint32_t* out, uint32_t x, uint32_t y, uint32_t z, bool predicate);
uint32_t BuildEvent(uint32_t* out, uint32_t type);
// The pipeline-statistics control event with `value` in its field above bit 10, scaled down by the chip's shift.
uint32_t BuildEventWithShift(const HwlPacketBuilder& b, uint32_t* out, uint32_t value);
uint32_t BuildEndOfPipeEvent(uint32_t* out, uint64_t address, uint32_t event, uint32_t dataSelect,
                             uint32_t interruptSelect, uint64_t data);
uint32_t BuildRelease(uint32_t* out, uint64_t address, uint32_t event, uint32_t dataSelect, uint64_t data);
// The dwords of a write at the end of the pipe: the memory release of BuildRelease, or the event of
// BuildEndOfPipeEvent.
constexpr uint32_t EndOfPipeDwords(bool release) {
    return release ? packets::kPacketDwords<packets::Opcode::ReleaseMem>
                   : packets::kPacketDwords<packets::Opcode::EventWriteEop>;
}
// Has the GPU write 0xD0D0D0D0 to the address once the pixel shaders before it are done: 5 dwords.
uint32_t BuildEndOfShaderEvent(uint32_t* out, uint64_t address);
uint32_t BuildCopyImmediate(uint32_t* out, uint64_t address);
uint32_t BuildWaitMemory(const HwlPacketBuilder& b, uint32_t* out, bool compute, uint32_t space, uint32_t engine,
                         uint64_t address, uint32_t reference, uint32_t mask);
// Writes a marker to the address, has the end of the pipe overwrite it and waits until it has: the GPU is idle after
// it.
uint32_t BuildIdleWait(const HwlPacketBuilder& b, uint32_t* out, uint32_t streamKind, uint64_t address);
uint32_t IdleWaitDwords(const HwlPacketBuilder& b, uint32_t streamKind);
uint32_t BuildRegisterLoad(uint32_t* out, uint64_t address, uint32_t firstRegister, uint32_t lastRegister);
// Copies `dwords` dwords of constant-engine RAM from byte `ramOffset` to memory at the address: 5 dwords.
uint32_t BuildDumpConstRam(uint32_t* out, uint32_t addressLow, uint32_t addressHigh, uint32_t ramOffset,
                           uint32_t dwords);
// Clears the stream-output flush register, flushes stream output and waits until the flush has set the register.
uint32_t BuildStreamOutFlushWait(const HwlPacketBuilder& b, uint32_t* out);
constexpr uint32_t kStreamOutFlushWaitDwords = packets::kRegisterPacketDwords +
                                               packets::kPacketDwords<packets::Opcode::EventWrite> +
                                               packets::kPacketDwords<packets::Opcode::WaitRegMem>;
// After the flush, the filled size of stream-output buffer `slot` is stored at the address.
uint32_t BuildStreamOutSizeStore(const HwlPacketBuilder& b, uint32_t* out, uint64_t address, uint32_t slot);
constexpr uint32_t kStreamOutSizeStoreDwords =
    kStreamOutFlushWaitDwords + packets::kPacketDwords<packets::Opcode::StreamOutBuffer>;
// Writes the data to memory at the address (destination select 5), or to the register that select 0 or 4 names,
// from the engine.
uint32_t BuildWriteData(uint32_t* out, uint64_t address, std::span<const uint32_t> data, uint32_t engine,
                        uint32_t select);
constexpr uint32_t kWriteToMemory = 5;
// Fills `count` dwords so that the command processor skips them.
uint32_t BuildFill(const HwlPacketBuilder& b, uint32_t* out, uint32_t streamKind, uint32_t count);

}  // namespace yub::hwlpackets
