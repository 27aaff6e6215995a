/*
 * Turns one write of a stage output into an export or into stores of a parameter to memory, and
 * adds the stream-out stores where the write is streamed out. LowerStageOutput makes an
 * OutputWrite for the instruction; its Lower claims a target first, because the target decides
 * what fills the components without a source, and then reads the components once for both the
 * export and the stream-out. Claiming also records in the stage's layout what the later hardware
 * setup has to know. Parameter numbers come from a counter shared through the compiler's IR, so
 * they follow the order in which outputs are lowered. For a geometry shader nothing is exported
 * here, and its write to Memory goes to LowerGeometryDone.
 */
#include "compiler/ir/cfg.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/operands/destinations.h"
#include "compiler/lower/hwstage/operands/sources.h"
#include "compiler/lower/hwstage/outputs/outputs.h"
#include "compiler/lower/hwstage/parameter_memory.h"
#include "compiler/lower/hwstage/wave_control.h"
#include "compiler/lower/layout/stage_layouts.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mc/target/mc_target.h"
#include "compiler/mc/target/stage/setup_steps.h"

namespace yub::sc {
namespace {

constexpr uint32_t kExportBytes = 16;
// The position vector that carries the point size and its like.
constexpr int32_t kMiscVector = 1;

struct ExportTarget {
    McOperandKind kind;
    int32_t number = 0;
    Swizzle fill = kUnusedSwizzle;  // What is sent in the components that the output does not supply.
};

// Outputs that are written through an index have become slots.
bool IsParameterKind(OperandKind kind) {
    return kind == OperandKind::Slot || HasKindFlag(kind, KindFlag::Color) || HasKindFlag(kind, KindFlag::Attribute);
}

class OutputWrite {
public:
    OutputWrite(HwStageLowering& lowering, const ScInst& inst)
        : lowering_(lowering), inst_(inst), io_(inst.Payload().io), written_(inst.writeMask.Written()) {}

    void Lower() {
        const bool isParameter = IsParameterKind(inst_.DstKind());
        // A parameter without written components leaves before ClaimParameter, so that it uses up
        // no parameter number and no slot. A system output goes on even with an empty mask.
        if (isParameter && written_.Empty()) {
            return;
        }
        const ExportTarget target = isParameter ? ClaimParameter() : ClaimSystemTarget();
        const OutputComponents components = ReadComponents(target.fill);
        // Memory takes the place of parameter exports in the vertex stage alone; a parameter of
        // another stage is exported whatever the target says.
        if (isParameter && lowering_.Stage() == ShaderStage::Vertex && lowering_.target.ParametersInMemory()) {
            StoreParameter(target, components);
        } else {
            Export(target, components);
        }
        if (IsStreamedOut()) {
            LowerStreamOutput(lowering_, inst_, components);
        }
    }

private:
    // Valid only in a stage whose layout is a VertexRegLayout.
    VertexRegLayout& VertexLayout() const { return lowering_.Layout().As<VertexRegLayout>(); }
    bool Has(OutputFlag flag) const { return io_.outputFlags.Has(flag); }

    // Targets.

    ExportTarget ClaimSystemTarget() const {
        using enum OperandKind;
        using Kind = McOperandKind;
        switch (inst_.DstKind()) {
        case PositionExport: lowering_.outputs.positionExported = true; return {Kind::PositionTarget, 0, "0001"};
        case PointSizeExport:
        // These four kinds share one position vector. The point size and the edge flag leave the
        // components they have no source for out of the mask, while the two indexes below send
        // zeros there.
        case EdgeFlagExport: return {Kind::PositionTarget, kMiscVector};
        case RenderTargetIndex:
        case ViewportIndex: return {Kind::PositionTarget, kMiscVector, "0000"};
        case ClipDistance:
        case CullDistance: return ClaimDistances();
        // Depth, stencil and sample mask all go to the one depth target; NoteDepthExports tells
        // afterwards which of them an instruction carries.
        case DepthExport:
        case DepthLessEqualExport:
        case DepthGreaterEqualExport:
        case StencilExport:
        case StencilOpExport:
        case SampleMaskExport: return {Kind::DepthTarget};
        case ColorExport: return {Kind::ColorTarget, inst_.DstNumber()};
        default: return {Kind::ColorTarget};
        }
    }

    // The eight distances follow the other position vectors, in two of their own.
    ExportTarget ClaimDistances() const {
        VertexOutputState& state = VertexLayout().systemOutputs;
        // The comparison gives 0 or 1, so a declared number other than zero means the second
        // vector of distances.
        const int32_t vector = io_.declaredNumber != 0;
        for (int c : written_) {
            // The tag is looked up for each component, since one vector may hold clip and cull
            // distances side by side. With four channels, component z of the second vector sets
            // bit 4 * 1 + 2 = 6.
            uint32_t& mask = io_.tags[c].semantic == Semantic::ClipDistance ? state.clipMask : state.cullMask;
            mask |= 1u << (kNumChannels * vector + c);
        }
        // The distances start at vector 2 if the miscellaneous vector is sent and at vector 1 if
        // not, so the layout must already know miscVector when this runs.
        return {McOperandKind::PositionTarget, 1 + state.miscVector + vector};
    }

    ExportTarget ClaimParameter() const {
        ExportTarget target{McOperandKind::ParameterTarget,
                            static_cast<int32_t>(lowering_.compiler.ir.nextParameterExport++)};
        ++VertexLayout().paramSlotCount;
        // One export can carry several variables. Each pass takes the first component left,
        // gathers those with the same semantic and number, and declares them as one variable. If x
        // and y have number 3 and z and w number 4, two variables are declared with the same
        // parameter register. Paired outputs are gathered by semantic alone, as both partners lie
        // in the same components. The first component matches itself, so the set shrinks on each
        // pass and the loop ends.
        for (ChannelFlags rest = written_; !rest.Empty();) {
            const ChannelTag tag = io_.tags[rest.First()];
            const ChannelFlags variable = rest & ChannelFlags::Where([&](int c) {
                                              return io_.tags[c].semantic == tag.semantic &&
                                                     (Has(OutputFlag::Paired) || io_.tags[c].number == tag.number);
                                          });
            DeclareVariable(tag, variable, target.number);
            // Where variables share the export, the last one decides the fill, except that a Color
            // leaves the earlier choice in place.
            target.fill = FillOf(tag.semantic, target.fill);
            rest = rest.Without(variable);
        }
        return target;
    }

    static Swizzle FillOf(Semantic semantic, Swizzle otherwise) {
        switch (semantic) {
        // A primary colour defaults to ones and a secondary colour to zeros; what is not a colour
        // gets zeros with a one in w.
        case Semantic::PrimaryColor: return "1111";
        case Semantic::SecondaryColor: return "0000";
        case Semantic::Color: return otherwise;
        default: return "0001";
        }
    }

    void DeclareVariable(ChannelTag tag, ChannelFlags channels, uint32_t parameter) const {
        // Primary and secondary colours take turns among the indexes of the colours.
        const auto indexOf = [&](uint32_t number) {
            const bool isSecondary = tag.semantic == Semantic::SecondaryColor;
            // Primary colour 1 becomes index 2 and secondary colour 1 becomes index 3; other
            // semantics keep their number.
            return isSecondary || tag.semantic == Semantic::PrimaryColor ? 2 * number + isSecondary : number;
        };
        // The memory slot is the same attribute index that StoreParameter uses for its stores. The
        // two have to agree, or whoever goes by the declaration would read another slot.
        lowering_.Layout().DeclareInterfaceSlot({
            .usage = UsageOfOutput(tag.semantic),
            .usageIndex = indexOf(tag.number),
            .reg = parameter,
            .componentMask = channels.Bits(),
            .halfPrecision = Has(OutputFlag::Half),
            .packed = Has(OutputFlag::Paired),
            .packedUsageIndex = Has(OutputFlag::Paired) ? indexOf(io_.partnerNumber) : 0,
            .memorySlot = static_cast<uint32_t>(lowering_.cfg.InputAttributeIndex(inst_)),
        });
    }

    // Values.

    // Empty for a component that is not sent.
    OutputComponents ReadComponents(Swizzle fill) const {
        OutputComponents components;
        for (int c : kAllChannels) {
            // Source 1 wins over the fill. If it supplies x, y and z and the fill is "0001", w is
            // sent as 1.0; if the fill selects nothing for w, the component stays empty.
            if (inst_.GetSrcSwizzleComp(1, c) != kSelectNone) {
                const bool staysHalf = Has(OutputFlag::Half) && inst_.DstKind() == OperandKind::ColorExport;
                components[c] = staysHalf ? SrcValue(lowering_, inst_, 1, c) : PlainSrcValue(lowering_, inst_, 1, c);
            } else if (fill[c] != kSelectNone) {
                components[c] = fill[c] == kSelectOne ? 1.0f : 0.0f;
            }
        }
        return components;
    }

    McExportInst& EmitExport(const ExportTarget& target, const OutputComponents& components) const {
        McExportInst& exp = *lowering_.Builder().EmitAs<McExportInst>(
            MachineOpcodeOf(lowering_, inst_), {McDst::Fixed(target.kind, target.number, kExportBytes)});
        for (int c : kAllChannels) {
            // An empty component still takes up a source, so that the sources stay in step with
            // the channels, but its mask bit stays clear: with x, y and z present the mask is
            // 0b0111.
            exp.AppendSrc(components[c] ? components[c] : 0.0f);
            exp.channelMask |= static_cast<uint8_t>(components[c] ? 1 << c : 0);
        }
        lowering_.values.SetLoweredDst(inst_, exp.GetDst());
        return exp;
    }

    // The render target that a colour export of this number reaches: its numbers leave out the targets not exported.
    uint32_t ColourTargetOf(const ExportTarget& target) const {
        // In a pixel shader that exports targets 0 and 2 as numbers 0 and 1, number 1 leads back
        // to target 2. The pairs are those that FillPixel notes in the layout.
        const auto number = static_cast<uint32_t>(target.number);
        return lowering_.Stage() == ShaderStage::Pixel ? lowering_.Layout().As<PixelRegLayout>().TargetOfExport(number)
                                                       : number;
    }

    void Export(const ExportTarget& target, const OutputComponents& components) const {
        McExportInst& exp = EmitExport(target, components);
        CopyInstAttributes(lowering_, inst_, exp);
        if (target.kind == McOperandKind::ColorTarget) {
            exp.halfSources = Has(OutputFlag::Half);
            // The client's format is looked up by render target, not by export number, and is
            // fixed in the instruction only under this option.
            if (lowering_.compiler.IsFlagOn(Option::UnpatchableExports)) {
                exp.format = lowering_.client.colourExportFormats[ColourTargetOf(target)];
            }
        }
        if (lowering_.Stage() == ShaderStage::Pixel) {
            AddFirstConstantSrc(lowering_, inst_, exp, kNumChannels);
            NoteDepthExports();
        }
    }

    void NoteDepthExports() const {
        const SpecialExports& exports = lowering_.cfg.exports;
        // The recorded instructions are compared by address, so a flag is raised just for the
        // export that the graph names. One instruction may match several of them, and or-ing keeps
        // what earlier exports have set.
        DepthControlState& state = lowering_.Layout().As<PixelRegLayout>().depthControl;
        state.exportsDepth |= exports.depthExportInst == &inst_;
        state.exportsStencilValue |= exports.stencilExportInst == &inst_;
        state.exportsStencilOp |= exports.stencilOpExportInst == &inst_;
        state.exportsCoverage |= exports.sampleMaskExportInst == &inst_;
    }

    // Parameters in memory.

    // Each shader engine has room for so many vertices, and the hardware gives each vertex its place.
    McValue VertexParameterOffset() const {
        constexpr uint32_t kPlaceBits = 13;
        constexpr uint32_t kSlotBytesLog2 = 4;
        constexpr uint32_t kEngineField = 4;
        MemoryParameters& state = lowering_.memoryParameters;
        // The register is read once, in the prologue, and the value is kept in the shared state
        // for the parameters that follow.
        if (!state.vertexAddress) {
            state.vertexAddress =
                lowering_.Prologue().EmitInst(McOp::SysInput, {McDst::Fixed(McOperandKind::VectorReg, 1)});
        }
        McBuilder b = lowering_.Builder();
        const HwRegField field = lowering_.HwInfo().IdField(kEngineField);
        // The low 13 bits are the vertex's place, and one slot takes 16 bytes. Each engine's area
        // therefore begins 2^17 bytes after the one before, which is then scaled by the number of
        // slots per vertex. Place 5 on engine 1 with 3 slots gives (5 * 16 + 131072) * 3 = 393456.
        const McValue place = b.Shl(b.BfeU32(state.vertexAddress, 0, kPlaceBits), kSlotBytesLog2);
        const McValue engine = b.Emit(McOp::SGetregB32, McIsa::HwRegFieldCode(field.width, field.offset));
        const McValue firstSlot = b.AddU32(place, b.Shl(engine, kPlaceBits + kSlotBytesLog2));
        // The multiplication reads its operands as signed 24-bit numbers, so the first factor has
        // to stay below 2^23.
        return b.Emit(McOp::VMulI32I24, firstSlot, state.slotCount);
    }

    void StoreParameter(const ExportTarget& target, const OutputComponents& components) const {
        const McValue vertex = VertexParameterOffset();
        // One dword is stored for each written component; a fill value in a component that was not
        // written goes nowhere.
        for (int c : written_) {
            McBufferInst& store = *CreateLike(lowering_, inst_, McOp::BufferStoreDword).As<McBufferInst>();
            LowerDst(lowering_, inst_, store, c);
            store.AssignSrc(McBufferInst::kDataSrc, components[c] ? components[c] : 0.0f);
            AddressParameter(lowering_, store, vertex, lowering_.cfg.InputAttributeIndex(inst_), c);
            // This source is appended behind the operands present so far, so it comes after
            // AddressParameter has put in the address and the descriptor.
            if (inst_.srcCount >= 2) {
                LowerSrc(lowering_, inst_, 2, store, store.NumSrcs(), c);
            }
            lowering_.Builder().Insert(&store);
        }
        // The pixel stage learns from the first parameter where the others are.
        if (target.number == 0) {
            lowering_.Func().MarkInst(&EmitExport(target, {vertex, vertex, vertex, vertex}));
        }
    }

    // The further exports of an output as a system value are not.
    bool IsStreamedOut() const {
        using enum OperandKind;
        // The declared kind is asked, not the kind of the destination, which may already name the
        // export.
        const OperandKind kind = io_.declaredKind;
        return lowering_.Layout().IsVertexLike() && lowering_.target.IsStreamOutEnabled() &&
               !Has(OutputFlag::NoStreamOut) && kind != ClipDistance && kind != CullDistance &&
               kind != RenderTargetIndex && kind != ViewportIndex;
    }

    HwStageLowering& lowering_;
    const ScInst& inst_;
    const InterfacePayload& io_;
    const ChannelFlags written_;
};

}  // namespace

InterfaceUsage UsageOfOutput(Semantic semantic) {
    return static_cast<InterfaceUsage>(InterfaceUsageOf(semantic));
}

void LowerStageOutput(HwStageLowering& lowering, const ScInst& inst) {
    if (lowering.Stage() != ShaderStage::Geometry) {
        OutputWrite(lowering, inst).Lower();
    } else if (inst.DstKind() == OperandKind::Memory) {
        LowerGeometryDone(lowering, inst);
    }
}

}  // namespace yub::sc
