/*
 * Decides which machine register or state token receives the result of an IR instruction, how
 * large it is, and where each channel lies in it. LowerDst maps the kind, sizes the operand,
 * defines it and binds it to the IR instruction in `lowering.values`. ChannelIndexInOperand later
 * tells which dword of that operand holds a channel. The two must agree on the layout, so both ask
 * KeepsChannelPositions, and a change to the sizes in WholeDstElements usually needs a matching
 * change there.
 */
#include "compiler/lower/hwstage/operands/destinations.h"

#include "compiler/containers/keyed_multimap.h"
#include "compiler/core/debug_info_tracker.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/operands/buffer_formats.h"
#include "compiler/lower/layout/stage_layouts.h"
#include "compiler/mc/target/mc_target.h"
#include "compiler/mcpasses/back_end_hooks.h"

namespace yub::sc {
namespace {

using Kind = McOperandKind;

// A pair of barycentric coordinates lies in x and y or in z and w; a pixel input that has nothing of its own to
// interpolate is given the first pair, and reads it the same way whichever of its channels it writes.
bool ReadsBarycentrics(const HwStageLowering& lowering, const ScInst& def, const McInst& producer) {
    if (!def.HasOpFlag(OpFlag::Input)) {
        return false;
    }
    if (def.Payload().io.declaredKind == OperandKind::BarycentricCoord) {
        return true;
    }
    // This relies on the enumerators before LineStipple being the barycentric values.
    const auto barycentrics = std::span(lowering.inputs.pixelValues).first(ToUnderlying(PixelValue::LineStipple));
    return std::ranges::find(barycentrics, &producer) != barycentrics.end();
}

bool IsGroupIdDeclaration(const HwStageLowering& lowering, const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::SystemValue) && lowering.Stage() == ShaderStage::Compute &&
           inst.DstNumber() == lowering.target.ThreadIdRegister(OperandKind::GroupId);
}

// Registers are numbered by channel, four to each IR register, so channel z of register 3 is 14. A
// whole destination starts at its first written channel, except that a vertex input starts behind
// the extra dwords that the back end's hooks report.
int32_t FixedRegisterNumber(const HwStageLowering& lowering, const ScInst& inst, int channel) {
    const int32_t first = kNumChannels * inst.DstNumber();
    if (channel == kWholeDst) {
        const bool isVertexInput = inst.HasOpFlag(OpFlag::VertexInput);
        return first + (isVertexInput ? static_cast<int32_t>(lowering.compiler.backEnd.hooks->ExtraReturnDwordsA())
                                      : std::max(inst.writeMask.Written().First(), 0));
    }
    // A hull shader gets all its ids but the first in one register.
    const bool isHullId = inst.HasOpFlag(OpFlag::SystemValue) && lowering.client.stage == HwStage::Hull && first == 0;
    // Channel x stays in register 0, and y, z and w all map to register 1.
    return isHullId ? std::min(channel, 1) : first + channel;
}

// Without a size.
McDst MapDstOperand(const HwStageLowering& lowering, const ScInst& inst, int channel, const McInst& lowered) {
    // A lane mask is decided by the machine instruction, so it is tested before the kind of the IR
    // destination.
    if (lowered.DstIsLaneMask()) {
        return McDst::LaneMask();
    }
    const Kind kind = MapRegKind(lowering, inst.DstKind());
    if (IsVectorKind(kind)) {
        // A register that is not fixed gets no number here; it becomes a virtual one.
        const bool isFixed = kind == Kind::VectorReg || inst.HasFlag(InstFlag::FixedRegister);
        return isFixed ? McDst::Fixed(Kind::VectorReg, FixedRegisterNumber(lowering, inst, channel)) : McDst::Vector();
    }
    if (kind == Kind::UavToken) {
        const ResourceDecl view =
            inst.UsesOwnResourceType() ? inst.UavDecl() : lowering.cfg.uavDecls.ValueAt(inst.DstNumber());
        // The state of a private view is that of its scratch region, which puts it in order with
        // other accesses to the same region.
        if (view.accessMode == kPrivateUav) {
            return McDst::Fixed(Kind::ScratchToken, static_cast<int32_t>(view.scratchRegion));
        }
    }
    // Resource states are numbered one per resource, while the kinds below have one number per
    // channel.
    if (IsResourceKind(inst.DstKind())) {
        return McDst::Fixed(kind, inst.DstNumber());
    }
    const int32_t reg = kind == Kind::FenceToken ? inst.dstIndex : inst.DstNumber();
    const int element = channel == kWholeDst ? std::max(inst.writeMask.Written().First(), 0) : channel;
    return McDst::Fixed(kind, kNumChannels * reg + element);
}

uint32_t WholeDstElements(const HwStageLowering& lowering, const ScInst& inst, const McInst& lowered, Kind kind) {
    // Masks and these tokens are single things, whatever the write mask says.
    if (kind == Kind::VirtualLaneMask || kind == Kind::LiveMask || kind == Kind::LdsToken || kind == Kind::GdsToken ||
        kind == Kind::ScratchToken) {
        return 1;
    }
    const ChannelFlags written = inst.writeMask.Written();
    const McBufferInst* buffer = lowered.TryAs<McBufferInst>();
    const uint32_t status = buffer && buffer->tfe;
    if (KeepsChannelPositions(inst)) {
        // The channels below the first written one keep their room: a mask of y and z takes three
        // elements, and a status dword makes it four.
        return std::max(written.Last(), 0) + 1 + status;
    }
    if (const McImageInst* image = lowered.TryAs<McImageInst>()) {
        // An image packs what it returns, so x and w take two elements. A gather returns four
        // whatever is written, and tfe and lwe together add one element, not two.
        return (IsGatherOp(inst.Opcode()) ? kNumChannels : written.Count()) + (image->tfe || image->lwe);
    }
    if (IsGroupIdDeclaration(lowering, inst)) {
        return written.Count();
    }
    if (lowered.Row().dstSize == 8 && !status) {
        return 2;
    }
    // These compute one value, however many channels are to have it.
    if (lowered.IsVectorAlu() || lowered.IsDs()) {
        return 1;
    }
    // Gaps count here: y and w take three elements, which is what the subtraction at the end of
    // ChannelIndexInOperand expects.
    return written.Last() - written.First() + 1 + status;
}

bool ReadsImage(const ScInst& inst) {
    if (!inst.HasOpFlag(OpFlag::UavLoad)) {
        return inst.HasOpFlag(OpFlag::Image);
    }
    const ResourceDecl view = inst.UavDecl();
    return view.layout == ResourceLayout::Typed && view.dimension != IlDimension::Buffer;
}

// The register holds the written channels without gaps.
bool PacksChannels(const HwStageLowering& lowering, const ScInst& def, int channel) {
    if (def.HasOpFlag(OpFlag::Input)) {
        const Semantic semantic = def.Payload().io.tags[channel].semantic;
        return semantic == Semantic::Position || semantic == Semantic::WindowPosition;
    }
    return ReadsImage(def) || IsGroupIdDeclaration(lowering, def) || def.DstKind() == OperandKind::UserData;
}

}  // namespace

// MapDstOperand uses the plain register number for these kinds, so a kind added here changes how
// its tokens are numbered.
bool IsResourceKind(OperandKind kind) {
    using enum OperandKind;
    return kind == Kill || kind == Memory || kind == Scratch || kind == GlobalMemory || kind == SharedReg ||
           kind == Lds || kind == Gds || kind == Uav;
}

McOperandKind MapRegKind(const HwStageLowering& lowering, OperandKind kind) {
    using enum OperandKind;
    switch (kind) {
    case Temp:
    case SystemInput:
    case InputLoopIndexed:
    case InputBlock:
    case TempIndexed:
    case ThreadIdInGroup:
    case GroupId:
    case FlatGroupId: return Kind::VirtualVector;
    case PhysicalReg: return Kind::VectorReg;
    case ActiveMask: return Kind::ScalarReg;
    case LdsParameter: return Kind::Attribute;
    case PositionExport: return Kind::PositionTarget;
    case PointSizeExport: return Kind::PointSizeTarget;
    case DepthExport: return Kind::DepthTarget;
    case ColorExport: return Kind::ColorTarget;
    case TexCoord:
    case PrimaryColor:
    case SecondaryColor:
    case Fog:
    case Varying: return Kind::ParameterTarget;
    case Kill: return Kind::LiveMask;
    case OutputLoopIndexed:
    case OutputIndexed:
    case Fence: return Kind::FenceToken;
    // Geometry shaders pass this data through the LDS on some targets, and must then be ordered
    // with LDS accesses instead of ring accesses.
    case Memory:
        return lowering.Stage() == ShaderStage::Geometry && lowering.target.GeometryRingsInLds() ? Kind::LdsToken
                                                                                                 : Kind::RingToken;
    case Slot: return Kind::RingToken;
    case Scratch: return Kind::ScratchToken;
    case GlobalMemory: return Kind::GlobalToken;
    case Lds: return Kind::LdsToken;
    case Gds: return Kind::GdsToken;
    case TessFactorBuffer: return Kind::TessFactorToken;
    case Uav: return Kind::UavToken;
    default: return Kind::None;
    }
}

// The size depends on modes of `lowered` such as tfe, so those must be set before the call. With a
// single channel the operand has one element; with kWholeDst it has as many as WholeDstElements
// counts.
McOperand* LowerDst(HwStageLowering& lowering, const ScInst& inst, McInst& lowered, int channel, uint32_t index) {
    McDst dst = MapDstOperand(lowering, inst, channel, lowered);
    dst.size = TypeSizeInBytes(dst.kind);
    if (channel == kWholeDst) {
        dst.size *= WholeDstElements(lowering, inst, lowered, dst.kind);
    }
    McOperand* operand = lowering.Builder().Define(&lowered, index, dst);
    BindChannel(lowering, inst, channel, operand);

    // An instruction that writes one channel has its debug records copied for all channels,
    // matching the way BindChannel binds it.
    const int recorded = inst.WrittenChannelCount() > 1 ? channel : ScDebugInfoTracker::kAllChannels;
    lowering.Layout().debugTracker.CopyRecordsFrom(*lowering.cfg.debugInfoTracker, static_cast<int32_t>(inst.id),
                                                   static_cast<int32_t>(lowered.Id()), recorded);
    return operand;
}

void BindChannel(HwStageLowering& lowering, const ScInst& inst, int channel, McOperand* operand) {
    // With one written channel the operand is bound as the whole result, so a reader need not know
    // which channel was lowered.
    lowering.values.SetLoweredDst(inst, operand, inst.WrittenChannelCount() > 1 ? channel : kWholeDst);
}

// True if the register leaves room for the channels below the first written one, so that channel z
// is in dword 2 even when x and y are not written. The range test depends on the order of the IR
// opcodes.
bool KeepsChannelPositions(const ScInst& inst) {
    if (IsInRange(inst.Opcode(), IrOp::BufferLoadRaw, IrOp::BufferLoadStructuredIndexed)) {
        return DstStartsAtChannel0(inst);
    }
    if (inst.HasOpFlag(OpFlag::UavLoad)) {
        const ResourceDecl view = inst.UavDecl();
        return view.layout == ResourceLayout::Typed ? view.dimension == IlDimension::Buffer : DstStartsAtChannel0(inst);
    }
    return inst.Is(IrOp::BufferLoadFormat, IrOp::BufferLoadFormatIndexed) ||
           inst.HasOpFlag(OpFlag::VertexInput, OpFlag::Timer);
}

// The order of the tests matters, since a producer can satisfy several and the first match
// describes its layout. The operand must already have a defining instruction.
uint32_t ChannelIndexInOperand(const HwStageLowering& lowering, const ScInst& def, const McOperand& operand,
                               int channel) {
    const McInst& producer = *operand.def;
    const ChannelFlags written = def.writeMask.Written();
    if (!operand.IsVectorKind() && !operand.IsScalarKind()) {
        return 0;
    }
    if (KeepsChannelPositions(def) || IsGatherOp(def.Opcode()) ||
        (producer.Is(McOp::InitOpnd) && def.Is(IrOp::LoadConstant))) {
        return channel;
    }
    if (producer.IsVectorAlu() || producer.IsDs() || ReadsBarycentrics(lowering, def, producer)) {
        // A result of one dword serves every channel; in one of two dwords, x and z read the first
        // and y and w the second.
        return channel % operand.Dwords();
    }
    // A pixel shader's position channels lie in one declaration of those that the layout loads, whichever input reads
    // them, each at its place among them.
    if (&producer == lowering.inputs.positionChannels) {
        // If the layout loads x, z and w, channel w is found at index 2, because y takes no place.
        const auto& layout = lowering.Layout().As<PixelRegLayout>();
        uint32_t below = 0;
        for (int c = 0; c < channel; ++c) {
            below += layout.Loads(PixelValue{ToUnderlying(PixelValue::PositionX) + c}) ? 1 : 0;
        }
        return below;
    }
    if (producer.IsImage() || PacksChannels(lowering, def, channel)) {
        // With x and w written, w has one written channel below it and lies at index 1. A channel
        // that is not written gives the full count, the place just behind the data, where an image
        // has its status.
        return (written.Has(channel) ? written & ChannelFlags::FirstN(channel) : written).Count();
    }
    return std::max(channel - written.First(), 0);
}

void CopyInterfaceRecords(HwStageLowering& lowering, const ScInst& inst, const McInst& lowered,
                          std::optional<uint32_t> channels) {
    ArenaVector<KeyedMultimap::Record> records(lowering.arena);
    lowering.cfg.instRecords->CollectAll(inst.id, records);
    for (KeyedMultimap::Record record : records) {
        // A given `channels` replaces the value of every record; without it each record keeps its
        // own.
        record.value = channels.value_or(record.value);
        lowering.Layout().instRecords.Add(lowered.Id(), record);
    }
}

}  // namespace yub::sc
