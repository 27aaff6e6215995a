// The encoder's operations for each format.

#include "compiler/mc/isa/mc_encoder.h"

namespace yub::sc {

// If src0 comes from Literal or Constant, no other instruction may be emitted between that call
// and this one, as the next one-word instruction takes the pending word. The same holds for the
// other one-word forms below.
void McEncoder::EncodeSop1(Opcode op, uint32_t sdst, uint32_t src0) {
    const ScalarAluFields& f = formats_->scalarAlu;
    Encode(McEncoding::Sop1, op, f.dst(sdst) | f.src0(src0));
}

void McEncoder::EncodeSop2(Opcode op, uint32_t sdst, uint32_t src0, uint32_t src1) {
    const ScalarAluFields& f = formats_->scalarAlu;
    Encode(McEncoding::Sop2, op, f.dst(sdst) | f.src0(src0) | f.src1(src1));
}

// A negative immediate can be passed as its 32-bit two's complement, since the field keeps the low
// bits: 0xFFFFFFFF is stored as 0xFFFF.
void McEncoder::EncodeSopk(Opcode op, uint32_t sdst, uint32_t imm16) {
    const ScalarAluFields& f = formats_->scalarAlu;
    Encode(McEncoding::Sopk, op, f.dst(sdst) | f.imm16(imm16));
}

// A scalar compare has no destination field, as its result goes to scc.
void McEncoder::EncodeSopc(Opcode op, uint32_t src0, uint32_t src1) {
    const ScalarAluFields& f = formats_->scalarAlu;
    Encode(McEncoding::Sopc, op, f.src0(src0) | f.src1(src1));
}

void McEncoder::EncodeSopp(Opcode op, uint32_t imm16) {
    InstField immediate = formats_->scalarAlu.imm16;
    bool appended = Encode(McEncoding::Sopp, op, immediate(imm16));
    // The numbers are compared, not the opcodes, so an s_nop that was given as a hardware number
    // is recognized too. Words sent to the direct output step nothing.
    if (appended && listener_ && op.NumberIn(isa_.Generation(), McEncoding::Sopp) == isa_.HwOpcode(McOp::SNop)) {
        // Emit has already stepped once for the instruction itself, so s_nop 3 adds three steps
        // and makes four wait states in all. An immediate of 0, or one that is negative after sign
        // extension, adds none.
        for (int32_t waits = SignExtend(imm16, immediate.width); waits > 0; --waits) {
            listener_->StepHazardRings();
        }
    }
}

void McEncoder::EncodeSmem(Opcode op, const SmemAccess& access) {
    const SmemFields& f = formats_->smem;
    // An immediate offset arrives in bytes and is stored in the layout's unit: with a unit of 4,
    // 16 becomes 4. It should be a multiple of the unit, as the division drops the rest. An offset
    // that is not immediate goes in unchanged.
    uint32_t offset = access.isImmediate ? access.offset / f.offsetUnit : access.offset;
    Encode(McEncoding::Smem, op,
           f.data(access.data) | f.base(access.basePair) | f.isImmediate(access.isImmediate) | f.offset(offset));
}

void McEncoder::EncodeVop1(Opcode op, uint32_t vdst, uint32_t src0) {
    const VectorAluFields& f = formats_->vectorAlu;
    Encode(McEncoding::Vop1, op, f.dst(vdst) | f.src0(src0));
}

// Only src0 takes a source code, and so a constant or a scalar register; vsrc1 is a plain vector
// register number. A constant second operand has to be swapped into src0 or needs the
// three-operand form.
void McEncoder::EncodeVop2(Opcode op, uint32_t vdst, uint32_t src0, uint32_t vsrc1) {
    const VectorAluFields& f = formats_->vectorAlu;
    Encode(McEncoding::Vop2, op, f.dst(vdst) | f.src0(src0) | f.src1(vsrc1));
}

// No destination is passed because this form writes its result to vcc; another scalar destination
// needs the three-operand form.
void McEncoder::EncodeVopc(Opcode op, uint32_t src0, uint32_t vsrc1) {
    const VectorAluFields& f = formats_->vectorAlu;
    Encode(McEncoding::Vopc, op, f.src0(src0) | f.src1(vsrc1));
}

// Holds what both three-operand forms share. Absolute values, clamp and the scalar destination are
// left to the callers, because the second form has its scalar destination where the first has its
// absolute-value bits.
uint64_t McEncoder::Vop3CommonFields(uint32_t vdst, uint32_t src0, uint32_t src1, uint32_t src2,
                                     const VopModifiers& modifiers) const {
    const Vop3Fields& f = formats_->vop3;
    return f.dst(vdst) | f.src[0](src0) | f.src[1](src1) | f.src[2](src2) | f.neg(modifiers.negMask) |
           f.outputModifier(ToUnderlying(modifiers.outputModifier));
}

// This form takes two words, so its sources may be registers or inline constants, but a pending
// literal ends in LiteralInTwoWordForm.
void McEncoder::EncodeVop3(Opcode op, uint32_t vdst, uint32_t src0, uint32_t src1, uint32_t src2,
                           const VopModifiers& modifiers) {
    const Vop3Fields& f = formats_->vop3;
    Encode(McEncoding::Vop3, op,
           Vop3CommonFields(vdst, src0, src1, src2, modifiers) | f.abs(modifiers.absMask) | f.clamp(modifiers.clamp));
}

void McEncoder::EncodeVop3Sdst(Opcode op, uint32_t vdst, uint32_t sdst, uint32_t src0, uint32_t src1, uint32_t src2,
                               const VopModifiers& modifiers) {
    const Vop3Fields& f = formats_->vop3;
    // modifiers.absMask is not read here, so a caller that needs an absolute value must compute it
    // beforehand.
    Encode(McEncoding::Vop3, op,
           Vop3CommonFields(vdst, src0, src1, src2, modifiers) | f.scalarDst(sdst) |
               f.clampBesideScalarDst(modifiers.clamp));
}

void McEncoder::EncodeVintrp(Opcode op, uint32_t vdst, uint32_t vsrc, uint32_t attribute, uint32_t channel) {
    const VintrpFields& f = formats_->vintrp;
    Encode(McEncoding::Vintrp, op, f.dst(vdst) | f.src(vsrc) | f.attribute(attribute) | f.channel(channel));
}

// An instruction that its generation cannot hold fails the compile rather than vanish from the code.
void McEncoder::EncodeVop3Select(Opcode, uint32_t, uint32_t, uint32_t, uint32_t, const VopModifiers&) {
    // Unlike an opcode without a hardware number, which Encode still emits, this leaves
    // NextIndex() and any pending word as they were.
    Fail(McEncodeError::NotOnThisGeneration);
}

void McEncoder::EncodeSpareA(Opcode, std::span<const uint32_t>) {
    Fail(McEncodeError::NotOnThisGeneration);
}

void McEncoder::EncodeSpareB(Opcode, std::span<const uint32_t>) {
    Fail(McEncodeError::NotOnThisGeneration);
}

// The offset is one field, so for an opcode with two offsets the caller must have packed both into
// it.
void McEncoder::EncodeDs(Opcode op, const DsAccess& a) {
    const DsFields& f = formats_->ds;
    Encode(
        McEncoding::Ds, op,
        f.gds(a.gds) | f.offset(a.offset) | f.dst(a.dst) | f.address(a.address) | f.data0(a.data0) | f.data1(a.data1));
}

void McEncoder::EncodeMubuf(Opcode op, const BufferAccess& access) {
    EncodeBuffer(McEncoding::Mubuf, formats_->mubuf, op, access);
}

void McEncoder::EncodeMtbuf(Opcode op, const BufferAccess& access) {
    EncodeBuffer(McEncoding::Mtbuf, formats_->mtbuf, op, access);
}

// Serves both buffer formats, which differ only in the field table passed in. A field that one of
// them lacks, such as the data format in MUBUF, must contribute no bits.
void McEncoder::EncodeBuffer(McEncoding encoding, const BufferFields& f, Opcode op, const BufferAccess& a) {
    // Without this test the addr64 bit would vanish unnoticed and the access would compute another
    // address.
    if (a.addr64 && !f.addr64.Exists()) {
        Fail(McEncodeError::NotOnThisGeneration);
    }
    // The resource is counted in groups of four scalar registers: a descriptor that starts at s8
    // is passed as 2.
    uint64_t operands = f.data(a.data) | f.address(a.address) | f.resource(a.resourceQuad) |
                        f.scalarOffset(a.scalarOffset) | f.offset(a.offset);
    uint64_t flags = f.offen(a.offen) | f.idxen(a.idxen) | f.addr64(a.addr64) | f.glc(a.glc) | f.slc(a.slc) |
                     f.tfe(a.tfe) | f.lds(a.lds);
    Encode(encoding, op, operands | flags | f.dataFormat(a.dataFormat) | f.numFormat(a.numFormat));
}

void McEncoder::EncodeMimg(Opcode op, const ImageAccess& a) {
    const ImageFields& f = formats_->mimg;
    // Resource and sampler are both counted in fours, even though a full image descriptor fills
    // eight registers.
    uint64_t operands = f.data(a.data) | f.address(a.address) | f.resource(a.resourceQuad) | f.sampler(a.samplerQuad);
    uint64_t flags = f.unorm(a.unorm) | f.da(a.da) | f.r128(a.r128) | f.glc(a.glc) | f.slc(a.slc) | f.tfe(a.tfe) |
                     f.lwe(a.lwe) | f.d16(a.d16);
    Encode(McEncoding::Mimg, op, operands | flags | f.dmask(a.dmask));
}

// There is no offset field, so an offset must already be part of the address; this agrees with
// IsFlatOffsetEncodable, which accepts only 0.
void McEncoder::EncodeFlat(Opcode op, const FlatAccess& a) {
    const FlatFields& f = formats_->flat;
    Encode(McEncoding::Flat, op,
           f.dst(a.dst) | f.address(a.address) | f.data(a.data) | f.glc(a.glc) | f.slc(a.slc) | f.tfe(a.tfe));
}

void McEncoder::EncodeExp(const ExportAccess& a) {
    const ExportFields& f = formats_->exp;
    uint64_t fields = f.target(a.target) | f.enableMask(a.enableMask) | f.compressed(a.compressed) |
                      f.validMask(a.validMask) | f.done(a.done);
    // Every source field is written, whatever enableMask selects.
    for (uint32_t i = 0; i < a.src.size(); ++i) {
        fields |= f.src[i](a.src[i]);
    }
    Encode(McEncoding::Exp, McOp::Exp, fields);
}

}  // namespace yub::sc
