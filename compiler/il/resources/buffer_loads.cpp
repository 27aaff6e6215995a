/*
 * Translates the IL's raw and structured buffer loads into a single IR load each. The control
 * words are parsed first, then the destination is prepared, and the address is built in the form
 * that the target takes: copied as it is for machine targets, reduced to one dword number for the
 * others. A load from an undeclared resource writes zeros instead. The pending `before` list is
 * flushed ahead of the result and the `after` list last, on both paths.
 */
#include "compiler/il/resources/buffer_loads.h"

#include "compiler/il/operands/destinations.h"
#include "compiler/il/operands/translate_operand.h"
#include "compiler/il/resources/resource_operands.h"
#include "compiler/il/translator.h"

namespace yub::sc {
namespace {

using namespace il::memory::buffer_flags;

constexpr uint32_t kBytesToDwordsShift = 2;

// What the token and the control words say.
struct BufferLoadControls {
    explicit BufferLoadControls(const IlInst& inst);

    bool structured;
    bool indexed;
    uint32_t flags;
    uint32_t resource;
    // The byte stride of the control words divided by 4. Loads that are not indexed take their
    // stride from the resource table, where one is needed.
    uint32_t strideDwords = 0;  // Only when indexed.
};

BufferLoadControls::BufferLoadControls(const IlInst& inst)
    : structured(inst.Op() != IlOp::BufferLoadRaw),
      indexed(GetIlOpShape(inst.Op()).words == IlWords::BufferLoad && inst.Get(il::memory::kIndexed)),
      flags(inst.FlagsWord()),
      resource(inst.Get(il::memory::kResource)) {
    const std::span<const uint32_t> words = inst.ControlWords();
    if (indexed) {
        // The flags word and the second word are optional and stand before the stride, so each one
        // present moves it by one: with both it is words[2]. A stride of 48 bytes becomes 12
        // dwords.
        strideDwords = words[inst.HasFlagsWord() + inst.Get(il::inst::kHasSecondWord)] >> kBytesToDwordsShift;
    }
    if (kHasResourceWord.Get(flags)) {
        // The last control word, when present, replaces the resource number from the token.
        resource = words.back();
    }
}

// The machine targets take the address as the IL has it.
IrSrc CopyAddress(const IrBuilder& b, const IrSrc& source, bool structured) {
    const IrReg address = b.NewTemp();
    // A structured address is an element index in x and a byte offset in y; a raw one is a byte
    // offset in x alone.
    b.Mov(address.Write(structured ? WriteMask("xy") : kWriteAll), source);
    return structured ? address.Read("xyyy") : address.X();
}

// The VLIW targets count dwords from the start of the buffer. Where the target shifts in its scalar slot only, a
// shift computes one channel, so only the channel of the byte offset is shifted.
IrSrc ComputeDwordAddress(IlTranslator& t, const IrSrc& source, const BufferLoadControls& controls) {
    const IrBuilder b = t.Here();
    const IrReg address = b.NewTemp();
    const int offsetChannel = controls.structured ? kChannelY : kChannelX;
    if (t.target.GetOpcodeTable().IsOneChannel(IrOp::ShrU32)) {
        b.ShrU(address.At(offsetChannel), source.At(offsetChannel), kBytesToDwordsShift);
    } else {
        b.ShrU(address, source, kBytesToDwordsShift);
    }
    if (controls.structured) {
        const uint32_t strideDwords =
            controls.indexed ? controls.strideDwords : t.cfg.resourceTable[controls.resource].strideDwords;
        // The index must come from `source`: the shift above may have covered all channels, and
        // address.x would then hold a shifted index. For index 3, byte offset 8 and a stride of 4
        // dwords, y is 2 and x becomes 3 * 4 + 2 = 14, provided that StructureIndexBelowWrap
        // leaves the index as it is.
        b.MulLo(address.X(), b.StructureIndexBelowWrap(source.X(), strideDwords), strideDwords);
        b.Add(address.X(), address.X(), address.Y());
    }
    return address.X();
}

IrOp LoadOpcode(const IlTranslator& t, const BufferLoadControls& controls) {
    using enum IrOp;
    // ComputeDwordAddress has already folded the structure into the address, so raw and structured
    // loads share these opcodes.
    if (!t.IsMachine()) {
        return controls.indexed ? BufferLoadFormatIndexed : BufferLoadFormat;
    }
    if (controls.structured) {
        return controls.indexed ? BufferLoadStructuredIndexed : BufferLoadStructured;
    }
    return controls.indexed ? BufferLoadRawIndexed : BufferLoadRaw;
}

void Describe(ScInst& load, const BufferLoadControls& controls) {
    load.SetResourceNumber(static_cast<int32_t>(controls.resource));
    load.SetResourceFlag(ResourceFlag::Untyped);
    load.SetResourceFlag(ResourceFlag::Status, kWantsStatus.Get(controls.flags));
    load.SetResourceFlag(ResourceFlag::Data16, kData16.Get(controls.flags));
    load.EditPayload().resource.dataFormat = kDataFormat.Get(controls.flags);
    load.EditPayload().resource.numberFormat = ToUnderlying(kNumberFormat.Get(controls.flags));
    if (controls.indexed) {
        load.EditPayload().resource.strideDwords = controls.strideDwords;
        load.SetFlag(InstFlag::DescriptorIsAddress, kBoundDescriptor.Get(controls.flags));
        load.SetFlag(InstFlag::NonUniformResource, kNonUniform.Get(controls.flags));
    }
}

void EmitLoad(IlTranslator& t, const BufferLoadControls& controls) {
    const IrSrc source = t.ResolveSource(0);
    const IrSrc index = controls.indexed ? t.ResolveSource(1) : IrSrc();
    // Both sources are resolved by now, and the builder is taken only after the flush, so the
    // address code and the load come behind whatever the list held.
    t.FlushPendingList(t.before);

    const IrBuilder b = t.Here();
    const IrSrc address =
        t.IsMachine() ? CopyAddress(b, source, controls.structured) : ComputeDwordAddress(t, source, controls);
    ScInst* load = b.Make(LoadOpcode(t, controls), {}, {address});
    if (controls.indexed) {
        AppendResourceIndex(t, *load, index);
    }
    Describe(*load, controls);
    // One precise channel is enough to make the whole load precise.
    load->SetFlag(InstFlag::Precise, !t.preciseChannels.Empty());
    EmitToDst(t, load);
    if (load->HasResourceFlag(ResourceFlag::Status)) {
        EmitStatusCopy(t, *load, load->writeMask.Written());
    }
}

}  // namespace

bool TranslateBufferLoad(IlTranslator& t) {
    const BufferLoadControls controls(t.Inst());
    // An indexed load counts as declared without a lookup, since its index operand and control
    // words describe the resource.
    const bool declared = controls.indexed || t.IsResourceDeclared(controls.resource);
    PrepareDst(t, t.Inst().Dst());
    if (declared) {
        EmitLoad(t, controls);
    } else {
        // The destination is written even without a resource, so later reads find zeros and not an
        // old value. The sources are not resolved on this path.
        t.FlushPendingList(t.before);
        EmitDstZero(t);
    }
    t.FlushPendingList(t.after);
    return declared;
}

}  // namespace yub::sc
