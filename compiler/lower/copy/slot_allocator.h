#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "compiler/containers/arena_vector.h"
#include "compiler/containers/bit_vector.h"
#include "compiler/lower/layout/stage_layouts.h"
#include "compiler/mc/isa/mc_encoder.h"

namespace yub::sc {

// Writes the copy shader of a geometry shader directly as machine words, and hands out its registers. The copy shader
// reads each vertex's outputs back from the geometry shader's ring, exports them and writes them to the stream-out
// buffers. The operations are called in their order.
//
// Vector registers: v0 holds the vertex's place in the ring, v1 and v2 are work registers (zero, one, the lane's
// stream-out index or output-buffer index), and the outputs are loaded from a base above them, four to a ring location.
class SlotAllocator {
public:
    struct Program {
        std::span<const uint32_t> words;
        uint32_t vectorRegisters = 0;
        uint32_t scalarRegisters = 0;
        uint32_t userRegisters = 0;
    };

    SlotAllocator(ScCompiler& compiler, GeometryRegLayout& layout);

    // Places the user data and the system inputs, and reports the user data in `out`.
    void ReserveInputs(ScCopyShader& out);
    void EmitPrologue();
    // Only when parameters go through memory: `slotsPerVertex` is the stride of a vertex in the output buffer.
    void EmitOutputBufferIndex(uint32_t slotsPerVertex);
    // Appends the parameters that it exports to the layout's outputs.
    void EmitStream(std::span<const InterfaceSlot> outputs, uint32_t stream, bool rasterised);
    Program Finish();

private:
    static constexpr uint32_t kNoPackedOutput = 33;

    // The registers that hold a ring location's components, once they are loaded.
    struct RingSlot {
        uint32_t location = 0;
        uint32_t mask = 0;
    };

    uint32_t AllocSgprs(uint32_t count, uint32_t alignment, uint32_t start);
    void FreeSgpr(uint32_t reg) { sgprUsed_.ClearBit(reg); }
    // Fails the compile when the first entry of the kind is too small or misaligned.
    std::optional<uint32_t> FindUserData(std::span<const UserDataEntry> entries, UserDataKind kind, uint32_t subId,
                                         uint32_t size, uint32_t alignment) const;
    uint32_t ReserveUserData(UserDataKind kind, uint32_t count, uint32_t alignment);
    // The first of two registers that hold the address of a table.
    uint32_t ReserveUserDataViaTable(UserDataKind kind);
    void TakeRegisters(uint32_t first, uint32_t count);

    bool StreamsHaveOutputs() const;
    bool StreamsOut() const;
    bool RingOnChip() const;
    bool WritesOutputBuffer() const;
    bool StreamIdIsExported() const;
    uint32_t StreamOutBufferMask() const;

    // Instructions.
    void EmitLoadDescriptor(uint32_t first, uint32_t tablePair, uint32_t dwordOffset);
    void EmitLoad(uint32_t first, uint32_t dwords, uint32_t addressPair, uint32_t dwordOffset);
    void EmitZeroV1();
    void EmitOneV2();
    void EmitWaitAll();
    void EmitVectorAdd(uint32_t vdst, uint32_t src0, uint32_t vsrc1);
    void EmitExport(uint32_t target, std::array<uint32_t, 4> registers);
    void EmitParamExport(uint32_t param, uint32_t first, uint32_t mask);
    void EmitStreamIdExport();

    // The outputs of a stream, in the order in which they are loaded and exported.
    ArenaVector<InterfaceSlot> OrderOutputs(std::span<const InterfaceSlot> outputs, bool rasterised, bool& hasPosition,
                                            bool& hasOther);
    void EmitRingLoads(std::span<const RingSlot> slots, uint32_t base);
    void EmitPositionExport(const InterfaceSlot& output, uint32_t reg, uint32_t mask, uint32_t clipVector);
    void EmitMiscExport(const std::array<std::optional<std::pair<uint32_t, uint32_t>>, 3>& values);
    void PackHalfPair(const InterfaceSlot& first, InterfaceSlot& second, uint32_t firstReg, uint32_t secondReg,
                      uint32_t dst);
    void EmitStreamOutForLocation(uint32_t location, uint32_t reg, uint32_t stream);
    void EmitStreamOutStore(uint32_t dwords, uint32_t reg, uint32_t offsetReg, uint32_t descriptorReg,
                            uint32_t byteOffset);
    void EmitOutputBufferStore(uint32_t reg, uint32_t stream);
    void AddExportedRecord(const InterfaceSlot& output, uint32_t param, uint32_t mask);

    ScCompiler& compiler_;
    GeometryRegLayout& layout_;
    const ScClientHwInfo& client_;
    ScCopyShader* out_ = nullptr;
    ArenaVector<uint32_t> words_;
    McEncoder encoder_;
    BitVector sgprUsed_;
    uint32_t userDataCount_ = 0;
    uint32_t tableEntryCount_ = 0;

    uint32_t ringBaseReg_ = 0;
    uint32_t ringTableReg_ = 0;
    uint32_t soTableReg_ = 0;
    uint32_t sgprHighWater_ = 0;
    uint32_t vgprHighWater_ = 0;
    // A register that is used above the high-water mark without raising it still counts in the program's registers.
    uint32_t vgprCount_ = 0;
    uint32_t userSgprCount_ = 0;
    uint32_t currentStream_ = kStreamCount;
    std::array<uint32_t, kStreamCount> lastPosExport_{};
    std::array<uint32_t, kStreamOutBufferCount> soDescReg_{};
    std::array<uint32_t, kStreamOutBufferCount> soOffsetReg_{};
    uint32_t packedStart_ = kNoPackedOutput;
    uint32_t configReg_ = 0;
    uint32_t streamIdReg_ = 0;
    uint32_t soIndexReg_ = 0;
    uint32_t ringDescReg_ = 0;
    uint32_t outBufDescReg_ = 0;
    uint32_t soExecReg_ = 0;
};

}  // namespace yub::sc
