/*
 * Turns a geometry shader's layout into the client's output, along with the copy shader that
 * carries its outputs on and has vertex-stage words of its own. Build runs the common part first,
 * then packs the primitive, instance and ring words. BuildCopyShader drives one SlotAllocator
 * through inputs, prologue, each emitted stream and Finish, and the delivered program's register
 * counts go into the result. It also empties `outputs` on the way, so the geometry output table,
 * built after it, lists what the generation leaves there and not the declared outputs.
 */
#include <numeric>

#include "compiler/core/compiler.h"
#include "compiler/lower/copy/slot_allocator.h"
#include "compiler/lower/layout/interface_tables.h"
#include "compiler/lower/layout/stage_layouts.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {
namespace {

void DeliverCopyShader(ScCompiler& compiler, const SlotAllocator::Program& program, ScCopyShader& out) {
    out.codeSize = static_cast<uint32_t>(program.words.size_bytes());
    out.code = compiler.AllocateCodeBuffer(out.codeSize, ScCompiler::Program::CopyShader);
    std::ranges::copy(program.words, static_cast<uint32_t*>(out.code));

    out.asmVectorRegisters = program.vectorRegisters;
    out.asmScalarRegisters = program.scalarRegisters;
    out.reservedVectorRegisters = compiler.ClientHwInfo().reservedVectorRegisters;
    out.reservedScalarRegisters = compiler.ClientHwInfo().reservedScalarRegisters;
    // The scalar total has a third part, the registers that the hardware itself reserves: 10
    // assembled, 2 reserved by the client and 6 by the hardware make 18.
    out.totalVectorRegisters = out.asmVectorRegisters + out.reservedVectorRegisters;
    out.totalScalarRegisters =
        out.asmScalarRegisters + out.reservedScalarRegisters + compiler.GetHwInfo().ReservedSgprs();
    out.scratchWords = 0;
}

}  // namespace

GeometryRegLayout::GeometryRegLayout(ScCompiler& compiler) : VertexRegLayout(compiler) {
    for (Stream& stream : streams) {
        // The stream lists are members of an array and cannot take the arena in the initialiser
        // list, so they get the base's arena here, before the first output is added.
        stream.outputs.Init(outputs.GetArena());
    }
}

bool GeometryRegLayout::IsStreamRasterised(uint32_t stream) const {
    // streamSelect holds either a mask or a single stream number, depending on the target. The
    // value 2 selects stream 1 as a mask but stream 2 as a number, and kNoStream must be ruled out
    // before either reading.
    if (streamSelect == kNoStream) {
        return false;
    }
    return SelectsStreamsByMask() ? (streamSelect >> stream) & 1 : static_cast<uint32_t>(streamSelect) == stream;
}

void GeometryRegLayout::Build(ScCompileOutput& out) {
    ShaderRegLayout::Build(out);
    out.programWord = PackGeometryProgramWord(Resources());

    ScGeometryOutput& geometry = out.geometry;
    geometry.outputPrimitiveWord = OutputPrimitiveWord();
    geometry.instanceCountWord = PackGeometryInstanceWord(instanceCount);
    geometry.maxOutputVertices = maxOutputVertices;
    geometry.streamItemSizes = StreamItemSizes();
    geometry.onChipRingStride = onChipRingStride;
    geometry.sameOutputForAllEmits = sameOutputForAllEmits;

    BuildCopyShader(geometry.copyShader);
    BuildPointUsage(instRecords, ElementAccess::GeometryInput, geometry.inputUsage);
    BuildGeometryOutputTable(compiler_, outputs, geometry);
}

uint32_t GeometryRegLayout::OutputPrimitiveWord() const {
    std::array<uint32_t, kStreamCount> topologies{};
    bool differ = false;
    for (uint32_t s = 0; s < kStreamCount; ++s) {
        topologies[s] = static_cast<uint32_t>(streams[s].topology);
        // Stream 0 is the reference even when it is not enabled. A disabled stream still puts its
        // topology into the word but cannot set `differ`.
        differ |= IsStreamEnabled(s) && topologies[s] != topologies[0];
    }
    return PackStreamSizesWord(topologies, differ);
}

std::array<uint32_t, kStreamCount> GeometryRegLayout::StreamItemSizes() const {
    std::array<uint32_t, kStreamCount> sizes{};
    for (uint32_t s = 0; s < kStreamCount; ++s) {
        // A stream with a list of its own takes four entries per register up to its highest, so a
        // maxRegister of 2 gives 12. Otherwise it takes the shared ring item size, and a stream
        // that is neither streamed out nor rasterised keeps 0.
        const bool streamedOut = StreamsOut() && (perStreamOutputs ? IsStreamEnabled(s) : s == 0);
        if (perStreamOutputs && (streamedOut || (SelectsStreamsByMask() && IsStreamRasterised(s)))) {
            sizes[s] = 4 * (streams[s].maxRegister + 1);
        } else if (streamedOut || IsStreamRasterised(s)) {
            sizes[s] = RingItemSize();
        }
    }
    return sizes;
}

void GeometryRegLayout::CollectStreamOutBuffers() {
    for (const ScStreamOutEntry& entry : compiler_.ClientHwInfo().streamOut.Entries()) {
        // The entries come from the client and index an array and a shift, so both numbers are
        // checked first. Entries for buffers 0 and 2 on stream 1 give that stream the mask 0b101,
        // and a repeated buffer changes nothing.
        if (entry.stream >= kStreamCount || entry.buffer >= kStreamOutBufferCount) {
            compiler_.Abort(ScStatus::InvalidProgram);
        }
        streamOutBuffers[entry.stream] |= 1u << entry.buffer;
    }
}

// One above the highest index of the rasterised stream's generic outputs.
uint32_t GeometryRegLayout::GenericOutputExtent() const {
    // A streamSelect outside the stream numbers, kNoStream included, falls back to the shared
    // list. Without generic outputs the result is 1, the same as for index 0 alone.
    const bool ownList = perStreamOutputs && static_cast<uint32_t>(streamSelect) < kStreamCount;
    uint32_t last = 0;
    for (const InterfaceSlot& slot : ownList ? streams[streamSelect].outputs : outputs) {
        if (slot.usage == InterfaceUsage::Generic) {
            last = std::max(last, slot.usageIndex);
        }
    }
    return last + 1;
}

void GeometryRegLayout::BuildCopyShader(ScCopyShader& out) {
    if (StreamsOut()) {
        CollectStreamOutBuffers();
    }
    SlotAllocator generator(compiler_, *this);
    generator.ReserveInputs(out);
    generator.EmitPrologue();
    if (compiler_.Target().ParametersInMemory() && !SelectsStreamsByMask()) {
        generator.EmitOutputBufferIndex(GenericOutputExtent());
    }

    // Taken before the list is cleared, because EmitStream below still reads the declared outputs
    // for a stream that does not use its own list.
    const ArenaVector<InterfaceSlot> declared = outputs;
    outputs.Clear();
    for (uint32_t s = 0; s < kStreamCount; ++s) {
        if (perStreamOutputs ? IsStreamEnabled(s) : s == 0) {
            // When streams are selected by number, the rasterised stream goes out from the
            // declared list and the others from their own.
            const bool ownList = perStreamOutputs && (SelectsStreamsByMask() || !IsStreamRasterised(s));
            generator.EmitStream(ownList ? streams[s].outputs : declared, s, IsStreamRasterised(s));
        }
    }
    const SlotAllocator::Program program = generator.Finish();
    DeliverCopyShader(compiler_, program, out);

    out.vertex.clipControlWord = PackClipControlWord(systemOutputs, true);
    // The field holds the count less one. Raising the count to 1 first keeps 0 from wrapping
    // around, so 0 and 1 both give 0, and 5 gives 4.
    out.vertex.outputConfigWord = PackOutputConfigWord(std::max(paramSlotCount, 1u) - 1);
    out.vertex.positionFormatWord = PackPositionFormatWord(ExportVectorCount());
    out.vertex.ringItemSize = RingItemSize();
    // Stream 0 needs enabling only for stream output.
    const uint32_t written = perStreamOutputs ? enabledStreams : 1;
    out.vertex.streamOutConfigWord = StreamOutConfigWord(StreamsOut() ? written : written & ~1u);
    // The buffer mask joins those of all streams: 0b001 and 0b110 give 0b111.
    out.programWord = PackVertexProgramWord({
        .resources = {.userSgprs = program.userRegisters},
        .perStreamOutputs = perStreamOutputs,
        .streamOut = StreamsOut(),
        .streamOutBufferMask = std::reduce(streamOutBuffers.begin(), streamOutBuffers.end(), 0u, std::bit_or()),
    });
}

}  // namespace yub::sc
