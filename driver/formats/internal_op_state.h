#pragma once

// The per-queue context that executes operations: the host's streams, the surface cache, the values that
// preparing an operation works out, and the writers of every command packet that an operation produces.

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>

#include "driver/formats/client_callbacks.h"
#include "driver/formats/device/op_bindings.h"
#include "driver/formats/device/op_register_image.h"
#include "driver/formats/op_record.h"
#include "driver/hwl/packets/copy_engine_table.h"
#include "driver/hwl/packets/packet_table.h"

namespace yub::iop {

class InternalOpDevice;
class InternalSurfaceCache;
struct InternalOpState;

// The draw state that the passes of a GPU family keep between the packets of one operation.
struct DrawStateTracker {
    InternalOpState* state = nullptr;
};

void DrawStateBegin(DrawStateTracker& tracker);
void DrawStateEnd(DrawStateTracker& tracker);

// Where a GPU address goes into a packet, and how the host patches its two halves.
struct FixupSite {
    uint32_t allocation = 0;
    uint64_t address = 0;
    uint32_t lowIndex = 0;
    uint32_t lowType = 0;
    uint32_t highIndex = 0;
    uint32_t highType = 0;
    uint32_t flags = 0;
};

// The arguments of the processor's DMA packet. A source select other than memory takes `data` as its source.
struct DmaDataArgs {
    static constexpr uint32_t kFromMemory = 0;
    static constexpr uint32_t kFromData = 2;

    uint32_t dstAllocation = 0;
    uint32_t sourceSelect = kFromMemory;
    uint32_t data = 0;
    uint32_t srcAllocation = 0;
    uint32_t byteCount = 0;
    bool engine = false;
    // Marks the last packet of an operation.
    bool last = false;
    uint64_t dstAddress = 0;
    uint64_t srcAddress = 0;
};

// The arguments of the DMA engine's copies; an allocation of 0 reports no fix-up for its address.
struct DmaCopyArgs {
    uint32_t dstAllocation = 0;
    uint32_t srcAllocation = 0;
    uint32_t count = 0;  // Bytes.
    uint32_t dstFixupFlags = 0;
    uint64_t dstAddress = 0;
    uint64_t srcAddress = 0;
};

// A corner of a DMA-engine window, in elements.
struct DmaPoint {
    uint32_t x = 0;
    uint32_t y = 0;
};

struct InternalOpState {
    static constexpr uint32_t kNoSubstitute = 0xFFFFFFFF;

    InternalOpState();
    // Releases the surface cache that CreateState made.
    virtual ~InternalOpState();

    InternalOpState(const InternalOpState&) = delete;
    InternalOpState& operator=(const InternalOpState&) = delete;

    virtual OpStatus Setup() { return OpStatus::Done; }
    // Frees the GPU memory of prepDesc.
    virtual OpStatus ReleaseGpuMemory();
    // A packet of n dwords that the processor skips.
    virtual uint32_t MakeFiller(uint32_t n) const;

    // Takes over a cache made for this state.
    void AdoptSurfaceCache(InternalSurfaceCache* cache);

    // The two descriptor slots, as an array of two.
    SurfaceDesc* DescCopies() { return descCopies.data(); }

    // Register writers.
    void WriteConfigReg(uint32_t reg, uint32_t value);
    void WriteContextReg(uint32_t reg, uint32_t value);
    void WriteShReg(uint32_t reg, uint32_t value, bool compute);
    void WriteShRegOffset(uint32_t reg, uint32_t offset, uint32_t high, bool compute);
    void WriteWideSyncReg();

    // Embedded data and raw packets. EmbedData answers the byte offset of the payload in the current space.
    uint32_t EmbedData(uint32_t n, uint32_t alignment);
    // The n dwords of an embedded block's payload, right after its EmbedData; null when the space is short.
    uint32_t* TakeData(uint32_t n) { return Take(stream, n); }
    void WriteRawPacket(uint32_t header, uint32_t firstWord, std::span<const uint32_t> data);
    // A packet of consecutive registers of the opcode's space: the register dword, then the values.
    void WriteRegisters(packets::Opcode opcode, uint32_t registerWord, std::span<const uint32_t> values,
                        bool compute = false);
    uint32_t* BeginSkipRegion(uint32_t allocation);
    void EndSkipRegion(uint32_t* mark);

    // Synchronisation packets.
    void WriteEvent(uint32_t type);
    void WriteEndOfPipe(uint32_t allocation, uint64_t address);
    void WriteWaitMemory(uint32_t allocation, uint64_t address);
    void WriteCacheSync(uint32_t allocation, uint32_t control, uint64_t base, uint64_t size);
    void WriteContextControl(uint32_t load, uint32_t shadow);
    void WritePfpSyncMe();
    void WriteClearState();
    void WriteInstanceCount();
    void WritePredicatedExec(uint32_t select, uint32_t count);

    // Draw and dispatch packets.
    void WritePrimitiveSetup(uint32_t primitiveType, uint32_t primitiveGroup);
    void WriteDrawAuto(uint32_t count);
    void WriteDispatch(uint32_t x, uint32_t y);

    // Memory packets.
    void WriteData(uint32_t allocation, std::span<const uint32_t> data, uint32_t destinationSelect, uint32_t engine,
                   uint64_t address);
    void WriteCondExec(uint32_t allocation, uint32_t count, uint64_t address);
    void WriteCondWrite(uint32_t allocation, uint32_t reference, uint64_t addressA, uint64_t addressB);
    void WriteDmaData(const DmaDataArgs& args);
    // Into the DMA-engine stream.
    void DmaCopyBytes(const DmaCopyArgs& args);
    void DmaCopyDwords(const DmaCopyArgs& args);
    // The DMA engine's tiled, sub-window, predicate and fill packets. The plain form of each serves the narrow chips
    // and hands over to the wide chips' form by itself; the caller picks the fill. A direction of 1
    // copies from the tiled side T to the linear side L; `attribute` goes with the destination's reference.
    void WriteDmaTiledCopy(const SurfaceDesc& tiled, uint32_t startRow, const SurfaceDesc& linear, uint32_t dwords,
                           uint32_t direction, uint64_t linearAddress);
    void WriteWideDmaTiledCopy(const SurfaceDesc& tiled, uint32_t startRow, const SurfaceDesc& linear, uint32_t dwords,
                               uint32_t direction, uint64_t linearAddress);
    void WriteDmaTiledSubWindow(const SurfaceDesc& tiled, DmaPoint tiledCorner, const SurfaceDesc& linear,
                                DmaPoint linearCorner, uint32_t width, uint32_t height, uint32_t direction,
                                uint32_t attribute);
    void WriteWideDmaTiledSubWindow(const SurfaceDesc& tiled, DmaPoint tiledCorner, const SurfaceDesc& linear,
                                    DmaPoint linearCorner, uint32_t width, uint32_t height, uint32_t direction,
                                    uint32_t attribute);
    void WriteDmaLinearSubWindow(const SurfaceDesc& source, DmaPoint sourceCorner, const SurfaceDesc& destination,
                                 DmaPoint destinationCorner, uint32_t width, uint32_t height, uint32_t attribute);
    void WriteWideDmaLinearSubWindow(const SurfaceDesc& source, DmaPoint sourceCorner, const SurfaceDesc& destination,
                                     DmaPoint destinationCorner, uint32_t width, uint32_t height, uint32_t attribute);
    void WriteDmaTiledToTiled(const SurfaceDesc& source, DmaPoint sourceCorner, const SurfaceDesc& destination,
                              DmaPoint destinationCorner, uint32_t width, uint32_t height, uint32_t attribute);
    void WriteWideDmaTiledToTiled(const SurfaceDesc& source, DmaPoint sourceCorner, const SurfaceDesc& destination,
                                  DmaPoint destinationCorner, uint32_t width, uint32_t height, uint32_t attribute);
    // Skips the next `dwords` of the DMA stream unless the word at the address is non-zero.
    void WriteDmaPredicate(uint32_t allocation, uint32_t dwords, uint64_t address);
    void WriteWideDmaPredicate(uint32_t allocation, uint32_t dwords, uint64_t address);
    void WriteDmaFill(uint32_t allocation, uint32_t bytes, uint32_t value, uint32_t attribute, uint64_t address);
    // The wide chips' fill packet, which also fills by bytes.
    void WriteDmaFill2(uint32_t allocation, uint32_t bytes, uint32_t value, bool byteMode, uint32_t attribute,
                       uint64_t address);
    void WriteZeroDword();

    // Sequences.
    void WriteFence();
    void SyncForKind(const InternalOpRecord& record);
    void FlushAndSync();
    void DrainPipeline(const InternalOpRecord& record);
    void PrepareStream(const InternalOpRecord& record);
    void BeginOp(const InternalOpRecord& record);
    void WriteDefaultContext();
    // The compute defaults: four resource-limit words and the wave limit of the chip's units; or six limit words,
    // on the wide chips.
    void WriteComputeDefaults();
    void WriteWideChipComputeDefaults();
    // One shader-register packet with the compute bit.
    void WriteComputeRegs(uint32_t firstReg, std::initializer_list<uint32_t> values);

    // The dword counts of the packets whose size a caller needs for its room check.
    uint32_t EndOfPipeDwords() const;
    uint32_t CacheSyncDwords() const;
    uint32_t DmaDataDwords() const;
    uint32_t DmaCopyDwordCount() const;

    InternalSurfaceCache* surfaceCache = nullptr;
    // The preparation's copies of the first rectangles and the formats it found.
    InternalOpRect dstRectCopy;
    InternalOpRect srcRectCopy;
    PixelFormat dstFormat = PixelFormat::Unknown;
    PixelFormat srcFormat = PixelFormat::Unknown;
    // The rectangles of a long linear range split by the preparation.
    static constexpr uint32_t kMaxSplitRects = 64;
    std::array<InternalOpRect, kMaxSplitRects> splitRects{};
    std::array<SurfaceDesc, 2> descCopies;
    std::array<uint32_t, 4> convertedColor{};
    InternalOpDevice* device = nullptr;
    StreamHandle stream = nullptr;
    StreamHandle dmaStream = nullptr;
    bool predicated = false;
    DrawStateTracker drawStateBegin;
    DrawStateTracker drawStateEnd;
    SurfaceDesc prepDesc;
    // The register values of the current draw pass.
    OpRegisterImage registerImage;
    // The inputs of the current pass's built-in programs.
    OpBindings bindings;
    // The tile-mode words chosen for the substitute table entries 30 and 31.
    uint32_t substituteModeA = kNoSubstitute;
    uint32_t substituteModeB = kNoSubstitute;
    // Reservations of this state's streams that the host refused: a pass that saw one is incomplete.
    uint32_t refusedReservations = 0;

private:
    bool WideReleasePackets() const;
    bool PacketFillerChip() const;
    // Null, and nothing written, when the space is short.
    uint32_t* Take(StreamHandle target, uint32_t dwords);
    uint32_t* Take(uint32_t dwords) { return Take(stream, dwords); }
    void Fixup(StreamHandle target, const FixupSite& site) const;
    void Fixup(const FixupSite& site) const { Fixup(stream, site); }
    // A packet from its fields, then `more` dwords; nothing when the space is short.
    template <packets::Opcode kOpcode>
    void Put(const packets::Body<kOpcode>& body, packets::PacketFlags flags = {}, std::span<const uint32_t> more = {}) {
        if (uint32_t* space = Take(packets::kPacketDwords<kOpcode> + static_cast<uint32_t>(more.size()))) {
            packets::WritePacket(space, body, flags, more);
        }
    }
    uint32_t PredicateBit() const { return predicated ? 1u : 0u; }
    // A copy-engine packet from its fields into the DMA stream; nothing when the space is short.
    template <copy_engine::Kind kKind>
    void PutDma(const copy_engine::Body<kKind>& body) {
        if (uint32_t* space = Take(dmaStream, copy_engine::kDwords<kKind>)) {
            const auto words = copy_engine::WordsOf(body);
            std::copy(words.begin(), words.end(), space);
        }
    }

    // The references of the DMA-engine packets.
    void DmaFixup(uint32_t allocation, uint32_t lowWord, uint32_t lowType, uint32_t lowIndex, uint32_t highWord,
                  uint32_t highType, uint32_t highIndex, uint32_t attribute) const;
    void DmaSingleFixup(uint32_t allocation, uint32_t word, uint32_t type, uint32_t index, uint32_t attribute) const;
    // The references of the two sides of a wide chip's packet between a linear and a tiled side.
    template <copy_engine::Kind kKind>
    void DmaSideFixups(const copy_engine::Body<kKind>& packet, const SurfaceDesc& linear, const SurfaceDesc& tiled,
                       bool toLinear) const;
    // The copy engine's linear copy, in bytes or in dwords: the wide chips' packet is the same for both.
    void DmaLinearCopy(const DmaCopyArgs& args, bool dwords);

    InternalSurfaceCache* ownedCache_ = nullptr;
};

// Gives a state back to the library's allocator.
void DestroyState(InternalOpState* state);

}  // namespace yub::iop
