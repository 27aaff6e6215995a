// Loads, stores and atomics of unordered-access views. The sources of the IR instruction are the data (of a store),
// the address, and at the end the states of the view and of the kills that it follows; a load reads the view's state
// first. A private view lives in scratch memory.

#include <vector>

#include "compiler/ir/cfg.h"
#include "compiler/lower/hwstage/descriptors/ir_bindings.h"
#include "compiler/lower/hwstage/descriptors/resource_operands.h"
#include "compiler/lower/hwstage/hw_stage_lowering.h"
#include "compiler/lower/hwstage/memory/memory_access.h"
#include "compiler/lower/hwstage/operands/buffer_formats.h"
#include "compiler/lower/hwstage/operands/destinations.h"
#include "compiler/lower/hwstage/operands/sources.h"
#include "compiler/lower/layout/stage_layouts.h"
#include "compiler/mc/mc_hw_info.h"
#include "compiler/mc/target/mc_target.h"

namespace yub::sc {
namespace {

// IR sources are counted from 1 and machine sources from 0: a store's data moves from IR source 1
// to machine source 2, and the address of loads and stores from IR source 2 to machine source 0.
constexpr int kDataSrc = 1;
constexpr int kAddressSrc = 2;
// Buffer stores receive their data at this position too, since LowerUavStore fills the sources of
// both kinds of access with the same calls.
constexpr uint32_t kImageDataSrc = 2;
constexpr uint32_t kConstantSrc = 1;
constexpr uint32_t kDwordBytes = 4;
// An element index at or past the records of every buffer.
constexpr uint32_t kNoElement = 0xFFFFFFFF;

// Image opcodes are absent because an image access says this with its d16 bit instead. The answer
// decides whether buffer data is packed or unpacked, and it keeps InsertReadWithinStride from
// cutting a load of halves into dwords.
bool IsHalfDataOpcode(McOp opcode) {
    using enum McOp;
    return IsOneOf(opcode, BufferLoadFormatD16X, BufferLoadFormatD16Xy, BufferLoadFormatD16Xyz, BufferLoadFormatD16Xyzw,
                   TbufferLoadFormatD16X, TbufferLoadFormatD16Xy, TbufferLoadFormatD16Xyz, TbufferLoadFormatD16Xyzw,
                   BufferStoreFormatD16X, BufferStoreFormatD16Xy, BufferStoreFormatD16Xyz, BufferStoreFormatD16Xyzw,
                   TbufferStoreFormatD16X, TbufferStoreFormatD16Xy, TbufferStoreFormatD16Xyz,
                   TbufferStoreFormatD16Xyzw);
}

bool HasHalfAddress(const ScInst& inst) {
    return inst.HasResourceFlag(ResourceFlag::Address16);
}

bool IsUncached(const ScInst& inst) {
    return inst.HasResourceFlag(ResourceFlag::Uncached);
}

// An access that must keep its order among overlapping pixels is known to the routine that holds it.
void OrderAccess(HwStageLowering& lowering, McInst& access) {
    // CopyInstAttributes sets this flag on UAV loads and writes that carry ResourceFlag::Ordered.
    if (!access.Has(McFlag::NeedsLoopMark)) {
        return;
    }
    lowering.currentBlock->flags.Set(McBlockFlag::LoopMark);
    // A block may have no routine; the mark on the block is then all that records the access.
    if (McRoutine* routine = lowering.currentBlock->Routine()) {
        routine->nestedCalls.PushBack(&access);
    }
}

// The sources after the opcode's own: the states that the access follows.
void AppendOrderSrcs(HwStageLowering& lowering, const ScInst& inst, McInst& access) {
    // The source count of the access is read again in each round, so each state lands right behind
    // the one before it. A source without a definition is passed over and leaves no gap. This has
    // to run after the fixed operands are in place, because the states take the first positions
    // after them.
    for (int src = inst.NumSrcs() + 1; src <= inst.NumUntiedSrcs(); ++src) {
        if (inst.GetOperandDef(src)) {
            LowerSrc(lowering, inst, src, access, access.NumSrcs(), kChannelX);
        }
    }
}

// Raw buffers with a 64-bit address take it whole, without the descriptor's base.
void SetWideAddress(const ScInst& inst, const ResourceDecl& decl, McBufferInst& buffer) {
    // With both enables off, DropAccessPastStride and InsertReadWithinStride leave the access
    // alone. So this must come after SetElementIndex, whose index it takes back, and before the
    // stride checks.
    if (decl.layout == ResourceLayout::Raw && inst.HasResourceFlag(ResourceFlag::WideAddress)) {
        buffer.addr64 = true;
        buffer.indexEnable = false;
        buffer.offsetEnable = false;
    }
}

void SetElementIndex(const ScInst& inst, const ResourceDecl& decl, McBufferInst& buffer) {
    const bool indexed = decl.layout == ResourceLayout::Structured || inst.HasResourceFlag(ResourceFlag::Structured);
    // A read-only view gets no index here, and therefore no stride check either.
    if (indexed && decl.accessMode != kReadOnlyUav) {
        buffer.indexEnable = true;
        // An unknown stride of 0 leaves the field as it was; otherwise dwords become bytes, so 4
        // dwords give a stride of 16.
        if (decl.strideDwords != 0) {
            buffer.stride = kDwordBytes * decl.strideDwords;
        }
    }
}

void FinishAccess(HwStageLowering& lowering, McInst& access) {
    lowering.Builder().Insert(&access);
    OrderAccess(lowering, access);
}

}  // namespace

// Sends an access that leaves its element to an index that no buffer has, so that the hardware's
// check against the record count discards it. For example, with a stride of 16 and an 8-byte store
// at fixed offset 0, the largest shader offset allowed is 8; an offset of 12 replaces the element
// index with kNoElement. The offset, stride and enables of `buffer` must be final before the call,
// because they are read here.
void DropAccessPastStride(HwStageLowering& lowering, const ScInst& inst, int src, int offsetPosition,
                          McBufferInst& buffer) {
    // Swapping the index has an effect only where the hardware compares it with the record count,
    // and the sum below needs an index, an offset and a known stride.
    if (!buffer.indexEnable || !buffer.offsetEnable || buffer.stride == 0 ||
        !lowering.HwInfo().BoundsIndexedAccessByRecords()) {
        return;
    }
    // A write with a word past the stride leaves the whole view undefined, so it goes whole; a read goes only when
    // it starts there, since its words inside the element are defined.
    const uint32_t storeBytes = buffer.Row().storeBytes;
    const uint64_t reach = uint64_t{buffer.offset} + (storeBytes != 0 ? storeBytes : kDwordBytes);
    McBuilder b = lowering.Builder();
    const std::optional<uint32_t> offset = SrcConstantThroughMoves(inst, src, offsetPosition);
    // Both cases are settled without code in the shader: the offset is a constant, or the fixed
    // part alone passes the stride whatever the shader adds. In the second case the unknown offset
    // counts as 0, and the test below is then sure to hold.
    if (offset || reach > buffer.stride) {
        if (offset.value_or(0) + reach > buffer.stride) {
            buffer.AssignSrc(McBufferInst::kAddressSrc, b.Merge({b.Move(kNoElement), b.Move(offset.value_or(0))}));
        }
        return;
    }
    // The largest offset whose access stays inside the element.
    const uint32_t lastInside = buffer.stride - static_cast<uint32_t>(reach);
    // The early return above leaves reach at most equal to the stride, so the subtraction cannot
    // wrap. An 8-byte read counts 4 bytes of reach, so with a stride of 16 it may still start at
    // 12; InsertReadWithinStride then takes care of its second word.
    const McValue dynamicOffset = PlainSrcValue(lowering, inst, src, offsetPosition);
    const McValue outside = b.CompareU32(McCond::Less, lastInside, dynamicOffset);
    const McValue element = b.Select(outside, kNoElement, PlainSrcValue(lowering, inst, src, kChannelX));
    buffer.AssignSrc(McBufferInst::kAddressSrc, b.Merge({element, dynamicOffset}));
}

// Replaces a read of several dwords by one load per dword, so that words past the stride read as
// missing while those inside keep their values. On true the words are inserted and `read` itself
// must not be; on false nothing has changed and the caller inserts `read`. It expects
// DropAccessPastStride to have run on `read`, whose address the clones inherit.
bool InsertReadWithinStride(HwStageLowering& lowering, const ScInst& inst, int src, int offsetPosition,
                            McBufferInst& read) {
    const uint32_t readBytes = read.Row().loadBytes;
    if (!read.indexEnable || !read.offsetEnable || read.stride == 0 || read.tfe || read.atomicOp != McAtomicOp::None ||
        readBytes <= kDwordBytes || IsHalfDataOpcode(read.Opcode()) ||
        !lowering.HwInfo().BoundsIndexedAccessByRecords()) {
        return false;
    }
    const std::optional<uint32_t> offset = SrcConstantThroughMoves(inst, src, offsetPosition);
    const uint64_t firstReach = uint64_t{offset.value_or(0)} + read.offset + kDwordBytes;
    const uint64_t wholeReach = uint64_t{offset.value_or(0)} + read.offset + readBytes;
    // If even the first word is outside, DropAccessPastStride has already dropped the whole read;
    // if a constant offset keeps every word inside, one load is enough. With a stride of 16, a
    // 16-byte read at constant offset 8 has reaches of 12 and 24 and is split: words 0 and 1 are
    // loaded, words 2 and 3 become 0.
    if (firstReach > read.stride || (offset && wholeReach <= read.stride)) {
        return false;
    }
    // Each word is read on its own, and one that would lie past the stride at an offset worked out in the shader goes
    // to the element that no buffer has.
    McBuilder b = lowering.Builder();
    const McOp wordOpcode = read.TryAs<McTbufferInst>() ? McOp::TbufferLoadFormatX : McOp::BufferLoadDword;
    std::vector<McValue> words;
    for (uint32_t word = 0; word < readBytes / kDwordBytes; ++word) {
        const uint64_t reach = uint64_t{read.offset} + kDwordBytes * (word + 1);
        // An offset that is unknown here counts as 0, so this catches the words that lie outside
        // at any offset, and no load is spent on them.
        if (reach + offset.value_or(0) > read.stride) {
            words.push_back(b.Move(0));
            continue;
        }
        McBufferInst& load = *read.CloneWithOperands(lowering.compiler)->As<McBufferInst>();
        load.SetOpcode(wordOpcode);
        load.offset = read.offset + kDwordBytes * word;
        if (auto* typed = load.TryAs<McTbufferInst>()) {
            SetBufferFormat(inst, *typed, 1);
        }
        // Word 0 keeps the address that DropAccessPastStride guarded for one dword. Later words
        // reach further and need their own limit: with a stride of 16 and no fixed offset, word 1
        // has a reach of 8, so offsets above 8 send it to kNoElement.
        if (!offset && word != 0) {
            const McValue dynamicOffset = PlainSrcValue(lowering, inst, src, offsetPosition);
            const McValue outside =
                b.CompareU32(McCond::Less, read.stride - static_cast<uint32_t>(reach), dynamicOffset);
            const McValue element = b.Select(outside, kNoElement, PlainSrcValue(lowering, inst, src, kChannelX));
            load.AssignSrc(McBufferInst::kAddressSrc, b.Merge({element, dynamicOffset}));
        }
        words.push_back(b.Define(&load, 0, McDst::Vector(kDwordBytes)));
        b.Insert(&load);
        // FinishAccess is skipped for a read that was split, so each word is recorded for ordering
        // here.
        OrderAccess(lowering, load);
    }
    // LowerDst has already bound the result of `read` to the IR instruction, so the merged words
    // take over that destination instead of defining a new one.
    b.TakeOverDst(&read, 0, b.Merge(words));
    return true;
}

// Lowers stores and atomics that carry data. The operands come first, then the modes by kind of
// access, then the states it follows, and the access is inserted last, when everything that feeds
// it has been built.
void LowerUavStore(HwStageLowering& lowering, const ScInst& inst) {
    const ResourceDecl decl = inst.UavDecl();
    if (decl.accessMode == kPrivateUav) {
        // Scratch memory is only stored to: an atomic there would become a store of its data.
        if (!inst.Is(IrOp::UavStore)) {
            lowering.compiler.Abort(ScStatus::Unsupported);
        }
        return StoreMemoryArray(lowering, inst);
    }
    McAtomicOp operation = McAtomicOp::None;
    // This call also records the view as used and written; a private view has returned before it
    // and is not recorded.
    const McOp opcode = SelectUavOpcode(lowering, inst, operation);
    McInst& access = CreateLike(lowering, inst, opcode);
    LowerDst(lowering, inst, access);
    LowerSrcVector(lowering, inst, kDataSrc, access, kImageDataSrc);
    LowerSrcVector(lowering, inst, kAddressSrc, access, 0);
    SetResourceFromIrValue(lowering, inst, access);

    if (McImageInst* image = access.TryAs<McImageInst>()) {
        image->channelMask = static_cast<uint8_t>(SwizzleUsedComponents(inst.GetSrcSwizzle(kDataSrc)).Bits());
        image->dim = decl.dimension;
        image->unorm = true;
        if (inst.HasResourceFlag(ResourceFlag::Data16)) {
            PackD16Source(lowering, access, kImageDataSrc);
            image->d16 = true;
        }
        if (HasHalfAddress(inst)) {
            PackD16Source(lowering, access, 0);
            image->a16 = true;
        }
        image->glc = IsUncached(inst) ||
                     (opcode == McOp::ImageStore && lowering.compiler.IsFlagOn(Option::ByteShortWriteWorkaround));
        image->atomicOp = operation;
        image->AssignSrc(kConstantSrc, 0);
    } else if (McBufferInst* buffer = access.TryAs<McBufferInst>()) {
        buffer->AssignSrc(McBufferInst::kScalarOffsetSrc, 0);
        if (decl.layout == ResourceLayout::Typed) {
            // An image that is used as a buffer.
            buffer->indexEnable = true;
            // The address is an element index alone. With the offset off, the stride checks would
            // have nothing to do, so they are not called.
            buffer->offsetEnable = false;
            buffer->glc = IsUncached(inst);
            buffer->atomicOp = operation;
        } else if (access.Is(McOp::BufferStoreByte, McOp::BufferStoreShort)) {
            SetWideAddress(inst, decl, *buffer);
            buffer->glc = IsUncached(inst) || lowering.compiler.IsFlagOn(Option::ByteShortWriteWorkaround);
        } else {
            buffer->atomicOp = operation;
            SetElementIndex(inst, decl, *buffer);
            SetWideAddress(inst, decl, *buffer);
            // Channel x of the address is the element and channel y the byte offset inside it.
            DropAccessPastStride(lowering, inst, kAddressSrc, kChannelY, *buffer);
            buffer->glc = IsUncached(inst);
            if (auto* typed = access.TryAs<McTbufferInst>()) {
                SetBufferFormat(inst, *typed, access.Row().storeBytes / kDwordBytes);
            }
            // SelectBufferAccess ignores Data16 when it picks a raw dword store, so the flag alone
            // does not show that the opcode takes halves.
            if (inst.HasResourceFlag(ResourceFlag::Data16) && IsHalfDataOpcode(opcode)) {
                PackD16Source(lowering, access, McBufferInst::kDataSrc);
            }
        }
    }
    AppendOrderSrcs(lowering, inst, access);
    FinishAccess(lowering, access);
    // Stores to private views have returned above, so scratch writes do not set this.
    if (lowering.Stage() == ShaderStage::Pixel) {
        lowering.Layout().As<PixelRegLayout>().depthControl.writesMemory = true;
    }
}

void LowerUavLoad(HwStageLowering& lowering, const ScInst& inst) {
    const ResourceDecl decl = inst.UavDecl();
    if (decl.accessMode == kPrivateUav) {
        return LoadMemoryArray(lowering, inst);
    }
    McAtomicOp operation = McAtomicOp::None;
    const McOp opcode = SelectUavOpcode(lowering, inst, operation);
    McInst& access = CreateLike(lowering, inst, opcode);
    // These bits must be set before LowerDst, because WholeDstElements reads tfe to add a dword
    // for the status.
    if (McImageInst* image = access.TryAs<McImageInst>()) {
        image->tfe = inst.HasResourceFlag(ResourceFlag::Status);
        image->atomicOp = operation;
    } else if (McBufferInst* buffer = access.TryAs<McBufferInst>()) {
        buffer->tfe = inst.HasResourceFlag(ResourceFlag::Status);
        buffer->atomicOp = operation;
    }
    LowerDst(lowering, inst, access);
    LowerSrcVector(lowering, inst, kAddressSrc, access, 0);
    SetResourceFromIrValue(lowering, inst, access);

    const ChannelFlags written = inst.writeMask.Written();
    const uint32_t first = static_cast<uint32_t>(std::max(written.First(), 0));
    const uint32_t last = static_cast<uint32_t>(std::max(written.Last(), 0));
    // A read-only view has no state to wait for.
    bool readsState = decl.accessMode != kReadOnlyUav;
    if (McImageInst* image = access.TryAs<McImageInst>()) {
        image->channelMask = static_cast<uint8_t>(written.Bits());
        image->dim = decl.dimension;
        image->glc = IsUncached(inst);
        image->d16 = inst.HasResourceFlag(ResourceFlag::Data16);
        if (HasHalfAddress(inst)) {
            image->a16 = true;
            PackD16Source(lowering, access, 0);
        }
        image->AssignSrc(kConstantSrc, 0);
    } else if (access.Is(McOp::SBufferLoadDwordx)) {
        // A view that is only read, at an address that all lanes share, goes through the scalar cache.
        McBuilder b = lowering.Builder();
        // The load begins at the first written channel: a mask of y to w adds 4 bytes to the
        // address and asks for 12 bytes below.
        const uint32_t offset = kDwordBytes * first;
        if (const std::optional<uint32_t> literal = SrcLiteral(inst, kAddressSrc)) {
            access.AssignSrc(1, *literal + offset);
        } else {
            const McValue address = PlainSrcValue(lowering, inst, kAddressSrc, kChannelX);
            access.AssignSrc(1, offset != 0 ? b.ScalarAdd(address, offset) : address);
        }
        access.AssignSrc(2, 0);
        // This replaces the vector destination that LowerDst made, since a scalar load returns its
        // dwords in scalar registers. Channels between the first and the last count even if they
        // are not written.
        access.SetDst(0, McOperandKind::VirtualScalar, NewRegNumber(lowering.compiler, McOperandKind::VirtualScalar),
                      kDwordBytes * (last - first + 1));
        readsState = false;
    } else if (McBufferInst* buffer = access.TryAs<McBufferInst>()) {
        buffer->AssignSrc(McBufferInst::kScalarOffsetSrc, 0);
        if (access.Is(McOp::BufferLoadUbyte, McOp::BufferLoadUshort, McOp::BufferLoadSbyte, McOp::BufferLoadSshort)) {
            SetWideAddress(inst, decl, *buffer);
        } else if (decl.layout == ResourceLayout::Typed) {
            buffer->indexEnable = true;
            buffer->offsetEnable = false;
        } else {
            // The start must match the way SelectBufferAccess counts channels. A dword load of z
            // and w starts at channel 2, with an offset of 8 and two components; a load of halves
            // into y, z and w starts at 0 and takes four.
            const uint32_t start = DstStartsAtChannel0(inst) ? 0 : first;
            buffer->offset = BufferFormatComponentBytes(inst) * start;
            SetElementIndex(inst, decl, *buffer);
            SetWideAddress(inst, decl, *buffer);
            // The offset for the first channel is set by now, as it is part of the reach.
            DropAccessPastStride(lowering, inst, kAddressSrc, kChannelY, *buffer);
            if (auto* typed = access.TryAs<McTbufferInst>()) {
                SetBufferFormat(inst, *typed, last - start + 1);
            }
        }
        buffer->glc = IsUncached(inst);
    }
    // The state goes behind the fixed operands, so it waits until they are all assigned.
    if (readsState) {
        LowerSrc(lowering, inst, 1, access, access.NumSrcs(), kChannelX);
    }
    McBufferInst* buffer = access.TryAs<McBufferInst>();
    if (!buffer || !InsertReadWithinStride(lowering, inst, kAddressSrc, kChannelY, *buffer)) {
        FinishAccess(lowering, access);
    }
    // Unpacking works on the result, so it follows the insertion. A load of halves is not split by
    // InsertReadWithinStride, which leaves `access` as the real producer here. Image loads are
    // named because IsHalfDataOpcode knows buffers alone.
    if (inst.HasResourceFlag(ResourceFlag::Data16) &&
        (access.Is(McOp::ImageLoad, McOp::ImageLoadMip) || IsHalfDataOpcode(opcode))) {
        UnpackD16Result(lowering, access);
    }
}

}  // namespace yub::sc
