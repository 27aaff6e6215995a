// The vector ALU: each instruction in the shortest form that holds it. The sub-dword form reads or writes parts of
// registers; the three-operand form has room for modifiers and for sources of any file.

#include "compiler/emit/encode/inst_encoder.h"

namespace yub::sc {
namespace {

using enum McOperandKind;

// True when source i is read as a full value, with no part selected and extended. Methods that
// offer a sub-dword form test this first, since a partial source needs that form's selectors.
bool IsWhole(const McInst& inst, uint32_t i) {
    return inst.SrcPartialReadKind(i) == McExtension::None;
}

bool IsVector(const McInst& inst, uint32_t i) {
    return IsVectorKind(inst.SrcKind(i));
}

// Gives bit i as 0 or 1, so the result can be shifted to another position. i must be below 32.
uint32_t Bit(uint32_t mask, uint32_t i) {
    return (mask >> i) & 1;
}

// The register of the preserved source and of the destination, when they differ.
bool PreservedElsewhere(const McVopInst& inst, uint32_t preserved) {
    const McOperand* dst = inst.GetDst();
    // A byte offset counts registers in steps of four: a source at register 10 with byte offset 4
    // lies in register 11, and that number is compared with the destination. A source outside the
    // vector registers, or an instruction without a destination, counts as different.
    return !IsVector(inst, preserved) || !dst ||
           inst.GetSrcReg(preserved) + inst.GetSrcByteOffset(preserved) / 4 != dst->number;
}

// Whether the opcode has a one-word form with two sources.
bool HasVop2Form(const McIsa& isa, McOp op) {
    return HwOpcodeIn(isa.Generation(), op, McEncoding::Vop2) != kNoHwOpcode;
}

}  // namespace

// Collects the modifiers of count sources starting at first, renumbered so that source first gets
// bit 0. This is needed where instruction sources and encoded operands are numbered differently:
// VisitVCndMask passes first 1, so an absMask of 0b100 becomes 0b10, the second encoded operand.
VopModifiers McInstEncoder::Modifiers(const McVopInst& inst, uint32_t first, uint32_t count) const {
    VopModifiers modifiers{.clamp = inst.clamp, .outputModifier = McIsa::OutputModifierCode(inst.omod)};
    for (uint32_t k = 0; k < count; ++k) {
        modifiers.absMask |= Bit(inst.absMask, first + k) << k;
        modifiers.negMask |= Bit(inst.negMask, first + k) << k;
    }
    return modifiers;
}

// Builds the selectors and modifiers for the sub-dword form and returns the code to place in the
// instruction's source 0 field. Source 0 itself is passed on as a bare register number. Source 1
// contributes only its selector and modifiers here; the caller encodes its register.
uint32_t McInstEncoder::SubDwordSourceCode(const McVopInst& inst) {
    // The form describes at most two operands. The preserved source sits at index FixedSrcCount(),
    // so it is left out and reaches the encoding through the destination register instead.
    const uint32_t sources = std::min(inst.FixedSrcCount(), 2u);
    SubDwordControl control;
    VopModifiers modifiers;
    for (uint32_t i = 0; i < sources; ++i) {
        control.srcSelect[i] = SelectSubDword(inst.GetSrcAccessSize(i), inst.GetSrcByteOffset(i));
        control.signExtendMask |= (inst.SrcPartialReadKind(i) == McExtension::Sign ? 1u : 0u) << i;
        modifiers.absMask |= Bit(inst.absMask, i) << i;
        modifiers.negMask |= Bit(inst.negMask, i) << i;
    }
    // A compare yields a lane mask rather than a vector register, so the destination selectors and
    // clamp keep their defaults.
    if (!inst.IsCompare()) {
        modifiers.clamp = inst.clamp;
        control.dstSelect = SelectSubDword(inst.dstWidth, inst.dstByteOffset);
        // A narrow result leaves the other bits of the destination register as they were; this is
        // what WithPreservedDst builds on. Any other result clears them.
        control.dstUnused = inst.HasNarrowDst() ? SubDwordUnused::Preserve : SubDwordUnused::Zero;
    }
    const uint32_t src0 = a_.RegNumber(inst, 0);
    return e_.SubDwordSource(src0, control, modifiers);
}

// The second value of a lane-shuffle operation is its source 4; its modifiers are there too.
uint32_t McInstEncoder::LaneShuffleSourceCode(const McLaneOtherInst& inst) {
    constexpr uint32_t kBankMaskSrc = 1, kRowMaskSrc = 2, kAmountSrc = 3, kSecondValueSrc = 4;
    // Not every pattern and shift amount has a control code. In that case the instruction is
    // failed, and value_or(0) below keeps the rest of the function well defined.
    const std::optional<uint32_t> control = LaneShuffleControlCode(inst.pattern, inst.shift, inst.SrcImm(kAmountSrc));
    if (!control) {
        Fail();
    }
    VopModifiers modifiers{.absMask = Bit(inst.absMask, 0), .negMask = Bit(inst.negMask, 0)};
    if (inst.FixedSrcCount() > 1) {
        // The encoding numbers the second value as operand 1, so bit 4 of the instruction's masks
        // moves to bit 1. An absMask of 0b10001 gives 0b11.
        modifiers.absMask |= Bit(inst.absMask, kSecondValueSrc) << 1;
        modifiers.negMask |= Bit(inst.negMask, kSecondValueSrc) << 1;
    }
    const LaneShuffleControl shuffle{.control = control.value_or(0),
                                     .boundControl = !inst.boundCtrl,
                                     .bankMask = inst.SrcImm(kBankMaskSrc),
                                     .rowMask = inst.SrcImm(kRowMaskSrc)};
    const uint32_t src0 = a_.RegNumber(inst, 0);
    return e_.LaneShuffleSource(src0, shuffle, modifiers);
}

// Calls encode with the destination register to use, exactly once. When a narrow result must be
// merged with bits held in another register, the operation writes into that register, where those
// bits already lie, and the merged whole is then copied. With destination 5 and preserved register
// 7, the operation writes its part of 7 and a move copies 7 to 5. Register 7 therefore also holds
// the merged value afterwards.
template <typename Encode>
void McInstEncoder::WithPreservedDst(const McVopInst& inst, Encode encode) {
    const uint32_t preserved = inst.FixedSrcCount();
    if (inst.HasNarrowDst() && PreservedElsewhere(inst, preserved)) {
        encode(a_.RegNumber(inst, preserved));
        const uint32_t dst = a_.DstRegCode(inst);
        // The move has to follow the operation, because it copies the merged register and not the
        // old preserved value.
        e_.EncodeVop1(McOp::VMovB32, dst, a_.VSrcOperandCode(inst, preserved));
    } else {
        encode(a_.DstRegCode(inst));
    }
}

// Takes one of three routes: an indexed move bracketed by index mode where the hardware lacks the
// opcode, a plain or modified encoding for whole operands, or the sub-dword form. The wait for
// earlier interpolation results comes before any of them, as padding must precede the instruction
// it protects.
void McInstEncoder::VisitVop1(McVop1Inst& inst) {
    const McOp op = inst.Opcode();
    if (inst.Is(McOp::VReadfirstlaneB32) && compiler_.IsFlagOn(Option::InterpolationReadLaneWorkaround)) {
        Pad(Rings().interpolation.CheckSource(inst, 0));
    }
    // Without a relative-move opcode, an ordinary move is issued while index mode is on. The mode
    // names which operand the index applies to: source 0 for VMovrelsB32, the destination for
    // VMovreldB32.
    const bool indexMove = inst.Is(McOp::VMovrelsB32, McOp::VMovreldB32);
    if (indexMove && !hw_.HasHwOpcode(op)) {
        // A run of such moves on one index shares the bracket.
        const bool source = inst.Is(McOp::VMovrelsB32);
        const uint32_t vdst = source ? a_.DstRegCode(inst) : static_cast<uint32_t>(inst.GetDst()->number);
        const McInstAsmNote note = NoteOf(inst);
        // movrelSameBase means the preceding move left the mode on with this index, so it is not
        // switched on again. movrelFollowed, below, leaves it on for the next move. The two notes
        // must agree along a run: for three moves, the first switches on, the second does neither
        // and the third switches off.
        if (!note.movrelSameBase) {
            const uint32_t index = a_.SrcOperandCode(inst, 1);
            e_.EncodeSopc(McOp::SSetGprIdxOn, index, source ? kIndexSource0 : kIndexDestination);
        }
        e_.EncodeVop1(McOp::VMovB32, vdst, a_.VSrcOperandCode(inst, 0));
        if (!note.movrelFollowed) {
            e_.EncodeSopp(McOp::SSetGprIdxOff);
        }
        if (source) {
            Rings().vgprToShuffle.Record(inst.GetDst());
        }
        return;
    }
    // The lane read writes a scalar register, and a destination-indexed move names its base without counting it.
    const auto vdst = [&] {
        return inst.Is(McOp::VReadfirstlaneB32) ? a_.SDstCode(inst)
               : inst.Is(McOp::VMovreldB32)     ? static_cast<uint32_t>(inst.GetDst()->number)
                                                : a_.DstRegCode(inst);
    };
    if (IsWhole(inst, 0) && !inst.HasNarrowDst()) {
        const uint32_t dst = vdst();
        const uint32_t src0 = a_.VSrcOperandCode(inst, 0);
        // The one-word form has no bits for abs, neg, clamp or output scaling, so any of these
        // calls for the three-operand form with its other two sources zero.
        if (inst.NeedsFullFormForModifiers()) {
            e_.EncodeVop3(op, dst, src0, 0, 0, Modifiers(inst, 0, 1));
        } else {
            e_.EncodeVop1(op, dst, src0);
        }
    } else if (inst.HasNarrowDst()) {
        // The encoder is passed as a callback because the register it writes is settled only
        // inside WithPreservedDst.
        WithPreservedDst(inst, [&](uint32_t dst) { e_.EncodeVop1(op, dst, SubDwordSourceCode(inst)); });
    } else {
        const uint32_t dst = vdst();
        e_.EncodeVop1(op, dst, SubDwordSourceCode(inst));
    }
    // The lane read is a vector ALU write of a scalar register, so later vector and scalar memory
    // instructions have to see it. The other opcodes write vector registers, which the lane
    // shuffles check.
    if (inst.Is(McOp::VReadfirstlaneB32)) {
        Rings().sgprToVmem.Record(inst.GetDst());
        Rings().sgprToSmem.Record(inst.GetDst());
    } else {
        Rings().vgprToShuffle.Record(inst.GetDst());
    }
}

// A carry or borrow written to scalar registers other than VCC is a vector ALU write of them, which vector memory
// instructions must keep their distance from, as from a compare's mask.
void McInstEncoder::RecordCarryOut(const McInst& inst, int carry) {
    if (carry >= 0) {
        Rings().sgprToVmem.Record(inst.GetDst(static_cast<uint32_t>(carry)));
    }
}

// With whole operands, prefers one word and falls back to three-operand encoding; with any partial
// operand, uses the sub-dword form. The fallback is also taken when the opcode has no one-word
// encoding on this generation.
void McInstEncoder::VisitVop2(McVopInst& inst) {
    using enum McOp;
    const McOp op = inst.Opcode();
    if (IsWhole(inst, 0) && IsWhole(inst, 1) && !inst.HasNarrowDst()) {
        const uint32_t vdst = a_.DstRegCode(inst);
        const uint32_t src0 = a_.VSrcOperandCode(inst, 0);
        if (!inst.NeedsFullForm(hw_) && HasVop2Form(hw_, op)) {
            // The second source field of the one-word form holds only a vector register number,
            // hence RegNumber here and a full operand code for source 1 in the longer form.
            e_.EncodeVop2(op, vdst, src0, a_.RegNumber(inst, 1));
        } else {
            const uint32_t src1 = a_.VSrcOperandCode(inst, 1);
            VopModifiers modifiers = Modifiers(inst, 0, 2);
            const int carry = inst.WideDstIndex();
            // These opcodes have a scalar destination field in the long form even when the
            // instruction names no carry output. The field then gets VCC, which is where the
            // one-word form writes the carry.
            if (carry >= 0 || inst.Is(VAddCoU32, VSubCoU32, VSubrevCoU32)) {
                const uint32_t sdst = carry >= 0 ? a_.SDstOrVccCode(inst, carry) : kVccCode;
                modifiers.clamp = false;
                // The scalar destination takes the place of the abs bits in this format, so the
                // mask must be empty.
                modifiers.absMask = 0;
                e_.EncodeVop3Sdst(op, vdst, sdst, src0, src1, 0, modifiers);
                RecordCarryOut(inst, carry);
            } else {
                e_.EncodeVop3(op, vdst, src0, src1, 0, modifiers);
            }
        }
    } else {
        const uint32_t vsrc1 = IsVector(inst, 1) ? a_.RegNumber(inst, 1) : a_.SrcOperandCode(inst, 1);
        WithPreservedDst(inst, [&](uint32_t vdst) { e_.EncodeVop2(op, vdst, SubDwordSourceCode(inst), vsrc1); });
    }
    Rings().vgprToShuffle.Record(inst.GetDst());
}

// Source 0 is the lane mask, which the one-word form takes from VCC; then the values for a clear and a set bit.
void McInstEncoder::VisitVCndMask(McVCndMaskInst& inst) {
    const uint32_t vdst = a_.DstRegCode(inst);
    const uint32_t src0 = a_.VSrcOperandCode(inst, 1);
    if (inst.NeedsFullForm(hw_)) {
        const uint32_t src1 = a_.VSrcOperandCode(inst, 2);
        // In the long form the lane mask becomes the third operand, after the two values.
        // Modifiers starts at source 1 so that the mask's own bits are skipped.
        const uint32_t mask = a_.SrcOperandCode(inst, 0);
        e_.EncodeVop3(inst.Opcode(), vdst, src0, src1, mask, Modifiers(inst, 1, 2));
    } else {
        e_.EncodeVop2(inst.Opcode(), vdst, src0, a_.RegNumber(inst, 2));
    }
    Rings().vgprToShuffle.Record(inst.GetDst());
}

// Source 2 is the carry in.
void McInstEncoder::VisitVCarry(McVCarryInst& inst) {
    // Follows the same split as VisitVop2, with a carry in added. The short forms read the carry
    // from VCC and write it there, so a carry held in other scalar registers can only be expressed
    // in the long form.
    const McOp op = inst.Opcode();
    if (IsWhole(inst, 0) && IsWhole(inst, 1) && !inst.HasNarrowDst()) {
        const uint32_t vdst = a_.DstRegCode(inst);
        const uint32_t src0 = a_.VSrcOperandCode(inst, 0);
        if (inst.NeedsFullFormForOperands(hw_) || inst.NeedsFullFormForSourceFiles(hw_)) {
            const uint32_t src1 = a_.VSrcOperandCode(inst, 1);
            // The carry in is an ordinary third operand here, which is why the long form can take
            // it from registers other than VCC.
            const uint32_t carryIn = a_.VSrcOperandCode(inst, 2);
            const int carry = inst.WideDstIndex();
            const uint32_t sdst = carry >= 0 ? a_.SDstOrVccCode(inst, carry) : kVccCode;
            VopModifiers modifiers = Modifiers(inst, 0, 2);
            modifiers.clamp = false;
            modifiers.absMask = 0;
            e_.EncodeVop3Sdst(op, vdst, sdst, src0, src1, carryIn, modifiers);
            RecordCarryOut(inst, carry);
        } else {
            e_.EncodeVop2(op, vdst, src0, a_.RegNumber(inst, 1));
        }
    } else {
        const uint32_t vsrc1 = a_.RegNumber(inst, 1);
        WithPreservedDst(inst, [&](uint32_t vdst) { e_.EncodeVop2(op, vdst, SubDwordSourceCode(inst), vsrc1); });
    }
    Rings().vgprToShuffle.Record(inst.GetDst());
}

// Source 0 is the vector value, source 1 the lane.
void McInstEncoder::VisitReadLane(McReadLaneInst& inst) {
    if (compiler_.IsFlagOn(Option::InterpolationReadLaneWorkaround)) {
        Pad(Rings().interpolation.CheckSource(inst, 0));
    }
    if (!IsVector(inst, 0)) {
        Fail();
    }
    const uint32_t sdst = a_.SDstCode(inst);
    const uint32_t src0 = a_.VSrcOperandCode(inst, 0);
    // The layout decides which format the opcode belongs to. In the one-word format the
    // destination field carries the scalar register code and the second source field the lane
    // selector, with no space for modifiers, so an instruction that has them is failed.
    if (HomeEncoding(hw_.Layout(), inst.Opcode()) == McEncoding::Vop2) {
        if (inst.NeedsFullFormForModifiers()) {
            Fail();
        }
        e_.EncodeVop2(inst.Opcode(), sdst, src0, a_.SrcOperandCode(inst, 1));
    } else {
        e_.EncodeVop3(inst.Opcode(), sdst, src0, a_.VSrcOperandCode(inst, 1), 0, Modifiers(inst, 0, 2));
    }
    Rings().sgprToVmem.Record(inst.GetDst());
    Rings().sgprToSmem.Record(inst.GetDst());
}

// Source 0 is the scalar value, source 1 the lane.
void McInstEncoder::VisitWriteLane(McWriteLaneInst& inst) {
    const McOperandKind kind = inst.SrcKind(0);
    // Of the immediates only zero is accepted; a value of 1, for example, fails, as does a vector
    // register.
    if (!(IsScalarKind(kind) || (kind == Immediate && inst.SrcImm(0) == 0))) {
        Fail();
    }
    const uint32_t vdst = a_.DstRegCode(inst);
    const uint32_t src0 = a_.VSrcOperandCode(inst, 0);
    if (HomeEncoding(hw_.Layout(), inst.Opcode()) == McEncoding::Vop2) {
        if (inst.NeedsFullFormForModifiers()) {
            Fail();
        }
        e_.EncodeVop2(inst.Opcode(), vdst, src0, a_.SrcOperandCode(inst, 1));
    } else {
        e_.EncodeVop3(inst.Opcode(), vdst, src0, a_.VSrcOperandCode(inst, 1), 0, Modifiers(inst, 0, 2));
    }
    Rings().vgprToShuffle.Record(inst.GetDst());
}

// The constant follows the word as a literal, whatever its value.
void McInstEncoder::VisitVMadK(McVMadKInst& inst) {
    using enum McOp;
    if (inst.NeedsFullFormForModifiers()) {
        Fail();
    }
    // The two families differ in where the constant stands: source 0 times source 1 plus constant
    // for VMadak, source 0 times constant plus source 2 for VMadmk. The remaining source has to be
    // a vector register, because it goes into the register-only field.
    const bool constantLast = inst.Is(VMadakF16, VMadakF32);
    if (!constantLast && !inst.Is(VMadmkF16, VMadmkF32)) {
        Fail();
        return;
    }
    const uint32_t vector = constantLast ? 1 : 2;
    const uint32_t constant = constantLast ? 2 : 1;
    if (!IsVector(inst, vector)) {
        Fail();
    }
    const uint32_t bits = inst.SrcImm(constant);
    // The literal is handed over before the instruction is encoded. The 16-bit opcodes keep only
    // the low half: 0xFFFF3C00 becomes 0x3C00.
    e_.Literal(inst.Is(VMadakF16, VMadmkF16) ? bits & 0xFFFF : bits);
    const uint32_t vdst = a_.DstRegCode(inst);
    const uint32_t src0 = a_.VSrcOperandCode(inst, 0);
    e_.EncodeVop2(inst.Opcode(), vdst, src0, a_.RegNumber(inst, vector));
    Rings().vgprToShuffle.Record(inst.GetDst());
}

// Encodes two or three sources in the long form. VisitDivFmas also ends here, so the opcode choice
// below applies to it as well.
void McInstEncoder::VisitVop3(McVopInst& inst) {
    using enum McOp;
    McOp op = inst.Opcode();
    const bool three = inst.FixedSrcCount() > 2;
    if (compiler_.IsFlagOn(Option::UseFmaForMad)) {
        // Only the opcode is exchanged; sources and modifiers stay as they are. Opcodes other than
        // these three pass through unchanged.
        op = inst.Is(VMadF32, VMadLegacyF32) ? VFmaF32 : inst.Is(VMadF16) ? VFmaF16 : op;
    }
    if (inst.Is(VMadMixF32, VMadMixF16)) {
        // No generation here has the packed three-operand form that these need.
        Fail();
        return;
    }
    const uint32_t vdst = a_.DstRegCode(inst);
    const uint32_t src0 = a_.VSrcOperandCode(inst, 0);
    const uint32_t src1 = a_.VSrcOperandCode(inst, 1);
    // A two-source opcode leaves the third field zero, and Modifiers is then limited to two
    // sources so that no bit of a later source slips in.
    const uint32_t src2 = three ? a_.VSrcOperandCode(inst, 2) : 0;
    e_.EncodeVop3(op, vdst, src0, src1, src2, Modifiers(inst, 0, three ? 3 : 2));
    Rings().vgprToShuffle.Record(inst.GetDst());
}

// Two-source opcodes that some generations have in one word.
void McInstEncoder::VisitVop3Binary(McVop3BinaryInst& inst) {
    const McOp op = inst.Opcode();
    // The hardware opcode number itself tells whether a one-word encoding exists, as those opcodes
    // occupy a range of their own within the three-operand numbering. Modifiers or a source 1
    // outside the vector registers still rule the short form out.
    const bool shortForm =
        IsVop2OpcodeInVop3(hw_.HwOpcode(op)) && !inst.NeedsFullFormForModifiers() && IsVector(inst, 1);
    if (shortForm) {
        const uint32_t vsrc1 = a_.RegNumber(inst, 1);
        if (inst.HasNarrowDst() || !IsWhole(inst, 0) || !IsWhole(inst, 1)) {
            WithPreservedDst(inst, [&](uint32_t vdst) { e_.EncodeVop2(op, vdst, SubDwordSourceCode(inst), vsrc1); });
        } else {
            const uint32_t vdst = a_.DstRegCode(inst);
            e_.EncodeVop2(op, vdst, a_.VSrcOperandCode(inst, 0), vsrc1);
        }
    } else {
        const uint32_t vdst = a_.DstRegCode(inst);
        const uint32_t src0 = a_.VSrcOperandCode(inst, 0);
        e_.EncodeVop3(op, vdst, src0, a_.VSrcOperandCode(inst, 1), 0, Modifiers(inst, 0, 2));
    }
    Rings().vgprToShuffle.Record(inst.GetDst());
}

// A 16-bit move shifts by zero; a 64-bit constant is an inline constant shifted, or two moves of its halves.
void McInstEncoder::VisitVMovWide(McVMovWideInst& inst) {
    using enum McOp;
    const uint32_t vdst = a_.DstRegCode(inst);
    if (inst.Is(VMovB16)) {
        if (inst.SrcIsImm(0)) {
            e_.EncodeVop1(VMovB32, vdst, e_.Constant(inst.SrcImm(0) & 0xFFFF));
        } else if (IsVector(inst, 0)) {
            // In the reversed shift the amount comes first, so a shift by inline zero copies the
            // low 16 bits. A vector source fits the register-only second field; a scalar one needs
            // the longer form below.
            e_.EncodeVop2(VLshlrevB16, vdst, kInlineZeroCode, a_.RegNumber(inst, 0));
        } else {
            e_.EncodeVop3(VLshlrevB16, vdst, kInlineZeroCode, a_.VSrcOperandCode(inst, 0));
        }
    } else if (inst.Is(VMovB64)) {
        // A shift of zero is the plain 64-bit copy, used for registers and for constants that need
        // no literal. For the others SplitImm64 looks for an inline constant and a shift that give
        // the value, in the way that 0x100000000 is 1 shifted left by 32.
        McAssembler::ShiftedConstant constant{0, 0};
        if (inst.GetSrc(0)->NeedsLiteral(hw_)) {
            constant = a_.SplitImm64(inst.SrcImm64(0));
        } else {
            constant.code = a_.VSrcOperandCode(inst, 0);
        }
        // kLiteralCode marks a constant that has no such split, which leaves the two moves.
        if (constant.code != kLiteralCode) {
            // The two opcodes take their operands in opposite order: value then amount for
            // VLshlB64, amount then value for VLshlrevB64.
            if (hw_.HasHwOpcode(VLshlB64)) {
                e_.EncodeVop3(VLshlB64, vdst, constant.code, Inline(constant.shift));
            } else {
                e_.EncodeVop3(VLshlrevB64, vdst, Inline(constant.shift), constant.code);
            }
        } else {
            const uint64_t value = inst.SrcImm64(0);
            // Each half gets its own move, and each constant is created right before the word that
            // uses it. For 0x1234567890ABCDEF, vdst receives 0x90ABCDEF and vdst + 1 receives
            // 0x12345678.
            e_.EncodeVop1(VMovB32, vdst, e_.Constant(Low32(value)));
            e_.EncodeVop1(VMovB32, vdst + 1, e_.Constant(High32(value)));
        }
    } else {
        Fail();
    }
    Rings().vgprToShuffle.Record(inst.GetDst());
}

// The scale condition must be in VCC.
void McInstEncoder::VisitDivFmas(McDivFmasInst& inst) {
    constexpr uint32_t kConditionSrc = 3;
    // The instruction reads VCC implicitly, and VisitVop3 encodes no source past index 2, so a
    // condition held elsewhere must be copied first. The copy overwrites both halves of VCC.
    if (inst.SrcKind(kConditionSrc) != Vcc) {
        e_.EncodeSop1(McOp::SMovB64, kVccCode, a_.SrcOperandCode(inst, kConditionSrc));
    }
    VisitVop3(inst);
}

// With a second, scalar destination.
void McInstEncoder::VisitVop3Wide(McVop3WideInst& inst) {
    const bool three = inst.FixedSrcCount() > 2;
    const int carry = inst.WideDstIndex();
    const uint32_t vdst = a_.DstRegCode(inst);
    const uint32_t sdst = carry >= 0 ? a_.SDstCode(inst, carry) : kVccCode;
    const uint32_t src0 = a_.VSrcOperandCode(inst, 0);
    const uint32_t src1 = a_.VSrcOperandCode(inst, 1);
    const uint32_t src2 = three ? a_.VSrcOperandCode(inst, 2) : 0;
    VopModifiers modifiers = Modifiers(inst, 0, three ? 3 : 2);
    // As in VisitVop2, the scalar destination field leaves no space for abs bits. Clamp is kept
    // here.
    modifiers.absMask = 0;
    e_.EncodeVop3Sdst(inst.Opcode(), vdst, sdst, src0, src1, src2, modifiers);
    RecordCarryOut(inst, carry);
    Rings().vgprToShuffle.Record(inst.GetDst());
}

// No generation here has the packed format.
void McInstEncoder::VisitVop3p(McVop3pInst&) {
    Fail();
}

// Picks the shortest compare that can express the operands. The one-word forms write VCC
// implicitly; the long form names its scalar destination. The condition is part of the hardware
// opcode, so it is resolved before a form is chosen.
void McInstEncoder::VisitVopx(McVopxInst& inst) {
    const HwOp hw = hw_.VopcHwOpcode(inst.Opcode(), inst.cond);
    if (!IsWhole(inst, 0) || !IsWhole(inst, 1)) {
        const uint32_t vsrc1 = IsVector(inst, 1) ? a_.RegNumber(inst, 1) : a_.SrcOperandCode(inst, 1);
        e_.EncodeVopc(hw, SubDwordSourceCode(inst), vsrc1);
        return;
    }
    const auto fullForm = [&] {
        const uint32_t sdst = a_.SDstOrVccCode(inst, 0);
        const uint32_t src0 = a_.VSrcOperandCode(inst, 0);
        VopModifiers modifiers = Modifiers(inst, 0, 2);
        // The result is a lane mask, to which clamping does not apply.
        modifiers.clamp = false;
        e_.EncodeVop3(hw, sdst, src0, a_.VSrcOperandCode(inst, 1), 0, modifiers);
    };
    if (inst.NeedsFullFormForOperands(hw_) || inst.NeedsFullFormForModifiers()) {
        fullForm();
    } else if (IsVector(inst, 1)) {
        // The one-word compare needs a vector register as its second operand. If only source 0 is
        // one, the operands trade places and the condition is mirrored: v3 < s2 becomes s2 > v3.
        // Modifiers were ruled out above, so none have to trade places with the operands. Without
        // a mirrored opcode the long form is used.
        e_.EncodeVopc(hw, a_.VSrcOperandCode(inst, 0), a_.RegNumber(inst, 1));
    } else if (const HwOp swapped = hw_.SwappedVopcHwOpcode(inst.Opcode(), inst.cond);
               IsVector(inst, 0) && swapped != kNoHwOpcode) {
        e_.EncodeVopc(swapped, a_.VSrcOperandCode(inst, 1), a_.RegNumber(inst, 0));
    } else {
        fullForm();
    }
    if (inst.GetDstKind() != Vcc) {
        Rings().sgprToVmem.Record(inst.GetDst());
    }
}

// Source 0 is the attribute, whose number is four times the attribute plus the channel.
void McInstEncoder::VisitInterp(McInterpInst& inst) {
    using enum McOp;
    constexpr uint32_t kAttributeCount = 64, kChannelCount = 4, kAccumulatorSrc = 3;
    const uint32_t number = static_cast<uint32_t>(inst.GetSrcReg(0));
    // Undoes the packing: number 22 is attribute 5, channel 2.
    const uint32_t attribute = (number / kChannelCount) % kAttributeCount;
    const uint32_t channel = number % kChannelCount;
    uint32_t vsrc = 0, src2 = 0;
    bool three = false;
    if (inst.Is(VInterpMovF32)) {
        vsrc = inst.SrcImm(1);
        three = inst.HasOutputModifiers();
    } else if (inst.Is(VInterpP1F32, VInterpP2F32)) {
        // The second interpolation step adds to what its destination register already holds, so
        // the accumulator has to be in that same register. The encoding has no field that could
        // name another one.
        if (inst.Is(VInterpP2F32) && (!inst.GetDst() || inst.SrcKind(kAccumulatorSrc) != inst.GetDstKind() ||
                                      inst.GetSrcReg(kAccumulatorSrc) != inst.GetDst()->number)) {
            Fail();
        }
        vsrc = a_.RegNumber(inst, 1);
        three = inst.SrcNegated(1) || inst.SrcAbs(1) || inst.HasOutputModifiers();
        // The interpolation format holds a bare register number, while the three-operand format
        // holds an operand code in which vector registers start at kFirstVgprCode. Register 3 is
        // thus 3 in one and kFirstVgprCode + 3 in the other.
        vsrc += three ? kFirstVgprCode : 0;
    } else if (inst.Is(VInterpP1llF16)) {
        three = true;
        vsrc = a_.VSrcOperandCode(inst, 1);
        src2 = kFirstVgprCode;
    } else if (inst.Is(VInterpP1lvF16, VInterpP2F16)) {
        three = true;
        vsrc = a_.VSrcOperandCode(inst, 1);
        src2 = a_.VSrcOperandCode(inst, 2);
    }
    if (three) {
        constexpr uint32_t kHighHalfBit = 256, kChannelShift = 6;
        // Attribute fills bits 0 to 5, channel bits 6 and 7, and the high-half flag bit 8.
        // Attribute 5, channel 2 and the high half give 256 + 128 + 5 = 389.
        const uint32_t src0 = (inst.highHalf ? kHighHalfBit : 0) | channel << kChannelShift | attribute;
        // Source 0 is the attribute and carries no modifiers, so only those of source 1 are taken,
        // at the bit of the operand that holds it.
        const VopModifiers modifiers{.absMask = Bit(inst.absMask, 1) << 1,
                                     .negMask = Bit(inst.negMask, 1) << 1,
                                     .clamp = inst.clamp,
                                     .outputModifier = McIsa::OutputModifierCode(inst.omod)};
        const uint32_t vdst = a_.DstRegCode(inst);
        e_.EncodeVop3(inst.Opcode(), vdst, src0, vsrc, src2, modifiers);
        const uint32_t preserved = inst.FixedSrcCount();
        if (inst.HasNarrowDst() && PreservedElsewhere(inst, preserved)) {
            // The low half comes from the preserved source and the high half from the result just
            // written to vdst. Interpolation has already overwritten vdst by now, which does no
            // harm because this runs only when the preserved value is in a different register.
            e_.EncodeVop3(VPackB32F16, vdst, a_.VSrcOperandCode(inst, preserved), VgprCode(vdst));
        }
    } else {
        e_.EncodeVintrp(inst.Opcode(), a_.DstRegCode(inst), vsrc, attribute, channel);
    }
    // The interpolation record is what the lane reads check under InterpolationReadLaneWorkaround.
    Rings().interpolation.Record(inst.GetDst());
    Rings().vgprToShuffle.Record(inst.GetDst());
}

// Encodes an ALU operation whose source 0 is fetched from other lanes. The operation is given by
// aluOpcode, not by the instruction's own opcode, and the shuffle pattern travels in the source
// code built by LaneShuffleSourceCode.
void McInstEncoder::VisitLaneOther(McLaneOtherInst& inst) {
    constexpr uint32_t kSecondValueSrc = 4;
    if (!IsVector(inst, 0) || inst.HasOutputModifiers()) {
        Fail();
    }
    // One stretch of padding serves both hazards, so the longer wait is enough: waits of 2 and 5
    // need 5, not 7. The vector register check concerns source 0, the operand that is shuffled,
    // while the exec check depends on no operand. Padding has to go out before the instruction
    // word.
    Pad(std::max(Rings().vgprToShuffle.CheckSource(inst, 0), Rings().execToShuffle.CheckPending()));
    const uint32_t vdst = a_.DstRegCode(inst);
    const uint32_t src0 = LaneShuffleSourceCode(inst);
    if (inst.FixedSrcCount() > 1) {
        e_.EncodeVop2(inst.aluOpcode, vdst, src0, a_.RegNumber(inst, kSecondValueSrc));
    } else {
        e_.EncodeVop1(inst.aluOpcode, vdst, src0);
    }
    Rings().vgprToShuffle.Record(inst.GetDst());
}

}  // namespace yub::sc
