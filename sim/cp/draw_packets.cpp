// The draw packets: where a draw's indices, instances and first values come from, before the graphics pipe runs it.

#include <algorithm>

#include "driver/hwl/packets/packet_table.h"
#include "driver/hwl/packets/registers.h"
#include "sim/cp/command_processor.h"
#include "sim/cp/stream_addresses.h"

namespace yub::sim {
namespace {

using packets::IndexSource;

// There is no default size: a value other than the two listed types faults, since a wrong size
// would shift the address of every index.
uint32_t IndexBytes(packets::IndexType type) {
    switch (type) {
    case packets::IndexType::Bits16: return 2;
    case packets::IndexType::Bits32: return 4;
    }
    RaiseFault("index type ", ToUnderlying(type));
}

// The arguments of one indirect draw, as the application's buffer holds them.
struct DrawArguments {
    // Read from memory as a whole, so the order and width of the fields are the buffer's format:
    // four dwords, 16 bytes.
    uint32_t vertexCount;
    uint32_t instanceCount;
    uint32_t startVertex;
    uint32_t startInstance;
};

// Five dwords, 20 bytes, also read as a whole. It has one field more than the form without
// indices, so the start instance sits 4 bytes further on.
struct IndexedDrawArguments {
    uint32_t indexCount;
    uint32_t instanceCount;
    uint32_t startIndex;
    // Passed on as raw bits with no arithmetic here, so a negative offset reaches its register
    // unchanged.
    uint32_t baseVertex;
    uint32_t startInstance;
};

}  // namespace

// Does more than test: when it returns true the draw has been counted and the caller must not run
// it. It returns false, with no counter touched, only if draws are run and a vertex program
// address is set; RunDraw then does the counting.
bool CommandProcessor::CountsUnshadedDraw() {
    if (runsDraws_ && Register(packets::kVertexStage.programAddress)) {
        return false;
    }
    ++drawCount_;
    ++unshadedDrawCount_;
    CountDrawSamples();
    return true;
}

// Adds preset amounts per draw, whatever the draw's size. Each draw must reach it once, either
// here through CountsUnshadedDraw or through RunDraw.
void CommandProcessor::CountDrawSamples() {
    CountPerfEvent(packets::PerfEvent::Draws, 1);
    for (uint32_t backend = 0; backend < PipelineCounters::kBackEnds; ++backend) {
        counters_.passedSamples[backend] += counters_.samplesPerDraw[backend];
    }
    for (uint32_t i = 0; i < PipelineCounters::kPipelineStatistics; ++i) {
        counters_.pipelineStatistics[i] += counters_.statisticsPerDraw[i];
    }
    for (uint32_t stream = 0; stream < PipelineCounters::kStreams; ++stream) {
        for (uint32_t i = 0; i < 2; ++i) {
            counters_.streamOut[stream][i] += counters_.streamOutPerDraw[stream][i];
        }
    }
}

void CommandProcessor::RunDrawPacket(packets::Opcode opcode, std::span<const uint32_t> body) {
    // Comes before the packet is decoded, so an unshaded multi-draw packet counts as one draw
    // whatever its draw count, while a shaded one counts each draw it runs.
    if (CountsUnshadedDraw()) {
        return;
    }
    switch (opcode) {
    case packets::Opcode::DrawAuto: {
        const auto draw = packets::ReadBody<packets::Opcode::DrawAuto>(body);
        return RunDraw({.count = draw.vertices}, draw.initiator);
    }
    case packets::Opcode::DrawIndex: return DrawIndex(body);
    case packets::Opcode::DrawIndexOffset: return DrawIndexOffset(body);
    case packets::Opcode::DrawIndirect: return DrawIndirect(body, false);
    case packets::Opcode::DrawIndexIndirect: return DrawIndirect(body, true);
    case packets::Opcode::DrawIndirectMulti: return DrawIndirectMulti(body, false);
    case packets::Opcode::DrawIndexIndirectMulti: return DrawIndirectMulti(body, true);
    default: RaiseFault("packet ", Hex{ToUnderlying(opcode)}, " is no draw");
    }
}

// The counters step before any check, so a draw that faults is still counted and the messages
// carry its own number.
void CommandProcessor::RunDraw(DrawIndices indices, uint32_t initiator, std::optional<uint32_t> instances) {
    ++drawCount_;
    CountDrawSamples();
    // The count of a draw from stream output is what the buffer holds; the packet's own is not read.
    if (packets::kDrawFromStreamOut.Get(initiator)) {
        if (indices.address) {
            RaiseFault("draw ", drawCount_, " takes its count from stream output and its indices from memory");
        }
        indices.count = streamOutput_.DrawVertexCount();
        // The bit is cleared because the comparison below accepts no initiator bits besides the
        // index source.
        initiator = packets::kDrawFromStreamOut.With(initiator, false);
    }
    const IndexSource source = packets::kDrawIndexSource.Get(initiator);
    // The source must agree with whether the draw has an index address, and rebuilding the
    // initiator from the source alone exposes any other set bit, which faults.
    if (source != (indices.address ? IndexSource::Memory : IndexSource::Automatic) ||
        initiator != packets::kDrawIndexSource(source)) {
        RaiseFault("draw ", drawCount_, " has the initiator ", Hex{initiator});
    }
    // The pipe's wave count runs on across draws, so the difference after the draw is this draw's
    // share.
    const uint64_t wavesBefore = graphics_.PixelWaves();
    try {
        // Tests whether an override is present, not its value: an indirect draw with 0 instances
        // passes 0 and does not fall back to `instanceCount_`.
        graphics_.Draw(indices, instances ? *instances : instanceCount_);
    } catch (const GpuFault& fault) {
        RaiseFault("draw ", drawCount_, ", ", fault.what());
    }
    CountPerfEvent(packets::PerfEvent::PixelWaves, graphics_.PixelWaves() - wavesBefore);
}

void CommandProcessor::DrawIndex(std::span<const uint32_t> body) {
    // The packet brings its own address and index limit, so the type is the only earlier state it
    // needs.
    if (!indexType_) {
        RaiseFault("an indexed draw before the index type is set");
    }
    const auto draw = packets::ReadBody<packets::Opcode::DrawIndex>(body);
    RunDraw({.count = draw.indices,
             .address = Address48(draw.addressLow, draw.addressHigh),
             .type = *indexType_,
             .available = draw.availableIndices},
            draw.initiator);
}

// The indices of a draw that starts `first` indices into the buffer of INDEX_BASE and INDEX_BUFFER_SIZE.
DrawIndices CommandProcessor::IndexedFromBase(uint32_t first, uint32_t count) const {
    if (!indexType_ || !indexBase_ || !indexBufferSize_) {
        RaiseFault("an indexed draw before its index buffer is set");
    }
    // With 16-bit indices, a first index of 10 starts 20 bytes past the base. In a buffer of 100
    // indices, a first index of 30 leaves 70 available; one of 120 leaves 0, where a plain
    // subtraction would wrap to a huge limit.
    return {.count = count,
            .address = *indexBase_ + uint64_t{first} * IndexBytes(*indexType_),
            .type = *indexType_,
            .available = *indexBufferSize_ > first ? *indexBufferSize_ - first : 0};
}

void CommandProcessor::DrawIndexOffset(std::span<const uint32_t> body) {
    const auto draw = packets::ReadBody<packets::Opcode::DrawIndexOffset>(body);
    DrawIndices indices = IndexedFromBase(draw.firstIndex, draw.indices);
    // The tighter limit wins: if the buffer leaves 70 indices and the packet allows 50, 50 are
    // available.
    indices.available = std::min(indices.available, draw.availableIndices);
    RunDraw(indices, draw.initiator);
}

void CommandProcessor::DrawIndirect(std::span<const uint32_t> body, bool indexed) {
    const std::optional<uint64_t> base = indirectBases_[false];
    if (!base) {
        RaiseFault("an indirect draw before its arguments' base is set");
    }
    // The indexed form has the same fields.
    const auto draw = packets::ReadBody<packets::Opcode::DrawIndirect>(body);
    DrawFromArguments(*base + draw.offset, draw.baseVertexRegister, draw.startInstanceRegister, draw.initiator,
                      indexed);
}

void CommandProcessor::DrawIndirectMulti(std::span<const uint32_t> body, bool indexed) {
    const std::optional<uint64_t> base = indirectBases_[false];
    if (!base) {
        RaiseFault("an indirect draw before its arguments' base is set");
    }
    // The indexed form has the same fields.
    const auto draws = packets::ReadBody<packets::Opcode::DrawIndirectMulti>(body);
    uint32_t count = draws.drawCount;
    if (packets::kIndirectCountEnable.Get(draws.countControl)) {
        const uint64_t countAddress = Address48(draws.countAddressLow, draws.countAddressHigh);
        CheckAligned(countAddress, 4);
        // The packet's count is an upper limit on the one in memory. With a limit of 8, a stored 3
        // runs 3 draws and a stored 20 runs 8.
        count = std::min(count, memory_.Read<uint32_t>(countAddress));
    }
    for (uint32_t draw = 0; draw < count; ++draw) {
        // With an offset of 64 and a stride of 20, draw 2 reads its arguments at base + 104. Each
        // draw reads its own just before it runs, and a stride of 0 reuses the same address.
        DrawFromArguments(*base + draws.offset + uint64_t{draw} * draws.stride, draws.baseVertexRegister,
                          draws.startInstanceRegister, draws.initiator, indexed);
    }
}

// The first vertex (or base vertex) and first instance go into the user data that the packet names, as the vertex
// stage reads them.
void CommandProcessor::DrawFromArguments(uint64_t arguments, uint32_t baseVertexRegister,
                                         uint32_t startInstanceRegister, uint32_t initiator, bool indexed) {
    CheckAligned(arguments, 4);
    auto setUserData = [&](uint32_t reg, uint32_t value) {
        // `reg` is an offset from the shader register base, so 0x3FF is the last one accepted.
        // Without the limit, a packet could overwrite registers outside that range.
        if (reg >= 0x400) {
            RaiseFault("an indirect draw writes shader register ", Hex{reg});
        }
        registers_[packets::kShaderRegBase + reg] = value;
    };
    if (indexed) {
        const auto draw = memory_.Read<IndexedDrawArguments>(arguments);
        // The registers must be set before RunDraw, because the first vertex and first instance
        // reach the draw only through them. They keep these values afterwards. If the packet names
        // one register for both, the start instance wins, being written second.
        setUserData(baseVertexRegister, draw.baseVertex);
        setUserData(startInstanceRegister, draw.startInstance);
        RunDraw(IndexedFromBase(draw.startIndex, draw.indexCount), initiator, draw.instanceCount);
    } else {
        const auto draw = memory_.Read<DrawArguments>(arguments);
        setUserData(baseVertexRegister, draw.startVertex);
        setUserData(startInstanceRegister, draw.startInstance);
        RunDraw({.count = draw.vertexCount}, initiator, draw.instanceCount);
    }
}

}  // namespace yub::sim
