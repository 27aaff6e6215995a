/*
 * Carries what the control-flow graph and the target know about a shader over into the register
 * layout of its stage. FillStageLayout sets what all stages share and then calls the one filler
 * that fits the stage, since each casts the layout to its own type. It has to run before the
 * outputs are lowered: they read the ring strides, the vertex limit and the miscellaneous vector
 * from the layout, and the stream offsets that FillStreams leaves in the lowering's shared output
 * state.
 */
#include "compiler/ir/cfg.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/setup/setup_steps.h"
#include "compiler/lower/layout/stage_layouts.h"
#include "compiler/mc/target/mc_target.h"

namespace yub::sc {
namespace {

// The names cross over here: the declaration's `slot` becomes the register of the interface slot,
// and its `reg` becomes the memory slot.
InterfaceSlot SlotOf(const InterfaceDecl& decl) {
    return {.usage = static_cast<InterfaceUsage>(decl.usage),
            .usageIndex = decl.usageIndex,
            .reg = decl.slot,
            .componentMask = decl.mask,
            .halfPrecision = decl.is16Bit,
            .packed = decl.isPaired,
            .packedUsageIndex = decl.partner,
            .memorySlot = decl.reg,
            .defaultValue = static_cast<uint32_t>(decl.defaultValue),
            .flatShaded = decl.flat,
            .linear = decl.noPerspective};
}

void Declare(ShaderRegLayout& layout, std::span<const InterfaceDecl> decls) {
    for (const InterfaceDecl& decl : decls) {
        layout.DeclareInterfaceSlot(SlotOf(decl));
    }
}

// An odd stride spreads the threads of a wave over the banks of LDS.
uint32_t RingStride(const HwStageLowering& lowering, uint32_t dwords) {
    // The condition counts as 1, so 64 dwords become 65 while an odd stride stays as it is. Rings
    // in memory keep the exact size.
    return dwords |
           (lowering.target.GeometryRingsInLds() && lowering.compiler.IsFlagOn(Option::AvoidGeometryBankConflicts));
}

void FillVertex(const HwStageLowering& lowering, VertexRegLayout& layout) {
    const McTarget& target = lowering.target;
    // This replaces the whole structure, including the clip and cull masks that the lowering of
    // the distances collects bit by bit, so it must not run after them.
    layout.systemOutputs = {.pointSize = lowering.cfg.exports.writesPointSize,
                            .edgeFlag = lowering.cfg.exports.writesEdgeFlag,
                            .renderTargetIndex = target.shader.writesRenderTargetIndex,
                            .viewportIndex = target.shader.writesViewportIndex,
                            .miscVector = target.shader.writesMiscExport};
    layout.exportsPrimitiveId = target.PassesPrimitiveId(lowering.Stage());
    layout.streamSelect = target.shader.selectedStreams;
    // Feeding a hull shader is tested before feeding a geometry shader. In the other cases no
    // outputs are declared here; they are declared one at a time as their writes are lowered.
    if (target.VertexFeedsHull()) {
        Declare(layout, target.OutputDecls());
        layout.localStride = target.shader.ldsOutputStride;
    } else if (target.FeedsGeometry()) {
        // The stride covers registers 0 to `exportCounter`, each of 4 dwords, so a counter of 5
        // gives 24 dwords. A higher output number would reach into the next thread's share.
        layout.onChipRingStride = RingStride(lowering, 4 * (lowering.cfg.io.exportCounter + 1));
    }
}

void FillPixel(const HwStageLowering& lowering, PixelRegLayout& layout) {
    const McShaderFacts& facts = lowering.target.shader;
    Declare(layout, lowering.target.PixelInputDecls());
    for (uint32_t target = 0; target < kColourTargetCount; ++target) {
        const ScInst* colour = facts.colorExports[target];
        // Exports that are no longer linked into the program are left out of the mask. If targets
        // 0 and 2 are written through exports 0 and 1, the mask is 0b101 and export 1 is noted as
        // reaching target 2.
        if (colour && colour->IsLinked()) {
            layout.colourTargetMask |= 1u << target;
            layout.NoteExportTarget(static_cast<uint32_t>(colour->DstNumber()), target);
        }
    }
    layout.depthControl.forcesEarlyDepth = facts.forceEarlyDepth;
    layout.depthControl.conservativeDepth = facts.conservativeDepth;
    // Derivatives taken through shared memory exchange the lanes' values in the slot that they claimed.
    if (lowering.cfg.scratchLoweringOffset >= 0) {
        layout.ldsBytes = static_cast<uint32_t>(lowering.cfg.scratchBytesUsed);
    }
}

void FillStreams(HwStageLowering& lowering, GeometryRegLayout& layout) {
    const McTarget& target = lowering.target;
    uint32_t ringDwords = 0;
    for (uint32_t s = 0; s < kStreamCount; ++s) {
        GeometryRegLayout::Stream& stream = layout.streams[s];
        const IlOutputTopology topology = lowering.cfg.geometry.outputTopology[s];
        stream.topology = topology == IlOutputTopology::Undefined ? IlOutputTopology::PointList : topology;
        stream.maxRegister = target.shader.streams[s].maxReg;
        // The offset is taken before this stream's own size is added, so the streams lie one
        // behind the other. With 10 vertices, 2 registers in stream 0 and 3 in stream 1, stream 1
        // starts at byte 320 and the thread takes 80 + 120 = 200 dwords. A stream that is not used
        // takes no room.
        lowering.outputs.streamOffsets[s] = 4 * ringDwords;

        if (layout.perStreamOutputs && target.IsStreamUsed(s)) {
            layout.enabledStreams |= 1u << s;
            for (const InterfaceDecl& decl : target.StreamDecls(s)) {
                stream.outputs.PushBack(SlotOf(decl));
            }
            ringDwords += 4 * target.StreamRegCount(s) * layout.maxOutputVertices;
        } else if (!layout.perStreamOutputs && s == 0) {
            // Without outputs per stream, stream 0 stands for the whole output and the other
            // streams add nothing to the ring.
            ringDwords += 4 * target.OutputRegCount() * layout.maxOutputVertices;
        }
    }
    layout.onChipRingStride = RingStride(lowering, ringDwords);
}

void FillGeometry(HwStageLowering& lowering, GeometryRegLayout& layout) {
    using enum IlInputPrimitive;
    const GeometryDecls& decls = lowering.cfg.geometry;
    Declare(layout, lowering.target.OutputDecls());
    layout.maxOutputVertices = decls.chainLimit;
    layout.instanceCount = decls.instanceCount;
    layout.takesTriangles = decls.inputPrimitive == Triangle || decls.inputPrimitive == TriangleAdjacency;
    layout.takesAdjacency = decls.inputPrimitive == LineAdjacency || decls.inputPrimitive == TriangleAdjacency;
    layout.perStreamOutputs = lowering.cfg.HasFlag(CfgFlag::MultipleStreams);
    layout.sameOutputForAllEmits = lowering.cfg.HasFlag(CfgFlag::SameOutputForAllEmits);
    layout.streamSelect = lowering.target.shader.selectedStreams;
    // Comes last, because the sizes of the streams depend on the vertex limit and on
    // `perStreamOutputs`, both set above.
    FillStreams(lowering, layout);
}

void FillCompute(const ThreadGroupDecls& decls, ComputeRegLayout& layout) {
    layout.ldsBytes = decls.tgsmRegionBytes;
    layout.gdsBytes = decls.otherRegionBytes;
    // A zero in the first dimension means that the three dimensions were not given; the total size
    // then stands in the first place, so a size of 64 becomes 64, 0, 0.
    std::ranges::copy(decls.groupDim[0] != 0 ? decls.groupDim : std::array{decls.groupSize, 0, 0},
                      layout.groupSize.begin());
}

ScPatchShape PatchShapeOf(const TessellationDecls& decls) {
    ScPatchShape patch;
    patch.inputPointCount = decls.cpInCount;
    patch.storedPointCount = decls.cpOutCount;
    patch.outputStride = decls.cpStride;
    patch.patchConstantCount = decls.pcOutRegs;
    patch.outputPointCount = decls.cpCount;
    patch.domain = static_cast<TessDomain>(decls.tessDomain);
    patch.partitioning = static_cast<uint32_t>(decls.partitioning);
    patch.outputTopology = static_cast<uint32_t>(decls.outputPrimitive);
    patch.maxTessFactor = decls.maxTessFactor;
    patch.cullFactorRegister = decls.edgeFactors.regs.first;
    return patch;
}

}  // namespace

void FillStageLayout(HwStageLowering& lowering) {
    const ScCfg& cfg = lowering.cfg;
    ShaderRegLayout& layout = lowering.Layout();
    // The regions are added in the order of the buffers, so that their positions follow the buffer
    // numbers.
    for (uint32_t buffer = 0; buffer < cfg.scratchBuffers.Count(); ++buffer) {
        layout.AddScratchRegion(cfg.scratchBuffers.Get(buffer).size, kNumChannels);
    }
    layout.selectiveProtection = cfg.HasFlag(CfgFlag::RefactoringAllowed);
    layout.usesPrimitiveId = lowering.target.shader.usesPrimitiveId;
    layout.flatAddressesZeroUpper = lowering.target.FlatAddressesHaveZeroUpperHalf();

    switch (lowering.Stage()) {
    case ShaderStage::Vertex:
    case ShaderStage::Domain: FillVertex(lowering, layout.As<VertexRegLayout>()); break;
    case ShaderStage::Pixel: FillPixel(lowering, layout.As<PixelRegLayout>()); break;
    case ShaderStage::Geometry: FillGeometry(lowering, layout.As<GeometryRegLayout>()); break;
    case ShaderStage::Compute: FillCompute(cfg.threadGroup, layout.As<ComputeRegLayout>()); break;
    case ShaderStage::Hull: layout.As<HullRegLayout>().patch = PatchShapeOf(cfg.tessellation); break;
    }
}

}  // namespace yub::sc
