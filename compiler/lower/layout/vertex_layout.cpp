/*
 * Turns the collected layout of a vertex or domain shader into the words and tables of the compile
 * output. The vertex step raises the register count, runs the base class's step, and then fills
 * the fields that suit whichever stage is fed, the stream-out words and the interface tables. The
 * domain step runs all of this first and then adds its patch and point usage. The helpers only
 * read the layout and the target, so the layout's fields must be final when Build is called.
 */
#include <bit>

#include "compiler/core/compiler.h"
#include "compiler/lower/layout/interface_tables.h"
#include "compiler/lower/layout/stage_layouts.h"
#include "compiler/mc/target/target.h"

namespace yub::sc {

void VertexRegLayout::Build(ScCompileOutput& out) {
    // A fetch shader loads every input that the table lists, and the wave's registers must reach them: a
    // dispatch-draw compile may drop the reads of an input after the lowering placed it.
    RaiseVectorRegisters(VertexInputRegisterEnd(inputs));
    ShaderRegLayout::Build(out);
    const TargetRoot& target = compiler_.Target();
    ScVertexOutput& vertex = out.vertex;

    if (target.FeedsRasterizer()) {
        vertex.clipControlWord = PackClipControlWord(systemOutputs, false);
        vertex.outputConfigWord = PackOutputConfigWord(target.ParametersInMemory() ? 1 : paramSlotCount - 1);
    } else if (target.FeedsGeometry()) {
        vertex.onChipRingStride = onChipRingStride;
    } else {
        vertex.localStride = localStride;
    }
    vertex.exportsPrimitiveId = exportsPrimitiveId;
    vertex.inputComponentCount = highestInputRegister;
    vertex.positionFormatWord = PackPositionFormatWord(ExportVectorCount());
    vertex.ringItemSize = RingItemSize();
    if (StreamsOut()) {
        // Only bit 0 is passed, for stream 0, which matches the program word below: it takes the
        // buffers of stream 0 alone.
        vertex.streamOutConfigWord = StreamOutConfigWord(1);
    }
    out.programWord = PackVertexProgramWord({
        .resources = Resources(),
        .stageFlag = loadsWaveInfo,
        .streamOut = StreamsOut(),
        .streamOutBufferMask = streamOutBuffers[0],
        .offchipTessellation = compiler_.Stage() == ShaderStage::Domain && UsesOffchipTessellation(),
    });

    BuildVertexInputTable(compiler_, inputs, vertex);
    if (!TracksRegisterUsage()) {
        BuildVertexOutputTable(compiler_, outputs, vertex);
    }
}

bool VertexRegLayout::StreamsOut() const {
    return compiler_.Target().IsStreamOutEnabled();
}

bool VertexRegLayout::SelectsStreamsByMask() const {
    return compiler_.Target().IsStreamMaskMode();
}

// The position, the vector of the small system values, and each register that holds clip or cull distances.
uint32_t VertexRegLayout::ExportVectorCount() const {
    // One bit per register, so that several slots in one register count once. Distances in
    // registers 3, 3 and 4 set two bits; with the position and a vector of small system values the
    // result is 1 + 1 + 2 = 4.
    uint64_t distanceRegisters = 0;
    for (const InterfaceSlot& slot : outputs) {
        if (slot.usage == InterfaceUsage::ClipDistance || slot.usage == InterfaceUsage::CullDistance) {
            distanceRegisters |= uint64_t{1} << (slot.reg % 64);
        }
    }
    return 1 + systemOutputs.miscVector + std::popcount(distanceRegisters);
}

uint32_t VertexRegLayout::StreamOutConfigWord(uint32_t enabledStreams) const {
    const bool byMask = SelectsStreamsByMask();
    // The value for no stream depends on the mode: an empty mask selects nothing, while an index
    // has to lie one past the last stream, since 0 would name the first.
    const uint32_t noStream = byMask ? 0 : kStreamCount;
    return PackStreamOutConfigWord(enabledStreams, streamSelect == kNoStream ? noStream : streamSelect, byMask);
}

void DomainRegLayout::Build(ScCompileOutput& out) {
    VertexRegLayout::Build(out);
    BuildPatchUsage(instRecords, out.domain);
    BuildPointUsage(instRecords, ElementAccess::OutputPoint, out.domain.pointUsage);
}

}  // namespace yub::sc
