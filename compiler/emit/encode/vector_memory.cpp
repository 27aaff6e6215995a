// Buffers, typed buffers, images, flat addresses, and the data-share accesses of their own kinds.

#include "compiler/emit/encode/inst_encoder.h"

namespace yub::sc {
namespace {

using enum McOperandKind;

// Source slots by role. A load has no data operand, so its resource sits in slot 2 and the loads
// pass kDataSrc as their resource slot. Stores and atomics keep data in 2 and the resource in 3,
// which is the sampler's slot in a sample.
constexpr uint32_t kAddressSrc = 0, kDataSrc = 2, kStoreResourceSrc = 3, kSamplerSrc = 3;

// A destination that is not a vector register counts as no returned value. The atomics derive glc
// from this answer.
bool ReturnsValue(const McInst& inst) {
    return inst.NumDsts() > 0 && inst.GetDstKind() == VectorReg;
}

// An atomic that names an operation takes that operation's opcode; one that names none, its own.
McEncoder::Opcode AtomicOpcode(const McHwInfo& hw, const McVmemInst& inst) {
    return inst.atomicOp != McAtomicOp::None
               ? McEncoder::Opcode(AtomicHwOpcode(hw.Generation(), inst.Opcode(), inst.atomicOp))
               : McEncoder::Opcode(inst.Opcode());
}

// The fields that all buffer accesses take alike: the address, its offsets, and the descriptor in `resourceSrc`.
BufferAccess CommonBufferFields(McAssembler& a, const McBufferInst& inst, uint32_t resourceSrc) {
    BufferAccess access{.offset = inst.offset,
                        .offen = inst.offsetEnable,
                        .idxen = inst.indexEnable,
                        .addr64 = inst.addr64,
                        .slc = inst.slc};
    // Without a vector address the field is encoded as 0 and source 0 is not asked for a register
    // number.
    access.address = inst.HasVectorAddress() ? a.RegNumber(inst, kAddressSrc) : 0;
    access.scalarOffset = a.SrcOperandCode(inst, McBufferInst::kScalarOffsetSrc);
    access.resourceQuad = a.DescriptorRegCode(inst, resourceSrc);
    return access;
}

}  // namespace

void McInstEncoder::VisitBufferLoad(McBufferLoadInst& inst) {
    PadSourceHazards(inst);
    // The result must be kept until after the encoding: the end is emitted only if the begin
    // reported a skip, so that the two bracket just this access.
    const bool skips = EmitVskipBegin(inst);
    BufferAccess access = CommonBufferFields(a_, inst, kDataSrc);
    access.tfe = inst.tfe;
    access.lds = inst.lds;
    // With lds set the destination is not looked up, and the data field stays 0.
    access.data = inst.lds ? 0 : a_.DstRegCode(inst);
    // The policy can only add glc; a flag already set on the instruction is never cleared.
    access.glc = inst.glc || LoadGlcPolicy(inst);
    e_.EncodeMubuf(inst.Opcode(), access);
    if (skips) {
        EmitVskipEnd();
    }
}

void McInstEncoder::VisitBufferStore(McBufferStoreInst& inst) {
    // The padding has to come before the encoding, since wait states only help when they stand
    // ahead of the access that needs them.
    PadSourceHazards(inst);
    BufferAccess access = CommonBufferFields(a_, inst, kStoreResourceSrc);
    access.glc = inst.glc || StoreGlcPolicy(inst);
    access.data = a_.RegNumber(inst, kDataSrc);
    e_.EncodeMubuf(inst.Opcode(), access);
    // Recorded after the encoding because it concerns the instructions that follow:
    // BlockEncoder::Emit checks their destinations against the wideStoreData ring and pads before
    // a register of this store is overwritten.
    RecordWideStoreData(inst);
}

// The old value comes back in the data registers when glc is set.
void McInstEncoder::VisitBufferAtomic(McBufferAtomicInst& inst) {
    PadSourceHazards(inst);
    BufferAccess access = CommonBufferFields(a_, inst, kStoreResourceSrc);
    // glc follows from the destination alone; the instruction's own flag is not read. The data
    // registers are looked up through the source in either case.
    access.glc = ReturnsValue(inst);
    access.data = a_.RegNumber(inst, kDataSrc);
    e_.EncodeMubuf(AtomicOpcode(hw_, inst), access);
    RecordWideStoreData(inst);
}

void McInstEncoder::VisitTbufferLoad(McTbufferLoadInst& inst) {
    PadSourceHazards(inst);
    const bool skips = EmitVskipBegin(inst);
    BufferAccess access = CommonBufferFields(a_, inst, kDataSrc);
    access.tfe = inst.tfe;
    // The data format depends on the opcode as well as on the instruction's format, so both are
    // passed.
    access.dataFormat = TbufferDataFormat(ToUnderlying(inst.format), inst.Opcode());
    access.numFormat = TbufferNumFormat(ToUnderlying(inst.numFormat));
    access.glc = inst.glc || LoadGlcPolicy(inst);
    access.data = a_.DstRegCode(inst);
    e_.EncodeMtbuf(inst.Opcode(), access);
    if (skips) {
        EmitVskipEnd();
    }
}

void McInstEncoder::VisitTbufferStore(McTbufferStoreInst& inst) {
    // Three dwords. A store of 8 bytes leaves no hazard record, while one of 12 or 16 bytes does;
    // VisitBufferStore, in contrast, calls RecordWideStoreData whatever the size.
    constexpr uint32_t kWideBytes = 12;
    PadSourceHazards(inst);
    BufferAccess access = CommonBufferFields(a_, inst, kStoreResourceSrc);
    access.dataFormat = TbufferDataFormat(ToUnderlying(inst.format), inst.Opcode());
    access.numFormat = TbufferNumFormat(ToUnderlying(inst.numFormat));
    access.glc = inst.glc || LoadGlcPolicy(inst);
    access.data = a_.RegNumber(inst, kDataSrc);
    e_.EncodeMtbuf(inst.Opcode(), access);
    if (inst.Row().storeBytes >= kWideBytes) {
        RecordWideStoreData(inst);
    }
}

void McInstEncoder::VisitCacheInv(McCacheInvInst& inst) {
    // The opcode carries all the meaning. No address, data or descriptor is filled in, so there
    // are no source hazards to pad for.
    e_.EncodeMubuf(inst.Opcode(), {.scalarOffset = 0});
}

// Images. The address is a run of vector registers from source 0; the hardware may read up to four of them.

void McInstEncoder::EncodeImage(const McImageInst& inst, HwOp op, const ImageAccess& access) {
    constexpr uint32_t kAddressRegisters = 4;
    // Only atomics are exempt from the upper limit applied to the register count below.
    const bool capped = inst.Kind() != McKind::ImageAtomic;
    e_.EncodeMimg(op, access);
    // The reservation applies to addresses held in vector registers, and ImageResInfo is left out
    // of it.
    if (inst.Kind() != McKind::ImageResInfo && IsVectorKind(inst.SrcKind(kAddressSrc))) {
        // The full four registers are counted even if the access uses fewer. An address that
        // starts at register 10 gives an end of 14, so registers 10 to 13 count as used.
        const uint32_t end = a_.RegNumber(inst, kAddressSrc) + kAddressRegisters;
        a_.vgprCount = std::max(a_.vgprCount, end);
        // Near the top of the register file the fixed four would push the count past
        // McIsa::VgprCount(), so the kinds other than atomics are held to that limit.
        a_.vgprCount = capped ? std::min(a_.vgprCount, McIsa::VgprCount()) : a_.vgprCount;
    }
}

namespace {

// The fields that all images take alike.
ImageAccess CommonImageFields(const McImageInst& inst, uint32_t resourceSrc) {
    using enum IlDimension;
    // A descriptor of at most 16 bytes, or 128 bits, sets r128; one of 32 bytes leaves it clear.
    // The glc and unorm copied here are defaults that several callers replace afterwards, so those
    // assignments must follow this call.
    return {.dmask = inst.channelMask,
            .unorm = inst.unorm,
            .da = inst.dim == Texture1DArray || inst.dim == Texture2DArray || inst.dim == Texture2DMsArray ||
                  inst.dim == CubeArray,
            .r128 = inst.GetSrcAccessSize(resourceSrc) <= 16,
            .glc = inst.glc,
            .slc = inst.slc,
            .d16 = inst.d16};
}

}  // namespace

// A sample and a gather take the same fields and a sampler; they differ in the channels that they may ask for.
void McInstEncoder::EncodeSample(const McImageInst& inst, bool channelsValid) {
    PadSourceHazards(inst);
    if (!channelsValid) {
        Fail();
    }
    ImageAccess access = CommonImageFields(inst, kDataSrc);
    access.tfe = inst.tfe;
    access.lwe = inst.lwe;
    // The sampler can use slot 3 because a sample writes its data to the destination, which leaves
    // slot 2 for the resource.
    access.samplerQuad = a_.DescriptorRegCode(inst, kSamplerSrc);
    access.address = a_.RegNumber(inst, kAddressSrc);
    access.data = a_.DstRegCode(inst);
    access.resourceQuad = a_.DescriptorRegCode(inst, kDataSrc);
    // The variant takes part in the choice of opcode, so one McOp can map to several hardware
    // opcodes within a generation.
    EncodeImage(inst, SampleHwOpcode(hw_.Generation(), inst.Opcode(), inst.variant), access);
}

void McInstEncoder::VisitImageSample(McImageSampleInst& inst) {
    // A sample may ask for any set of channels except the empty one.
    EncodeSample(inst, inst.channelMask != 0);
}

// A gather returns four texels of one channel.
void McInstEncoder::VisitImageGather(McImageGatherInst& inst) {
    // The mask selects which channel is gathered, so exactly one bit must be set: 0x4 is accepted,
    // while 0x6 and 0 are refused.
    EncodeSample(inst, std::popcount(inst.channelMask) == 1);
}

void McInstEncoder::VisitImageLoad(McImageLoadInst& inst) {
    PadSourceHazards(inst);
    const bool skips = EmitVskipBegin(inst);
    if (inst.channelMask == 0) {
        Fail();
    }
    ImageAccess access = CommonImageFields(inst, kDataSrc);
    // This replaces the plain copy of inst.glc made by CommonImageFields, so that the load policy
    // can add the bit.
    access.glc = inst.glc || LoadGlcPolicy(inst);
    access.tfe = inst.tfe;
    access.address = a_.RegNumber(inst, kAddressSrc);
    access.data = a_.DstRegCode(inst);
    access.resourceQuad = a_.DescriptorRegCode(inst, kDataSrc);
    EncodeImage(inst, hw_.HwOpcode(inst.Opcode()), access);
    if (skips) {
        EmitVskipEnd();
    }
}

void McInstEncoder::VisitImageStore(McImageStoreInst& inst) {
    PadSourceHazards(inst);
    if (inst.channelMask == 0) {
        Fail();
    }
    ImageAccess access = CommonImageFields(inst, kStoreResourceSrc);
    access.glc = inst.glc || LoadGlcPolicy(inst);
    // A store addresses texels by whole coordinates, so unorm is forced on whatever the
    // instruction holds.
    access.unorm = true;
    access.address = a_.RegNumber(inst, kAddressSrc);
    access.data = a_.RegNumber(inst, kDataSrc);
    access.resourceQuad = a_.DescriptorRegCode(inst, kStoreResourceSrc);
    EncodeImage(inst, hw_.HwOpcode(inst.Opcode()), access);
}

void McInstEncoder::VisitImageAtomic(McImageAtomicInst& inst) {
    PadSourceHazards(inst);
    if (inst.channelMask == 0) {
        Fail();
    }
    ImageAccess access = CommonImageFields(inst, kStoreResourceSrc);
    // As with buffer atomics, a vector destination decides glc, replacing the value that the
    // common fields copied.
    access.glc = ReturnsValue(inst);
    access.unorm = true;
    access.address = a_.RegNumber(inst, kAddressSrc);
    access.data = a_.RegNumber(inst, kDataSrc);
    access.resourceQuad = a_.DescriptorRegCode(inst, kStoreResourceSrc);
    // The same choice as in AtomicOpcode, but the plain case goes through hw_.HwOpcode, because
    // EncodeImage takes a hardware opcode rather than a compiler one.
    const HwOp op = inst.atomicOp != McAtomicOp::None ? AtomicHwOpcode(hw_.Generation(), inst.Opcode(), inst.atomicOp)
                                                      : hw_.HwOpcode(inst.Opcode());
    EncodeImage(inst, op, access);
}

void McInstEncoder::VisitImageResInfo(McImageResInfoInst& inst) {
    PadSourceHazards(inst);
    if (inst.channelMask == 0) {
        Fail();
    }
    ImageAccess access = CommonImageFields(inst, kDataSrc);
    // The common fields copied both cache bits from the instruction; this kind is encoded with
    // them clear.
    access.glc = false;
    access.slc = false;
    access.address = a_.RegNumber(inst, kAddressSrc);
    access.data = a_.DstRegCode(inst);
    access.resourceQuad = a_.DescriptorRegCode(inst, kDataSrc);
    EncodeImage(inst, hw_.HwOpcode(inst.Opcode()), access);
}

// Flat addresses: no wait states and no skipping.

void McInstEncoder::VisitFlatLoad(McFlatLoadInst& inst) {
    FlatAccess access{.slc = inst.slc, .tfe = inst.tfe};
    access.glc = inst.glc || LoadGlcPolicy(inst);
    access.dst = a_.DstRegCode(inst);
    access.address = a_.RegNumber(inst, kAddressSrc);
    e_.EncodeFlat(inst.Opcode(), access);
}

void McInstEncoder::VisitFlatStore(McFlatStoreInst& inst) {
    FlatAccess access{.slc = inst.slc, .tfe = inst.tfe};
    access.glc = inst.glc || StoreGlcPolicy(inst);
    access.address = a_.RegNumber(inst, kAddressSrc);
    access.data = a_.RegNumber(inst, kDataSrc);
    e_.EncodeFlat(inst.Opcode(), access);
    RecordWideStoreData(inst);
}

void McInstEncoder::VisitFlatAtomic(McFlatAtomicInst& inst) {
    FlatAccess access{.slc = inst.slc, .tfe = inst.tfe};
    access.glc = ReturnsValue(inst);
    // Without a returned value there is no vector destination to number, so the field is 0. glc
    // must therefore be settled first.
    access.dst = access.glc ? a_.DstRegCode(inst) : 0;
    access.address = a_.RegNumber(inst, kAddressSrc);
    access.data = a_.RegNumber(inst, kDataSrc);
    e_.EncodeFlat(AtomicOpcode(hw_, inst), access);
    RecordWideStoreData(inst);
}

// The data shares' own kinds.

void McInstEncoder::VisitDsWriteSrc2(McDsWriteSrc2Inst& inst) {
    const DsAccess access{.gds = inst.gds, .address = a_.RegNumber(inst, kAddressSrc), .offset = inst.offset0};
    e_.EncodeDs(inst.Opcode(), access);
}

// A global wave sync names its resource in the first offset; some take a value.
void McInstEncoder::VisitDsGws(McDsGwsInst& inst) {
    // Here source 0 holds a value, not an address as in the other accesses, hence the separate
    // constant.
    constexpr uint32_t kValueSrc = 0;
    // The offset field is built from a pair of offsets. The resource goes in the first and the
    // second is fixed at 0.
    DsAccess access{.gds = inst.gds, .offset = DsAccess::Pair(inst.offset0, 0)};
    // Only these three operations read a value; for the others data0 keeps its default and no
    // source is looked up.
    if (inst.Is(McOp::DsGwsInit, McOp::DsGwsSemaBr, McOp::DsGwsBarrier)) {
        access.data0 = a_.RegNumber(inst, kValueSrc);
    }
    e_.EncodeDs(inst.Opcode(), access);
}

}  // namespace yub::sc
