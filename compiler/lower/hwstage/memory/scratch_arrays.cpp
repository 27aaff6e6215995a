// Register arrays and private views live in the shader's scratch memory: one dword for each channel of an element,
// read and written a dword at a time through the scratch descriptor, at the wave's scratch offset.

#include "compiler/core/debug_info_tracker.h"
#include "compiler/ir/cfg.h"
#include "compiler/lower/hwstage/descriptors/ir_bindings.h"
#include "compiler/lower/hwstage/descriptors/resource_descriptors.h"
#include "compiler/lower/hwstage/descriptors/scalar_loads.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/memory/memory_access.h"
#include "compiler/lower/hwstage/operands/destinations.h"
#include "compiler/lower/hwstage/operands/sources.h"
#include "compiler/lower/hwstage/system_inputs.h"
#include "compiler/lower/layout/reg_layout.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mc/target/mc_target.h"

namespace yub::sc {
namespace {

constexpr int kDataSrc = 1;
constexpr int kIndexSrc = 2;
constexpr uint32_t kDwordBytes = 4;

// Which array an access touches and how it counts.
struct ArrayAccess {
    uint32_t region = 0;
    uint32_t unit = kDwordBytes;  // The bytes of the units in which indexes and strides count.
    uint32_t base = 0;            // In dwords.
    uint32_t stride = 0;
    bool byBytes = false;  // A private view: the address is in bytes, and the stride counts bytes.
    bool firstChannelOnly = false;
};

bool IsView(const ScInst& inst) {
    return inst.HasOpFlag(OpFlag::UavLoad, OpFlag::UavWrite, OpFlag::UavLoadRaw);
}

bool IsSubDword(const ScInst& inst) {
    const ElementType type = inst.Payload().resource.elementType;
    return type == ElementType::Byte || type == ElementType::Short;
}

// An array of which only x, or only x and y, is ever written keeps four or two elements to a register's worth of
// memory: its units are 1 or 2 bytes of an element's 4.
uint32_t ElementUnit(const ScCfg& cfg, uint32_t number) {
    if (number >= cfg.scratchBuffers.Count()) {
        return kDwordBytes;
    }
    const ChannelFlags written = cfg.scratchBuffers.Get(number).writtenChannels;
    return written == ChannelFlags("x") ? 1 : written == ChannelFlags("xy") ? 2 : kDwordBytes;
}

ArrayAccess DescribeArray(HwStageLowering& lowering, const ScInst& inst, uint32_t region) {
    ArrayAccess array;
    array.region = region;
    array.byBytes = IsView(inst);
    if (!array.byBytes && !inst.Is(IrOp::UavStore)) {
        array.unit = ElementUnit(lowering.cfg, region);
    }
    array.base = lowering.Layout().ArrayBase(region);
    array.stride = lowering.Layout().ArrayStride(region);
    if (inst.Payload().memory.hasOffset) {
        array.base += static_cast<uint32_t>(inst.Payload().memory.offset) * array.unit / kDwordBytes;
    }
    array.firstChannelOnly = array.byBytes && IsSubDword(inst);
    return array;
}

// The units of an index scaled by the stride, in dwords.
uint32_t ScaledUnits(uint32_t units, uint32_t unit) {
    switch (unit) {
    case 1: return units / 4;
    case 2: return (units + 1) / 2;
    default: return units;
    }
}

McOp SelectArrayLoadOpcode(const ScInst& inst) {
    if (IsView(inst)) {
        const bool isSigned = inst.HasResourceFlag(ResourceFlag::Signed);
        switch (inst.Payload().resource.elementType) {
        case ElementType::Byte: return isSigned ? McOp::BufferLoadSbyte : McOp::BufferLoadUbyte;
        case ElementType::Short: return isSigned ? McOp::BufferLoadSshort : McOp::BufferLoadUshort;
        default: break;
        }
    }
    return McOp::BufferLoadDword;
}

McOp SelectArrayStoreOpcode(const ScInst& inst) {
    if (inst.Is(IrOp::UavStore)) {
        switch (inst.Payload().resource.elementType) {
        case ElementType::Byte: return McOp::BufferStoreByte;
        case ElementType::Short: return McOp::BufferStoreShort;
        default: break;
        }
    }
    return McOp::BufferStoreDword;
}

void SetupArrayAccess(HwStageLowering& lowering, McBufferInst& access, uint32_t descriptorSrc) {
    access.privateAccess = true;
    access.indexEnable = false;
    access.offsetEnable = !access.Src(McBufferInst::kAddressSrc).IsImmediate(0);
    SetUpScratchMemory(lowering);
    access.AssignSrc(descriptorSrc, lowering.Func().ScratchRsrcInst());
    access.AssignSrc(McBufferInst::kScalarOffsetSrc, lowering.Func().ScratchOffsetInst());
    if (lowering.compiler.IsFlagOn(Option::RangeCheckVectorMemory)) {
        access.boundsCheck = true;
    }
}

void SetupArrayLoad(HwStageLowering& lowering, McBufferInst& load) {
    SetupArrayAccess(lowering, load, McBufferInst::kDataSrc);
}

void SetupArrayStore(HwStageLowering& lowering, McBufferInst& store) {
    SetupArrayAccess(lowering, store, McBufferInst::kDataSrc + 1);
    if (lowering.compiler.IsFlagOn(Option::ByteShortWriteWorkaround) &&
        store.Is(McOp::BufferStoreByte, McOp::BufferStoreShort)) {
        store.glc = true;
    }
}

// The address of the element of the index, `offset` bytes into it; the offset goes into the instruction's immediate
// where it fits.
McValue ArrayElementAddress(HwStageLowering& lowering, const ScInst& inst, McBufferInst& access,
                            const ArrayAccess& array, uint32_t offset) {
    McBuilder b = lowering.Builder();
    const McValue index = PlainSrcValue(lowering, inst, kIndexSrc, kChannelX);
    const uint32_t strideBytes = array.byBytes ? array.stride : kDwordBytes * array.stride;
    const uint32_t unitShift = array.unit == 1 ? 2 : array.unit == 2 ? 1 : 0;
    const uint32_t factor = strideBytes >> unitShift;
    if (!access.ImmOffsetFits(lowering.HwInfo(), static_cast<int32_t>(offset))) {
        return b.MadU24(index, factor, offset);
    }
    access.offset = offset;
    if (strideBytes == 0) {
        return b.Move(0);
    }
    const uint32_t shift = Log2IfPowerOfTwo(strideBytes);
    return shift < 32 ? b.Shl(index, shift - unitShift) : b.MulU24(index, factor);
}

// Sets the address of the access to channel `channel` of the element that the instruction indexes.
void SetAddress(HwStageLowering& lowering, const ScInst& inst, McBufferInst& access, const ArrayAccess& array,
                uint32_t channel) {
    const uint32_t elementOffset = kDwordBytes * (array.base + channel);
    if (const std::optional<uint32_t> index = SrcLiteral(inst, kIndexSrc)) {
        const uint32_t offset =
            array.byBytes ? *index + elementOffset
                          : kDwordBytes * (array.base + ScaledUnits(*index * array.stride + channel, array.unit));
        if (access.ImmOffsetFits(lowering.HwInfo(), static_cast<int32_t>(offset))) {
            access.AssignSrc(McBufferInst::kAddressSrc, 0);
            access.offset = offset;
        } else {
            access.AssignSrc(McBufferInst::kAddressSrc, offset);
        }
        return;
    }
    access.AssignSrc(McBufferInst::kAddressSrc, ArrayElementAddress(lowering, inst, access, array, elementOffset));
}

// The state of the array that the first store follows: the definition of one of the instruction's ordering sources.
McValue PriorArrayState(HwStageLowering& lowering, const ScInst& inst) {
    for (int src = inst.NumSrcs() + 1; src <= inst.NumUntiedSrcs(); ++src) {
        const ScInst* def = inst.GetOperandDef(src);
        const LoweredChannel whole = def ? lowering.values.GetLoweredDst(*def, kWholeDst) : LoweredChannel{};
        const McOperand* operand = whole.operand ? whole.operand
                                   : def         ? lowering.values.GetLoweredDst(*def, kChannelX).operand
                                                 : nullptr;
        if (operand && operand->IsMemoryToken()) {
            return const_cast<McOperand*>(operand);
        }
    }
    return {};
}

void Store(HwStageLowering& lowering, const ScInst& inst, const ArrayAccess& array) {
    const McOp opcode = SelectArrayStoreOpcode(inst);
    McValue state = PriorArrayState(lowering, inst);
    const ChannelFlags data = SwizzleUsedComponents(inst.GetSrcSwizzle(kDataSrc));
    for (int c : inst.writeMask.Written() & data) {
        McBufferInst& store = *CreateLike(lowering, inst, opcode).As<McBufferInst>();
        LowerDst(lowering, inst, store);
        SetAddress(lowering, inst, store, array, static_cast<uint32_t>(c));
        LowerSrc(lowering, inst, kDataSrc, store, McBufferInst::kDataSrc, c);
        SetupArrayStore(lowering, store);
        if (state) {
            store.AppendSrc(state);
        }
        state = store.GetDst();
        lowering.Builder().Insert(&store);
        if (array.unit == 1 || (inst.Is(IrOp::UavStore) && IsSubDword(inst))) {
            break;
        }
    }
}

// Stage memory is the off-chip buffer of a hull shader, which a hull shader has only when the tessellation keeps its
// data off chip: an on-chip one is given no offset into the buffer among its inputs.
bool HasStageMemory(const HwStageLowering& lowering) {
    return lowering.Stage() == ShaderStage::Hull && lowering.target.OffchipMode() != TessOffchipMode::OnChip;
}

}  // namespace

void SetUpScratchMemory(HwStageLowering& lowering) {
    McInst*& offset = lowering.inputs.scratchOffset;
    if (!offset) {
        offset = NewSystemInput(lowering);
        lowering.Func().SetScratchOffsetInst(offset);
    }
    lowering.Func().SetScratchRsrcInst(GetScratchDescriptor(lowering));
}

void StoreMemoryArray(HwStageLowering& lowering, const ScInst& inst) {
    const uint32_t region = inst.Is(IrOp::UavStore) ? inst.UavDecl().scratchRegion : inst.DstNumber();
    Store(lowering, inst, DescribeArray(lowering, inst, region));
}

void LoadMemoryArray(HwStageLowering& lowering, const ScInst& inst) {
    const ScInst* arrayDef = inst.GetOperandDef(1);
    if (arrayDef && arrayDef->DstKind() == OperandKind::GlobalMemory) {
        lowering.compiler.Abort(ScStatus::Unsupported);
    }
    const bool isView = IsView(inst);
    const uint32_t region = isView ? inst.UavDecl().scratchRegion
                                   : static_cast<uint32_t>(std::max(arrayDef ? arrayDef->DstNumber() : 0, 0));
    const ArrayAccess array = DescribeArray(lowering, inst, region);
    const McOp opcode = SelectArrayLoadOpcode(inst);
    const McValue state = LocateSrc(lowering, inst, 1, kChannelX);
    for (int c : inst.writeMask.Written()) {
        McBufferInst& load = *CreateLike(lowering, inst, opcode).As<McBufferInst>();
        McOperand* result = lowering.Builder().Define(&load, 0, McDst::Vector(kDwordBytes));
        lowering.values.SetLoweredDst(inst, result, c);
        lowering.Layout().debugTracker.CopyRecordsFrom(*lowering.cfg.debugInfoTracker, static_cast<int32_t>(inst.id),
                                                       static_cast<int32_t>(load.Id()), c);
        SetAddress(lowering, inst, load, array, static_cast<uint32_t>(c));
        SetupArrayLoad(lowering, load);
        if (state) {
            load.AppendSrc(state);
        }
        lowering.Builder().Insert(&load);
        CopyInterfaceRecords(lowering, inst, load, 1u << c);
        if (array.firstChannelOnly) {
            break;
        }
    }
}

void LowerIndexedStore(HwStageLowering& lowering, const ScInst& inst) {
    switch (inst.DstKind()) {
    case OperandKind::Scratch: return StoreMemoryArray(lowering, inst);
    case OperandKind::GlobalMemory:
        if (!HasStageMemory(lowering)) {
            lowering.compiler.Abort(ScStatus::Unsupported);
        }
        return StoreStageMemory(lowering, inst);
    default: lowering.compiler.Abort(ScStatus::Unsupported);
    }
}

void LowerIndexedLoad(HwStageLowering& lowering, const ScInst& inst) {
    const OperandKind kind = inst.SrcKind(1);
    if (kind == OperandKind::GlobalMemory && lowering.Stage() == ShaderStage::Hull) {
        if (!HasStageMemory(lowering)) {
            lowering.compiler.Abort(ScStatus::Unsupported);
        }
        return LoadStageMemory(lowering, inst);
    }
    // A domain shader reads its patch from the off-chip buffer whenever the hull shader may have left it there.
    if (kind == OperandKind::GlobalMemory && lowering.Stage() == ShaderStage::Domain &&
        lowering.target.OffchipMode() != TessOffchipMode::OnChip) {
        return LoadStageMemory(lowering, inst);
    }
    if (kind == OperandKind::Scratch || kind == OperandKind::GlobalMemory) {
        return LoadMemoryArray(lowering, inst);
    }
    lowering.compiler.Abort(ScStatus::Unsupported);
}

}  // namespace yub::sc
