// Reads of constant buffers. A read at a constant row goes through the scalar cache; one at an index computed while
// the shader runs is a typed buffer load of rows of 16 bytes. The numbers from kResourceTableBuffer on name the
// driver's tables: a read of those gives a descriptor, or the driver's own constants.

#include <array>

#include "compiler/include/hw/buffer_descriptor.h"
#include "compiler/ir/cfg.h"
#include "compiler/lower/hwstage/bindings/binding_scan.h"
#include "compiler/lower/hwstage/descriptors/ir_bindings.h"
#include "compiler/lower/hwstage/descriptors/resource_descriptors.h"
#include "compiler/lower/hwstage/descriptors/resource_operands.h"
#include "compiler/lower/hwstage/descriptors/scalar_loads.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/memory/memory_access.h"
#include "compiler/lower/hwstage/operands/destinations.h"
#include "compiler/lower/hwstage/operands/sources.h"
#include "compiler/mc/target/mc_target.h"

namespace yub::sc {
namespace {

// Turns a constant read into a scalar load, a typed buffer load, or the plain reuse of a value
// that is already in registers. ConstantRead holds one instruction while it is lowered and works
// from three facts: the definition of the buffer, its number, and the row if that is a literal.
// Targets with a descriptor layout take a separate path through ReadThroughLayout; elsewhere
// ReadRow serves literal rows and ReadIndexed the rest. The paths end by recording the operand
// that holds the result for the IR instruction. Reads through a descriptor's address do not use
// the class and are handled in LowerConstantLoad.
constexpr int kBufferSrc = 1;
constexpr int kIndexSrc = 2;
constexpr uint32_t kDwordBytes = 4;
constexpr uint32_t kRowBytes = 16;
constexpr uint32_t kAddressBytes = 8;
constexpr uint32_t kImageDescriptorBytes = 32;
constexpr uint32_t kBufferDescriptorBytes = 16;
// When the shader loads the constant file, rows from this number on are not looked for among the
// entry constants.
constexpr uint32_t kConstantFileRows = 256;

// Indexed by the number of components less one, so three components take entry 2.
constexpr std::array kTypedLoads{McOp::TbufferLoadFormatX, McOp::TbufferLoadFormatXy, McOp::TbufferLoadFormatXyz,
                                 McOp::TbufferLoadFormatXyzw};

// Made for a single instruction and run once. The constructor settles which channels are fetched,
// and the reading methods use first_ and count_ in place of the write mask.
class ConstantRead {
public:
    ConstantRead(HwStageLowering& lowering, const ScInst& inst)
        : lowering_(lowering),
          inst_(inst),
          buffer_(inst.GetOperandDef(kBufferSrc)),
          number_(buffer_ ? buffer_->DstNumber() : -1),
          index_(SrcLiteral(inst, kIndexSrc)) {
        // The span covers gaps: y and w give first_ 1 and count_ 3. An empty mask gives 0 and 1,
        // so the sizes computed from count_ are never zero.
        const ChannelFlags written = inst.writeMask.Written();
        first_ = static_cast<uint32_t>(std::max(written.First(), 0));
        count_ = static_cast<uint32_t>(std::max(written.Last(), 0)) - first_ + 1;
    }

    void Run() {
        // The methods below use buffer_ without testing it, so this has to come first.
        if (!buffer_) {
            return;
        }
        // Asked before the other cases, because such targets find descriptors by way of the layout
        // and not by the buffer numbers that ReadRow and ReadIndexed go by.
        if (lowering_.target.UsesDescriptorLayout()) {
            return ReadThroughLayout();
        }
        // For such a read nothing is emitted or recorded here.
        if (ReadsDescriptorPerLane(lowering_, inst_)) {
            return;
        }
        if (index_) {
            return ReadRow(*index_);
        }
        ReadIndexed();
    }

private:
    // The declaration of a buffer that the program names reads the literal that names it.
    bool IsNamedBuffer() const {
        // The steps depend on one another: the literal's bits are looked at only after the
        // definition is known to exist and to be a literal.
        const ScInst* name = buffer_->Is(IrOp::DeclareResource) ? buffer_->GetOperandDef(1) : nullptr;
        return name && name->IsLiteralDef() &&
               BindingWord(name->LiteralBits(kChannelX)).type == BindingWord::Type::ConstantBuffer;
    }

    // The descriptor that the literal naming the buffer stands for, if it has been loaded.
    McOperand* NamedDescriptor() const {
        if (!IsNamedBuffer()) {
            return nullptr;
        }
        return lowering_.values.GetLoweredDst(*buffer_->GetOperandDef(1), kWholeDst).operand;
    }

    // Accepts null and then records nothing, so callers can pass on the result of a load without
    // testing it.
    void Record(McInst* value) {
        if (value) {
            lowering_.values.SetLoweredDst(inst_, value->GetDst());
        }
    }

    McOperand* BufferDescriptor(int32_t number) {
        // The program's named descriptor belongs to number_ alone. ReadRow and ReadIndexed may ask
        // for the interface buffer instead, and that one has to be loaded by its own number.
        if (McOperand* named = number == number_ ? NamedDescriptor() : nullptr) {
            return named;
        }
        McInst* descriptor = LoadConstantBufferDescriptor(lowering_, static_cast<uint32_t>(number));
        // A constant buffer's descriptor that cannot be loaded ends the compilation, so the
        // callers get an operand without having to test for failure.
        if (!descriptor) {
            lowering_.compiler.Abort(ScStatus::UserDataDoesNotFit);
        }
        return descriptor->GetDst();
    }

    // The descriptor of a buffer that the program chooses while it runs. A buffer chosen by its number may be read as
    // one some buffers on, which the read names: that one's descriptor is loaded for the read alone, as others may
    // read the chosen buffer itself.
    McValue ChosenBufferDescriptor() {
        const auto further = static_cast<uint32_t>(inst_.Payload().resource.number);
        // With nothing to add, the descriptor of the chosen buffer serves as it is. Otherwise a
        // choice of 3 with 2 further asks for buffer 5.
        if (!buffer_->Is(IrOp::SetBufferIndex) || further == 0) {
            return LocateSrc(lowering_, inst_, kBufferSrc, kChannelX);
        }
        const McValue chosen = PlainSrcValue(lowering_, *buffer_, 1, kChannelX);
        return LoadIndexedResourceDescriptor(lowering_, ResourceClass::ConstantBuffers, chosen, further)->GetDst();
    }

    int32_t InterfaceBuffer() const { return static_cast<int32_t>(lowering_.client.internalBuffers.interfaces); }

    McInst* LoadTable(uint32_t entry) {
        // Resources are split over two tables at the client's count: with 16 of them, entry 15 is
        // the last of the first table and entry 18 is entry 2 of the extra ones. Samplers have a
        // single table.
        const uint32_t count = lowering_.client.resources.count;
        if (number_ == kSamplerTableBuffer) {
            return LoadResourceDescriptor(lowering_, ResourceClass::Samplers, entry);
        }
        return entry < count ? LoadResourceDescriptor(lowering_, ResourceClass::Resources, entry)
                             : LoadResourceDescriptor(lowering_, ResourceClass::ExtraResources, entry - count);
    }

    // Tries the cheapest source first: entry constants, then a buffer chosen at run time, then the
    // driver's tables, and last a load through the buffer's descriptor.
    void ReadRow(uint32_t row) {
        if (buffer_->Is(IrOp::DeclareResource) && LoadEntryConstants(row)) {
            return;
        }
        if (buffer_->Is(IrOp::SetBufferIndex, IrOp::SelectConstBuffer)) {
            const McValue descriptor = ChosenBufferDescriptor();
            if (!descriptor.operand) {
                lowering_.compiler.Abort(ScStatus::Unsupported);
            }
            // The offset is in bytes: y of row 2 lies at 4 * (1 + 4 * 2) = 36. The size covers
            // count_ dwords, so y to w take 12 bytes.
            return Record(EmitScalarLoad(lowering_, McOp::SBufferLoadDwordx, kDwordBytes * count_, descriptor.operand,
                                         kDwordBytes * (first_ + kNumChannels * row)));
        }
        if (number_ == kResourceTableBuffer || number_ == kSamplerTableBuffer) {
            return Record(LoadTable(row));
        }
        // The constant file may have a number that otherwise stands for one of the driver's
        // buffers, so this keeps its reads from being redirected below.
        const bool constantFile = lowering_.cfg.HasFlag(CfgFlag::LoadsConstFile) &&
                                  number_ == static_cast<int32_t>(lowering_.target.ConstFileBuffer());
        int32_t buffer = number_;
        uint32_t offset = kDwordBytes * (first_ + kNumChannels * row);
        if (!constantFile && number_ == kThisBuffer) {
            buffer = InterfaceBuffer();
            // Instance data lies inside the interface buffer, so its base is added to the offset
            // within the row.
            offset += lowering_.client.internalBuffers.instanceDataOffset;
        } else if (!constantFile && number_ == kFunctionTableBuffer) {
            buffer = InterfaceBuffer();
            // Replaces the offset computed above, because the table is indexed in dwords and not
            // in rows: entry 3 lies 12 bytes past its start, and first_ plays no part.
            offset = lowering_.client.internalBuffers.functionTableOffset + kDwordBytes * row;
        }
        Record(
            EmitScalarLoad(lowering_, McOp::SBufferLoadDwordx, kDwordBytes * count_, BufferDescriptor(buffer), offset));
    }

    // The constants that the client put into registers or a table of their own.
    bool LoadEntryConstants(uint32_t row) {
        // A false result means that nothing has been recorded, and ReadRow then goes on to the
        // other sources.
        if (buffer_->DstKind() != OperandKind::ConstBuffer) {
            return false;
        }
        // A shader that loads the constant file finds entry constants only for that buffer, and
        // only for its first 256 rows.
        if (lowering_.cfg.HasFlag(CfgFlag::LoadsConstFile) &&
            (row >= kConstantFileRows || number_ != static_cast<int32_t>(lowering_.target.ConstFileBuffer()))) {
            return false;
        }
        const BindingGroup* group =
            lowering_.bindings.FindClassGroup(ResourceClass::ConstantBuffers, static_cast<uint32_t>(number_));
        const BindingSlot* slot = group ? group->FindSlot(row) : nullptr;
        // The slot's dwords hold its row from the start component on; a read of others is not served by it.
        const uint32_t start = slot ? slot->startComponent : 0;
        // The whole span has to lie inside the slot. With start 1 and size 2 the slot holds y and
        // z: a read of z passes as 2 + 1 <= 3, one of z and w fails as 2 + 2 > 3. The test against
        // start also keeps the later first_ - start from wrapping around.
        if (!slot || !slot->IsKindSet() || !slot->placed || first_ < start || first_ + count_ > start + slot->size) {
            return false;
        }
        if (slot->InRegisters()) {
            // Without an entry instruction Record does nothing, and false sends the read on to the
            // buffer's descriptor.
            if (!slot->entryInst || start == 0) {
                Record(slot->entryInst);
                return slot->entryInst != nullptr;
            }
            // Channel k of a read of a row from channel first_ on is dword k - first_ of its value.
            McBuilder b = lowering_.Builder();
            const McValue entry(slot->entryInst->GetDst());
            std::array<McValue, kNumChannels> dwords;
            // Moves the span so that it begins at dword 0: with start 1 and a read of z, the
            // value's dword 1 becomes dword 0 of the merged result.
            for (uint32_t i = 0; i < count_; ++i) {
                dwords[i] = entry.Dword(first_ - start + i);
            }
            Record(b.MergeTo(McDst::Scalar(kDwordBytes * count_), std::span(dwords.data(), count_)).Def());
            return true;
        }
        McOperand* table = LoadDescriptorEntryById(lowering_, slot->parentId);
        // A table of 8 bytes is a bare address, which takes the plain scalar load; a larger
        // operand is a buffer descriptor and needs the buffer form.
        const McOp opcode = table->size == kAddressBytes ? McOp::SLoadDwordx : McOp::SBufferLoadDwordx;
        // The slot's offset is in dwords like the components: offset 6, first_ 2 and start 1 give
        // dword 7, or byte 28.
        Record(EmitScalarLoad(lowering_, opcode, kDwordBytes * count_, table,
                              kDwordBytes * (slot->offset + first_ - start)));
        return true;
    }

    // For uses that need a scalar register. The index has to be the same in all lanes, since
    // ReadFirstLane keeps the value of the first active one.
    McValue UniformIndex(McBuilder& b) {
        const McValue index = PlainSrcValue(lowering_, inst_, kIndexSrc, kChannelX);
        return index.IsVector() ? b.ReadFirstLane(index) : index;
    }

    // Makes the load and records its result, but does not insert it. The caller still has to set
    // the address and the addressing mode and then put it into the block.
    McBufferInst& TypedLoad(const McValue& descriptor) {
        McBufferInst& load = *CreateLike(lowering_, inst_, kTypedLoads[count_ - 1]).As<McBufferInst>();
        const McValue result = lowering_.Builder().Define(&load, 0, McDst::Vector(kDwordBytes * count_));
        lowering_.values.SetLoweredDst(inst_, result.operand);
        load.AssignSrc(McBufferInst::kDataSrc, descriptor);
        load.AssignSrc(McBufferInst::kScalarOffsetSrc, 0);
        // Skips the channels before the first one read, so a read from z on starts 8 bytes into
        // its row.
        load.offset = kDwordBytes * first_;
        return load;
    }

    // Rows of the driver's own constants, at an index in dwords or in rows of 16 bytes.
    void ReadInterfaceRows(const McValue& descriptor, uint32_t base, uint32_t shift) {
        McBuilder b = lowering_.Builder();
        // The index becomes a byte offset here, as the load has indexing off: index 3 gives 48
        // with a shift of 4 and 12 with a shift of 2.
        const McValue offset = b.ScalarShl(UniformIndex(b), shift);
        McBufferInst& load = TypedLoad(descriptor);
        load.AssignSrc(McBufferInst::kAddressSrc, offset);
        load.indexEnable = false;
        load.offsetEnable = true;
        // Adds to the offset that TypedLoad has set for the first channel; a plain assignment
        // would lose it.
        load.offset += base;
        b.Insert(&load);
    }

    void ReadRows(McValue descriptor) {
        McBuilder b = lowering_.Builder();
        const BindingGroup* entry =
            lowering_.bindings.FindClassGroup(ResourceClass::ConstantBuffers, static_cast<uint32_t>(number_));
        // For inline constants the value found is the address of the data and not a descriptor, so
        // one has to be built around it before the typed load can use it.
        if (lowering_.compiler.IsFlagOn(Option::DynamicConstantBuffers) &&
            buffer_->DstKind() == OperandKind::ConstBuffer && entry && entry->IsKindSet() &&
            entry->GetKind() == UserDataKind::InlineConstants) {
            descriptor = BufferOfAddress(b, descriptor, entry->size);
        }
        McBufferInst& load = TypedLoad(descriptor);
        // The index stays a row number and may differ between lanes, as the load itself multiplies
        // it by the stride: row 5 from y on is at 5 * 16 + 4 = 84 bytes.
        LowerSrc(lowering_, inst_, kIndexSrc, load, McBufferInst::kAddressSrc, kChannelX);
        load.indexEnable = true;
        load.offsetEnable = false;
        load.stride = kRowBytes;
        b.Insert(&load);
    }

    // A buffer descriptor for constants that lie at an address, `dwords` of them.
    static McValue BufferOfAddress(McBuilder& b, const McValue& address, uint32_t dwords) {
        using namespace buffer_field;
        const McValue low = b.ScalarMove(address.Dword(0));
        // The second word holds the upper address bits together with the stride. The mask clears
        // the bits above the address, so that the stride can be put in with an OR.
        const McValue high = b.ScalarOr(b.ScalarAnd(address.Dword(1), kAddressHigh.kMask), kStride(kRowBytes));
        return b.MergeTo(McDst::Scalar(kBufferDescriptorBytes),
                         {low, high, b.ScalarMove(dwords), b.ScalarMove(kRawBufferFormatWord)});
    }

    void ReadIndexed() {
        const bool selected = buffer_->Is(IrOp::SetBufferIndex, IrOp::SelectConstBuffer);
        McValue descriptor;
        if (selected) {
            // The whole descriptor, as a read of one row takes it: the source names only its first dword.
            descriptor = McValue(ChosenBufferDescriptor().operand);
        } else if (number_ == kResourceTableBuffer || number_ == kSamplerTableBuffer) {
            // The result of such a read is itself a descriptor, so the entry is recorded directly
            // and no constants are loaded.
            const ResourceClass id =
                number_ == kSamplerTableBuffer ? ResourceClass::Samplers : ResourceClass::Resources;
            McBuilder b = lowering_.Builder();
            return Record(LoadIndexedResourceDescriptor(lowering_, id, UniformIndex(b), 0));
        } else if (number_ == kThisBuffer || number_ == kFunctionTableBuffer) {
            // Both of the driver's buffers lie in the interface buffer; which part of it is read
            // is settled below by the base offset.
            descriptor = BufferDescriptor(InterfaceBuffer());
        } else {
            descriptor = BufferDescriptor(number_);
        }
        // An empty choice becomes an undefined value here, whereas ReadRow aborts on it.
        if (!descriptor) {
            descriptor = GetUndefinedValue(lowering_);
        }
        if (number_ == kThisBuffer) {
            // The shift of 4 makes the index count rows of 16 bytes; the function table below uses
            // 2 and counts dwords.
            return ReadInterfaceRows(descriptor, lowering_.client.internalBuffers.instanceDataOffset, 4);
        }
        if (number_ == kFunctionTableBuffer) {
            return ReadInterfaceRows(descriptor, lowering_.client.internalBuffers.functionTableOffset, 2);
        }
        ReadRows(descriptor);
    }

    // Unlike TypedLoad this also inserts the load, so whatever a caller computes for it afterwards
    // has to be placed before it.
    McBufferInst& LoadTypedRows(const McValue& descriptor, bool indexEnable, bool offsetEnable) {
        McBufferInst& load = TypedLoad(descriptor);
        LowerSrc(lowering_, inst_, kIndexSrc, load, McBufferInst::kAddressSrc, kChannelX);
        load.indexEnable = indexEnable;
        load.offsetEnable = offsetEnable;
        load.stride = kRowBytes;
        lowering_.Builder().Insert(&load);
        return load;
    }

    void ReadThroughLayout() {
        // Without a naming literal the number says nothing about which driver buffer is meant, so
        // the switch below is reached only by named buffers.
        if (!IsNamedBuffer()) {
            return ReadSelectedBuffer();
        }
        switch (number_) {
        case kResourceTableBuffer:
        case kSamplerTableBuffer: return ReadTableEntry();
        case kFunctionTableBuffer:
        case kThisBuffer: return ReadInterfaceThroughLayout();
        case kResourceInfoBuffer: {
            McInst* descriptor = LoadInternalConstantDescriptor(lowering_, InternalConstantDescriptor::ResourceInfo);
            // A scalar load whose offset comes from first_ alone; the row does not enter into it.
            return Record(EmitScalarLoad(lowering_, McOp::SBufferLoadDwordx, kDwordBytes * count_, descriptor->GetDst(),
                                         kDwordBytes * first_));
        }
        case kSamplePositionBuffer:
            // Indexing is on and the offset operand off, so the index source counts rows. The
            // cases below do the same with other descriptors.
            LoadTypedRows(LoadInternalDescriptor(lowering_, InternalDescriptor::SamplePositions), true, false);
            return;
        case kTessParamBuffer:
            LoadTypedRows(LoadInternalConstantDescriptor(lowering_, InternalConstantDescriptor::TessParameters), true,
                          false);
            return;
        default:
            LoadTypedRows(LoadInternalConstantDescriptor(lowering_, InternalConstantDescriptor::Others), true, false);
            return;
        }
    }

    // A descriptor of the range's table: the value is the address of the table that holds the range.
    void ReadTableEntry() {
        const ResourceClass id = number_ == kSamplerTableBuffer ? ResourceClass::Samplers : ResourceClass::Resources;
        // The index source names the range, and one that is not a literal is taken as range 0.
        const BindingGroup* range = lowering_.bindings.FindClassGroup(id, index_.value_or(0));
        if (!range || !range->placed) {
            lowering_.compiler.Abort(ScStatus::UserDataDoesNotFit);
        }
        // A range in registers has its value at hand already; otherwise the address comes from the
        // table that holds the entry.
        if (range->InRegisters()) {
            return Record(range->entryInst);
        }
        lowering_.values.SetLoweredDst(inst_, LoadDescriptorEntryById(lowering_, range->parentId));
    }

    void ReadInterfaceThroughLayout() {
        const bool instanceData = number_ == kThisBuffer;
        McInst* descriptor =
            LoadInternalConstantDescriptor(lowering_, instanceData ? InternalConstantDescriptor::InstanceData
                                                                   : InternalConstantDescriptor::FunctionTable);
        // Loaded with the offset operand on, so the address is in bytes, but at this point it is
        // still the unscaled index; the rest of the method corrects that. No base is added as in
        // ReadInterfaceRows, since each part has a descriptor of its own.
        McBufferInst& load = LoadTypedRows(descriptor, false, true);
        // The load is in the block already, so the scaling has to go in front of it and not at the
        // end.
        McBuilder before = McBuilder::Before(&load);
        McValue index = load.Src(McBufferInst::kAddressSrc);
        if (index.IsVector()) {
            index = before.ReadFirstLane(index);
        }
        // Index 3 becomes byte 48 of the instance data or byte 12 of the function table.
        load.AssignSrc(McBufferInst::kAddressSrc, before.ScalarShl(index, instanceData ? 4 : 2));
    }

    // A buffer of a range, chosen by its index in the range.
    void ReadSelectedBuffer() {
        // The second source of the buffer's definition tells the range, whose group decides
        // whether the value is a descriptor or the constants themselves.
        const ScInst* range = buffer_->GetOperandDef(kIndexSrc);
        const BindingGroup* entry =
            range ? lowering_.bindings.FindClassGroup(ResourceClass::ConstantBuffers,
                                                      static_cast<uint32_t>(std::max(range->DstNumber(), 0)))
                  : nullptr;
        McValue descriptor = LocateSrc(lowering_, inst_, kBufferSrc, kChannelX);
        if (!descriptor) {
            lowering_.compiler.Abort(ScStatus::Unsupported);
        }
        if (!entry || entry->GetKind() != UserDataKind::InlineConstants) {
            // The located source may stand for just one dword, so the whole operand is passed when
            // there is one.
            LoadTypedRows(descriptor.operand ? McValue(descriptor.operand) : descriptor, true, false);
            return;
        }
        // The constants themselves are in registers, or at the address that the value is.
        const uint32_t offset = kDwordBytes * (first_ + kNumChannels * index_.value_or(0));
        McBuilder b = lowering_.Builder();
        McValue constants;
        // Row 1 from z on gives an offset of 4 * (2 + 4) = 24 bytes. In memory the entry's own
        // offset is added, so 8 dwords make it 56; in registers the 24 bytes are the start of the
        // slice.
        if (!entry->InRegisters()) {
            constants = EmitScalarLoad(lowering_, McOp::SLoadDwordx, kDwordBytes * count_, descriptor.operand,
                                       offset + kDwordBytes * entry->offset);
        } else {
            constants = McValue(descriptor.operand).Slice(offset, kDwordBytes * count_);
        }
        // Brings both cases into a vector register, the same kind that the typed loads give.
        const McValue value = b.MergeTo(McDst::Vector(kDwordBytes * count_), {constants});
        lowering_.values.SetLoweredDst(inst_, value.operand);
    }

    HwStageLowering& lowering_;
    const ScInst& inst_;
    // Stays ahead of number_, whose initializer reads it; members are initialized in the order of
    // their declaration.
    const ScInst* buffer_;
    const int32_t number_;
    const std::optional<uint32_t> index_;
    uint32_t first_ = 0;
    // Between 1 and 4 once the constructor is done, so count_ - 1 is a valid index into
    // kTypedLoads.
    uint32_t count_ = 1;
};

uint32_t AddressedDescriptorBytes(const ScInst& inst) {
    // The index literal selects the kind of descriptor: 0 gives 32 bytes and 1 gives 16. Another
    // literal, or an index that is no literal and so becomes ~0u, gives 0, on which the caller
    // aborts.
    switch (SrcLiteral(inst, kIndexSrc).value_or(~0u)) {
    case 0: return kImageDescriptorBytes;
    case 1: return kBufferDescriptorBytes;
    default: return 0;
    }
}

}  // namespace

void LowerConstantLoad(HwStageLowering& lowering, const ScInst& inst) {
    const OperandKind kind = inst.SrcKind(kBufferSrc);
    // Buffers named directly and those chosen at run time both go through ConstantRead. For other
    // kinds of source, a result is recorded only when the instruction is flagged as having its
    // descriptor as a value and the address has a definition.
    if (kind == OperandKind::ConstBuffer || kind == OperandKind::ControlFlowIndex) {
        return ConstantRead(lowering, inst).Run();
    }
    const ScInst* address = inst.GetOperandDef(kBufferSrc);
    if (inst.HasFlag(InstFlag::DescriptorIsValue) && address) {
        const uint32_t bytes = AddressedDescriptorBytes(inst);
        if (bytes == 0) {
            lowering.compiler.Abort(ScStatus::Unsupported);
        }
        McInst* descriptor = LoadDescriptorFromAddressValue(lowering, *address, bytes);
        lowering.values.SetLoweredDst(inst, descriptor->GetDst());
    }
}

}  // namespace yub::sc
