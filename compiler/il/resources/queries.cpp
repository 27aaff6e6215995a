/*
 * Translates the queries for image sizes, sample counts and buffer lengths. Each translation
 * prepares the destination, decodes the resource into a QueriedResource, gets the raw answer into
 * a temporary, corrects it there and hands it to Finish. Explicit sources must be resolved before
 * the QueriedResource is constructed, because its constructor flushes the instructions they queue.
 * Most corrections depend on whether the target is a machine or a VLIW one, since the two report
 * in different units and channels.
 */
#include "compiler/il/resources/queries.h"

#include "compiler/il/operands/destinations.h"
#include "compiler/il/operands/translate_operand.h"
#include "compiler/il/resources/queried_resource.h"
#include "compiler/il/resources/resource_operands.h"
#include "compiler/il/translator.h"
#include "compiler/il/udiv_expansion.h"
#include "compiler/include/hw/buffer_descriptor.h"
#include "compiler/include/hw/image_descriptor.h"

namespace yub::sc {
namespace {

using enum IlDimension;

constexpr uint32_t kDwordBytes = sizeof(uint32_t);

// Writes the result and whatever its destination asks for beyond that.
void Finish(IlTranslator& t, const IrSrc& result) {
    EmitDstCopy(t, result);
    t.FlushPendingList(t.after);
}

// Overwrites only the channel of `value`. The VLIW path has no single instruction for this: it
// expands the division into a sequence, which takes the divisor from a register.
void DivideInPlace(IlTranslator& t, IrChannel value, uint32_t divisor) {
    const IrBuilder b = t.Here();
    if (t.IsMachine()) {
        b.Emit(IrOp::DivU32, value, {value, divisor});
        return;
    }
    const IrReg by = b.NewTemp();
    const Swizzle channel = Swizzle::Broadcast(value.channel);
    b.Mov(by, divisor);
    IlEmitUDivRuntime(t.cfg, value.reg.value, WriteMask::Only(value.channel), value.reg.value, channel, by.value,
                      channel, true, t.curBlock);
}

// Images.

// The channels that hold a size, or the number of levels.
ChannelFlags SizeChannels(const QueriedResource& image) {
    // Only these channels are converted to float. For a 2D image z was selected as 0, which has
    // the same bits as 0.0 and needs no conversion.
    if (image.Is(Texture1D)) {
        return "xw";
    }
    return image.Is(Texture2D, Texture2DMs, Texture1DArray) ? ChannelFlags("xyw") : kAllChannels;
}

// For hardware that reports no slices for an array of one, and the slices of a level that does not exist.
void CorrectSliceCount(const IrBuilder& b, IrChannel slices, const IrSrc& level) {
    b.SelectIfZero(slices, slices, 1, slices);
    const IrChannel levelExists = b.Compute(IrOp::CmpGtU32, {slices.reg.W(), level});
    // Has to follow the first select. With 4 levels, a count of 0 at level 5 becomes 1 and then 0
    // again, while at level 3 it stays 1. In the other order the missing level would end up with
    // one slice.
    b.SelectIfZero(slices, levelExists, 0, slices);
}

IrReg QueryImageSize(IlTranslator& t, const QueriedResource& image, const IrSrc& levelSource) {
    const IrBuilder b = t.Here();
    const IrReg size = b.NewTemp();
    const IrReg level = b.NewTemp();
    b.Mov(level, levelSource);
    ScInst* query = image.MakeQuery(t, IrOp::ResInfo, IrOp::ResInfoIndexed, size, {level});
    if (image.Is(Texture1D)) {
        query->EditPayload().resource.componentSelect = "x0zw";
    } else if (image.Is(Texture2D, Texture2DMs)) {
        query->EditPayload().resource.componentSelect = "xy0w";
    }
    b.Place(query);

    if (image.Is(CubeArray)) {
        // Divides before the slice correction: the other way round, a count of 0 would become 1,
        // and 1 divided by the faces of a cube rounds down to 0.
        DivideInPlace(t, size.Z(), kCubeFaces);
    }
    if (image.IsArray() && !image.isUav && t.compiler.IsFlagOn(Option::ArraySampleFixup)) {
        CorrectSliceCount(b, size.At(image.SliceChannel()), level.X());
    }
    return size;
}

// Samples. The machine targets fill only x of `count`.

void LoadRasterizerSampleCount(IlTranslator& t, IrReg count) {
    const DriverTable table = t.target.ResourceInfoTable();
    t.Here().Mov(count.X(), table.offset);
    EmitResourceFetch(t, count, count, table.buffer, "x000");
}

void QuerySampleCount(IlTranslator& t, const QueriedResource& image, IrReg count) {
    if (image.index) {
        // Numbered resources end at resourceCount - 1; the entry after them describes the resource
        // that an index chooses.
        t.cfg.resourceTable[t.target.Limits().resourceCount].dimension = image.desc.dimension;
    }
    ScInst* query =
        image.MakeQuery(t, IrOp::SampleInfo, IrOp::SampleInfoIndexed, t.IsMachine() ? IrDst(count.X()) : count);
    // The VLIW query delivers the count in w, so the select moves it to x and clears the rest.
    query->EditPayload().resource.componentSelect = t.IsMachine() ? Swizzle("xyyy") : "w000";
    t.EmitInst(query);
}

// Buffers.

IrChannel ReadDescriptorField(IlTranslator& t, const QueriedResource& buffer, DescriptorBits field) {
    const IrChannel value = t.NewTemp().X();
    ScInst* query = buffer.MakeQuery(t, IrOp::BufferInfo, IrOp::BufferInfoIndexed, value);
    query->EditPayload().resource.descriptorField = field;
    t.EmitInst(query);
    return value;
}

// The only size of a typed element that is no power of two is that of three dwords.
void DivideByTypedElementSize(const IrBuilder& b, IrChannel size, IrChannel elementBytes) {
    constexpr uint32_t kTripleBytes = 3 * kDwordBytes;
    // Computed before `size` is shifted in place. For 120 bytes of 12-byte elements this gives 10,
    // and the zero difference selects it over the shifted 120 >> 2 = 30. For 160 bytes of 16-byte
    // elements the difference is 4, so 160 >> 4 = 10 is kept.
    const IrChannel triples = b.Compute(IrOp::DivU32, {size, kTripleBytes});
    const IrChannel difference = b.Compute(IrOp::SubI32, {elementBytes, kTripleBytes});
    b.ShrU(size, size, b.Compute(IrOp::FirstBitLow, {elementBytes}));
    b.SelectIfZero(size, difference, triples, size);
}

IrChannel QueryElementCount(IlTranslator& t, QueriedResource buffer) {
    if (buffer.isUav && buffer.indexFlags.Has(InstFlag::DescriptorIsValue)) {
        // Each call takes a new record, so it is made once and both descriptor reads below share
        // the number. The parameter is a copy for this reason.
        buffer.number = IndexedUavSlot(t, true);
    }
    const IrChannel size = ReadDescriptorField(t, buffer, buffer_field::kRecords.kBits);
    if (!t.target.BufferSizesAreInBytes()) {
        return size;
    }
    const IrBuilder b = t.Here();
    if (buffer.index) {
        // Only the descriptor knows what kind of buffer it is; a raw one has no stride.
        const IrChannel stride = ReadDescriptorField(t, buffer, buffer_field::kStride.kBits);
        // With a stride of 0 the quotient is discarded and the size in bytes stands; 160 bytes
        // with a stride of 16 give 10.
        b.SelectIfZero(size, stride, size, b.Compute(IrOp::DivU32, {size, stride}));
    } else if (buffer.desc.layout == ResourceLayout::Structured) {
        DivideInPlace(t, size, buffer.desc.strideDwords * kDwordBytes);
    } else if (buffer.desc.layout == ResourceLayout::Typed) {
        DivideByTypedElementSize(b, size, ReadDescriptorField(t, buffer, buffer_field::kStride.kBits));
    }
    return size;
}

// The VLIW targets measure raw and structured buffers in dwords.
IrChannel QueryElementCountVliw(IlTranslator& t, const QueriedResource& buffer) {
    constexpr uint32_t kDwordsToBytesShift = 2;
    const IrReg size = t.NewTemp();
    ScInst* query = buffer.MakeQuery(t, IrOp::BufferInfo, IrOp::BufferInfoIndexed, size);
    query->EditPayload().resource.componentSelect = "xxxx";
    t.EmitInst(query);
    if (buffer.desc.layout == ResourceLayout::Raw) {
        // 25 dwords become 100 bytes, the unit in which a raw buffer is counted. A structured one
        // stays in dwords, as its declared stride does: 40 / 4 = 10.
        t.Here().Shl(size.X(), size.X(), kDwordsToBytesShift);
    } else if (buffer.desc.layout == ResourceLayout::Structured) {
        DivideInPlace(t, size.X(), buffer.desc.strideDwords);
    }
    return size.X();
}

}  // namespace

// An undeclared resource reads no source: its answer is 0.0 whatever the level.
void TranslateResInfo(IlTranslator& t) {
    PrepareDst(t, t.Inst().Dst());
    if (!QueriedResource::IsKnown(t)) {
        return Finish(t, 0.0f);
    }
    const IrSrc level = t.ResolveSource(0);
    const QueriedResource image(t);
    const IrReg size = QueryImageSize(t, image, level);
    if (t.Inst().Get(il::query::kReturnType) != il::query::kReturnsInteger) {
        for (int c : SizeChannels(image)) {
            t.Here().Emit(IrOp::CvtI32ToF32, size.At(c), {size.At(c)});
        }
    }
    Finish(t, size);
}

void TranslateSampleInfo(IlTranslator& t) {
    PrepareDst(t, t.Inst().Dst());
    // Needed for the rasterizer as well, because the constructor emits what is queued before the
    // instruction.
    const QueriedResource image(t);
    const IrReg count = t.NewTemp();
    if (t.Inst().Get(il::query::kRasterizer)) {
        LoadRasterizerSampleCount(t, count);
    } else if (image.Is(Texture2DMs, Texture2DMsArray)) {
        QuerySampleCount(t, image, count);
    } else {
        return Finish(t, 0.0f);
    }
    if (t.IsMachine()) {
        // On these targets both paths above write x alone; on the VLIW ones their selects have
        // already cleared the other channels.
        t.Here().Mov(count.Write(WriteMask("yzw")), 0);
    }
    if (!t.Inst().Get(il::query::kIntegerCount)) {
        t.Here().Emit(IrOp::CvtI32ToF32, count.X(), {count.X()});
    }
    Finish(t, count);
}

void TranslateBufInfo(IlTranslator& t) {
    PrepareDst(t, t.Inst().Dst());
    const QueriedResource buffer(t);
    const auto& limits = t.target.Limits();
    // The cast makes a negative number fail the check too. An indexed buffer is exempt, as its
    // slot is known only at run time.
    if (!buffer.index && static_cast<uint32_t>(buffer.number) >=
                             static_cast<uint32_t>(buffer.isUav ? limits.uavCount : limits.resourceCount)) {
        t.compiler.Abort(ScStatus::TooManyResources);
    }
    Finish(t, t.IsMachine() ? QueryElementCount(t, buffer) : QueryElementCountVliw(t, buffer));
}

}  // namespace yub::sc
