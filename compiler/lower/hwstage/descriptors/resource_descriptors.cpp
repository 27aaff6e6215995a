// A binding either has a record of its own in the client's layout or lies in the table of its class. The record's
// kind tells the shape of what it holds: a descriptor, a table of them (perhaps split into chunks that a table of
// addresses reaches), or a block whose first element is such a table.

#include "compiler/lower/hwstage/descriptors/resource_descriptors.h"

#include <bit>

#include "compiler/include/hw/buffer_descriptor.h"
#include "compiler/ir/cfg.h"
#include "compiler/ir/opcodes/op_sets.h"
#include "compiler/lower/hwstage/bindings/resource_classes.h"
#include "compiler/lower/hwstage/bindings/user_data_layout.h"
#include "compiler/lower/hwstage/descriptors/ir_bindings.h"
#include "compiler/lower/hwstage/descriptors/scalar_loads.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/operands/destinations.h"
#include "compiler/lower/hwstage/operands/sources.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mc/target/mc_target.h"

namespace yub::sc {
namespace {

// Sizes of what a scalar load fetches: a 64-bit address, a four-dword buffer or sampler
// descriptor, and an eight-dword image descriptor. An address size of 8 also tells a plain table
// from one that is read through a buffer descriptor.
constexpr uint32_t kAddressBytes = 8;
constexpr uint32_t kBufferBytes = 16;
constexpr uint32_t kImageBytes = 32;
// A descriptor whose first 16 bytes are an image's, and whose next 16 those of the counter of an append buffer.
constexpr uint32_t kCounterDescriptorOffset = 16;
// The record counts that BuildBufferDescriptor writes where the client gives only an address: 4096
// for constant buffers and 16384 for other buffers, before the hardware's factor of four.
constexpr uint32_t kConstantBufferRecords = 0x1000;
constexpr uint32_t kBufferRecords = 0x4000;

// How many loads lie between an entry's value and the descriptor. The switches below choose their
// chain of loads by it.
enum class Shape : uint8_t {
    Descriptor,
    Table,              // Of descriptors; the class's chunk size may split it.
    TableOrDescriptor,  // A table to a binding known when compiling, the descriptor itself to an index.
    IndirectTable,      // The first element of the block is the table.
};

Shape ShapeOf(UserDataKind kind) {
    using enum UserDataKind;
    // The comparison rests on the order of the enumerators: a kind that is added between these two
    // becomes a table here.
    if (kind >= ResourceTable && kind <= InternalTable) {
        return Shape::Table;
    }
    if (kind == Table) {
        return Shape::TableOrDescriptor;
    }
    return IsIndirectTableKind(kind) ? Shape::IndirectTable : Shape::Descriptor;
}

// Only these four classes take a chunk size from the client; the others get a default shape.
ScBindingTableShape ChunksOf(const HwStageLowering& lowering, ResourceClass id) {
    switch (id) {
    case ResourceClass::Resources: return lowering.client.resources;
    case ResourceClass::Samplers: return lowering.client.samplers;
    case ResourceClass::Uavs: return lowering.client.uavs;
    case ResourceClass::ConstantBuffers: return lowering.client.constantBuffers;
    default: return {};
    }
}

// What the entry of a table holds: its address, a short one to be widened, or the buffer descriptor that it is read
// through.
uint32_t TableValueBytes(const BindingRecord& entry) {
    // Entry sizes count dwords. A size of 1 loads 4 bytes, which the caller must widen before
    // using them as an address; a size of 4 loads a 16-byte descriptor, and anything else an
    // 8-byte address.
    switch (entry.size) {
    case 1: return 4;
    case 4: return kBufferBytes;
    default: return kAddressBytes;
    }
}

// One chunk that holds the whole table is no split: 128 bindings in chunks of 128 are read
// directly, while chunks of 32 need the extra load of a chunk's address.
bool IsSplit(const ScBindingTableShape& shape) {
    return shape.chunkSize != 0 && shape.chunkSize != shape.count;
}

// The two loads take different bases, a 16-byte buffer descriptor or a 64-bit address, so the flag
// must match the value that the load is given as its table.
McOp TableLoadOpcode(bool throughBuffer) {
    return throughBuffer ? McOp::SBufferLoadDwordx : McOp::SLoadDwordx;
}

// Callers use the reference without a check, because a class that the layout lacks aborts the
// compile here.
const BindingClass& RequireClass(const HwStageLowering& lowering, ResourceClass id) {
    const BindingClass* root = lowering.bindings.FindClass(id);
    if (!root) {
        lowering.compiler.Abort(ScStatus::UserDataDoesNotFit);
    }
    return *root;
}

// What one descriptor of the binding needs: buffers and short images need only half of an image's.
uint32_t BindingDescriptorBytes(const HwStageLowering& lowering, ResourceClass id, uint32_t binding) {
    // The class's size is the fallback, also for a resource whose number lies beyond the declared
    // table. With short image descriptors a Texture2D loads 16 bytes, while a Texture3D still
    // loads the full size. Only the load shrinks: the distance between bindings stays that of the
    // class.
    const uint32_t bytes = ClassDescriptorBytes(lowering, id);
    if (id == ResourceClass::Resources && binding < lowering.cfg.resourceTable.size()) {
        const IlDimension dimension = lowering.cfg.resourceTable[binding].dimension;
        const bool isShort = (dimension == IlDimension::Texture1D || dimension == IlDimension::Texture2D) &&
                             lowering.client.flags.Has(ShaderFlag::ShortImageDescriptors);
        return dimension == IlDimension::Buffer || isShort ? kBufferBytes : bytes;
    }
    if (id == ResourceClass::Uavs) {
        const ResourceDecl decl = lowering.cfg.uavDecls.ValueAt(static_cast<int32_t>(binding));
        return decl.layout == ResourceLayout::Typed && decl.dimension != IlDimension::Buffer ? bytes : kBufferBytes;
    }
    return bytes;
}

// Multiplies by a constant: a shift where it is a power of two.
McValue ScaleScalar(McBuilder& b, const McValue& value, uint32_t factor) {
    // An immediate is folded and emits nothing. Otherwise a factor of 32 becomes a shift by 5, and
    // one of 24 a multiplication, as Log2IfPowerOfTwo returns 32 for it.
    if (value.IsImmediate()) {
        return static_cast<uint32_t>(value.bits) * factor;
    }
    const uint32_t shift = Log2IfPowerOfTwo(factor);
    return shift < 32 ? b.ScalarShl(value, shift) : b.ScalarMul(value, factor);
}

// A vector register that a move of a constant defines stands for the constant.
McValue ConstantIfMoved(const McValue& value) {
    // Seeing through the move keeps the offset an immediate, so that no lane has to be read and no
    // arithmetic is emitted for an index that is known.
    const McInst* def = value.Def();
    if (value.IsVector() && def && def->Is(McOp::VMovB32) && def->SrcIsImm(0)) {
        return def->SrcImm(0);
    }
    return value;
}

// Reads the value of the first active lane, which is right only where the active lanes agree.
// IndexArithmetic therefore asks its uniform flag first, while LoadIndexedResourceDescriptor
// relies on its caller for that.
McValue MakeUniform(McBuilder& b, const McValue& value) {
    return value.IsVector() ? b.ReadFirstLane(value) : value;
}

// The index of the binding in the table of its range, in bytes, where the lanes may differ.
class IndexArithmetic {
public:
    IndexArithmetic(HwStageLowering& lowering, McValue index, bool uniform)
        : b_(lowering.Builder()), index_(ConstantIfMoved(index)), uniform_(uniform) {}

    // Size and offset of the entry count dwords, the result bytes. Index 5 in a range that starts
    // at binding 3, with 8-dword descriptors at dword 16, gives (5 - 3) * 32 + 64 = 128. The
    // result is a vector only if the index is one and the access is marked non-uniform;
    // GetResourceDescriptor chooses between a scalar load and a per-lane access by that.
    McValue Offset(const BindingRecord& entry, uint32_t firstBinding) {
        if (index_.IsImmediate()) {
            return (static_cast<uint32_t>(index_.bits) - firstBinding) * 4 * entry.size + 4 * entry.offset;
        }
        McValue offset = index_;
        if (firstBinding != 0) {
            offset = offset.IsVector() ? b_.Emit(McOp::VSubI32, offset, firstBinding)
                                       : b_.Emit(McOp::SSubI32, offset, firstBinding);
        }
        // Done before the scaling, so that the multiplication and the addition below are scalar
        // too.
        if (uniform_) {
            offset = MakeUniform(b_, offset);
        }
        const bool stillVector = offset.IsVector();
        offset = stillVector ? b_.Emit(McOp::VMulLoI32, offset, 4 * entry.size) : b_.ScalarMul(offset, 4 * entry.size);
        if (entry.offset != 0) {
            offset = stillVector ? b_.Emit(McOp::VAddI32, offset, 4 * entry.offset)
                                 : b_.Emit(McOp::SAddI32, offset, 4 * entry.offset);
        }
        return offset;
    }

    // Lets the caller go on emitting with the builder that made the offset.
    McBuilder& Builder() { return b_; }

private:
    McBuilder b_;
    McValue index_;
    bool uniform_;
};

// What GetResourceDescriptor needs of an access: the class and the key find the group, and the
// bytes say how much of the descriptor to load. One made by default is not known, which ends the
// lookup with null.
struct BindingOfAccess {
    ResourceClass id = ResourceClass::Resources;
    bool known = false;  // Whether it names a class that has descriptors.
    uint32_t key = 0;
    uint32_t bytes = 0;
};

// A size or info query counts only when its resource is flagged as a UAV; without the flag it is
// looked up through its binder, as a read is.
bool IsUnorderedAccess(const ScInst& inst) {
    const bool isQuery = IsResInfoOp(inst.Opcode()) || IsBufferInfoOp(inst.Opcode());
    return inst.HasOpFlag(OpFlag::UavLoad, OpFlag::UavWrite, OpFlag::UavLoadRaw) || inst.IsAppendConsume() ||
           (isQuery && inst.HasResourceFlag(ResourceFlag::Uav));
}

// Loads and writes go by their declaration: only a typed view that is not a buffer needs 32 bytes.
// Among the rest, image queries take 32 bytes, and buffer queries and counters 16.
uint32_t UavDescriptorBytes(const ScInst& inst) {
    if (inst.HasOpFlag(OpFlag::UavLoad, OpFlag::UavWrite, OpFlag::UavLoadRaw)) {
        const ResourceDecl decl = inst.UavDecl();
        return decl.layout == ResourceLayout::Typed && decl.dimension != IlDimension::Buffer ? kImageBytes
                                                                                             : kBufferBytes;
    }
    return IsResInfoOp(inst.Opcode()) ? kImageBytes : kBufferBytes;
}

// The kind of the destination decides the class and the size, since the instruction has no
// declaration to ask. The key is the range in the x component of the binding source; one that does
// not lead to a literal counts as range 0.
BindingOfAccess DescriptorInstBinding(const ScInst& load) {
    BindingOfAccess binding{.known = true};
    switch (load.DstKind()) {
    case OperandKind::ImageDescriptor: binding = {ResourceClass::Resources, true, 0, kImageBytes}; break;
    case OperandKind::SamplerDescriptor: binding = {ResourceClass::Samplers, true, 0, kBufferBytes}; break;
    case OperandKind::BufferDescriptor: binding = {ResourceClass::Resources, true, 0, kBufferBytes}; break;
    case OperandKind::ImageUavDescriptor: binding = {ResourceClass::Uavs, true, 0, kImageBytes}; break;
    case OperandKind::BufferUavDescriptor: binding = {ResourceClass::Uavs, true, 0, kBufferBytes}; break;
    default: return {};
    }
    binding.key = BindingRangeOf(load, load.opInfo->SrcIndexC(load)).value_or(0);
    return binding;
}

// `table` reads a constant buffer that stands for a table of descriptors.
BindingOfAccess TableReadBinding(const ScInst& access, const ScInst& table) {
    const ScInst* buffer = table.GetOperandDef(1);
    const int32_t number = buffer ? buffer->DstNumber() : -1;
    if (number != kResourceTableBuffer && number != kSamplerTableBuffer) {
        return {};
    }
    const bool isSampler = number == kSamplerTableBuffer;
    // The range test depends on the order of the opcodes: the buffer loads must stay between these
    // two for their descriptors to be loaded as 16 bytes.
    const bool readsBuffer = IsInRange(access.Opcode(), IrOp::BufferLoadFormat, IrOp::BufferLoadStructuredIndexed) ||
                             IsBufferInfoOp(access.Opcode());
    return {isSampler ? ResourceClass::Samplers : ResourceClass::Resources, true, SrcLiteral(table, 2).value_or(0),
            isSampler || readsBuffer ? kBufferBytes : kImageBytes};
}

}  // namespace

uint32_t ClassDescriptorBytes(const HwStageLowering& lowering, ResourceClass id) {
    const uint32_t dwords = DefaultGroupSize(id, lowering.client);
    // Scalar loads come in widths of 4 and 8 dwords but none between, so groups of 5 to 8 dwords
    // load 32 bytes. A group of 4 loads 16.
    return dwords >= 5 && dwords <= 8 ? kImageBytes : 4 * dwords;
}

// Loads the descriptor of a binding whose number is known when compiling. It picks the record,
// gets the record's value from registers or from the parent table, then follows the shape down to
// the descriptor. With `after`, the loads are placed behind that instruction, each behind the one
// it reads; without it, they go where the load helpers put them. Null means a constant buffer that
// has slots but no descriptor.
McInst* LoadResourceDescriptor(HwStageLowering& lowering, ResourceClass id, uint32_t binding, McInst* after) {
    const BindingClass& root = RequireClass(lowering, id);
    const BindingGroup* own = root.FindGroup(binding);
    const BindingRecord* entry = &root;
    // A placed record of the binding's own wins over the class's table.
    if (own && own->IsRegisterClassBinding() && own->placed) {
        entry = own;
    } else if (own && id == ResourceClass::ConstantBuffers && !own->IsKindSet() && !own->slots.Empty()) {
        return nullptr;
    }
    // The stride comes from the class's group size and not from `bytes`, which may be half of it
    // for short descriptors.
    const uint32_t stride = 4 * DefaultGroupSize(id, lowering.client);
    const uint32_t bytes = BindingDescriptorBytes(lowering, id, binding);

    McInst* value = nullptr;
    if (entry->InRegisters()) {
        value = LoadEntryValue(lowering, entry);
    } else {
        // Behind the loads of the tables above, which it reads.
        McOperand* parent = LoadDescriptorEntryBehind(lowering, entry->parentId, after);
        // Such constants lie in the parent itself, so its definition is the answer and nothing
        // more is loaded.
        if (lowering.compiler.IsFlagOn(Option::DynamicConstantBuffers) && entry == own &&
            entry->GetKind() == UserDataKind::InlineConstants) {
            return parent->def;
        }
        const bool isTable = ShapeOf(entry->GetKind()) != Shape::Descriptor;
        // The parent's size tells what it is: 8 bytes are a plain address, any other size is read
        // as a buffer descriptor. The entry's offset counts dwords, so dword 6 is read at byte 24.
        value = EmitScalarLoad(lowering, TableLoadOpcode(parent->size != kAddressBytes),
                               isTable ? TableValueBytes(*entry) : bytes, parent, 4 * entry->offset, after);
        // A one-dword table address lacks its upper half, which the loads below need in their
        // base.
        if (isTable && entry->size == 1) {
            value = WidenAddress32To64(lowering, value);
        }
    }
    // Each load reads the one before it, so a placed one goes behind that.
    const auto next = [&](McInst* load) { return after ? load : nullptr; };

    switch (ShapeOf(entry->GetKind())) {
    case Shape::Table:
    case Shape::TableOrDescriptor: {
        const ScBindingTableShape shape = ChunksOf(lowering, id);
        if (!IsSplit(shape)) {
            // Binding 3 with a stride of 32 bytes is read at byte 96.
            return EmitScalarLoad(lowering, TableLoadOpcode(root.isBufferDescriptor), bytes, value->GetDst(),
                                  binding * stride, next(value));
        }
        // The first load gets the chunk's address, the second the descriptor in it. With chunks of
        // 32 and a stride of 32 bytes, binding 70 lies in chunk 2, whose address is at byte 16,
        // and is its element 6, at byte 192.
        McInst* chunk = EmitScalarLoad(lowering, McOp::SLoadDwordx, kAddressBytes, value->GetDst(),
                                       binding / shape.chunkSize * kAddressBytes, next(value));
        return EmitScalarLoad(lowering, McOp::SLoadDwordx, bytes, chunk->GetDst(), binding % shape.chunkSize * stride,
                              chunk);
    }
    case Shape::IndirectTable: {
        // The block and the table behind it may be reached in different ways, so each load has its
        // own flag: isBufferDescriptor for the block, holdsBufferDescriptors for the table that
        // its first element names.
        McInst* first =
            EmitScalarLoad(lowering, TableLoadOpcode(root.isBufferDescriptor),
                           root.holdsBufferDescriptors ? kBufferBytes : kAddressBytes, value->GetDst(), 0, next(value));
        return EmitScalarLoad(lowering, TableLoadOpcode(root.holdsBufferDescriptors), bytes, first->GetDst(),
                              binding * stride, first);
    }
    // The value is already the descriptor.
    case Shape::Descriptor: break;
    }
    return value;
}

McInst* LoadConstantBufferDescriptor(HwStageLowering& lowering, uint32_t binding, McInst* after) {
    // Counted before the load, so a request that comes back null counts as well.
    ++lowering.descriptors.constantBufferLoads;
    return LoadResourceDescriptor(lowering, ResourceClass::ConstantBuffers, binding, after);
}

// The run-time counterpart of LoadResourceDescriptor. It goes through the class's root record
// only, and the index must be the same in all active lanes. Zero `bytes` stands for the size of
// the class. Where the root holds no table for an index to pick from, its value is returned and
// the index plays no part.
McInst* LoadIndexedResourceDescriptor(HwStageLowering& lowering, ResourceClass id, McValue index, uint32_t rangeBase,
                                      uint32_t bytes) {
    const BindingClass& root = RequireClass(lowering, id);
    const uint32_t stride = 4 * DefaultGroupSize(id, lowering.client);
    bytes = bytes != 0 ? bytes : ClassDescriptorBytes(lowering, id);

    McBuilder b = lowering.Builder();
    // The constant is looked for first, as an index that is known needs no lane read and lets the
    // offsets below fold.
    index = MakeUniform(b, ConstantIfMoved(index));
    if (rangeBase > 0) {
        index = index.IsImmediate() ? McValue(static_cast<uint32_t>(index.bits) + rangeBase)
                                    : b.Emit(McOp::SAddI32, index, rangeBase);
    }
    McOperand* table = LoadEntryValue(lowering, &root)->GetDst();

    switch (ShapeOf(root.GetKind())) {
    case Shape::Table: {
        const ScBindingTableShape shape = ChunksOf(lowering, id);
        if (!IsSplit(shape)) {
            return b.EmitInst(TableLoadOpcode(root.isBufferDescriptor), {McDst::Scalar(bytes)},
                              {table, ScaleScalar(b, index, stride), 0});
        }
        const uint32_t chunkShift = Log2IfPowerOfTwo(shape.chunkSize);
        // A shift and a mask stand in for division and remainder here, which works only for powers
        // of two. LoadResourceDescriptor divides while compiling and has no such limit.
        if (chunkShift == 32) {
            lowering.compiler.Abort(ScStatus::UserDataDoesNotFit);
        }
        const uint32_t elementShift = root.isBufferDescriptor ? 4 : 3;
        const McValue chunkOffset = index.IsImmediate()
                                        ? McValue((static_cast<uint32_t>(index.bits) >> chunkShift) << elementShift)
                                        : b.ScalarShl(b.ScalarShr(index, chunkShift), elementShift);
        McInst* chunk = b.EmitInst(TableLoadOpcode(root.isBufferDescriptor),
                                   {McDst::Scalar(root.holdsBufferDescriptors ? kBufferBytes : kAddressBytes)},
                                   {table, chunkOffset, 0});
        // The part of the index inside its chunk: with chunks of 32, index 70 leaves 70 & 31 = 6,
        // while the shift above gave chunk 2.
        const McValue within = index.IsImmediate() ? McValue(static_cast<uint32_t>(index.bits) & (shape.chunkSize - 1))
                                                   : b.ScalarAnd(index, shape.chunkSize - 1);
        return b.EmitInst(TableLoadOpcode(root.holdsBufferDescriptors), {McDst::Scalar(bytes)},
                          {chunk->GetDst(), ScaleScalar(b, within, stride), 0});
    }
    case Shape::IndirectTable: {
        // The block's first element is the table, in which the index counts as in a table of the class.
        McInst* first =
            b.EmitInst(TableLoadOpcode(root.isBufferDescriptor),
                       {McDst::Scalar(root.holdsBufferDescriptors ? kBufferBytes : kAddressBytes)}, {table, 0, 0});
        return b.EmitInst(TableLoadOpcode(root.holdsBufferDescriptors), {McDst::Scalar(bytes)},
                          {first->GetDst(), ScaleScalar(b, index, stride), 0});
    }
    case Shape::TableOrDescriptor:
    case Shape::Descriptor: break;
    }
    return table->def;
}

// For an index that differs between lanes: returns the one table that all lanes share and sets
// `offset` to each lane's byte offset in it. Null means that the class has no table to index, and
// `offset` is then left as it was.
McOperand* LaneIndexedResourceTable(HwStageLowering& lowering, ResourceClass id, const McValue& index,
                                    McValue& offset) {
    const BindingClass& root = RequireClass(lowering, id);
    const uint32_t stride = 4 * DefaultGroupSize(id, lowering.client);
    McOperand* table = LoadEntryValue(lowering, &root)->GetDst();
    McBuilder b = lowering.Builder();
    switch (ShapeOf(root.GetKind())) {
    case Shape::Table:
        // A chunk is picked by the index too, and its own address would differ between lanes.
        if (IsSplit(ChunksOf(lowering, id))) {
            lowering.compiler.Abort(ScStatus::Unsupported);
        }
        break;
    case Shape::IndirectTable:
        table = b.EmitInst(TableLoadOpcode(root.isBufferDescriptor),
                           {McDst::Scalar(root.holdsBufferDescriptors ? kBufferBytes : kAddressBytes)}, {table, 0, 0})
                    ->GetDst();
        break;
    case Shape::TableOrDescriptor:
    case Shape::Descriptor: return nullptr;
    }
    const uint32_t shift = Log2IfPowerOfTwo(stride);
    // Vector arithmetic, since each lane has its own index. With a stride of 32 bytes, a lane with
    // index 3 gets 96.
    offset = shift < 32 ? b.Shl(index, shift) : b.Emit(McOp::VMulLoI32, index, stride);
    return table;
}

// 32 marks a value that is no power of two, zero included; no shift of a 32-bit value reaches it,
// so callers can test for `shift < 32`.
uint32_t Log2IfPowerOfTwo(uint32_t value) {
    return std::has_single_bit(value) ? static_cast<uint32_t>(std::countr_zero(value)) : 32;
}

// Finds the descriptor that an access uses and, given the machine access, puts it into its
// sources. Null is not always a failure: it is also the answer for an unknown binding, for kinds
// that are not loaded here, and for an index that differs between lanes, where the access has
// received the table and the offset instead. A source number of 0 or less means that there is
// none.
McInst* GetResourceDescriptor(HwStageLowering& lowering, const ScInst& inst, int bindingSrc, int indexSrc,
                              McInst* access) {
    const bool isDescriptorInst = inst.Is(IrOp::LoadDescriptor);
    const bool isConstantBuffer = inst.Is(IrOp::SelectConstBuffer);
    const bool isUnordered = !isDescriptorInst && !isConstantBuffer && IsUnorderedAccess(inst);
    const ScInst* binder = bindingSrc > 0 ? inst.GetOperandDef(bindingSrc) : nullptr;

    BindingOfAccess binding;
    if (isDescriptorInst) {
        binding = DescriptorInstBinding(inst);
    } else if (isConstantBuffer) {
        binding = {ResourceClass::ConstantBuffers, binder != nullptr, binder ? uint32_t(binder->DstNumber()) : 0,
                   kBufferBytes};
    } else if (isUnordered) {
        // Appends and consumes keep the number of their UAV in the payload.
        const int32_t number = inst.IsAppendConsume() ? inst.Payload().resource.number : inst.ResourceIndex();
        binding = {ResourceClass::Uavs, true, static_cast<uint32_t>(number), UavDescriptorBytes(inst)};
    } else if (binder) {
        binding = TableReadBinding(inst, *binder);
    }
    if (!binding.known) {
        return nullptr;
    }

    BindingGroup* entry = lowering.bindings.FindClassGroup(binding.id, binding.key);
    // A group without a place in the user data has nothing to load from, so the compile ends.
    if (!entry || !entry->placed) {
        lowering.compiler.Abort(ScStatus::UserDataDoesNotFit);
    }

    // The index names a binding of the range; without one the access takes its first.
    McValue index = entry->firstBinding;
    // A descriptor load has both in one source: the range in x, which made the key, and the index
    // in y.
    if (isDescriptorInst) {
        index = LocateSrc(lowering, inst, inst.opInfo->SrcIndexC(inst), kChannelY);
    } else if (indexSrc > 0) {
        index = LocateSrc(lowering, inst, indexSrc, kChannelX);
    }
    if (!index) {
        index = GetUndefinedValue(lowering);
    }

    const UserDataKind kind = entry->GetKind();
    McInst* descriptor = nullptr;
    if (entry->InRegisters()) {
        descriptor = entry->entryInst;
        // Two dwords are only an address. The full descriptor is built once and stored back with a
        // size of 4, so that later accesses find it ready and do not build on top of it.
        if (entry->size == 2 && kind != UserDataKind::InlineConstants) {
            descriptor = BuildBufferDescriptor(lowering, *entry, descriptor, descriptor, inst);
            entry->entryInst = descriptor;
            entry->SetSize(4);
        }
    } else if (kind == UserDataKind::InlineConstants) {
        // Inline constants have no descriptor; the access gets what the binder was lowered to, or
        // null if it was not.
        const McOperand* value = binder ? lowering.values.GetLoweredDst(*binder, kWholeDst).operand : nullptr;
        return value ? value->def : nullptr;
    } else {
        using enum UserDataKind;
        if (kind != Resource && kind != Sampler && kind != ConstantBuffer && kind != Uav) {
            return nullptr;
        }
        const bool isSampler = binding.id == ResourceClass::Samplers;
        // Lanes are taken to agree unless the instruction is flagged, with separate flags for
        // samplers and resources.
        const bool uniform = !inst.HasFlag(isSampler ? InstFlag::NonUniformSampler : InstFlag::NonUniformResource);
        IndexArithmetic arithmetic(lowering, index, uniform);
        McValue offset = arithmetic.Offset(*entry, entry->firstBinding);
        McBuilder& b = arithmetic.Builder();

        // The binder's value is the table that its range lies in, unless it has not been lowered.
        McOperand* table = nullptr;
        if (binder && !isUnordered && !isDescriptorInst) {
            table = lowering.values.GetLoweredDst(*binder, kWholeDst).operand;
        }
        // Descriptor loads and UAV accesses leave the table null on purpose, so they reach it
        // through the group's parent.
        if (!table) {
            table = LoadDescriptorEntryById(lowering, entry->parentId);
        } else if (table->size == 4) {
            // The sample maps' tables lie in memory whose upper address half is a separate one.
            const bool sampleMap = inst.Opcode() == IrOp::LoadSampleMap || inst.Opcode() == IrOp::LoadSampleMapIndexed;
            const uint32_t high = sampleMap ? lowering.client.tableAddressHigh2 : lowering.client.tableAddressHigh;
            table = b.MergeTo(McDst::Scalar(kAddressBytes), {table, high}).operand;
        }

        if (!offset.IsVector()) {
            uint32_t bytes = binding.bytes;
            // The counter's descriptor lies 16 bytes behind the start of the binding's: for a
            // binding at byte 64 the load takes 16 bytes from byte 80.
            if (inst.IsAppendConsume()) {
                offset = offset.IsImmediate() ? McValue(static_cast<uint32_t>(offset.bits) + kCounterDescriptorOffset)
                                              : b.Emit(McOp::SAddI32, offset, kCounterDescriptorOffset);
                bytes = kBufferBytes;
            }
            // An entry of two dwords holds only an address, so 8 bytes are loaded and the rest of
            // the descriptor is built around them.
            descriptor = EmitScalarLoadRegOffset(lowering, entry->size == 2 ? kAddressBytes : bytes, table, offset);
            if (entry->size == 2) {
                descriptor = BuildBufferDescriptor(lowering, *entry, descriptor, descriptor, inst);
            }
        } else {
            // No single scalar load can serve lanes that differ. The offset and the table go into
            // a pair of sources of the access, which must therefore exist already.
            if (!access) {
                lowering.compiler.Abort(ScStatus::Unsupported);
            }
            const int position = isSampler ? access->SamplerSrcIndex() : access->ResourceSrcIndex();
            const int pair = isSampler ? access->SamplerPairSrcIndex() : access->ResourcePairSrcIndex();
            access->AssignSrc(static_cast<uint32_t>(position), offset);
            access->AssignSrc(static_cast<uint32_t>(pair), table);
            return nullptr;
        }
    }

    if (access) {
        const bool isSampler = binding.id == ResourceClass::Samplers;
        // A constant buffer's descriptor is only returned; the caller decides where it goes.
        if (binding.id != ResourceClass::ConstantBuffers) {
            const int position = isSampler ? access->SamplerSrcIndex() : access->ResourceSrcIndex();
            access->AssignSrc(static_cast<uint32_t>(position), descriptor);
        }
        // The pair source holds a table only for a per-lane offset. With a whole descriptor it is
        // set to 0, which keeps the two forms apart; a negative index means that the access has no
        // such source.
        if (access->SamplerPairSrcIndex() >= 0) {
            const int pair = isSampler ? access->SamplerPairSrcIndex() : access->ResourcePairSrcIndex();
            access->AssignSrc(static_cast<uint32_t>(pair), 0);
        }
        // The query extracts a field of the descriptor, so its source is narrowed to the bytes
        // that the field states.
        if (const auto* field = access->TryAs<McDescriptorBfeInst>(); field && IsBufferInfoOp(inst.Opcode())) {
            access->SetSrcAccessSize(static_cast<uint32_t>(access->ResourceSrcIndex()), field->field.descriptorBytes);
        }
    }
    return descriptor;
}

// Makes a four-dword buffer descriptor from a 64-bit address: the lower address, the upper address
// with the stride, the record count and the format word. The record's kind and the accessing
// instruction settle the last three.
McInst* BuildBufferDescriptor(HwStageLowering& lowering, const BindingRecord& entry, McInst* address, McInst* after,
                              const ScInst& inst) {
    using namespace buffer_field;
    const UserDataKind kind = entry.GetKind();
    uint32_t stride = 0;
    if (kind == UserDataKind::ConstantBuffer) {
        stride = kConstantBufferStride;
    } else if (kind == UserDataKind::Resource && inst.Is(IrOp::BufferLoadStructuredIndexed)) {
        // Strides are declared in dwords and stored in bytes, so 3 dwords become 12. Accesses that
        // are neither structured nor to a constant buffer keep a stride of 0.
        stride = 4 * inst.Payload().resource.strideDwords;
    } else if (kind == UserDataKind::Uav && IsUnorderedAccess(inst) &&
               inst.UavDecl().layout == ResourceLayout::Structured) {
        stride = 4 * inst.UavDecl().strideDwords;
    }
    uint32_t records = kind == UserDataKind::ConstantBuffer ? kConstantBufferRecords : kBufferRecords;
    // Where the hardware needs it, 0x1000 records become 0x4000, and 0x4000 become 0x10000.
    if (lowering.HwInfo().RawBufferRecordsTimes4()) {
        records *= 4;
    }
    const uint32_t formatWord = kind == UserDataKind::ConstantBuffer ? kConstantBufferFormatWord : kRawBufferFormatWord;

    // The pseudo instructions of the prologue stay together at the head of their block, so code
    // for an address that one of them defines goes behind the whole group and not right behind
    // that one.
    McBuilder b = after->IsProloguePseudoOp() ? McBuilder::AfterPseudoOps(after->Block()) : McBuilder::After(after);
    const McValue value(address);
    const McValue low = b.ScalarMove(value.Lo());
    // The mask clears the bits above the address before the stride is put there; bits left over
    // would mix into it.
    const McValue high = b.ScalarOr(b.ScalarAnd(value.Hi(), kAddressHigh.kMask), kStride(stride));
    const McValue count = b.ScalarMove(records);
    const McValue format = b.ScalarMove(formatWord);
    return b.MergeTo(McDst::Scalar(kBufferBytes), {low, high, count, format}).Def();
}

}  // namespace yub::sc
