/*
 * Holds the constant, vertex, index and stream-output buffer bindings and turns them into buffer
 * descriptors, registers and packets. For constant and vertex buffers the setters change only the
 * records kept here; the write methods then copy the descriptors into the device's descriptor
 * tables, where it has them, and list the memory in the primary command buffer. The AddRefs
 * methods list memory again without touching the tables. Stream output differs in that binding a
 * target records packets at once, because the count of written data must be saved from the old
 * buffer before the new one takes its place.
 */
#include "driver/hwl/state/buffer_bindings.h"

#include <algorithm>
#include <array>
#include <limits>
#include <span>

#include "driver/device/adapter/adapter.h"
#include "driver/device/ddi_device.h"
#include "driver/hwl/chip/chip_settings.h"
#include "driver/hwl/device/hwl_device.h"
#include "driver/hwl/packets/registers.h"
#include "driver/hwl/state/descriptor_tables.h"

namespace yub {
namespace {

using namespace sc::buffer_field;

// Of the format word, the descriptor's last: an unbound buffer has neither channels nor a data format; each kind of
// binding reads its channels as stored, in its own data format. Both keep the word's number format and higher fields.
constexpr sc::HwChannelSelects kNoChannels = {sc::HwChannelSelect::Zero, sc::HwChannelSelect::Zero,
                                              sc::HwChannelSelect::Zero, sc::HwChannelSelect::Zero};
constexpr sc::HwDataFormat kConstantData = sc::HwDataFormat::X32Y32Z32W32;
constexpr sc::HwDataFormat kVertexData = sc::HwDataFormat::X8;
constexpr sc::HwDataFormat kStreamOutData = sc::HwDataFormat::X32;

void SetElement(sc::BufferDescriptor& descriptor, const sc::HwChannelSelects& selects, sc::HwDataFormat data) {
    descriptor.Set(kChannelSelects, sc::PackChannelSelects(selects)).Set(kDataFormat, data);
}

constexpr uint32_t kStrideMask = kStride.kMax;

// Descriptor-table kinds.
constexpr uint32_t kConstantKind = 0;
constexpr uint32_t kVertexBufferKind = 3;
constexpr uint32_t kVertexStage = 1;
// Stream output has one set of slots for the whole device, so its code carries the global bit
// instead of a stage.
constexpr uint32_t kStreamOutKindCode = HwlDescriptorTables::kGlobalBit | 1;

// The allocation kinds of the memory that descriptors and packets name.
constexpr uint32_t kBufferReadLow = 48;
constexpr uint32_t kBufferReadHigh = 98;
constexpr uint32_t kStreamOutWrite = 47;
constexpr uint32_t kIndexReadLow = 18;
constexpr uint32_t kIndexReadHigh = 96;
constexpr uint32_t kNoSecond = ToUnderlying(ddi::PatchKind::None);

// The context registers of the index and stream-output state.
static_assert(std::size(packets::kStreamOutSizes) == HwlStreamOutTargets::kTargets);

constexpr StateGroup kStreamOutBudgetGroup = StateGroup::GraphicsState;
constexpr uint32_t kStreamOutBudgetDwords = 120;
constexpr uint32_t kStreamOutBudgetAllocations = 8;
// The room held before a target is bound or unbound: more than the save, load and offset packets that follow take.
constexpr uint32_t kBindTargetRoomDwords = 38;
constexpr uint32_t kBindTargetRoomAllocations = 4;
constexpr uint32_t kUnbindTargetRoomDwords = 30;
constexpr uint32_t kUnbindTargetRoomAllocations = 2;

// The stage counts of the device's features.
bool HasTessellation(const HwlDevice& device) {
    return ToUnderlying(device.Device().Tier()) >= ToUnderlying(FeatureTier::Level11_0);
}

std::span<const std::byte> BytesOf(const sc::BufferDescriptor& descriptor) {
    return std::as_bytes(std::span(descriptor.words));
}

void SetAddress(sc::BufferDescriptor& descriptor, uint64_t address, uint32_t stride) {
    descriptor.SetAddress(address).Set(kStride, stride);
}

// What an unbound descriptor keeps: the dummy buffer's address, no records and no format.
void SetUnboundDescriptor(sc::BufferDescriptor& descriptor, uint64_t dummyAddress) {
    descriptor.SetAddress(dummyAddress).Set(kRecords, 0);
    SetElement(descriptor, kNoChannels, sc::HwDataFormat::Invalid);
}

}  // namespace

bool IncludesCompute(const HwlDevice& device) {
    // A device below the 11.0 tier gets compute only if it was opened through an 11.0 or later
    // interface and its adapter offers it; either one alone is not enough.
    return HasTessellation(device) ||
           (ToUnderlying(device.Device().Level()) >= ToUnderlying(InterfaceLevel::Version11_0) &&
            device.GetAdapter().HasComputeOnLowerTiers());
}

// The device has no dummy buffer yet, so unbound slots point nowhere.
void HwlConstantBuffers::SetUnbound(Record& record) const {
    record.allocation = nullptr;
    record.address = 0;
    record.size = 0;
    SetUnboundDescriptor(record.descriptor, 0);
}

uint32_t HwlConstantBuffers::Init() {
    // The shift turns a size in bytes into a record count: a 256-byte buffer has 256 records with
    // shift 0 and 16 with shift 4.
    recordShift_ = device_.ChipSettings().IsGen130() ? 0 : 4;
    for (Record& record : records_) {
        SetUnbound(record);
    }
    return 0;
}

// Changes the record only. The GPU sees the new binding after WriteBuffer or WriteAll has copied
// the descriptor into the tables. A stage or slot out of range is ignored.
void HwlConstantBuffers::SetBuffer(uint32_t stage, uint32_t slot, const Binding* binding) {
    if (stage >= kStages || slot >= kSlots) {
        return;
    }
    Record& record = RecordOf(stage, slot);
    if (!binding || !binding->allocation) {
        SetUnbound(record);
        return;
    }
    record.allocation = binding->allocation;
    record.address = binding->address;
    record.size = static_cast<uint32_t>(binding->size);
    // Compiled code reads a constant at a run-time index as a record of 16 bytes, so the stride is 16 on every chip.
    // The chips that count a buffer's records in bytes take the size as it is; the others count 16-byte constants.
    SetAddress(record.descriptor, binding->address, sc::kConstantBufferStride);
    // With shift 4 a trailing part of a constant is dropped: 40 bytes give 2 records.
    record.descriptor.Set(kRecords, static_cast<uint32_t>(binding->size >> recordShift_));
    SetElement(record.descriptor, sc::kIdentitySelects, kConstantData);
}

void HwlConstantBuffers::SetBufferRange(uint32_t stage, uint32_t slot, GpuMemoryObject* memory, uint64_t offset,
                                        uint32_t first, uint32_t count) {
    if (!memory) {
        SetBuffer(stage, slot, nullptr);
        return;
    }
    constexpr uint64_t kConstantBytes = sc::kConstantBufferStride;
    // Computed in 64 bits, so a large first constant cannot wrap round to a small offset.
    const uint64_t start = offset + uint64_t{first} * kConstantBytes;
    const uint64_t size = memory->GetSize();
    Binding binding{.allocation = memory};
    // The range is cut at the end of the memory. With 1024 bytes of memory, offset 256, first 16
    // and count 64, start is 512 and the 1024 bytes asked for shrink to 512. If start lies past
    // the end, address and size stay 0: the slot still holds the allocation, but its descriptor
    // has no records.
    if (start <= size) {
        binding.address = memory->GetGpuAddress() + start;
        binding.size = std::min(uint64_t{count} * kConstantBytes, size - start);
    }
    SetBuffer(stage, slot, &binding);
}

uint32_t HwlConstantBuffers::BoundCount(uint32_t stage) const {
    // Searches downwards from slot 14, so gaps count as bound: with only slots 0 and 5 in use the
    // answer is 6. The driver's own slots, from 15 on, are left out.
    for (uint32_t slot = kFirstInternalSlot; slot > 0; --slot) {
        if (At(stage, slot - 1).allocation) {
            return slot;
        }
    }
    return 0;
}

void HwlConstantBuffers::AddRef(HwlCmdBuf& buffer, uint32_t stage, uint32_t slot) {
    const Record& record = At(stage, slot);
    // A reference takes no command dwords, only room in the allocation list.
    buffer.Reserve(0, 2);
    buffer.AddAllocationRef(nullptr, record.allocation, slot, record.address, kBufferReadLow, 0, kBufferReadHigh, 1, 0);
}

void HwlConstantBuffers::WriteBuffer(uint32_t stage, uint32_t slot) {
    if (stage >= kStages || slot >= kSlots) {
        return;
    }
    if (HwlDescriptorTables* tables = device_.DescriptorTables()) {
        tables->Write(HwlDescriptorTables::KindCode(stage, kConstantKind), slot, 1,
                      BytesOf(At(stage, slot).descriptor));
    }
    // The memory is listed even when the device has no descriptor tables.
    AddRef(device_.Primary(), stage, slot);
}

// The figures fit two dwords for each slot written. They must grow along with kSlots,
// kFirstInternalSlot or the stages that WriteAll covers.
uint32_t HwlConstantBuffers::EstimateDwords() const {
    const bool tessellation = HasTessellation(device_);
    const bool compute = IncludesCompute(device_);
    switch (device_.ChipSettings().registerShadowMode) {
    case kShadowRegisters: {
        uint32_t bound = 0;
        for (uint32_t stage = 0; stage < kStages; ++stage) {
            bound += BoundCount(stage);
        }
        // The 15 stands for the five internal slots of three graphics stages; the two tessellation
        // stages add 2 * 10 and compute 2 * 5. With 6 application slots bound, this gives 2 * 21 =
        // 42 dwords, or 72 with tessellation and compute.
        return 2 * (15 + bound) + (tessellation ? 20 : 0) + (compute ? 10 : 0);
    }
    // Here all 20 slots count, bound or not: 3 stages * 20 * 2 = 120, 5 stages give 200, and
    // compute adds 40.
    case kReemitBoundState: return (tessellation ? 200 : 120) + (compute ? 40 : 0);
    default: return 0;
    }
}

void HwlConstantBuffers::WriteAll() {
    constexpr uint32_t kGraphicsStages[] = {1, 2, 3};
    constexpr uint32_t kTessellationStages[] = {4, 5};
    constexpr uint32_t kComputeStage = 0;
    const bool tessellation = HasTessellation(device_);
    const bool compute = IncludesCompute(device_);
    // Unbound slots are written too, so that their empty descriptors replace whatever the tables
    // held before.
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        for (uint32_t stage : kGraphicsStages) {
            WriteBuffer(stage, slot);
        }
        if (tessellation) {
            for (uint32_t stage : kTessellationStages) {
                WriteBuffer(stage, slot);
            }
        }
        if (compute) {
            WriteBuffer(kComputeStage, slot);
        }
    }
}

void HwlConstantBuffers::AddRefsAll(HwlCmdBuf& buffer) {
    const bool tessellation = HasTessellation(device_);
    const bool compute = IncludesCompute(device_);
    for (uint32_t slot = 0; slot < kSlots; ++slot) {
        for (uint32_t stage = 0; stage < kStages; ++stage) {
            // Application slots are listed up to the stage's bound count, internal ones for the
            // stages that the device has. A graphics stage with slots 0 and 2 bound thus lists
            // slots 0 to 2 and 15 to 19.
            const bool listed = slot < kFirstInternalSlot ? slot < BoundCount(stage)
                                : stage == 0              ? compute
                                : stage >= 4              ? tessellation
                                                          : true;
            if (listed) {
                AddRef(buffer, stage, slot);
            }
        }
    }
}

// Lists the same slots as AddRefsAll does for stage 0, but without asking IncludesCompute, so it
// is meant for a device that has compute.
void HwlConstantBuffers::AddRefsCompute(HwlCmdBuf& buffer) {
    constexpr uint32_t kComputeStage = 0;
    for (uint32_t slot = 0; slot < BoundCount(kComputeStage); ++slot) {
        AddRef(buffer, kComputeStage, slot);
    }
    for (uint32_t slot = kFirstInternalSlot; slot < kSlots; ++slot) {
        AddRef(buffer, kComputeStage, slot);
    }
}

uint32_t HwlInputAssembler::Init() {
    for (VertexBuffer& binding : vb_) {
        binding.descriptor.Set(kCacheSwizzle, false).Set(kSwizzle, false);
    }
    // Matches the 16-bit index width that index32_ starts with. The raised flag makes the first
    // EmitIndexState write the register even if the width never changes.
    restartIndex_ = std::numeric_limits<uint16_t>::max();
    restartDirty_ = true;
    return 0;
}

void HwlInputAssembler::SetIndexBuffer(GpuMemoryObject* resource, uint32_t format, uint32_t offset) {
    indexOffset_ = offset;
    index32_ = format != kIndexFormat16;
    const uint32_t restart = index32_ ? 0xFFFFFFFF : 0xFFFF;
    // The restart index depends on the index width alone, so swapping between buffers of the same
    // width costs no register write.
    if (restart != restartIndex_) {
        restartIndex_ = restart;
        restartDirty_ = true;
    }
    indexAllocation_ = resource;
    indexCount_ = 0;
    // The count runs from the offset to the end of the memory: 1000 bytes at offset 200 hold 400
    // indices of 16 bits or 200 of 32 bits. Without a buffer, or with an offset at or past its
    // end, it stays 0.
    if (resource && offset < resource->GetSize()) {
        indexCount_ = static_cast<uint32_t>((resource->GetSize() - offset) / (index32_ ? 4 : 2));
    }
}

void HwlInputAssembler::SetVertexBuffer(GpuMemoryObject* resource, uint32_t offset, uint32_t stride, uint32_t slot) {
    if (slot >= kVertexBuffers) {
        return;
    }
    VertexBuffer& binding = vb_[slot];
    // The allocation is kept even when the offset lies past its end. The descriptor is then
    // unbound, but the memory still gets listed.
    binding.allocation = resource;
    binding.offset = offset;
    sc::BufferDescriptor& d = binding.descriptor;
    if (resource && resource->GetSize() > offset) {
        const uint64_t bytes = resource->GetSize() - offset;
        SetAddress(d, resource->GetGpuAddress() + offset, stride & kStrideMask);
        // A stride of 0 has to count bytes, since the division below would fail on it.
        const bool countsBytes = stride == 0 || device_.ChipSettings().fetchOffsetAddressing;
        // With 900 bytes left and a stride of 24 this gives 900 records when counting bytes.
        // Otherwise it gives 37, and the last 12 bytes, too few for a whole vertex, cannot be
        // reached.
        d.Set(kRecords, static_cast<uint32_t>(countsBytes ? bytes : bytes / stride));
        SetElement(d, sc::kIdentitySelects, kVertexData);
    } else {
        SetUnboundDescriptor(d, 0);
    }
}

void HwlInputAssembler::EmitIndexState() {
    HwlCmdBuf& buffer = device_.Primary();
    using packets::kPacketDwords;
    using packets::Opcode;
    // Room for the restart register is included whether or not it gets written, so the index
    // packets and the register are covered by one reservation.
    buffer.Reserve(kPacketDwords<Opcode::IndexType> + kPacketDwords<Opcode::IndexBase> +
                       kPacketDwords<Opcode::IndexBufferSize> + packets::kRegisterPacketDwords,
                   2);
    buffer.WriteIndexType(index32_ ? 1 : 0);
    buffer.WriteIndexBase(indexAllocation_, indexOffset_);
    buffer.WriteIndexBufferSize(indexCount_);
    if (restartDirty_) {
        buffer.WriteContextReg(packets::kPrimitiveRestartIndex, restartIndex_);
        restartDirty_ = false;
    }
}

void HwlInputAssembler::AddVertexBufferRef(HwlCmdBuf& buffer, uint32_t slot) {
    const VertexBuffer& binding = vb_[slot];
    buffer.Reserve(0, 2);
    buffer.AddAllocationRef(nullptr, binding.allocation, slot, binding.descriptor.Address(), kBufferReadLow, 0,
                            kBufferReadHigh, 1, 0);
}

void HwlInputAssembler::WriteVertexBuffer(uint32_t slot) {
    if (slot >= kVertexBuffers) {
        return;
    }
    if (HwlDescriptorTables* tables = device_.DescriptorTables()) {
        tables->Write(HwlDescriptorTables::KindCode(kVertexStage, kVertexBufferKind), slot, 1,
                      BytesOf(vb_[slot].descriptor));
    }
    // Must follow any change to the slot's binding, because both the table entry and the listed
    // address come from the descriptor as it is now.
    AddVertexBufferRef(device_.Primary(), slot);
}

// The descriptors of all slots go to the tables in one write.
void HwlInputAssembler::WriteAllVertexBuffers() {
    if (HwlDescriptorTables* tables = device_.DescriptorTables()) {
        std::array<sc::BufferDescriptor, kVertexBuffers> descriptors;
        for (uint32_t slot = 0; slot < kVertexBuffers; ++slot) {
            descriptors[slot] = vb_[slot].descriptor;
        }
        tables->Write(HwlDescriptorTables::KindCode(kVertexStage, kVertexBufferKind), 0, kVertexBuffers,
                      std::as_bytes(std::span(descriptors)));
    }
    for (uint32_t slot = 0; slot < kVertexBuffers; ++slot) {
        AddVertexBufferRef(device_.Primary(), slot);
    }
    // Forces the restart index out with the rest. Unless the flag is raised, EmitIndexState would
    // skip the register when its value had not changed.
    restartDirty_ = true;
    EmitIndexState();
}

void HwlInputAssembler::AddRefsAll() {
    HwlCmdBuf& buffer = device_.Primary();
    for (uint32_t slot = 0; slot < kVertexBuffers; ++slot) {
        AddVertexBufferRef(buffer, slot);
    }
    buffer.Reserve(0, 2);
    // The index buffer has no descriptor, so its address is worked out from the allocation and
    // offset.
    buffer.AddAllocationRef(nullptr, indexAllocation_, 0, PacketAddress{indexAllocation_, indexOffset_}.Address(),
                            kIndexReadLow, 0, kIndexReadHigh, 1, 0);
}

uint32_t HwlStreamOutTargets::Init() {
    for (Target& target : targets_) {
        // Every target holds unsigned integers and adds the thread's index to the record index.
        target.descriptor = {};
        // BuildDescriptor never sets these two fields, and unbinding a slot there does not clear
        // them, so setting them once is enough.
        target.descriptor.Set(kNumberFormat, sc::HwNumberFormat::Uint).Set(kAddThreadId, true);
    }
    device_.Primary().ReserveBudget(kStreamOutBudgetGroup, kStreamOutBudgetDwords, kStreamOutBudgetAllocations, 0);
    return 0;
}

uint64_t HwlStreamOutTargets::FilledSizeOffset(const GpuMemoryObject& buffer) {
    // A buffer of 65536 bytes keeps its count at offset 65528. The 0 for a buffer under 8 bytes
    // only prevents the subtraction from wrapping; it is no place for a count, so the users here
    // check the size first.
    return buffer.GetSize() >= kFilledSizeBytes ? buffer.GetSize() - kFilledSizeBytes : 0;
}

void HwlStreamOutTargets::BuildDescriptor(uint32_t slot, std::span<const uint32_t> strides, GpuMemoryObject* buffer) {
    if (slot >= kTargets) {
        return;
    }
    Target& target = targets_[slot];
    sc::BufferDescriptor& d = target.descriptor;
    // A declaration with two strides leaves slots 2 and 3 unbound, even if they have buffers.
    if (slot < strides.size() && buffer) {
        const HwlChipSettings& s = device_.ChipSettings();
        // The declaration counts in dwords and the descriptor in bytes, hence the factor 4.
        const uint32_t stride = packets::kStreamOutStrideDwords(strides[slot]) * 4;
        const uint32_t waveSize = s.waveSize;
        // Unsigned wrap-around is intended: a wave size of 64 gives 0xFFFFFFC0, one wave short of
        // 2^32. The descriptor therefore does not limit writes to the target's size; that size
        // goes into a register in WriteTarget.
        uint32_t records = 0u - waveSize;
        // These chips need a count derived from the stride. A stride of 0 keeps the wrapped value
        // above.
        if (s.IsGen130() && stride != 0) {
            records = packets::StreamOutByteRecords(stride, waveSize);
        }
        SetAddress(d, buffer->GetGpuAddress(), stride);
        d.Set(kRecords, records);
        SetElement(d, sc::kIdentitySelects, kStreamOutData);
        return;
    }
    SetElement(d, kNoChannels, sc::HwDataFormat::Invalid);
    // With the buffer gone, WriteTarget lists no memory for the slot and WriteBase writes 0.
    target.buffer = nullptr;
    target.offset = 0;
    d.Set(kAddressLow, 0).Set(kAddressHigh, 0).Set(kRecords, 0);
}

void HwlStreamOutTargets::WriteTarget(uint32_t slot) {
    if (slot >= kTargets) {
        return;
    }
    const Target& target = targets_[slot];
    if (HwlDescriptorTables* tables = device_.DescriptorTables()) {
        tables->Write(kStreamOutKindCode, slot, 1, BytesOf(target.descriptor));
    }
    HwlCmdBuf& buffer = device_.Primary();
    // The room of the base register too, so that the listing and both registers share a chunk.
    // The size register here and the base register in WriteBase.
    buffer.Reserve(2 * packets::kRegisterPacketDwords, 2);
    // An unbound target has no memory to list, but its table entry and registers are still written
    // below, so nothing stale remains in them.
    if (target.buffer) {
        buffer.AddAllocationRef(nullptr, target.buffer, slot, target.buffer->GetGpuAddress(), kStreamOutWrite, 0,
                                kNoSecond, 0, 0);
    }
    buffer.WriteContextReg(packets::kStreamOutSizes[slot], target.size);
    WriteBase(slot);
}

void HwlStreamOutTargets::WriteBase(uint32_t slot) {
    if (slot >= kTargets) {
        return;
    }
    const GpuMemoryObject* bound = targets_[slot].buffer;
    HwlCmdBuf& buffer = device_.Primary();
    buffer.Reserve(packets::kRegisterPacketDwords, 2);
    buffer.WriteContextReg(packets::kStreamOutBases[slot], bound ? packets::BaseAddress(bound->GetGpuAddress()) : 0);
}

// Makes no reservation of its own: SetTarget and UnbindTarget reserve the room first. It reads the
// slot's current buffer, so it has to run before that buffer is replaced.
void HwlStreamOutTargets::SaveFilledSize(uint32_t slot) {
    GpuMemoryObject* bound = targets_[slot].buffer;
    if (bound && bound->GetSize() >= kFilledSizeBytes) {
        device_.Primary().WriteStreamOutSave(slot, bound, FilledSizeOffset(*bound), device_.Registers().streamOutFlush);
    }
}

void HwlStreamOutTargets::SetTarget(uint32_t slot, GpuMemoryObject* buffer, uint32_t sizeBytes, uint32_t offset) {
    if (slot >= kTargets) {
        return;
    }
    HwlCmdBuf& commands = device_.Primary();
    commands.Reserve(kBindTargetRoomDwords, kBindTargetRoomAllocations);
    // Comes before the new buffer is stored, or the old buffer's count would be lost and the new
    // one's overwritten. It also lets the same buffer be bound again with kAppend: its count is
    // saved here and loaded back below.
    SaveFilledSize(slot);
    Target& target = targets_[slot];
    target.buffer = buffer;
    // Size and offset are kept in dwords: 4096 bytes become 1024.
    target.size = sizeBytes / 4;
    // An explicit offset starts the target there, so 256 bytes become dword 64. With kAppend the
    // GPU loads the position from the new buffer's last 8 bytes instead, and target.offset keeps
    // its earlier value. A buffer too small to hold a count gets neither packet.
    if (offset != kAppend) {
        target.offset = offset / 4;
        commands.WriteStreamOutSetOffset(slot, offset / 4);
    } else if (buffer && buffer->GetSize() >= kFilledSizeBytes) {
        commands.WriteStreamOutLoad(slot, buffer, FilledSizeOffset(*buffer));
    }
}

// Saves the count and forgets the buffer, but leaves the tables and registers alone. ClearTarget,
// or a later WriteAll, brings those up to date.
void HwlStreamOutTargets::UnbindTarget(uint32_t slot) {
    if (slot >= kTargets) {
        return;
    }
    device_.Primary().Reserve(kUnbindTargetRoomDwords, kUnbindTargetRoomAllocations);
    SaveFilledSize(slot);
    targets_[slot].buffer = nullptr;
    targets_[slot].size = 0;
}

void HwlStreamOutTargets::ClearTarget(uint32_t slot) {
    if (slot >= kTargets) {
        return;
    }
    // A descriptor of zeros goes to the table only. The one kept in the target is unchanged, so a
    // later WriteTarget would put it back.
    const std::array<std::byte, sizeof(sc::BufferDescriptor)> zeros{};
    if (HwlDescriptorTables* tables = device_.DescriptorTables()) {
        tables->Write(kStreamOutKindCode, slot, 1, zeros);
    }
    HwlCmdBuf& buffer = device_.Primary();
    buffer.Reserve(packets::kRegisterPacketDwords, 0);
    buffer.WriteContextReg(packets::kStreamOutSizes[slot], 0);
    // Writes the base of whatever buffer the slot still holds, so the base becomes 0 only if
    // UnbindTarget has run before.
    WriteBase(slot);
}

void HwlStreamOutTargets::WriteAll(std::span<const uint32_t> strides) {
    for (uint32_t slot = 0; slot < kTargets; ++slot) {
        // Descriptors are rebuilt first because the strides belong to the declaration and may
        // differ from those of the last call.
        BuildDescriptor(slot, strides, targets_[slot].buffer);
        WriteTarget(slot);
    }
}

void HwlStreamOutTargets::AddRefsAll() {
    HwlCmdBuf& buffer = device_.Primary();
    for (uint32_t slot = 0; slot < kTargets; ++slot) {
        // Empty slots are skipped, so only bound targets take room in the allocation list.
        if (GpuMemoryObject* bound = targets_[slot].buffer) {
            buffer.Reserve(0, 1);
            buffer.AddAllocationRef(nullptr, bound, slot, bound->GetGpuAddress(), kStreamOutWrite, 0, kNoSecond, 0, 0);
        }
    }
}

void HwlStreamOutTargets::EmitDrawAutoSource() {
    const HwlInputAssembler* assembler = device_.InputAssembler();
    if (!assembler) {
        return;
    }
    // Slot 0 of the vertex buffers is the source; it should be the buffer that stream output
    // filled, since its last 8 bytes are read as the count.
    const HwlInputAssembler::VertexBuffer& source = assembler->Binding(0);
    HwlCmdBuf& buffer = device_.Primary();
    buffer.WriteContextReg(packets::kDrawAutoOffset, source.offset / 4);
    // The binding has no stride field, so the stride is read back from the descriptor. The
    // registers take dwords: offset 64 becomes 16 and stride 24 becomes 6.
    buffer.WriteContextReg(packets::kDrawAutoStride, (source.descriptor.Get(kStride) & kStrideMask) / 4);
    if (source.allocation && source.allocation->GetSize() >= kFilledSizeBytes) {
        // The GPU copies the count from memory itself, because the count is written by GPU
        // commands and is not known while this is being recorded. A buffer under 8 bytes has no
        // count, and the register is left as it was.
        buffer.WriteCopyData(packets::DataSource::Memory, {source.allocation, FilledSizeOffset(*source.allocation)},
                             packets::DataDestination::Register, {nullptr, packets::kDrawAutoFilledSize}, false, true);
    }
}

}  // namespace yub
