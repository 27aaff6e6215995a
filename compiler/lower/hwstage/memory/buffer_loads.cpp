// Loads from buffers: in the buffer's format, in a format of the instruction's own, from the immediate constants,
// the inputs of a geometry shader from their ring, and fields of a buffer's descriptor.

#include <array>

#include "compiler/containers/keyed_multimap.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/lower/hwstage/descriptors/resource_descriptors.h"
#include "compiler/lower/hwstage/descriptors/resource_operands.h"
#include "compiler/lower/hwstage/descriptors/scalar_loads.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/memory/memory_access.h"
#include "compiler/lower/hwstage/operands/buffer_formats.h"
#include "compiler/lower/hwstage/operands/destinations.h"
#include "compiler/lower/hwstage/operands/lds_limit.h"
#include "compiler/lower/hwstage/operands/sources.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/target/mc_target.h"

namespace yub::sc {
namespace {

using enum IrOp;

// Lowers buffer reads by choosing a machine opcode from the span of channels written, filling in
// address, descriptor, offset and stride, and then inserting the finished load.
// LowerBufferLoadInst sorts the instructions by opcode and hands them to one function per family.
// The IR result is tied to the load's destination either by LowerDst or by a direct entry in the
// lowered values. Geometry inputs differ from the rest in taking a separate read for each written
// channel.
constexpr std::array kFormatLoads{McOp::BufferLoadFormatX,      McOp::BufferLoadFormatXy,
                                  McOp::BufferLoadFormatXyz,    McOp::BufferLoadFormatXyzw,
                                  McOp::BufferLoadFormatD16X,   McOp::BufferLoadFormatD16Xy,
                                  McOp::BufferLoadFormatD16Xyz, McOp::BufferLoadFormatD16Xyzw};
constexpr std::array kTypedLoads{McOp::TbufferLoadFormatX,      McOp::TbufferLoadFormatXy,
                                 McOp::TbufferLoadFormatXyz,    McOp::TbufferLoadFormatXyzw,
                                 McOp::TbufferLoadFormatD16X,   McOp::TbufferLoadFormatD16Xy,
                                 McOp::TbufferLoadFormatD16Xyz, McOp::TbufferLoadFormatD16Xyzw};
// The distance in both tables from a 32-bit form to the D16 form with as many components: entry 2
// is Xyz and entry 6 is D16Xyz.
constexpr uint32_t kHalfForms = 4;

constexpr uint32_t kComponentBytes = 4;
constexpr uint32_t kRegisterBytes = 16;
// The rows of the immediate constants are 16 bytes apart.
constexpr uint32_t kImmediateConstantStride = 16;
// The ring of a geometry shader's inputs holds each component of an input for all the threads of a wave together.
constexpr uint32_t kRingComponentStride = 256;
constexpr uint32_t kDescriptorFieldBytes = 16;

bool IsRawResourceOp(const ScInst& inst) {
    return IsTrailingIndexOpcode(inst.Opcode());
}

void SetDescriptor(HwStageLowering& lowering, const ScInst& inst, McInst& load) {
    if (UseDescriptorLayout(lowering, inst)) {
        // The descriptor's source is numbered just past the ordinary ones. An instruction without
        // an index source passes 0 in its place.
        const int index = inst.opInfo->ResourceSrcIndex(inst);
        GetResourceDescriptor(lowering, inst, inst.NumSrcs() + 1, index == ScOpInfo::kNoSource ? 0 : index, &load);
    } else {
        SetResourceOperands(lowering, inst, load, McBufferInst::kDataSrc);
    }
}

void LowerResourceLoad(HwStageLowering& lowering, const ScInst& inst) {
    const ChannelFlags written = inst.writeMask.Written();
    // An empty mask is treated as x, so one component is still loaded. Otherwise the span runs
    // from the first written channel to the last, gaps included: y and w give 1 and 3.
    const uint32_t first = static_cast<uint32_t>(std::max(written.First(), 0));
    const uint32_t last = static_cast<uint32_t>(std::max(written.Last(), 0));
    const int32_t resource = inst.Payload().resource.number;
    // The sign is tested before the cast, as a negative number would turn into a huge index. A
    // number outside the table gets a default description instead of an entry.
    const ScResourceDesc decl = resource >= 0 && static_cast<uint32_t>(resource) < lowering.cfg.resourceTable.size()
                                    ? lowering.cfg.resourceTable[static_cast<uint32_t>(resource)]
                                    : ScResourceDesc{};
    if (decl.dimension != IlDimension::Unknown) {
        lowering.cfg.NoteResourceNumber(resource);
    }
    const uint32_t half = inst.HasResourceFlag(ResourceFlag::Data16) ? kHalfForms : 0;

    McBufferInst* load = nullptr;
    if (inst.Is(BufferLoadFormat, BufferLoadFormatIndexed)) {
        // A format load begins at x whatever is written, so the last channel alone picks the form:
        // a write of z takes Xyz, entry 2, or entry 6 for halves.
        load = CreateMcInst(lowering.compiler, kFormatLoads[last + half])->As<McBufferInst>();
        load->tfe = inst.HasResourceFlag(ResourceFlag::Status);
        CopyInstAttributes(lowering, inst, *load);
        LowerDst(lowering, inst, *load);
        LowerSrcVector(lowering, inst, 1, *load, McBufferInst::kAddressSrc);
        load->indexEnable = true;
        load->offsetEnable = false;
    } else {
        // A typed load can pass over the leading components by means of its offset. For y and z of
        // 4 bytes each, start is 1, the form is Xy and the offset is 4; when the destination has
        // to begin at channel 0, start is 0, the form is Xyz and the offset is 0.
        const uint32_t start = DstStartsAtChannel0(inst) ? 0 : first;
        auto* typed = CreateMcInst(lowering.compiler, kTypedLoads[half + last - start])->As<McTbufferInst>();
        load = typed;
        load->tfe = inst.HasResourceFlag(ResourceFlag::Status);
        CopyInstAttributes(lowering, inst, *load);
        SetBufferFormat(inst, *typed, last - start + 1);
        LowerDst(lowering, inst, *load);
        // A raw access has a single address in x and needs neither index nor stride, while a
        // structured one passes its address as a vector and has to turn the index on.
        if (inst.Is(BufferLoadRaw, BufferLoadRawIndexed)) {
            LowerSrc(lowering, inst, 1, *load, McBufferInst::kAddressSrc, kChannelX);
        } else {
            load->indexEnable = true;
            // BufferLoadStructuredIndexed brings a stride of its own; the others use that of the
            // declaration. Both count dwords and the load wants bytes, so 3 becomes 12.
            const uint32_t stride =
                inst.Is(BufferLoadStructuredIndexed) ? inst.Payload().resource.strideDwords : decl.strideDwords;
            load->stride = kComponentBytes * stride;
            LowerSrcVector(lowering, inst, 1, *load, McBufferInst::kAddressSrc);
        }
        load->offsetEnable = true;
        load->offset = BufferFormatComponentBytes(inst) * start;
        DropAccessPastStride(lowering, inst, 1, kChannelY, *load);
    }
    SetDescriptor(lowering, inst, *load);
    load->AssignSrc(McBufferInst::kScalarOffsetSrc, 0);
    if (IsRawResourceOp(inst)) {
        load->flags.Set(McFlag::SkipsNullResource);
    }
    // A true result means that the load has been put in place already, and inserting it here as
    // well would place the same instruction twice.
    if (!InsertReadWithinStride(lowering, inst, 1, kChannelY, *load)) {
        lowering.Builder().Insert(load);
    }
    // Comes after the insertion, because the unpacking works on the result of the load and has to
    // follow it.
    if (half) {
        UnpackD16Result(lowering, *load);
    }
}

void LowerImmediateConstantLoad(HwStageLowering& lowering, const ScInst& inst) {
    const ChannelFlags written = inst.writeMask.Written();
    const int first = std::max(written.First(), 0);
    // One less than the number of components, which is what the table's index needs. For y to w,
    // first is 1 and count is 2: the form is Xyz, the result has 12 bytes and the offset is 4.
    const int count = std::max(written.Last(), 0) - first;
    McBufferInst& load = *CreateLike(lowering, inst, kTypedLoads[count]).As<McBufferInst>();
    McBuilder b = lowering.Builder();
    const McValue result = b.Define(&load, 0, McDst::Vector(4 * (count + 1)));

    // The declaration of the buffer reads the literal that names it, and whose value is the descriptor.
    const ScInst* buffer = inst.GetOperandDef(inst.NumSrcs() + 1);
    const ScInst* name = buffer ? buffer->GetOperandDef(1) : nullptr;
    const McOperand* descriptor = name ? lowering.values.GetLoweredDst(*name, kChannelX).operand : nullptr;
    // When the naming literal is absent or has no lowered value, an undefined value fills the
    // source, so that the load still has an operand in this place.
    load.AssignSrc(McBufferInst::kDataSrc,
                   descriptor ? McValue(const_cast<McOperand*>(descriptor)) : McValue(GetUndefinedValue(lowering)));
    load.AssignSrc(McBufferInst::kScalarOffsetSrc, 0);
    // The source is a row number, which the load multiplies by the stride: row 5 from y on lies at
    // 5 * 16 + 4 = 84 bytes.
    LowerSrc(lowering, inst, 1, load, McBufferInst::kAddressSrc, kChannelX);
    load.indexEnable = true;
    load.offsetEnable = false;
    load.offset = kComponentBytes * static_cast<uint32_t>(first);
    load.stride = kImmediateConstantStride;
    lowering.values.SetLoweredDst(inst, result.operand);
    b.Insert(&load);
}

void LowerDescriptorFieldRead(HwStageLowering& lowering, const ScInst& inst) {
    if (inst.HasExtraSrcs()) {
        lowering.cfg.NoteResourceNumber(inst.Payload().resource.number);
    }
    McDescriptorBfeInst& read = *CreateLike(lowering, inst, MachineOpcodeOf(lowering, inst)).As<McDescriptorBfeInst>();
    const DescriptorBits bits = inst.Payload().resource.descriptorField;
    read.field = {kDescriptorFieldBytes, bits.dword, bits.firstBit, bits.bitCount};

    if (!inst.HasResourceFlag(ResourceFlag::Uav)) {
        if (UseDescriptorLayout(lowering, inst)) {
            const int index = inst.opInfo->ResourceSrcIndex(inst);
            GetResourceDescriptor(lowering, inst, inst.NumSrcs() + 1, index == ScOpInfo::kNoSource ? 0 : index, &read);
        } else {
            SetResourceOperands(lowering, inst, read, 0);
        }
    } else if (inst.HasFlag(InstFlag::DescriptorIsAddress) || lowering.target.UsesDescriptorLayout()) {
        SetResourceFromIrValue(lowering, inst, read);
    } else {
        // A descriptor that is not a value already is loaded into source 0 first, and its UAV is
        // marked as used in the layout.
        if (!inst.HasFlag(InstFlag::DescriptorIsValue)) {
            lowering.Layout().usedUavs.Set(static_cast<uint32_t>(inst.ResourceIndex()));
            read.AssignSrc(0, LoadInstResourceDescriptor(lowering, inst));
        }
        SetResourceOperands(lowering, inst, read, 0);
    }

    McBuilder b = lowering.Builder();
    // Has to wait until the descriptor is in source 0, since the field goes into the same kind of
    // register as the descriptor: vector for vector, scalar otherwise.
    const McDst dst = read.Src(0).IsVector() ? McDst::Vector() : McDst::Scalar();
    b.Define(&read, 0, dst);
    b.Insert(&read);

    // Every channel of the result has the field.
    McInst* spread = b.Create(McOp::Merge);
    // LowerDst supplies the size that the result needs, and SetDst then gives it a new register of
    // the kind that the field was read into. A result of 16 bytes has four dwords, so the loop
    // appends the field four times.
    McOperand* result = LowerDst(lowering, inst, *spread);
    result = spread->SetDst(0, dst.kind, NewRegNumber(lowering.compiler, dst.kind), result->size);
    for (uint32_t i = 0; i < result->Dwords(); ++i) {
        spread->AppendSrc(McValue(&read));
    }
    b.Insert(spread);
}

// Lets the load stand for the channel in the records of the elements that the instruction touches.
void CopyChannelRecords(HwStageLowering& lowering, const ScInst& inst, const McInst& load, int channel) {
    ArenaVector<KeyedMultimap::Record> records(lowering.arena);
    lowering.cfg.instRecords->CollectAll(inst.id, records);
    for (KeyedMultimap::Record record : records) {
        // The loop variable is a copy, so the records collected from the IR keep their own values.
        // Channel z gives the value 4.
        record.value = 1u << channel;
        lowering.Layout().instRecords.Add(load.Id(), record);
    }
}

void LowerGeometryInputLoad(HwStageLowering& lowering, const ScInst& inst) {
    // The register that the ring load reads; a relative one is in the address already.
    const uint32_t slot = static_cast<uint32_t>(std::max(inst.Payload().resource.number, 0));
    McBuilder b = lowering.Builder();
    if (lowering.target.GeometryRingsInLds()) {
        const McValue limit = LdsLimitM0(lowering);
        const McValue ring = lowering.Prologue().EmitTo(McDst::Fixed(McOperandKind::LdsToken), McOp::InitOpnd);
        // The source counts dwords and the address is in bytes, so 6 becomes 24.
        const McValue vertex = b.Shl(PlainSrcValue(lowering, inst, 1, kChannelX), 2);
        for (int c : inst.writeMask.Written()) {
            McDsInst& read = *CreateLike(lowering, inst, McOp::DsReadB32).As<McDsInst>();
            LowerDst(lowering, inst, read, c);
            read.AppendSrc(vertex);
            read.AppendSrc(ring);
            // Without a limit the read gets no third source at all, instead of an empty one.
            if (limit) {
                read.AppendSrc(limit);
            }
            // Inputs are packed in this ring, 16 bytes to a slot: y of slot 2 lies at 4 + 32 = 36.
            read.offset0 = kComponentBytes * static_cast<uint32_t>(c) + kRegisterBytes * slot;
            read.gds = false;
            b.Insert(&read);
        }
        return;
    }
    const McValue vertex = b.Shl(PlainSrcValue(lowering, inst, 1, kChannelX), 2);
    // For one thread the channels lie 256 bytes apart, so a load of consecutive dwords could not
    // gather them.
    for (int c : inst.writeMask.Written()) {
        McBufferInst& load = *CreateLike(lowering, inst, McOp::BufferLoadDword).As<McBufferInst>();
        LowerDst(lowering, inst, load, c);
        load.indexEnable = false;
        load.offsetEnable = true;
        load.glc = true;
        load.slc = lowering.client.inputRingCache != RingCachePolicy::Cached;
        load.AssignSrc(McBufferInst::kAddressSrc, vertex);
        load.AssignSrc(McBufferInst::kDataSrc, LoadStageInputRingDescriptor(lowering));
        // y of slot 2 starts at 256 * (4 * 2 + 1) = 2304. The sum is passed as the scalar offset,
        // not in the load's own offset field.
        const uint32_t offset = kRingComponentStride * (kNumChannels * slot + static_cast<uint32_t>(c));
        load.AssignSrc(McBufferInst::kScalarOffsetSrc, b.ScalarMove(offset));
        b.Insert(&load);
        CopyChannelRecords(lowering, inst, load, c);
    }
}

}  // namespace

void LowerBufferLoadInst(HwStageLowering& lowering, const ScInst& inst) {
    // The test relies on the order of the IrOp values: a resource load added outside this range
    // would not reach LowerResourceLoad.
    if (IsInRange(inst.Opcode(), BufferLoadFormat, BufferLoadStructuredIndexed)) {
        LowerResourceLoad(lowering, inst);
    } else if (inst.Is(LoadImmediateConstant)) {
        LowerImmediateConstantLoad(lowering, inst);
    } else if (IsBufferInfoOp(inst.Opcode())) {
        LowerDescriptorFieldRead(lowering, inst);
    } else if (inst.Is(LoadStageInput)) {
        // In other stages a stage input gets no instruction from this function.
        if (lowering.Stage() == ShaderStage::Geometry) {
            LowerGeometryInputLoad(lowering, inst);
        }
    } else {
        lowering.compiler.Abort(ScStatus::Unsupported);
    }
}

}  // namespace yub::sc
