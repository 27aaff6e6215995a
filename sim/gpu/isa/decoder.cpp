/*
 * Decodes one machine instruction from a span of words into a DecodedInst, or reports the first
 * error. The first word gives the encoding, the encoding and opcode number give the operation, and
 * a method for the encoding then takes the remaining fields. Bits wait in `unread_` until a field
 * takes them, so a bit left over at the end is a reserved one that was set. Operands pass through
 * common checks that also fetch a literal word when one is named. Implicit operands are added
 * along the way, in an order that relies on the destination and the modifiers being decoded before
 * the sources.
 */
#include "sim/gpu/isa/decoder.h"

#include <algorithm>
#include <iterator>

#include "compiler/mc/isa/mc_isa.h"
#include "sim/gpu/isa/operation_index.h"

namespace yub::sim {
namespace {

using namespace sc;
using enum McOp;

// The known controls form one run from 0, three single values, and the run of row shuffles; the
// gaps between them are rejected.
bool IsKnownShuffle(uint32_t control) {
    using namespace shuffle_control;
    return control <= kWaveShiftLeft || control == kWaveRotateLeft || control == kWaveShiftRight ||
           control == kWaveRotateRight || (control >= kRowMirror && control <= kRowBroadcast31);
}

bool IsKnownExportTarget(uint32_t target) {
    // Parameter targets have no upper bound here, so the width of the target field sets it.
    return target <= kNullExportTarget || (target >= kPositionExportTarget && target < kPositionExportTarget + 4) ||
           target >= kParamExportTarget;
}

// Decodes one instruction. It goes on after an error, of which it keeps the first.
class InstDecoder {
public:
    InstDecoder(McGeneration generation, std::span<const uint32_t> words)
        : isa_(generation), formats_(FormatsOf(isa_.Layout())), words_(words) {}

    DecodeResult Run() {
        if (DecodeOpcode()) {
            DecodeFields();
            // Checked only after the fields are decoded, since until then `unread_` still holds
            // bits that belong to them.
            Require(unread_ == 0, "a reserved bit is set");
        }
        return error_ ? DecodeResult{.inst = std::nullopt, .error = error_} : DecodeResult{inst_};
    }

private:
    // Returns the condition itself, whether or not an earlier error is kept, so a caller can
    // branch on the check it has just made.
    bool Require(bool condition, const char* error) {
        if (!condition && !error_) {
            error_ = error;
        }
        return condition;
    }

    uint32_t NextWord() {
        // Past the end it answers 0 and does not advance, so decoding can go on with the error
        // noted and no read outside the span.
        return Require(inst_.wordCount < words_.size(), "the code ends inside it") ? words_[inst_.wordCount++] : 0;
    }

    // Puts the word into the upper half of `unread_`, so fields of a second or extension word sit
    // at bit 32 and above. Literals do not come this way, as their bits are not fields.
    void LoadSecondWord() { unread_ |= Join64(0, NextWord()); }

    // Reads a field and clears its bits, so a second take of the same field gives 0. A field that
    // an instruction ignores must still be taken, or its bits count as reserved.
    uint32_t Take(InstField field) {
        uint32_t value = field.Get(unread_);
        unread_ &= ~field.Mask();
        return value;
    }

    bool DecodeOpcode() {
        uint32_t first = NextWord();
        inst_.encoding = formats_.EncodingOfWord(first);
        // The error is tested first, because a missing word reads as 0, which must not be matched
        // against the formats.
        if (error_ || !Require(inst_.encoding != McEncoding::None, "unknown format")) {
            return false;
        }
        const InstFormat& format = formats_[inst_.encoding];
        // The prefix has done its work in choosing the format; left in, its bits would count as
        // unread.
        unread_ = first & ~format.PrefixMask();
        if (format.wordCount == 2) {
            LoadSecondWord();
        }
        const Operation* operation = OperationIndex::Of(isa_.Generation()).Find(inst_.encoding, Take(format.op));
        if (Require(operation, "unknown opcode")) {
            // Copies only the Operation part, so the encoding and the word count already set in
            // the instruction stay.
            static_cast<Operation&>(inst_) = *operation;
        }
        return !error_;
    }

    void DecodeFields() {
        switch (inst_.encoding) {
        case McEncoding::Sop1: return DecodeSop1();
        case McEncoding::Sop2: return DecodeSop2();
        case McEncoding::Sopk: return DecodeSopk();
        case McEncoding::Sopc: return DecodeSopc();
        case McEncoding::Sopp: inst_.imm16 = Take(formats_.scalarAlu.imm16); return;
        case McEncoding::Smem: return DecodeSmem();
        case McEncoding::Vop1:
        case McEncoding::Vop2:
        case McEncoding::Vopc: return DecodeOneWordVector();
        // Interpolations in this form pack an attribute into the first source field, so they need
        // their own reading of the fields.
        case McEncoding::Vop3: return inst_.Info().kind == McKind::Interp ? DecodeVop3Interp() : DecodeVop3();
        case McEncoding::Vintrp: return DecodeVintrp();
        case McEncoding::Ds: return DecodeDs();
        case McEncoding::Mubuf: return DecodeBuffer(formats_.mubuf);
        case McEncoding::Mtbuf: return DecodeBuffer(formats_.mtbuf);
        case McEncoding::Mimg: return DecodeImage();
        case McEncoding::Flat: return DecodeFlat();
        case McEncoding::Exp: return DecodeExport();
        case McEncoding::None: return;
        }
    }

    // Operands.

    bool IsScalarRegister(uint32_t code) const {
        uint32_t end = std::max(McIsa::SgprCount(), isa_.FlatScratchHiCode() + 1);
        // Halving matches both codes of a register pair: for an even code n, n and n + 1 both give
        // n / 2.
        return code < end || code / 2 == kVccCode / 2 || code == kM0Code || code / 2 == kExecCode / 2;
    }

    bool IsInlineConstant(uint32_t code) const {
        // Layout A lacks the last constant of the table, so its code is rejected there.
        uint32_t floatCount = std::size(kInlineFloats) - (isa_.Layout() == McLayout::A ? 1 : 0);
        // The code of zero is followed by one code for each other integer in the range: for -16 to
        // 64 that would be 80 further codes.
        return (code >= kInlineZeroCode && code <= kInlineZeroCode + kMaxInlineInteger - kMinInlineInteger) ||
               (code >= kFirstInlineFloatCode && code < kFirstInlineFloatCode + floatCount);
    }

    uint32_t CheckedSource(uint32_t code) {
        if (code == kLiteralCode) {
            // The literal word is read at the first operand that names it, and later ones share
            // it. A literal that a caller has set beforehand is kept, and no word is read for it.
            // Once a second or extension word has been read, the word count is no longer 1 and a
            // literal is an error.
            if (!inst_.literal && Require(inst_.wordCount == 1, "a literal in a two-word form")) {
                inst_.literal = NextWord();
            }
        } else {
            Require(code >= kFirstVgprCode || IsScalarRegister(code) || IsInlineConstant(code) || code == kSccCode,
                    "unknown source code");
        }
        return code;
    }

    uint32_t CheckedScalarRegister(uint32_t code) {
        Require(IsScalarRegister(code), "unknown scalar register");
        return code;
    }

    // Sources are numbered in the order of these calls, and `src` has room for four.
    void AddSource(uint32_t code) { inst_.src[inst_.srcCount++] = CheckedSource(code); }
    void SetScalarDst(uint32_t code) { inst_.sdst = CheckedScalarRegister(code); }

    // The scalar formats.

    void DecodeSop1() {
        // Both fields are taken even where the opcode ignores one, so its bits do not count as
        // reserved.
        uint32_t dst = Take(formats_.scalarAlu.dst);
        uint32_t src = Take(formats_.scalarAlu.src0);
        if (!IsOneOf(inst_.op, SSetpcB64, SRfeB64, SCbranchJoin, SSetGprIdxIdx)) {
            SetScalarDst(dst);
        }
        if (inst_.op != SGetpcB64) {
            AddSource(src);
        }
        // Relative moves also read m0, which no field names, so it is added as the second source.
        if (IsOneOf(inst_.op, SMovrelsB32, SMovrelsB64, SMovreldB32, SMovreldB64)) {
            AddSource(kM0Code);
        }
    }

    void DecodeSop2() {
        uint32_t dst = Take(formats_.scalarAlu.dst);
        if (inst_.op != SCbranchGFork) {
            SetScalarDst(dst);
        }
        AddSource(Take(formats_.scalarAlu.src0));
        AddSource(Take(formats_.scalarAlu.src1));
    }

    void DecodeSopc() {
        AddSource(Take(formats_.scalarAlu.src0));
        uint32_t second = Take(formats_.scalarAlu.src1);
        if (inst_.op == SSetGprIdxOn) {
            // Here the field holds an index mode, not an operand code, so it skips the source
            // check.
            inst_.imm16 = second;
        } else {
            AddSource(second);
        }
    }

    void DecodeSopk() {
        uint32_t reg = Take(formats_.scalarAlu.dst);
        uint32_t immediate = Take(formats_.scalarAlu.imm16);
        // The register field may be a destination, a source or both. An SAddI32 with register 5
        // and immediate 0xFFFF writes register 5 and has as sources register 5 and the literal
        // 0xFFFFFFFF.
        if (IsOneOf(inst_.op, SMovB32, SCmovB32, SAddI32, SMulI32, SGetregB32)) {
            SetScalarDst(reg);
        }
        if (IsOneOf(inst_.op, SAddI32, SMulI32, SCmpI32, SCmpU32, SSetregB32, SCbranchFork)) {
            AddSource(reg);
        }
        if (IsOneOf(inst_.op, SGetregB32, SSetregB32, SSetregImm32B32, SCbranchFork)) {
            inst_.imm16 = immediate;
        } else {
            // The unsigned compare keeps its immediate zero-extended, so 0xFFFF stays 65535 where
            // the others make it -1.
            inst_.literal = inst_.op == SCmpU32 ? immediate : SignExtend(immediate, 16);
        }
        // An immediate stored above serves as the literal, even when it is 0. SSetregImm32B32 has
        // none yet, so adding the source reads the next word.
        if (inst_.literal || inst_.op == SSetregImm32B32) {
            AddSource(kLiteralCode);
        }
    }

    void DecodeSmem() {
        const SmemFields& f = formats_.smem;
        SmemAccess& access = inst_.smem;
        access.data = CheckedScalarRegister(Take(f.data));
        access.basePair = Take(f.base);
        access.isImmediate = Take(f.isImmediate);
        access.offset = Take(f.offset);
        if (access.isImmediate) {
            // Brings the immediate into the unit of the other offsets: with a unit of 4, an offset
            // of 3 becomes 12.
            access.offset *= f.offsetUnit;
        } else if (access.offset == kLiteralCode) {
            // Called only to read the literal word; a scalar access keeps its offset in `smem` and
            // adds no source.
            CheckedSource(kLiteralCode);
            access.isImmediate = true;
            // If the literal could not be read, an error is already noted, and 0 lets decoding go
            // on.
            access.offset = inst_.literal.value_or(0) * f.offsetUnit;
        } else {
            // What remains in the offset is the code of a scalar register, not a distance.
            CheckedScalarRegister(access.offset);
        }
    }

    // The vector ALU formats.

    void SetVectorDst(uint32_t field) {
        // For these opcodes the field is a scalar code, which has to be checked; otherwise it is a
        // vector register's number. VNop has no destination, so its field is dropped.
        if (inst_.Info().kind == McKind::Vopx || IsOneOf(inst_.op, VReadlaneB32, VReadfirstlaneB32)) {
            SetScalarDst(field);
        } else if (inst_.op != VNop) {
            inst_.vdst = field;
        }
    }

    // Puts the source fields into the order of the opcode table and adds the operands that no field holds.
    void SetVectorSources(std::array<uint32_t, 3> fields) {
        const McOpInfo& info = inst_.Info();
        // The last entry supplies vcc to an opcode with a fourth source, for which there is no
        // field.
        std::array<uint32_t, 4> codes{fields[0], fields[1], fields[2], kVccCode};
        if (inst_.op == VCndmaskB32) {
            // The mask moves from the last field to the front, and the abs and neg bits follow
            // their operands: bit 0, for the first field, becomes bit 1. The modifiers must
            // therefore be decoded before this.
            codes = {fields[2], fields[0], fields[1]};
            inst_.modifiers.absMask <<= 1;
            inst_.modifiers.negMask <<= 1;
        } else if (IsOneOf(inst_.op, VMacF16, VMacF32, VMacLegacyF32)) {
            // These accumulate into their destination, so it is also the third source.
            // SetVectorDst has to run first, as the register is read from `vdst`.
            codes[2] = VgprCode(*inst_.vdst);
        } else if (IsOneOf(inst_.op, VMadakF16, VMadakF32)) {
            codes[2] = kLiteralCode;
        } else if (IsOneOf(inst_.op, VMadmkF16, VMadmkF32)) {
            // The literal is the middle operand here, while in the pair above it is the last.
            codes = {fields[0], kLiteralCode, fields[1]};
        } else if (IsOneOf(inst_.op, VMovreldB32, VMovrelsB32, VMovrelsdB32)) {
            codes[1] = kM0Code;
        }
        // Stops at the first operand the opcode table gives no width, so fields the opcode does
        // not use are neither checked nor added.
        for (uint32_t i = 0; i < codes.size() && info.SrcWidth(i) != 0; ++i) {
            AddSource(codes[i]);
        }
    }

    void DecodeOneWordVector() {
        const VectorAluFields& f = formats_.vectorAlu;
        const McOpInfo& info = inst_.Info();
        // Vopc has no destination field; its result goes to vcc.
        SetVectorDst(inst_.encoding == McEncoding::Vopc ? kVccCode : Take(f.dst));
        if (info.flags.Has(McOpFlag::SecondDst)) {
            SetScalarDst(kVccCode);
        }
        uint32_t src0 = Take(f.src0);
        // In layout B these two codes say that an extension word follows, which holds the real
        // source 0. In layout A they get no such meaning and go on to the source check.
        if (isa_.Layout() == McLayout::B && (src0 == kSubDwordCode || src0 == kLaneShuffleCode)) {
            Require(!info.flags.Has(McOpFlag::NoLaneModifiers), "an extension word that the opcode does not take");
            LoadSecondWord();
            // The extension word gives a plain register number, so it is turned into a source code
            // like that of the other forms.
            src0 = VgprCode(src0 == kSubDwordCode ? DecodeSubDword() : DecodeLaneShuffle());
        }
        // The lane select is the only second source that is not a vector register.
        uint32_t src1 = inst_.encoding == McEncoding::Vop1 ? 0 : Take(f.src1);
        // The third entry is vcc, since a one-word form has no field for a mask or a carry; it is
        // used only if the opcode reads a third source.
        SetVectorSources({src0, IsOneOf(inst_.op, VReadlaneB32, VWritelaneB32) ? src1 : VgprCode(src1), kVccCode});
    }

    SubDwordSelect TakeSelect(InstField field) {
        uint32_t value = Take(field);
        // An unknown value is still converted, but the noted error keeps it from leaving the
        // decoder.
        Require(value <= ToUnderlying(SubDwordSelect::Whole), "unknown sub-dword select");
        return static_cast<SubDwordSelect>(value);
    }

    // Both answer the register of source 0.
    uint32_t DecodeSubDword() {
        const SubDwordFields& f = formats_.subDword;
        // SetVectorSources would shift this opcode's abs and neg masks by one, but not the selects
        // or the sign extension, which are numbered by field.
        Require(inst_.op != VCndmaskB32, "an extension word that the opcode does not take");
        SubDwordControl& control = inst_.subDword.emplace();
        for (uint32_t i = 0; i < control.srcSelect.size(); ++i) {
            control.srcSelect[i] = TakeSelect(f.src[i].select);
            control.signExtendMask |= Take(f.src[i].signExtend) << i;
            inst_.modifiers.negMask |= Take(f.src[i].neg) << i;
            inst_.modifiers.absMask |= Take(f.src[i].abs) << i;
        }
        control.dstSelect = TakeSelect(f.dstSelect);
        control.dstUnused = static_cast<SubDwordUnused>(Take(f.dstUnused));
        Require(control.dstUnused == SubDwordUnused::Zero || control.dstUnused == SubDwordUnused::Preserve,
                "unknown treatment of the unwritten bytes");
        inst_.modifiers.clamp = Take(f.clamp);
        // Overrides the select that has no meaning in the encoding: a Vop1 has no second source
        // field, and a Vopc result is not a vector register. The bits were taken above, so they do
        // not count as reserved.
        if (inst_.encoding == McEncoding::Vop1) {
            control.srcSelect[1] = SubDwordSelect::Whole;
        } else if (inst_.encoding == McEncoding::Vopc) {
            control.dstSelect = SubDwordSelect::Whole;
        }
        return Take(f.src0);
    }

    uint32_t DecodeLaneShuffle() {
        const LaneShuffleFields& f = formats_.laneShuffle;
        inst_.laneShuffle = {.control = Take(f.control),
                             .boundControl = Take(f.boundControl) != 0,
                             .bankMask = Take(f.bankMask),
                             .rowMask = Take(f.rowMask)};
        Require(inst_.encoding != McEncoding::Vopc && IsKnownShuffle(inst_.laneShuffle->control),
                "unknown lane shuffle");
        // The bits are numbered by source field, and SetVectorSources renumbers them where the
        // operand order differs.
        for (uint32_t i = 0; i < std::size(f.neg); ++i) {
            inst_.modifiers.negMask |= Take(f.neg[i]) << i;
            inst_.modifiers.absMask |= Take(f.abs[i]) << i;
        }
        return Take(f.src0);
    }

    // Answers the source fields.
    std::array<uint32_t, 3> DecodeVop3Common() {
        const Vop3Fields& f = formats_.vop3;
        // The destination comes first, because SetVectorSources and SetInterpSource may read
        // `vdst` to add it as a source.
        SetVectorDst(Take(f.dst));
        // A form with a scalar destination has no abs mask and keeps its clamp bit in a field of
        // its own, so just one of the two sets of fields is taken.
        if (inst_.Info().flags.Has(McOpFlag::SecondDst)) {
            SetScalarDst(Take(f.scalarDst));
            inst_.modifiers.clamp = Take(f.clampBesideScalarDst);
        } else {
            inst_.modifiers.absMask = Take(f.abs);
            inst_.modifiers.clamp = Take(f.clamp);
        }
        inst_.modifiers.negMask = Take(f.neg);
        inst_.modifiers.outputModifier = static_cast<OutputModifier>(Take(f.outputModifier));
        return {Take(f.src[0]), Take(f.src[1]), Take(f.src[2])};
    }

    void DecodeVop3() { SetVectorSources(DecodeVop3Common()); }

    // `field` is the raw value and `code` the same operand as a source code. VInterpMovF32 reads
    // no barycentric: its field selects a parameter, so it ends without adding a source.
    void SetInterpSource(uint32_t field, uint32_t code) {
        if (inst_.op == VInterpMovF32) {
            Require(field <= ToUnderlying(InterpParam::P0), "unknown interpolation parameter");
            inst_.interp.param = static_cast<InterpParam>(field);
            return;
        }
        AddSource(code);
        if (inst_.op == VInterpP2F32) {
            // The second step continues from the first step's result, which is in its own
            // destination register.
            AddSource(VgprCode(*inst_.vdst));
        }
    }

    void DecodeVintrp() {
        const VintrpFields& f = formats_.vintrp;
        inst_.vdst = Take(f.dst);
        inst_.interp = {.attribute = Take(f.attribute), .channel = Take(f.channel)};
        uint32_t src = Take(f.src);
        SetInterpSource(src, VgprCode(src));
    }

    void DecodeVop3Interp() {
        auto [attribute, barycentric, firstStep] = DecodeVop3Common();
        inst_.interp = {.attribute = InterpSourceFields::kAttribute.Get(attribute),
                        .channel = InterpSourceFields::kChannel.Get(attribute),
                        .highHalf = InterpSourceFields::kHighHalf.Get(attribute)};
        // The first field is the attribute and not a source, so the masks move down by one: the
        // barycentric's bit 1 becomes bit 0, matching `src[0]`.
        inst_.modifiers.absMask >>= 1;
        inst_.modifiers.negMask >>= 1;
        SetInterpSource(barycentric, barycentric);
        // These take the first step's result from a field of their own, unlike VInterpP2F32, which
        // finds it in its destination.
        if (IsOneOf(inst_.op, VInterpP1lvF16, VInterpP2F16)) {
            AddSource(firstStep);
        }
    }

    // The memory formats.

    bool TakeFlag(InstField field) { return Take(field) != 0; }

    void DecodeDs() {
        const DsFields& f = formats_.ds;
        // The fields are kept as encoded, without checks; what they mean depends on the opcode.
        inst_.ds = {.gds = TakeFlag(f.gds),
                    .dst = Take(f.dst),
                    .address = Take(f.address),
                    .offset = Take(f.offset),
                    .data0 = Take(f.data0),
                    .data1 = Take(f.data1)};
    }

    // Serves both buffer encodings, which differ only in the field positions passed in. The scalar
    // offset alone is checked, and since two words have been read by then, a literal there is an
    // error.
    void DecodeBuffer(const BufferFields& f) {
        inst_.buffer = {.data = Take(f.data),
                        .address = Take(f.address),
                        .resourceQuad = Take(f.resource),
                        .scalarOffset = CheckedSource(Take(f.scalarOffset)),
                        .offset = Take(f.offset),
                        .offen = TakeFlag(f.offen),
                        .idxen = TakeFlag(f.idxen),
                        .addr64 = TakeFlag(f.addr64),
                        .glc = TakeFlag(f.glc),
                        .slc = TakeFlag(f.slc),
                        .tfe = TakeFlag(f.tfe),
                        .lds = TakeFlag(f.lds),
                        .dataFormat = Take(f.dataFormat),
                        .numFormat = Take(f.numFormat)};
    }

    void DecodeImage() {
        const ImageFields& f = formats_.mimg;
        // Resource and sampler are kept as the encoded quad numbers, not as scalar register codes.
        inst_.image = {.data = Take(f.data),
                       .address = Take(f.address),
                       .resourceQuad = Take(f.resource),
                       .samplerQuad = Take(f.sampler),
                       .dmask = Take(f.dmask),
                       .unorm = TakeFlag(f.unorm),
                       .da = TakeFlag(f.da),
                       .r128 = TakeFlag(f.r128),
                       .glc = TakeFlag(f.glc),
                       .slc = TakeFlag(f.slc),
                       .tfe = TakeFlag(f.tfe),
                       .lwe = TakeFlag(f.lwe),
                       .d16 = TakeFlag(f.d16)};
    }

    void DecodeFlat() {
        const FlatFields& f = formats_.flat;
        inst_.flat = {.dst = Take(f.dst),
                      .address = Take(f.address),
                      .data = Take(f.data),
                      .glc = TakeFlag(f.glc),
                      .slc = TakeFlag(f.slc),
                      .tfe = TakeFlag(f.tfe)};
    }

    void DecodeExport() {
        const ExportFields& f = formats_.exp;
        inst_.exp = {.target = Take(f.target),
                     .enableMask = Take(f.enableMask),
                     .src = {Take(f.src[0]), Take(f.src[1]), Take(f.src[2]), Take(f.src[3])},
                     .compressed = TakeFlag(f.compressed),
                     .validMask = TakeFlag(f.validMask),
                     .done = TakeFlag(f.done)};
        // The target is the one export field with values that are rejected; the masks and source
        // registers are kept as they are.
        Require(IsKnownExportTarget(inst_.exp.target), "unknown export target");
    }

    // Has to stay declared above `formats_`: members are built in this order, and the formats are
    // chosen by the layout of `isa_`.
    McIsa isa_;
    const McFormats& formats_;
    std::span<const uint32_t> words_;
    uint64_t unread_ = 0;  // The instruction's bits that no field has taken yet.
    DecodedInst inst_;
    // Points only to string literals, which outlive the decoder, so the pointer can be handed out
    // in the result.
    const char* error_ = nullptr;
};

}  // namespace

// The span may run on past the instruction; on success `wordCount` tells how many words it took,
// with any literal or extension word. Each call uses a fresh decoder, as its state serves one
// instruction only.
DecodeResult Decode(McGeneration generation, std::span<const uint32_t> words) {
    return InstDecoder(generation, words).Run();
}

}  // namespace yub::sim
