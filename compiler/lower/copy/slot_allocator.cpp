/*
 * Emits the machine code of a copy shader, which reads a geometry shader's vertices back from the
 * ring, in memory or in LDS, and hands them to the position and parameter exports, to stream-out
 * buffers or to an output buffer. ReserveInputs has to come first, since it settles the scalar
 * registers that the emitters read from members; EmitPrologue then loads descriptors and derives
 * masks, EmitStream adds the code of one stream, and Finish closes the program. The methods share
 * one encoder, the scalar register set with its high-water mark, and the layout, which collects
 * the records of what was exported.
 */
#include "compiler/lower/copy/slot_allocator.h"

#include <algorithm>
#include <bit>

#include "compiler/core/compiler.h"
#include "compiler/mc/isa/hw_opcodes.h"
#include "compiler/mc/mc_hw_info.h"

namespace yub::sc {
namespace {

// The descriptors in the internal table that the copy shader reads, by their offset in dwords.
constexpr uint32_t kRingReadDescriptor = 32;
constexpr uint32_t kOutputBufferDescriptor = 44;
// In output-buffer mode v2 holds the vertex's index in the output buffer: the low bits of its ring offset, and above
// them the field of the hardware-id register that tells the two halves of the unit apart.
constexpr uint32_t kOutputIndexVgpr = 2;
// This width also places the half's id: it is shifted to bit 17, just above the ring offset that
// fills bits 0 to 16.
constexpr uint32_t kRingOffsetBits = 17;
constexpr uint32_t kUnitHalfIdField = 4;

// Enters the ring's layout: one component takes a dword for every vertex of every lane before the
// next component begins.
constexpr uint32_t kWaveLanes = 64;
// The twelve-bit offset field of a buffer instruction. Anything further away needs a scalar
// register for the rest.
constexpr uint32_t kMaxBufferOffset = 4095;
// A paired LDS read has two eight-bit offsets counted in dwords, so the second dword of the pair
// must still be 255 or lower.
constexpr uint32_t kMaxPairedLdsOffset = 255;
// Selector bytes 4 and 5 pick the low half of the first source for the low half of the result;
// bytes 0 and 1 pick the low half of the second source for the high half.
constexpr uint32_t kPackLowHalves = 0x01000504;  // For v_perm_b32: the low halves of both sources.
// The bits of 1.0f, for the w of a position that the shader does not supply.
constexpr uint32_t kOne = 0x3F800000;

// As the operand of s_bfe: the seven bits of the vertex count from bit 16.
constexpr uint32_t kVertexCountField = 7 << 16 | 16;
// Shifting the configuration register right by this leaves its top eight bits, which are compared
// whole with a stream number.
constexpr uint32_t kStreamIdShift = 24;

// What goes to the position exports, not to the parameters.
constexpr bool IsSystemKind(InterfaceUsage usage) {
    using enum InterfaceUsage;
    // Used to put these outputs first and to keep them in the first batch of loads. Clip and cull
    // distances and the two array indexes get a parameter as well, in EmitStream.
    return usage == Position || usage == PointSize || usage == ClipDistance || usage == CullDistance ||
           usage == RenderTargetArrayIndex || usage == ViewportArrayIndex;
}

// The values that share the second position vector, in the order of their slots in `EmitMiscExport`.
constexpr int MiscIndex(InterfaceUsage usage) {
    using enum InterfaceUsage;
    // Callers test for >= 0 to find any misc value, and for > 0 to find the array indexes, which
    // the pixel shader reads too. Moving the point size away from 0 would break the second test.
    return usage == PointSize ? 0 : usage == RenderTargetArrayIndex ? 1 : usage == ViewportArrayIndex ? 2 : -1;
}

bool IsClipOrCull(InterfaceUsage usage) {
    return usage == InterfaceUsage::ClipDistance || usage == InterfaceUsage::CullDistance;
}

// A mask whose components are side by side.
bool IsContiguous(uint32_t mask) {
    // Shifts the mask down to bit 0 and adds one: 0b0110 becomes 3 and then 4, a single bit, so it
    // passes; 0b0101 becomes 6 and fails. The zero test comes first because a shift by 32 is
    // undefined.
    return mask != 0 && std::has_single_bit((mask >> std::countr_zero(mask)) + 1);
}

}  // namespace

// The encoder writes into words_, so both live as long as this object, and Finish returns a view
// of the same storage.
SlotAllocator::SlotAllocator(ScCompiler& compiler, GeometryRegLayout& layout)
    : compiler_(compiler),
      layout_(layout),
      client_(compiler.ClientHwInfo()),
      words_(compiler.GetPassArena()),
      encoder_(compiler.GetHwInfo().Generation()),
      sgprUsed_(compiler.GetPassArena(), McIsa::SgprCount()) {
    words_.Reserve(32);
    encoder_.SetCode(words_);
}

// Registers.

uint32_t SlotAllocator::AllocSgprs(uint32_t count, uint32_t alignment, uint32_t start) {
    // The search begins at `start`, so callers choose between reusing low gaps (0) and staying
    // above registers that are already spoken for (the user data count or the high-water mark).
    const std::optional<size_t> first = AlignedRangeAlloc(sgprUsed_, start, count, alignment);
    if (!first) {
        // The dereference below relies on Abort not returning.
        compiler_.Abort(ScStatus::OutOfRegisters);
    }
    const auto reg = static_cast<uint32_t>(*first);
    TakeRegisters(reg, count);
    return reg;
}

void SlotAllocator::TakeRegisters(uint32_t first, uint32_t count) {
    sgprUsed_.SetRange(first, count);
    // The mark is one past the highest register ever taken: two registers from 4 give 6. Freeing
    // registers does not lower it in this code, since Finish reports it as the number the program
    // needs.
    sgprHighWater_ = std::max(sgprHighWater_, first + count);
}

// Returns the index of the first entry with this kind and sub-id. No match is left to the caller
// to judge, but a match that is too small or misaligned aborts at once; later entries are not
// tried.
std::optional<uint32_t> SlotAllocator::FindUserData(std::span<const UserDataEntry> entries, UserDataKind kind,
                                                    uint32_t subId, uint32_t size, uint32_t alignment) const {
    for (uint32_t i = 0; i < entries.size(); ++i) {
        const UserDataEntry& entry = entries[i];
        if (entry.kind != kind || entry.Slot() != subId) {
            continue;
        }
        if (entry.Size() < size || entry.offset % alignment != 0) {
            compiler_.Abort(ScStatus::UserDataDoesNotFit);
        }
        return i;
    }
    return std::nullopt;
}

// Works in two directions. Without a client layout it picks the registers and appends an entry
// that tells the client where to put the value; with one, it takes the registers that the client's
// entry names and fails if they do not suit.
uint32_t SlotAllocator::ReserveUserData(UserDataKind kind, uint32_t count, uint32_t alignment) {
    const bool prePlaced = client_.userDataFlags.Has(UserDataFlag::ClientLayout) ||
                           client_.userDataFlags.Has(UserDataFlag::DescriptorLayout);
    const ScUserDataEntries entries = client_.copyShaderUserData;
    if (!prePlaced) {
        const uint32_t reg = AllocSgprs(count, alignment, 0);
        if (userDataCount_ >= entries.size()) {
            compiler_.Abort(ScStatus::UserDataDoesNotFit);
        }
        entries[userDataCount_++] = {.kind = kind, .key = 0, .offset = reg, .extent = UserDataEntry::kSize(count)};
        return reg;
    }
    const std::optional<uint32_t> found = FindUserData(entries.first(userDataCount_), kind, 0, count, alignment);
    // Taking a register twice would let one input overwrite another, so an entry that overlaps
    // registers already in use is refused.
    if (!found || sgprUsed_.AnyInRange(entries[*found].offset, count)) {
        compiler_.Abort(ScStatus::UserDataDoesNotFit);
    }
    TakeRegisters(entries[*found].offset, count);
    return entries[*found].offset;
}

// Yields an even-aligned pair of registers for the address, from a user data entry that holds it
// directly or, failing that, from a table whose own address is in user data. It may emit
// instructions, so these come ahead of the prologue in the program.
uint32_t SlotAllocator::ReserveUserDataViaTable(UserDataKind kind) {
    const std::span<const UserDataEntry> userData = client_.copyShaderUserData.first(userDataCount_);
    const std::span<const UserDataEntry> tableEntries = client_.tableEntries.first(tableEntryCount_);
    std::optional<uint32_t> found = FindUserData(userData, kind, 0, 1, 1);
    std::optional<uint32_t> inTable;
    if (!found) {
        inTable = FindUserData(tableEntries, kind, 0, 1, 1);
        if (!inTable) {
            compiler_.Abort(ScStatus::UserDataDoesNotFit);
        }
        // The slot names its table by sub-id, and that table must itself be in user data: one
        // level of indirection is followed, no more.
        found = FindUserData(userData, UserDataKind::Table, tableEntries[*inTable].Parent(), 1, 1);
        if (!found) {
            compiler_.Abort(ScStatus::UserDataDoesNotFit);
        }
    }
    const UserDataEntry& entry = userData[*found];
    const uint32_t first = entry.offset;
    const uint32_t count = entry.Size();
    if (sgprUsed_.AnyInRange(first, count)) {
        compiler_.Abort(ScStatus::UserDataDoesNotFit);
    }
    TakeRegisters(first, count);

    // An address in one register, or in an odd pair, goes to an aligned pair.
    uint32_t address = first;
    if (count < 2 || first % 2 != 0) {
        address = AllocSgprs(2, 2, sgprHighWater_);
        encoder_.EncodeSop1(McOp::SMovB32, address, first);
        encoder_.EncodeSop1(McOp::SMovB32, address + 1,
                            count == 2 ? first + 1 : encoder_.Literal(client_.tableAddressHigh));
    }
    if (!inTable) {
        return address;
    }
    const UserDataEntry& slot = tableEntries[*inTable];
    // What is read from the table is a full 64-bit address; the one-register short form is
    // accepted only in user data.
    if (slot.Size() != 2) {
        compiler_.Abort(ScStatus::UserDataDoesNotFit);
    }
    const uint32_t result = address == first ? AllocSgprs(2, 2, sgprHighWater_) : address;
    EmitLoad(result, 2, address, slot.offset);
    return result;
}

// The outputs are kept either in one shared list or in a list for each stream, and
// perStreamOutputs says which one counts.
bool SlotAllocator::StreamsHaveOutputs() const {
    if (!layout_.perStreamOutputs) {
        return !layout_.outputs.Empty();
    }
    return std::ranges::any_of(layout_.streams, [](const auto& stream) { return !stream.outputs.Empty(); });
}

bool SlotAllocator::StreamsOut() const {
    return client_.flags.Has(ShaderFlag::StreamOut);
}

bool SlotAllocator::RingOnChip() const {
    return client_.flags.Has(ShaderFlag::OnChipGeometry);
}

bool SlotAllocator::StreamIdIsExported() const {
    return client_.streamOut.rasterisedMode == RasterisedStreamMode::Mask;
}

// Exporting the stream id rules this mode out: the outputs then go through parameter exports even
// if the client asked for parameters in memory.
bool SlotAllocator::WritesOutputBuffer() const {
    return client_.flags.Has(ShaderFlag::ParametersInMemory) && !StreamIdIsExported();
}

// The union over the streams, because they share one descriptor and one offset register per
// buffer. Streams with masks 0b0001 and 0b0101 give 0b0101.
uint32_t SlotAllocator::StreamOutBufferMask() const {
    uint32_t mask = 0;
    for (uint32_t buffers : layout_.streamOutBuffers) {
        mask |= buffers;
    }
    return mask;
}

// Settles which register holds what before the prologue and the streams are emitted; the
// conditions here have to match those under which the emitters use each register.
void SlotAllocator::ReserveInputs(ScCopyShader& out) {
    out_ = &out;
    const FlagSet<UserDataFlag> flags = client_.userDataFlags;
    const bool prePlaced = flags.Has(UserDataFlag::ClientLayout) || flags.Has(UserDataFlag::DescriptorLayout);
    const bool viaTable = flags.Has(UserDataFlag::DescriptorLayout);
    // With a client layout the lists are input and count in full. Otherwise the user data list
    // starts empty and ReserveUserData fills it.
    userDataCount_ = prePlaced ? static_cast<uint32_t>(client_.copyShaderUserData.size()) : 0;
    tableEntryCount_ = prePlaced ? static_cast<uint32_t>(client_.tableEntries.size()) : 0;

    // The internal table holds both descriptors, so it is needed for a ring in memory and also for
    // the output buffer, even when the ring itself is on chip.
    const bool needsRingTable = (!RingOnChip() && StreamsHaveOutputs()) || WritesOutputBuffer();
    if (!viaTable) {
        if (needsRingTable) {
            ringTableReg_ = ReserveUserData(UserDataKind::InternalTable, 2, 2);
        }
        if (StreamsOut()) {
            soTableReg_ = ReserveUserData(UserDataKind::StreamOutTable, 2, 2);
        }
    }
    if (RingOnChip()) {
        ringBaseReg_ = ReserveUserData(UserDataKind::LdsRingBase, 1, 1);
    }
    if (prePlaced) {
        for (const UserDataEntry& entry : client_.copyShaderUserData.first(userDataCount_)) {
            // Covers the client's entries that this shader does not read as well, because their
            // registers are loaded all the same.
            sgprHighWater_ = std::max(sgprHighWater_, entry.offset + entry.Size());
        }
    }
    userSgprCount_ = sgprHighWater_;
    if (viaTable) {
        if (needsRingTable) {
            ringTableReg_ = ReserveUserDataViaTable(UserDataKind::InternalTable);
        }
        if (StreamsOut()) {
            soTableReg_ = ReserveUserDataViaTable(UserDataKind::StreamOutTable);
        }
    }

    // The hardware loads these after the user data, in this order.
    const uint32_t buffers = StreamOutBufferMask();
    if (StreamsOut() || layout_.perStreamOutputs) {
        configReg_ = AllocSgprs(1, 1, userSgprCount_);
        soIndexReg_ = AllocSgprs(1, 1, userSgprCount_);
    }
    if (StreamsOut()) {
        for (uint32_t b = 0; b < kStreamOutBufferCount; ++b) {
            if ((buffers >> b) & 1) {
                soOffsetReg_[b] = AllocSgprs(1, 1, userSgprCount_);
            }
        }
    }

    if (!RingOnChip() && StreamsHaveOutputs()) {
        // Buffer instructions name a descriptor by its register divided by four, so register 12 is
        // encoded as 3. A group that did not start on a multiple of four would be read from the
        // wrong place.
        ringDescReg_ = AllocSgprs(4, 4, 0);
    }
    for (uint32_t b = 0; b < kStreamOutBufferCount; ++b) {
        if ((buffers >> b) & 1) {
            soDescReg_[b] = AllocSgprs(4, 4, 0);
        }
    }
    if (WritesOutputBuffer()) {
        outBufDescReg_ = AllocSgprs(4, 4, 0);
    }
    if (StreamsOut()) {
        // A lane mask has 64 bits, one for each lane, and so takes an aligned pair.
        soExecReg_ = AllocSgprs(2, 2, 0);
    }
    if (StreamIdIsExported() || layout_.perStreamOutputs) {
        streamIdReg_ = AllocSgprs(1, 1, 0);
    }

    // Taken last, since the reservations above may have added entries to the list.
    out.userData = client_.copyShaderUserData.first(userDataCount_);
    out.tableEntries = client_.tableEntries.first(tableEntryCount_);
}

// Small emitters.

void SlotAllocator::EmitLoad(uint32_t first, uint32_t dwords, uint32_t addressPair, uint32_t dwordOffset) {
    const McGeneration generation = encoder_.Isa().Generation();
    encoder_.EncodeSmem(SmemHwOpcode(generation, McOp::SLoadDwordx, 4 * dwords),
                        {.data = first, .basePair = addressPair / 2, .isImmediate = true, .offset = 4 * dwordOffset});
}

void SlotAllocator::EmitLoadDescriptor(uint32_t first, uint32_t tablePair, uint32_t dwordOffset) {
    EmitLoad(first, 4, tablePair, dwordOffset);
}

// The exports name v1 for components that have no value, so it must hold 0 whenever one of them is
// emitted. Lane numbering, the stream id and the stream-out index also pass through v1, which is
// why it is cleared again and again.
void SlotAllocator::EmitZeroV1() {
    encoder_.EncodeVop1(McOp::VMovB32, 1, kInlineZeroCode);
}

void SlotAllocator::EmitOneV2() {
    encoder_.EncodeVop1(McOp::VMovB32, 2, encoder_.Constant(kOne));
}

void SlotAllocator::EmitWaitAll() {
    encoder_.EncodeSopp(McOp::SWaitcnt, WaitcntImmediate(0, 0, 0));
}

// Generations without a plain add use the form that also writes the carry to VCC, so nothing may
// be kept in VCC across this call. The first source may be a scalar register or a constant; the
// second has to be a vector register.
void SlotAllocator::EmitVectorAdd(uint32_t vdst, uint32_t src0, uint32_t vsrc1) {
    const bool hasPlainAdd = encoder_.Isa().HasHwOpcode(McOp::VAddU32);
    encoder_.EncodeVop2(hasPlainAdd ? McOp::VAddU32 : McOp::VAddCoU32, vdst, src0, vsrc1);
}

void SlotAllocator::EmitExport(uint32_t target, std::array<uint32_t, 4> registers) {
    // All four components are enabled, so each entry must name a register with a meaningful value,
    // if only the zero in v1.
    encoder_.EncodeExp({.target = target, .enableMask = 0xF, .src = registers});
}

void SlotAllocator::EmitParamExport(uint32_t param, uint32_t first, uint32_t mask) {
    std::array<uint32_t, 4> registers{};
    for (uint32_t c = 0; c < 4; ++c) {
        // Components outside the mask come from v1: mask 0b0101 with first register 8 exports v8,
        // v1, v10, v1.
        registers[c] = (mask >> c) & 1 ? first + c : 1;
    }
    EmitExport(kParamExportTarget + param, registers);
    // The slot count is one past the highest parameter written, whatever the order of the exports.
    layout_.paramSlotCount = std::max(layout_.paramSlotCount, param + 1);
}

// The empty mask makes all four components come from v1, which holds the id at this point. It
// stays there, so v1 has to be cleared before the next export that needs a zero.
void SlotAllocator::EmitStreamIdExport() {
    encoder_.EncodeVop1(McOp::VMovB32, 1, streamIdReg_);
    EmitParamExport(0, 1, 0);
}

// The prologue.

void SlotAllocator::EmitPrologue() {
    if (RingOnChip()) {
        // LDS instructions check their addresses against M0 on hardware that uses it, so it is set
        // before the first ring read.
        encoder_.EncodeSop1(McOp::SMovB32, kM0Code, encoder_.Literal(encoder_.Isa().LdsSizeBytes()));
    } else if (StreamsHaveOutputs()) {
        EmitLoadDescriptor(ringDescReg_, ringTableReg_, kRingReadDescriptor);
    }
    // The vertex's index becomes a byte offset.
    encoder_.EncodeVop2(McOp::VLshlrevB32, 0, encoder_.Constant(2), 0);

    if (StreamsOut()) {
        const uint32_t buffers = StreamOutBufferMask();
        for (uint32_t b = 0; b < kStreamOutBufferCount; ++b) {
            if ((buffers >> b) & 1) {
                EmitLoadDescriptor(soDescReg_[b], soTableReg_, 4 * b);
            }
        }
        for (uint32_t b = 0; b < kStreamOutBufferCount; ++b) {
            if ((buffers >> b) & 1) {
                // The buffer offsets arrive in dwords, but the stores add them as bytes: 6 becomes
                // 24.
                encoder_.EncodeSop2(McOp::SLshlB32, soOffsetReg_[b], soOffsetReg_[b], encoder_.Constant(2));
            }
        }
        // The lanes whose vertices the buffers have room for.
        const uint32_t count = AllocSgprs(1, 1, 0);
        // Seven bits are enough for a full wave of 64 vertices.
        encoder_.EncodeSop2(McOp::SBfeU32, count, configReg_, encoder_.Literal(kVertexCountField));
        const McGeneration generation = encoder_.Isa().Generation();
        // With an all-ones mask the two counts add up to the lane's own number. In lane 40 the low
        // half yields 32 and the high half adds 8.
        encoder_.EncodeVop3(McOp::VMbcntLoU32B32, 1, encoder_.Constant(UINT32_MAX), kInlineZeroCode);
        // The instruction moved between encodings from one generation to another, so the form is
        // chosen by where its opcode lies.
        if (IsVop2OpcodeInVop3(HwOpcodeIn(generation, McOp::VMbcntHiU32B32, McEncoding::Vop3))) {
            encoder_.EncodeVop2(McOp::VMbcntHiU32B32, 1, encoder_.Constant(UINT32_MAX), 1);
        } else {
            encoder_.EncodeVop3(McOp::VMbcntHiU32B32, 1, encoder_.Constant(UINT32_MAX), VgprCode(1));
        }
        // Sets one bit for each lane whose number is below the count: a count of 10 gives the mask
        // 0x3FF. EmitStream puts this mask into EXEC around the stores.
        encoder_.EncodeVop3(CompareHwOpcode(generation, McOp::VCmpU32, McCond::Less), soExecReg_, VgprCode(1), count);
        FreeSgpr(count);
    }
    if (StreamIdIsExported() || layout_.perStreamOutputs) {
        encoder_.EncodeSop2(McOp::SLshrB32, streamIdReg_, configReg_, encoder_.Constant(kStreamIdShift));
    }
    if (StreamsOut() || layout_.perStreamOutputs) {
        // Both the vertex count and the stream id have been extracted by now, so the register can
        // serve other uses.
        FreeSgpr(configReg_);
        configReg_ = 0;
    }
    // The descriptors must have arrived before the first instruction that reads through them.
    EmitWaitAll();
}

// Each vertex goes to its own place in the output buffer: its index within the wave and the wave's half of the unit.
void SlotAllocator::EmitOutputBufferIndex(uint32_t slotsPerVertex) {
    EmitLoadDescriptor(outBufDescReg_, ringTableReg_, kOutputBufferDescriptor);
    encoder_.EncodeVop3(McOp::VBfeU32, kOutputIndexVgpr, VgprCode(0), kInlineZeroCode,
                        encoder_.Constant(kRingOffsetBits));
    encoder_.EncodeSopp(McOp::SWaitcnt, WaitcntImmediate(kNoWait, kNoWait, 0));
    const uint32_t half = AllocSgprs(1, 1, 0);
    const HwRegField field = encoder_.Isa().IdField(kUnitHalfIdField);
    encoder_.EncodeSopk(McOp::SGetregB32, half, McIsa::HwRegFieldCode(field.width, field.offset));
    // Half 1 adds 131072, one more than the largest 17-bit offset, so indexes from the two halves
    // cannot meet.
    encoder_.EncodeSop2(McOp::SLshlB32, half, half, encoder_.Constant(kRingOffsetBits));
    EmitVectorAdd(kOutputIndexVgpr, half, kOutputIndexVgpr);
    FreeSgpr(half);
    // The multiply takes signed 24-bit factors, and an index of at most 18 bits fits. A factor of
    // 1 would change nothing, so it emits no instruction.
    if (slotsPerVertex != 1) {
        encoder_.EncodeVop3(McOp::VMulI32I24, kOutputIndexVgpr, VgprCode(kOutputIndexVgpr),
                            encoder_.Constant(slotsPerVertex));
    }
}

// The streams.

ArenaVector<InterfaceSlot> SlotAllocator::OrderOutputs(std::span<const InterfaceSlot> outputs, bool rasterised,
                                                       bool& hasPosition, bool& hasOther) {
    // Returns a sorted copy and leaves the input alone. For the rasterised stream the order is
    // system values, full-precision outputs, then half-precision ones, with packedStart_ at the
    // first of these; it also fills the system output state. The two flags are only ever set here,
    // so the caller must pass them in as false.
    ArenaVector<InterfaceSlot> ordered(compiler_.GetPassArena());
    packedStart_ = kNoPackedOutput;
    if (rasterised) {
        VertexOutputState& state = layout_.systemOutputs;
        for (const InterfaceSlot& output : outputs) {
            hasPosition |= output.usage == InterfaceUsage::Position;
            hasOther |= output.usage != InterfaceUsage::Position;
            state.miscVector |= MiscIndex(output.usage) >= 0;
            state.renderTargetIndex |= output.usage == InterfaceUsage::RenderTargetArrayIndex;
            state.viewportIndex |= output.usage == InterfaceUsage::ViewportArrayIndex;
        }
        const auto append = [&](auto wanted) {
            for (const InterfaceSlot& output : outputs) {
                if (wanted(output)) {
                    ordered.PushBack(output);
                }
            }
        };
        append([](const InterfaceSlot& o) { return IsSystemKind(o.usage); });
        append([](const InterfaceSlot& o) { return !IsSystemKind(o.usage) && !o.halfPrecision; });
        const uint32_t firstPacked = ordered.Size();
        append([](const InterfaceSlot& o) { return !IsSystemKind(o.usage) && o.halfPrecision; });
        if (firstPacked < ordered.Size()) {
            packedStart_ = firstPacked;
        }
    } else {
        for (const InterfaceSlot& output : outputs) {
            ordered.PushBack(output);
        }
    }

    // Sorts by location through swaps of neighbours, which never cross a group or precision
    // border, so the order made above survives. Registers 3, 1, 2 become 1, 2, 3. EmitStream needs
    // outputs that share a location to be adjacent, as it compares only neighbours. The strict
    // comparison leaves equal locations as they are and lets the loop end.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (uint32_t i = 0; i + 1 < ordered.Size(); ++i) {
            InterfaceSlot& a = ordered[i];
            InterfaceSlot& b = ordered[i + 1];
            const bool sameGroup = !rasterised || IsSystemKind(a.usage) == IsSystemKind(b.usage);
            if (sameGroup && b.reg < a.reg && a.halfPrecision == b.halfPrecision) {
                std::swap(a, b);
                swapped = true;
            }
        }
    }

    // The two outputs of each pair stand side by side at the start of the packed ones.
    uint32_t placed = 0;
    for (const ScOutputPair& pair : client_.outputPairs) {
        if (!pair.valid || packedStart_ >= ordered.Size()) {
            continue;
        }
        const auto find = [&](uint32_t location) -> std::optional<uint32_t> {
            for (uint32_t i = packedStart_; i < ordered.Size(); ++i) {
                if (ordered[i].reg == location) {
                    return i;
                }
            }
            return std::nullopt;
        };
        // Each placed pair takes two places: with the packed outputs starting at 5, the second
        // pair goes to 7 and 8.
        const uint32_t target = packedStart_ + 2 * placed;
        // A pair with a missing member, or without room for both, is passed over and does not use
        // up a place.
        if (!find(pair.first) || !find(pair.second) || target + 1 >= ordered.Size()) {
            continue;
        }
        std::swap(ordered[*find(pair.first)], ordered[target]);
        // Looked up afresh because the swap before may have moved the second output out of the
        // target place.
        std::swap(ordered[*find(pair.second)], ordered[target + 1]);
        ++placed;
    }
    return ordered;
}

// Component c of slot j lands in data + 4 * j + c, and components outside the mask leave their
// register untouched. EmitStream computes the same positions for its exports and stores, so this
// layout must not change on one side only.
void SlotAllocator::EmitRingLoads(std::span<const RingSlot> slots, uint32_t base) {
    uint32_t data = base;
    if (RingOnChip()) {
        // On chip the first register becomes the address, ring base plus vertex offset, and the
        // data begins one register later.
        EmitVectorAdd(base, ringBaseReg_, 0);
        data = base + 1;
    }
    const bool streamed = client_.outputRingCache != RingCachePolicy::Cached;
    // What the geometry shader writes of one component, for all its vertices and lanes.
    const uint32_t componentStride = 4 * layout_.maxOutputVertices * kWaveLanes;
    std::optional<uint32_t> offsetReg;
    uint32_t offsetBase = 0;
    for (uint32_t j = 0; j < slots.size(); ++j) {
        const uint32_t location = slots[j].location;
        const uint32_t mask = slots[j].mask;
        for (uint32_t c = 0; c < 4; ++c) {
            const uint32_t dst = data + 4 * j + c;
            const uint32_t dword = 4 * location + c;
            if (RingOnChip()) {
                // Two neighbouring components take one read, and the extra increment skips the
                // second. Mask 0b0111 gives a pair and a single read. The pair counts its offsets
                // in dwords, the single read in bytes.
                if ((mask >> c & 3) == 3 && dword + 1 <= kMaxPairedLdsOffset) {
                    encoder_.EncodeDs(McOp::DsRead2B32,
                                      {.dst = dst, .address = base, .offset = DsAccess::Pair(dword, dword + 1)});
                    ++c;
                } else if ((mask >> c) & 1) {
                    encoder_.EncodeDs(McOp::DsReadB32, {.dst = dst, .address = base, .offset = 4 * dword});
                }
                continue;
            }
            if (!((mask >> c) & 1)) {
                continue;
            }
            const uint32_t offset = dword * componentStride;
            // Moves the base when the field cannot reach. With a stride of 1024, dwords 0 to 3
            // need no register, dword 6 sets the base to 6144, and dword 7 is reached with 1024 in
            // the field. The subtraction is unsigned, so an offset below the base wraps to a huge
            // value and also moves the base.
            if (offset - offsetBase > kMaxBufferOffset) {
                const auto step = static_cast<int32_t>(offset - offsetBase);
                // Picks the shortest instruction: an offset up to 32767 fits a 16-bit immediate,
                // and a larger one can still be reached by a short add if the step fits, as from
                // 36864 to 40960. Only the remaining cases, including a first large offset, need a
                // literal.
                if (FitsSimm16(static_cast<int32_t>(offset)) || !offsetReg) {
                    offsetReg = offsetReg ? offsetReg : AllocSgprs(1, 1, 0);
                    if (FitsSimm16(static_cast<int32_t>(offset))) {
                        encoder_.EncodeSopk(McOp::SMovB32, *offsetReg, offset & 0xFFFF);
                    } else {
                        encoder_.EncodeSop1(McOp::SMovB32, *offsetReg, encoder_.Literal(offset));
                    }
                } else if (FitsSimm16(step)) {
                    encoder_.EncodeSopk(McOp::SAddI32, *offsetReg, static_cast<uint32_t>(step) & 0xFFFF);
                } else {
                    encoder_.EncodeSop1(McOp::SMovB32, *offsetReg, encoder_.Literal(offset));
                }
                offsetBase = offset;
            }
            // The address is the sum of three parts: the vertex offset in v0, the scalar register,
            // or 0 while none was needed, and the instruction's own field.
            encoder_.EncodeMubuf(McOp::BufferLoadDword, {.data = dst,
                                                         .address = 0,
                                                         .resourceQuad = ringDescReg_ / 4,
                                                         .scalarOffset = offsetReg ? *offsetReg : kInlineZeroCode,
                                                         .offset = offset - offsetBase,
                                                         .offen = true,
                                                         .glc = true,
                                                         .slc = streamed});
        }
    }
    if (offsetReg) {
        FreeSgpr(*offsetReg);
    }
    // What follows reads the loaded registers, so the data has to be there first.
    EmitWaitAll();
}

void SlotAllocator::EmitPositionExport(const InterfaceSlot& output, uint32_t reg, uint32_t mask, uint32_t clipVector) {
    uint32_t target = kPositionExportTarget;
    if (IsClipOrCull(output.usage)) {
        // The misc vector, if there is one, takes the second position target and moves the clip
        // vectors up by one: they go to targets 1 and 2 without it, 2 and 3 with it. OrderOutputs
        // must have set miscVector before, and there is room for two clip vectors.
        target += (clipVector == 0 ? 1 : 2) + layout_.systemOutputs.miscVector;
    } else if (output.usage != InterfaceUsage::Position) {
        return;
    }
    // Components that the ring does not hold are exported as 0.
    std::array<uint32_t, 4> registers{};
    for (uint32_t c = 0; c < 4; ++c) {
        registers[c] = (mask >> c) & 1 ? reg + c : 1;
    }
    // Noted before encoding, while the next index is still that of this export. Finish marks the
    // last one of each stream as done.
    lastPosExport_[currentStream_] = encoder_.NextIndex();
    EmitExport(target, registers);
}

// Each value is a register and a component within it. Missing values, and the second component,
// are taken from v1, which must be 0 here.
void SlotAllocator::EmitMiscExport(const std::array<std::optional<std::pair<uint32_t, uint32_t>>, 3>& values) {
    const auto component = [&](int index) { return values[index] ? values[index]->first + values[index]->second : 1; };
    lastPosExport_[currentStream_] = encoder_.NextIndex();
    EmitExport(kPositionExportTarget + 1, {component(0), 1, component(1), component(2)});
}

// Combines four components of two outputs, the first in the low halves and the second in the high
// ones: 0x3C00 and 0x4000 give 0x40003C00. The second output then describes the pair, with the
// first's usage index as its own and its former index as the packed one, so it has to be recorded
// after this call.
void SlotAllocator::PackHalfPair(const InterfaceSlot& first, InterfaceSlot& second, uint32_t firstReg,
                                 uint32_t secondReg, uint32_t dst) {
    const uint32_t selector = AllocSgprs(1, 1, sgprHighWater_);
    encoder_.EncodeSop1(McOp::SMovB32, selector, encoder_.Literal(kPackLowHalves));
    for (uint32_t i = 0; i < 4; ++i) {
        encoder_.EncodeVop3(McOp::VPermB32, dst + i, VgprCode(firstReg + i), VgprCode(secondReg + i), selector);
    }
    second.packedUsageIndex = second.usageIndex;
    second.usageIndex = first.usageIndex;
    second.packed = true;
    FreeSgpr(selector);
}

void SlotAllocator::EmitStreamOutForLocation(uint32_t location, uint32_t reg, uint32_t stream) {
    const std::span<const ScStreamOutEntry> entries = client_.streamOut.Entries();
    for (uint32_t i = 0; i < entries.size();) {
        const ScStreamOutEntry& entry = entries[i];
        if (entry.outputRegister != location || entry.stream != stream || entry.componentMask == 0) {
            ++i;
            continue;
        }
        uint32_t mask = entry.componentMask & 0xF;
        uint32_t next = i + 1;
        // Joins entries that continue the store, in the buffer and in the register alike. Mask
        // 0b0001 at dword 4 followed by 0b0010 at dword 5 becomes one store of two dwords at byte
        // 16. An added mask that is lower, overlaps or leaves a gap ends the run, since a single
        // store writes consecutive registers in ascending order.
        for (; next < entries.size(); ++next) {
            const ScStreamOutEntry& more = entries[next];
            const uint32_t added = more.componentMask & 0xF;
            const bool follows = more.outputRegister == location && more.buffer == entry.buffer &&
                                 more.dwordOffset == entry.dwordOffset + static_cast<uint32_t>(std::popcount(mask));
            if (!follows || (added & mask) != 0 || added <= mask || !IsContiguous(added | mask)) {
                break;
            }
            mask |= added;
        }
        // Checked before the number is used to index the register arrays below.
        if (entry.buffer >= kStreamOutBufferCount) {
            compiler_.Abort(ScStatus::InvalidProgram);
        }
        // The store starts at the lowest component of the mask: 0b0110 writes two dwords from the
        // second register of the location.
        EmitStreamOutStore(static_cast<uint32_t>(std::popcount(mask)),
                           reg + static_cast<uint32_t>(std::countr_zero(mask)), soOffsetReg_[entry.buffer],
                           soDescReg_[entry.buffer], 4 * entry.dwordOffset);
        i = next;
    }
}

// Takes one to four dwords, which select both the instruction and the data format. The buffer
// index is read from v1, so EmitStream has to put it there first.
void SlotAllocator::EmitStreamOutStore(uint32_t dwords, uint32_t reg, uint32_t offsetReg, uint32_t descriptorReg,
                                       uint32_t byteOffset) {
    constexpr McOp kStores[] = {McOp::TbufferStoreFormatX, McOp::TbufferStoreFormatXy, McOp::TbufferStoreFormatXyz,
                                McOp::TbufferStoreFormatXyzw};
    constexpr uint32_t kFormats[] = {4, 11, 13, 14};  // 32, 32_32, 32_32_32 and 32_32_32_32.
    constexpr uint32_t kFloat = 7;
    // The offset field has no room for more, and cutting it would write elsewhere.
    if (byteOffset > kMaxBufferOffset) {
        compiler_.Abort(ScStatus::Unsupported);
    }
    encoder_.EncodeMtbuf(kStores[dwords - 1], {.data = reg,
                                               .address = 1,
                                               .resourceQuad = descriptorReg / 4,
                                               .scalarOffset = offsetReg,
                                               .offset = byteOffset,
                                               .idxen = true,
                                               .glc = true,
                                               .slc = true,
                                               .dataFormat = kFormats[dwords - 1],
                                               .numFormat = kFloat});
}

void SlotAllocator::EmitOutputBufferStore(uint32_t reg, uint32_t stream) {
    uint32_t address = kOutputIndexVgpr;
    if (stream > 0) {
        // A temporary just above the registers in use. The high-water mark stays where it is, so
        // the place can be reused; vgprCount_ makes sure that the program still declares it.
        address = vgprHighWater_;
        vgprCount_ = std::max(vgprCount_, address + 1);
        EmitVectorAdd(address, encoder_.Constant(16 * stream), kOutputIndexVgpr);
    }
    encoder_.EncodeMubuf(
        McOp::BufferStoreDwordx4,
        {.data = reg, .address = address, .resourceQuad = outBufDescReg_ / 4, .offen = true, .glc = true, .slc = true});
}

// The record keeps the output's meaning but replaces its ring location by the parameter that now
// carries it. EmitStream no longer reads its input span once OrderOutputs has copied it, so the
// list can grow here even if that span views it.
void SlotAllocator::AddExportedRecord(const InterfaceSlot& output, uint32_t param, uint32_t mask) {
    InterfaceSlot record = output;
    record.reg = param;
    record.componentMask = mask;
    layout_.outputs.PushBack(record);
}

// Emits the code for one stream in batches: load from the ring, export if the stream is
// rasterised, then store to the stream-out buffers. It needs the registers from ReserveInputs and
// the masks and offsets from EmitPrologue.
void SlotAllocator::EmitStream(std::span<const InterfaceSlot> outputs, uint32_t stream, bool rasterised) {
    currentStream_ = stream;
    const auto count = static_cast<uint32_t>(outputs.size());
    // A rasterised stream without outputs still exports a position of (0, 0, 0, 1) and one zero
    // parameter, and reads nothing from the ring.
    if (rasterised && count == 0) {
        EmitZeroV1();
        EmitOneV2();
        lastPosExport_[stream] = encoder_.NextIndex();
        EmitExport(kPositionExportTarget, {1, 1, 1, 2});
        EmitParamExport(0, 1, 0);
        return;
    }

    std::optional<uint32_t> skipBranch;
    if (layout_.perStreamOutputs) {
        const McGeneration generation = encoder_.Isa().Generation();
        const HwOp compare = SopcToSopkOpcode(generation, CompareHwOpcode(generation, McOp::SCmpU32, McCond::Equal));
        // Vertices of another stream jump over this code. The branch gets offset 0 for now, as the
        // length is known only at the end.
        encoder_.EncodeSopk(compare, streamIdReg_, stream);
        skipBranch = encoder_.NextIndex();
        encoder_.EncodeSopp(McOp::SCbranchScc0, 0);
    }

    bool hasPosition = false;
    bool hasOther = false;
    ArenaVector<InterfaceSlot> ordered = OrderOutputs(outputs, rasterised, hasPosition, hasOther);
    uint32_t param = 0;
    // The id occupies parameter 0, so the outputs start at 1. Setting hasOther keeps the zero
    // parameter below from overwriting it.
    if (StreamIdIsExported()) {
        EmitStreamIdExport();
        layout_.outputs.PushBack({.usage = InterfaceUsage::PrimitiveCoordinate, .reg = 0, .componentMask = 0xF});
        param = 1;
        hasOther = true;
    }
    if (rasterised) {
        // Has to follow the stream id export, which leaves the id in v1.
        if (!(hasPosition && hasOther)) {
            EmitZeroV1();
        }
        if (!hasPosition) {
            EmitOneV2();
            lastPosExport_[stream] = encoder_.NextIndex();
            EmitExport(kPositionExportTarget, {1, 1, 1, 2});
        }
        if (!hasOther) {
            EmitParamExport(0, 1, 0);
        }
    }

    // v0 holds the vertex offset and v1 the zero or the index, so data starts at v2; it moves up
    // by one for the output buffer's index and by one more when the position is missing.
    uint32_t base = (WritesOutputBuffer() && rasterised ? 3 : 2) + (rasterised && !hasPosition);
    const bool packPairs = !compiler_.IsFlagOn(Option::NoD16InterfacePacking) && !StreamIdIsExported();
    bool miscDone = false;
    uint32_t clipVectors = 0;
    std::array<std::optional<std::pair<uint32_t, uint32_t>>, 3> misc{};

    for (uint32_t i = 0; i < count;) {
        // A batch: up to four ring locations, and all the system values that follow them.
        ArenaVector<RingSlot> slots(compiler_.GetPassArena());
        uint32_t open = 0;
        uint32_t end = i;
        while (true) {
            const InterfaceSlot& output = ordered[end];
            // Outputs at one location are loaded together: masks 0b0011 and 0b1100 become a single
            // slot with 0b1111.
            open |= output.componentMask;
            if (const int index = MiscIndex(output.usage); index >= 0) {
                // Worked out before the loads are emitted, so it has to agree with EmitRingLoads,
                // including the extra address register on chip.
                const uint32_t reg = base + 4 * slots.Size() + RingOnChip();
                misc[index] = {reg, static_cast<uint32_t>(std::countr_zero(output.componentMask | 0x10))};
            }
            const bool last = end + 1 == count;
            const bool closes = last || ordered[end + 1].reg != output.reg;
            if (closes) {
                slots.PushBack({output.reg, open});
                open = 0;
            }
            ++end;
            if (last) {
                break;
            }
            // System values go on past the limit of four, so all of them are in the first batch.
            // The misc export, which is emitted once and combines several of them, depends on
            // that.
            bool goesOn = slots.Size() < 4 || IsSystemKind(ordered[end].usage);
            // The half-precision outputs join a batch only if all of them fit. With two slots
            // taken and three such outputs left, 2 + 3 exceeds 4, so they start a new batch.
            // Otherwise a pair could be split, and its first half is not remembered from one batch
            // to the next.
            if (end == packedStart_) {
                goesOn = goesOn && slots.Size() + (count - packedStart_) <= 4;
            }
            // A batch ends only between locations, never between two outputs that share one.
            if (closes && !goesOn) {
                break;
            }
        }

        EmitRingLoads(slots, base);
        // From here on base points to the data and no longer to the on-chip address register.
        base += RingOnChip();
        vgprHighWater_ = std::max(vgprHighWater_, base + 4 * slots.Size());

        if (rasterised) {
            // Repeated in each batch because the stream-out code of the previous one leaves the
            // buffer index in v1.
            EmitZeroV1();
            if (!miscDone && std::ranges::any_of(misc, [](const auto& value) { return value.has_value(); })) {
                EmitMiscExport(misc);
                miscDone = true;
            }
            uint32_t reg = base;
            uint32_t mask = 0;
            uint32_t first = i;                                    // The first slot of the register.
            std::optional<std::pair<uint32_t, uint32_t>> pending;  // The first of a pair, and its register.
            for (uint32_t q = i; q < end; ++q) {
                InterfaceSlot& output = ordered[q];
                // Moves on by four registers exactly where the batch loop closed a slot, which
                // keeps reg in step with the loaded data.
                if (q > i && output.reg != ordered[q - 1].reg) {
                    reg += 4;
                    mask = 0;
                    first = q;
                }
                mask |= output.componentMask;
                const bool lastOfBatch = q + 1 == end;
                // Acts once for a location, at its last output and with the masks of all of them
                // joined; a system value followed by an ordinary output at the same location acts
                // at that border too.
                const bool acts = lastOfBatch || ordered[q + 1].reg != output.reg ||
                                  (IsSystemKind(output.usage) && !IsSystemKind(ordered[q + 1].usage));
                if (!acts) {
                    continue;
                }
                if (output.usage == InterfaceUsage::Position) {
                    EmitPositionExport(output, reg, mask, clipVectors);
                } else if (IsClipOrCull(output.usage)) {
                    EmitPositionExport(output, reg, mask, clipVectors);
                    EmitParamExport(param, reg, mask);
                    // Clip and cull distances may share the register: each enables its own components and keeps its
                    // own record. The parameter holds the ring's dwords as they are, so a record packs nothing.
                    for (uint32_t s = first; s <= q; ++s) {
                        InterfaceSlot unpacked = ordered[s];
                        if (!IsClipOrCull(unpacked.usage)) {
                            continue;
                        }
                        unpacked.halfPrecision = false;
                        unpacked.packed = false;
                        AddExportedRecord(unpacked, param, unpacked.componentMask & 0xF);
                        uint32_t& exported = unpacked.usage == InterfaceUsage::ClipDistance
                                                 ? layout_.systemOutputs.clipMask
                                                 : layout_.systemOutputs.cullMask;
                        // The first vector fills bits 0 to 3 and the second bits 4 to 7: clip
                        // masks 0b0011 and then 0b0001 give 0x13.
                        exported |= (unpacked.componentMask & 0xF) << (clipVectors == 0 ? 0 : 4);
                    }
                    ++param;
                    ++clipVectors;
                } else if (MiscIndex(output.usage) >= 0) {
                    // The misc position vector hands the rasteriser the array indexes; the pixel shader reads them
                    // as parameters, as it does after a vertex stage, a record for each index of the register. The
                    // point size is the rasteriser's alone.
                    const std::span<const InterfaceSlot> shared(&ordered[first], q + 1 - first);
                    if (std::ranges::none_of(shared, [](const InterfaceSlot& s) { return MiscIndex(s.usage) > 0; })) {
                        continue;
                    }
                    EmitParamExport(param, reg, mask);
                    for (const InterfaceSlot& index : shared) {
                        if (MiscIndex(index.usage) > 0) {
                            AddExportedRecord(index, param, index.componentMask & 0xF);
                        }
                    }
                    ++param;
                } else if (WritesOutputBuffer()) {
                    EmitOutputBufferStore(reg, stream);
                } else {
                    uint32_t source = reg;
                    if (output.halfPrecision && packPairs) {
                        // The first half waits for its partner. If it is the very last output
                        // there is none, and it is exported alone, unpacked.
                        if (!pending) {
                            pending = {q, reg};
                            if (q + 1 < count) {
                                continue;
                            }
                        } else {
                            // The packed values go to four new registers above all those in use,
                            // so the loaded data stays intact for the stream-out stores further
                            // down.
                            const uint32_t packed = vgprHighWater_;
                            vgprHighWater_ += 4;
                            PackHalfPair(ordered[pending->first], output, pending->second, reg, packed);
                            mask |= ordered[pending->first].componentMask;
                            pending.reset();
                            source = packed;
                        }
                    }
                    EmitParamExport(param, source, mask);
                    AddExportedRecord(output, param++, mask);
                }
            }
        }

        if (const uint32_t buffers = layout_.streamOutBuffers[stream]; buffers != 0 && StreamsOut()) {
            // The exports may still be reading v1 and the data, and v1 is about to be overwritten.
            EmitWaitAll();
            // Swaps masks: EXEC is narrowed to the lanes with buffer space, and the register keeps
            // the old EXEC. The matching OR after the stores restores EXEC and puts the narrow
            // mask back for the next batch. With EXEC 0xFFFF and mask 0x3FF, the stores run with
            // 0x3FF and both values end up where they were.
            encoder_.EncodeSop1(McOp::SAndSaveexecB64, soExecReg_, soExecReg_);
            encoder_.EncodeVop1(McOp::VMovB32, 1, soIndexReg_);
            for (uint32_t j = 0; j < slots.Size(); ++j) {
                EmitStreamOutForLocation(slots[j].location, base + 4 * j, stream);
            }
            encoder_.EncodeSop1(McOp::SOrSaveexecB64, soExecReg_, soExecReg_);
        }
        // The next batch loads over these registers, so the exports and stores must have read them
        // by then.
        EmitWaitAll();
        if (WritesOutputBuffer() && rasterised) {
            EmitExport(kParamExportTarget, {kOutputIndexVgpr, kOutputIndexVgpr, kOutputIndexVgpr, kOutputIndexVgpr});
        }
        i = end;
    }

    if (skipBranch) {
        // The target is the instruction after this stream's code, where the next stream's code or
        // the end of the program follows.
        encoder_.PatchBranchOffset(*skipBranch, encoder_.NextIndex());
    }
}

SlotAllocator::Program SlotAllocator::Finish() {
    for (const uint32_t position : lastPosExport_) {
        // Zero stands for a stream without a position export. It cannot be a real index, because
        // the prologue's instructions come before the first export.
        if (position != 0) {
            encoder_.SetExportDone(position);
        }
    }
    encoder_.EncodeSopp(McOp::SEndpgm);
    // These methods look at the encoder's error state only here, once the last instruction is in,
    // so an operand that could not be encoded surfaces at the end.
    if (encoder_.Error() != McEncodeError::None) {
        compiler_.Abort(ScStatus::OperandNotEncodable);
    }
    // The words are a view of this object's own storage, not a copy. The vector register count
    // takes the larger of the two marks, because the output buffer's temporary is recorded in
    // vgprCount_ alone.
    return {.words = std::span<const uint32_t>(words_.begin(), words_.end()),
            .vectorRegisters = std::max(vgprHighWater_, vgprCount_),
            .scalarRegisters = sgprHighWater_,
            .userRegisters = userSgprCount_};
}

}  // namespace yub::sc
